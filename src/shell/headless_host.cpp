#include "shell/headless_host.h"

#include <cmath>

#include <fmt/format.h>

namespace tirnel::shell {
namespace {

class HeadlessWindow : public HostWindow {
 public:
  HeadlessWindow(HeadlessHost& host, std::string label) : host_(host), label_(std::move(label)) {}

  std::string_view label() const override { return label_; }
  Status show() override {
    state().visible = true;
    return {};
  }
  Status unminimize() override {
    state().minimized = false;
    return {};
  }
  Status set_focus() override {
    state().focused = true;
    return {};
  }
  Result<std::optional<Monitor>> current_monitor() override {
    if (!host_.fail_monitor_query.empty()) return runtime::fail(host_.fail_monitor_query);
    return host_.monitor;
  }
  Result<PhysicalPosition> outer_position() override {
    if (!state().position) return runtime::fail("The window has not been placed yet.");
    return *state().position;
  }
  Result<PhysicalSize> outer_size() override { return inner_size(); }
  Result<PhysicalSize> inner_size() override {
    return physical_size(state().entry.size, host_.monitor ? host_.monitor->scale : 1.0);
  }
  Status set_position(PhysicalPosition position) override {
    state().position = position;
    return {};
  }
  Status set_ignore_cursor_events(bool ignore) override {
    state().ignores_cursor = ignore;
    return {};
  }
  Status set_drawn_area(std::optional<DrawnArea> area) override {
    state().drawn_area = area;
    return {};
  }
  Status make_tool_window() override {
    state().tool_window = true;
    return {};
  }
  Status emit(std::string_view event, const nlohmann::ordered_json& payload) override {
    host_.record_event(label_, event, payload);
    return {};
  }

 private:
  HeadlessWindowState& state() { return host_.windows.find(label_)->second; }

  HeadlessHost& host_;
  std::string label_;
};

}  // namespace

PhysicalSize physical_size(LogicalSize size, double scale) {
  return {static_cast<int>(std::lround(size.width * scale)), static_cast<int>(std::lround(size.height * scale))};
}

HeadlessHost::HeadlessHost() = default;

std::vector<std::pair<std::string, nlohmann::json>> HeadlessHost::events_of(std::string_view label) const {
  std::lock_guard lock(events_mutex_);
  auto window = windows.find(label);
  return window == windows.end() ? std::vector<std::pair<std::string, nlohmann::json>>{} : window->second.events;
}

void HeadlessHost::clear_events(std::string_view label) {
  std::lock_guard lock(events_mutex_);
  auto window = windows.find(label);
  if (window == windows.end()) return;
  window->second.events.clear();
  window->second.event_texts.clear();
}

void HeadlessHost::record_event(std::string_view label, std::string_view event, const nlohmann::ordered_json& payload) {
  std::lock_guard lock(events_mutex_);
  HeadlessWindowState& window = windows.find(label)->second;
  // Broken UTF-8 reaches the page as replacement characters, as the windowed host writes it.
  std::string text = payload.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  window.events.emplace_back(std::string(event), nlohmann::json::parse(text));
  window.event_texts.emplace_back(std::string(event), std::move(text));
}

std::optional<HeadlessAnswer> HeadlessHost::invoke(std::string_view window, std::string_view command, nlohmann::json args,
                                           std::string_view origin) {
  auto answer = std::make_shared<std::optional<HeadlessAnswer>>();
  client_->invoke(Invocation{std::string(window), std::string(origin), std::string(command), std::move(args),
                             [answer](bool resolved, nlohmann::json value) {
                               *answer = HeadlessAnswer{resolved, std::move(value)};
                             }});
  return *answer;
}

void HeadlessHost::click_tray_menu(std::string_view id) {
  if (tray && tray->on_menu) tray->on_menu(id);
}

void HeadlessHost::close_window(std::string_view label) {
  auto found = windows.find(label);
  if (found == windows.end()) return;
  windows.erase(found);
  client_->window_closed(label);
}

void HeadlessHost::click_tray_icon(TrayEvent event) {
  if (tray && tray->on_icon) tray->on_icon(event);
}

Result<std::unique_ptr<HostWindow>> HeadlessHost::create_window(const WindowConfig& entry) {
  if (!fail_window_creation.empty()) return runtime::fail(fail_window_creation);
  HeadlessWindowState state{entry};
  state.visible = entry.visible;
  state.focused = entry.visible && entry.focused;
  windows.insert_or_assign(std::string(entry.label), std::move(state));
  return std::unique_ptr<HostWindow>(std::make_unique<HeadlessWindow>(*this, std::string(entry.label)));
}

Status HeadlessHost::create_tray(TrayConfig config) {
  if (!fail_tray.empty()) return runtime::fail(fail_tray);
  tray = std::move(config);
  return {};
}

std::optional<std::function<void()>> HeadlessHost::next_job(bool wait) {
  std::unique_lock lock(mutex_);
  if (wait) posted_.wait(lock, [this] { return exiting_ || !jobs_.empty(); });
  if (exiting_ || jobs_.empty()) return std::nullopt;
  auto job = std::move(jobs_.front());
  jobs_.pop_front();
  return job;
}

int HeadlessHost::run(std::function<void()> started) {
  started();
  while (auto job = next_job(true)) (*job)();
  return exit_code.value_or(0);
}

void HeadlessHost::drain() {
  while (auto job = next_job(false)) (*job)();
}

void HeadlessHost::post(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  posted_.notify_one();
}

void HeadlessHost::exit(int code) {
  {
    std::lock_guard lock(mutex_);
    if (!exit_code) exit_code = code;
    exiting_ = true;
  }
  posted_.notify_one();
}

void HeadlessHost::on_quit_signal(std::function<void()> quit) {
  quit_signals_.reset();
  quit_signals_ = std::make_unique<runtime::QuitSignals>([this, quit = std::move(quit)] { post(quit); });
}

Status HeadlessHost::open(std::string_view target) {
  if (!fail_open.empty()) return runtime::fail(fail_open);
  opened.emplace_back(target);
  if (on_open) on_open(std::string(target));
  return {};
}

Status HeadlessHost::reveal(const std::string& file) {
  if (!fail_open.empty()) return runtime::fail(fail_open);
  revealed.push_back(file);
  return {};
}

Status HeadlessHost::show_message(const MessageDialog& dialog) {
  messages.push_back(dialog);
  return {};
}

Result<std::optional<std::string>> HeadlessHost::pick_file(const FileDialog& dialog) {
  file_dialogs.push_back(dialog);
  if (file_answers.empty()) return std::optional<std::string>();
  auto answer = file_answers.front();
  file_answers.erase(file_answers.begin());
  return answer;
}

Result<std::optional<std::string>> HeadlessHost::pick_save_file(const FileDialog& dialog) { return pick_file(dialog); }

}  // namespace tirnel::shell
