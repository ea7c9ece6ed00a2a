#include "local/model_cache.h"

#include <gtest/gtest.h>

#include <future>
#include <map>
#include <vector>

#include "local/model_removal.h"
#include "runtime/virtual_clock.h"
#include "support/eventually.h"
#include "support/process_log.h"
#include "support/temp_dir.h"
#include "tiny_model.h"

namespace tirnel::local {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const char* const kUnloadedLine = "private mode: on-device model unloaded after 10 minutes unused\n";

class ModelCacheTest : public ::testing::Test {
 protected:
  void install(std::string_view id) { test_models::install_sparse_model(data_.path(), id); }

  bool use(std::string_view id) { return cache_.use(data_.path(), *find_model(id)).ok(); }
  std::string cached_id() const { return cache_.cached() ? cache_.cached()->id : "(empty)"; }

  // Lets the unloader reach its wait, moves the clock on by `step`, and waits until the
  // unloader has made the check that fell due.
  void check_after(runtime::Duration step) {
    ASSERT_TRUE(clock_.wait_for_pending(1));
    clock_.advance(step);
    testing::eventually([&] { return clock_.pending() > 0 || !cache_.unloader_running(); });
  }
  void pass_minutes(int minutes) {
    for (int i = 0; i < minutes; ++i) check_after(60s);
  }

