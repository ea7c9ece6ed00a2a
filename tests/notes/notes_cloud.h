#pragma once
// The notes commands against the local cloud peer with its meetings and shares: a signed-in
// user, the application's data folder under a fresh XDG_DATA_HOME, and the meeting store's
// cloud side recording what it was handed before the real upload queue sends it.

#include <filesystem>
#include <memory>
#include <vector>

#include "cloud/cloud_fixture.h"
#include "notes/meeting_cloud.h"
#include "notes/meeting_upload.h"
#include "peers/meetings_service.h"
#include "runtime/locked.h"
#include "shell/paths.h"
#include "support/command_app.h"
#include "support/eventually.h"
#include "support/temp_dir.h"

namespace tirnel::notes {

// The program's upload queue, recording the uploads it was handed.
class RecordedUploads final : public MeetingCloud {
 public:
  RecordedUploads(std::shared_ptr<const http::Client> client, std::filesystem::path data_folder)
      : queue_(std::move(client), std::move(data_folder)) {}
  void queue_meeting_upload(std::uint64_t id, UploadLane lane) override {
    queued.lock()->push_back(id);
    queue_.queue_meeting_upload(id, lane);
  }
  void delete_remote_meeting(std::uint64_t id) override { queue_.delete_remote_meeting(id); }

  // Whether every upload and removal handed over so far has ended; a test must not end before,
  // or its task would read the signed-in user's credentials after they are gone.
  bool all_ended() const { return queue_.idle(); }

  runtime::Locked<std::vector<std::uint64_t>> queued;

 private:
  MeetingUploadQueue queue_;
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
  std::shared_ptr<RecordedUploads> uploads = std::make_shared<RecordedUploads>(client, data());
};

}  // namespace tirnel::notes
