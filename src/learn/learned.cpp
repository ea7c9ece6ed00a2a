#include "learn/learned.h"

#include <algorithm>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "pill/click_through.h"
#include "pill/pill_update.h"
#include "pill/set_pill_clickable.h"
#include "runtime/log.h"
#include "state/app_state.h"
#include "style/describe_rule.h"
#include "style/learn_style.h"
#include "text/characters.h"

namespace tirnel::learn {
namespace {

// A write failure leaves the change in memory, for the next successful write to carry.
void store(state::AppState& state, const settings::Settings& settings) {
  (void)state::store_settings(state, settings);
}

void announce(shell::App& app, const pill::PillUpdate& notice) {
  (void)app.emit_to("main", "settings-changed", nullptr);
  pill::post_pill_clickable(app, true);
  pill::update_pill(app, notice);
}

}  // namespace

void add_learned_words(shell::App& app, std::string_view word) {
  const std::shared_ptr<state::AppState> state = app.state<state::AppState>();
  if (!state) return;
  bool updated = false;
  {
    auto settings = state->settings.lock();
    const std::string lower = text::to_lower(word);
    auto entry = std::ranges::find_if(settings->vocabulary,
                                      [&](const std::string& known) { return text::to_lower(known) == lower; });
    if (entry != settings->vocabulary.end()) {
      if (*entry == word) return;
      *entry = word;
      updated = true;
    } else {
      settings->vocabulary.emplace_back(word);
    }
    store(*state, *settings);
  }
  announce(app, pill::PillUpdate{.state = pill::PillState::learned, .word = std::string(word), .updated = updated});
  pill::click_through_after_word(app);
}

void add_learned_habit(shell::App& app, const std::vector<settings::Rule>& candidates) {
  const std::shared_ptr<state::AppState> state = app.state<state::AppState>();
  if (!state) return;
  std::optional<settings::Rule> learned;
  {
    auto settings = state->settings.lock();
    for (const settings::Rule& candidate : candidates) {
      if (std::ranges::find(settings->style_rules, candidate) != settings->style_rules.end()) continue;
      const std::string key = settings::rule_key(candidate);
      if (++settings->style_seen[key] < 2) continue;
      settings->style_seen.erase(key);
      settings->style_rules = style::remove_rule(std::move(settings->style_rules), candidate);
      settings->style_rules.push_back(candidate);
      learned = candidate;
    }
    store(*state, *settings);
  }
  if (!learned) return;
  runtime::log(fmt::format("learned a writing habit ({})", learned->kind));
  announce(app, pill::PillUpdate{.state = pill::PillState::learned,
                           .rule = style::describe_rule(*learned),
                           .rule_key = settings::rule_key(*learned)});
  pill::click_through_after_habit(app);
}

}  // namespace tirnel::learn
