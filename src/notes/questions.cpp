#include "notes/questions.h"

#include "cloud/answer_members.h"
#include "cloud/selected_workspace.h"
#include "cloud/sender.h"
#include "cloud/sentences.h"
#include "notes/notes_request.h"
#include "notes/store.h"
#include "notes/writer.h"
#include "shell/app.h"
#include "shell/paths.h"
#include "state/app_state.h"
#include "text/text.h"

namespace tirnel::notes {
namespace {

constexpr std::string_view kNoTranscript = "This note has no transcript to ask about.";
constexpr std::string_view kCouldNotAnswer = "Couldn't answer right now. Try again.";
constexpr std::size_t history_length = 6;

}  // namespace

boost::asio::awaitable<runtime::Result<Ask>> ask_about_note(shell::App& app, std::uint64_t id, std::string question) {
  const std::filesystem::path folder = shell::app_data_folder(app);
  auto note = notes_get(folder, id);
  if (!note) co_return runtime::fail(note.take_error());
  if (note->lines.empty()) co_return runtime::fail(std::string(kNoTranscript));
  auto state = app.state<state::AppState>();
  const settings::Settings settings = state->settings.copy();
  const std::string asked(text::trim(question));

  json::Value history = json::Value::array();
  const std::size_t skipped = note->asks.size() > history_length ? note->asks.size() - history_length : 0;
  for (std::size_t i = skipped; i < note->asks.size(); ++i) {
    history.push_back({{"q", note->asks[i].q}, {"a", note->asks[i].a}});
  }
  json::Value body{{"permit", note->permit ? json::Value(*note->permit) : json::Value(nullptr)},
                   {"transcript", transcript_text(note->lines)},
                   {"notes", note->notes},
                   {"question", asked},
                   {"history", std::move(history)},
                   {"kind", note->kind},
                   {"context", {{"me", settings.display_name}, {"vocabulary", settings.vocabulary}}}};
  auto answer = co_await post_notes_json(state->http, "/v1/notes/ask", std::move(body), cloud::selected_workspace().load(),
                                         cloud::call_timeouts().notes);
  if (!answer) co_return runtime::fail(std::string(cloud::kUnreachable));
  const json::Value& value = answer->value;
  if (answer->status < 200 || answer->status > 299) {
    co_return runtime::fail(cloud::string_member(value, "error").value_or(std::string(kCouldNotAnswer)));
  }
  Ask ask{asked, cloud::string_member(value, "answer").value_or(""), runtime::now_millis(),
          cloud::number_member(value, "cost").value_or(0.0)};
  // Added to the note as it is stored now: what was stored while the service answered stays.
  auto stored = change_note(folder, id, [&ask](Note& asked) {
    asked.asks.push_back(ask);
    return runtime::Status();
  });
  if (!stored) co_return runtime::fail(stored.take_error());
  co_return ask;
}

}  // namespace tirnel::notes
