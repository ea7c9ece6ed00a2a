#pragma once
// The test program with one focused text entry (tests/programs/entry_window.cpp), or another
// of the test programs that reports "ready WINDOW" once focused, started as a child process:
// what it reports is read line by line, and its entry is set through commands. Stopped with
// the object.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/clipboard.h"

namespace tirnel::testing {

class EntryWindow {
 public:
  // Starts the program and waits until its window has the focus; ready() tells whether it did.
  EntryWindow();
  // The program at `path`, given `arguments`; `accessible`: it joins the accessibility bus.
  EntryWindow(const std::string& path, bool accessible, const std::vector<std::string>& arguments = {});
  ~EntryWindow();
  EntryWindow(const EntryWindow&) = delete;
  EntryWindow& operator=(const EntryWindow&) = delete;

  bool ready() const { return window_ != 0; }
  unsigned long window() const { return window_; }
  pid_t pid() const { return pid_; }
  static std::string program();
  // The order form (tests/programs/form_window.cpp).
  static std::string form_program();
  // The search entry above a list of rows (tests/programs/list_window.cpp).
  static std::string list_program();
  // The order form as a web page (tests/programs/page_window.cpp).
  static std::string page_program();

  // Reads lines until one equals `line`; every line read on the way is kept in seen().
  // False when none came within `patience` (the child runs in real time).
  bool wait_for(const std::string& line, std::chrono::milliseconds patience = std::chrono::seconds(10));
  bool wait_until(const std::function<bool(const std::string&)>& matches, std::chrono::milliseconds patience);
  const std::vector<std::string>& seen() const { return seen_; }
  void forget_seen() { seen_.clear(); }

  // Sets the entry's text (selected or with the caret at its end) and waits for the answer.
  bool set_text(const std::string& text);
  bool select_text(const std::string& text);
  // Sends a command line and waits for its answer line.
  bool command(const std::string& line, const std::string& answer);

  // From now on each change is timed: change_time() is when the entry last became `text`, on
  // the monotonic clock that std::chrono::steady_clock reads; none when it was not seen.
  bool stamp_changes();
  std::optional<std::chrono::steady_clock::time_point> change_time(const std::string& text) const;

  // The clipboard as the user's programs see it; copy() makes this program its owner.
  bool copy(const std::string& text);
  std::optional<std::string> clipboard();
  // offer() makes this program the owner of these formats; read_format() gives what the
  // clipboard holds in a format, none when it offers none.
  bool offer(const std::vector<platform::ClipboardFormat>& formats);
  std::optional<std::string> read_format(const std::string& name);

 private:
  std::optional<std::string> next_line(std::chrono::milliseconds patience);
  // Sends a command and gives the rest of the first answer line that starts with `prefix`.
  std::optional<std::string> answer_of(const std::string& command, const std::string& prefix);

  pid_t pid_ = -1;
  int to_child_ = -1;
  int from_child_ = -1;
  std::string buffered_;
  std::vector<std::string> seen_;
  unsigned long window_ = 0;
};

}  // namespace tirnel::testing
