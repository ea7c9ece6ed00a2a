#pragma once
// The clipboard through GTK, on the thread that runs GTK's main loop: callers on other
// threads hand their request over and wait for its answer (at most two seconds). A transient
// text also offers the two marks as targets of their own, each a 4-byte zero. GTK serves
// large texts in pieces (INCR); the text is gone when this process exits.

#include "platform/clipboard.h"

namespace tirnel::platform {

class GtkClipboard final : public Clipboard {
 public:
  runtime::Result<std::optional<std::string>> read_text() override;
  runtime::Status write_text(std::string_view text, ClipboardUse use) override;
  runtime::Status clear() override;
};

}  // namespace tirnel::platform
