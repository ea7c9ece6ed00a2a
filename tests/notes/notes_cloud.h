#pragma once
// The notes commands against the local cloud peer with its meetings and shares: a signed-in
// user, the application's data folder under a fresh XDG_DATA_HOME, and the meeting store's
// cloud side recording what it was handed before the real upload queue sends it.

#include <atomic>
#include <filesystem>
#include <memory>
#include <vector>

#include "cloud/cloud_fixture.h"
#include "notes/meeting_cloud.h"
#include "notes/meeting_upload.h"
#include "peers/meetings_service.h"
#include "runtime/async_runtime.h"
#include "runtime/locked.h"
#include "shell/paths.h"
#include "support/command_app.h"
#include "support/eventually.h"
#include "support/temp_dir.h"

namespace tirnel::notes {

class RecordedUploads final : public MeetingCloud {
 public:
  explicit RecordedUploads(std::shared_ptr<const http::Client> client) : client_(std::move(client)) {}
  void queue_meeting_upload(Note note) override {
    queued.lock()->push_back(note.id);
    run(upload_meeting(client_, std::move(note)));
  }
  void delete_remote_meeting(std::uint64_t id) override { run(notes::delete_remote_meeting(client_, id)); }

  // Whether every upload and removal handed over so far has ended; a test must not end before,
  // or its task would read the signed-in user's credentials after they are gone.
  bool all_ended() const { return *running_ == 0; }

  runtime::Locked<std::vector<std::uint64_t>> queued;

 private:
  // As the program's queue runs them, each a task that nobody awaits, but counted.
  void run(boost::asio::awaitable<void> task) {
    ++*running_;
    runtime::async_runtime().spawn(counted(std::move(task), running_));
  }
  static boost::asio::awaitable<void> counted(boost::asio::awaitable<void> task,
                                              std::shared_ptr<std::atomic<std::size_t>> running) {
    co_await std::move(task);
    --*running;
  }

  std::shared_ptr<const http::Client> client_;
  std::shared_ptr<std::atomic<std::size_t>> running_ = std::make_shared<std::atomic<std::size_t>>(0);
};

class NotesCloudTest : public cloud::CloudTest {
 protected:
  NotesCloudTest() {
    sign_in();
    app.register_state(false, client);
    install_meeting_cloud(uploads);
  }
  ~NotesCloudTest() override {
    install_meeting_cloud(nullptr);
    (void)testing::eventually([&] { return uploads->all_ended(); });
  }

  std::filesystem::path data() { return shell::app_data_folder(app.app()); }
  std::vector<std::uint64_t> queued() { return uploads->queued.copy(); }
  bool uploads_arrived(std::size_t count) {
    return testing::eventually([&] { return meetings.uploads().size() >= count; });
  }

  testing::TempDir home;
  cloud::ScopedEnv data_home{"XDG_DATA_HOME", home.path().string()};
  peers::MeetingsService meetings{peer};
  testing::CommandApp app{false};
  std::shared_ptr<RecordedUploads> uploads = std::make_shared<RecordedUploads>(client);
};

}  // namespace tirnel::notes
