#include "update/update_check.h"

#include <fmt/format.h>

#include "runtime/async_runtime.h"
#include "runtime/log.h"
#include "state/app_state.h"
#include "update/pending.h"

namespace tirnel::update {
namespace {

using runtime::Error;

runtime::Result<void, Error> install_and_restart(shell::App& app, std::string package) {
  auto installed = shell::Updater::install(package);
  package = std::string();  // the bytes are not needed past the install, whatever its outcome
  if (!installed) return installed;
  app.restart();
  return {};
}

boost::asio::awaitable<void> update_task(shell::App* app, runtime::Runtime* runtime, bool started_at_login,
                                         BusyFlag busy) {
  co_await runtime::sleep(first_check_delay);
  for (bool first = true;; first = false) {
    const bool install_now = first && started_at_login;
    auto checked = co_await runtime->blocking(
        [app, install_now, busy] { return check_for_update(*app, install_now, *busy); });
    if (!checked) runtime::log(fmt::format("update check failed: {}", checked.error().chain()));
    co_await runtime::sleep(check_pause);
  }
}

}  // namespace

void start_update_check(shell::App& app, runtime::Runtime& runtime, bool started_at_login, BusyFlag busy) {
  app.manage(std::make_shared<Pending>());
  runtime.spawn(update_task(&app, &runtime, started_at_login, std::move(busy)));
}

void start_update_check(shell::App& app, bool started_at_login) {
  std::shared_ptr<state::AppState> state = app.state<state::AppState>();
  // Without the shared state no dictation can run, so nothing is ever busy.
  static const std::atomic<bool> never_busy{false};
  BusyFlag busy = state ? BusyFlag(state, &state->busy) : BusyFlag(std::shared_ptr<void>(), &never_busy);
  start_update_check(app, runtime::async_runtime(), started_at_login, std::move(busy));
}

runtime::Result<void, Error> check_for_update(shell::App& app, bool install_now, const std::atomic<bool>& busy) {
  app.manage(std::make_shared<Pending>());  // a no-op once the update task registered it
  std::shared_ptr<Pending> pending = app.state<Pending>();
  if (pending_version(*pending)) return {};

  auto updater = shell::Updater::from_context(app.context());
  if (!updater) return runtime::fail(updater.take_error());
  auto found = updater->check();
  if (!found) return runtime::fail(found.take_error());
  if (!*found) return {};
  shell::Update update = std::move(**found);
  const std::string version = update.release.version;
  runtime::log(fmt::format("update {} available (running {}), downloading", version, update.current_version));

  auto package = updater->download(update);
  if (!package) return runtime::fail(package.take_error());

  // Restarting would cut off a dictation in progress: the update then waits for the user.
  if (install_now && !busy.load()) {
    runtime::log(fmt::format("installing update {} at login", version));
    return install_and_restart(app, std::move(*package));
  }
  store_pending(*pending, std::move(update), std::move(*package));
  (void)app.emit_to("main", "update-ready", version);
  return {};
}

runtime::Result<void, Error> install_pending(shell::App& app) {
  std::optional<Pending::Download> download;
  if (std::shared_ptr<Pending> pending = app.state<Pending>()) {
    std::lock_guard lock(pending->mutex);
    download = std::move(pending->slot);
    pending->slot.reset();
  }
  if (!download) return runtime::fail(Error("No update is ready yet."));
  runtime::log(fmt::format("installing update {}", download->update.release.version));
  return install_and_restart(app, std::move(download->package));
}

runtime::Status install_update(shell::App& app, const std::atomic<bool>& busy) {
  if (busy.load()) return runtime::fail(std::string("Finish your dictation first."));
  auto installed = install_pending(app);
  if (!installed) return runtime::fail(installed.error().message());
  return {};
}

}  // namespace tirnel::update
