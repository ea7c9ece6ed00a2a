#pragma once
// The clipboard (or the primary selection) through GTK, on the thread that runs GTK's main loop: callers on other
// threads hand their request over and wait for its answer (at most two seconds). A transient
// text also offers the target "x-kde-passwordManagerHint" holding "secret", which X11
// clipboard managers take as "do not keep this". Any text is offered under every text target
// and saved as `plain_text_format`; other formats are saved and served as they are. GTK
// serves large texts in pieces (INCR). What this process owns is gone when it exits, except
// what a clipboard manager takes over at GTK's end: restored content and the user's own texts.

#include <memory>

#include "platform/clipboard.h"

namespace tirnel::platform_linux {

class GtkClipboard final : public platform::Clipboard {
 public:
  // The clipboard, or the primary selection, which works the same way.
  enum class Selection { clipboard, primary };
  explicit GtkClipboard(Selection selection = Selection::clipboard);
  ~GtkClipboard() override;

  runtime::Result<std::optional<std::string>> read_text() override;
  runtime::Status write_text(std::string_view text, platform::ClipboardUse use) override;
  runtime::Status clear() override;
  // Looks at `cut_short` every 10 ms.
  runtime::Result<platform::SavedClipboard> save(const std::function<bool()>& cut_short = {}) override;
  runtime::Status restore(const platform::SavedClipboard& saved, platform::ClipboardUse use) override;
  // Moves on with each offer of this process and when another program takes the clipboard
  // (its selection owner is no longer this process, as the X server tells).
  std::uint64_t change_count() override;
  // Each request for a target's content that this process serves, with its requestor window.
  std::uint64_t fetch_count() override;
  std::vector<platform::WindowId> fetched_for(std::uint64_t since) override;
  // The selection owner's window, as the X server names it.
  std::optional<platform::WindowId> owner_window() override;

  struct Board;

 private:
  std::shared_ptr<Board> board_;
};

}  // namespace tirnel::platform_linux
