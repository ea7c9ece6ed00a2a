#include "paste/clipboard_paste.h"

#include <fmt/format.h>

#include <chrono>
#include <mutex>

#include "paste/keys.h"
#include "platform/clipboard.h"
#include "platform/key_codes.h"
#include "runtime/clock.h"
#include "runtime/log.h"
#include "runtime/thread.h"

namespace tirnel::paste {
namespace {

using namespace std::chrono_literals;
using platform::ClipboardUse;

constexpr std::uint16_t vk_v = 86, vk_c = 67, vk_enter = 13;

// The user's text that a paste's restore thread will put back, and which restore that is.
// A later paste takes the text over and so cancels the earlier restore.
struct PendingRestore {
  std::mutex mutex;
  std::optional<std::string> saved;
  std::uint64_t current = 0;
};
PendingRestore pending;

std::optional<std::string> read_saved() {
  auto read = platform::clipboard().read_text();
  return read ? *read : std::nullopt;
}

struct UsersText {
  std::optional<std::string> text;
  bool taken_over = false;  // from an earlier paste's restore, which no longer runs
};

// The user's text: the one an earlier paste still has to put back, else what the clipboard
// holds now.
UsersText take_users_text() {
  {
    std::lock_guard lock(pending.mutex);
    if (pending.saved) {
      ++pending.current;
      return {std::exchange(pending.saved, std::nullopt), true};
    }
  }
  return {read_saved(), false};
}

void restore_later(std::string saved) {
  std::uint64_t restore = 0;
  {
    std::lock_guard lock(pending.mutex);
    pending.saved = std::move(saved);
    restore = ++pending.current;
  }
  auto thread = runtime::spawn_thread({}, [restore] { restore_clipboard_later(restore); });
  if (thread) {
    thread->detach();
    return;
  }
  runtime::log(fmt::format("paste: the clipboard can't be put back: {}", thread.error().chain()));
  std::lock_guard lock(pending.mutex);
  if (pending.current == restore) pending.saved.reset();
}

}  // namespace

runtime::Status paste_with_keys(std::string_view text, bool press_enter) {
  wait_for_modifiers();
  UsersText saved = take_users_text();
  if (auto set = platform::clipboard().write_text(text, ClipboardUse::transient); !set) {
    // The clipboard still holds the earlier paste's text: its restore goes on in this one's place.
    if (saved.taken_over) restore_later(std::move(*saved.text));
    return set;
  }
  auto& clock = runtime::clock();
  clock.sleep_for(30ms);
  send_keys(ctrl(vk_v));
  if (press_enter) {
    clock.sleep_for(60ms);
    send_keys(taps(vk_enter));
  }
  if (saved.text) restore_later(std::move(*saved.text));
  return {};
}

void restore_clipboard_later(std::uint64_t restore) {
  runtime::clock().sleep_for(300ms);
  std::optional<std::string> saved;
  {
    std::lock_guard lock(pending.mutex);
    if (pending.current != restore) return;
    saved = std::exchange(pending.saved, std::nullopt);
  }
  restore_clipboard(saved);
}

std::optional<std::string> copy_selection() {
  wait_for_modifiers();
  const std::optional<std::string> saved = read_saved();
  (void)platform::clipboard().clear();
  send_keys(ctrl(vk_c));
  std::optional<std::string> copied;
  for (int poll = 0; poll < 10 && !copied; ++poll) {
    runtime::clock().sleep_for(30ms);
    if (auto text = read_saved(); text && !text->empty()) copied = std::move(text);
  }
  restore_clipboard(saved);
  return copied;
}

void restore_clipboard(const std::optional<std::string>& saved) {
  if (saved) (void)platform::clipboard().write_text(*saved, ClipboardUse::transient);
}

runtime::Status set_clipboard_text(std::string_view text) {
  return platform::clipboard().write_text(text, ClipboardUse::keep);
}

}  // namespace tirnel::paste
