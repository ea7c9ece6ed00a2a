#pragma once
// Meeting detection's view of a Linux desktop: the recorders from the sound server's
// recording streams, the windows from the window manager's client list, and a browser
// window's page tabs from the accessibility bus, which browsers fill only while their
// accessibility is on.

#include "platform/meeting_platform.h"
#include "platform_linux/pulse_audio_host.h"

namespace tirnel::platform_linux {

class LinuxMeetingPlatform final : public platform::MeetingPlatform {
 public:
  explicit LinuxMeetingPlatform(PulseAudioHost& audio) : audio_(audio) {}

  std::vector<platform::Recorder> recorders() override;
  std::vector<platform::ClassedWindow> visible_windows() override;
  std::vector<std::string> tab_names(platform::WindowId window) override;

 private:
  PulseAudioHost& audio_;
};

}  // namespace tirnel::platform_linux
