#include "platform_linux/linux_meeting_platform.h"

#include <filesystem>

#include "platform/accessibility.h"
#include "platform/window_manager.h"

namespace tirnel::platform_linux {
namespace {

// More tabs than anyone keeps open in one window.
constexpr std::size_t tab_limit = 500;

std::optional<std::string> executable_of(platform::WindowManager& windows, std::optional<std::uint32_t> process_id) {
  if (!process_id) return std::nullopt;
  auto path = windows.process_path(*process_id);
  if (!path) return std::nullopt;
  return std::filesystem::path(*path).filename().string();
}

}  // namespace

std::vector<platform::Recorder> LinuxMeetingPlatform::recorders() {
  auto found = audio_.recorders();
  return found ? std::move(found).value() : std::vector<platform::Recorder>{};
}

std::vector<platform::ClassedWindow> LinuxMeetingPlatform::visible_windows() {
  platform::WindowManager& windows = platform::window_manager();
  std::lock_guard lock(mutex_);
  std::map<platform::WindowId, Lasting> listed;
  std::vector<platform::ClassedWindow> visible;
  for (platform::TopWindow& window : windows.top_level_windows()) {
    if (!window.visible) continue;
    auto known = lasting_.find(window.id);
    Lasting lasting = known != lasting_.end() && known->second.process_id == window.process_id
                          ? std::move(known->second)
                          : Lasting{window.process_id, windows.window_class(window.id), executable_of(windows, window.process_id)};
    visible.push_back({window.id, lasting.class_name, std::move(window.title), window.process_id, lasting.executable});
    listed.emplace(window.id, std::move(lasting));
  }
  lasting_ = std::move(listed);
  return visible;
}

std::vector<std::string> LinuxMeetingPlatform::tab_names(platform::WindowId window) {
  std::vector<std::string> names;
  auto element = platform::accessibility().window_element(window);
  if (!element) return names;
  auto tabs = element->find_all(platform::Condition::of_type(platform::control_type::tab_item), tab_limit);
  if (!tabs) return names;
  for (const auto& tab : *tabs) {
    if (auto name = tab->name(); name && !name->empty()) names.push_back(std::move(*name));
  }
  return names;
}

}  // namespace tirnel::platform_linux
