#include "platform/fake/fake_clipboard.h"

namespace tirnel::platform {

runtime::Result<std::optional<std::string>> FakeClipboard::read_text() {
  std::lock_guard lock(mutex_);
  if (fail_reads_) return runtime::fail("The clipboard could not be opened.");
  return text_;
}

runtime::Status FakeClipboard::write_text(std::string_view text, ClipboardUse use) {
  std::lock_guard lock(mutex_);
  if (fail_writes_) return runtime::fail("The clipboard could not be opened.");
  text_ = std::string(text);
  marked_ = use == ClipboardUse::transient;
  writes_.push_back({std::string(text), use});
  return {};
}

runtime::Status FakeClipboard::clear() {
  std::lock_guard lock(mutex_);
  if (fail_clears_) return runtime::fail("The clipboard could not be opened.");
  text_.reset();
  marked_ = false;
  return {};
}

void FakeClipboard::put(std::optional<std::string> text) {
  std::lock_guard lock(mutex_);
  text_ = std::move(text);
  marked_ = false;
}

std::optional<std::string> FakeClipboard::text() const {
  std::lock_guard lock(mutex_);
  return text_;
}

bool FakeClipboard::marked() const {
  std::lock_guard lock(mutex_);
  return marked_;
}

std::vector<FakeClipboard::Write> FakeClipboard::writes() const {
  std::lock_guard lock(mutex_);
  return writes_;
}

void FakeClipboard::fail_reads(bool fail) {
  std::lock_guard lock(mutex_);
  fail_reads_ = fail;
}

void FakeClipboard::fail_writes(bool fail) {
  std::lock_guard lock(mutex_);
  fail_writes_ = fail;
}

void FakeClipboard::fail_clears(bool fail) {
  std::lock_guard lock(mutex_);
  fail_clears_ = fail;
}

}  // namespace tirnel::platform
