#pragma once
// Meeting detection's view of a Linux desktop: the recorders from the sound server's
// recording streams, the windows from the window manager's client list, and a browser
// window's page tabs from the accessibility bus, which browsers fill only while their
// accessibility is on.

#include <map>
#include <mutex>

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
  // What stays with a window for its life, read once: its class and its program.
  struct Lasting {
    std::optional<std::uint32_t> process_id;
    std::string class_name;
    std::optional<std::string> executable;
  };

  PulseAudioHost& audio_;
  std::mutex mutex_;
  std::map<platform::WindowId, Lasting> lasting_;  // the windows of the last listing
};

}  // namespace tirnel::platform_linux
