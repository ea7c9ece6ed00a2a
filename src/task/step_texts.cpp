#include "task/step_texts.h"

#include <algorithm>

#include <fmt/format.h>

#include "text/utf8.h"

namespace tirnel::task {
namespace {

using screen::ScreenItem;
using screen::ScreenSnapshot;

bool same_element(const ScreenItem& a, const ScreenItem& b) { return a.role == b.role && a.name == b.name; }

bool has_element(const std::vector<ScreenItem>& items, const ScreenItem& item) {
  return std::any_of(items.begin(), items.end(), [&](const ScreenItem& other) { return same_element(other, item); });
}

const ScreenItem* first_focused(const ScreenSnapshot& snapshot) {
  for (const ScreenItem& item : snapshot.items) {
    if (item.focused) return &item;
  }
  return nullptr;
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (std::size_t k = 0; k < parts.size(); ++k) {
    if (k > 0) out += separator;
    out += parts[k];
  }
  return out;
}

}  // namespace

const ScreenItem* find_item(const ScreenSnapshot& snapshot, std::optional<std::uint64_t> i) {
  if (!i) return nullptr;
  for (const ScreenItem& item : snapshot.items) {
    if (item.i == *i) return &item;
  }
  return nullptr;
}

std::string describe_changes(const ScreenSnapshot& before, const ScreenSnapshot& after) {
  std::vector<std::string> phrases;
  if (before.app != after.app) {
    phrases.push_back(fmt::format("now in {}", after.app));
  } else if (before.title != after.title) {
    phrases.push_back(fmt::format("window now \"{}\"", text::first_characters(after.title, 80)));
  }

  std::vector<std::string> added;
  for (const ScreenItem& item : after.items) {
    if (added.size() == 6) break;
    if (!item.name.empty() && !has_element(before.items, item)) added.push_back(fmt::format("{} \"{}\"", item.role, item.name));
  }
  if (!added.empty()) phrases.push_back("new: " + join(added, ", "));

  const auto gone = std::count_if(before.items.begin(), before.items.end(),
                                  [&](const ScreenItem& item) { return !has_element(after.items, item); });
  if (gone > 0) phrases.push_back(fmt::format("{} items gone", gone));

  const ScreenItem* focus_now = first_focused(after);
  const ScreenItem* focus_before = first_focused(before);
  if (focus_now && (!focus_before || !same_element(*focus_before, *focus_now))) {
    phrases.push_back(fmt::format("cursor now in {} \"{}\"", focus_now->role, focus_now->name));
  }

  int values = 0;
  for (const ScreenItem& item : after.items) {
    if (values == 3) break;
    auto previous = std::find_if(before.items.begin(), before.items.end(),
                                 [&](const ScreenItem& other) { return same_element(other, item); });
    if (previous == before.items.end() || previous->value == item.value) continue;
    phrases.push_back(fmt::format("\"{}\" now \"{}\"", item.name, text::first_characters(item.value.value_or(""), 60)));
    ++values;
  }
  return phrases.empty() ? "nothing changed" : join(phrases, "; ");
}

std::vector<std::string> format_filled_fields(const Step& step, const ScreenSnapshot& snapshot) {
  std::vector<std::string> names;
  if (!step.fields) return names;
  for (const Field& field : *step.fields) {
    if (const ScreenItem* item = find_item(snapshot, field.item)) names.push_back(fmt::format("\"{}\"", item->name));
  }
  return names;
}

std::string describe_outcome(const Step& step, const ScreenSnapshot& snapshot, const std::optional<std::string>& failure) {
  const ScreenItem* item = find_item(snapshot, step.item);
  const std::string name_part = item ? fmt::format(" \"{}\"", item->name) : "";
  std::string text;
  if (step.do_ == "click") {
    text = "Clicked" + name_part;
  } else if (step.do_ == "open") {
    text = fmt::format("Opened {}", step.what.value_or(""));
  } else if (step.do_ == "link") {
    text = fmt::format("Used a shortcut: {}", step.say);
  } else if (step.do_ == "type") {
    text = fmt::format("Typed {} characters{}", text::count_characters(step.text.value_or("")),
                       name_part.empty() ? "" : " into" + name_part);
  } else if (step.do_ == "fill") {
    text = fmt::format("Filled in {}", join(format_filled_fields(step, snapshot), ", "));
  } else if (step.do_ == "keys") {
    text = fmt::format("Pressed {}", step.keys.value_or(""));
  } else {
    text = "Waited";
  }
  return failure ? fmt::format("{}: {}", text, *failure) : text;
}

}  // namespace tirnel::task
