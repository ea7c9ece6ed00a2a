// The key batches of the editing commands, typed text and pressed chords, and the checks that
// keep a command from pressing anything.

#include <gtest/gtest.h>

#include <future>

#include "hotkey/chord_machine.h"
#include "paste/edit_command.h"
#include "paste/keys.h"
#include "paste/paste_clock.h"
#include "platform_fake/fake_clipboard.h"
#include "platform_fake/fake_key_injection.h"
#include "platform_fake/fake_window_manager.h"

namespace tirnel::paste {
namespace {

using platform::KeyInput;
using platform_fake::vk_events;

// Runs the editing commands, typing, chords and the replacement of a paste against a fake
// keyboard, window manager and clipboard, then compares the recorded key events with the expected
// ones. The fixture installs the fakes and puts the editor window in front; a test calls one
// function and reads what reached keys_. Calls that wait run on a second thread while the test
// thread moves time_ forward, so delays are checked to the millisecond without real waiting.
// Batches pile up in keys_, so a test that makes several calls clears it before it looks at the
// next single batch.
constexpr platform::WindowId editor = 7, other = 8, pill = 9;

class Keys : public ::testing::Test {
 protected:
  // The modifier flag is a global that outlives the fixture, so each test starts with it cleared.
  // The pill carries this process's own id and the other two windows foreign ones:
  // replace_last_paste goes on when the pill is in front but refuses when another program's window
  // is.
  Keys() {
    hotkey::modifier_held = false;
    windows_.add_window(editor, {.title = "notes.txt - Notepad", .process_id = 100});
    windows_.add_window(other, {.title = "Inbox", .process_id = 200});
    windows_.add_window(pill, {.title = "pill", .process_id = platform::this_process_id()});
    windows_.set_foreground(editor);
  }

  // The size check does not stop the test, so an empty list is returned when nothing was sent
  // rather than indexing past the end. With several batches the failure is recorded and the first
  // one is returned.
  std::vector<KeyInput> only_batch() const {
    const auto batches = keys_.key_batches();
    EXPECT_EQ(batches.size(), 1u);
    return batches.empty() ? std::vector<KeyInput>{} : batches[0].inputs;
  }
  // The default window is the one the constructor puts in front, which DeleteThat and SelectThat
  // require; pass another window to make the paste out of reach.
  state::LastPaste pasted(std::string text, platform::WindowId window = editor) {
    return {.text = std::move(text), .window = window};
  }

