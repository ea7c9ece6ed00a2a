#include "learn/watch.h"

#include <chrono>
#include <set>

#include "capture/capture.h"
#include "learn/learn_from_edit.h"
#include "learn/learned.h"
#include "learn/words.h"
#include "runtime/clock.h"
#include "state/begin_watch.h"
#include "text/utf8.h"

namespace tirnel::learn {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t read_limit = 20'000;
constexpr auto paste_settles = 350ms;
constexpr auto poll_interval = 400ms;
constexpr auto edits_settle = 1200ms;
constexpr auto watch_limit = 90s;
constexpr double landed_overlap = 0.6;
constexpr double still_there_overlap = 0.5;

void apply(shell::App& app, const Lessons& lessons) {
  for (const std::string& word : lessons.words) learn::add_learned_words(app, word);
  if (!lessons.habits.empty()) learn::add_learned_habit(app, lessons.habits);
}

bool current(const state::LearnJob& job) { return state::learn_generation().load() == job.generation; }

// Larger fields hold much more than the dictation: the edit would record unrelated text.
bool small_enough_to_capture(std::string_view before, std::string_view pasted) {
  return text::count_characters(before) <= 3 * text::count_characters(pasted) + 200;
}

}  // namespace

std::optional<std::string> focused_text(platform::AccessibleElement& element) {
  if (element.has_pattern(platform::Pattern::text) == true) {
    auto text = element.document_text(read_limit);
    if (text) return std::move(text).value();
  }
  return element.value();
}

void watch_edits(platform::Accessibility& accessibility, const state::LearnJob& job, shell::App& app,
                 const std::filesystem::path& data_folder, std::stop_token stop) {
  runtime::Clock& clock = runtime::clock();
  clock.sleep_for(paste_settles);
  if (stop.stop_requested()) return;
  std::unique_ptr<platform::AccessibleElement> field = accessibility.focused_element();
  if (!field) return;
  // A secret typed or dictated there must reach neither the vocabulary nor a capture.
  if (field->is_password() == true) return;
  if (field->process_id() == platform::this_process_id()) return;
  std::optional<std::string> first = focused_text(*field);
  if (!first) return;
  const std::vector<std::string> pasted_words = words_of(job.pasted);
  if (word_overlap(pasted_words, *first) < landed_overlap) return;

  const WatchContext watch{job.pasted, job.category, *first};
  std::string last = *first;
  std::string learned_text = *first;
  std::set<std::string> learned;
  const runtime::SteadyTime start = clock.steady_now();
  runtime::SteadyTime changed = start;

  while (current(job)) {
    if (clock.steady_now() - start >= watch_limit) break;
    clock.sleep_for(poll_interval);
    if (stop.stop_requested()) return;
    std::unique_ptr<platform::AccessibleElement> focused = accessibility.focused_element();
    if (!focused || !focused->same_as(*field)) break;
    std::optional<std::string> text = focused_text(*field);
    if (!text || word_overlap(pasted_words, *text) < still_there_overlap) break;
    if (*text != last) {
      last = std::move(*text);
      changed = clock.steady_now();
      continue;
    }
    if (last != learned_text && clock.steady_now() - changed >= edits_settle) {
      apply(app, learn_from_edit(watch, last, learned));
      learned_text = last;
    }
  }
  if (current(job) && last != learned_text) apply(app, learn_from_edit(watch, last, learned));

  if (job.capture && last != watch.before && small_enough_to_capture(watch.before, job.pasted))
    capture::save_edit(data_folder, job.at, watch.before, last);
}

}  // namespace tirnel::learn
