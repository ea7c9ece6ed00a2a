// Pasting into, and copying from, real terminal emulators with another program beside them on
// the desktop: the entry window, which selects text of its own or reads the clipboard the way
// a clipboard manager reads every new content. The real backends are the process's services.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "paste/clipboard_paste.h"
#include "paste/foreground.h"
#include "paste/keys.h"
#include "platform/clipboard.h"
#include "platform/key_codes.h"
#include "platform/key_injection.h"
#include "platform_linux/desktop_input.h"
#include "style/app_identity.h"
#include "support/entry_window.h"
#include "support/eventually.h"
#include "support/focus_report.h"
#include "support/gtk_loop.h"
#include "support/temp_dir.h"
#include "support/terminal_window.h"
#include "text/characters.h"

// Last: it brings the X11 headers, which define names (Status, None) that other headers use.
#include "support/keyboard_layout.h"
#include "support/user_keyboard.h"

namespace tirnel::paste {
namespace {

using namespace std::chrono_literals;
using testing::EntryWindow;
using testing::TerminalWindow;
using testing::eventually;
using testing::visible;

using Command = std::vector<std::string>;

Command xterm(const std::string& program, const Command& options = {}) {
  Command command{"xterm"};
  command.insert(command.end(), options.begin(), options.end());
  command.insert(command.end(), {"-e", program});
  return command;
}

// The user bound xterm's Shift+Insert to nothing: it never asks for the text.
const Command xterm_without_paste_keys = {"-xrm", "XTerm*VT100.translations: #override Shift <KeyPress> Insert: ignore()"};

class TerminalBeside : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(testing::gtk_loop().ok()) << "no display";
    services_ = new platform_linux::DesktopInput;
  }
  static void TearDownTestSuite() { delete services_; }

  void SetUp() override { ASSERT_TRUE(other_.ready()) << "the entry window got no focus\n" << testing::focus_report(); }
  void TearDown() override {
    if (HasFailure() && terminal_) std::cerr << "the program read: " << visible(terminal_->record()) << "\n";
  }

  // The terminal comes in front of the other program, with the recorder inside.
  void start(const std::function<Command(const std::string&)>& command) {
    terminal_ = std::make_unique<TerminalWindow>(folder_.path(), command);
    ASSERT_TRUE(eventually([&] { return terminal_->ready(platform::window_manager()); }, 20s))
        << "the terminal did not come to the front with its program";
  }
  bool program_read(const std::string& bytes) {
    return eventually([&] { return terminal_->record() == bytes; }, 10s, 10ms);
  }
  // A key the user types, to show what the program inside read before it.
  void type_x() {
    using Kind = platform::KeyInput::Kind;
    const platform::KeyInput x[] = {{Kind::virtual_key, platform::vk::x, false}, {Kind::virtual_key, platform::vk::x, true}};
    ASSERT_TRUE(platform::key_injection().send_keys(x));
  }

  static inline platform_linux::DesktopInput* services_ = nullptr;
  EntryWindow other_;
  testing::TempDir folder_;
  std::unique_ptr<TerminalWindow> terminal_;
};

// The user double-clicks the word `down` pixels below the top of the terminal in front (on its
// first line unless told), which selects it.
bool select_first_word(const std::string& word, int down = 8) {
  auto& windows = platform::window_manager();
  const auto rect = windows.window_rect(*windows.foreground_window());
  if (!rect) return false;
  using Mouse = platform::MouseInput;
  const Mouse clicks[] = {{Mouse::Kind::move_to, rect->left + 20, rect->top + down},
                          {Mouse::Kind::left_down}, {Mouse::Kind::left_up},
                          {Mouse::Kind::left_down}, {Mouse::Kind::left_up}};
  platform::key_injection().send_mouse(clicks);
  return eventually([&] {
    auto selected = platform::primary_selection().read_text();
    return selected && *selected == std::optional<std::string>(word);
  }, 10s, 20ms);
}

TEST_F(TerminalBeside, InXtermOnlyItsOwnSelectionIsTheSelection) {
  ASSERT_TRUE(other_.select_text("selected in another window"));
  start([](const std::string& program) { return xterm("printf 'xtermword\\n'; exec " + program); });
  EXPECT_EQ(copy_selection(), std::nullopt);
  ASSERT_TRUE(select_first_word("xtermword")) << "xterm did not select its word";
  EXPECT_EQ(copy_selection(), "xtermword");
}

