#include "settings/settings.h"

#include "json/json.h"
#include "settings/json_forms.h"

namespace tirnel::settings {

Settings default_settings() { return {}; }

const json::Record<Settings>& json_record(const Settings*) {
  // Missing keys keep the defaults, except the two migration flags: a record stored before they
  // existed reads them as false, so that the file reader applies each migration once.
  static const json::Record<Settings> record{
      "Settings",
      {
          json::field("language", &Settings::language),
          json::field("format_level", &Settings::format_level),
          json::field("vocabulary", &Settings::vocabulary),
          json::field("snippets", &Settings::snippets),
          json::field("shortcuts", &Settings::shortcuts),
          json::field("mic", &Settings::mic),
          json::field("sounds", &Settings::sounds),
          json::field("mute_media", &Settings::mute_media),
          json::field("auto_learn", &Settings::auto_learn),
          json::field("privacy", &Settings::privacy),
          json::field("history_hours", &Settings::history_hours),
          json::field("notes_days", &Settings::notes_days),
          json::field("meeting_detect", &Settings::meeting_detect),
          json::field("display_name", &Settings::display_name),
          json::field("translate_to", &Settings::translate_to),
          json::field("email_client", &Settings::email_client),
          json::field("onboarded", &Settings::onboarded),
          json::field("private_mode", &Settings::private_mode),
          json::field("private_apps", &Settings::private_apps),
          json::field("local_model", &Settings::local_model),
          json::field("voice_commands", &Settings::voice_commands),
          json::field("style_rules", &Settings::style_rules),
          json::field("style_seen", &Settings::style_seen),
          json::field("mute_default_applied", &Settings::mute_default_applied, false),
          json::field("light_default_applied", &Settings::light_default_applied, false),
          json::field("developer_switches", &Settings::developer_switches),
      },
      default_settings};
  return record;
}

nlohmann::json serialize_settings(const Settings& settings) { return json::to_value(settings); }

runtime::Result<Settings> deserialize_settings(const nlohmann::json& value) {
  return json::from_value<Settings>(value);
}

}  // namespace tirnel::settings
