#pragma once
// Which window may call which command. A call is allowed only when a grant of the command
// names the calling window's label exactly and the page is one of the application's own;
// everything else, unknown names included, is refused.

#include <array>
#include <span>
#include <string_view>

namespace tirnel::shell {

struct Grant {
  std::string_view command;
  std::array<std::string_view, 2> windows;  // exact labels; an empty one names no window
};

struct PermissionTable {
  std::span<const Grant> grants;

  bool allows(std::string_view command, std::string_view window) const;
};

// The shell's core operations, granted to every window and handled by the shell itself; the
// program adds the grants of its own commands.
std::span<const Grant> core_grants();

}  // namespace tirnel::shell