// One urxvt daemon draws every urxvtc window: a word selected in one of them is no selection
// of the other in front.
class UrxvtDaemon {
 public:
  explicit UrxvtDaemon(const std::filesystem::path& socket) : socket_(socket) {
    setenv("RXVT_SOCKET", socket.c_str(), 1);
    char* argv[] = {const_cast<char*>("urxvtd"), const_cast<char*>("-q"), nullptr};
    if (posix_spawnp(&pid_, argv[0], nullptr, nullptr, argv, environ) != 0) pid_ = -1;
  }
  ~UrxvtDaemon() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    unsetenv("RXVT_SOCKET");
  }
  // The socket's file is there from its bind, a moment before the daemon listens on it, and a
  // client that connects in that moment is refused: listening is a connection taken.
  bool listening() const {
    return pid_ > 0 && eventually([&] { return takes_connections(); }, 10s, 10ms);
  }

 private:
  bool takes_connections() const {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket_.c_str(), sizeof(address.sun_path) - 1);
    const int client = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (client < 0) return false;
    const bool taken = connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    close(client);
    return taken;
  }

  std::filesystem::path socket_;
  pid_t pid_ = -1;
};

TEST_F(TerminalBeside, AWordSelectedInAnotherWindowOfOneUrxvtDaemonIsNotTheSelection) {
  UrxvtDaemon daemon(folder_ / "urxvtd");
  ASSERT_TRUE(daemon.listening());
  auto window = [](const std::string& title, testing::TempDir& folder) {
    return std::make_unique<TerminalWindow>(folder.path(), [title](const std::string& program) {
      return Command{"urxvtc", "-title", title, "-e", "sh", "-c", "printf '" + title + "word\\n'; exec " + program};
    });
  };
  auto& windows = platform::window_manager();
  auto titled = [&](const std::string& title) -> std::optional<platform::WindowId> {
    for (const platform::TopWindow& top : windows.top_level_windows()) {
      if (top.title == title) return top.id;
    }
    return std::nullopt;
  };
  auto in_front = [&](const std::string& title) {
    return eventually([&] { return titled(title) && windows.foreground_window() == titled(title); }, 20s, 20ms);
  };
  testing::TempDir first_folder;
  testing::TempDir second_folder;
  const auto first = window("first", first_folder);
  ASSERT_TRUE(eventually([&] { return first->reading(); }, 20s) && in_front("first"));
  const auto second = window("second", second_folder);
  ASSERT_TRUE(eventually([&] { return second->reading(); }, 20s) && in_front("second"));

  ASSERT_TRUE(windows.activate(*titled("first")));
  ASSERT_TRUE(in_front("first"));
  ASSERT_TRUE(select_first_word("firstword")) << "urxvt did not select its word";
  EXPECT_EQ(copy_selection(), "firstword");

  ASSERT_TRUE(windows.activate(*titled("second")));
  ASSERT_TRUE(in_front("second"));
  EXPECT_EQ(copy_selection(), std::nullopt);
}

// A clipboard manager reads every new content: the terminal, which did not, gets no Enter.
TEST_F(TerminalBeside, AClipboardReaderDoesNotPassForTheTerminalTakingThePaste) {
  ASSERT_TRUE(other_.command("poll", "polling"));
  start([](const std::string& program) { return xterm(program, xterm_without_paste_keys); });
  const auto pasted = paste_with_keys("echo two", true);
  ASSERT_FALSE(pasted);
  EXPECT_EQ(pasted.error(), "The terminal didn't take the text.");
  type_x();
  EXPECT_TRUE(program_read("x"));
}

// Under a layout without Latin letters the chords' letters go through spare keys, pressed with
// exactly the modifiers of their chords: lxterminal pastes with Ctrl+Shift+V and copies with
// Ctrl+Shift+C, and takes a V or a C with one Shift too few or too many for the bytes ^V and
// ^C (a shell's interrupt) to its program.
class TerminalUnderLayout : public TerminalBeside,
                            public ::testing::WithParamInterface<std::tuple<const char*, bool>> {
 protected:
  void TearDown() override {
    keyboard_.lock_modifiers(0);
    TerminalBeside::TearDown();
  }

  testing::LayoutKept kept_;
  testing::Keyboard keyboard_;
};

// With Caps Lock on too: the chords' letters are the same keys.
TEST_P(TerminalUnderLayout, PastesAndACopyGoInAndNoControlByteReachesTheProgram) {
  const auto [layout, caps_lock] = GetParam();
  ASSERT_TRUE(testing::set_layout(layout));
  keyboard_.lock_modifiers(caps_lock ? LockMask : 0);
  // The word on the first lines, below the window's menu bar.
  start([](const std::string& program) {
    return Command{"lxterminal", "--no-remote", "-e",
                   "sh -c \"printf 'word\\nword\\nword\\nword\\nword\\n'; exec " + program + "\""};
  });
  ASSERT_TRUE(paste_with_keys("echo one", false));
  EXPECT_TRUE(program_read("echo one"));
  ASSERT_TRUE(select_first_word("word", 60)) << "lxterminal did not select its word";
  EXPECT_EQ(copy_selection(), "word");
  ASSERT_TRUE(paste_with_keys(" two", false));
  EXPECT_TRUE(program_read("echo one two"));
}

