// The application in front: its name, whether it is a terminal, the character before the
// caret and where the pill goes.

#include <gtest/gtest.h>

#include "paste/foreground.h"
#include "platform_fake/fake_accessibility.h"
#include "platform_fake/fake_window_manager.h"
#include "style/app_identity.h"
#include "support/command_app.h"

namespace tirnel::paste {
namespace {

using platform::Rect;

// Puts fake window and accessibility services behind the platform calls, so that each test sets up
// a desktop by hand and checks what the foreground functions report about it. The tests describe a
// window, give its process a path and usually bring it to the front before asking for the name,
// terminal status, paste keys or caret context. Most are tables whose failure message names the
// case. PillPlacement builds on the same fakes to check where the pill lands.
class Foreground : public ::testing::Test {
 protected:
  // Without a path the process is left unregistered in the fake, which stands for a program whose
  // executable can't be determined. The window id is 1 on each call, so a later call describes the
  // same window anew.
  void in_front(std::optional<std::string> path, std::string title, std::uint32_t pid = 4242) {
    windows_.add_window(1, {.title = std::move(title), .class_name = "Chrome_WidgetWin_1", .process_id = pid});
    if (path) windows_.set_process_path(pid, *path);
    windows_.set_foreground(1);
  }

  // Each fake is declared before the scope that refers to it. Members are destroyed in reverse
  // order, so the scope ends while its fake still exists; swapping a pair would bind the scope to
  // an object not yet constructed.
  platform_fake::FakeWindowManager windows_;
  platform::ScopedWindowManager use_windows_{windows_};
  platform_fake::FakeAccessibility elements_;
  platform::ScopedAccessibility use_elements_{elements_};
};

TEST_F(Foreground, TheApplicationNameAddsWhatTheTitleNames) {
  struct Case {
    std::optional<std::string> path;
    const char* title;
    const char* name;
  };
  // The name is the last path component, split at either kind of slash, and a service or tool
  // recognised in the title follows in parentheses. The two parts are independent: "C:\\" has no
  // file name and gives "unknown", yet the title still adds "(Gmail)". The notepad title names
  // nothing recognised, so no parentheses appear.
  const Case cases[] = {
      {"C:\\Program Files\\Google\\Chrome\\chrome.exe", "Inbox (3) - me@example.com - Gmail - Google Chrome",
       "chrome.exe (Gmail)"},
      {"/usr/lib/firefox/firefox", "Project board | Linear \u2014 Mozilla Firefox", "firefox (Linear)"},
      {"C:\\Program Files\\slack\\slack.exe", "general - Acme - Slack", "slack.exe"},  // already in the name
      {"C:\\Windows\\notepad.exe", "notes.txt - Notepad", "notepad.exe"},
      {"C:\\Users\\me\\AppData\\Code.exe", "\u2733 Claude Code - repo", "Code.exe (Claude Code)"},
      {"/usr/bin/thunderbird", "Inbox - Work Mail", "thunderbird (Mail)"},
      {std::nullopt, "Task Manager", "unknown"},
      {"C:\\", "Gmail", "unknown (Gmail)"},
  };
  // A new process id per case keeps an earlier path from answering for a later one. The Task
  // Manager case depends on this: it runs as 4007, for which no path was ever set, and so yields
  // "unknown".
  std::uint32_t pid = 4000;
  for (const Case& c : cases) {
    in_front(c.path, c.title, ++pid);
    EXPECT_EQ(foreground_app_name(), c.name) << c.title;
  }
  // With no window in front the name falls back to "unknown" and the title to an empty string,
  // while looking up process 0 gives no value at all.
  windows_.set_foreground(std::nullopt);
  EXPECT_EQ(foreground_app_name(), "unknown");
  EXPECT_EQ(foreground_window_title(), "");
  EXPECT_EQ(process_exe_name(0), std::nullopt);
}

// An AI coding tool in any terminal names itself in the title; its texts are prompts. Where
// an interpreter runs the terminal, the window's class names it.
TEST_F(Foreground, AnAiToolIsKnownByItsTitleInEveryTerminal) {
  struct Case {
    const char* path;
    const char* window_class;
    const char* name;
  };
  // The last two rows have an interpreter as their path, so the expected name comes from the class
  // column; in the other rows it is the file name of the path, whatever the capitals in the class.
  const Case cases[] = {
      {"/usr/libexec/gnome-terminal-server", "Gnome-terminal", "gnome-terminal-server"},
      {"/usr/bin/lxterminal", "Lxterminal", "lxterminal"},
      {"/usr/bin/xterm", "XTerm", "xterm"},
      {"/usr/bin/konsole", "konsole", "konsole"},
      {"/usr/bin/tilix", "Tilix", "tilix"},
      {"/usr/bin/xfce4-terminal", "Xfce4-terminal", "xfce4-terminal"},
      {"/usr/bin/mate-terminal", "Mate-terminal", "mate-terminal"},
      {"/usr/bin/qterminal", "qterminal", "qterminal"},
      {"/usr/bin/sakura", "Sakura", "sakura"},
      {"/usr/bin/urxvt", "URxvt", "urxvt"},
      {"/usr/bin/st", "st-256color", "st"},
      {"/usr/bin/kitty", "kitty", "kitty"},
      {"/usr/bin/alacritty", "Alacritty", "alacritty"},
      {"C:\\Windows\\System32\\cmd.exe", "ConsoleWindowClass", "cmd.exe"},
      {"/usr/bin/python3.11", "Terminator", "Terminator"},
      {"/usr/bin/python3", "Guake", "Guake"},
  };
  std::uint32_t pid = 6000;
  for (const Case& c : cases) {
    // Both titles run against every terminal, and each pairing takes its own process id.
    for (const char* title : {"\u2733 Claude Code", "codex - ~/repo"}) {
      windows_.add_window(1, {.title = title, .class_name = c.window_class, .process_id = ++pid});
      windows_.set_process_path(pid, c.path);
      windows_.set_foreground(1);
      // The tag has a fixed spelling that need not match the title's: "codex - ~/repo" in lower
      // case must still produce "(Codex)".
      const std::string tool = std::string(title).find("Claude") != std::string::npos ? "Claude Code" : "Codex";
      // The composed name, tag included, is what the style and terminal checks receive, so a
      // change to its format has to suit both of them.
      const std::string app = foreground_app_name();
      EXPECT_EQ(app, std::string(c.name) + " (" + tool + ")") << c.path;
      EXPECT_EQ(style::category_of_app(app), "prompt") << app;
      EXPECT_TRUE(is_terminal_app(app)) << app;
    }
  }
}

// A program an interpreter runs is named by its window's class; a class it lacks leaves the
// interpreter's name, and a program of its own keeps its name.
TEST_F(Foreground, AProgramAnInterpreterRunsIsNamedByItsWindowClass) {
  struct Case {
    const char* path;
    const char* window_class;
    const char* title;
    const char* name;
  };
  // Version suffixes such as 3.11 and 5.36.0 still count as the interpreter, but a longer word
  // that merely starts with one does not: pythonista keeps the lower-case name from its path
  // instead of taking the class "Pythonista".
  const Case cases[] = {
      {"/usr/bin/python3.11", "Terminator", "me@host: ~", "Terminator"},
      {"/usr/bin/python3.11", "Meld", "Meld", "Meld"},
      {"/usr/bin/gjs-console", "Org.gnome.Weather", "Weather", "Org.gnome.Weather"},
      {"/usr/bin/perl5.36.0", "Shutter", "Shutter", "Shutter"},
      {"/usr/bin/python3.11", "", "Untitled", "python3.11"},
      {"/usr/bin/pythonista", "Pythonista", "Pythonista", "pythonista"},
      {"/usr/bin/gedit", "Gedit", "notes.txt - gedit", "gedit"},
  };
  std::uint32_t pid = 7000;
  for (const Case& c : cases) {
    windows_.add_window(1, {.title = c.title, .class_name = c.window_class, .process_id = ++pid});
    windows_.set_process_path(pid, c.path);
    windows_.set_foreground(1);
    EXPECT_EQ(foreground_app_name(), c.name) << c.path << " " << c.window_class;
  }
}

TEST(TerminalApps, AreKnownByNameOrByTheirAiToolTag) {
  // A name matches as a whole once its tag and .exe endings are set aside, even a doubled one as
  // in "cmd.exe.exe". Hence "steam" is not taken for "st", nor "cmdx.exe" for "cmd". Tags differ
  // in weight: "(Codex)" makes even chrome.exe a terminal, while "(Gmail)" leaves pwsh.exe judged
  // by its own name.
  const std::pair<const char*, bool> cases[] = {
      {"WindowsTerminal.exe", true}, {"cmd.exe", true},       {"wezterm-gui.exe", true}, {"Code.exe (Claude Code)", true},
      {"cmd.exe.exe", true},         {"kitty", true},         {"Code.exe", false},       {"notepad.exe", false},
      {"pwsh.exe (Gmail)", true},    {"chrome.exe (Codex)", true}, {"cmdx.exe", false},
      // The terminals of the Linux desktops, by their programs' names.
      {"gnome-terminal-server", true}, {"xterm", true},         {"konsole", true},         {"xfce4-terminal", true},
      {"lxterminal", true},          {"tilix", true},         {"mate-terminal", true},   {"qterminal", true},
      {"urxvt", true},               {"st", true},            {"kgx", true},             {"ptyxis", true},
      {"foot", true},                {"kgx (Claude Code)", true},
      {"gnome-text-editor", false},  {"steam", false},        {"xterm-like", false},     {"python3.11", false},
  };
  for (auto [name, terminal] : cases) EXPECT_EQ(is_terminal_app(name), terminal) << name;
}

// Whether the window belongs to a terminal, and the keys it pastes with: Ctrl+V reaches the
// program inside a terminal as a character, so each terminal gets its own.
TEST_F(Foreground, TerminalWindowsAreKnownByProgramOrClassAndPasteTheirOwnWay) {
  struct Case {
    const char* path;
    const char* window_class;
    const char* title;
    bool terminal;
    PasteChord chord;
  };
  const Case cases[] = {
      {"/usr/libexec/gnome-terminal-server", "Gnome-terminal", "me@host: ~", true, PasteChord::ctrl_shift_v},
      {"/usr/bin/lxterminal", "Lxterminal", "LXTerminal", true, PasteChord::ctrl_shift_v},
      {"/usr/bin/xfce4-terminal", "Xfce4-terminal", "Terminal - me@host: ~", true, PasteChord::ctrl_shift_v},
      {"/usr/bin/xterm", "XTerm", "me@host: ~", true, PasteChord::shift_insert},
      {"/usr/bin/urxvt", "URxvt", "urxvt", true, PasteChord::shift_insert},
      // Run by an interpreter: known by the class alone.
      {"/usr/bin/python3.11", "Terminator", "me@host: ~", true, PasteChord::ctrl_shift_v},
      {"/usr/bin/python3.11", "Guake", "Guake!", true, PasteChord::ctrl_shift_v},
      // A terminal only by its AI tool's tag in the title.
      {"/usr/share/code/code", "Code", "✳ Claude Code - repo", true, PasteChord::ctrl_shift_v},
      {"/usr/bin/gedit", "Gedit", "notes.txt - gedit", false, PasteChord::ctrl_v},
      {"/usr/bin/python3.11", "Meld", "Meld", false, PasteChord::ctrl_v},
  };
  // Window 2 is never brought to the front, because these two functions judge the window they are
  // given and not the foreground one.
  std::uint32_t pid = 5000;
  for (const Case& c : cases) {
    windows_.add_window(2, {.title = c.title, .class_name = c.window_class, .process_id = ++pid});
    windows_.set_process_path(pid, c.path);
    EXPECT_EQ(is_terminal_window(2), c.terminal) << c.path << " " << c.window_class;
    EXPECT_EQ(paste_chord_of(2), c.chord) << c.path << " " << c.window_class;
  }
  // With no window to judge, the ordinary chord is the default.
  EXPECT_EQ(paste_chord_of(std::nullopt), PasteChord::ctrl_v);
}

// The answer has three forms: a character, the start of the field, or unknown when the text or the
// caret can't be relied on. The character is the one just before the selection start, so offset 5
// in "hello world" gives 'o' and offset 4 in "one\ntwo" gives the line break.
TEST_F(Foreground, TheCharacterBeforeTheCaret) {
  using Element = platform_fake::FakeAccessibility::Element;
  struct Case {
    const char* name;
    std::optional<Element> focused;
    CaretContext expected;
  };
  // The real id of the test process is needed here, since text in this program's own window must
  // be reported as unknown even though the fake could supply it.
  const std::uint32_t own = platform::this_process_id();
  // Offsets count characters, not UTF-8 bytes: at 4 the accented letter is returned whole although
  // it takes two bytes. An offset beyond an empty text counts as the start of the field, whereas a
  // missing text or missing selection is unknown.
  const Case cases[] = {
      {"start of the field", Element{.process_id = 5, .text = "hello", .selection_start = 0}, caret::StartOfField{}},
      {"after a word", Element{.process_id = 5, .text = "hello world", .selection_start = 5}, caret::Char{U'o'}},
      {"after a line break", Element{.process_id = 5, .text = "one\ntwo", .selection_start = 4}, caret::Char{U'\n'}},
      {"after an accented letter", Element{.process_id = 5, .text = "caf\u00e9", .selection_start = 4},
       caret::Char{U'\u00e9'}},
      {"past the text the program reports", Element{.process_id = 5, .text = "", .selection_start = 3},
       caret::StartOfField{}},
      {"this program's own window", Element{.process_id = own, .text = "abc", .selection_start = 2}, caret::Unknown{}},
      {"no text support", Element{.process_id = 5, .selection_start = 2}, caret::Unknown{}},
      {"no selection", Element{.process_id = 5, .text = "abc"}, caret::Unknown{}},
      {"unreadable text", Element{.process_id = 5, .text = "abc", .selection_start = 2, .text_unreadable = true},
       caret::Unknown{}},
      {"nothing focused", std::nullopt, caret::Unknown{}},
  };
  for (const Case& c : cases) {
    elements_.set_focused(c.focused);
    EXPECT_EQ(char_before_caret(), c.expected) << c.name;
  }
}

// Adds an application with a pill window to the fake desktop. As a member of the derived class,
// the application is built after the fakes and destroyed before them.
class PillPlacement : public Foreground {
 protected:
  // Two monitors stand side by side, meeting at x = 1920, each with a work area ending 40 pixels
  // above its bottom edge. Their scales differ, so a result shows which monitor's scale was used.
  PillPlacement() {
    app_.host().monitor = shell::Monitor{{0, 0}, {1920, 1040}, 1.0};
    windows_.set_monitors({
        {Rect{0, 0, 1920, 1080}, Rect{0, 0, 1920, 1040}, 1.0},
        {Rect{1920, 0, 3840, 1080}, Rect{1920, 0, 3840, 1040}, 1.5},
    });
  }
  // The host is drained before the position is read, so that work queued by the placement has been
  // carried out. An empty result means the pill was never given a position.
  std::optional<shell::PhysicalPosition> placed() {
    place_pill_window(app_.app());
    app_.host().drain();
    return app_.host().windows.at("pill").position;
  }
  testing::CommandApp app_;
};

TEST_F(PillPlacement, ThePillGoesToTheMonitorOfTheWindowInFrontAtItsScale) {
  const auto size = app_.host().windows.at("pill").entry.size;
  windows_.add_window(1, {.class_name = "Notepad", .rect = Rect{2000, 100, 2600, 700}});
  windows_.set_foreground(1);
  const auto position = placed();
  ASSERT_TRUE(position);
  // The window in front lies wholly on the second monitor, so the pill's size is multiplied by
  // 1.5, although the host's own monitor reports 1.0. The pill is then centred in that work area,
  // starting from x = 1920.
  const double w = size.width * 1.5, h = size.height * 1.5;
  EXPECT_EQ(position->x, static_cast<int>(1920 + (1920 - w) / 2));
  EXPECT_EQ(position->y, static_cast<int>(1040 - h - 36));
}

TEST_F(PillPlacement, TheSpecifiedExample) {
  // A 300 x 60 pill at scale 1 on a monitor of scale 1.5 with a 1920 x 1040 work area at (0, 0).
  windows_.set_monitors({{Rect{0, 0, 1920, 1080}, Rect{0, 0, 1920, 1040}, 1.5}});
  // No window is in front in this test, so the cursor picks the monitor. The pill becomes 450 x
  // 90, giving x = (1920 - 450) / 2 = 735 and y = 1040 - 90 - 36 = 914.
  windows_.set_cursor(platform::Point{10, 10});
  app_.host().windows.at("pill").entry.size = {300, 60};
  EXPECT_EQ(placed(), (shell::PhysicalPosition{735, 914}));
}

TEST_F(PillPlacement, WithTheTaskbarInFrontTheCursorDecides) {
  // The panel lies on the first monitor and the cursor on the second, so an x of at least 1920
  // proves that the panel was passed over.
  windows_.add_window(1, {.class_name = "Panel", .rect = Rect{0, 1040, 1920, 1080}, .panel = true});
  windows_.set_foreground(1);
  windows_.set_cursor(platform::Point{3000, 500});
  const auto position = placed();
  ASSERT_TRUE(position);
  EXPECT_GE(position->x, 1920);

  // The position left by the first placement has to be cleared, or it would hide whether the
  // second call moved the pill.
  windows_.set_cursor(std::nullopt);
  app_.host().windows.at("pill").position.reset();
  EXPECT_EQ(placed(), std::nullopt);  // no anchor at all: the pill stays
}

// Unlike a missing anchor, one that lies outside all monitors must still give a position, here on
// the monitor listed first.
TEST_F(PillPlacement, AnAnchorOffEveryMonitorTakesTheFirst) {
  windows_.add_window(1, {.class_name = "Notepad", .rect = Rect{-5000, -5000, -4000, -4000}});
  windows_.set_foreground(1);
  const auto position = placed();
  ASSERT_TRUE(position);
  EXPECT_LT(position->x, 1920);
}

}  // namespace
}  // namespace tirnel::paste
