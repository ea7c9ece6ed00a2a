#pragma once
// settings.json in the data folder: read once at start, written whole after every change.

#include <filesystem>
#include <string>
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
};

// The record stored in `data_folder`, with the product word pinned and the one-time migrations
// applied. Never fails: a missing, unreadable or malformed file gives the defaults for every key.
// An unreadable or malformed one stays as it is, is also kept as "settings.json.bad" (which
// survives the first write) and is logged.
StoredSettings read_settings(const std::filesystem::path& data_folder);

// Replaces settings.json in `data_folder` with `settings` (the product word pinned in the written
// copy only); a settings.json that is a link to a file of the user's own is written through. The
// folder is not created. On failure the previous file is left whole and the error carries the
// system's description of what failed. A retention that stands in stays marked so.
runtime::Status write_settings(const std::filesystem::path& data_folder, const Settings& settings);

// The user has set the retention of meeting notes, which has been written: it no longer
// stands in for one that could not be read.
void mark_retention_chosen(const std::filesystem::path& data_folder);

// Puts the product word first in `vocabulary`, once.
void pin_product_name(Settings& settings);

// Removes every entry that is the product word in any ASCII letter case.
void remove_product_name(std::vector<std::string>& words);

}  // namespace tirnel::settings
