#pragma once
// A clipboard in memory: its text and whether that text carries the transient marks, each
// write recorded, and reading, writing and emptying each able to fail.

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/clipboard.h"

namespace tirnel::platform {

class FakeClipboard final : public Clipboard {
 public:
  struct Write {
    std::string text;
    ClipboardUse use;
  };

  runtime::Result<std::optional<std::string>> read_text() override;
  runtime::Status write_text(std::string_view text, ClipboardUse use) override;
  runtime::Status clear() override;

  // What another program put there: a text without marks, or none (empty, an image).
  void put(std::optional<std::string> text);
  std::optional<std::string> text() const;
  // Whether the text on the clipboard carries the two transient marks.
  bool marked() const;
  std::vector<Write> writes() const;

  void fail_reads(bool fail);
  void fail_writes(bool fail);
  void fail_clears(bool fail);

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> text_;
  bool marked_ = false;
  std::vector<Write> writes_;
  bool fail_reads_ = false;
  bool fail_writes_ = false;
  bool fail_clears_ = false;
};

}  // namespace tirnel::platform
