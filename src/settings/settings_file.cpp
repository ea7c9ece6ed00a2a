#include "settings/settings_file.h"

#include <algorithm>

#include <fmt/format.h>

#include "json/json.h"
#include "runtime/atomic_file.h"
#include "runtime/files.h"
#include "runtime/kept_file.h"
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

// The mark is made when missing; one that is there already is dated anew after the write.
runtime::Status mark_stand_in(const std::filesystem::path& data_folder) {
  std::error_code error;
  if (std::filesystem::exists(data_folder / stand_in_name, error)) return {};
  return runtime::write_file_atomically(data_folder / stand_in_name, stand_in_text);
}

// Dated as settings.json's last write, which needs no room on the disk.
void date_stand_in(const std::filesystem::path& data_folder) {
  std::error_code error;
  const auto written = std::filesystem::last_write_time(data_folder / file_name, error);
  if (!error) std::filesystem::last_write_time(data_folder / stand_in_name, written, error);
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
// set aside; the bytes of a file the link leads to, when settings.json is one.
// True when the link leads to a file of which nothing could be kept.
bool keep_unreadable_file(const std::filesystem::path& data_folder, const std::string& fault) {
  const std::filesystem::path file = data_folder / file_name;
  const std::filesystem::path target = runtime::own_link_target(file);
  const auto kept = runtime::set_aside(target, max_record_file_size, data_folder / kept_name);
  const bool behind_link = target != file;
  std::string how = fmt::format("it is kept as {}", kept && *kept ? (*kept)->filename().string() : kept_name);
  if (!kept) {
    how = fmt::format("couldn't keep it as {}: {}", kept_name, kept.error());
    if (behind_link) {
      how += fmt::format("; the settings are saved in place of the link, which leaves {} as it is", target.string());
    }
  }
  runtime::log(fmt::format("settings: settings.json cannot be read ({}); the defaults stand in, no meeting notes "
                           "are pruned until the retention is set again, and {}",
                           fault, how));
  return !kept && behind_link;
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
  StoredRecord<Settings> record = read_stored_record<Settings>(data_folder / file_name);
  if (record.record) {
    stored.settings = std::move(*record.record);
  } else if (record.state == runtime::KeptState::failed_for_now) {
    // Nothing is marked: the file is the user's, and the next start that reads it takes it.
    stored.unread = record.why;
    stored.retention_chosen = false;
    runtime::log(fmt::format("settings: settings.json can't be read right now ({}); the defaults stand in for this "
                             "run, no meeting notes are pruned by age, and settings.json is not written over",
                             record.why));
  } else if (record.state != runtime::KeptState::absent) {
    stored.unreadable = true;
    stored.link_target_unkept = keep_unreadable_file(data_folder, record.why);
  }
  if (stored.unreadable) {
    // Where the mark can't be made now (a full disk), the first write makes it.
    (void)mark_stand_in(data_folder);
    stored.retention_chosen = false;
  } else if (stored.unread || marked_stand_in(data_folder)) {
    stored.retention_chosen = false;
  } else {
    mark_retention_chosen(data_folder);
  }
  pin_product_name(stored.settings);
  apply_migrations(stored.settings);
  return stored;
}

runtime::Status write_settings(const std::filesystem::path& data_folder, const Settings& settings,
                               const WriteCare& care) {
  Settings stored = settings;
  pin_product_name(stored);
  const std::string text = json::to_text(stored, json::Layout::Pretty);
  const std::filesystem::path file = data_folder / file_name;
  bool link_target_unkept = care.link_target_unkept;
  if (care.unread) {
    StoredRecord<Settings> now = read_stored_record<Settings>(file);
    if (now.state == runtime::KeptState::failed_for_now) {
      return runtime::fail(fmt::format(
          "Couldn't save the settings: settings.json can't be read right now ({}), and saving would lose what it holds.",
          now.why));
    }
    if (now.record) return runtime::fail(std::string(unread_settings_kept));
    if (now.state != runtime::KeptState::absent) link_target_unkept = keep_unreadable_file(data_folder, now.why);
  }
  // Marked first: a stand-in that reached the disk unmarked would be taken for the user's
  // retention at the next start.
  if (!care.retention_chosen) {
    if (auto marked = mark_stand_in(data_folder); !marked) return marked;
  }
  runtime::Status written =
      runtime::write_file_atomically(link_target_unkept ? file : runtime::own_link_target(file), text);
  if (written && !care.retention_chosen) date_stand_in(data_folder);
  return written;
}

std::optional<std::uint32_t> stored_notes_retention(const std::filesystem::path& data_folder) {
  // The mark counts also without a settings.json: a start then deletes nothing by age either.
  if (marked_stand_in(data_folder)) return std::nullopt;
  const StoredRecord<Settings> record = read_stored_record<Settings>(data_folder / file_name);
  if (record.record) return record.record->notes_days;
  if (record.state == runtime::KeptState::absent) return default_settings().notes_days;
  return std::nullopt;
}

void mark_retention_chosen(const std::filesystem::path& data_folder) {
  std::error_code error;
  std::filesystem::remove(data_folder / stand_in_name, error);
}

}  // namespace tirnel::settings
