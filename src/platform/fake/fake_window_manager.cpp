#include "platform/fake/fake_window_manager.h"

namespace tirnel::platform {

std::optional<WindowId> FakeWindowManager::foreground_window() {
  std::lock_guard lock(mutex_);
  return foreground_;
}

std::string FakeWindowManager::window_title(WindowId window) {
  std::lock_guard lock(mutex_);
  auto found = windows_.find(window);
  return found == windows_.end() ? std::string() : found->second.title;
}

std::string FakeWindowManager::window_class(WindowId window) {
  std::lock_guard lock(mutex_);
  auto found = windows_.find(window);
  return found == windows_.end() ? std::string() : found->second.class_name;
}

std::optional<std::uint32_t> FakeWindowManager::window_process_id(WindowId window) {
  std::lock_guard lock(mutex_);
  auto found = windows_.find(window);
  return found == windows_.end() ? std::nullopt : found->second.process_id;
}

std::optional<Rect> FakeWindowManager::window_rect(WindowId window) {
  std::lock_guard lock(mutex_);
  auto found = windows_.find(window);
  return found == windows_.end() ? std::nullopt : found->second.rect;
}

bool FakeWindowManager::activate(WindowId window) {
  std::lock_guard lock(mutex_);
  ++activations_;
  if (refuse_activation_ || !windows_.contains(window)) return false;
  foreground_ = window;
  return true;
}

std::optional<std::string> FakeWindowManager::process_path(std::uint32_t process_id) {
  std::lock_guard lock(mutex_);
  auto found = paths_.find(process_id);
  return found == paths_.end() ? std::nullopt : std::optional(found->second);
}

std::vector<MonitorInfo> FakeWindowManager::monitors() {
  std::lock_guard lock(mutex_);
  return monitors_;
}

std::optional<Point> FakeWindowManager::cursor_position() {
  std::lock_guard lock(mutex_);
  return cursor_;
}

void FakeWindowManager::add_window(WindowId id, Window window) {
  std::lock_guard lock(mutex_);
  windows_[id] = std::move(window);
}

void FakeWindowManager::set_foreground(std::optional<WindowId> window) {
  std::lock_guard lock(mutex_);
  foreground_ = window;
}

void FakeWindowManager::set_process_path(std::uint32_t process_id, std::string path) {
  std::lock_guard lock(mutex_);
  paths_[process_id] = std::move(path);
}

void FakeWindowManager::set_monitors(std::vector<MonitorInfo> monitors) {
  std::lock_guard lock(mutex_);
  monitors_ = std::move(monitors);
}

void FakeWindowManager::set_cursor(std::optional<Point> position) {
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

}  // namespace tirnel::platform
