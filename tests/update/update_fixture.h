#pragma once
// The application on the in-memory host, configured with the local update server's
// endpoints and key, with a fake installer and the dictation's busy flag.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "main/shell_context.h"
#include "peers/update_server.h"
#include "platform_fake/fake_installer.h"
#include "shell/app.h"
#include "shell/headless_host.h"
#include "support/process_log.h"

namespace tirnel::update {

// The bytes of a new program file, as the update server hands them out.
inline const std::string package = "\x7f" "ELF new program 0.3.0";

class UpdateFixture : public ::testing::Test {
 protected:
  UpdateFixture() {
    shell::Context context = main::build_shell_context();
    context.plugins["updater"] = {
        {"endpoints", server.endpoints()},
        {"pubkey", server.public_key_setting()},
        {"windows", {{"installMode", "passive"}}},
    };
    auto fake = std::make_unique<shell::HeadlessHost>();
    host = fake.get();
    app = std::make_unique<shell::App>(std::move(context), std::move(fake), nullptr);
    EXPECT_TRUE(app->create_window(*app->context().window("main")));
  }

  // The payloads of the "update-ready" events the main window received.
  std::vector<nlohmann::json> update_ready() const {
    std::vector<nlohmann::json> payloads;
    for (const auto& [event, payload] : host->events_of("main")) {
      if (event == "update-ready") payloads.push_back(payload);
    }
    return payloads;
  }

  // The messages logged since the test began, without their time stamps.
  std::vector<std::string> logged() const {
    std::vector<std::string> messages;
    const std::string text = log.new_lines();
    for (std::size_t start = 0; start < text.size();) {
      std::size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      const std::string line = text.substr(start, end - start);
      const std::size_t marker = line.find(" UTC  ");
      messages.push_back(marker == std::string::npos ? line : line.substr(marker + 6));
      start = end + 1;
    }
    return messages;
  }

  peers::UpdateServer server;
  platform_fake::FakeInstaller installer;
  platform::ScopedPackageInstaller use_installer{installer};
  std::atomic<bool> busy{false};
  testing::LogWatch log;
  shell::HeadlessHost* host = nullptr;
  std::unique_ptr<shell::App> app;
};

}  // namespace tirnel::update
