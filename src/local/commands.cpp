#include "local/commands.h"

#include <string>

#include "local/model_download.h"
#include "local/model_loader.h"
#include "local/model_removal.h"
#include "runtime/async_runtime.h"
#include "state/app_state.h"

namespace tirnel::local {
namespace {

// Plain functions around the coroutine: the download's closures stay out of its body.
DownloadSetup download_setup(commands::CommandCall& call) {
  shell::App* app = &call.app();
  return {call.state<state::AppState>().data_dir, ModelHubSettings{},
          [app](const nlohmann::ordered_json& payload) { (void)app->emit_to("main", "model-progress", payload); },
          http::Options{}};
}

boost::asio::awaitable<runtime::Status> download_blocking(std::string id, DownloadSetup setup) {
  return runtime::async_runtime().blocking([id = std::move(id), setup = std::move(setup)] { return local_download(id, setup); });
}

boost::asio::awaitable<commands::Answer> download(commands::CommandCall call) {
  runtime::Status done = co_await download_blocking(call.get<std::string>("id"), download_setup(call));
  co_return commands::no_result(done);
}

// Only "base" and "small" are models; the one loaded in memory is dropped whichever it is.
commands::Answer remove(commands::CommandCall& call) {
  return commands::no_result(local_remove(model_cache(), call.state<state::AppState>().data_dir, call.get<std::string>("id")));
}

}  // namespace

void register_local_commands(commands::CommandTable& table) {
  using namespace commands;
  table.add_async("local_download", main_window, inject_app_state, {arg::string("id")}, download);
  table.add_sync("local_remove", main_window, inject_state, {arg::string("id")}, remove);
}

}  // namespace tirnel::local
