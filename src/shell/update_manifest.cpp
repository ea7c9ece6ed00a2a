#include "shell/update_manifest.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace tirnel::shell {
namespace {

using runtime::Error;

runtime::Result<std::string, Error> text_member(const nlohmann::json& object, const char* key, bool required) {
  auto found = object.find(key);
  if (found == object.end() || found->is_null()) {
    if (required) return runtime::fail(Error(fmt::format("the manifest has no \"{}\"", key)));
    return std::string();
  }
  if (!found->is_string()) return runtime::fail(Error(fmt::format("the manifest's \"{}\" is not a text", key)));
  return found->get<std::string>();
}

}  // namespace

std::string_view update_target() { return "linux"; }

std::string_view update_arch() {
#if defined(__x86_64__)
  return "x86_64";
#elif defined(__aarch64__)
  return "aarch64";
#else
  return "unknown";
#endif
}

runtime::Result<ManifestRelease, Error> read_manifest(std::string_view body, std::string_view platform_key) {
  const nlohmann::json manifest = nlohmann::json::parse(body, nullptr, false);
  if (manifest.is_discarded() || !manifest.is_object()) return runtime::fail(Error("the manifest is not a JSON object"));

  ManifestRelease release;
  const char* version_key = manifest.contains("version") ? "version" : "name";
  auto version = text_member(manifest, version_key, true);
  if (!version) return runtime::fail(version.take_error());
  auto parsed = parse_semver(*version);
  if (!parsed) return runtime::fail(Error("the manifest's version is unreadable", Error(parsed.error())));
  release.version = *version;
  release.parsed_version = *parsed;
  for (auto [key, field] : {std::pair{"notes", &release.notes}, std::pair{"pub_date", &release.pub_date}}) {
    auto text = text_member(manifest, key, false);
    if (!text) return runtime::fail(text.take_error());
    *field = *text;
  }

  const nlohmann::json* entry = &manifest;
  if (auto platforms = manifest.find("platforms"); platforms != manifest.end()) {
    if (!platforms->is_object()) return runtime::fail(Error("the manifest's \"platforms\" is not an object"));
    auto found = platforms->find(platform_key);
    if (found == platforms->end() || !found->is_object())
      return runtime::fail(Error(fmt::format("the manifest has no release for {}", platform_key)));
    entry = &*found;
  }
  auto url = text_member(*entry, "url", true);
  if (!url) return runtime::fail(url.take_error());
  auto signature = text_member(*entry, "signature", true);
  if (!signature) return runtime::fail(signature.take_error());
  release.url = *url;
  release.signature = *signature;
  return release;
}

}  // namespace tirnel::shell
