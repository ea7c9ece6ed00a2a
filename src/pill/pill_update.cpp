#include "pill/pill_update.h"

#include <mutex>
#include <variant>

#include <fmt/format.h>

#include "runtime/log.h"
#include "state/dictation_flags.h"

namespace tirnel::pill {
namespace {

template <class T>
void put(nlohmann::json& payload, const char* key, const std::optional<T>& value, bool null_when_absent = false) {
  if (value) {
    payload[key] = *value;
  } else if (null_when_absent) {
    payload[key] = nullptr;
  }
}

// What the channel has asked of the pill and still stands. One mutex orders every delivery
// with what the channel notes of it.
struct Channel {
  struct Question {
    std::uint64_t claim = 0;
    PillUpdate update;
    bool on_show = false;
  };
  std::mutex mutex;
  std::optional<Question> question;
};

Channel& channel() {
  static Channel channel;
  return channel;
}

bool deliver(shell::App& app, const PillUpdate& update) {
  auto sent = app.emit_to("pill", "pill", pill_payload(update));
  if (!sent) runtime::log(fmt::format("pill: update not delivered: {}", sent.error()));
  return static_cast<bool>(sent);
}

// A page that shows the question keeps it on these: it holds a due reminder until the pill is
// free, and the end of a meeting concerns a prompt that the question has already replaced.
bool keeps_the_question(PillState state) { return state == PillState::reminder || state == PillState::meeting_end; }

void show_question(shell::App& app, Channel::Question& question) {
  question.on_show = !state::listening().load() && deliver(app, question.update);
}

}  // namespace

std::string_view pill_state_name(PillState state) {
  switch (state) {
    case PillState::idle: return "idle";
    case PillState::listening: return "listening";
    case PillState::thinking: return "thinking";
    case PillState::done: return "done";
    case PillState::learned: return "learned";
    case PillState::toast: return "toast";
    case PillState::error: return "error";
    case PillState::rescue: return "rescue";
    case PillState::meeting: return "meeting";
    case PillState::meeting_end: return "meeting-end";
    case PillState::event: return "event";
    case PillState::reading: return "reading";
    case PillState::task: return "task";
    case PillState::task_confirm: return "task-confirm";
    case PillState::reminder_set: return "reminder-set";
    case PillState::reminder: return "reminder";
  }
  return "idle";
}

nlohmann::json pill_payload(const PillUpdate& update) {
  nlohmann::json payload = nlohmann::json::object();
  payload["state"] = pill_state_name(update.state);
  put(payload, "mode", update.mode);
  put(payload, "locked", update.locked);
  put(payload, "start", update.start);
  put(payload, "private", update.is_private);
  put(payload, "sounds", update.sounds);
  put(payload, "text", update.text);
  put(payload, "warn", update.warn);
  put(payload, "words", update.words);
  put(payload, "cost", update.cost);
  put(payload, "actions", update.actions);
  put(payload, "word", update.word);
  put(payload, "updated", update.updated);
  put(payload, "rule", update.rule);
  put(payload, "ruleKey", update.rule_key);
  put(payload, "id", update.id);
  put(payload, "kind", update.kind);
  if (update.event) payload["event"] = settings::serialize_new_event(*update.event);
  const bool done = update.state == PillState::done;
  put(payload, "instruction", update.instruction, done);
  put(payload, "milestone", update.milestone, done);
  const bool meeting = update.state == PillState::meeting;
  put(payload, "title", update.title, meeting);
  put(payload, "app", update.app, meeting);
  return payload;
}

void update_pill(shell::App& app, const PillUpdate& update) {
  std::lock_guard lock(channel().mutex);
  if (deliver(app, update) && channel().question && !keeps_the_question(update.state)) channel().question->on_show = false;
}

void ask_question(shell::App& app, std::uint64_t claim, std::string text) {
  std::lock_guard lock(channel().mutex);
  channel().question = Channel::Question{claim, PillUpdate{.state = PillState::task_confirm, .text = std::move(text)}};
  show_question(app, *channel().question);
}

void end_question(std::uint64_t claim) {
  std::lock_guard lock(channel().mutex);
  if (channel().question && channel().question->claim == claim) channel().question.reset();
}

std::optional<std::uint64_t> question_on_show() {
  std::lock_guard lock(channel().mutex);
  if (!channel().question || !channel().question->on_show) return std::nullopt;
  return channel().question->claim;
}

void ask_again(shell::App& app) {
  std::lock_guard lock(channel().mutex);
  if (channel().question) show_question(app, *channel().question);
}

void show_error(shell::App& app, std::string_view text) {
  update_pill(app, PillUpdate{.state = PillState::error, .text = std::string(text)});
}

void update_listening_pill(shell::App& app, const audio::ListenFeedback& feedback) {
  if (const auto* level = std::get_if<audio::feedback::Level>(&feedback)) {
    (void)app.emit_to("pill", "level", level->value);
    return;
  }
  update_pill(app, PillUpdate{.state = PillState::listening, .text = std::get<audio::feedback::Text>(feedback).text});
}

}  // namespace tirnel::pill
