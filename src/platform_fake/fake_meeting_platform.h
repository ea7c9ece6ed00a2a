#pragma once
// Meeting detection's view of the system in memory: tests set the recorders, the windows and
// each window's tabs, and read back how often each was asked for.

#include <map>
#include <mutex>

#include "platform/meeting_platform.h"

namespace tirnel::platform_fake {

class FakeMeetingPlatform final : public platform::MeetingPlatform {
 public:
  std::vector<platform::Recorder> recorders() override;
  std::vector<platform::ClassedWindow> visible_windows() override;
  std::vector<std::string> tab_names(platform::WindowId window) override;

  void set_recorders(std::vector<platform::Recorder> recorders);
  void set_windows(std::vector<platform::ClassedWindow> windows);
  void set_tabs(platform::WindowId window, std::vector<std::string> names);

  int recorder_queries() const;
  int window_listings() const;
  int tab_reads() const;

 private:
  mutable std::mutex mutex_;
  std::vector<platform::Recorder> recorders_;
  std::vector<platform::ClassedWindow> windows_;
  std::map<platform::WindowId, std::vector<std::string>> tabs_;
  int recorder_queries_ = 0;
  int window_listings_ = 0;
  int tab_reads_ = 0;
};

}  // namespace tirnel::platform_fake
