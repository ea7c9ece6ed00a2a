#include "platform_fake/fake_clipboard.h"

#include <algorithm>

namespace tirnel::platform_fake {
namespace {

constexpr const char* not_opened = "The clipboard could not be opened.";

std::vector<platform::ClipboardFormat> text_formats(std::optional<std::string> text) {
  if (!text) return {};
  return {{std::string(platform::plain_text_format), std::move(*text)}};
}

}  // namespace

runtime::Result<std::optional<std::string>> FakeClipboard::read_text() {
  std::lock_guard lock(mutex_);
  if (fail_reads_) return runtime::fail(not_opened);
  return text_locked();
}

runtime::Status FakeClipboard::write_text(std::string_view text, platform::ClipboardUse use) {
  std::lock_guard lock(mutex_);
  if (fail_writes_) return runtime::fail(not_opened);
  replace(text_formats(std::string(text)), use == platform::ClipboardUse::transient);
  writes_.push_back({std::string(text), use});
  return {};
}

runtime::Status FakeClipboard::clear() {
  std::lock_guard lock(mutex_);
  if (fail_clears_) return runtime::fail(not_opened);
  replace({}, false);
  return {};
}

runtime::Result<platform::SavedClipboard> FakeClipboard::save(const std::function<bool()>&) {
  std::lock_guard lock(mutex_);
  if (fail_reads_) return runtime::fail(not_opened);
  platform::SavedClipboard saved{.limit = saved_limit_};
  for (const platform::ClipboardFormat& format : formats_) saved.keep(format.name, format.data);
  return saved;
}

runtime::Status FakeClipboard::restore(const platform::SavedClipboard& saved, platform::ClipboardUse use) {
  std::lock_guard lock(mutex_);
  if (fail_writes_) return runtime::fail(not_opened);
  replace(saved.formats, use == platform::ClipboardUse::transient);
  writes_.push_back({text_locked().value_or(""), use});
  return {};
}

std::uint64_t FakeClipboard::fetch_count() {
  std::lock_guard lock(mutex_);
  return fetched_for_.size();
}

std::vector<platform::WindowId> FakeClipboard::fetched_for(std::uint64_t since) {
  std::lock_guard lock(mutex_);
  const std::uint64_t kept = std::max<std::uint64_t>(since, fetched_for_.size() > 256 ? fetched_for_.size() - 256 : 0);
  if (kept >= fetched_for_.size()) return {};
  return {fetched_for_.begin() + static_cast<std::ptrdiff_t>(kept), fetched_for_.end()};
}

std::optional<platform::WindowId> FakeClipboard::owner_window() {
  std::lock_guard lock(mutex_);
  return owner_;
}

std::optional<std::string> FakeClipboard::fetch(platform::WindowId window) {
  std::lock_guard lock(mutex_);
  fetched_for_.push_back(window);
  return text_locked();
}

std::uint64_t FakeClipboard::change_count() {
  std::lock_guard lock(mutex_);
  return changes_;
}

void FakeClipboard::put(std::optional<std::string> text, std::optional<platform::WindowId> owner) {
  std::lock_guard lock(mutex_);
  replace(text_formats(std::move(text)), false, owner);
}

void FakeClipboard::put_formats(std::vector<platform::ClipboardFormat> formats) {
  std::lock_guard lock(mutex_);
  replace(std::move(formats), false);
}

std::optional<std::string> FakeClipboard::text() const {
  std::lock_guard lock(mutex_);
  return text_locked();
}

std::vector<platform::ClipboardFormat> FakeClipboard::formats() const {
  std::lock_guard lock(mutex_);
  return formats_;
}

bool FakeClipboard::marked() const {
  std::lock_guard lock(mutex_);
  return marked_;
}

std::vector<FakeClipboard::Write> FakeClipboard::writes() const {
  std::lock_guard lock(mutex_);
  return writes_;
}

void FakeClipboard::limit_saves_to(std::size_t bytes) {
  std::lock_guard lock(mutex_);
  saved_limit_ = bytes;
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

void FakeClipboard::replace(std::vector<platform::ClipboardFormat> formats, bool marked,
                            std::optional<platform::WindowId> owner) {
  formats_ = std::move(formats);
  marked_ = marked;
  owner_ = owner;
  ++changes_;
}

std::optional<std::string> FakeClipboard::text_locked() const {
  auto text = std::find_if(formats_.begin(), formats_.end(),
                           [](const platform::ClipboardFormat& format) { return format.name == platform::plain_text_format; });
  if (text == formats_.end()) return std::nullopt;
  return text->data;
}

}  // namespace tirnel::platform_fake