  PasteClock time_;
  platform_fake::FakeKeyInjection keys_;
  // Each scoped object is declared after the fake it is built from, so it is destroyed first and
  // the fake outlives it.
  platform::ScopedKeyInjection use_keys_{keys_};
  platform_fake::FakeWindowManager windows_;
  platform::ScopedWindowManager use_windows_{windows_};
  platform_fake::FakeClipboard clipboard_;
  platform::ScopedClipboard use_clipboard_{clipboard_};
};

TEST_F(Keys, EditCommandsSendTheirKeysInOneBatchAndAnswer) {
  struct Case {
    EditCommand command;
    std::vector<KeyInput> keys;
    const char* answer;
  };
  const Case cases[] = {
      {EditCommand::NewLine, vk_events({{16, false}, {13, false}, {13, true}, {16, true}}), "New line"},
      {EditCommand::NewParagraph,
       vk_events({{16, false}, {13, false}, {13, true}, {13, false}, {13, true}, {16, true}}), "New paragraph"},
      {EditCommand::Undo, vk_events({{17, false}, {90, false}, {90, true}, {17, true}}), "Undone"},
      {EditCommand::Redo, vk_events({{17, false}, {89, false}, {89, true}, {17, true}}), "Redone"},
      {EditCommand::SelectAll, vk_events({{17, false}, {65, false}, {65, true}, {17, true}}), "Selected all"},
      {EditCommand::DeleteLastWord, vk_events({{17, false}, {8, false}, {8, true}, {17, true}}), "Deleted a word"},
      {EditCommand::GoToEnd, vk_events({{17, false}, {35, false}, {35, true}, {17, true}}), "At the end"},
      {EditCommand::GoToStart, vk_events({{17, false}, {36, false}, {36, true}, {17, true}}), "At the start"},
      {EditCommand::CopyThat, vk_events({{17, false}, {67, false}, {67, true}, {17, true}}), "Copied"},
      {EditCommand::SelectThat,
       vk_events({{16, false}, {37, false}, {37, true}, {37, false}, {37, true}, {37, false}, {37, true}, {16, true}}),
       "Selected"},
  };
  // The program in front copies at once.
  keys_.on_keys([&](const std::vector<KeyInput>& batch) {
    // CopyThat waits for the copied text, and this test never moves time_ forward. Writing from
    // inside the callback puts the text there as soon as the keys go out.
    if (batch == vk_events({{17, false}, {67, false}, {67, true}, {17, true}})) {
      (void)clipboard_.write_text("h\u00e9y", platform::ClipboardUse::keep);
    }
  });
  for (const Case& c : cases) {
    keys_.clear();
    auto answer = run_edit_command(c.command, "notepad.exe", pasted("h\u00e9y"));
    ASSERT_TRUE(answer) << c.answer;
    EXPECT_EQ(*answer, c.answer);
    EXPECT_EQ(only_batch(), c.keys) << c.answer;
  }
}

// A program copies a little after the keys: the copy answers once the copied text is on the
// clipboard, so that a paste right after it cannot be overtaken by it; a copy of nothing
// answers after a second.
TEST_F(Keys, ACopyAnswersOnceTheProgramsCopyIsOnTheClipboard) {
  // No value in copies_after_ms means the program never writes to the clipboard.
  struct Case {
    const char* what;
    std::optional<long long> copies_after_ms;
    long long answers_at_ms;
  };
  const Case cases[] = {{"a copy 40 ms late", 40, 40}, {"a copy 700 ms late", 700, 700}, {"nothing copied", std::nullopt, 1000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const long long began = time_.now_ms();
    // The command blocks until the copy arrives or its time runs out, so it needs its own thread
    // while this one moves the clock.
    auto copy = std::async(std::launch::async, [] { return run_edit_command(EditCommand::CopyThat, "notepad.exe", std::nullopt); });
    bool copied = false;
    ASSERT_TRUE(time_.advance_until([&] {
      // The clock runs on from case to case, so the delay is measured from began. The copied flag
      // keeps the program from writing again on later steps.
      if (c.copies_after_ms && !copied && time_.now_ms() - began >= *c.copies_after_ms) {
        copied = static_cast<bool>(clipboard_.write_text("copied", platform::ClipboardUse::keep));
      }
      // A wait of zero only polls; a blocking wait here would stop the clock that the command
      // depends on.
      return copy.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    }));
    auto answer = copy.get();
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(*answer, "Copied");
    EXPECT_GE(time_.now_ms() - began, c.answers_at_ms);
    // The 12 ms leave room for the command to notice the change: a copy at 40 ms has to be
    // answered between 40 and 52 ms.
    EXPECT_LE(time_.now_ms() - began, c.answers_at_ms + 12);
  }
}

TEST_F(Keys, DeleteThatCountsCharactersUpTo5000) {
  // Seven characters, the space included, give seven presses of Backspace (key 8), each a down and
  // an up: 14 events.
  ASSERT_TRUE(run_edit_command(EditCommand::DeleteThat, "notepad.exe", pasted("seven c")));
  EXPECT_EQ(only_batch().size(), 14u);
  EXPECT_EQ(only_batch().front(), (KeyInput{KeyInput::Kind::virtual_key, 8, false}));

  keys_.clear();
  // 9000 characters are cut to 5000 presses, hence 10,000 events.
  ASSERT_TRUE(run_edit_command(EditCommand::DeleteThat, "notepad.exe", pasted(std::string(9000, 'x'))));
  EXPECT_EQ(only_batch().size(), 10'000u);
}

TEST_F(Keys, CommandsThatCannotRunPressNothing) {
  struct Case {
    EditCommand command;
    const char* app;
    std::optional<state::LastPaste> last;
    const char* error;
  };
  const char* const nothing = "Nothing recent to change here.";
  const char* const terminal = "That command doesn't work in terminals.";
  // The second case has a last paste, but in a window that is not in front. The cmd.exe case has a
  // paste that could be reached, so only the terminal check can refuse it. A suffix in parentheses
  // does not hide a terminal's name.
  const Case cases[] = {
      {EditCommand::DeleteThat, "notepad.exe", std::nullopt, nothing},
      {EditCommand::SelectThat, "notepad.exe", state::LastPaste{.text = "hi", .window = other}, nothing},
      {EditCommand::Undo, "WindowsTerminal.exe", std::nullopt, terminal},
      {EditCommand::SelectThat, "cmd.exe", state::LastPaste{.text = "hi", .window = editor}, terminal},
      {EditCommand::NewLine, "Code.exe (Claude Code)", std::nullopt, terminal},
      {EditCommand::CopyThat, "gnome-terminal-server", std::nullopt, terminal},
      {EditCommand::Undo, "xterm", std::nullopt, terminal},
      {EditCommand::SelectAll, "konsole", std::nullopt, terminal},
      {EditCommand::Redo, "kgx (Claude Code)", std::nullopt, terminal},
  };
  for (const Case& c : cases) {
    auto answer = run_edit_command(c.command, c.app, c.last);
    ASSERT_FALSE(answer) << c.app;
    EXPECT_EQ(answer.error(), c.error) << c.app;
  }
  // Nothing clears keys_ in the loop, so this one check covers every case.
  EXPECT_TRUE(keys_.key_batches().empty());
}

// An interpreter runs some terminals: their window's class tells them apart.
TEST_F(Keys, ATerminalKnownByItsWindowClassRefusesTheSameCommands) {
  // The command is given only the program's name, here an interpreter's, so the window has to be
  // in front for its class to be found.
  constexpr platform::WindowId terminator = 10;
  windows_.add_window(terminator, {.title = "me@host: ~", .class_name = "Terminator", .process_id = 300});
  windows_.set_process_path(300, "/usr/bin/python3.11");
  windows_.set_foreground(terminator);
  for (EditCommand command : {EditCommand::CopyThat, EditCommand::Undo}) {
    auto answer = run_edit_command(command, "python3.11", std::nullopt);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "That command doesn't work in terminals.");
  }
  EXPECT_TRUE(keys_.key_batches().empty());
  // The refusal depends on the command, not just the window: moving to the end still sends its
  // keys.
  ASSERT_TRUE(run_edit_command(EditCommand::GoToEnd, "python3.11", std::nullopt));
  EXPECT_EQ(only_batch(), vk_events({{17, false}, {35, false}, {35, true}, {17, true}}));
}

TEST_F(Keys, TerminalsStillTakeTheDeletingAndMovingCommands) {
  ASSERT_TRUE(run_edit_command(EditCommand::GoToEnd, "WindowsTerminal.exe", std::nullopt));
  EXPECT_EQ(only_batch(), vk_events({{17, false}, {35, false}, {35, true}, {17, true}}));
  keys_.clear();
  ASSERT_TRUE(run_edit_command(EditCommand::DeleteThat, "cmd.exe", pasted("ab")));
  EXPECT_EQ(only_batch().size(), 4u);
}

TEST_F(Keys, AChordGoesDownInOrderAndUpInReverse) {
  // Releasing in reverse keeps 17 and 16 held for the whole press of 84.
  ASSERT_TRUE(press_chord_when_released({17, 16, 84}));
  EXPECT_EQ(only_batch(), vk_events({{17, false}, {16, false}, {84, false}, {84, true}, {16, true}, {17, true}}));
}

TEST_F(Keys, TypedTextIsOneUnicodeDownAndUpPerCodeUnit) {
  // The first character is one UTF-16 unit. The second lies above U+FFFF and becomes a surrogate
  // pair: 0x1F600 - 0x10000 = 0xF600, whose upper ten bits give 0xD83D and lower ten 0xDE00. Three
  // units make six events.
  ASSERT_TRUE(type_text("\u00e9\U0001F600"));
  const auto u = KeyInput::Kind::unicode;
  EXPECT_EQ(only_batch(), (std::vector<KeyInput>{{u, 0x00E9, false},
                                                 {u, 0x00E9, true},
                                                 {u, 0xD83D, false},
                                                 {u, 0xD83D, true},
                                                 {u, 0xDE00, false},
                                                 {u, 0xDE00, true}}));
}

TEST_F(Keys, TypedTextLeavesControlCharactersOut) {
  // The escape character and the carriage return are dropped while the bracket after the escape
  // stays. The line feed is kept, so "\r\n" gives one line break, not two.
  ASSERT_TRUE(type_text("a\x1b[\r\n"));
  const auto u = KeyInput::Kind::unicode;
  EXPECT_EQ(only_batch(), (std::vector<KeyInput>{
                              {u, 'a', false}, {u, 'a', true}, {u, '[', false}, {u, '[', true}, {u, '\n', false}, {u, '\n', true}}));
}

TEST_F(Keys, ReplacingTheLastPasteUndoesItAndPastesTheReplacement) {
  windows_.set_foreground(pill);  // the pill took the front for the quick action
  // The replacement waits on the clock between its steps, so it runs on its own thread while
  // finish moves time forward.
  auto work = std::async(std::launch::async, [] { return replace_last_paste(editor, "better"); });
  EXPECT_TRUE(time_.finish(work));
  const auto batches = keys_.key_batches();
  ASSERT_EQ(batches.size(), 2u);
  EXPECT_EQ(batches[0].inputs, vk_events({{17, false}, {90, false}, {90, true}, {17, true}}));
  EXPECT_EQ(batches[1].inputs, vk_events({{17, false}, {86, false}, {86, true}, {17, true}}));
  // 80 ms to bring the window back, 90 ms after Ctrl+Z, 30 ms before Ctrl+V.
  EXPECT_EQ(batches[0].sent_at - time_.start, std::chrono::milliseconds(80));
  EXPECT_EQ(batches[1].sent_at - batches[0].sent_at, std::chrono::milliseconds(120));
  // The replacement has to be the first thing written, since Ctrl+V pastes whatever the clipboard
  // holds.
  EXPECT_EQ(clipboard_.writes().at(0).text, "better");
}

TEST_F(Keys, ReplacingRefusesWhenTheTextCannotBeReached) {
  windows_.set_foreground(other);
  // Called directly, with nobody moving the clock: this refusal has to come before any wait.
  auto switched = replace_last_paste(editor, "x");
  ASSERT_FALSE(switched);
  EXPECT_EQ(switched.error(), "You switched windows, so nothing was changed.");

  windows_.set_foreground(pill);
  // The pill in front is accepted, but the editor cannot be brought back, so the call gives up
  // only after waiting and needs the clock moved.
  windows_.refuse_activation(true);
  auto work = std::async(std::launch::async, [] { return replace_last_paste(editor, "x"); });
  auto stuck = time_.finish(work);
  ASSERT_FALSE(stuck);
  EXPECT_EQ(stuck.error(), "Couldn't get back to your text. Click into it and try Command Mode.");
  // Covers both refusals: Ctrl+Z must not go out before the editor is in front, or it would undo
  // something in another window.
  EXPECT_TRUE(keys_.key_batches().empty());
}

}  // namespace
}  // namespace tirnel::paste
