#include "actions/app_windows.h"

#include <algorithm>
#include <chrono>

#include "names/match_app_name.h"
#include "names/normalize_text.h"
#include "paste/foreground.h"
#include "runtime/async_runtime.h"
#include "text/characters.h"
#include "text/text.h"
#include "text/utf8.h"

namespace tirnel::actions {
namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t kTitleScoreCap = 50;
constexpr int kWatchChecks = 20;
constexpr runtime::Duration kWatchInterval = 200ms;

// The program's file name without folders and a trailing ".exe"/".EXE".
std::string program_name(std::uint32_t process_id) {
  const std::optional<std::string> exe = paste::process_exe_name(process_id);
  if (!exe) return {};
  std::string name = *exe;
  if (const std::size_t slash = name.find_last_of("\\/"); slash != std::string::npos) name.erase(0, slash + 1);
  for (std::string_view suffix : {".exe", ".EXE"}) {
    while (name.ends_with(suffix)) name.resize(name.size() - suffix.size());
  }
  return name;
}

}  // namespace

std::optional<platform::WindowId> find_app_window(std::string_view name) {
  platform::WindowManager& windows = platform::window_manager();
  const std::uint32_t own = platform::this_process_id();
  std::optional<platform::WindowId> best;
  std::uint32_t best_score = 0;
  for (const platform::TopWindow& window : windows.top_level_windows()) {
    if (!window.visible) continue;
    if (window.title.empty()) continue;
    if (window.process_id && *window.process_id == own) continue;
    const std::string program = window.process_id ? program_name(*window.process_id) : std::string();
    const std::uint32_t score =
        std::max(names::match_app_name(program, name), std::min(names::match_app_name(window.title, name), kTitleScoreCap));
    if (score > 0 && (!best || score > best_score)) {
      best = window.id;
      best_score = score;
    }
  }
  return best;
}

bool bring_to_front(std::string_view name) {
  const std::optional<platform::WindowId> window = find_app_window(name);
  if (!window) return false;
  platform::WindowManager& windows = platform::window_manager();
  if (windows.is_minimized(*window)) windows.restore(*window);
  if (windows.activate(*window)) return true;
  return windows.foreground_window() == window;
}

std::string window_title(platform::WindowId window) {
  return names::normalize_text(platform::window_manager().window_title(window));
}

boost::asio::awaitable<void> switch_to_app(std::string label) {
  std::string key = names::normalize_text(text::replace_all(label, ".com", ""));
  key = std::string(text::trim(text::replace_all(key, " website", "")));
  if (text::count_characters(key) < 3) co_return;
  platform::WindowManager& windows = platform::window_manager();
  for (int check = 0; check < kWatchChecks; ++check) {
    co_await runtime::sleep(kWatchInterval);
    const std::optional<platform::WindowId> front = windows.foreground_window();
    if (front && names::normalize_text(windows.window_title(*front)).find(key) != std::string::npos) co_return;
    const std::optional<platform::WindowId> found = find_app_window(key);
    if (found && window_title(*found).find(key) != std::string::npos) {
      bring_to_front(key);
      co_return;
    }
  }
}

bool close_foreground_window(const std::optional<std::string>& name) {
  platform::WindowManager& windows = platform::window_manager();
  std::optional<platform::WindowId> window;
  if (name) {
    window = find_app_window(*name);
  } else {
    window = windows.foreground_window();
    if (window && windows.window_process_id(*window) == platform::this_process_id()) return false;
  }
  return window && windows.post_close(*window);
}

}  // namespace tirnel::actions
