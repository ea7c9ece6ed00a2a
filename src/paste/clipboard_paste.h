#pragma once
// Pasting and copying through a borrowed clipboard: what the user had there, in every format
// it offered, is saved and put back afterwards, and the texts this program puts there for its
// own use are marked to stay out of the clipboard history and clipboard managers. Pastes,
// copies, texts set for the user and restores take the clipboard one at a time, whatever
// thread they run on: each waits for the one before it, and a paste's text stays on the
// clipboard until the program in front fetched it, or at most until its restore is due.

#include <optional>
#include <string>
#include <string_view>

#include "platform/clipboard.h"
#include "runtime/error.h"

namespace tirnel::paste {

// Puts `text`, made pasteable, on the clipboard, presses the paste keys of the window in front
// (Ctrl+V, or its terminal's own; a terminal that pastes its selection gets the text on the
// primary selection too), and Enter 60 ms later when asked, and puts the user's content back
// 300 ms after the paste, on a thread of its own, unless it changed meanwhile (the user copied
// or selected something new; a program that took the pasted text over, as a clipboard manager
// that keeps every new content does, changed nothing). A paste that starts while an earlier
// one waits to put the user's content back takes that over, so the user's content is what
// comes back at the end, never the earlier pasted text. An error when the text could not be put where the window pastes from
// (nothing is pressed then), or when the terminal in front did not fetch it itself within 10
// polls of 30 ms (Enter is not pressed then): another program's fetches, such as a clipboard
// manager's, do not count.
runtime::Status paste_with_keys(std::string_view text, bool press_enter);

// The selected text of the program in front, copied with Ctrl+C (a terminal's own copy keys,
// or its primary selection where it pastes that, while that window owns it); none when
// nothing came within 10 polls of 30 ms. The user's clipboard is put back, and a paste's
// restore that is still waiting is taken over, as a later paste does.
std::optional<std::string> copy_selection();

// A form fill's value, for the paste keys that follow: put on the clipboard marked, after the
// last paste's program fetched its text (a restore's delay at most). The user's clipboard is
// saved first, or taken over from a paste's waiting restore or from the fill's field before,
// and comes back with give_back_clipboard, or at the program's end; the value stays until the
// program in front fetched it, or at most until its restore would be due after a paste.
runtime::Status lend_clipboard_for(std::string_view text);

// Puts back what lend_clipboard_for kept, unless the user copied something since (another
// text than the last value), once the program in front fetched that value (a restore's delay
// at most).
void give_back_clipboard();

// While one lives, nothing borrows the clipboard any more: a paste, copy or form fill that
// has not borrowed it yet fails and leaves it untouched (a wait for released keys, or a save
// of a slow owner's clipboard, is cut short), and the one under way stops before its next
// keys, leaving the user's content to be put back; keys already pressed still get their
// answer (a copy's text, a paste's fetch). The quit makes one for the rest of the program.
class LendingStopped {
 public:
  LendingStopped();
  ~LendingStopped();
  LendingStopped(const LendingStopped&) = delete;
  LendingStopped& operator=(const LendingStopped&) = delete;
};

// Whether one lives: a caller that presses keys of its own around a borrow (a form fill's next
// field) stops then too, with this sentence, as the borrow does.
bool lending_stopped();
inline constexpr const char* quitting_sentence = "Tirnel is quitting, so nothing was pasted.";

// At the program's end, on a thread other than the one that serves the clipboard (GTK's main
// loop), which the borrow under way needs: waits for that borrow to end (1.5 s at most), for
// the program in front to fetch the last paste's text (a restore's delay at most), then puts
// the user's clipboard and selection back at once when a paste still waits to do so, unless
// they changed since that paste.
void restore_pending_clipboard();

// The text for the user to keep: no marks.
runtime::Status set_clipboard_text(std::string_view text);

}  // namespace tirnel::paste
