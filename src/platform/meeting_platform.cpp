#include "platform/meeting_platform.h"

namespace tirnel::platform {
namespace {

class NoMeetingPlatform final : public MeetingPlatform {
 public:
  std::vector<Recorder> recorders() override { return {}; }
  std::vector<ClassedWindow> visible_windows() override { return {}; }
  std::vector<std::string> tab_names(WindowId) override { return {}; }
};

NoMeetingPlatform none;
ServiceSlot<MeetingPlatform> slot{none};

}  // namespace

MeetingPlatform& meeting_platform() { return slot.get(); }

ScopedMeetingPlatform::ScopedMeetingPlatform(MeetingPlatform& replacement) : ScopedService(slot, replacement) {}

}  // namespace tirnel::platform
