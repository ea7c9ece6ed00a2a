#pragma once
// settings.json in the data folder: read once at start, written whole after every change.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/error.h"
#include "settings/settings.h"

namespace tirnel::settings {

// What the start found in settings.json.
struct StoredSettings {
  Settings settings;
  // The file is there but cannot be read: `settings` are the defaults standing in for the
  // user's own.
  bool unreadable = false;
  // Whether the retention of meeting notes is one the user chose. Not while it stands in for
  // one that could not be read: from a start that found the file unreadable, through every
  // write of the stand-in, until the user sets the retention again (or fixes the file by
  // hand). Nothing may be deleted by age on its account.
  bool retention_chosen = true;
  // settings.json is a link to a damaged file of which no copy could be kept: the run's
  // writes go in place of the link, which leaves that file as it is.
  bool link_target_unkept = false;
  // settings.json could not be read for the moment (no descriptor or memory to spare, an
  // input/output error), as the system said why: `settings` are the defaults standing in, the
  // notes retention too (unmarked: the file is the user's), and nothing is written over the
  // file (WriteCare::unread).
  std::optional<std::string> unread;
};

// What the writes of a run keep of what its start found (StoredSettings).
struct WriteCare {
  // False: the notes retention stands in, and stays marked so through the write.
  bool retention_chosen = true;
  bool link_target_unkept = false;
  // The start could not read settings.json for the moment: it is read again first, and is
  // written only when it is missing or unusable now (set aside as at a start, which is what
  // ends the run's care); while it still can't be read, and once it reads (the user's
  // settings, which only a start takes), the write fails and says why.
  bool unread = false;
};

// What a write answers while settings.json, unread at start, reads again.
inline constexpr std::string_view unread_settings_kept =
    "Couldn't save the settings: Tirnel couldn't read settings.json when it started and runs on the default "
    "settings; restart Tirnel to use yours.";

// The record stored in `data_folder`, with the product word pinned and the one-time migrations
// applied. Never fails: a missing, unreadable or malformed file gives the defaults for every key.
// An unreadable or malformed one stays as it is, is also set aside as "settings.json.bad" (which
// survives the first write; a copy where a link leads to another file system) and is logged.
// One that can't be read for the moment is logged and left alone (StoredSettings::unread).
StoredSettings read_settings(const std::filesystem::path& data_folder);

// Replaces settings.json in `data_folder` with `settings` (the product word pinned in the written
// copy only); a settings.json that is a link to a file of the user's own is written through,
// unless `care` says that file is damaged and has no copy. The folder is not created. On
// failure the previous file is left whole and the error carries the system's description of
// what failed. A retention that stands in is marked so before the file is written: when the
// mark can't be made, nothing is written.
runtime::Status write_settings(const std::filesystem::path& data_folder, const Settings& settings,
                               const WriteCare& care = {});

// The notes retention in force for `data_folder`, as a start would take it: the one
// settings.json holds, the default while there is no settings.json yet; none while no
// retention of the user's is known (an unreadable file, or a retention that stands in).
// Reads only: for the tool server, which runs beside the program.
std::optional<std::uint32_t> stored_notes_retention(const std::filesystem::path& data_folder);

// The user has set the retention of meeting notes, which has been written: it no longer
// stands in for one that could not be read.
void mark_retention_chosen(const std::filesystem::path& data_folder);

// Puts the product word first in `vocabulary`, once.
void pin_product_name(Settings& settings);

// Removes every entry that is the product word in any ASCII letter case.
void remove_product_name(std::vector<std::string>& words);

}  // namespace tirnel::settings
