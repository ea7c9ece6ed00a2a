#include <gtest/gtest.h>

#include "hotkey/default_bindings.h"
#include "hotkey/validate_binding.h"

namespace tirnel::hotkey {
namespace {

using Keys = std::vector<std::uint32_t>;

TEST(ValidateBinding, AnswersTheFirstFailingRule) {
  struct Case {
    const char* action;
    Keys keys;
    const char* error;  // nullptr: accepted
  };
  const char* const modifier = "Add a modifier (Ctrl, Alt, Shift or Win) so normal typing isn't affected";
  const char* const used = "That shortcut is already used for another action";
  const Case cases[] = {
      {"dictate", {}, "No keys pressed"},
      {"dictate", {17, 18, 16, 65}, "Use at most three keys"},
      {"dictate", {20, 1, 2, 3}, "Use at most three keys"},
      {"dictate", {17, 20}, "Caps Lock can't be used"},
      {"dictate", {20}, "Caps Lock can't be used"},
      {"dictate", {65}, modifier},
      {"dictate", {65, 66}, modifier},
      {"dictate", {112, 65}, modifier},
      {"dictate", {27}, modifier},
      {"cancel", {27, 112}, modifier},
      {"cancel", {27}, nullptr},
      {"dictate", {111}, modifier},
      {"dictate", {112}, nullptr},
      {"dictate", {135}, nullptr},
      {"dictate", {136}, modifier},
      {"dictate", {3}, modifier},
      {"dictate", {4}, nullptr},
      {"dictate", {5, 6}, nullptr},
      {"dictate", {7}, modifier},
      {"dictate", {17, 65}, nullptr},
      {"dictate", {91}, nullptr},
      // Compared as sets with every other action's chord, never with its own.
      {"dictate", {91, 17, 32}, used},
      {"hands_free", {32, 91, 17}, nullptr},
      {"dictate", {90, 16, 18}, used},
      {"dictate", {17, 91}, nullptr},
      {"dictate", {17, 91, 91}, nullptr},
      {"copy_last", {16, 18, 90}, used},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.action << " " << ::testing::PrintToString(c.keys));
    const runtime::Status status = validate_binding(c.action, c.keys, default_bindings());
    if (c.error == nullptr) {
      EXPECT_TRUE(status.ok()) << status.error();
    } else {
      ASSERT_FALSE(status.ok());
      EXPECT_EQ(status.error(), c.error);
    }
  }
}

TEST(ValidateBinding, ComparesWithTheChordsInForceNotTheDefaults) {
  settings::Bindings current = default_bindings();
  current.cancel = {17, 65};
  EXPECT_EQ(validate_binding("dictate", {65, 17}, current).error(),
            "That shortcut is already used for another action");
  current.cancel = {};
  EXPECT_TRUE(validate_binding("dictate", {27, 17}, current).ok());
}

}  // namespace
}  // namespace tirnel::hotkey
