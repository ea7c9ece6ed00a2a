#include "settings/usage.h"

#include <array>

namespace tirnel::settings {
namespace {

constexpr std::array<std::uint64_t, 9> kWordMilestones = {
    1'000, 5'000, 10'000, 25'000, 50'000, 100'000, 250'000, 500'000, 1'000'000};

DayStats& day_of(Usage& usage, std::string_view day) {
  usage.unsent.emplace(day);
  return usage.daily.try_emplace(std::string(day)).first->second;
}

}  // namespace

std::optional<std::uint64_t> record_dictation(Usage& usage, std::string_view day, const DictationTally& tally) {
  const std::uint64_t old_words = usage.words;
  usage.dictations += 1;
  usage.words += tally.words;
  usage.audio_seconds += tally.audio_seconds;

  DayStats& stats = day_of(usage, day);
  stats.words += tally.words;
  stats.dictations += 1;
  stats.seconds += tally.audio_seconds;
  stats.kinds[tally.category] += tally.words;
  if (tally.local_hour < 5 || tally.local_hour > 21) {
    stats.night += tally.words;
  } else if (tally.local_hour <= 7) {
    stats.early += tally.words;
  }
  if (tally.command_mode) stats.commands += 1;
  trim_daily_stats(usage);

  std::optional<std::uint64_t> passed;
  for (std::uint64_t milestone : kWordMilestones) {
    if (milestone > old_words && milestone <= usage.words) passed = milestone;
  }
  return passed;
}

void add_meeting_seconds(Usage& usage, std::string_view day, std::string_view kind, double seconds) {
  DayStats& stats = day_of(usage, day);
  (kind == "thinking" ? stats.thinking_seconds : stats.meeting_seconds) += seconds;
  trim_daily_stats(usage);
}

void trim_daily_stats(Usage& usage) {
  while (usage.daily.size() > kMaxDays) {
    auto oldest = usage.daily.begin();
    usage.unsent.erase(oldest->first);
    usage.daily.erase(oldest);
  }
}

std::optional<StatsReport> take_stats_report(Usage& usage) {
  if (usage.reported && usage.unsent.empty()) return std::nullopt;
  StatsReport report{usage.words, usage.dictations, usage.audio_seconds, {}, !usage.reported};
  if (report.full) {
    report.days = usage.daily;
  } else {
    for (const auto& day : usage.unsent) {
      if (auto found = usage.daily.find(day); found != usage.daily.end()) report.days.insert(*found);
    }
  }
  usage.unsent.clear();
  usage.reported = true;
  return report;
}

void restore_stats_report(Usage& usage, const StatsReport& report) {
  if (report.full) usage.reported = false;
  for (const auto& [day, stats] : report.days) usage.unsent.insert(day);
}

void add_counted_usage(Usage& stored, const Usage& counted) {
  stored.dictations += counted.dictations;
  stored.words += counted.words;
  stored.audio_seconds += counted.audio_seconds;
  stored.transcribe_cost += counted.transcribe_cost;
  stored.cleanup_cost += counted.cleanup_cost;
  for (const auto& [day, added] : counted.daily) {
    DayStats& stats = stored.daily[day];
    stats.words += added.words;
    stats.dictations += added.dictations;
    stats.seconds += added.seconds;
    for (const auto& [kind, words] : added.kinds) stats.kinds[kind] += words;
    stats.night += added.night;
    stats.early += added.early;
    stats.commands += added.commands;
    stats.meeting_seconds += added.meeting_seconds;
    stats.thinking_seconds += added.thinking_seconds;
    // Sent again whole: a report taken meanwhile held only what this run counted.
    stored.unsent.insert(day);
  }
  stored.unsent.insert(counted.unsent.begin(), counted.unsent.end());
  trim_daily_stats(stored);
}

}  // namespace tirnel::settings
