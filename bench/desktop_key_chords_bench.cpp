// The key chords and the paste on the real X11 path (run inside scripts/desktop-session):
// the hook's handling of one event on the hook thread's loop, inside the procedure and from
// the user's key press at the server to the procedure's verdict, with the p99 over single
// events; and a paste through XTest and GTK's clipboard apart from the delays it keeps on
// purpose (a clock whose waits return at once).

#include <benchmark/benchmark.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "hotkey/default_bindings.h"
#include "hotkey/hook_thread.h"
#include "hotkey/hotkeys.h"
#include "paste/clipboard_paste.h"
#include "platform_linux/gtk_clipboard.h"
#include "platform_linux/xinput_hooks.h"
#include "platform_linux/xtest_injection.h"
#include "support/no_wait_clock.h"

// Last: the X11 headers define names (Status, None) that other headers use.
#include <X11/extensions/XInput.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>

namespace {

using namespace tirnel;
using Clock = std::chrono::steady_clock;

double percentile(std::vector<double>& values, int p) {
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, values.size() * p / 100)];
}

// The server's physical keyboard, so that the keys count as the user's own.
XDevice* open_user_keyboard(Display* display) {
  XDevice* device = nullptr;
  int count = 0;
  XIDeviceInfo* devices = XIQueryDevice(display, XIAllDevices, &count);
  for (int i = 0; i < count; ++i) {
    if (devices[i].use == XISlaveKeyboard && std::string(devices[i].name) == "Xvfb keyboard") {
      device = XOpenDevice(display, static_cast<XID>(devices[i].deviceid));
    }
  }
  XIFreeDeviceInfo(devices);
  return device;
}

// Shift+Alt+Z (the paste-last chord, its Z grabbed and swallowed) and a Q that passes.
void BM_X11HookEvent(benchmark::State& state) {
  Display* display = XOpenDisplay(nullptr);
  XDevice* keyboard = display != nullptr ? open_user_keyboard(display) : nullptr;
  if (keyboard == nullptr) {
    state.SkipWithError("no Xvfb keyboard (run inside scripts/desktop-session)");
    return;
  }
  platform_linux::XInputHooks hooks;
  platform::ScopedInputHooks use(hooks);
  hotkey::replace_state(hotkey::default_bindings());
  std::atomic<long> handled{0};
  std::atomic<Clock::rep> verdict_at{0};
  std::vector<double> inside_ns;
  inside_ns.reserve(1 << 16);
  std::atomic<bool> installed{false};
  std::thread loop([&] {
    (void)hooks.install_keyboard([&](const platform::KeyHookEvent& event) {
      const auto start = Clock::now();
      const bool swallow = hotkey::keyboard_hook_proc(event);
      const auto end = Clock::now();
      inside_ns.push_back(std::chrono::duration<double, std::nano>(end - start).count());
      verdict_at = end.time_since_epoch().count();
      ++handled;
      return swallow;
    });
    installed = true;
    hooks.run_loop(std::chrono::seconds(30), [] {});
  });
  while (!installed) std::this_thread::yield();
  const std::pair<const char*, bool> steps[] = {{"Shift_L", true}, {"Alt_L", true}, {"z", true},  {"z", false},
                                                {"Alt_L", false},  {"Shift_L", false}, {"q", true}, {"q", false}};
  std::vector<double> round_us;
  for (auto _ : state) {
    for (auto [name, down] : steps) {
      const long before = handled;
      const auto sent = Clock::now();
      XTestFakeDeviceKeyEvent(display, keyboard, XKeysymToKeycode(display, XStringToKeysym(name)), down, nullptr, 0,
                              CurrentTime);
      XFlush(display);
      while (handled == before) std::this_thread::yield();
      const Clock::time_point verdict{Clock::duration(verdict_at.load())};
      round_us.push_back(std::chrono::duration<double, std::micro>(verdict - sent).count());
    }
  }
  hooks.quit();
  loop.join();
  hooks.remove_hooks();
  XCloseDevice(display, keyboard);
  XCloseDisplay(display);
  state.counters["inside_p50_us"] = percentile(inside_ns, 50) / 1000;
  state.counters["inside_p99_us"] = percentile(inside_ns, 99) / 1000;
  state.counters["press_to_verdict_p50_us"] = percentile(round_us, 50);
  state.counters["press_to_verdict_p99_us"] = percentile(round_us, 99);
  state.SetItemsProcessed(static_cast<std::int64_t>(round_us.size()));
}
BENCHMARK(BM_X11HookEvent)->Iterations(500)->Unit(benchmark::kMicrosecond);

// GTK's loop on a thread of its own serves the clipboard, as in the program.
void BM_X11PasteWithKeys(benchmark::State& state) {
  setenv("NO_AT_BRIDGE", "1", 1);
  std::atomic<GMainLoop*> gtk_loop{nullptr};
  std::atomic<bool> gtk_ready{false}, gtk_ok{false};
  std::thread gtk([&] {
    gtk_ok = gtk_init_check(nullptr, nullptr);
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    gtk_loop = loop;
    gtk_ready = true;
    if (gtk_ok) g_main_loop_run(loop);
    g_main_loop_unref(loop);
  });
  while (!gtk_ready) std::this_thread::yield();
  if (gtk_ok) {
    testing::NoWaitClock clock;
    runtime::ScopedClock use_clock(clock);
    platform_linux::XTestInjection keys;
    platform::ScopedKeyInjection use_keys(keys);
    platform_linux::GtkClipboard clipboard;
    platform::ScopedClipboard use_clipboard(clipboard);
    const std::string text(static_cast<std::size_t>(state.range(0)), 'x');
    (void)clipboard.write_text("the user's text", platform::ClipboardUse::keep);
    for (auto _ : state) benchmark::DoNotOptimize(paste::paste_with_keys(text, true));
    // The restore threads ran on a clock that does not wait; let them finish with the clipboard.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  } else {
    state.SkipWithError("no display (run inside scripts/desktop-session)");
  }
  g_main_loop_quit(gtk_loop);
  gtk.join();
}
BENCHMARK(BM_X11PasteWithKeys)->Arg(20)->Arg(2000)->Iterations(100)->Unit(benchmark::kMillisecond);

}  // namespace
