#include <gmock/gmock.h>

#include "screen/workers.h"
#include "screen_fixture.h"

namespace tirnel::screen {
namespace {

class ReadText : public ScreenTest {
 protected:
  NodeId add_document(std::optional<std::string> text, std::optional<Rect> rect, bool offscreen = false) {
    return add(Node{.control_type = type::document,
                    .offscreen = offscreen,
                    .rect = rect,
                    .patterns = {Pattern::text},
                    .text = std::move(text)});
  }
};

TEST_F(ReadText, ReadsTheLargestOnScreenDocumentWithSingleBlanks) {
  add_document("small", Rect{0, 0, 10, 10});
  add_document("  the\n\nlarge \t one ", Rect{0, 0, 100, 100});
  add_document("same size, later", Rect{100, 100, 200, 200});
  add_document("hidden and huge", Rect{-1000, 0, 1000, 1000}, true);
  EXPECT_EQ(*run_read_text(), "the large one");
}

TEST_F(ReadText, APartlyHiddenDocumentThatSaysItIsShownIsRead) {
  add_document("unreadable bounds", std::nullopt);
  add_document("half out", Rect{200, 0, 600, 100});
  EXPECT_EQ(*run_read_text(), "half out");
}

TEST_F(ReadText, LooksAtTheFirstFiftyDocumentsOnly) {
  for (int i = 0; i < 50; ++i) add_document("doc " + std::to_string(i), Rect{0, 0, 10, 10});
  add_document("the fifty-first", Rect{0, 0, 300, 300});
  EXPECT_EQ(*run_read_text(), "doc 0");
}

TEST_F(ReadText, SaysWhyThereIsNothingToRead) {
  EXPECT_EQ(run_read_text().error(), "Nothing to read here.");
  add_document("gone", Rect{0, 0, 10, 10}, true);
  EXPECT_EQ(run_read_text().error(), "Nothing to read here.");
  add(Node{.control_type = type::document, .rect = Rect{0, 0, 100, 100}});
  EXPECT_EQ(run_read_text().error(), "This window can't be read aloud.");
  add_document(std::nullopt, Rect{0, 0, 200, 200});
  EXPECT_EQ(run_read_text().error(), "The text cannot be read. (0x80131509)");
  tree.change(root, [](Node& n) { n.search_fails = true; });
  EXPECT_EQ(run_read_text().error(), "Nothing to read here.");
  tree.change(root, [](Node& n) { n.process_id = platform::this_process_id(); });
  EXPECT_EQ(run_read_text().error(), "Tirnel itself is in front.");
}

}  // namespace
}  // namespace tirnel::screen
