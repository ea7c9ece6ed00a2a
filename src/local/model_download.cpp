#include "local/model_download.h"

#include <openssl/evp.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "runtime/files.h"
#include "runtime/log.h"

namespace tirnel::local {
namespace {

namespace fs = std::filesystem;
using runtime::fail;
using runtime::Status;

class Sha256 {
 public:
  Sha256() : context_(EVP_MD_CTX_new(), EVP_MD_CTX_free) { EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr); }
  void add(std::string_view piece) { EVP_DigestUpdate(context_.get(), piece.data(), piece.size()); }
  std::string hex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context_.get(), digest, &length);
    std::string text;
    for (unsigned int i = 0; i < length; ++i) text += fmt::format("{:02x}", digest[i]);
    return text;
  }

 private:
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context_;
};

// Two downloads of one model would write the same temporary files: the second is refused.
class DownloadClaim {
 public:
  explicit DownloadClaim(std::string id) : id_(std::move(id)) {
    std::lock_guard lock(mutex());
    claimed_ = running().insert(id_).second;
  }
  ~DownloadClaim() {
    if (!claimed_) return;
    std::lock_guard lock(mutex());
    running().erase(id_);
  }
  DownloadClaim(const DownloadClaim&) = delete;
  DownloadClaim& operator=(const DownloadClaim&) = delete;
  bool claimed() const { return claimed_; }

 private:
  static std::mutex& mutex() {
    static std::mutex shared;
    return shared;
  }
  static std::set<std::string>& running() {
    static std::set<std::string> ids;
    return ids;
  }
  std::string id_;
  bool claimed_ = false;
};

// A hub that keeps sending a byte now and then would hold the download, and its claim, for
// ever: each file gets a time that a slow but real connection needs for its size.
runtime::Duration transfer_bound(std::uint64_t file_size) {
  constexpr std::uint64_t kSlowestBytesPerSecond = 32 * 1024;
  return std::chrono::minutes(2) + std::chrono::seconds(file_size / kSlowestBytesPerSecond);
}

std::string file_address(std::string_view base_address, const ModelInfo& model, const ModelFile& file) {
  while (base_address.ends_with('/')) base_address.remove_suffix(1);
  return fmt::format("{}/{}/resolve/{}/{}", base_address, model.repo, model.revision, file.name);
}

struct FileDownload {
  const http::Client& client;
  const std::string& base_address;
  const ModelInfo& model;
  DownloadProgress& progress;
  std::uint64_t& done;
  std::uint64_t total;
};

// One file not yet complete on disk: fetched into "<name>.part", verified, renamed.
Status fetch_file(FileDownload& download, const ModelFile& file, const fs::path& folder) {
  // A file that cannot be verified is never installed, so it is not fetched either.
  if (!is_pinned(download.model, file)) return fail(std::string(kDownloadMismatch));

  const fs::path part_path = folder / (file.name + ".part");
  runtime::FileWriter part;
  Sha256 digest;
  std::uint64_t received = 0;
  bool oversized = false;
  http::StreamHandler handler{
      [&](long status) -> Status {
        if (status >= 400) return fail(fmt::format("the model hub answered {} for {}", status, file.name));
        return part.create(part_path, 0644);
      },
      [&](std::string_view piece) -> Status {
        // A body longer than the file cannot match its digest: stop before it fills the disk.
        if (piece.size() > file.size - received) {
          oversized = true;
          return fail(std::string(kDownloadMismatch));
        }
        digest.add(piece);
        if (Status written = part.write(piece); !written) return written;
        received += piece.size();
        download.done += piece.size();
        emit_download_progress(download.progress, std::min(download.done, download.total), download.total);
        return {};
      },
  };
  http::Request request{"GET", file_address(download.base_address, download.model, file)};
  request.total_timeout = transfer_bound(file.size);
  auto status = download.client.stream(request, handler);
  if (!status) {
    if (oversized) {
      (void)part.finish();
      std::error_code ignored;
      fs::remove(part_path, ignored);
    }
    return fail(status.take_error());
  }
  if (Status finished = part.finish(); !finished) return finished;
  if (digest.hex() != file.sha256) {
    std::error_code ignored;
    fs::remove(part_path, ignored);
    return fail(std::string(kDownloadMismatch));
  }
  std::error_code error;
  fs::rename(part_path, folder / file.name, error);
  if (error) return fail(error.message());
  return {};
}

Status fetch_missing_files(const http::Client& client, const ModelInfo& model, const DownloadSetup& setup,
                           DownloadProgress& progress) {
  const fs::path folder = model_dir(setup.data_folder, model.id);
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) return fail(error.message());

  std::uint64_t done = 0;
  FileDownload download{client, setup.hub.base_address, model, progress, done, total_bytes(model)};
  for (const ModelFile& file : model.files) {
    std::error_code missing;
    if (fs::file_size(folder / file.name, missing) == file.size && !missing) {
      done += file.size;
      emit_download_progress(progress, done, download.total);
      continue;
    }
    if (Status fetched = fetch_file(download, file, folder); !fetched) return fetched;
  }
  return {};
}

}  // namespace

Status download_model(const ModelInfo& model, const DownloadSetup& setup) {
  DownloadClaim claim(model.id);
  if (!claim.claimed()) return fail(std::string(kAlreadyDownloading));
  DownloadProgress progress{model.id, setup.progress};
  // The hub answers a file request with a redirect to its content host; the digest, not
  // the host, vouches for the file.
  http::Options options = setup.http;
  options.https_redirects_to_other_hosts = true;
  auto client = http::Client::create(std::move(options));
  if (!client) {
    runtime::log(fmt::format("on-device model {}: download failed: {}", model.id, client.error()));
    return fail(std::string(kDownloadFailed));
  }

  Status outcome = fetch_missing_files(**client, model, setup, progress);
  if (outcome) {
    runtime::log(fmt::format("on-device model {}: downloaded", model.id));
    return outcome;
  }
  // The log keeps the cause; the user reads one of the interface's sentences, not the
  // network library's words.
  const std::string cause = outcome.error();
  runtime::log(fmt::format("on-device model {}: download failed: {}", model.id, cause));
  return fail(std::string(cause == kDownloadMismatch ? kDownloadMismatch : kDownloadFailed));
}

Status local_download(std::string_view id, const DownloadSetup& setup) {
  const ModelInfo* model = find_model(id);
  if (model == nullptr) return fail(std::string("Unknown model"));
  return download_model(pinned(*model, setup.hub), setup);
}

}  // namespace tirnel::local
