#include "cloud/listen_messages.h"

#include <algorithm>

#include "json/writer.h"

namespace tirnel::cloud {
namespace {

struct ListenFlush {
  std::optional<FormatRequest> format;
  std::string type = "flush";
};

const json::Record<ListenFlush>& json_record(const ListenFlush*) {
  static const json::Record<ListenFlush> record{"ListenFlush",
                                                {
                                                    json::field("format", &ListenFlush::format),
                                                    json::field("type", &ListenFlush::type),
                                                }};
  return record;
}

}  // namespace

const json::Record<ListenStart>& json_record(const ListenStart*) {
  using S = ListenStart;
  static const json::Record<S> record{"ListenStart",
                                      {
                                          json::field("format", &S::format),
                                          json::field("keyterms", &S::keyterms),
                                          json::field("language", &S::language),
                                          json::field("sampleRate", &S::sample_rate),
                                          json::field("type", &S::type),
                                      }};
  return record;
}

ListenStart make_listen_start(std::uint32_t sample_rate, std::string language,
                              const std::vector<std::string>& vocabulary, std::optional<FormatRequest> format) {
  const auto keyterms = std::min(vocabulary.size(), kMaxKeyterms);
  return {std::move(format),
          {vocabulary.begin(), vocabulary.begin() + static_cast<std::ptrdiff_t>(keyterms)},
          std::move(language),
          sample_rate};
}

std::string listen_start_text(const ListenStart& start) { return json::to_text(start); }

std::string flush_message_text(const std::optional<FormatRequest>& format) {
  return json::to_text(ListenFlush{format});
}

}  // namespace tirnel::cloud
