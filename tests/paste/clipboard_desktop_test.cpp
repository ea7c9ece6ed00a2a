// The clipboard contract on GTK's clipboard, served from the test program's GTK loop; the
// other program is the entry window, started for each case, which copies formats and reads
// them as any X11 client does.

#include <gtest/gtest.h>

#include "platform_linux/gtk_clipboard.h"
#include "support/clipboard_contract.h"
#include "support/entry_window.h"
#include "support/gtk_loop.h"

namespace tirnel::platform {
namespace {

class GtkSide {
 public:
  GtkSide() {
    EXPECT_TRUE(gtk_ok_) << "no display";
    EXPECT_TRUE(other_.ready()) << "the entry window got no focus";
  }
  Clipboard& clipboard() { return clipboard_; }
  bool other_program_copies(const std::vector<ClipboardFormat>& formats) { return other_.offer(formats); }
  // A text is read as programs read texts: GTK gives "text/plain" with CR LF line ends.
  std::optional<std::string> other_program_reads(const std::string& format) {
    if (format != plain_text_format) return other_.read_format(format);
    auto text = other_.clipboard();
    if (!text || text->empty()) return std::nullopt;
    return text;
  }
  // X11 clipboard managers leave alone what offers this target with this content.
  bool other_program_sees_transient() {
    return other_.read_format("x-kde-passwordManagerHint") == std::string("secret");
  }

 private:
  bool gtk_ok_ = testing::gtk_loop().ok();
  testing::EntryWindow other_;
  platform_linux::GtkClipboard clipboard_;
};

}  // namespace
}  // namespace tirnel::platform

namespace tirnel::testing {
INSTANTIATE_TYPED_TEST_SUITE_P(Gtk, ClipboardContract, platform::GtkSide);
}  // namespace tirnel::testing
