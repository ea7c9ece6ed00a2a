#include "platform_fake/fake_window_manager.h"

namespace tirnel::platform_fake {

std::optional<platform::WindowId> FakeWindowManager::foreground_window() {
  std::lock_guard lock(mutex_);
  return foreground_;
}

std::string FakeWindowManager::window_title(platform::WindowId window) {
  std::lock_guard lock(mutex_);
  auto found = windows_.find(window);
  return found == windows_.end() ? std::string() : found->second.title;
}

std::string FakeWindowManager::window_class(platform::WindowId window) {
  std::lock_guard lock(mutex_);
  auto found = windows_.find(window);
  return found == windows_.end() ? std::string() : found->second.class_name;
}

bool FakeWindowManager::is_panel(platform::WindowId window) {
  std::lock_guard lock(mutex_);
  auto found = windows_.find(window);
  return found != windows_.end() && found->second.panel;
}

std::optional<std::uint32_t> FakeWindowManager::window_process_id(platform::WindowId window) {
  std::lock_guard lock(mutex_);
  auto found = windows_.find(window);
  return found == windows_.end() ? std::nullopt : found->second.process_id;
}

bool FakeWindowManager::same_program(platform::WindowId first, platform::WindowId second) {
  std::lock_guard lock(mutex_);
  auto one = windows_.find(first);
  auto other = windows_.find(second);
  return one != windows_.end() && other != windows_.end() && one->second.process_id &&
         one->second.process_id == other->second.process_id;
}

bool FakeWindowManager::inside(platform::WindowId window, platform::WindowId top) {
  std::lock_guard lock(mutex_);
  for (std::optional<platform::WindowId> at = window; at;) {
    if (*at == top) return true;
    auto found = windows_.find(*at);
    if (found == windows_.end()) return false;
    at = found->second.parent;
  }
  return false;
}

std::optional<platform::Rect> FakeWindowManager::window_rect(platform::WindowId window) {
  std::lock_guard lock(mutex_);
  auto found = windows_.find(window);
  return found == windows_.end() ? std::nullopt : found->second.rect;
}

bool FakeWindowManager::activate(platform::WindowId window) {
  std::lock_guard lock(mutex_);
  ++activations_;
  if (refuse_activation_ || !windows_.contains(window)) return false;
  foreground_ = window;
  std::erase(stacking_, window);
  stacking_.insert(stacking_.begin(), window);
  return true;
}

std::vector<platform::TopWindow> FakeWindowManager::top_level_windows() {
  std::lock_guard lock(mutex_);
  std::vector<platform::TopWindow> stacked;
  for (platform::WindowId id : stacking_) {
    const Window& window = windows_.at(id);
    stacked.push_back({id, window.visible, window.title, window.process_id, window.minimized});
  }
  return stacked;
}

bool FakeWindowManager::is_minimized(platform::WindowId window) {
  std::lock_guard lock(mutex_);
  auto found = windows_.find(window);
  return found != windows_.end() && found->second.minimized;
}

void FakeWindowManager::restore(platform::WindowId window) {
  std::lock_guard lock(mutex_);
  if (auto found = windows_.find(window); found != windows_.end()) found->second.minimized = false;
}

bool FakeWindowManager::post_close(platform::WindowId window) {
  std::lock_guard lock(mutex_);
  if (windows_.erase(window) == 0) return false;
  std::erase(stacking_, window);
  if (foreground_ == window) foreground_.reset();
  closed_.push_back(window);
  return true;
}

void FakeWindowManager::raise(platform::WindowId window) {
  std::lock_guard lock(mutex_);
  if (!windows_.contains(window)) return;
  std::erase(stacking_, window);
  stacking_.insert(stacking_.begin(), window);
}

std::vector<platform::WindowId> FakeWindowManager::closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

std::optional<std::string> FakeWindowManager::process_path(std::uint32_t process_id) {
  std::lock_guard lock(mutex_);
  auto found = paths_.find(process_id);
  return found == paths_.end() ? std::nullopt : std::optional(found->second);
}

std::vector<platform::MonitorInfo> FakeWindowManager::monitors() {
  std::lock_guard lock(mutex_);
  return monitors_;
}

std::optional<platform::Point> FakeWindowManager::cursor_position() {
  std::lock_guard lock(mutex_);
  return cursor_;
}

void FakeWindowManager::add_window(platform::WindowId id, Window window) {
  std::lock_guard lock(mutex_);
  if (!windows_.contains(id)) stacking_.push_back(id);
  windows_[id] = std::move(window);
}

void FakeWindowManager::remove_window(platform::WindowId id) {
  std::lock_guard lock(mutex_);
  windows_.erase(id);
  std::erase(stacking_, id);
  if (foreground_ == id) foreground_.reset();
}

void FakeWindowManager::set_foreground(std::optional<platform::WindowId> window) {
  std::lock_guard lock(mutex_);
  foreground_ = window;
}

void FakeWindowManager::set_process_path(std::uint32_t process_id, std::string path) {
  std::lock_guard lock(mutex_);
  paths_[process_id] = std::move(path);
}

void FakeWindowManager::set_monitors(std::vector<platform::MonitorInfo> monitors) {
  std::lock_guard lock(mutex_);
  monitors_ = std::move(monitors);
}

void FakeWindowManager::set_cursor(std::optional<platform::Point> position) {
  std::lock_guard lock(mutex_);
  cursor_ = position;
}

void FakeWindowManager::refuse_activation(bool refuse) {
  std::lock_guard lock(mutex_);
  refuse_activation_ = refuse;
}

int FakeWindowManager::activations() const {
  std::lock_guard lock(mutex_);
  return activations_;
}

}  // namespace tirnel::platform_fake
