// The hook's handling of one key event (every program waits on it for every key of the
// desktop), with its p99 over single events, and a paste apart from the delays it keeps on
// purpose (a clock whose waits return at once), on the in-memory platform.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "hotkey/default_bindings.h"
#include "hotkey/hook_thread.h"
#include "hotkey/hotkeys.h"
#include "paste/clipboard_paste.h"
#include "platform_fake/fake_clipboard.h"
#include "platform_fake/fake_input_hooks.h"
#include "platform_fake/fake_key_injection.h"
#include "runtime/clock.h"
#include "support/no_wait_clock.h"

namespace {

using namespace tirnel;

using testing::NoWaitClock;

// Ctrl down, Win down (Start), A down (Cancel), and the releases: every row of a dictation.
void BM_HookEvent(benchmark::State& state) {
  platform_fake::FakeInputHooks hooks;
  platform::ScopedInputHooks use(hooks);
  hotkey::replace_state(hotkey::default_bindings());
  (void)hooks.install_keyboard(hotkey::keyboard_hook_proc);
  const std::pair<std::uint32_t, bool> steps[] = {{162, true}, {91, true}, {65, true},
                                                  {65, false}, {91, false}, {162, false}};
  std::vector<double> nanos;
  nanos.reserve(1 << 20);
  for (auto _ : state) {
    for (auto [vk, down] : steps) {
      hooks.set_key_down(vk, down);
      const auto start = std::chrono::steady_clock::now();
      benchmark::DoNotOptimize(hotkey::keyboard_hook_proc({vk, down, false}));
      nanos.push_back(std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count());
    }
  }
  std::sort(nanos.begin(), nanos.end());
  state.counters["p50_ns"] = nanos[nanos.size() / 2];
  state.counters["p99_ns"] = nanos[nanos.size() * 99 / 100];
  state.SetItemsProcessed(static_cast<std::int64_t>(nanos.size()));
}
BENCHMARK(BM_HookEvent);

void BM_PasteWithKeys(benchmark::State& state) {
  NoWaitClock clock;
  runtime::ScopedClock use_clock(clock);
  platform_fake::FakeClipboard clipboard;
  platform::ScopedClipboard use_clipboard(clipboard);
  platform_fake::FakeKeyInjection keys;
  platform::ScopedKeyInjection use_keys(keys);
  const std::string text(2000, 'x');
  for (auto _ : state) {
    clipboard.put("the user's text");
    benchmark::DoNotOptimize(paste::paste_with_keys(text, true));
  }
  keys.clear();
}
BENCHMARK(BM_PasteWithKeys)->Unit(benchmark::kMicrosecond);

}  // namespace
