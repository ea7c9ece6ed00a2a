#pragma once
// Where the meeting store hands meetings to the cloud: the upload queue and the
// deletion of a meeting's cloud copy. The program installs the upload queue
// (meeting_upload.h) when it starts; until one is installed nothing leaves the PC.

#include <cstdint>
#include <memory>

namespace tirnel::notes {

// Which uploads go first: a store the user made waits only behind deletions; those of a
// sync, which may be hundreds, go when nothing else waits.
enum class UploadLane { stored, synced };

class MeetingCloud {
 public:
  virtual ~MeetingCloud() = default;
  // Both start background work and return at once; their failures are the cloud's to log.
  // A note is read from its file when its upload is sent, so one that is stored again while
  // it waits goes up once, as it then is.
  virtual void queue_meeting_upload(std::uint64_t id, UploadLane lane) = 0;
  virtual void delete_remote_meeting(std::uint64_t id) = 0;
};

// Installs the cloud side (nullptr removes it).
void install_meeting_cloud(std::shared_ptr<MeetingCloud> cloud);

// The installed cloud side, or nullptr.
std::shared_ptr<MeetingCloud> meeting_cloud();

}  // namespace tirnel::notes
