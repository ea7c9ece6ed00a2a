#pragma once
// The texts of a task's history that tell the cloud service what a step did and how the
// screen changed after it.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "screen/snapshot.h"
#include "task/step.h"

namespace tirnel::task {

// Window, new items, gone items, focus and value changes, joined by "; "; "nothing changed"
// when there is none. Items are the same element when role and name are equal.
std::string describe_changes(const screen::ScreenSnapshot& before, const screen::ScreenSnapshot& after);
// "Clicked \"Send\"", "Typed 12 characters into \"Search\"", ...; ": {failure}" after a failed step.
std::string describe_outcome(const Step& step, const screen::ScreenSnapshot& snapshot,
                             const std::optional<std::string>& failure);
// The quoted names of the fill step's fields that the snapshot holds.
std::vector<std::string> format_filled_fields(const Step& step, const screen::ScreenSnapshot& snapshot);

// The first item numbered `i`; null when none.
const screen::ScreenItem* find_item(const screen::ScreenSnapshot& snapshot, std::optional<std::uint64_t> i);

}  // namespace tirnel::task
