#include "notes/commands.h"

#include "notes/capture.h"
#include "notes/import.h"
#include "notes/markdown_export.h"
#include "notes/note_record.h"
#include "notes/questions.h"
#include "notes/share.h"
#include "notes/store.h"
#include "notes/sync.h"
#include "notes/writer.h"
#include "platform/user_folders.h"
#include "runtime/clock.h"
#include "runtime/run_blocking.h"
#include "shell/paths.h"
#include "state/app_state.h"

namespace tirnel::notes {
namespace {

using commands::Answer;
using commands::CommandCall;

std::uint64_t note_id(const CommandCall& call) { return call.get<std::uint64_t>("id"); }

Answer get_note(CommandCall& call) {
  auto note = notes_get(shell::app_data_folder(call.app()), note_id(call));
  if (!note) return runtime::fail(note.take_error());
  return json::to_ordered(*note);
}

// The retention of the notes in days; none while it stands in for one the settings could
// not give, when nothing is removed by age.
std::optional<std::uint32_t> retention_days(const CommandCall& call) {
  auto state = call.app().state<state::AppState>();
  if (!state || !state->notes_retention_chosen) return std::nullopt;
  return state->settings.copy().notes_days;
}

// Reading every note file takes a while with many long meetings: not on the window's thread,
// and not on the shared blocking pool either, where long transfers can hold every thread
// while the Notes view waits for its list.
runtime::BlockingPool& folder_reads() {
  static runtime::BlockingPool& pool = runtime::async_runtime().add_blocking_pool(2);
  return pool;
}

boost::asio::awaitable<Answer> list_notes(CommandCall call) {
  co_return co_await runtime::run_blocking(
      folder_reads(), [folder = shell::app_data_folder(call.app()), days = retention_days(call)]() -> Answer {
        return json::OrderedValue(notes_list(folder, days));
      });
}

Answer keep_note(CommandCall& call) {
  return commands::no_result(notes_keep(shell::app_data_folder(call.app()), note_id(call), call.get<bool>("keep")));
}

Answer delete_note(CommandCall& call) {
  const std::uint64_t id = note_id(call);
  if (auto deletable = check_deletable(id); !deletable) return runtime::fail(deletable.take_error());
  return commands::no_result(notes_delete(shell::app_data_folder(call.app()), id));
}

Answer mark_followup(CommandCall& call) {
  return commands::no_result(notes_followup(shell::app_data_folder(call.app()), note_id(call), call.get<std::uint64_t>("index"),
                                        call.optional<bool>("done"), call.optional<bool>("added")));
}

// The shared client of the state, which is registered before any command runs.
std::shared_ptr<const http::Client> http_client(const CommandCall& call) {
  return call.app().state<state::AppState>()->http;
}

runtime::Result<std::filesystem::path> documents_export_folder() {
  auto documents = platform::user_folders().known_folder(platform::KnownFolder::documents);
  if (!documents) return runtime::fail(documents.take_error());
  return export_folder(*documents);
}

// Showing the file or the folder is a courtesy: the export is done whether or not it opens.
Answer export_one(CommandCall& call) {
  auto note = notes_get(shell::app_data_folder(call.app()), note_id(call));
  if (!note) return runtime::fail(note.take_error());
  auto folder = documents_export_folder();
  if (!folder) return runtime::fail(folder.take_error());
  auto file = export_note(*folder, *note);
  if (!file) return runtime::fail(file.take_error());
  (void)call.app().reveal(file->string());
  return json::OrderedValue(file->string());
}

Answer export_all(CommandCall& call) {
  const auto stamp = runtime::clock().wall_now();
  auto folder = documents_export_folder();
  if (!folder) return runtime::fail(folder.take_error());
  auto exported = export_all_notes(notes_dir(shell::app_data_folder(call.app())), *folder, stamp, retention_days(call));
  if (!exported) return runtime::fail(exported.take_error());
  (void)call.app().open(exported->folder.string());
  json::OrderedValue result = json::OrderedValue::object();
  result["count"] = exported->count;
  result["folder"] = exported->folder.string();
  return result;
}

boost::asio::awaitable<Answer> share(CommandCall call) {
  auto link = co_await share_note(http_client(call), shell::app_data_folder(call.app()),
                                  note_id(call), call.get<bool>("transcript"));
  if (!link) co_return runtime::fail(link.take_error());
  co_return json::OrderedValue(std::move(*link));
}

boost::asio::awaitable<Answer> unshare(CommandCall call) {
  auto unshared = co_await unshare_note(http_client(call), shell::app_data_folder(call.app()),
                                        note_id(call));
  co_return commands::no_result(unshared);
}

boost::asio::awaitable<Answer> sync(CommandCall call) {
  auto changes = co_await sync_notes(http_client(call), shell::app_data_folder(call.app()), retention_days(call));
  if (!changes) co_return runtime::fail(changes.take_error());
  if (*changes > 0) (void)call.app().emit_to("main", "notes-synced", *changes);
  co_return json::OrderedValue(*changes);
}

boost::asio::awaitable<Answer> rewrite_note(CommandCall call) {
  auto note = notes_get(shell::app_data_folder(call.app()), note_id(call));
  if (!note) co_return runtime::fail(note.take_error());
  if (auto written = co_await write_notes(call.app(), *note, call.get<json::Value>("template")); !written) {
    co_return runtime::fail(written.take_error());
  }
  co_return json::to_ordered(*note);
}

boost::asio::awaitable<Answer> ask_note(CommandCall call) {
  auto ask = co_await ask_about_note(call.app(), note_id(call), call.get<std::string>("question"));
  if (!ask) co_return runtime::fail(ask.take_error());
  co_return json::to_ordered(*ask);
}

}  // namespace

void register_notes_commands(commands::CommandTable& table) {
  using namespace commands;
  const ArgSpec id = arg::integer("id");
  table.add_async("notes_ask", main_window, inject_app, {id, arg::string("question")}, ask_note);
  table.add_sync("notes_delete", main_window, inject_app, {id}, delete_note);
  table.add_sync("notes_export", main_window, inject_app, {id}, export_one);
  table.add_sync("notes_export_all", main_window, inject_app, {}, export_all);
  table.add_sync("notes_followup", main_window, inject_app,
                 {id, arg::integer("index"), arg::optional(arg::boolean("done")), arg::optional(arg::boolean("added"))},
                 mark_followup);
  table.add_sync("notes_get", main_window, inject_app, {id}, get_note);
  table.add_async("notes_import", main_window, inject_app, {arg::any("template")}, import_recording);
  table.add_sync("notes_import_stop", main_window, inject_none, {}, stop_import);
  table.add_sync("notes_keep", main_window, inject_app, {id, arg::boolean("keep")}, keep_note);
  table.add_async("notes_list", main_window, inject_app, {}, list_notes);
  table.add_async("notes_rewrite", main_window, inject_app, {id, arg::any("template")}, rewrite_note);
  table.add_async("notes_share", main_window, inject_app, {id, arg::boolean("transcript")}, share);
  table.add_async("notes_start", main_window, inject_app, {arg::string("kind")}, start_capture);
  table.add_sync("notes_status", main_window, inject_none, {}, capture_status);
  table.add_async("notes_stop", main_window, inject_app, {arg::any("template"), arg::optional(arg::any("context"))},
                  stop_capture);
  table.add_async("notes_sync", main_window, inject_app, {}, sync);
  table.add_async("notes_unshare", main_window, inject_app, {id}, unshare);
}

}  // namespace tirnel::notes
