#pragma once
// The desktop work of a dictation turn and of quick actions: reading the selection or the
// character before the caret, pasting, spoken edits and the window in front. Everything here
// blocks and runs on the blocking pool. The desktop backend is the paste module's; tests
// install a scripted desktop to decide what the other application answers and when.

#include <optional>
#include <string>
#include <string_view>

#include "paste/edit_command.h"
#include "paste/foreground.h"
#include "platform/service_slot.h"
#include "platform/window_manager.h"
#include "runtime/error.h"
#include "state/dictation_records.h"

namespace tirnel::turn {

class TurnDesktop {
 public:
  virtual ~TurnDesktop() = default;
  virtual std::optional<std::string> copy_selection() = 0;
  virtual paste::CaretContext char_before_caret() = 0;
  virtual runtime::Result<std::string> run_edit_command(paste::EditCommand command, std::string_view app,
                                                        const std::optional<state::LastPaste>& last_paste) = 0;
  virtual std::optional<platform::WindowId> foreground_window() = 0;
  virtual bool is_terminal(platform::WindowId window) = 0;
  virtual runtime::Status paste(std::string_view text, bool press_enter) = 0;
  virtual runtime::Status replace_last_paste(platform::WindowId window, std::string_view replacement) = 0;
};

// The paste module's desktop unless a scope installed another.
TurnDesktop& turn_desktop();

class ScopedTurnDesktop : public platform::ScopedService<TurnDesktop> {
 public:
  explicit ScopedTurnDesktop(TurnDesktop& replacement);
};

}  // namespace tirnel::turn
