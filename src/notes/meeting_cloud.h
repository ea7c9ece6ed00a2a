#pragma once
// Where the meeting store hands meetings to the cloud: the upload queue and the
// deletion of a meeting's cloud copy. The program installs the upload queue
// (meeting_upload.h) when it starts; until one is installed nothing leaves the PC.

#include <cstdint>
#include <memory>

#include "notes/note.h"

namespace tirnel::notes {

class MeetingCloud {
 public:
  virtual ~MeetingCloud() = default;
  // Both start background work and return at once; their failures are the cloud's to log.
  virtual void queue_meeting_upload(Note note) = 0;
  virtual void delete_remote_meeting(std::uint64_t id) = 0;
};

// Installs the cloud side (nullptr removes it).
void install_meeting_cloud(std::shared_ptr<MeetingCloud> cloud);

// The installed cloud side, or nullptr.
std::shared_ptr<MeetingCloud> meeting_cloud();

}  // namespace tirnel::notes
