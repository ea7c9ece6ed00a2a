#pragma once
// What every clipboard backend promises, as one typed suite: the fake that the unit tests
// trust runs it in the unit tests, the desktop's backend in the desktop tests. A `Side` gives
// the backend under test and plays another program on the same clipboard:
//   platform::Clipboard& clipboard();
//   bool other_program_copies(const std::vector<platform::ClipboardFormat>& formats);
//     (`plain_text_format` stands for a text, offered the way the system offers texts)
//   std::optional<std::string> other_program_reads(const std::string& format);
//   bool other_program_sees_transient();  (the backend's mark, the way that system shows it)
// Include it in one file per test program and instantiate it there:
//   INSTANTIATE_TYPED_TEST_SUITE_P(Fake, ClipboardContract, FakeSide);

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/clipboard.h"
#include "support/large_picture.h"

namespace tirnel::platform {
// A format by its name and size: a large one's bytes would flood a failure's report.
inline void PrintTo(const ClipboardFormat& format, std::ostream* out) {
  *out << format.name << " (" << format.data.size() << " bytes)";
}
}  // namespace tirnel::platform

namespace tirnel::testing {

template <class Side>
class ClipboardContract : public ::testing::Test {
 protected:
  platform::Clipboard& clipboard() { return side_.clipboard(); }

  std::optional<std::string> text() {
    auto read = clipboard().read_text();
    EXPECT_TRUE(read) << (read ? "" : read.error());
    return read ? *read : std::nullopt;
  }
  bool other_program_sees_transient() { return side_.other_program_sees_transient(); }
  static std::vector<platform::ClipboardFormat> sorted(std::vector<platform::ClipboardFormat> formats) {
    std::sort(formats.begin(), formats.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    return formats;
  }

  static inline const std::string plain{platform::plain_text_format};

  Side side_;
};

TYPED_TEST_SUITE_P(ClipboardContract);

TYPED_TEST_P(ClipboardContract, AWrittenTextIsReadBackHereAndByOtherPrograms) {
  const std::string text = "Grüße aus Tirnel 😀\tand a tab";
  ASSERT_TRUE(this->clipboard().write_text(text, platform::ClipboardUse::keep));
  EXPECT_EQ(this->text(), text);
  EXPECT_EQ(this->side_.other_program_reads(this->plain), text);
  EXPECT_FALSE(this->other_program_sees_transient());

  ASSERT_TRUE(this->side_.other_program_copies({{this->plain, "theirs"}}));
  EXPECT_EQ(this->text(), "theirs");
}

TYPED_TEST_P(ClipboardContract, ATransientTextCarriesTheMarkOtherProgramsSee) {
  ASSERT_TRUE(this->clipboard().write_text("dictated", platform::ClipboardUse::transient));
  EXPECT_EQ(this->text(), "dictated");
  EXPECT_EQ(this->side_.other_program_reads(this->plain), "dictated");
  EXPECT_TRUE(this->other_program_sees_transient());
}

TYPED_TEST_P(ClipboardContract, ClearingLeavesNothingOfTheOldTextToTake) {
  ASSERT_TRUE(this->side_.other_program_copies({{this->plain, "old"}}));
  ASSERT_TRUE(this->clipboard().clear());
  EXPECT_EQ(this->text().value_or(""), "");
  EXPECT_EQ(this->side_.other_program_reads(this->plain).value_or(""), "");
}

TYPED_TEST_P(ClipboardContract, TheChangeCountMovesWithEveryNewContentAndOnlyThen) {
  ASSERT_TRUE(this->clipboard().write_text("ours", platform::ClipboardUse::transient));
  const auto ours = this->clipboard().change_count();
  (void)this->text();
  EXPECT_EQ(this->side_.other_program_reads(this->plain), "ours");
  EXPECT_EQ(this->clipboard().change_count(), ours) << "reading changes nothing";

  ASSERT_TRUE(this->side_.other_program_copies({{this->plain, "theirs"}}));
  const auto theirs = this->clipboard().change_count();
  EXPECT_NE(theirs, ours) << "another program copied";

  ASSERT_TRUE(this->clipboard().write_text("ours again", platform::ClipboardUse::transient));
  EXPECT_NE(this->clipboard().change_count(), theirs) << "this program wrote";
}

TYPED_TEST_P(ClipboardContract, EveryFormatSavedComesBackForOtherPrograms) {
  const std::vector<std::vector<platform::ClipboardFormat>> clipboards = {
      {{"image/png", std::string("\x89PNG\r\n\x1a\n\x01\x02\xff", 11)}},
      {{"text/html", "<b>rich</b> text"}, {this->plain, "rich text"}},
      {{"text/uri-list", "file:///home/me/a.txt\r\n"}, {"x-special/gnome-copied-files", "copy\nfile:///home/me/a.txt"}},
      {{"image/bmp", testing::large_picture()}, {this->plain, "caption"}},
  };
  for (const auto& formats : clipboards) {
    const std::string name = formats.front().name;
    ASSERT_TRUE(this->side_.other_program_copies(formats)) << name;
    auto saved = this->clipboard().save();
    ASSERT_TRUE(saved) << name << ": " << saved.error();
    EXPECT_EQ(this->sorted(saved->formats), this->sorted(formats)) << name;
    EXPECT_TRUE(saved->left_out.empty()) << name;

    ASSERT_TRUE(this->clipboard().write_text("dictated", platform::ClipboardUse::transient));
    ASSERT_TRUE(this->clipboard().restore(*saved, platform::ClipboardUse::transient)) << name;
    for (const auto& format : formats) {
      const auto read = this->side_.other_program_reads(format.name);
      EXPECT_TRUE(read == format.data) << name << ": " << format.name << " came back as "
                                       << (read ? std::to_string(read->size()) + " bytes" : "nothing");
    }
    EXPECT_TRUE(this->other_program_sees_transient()) << name;
    const auto text = std::find_if(formats.begin(), formats.end(), [&](const auto& f) { return f.name == this->plain; });
    EXPECT_EQ(this->text(), text == formats.end() ? std::nullopt : std::optional(text->data)) << name;
  }
}

REGISTER_TYPED_TEST_SUITE_P(ClipboardContract, AWrittenTextIsReadBackHereAndByOtherPrograms,
                            ATransientTextCarriesTheMarkOtherProgramsSee, ClearingLeavesNothingOfTheOldTextToTake,
                            TheChangeCountMovesWithEveryNewContentAndOnlyThen,
                            EveryFormatSavedComesBackForOtherPrograms);

}  // namespace tirnel::testing
