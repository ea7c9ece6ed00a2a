#pragma once
// The system clipboard, shared with every other program. A text may be put there as
// transient: each backend then marks it the way its system's clipboard history and clipboard
// managers understand, so that they do not keep it. What another program put there can be
// saved, format by format, and put back later.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/service_slot.h"
#include "platform/window_manager.h"
#include "runtime/error.h"

namespace tirnel::platform {

enum class ClipboardUse { keep, transient };

// One format the clipboard offers: its name as the system calls it (a MIME type or an X11
// target such as "UTF8_STRING") and its bytes.
struct ClipboardFormat {
  std::string name;
  std::string data;
  friend bool operator==(const ClipboardFormat&, const ClipboardFormat&) = default;
};

// Plain text under its MIME name, which every backend offers with the texts it puts there.
inline constexpr std::string_view plain_text_format = "text/plain;charset=utf-8";

// A saved clipboard is held in memory until it is put back: whatever one format's size (a
// large picture), but no format that would take the whole past this.
inline constexpr std::size_t saved_limit = 256 * 1024 * 1024;

struct SavedClipboard {
  std::vector<ClipboardFormat> formats;
  // The names of the formats that would have taken the whole past the limit.
  std::vector<std::string> left_out;
  std::size_t limit = saved_limit;

  // Adds a format when the whole stays within the limit, else notes its name in `left_out`.
  void keep(std::string name, std::string data);
  bool empty() const { return formats.empty(); }
};

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  // The clipboard's text; none when it holds no text (empty, an image). An error sentence
  // when it cannot be read.
  virtual runtime::Result<std::optional<std::string>> read_text() = 0;
  virtual runtime::Status write_text(std::string_view text, ClipboardUse use) = 0;
  virtual runtime::Status clear() = 0;
  // Every format the clipboard offers now, within the limits; empty when it holds nothing. A
  // backend that waits for another program ends early, with what came by then, once
  // `cut_short` holds.
  virtual runtime::Result<SavedClipboard> save(const std::function<bool()>& cut_short = {}) = 0;
  // Puts every saved format back at once.
  virtual runtime::Status restore(const SavedClipboard& saved, ClipboardUse use) = 0;
  // A count that moves on whenever the clipboard's content changes, whoever changed it: a
  // caller that notes it after a write can tell later whether its content is still there.
  virtual std::uint64_t change_count() = 0;
  // A count that moves on whenever a program fetches what this process put there: a paste
  // that left it standing never reached the program.
  virtual std::uint64_t fetch_count() = 0;
  // The windows that the fetches after the first `since` (as fetch_count counts them) were
  // made for, oldest first, of the latest 256 fetches: the window a program names to receive
  // the content, often a hidden one of its own; 0 where the system does not name it.
  virtual std::vector<WindowId> fetched_for(std::uint64_t since) = 0;
  // A window of the program that owns the content now (often a hidden one); none when no
  // program owns it or the system does not say.
  virtual std::optional<WindowId> owner_window() = 0;
};

Clipboard& clipboard();

class ScopedClipboard : public ScopedService<Clipboard> {
 public:
  explicit ScopedClipboard(Clipboard& replacement);
};

// The selection the user made last, which X11 programs paste with the middle button and some
// terminals with Shift+Insert. Until a backend is installed it answers with errors.
Clipboard& primary_selection();

class ScopedPrimarySelection : public ScopedService<Clipboard> {
 public:
  explicit ScopedPrimarySelection(Clipboard& replacement);
};

}  // namespace tirnel::platform
