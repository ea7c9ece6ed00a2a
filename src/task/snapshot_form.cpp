#include "task/snapshot_form.h"

#include "json/writer.h"

namespace tirnel::task {

json::Value serialize_window_snapshot(const screen::ScreenSnapshot& snapshot) {
  return json::Value(screen::snapshot_json(snapshot));
}

std::string serialize_window_snapshot_text(const screen::ScreenSnapshot& snapshot) {
  return json::dump(screen::snapshot_json(snapshot), json::Layout::Pretty);
}

}  // namespace tirnel::task
