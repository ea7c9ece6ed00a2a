#include "support/sample_meetings.h"

#include <fmt/core.h>

#include <cctype>
#include <fstream>
#include <string>
#include <vector>

#include "json/writer.h"
#include "notes/note_record.h"

namespace tirnel::testing {

const std::vector<std::string>& sample_vocabulary() {
  static const std::vector<std::string> words = [] {
    std::vector<std::string> all;
    const char* base[] = {"the",      "we",        "should",  "pricing", "customer", "launch",   "next",
                          "week",     "budget",    "team",    "review",  "contract", "security", "timeline",
                          "deck",     "follow",    "up",      "quarter", "numbers",  "hiring",   "design",
                          "feedback", "migration", "roadmap", "okay",    "right",    "so",       "think",
                          "maybe",    "really",    "about",   "that",    "this",     "meeting",  "agenda",
                          "support",  "tickets",   "release", "beta",    "users",    "growth"};
    for (const char* word : base) all.emplace_back(word);
    // Plenty of rarer words, so the texts do not repeat too much.
    for (int i = 0; i < 600; ++i) all.push_back(fmt::format("w{}ord{}", i % 37, i));
    return all;
  }();
  return words;
}

namespace {

std::string sentence(std::mt19937_64& random, int words) {
  std::string text;
  const auto& vocab = sample_vocabulary();
  for (int i = 0; i < words; ++i) {
    if (i) text += ' ';
    text += vocab[random() % vocab.size()];
  }
  text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  return text + '.';
}

}  // namespace

notes::Note sample_meeting(std::mt19937_64& random, std::uint64_t id) {
  notes::Note note;
  note.id = id;
  note.kind = "meeting";
  note.title = sentence(random, 4);
  note.seconds = 3600;
  note.context = {{"attendees", "Ana Silva, Bo Chen"}, {"typed", sentence(random, 12)}, {"event", note.title}};
  note.template_ = {{"id", "general"}, {"name", "General"}, {"prompt", "Write notes."}};
  const bool mentions_query = random() % 20 == 0;
  for (std::uint64_t at = 0; at < 3'600'000; at += 5'000 + random() % 6'000) {
    notes::Line line;
    line.who = random() % 2 ? "me" : "them";
    if (line.who == "them") line.speaker = static_cast<std::uint32_t>(random() % 4);
    line.text = sentence(random, 8 + static_cast<int>(random() % 22));
    if (mentions_query && random() % 50 == 0) line.text += " Kubernetes came up again.";
    line.at = at;
    note.lines.push_back(std::move(line));
  }
  note.notes = "## Summary\n";
  for (int i = 0; i < 30; ++i) note.notes += "- " + sentence(random, 14) + "\n";
  note.notes += "## Next steps\n";
  for (int i = 0; i < 8; ++i) note.notes += "- " + sentence(random, 10) + "\n";
  note.asks = {{"What did we decide?", sentence(random, 30), id + 1000, 0.01}};
  note.permit = "permit-" + std::to_string(id);
  return note;
}

std::uintmax_t write_sample_meetings(const std::filesystem::path& folder, int count) {
  std::filesystem::create_directories(folder);
  std::mt19937_64 random(42);
  std::uintmax_t bytes = 0;
  const std::uint64_t first = 1'700'000'000'000ULL;
  for (int i = 0; i < count; ++i) {
    const auto note = sample_meeting(random, first + static_cast<std::uint64_t>(i) * 3'600'000ULL);
    const auto text = json::to_text(note, json::Layout::Pretty);
    std::ofstream(folder / (std::to_string(note.id) + ".json"), std::ios::binary) << text;
    bytes += text.size();
  }
  return bytes;
}

}  // namespace tirnel::testing
