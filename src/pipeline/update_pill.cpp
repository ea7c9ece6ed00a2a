#include "pipeline/update_pill.h"

#include <fmt/format.h>

#include "runtime/log.h"

namespace tirnel::pipeline {

void update_pill(shell::App& app, const nlohmann::json& payload) {
  runtime::Status sent = app.emit_to("pill", "pill", payload);
  if (!sent) runtime::log(fmt::format("pill: update not delivered: {}", sent.error()));
}

void update_listening_pill(shell::App& app, const audio::ListenFeedback& feedback) {
  if (const auto* level = std::get_if<audio::feedback::Level>(&feedback)) {
    (void)app.emit_to("pill", "level", level->value);
    return;
  }
  update_pill(app, {{"state", "listening"}, {"text", std::get<audio::feedback::Text>(feedback).text}});
}

}  // namespace tirnel::pipeline
