// Pasting and copying through the borrowed clipboard, on the fake clipboard and injection,
// with every delay on the virtual clock.

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <future>
#include <mutex>

#include "hotkey/chord_machine.h"
#include "paste/clipboard_paste.h"
#include "paste/paste_clock.h"
#include "platform_fake/fake_clipboard.h"
#include "platform_fake/fake_key_injection.h"
#include "platform_fake/fake_window_manager.h"
#include "support/process_log.h"

namespace tirnel::paste {
namespace {

using platform::ClipboardUse;
using platform_fake::vk_events;

const auto ctrl_v = vk_events({{17, false}, {86, false}, {86, true}, {17, true}});
const auto ctrl_c = vk_events({{17, false}, {67, false}, {67, true}, {17, true}});
const auto enter = vk_events({{13, false}, {13, true}});
const auto ctrl_shift_v = vk_events({{17, false}, {16, false}, {86, false}, {86, true}, {16, true}, {17, true}});
const auto shift_insert = vk_events({{16, false}, {45, false}, {45, true}, {16, true}});

// An editor in front, which fetches the text for its window as its paste keys come.
class ClipboardPaste : public ::testing::Test {
 protected:
  ClipboardPaste() {
    hotkey::modifier_held = false;
    windows_.add_window(editor, {.title = "Notes", .process_id = 55});
    windows_.set_foreground(editor);
    keys_.on_keys([&](const std::vector<platform::KeyInput>& batch) {
      if (batch == ctrl_v) (void)clipboard_.fetch(editor);
    });
  }
  // As at the program's end: nothing a case left waiting reaches the next one.
  ~ClipboardPaste() override {
    quit();
    hotkey::modifier_held = false;
  }

  // The quit's own thread gives the user's clipboard back, once the borrow under way let go.
  void quit() {
    auto giving_back = std::async(std::launch::async, restore_pending_clipboard);
    time_.finish(giving_back);
  }

  std::future<runtime::Status> paste(std::string text, bool enter = false) {
    return std::async(std::launch::async, [text, enter] { return paste_with_keys(text, enter); });
  }
  // A paste run up to its Ctrl+V. The clock stands still once Ctrl+V is out, so that its
  // restore cannot run before the test has done what comes next.
  runtime::Status pasted_until_ctrl_v(std::string text) {
    const std::size_t sent = keys_.key_batches().size();
    auto work = paste(std::move(text));
    EXPECT_TRUE(time_.advance_until([&] { return keys_.key_batches().size() == sent + 1; }));
    return work.get();
  }
  long long sent_ms(std::size_t batch) const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(keys_.key_batches().at(batch).sent_at - time_.start)
        .count();
  }
  bool clipboard_is(const std::string& text) const { return clipboard_.text() == text; }

