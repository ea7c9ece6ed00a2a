// The shell's updater: manifests, endpoint order, the answers' limits in size and time.

#include "shell/updater.h"

#include <gtest/gtest.h>

#include <future>

#include "main/shell_context.h"
#include "peers/update_server.h"
#include "runtime/virtual_clock.h"
#include "support/eventually.h"

namespace tirnel::shell {
namespace {

TEST(UpdateManifest, ReadsThePlatformEntryOrTheTopLevel) {
  struct Case {
    const char* manifest;
    const char* version;
    const char* url;
  };
  for (const Case& c : std::vector<Case>{
           {R"({"version":"1.2.3","platforms":{"linux-x86_64":{"url":"u","signature":"s"},
                "windows-x86_64":{"url":"w","signature":"t"}}})",
            "1.2.3", "u"},
           {R"({"name":"1.2.3","url":"top","signature":"s","notes":null,"other":[1]})", "1.2.3", "top"},
           {R"({"version":"1.2.3","name":"9.9.9","url":"top","signature":"s"})", "1.2.3", "top"},
       }) {
    auto release = read_manifest(c.manifest, "linux-x86_64");
    ASSERT_TRUE(release) << c.manifest << ": " << release.error().chain();
    EXPECT_EQ(release->version, c.version);
    EXPECT_EQ(release->url, c.url);
    EXPECT_EQ(release->signature, "s");
  }
}

TEST(UpdateManifest, RefusesWhatItCannotUse) {
  struct Case {
    const char* manifest;
    const char* error;
  };
  for (const Case& c : std::vector<Case>{
           {"not json", "the manifest is not a JSON object"},
           {"[]", "the manifest is not a JSON object"},
           {R"({"url":"u","signature":"s"})", "the manifest has no \"name\""},
           {R"({"version":"1.2","url":"u","signature":"s"})",
            "the manifest's version is unreadable: invalid version \"1.2\""},
           {R"({"version":3,"url":"u","signature":"s"})", "the manifest's \"version\" is not a text"},
           {R"({"version":"1.2.3","platforms":{"windows-x86_64":{"url":"w","signature":"t"}}})",
            "the manifest has no release for linux-x86_64"},
           {R"({"version":"1.2.3","platforms":[]})", "the manifest's \"platforms\" is not an object"},
           {R"({"version":"1.2.3","url":"u"})", "the manifest has no \"signature\""},
           {R"({"version":"1.2.3","url":"u","signature":"s","notes":5})", "the manifest's \"notes\" is not a text"},
       }) {
    auto release = read_manifest(c.manifest, "linux-x86_64");
    ASSERT_FALSE(release) << c.manifest;
    EXPECT_EQ(release.error().chain(), c.error) << c.manifest;
  }
}

TEST(UpdateManifest, EndpointsNameThisBuild) {
  EXPECT_EQ(endpoint_address("https://h/stable/{{target}}-{{arch}}.json"), "https://h/stable/linux-x86_64.json");
  EXPECT_EQ(endpoint_address("https://h/stable/latest.json"), "https://h/stable/latest.json");
}

using namespace std::chrono_literals;

class UpdaterEndpoints : public ::testing::Test {
 protected:
  runtime::Result<Updater, runtime::Error> updater() {
    context.plugins["updater"] = {{"endpoints", server.endpoints()}, {"pubkey", server.public_key_setting()}};
    return Updater::from_context(context);
  }
  std::string base() const { return server.endpoints()[1].substr(0, server.endpoints()[1].find("/stable")); }

  // Runs `work` on a thread of its own while the process clock moves on by `step` each
  // time the server waits for it, until the work ends.
  template <class Work>
  auto while_time_passes(runtime::Duration step, Work work) {
    auto outcome = std::async(std::launch::async, work);
    testing::eventually([&] {
      if (outcome.wait_for(1ms) == std::future_status::ready) return true;
      if (clock.wait_for_pending(1, 5ms)) clock.advance(step);
      return false;
    });
    EXPECT_EQ(outcome.wait_for(0s), std::future_status::ready);
    return outcome.get();
  }

  runtime::VirtualClock clock;
  runtime::ScopedClock use_clock{clock};
  peers::UpdateServer server;
  Context context = main::build_shell_context();
};

