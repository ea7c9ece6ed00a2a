#include "paste/clipboard_paste.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <vector>

#include "paste/foreground.h"
#include "paste/keys.h"
#include "paste/pasteable_text.h"
#include "platform/key_codes.h"
#include "runtime/clock.h"
#include "runtime/log.h"
#include "runtime/thread.h"

namespace tirnel::paste {
namespace {

using namespace std::chrono_literals;
using platform::ClipboardUse;
using platform::SavedClipboard;

namespace vk = platform::vk;

// What a borrow put on a board: its text, and the board's change count right after.
struct LentText {
  std::string text;
  std::uint64_t count = 0;
};

// The user's content of a clipboard (or of the primary selection) that a paste's restore
// thread will put back, what that paste lent the board, and which restore that is. A later
// paste takes the content over and so cancels the earlier restore.
struct PendingRestore {
  platform::Clipboard& (*board)();
  std::optional<SavedClipboard> saved;
  LentText lent;
  std::uint64_t current = 0;
};

// A board that holds a paste's text, and how many fetches it had served before the keys.
struct Offered {
  platform::Clipboard& (*board)();
  std::uint64_t before;
};

// How long after a paste the user's content goes back.
constexpr auto restore_delay = 300ms;
// How long the quit waits for the borrow under way: its wait for released keys and its save of
// a slow owner's clipboard are cut short then, not another clipboard call nor the wait for a
// copy.
constexpr auto quit_patience = 1500ms;

// A paste's text on its boards, for the program it was pasted into to fetch: no later borrow
// writes over it before that program fetched it or the paste's restore is due.
struct Handed {
  std::optional<platform::WindowId> front;
  std::vector<Offered> boards;
  runtime::SteadyTime until;
};

// The one owner of the borrowed clipboard and primary selection. A paste, a copy, a form
// fill's value, a text set for the user and a restore each hold `turn` from their first look
// at a board to their last write on it, so that none of them saves another's text as the
// user's or writes over a text not yet pasted. Their threads: the blocking pool's (pastes,
// copies, texts for the user), the form thread, a restore's own and the quit's; never the one
// that serves the clipboard (GTK's main loop), which each clipboard call of the holder waits
// for. A holder waits on that loop, and through it on the programs that own a board: a save
// of the user's clipboard (1.5 s at most), a look at the text another program took over (2 s
// at most); on released keys (1.2 s at most), and on programs' fetches and copies (300 ms at
// most each). Once lending stopped it writes and presses nothing more and cuts its save and
// its wait for released keys short, so that the quit gets the turn soon.
struct Lender {
  std::mutex turn;
  PendingRestore clipboard{platform::clipboard};
  PendingRestore selection{platform::primary_selection};
  std::optional<Handed> handed;
  std::atomic<int> stops{0};
};
Lender lender;

struct UsersClipboard {
  SavedClipboard saved;
  // From an earlier paste's restore, which no longer runs, with what that paste lent.
  std::optional<LentText> taken_over_from;
};

// A slow owner's save ends early once the quit began, which then writes nothing.
SavedClipboard save_board(platform::Clipboard& board) {
  auto saved = board.save(lending_stopped);
  if (!saved) {
    runtime::log(fmt::format("paste: the clipboard can't be saved: {}", saved.error()));
    return {};
  }
  if (!saved->left_out.empty()) {
    runtime::log(fmt::format("paste: clipboard formats not kept (past {} MiB in all, or not given in time): {}",
                             platform::saved_limit / (1024 * 1024), fmt::join(saved->left_out, ", ")));
  }
  return std::move(*saved);
}

// Whether the program of the window in front fetched the text by `until`, polled every 30 ms,
// as a terminal does when it pastes. Other programs (a clipboard manager) fetch every new
// content too, and that says nothing of the program in front.
bool fetched_by(platform::WindowId front, const std::vector<Offered>& boards, runtime::SteadyTime until) {
  auto& windows = platform::window_manager();
  auto& clock = runtime::clock();
  std::set<platform::WindowId> others;
  auto front_fetched = [&] {
    for (const Offered& board : boards) {
      for (platform::WindowId requestor : board.board().fetched_for(board.before)) {
        if (requestor == front || (!others.contains(requestor) && windows.same_program(requestor, front))) return true;
        others.insert(requestor);
      }
    }
    return false;
  };
  while (!front_fetched()) {
    if (clock.steady_now() >= until) return false;
    clock.sleep_for(30ms);
  }
  return true;
}

// With the turn held: lets the last paste's program fetch its text before the boards change,
// waiting a restore's delay at most.
void let_last_paste_land() {
  std::optional<Handed> handed = std::exchange(lender.handed, std::nullopt);
  if (!handed) return;
  auto& clock = runtime::clock();
  const runtime::SteadyTime until = std::min(handed->until, clock.steady_now() + restore_delay);
  if (handed->front) {
    (void)fetched_by(*handed->front, handed->boards, until);
  } else if (const auto left = until - clock.steady_now(); left > runtime::Duration::zero()) {
    clock.sleep_for(left);
  }
}

// Whether the board still holds what a borrow lent it: its own offer, or the same text offered
// by a program that took it over (a clipboard manager that keeps every new content). Another
// text there is the user's own copy.
bool still_holds(platform::Clipboard& board, const LentText& lent) {
  if (board.change_count() == lent.count) return true;
  auto text = board.read_text();
  return text && *text == lent.text;
}

// The user's clipboard: the one an earlier paste still has to put back while the clipboard
// holds that paste's text, else what the clipboard holds now. With the turn held.
UsersClipboard take_users_clipboard(PendingRestore& pending) {
  auto& board = pending.board();
  if (!pending.saved) return {save_board(board), std::nullopt};
  ++pending.current;
  SavedClipboard earlier = *std::exchange(pending.saved, std::nullopt);
  if (still_holds(board, pending.lent)) return {std::move(earlier), pending.lent};
  return {save_board(board), std::nullopt};
}

// With the turn held: a saved clipboard goes back at once, marked.
void put_back(const SavedClipboard& saved) {
  if (!saved.empty()) (void)platform::clipboard().restore(saved, ClipboardUse::transient);
}

void restore_unless_changed(PendingRestore& pending, const SavedClipboard& saved, const LentText& lent) {
  auto& board = pending.board();
  if (!still_holds(board, lent)) {
    runtime::log("paste: the clipboard changed after the paste; what is on it now stays");
    return;
  }
  if (!saved.empty()) (void)board.restore(saved, ClipboardUse::transient);
}

// With the turn held: puts the content a paste left waiting back, when there is one.
void restore_pending(PendingRestore& pending) {
  if (!pending.saved) return;
  ++pending.current;
  const SavedClipboard saved = *std::exchange(pending.saved, std::nullopt);
  restore_unless_changed(pending, saved, pending.lent);
}

// The restore that `restore` names, unless a later borrow took its content over meanwhile.
void restore_if_current(PendingRestore& pending, std::uint64_t restore) {
  std::lock_guard turn(lender.turn);
  if (pending.current == restore) restore_pending(pending);
}

// With the turn held. A timer rather than a sleeping thread: nothing waits on the clock, so a
// clock that ends first (a test's) takes the restore with it. Without a thread for it the
// content stays pending, for the next borrow or the program's end to put back.
void restore_later(PendingRestore& pending, SavedClipboard saved, LentText lent) {
  pending.saved = std::move(saved);
  pending.lent = std::move(lent);
  const std::uint64_t restore = ++pending.current;
  runtime::clock().schedule_after(restore_delay, [&pending, restore] {
    auto thread = runtime::spawn_thread({}, [&pending, restore] { restore_if_current(pending, restore); });
    if (thread) {
      thread->detach();
      return;
    }
    runtime::log(fmt::format("paste: the clipboard can't be put back: {}", thread.error().chain()));
  });
}

std::optional<std::string> read_text() {
  auto read = platform::clipboard().read_text();
  return read ? *read : std::nullopt;
}

// A board that holds a paste's text: the user's content to put back, and what went on it.
struct Lent {
  SavedClipboard saved;
  LentText lent;
};

// With the turn held: the user's content taken over from an earlier paste goes back to that
// paste's restore, since the board still holds that paste's text.
void leave_to_earlier_restore(PendingRestore& pending, UsersClipboard& users) {
  if (users.taken_over_from) restore_later(pending, std::move(users.saved), std::move(*users.taken_over_from));
}

runtime::Result<Lent> lend(PendingRestore& pending, const std::string& text) {
  UsersClipboard users = take_users_clipboard(pending);
  // A save of a slow owner's clipboard may end after the quit began, which gives the user's
  // clipboard back as it is.
  if (lending_stopped()) {
    leave_to_earlier_restore(pending, users);
    return runtime::fail(quitting_sentence);
  }
  auto& board = pending.board();
  if (auto set = board.write_text(text, ClipboardUse::transient); !set) {
    leave_to_earlier_restore(pending, users);
    return runtime::fail(set.error());
  }
  return Lent{std::move(users.saved), {text, board.change_count()}};
}

// A program that has just copied may put its text on the clipboard again after the paste's
// (Chromium does, some milliseconds late): the paste's goes back on, a few times at most, until
// it stays. A clipboard manager that takes it over holds the same text.
bool stays_on_clipboard(const std::string& text, Lent& lent) {
  auto& board = platform::clipboard();
  for (int retry = 0;; ++retry) {
    if (still_holds(board, lent.lent)) return true;
    if (retry == 3 || !board.write_text(text, ClipboardUse::transient)) return false;
    lent.lent.count = board.change_count();
    runtime::clock().sleep_for(30ms);
  }
}

void give_back_later(PendingRestore& pending, Lent lent) {
  if (!lent.saved.empty()) restore_later(pending, std::move(lent.saved), std::move(lent.lent));
}

KeySequence paste_keys(PasteChord chord) {
  switch (chord) {
    case PasteChord::ctrl_v: return ctrl(vk::v);
    case PasteChord::ctrl_shift_v: return hold_modifier(vk::control, hold_modifier(vk::shift, taps(vk::v)));
    case PasteChord::shift_insert: return hold_modifier(vk::shift, taps(vk::insert));
  }
  return ctrl(vk::v);
}

// A terminal that pastes with Ctrl+Shift+V copies with Ctrl+Shift+C.
KeySequence copy_keys(PasteChord chord) {
  if (chord == PasteChord::ctrl_shift_v) return hold_modifier(vk::control, hold_modifier(vk::shift, taps(vk::c)));
  return ctrl(vk::c);
}

std::vector<Offered> offered(bool on_selection) {
  std::vector<Offered> boards{{platform::clipboard, platform::clipboard().fetch_count()}};
  if (on_selection) boards.push_back({platform::primary_selection, platform::primary_selection().fetch_count()});
  return boards;
}

// Whether the window in front owns the board's content: a selection made in another window,
// even one of the same program (one terminal daemon serves many windows), is none of its.
bool owned_by(platform::Clipboard& board, std::optional<platform::WindowId> front) {
  const auto owner = board.owner_window();
  return owner && front && platform::window_manager().inside(*owner, *front);
}

}  // namespace

runtime::Status paste_with_keys(std::string_view text, bool press_enter) {
  std::lock_guard turn(lender.turn);
  wait_for_modifiers(lending_stopped);
  if (lending_stopped()) return runtime::fail(quitting_sentence);
  const std::string pasted = pasteable_text(text);
  const auto front = platform::window_manager().foreground_window();
  const PasteChord chord = paste_chord_of(front);
  const bool terminal = front && is_terminal_window(*front);
  let_last_paste_land();
  if (lending_stopped()) return runtime::fail(quitting_sentence);
  auto on_clipboard = lend(lender.clipboard, pasted);
  if (!on_clipboard) return runtime::fail(on_clipboard.error());
  std::optional<Lent> on_selection;
  if (chord == PasteChord::shift_insert) {
    // Where the terminal pastes its selection, the user's own would go in instead.
    auto lent = lend(lender.selection, pasted);
    if (!lent) {
      give_back_later(lender.clipboard, std::move(*on_clipboard));
      return runtime::fail(lending_stopped() ? quitting_sentence : "The terminal's selection can't be set.");
    }
    on_selection = std::move(*lent);
  }
  const std::vector<Offered> boards = offered(on_selection.has_value());
  const auto give_back = [&] {
    give_back_later(lender.clipboard, std::move(*on_clipboard));
    if (on_selection) give_back_later(lender.selection, std::move(*on_selection));
  };
  auto& clock = runtime::clock();
  clock.sleep_for(30ms);
  if (!stays_on_clipboard(pasted, *on_clipboard)) {
    give_back();
    return runtime::fail("Another program keeps taking the clipboard, so nothing was pasted.");
  }
  // The quit puts the user's content back as soon as this lets go of the turn.
  if (lending_stopped()) {
    give_back();
    return runtime::fail(quitting_sentence);
  }
  runtime::Status sent = send_keys(paste_keys(chord));
  // A terminal that took the keys as something else would have Enter run what stands on its
  // command line.
  const bool taken = sent && (!terminal || fetched_by(*front, boards, clock.steady_now() + 300ms));
  if (press_enter && taken) {
    clock.sleep_for(60ms);
    sent = send_keys(taps(vk::enter));
  }
  // Other programs fetch a paste a little after its keys: a terminal's fetch was awaited.
  if (sent && !terminal) lender.handed = Handed{front, boards, clock.steady_now() + restore_delay};
  give_back();
  if (!sent) return sent;
  if (!taken) return runtime::fail("The terminal didn't take the text.");
  return {};
}

std::optional<std::string> copy_selection() {
  std::lock_guard turn(lender.turn);
  wait_for_modifiers(lending_stopped);
  if (lending_stopped()) return std::nullopt;
  const auto front = platform::window_manager().foreground_window();
  const PasteChord chord = paste_chord_of(front);
  // What xterm and rxvt show selected is the primary selection already, while they own it;
  // else nothing is selected there.
  if (chord == PasteChord::shift_insert) {
    if (!owned_by(platform::primary_selection(), front)) return std::nullopt;
    auto selected = platform::primary_selection().read_text();
    if (!selected || !*selected || (*selected)->empty()) return std::nullopt;
    return std::move(**selected);
  }
  let_last_paste_land();
  if (lending_stopped()) return std::nullopt;
  // Right after a paste the clipboard holds the pasted text: the user's comes from that
  // paste's restore, which this copy takes over.
  UsersClipboard users = take_users_clipboard(lender.clipboard);
  if (lending_stopped()) {
    leave_to_earlier_restore(lender.clipboard, users);
    return std::nullopt;
  }
  const SavedClipboard saved = std::move(users.saved);
  (void)platform::clipboard().clear();
  const runtime::Status sent = send_keys(copy_keys(chord));
  std::optional<std::string> copied;
  // Not cut short by a quit: the program's copy, once asked for, would come after the user's
  // clipboard was put back, and stay.
  for (int poll = 0; sent && poll < 10 && !copied; ++poll) {
    runtime::clock().sleep_for(30ms);
    if (auto text = read_text(); text && !text->empty()) copied = std::move(text);
  }
  put_back(saved);
  return copied;
}

runtime::Status lend_clipboard_for(std::string_view text) {
  std::lock_guard turn(lender.turn);
  if (lending_stopped()) return runtime::fail(quitting_sentence);
  let_last_paste_land();
  PendingRestore& pending = lender.clipboard;
  const auto front = platform::window_manager().foreground_window();
  auto lent = lend(pending, std::string(text));
  if (!lent) return runtime::fail(lent.error());
  // Kept with no restore of its own: the next value, the fill's end or the quit takes it.
  ++pending.current;
  pending.saved = std::move(lent->saved);
  pending.lent = std::move(lent->lent);
  lender.handed = Handed{front, offered(false), runtime::clock().steady_now() + restore_delay};
  return {};
}

void give_back_clipboard() {
  std::lock_guard turn(lender.turn);
  let_last_paste_land();
  restore_pending(lender.clipboard);
}

bool lending_stopped() { return lender.stops.load() > 0; }

LendingStopped::LendingStopped() { ++lender.stops; }
LendingStopped::~LendingStopped() { --lender.stops; }

void restore_pending_clipboard() {
  auto& clock = runtime::clock();
  const runtime::SteadyTime until = clock.steady_now() + quit_patience;
  std::unique_lock turn(lender.turn, std::try_to_lock);
  while (!turn.owns_lock()) {
    if (clock.steady_now() >= until) {
      runtime::log("paste: the clipboard's borrow under way did not end in time; what is on it now stays");
      return;
    }
    clock.sleep_for(10ms);
    (void)turn.try_lock();
  }
  let_last_paste_land();
  for (PendingRestore* pending : {&lender.clipboard, &lender.selection}) restore_pending(*pending);
}

runtime::Status set_clipboard_text(std::string_view text) {
  std::lock_guard turn(lender.turn);
  let_last_paste_land();
  return platform::clipboard().write_text(text, ClipboardUse::keep);
}

}  // namespace tirnel::paste
