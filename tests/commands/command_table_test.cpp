/*
 * Checks that a name taken by a sync command is refused to an async one, even for another window.
 */
#include "commands/command_table.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace tirnel::commands {
namespace {

TEST(CommandTable, ANameCanBeAddedOnlyOnce) {
  CommandTable table;
  table.add_sync("once", main_window, inject_none, {}, nullptr);
  EXPECT_THROW(table.add_async("once", pill_window, inject_none, {}, nullptr), std::logic_error);
}

}  // namespace
}  // namespace tirnel::commands
