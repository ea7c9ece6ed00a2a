// One update check and the install of a pending update, against the local update server.

#include "update/update_check.h"

#include <gtest/gtest.h>

#include "update/pending.h"
#include "update_fixture.h"

namespace tirnel::update {
namespace {

using Strings = std::vector<std::string>;

class UpdateCheck : public UpdateFixture {};

TEST_F(UpdateCheck, NothingNewerMeansNoLogNoEventAndNothingPending) {
  struct Case {
    const char* name;
    void (*serve)(peers::UpdateServer&);
    std::size_t latest_hits;
  };
  for (const Case& c : std::vector<Case>{
           {"the same version", [](peers::UpdateServer& s) { s.publish("0.2.31", package); }, 0},
           {"an older version", [](peers::UpdateServer& s) { s.publish("0.2.9", package); }, 0},
           {"204 No Content", [](peers::UpdateServer& s) { s.answer_manifest(204, ""); }, 0},
       }) {
    peers::UpdateServer& server = this->server;
    const std::size_t before = server.hits(peers::UpdateServer::latest_manifest);
    c.serve(server);
    auto checked = check_for_update(*app, false, busy);
    ASSERT_TRUE(checked) << c.name << ": " << checked.error().chain();
    EXPECT_EQ(server.hits(peers::UpdateServer::latest_manifest) - before, c.latest_hits) << c.name;
    EXPECT_EQ(pending_version(*app), std::nullopt) << c.name;
  }
  EXPECT_EQ(logged(), Strings{});
  EXPECT_TRUE(update_ready().empty());
  EXPECT_EQ(server.hits(server.package_path("0.2.31")) + server.hits(server.package_path("0.2.9")), 0u);
}

TEST_F(UpdateCheck, ANewerSignedUpdateBecomesPendingAndWaitsForTheUser) {
  server.publish("0.3.0", package);
  ASSERT_TRUE(check_for_update(*app, false, busy));
  EXPECT_EQ(logged(), Strings{"update 0.3.0 available (running 0.2.31), downloading"});
  EXPECT_EQ(update_ready(), std::vector<nlohmann::json>{"0.3.0"});
  EXPECT_EQ(pending_version(*app), "0.3.0");
  EXPECT_TRUE(installer.installed().empty());
  EXPECT_FALSE(app->restart_requested());

  // While it is pending, a check asks nothing and says nothing, even of a newer release.
  server.publish("0.4.0", package);
  const std::size_t hits = server.hits();
  ASSERT_TRUE(check_for_update(*app, false, busy));
  EXPECT_EQ(server.hits(), hits);
  EXPECT_EQ(update_ready().size(), 1u);
  EXPECT_EQ(pending_version(*app), "0.3.0");
}

TEST_F(UpdateCheck, InstallWaitsForTheDictationThenInstallsAndRestarts) {
  server.publish("0.3.0", package);
  ASSERT_TRUE(check_for_update(*app, false, busy));

  busy = true;
  auto refused = install_update(*app, busy);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Finish your dictation first.");
  EXPECT_EQ(pending_version(*app), "0.3.0");
  EXPECT_TRUE(installer.installed().empty());

  busy = false;
  ASSERT_TRUE(install_update(*app, busy));
  EXPECT_EQ(installer.installed(), Strings{package});
  EXPECT_TRUE(app->restart_requested());
  EXPECT_EQ(host->exit_code, 0);
  EXPECT_EQ(logged().back(), "installing update 0.3.0");
  EXPECT_EQ(pending_version(*app), std::nullopt);
}

TEST_F(UpdateCheck, InstallWithNothingPendingSaysSo) {
  for (bool registered : {false, true}) {
    if (registered) app->manage(std::make_shared<Pending>());
    auto refused = install_update(*app, busy);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "No update is ready yet.");
  }
  EXPECT_FALSE(app->restart_requested());
}

TEST_F(UpdateCheck, AFailedInstallDropsTheUpdateUntilTheNextCheckFetchesItAgain) {
  server.publish("0.3.0", package);
  ASSERT_TRUE(check_for_update(*app, false, busy));
  installer.set_failure("the program folder is read-only");

  auto failed = install_update(*app, busy);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "the program folder is read-only");
  EXPECT_EQ(install_update(*app, busy).error(), "No update is ready yet.");
  EXPECT_FALSE(app->restart_requested());

  ASSERT_TRUE(check_for_update(*app, false, busy));
  EXPECT_EQ(server.hits(server.package_path("0.3.0")), 2u);
  EXPECT_EQ(update_ready().size(), 2u);
  EXPECT_EQ(pending_version(*app), "0.3.0");
}

