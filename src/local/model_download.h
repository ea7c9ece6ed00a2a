#pragma once
// Fetching a model's files from the model hub into its folder, each checked against
// its SHA-256 digest before it gets its final name.

#include <filesystem>
#include <string_view>

#include "http/client.h"
#include "local/download_progress.h"
#include "local/model_hub_settings.h"
#include "local/models.h"
#include "runtime/error.h"

namespace tirnel::local {

inline constexpr const char* kDownloadFailed = "Couldn't download the speech model";
inline constexpr const char* kDownloadMismatch = "The downloaded speech model didn't match. Try again.";
inline constexpr const char* kAlreadyDownloading = "This speech model is already downloading.";

struct DownloadSetup {
  std::filesystem::path data_folder;
  ModelHubSettings hub;
  ProgressSink progress;
  http::Options http;  // the download's own client; its time-outs
};

// Downloads the files of `model` (its pins as given) that are missing or of the wrong
// length, from the setup's hub. Blocking: run it on the pool for blocking work. Writes
// the outcome to the log. Only one download per model id runs at a time.
runtime::Status download_model(const ModelInfo& model, const DownloadSetup& setup);

// The body of the command `local_download`: the table's entry `id` with the hub
// settings' pins, downloaded from the settings' hub.
runtime::Status local_download(std::string_view id, const DownloadSetup& setup);

}  // namespace tirnel::local
