#include "local/model_cache.h"

#include <chrono>

#include <fmt/format.h>

#include "runtime/log.h"

namespace tirnel::local {
namespace {

using namespace std::chrono_literals;
constexpr auto kCheckEvery = 60s;
constexpr auto kIdleLimit = 600s;

}  // namespace

ModelCache::ModelCache(ModelLoader loader) : loader_(std::move(loader)) {}

ModelCache::~ModelCache() {
  {
    std::lock_guard lock(ticker_->mutex);
    ticker_->stopping = true;
  }
  ticker_->changed.notify_all();
  if (unloader_) unloader_->join();
}

ModelCache::Lease::~Lease() {
  if (cache_ == nullptr) return;
  // Let go of the model first, so that a model the cache no longer holds is gone, its files
  // unmapped, by the time a clear() waiting for the leases goes on.
  model_.reset();
  cache_->end_lease();
}

void ModelCache::end_lease() {
  {
    std::lock_guard lock(mutex_);
    --leases_;
  }
  leases_changed_.notify_all();
}

runtime::Result<ModelCache::Lease> ModelCache::use(const std::filesystem::path& data_folder, const ModelInfo& model) {
  std::unique_lock lock(mutex_);
  leases_changed_.wait(lock, [this] { return clearing_ == 0; });
  if (!model_ || model_->id != model.id) {
    auto loaded = load(data_folder, model);
    if (!loaded) return runtime::fail(loaded.take_error());
    model_ = std::move(*loaded);
  }
  last_use_ = runtime::clock().steady_now();
  ++leases_;
  return Lease(*this, model_);
}

void ModelCache::preload(const std::filesystem::path& data_folder, std::string_view id) {
  const ModelInfo* model = find_model(id);
  if (model == nullptr || !model_installed(data_folder, *model)) return;
  std::lock_guard lock(mutex_);
  if (model_ && model_->id == id) {
    last_use_ = runtime::clock().steady_now();
    return;
  }
  auto loaded = load(data_folder, *model);
  model_.reset();
  if (loaded) model_ = std::move(*loaded);
}

void ModelCache::clear() {
  std::unique_lock lock(mutex_);
  ++clearing_;
  leases_changed_.wait(lock, [this] { return leases_ == 0; });
  model_.reset();
  --clearing_;
  lock.unlock();
  leases_changed_.notify_all();
}

std::optional<CachedModel> ModelCache::cached() const {
  std::lock_guard lock(mutex_);
  if (!model_) return std::nullopt;
  return CachedModel{model_->id, last_use_};
}

runtime::Result<std::shared_ptr<const LoadedModel>> ModelCache::load(const std::filesystem::path& data_folder,
                                                                     const ModelInfo& model) {
  auto loaded = loader_(data_folder, model);
  if (!loaded) return runtime::fail(loaded.take_error());
  loaded->id = model.id;
  last_use_ = runtime::clock().steady_now();
  if (!unloader_running_.exchange(true)) start_unloader();
  return std::make_shared<const LoadedModel>(std::move(*loaded));
}

void ModelCache::start_unloader() {
  // A previous unloader cleared the flag as its last act under the lock: it is ending.
  if (unloader_) unloader_->join();
  auto started = runtime::spawn_thread({}, [this] { unload_idle(); });
  if (!started) {
    // The model stays loaded; the next load tries again to start an unloader.
    unloader_running_ = false;
    runtime::log(fmt::format("on-device model: idle unloader not started: {}", started.error().chain()));
    return;
  }
  unloader_.emplace(std::move(*started));
}

bool ModelCache::wait_a_minute() {
  auto ticker = ticker_;
  std::unique_lock lock(ticker->mutex);
  const auto before = ticker->ticks;
  // The timer holds the ticker, not the cache, so it may fire after the cache is gone.
  auto timer = runtime::clock().schedule_after(kCheckEvery, [ticker] {
    std::lock_guard fired(ticker->mutex);
    ++ticker->ticks;
    ticker->changed.notify_all();
  });
  ticker->changed.wait(lock, [&] { return ticker->ticks != before || ticker->stopping; });
  if (!ticker->stopping) return true;
  lock.unlock();
  runtime::clock().cancel(timer);
  return false;
}

void ModelCache::unload_idle() {
  for (;;) {
    if (!wait_a_minute()) return;
    std::lock_guard lock(mutex_);
    const bool idle = model_ && leases_ == 0 &&
                      std::chrono::floor<std::chrono::seconds>(runtime::clock().steady_now() - last_use_) >= kIdleLimit;
    if (model_ && !idle) continue;
    if (model_) {
      model_.reset();
      runtime::log("private mode: on-device model unloaded after 10 minutes unused");
    }
    unloader_running_ = false;
    return;
  }
}

}  // namespace tirnel::local
