#include "settings/history.h"

#include <algorithm>

namespace tirnel::settings {
namespace {

constexpr std::uint64_t kHourMillis = 3'600'000;

}  // namespace

std::uint64_t history_retention_millis(std::uint32_t history_hours) {
  if (history_hours == 0) return kHourMillis;
  return std::min<std::uint64_t>(history_hours, 24) * kHourMillis;
}

bool trim_history(History& history, std::uint32_t history_hours, std::uint64_t now_millis) {
  const std::uint64_t retention = history_retention_millis(history_hours);
  const std::uint64_t cut_off = now_millis < retention ? 0 : now_millis - retention;
  return std::erase_if(history, [cut_off](const HistoryItem& item) { return item.at < cut_off; }) > 0;
}

void add_to_history(History& history, HistoryItem item, std::uint32_t history_hours, std::uint64_t now_millis) {
  history.insert(history.begin(), std::move(item));
  if (history.size() > kMaxHistoryItems) history.resize(kMaxHistoryItems);
  trim_history(history, history_hours, now_millis);
}

void add_history_items(History& stored, const History& added) {
  stored.insert(stored.begin(), added.begin(), added.end());
  if (stored.size() > kMaxHistoryItems) stored.resize(kMaxHistoryItems);
}

bool rewrite_newest_text(History& history, std::string_view replaced, std::string rewritten) {
  if (history.empty() || history.front().text != replaced) return false;
  history.front().text = std::move(rewritten);
  return true;
}

}  // namespace tirnel::settings
