#include "hotkey/hotkey_event.h"

#include <fmt/format.h>

namespace tirnel::hotkey {

std::string to_text(DictationMode mode) { return mode == DictationMode::Dictate ? "Dictate" : "Command"; }

std::string to_text(const HotkeyEvent& event) {
  struct Text {
    std::string operator()(const event::Start& start) const {
      return fmt::format("Start {{ mode: {}, locked: {} }}", to_text(start.mode), start.locked);
    }
    std::string operator()(const event::Lock&) const { return "Lock"; }
    std::string operator()(const event::SwitchToCommand&) const { return "SwitchToCommand"; }
    std::string operator()(const event::Stop&) const { return "Stop"; }
    std::string operator()(const event::Cancel&) const { return "Cancel"; }
    std::string operator()(const event::PasteLast&) const { return "PasteLast"; }
    std::string operator()(const event::CopyLast&) const { return "CopyLast"; }
    // Never logged: the controller forwards captured keys to the main window instead.
    std::string operator()(const event::Captured&) const { return "Captured"; }
    std::string operator()(const event::HooksFailed&) const { return "HooksFailed"; }
  };
  return std::visit(Text{}, event);
}

}  // namespace tirnel::hotkey
