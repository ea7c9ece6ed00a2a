#pragma once
// The system clipboard, shared with every other program. A text may be put there as
// transient: it then carries the two marks that keep it out of the clipboard history and
// the cloud clipboard ("CanIncludeInClipboardHistory" and "CanUploadToCloudClipboard", each a
// 4-byte zero).

#include <optional>
#include <string>
#include <string_view>

#include "platform/service_slot.h"
#include "runtime/error.h"

namespace tirnel::platform {

inline constexpr std::string_view clipboard_history_mark = "CanIncludeInClipboardHistory";
inline constexpr std::string_view cloud_clipboard_mark = "CanUploadToCloudClipboard";

enum class ClipboardUse { keep, transient };

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  // The clipboard's text; none when it holds no text (empty, an image). An error sentence
  // when it cannot be read.
  virtual runtime::Result<std::optional<std::string>> read_text() = 0;
  virtual runtime::Status write_text(std::string_view text, ClipboardUse use) = 0;
  virtual runtime::Status clear() = 0;
};

Clipboard& clipboard();

class ScopedClipboard : public ScopedService<Clipboard> {
 public:
  explicit ScopedClipboard(Clipboard& replacement);
};

}  // namespace tirnel::platform
