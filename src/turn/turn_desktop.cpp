#include "turn/turn_desktop.h"

#include "paste/clipboard_paste.h"

namespace tirnel::turn {
namespace {

class PasteDesktop final : public TurnDesktop {
 public:
  std::optional<std::string> copy_selection() override { return paste::copy_selection(); }
  paste::CaretContext char_before_caret() override { return paste::char_before_caret(); }
  runtime::Result<std::string> run_edit_command(paste::EditCommand command, std::string_view app,
                                                const std::optional<state::LastPaste>& last_paste) override {
    return paste::run_edit_command(command, app, last_paste);
  }
  std::optional<platform::WindowId> foreground_window() override {
    return platform::window_manager().foreground_window();
  }
  bool is_terminal(platform::WindowId window) override { return paste::is_terminal_window(window); }
  runtime::Status paste(std::string_view text, bool press_enter) override {
    return paste::paste_with_keys(text, press_enter);
  }
  runtime::Status replace_last_paste(platform::WindowId window, std::string_view replacement) override {
    return paste::replace_last_paste(window, replacement);
  }
};

platform::ServiceSlot<TurnDesktop>& slot() {
  static PasteDesktop desktop;
  static platform::ServiceSlot<TurnDesktop> slot(desktop);
  return slot;
}

}  // namespace

TurnDesktop& turn_desktop() { return slot().get(); }

ScopedTurnDesktop::ScopedTurnDesktop(TurnDesktop& replacement)
    : platform::ScopedService<TurnDesktop>(slot(), replacement) {}

}  // namespace tirnel::turn
