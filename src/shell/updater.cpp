#include "shell/updater.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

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
  auto http = http::Client::create();
  if (!http) return runtime::fail(Error("the updater has no HTTP client", Error(http.error())));
  return Updater(std::move(*endpoints), std::move(*key), context.package.version, std::string(context.identity.version),
                 std::move(*http));
}

runtime::Result<std::optional<Update>, Error> Updater::check() const {
  const std::string platform_key = fmt::format("{}-{}", update_target(), update_arch());
  std::vector<std::string> failures;
  for (const std::string& endpoint : endpoints_) {
    const std::string address = endpoint_address(endpoint);
    auto answer = http_->send({"GET", address, {{"Accept", "application/json"}}});
    if (!answer) {
      failures.push_back(fmt::format("{}: {}", address, answer.error()));
      continue;
    }
    if (answer->status == 204) return std::optional<Update>();
    if (!success(answer->status)) {
      failures.push_back(fmt::format("{} answered HTTP {}", address, answer->status));
      continue;
    }
    auto release = read_manifest(answer->body, platform_key);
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
  http::StreamHandler collect{
      [](long status) -> runtime::Status {
        if (!success(status)) return runtime::fail(fmt::format("the server answered HTTP {}", status));
        return {};
      },
      [&package](std::string_view piece) -> runtime::Status {
        if (package.size() + piece.size() > max_package_bytes)
          return runtime::fail(fmt::format("the package is larger than {} bytes", max_package_bytes));
        package.append(piece);
        return {};
      },
  };
  auto status = http_->stream({"GET", update.release.url, {}}, collect);
  if (!status) {
    return runtime::fail(Error(fmt::format("the package of {} could not be downloaded", update.release.version),
                               Error(status.error())));
  }
  auto verified = key_.verify(package, update.release.signature);
  if (!verified) {
    return runtime::fail(
        Error(fmt::format("the package of {} was refused", update.release.version), verified.take_error()));
  }
  return package;
}

runtime::Result<void, Error> Updater::install(std::string_view package) {
  return platform::package_installer().install(package);
}

}  // namespace tirnel::shell
