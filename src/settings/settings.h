#pragma once
// Every preference of the user, stored in settings.json by key in declaration order.
// The record enforces no range and no value set: odd values are kept and written back.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "runtime/error.h"

#include "settings/bindings.h"
#include "settings/rule.h"
#include "settings/snippet.h"

namespace tirnel::settings {

struct Settings {
  std::string language = "en";          // "en", "multi" or a language code
  std::string format_level = "light";   // "off", "light", "medium" or "high"
  std::vector<std::string> vocabulary;  // the product word first once pinned
  std::vector<Snippet> snippets;        // in matching order
  Bindings shortcuts;
  std::string mic;  // empty: the system's default device
  bool sounds = true;
  bool mute_media = true;
  bool auto_learn = true;
  bool privacy = false;
  std::uint32_t history_hours = 24;  // readers apply 1 for 0 and cap at 24
  std::uint32_t notes_days = 90;     // 0 counts as 1
  bool meeting_detect = true;
  std::string display_name;
  std::string translate_to;  // English name of the target language; empty: no translation
  std::string email_client = "auto";
  bool onboarded = false;
  std::string private_mode = "off";  // "off", "apps" or "always"
  std::vector<std::string> private_apps;
  std::string local_model = "base";
  bool voice_commands = true;
  std::vector<Rule> style_rules;
  std::map<std::string, std::uint32_t> style_seen;  // rule key -> sightings, in byte order
  bool mute_default_applied = true;   // the one-time switch of mute_media to on is done
  bool light_default_applied = true;  // the one-time "medium" -> "light" change is done
  // Whether a later launch's developer switches (typed commands and tasks, confirming,
  // stopping, the task debug log, screen dumps) are taken: any local program can start the
  // application with them, so they are off unless a developer turns them on.
  bool developer_switches = false;

  bool operator==(const Settings&) const = default;
};

// A new record with every default, the default chords included.
Settings default_settings();

// The record as a JSON value: all 26 keys, members key-sorted as in every built value.
nlohmann::json serialize_settings(const Settings& settings);

// Reads the object form (exact keys, unknown members skipped, missing keys from the defaults
// except the two migration flags, which become false) or the array form (values in key order,
// at most 26). The first bad value fails the whole record.
runtime::Result<Settings> deserialize_settings(const nlohmann::json& value);

}  // namespace tirnel::settings
