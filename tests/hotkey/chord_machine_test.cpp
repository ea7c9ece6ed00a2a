// The chord machine through the hook procedures: physical key sequences in, the events the
// controller receives and the swallow answer of every event out.

#include <gtest/gtest.h>

#include <thread>

#include "hotkey/chord_machine.h"
#include "hotkey/control.h"
#include "hotkey/default_bindings.h"
#include "hotkey/hook_thread.h"
#include "hotkey/hotkeys.h"
#include "platform_fake/fake_input_hooks.h"
#include "runtime/virtual_clock.h"
#include "support/control_channel.h"

namespace tirnel::hotkey {
namespace {

using platform::MouseButton;

using testing::drain;

std::vector<std::string> texts(const std::vector<HotkeyEvent>& events) {
  std::vector<std::string> out;
  for (const auto& event : events) out.push_back(to_text(event));
  return out;
}

// Physical key codes, before folding.
constexpr std::uint32_t lctrl = 162, lshift = 160, lalt = 164, win = 91, space = 32, esc = 27;

struct Step {
  std::uint32_t vk;
  bool down;
  bool swallowed;
};

class ChordMachine : public ::testing::Test {
 protected:
  ChordMachine() {
    (void)drain();
    replace_state(default_bindings());
    (void)hooks_.install_keyboard(keyboard_hook_proc);
    (void)hooks_.install_mouse(mouse_hook_proc);
  }

  // Plays the steps; each swallow answer must be the expected one.
  void play(const std::vector<Step>& steps) {
    for (std::size_t i = 0; i < steps.size(); ++i) {
      EXPECT_EQ(hooks_.key(steps[i].vk, steps[i].down), steps[i].swallowed)
          << "step " << i << ": key " << steps[i].vk << (steps[i].down ? " down" : " up");
    }
  }

