#include "platform_fake/fake_meeting_platform.h"

namespace tirnel::platform_fake {

std::vector<platform::Recorder> FakeMeetingPlatform::recorders() {
  std::lock_guard lock(mutex_);
  ++recorder_queries_;
  return recorders_;
}

std::vector<platform::ClassedWindow> FakeMeetingPlatform::visible_windows() {
  std::lock_guard lock(mutex_);
  ++window_listings_;
  return windows_;
}

std::vector<std::string> FakeMeetingPlatform::tab_names(platform::WindowId window) {
  std::lock_guard lock(mutex_);
  ++tab_reads_;
  auto found = tabs_.find(window);
  return found == tabs_.end() ? std::vector<std::string>{} : found->second;
}

void FakeMeetingPlatform::set_recorders(std::vector<platform::Recorder> recorders) {
  std::lock_guard lock(mutex_);
  recorders_ = std::move(recorders);
}

void FakeMeetingPlatform::set_windows(std::vector<platform::ClassedWindow> windows) {
  std::lock_guard lock(mutex_);
  windows_ = std::move(windows);
}

void FakeMeetingPlatform::set_tabs(platform::WindowId window, std::vector<std::string> names) {
  std::lock_guard lock(mutex_);
  tabs_[window] = std::move(names);
}

int FakeMeetingPlatform::recorder_queries() const {
  std::lock_guard lock(mutex_);
  return recorder_queries_;
}

int FakeMeetingPlatform::window_listings() const {
  std::lock_guard lock(mutex_);
  return window_listings_;
}

int FakeMeetingPlatform::tab_reads() const {
  std::lock_guard lock(mutex_);
  return tab_reads_;
}

}  // namespace tirnel::platform_fake
