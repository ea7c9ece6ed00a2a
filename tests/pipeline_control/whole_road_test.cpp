// One dictation the whole way on fakes only: the chord through the fake key hooks, the fake
// microphone, the local cloud peer's streaming socket, and the paste in the fake key sink.

#include <gtest/gtest.h>

#include <algorithm>

#include "hotkey/hotkeys.h"
#include "pipeline/control/controller.h"
#include "pipeline/dictation_fixture.h"
#include "pipeline_control/controller_barrier.h"
#include "platform/fake/fake_input_hooks.h"
#include "platform/input_hooks.h"
#include "runtime/async_runtime.h"
#include "runtime/thread.h"

namespace tirnel::pipeline {
namespace {

using namespace std::chrono_literals;
using peers::Received;
using peers::text_frame;

class WholeRoad : public DictationTest {
 protected:
  bool pump(const std::function<bool()>& done) {
    return eventually([&] {
      if (done()) return true;
      clock.advance(5ms);
      return false;
    });
  }
  bool pasted() {
    const auto paste = platform::vk_events({{17, false}, {0x56, false}, {0x56, true}, {17, true}});
    const auto batches = keys.key_batches();
    return std::any_of(batches.begin(), batches.end(), [&](const auto& batch) { return batch.inputs == paste; });
  }

  // Ends the hook thread before the fake hooks go, also after a failed assertion, and with
  // it the chords, so that the controller's task ends too.
  ~WholeRoad() override {
    if (!hook_thread.joinable()) return;
    hotkey::stop_hotkeys();
    hook_thread.join();
    if (controller_task) EXPECT_TRUE(eventually([&] { return controller_task->ended(); }));
  }

  platform::FakeInputHooks hooks;
  platform::ScopedInputHooks use_hooks{hooks};
  runtime::Thread hook_thread;
  std::optional<runtime::Receiver<bool>> controller_task;
};

TEST_F(WholeRoad, AHeldChordBecomesPastedText) {
  peer.listen().answer(Received::Flush, {text_frame(R"({"type":"summary","cost":0,"turn":"t-1","text":"hello from the cloud"})")});
  auto [sender, receiver] = runtime::unbounded<hotkey::HotkeyEvent>();
  runtime::Sender<hotkey::HotkeyEvent> barrier = sender;
  hook_thread = hotkey::start_hotkeys(std::move(sender), settings::Bindings{});
  controller_task.emplace(spawn_controller(app, std::move(receiver)));
  ASSERT_TRUE(eventually([&] { return hooks.hooked(); }));

  (void)hooks.key(162, true);  // Ctrl
  (void)hooks.key(91, true);   // Win: the dictation chord
  ASSERT_TRUE(eventually([&] { return mic_open(); }));
  // The microphone opens before the start is over; the held time counts from its end.
  ASSERT_TRUE(controller_caught_up(barrier, app, 1));
  speak(tone(48'000));
  clock.advance(1s);
  (void)hooks.key(91, false);
  (void)hooks.key(162, false);

  ASSERT_TRUE(pump([&] { return pasted(); }));
  const auto writes = clipboard.writes();
  ASSERT_FALSE(writes.empty());
  EXPECT_NE(writes.back().text.find("hello from the cloud"), std::string::npos) << writes.back().text;
  EXPECT_TRUE(pump([&] { return !state().busy.load(); }));
  EXPECT_EQ(audio.open_streams("Mic"), 0u);
}

}  // namespace
}  // namespace tirnel::pipeline