  runtime::VirtualClock clock_;
  runtime::ScopedClock use_clock_{clock_};
  platform_fake::FakeInputHooks hooks_;
  platform::ScopedInputHooks use_hooks_{hooks_};
};

TEST_F(ChordMachine, KeySequencesSendTheirEventsAndSwallowTheCompletingKeys) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::string> events;
  };
  const Case cases[] = {
      {"hold Ctrl+Win and release",
       {{lctrl, true, false}, {win, true, false}, {lctrl, false, false}, {win, false, false}},
       {"Start { mode: Dictate, locked: false }", "Stop"}},
      {"Space locks a held dictation, a second Ctrl+Win stops it",
       {{lctrl, true, false}, {win, true, false}, {space, true, true}, {space, false, true}, {lctrl, false, false},
        {win, false, false}, {lctrl, true, false}, {win, true, false}},
       {"Start { mode: Dictate, locked: false }", "Lock", "Stop"}},
      {"Alt switches to Command Mode, releasing it stops",
       {{lctrl, true, false}, {win, true, false}, {lalt, true, false}, {lalt, false, false}},
       {"Start { mode: Dictate, locked: false }", "SwitchToCommand", "Stop"}},
      {"a foreign key cancels and reaches the program",
       {{lctrl, true, false}, {win, true, false}, {'A', true, false}},
       {"Start { mode: Dictate, locked: false }", "Cancel"}},
      {"Esc pressed on a held dictation is the cancel chord: it cancels and is swallowed",
       {{lctrl, true, false}, {win, true, false}, {esc, true, true}, {esc, false, true}, {win, false, false}},
       {"Start { mode: Dictate, locked: false }", "Cancel"}},
      {"Esc pressed on a held Command Mode cancels it and is swallowed",
       {{lctrl, true, false}, {lalt, true, false}, {win, true, false}, {esc, true, true}, {esc, false, true}},
       {"Start { mode: Command, locked: false }", "Cancel"}},
      {"Esc with a foreign key among the held ones is no cancel chord: it cancels and passes",
       {{lctrl, true, false}, {win, true, false}, {lshift, true, false}, {esc, true, false}},
       {"Start { mode: Dictate, locked: false }", "Cancel"}},
      {"Ctrl+Win+Space from Idle is hands-free; Esc alone cancels and is swallowed",
       {{lctrl, true, false}, {space, true, false}, {win, true, false}, {space, false, false}, {lctrl, false, false},
        {win, false, false}, {'B', true, false}, {'B', false, false}, {esc, true, true}, {esc, false, true}},
       {"Start { mode: Dictate, locked: true }", "Cancel"}},
      {"the hands-free chord that stops a hands-free dictation starts none with its Space",
       {{lctrl, true, false}, {space, true, false}, {win, true, false}, {space, false, false}, {win, false, false},
        {lctrl, false, false}, {lctrl, true, false}, {win, true, false}, {space, true, true}, {space, false, true},
        {win, false, false}, {lctrl, false, false}, {lctrl, true, false}, {win, true, false}},
       {"Start { mode: Dictate, locked: true }", "Stop", "Start { mode: Dictate, locked: false }"}},
      {"after a hands-free stop, nothing starts until every key of the stop chord is up",
       {{lctrl, true, false}, {space, true, false}, {win, true, false}, {space, false, false}, {win, false, false},
        {lctrl, false, false}, {lctrl, true, false}, {win, true, false}, {win, false, false}, {win, true, false},
        {space, true, true}, {space, false, true}, {win, false, false}, {lctrl, false, false}, {lctrl, true, false},
        {space, true, false}, {win, true, false}},
       {"Start { mode: Dictate, locked: true }", "Stop", "Start { mode: Dictate, locked: true }"}},
      {"Ctrl+Alt+Win starts Command Mode, releasing a key of it stops",
       {{lctrl, true, false}, {lalt, true, false}, {win, true, false}, {win, false, false}},
       {"Start { mode: Command, locked: false }", "Stop"}},
      {"Shift+Alt+Z pastes once per press; repeats and the release are swallowed",
       {{lshift, true, false}, {lalt, true, false}, {'Z', true, true}, {'Z', true, true}, {'Z', true, true},
        {'Z', false, true}, {'Z', true, true}, {'Z', false, true}, {lalt, false, false}, {lshift, false, false}},
       {"PasteLast", "PasteLast"}},
      {"Shift+Alt+X copies the last dictation",
       {{lshift, true, false}, {lalt, true, false}, {'X', true, true}, {'X', false, true}},
       {"CopyLast"}},
      {"right-hand modifiers fold into the same chord",
       {{163, true, false}, {92, true, false}, {163, false, false}},
       {"Start { mode: Dictate, locked: false }", "Stop"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    replace_state(default_bindings());
    for (std::uint32_t code : {lctrl, lshift, lalt, win, 163u, 92u}) hooks_.set_key_down(code, false);
    play(c.steps);
    EXPECT_EQ(texts(drain()), c.events);
  }
}

TEST_F(ChordMachine, InjectedKeysPassAndAreNotCounted) {
  EXPECT_FALSE(hooks_.key(lctrl, true, true));
  EXPECT_FALSE(hooks_.key(win, true, true));
  EXPECT_FALSE(hooks_.key('V', true, true));
  EXPECT_TRUE(drain().empty());
  // Win alone is no chord: the injected Ctrl was never held.
  play({{win, true, false}, {lctrl, true, false}});
  EXPECT_EQ(texts(drain()), (std::vector<std::string>{"Start { mode: Dictate, locked: false }"}));
  EXPECT_TRUE(modifier_held.load());
}

TEST_F(ChordMachine, TheModifierFlagFollowsTheHeldModifiers) {
  play({{lshift, true, false}});
  EXPECT_TRUE(modifier_held.load());
  play({{'Q', true, false}, {lshift, false, false}});
  EXPECT_FALSE(modifier_held.load());
}

TEST_F(ChordMachine, KeysReleasedUnseenAreDroppedUnlessTheWindowHoldsThem) {
  play({{lctrl, true, false}});
  hooks_.set_key_down(lctrl, false);  // released while another desktop was active
  play({{win, true, false}});
  EXPECT_TRUE(drain().empty());

  replace_state(default_bindings());
  hooks_.set_key_down(win, false);
  window_key(17, true);  // the main window saw Ctrl go down; the keyboard says it is up
  play({{win, true, false}});
  EXPECT_EQ(texts(drain()), (std::vector<std::string>{"Start { mode: Dictate, locked: false }"}));
}

TEST_F(ChordMachine, TheWindowsKeysRunTheMachineAndCode232IsIgnored) {
  window_key(232, true);
  window_key(162, true);
  window_key(91, true);
  EXPECT_EQ(texts(drain()), (std::vector<std::string>{"Start { mode: Dictate, locked: false }"}));
  window_key(91, false);
  EXPECT_EQ(texts(drain()), (std::vector<std::string>{"Stop"}));
}

TEST_F(ChordMachine, AnEventWhileTheLockIsBusyPassesAndChangesNothing) {
  play({{lctrl, true, false}});
  bool swallowed = true;
  hooks_.on_key_state([&] {
    hooks_.on_key_state(nullptr);
    // The window's key holds the lock now; the hook on another thread must not wait for it.
    std::thread([&] { swallowed = hooks_.key(win, true); }).join();
  });
  window_key('M', true);
  EXPECT_FALSE(swallowed);
  window_key('M', false);
  // Win was never counted: pressing it again is a fresh Ctrl+Win.
  play({{win, true, false}});
  EXPECT_EQ(texts(drain()), (std::vector<std::string>{"Start { mode: Dictate, locked: false }"}));
}

TEST_F(ChordMachine, CaptureSwallowsEverythingAndAnswersTheKeysAscending) {
  start_capture();
  play({{lctrl, true, true}, {lshift, true, true}, {'K', true, true}, {'K', false, true}, {lctrl, false, false},
        {lshift, false, false}});
  auto events = drain();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(std::get<event::Captured>(events[0]).keys, (std::vector<std::uint32_t>{16, 17, 75}));
}

TEST_F(ChordMachine, ACaptureOlderThanTenSecondsEndsEmptyAtTheNextKey) {
  start_capture();
  clock_.advance(std::chrono::seconds(10));
  play({{lctrl, true, true}, {lctrl, false, true}});  // exactly ten seconds still capture
  EXPECT_EQ(std::get<event::Captured>(drain().at(0)).keys, (std::vector<std::uint32_t>{17}));

  start_capture();
  clock_.advance(std::chrono::seconds(11));
  play({{'K', true, false}, {'K', false, false}});
  auto events = drain();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_TRUE(std::get<event::Captured>(events[0]).keys.empty());
}

TEST_F(ChordMachine, AStoppedCaptureSendsNothing) {
  start_capture();
  play({{lctrl, true, true}});
  stop_capture();
  play({{lctrl, false, false}});
  EXPECT_TRUE(drain().empty());
}

TEST_F(ChordMachine, MouseButtonsTakePartOnlyWhenAChordUsesThem) {
  EXPECT_FALSE(hooks_.button(MouseButton::middle, true));
  EXPECT_FALSE(hooks_.button(MouseButton::middle, false));
  EXPECT_FALSE(hooks_.button(MouseButton::left, true));
  EXPECT_TRUE(drain().empty());

  settings::Bindings bindings = default_bindings();
  bindings.dictate = {4};
  set_bindings(bindings);
  EXPECT_TRUE(hooks_.button(MouseButton::middle, true));
  EXPECT_TRUE(hooks_.button(MouseButton::middle, false));
  EXPECT_FALSE(hooks_.button(MouseButton::side_first, true, true));
  EXPECT_EQ(texts(drain()), (std::vector<std::string>{"Start { mode: Dictate, locked: false }", "Stop"}));
}

// The cancel chord's keys are withheld from the program in front only while a dictation
// runs; otherwise the hooks let them through untouched.
TEST_F(ChordMachine, TheCancelChordIsGrabbedOnlyWhileADictationRuns) {
  const std::vector<std::vector<std::uint32_t>> while_recording = {{27}, {17, 91, 27}, {17, 91, 18, 27}};
  EXPECT_TRUE(hooks_.momentary_chords().empty());
  for (const auto& chord : hooks_.swallow_chords()) EXPECT_NE(chord, std::vector<std::uint32_t>{27});

  play({{lctrl, true, false}, {win, true, false}});
  EXPECT_EQ(hooks_.momentary_chords(), while_recording);
  play({{win, false, false}});
  EXPECT_TRUE(hooks_.momentary_chords().empty()) << "released: stopped";

  play({{win, true, false}, {space, true, true}, {space, false, true}, {lctrl, false, false}, {win, false, false}});
  EXPECT_EQ(hooks_.momentary_chords(), while_recording) << "hands-free";
  set_idle();
  EXPECT_TRUE(hooks_.momentary_chords().empty()) << "the controller ended it";

  play({{lctrl, true, false}, {win, true, false}});
  settings::Bindings bindings = default_bindings();
  bindings.cancel = {17, 91, 'Q'};
  set_bindings(bindings);
  EXPECT_EQ(hooks_.momentary_chords(), (std::vector<std::vector<std::uint32_t>>{
                                           {17, 91, 'Q'}, {17, 91, 'Q'}, {17, 91, 18, 'Q'}}))
      << "new bindings while recording";
  (void)drain();
}

TEST_F(ChordMachine, NewBindingsKeepTheStateAndForgetTheMatches) {
  play({{lctrl, true, false}, {win, true, false}});
  settings::Bindings bindings = default_bindings();
  bindings.hands_free = {17, 91, 'H'};
  set_bindings(bindings);
  EXPECT_EQ(hooks_.swallow_chords().at(1), (std::vector<std::uint32_t>{17, 91, 'H'}));
  play({{'H', true, true}, {'H', false, true}});
  EXPECT_EQ(texts(drain()), (std::vector<std::string>{"Start { mode: Dictate, locked: false }", "Lock"}));
}

}  // namespace
}  // namespace tirnel::hotkey