TEST_F(UpdaterEndpoints, TheSecondEndpointAnswersWhenTheFirstGivesNoManifest) {
  server.publish("0.3.0", "package", peers::UpdateServer::latest_manifest);
  for (unsigned status : {404u, 500u, 200u}) {
    server.answer_manifest(status, "no manifest here");
    auto found = updater()->check();
    ASSERT_TRUE(found) << status << ": " << found.error().chain();
    ASSERT_TRUE(found->has_value());
    EXPECT_EQ((*found)->release.version, "0.3.0");
    EXPECT_EQ((*found)->current_version, "0.2.31");
  }
  // The first readable manifest decides, even when it offers nothing new.
  server.publish("0.2.31", "package");
  auto found = updater()->check();
  ASSERT_TRUE(found);
  EXPECT_FALSE(found->has_value());
  EXPECT_EQ(server.hits(peers::UpdateServer::latest_manifest), 3u);
}

TEST_F(UpdaterEndpoints, WhenNoEndpointGivesAManifestEveryFailureIsNamed) {
  server.answer_manifest(200, "no manifest here");
  auto found = updater()->check();
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error().chain(),
            "no update endpoint gave a readable manifest: " + base() +
                "/stable/linux-x86_64.json: the manifest is not a JSON object; " + base() +
                "/stable/latest.json answered HTTP 404");
}

TEST_F(UpdaterEndpoints, AManifestLargerThanItsLimitIsRefused) {
  const std::string manifest = nlohmann::json{{"version", "0.4.0"}, {"url", "u"}, {"signature", "s"}}.dump();
  server.answer_manifest(200, manifest + std::string(max_manifest_bytes - manifest.size(), ' '));
  auto found = updater()->check();
  ASSERT_TRUE(found) << found.error().chain();
  ASSERT_TRUE(found->has_value());
  EXPECT_EQ((*found)->release.version, "0.4.0");

  server.answer_manifest(200, manifest + std::string(max_manifest_bytes + 1 - manifest.size(), ' '));
  found = updater()->check();
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error().chain(), "no update endpoint gave a readable manifest: " + base() +
                                       "/stable/linux-x86_64.json: the manifest is larger than 1048576 bytes; " +
                                       base() + "/stable/latest.json answered HTTP 404");
}

TEST_F(UpdaterEndpoints, AManifestThatTricklesInFailsAtItsDeadline) {
  server.trickle_manifest(clock, 20s);  // well within the idle time-out each time
  auto found = while_time_passes(20s, [&] { return updater()->check(); });
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error().chain(), "no update endpoint gave a readable manifest: " + base() +
                                       "/stable/linux-x86_64.json: Timeout was reached: the answer took longer than "
                                       "120 seconds; " +
                                       base() + "/stable/latest.json answered HTTP 404");
}

TEST_F(UpdaterEndpoints, APackageThatTricklesInFailsAtItsDeadline) {
  server.publish("0.3.0", "package");
  auto found = updater()->check();
  ASSERT_TRUE(found && found->has_value());
  server.trickle_package("0.3.0", clock, 30s);
  auto package = while_time_passes(30s, [&] { return updater()->download(**found); });
  ASSERT_FALSE(package);
  EXPECT_EQ(package.error().chain(),
            "the package of 0.3.0 could not be downloaded: Timeout was reached: the answer took longer than 3600 "
            "seconds");
}

TEST_F(UpdaterEndpoints, UnusableSettingsMakeNoUpdater) {
  struct Case {
    nlohmann::json settings;
    const char* error;
  };
  for (const Case& c : std::vector<Case>{
           {nlohmann::json::array(), "the updater is not configured"},
           {{{"pubkey", server.public_key_setting()}}, "the updater has no endpoints"},
           {{{"endpoints", nlohmann::json::array()}, {"pubkey", server.public_key_setting()}},
            "the updater has no endpoints"},
           {{{"endpoints", {1}}, {"pubkey", server.public_key_setting()}}, "an updater endpoint is not a text"},
           {{{"endpoints", server.endpoints()}}, "the updater has no public key"},
       }) {
    context.plugins["updater"] = c.settings;
    auto made = Updater::from_context(context);
    ASSERT_FALSE(made) << c.settings;
    EXPECT_EQ(made.error().chain(), c.error);
  }
}

}  // namespace
}  // namespace tirnel::shell
