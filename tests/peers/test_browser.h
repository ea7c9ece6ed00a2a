#pragma once
// The user's browser in a test: it takes the address the program opens and follows it and
// its redirects on a thread of its own, as a browser does with a sign-in page, and keeps the
// last page it was shown.

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tirnel::peers {

struct BrowserPage {
  std::string url;
  long status = 0;
  std::string body;
};

class TestBrowser {
 public:
  TestBrowser() = default;
  ~TestBrowser();
  TestBrowser(const TestBrowser&) = delete;
  TestBrowser& operator=(const TestBrowser&) = delete;

  // Starts following `url`; returns at once.
  void open(const std::string& url);

  // The page the last visit ended on; waits (real time, at most 10 s) for it.
  std::optional<BrowserPage> wait_for_page();
  // Every address asked for so far, redirects included.
  std::vector<std::string> visited() const;

 private:
  void follow(std::string url);

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> visited_;
  std::optional<BrowserPage> page_;
  std::vector<std::thread> visits_;
};

}  // namespace tirnel::peers
