#pragma once
// The formatting object sent to the cloud service with a dictation: what the service needs
// to format the transcript for the application being dictated into.

#include <string>
#include <vector>

#include "json/record.h"

namespace tirnel::cloud {

// The caller's formatting settings.
struct DictationFormatting {
  std::string level;
  std::string app;
  std::vector<std::string> snippet_triggers;
  std::string translate_to;  // may be empty
};

struct FormatRequest {
  std::vector<std::string> actions;
  std::string app;
  std::string level;
  std::vector<std::string> snippet_triggers;
  std::string translate_to;
  std::vector<std::string> vocabulary;
};

// Members in byte order of their keys, as the service's other messages are written.
const json::Record<FormatRequest>& json_record(const FormatRequest*);

// The request for these settings with the whole vocabulary; "actions" is always
// "calendar" and "act".
FormatRequest make_format_request(const DictationFormatting& formatting, const std::vector<std::string>& vocabulary);

}  // namespace tirnel::cloud