INSTANTIATE_TEST_SUITE_P(Layouts, TerminalUnderLayout,
                         ::testing::Combine(::testing::Values("ru", "il", "gr"), ::testing::Values(false, true)),
                         [](const ::testing::TestParamInfo<std::tuple<const char*, bool>>& info) {
                           return std::string(std::get<0>(info.param)) + (std::get<1>(info.param) ? "_caps_lock" : "");
                         });

// xterm answers no pings: the keys of a text that needs the spare keys several times over change
// only once it has read them, and the text arrives as typed. Under ru, Latin Extended-A and
// a text of Latin, Cyrillic and others mixed lack more than the spare keys hold, three times or more.
TEST_F(TerminalBeside, ATextOfSeveralPartsArrivesWholeInAProgramThatAnswersNoPings) {
  testing::LayoutKept kept;
  ASSERT_TRUE(testing::set_layout("ru"));
  start([](const std::string& program) { return xterm(program, {"-u8"}); });
  std::string extended;
  for (char32_t c = 0x100; c < 0x17F; ++c) text::append_character(extended, c);
  const std::string mixed =
      "Grüße aus Köln, Привет! The quick brown fox jumps over the lazy dog. ŁÓDŹ żółć, ÆØÅ æøå, "
      "Ελλάδα, ÇĞİŞ çğış, ĐŽŠČĆ đžščć.";
  for (const std::string& text : {extended, mixed}) {
    const std::string before = terminal_->record();
    const auto typed = type_text(text);
    ASSERT_TRUE(typed) << typed.error();
    EXPECT_TRUE(program_read(before + text)) << "the program read: " << terminal_->record().substr(before.size());
  }
}

struct Terminal {
  std::string name;
  std::function<Command(const std::string&)> command;
};

void PrintTo(const Terminal& terminal, std::ostream* out) { *out << terminal.name; }

const Terminal debian_terminals[] = {
    {"xterm", [](const std::string& program) { return xterm(program); }},
    {"lxterminal", [](const std::string& program) { return Command{"lxterminal", "--no-remote", "-e", program}; }},
    {"urxvt", [](const std::string& program) { return Command{"urxvt", "-e", "sh", "-c", "exec " + program}; }},
};

class TerminalsBeside : public TerminalBeside, public ::testing::WithParamInterface<Terminal> {};

TEST_P(TerminalsBeside, APasteWithEnterStillGoesInWhileAReaderReadsTheClipboard) {
  ASSERT_TRUE(other_.command("poll", "polling"));
  start(GetParam().command);
  ASSERT_TRUE(paste_with_keys("echo two", true));
  EXPECT_TRUE(program_read("echo two\r"));
}

INSTANTIATE_TEST_SUITE_P(Debian, TerminalsBeside, ::testing::ValuesIn(debian_terminals),
                         [](const ::testing::TestParamInfo<Terminal>& info) { return info.param.name; });

// An AI coding tool names itself in its terminal's title: its texts are prompts. xterm sets a
// title beyond Latin-1 as compound text only.
struct TitledTerminal {
  std::string name;
  std::function<Command(const std::string& program, const std::string& title)> command;
};

void PrintTo(const TitledTerminal& terminal, std::ostream* out) { *out << terminal.name; }

class TitledTerminals : public TerminalBeside, public ::testing::WithParamInterface<TitledTerminal> {};

TEST_P(TitledTerminals, AnAiToolIsKnownByTheTitle) {
  start([](const std::string& program) { return GetParam().command(program, "\u2733 Claude Code"); });
  const std::string app = foreground_app_name();
  EXPECT_EQ(app, GetParam().name + " (Claude Code)");
  EXPECT_EQ(style::category_of_app(app), "prompt");
  EXPECT_TRUE(is_terminal_app(app));
}

INSTANTIATE_TEST_SUITE_P(
    Debian, TitledTerminals,
    ::testing::Values(TitledTerminal{"xterm",
                                     [](const std::string& program, const std::string& title) {
                                       return xterm(program, {"-T", title});
                                     }},
                      TitledTerminal{"lxterminal",
                                     [](const std::string& program, const std::string& title) {
                                       return Command{"lxterminal", "--no-remote", "-t", title, "-e", program};
                                     }}),
    [](const ::testing::TestParamInfo<TitledTerminal>& info) { return info.param.name; });

}  // namespace
}  // namespace tirnel::paste
