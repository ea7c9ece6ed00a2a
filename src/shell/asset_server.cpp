#include "shell/asset_server.h"

#include <array>

#include <fmt/format.h>

#include "runtime/log.h"

namespace tirnel::shell {
namespace {

// The key that answers `path`: the asset itself, then the path as a page, then as a
// folder with its index page, then the main page.
const Asset* resolve(const AssetTable& table, std::string_view path) {
  std::string key(path);
  if (key.empty() || key == "/") key = "/index.html";
  if (key.front() != '/') key = "/" + key;
  const std::string folder_index = key.ends_with('/') ? key + "index.html" : key + "/index.html";
  const std::array<std::string, 4> candidates{key, key + ".html", folder_index, "/index.html"};
  for (std::size_t at = 0; at < candidates.size(); ++at) {
    if (const Asset* asset = table.find(candidates[at])) return asset;
    if (at + 1 < candidates.size()) {
      runtime::log(fmt::format("shell: debug: no asset {}, trying {}", candidates[at], candidates[at + 1]));
    }
  }
  return nullptr;
}

}  // namespace

std::string_view content_type_of(std::string_view key) {
  constexpr std::array<std::pair<std::string_view, std::string_view>, 4> types{{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".css", "text/css"},
      {".svg", "image/svg+xml"},
  }};
  for (const auto& [extension, type] : types) {
    if (key.ends_with(extension)) return type;
  }
  return "application/octet-stream";
}

std::string page_policy(std::string_view policy, std::span<const std::string_view> hashes) {
  std::string out;
  std::string_view rest = policy;
  while (!rest.empty()) {
    std::size_t end = rest.find("; ");
    std::string_view directive = rest.substr(0, end);
    if (!out.empty()) out += "; ";
    out += directive;
    if (directive == "script-src" || directive.starts_with("script-src ")) {
      for (std::string_view hash : hashes) {
        out += ' ';
        out += hash;
      }
    }
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 2);
  }
  return out;
}

AssetResponse serve_asset(const AssetTable& table, std::string_view policy, std::string_view path) {
  const Asset* asset = resolve(table, path);
  if (asset == nullptr) return {404, "text/plain", "not found", std::nullopt};
  std::optional<std::string> plain = brotli_decompress(asset->brotli, asset->plain_size);
  if (!plain) return {500, "text/plain", "corrupt asset", std::nullopt};
  AssetResponse response{200, std::string(content_type_of(asset->key)), std::move(*plain), std::nullopt};
  if (asset->key.ends_with(".html")) {
    std::vector<std::string_view> hashes = table.script_hashes(asset->key);
    response.content_security_policy = page_policy(policy, hashes);
  }
  return response;
}

}  // namespace tirnel::shell
