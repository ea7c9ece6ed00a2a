#include "settings/settings_file.h"

#include <algorithm>

#include <fmt/format.h>

#include "json/json.h"
#include "runtime/atomic_file.h"
#include "runtime/files.h"
#include "runtime/log.h"
#include "settings/json_forms.h"
#include "settings/record_file.h"

namespace tirnel::settings {
namespace {

constexpr std::string_view product_name = "Tirnel";
constexpr std::string_view file_name = "settings.json";
constexpr std::string_view kept_name = "settings.json.bad";
// Present while the notes retention in settings.json stands in for one that could not be
// read. Dated after every write of settings.json in that time, so that a settings.json newer
// than it was fixed by hand. An older copy of the program knows nothing of it.
constexpr std::string_view stand_in_name = "settings.json.stand-in";
constexpr std::string_view stand_in_text =
    "settings.json could not be read, and the retention of meeting notes it holds since stands in for the "
    "user's. No meeting note is removed by age until the retention is set again in the settings.\n";

bool is_product_name(std::string_view word) {
  return std::ranges::equal(word, product_name, [](char a, char b) {
    // ASCII case only: a non-ASCII letter in place of one of the word's letters is another word.
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(a) == lower(b);
  });
}

void apply_migrations(Settings& settings) {
  if (!settings.mute_default_applied) {
    settings.mute_media = true;
    settings.mute_default_applied = true;
  }
  if (!settings.light_default_applied) {
    if (settings.format_level == "medium") settings.format_level = "light";
    settings.light_default_applied = true;
  }
}

void mark_stand_in(const std::filesystem::path& data_folder) {
  (void)runtime::replace_file(data_folder / stand_in_name, stand_in_text);
}

// Whether the stand-in mark dates from the last write of settings.json or after it; a
// settings.json that cannot be dated (gone since) counts as marked.
bool marked_stand_in(const std::filesystem::path& data_folder) {
  std::error_code error;
  const auto marked = std::filesystem::last_write_time(data_folder / stand_in_name, error);
  if (error) return false;
  const auto written = std::filesystem::last_write_time(data_folder / file_name, error);
  return error || marked >= written;
}

// The first write replaces settings.json by a rename, which leaves the unreadable bytes whole
// under the second name; the bytes of a file the link leads to, when settings.json is one.
void keep_unreadable_file(const std::filesystem::path& data_folder, const std::string& fault) {
  auto kept = runtime::keep_second_link(runtime::own_link_target(data_folder / file_name), data_folder / kept_name);
  const std::string how = kept ? fmt::format("it is kept as {}", kept_name)
                               : fmt::format("couldn't keep it as {}: {}", kept_name, kept.error());
  runtime::log(fmt::format("settings: settings.json cannot be read ({}); the defaults stand in, no meeting notes "
                           "are pruned until the retention is set again, and {}",
                           fault, how));
}

}  // namespace

void remove_product_name(std::vector<std::string>& words) { std::erase_if(words, is_product_name); }

void pin_product_name(Settings& settings) {
  remove_product_name(settings.vocabulary);
  settings.vocabulary.insert(settings.vocabulary.begin(), std::string(product_name));
}

StoredSettings read_settings(const std::filesystem::path& data_folder) {
  // Any fault in the stored text, wherever it is, gives the defaults for every key: a
  // record half taken from a damaged file would be worse than a clean start.
  StoredSettings stored{default_settings()};
  if (auto record = read_stored_record<Settings>(data_folder / file_name)) {
    if (record->ok()) {
      stored.settings = std::move(*record).value();
    } else {
      stored.unreadable = true;
      keep_unreadable_file(data_folder, record->error());
    }
  }
  if (stored.unreadable) {
    mark_stand_in(data_folder);
    stored.retention_chosen = false;
  } else if (marked_stand_in(data_folder)) {
    stored.retention_chosen = false;
  } else {
    mark_retention_chosen(data_folder);
  }
  pin_product_name(stored.settings);
  apply_migrations(stored.settings);
  return stored;
}

runtime::Status write_settings(const std::filesystem::path& data_folder, const Settings& settings) {
  Settings stored = settings;
  pin_product_name(stored);
  const std::filesystem::path file = runtime::own_link_target(data_folder / file_name);
  runtime::Status written = runtime::write_file_atomically(file, json::to_text(stored, json::Layout::Pretty));
  std::error_code error;
  if (written && std::filesystem::exists(data_folder / stand_in_name, error)) mark_stand_in(data_folder);
  return written;
}

void mark_retention_chosen(const std::filesystem::path& data_folder) {
  std::error_code error;
  std::filesystem::remove(data_folder / stand_in_name, error);
}

}  // namespace tirnel::settings
