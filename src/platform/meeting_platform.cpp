#include "platform/meeting_platform.h"

namespace tirnel::platform {
namespace {

class NoMeetingPlatform final : public MeetingPlatform {
 public:
  std::vector<Recorder> recorders() override { return {}; }
  std::vector<ClassedWindow> visible_windows() override { return {}; }
  std::vector<std::string> tab_names(WindowId) override { return {}; }
};

NoMeetingPlatform no_meeting_platform;
ServiceSlot<MeetingPlatform> meeting_platform_slot{no_meeting_platform};

}  // namespace

MeetingPlatform& meeting_platform() { return meeting_platform_slot.get(); }

ScopedMeetingPlatform::ScopedMeetingPlatform(MeetingPlatform& replacement) : ScopedService(meeting_platform_slot, replacement) {}

}  // namespace tirnel::platform
