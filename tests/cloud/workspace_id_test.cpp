/*
 * Checks how a stored, possibly missing text becomes a 64-bit workspace id, with 0 standing for no
 * workspace.
 */
#include <gtest/gtest.h>

#include "cloud/workspace_id.h"

namespace tirnel::cloud {
namespace {

TEST(WorkspaceId, DigitsWithAnOptionalPlusAreTheWorkspaceEverythingElseIsNone) {
  // 18446744073709551615 is the largest 64-bit value; one more gives 0 instead of wrapping or
  // clamping. A stored "0" can't be told from none.
  const std::vector<std::pair<std::optional<std::string>, std::uint64_t>> cases = {
      {"+42", 42},
      {"00042", 42},
      {"0", 0},
      {"18446744073709551615", 18446744073709551615ULL},
      {"18446744073709551616", 0},
      {std::nullopt, 0},
      {"", 0},
      {"+", 0},
      {"-", 0},
      {"-42", 0},
      {"++42", 0},
      {"4 2", 0},
      {"42 ", 0},
      {" 42", 0},
      {"0x2a", 0},
      {"٤٢", 0},
  };
  for (const auto& [stored, id] : cases) EXPECT_EQ(parse_workspace_id(stored), id) << stored.value_or("none");
}

}  // namespace
}  // namespace tirnel::cloud
