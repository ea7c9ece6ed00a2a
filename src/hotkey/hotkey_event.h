#pragma once
// The control messages that the key-chord machine sends to the dictation controller.

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace tirnel::hotkey {

enum class DictationMode { Dictate, Command };

namespace event {
struct Start {
  DictationMode mode = DictationMode::Dictate;
  bool locked = false;  // hands-free: locked from the start
};
struct Lock {};
struct SwitchToCommand {};
struct Stop {};
struct Cancel {};
struct PasteLast {};
struct CopyLast {};
// A chord captured for the shortcut settings, as Windows virtual-key codes.
struct Captured {
  std::vector<std::uint32_t> keys;
};
// The hooks could not be installed (or put back); the sentence tells the user why.
struct HooksFailed {
  std::string sentence;
};
}  // namespace event

using HotkeyEvent = std::variant<event::Start, event::Lock, event::SwitchToCommand, event::Stop,
                                 event::Cancel, event::PasteLast, event::CopyLast, event::Captured,
                                 event::HooksFailed>;

// "Dictate" or "Command".
std::string to_text(DictationMode mode);

// The one-line form the controller logs after "shortcut: ", e.g.
// "Start { mode: Dictate, locked: false }" or "Cancel".
std::string to_text(const HotkeyEvent& event);

}  // namespace tirnel::hotkey
