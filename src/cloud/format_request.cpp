#include "cloud/format_request.h"

namespace tirnel::cloud {

const json::Record<FormatRequest>& json_record(const FormatRequest*) {
  using F = FormatRequest;
  static const json::Record<F> record{"FormatRequest",
                                      {
                                          json::required("actions", &F::actions),
                                          json::required("app", &F::app),
                                          json::required("level", &F::level),
                                          json::required("snippetTriggers", &F::snippet_triggers),
                                          json::required("translateTo", &F::translate_to),
                                          json::required("vocabulary", &F::vocabulary),
                                      }};
  return record;
}

FormatRequest make_format_request(const DictationFormatting& formatting, const std::vector<std::string>& vocabulary) {
  return {{"calendar", "act"},         formatting.app,          formatting.level,
          formatting.snippet_triggers, formatting.translate_to, vocabulary};
}

}  // namespace tirnel::cloud
