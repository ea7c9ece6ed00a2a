#include "pill/commands.h"

#include <cstdint>
#include <optional>
#include <vector>

#include "pill/pill_update.h"

namespace tirnel::pill {
namespace {

// X11 keeps window coordinates in 16 bits.
constexpr std::uint32_t largest_coordinate = 32767;

// The pill page's drawn bar, as [x, y, width, height, corner radius] in CSS pixels, or
// nothing while it draws none.
commands::Answer pill_drawn(commands::CommandCall& call) {
  std::optional<std::vector<std::uint32_t>> area = call.optional<std::vector<std::uint32_t>>("area");
  std::optional<shell::DrawnArea> drawn;
  if (area) {
    if (area->size() != 5) return runtime::fail("invalid value: the drawn area takes x, y, width, height and radius");
    for (std::uint32_t value : *area) {
      if (value > largest_coordinate) return runtime::fail("invalid value: the drawn area lies off the window");
    }
    const std::vector<std::uint32_t>& at = *area;
    drawn = shell::DrawnArea{static_cast<int>(at[0]), static_cast<int>(at[1]), static_cast<int>(at[2]),
                             static_cast<int>(at[3]), static_cast<int>(at[4])};
  }
  shell::HostWindow* pill = call.app().window("pill");
  if (pill == nullptr) return commands::no_result();
  shell::Status shaped = pill->set_drawn_area(drawn);
  // An idle page shows no question, whatever was sent to it last (it hid a notice, or loaded
  // again).
  if (!drawn) ask_again(call.app());
  return commands::no_result(std::move(shaped));
}

}  // namespace

void register_pill_commands(commands::CommandTable& table) {
  using namespace commands;
  table.add_sync("pill_drawn", pill_window, inject_app, {arg::optional(arg::integer32_array("area"))}, pill_drawn);
}

}  // namespace tirnel::pill
