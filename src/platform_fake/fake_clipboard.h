#pragma once
// A clipboard in memory: the formats it holds and whether they carry the transient mark, a
// change count, each write recorded, the fetches of other programs with the windows they named,
// the window of the program that put the content there, and reading, writing and emptying each
// able to fail. A text is held as the one format `plain_text_format`; what this process writes
// has no owner window.

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/clipboard.h"

namespace tirnel::platform_fake {

class FakeClipboard final : public platform::Clipboard {
 public:
  struct Write {
    std::string text;
    platform::ClipboardUse use;
  };

  FakeClipboard() = default;
  // Taken once more at the end: a paste's restore on a thread of its own may have been the
  // last to hold it.
  ~FakeClipboard() override { std::lock_guard lock(mutex_); }

  runtime::Result<std::optional<std::string>> read_text() override;
  runtime::Status write_text(std::string_view text, platform::ClipboardUse use) override;
  runtime::Status clear() override;
  runtime::Result<platform::SavedClipboard> save(const std::function<bool()>& cut_short = {}) override;
  runtime::Status restore(const platform::SavedClipboard& saved, platform::ClipboardUse use) override;
  std::uint64_t change_count() override;
  std::uint64_t fetch_count() override;
  std::vector<platform::WindowId> fetched_for(std::uint64_t since) override;
  std::optional<platform::WindowId> owner_window() override;

  // What another program put there, owned by its window `owner`: a text without marks, or
  // none (empty).
  void put(std::optional<std::string> text, std::optional<platform::WindowId> owner = std::nullopt);
  // What another program put there in these formats, without marks.
  void put_formats(std::vector<platform::ClipboardFormat> formats);
  std::optional<std::string> text() const;
  // Another program pastes: it fetches the text for its window `window`.
  std::optional<std::string> fetch(platform::WindowId window);
  std::vector<platform::ClipboardFormat> formats() const;
  // Whether what the clipboard holds carries the transient mark.
  bool marked() const;
  // The texts written; a restore counts as a write of its plain text (empty without one).
  std::vector<Write> writes() const;

  // A save keeps at most this many bytes in all, as a backend's does past its limit.
  void limit_saves_to(std::size_t bytes);
  void fail_reads(bool fail);
  void fail_writes(bool fail);
  void fail_clears(bool fail);

 private:
  void replace(std::vector<platform::ClipboardFormat> formats, bool marked,
               std::optional<platform::WindowId> owner = std::nullopt);
  std::optional<std::string> text_locked() const;

  mutable std::mutex mutex_;
  std::vector<platform::ClipboardFormat> formats_;
  bool marked_ = false;
  std::uint64_t changes_ = 0;
  std::vector<platform::WindowId> fetched_for_;
  std::optional<platform::WindowId> owner_;
  std::vector<Write> writes_;
  std::size_t saved_limit_ = platform::saved_limit;
  bool fail_reads_ = false;
  bool fail_writes_ = false;
  bool fail_clears_ = false;
};

}  // namespace tirnel::platform_fake
