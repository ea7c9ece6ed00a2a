#include "task/task_loop.h"

#include <chrono>
#include <exception>
#include <optional>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include "cloud/service_calls.h"
#include "pill/beside_recording.h"
#include "pill/pill_update.h"
#include "pill/set_pill_clickable.h"
#include "platform/window_manager.h"
#include "runtime/async_runtime.h"
#include "runtime/log.h"
#include "screen/workers.h"
#include "state/app_state.h"
#include "state/dictation_flags.h"
#include "state/screen_task_state.h"
#include "task/debug_log.h"
#include "task/snapshot_form.h"
#include "task/step_runner.h"
#include "task/step_texts.h"

namespace tirnel::task {
namespace {

using namespace std::chrono_literals;
using boost::asio::awaitable;
using runtime::Result;

constexpr unsigned cycle_limit = 16;

std::string quoted(const std::optional<std::string>& text) {
  if (!text) return "-";
  std::string out = "\"";
  for (char c : *text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

void show(shell::App& app, pill::PillState state, std::string text) {
  pill::update_pill(app, pill::PillUpdate{.state = state, .text = std::move(text)});
}

bool stop_asked() { return state::screen_task().cancel.load(); }

// True when the user said go on; false for no, a replaced wait, 60 seconds of silence or a
// stop. The question waits for a recording to end, and the start chord answers it only while
// the pill shows it: the user answers what they see. A stop that came meanwhile (the cancel
// chord of that recording) found no question to decline, so it is looked at once the step
// waits, and again just before a confirmed step is carried out.
awaitable<bool> confirmed(shell::App& app, const Step& step) {
  co_await pill::wait_until_not_recording();
  state::ScreenStepWait wait = state::wait_for_screen_step();
  if (stop_asked()) {
    state::end_screen_step_wait(wait.id);
    co_return false;
  }
  const std::optional<platform::WindowId> front =
      co_await runtime::async_runtime().blocking([] { return platform::window_manager().foreground_window(); });
  pill::ask_question(app, wait.id, fmt::format("{}?", step.say));
  std::optional<bool> answer =
      co_await runtime::async_runtime().blocking([&wait] { return wait.answer.recv_for(60s); });
  // The question goes first, so that a chord in between finds nothing to answer.
  pill::end_question(wait.id);
  state::end_screen_step_wait(wait.id);
  if (!answer || !*answer) co_return false;
  if (front) co_await runtime::async_runtime().blocking([&front] { return platform::window_manager().activate(*front); });
  co_await runtime::sleep(250ms);
  co_return !stop_asked();
}

// What a task plans on when the screen cannot be read: the reader's sentence as the app.
screen::ScreenSnapshot placeholder(const std::string& sentence) {
  screen::ScreenSnapshot snapshot;
  snapshot.app = sentence;
  return snapshot;
}

class TaskLoop {
 public:
  TaskLoop(shell::App& app, std::shared_ptr<state::AppState> state, std::string goal, std::string task)
      : app_(app), state_(std::move(state)), goal_(std::move(goal)), task_(std::move(task)) {}

  awaitable<Result<std::string>> run() {
    for (unsigned cycle = 1;; ++cycle) {
      if (stop_asked()) co_return runtime::fail("Stopped");
      std::optional<Result<std::string>> ended = co_await one_cycle();
      if (ended) co_return std::move(*ended);
      if (cycle >= cycle_limit) co_return runtime::fail("That took too many steps");
    }
  }

 private:
  awaitable<Result<screen::ScreenSnapshot>> read_screen() {
    Result<Result<screen::ScreenSnapshot>> worker = co_await snapshot_on_worker();
    if (!worker) co_return runtime::fail(worker.error());
    if (!worker.value()) co_return placeholder(worker.value().error());
    co_return std::move(worker.value().value());
  }

  awaitable<Result<json::Value, runtime::Error>> ask(const json::Value& screen) {
    co_return co_await cloud::post_task_step(state_->http, task_, goal_, screen, history_);
  }

  // The result when the task ends in this cycle; none to go on.
  awaitable<std::optional<Result<std::string>>> one_cycle() {
    Result<screen::ScreenSnapshot> read = co_await read_screen();
    if (!read) co_return Result<std::string>(runtime::fail(read.error()));
    screen::ScreenSnapshot snapshot = std::move(read.value());
    if (previous_ && !history_.empty()) history_.back()["changed"] = describe_changes(*previous_, snapshot);
    previous_ = snapshot;

    json::Value screen = serialize_window_snapshot(snapshot);
    Result<json::Value, runtime::Error> answer = co_await ask(screen);
    if (!answer) {
      runtime::log(fmt::format("task: step failed once ({}), asking again", answer.error().chain()));
      answer = co_await ask(screen);
      if (!answer) co_return Result<std::string>(runtime::fail(answer.error().message()));
    }
    write_debug_log(state_->data_dir, goal_, snapshot, answer.value());

    Result<Step> read_step = step_from_value(answer.value());
    if (!read_step) co_return Result<std::string>(runtime::fail("Couldn't work out the next step."));
    const Step& step = read_step.value();
    if (stop_asked()) co_return Result<std::string>(runtime::fail("Stopped"));
    if (step.do_ == "done") co_return Result<std::string>(step.say);
    if (step.do_ == "stop") co_return Result<std::string>(runtime::fail(step.say));

    const std::string item_number = step.item ? std::to_string(*step.item) : "-";
    const std::string signature = step_signature(step.do_, item_number, step.keys, step.text, step.what);
    repeats_ = signature == previous_signature_ && step.do_ != "wait" ? repeats_ + 1 : 0;
    previous_signature_ = signature;
    if (repeats_ > 1) co_return Result<std::string>(runtime::fail("Got stuck, so I stopped"));

    bool tried_before = false;
    if (step.do_ != "wait") {
      const screen::ScreenItem* item = find_item(snapshot, step.item);
      const std::string circle = step_signature(step.do_, item ? item->name : "", step.keys, step.text, step.what);
      const unsigned count = ++circle_counts_[circle];
      if (count > 2) co_return Result<std::string>(runtime::fail("Went in circles, so I stopped"));
      tried_before = count == 2;
    }

    if (step.confirm && !co_await confirmed(app_, step)) co_return Result<std::string>(runtime::fail("Stopped"));
    // While the user dictates the pill is the dictation's; the next step shows again.
    if (!state::listening().load()) show(app_, pill::PillState::task, fmt::format("{}…", step.say));

    runtime::Status outcome = co_await run_step(app_, step, snapshot);
    runtime::log(fmt::format("task: {} {}", step.do_, outcome ? "done" : "failed"));
    std::string did = describe_outcome(step, snapshot, outcome ? std::nullopt : std::optional(outcome.error()));
    if (tried_before) did += " (tried before)";
    history_.push_back(json::Value{{"did", did}, {"ok", static_cast<bool>(outcome)}});

    if (step.do_ == "keys" || step.do_ == "click") co_await runtime::sleep(700ms);
    if (step.do_ == "type") co_await runtime::sleep(300ms);
    co_return std::nullopt;
  }

  shell::App& app_;
  std::shared_ptr<state::AppState> state_;
  std::string goal_;
  std::string task_;
  std::vector<json::Value> history_;
  std::optional<screen::ScreenSnapshot> previous_;
  std::string previous_signature_;
  unsigned repeats_ = 0;
  std::unordered_map<std::string, unsigned> circle_counts_;
};

}  // namespace

std::string step_signature(std::string_view verb, std::string_view item, const std::optional<std::string>& keys,
                           const std::optional<std::string>& text, const std::optional<std::string>& what) {
  return fmt::format("{}|{}|{}|{}|{}", verb, item, quoted(keys), quoted(text), quoted(what));
}

awaitable<Result<std::string>> run_task(shell::App& app, std::string goal, std::string task) {
  std::shared_ptr<state::AppState> state = app.state<state::AppState>();
  if (!state) std::terminate();
  // Tasks share the stop request and the waiting step: a second one would take them over.
  if (state::screen_task().running.exchange(true)) co_return runtime::fail(std::string("Another task is still running."));
  state::screen_task().cancel.store(false);
  runtime::log("task: started");
  pill::post_pill_clickable(app, true);
  Result<std::string> result = co_await TaskLoop(app, state, std::move(goal), std::move(task)).run();
  // Clicks pass through again only once no task runs.
  state::screen_task().running.store(false);
  pill::post_pill_clickable(app, false);
  runtime::log(fmt::format("task: {}", result ? "done" : "ended"));
  co_return result;
}

}  // namespace tirnel::task