  runtime::VirtualClock clock_;
  runtime::ScopedClock scoped_{clock_};
  testing::TempDir data_;
  std::vector<std::string> loads_;
  std::map<std::string, std::string> failures_;
  ModelCache cache_{[this](const fs::path& folder, const ModelInfo& model) -> runtime::Result<LoadedModel> {
    EXPECT_EQ(folder, data_.path());
    loads_.push_back(model.id);
    auto failure = failures_.find(model.id);
    if (failure != failures_.end()) return runtime::fail(failure->second);
    return LoadedModel{model.id};
  }};
};

TEST_F(ModelCacheTest, LoadsOnlyWhenEmptyOrHoldingTheOtherModel) {
  EXPECT_TRUE(use("base"));
  EXPECT_TRUE(use("base"));
  EXPECT_EQ(loads_, std::vector<std::string>{"base"});
  EXPECT_TRUE(use("small"));
  EXPECT_EQ(loads_, (std::vector<std::string>{"base", "small"}));
  EXPECT_EQ(cached_id(), "small");
}

TEST_F(ModelCacheTest, AFailedLoadForARecognitionKeepsTheCachedModel) {
  ASSERT_TRUE(use("base"));
  failures_["small"] = "tensor model.encoder.conv1.weight missing";
  auto lease = cache_.use(data_.path(), *find_model("small"));
  ASSERT_FALSE(lease.ok());
  EXPECT_EQ(lease.error(), "tensor model.encoder.conv1.weight missing");
  EXPECT_EQ(cached_id(), "base");
}

TEST_F(ModelCacheTest, EveryUseStampsTheTimeOfLastUse) {
  ASSERT_TRUE(use("base"));
  clock_.advance(5s);
  ASSERT_TRUE(use("base"));
  EXPECT_EQ(cache_.cached()->last_use, clock_.steady_now());
}

TEST_F(ModelCacheTest, ALeaseHoldsTheCacheUntilTheRecognitionEnds) {
  install("base");
  auto lease = cache_.use(data_.path(), *find_model("base"));
  ASSERT_TRUE(lease.ok());
  auto removal = std::async(std::launch::async, [this] { return local_remove(cache_, data_.path(), "base"); });
  EXPECT_EQ(removal.wait_for(50ms), std::future_status::timeout);
  EXPECT_TRUE(fs::exists(model_dir(data_.path(), "base")));
  { auto ended = std::move(*lease); }
  EXPECT_TRUE(removal.get().ok());
  EXPECT_FALSE(fs::exists(model_dir(data_.path(), "base")));
  EXPECT_EQ(cached_id(), "(empty)");
}

TEST_F(ModelCacheTest, RecognitionsOnOneModelHoldItAtTheSameTime) {
  // Declared first, so that a second lease stuck behind the first is waited for only after
  // the first has ended.
  std::future<runtime::Result<ModelCache::Lease>> second;
  auto first = cache_.use(data_.path(), *find_model("base"));
  ASSERT_TRUE(first.ok());
  second = std::async(std::launch::async, [this] { return cache_.use(data_.path(), *find_model("base")); });
  ASSERT_EQ(second.wait_for(10s), std::future_status::ready);
  auto lease = second.get();
  ASSERT_TRUE(lease.ok());
  EXPECT_EQ(&lease->model(), &first->model());
  EXPECT_EQ(loads_, std::vector<std::string>{"base"});
}

TEST_F(ModelCacheTest, AModelLetGoForAnotherLivesOnUntilItsRecognitionEnds) {
  install("base");
  auto old = cache_.use(data_.path(), *find_model("base"));
  ASSERT_TRUE(old.ok());
  ASSERT_TRUE(use("small"));
  EXPECT_EQ(cached_id(), "small");
  EXPECT_EQ(old->model().id, "base");
  // Its files are still in use: a removal waits for the recognition as well.
  auto removal = std::async(std::launch::async, [this] { return local_remove(cache_, data_.path(), "base"); });
  EXPECT_EQ(removal.wait_for(50ms), std::future_status::timeout);
  { auto ended = std::move(*old); }
  EXPECT_TRUE(removal.get().ok());
  EXPECT_EQ(cached_id(), "(empty)");
}

TEST_F(ModelCacheTest, PreloadLoadsOnlyAnInstalledTableModel) {
  cache_.preload(data_.path(), "tiny");
  cache_.preload(data_.path(), "small");  // not installed
  EXPECT_TRUE(loads_.empty());
  install("small");
  cache_.preload(data_.path(), "small");
  EXPECT_EQ(loads_, std::vector<std::string>{"small"});
  clock_.advance(30s);
  cache_.preload(data_.path(), "small");  // already cached: stamped, not loaded again
  EXPECT_EQ(loads_, std::vector<std::string>{"small"});
  EXPECT_EQ(cache_.cached()->last_use, clock_.steady_now());
}

TEST_F(ModelCacheTest, AFailedPreloadLeavesTheCacheEmptyAndSaysNothing) {
  install("small");
  ASSERT_TRUE(use("base"));
  failures_["small"] = "model.safetensors: invalid header";
  testing::LogWatch log;
  cache_.preload(data_.path(), "small");
  EXPECT_EQ(cached_id(), "(empty)");
  EXPECT_EQ(log.new_lines(), "");
}

TEST_F(ModelCacheTest, TheUnloaderReleasesAModelAfterTenWholeMinutesUnused) {
  ASSERT_TRUE(use("base"));  // loaded at 0:00, the unloader checks at every full minute
  ASSERT_TRUE(clock_.wait_for_pending(1));
  clock_.advance(1s);
  ASSERT_TRUE(use("base"));  // last used at 0:01
  testing::LogWatch log;
  check_after(59s);
  pass_minutes(9);           // the check at 10:00 finds it 9:59 unused
  EXPECT_EQ(cached_id(), "base");
  EXPECT_TRUE(cache_.unloader_running());
  pass_minutes(1);           // 10:59 unused
  EXPECT_EQ(cached_id(), "(empty)");
  EXPECT_FALSE(cache_.unloader_running());
  EXPECT_EQ(log.new_lines().substr(18), kUnloadedLine);
}

TEST_F(ModelCacheTest, TheUnloaderReleasesNothingWhileARecognitionRuns) {
  auto lease = cache_.use(data_.path(), *find_model("base"));
  ASSERT_TRUE(lease.ok());
  pass_minutes(11);
  EXPECT_EQ(cached_id(), "base");
  { auto ended = std::move(*lease); }
  pass_minutes(1);
  EXPECT_EQ(cached_id(), "(empty)");
}

TEST_F(ModelCacheTest, OneUnloaderWatchesWhicheverModelIsLoaded) {
  ASSERT_TRUE(use("base"));
  ASSERT_TRUE(clock_.wait_for_pending(1));
  ASSERT_TRUE(use("small"));
  ASSERT_TRUE(use("base"));
  EXPECT_EQ(clock_.pending(), 1u);  // a second unloader would wait beside the first
  pass_minutes(10);
  EXPECT_EQ(cached_id(), "(empty)");
}

TEST_F(ModelCacheTest, AnUnloaderThatFindsTheCacheEmptiedEndsQuietlyAndALoadStartsAnother) {
  ASSERT_TRUE(use("base"));
  ASSERT_TRUE(local_remove(cache_, data_.path(), "small").ok());  // empties the cache, whichever model
  EXPECT_EQ(cached_id(), "(empty)");
  testing::LogWatch log;
  pass_minutes(1);
  EXPECT_FALSE(cache_.unloader_running());
  EXPECT_EQ(log.new_lines(), "");

  ASSERT_TRUE(use("base"));
  EXPECT_TRUE(cache_.unloader_running());
  pass_minutes(10);
  EXPECT_EQ(cached_id(), "(empty)");
  EXPECT_EQ(log.new_lines().substr(18), kUnloadedLine);
}

TEST_F(ModelCacheTest, AFailedLoadStartsNoUnloader) {
  failures_["base"] = "no weights";
  EXPECT_FALSE(use("base"));
  EXPECT_FALSE(cache_.unloader_running());
  EXPECT_EQ(clock_.pending(), 0u);
}

TEST(ModelRemoval, DeletesTheFolderAndEmptiesTheCache) {
  testing::TempDir data;
  ModelCache cache([](const fs::path&, const ModelInfo& model) -> runtime::Result<LoadedModel> {
    return LoadedModel{model.id};
  });
  ASSERT_TRUE(cache.use(data.path(), *find_model("base")).ok());
  fs::create_directories(model_dir(data.path(), "small"));
  fs::create_directories(model_dir(data.path(), "base"));
  testing::write_file(model_dir(data.path(), "small") / "model.safetensors.part", "partial");

  EXPECT_TRUE(local_remove(cache, data.path(), "small").ok());
  EXPECT_FALSE(fs::exists(model_dir(data.path(), "small")));
  EXPECT_TRUE(fs::exists(model_dir(data.path(), "base")));
  EXPECT_FALSE(cache.cached().has_value());

  EXPECT_TRUE(local_remove(cache, data.path(), "small").ok());  // never downloaded: fine
  auto unknown = local_remove(cache, data.path(), "Base");
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error(), "Unknown model");
}

}  // namespace
}  // namespace tirnel::local
