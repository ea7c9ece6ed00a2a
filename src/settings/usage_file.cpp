#include "settings/usage.h"

#include "json/writer.h"
#include "runtime/atomic_file.h"
#include "settings/record_file.h"

namespace tirnel::settings {

const json::Record<DayStats>& json_record(const DayStats*) {
  static const json::Record<DayStats> record{"DayStats",
                                             {
                                                 json::field("words", &DayStats::words),
                                                 json::field("dictations", &DayStats::dictations),
                                                 json::field("seconds", &DayStats::seconds),
                                                 json::field("kinds", &DayStats::kinds),
                                                 json::field("night", &DayStats::night),
                                                 json::field("early", &DayStats::early),
                                                 json::field("commands", &DayStats::commands),
                                                 json::field("meeting_seconds", &DayStats::meeting_seconds),
                                                 json::field("thinking_seconds", &DayStats::thinking_seconds),
                                             }};
  return record;
}

const json::Record<Usage>& json_record(const Usage*) {
  static const json::Record<Usage> record{"Usage",
                                          {
                                              json::field("dictations", &Usage::dictations),
                                              json::field("words", &Usage::words),
                                              json::field("audio_seconds", &Usage::audio_seconds),
                                              json::field("transcribe_cost", &Usage::transcribe_cost),
                                              json::field("cleanup_cost", &Usage::cleanup_cost),
                                              json::field("daily", &Usage::daily),
                                              json::field("unsent", &Usage::unsent),
                                              json::field("reported", &Usage::reported),
                                          }};
  return record;
}

RecordRead<Usage> read_usage(const std::filesystem::path& data_folder) {
  return read_record_file<Usage>(data_folder / "usage.json");
}

runtime::Status write_usage(const std::filesystem::path& data_folder, const Usage& usage) {
  return runtime::write_file_atomically(data_folder / "usage.json", json::to_text(usage, json::Layout::Pretty));
}

runtime::Status update_usage(const std::filesystem::path& data_folder, Usage& usage, bool& unread) {
  return write_over_unread(data_folder / "usage.json", usage, unread, add_counted_usage,
                           [&](const Usage& whole) { return write_usage(data_folder, whole); });
}

}  // namespace tirnel::settings
