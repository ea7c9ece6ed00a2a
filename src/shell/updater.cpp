#include "shell/updater.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <functional>

#include "platform/installer.h"

namespace tirnel::shell {
namespace {

using runtime::Error;

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

runtime::Result<std::vector<std::string>, Error> read_endpoints(const nlohmann::json& settings) {
  auto found = settings.find("endpoints");
  if (found == settings.end() || !found->is_array() || found->empty())
    return runtime::fail(Error("the updater has no endpoints"));
  std::vector<std::string> endpoints;
  for (const nlohmann::json& endpoint : *found) {
    if (!endpoint.is_string()) return runtime::fail(Error("an updater endpoint is not a text"));
    endpoints.push_back(endpoint.get<std::string>());
  }
  return endpoints;
}

bool success(long status) { return status >= 200 && status < 300; }

// Collects an answer's body, refusing it once it outgrows `limit`.
http::StreamHandler collect_up_to(std::string& body, std::size_t limit, std::string_view what,
                                  std::function<runtime::Status(long)> on_status) {
  return {std::move(on_status), [&body, limit, what = std::string(what)](std::string_view piece) -> runtime::Status {
            if (body.size() + piece.size() > limit)
              return runtime::fail(fmt::format("the {} is larger than {} bytes", what, limit));
            body.append(piece);
            return {};
          }};
}

// The value of the "version:" field of a trusted comment.
std::optional<std::string_view> signed_version(std::string_view comment) {
  constexpr std::string_view field = "version:";
  for (std::size_t start = 0; start <= comment.size();) {
    const std::size_t end = std::min(comment.find('\t', start), comment.size());
    const std::string_view item = comment.substr(start, end - start);
    if (item.starts_with(field)) return item.substr(field.size());
    start = end + 1;
  }
  return std::nullopt;
}

runtime::Result<void, Error> check_signed_version(const VerifiedSignature& signature, std::string_view version) {
  std::optional<std::string_view> signed_for;
  if (signature.trusted_comment) signed_for = signed_version(*signature.trusted_comment);
  if (!signed_for) return runtime::fail(Error("the package signature names no version"));
  if (*signed_for != version)
    return runtime::fail(Error(fmt::format("the package signature is for version {}, not {}", *signed_for, version)));
  return {};
}

runtime::Result<std::shared_ptr<http::Client>, Error> client_with_deadline(runtime::Duration deadline) {
  http::Options options;
  options.total_timeout = deadline;
  // Release files are often served from another host; the package's signature vouches for it.
  options.https_redirects_to_other_hosts = true;
  auto http = http::Client::create(options);
  if (!http) return runtime::fail(Error("the updater has no HTTP client", Error(http.error())));
  return std::move(*http);
}

}  // namespace

std::string endpoint_address(std::string_view endpoint) {
  std::string address(endpoint);
  replace_all(address, "{{target}}", update_target());
  replace_all(address, "{{arch}}", update_arch());
  return address;
}

runtime::Result<Updater, Error> Updater::from_context(const Context& context) {
  const nlohmann::json* settings = context.plugin("updater");
  if (settings == nullptr || !settings->is_object()) return runtime::fail(Error("the updater is not configured"));
  auto endpoints = read_endpoints(*settings);
  if (!endpoints) return runtime::fail(endpoints.take_error());
  auto pubkey = settings->find("pubkey");
  if (pubkey == settings->end() || !pubkey->is_string()) return runtime::fail(Error("the updater has no public key"));
  auto key = PackageKey::from_setting(pubkey->get<std::string>());
  if (!key) return runtime::fail(key.take_error());
  auto manifest_http = client_with_deadline(manifest_deadline);
  if (!manifest_http) return runtime::fail(manifest_http.take_error());
  auto package_http = client_with_deadline(package_deadline);
  if (!package_http) return runtime::fail(package_http.take_error());
  return Updater(std::move(*endpoints), std::move(*key), context.package.version, std::string(context.identity.version),
                 std::move(*manifest_http), std::move(*package_http));
}

runtime::Result<std::optional<Update>, Error> Updater::check() const {
  const std::string platform_key = fmt::format("{}-{}", update_target(), update_arch());
  std::vector<std::string> failures;
  for (const std::string& endpoint : endpoints_) {
    const std::string address = endpoint_address(endpoint);
    std::string body;
    auto status = manifest_http_->stream({"GET", address, {{"Accept", "application/json"}}},
                                         collect_up_to(body, max_manifest_bytes, "manifest", nullptr));
    if (!status) {
      failures.push_back(fmt::format("{}: {}", address, status.error()));
      continue;
    }
    if (*status == 204) return std::optional<Update>();
    if (!success(*status)) {
      failures.push_back(fmt::format("{} answered HTTP {}", address, *status));
      continue;
    }
    auto release = read_manifest(body, platform_key);
    if (!release) {
      failures.push_back(fmt::format("{}: {}", address, release.error().chain()));
      continue;
    }
    if (release->parsed_version <= running_) return std::optional<Update>();
    return std::optional<Update>(Update{std::move(*release), running_text_});
  }
  return runtime::fail(Error("no update endpoint gave a readable manifest", Error(fmt::format("{}", fmt::join(failures, "; ")))));
}

runtime::Result<std::string, Error> Updater::download(const Update& update) const {
  std::string package;
  auto refuse_failure = [](long status) -> runtime::Status {
    if (!success(status)) return runtime::fail(fmt::format("the server answered HTTP {}", status));
    return {};
  };
  auto status = package_http_->stream({"GET", update.release.url, {}},
                                      collect_up_to(package, max_package_bytes, "package", refuse_failure));
  if (!status) {
    return runtime::fail(Error(fmt::format("the package of {} could not be downloaded", update.release.version),
                               Error(status.error())));
  }
  auto refused = [&update](Error reason) {
    return runtime::fail(Error(fmt::format("the package of {} was refused", update.release.version), std::move(reason)));
  };
  auto verified = key_.verify(package, update.release.signature);
  if (!verified) return refused(verified.take_error());
  auto versioned = check_signed_version(*verified, update.release.version);
  if (!versioned) return refused(versioned.take_error());
  return package;
}

runtime::Result<void, Error> Updater::install(std::string_view package) {
  return platform::package_installer().install(package);
}

}  // namespace tirnel::shell
