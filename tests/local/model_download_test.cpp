#include "local/model_download.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <future>
#include <map>
#include <vector>

#include <fmt/format.h>

#include "peers/model_hub.h"
#include "peers/secure_server.h"
#include "runtime/virtual_clock.h"
#include "support/eventually.h"
#include "support/process_log.h"
#include "support/temp_dir.h"

namespace tirnel::local {
namespace {

namespace fs = std::filesystem;
using peers::HubAnswer;
using peers::ModelHub;
using testing::read_file;
using testing::write_file;

std::string sha256_hex(const std::string& content) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(content.data(), content.size(), digest, &length, EVP_sha256(), nullptr);
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) hex += fmt::format("{:02x}", digest[i]);
  return hex;
}

std::string bytes(std::size_t size, unsigned seed) {
  std::string text(size, '\0');
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>((i * 31 + seed + i / 97) & 0xff);
  return text;
}

const std::string kRevision = "0123456789abcdef0123456789abcdef01234567";

// A model of the table's shape with tiny files and their real digests, served by a local hub.
class ModelDownload : public ::testing::Test {
 protected:
  ModelDownload() {
    contents_ = {{"config.json", R"({"num_mel_bins": 80})"},
                 {"tokenizer.json", bytes(5'000, 1)},
                 {"model.safetensors", bytes(300'000, 2)}};
    model_ = {"base", "Fast", "openai/whisper-base", kRevision, {}};
    for (const char* name : {"config.json", "tokenizer.json", "model.safetensors"}) {
      model_.files.push_back({name, sha256_hex(contents_[name]), contents_[name].size()});
      hub_.serve(path(name), contents_[name]);
    }
    setup_.data_folder = data_ / "data";
    setup_.hub.base_address = hub_.base_address() + "/";
    setup_.progress = [this](const nlohmann::ordered_json& payload) { events_.push_back(payload); };
  }

  static std::string path(const std::string& name) {
    return "/openai/whisper-base/resolve/" + kRevision + "/" + name;
  }
  fs::path folder() const { return model_dir(setup_.data_folder, "base"); }
  std::uint64_t total() const { return total_bytes(model_); }

  void expect_complete(const std::string& name) {
    EXPECT_EQ(read_file(folder() / name), contents_[name]) << name;
    EXPECT_FALSE(fs::exists(folder() / (name + ".part"))) << name;
  }

  runtime::VirtualClock clock_;
  runtime::ScopedClock scoped_{clock_};
  testing::TempDir data_;
  ModelHub hub_;
  std::map<std::string, std::string> contents_;
  ModelInfo model_;
  DownloadSetup setup_;
  std::vector<nlohmann::ordered_json> events_;
};

TEST_F(ModelDownload, FetchesVerifiesAndNamesEveryFile) {
  testing::LogWatch log;
  auto outcome = download_model(model_, setup_);
  ASSERT_TRUE(outcome.ok()) << outcome.error();
  for (const auto& file : model_.files) {
    expect_complete(file.name);
    EXPECT_EQ(hub_.requests(path(file.name)), 1u);
  }
  EXPECT_TRUE(model_installed(setup_.data_folder, model_));
  ASSERT_FALSE(events_.empty());
  EXPECT_EQ(events_.back().dump(), fmt::format(R"({{"id":"base","done":{0},"total":{0}}})", total()));
  EXPECT_EQ(log.new_lines().substr(18), "on-device model base: downloaded\n");
}

TEST_F(ModelDownload, ANotFoundFileKeepsTheEarlierOnesAndARetryFetchesOnlyIt) {
  hub_.answer(path("model.safetensors"), HubAnswer{404, "Entry not found"});
  testing::LogWatch log;
  auto failed = download_model(model_, setup_);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "Couldn't download the speech model");
  EXPECT_EQ(log.new_lines().substr(18), "on-device model base: download failed: the model hub answered 404 for model.safetensors\n");
  expect_complete("config.json");
  expect_complete("tokenizer.json");
  EXPECT_FALSE(fs::exists(folder() / "model.safetensors"));
  EXPECT_FALSE(fs::exists(folder() / "model.safetensors.part"));  // no body was written

  hub_.serve(path("model.safetensors"), contents_["model.safetensors"]);
  ASSERT_TRUE(download_model(model_, setup_).ok());
  EXPECT_EQ(hub_.requests(path("config.json")), 1u);
  EXPECT_EQ(hub_.requests(path("tokenizer.json")), 1u);
  EXPECT_EQ(hub_.requests(path("model.safetensors")), 2u);
  expect_complete("model.safetensors");
}

TEST_F(ModelDownload, ADroppedConnectionLeavesThePartFileAndTheNextRunStartsAfresh) {
  hub_.answer(path("model.safetensors"), HubAnswer{200, contents_["model.safetensors"], 120'000});
  testing::LogWatch log;
  auto failed = download_model(model_, setup_);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "Couldn't download the speech model");
  EXPECT_EQ(log.new_lines().substr(18).rfind("on-device model base: download failed: Transferred a partial file", 0), 0u);
  EXPECT_EQ(read_file(folder() / "model.safetensors.part"), contents_["model.safetensors"].substr(0, 120'000));
  EXPECT_FALSE(fs::exists(folder() / "model.safetensors"));

  hub_.serve(path("model.safetensors"), contents_["model.safetensors"]);
  ASSERT_TRUE(download_model(model_, setup_).ok());
  expect_complete("model.safetensors");
}

TEST_F(ModelDownload, ABodyThatDoesNotMatchItsDigestIsDeleted) {
  std::string wrong = contents_["model.safetensors"];
  wrong[1'000] ^= 1;
  hub_.serve(path("model.safetensors"), wrong);
  auto failed = download_model(model_, setup_);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "The downloaded speech model didn't match. Try again.");
  EXPECT_FALSE(fs::exists(folder() / "model.safetensors"));
  EXPECT_FALSE(fs::exists(folder() / "model.safetensors.part"));
  EXPECT_FALSE(model_installed(setup_.data_folder, model_));
}

TEST_F(ModelDownload, ABodyLongerThanTheFileIsCutOffAtItsSize) {
  // The hub holds back all but one byte past the size: only a download that stops at
  // the size comes back before the rest is released.
  const std::size_t size = contents_["model.safetensors"].size();
  hub_.answer(path("model.safetensors"),
              HubAnswer{200, contents_["model.safetensors"] + bytes(4'000'000, 3), HubAnswer::kWhole, size + 1});
  auto outcome = std::async(std::launch::async, [this] { return download_model(model_, setup_); });
  const bool returned = outcome.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  hub_.release_stall();
  ASSERT_TRUE(returned);
  auto failed = outcome.get();
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "The downloaded speech model didn't match. Try again.");
  EXPECT_FALSE(fs::exists(folder() / "model.safetensors"));
  EXPECT_FALSE(fs::exists(folder() / "model.safetensors.part"));
  for (const auto& event : events_) EXPECT_LE(event["done"].get<std::uint64_t>(), total());
}

TEST_F(ModelDownload, CompleteFilesAreKeptUnreadAndOnlyOneEventIsSent) {
  fs::create_directories(folder());
  for (const auto& file : model_.files) write_file(folder() / file.name, std::string(file.size, 'x'));
  testing::LogWatch log;
  ASSERT_TRUE(download_model(model_, setup_).ok());
  EXPECT_EQ(hub_.total_requests(), 0u);
  ASSERT_EQ(events_.size(), 1u);
  EXPECT_EQ(events_[0].dump(), fmt::format(R"({{"id":"base","done":{0},"total":{0}}})", total()));
  EXPECT_EQ(log.new_lines().substr(18), "on-device model base: downloaded\n");
  EXPECT_EQ(read_file(folder() / "config.json"), std::string(model_.files[0].size, 'x'));
}

TEST_F(ModelDownload, AFileOfTheWrongLengthIsFetchedAgain) {
  fs::create_directories(folder());
  for (const auto& file : model_.files) write_file(folder() / file.name, contents_[file.name]);
  write_file(folder() / "model.safetensors", contents_["model.safetensors"].substr(1));
  ASSERT_TRUE(download_model(model_, setup_).ok());
  EXPECT_EQ(hub_.total_requests(), 1u);
  expect_complete("model.safetensors");
}

TEST_F(ModelDownload, AFileWithoutAKnownDigestIsRefusedWithoutARequest) {
  model_.files[2].sha256.clear();
  testing::LogWatch log;
  auto failed = download_model(model_, setup_);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "The downloaded speech model didn't match. Try again.");
  EXPECT_EQ(hub_.requests(path("model.safetensors")), 0u);
  EXPECT_FALSE(fs::exists(folder() / "model.safetensors"));
  EXPECT_EQ(log.new_lines().substr(18),
            "on-device model base: download failed: The downloaded speech model didn't match. Try again.\n");
}

TEST_F(ModelDownload, AnUnreachableHubGivesTheInterfacesSentenceAndLogsTheCause) {
  setup_.hub.base_address = "http://tirnel-no-such-host.invalid";
  testing::LogWatch log;
  auto failed = download_model(model_, setup_);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "Couldn't download the speech model");
  const std::string line = log.new_lines().substr(18);
  EXPECT_TRUE(line.starts_with("on-device model base: download failed: ")) << line;
  EXPECT_NE(line.find("tirnel-no-such-host.invalid"), std::string::npos) << line;
}

TEST_F(ModelDownload, TheCommandRefusesAnUnknownIdAndUsesTheTablesPins) {
  testing::LogWatch log;
  auto unknown = local_download("tiny", setup_);
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error(), "Unknown model");
  EXPECT_EQ(log.new_lines(), "");
  EXPECT_TRUE(events_.empty());
  EXPECT_FALSE(fs::exists(setup_.data_folder));

  // Without pins of the settings the table's revision is asked for (this hub has none of it).
  auto from_table = local_download("base", setup_);
  ASSERT_FALSE(from_table.ok());
  EXPECT_EQ(from_table.error(), "Couldn't download the speech model");
  EXPECT_EQ(hub_.requests("/openai/whisper-base/resolve/e37978b90ca9030d5170a5c07aadb050351a65bb/config.json"), 1u);
  EXPECT_EQ(hub_.total_requests(), 1u);
}

// The hub sends every file request on to its content host, under another name.
TEST_F(ModelDownload, FollowsTheHubsHttpsRedirectToItsContentHost) {
  peers::SecureServer content;
  const std::string content_address =
      "https://localhost" + content.base_address().substr(content.base_address().rfind(':'));
  peers::SecureServer secure_hub;
  for (const auto& file : model_.files) {
    content.serve("/blobs/" + file.sha256, contents_[file.name]);
    secure_hub.redirect(path(file.name), content_address + "/blobs/" + file.sha256);
  }
  setup_.hub.base_address = secure_hub.base_address();
  setup_.http.trusted_certificates = secure_hub.certificate() + content.certificate();

  auto outcome = download_model(model_, setup_);
  ASSERT_TRUE(outcome.ok()) << outcome.error();
  for (const auto& file : model_.files) expect_complete(file.name);
}

TEST_F(ModelDownload, TheCommandFetchesWithThePinsOfTheHubSettings) {
  ModelPins pins{kRevision, {}};
  for (const auto& file : model_.files) pins.sha256[file.name] = file.sha256;
  setup_.hub.models["base"] = pins;
  auto outcome = local_download("base", setup_);
  ASSERT_TRUE(outcome.ok()) << outcome.error();
  for (const auto& file : model_.files) expect_complete(file.name);
  EXPECT_EQ(hub_.total_requests(), 3u);
}

TEST_F(ModelDownload, ASecondDownloadOfTheSameModelIsRefusedWhileOneRuns) {
  hub_.answer(path("model.safetensors"), HubAnswer{200, contents_["model.safetensors"], HubAnswer::kWhole, 1'000});
  auto first = std::async(std::launch::async, [this] { return download_model(model_, setup_); });
  ASSERT_TRUE(hub_.wait_for_stall());
  auto second = download_model(model_, setup_);
  hub_.release_stall();
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error(), "This speech model is already downloading.");
  auto outcome = first.get();
  ASSERT_TRUE(outcome.ok()) << outcome.error();
  expect_complete("model.safetensors");
  EXPECT_TRUE(download_model(model_, setup_).ok());  // the claim ends with the download
}

// A hub that sends a byte every few seconds never falls idle: the file's size bounds its time,
// and the model can be asked for again once that has passed.
TEST_F(ModelDownload, AHubThatTricklesIsGivenUpAfterATimeForTheFilesSizeAndCanBeAskedAgain) {
  DownloadSetup slow = setup_;
  std::future<runtime::Status> download;
  ModelHub trickling;  // gone before the download's end is waited for, should it hang
  for (const auto& [name, content] : contents_) trickling.serve(path(name), content);
  HubAnswer trickle{200, contents_["model.safetensors"]};
  trickle.drip_clock = &clock_;
  trickle.drip_every = std::chrono::seconds(5);
  trickling.answer(path("model.safetensors"), trickle);
  slow.hub.base_address = trickling.base_address();
  testing::LogWatch log;
  const runtime::SteadyTime started = clock_.steady_now();
  download = std::async(std::launch::async, [&] { return download_model(model_, slow); });
  const bool ended = tirnel::testing::eventually(
      [&] {
        if (download.wait_for(std::chrono::milliseconds(1)) == std::future_status::ready) return true;
        if (clock_.wait_for_pending(1, std::chrono::milliseconds(5))) clock_.advance(std::chrono::seconds(5));
        return false;
      },
      std::chrono::seconds(60));
  ASSERT_TRUE(ended) << "still downloading after " << (clock_.steady_now() - started) / std::chrono::seconds(1) << " s";
  const runtime::Status failed = download.get();
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "Couldn't download the speech model");
  // Two minutes and what 32 KiB a second need for the file. How far past it the download
  // notices depends on the processor, not on the program: the hub drips on at each of this
  // test's advances while the download's thread waits its turn, so the bound is read off the
  // sentence, and the clock only shows that it was not given up early.
  EXPECT_GE(clock_.steady_now() - started, std::chrono::seconds(120 + 300'000 / 32'768));
  EXPECT_NE(log.new_lines().find("download failed: Timeout was reached: the answer took longer than 129 seconds"),
            std::string::npos);

  const runtime::Status again = download_model(model_, setup_);
  ASSERT_TRUE(again.ok()) << again.error();
  expect_complete("model.safetensors");
}

TEST_F(ModelDownload, AFolderThatCannotBeMadeFailsAndLogsTheSystemsWords) {
  write_file(data_ / "data", "a file where the data folder should be");
  testing::LogWatch log;
  auto failed = download_model(model_, setup_);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "Couldn't download the speech model");
  const std::string line = log.new_lines();
  EXPECT_NE(line.find("download failed: Not a directory"), std::string::npos) << line;
  EXPECT_EQ(hub_.total_requests(), 0u);
}

}  // namespace
}  // namespace tirnel::local