  static constexpr platform::WindowId editor = 5;
  PasteClock time_;
  platform_fake::FakeClipboard clipboard_;
  platform::ScopedClipboard use_clipboard_{clipboard_};
  platform_fake::FakeKeyInjection keys_;
  platform::ScopedKeyInjection use_keys_{keys_};
  platform_fake::FakeWindowManager windows_;
  platform::ScopedWindowManager use_windows_{windows_};
};

TEST_F(ClipboardPaste, PastesMarkedAndPutsTheUsersTextBack300msLater) {
  clipboard_.put("the user's text");
  auto work = paste("dictated");
  EXPECT_TRUE(time_.finish(work));
  ASSERT_EQ(keys_.key_batches().size(), 1u);
  EXPECT_EQ(keys_.key_batches()[0].inputs, ctrl_v);
  EXPECT_EQ(sent_ms(0), 30);
  EXPECT_EQ(clipboard_.writes().at(0).text, "dictated");
  EXPECT_EQ(clipboard_.writes().at(0).use, ClipboardUse::transient);

  ASSERT_TRUE(time_.advance_until([&] { return clipboard_is("the user's text"); }));
  EXPECT_EQ(time_.now_ms(), 330);
  EXPECT_TRUE(clipboard_.marked());
}

TEST_F(ClipboardPaste, ThePastedTextLosesItsControlCharacters) {
  auto work = paste("done\x1b[201~\r\nrm -rf ~\n");
  EXPECT_TRUE(time_.finish(work));
  EXPECT_EQ(clipboard_.writes().at(0).text, "done[201~\nrm -rf ~\n");
}

TEST_F(ClipboardPaste, EveryFormatTheUserHadComesBack) {
  const std::vector<std::vector<platform::ClipboardFormat>> clipboards = {
      {{"image/png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)}},
      {{"text/html", "<b>rich</b> text"}, {std::string(platform::plain_text_format), "rich text"}},
      {{"text/uri-list", "file:///home/me/a.txt\r\n"}, {"x-special/gnome-copied-files", "copy\nfile:///home/me/a.txt"}},
  };
  for (const auto& formats : clipboards) {
    clipboard_.put_formats(formats);
    const std::size_t written = clipboard_.writes().size();
    auto work = paste("dictated");
    EXPECT_TRUE(time_.finish(work));
    ASSERT_TRUE(time_.advance_until([&] { return clipboard_.writes().size() == written + 2; })) << formats[0].name;
    EXPECT_EQ(clipboard_.formats(), formats) << formats[0].name;
    EXPECT_TRUE(clipboard_.marked());
  }
}

TEST_F(ClipboardPaste, AFormatPastTheSizeLimitIsNamedInTheLogAndTheRestComesBack) {
  const platform::ClipboardFormat caption{std::string(platform::plain_text_format), "caption"};
  clipboard_.limit_saves_to(16);
  clipboard_.put_formats({{"image/bmp", std::string(17, 'x')}, caption});
  testing::LogWatch log;
  auto work = paste("dictated");
  EXPECT_TRUE(time_.finish(work));
  EXPECT_NE(log.new_lines().find("paste: clipboard formats not kept (past 256 MiB in all, or not given in time): "
                                 "image/bmp"),
            std::string::npos);
  ASSERT_TRUE(time_.advance_until([&] { return clipboard_.writes().size() == 2u; }));
  EXPECT_EQ(clipboard_.formats(), std::vector<platform::ClipboardFormat>{caption});
}

TEST_F(ClipboardPaste, WhatTheUserCopiesBeforeTheRestoreStays) {
  clipboard_.put("mine");
  EXPECT_TRUE(pasted_until_ctrl_v("dictated"));
  ASSERT_TRUE(time_.advance_until([&] { return time_.now_ms() >= 100; }));
  clipboard_.put("copied meanwhile");
  testing::LogWatch log;
  ASSERT_TRUE(time_.advance_until(
      [&] { return log.new_lines().find("paste: the clipboard changed after the paste") != std::string::npos; }));
  EXPECT_EQ(clipboard_.text(), "copied meanwhile");
  EXPECT_EQ(clipboard_.writes().size(), 1u);
}

TEST_F(ClipboardPaste, ACopyBetweenTwoPastesIsWhatComesBackAfterBoth) {
  clipboard_.put("mine");
  EXPECT_TRUE(pasted_until_ctrl_v("first"));
  clipboard_.put("copied between");
  auto second = paste("second");
  ASSERT_TRUE(time_.advance_until([&] { return keys_.key_batches().size() == 2u; }, std::chrono::seconds(1), 2));
  EXPECT_TRUE(second.get());
  ASSERT_TRUE(time_.advance_until([&] { return clipboard_is("copied between"); }));
  time_.idle(std::chrono::milliseconds(400));
  std::vector<std::string> written;
  for (const auto& write : clipboard_.writes()) written.push_back(write.text);
  EXPECT_EQ(written, (std::vector<std::string>{"first", "second", "copied between"}));
}

TEST_F(ClipboardPaste, AtTheEndAWaitingRestoreHappensAtOnceAndOnlyOnce) {
  clipboard_.put("mine");
  EXPECT_TRUE(pasted_until_ctrl_v("dictated"));
  quit();
  EXPECT_EQ(clipboard_.text(), "mine");
  // No program fetched the text: the quit waits no longer than the paste's own restore would.
  EXPECT_LE(time_.now_ms(), sent_ms(0) + 300);
  time_.idle(std::chrono::milliseconds(400));
  EXPECT_EQ(clipboard_.writes().size(), 2u);
}

TEST_F(ClipboardPaste, AtTheEndACopyMadeSinceThePasteStays) {
  clipboard_.put("mine");
  EXPECT_TRUE(pasted_until_ctrl_v("dictated"));
  clipboard_.put("copied since");
  quit();
  time_.idle(std::chrono::milliseconds(400));
  EXPECT_EQ(clipboard_.text(), "copied since");
  EXPECT_EQ(clipboard_.writes().size(), 1u);
}

TEST_F(ClipboardPaste, PressEnterFollowsCtrlVAfter60ms) {
  auto work = paste("sent", true);
  EXPECT_TRUE(time_.finish(work));
  ASSERT_EQ(keys_.key_batches().size(), 2u);
  EXPECT_EQ(keys_.key_batches()[1].inputs, enter);
  EXPECT_EQ(sent_ms(1) - sent_ms(0), 60);
}

TEST_F(ClipboardPaste, OverAnEmptyClipboardThePastedTextStays) {
  clipboard_.put(std::nullopt);
  auto work = paste("kept");
  EXPECT_TRUE(time_.finish(work));
  time_.idle(std::chrono::milliseconds(400));
  EXPECT_EQ(clipboard_.text(), "kept");
  EXPECT_EQ(clipboard_.writes().size(), 1u);
}

TEST_F(ClipboardPaste, AnUnreadableClipboardSavesNothing) {
  clipboard_.put("hidden");
  clipboard_.fail_reads(true);
  auto work = paste("pasted");
  EXPECT_TRUE(time_.finish(work));
  EXPECT_EQ(clipboard_.writes().size(), 1u);
  EXPECT_EQ(clipboard_.text(), "pasted");
}

TEST_F(ClipboardPaste, AClipboardThatCannotBeSetPressesNothing) {
  clipboard_.fail_writes(true);
  auto work = paste("lost");
  auto result = time_.finish(work);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "The clipboard could not be opened.");
  EXPECT_TRUE(keys_.key_batches().empty());
}

TEST_F(ClipboardPaste, KeysWaitForTheModifiersAtMost1200ms) {
  hotkey::modifier_held = true;
  auto stuck = paste("late");
  EXPECT_TRUE(time_.finish(stuck));
  EXPECT_GE(sent_ms(0), 1200 + 30);
  EXPECT_LE(sent_ms(0), 1215 + 30);

  auto released_at = time_.now_ms() + 45;
  auto work = paste("soon");
  ASSERT_TRUE(time_.advance_until([&] { return time_.now_ms() >= released_at; }));
  hotkey::modifier_held = false;
  EXPECT_TRUE(time_.finish(work));
  // The flag is looked at every 15 ms, then the 30 ms before Ctrl+V.
  EXPECT_LE(sent_ms(1) - released_at, 15 + 30);
  ASSERT_TRUE(time_.advance_until([&] { return clipboard_.writes().size() == 3u; }));  // "late" comes back
}

TEST_F(ClipboardPaste, TwoPastesInARowStillBringTheUsersTextBack) {
  clipboard_.put("mine");
  EXPECT_TRUE(pasted_until_ctrl_v("first"));
  ASSERT_TRUE(time_.advance_until([&] { return time_.now_ms() >= 100; }));
  auto second = paste("second");
  // Both this paste and the first one's restore wait on the clock until its Ctrl+V.
  ASSERT_TRUE(time_.advance_until([&] { return keys_.key_batches().size() == 2u; }, std::chrono::seconds(1), 2));
  EXPECT_TRUE(second.get());
  ASSERT_TRUE(time_.clock.wait_for_pending(2));
  ASSERT_TRUE(time_.advance_until([&] { return clipboard_is("mine"); }));
  EXPECT_EQ(time_.now_ms(), 100 + 30 + 300);
  // The earlier restore was cancelled: "first" never comes back, before or after.
  time_.idle(std::chrono::milliseconds(400));
  std::vector<std::string> written;
  for (const auto& write : clipboard_.writes()) written.push_back(write.text);
  EXPECT_EQ(written, (std::vector<std::string>{"first", "second", "mine"}));
}

// Pastes and copies started together, as two chords pressed at once, a paste-last during a
// dictation's paste or Command Mode's copy beside a paste: each takes its turn, the editor
// pastes each text once, and once all are over the user's text is back. The threads' order
// is left to the system, so each mix is tried a number of times.
TEST_F(ClipboardPaste, PastesAndCopiesStartedTogetherEachGetTheirOwnTextAndTheUsersComesBack) {
  std::mutex seen_mutex;
  std::vector<std::string> pasted;
  keys_.on_keys([&](const std::vector<platform::KeyInput>& batch) {
    if (batch == ctrl_c) clipboard_.put("selected words");
    if (batch != ctrl_v) return;
    std::optional<std::string> text = clipboard_.fetch(editor);
    std::lock_guard lock(seen_mutex);
    pasted.push_back(text.value_or("nothing"));
  });
  const std::vector<std::vector<std::string>> mixes = {{"first", "second"}, {"same", "same"}, {"first", "copy"},
                                                       {"first", "second", "copy"}};
  for (const auto& mix : mixes) {
    for (int round = 0; round < 10; ++round) {
      SCOPED_TRACE(fmt::format("{} in round {}", fmt::join(mix, ", "), round));
      clipboard_.put("mine");
      pasted.clear();
      std::vector<std::future<std::optional<std::string>>> work;
      for (const std::string& text : mix) {
        work.push_back(std::async(std::launch::async, [text]() -> std::optional<std::string> {
          if (text == "copy") return copy_selection();
          if (!paste_with_keys(text, false)) return "failed";
          return text;
        }));
      }
      ASSERT_TRUE(time_.advance_until([&] {
        return std::ranges::all_of(work, [](auto& one) { return one.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
      }));
      std::vector<std::string> expected_pasted;
      for (std::size_t k = 0; k < mix.size(); ++k) {
        const std::optional<std::string> result = work[k].get();
        if (mix[k] == "copy") {
          EXPECT_EQ(result, "selected words");
        } else {
          EXPECT_EQ(result, mix[k]);
          expected_pasted.push_back(mix[k]);
        }
      }
      ASSERT_TRUE(time_.advance_until([&] { return clipboard_is("mine"); }));
      time_.idle(std::chrono::milliseconds(400));
      EXPECT_EQ(clipboard_.text(), "mine");
      std::ranges::sort(pasted);
      std::ranges::sort(expected_pasted);
      EXPECT_EQ(pasted, expected_pasted);
    }
  }
}

// A program that has not fetched the pasted text yet would get the next paste's in its place:
// the next waits for the fetch, at most until the earlier paste's restore is due.
TEST_F(ClipboardPaste, TheNextPasteWaitsForTheProgramToFetchTheLastOne) {
  clipboard_.put("mine");
  keys_.on_keys([](const std::vector<platform::KeyInput>&) {});
  EXPECT_TRUE(pasted_until_ctrl_v("first"));
  auto second = paste("second");
  // This paste and the first one's restore wait on the clock.
  ASSERT_TRUE(time_.clock.wait_for_pending(2));
  ASSERT_TRUE(time_.advance_until([&] { return time_.now_ms() >= 100; }, std::chrono::seconds(1), 2));
  EXPECT_EQ(clipboard_.fetch(editor), "first") << "written over before the editor fetched it";
  EXPECT_TRUE(time_.finish(second, 2));
  EXPECT_LE(sent_ms(1), 100 + 30 + 30);
  EXPECT_EQ(clipboard_.text(), "second");

  // An editor that never fetches holds the clipboard until its paste's restore was due.
  auto third = paste("third");
  EXPECT_TRUE(time_.finish(third));
  EXPECT_GE(sent_ms(2), sent_ms(1) + 300 + 30);
  ASSERT_TRUE(time_.advance_until([&] { return clipboard_is("mine"); }));
}

TEST_F(ClipboardPaste, ASecondPasteThatFailsStillLetsTheUsersTextComeBack) {
  clipboard_.put("mine");
  auto first = paste("first");
  // The clock stands still once Ctrl+V is out, so the first restore cannot run before the
  // second paste takes it over, however slowly the paste threads are scheduled.
  ASSERT_TRUE(time_.advance_until([&] { return keys_.key_batches().size() == 1u; }));
  EXPECT_TRUE(first.get());
  clipboard_.fail_writes(true);
  EXPECT_FALSE(paste("second").get());
  ASSERT_TRUE(time_.clock.wait_for_pending(2));
  clipboard_.fail_writes(false);
  ASSERT_TRUE(time_.advance_until([&] { return clipboard_is("mine"); }));
  time_.idle(std::chrono::milliseconds(400));
  EXPECT_EQ(clipboard_.text(), "mine");
}

TEST_F(ClipboardPaste, CopyTakesTheSelectionAndPutsTheUsersTextBack) {
  clipboard_.put("mine");
  keys_.on_keys([&](const std::vector<platform::KeyInput>& batch) {
    if (batch == ctrl_c) clipboard_.put("selected words");
  });
  auto copy = std::async(std::launch::async, copy_selection);
  EXPECT_EQ(time_.finish(copy), "selected words");
  EXPECT_EQ(time_.now_ms(), 30);
  EXPECT_EQ(clipboard_.text(), "mine");
  EXPECT_TRUE(clipboard_.marked());
}

// Command Mode right after a dictation: the copy finds the pasted text on the clipboard, and
// the user's own text is still what comes back.
TEST_F(ClipboardPaste, ACopyRightAfterAPasteTakesItsRestoreOver) {
  clipboard_.put("mine");
  EXPECT_TRUE(pasted_until_ctrl_v("dictated"));
  keys_.on_keys([&](const std::vector<platform::KeyInput>& batch) {
    if (batch == ctrl_c) clipboard_.put("selected words");
  });
  auto copy = std::async(std::launch::async, copy_selection);
  // The paste's restore still waits on the clock beside the copy.
  EXPECT_EQ(time_.finish(copy, 2), "selected words");
  EXPECT_EQ(clipboard_.text(), "mine");
  time_.idle(std::chrono::milliseconds(400));
  EXPECT_EQ(clipboard_.text(), "mine");
}

// A form fill right after a dictation: what it puts back after its fields is the user's
// text, not the dictation that still waits for its restore, nor a field's value.
TEST_F(ClipboardPaste, AFormsValuesRightAfterAPasteTakeItsRestoreOver) {
  clipboard_.put("mine");
  EXPECT_TRUE(pasted_until_ctrl_v("dictated"));
  for (const char* value : {"Ada", "Oslo"}) {
    auto lent = std::async(std::launch::async, [value] { return lend_clipboard_for(value); });
    // The paste's restore still waits on the clock beside the value.
    EXPECT_TRUE(time_.finish(lent, 2));
    EXPECT_EQ(clipboard_.text(), value);
    EXPECT_TRUE(clipboard_.marked());
    EXPECT_EQ(clipboard_.fetch(editor), value);
  }
  // Past the paste's restore, whose content the values took over.
  time_.idle(std::chrono::milliseconds(400));
  EXPECT_EQ(clipboard_.text(), "Oslo");
  give_back_clipboard();
  EXPECT_EQ(clipboard_.text(), "mine");
  EXPECT_TRUE(clipboard_.marked());
}

// A clipboard manager that takes each new content over holds the same text as what was lent:
// that is no copy of the user's, so the user's text comes back after a paste, between a fill's
// values and after them; another text there is the user's copy, and stays.
TEST_F(ClipboardPaste, ALentTextTakenOverByAnotherProgramStillCountsAsLent) {
  for (const bool user_copies : {false, true}) {
    SCOPED_TRACE(user_copies ? "the user copies" : "a manager takes each content over");
    const auto take_over = [&](const std::string& lent) { clipboard_.put(user_copies ? "copied" : lent, 9); };
    clipboard_.put("mine");
    EXPECT_TRUE(pasted_until_ctrl_v("dictated"));
    take_over("dictated");
    const testing::LogWatch log;
    ASSERT_TRUE(time_.advance_until([&] {
      return clipboard_is("mine") || log.new_lines().find("the clipboard changed after the paste") != std::string::npos;
    }));
    EXPECT_EQ(clipboard_.text(), user_copies ? "copied" : "mine");

    clipboard_.put("mine");
    for (const char* value : {"Ada", "Oslo"}) {
      auto lent = std::async(std::launch::async, [value] { return lend_clipboard_for(value); });
      EXPECT_TRUE(time_.finish(lent));
      EXPECT_EQ(clipboard_.fetch(editor), value);
      take_over(value);
    }
    give_back_clipboard();
    EXPECT_EQ(clipboard_.text(), user_copies ? "copied" : "mine");
  }
}

// Quitting at each instant of a paste: the paste stops at its next step, and once it has let
// go the quit puts the user's text back, after the editor fetched a text whose keys are out;
// a paste that had not borrowed the clipboard yet leaves it untouched.
TEST_F(ClipboardPaste, AQuitCutsThePasteUnderWayShortAndTheUsersTextComesBack) {
  struct Instant {
    const char* name;
    bool chord_held;
    std::function<bool()> reached;
    bool pasted;
  };
  std::optional<std::string> fetched;
  std::size_t written = 0;
  keys_.on_keys([&](const std::vector<platform::KeyInput>& batch) {
    if (batch == ctrl_v) time_.clock.schedule_after(std::chrono::milliseconds(50), [&] { fetched = clipboard_.fetch(editor); });
  });
  const std::vector<Instant> instants = {
      {"while the chord is still held", true, [&] { return time_.now_ms() >= 100; }, false},
      {"with its text on the clipboard", false, [&] { return clipboard_.writes().size() == written + 1; }, false},
      {"with its keys out", false, [&] { return keys_.key_batches().size() == 1; }, true},
  };
  for (const Instant& instant : instants) {
    clipboard_.put("mine");
    written = clipboard_.writes().size();
    keys_.clear();
    fetched.reset();
    hotkey::modifier_held = instant.chord_held;
    auto work = paste("dictated");
    ASSERT_TRUE(time_.advance_until(instant.reached)) << instant.name;
    const long long stopped_at = time_.now_ms();
    {
      const LendingStopped stopped;
      quit();
      const runtime::Status pasted = work.get();
      EXPECT_EQ(pasted.ok(), instant.pasted) << instant.name;
      if (!instant.pasted) EXPECT_EQ(pasted.error(), "Tirnel is quitting, so nothing was pasted.") << instant.name;
      // The wait for released keys, 1.2 s, was cut short.
      if (instant.chord_held) EXPECT_LT(time_.now_ms() - stopped_at, 1000) << instant.name;
      EXPECT_EQ(fetched, instant.pasted ? std::optional<std::string>("dictated") : std::nullopt) << instant.name;
    }
    EXPECT_EQ(clipboard_.text(), "mine") << instant.name;
    EXPECT_EQ(keys_.key_batches().size(), instant.pasted ? 1u : 0u) << instant.name;
    if (instant.chord_held) EXPECT_EQ(clipboard_.writes().size(), written) << instant.name << ": the clipboard was touched";
    hotkey::modifier_held = false;
    time_.idle(std::chrono::milliseconds(400));
    EXPECT_EQ(clipboard_.text(), "mine") << instant.name;
  }
}

// The program's copy, asked for before the quit, comes after it: the user's text comes back
// after that copy, not before it.
TEST_F(ClipboardPaste, AQuitDuringTheCopyPutsTheUsersTextBackAfterTheProgramsCopy) {
  clipboard_.put("mine");
  keys_.on_keys([&](const std::vector<platform::KeyInput>& batch) {
    if (batch == ctrl_c) time_.clock.schedule_after(std::chrono::milliseconds(90), [&] { clipboard_.put("selected words"); });
  });
  auto copy = std::async(std::launch::async, copy_selection);
  ASSERT_TRUE(time_.advance_until([&] { return time_.now_ms() >= 45; }));
  const LendingStopped stopped;
  quit();
  EXPECT_EQ(copy.get(), "selected words");
  time_.idle(std::chrono::milliseconds(400));
  EXPECT_EQ(clipboard_.text(), "mine");
}

// After the quit nothing borrows the clipboard: each kind of borrow fails untouched, and a
// form fill's earlier value gives the user's text back at the quit.
TEST_F(ClipboardPaste, AfterTheQuitNoBorrowTouchesTheClipboard) {
  clipboard_.put("mine");
  auto lent = std::async(std::launch::async, [] { return lend_clipboard_for("Ada"); });
  EXPECT_TRUE(time_.finish(lent));
  EXPECT_EQ(clipboard_.fetch(editor), "Ada");
  const LendingStopped stopped;
  quit();
  EXPECT_EQ(clipboard_.text(), "mine");
  const std::size_t written = clipboard_.writes().size();
  EXPECT_EQ(paste("dictated").get().error(), "Tirnel is quitting, so nothing was pasted.");
  EXPECT_EQ(copy_selection(), std::nullopt);
  EXPECT_EQ(lend_clipboard_for("Oslo").error(), "Tirnel is quitting, so nothing was pasted.");
  give_back_clipboard();
  EXPECT_EQ(clipboard_.writes().size(), written);
  EXPECT_TRUE(keys_.key_batches().empty());
  EXPECT_EQ(clipboard_.text(), "mine");
}

TEST_F(ClipboardPaste, CopyWithNoSelectionGivesUpAfterTenPolls) {
  clipboard_.put("mine");
  auto copy = std::async(std::launch::async, copy_selection);
  EXPECT_EQ(time_.finish(copy), std::nullopt);
  EXPECT_EQ(time_.now_ms(), 300);
  EXPECT_EQ(keys_.key_batches().at(0).inputs, ctrl_c);
  EXPECT_EQ(clipboard_.text(), "mine");
}

TEST_F(ClipboardPaste, CopyOverAnEmptyClipboardLeavesTheCopy) {
  clipboard_.put(std::nullopt);
  keys_.on_keys([&](const std::vector<platform::KeyInput>&) { clipboard_.put("copied"); });
  auto copy = std::async(std::launch::async, copy_selection);
  EXPECT_EQ(time_.finish(copy), "copied");
  EXPECT_EQ(clipboard_.text(), "copied");
  EXPECT_FALSE(clipboard_.marked());
}

TEST_F(ClipboardPaste, TheUsersOwnTextCarriesNoMarks) {
  EXPECT_TRUE(set_clipboard_text("keep this"));
  EXPECT_EQ(clipboard_.text(), "keep this");
  EXPECT_FALSE(clipboard_.marked());
}

// Pasting into terminals, which take Ctrl+V as a character for the program inside: a window
// in front whose program the test names, and the primary selection beside the clipboard.
class TerminalPaste : public ClipboardPaste {
 protected:
  TerminalPaste() {
    clipboard_.put("mine");
    selection_.put("the user's selection");
    keys_.on_keys([&](const std::vector<platform::KeyInput>& batch) { terminal_pastes(batch); });
  }
  // What a terminal does with its paste keys: it fetches the text for its window.
  void terminal_pastes(const std::vector<platform::KeyInput>& batch, platform::WindowId window = 1) {
    if (batch == ctrl_shift_v) (void)clipboard_.fetch(window);
    if (batch == shift_insert) (void)selection_.fetch(window);
  }
  // The terminal's window 1 in front with its text area, window 3, inside; window 2, another
  // window of the same program (a hidden one, or another terminal of one daemon).
  void in_front(const std::string& program) {
    windows_.add_window(1, {.title = "me@host: ~", .process_id = 77});
    windows_.add_window(2, {.process_id = 77, .visible = false});
    windows_.add_window(3, {.process_id = 77, .parent = 1});
    windows_.set_process_path(77, "/usr/bin/" + program);
    windows_.set_foreground(1);
  }
  // A window of another program, which reads the clipboard and selects text of its own.
  static constexpr platform::WindowId elsewhere = 9;
  void other_program() { windows_.add_window(elsewhere, {.title = "Notes", .process_id = 88}); }
  bool selection_is(const std::string& text) const { return selection_.text() == text; }

  platform_fake::FakeClipboard selection_;
  platform::ScopedPrimarySelection use_selection_{selection_};
};

TEST_F(TerminalPaste, EachProgramGetsTheKeysItPastesWith) {
  const std::pair<const char*, std::vector<platform::KeyInput>> cases[] = {
      {"lxterminal", ctrl_shift_v}, {"xfce4-terminal", ctrl_shift_v}, {"gnome-terminal-server", ctrl_shift_v},
      {"xterm", shift_insert},      {"urxvt", shift_insert},          {"gedit", ctrl_v},
  };
  for (const auto& [program, keys] : cases) {
    in_front(program);
    keys_.clear();
    EXPECT_TRUE(pasted_until_ctrl_v("dictated")) << program;
    ASSERT_EQ(keys_.key_batches().size(), 1u) << program;
    EXPECT_EQ(keys_.key_batches()[0].inputs, keys) << program;
    EXPECT_EQ(clipboard_.writes().back().text, "dictated") << program;
    ASSERT_TRUE(time_.advance_until([&] { return clipboard_is("mine") && selection_is("the user's selection"); }))
        << program;
  }
  // Only the terminals that paste their selection borrowed it.
  std::vector<std::string> selected;
  for (const auto& write : selection_.writes()) selected.push_back(write.text);
  const std::vector<std::string> twice = {"dictated", "the user's selection", "dictated", "the user's selection"};
  EXPECT_EQ(selected, twice);
}

// xterm inserts the primary selection, or the clipboard where the user set it up so: the text
// goes on both, and both come back 300 ms after the paste.
TEST_F(TerminalPaste, IntoXtermTheTextIsOnTheSelectionAndTheClipboardUntilBothComeBack) {
  in_front("xterm");
  keys_.on_keys([&](const std::vector<platform::KeyInput>& batch) {
    EXPECT_EQ(selection_.text(), "dictated");
    EXPECT_EQ(clipboard_.text(), "dictated");
    terminal_pastes(batch);
  });
  auto work = paste("dictated");
  EXPECT_TRUE(time_.finish(work));
  EXPECT_EQ(selection_.writes().at(0).use, ClipboardUse::transient);
  ASSERT_TRUE(time_.advance_until([&] { return clipboard_is("mine") && selection_is("the user's selection"); }));
  EXPECT_GE(time_.now_ms(), 330);
}

// A terminal whose paste keys were set up otherwise takes them as characters: it never asks
// for the text, and Enter would run what stands on its command line.
TEST_F(TerminalPaste, ATerminalThatNeverFetchesTheTextFailsThePasteAndGetsNoEnter) {
  in_front("lxterminal");
  keys_.on_keys([](const std::vector<platform::KeyInput>&) {});
  auto work = paste("ls", true);
  auto result = time_.finish(work);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "The terminal didn't take the text.");
  ASSERT_EQ(keys_.key_batches().size(), 1u);
  EXPECT_EQ(keys_.key_batches()[0].inputs, ctrl_shift_v);
  EXPECT_GE(time_.now_ms(), 30 + 300);
  ASSERT_TRUE(time_.advance_until([&] { return clipboard_is("mine"); }));
}

// A clipboard manager fetches every new content at once: its fetches are not the terminal's.
TEST_F(TerminalPaste, FetchesByAnotherProgramAreNotTheTerminalTakingTheText) {
  other_program();
  for (const char* program : {"xterm", "lxterminal"}) {
    in_front(program);
    keys_.clear();
    keys_.on_keys([&](const std::vector<platform::KeyInput>&) {
      (void)clipboard_.fetch(elsewhere);
      (void)selection_.fetch(elsewhere);
    });
    auto work = paste("echo two", true);
    auto result = time_.finish(work);
    ASSERT_FALSE(result) << program;
    EXPECT_EQ(result.error(), "The terminal didn't take the text.");
    ASSERT_EQ(keys_.key_batches().size(), 1u) << program << ": Enter went out";
    ASSERT_TRUE(time_.advance_until([&] { return clipboard_is("mine"); }));
  }
}

// The window a terminal names for the content may be a hidden one of its own, and another
// program's fetches around it change nothing.
TEST_F(TerminalPaste, AFetchForAHiddenWindowOfTheTerminalCountsAmongOtherFetches) {
  other_program();
  in_front("lxterminal");
  keys_.on_keys([&](const std::vector<platform::KeyInput>& batch) {
    (void)clipboard_.fetch(elsewhere);
    terminal_pastes(batch, 2);
    (void)clipboard_.fetch(elsewhere);
  });
  auto work = paste("ls", true);
  EXPECT_TRUE(time_.finish(work));
  ASSERT_EQ(keys_.key_batches().size(), 2u);
  EXPECT_EQ(keys_.key_batches()[1].inputs, enter);
}

TEST_F(TerminalPaste, PressEnterFollowsOnceTheTerminalFetchedTheText) {
  in_front("xterm");
  auto work = paste("ls", true);
  EXPECT_TRUE(time_.finish(work));
  ASSERT_EQ(keys_.key_batches().size(), 2u);
  EXPECT_EQ(keys_.key_batches()[1].inputs, enter);
  EXPECT_EQ(sent_ms(1) - sent_ms(0), 60);
}

TEST_F(TerminalPaste, ASelectionThatCannotBeSetFailsThePasteAndPressesNothing) {
  in_front("xterm");
  selection_.fail_writes(true);
  auto work = paste("dictated");
  auto result = time_.finish(work);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "The terminal's selection can't be set.");
  EXPECT_TRUE(keys_.key_batches().empty());
  ASSERT_TRUE(time_.advance_until([&] { return clipboard_is("mine"); }));
  EXPECT_EQ(selection_.text(), "the user's selection");
}

TEST_F(TerminalPaste, TwoPastesIntoXtermInARowBringTheUsersSelectionBack) {
  in_front("xterm");
  EXPECT_TRUE(pasted_until_ctrl_v("first"));
  auto second = paste("second");
  ASSERT_TRUE(time_.advance_until([&] { return keys_.key_batches().size() == 2u; }, std::chrono::seconds(1), 3));
  EXPECT_TRUE(second.get());
  ASSERT_TRUE(time_.advance_until([&] { return clipboard_is("mine") && selection_is("the user's selection"); }));
  time_.idle(std::chrono::milliseconds(400));
  EXPECT_EQ(selection_.text(), "the user's selection");
  EXPECT_EQ(clipboard_.text(), "mine");
}

// Ctrl+C would interrupt the program inside the terminal.
TEST_F(TerminalPaste, CopyingInATerminalNeverPressesCtrlC) {
  in_front("lxterminal");
  const auto ctrl_shift_c = vk_events({{17, false}, {16, false}, {67, false}, {67, true}, {16, true}, {17, true}});
  keys_.on_keys([&](const std::vector<platform::KeyInput>& batch) {
    if (batch == ctrl_shift_c) clipboard_.put("selected in the terminal");
  });
  auto copy = std::async(std::launch::async, copy_selection);
  EXPECT_EQ(time_.finish(copy), "selected in the terminal");
  EXPECT_EQ(clipboard_.text(), "mine");

  // xterm shows what is selected as the primary selection, and takes no keys for it.
  in_front("xterm");
  keys_.clear();
  selection_.put("selected in xterm", 3);
  auto from_xterm = std::async(std::launch::async, copy_selection);
  EXPECT_EQ(time_.finish(from_xterm), "selected in xterm");
  selection_.put(std::nullopt, 3);
  auto nothing = std::async(std::launch::async, copy_selection);
  EXPECT_EQ(time_.finish(nothing), std::nullopt);
  EXPECT_TRUE(keys_.key_batches().empty());
  EXPECT_EQ(clipboard_.text(), "mine");
}

// What another window selected, even one of the same program, is no selection of the terminal
// in front.
TEST_F(TerminalPaste, AnotherWindowsSelectionIsNotTheTerminals) {
  other_program();
  in_front("urxvt");
  const std::pair<std::optional<platform::WindowId>, std::optional<std::string>> cases[] = {
      {elsewhere, std::nullopt}, {std::nullopt, std::nullopt}, {2, std::nullopt},
      {1, "mine in urxvt"},      {3, "mine in urxvt"}};
  for (const auto& [owner, expected] : cases) {
    selection_.put("mine in urxvt", owner);
    auto copy = std::async(std::launch::async, copy_selection);
    EXPECT_EQ(time_.finish(copy), expected) << (owner ? *owner : 0);
  }
  EXPECT_TRUE(keys_.key_batches().empty());
}

}  // namespace
}  // namespace tirnel::paste
