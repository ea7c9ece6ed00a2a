#include "paste/clipboard_paste.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <chrono>
#include <mutex>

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

constexpr std::uint16_t vk_v = 86, vk_c = 67, vk_enter = 13;

// The user's clipboard that a paste's restore thread will put back, the clipboard's change
// count right after that paste, and which restore that is. A later paste takes the content
// over and so cancels the earlier restore.
struct PendingRestore {
  std::mutex mutex;
  std::optional<SavedClipboard> saved;
  std::uint64_t pasted_count = 0;
  std::uint64_t current = 0;
};
PendingRestore pending;

struct UsersClipboard {
  SavedClipboard saved;
  // From an earlier paste's restore, which no longer runs, with that paste's change count.
  std::optional<std::uint64_t> taken_over_at;
};

// The user's clipboard: the one an earlier paste still has to put back while the clipboard
// holds that paste's text, else what the clipboard holds now.
UsersClipboard take_users_clipboard() {
  std::optional<SavedClipboard> earlier;
  std::uint64_t pasted_count = 0;
  {
    std::lock_guard lock(pending.mutex);
    if (pending.saved) {
      ++pending.current;
      earlier = std::exchange(pending.saved, std::nullopt);
      pasted_count = pending.pasted_count;
    }
  }
  if (earlier && platform::clipboard().change_count() == pasted_count) return {std::move(*earlier), pasted_count};
  return {save_clipboard(), std::nullopt};
}

void restore_unless_changed(const SavedClipboard& saved, std::uint64_t pasted_count) {
  if (platform::clipboard().change_count() != pasted_count) {
    runtime::log("paste: the clipboard changed after the paste; what is on it now stays");
    return;
  }
  restore_clipboard(saved);
}

// The restore that `restore` names, unless a later paste took its content over meanwhile.
void restore_if_current(std::uint64_t restore) {
  std::optional<SavedClipboard> saved;
  std::uint64_t pasted_count = 0;
  {
    std::lock_guard lock(pending.mutex);
    if (pending.current != restore) return;
    saved = std::exchange(pending.saved, std::nullopt);
    pasted_count = pending.pasted_count;
  }
  if (saved) restore_unless_changed(*saved, pasted_count);
}

// A timer rather than a sleeping thread: nothing waits on the clock, so a clock that ends
// first (a test's) takes the restore with it.
void restore_later(SavedClipboard saved, std::uint64_t pasted_count) {
  std::uint64_t restore = 0;
  {
    std::lock_guard lock(pending.mutex);
    pending.saved = std::move(saved);
    pending.pasted_count = pasted_count;
    restore = ++pending.current;
  }
  runtime::clock().schedule_after(300ms, [restore] {
    auto thread = runtime::spawn_thread({}, [restore] { restore_if_current(restore); });
    if (thread) {
      thread->detach();
      return;
    }
    runtime::log(fmt::format("paste: the clipboard can't be put back: {}", thread.error().chain()));
    std::lock_guard lock(pending.mutex);
    if (pending.current == restore) pending.saved.reset();
  });
}

std::optional<std::string> read_text() {
  auto read = platform::clipboard().read_text();
  return read ? *read : std::nullopt;
}

}  // namespace

runtime::Status paste_with_keys(std::string_view text, bool press_enter) {
  wait_for_modifiers();
  const std::string pasted = pasteable_text(text);
  UsersClipboard users = take_users_clipboard();
  auto& clipboard = platform::clipboard();
  if (auto set = clipboard.write_text(pasted, ClipboardUse::transient); !set) {
    // The clipboard still holds the earlier paste's text: its restore goes on in this one's place.
    if (users.taken_over_at) restore_later(std::move(users.saved), *users.taken_over_at);
    return set;
  }
  const std::uint64_t pasted_count = clipboard.change_count();
  auto& clock = runtime::clock();
  clock.sleep_for(30ms);
  send_keys(ctrl(vk_v));
  if (press_enter) {
    clock.sleep_for(60ms);
    send_keys(taps(vk_enter));
  }
  if (!users.saved.empty()) restore_later(std::move(users.saved), pasted_count);
  return {};
}

std::optional<std::string> copy_selection() {
  wait_for_modifiers();
  // Right after a paste the clipboard holds the pasted text: the user's comes from that
  // paste's restore, which this copy takes over.
  const SavedClipboard saved = take_users_clipboard().saved;
  (void)platform::clipboard().clear();
  send_keys(ctrl(vk_c));
  std::optional<std::string> copied;
  for (int poll = 0; poll < 10 && !copied; ++poll) {
    runtime::clock().sleep_for(30ms);
    if (auto text = read_text(); text && !text->empty()) copied = std::move(text);
  }
  restore_clipboard(saved);
  return copied;
}

SavedClipboard save_clipboard() {
  auto saved = platform::clipboard().save();
  if (!saved) {
    runtime::log(fmt::format("paste: the clipboard can't be saved: {}", saved.error()));
    return {};
  }
  if (!saved->left_out.empty()) {
    runtime::log(fmt::format("paste: clipboard formats over the size limit are not kept: {}",
                             fmt::join(saved->left_out, ", ")));
  }
  return std::move(*saved);
}

void restore_clipboard(const SavedClipboard& saved) {
  if (!saved.empty()) (void)platform::clipboard().restore(saved, ClipboardUse::transient);
}

void restore_pending_clipboard() {
  std::optional<SavedClipboard> saved;
  std::uint64_t pasted_count = 0;
  {
    std::lock_guard lock(pending.mutex);
    if (!pending.saved) return;
    ++pending.current;
    saved = std::exchange(pending.saved, std::nullopt);
    pasted_count = pending.pasted_count;
  }
  restore_unless_changed(*saved, pasted_count);
}

runtime::Status set_clipboard_text(std::string_view text) {
  return platform::clipboard().write_text(text, ClipboardUse::keep);
}

}  // namespace tirnel::paste
