#pragma once
// The one loaded speech model of the process. Loading takes seconds and hundreds of
// megabytes, so the model is kept between recognitions, loaded ahead of use when a
// recording starts, and released after ten minutes without use by an idle unloader.
// A loaded model is never changed, so recognitions share it: each holds a lease for its
// run, and the model is released only while no lease is out.

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "local/models.h"
#include "local/speech_networks.h"
#include "local/tokenizer.h"
#include "local/whisper_config.h"
#include "runtime/clock.h"
#include "runtime/error.h"
#include "runtime/thread.h"

namespace tirnel::local {

// Everything read from a model's files. Read-only once loaded: a recognition keeps what it
// changes in a state of its own (networks->new_state()).
struct LoadedModel {
  std::string id;  // the table's id
  WhisperConfig config;
  std::shared_ptr<const Tokenizer> tokenizer;
  std::vector<float> filterbank;  // config.num_mel_bins rows (mel.h)
  std::unique_ptr<const SpeechNetworks> networks;
};

// Builds a model from its files in the data folder, or says why it cannot.
using ModelLoader =
    std::function<runtime::Result<LoadedModel>(const std::filesystem::path& data_folder, const ModelInfo& model)>;

// What the cache holds, for display and checks.
struct CachedModel {
  std::string id;
  runtime::SteadyTime last_use;
};

class ModelCache {
 public:
  explicit ModelCache(ModelLoader loader);
  // Stops a running unloader.
  ~ModelCache();
  ModelCache(const ModelCache&) = delete;
  ModelCache& operator=(const ModelCache&) = delete;

  // One recognition's hold on a model: while any lease is out, the cache releases nothing.
  // A model that the cache has let go for another lives on until its last lease ends.
  class Lease {
   public:
    Lease(Lease&& other) noexcept
        : cache_(std::exchange(other.cache_, nullptr)), model_(std::move(other.model_)) {}
    Lease& operator=(Lease&&) = delete;
    ~Lease();

    const LoadedModel& model() const { return *model_; }

   private:
    friend class ModelCache;
    Lease(ModelCache& cache, std::shared_ptr<const LoadedModel> model) : cache_(&cache), model_(std::move(model)) {}
    ModelCache* cache_;
    std::shared_ptr<const LoadedModel> model_;
  };

  // For a recognition: the cached model when it is `model`, else `model` loaded in its
  // place (the old one is released only once the new one has loaded; a failed load
  // gives the loader's error and leaves the cache as it was). Stamps the time of use.
  runtime::Result<Lease> use(const std::filesystem::path& data_folder, const ModelInfo& model);

  // Loads the installed model `id` ahead of use, or stamps it when it is cached. A
  // failed load leaves the cache empty. Never reports anything.
  void preload(const std::filesystem::path& data_folder, std::string_view id);

  // Releases the cached model, whichever it is, once no lease is out; new leases wait
  // until it is done.
  void clear();

  std::optional<CachedModel> cached() const;
  bool unloader_running() const { return unloader_running_.load(); }

 private:
  // Called with the lock held. Starts the idle unloader after a successful load.
  runtime::Result<std::shared_ptr<const LoadedModel>> load(const std::filesystem::path& data_folder,
                                                           const ModelInfo& model);
  void end_lease();
  void start_unloader();
  void unload_idle();

  // The minute between the unloader's checks, on the process clock; stoppable so the
  // cache can be destroyed while its unloader waits.
  struct Ticker {
    std::mutex mutex;
    std::condition_variable changed;
    unsigned long ticks = 0;
    bool stopping = false;
  };
  bool wait_a_minute();

  ModelLoader loader_;
  mutable std::mutex mutex_;
  std::condition_variable leases_changed_;
  std::shared_ptr<const LoadedModel> model_;
  runtime::SteadyTime last_use_{};
  std::size_t leases_ = 0;    // out, on this model or on one let go
  std::size_t clearing_ = 0;  // clear() calls waiting for the leases to end
  std::atomic<bool> unloader_running_{false};
  std::optional<runtime::Thread> unloader_;  // the latest unloader, running or ended
  std::shared_ptr<Ticker> ticker_ = std::make_shared<Ticker>();
};

}  // namespace tirnel::local
