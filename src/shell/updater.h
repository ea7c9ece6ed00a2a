#pragma once
// The shell's updater, built from the "updater" entry of the shell context: asks the
// update endpoints for the newest release, downloads its package and verifies the
// package's signature, and hands a verified package to the system's installer.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "http/client.h"
#include "runtime/error.h"
#include "shell/context.h"
#include "shell/package_signature.h"
#include "shell/update_manifest.h"

namespace tirnel::shell {

// A release newer than the running program, as the check found it.
struct Update {
  ManifestRelease release;
  std::string current_version;
};

// The most a package or a manifest may weigh; a larger answer is refused rather than
// held in memory.
inline constexpr std::size_t max_package_bytes = 512u * 1024 * 1024;
inline constexpr std::size_t max_manifest_bytes = 1024u * 1024;

// The longest a manifest or a package request may take in all, on the process clock, so
// that a server sending a byte now and then cannot hold the update check for ever.
inline constexpr std::chrono::seconds manifest_deadline{120};
inline constexpr std::chrono::seconds package_deadline{3600};

class Updater {
 public:
  // Fails when the context has no "updater" entry or its settings are unusable.
  static runtime::Result<Updater, runtime::Error> from_context(const Context& context);

  // Asks the endpoints in their order. An endpoint that answers 204 ends the check with
  // nothing; the first readable manifest decides; an error when none gave one.
  runtime::Result<std::optional<Update>, runtime::Error> check() const;

  // The package of `update`, whole and with a valid signature whose trusted comment names
  // the update's version in a "version:" field (fields are separated by tabs), so that an
  // older signed package cannot be offered as a newer release.
  runtime::Result<std::string, runtime::Error> download(const Update& update) const;

  // Hands a downloaded package to the system's installer; needs no settings, so that a
  // package already verified can be installed whatever became of them.
  static runtime::Result<void, runtime::Error> install(std::string_view package);

 private:
  Updater(std::vector<std::string> endpoints, PackageKey key, SemVer running, std::string running_text,
          std::shared_ptr<http::Client> manifest_http, std::shared_ptr<http::Client> package_http)
      : endpoints_(std::move(endpoints)),
        key_(std::move(key)),
        running_(running),
        running_text_(std::move(running_text)),
        manifest_http_(std::move(manifest_http)),
        package_http_(std::move(package_http)) {}

  std::vector<std::string> endpoints_;
  PackageKey key_;
  SemVer running_;
  std::string running_text_;
  std::shared_ptr<http::Client> manifest_http_;  // with the manifest's deadline
  std::shared_ptr<http::Client> package_http_;   // with the package's deadline
};

// An endpoint with "{{target}}" and "{{arch}}" replaced by this build's names.
std::string endpoint_address(std::string_view endpoint);

}  // namespace tirnel::shell
