#pragma once
// Pasting and copying through a borrowed clipboard: what the user had there is saved and put
// back afterwards, and the texts this program puts there for its own use are marked to stay
// out of the clipboard history and the cloud clipboard.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/error.h"

namespace tirnel::paste {

// Puts `text` on the clipboard, presses Ctrl+V (and Enter 60 ms later when asked) and puts
// the user's text back 300 ms after the paste, on a thread of its own. A paste that starts
// while an earlier one waits to put the user's text back takes that text over, so the user's
// text is what comes back at the end, never the earlier pasted one. An error only when the
// clipboard could not be set; nothing is pressed then.
runtime::Status paste_with_keys(std::string_view text, bool press_enter);

// The selected text of the program in front, copied with Ctrl+C; none when nothing came
// within 10 polls of 30 ms. The user's clipboard text is put back.
std::optional<std::string> copy_selection();

// Puts a saved text back, marked; nothing was saved: nothing to do. Failures are ignored.
void restore_clipboard(const std::optional<std::string>& saved);

// The text for the user to keep: no marks.
runtime::Status set_clipboard_text(std::string_view text);

// The body of the restore thread of the paste that handed over `restore`: waits 300 ms, then
// puts the saved text back unless a later paste took it over meanwhile.
void restore_clipboard_later(std::uint64_t restore);

}  // namespace tirnel::paste
