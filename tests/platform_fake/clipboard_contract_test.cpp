// The clipboard contract on the fake clipboard, whose other side is the fake's own view of
// what another program put there and sees; and the size limits of a saved clipboard.

#include <gtest/gtest.h>

#include "platform_fake/fake_clipboard.h"
#include "support/clipboard_contract.h"

namespace tirnel::platform_fake {
namespace {

class FakeSide {
 public:
  platform::Clipboard& clipboard() { return clipboard_; }
  bool other_program_copies(const std::vector<platform::ClipboardFormat>& formats) {
    clipboard_.put_formats(formats);
    return true;
  }
  std::optional<std::string> other_program_reads(const std::string& format) {
    for (const platform::ClipboardFormat& held : clipboard_.formats()) {
      if (held.name == format) return held.data;
    }
    return std::nullopt;
  }
  bool other_program_sees_transient() { return clipboard_.marked(); }

 private:
  FakeClipboard clipboard_;
};

TEST(SavedClipboard, FormatsPastTheTotalAreLeftOutWhateverComesAfter) {
  platform::SavedClipboard saved{.limit = 20};
  saved.keep("image/png", std::string(12, 'p'));
  saved.keep("image/bmp", std::string(9, 'b'));   // past the total
  saved.keep("text/html", std::string(8, 'h'));   // the total reached to the byte
  saved.keep("text/rtf", std::string(1, 'r'));
  std::vector<std::string> kept;
  for (const platform::ClipboardFormat& format : saved.formats) kept.push_back(format.name);
  EXPECT_EQ(kept, (std::vector<std::string>{"image/png", "text/html"}));
  EXPECT_EQ(saved.left_out, (std::vector<std::string>{"image/bmp", "text/rtf"}));
}

}  // namespace
}  // namespace tirnel::platform_fake

namespace tirnel::testing {
INSTANTIATE_TYPED_TEST_SUITE_P(Fake, ClipboardContract, platform_fake::FakeSide);
}  // namespace tirnel::testing
