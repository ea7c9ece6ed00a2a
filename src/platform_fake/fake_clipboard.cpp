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

runtime::Result<platform::SavedClipboard> FakeClipboard::save() {
  std::lock_guard lock(mutex_);
  if (fail_reads_) return runtime::fail(not_opened);
  platform::SavedClipboard saved;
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
  return fetches_;
}

std::optional<std::string> FakeClipboard::fetch() {
  std::lock_guard lock(mutex_);
  ++fetches_;
  return text_locked();
}

std::uint64_t FakeClipboard::change_count() {
  std::lock_guard lock(mutex_);
  return changes_;
}

void FakeClipboard::put(std::optional<std::string> text) { put_formats(text_formats(std::move(text))); }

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

void FakeClipboard::replace(std::vector<platform::ClipboardFormat> formats, bool marked) {
  formats_ = std::move(formats);
  marked_ = marked;
  ++changes_;
}

std::optional<std::string> FakeClipboard::text_locked() const {
  auto text = std::find_if(formats_.begin(), formats_.end(),
                           [](const platform::ClipboardFormat& format) { return format.name == platform::plain_text_format; });
  if (text == formats_.end()) return std::nullopt;
  return text->data;
}

}  // namespace tirnel::platform_fake
