#include "task/dev_args.h"

#include <algorithm>

#include <fmt/format.h>

#include "pipeline/pill_update.h"
#include "runtime/log.h"

namespace tirnel::task {
namespace {

// "--pill STATE": shows STATE on the pill as the first update of that state would, so the
// pill window of the running instance can be checked from a terminal. A recording starts
// in dictation mode, without sound.
void show_pill_state(shell::App& app, const std::string& name) {
  std::optional<pipeline::PillState> state = pipeline::pill_state_named(name);
  if (!state) {
    runtime::log(fmt::format("dev: no pill state {}", name));
    return;
  }
  pipeline::PillUpdate update{.state = *state};
  if (*state == pipeline::PillState::listening) {
    update.mode = "dictate";
    update.locked = false;
    update.start = true;
    update.sounds = false;
  }
  runtime::log(fmt::format("dev: pill {}", name));
  pipeline::update_pill(app, update);
}

}  // namespace

// The screen tasks and voice actions that the other switches drive come later.
bool run_dev_args(shell::App& app, const std::vector<std::string>& args) {
  auto pill = std::find(args.begin(), args.end(), "--pill");
  if (pill == args.end() || std::next(pill) == args.end()) return false;
  show_pill_state(app, *std::next(pill));
  return true;
}

}  // namespace tirnel::task
