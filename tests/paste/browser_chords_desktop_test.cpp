// Chords into Debian's chromium under layouts that have no Latin letters, and under us beside
// them: a page's text area shows, in the window's title, what it holds, what each paste gave it
// and every key it was pressed with, so that a chord's letter that gained or lost a Shift
// (Ctrl+Shift+C opens the developer tools) or came as a key of no place shows as such. Chromium
// reads the keyboard map only when the layout changes. The real backends are the process's
// services.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "paste/clipboard_paste.h"
#include "paste/edit_command.h"
#include "paste/keys.h"
#include "platform/clipboard.h"
#include "platform/key_codes.h"
#include "platform/window_manager.h"
#include "platform_linux/desktop_input.h"
#include "support/eventually.h"
#include "support/gtk_loop.h"
#include "support/temp_dir.h"

extern char** environ;

// Last: it brings the X11 headers, which define names (Status, None) that other headers use.
#include "support/keyboard_layout.h"

namespace tirnel::paste {
namespace {

using namespace std::chrono_literals;
namespace vk = platform::vk;

// The title says "value[...] keys[...]", after "ready " once the text area has had an End
// key; a key shows as C- for Ctrl, S- for Shift and the name of its place on the keyboard
// (KeyV), which a chord's letter keeps whatever the layout gives there.
constexpr const char* page = R"(<!doctype html><html><head><title>starting</title></head><body>
<textarea id="area" autofocus></textarea>
<script>
const area = document.getElementById('area');
const keys = [];
let ready = false;
const show = () => { document.title = (ready ? 'ready ' : '') + 'value[' + area.value + '] keys[' + keys.join(' ') + ']'; };
area.addEventListener('keydown', e => {
  if (e.key === 'End') ready = true;
  else if (e.key !== 'Control' && e.key !== 'Shift') keys.push((e.ctrlKey ? 'C-' : '') + (e.shiftKey ? 'S-' : '') + e.code);
  show();
});
area.addEventListener('input', show);
area.addEventListener('paste', e => { keys.push('PASTE:' + e.clipboardData.getData('text/plain')); show(); });
area.focus();
show();
</script></body></html>)";

class Chromium {
 public:
  explicit Chromium(const testing::TempDir& folder) {
    testing::write_file(folder / "page.html", page);
    std::vector<std::string> args = {"chromium", "--no-sandbox", "--no-first-run", "--no-default-browser-check",
                                     "--disable-gpu", "--password-store=basic",
                                     "--user-data-dir=" + (folder / "profile").string(),
                                     "--app=file://" + (folder / "page.html").string()};
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
  }
  ~Chromium() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  Chromium(const Chromium&) = delete;
  Chromium& operator=(const Chromium&) = delete;

  // The page's title, while its window is in front; "" otherwise.
  std::string title() const {
    auto& windows = platform::window_manager();
    const auto front = windows.foreground_window();
    if (!front) return "";
    const std::string title = windows.window_title(*front);
    return title.starts_with("value[") || title.starts_with("ready ") ? title : "";
  }
  bool shows(const std::string& title) const {
    return testing::eventually([&] { return this->title() == title; }, 10s, 10ms);
  }

 private:
  pid_t pid_ = -1;
};

class BrowserUnderLayout : public ::testing::TestWithParam<const char*> {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(testing::gtk_loop().ok()) << "no display";
    services_ = new platform_linux::DesktopInput;
  }
  static void TearDownTestSuite() { delete services_; }

  static inline platform_linux::DesktopInput* services_ = nullptr;
  testing::LayoutKept kept_;
  testing::TempDir folder_;
};

std::optional<std::string> clipboard_text() {
  auto read = platform::clipboard().read_text();
  return read ? *read : std::nullopt;
}

// Paste, select all, copy, paste over the selection and undo: each chord pressed with the
// modifiers it names and nothing else, on the key of its letter's place, and the paste right
// after the copy gives the pasted text, though Chromium puts its copy on the clipboard again
// a little later.
TEST_P(BrowserUnderLayout, ThePasteAndTheEditChordsArriveWithTheirOwnModifiers) {
  ASSERT_TRUE(testing::set_layout(GetParam()));
  Chromium browser(folder_);
  ASSERT_TRUE(browser.shows("value[] keys[]")) << "chromium's page did not come to the front";
  // The page shows before its window has the keyboard focus.
  ASSERT_TRUE(testing::eventually([&] {
    return send_keys(taps(vk::end)) && testing::eventually([&] { return browser.title() == "ready value[] keys[]"; }, 200ms);
  }, 10s)) << browser.title();

  ASSERT_TRUE(paste_with_keys("one", false));
  ASSERT_TRUE(browser.shows("ready value[one] keys[C-KeyV PASTE:one]")) << browser.title();
  auto selected = run_edit_command(EditCommand::SelectAll, "chromium", std::nullopt);
  ASSERT_TRUE(selected) << selected.error();
  auto copied = run_edit_command(EditCommand::CopyThat, "chromium", std::nullopt);
  ASSERT_TRUE(copied) << copied.error();
  EXPECT_TRUE(testing::eventually([] { return clipboard_text() == "one"; }, 5s, 20ms))
      << "the clipboard holds " << clipboard_text().value_or("nothing");
  ASSERT_TRUE(paste_with_keys("two", false));
  ASSERT_TRUE(browser.shows("ready value[two] keys[C-KeyV PASTE:one C-KeyA C-KeyC C-KeyV PASTE:two]")) << browser.title();
  auto undone = run_edit_command(EditCommand::Undo, "chromium", std::nullopt);
  ASSERT_TRUE(undone) << undone.error();
  EXPECT_TRUE(browser.shows("ready value[one] keys[C-KeyV PASTE:one C-KeyA C-KeyC C-KeyV PASTE:two C-KeyZ]")) << browser.title();
}

INSTANTIATE_TEST_SUITE_P(Layouts, BrowserUnderLayout, ::testing::Values("ru", "il", "gr", "us"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
}  // namespace tirnel::paste