TEST_F(UpdateCheck, AtLoginAnUpdateIsInstalledAtOnceAndNothingBecomesPending) {
  server.publish("0.3.0", package);
  ASSERT_TRUE(check_for_update(*app, true, busy));
  EXPECT_EQ(logged(), (Strings{"update 0.3.0 available (running 0.2.31), downloading",
                               "installing update 0.3.0 at login"}));
  EXPECT_EQ(installer.installed(), Strings{package});
  EXPECT_TRUE(app->restart_requested());
  EXPECT_TRUE(update_ready().empty());
  EXPECT_EQ(pending_version(*app), std::nullopt);
}

TEST_F(UpdateCheck, AtLoginDuringADictationTheUpdateWaitsInstead) {
  server.publish("0.3.0", package);
  busy = true;
  ASSERT_TRUE(check_for_update(*app, true, busy));
  EXPECT_TRUE(installer.installed().empty());
  EXPECT_FALSE(app->restart_requested());
  EXPECT_EQ(update_ready(), std::vector<nlohmann::json>{"0.3.0"});
  EXPECT_EQ(pending_version(*app), "0.3.0");
}

TEST_F(UpdateCheck, AFailedInstallAtLoginIsReturnedAndLeavesNothingPending) {
  server.publish("0.3.0", package);
  installer.set_failure("disk full");
  auto failed = check_for_update(*app, true, busy);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().chain(), "disk full");
  EXPECT_FALSE(app->restart_requested());
  EXPECT_EQ(pending_version(*app), std::nullopt);
}

TEST_F(UpdateCheck, AWronglySignedPackageIsNeverInstalledOrOffered) {
  server.publish_wrongly_signed("0.3.0", package);
  for (bool install_now : {false, true}) {
    auto refused = check_for_update(*app, install_now, busy);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().chain(),
              "the package of 0.3.0 was refused: the package signature does not match the update public key");
  }
  EXPECT_TRUE(installer.installed().empty());
  EXPECT_TRUE(update_ready().empty());
  EXPECT_EQ(pending_version(*app), std::nullopt);
  EXPECT_FALSE(app->restart_requested());
}

TEST_F(UpdateCheck, APackageWhoseSignatureNamesNoOrAnotherVersionIsRefused) {
  const std::string old_package = "\x7f" "ELF old program 0.2.9";
  struct Case {
    std::optional<std::string> trusted_comment;
    const char* reason;
  };
  for (const Case& c : std::vector<Case>{
           // An older package, properly signed, offered again as a newer release.
           {peers::UpdateServer::trusted_comment("0.2.9"), "the package signature is for version 0.2.9, not 0.3.0"},
           {"timestamp:1764583200\tfile:tirnel-0.3.0", "the package signature names no version"},
           {std::nullopt, "the package signature names no version"},
       }) {
    server.publish_with_signature("0.3.0", old_package, server.key().sign(old_package, {c.trusted_comment}));
    auto refused = check_for_update(*app, true, busy);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().chain(), std::string("the package of 0.3.0 was refused: ") + c.reason);
  }
  EXPECT_TRUE(installer.installed().empty());
  EXPECT_EQ(pending_version(*app), std::nullopt);
}

TEST_F(UpdateCheck, APackageSignedWithAnotherKeyIsRefused) {
  peers::TestSigningKey other;
  server.publish("0.3.0", package);
  shell::Context context = app->context();
  context.plugins["updater"]["pubkey"] = other.public_key_setting();
  shell::App other_app(std::move(context), std::make_unique<shell::HeadlessHost>(), nullptr);
  auto refused = check_for_update(other_app, false, busy);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "the package of 0.3.0 was refused");
  EXPECT_EQ(pending_version(other_app), std::nullopt);
}

TEST_F(UpdateCheck, AFailedDownloadNamesTheStatus) {
  server.publish("0.3.0", package);
  // The manifest names a package the server does not have.
  server.answer_manifest(200, nlohmann::json{{"version", "0.3.0"},
                                             {"url", server.endpoints()[1] + ".missing"},
                                             {"signature", "AAAA"}}
                                  .dump());
  auto failed = check_for_update(*app, false, busy);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().chain(), "the package of 0.3.0 could not be downloaded: the server answered HTTP 404");
  EXPECT_EQ(pending_version(*app), std::nullopt);
}

TEST_F(UpdateCheck, WithoutUpdaterSettingsTheCheckFails) {
  shell::App bare(main::build_shell_context(), std::make_unique<shell::HeadlessHost>(), nullptr);
  auto failed = check_for_update(bare, false, busy);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().chain(), "the updater is not configured");
  EXPECT_EQ(install_update(bare, busy).error(), "No update is ready yet.");
}

}  // namespace
}  // namespace tirnel::update
