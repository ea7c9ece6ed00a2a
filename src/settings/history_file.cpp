#include "settings/history.h"

#include "json/writer.h"
#include "runtime/atomic_file.h"
#include "settings/record_file.h"

namespace tirnel::settings {

const json::Record<HistoryItem>& json_record(const HistoryItem*) {
  static const json::Record<HistoryItem> record{"HistoryItem",
                                                {
                                                    json::required("at", &HistoryItem::at),
                                                    json::required("app", &HistoryItem::app),
                                                    json::required("text", &HistoryItem::text),
                                                    json::field("raw", &HistoryItem::raw),
                                                    json::field("kind", &HistoryItem::kind),
                                                    json::required("words", &HistoryItem::words),
                                                    json::required("cost", &HistoryItem::cost),
                                                }};
  return record;
}

RecordRead<History> read_history(const std::filesystem::path& data_folder) {
  return read_record_file<History>(data_folder / "history.json");
}

runtime::Status write_history(const std::filesystem::path& data_folder, const History& history) {
  return runtime::write_file_atomically(data_folder / "history.json", json::to_text(history, json::Layout::Pretty));
}

runtime::Status update_history(const std::filesystem::path& data_folder, History& history, bool& unread) {
  return write_over_unread(data_folder / "history.json", history, unread, add_history_items,
                           [&](const History& whole) { return write_history(data_folder, whole); });
}

}  // namespace tirnel::settings
