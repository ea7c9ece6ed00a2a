// The sign-in's redirect listener, spoken to over real sockets. Requests are sent before the
// listener starts (the system queues them), so that it never has to wait for one.

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <filesystem>
#include <future>
#include <iterator>
#include <string>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>

#include "calendar/oauth_loopback.h"
#include "runtime/virtual_clock.h"
#include "support/eventually.h"

namespace tirnel::calendar {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using namespace std::chrono_literals;

constexpr std::string_view kStyle = R"(style="font-family:system-ui;padding:48px;background:#0e0c12;color:#eee")";

class Loopback : public ::testing::Test {
 protected:
  Loopback() : listener_(bind_loopback_listener().value()) {}

  // A browser connection that has sent `request_line` and waits for its answer.
  tcp::socket& send(const std::string& request_line) {
    tcp::socket& socket = browsers_.emplace_back(io_);
    socket.connect(listener_.local_endpoint());
    asio::write(socket, asio::buffer(request_line + "\r\nHost: 127.0.0.1\r\n\r\n"));
    return socket;
  }
  static std::string answer_of(tcp::socket& socket) {
    std::string answer;
    boost::system::error_code end;
    asio::read(socket, asio::dynamic_buffer(answer), end);
    return answer;
  }
  runtime::Result<std::string> run(const std::string& state = "expected-state") {
    return run_oauth_loopback(std::move(listener_), state);
  }

  asio::io_context io_;
  tcp::acceptor listener_;
  std::deque<tcp::socket> browsers_;
};

TEST_F(Loopback, ASiteIconGetsAnEmpty404AndTheWaitGoesOn) {
  const auto port = listener_.local_endpoint().port();
  tcp::socket& icon = send("GET /favicon.ico HTTP/1.1");
  tcp::socket& redirect = send("GET /?code=the-code&state=expected-state HTTP/1.1");
  EXPECT_EQ(run().value(), "the-code");
  const std::string not_found = answer_of(icon);
  EXPECT_EQ(not_found, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(not_found.size(), 64u);
  const std::string page = std::string("<!doctype html><meta charset=utf-8><title>Tirnel</title><body ") +
                           std::string(kStyle) +
                           "><h2>You're connected.</h2><p>You can close this tab and go back to Tirnel.</p></body>";
  EXPECT_EQ(answer_of(redirect), "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                                     std::to_string(page.size()) + "\r\nConnection: close\r\n\r\n" + page);
  // The listener is closed once it has its answer.
  tcp::socket late(io_);
  boost::system::error_code refused;
  late.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port), refused);
  EXPECT_TRUE(refused);
}

TEST_F(Loopback, TheRedirectDecidesTheOutcome) {
  struct Case {
    const char* target;
    std::optional<std::string> code;
  };
  const Case cases[] = {
      {"/?error=access_denied&state=expected-state", std::nullopt},
      {"/?code=c&state=other-state", std::nullopt},
      {"/?code=c", std::nullopt},
      {"/?state=expected-state&error=x&code=c", "c"},
      {"/?code=first&code=last&state=expected-state", "last"},
      {"/callback?state=expected%2Dstate&code=a+b%21", "a b!"},
      {"?code=c&state=expected-state", "c"},
  };
  for (const Case& c : cases) {
    listener_ = bind_loopback_listener().value();
    tcp::socket& browser = send(std::string("GET ") + c.target + " HTTP/1.1");
    auto outcome = run();
    const std::string page = answer_of(browser);
    if (c.code) {
      EXPECT_EQ(outcome.value(), *c.code) << c.target;
      EXPECT_NE(page.find("You're connected."), std::string::npos) << c.target;
    } else {
      ASSERT_FALSE(outcome) << c.target;
      EXPECT_EQ(outcome.error(), "Sign-in was cancelled.") << c.target;
      EXPECT_NE(page.find("<h2>That didn't work.</h2><p>Close this tab and try connecting again in Tirnel.</p>"),
                std::string::npos)
          << c.target;
    }
  }
}

TEST_F(Loopback, NothingButRequestsWithoutCodeOrErrorKeepsItWaitingTillItsDeadline) {
  runtime::VirtualClock clock;
  runtime::ScopedClock scoped(clock);
  tcp::socket& empty = send("");
  tcp::socket& garbage = send("\xff\xfe not a request");
  auto outcome = std::async(std::launch::async, [&] { return run(); });
  ASSERT_TRUE(clock.wait_for_pending(1));
  EXPECT_EQ(answer_of(empty).size(), 64u);
  EXPECT_EQ(answer_of(garbage).size(), 64u);
  clock.advance(299s);
  ASSERT_TRUE(clock.wait_for_pending(1));
  EXPECT_EQ(outcome.wait_for(0s), std::future_status::timeout);
  // Polled every 100 ms, it gives up once the clock is past 300 s.
  ASSERT_TRUE(testing::eventually([&] {
    if (outcome.wait_for(0s) == std::future_status::ready) return true;
    if (clock.pending() > 0) clock.advance(100ms);
    return false;
  }));
  EXPECT_EQ(outcome.get().error(), "Sign-in timed out. Try connecting again.");
}

// Local connections that never send a request, opened before the browser's, with the
// listener on the virtual clock.
class IdleConnections : public Loopback {
 protected:
  ~IdleConnections() override {
    // A listener stuck in a read lets go once its connections close, and one waiting on
    // the clock at its deadline.
    boost::system::error_code ignored;
    for (tcp::socket& browser : browsers_) browser.close(ignored);
    while (outcome_.valid() && outcome_.wait_for(1ms) != std::future_status::ready) {
      if (clock_.pending() > 0) clock_.advance(1s);
    }
  }
  void open_idle(int count) {
    for (int i = 0; i < count; ++i) browsers_.emplace_back(io_).connect(listener_.local_endpoint());
  }
  void start() {
    started_ = clock_.steady_now();
    outcome_ = std::async(std::launch::async, [this] { return run(); });
  }
  runtime::Duration elapsed() const { return clock_.steady_now() - started_; }
  bool finished() { return outcome_.wait_for(0s) == std::future_status::ready; }
  // Moves the clock on by `step` whenever the listener sleeps, until `done` holds.
  template <class Done>
  bool drive_until(Done done, runtime::Duration step = 100ms) {
    return testing::eventually(
        [&] {
          if (done()) return true;
          if (clock_.pending() > 0) clock_.advance(step);
          return false;
        },
        20s);
  }

  runtime::VirtualClock clock_;
  runtime::ScopedClock scoped_{clock_};
  runtime::SteadyTime started_;
  std::future<runtime::Result<std::string>> outcome_;
};

TEST_F(IdleConnections, DontHoldUpTheRedirect) {
  open_idle(100);
  tcp::socket& redirect = send("GET /?code=the-code&state=expected-state HTTP/1.1");
  start();
  ASSERT_TRUE(drive_until([&] { return finished(); }));
  EXPECT_LT(elapsed(), 5s) << "answered before the idle connections ran out of time";
  EXPECT_EQ(outcome_.get().value(), "the-code");
  EXPECT_NE(answer_of(redirect).find("You're connected."), std::string::npos);
}

TEST_F(IdleConnections, AreAnsweredAfterFiveSecondsAndTheDeadlineStillHolds) {
  open_idle(100);
  start();
  ASSERT_TRUE(drive_until([&] { return elapsed() >= 4900ms; }));
  EXPECT_EQ(browsers_.back().available(), 0u);
  ASSERT_TRUE(drive_until([&] { return browsers_.back().available() == 64; }));
  EXPECT_LE(elapsed(), 5100ms);
  EXPECT_FALSE(finished());
  ASSERT_TRUE(drive_until([&] { return finished(); }, 1s));
  EXPECT_EQ(outcome_.get().error(), "Sign-in timed out. Try connecting again.");
  EXPECT_LE(elapsed(), 301s);
  for (tcp::socket& idle : browsers_) EXPECT_EQ(answer_of(idle).size(), 64u);
}

// The process may open no more than `most` files while it lives.
class FileLimit {
 public:
  explicit FileLimit(rlim_t most) {
    getrlimit(RLIMIT_NOFILE, &before_);
    rlimit lowered = before_;
    lowered.rlim_cur = std::min(most, before_.rlim_cur);
    setrlimit(RLIMIT_NOFILE, &lowered);
  }
  ~FileLimit() { setrlimit(RLIMIT_NOFILE, &before_); }
  FileLimit(const FileLimit&) = delete;
  FileLimit& operator=(const FileLimit&) = delete;

 private:
  rlimit before_{};
};

rlim_t open_files() {
  return static_cast<rlim_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {}));
}

// Other programs of this PC may open connections by the hundred: the listener holds a few
// dozen of them, so that it doesn't run out of files before the browser's redirect comes.
TEST_F(IdleConnections, ManyOfThemNeitherUseUpTheFilesNorHoldUpTheSignIn) {
  constexpr rlim_t kIdle = 600;
  FileLimit limit(open_files() + kIdle + 100);
  open_idle(static_cast<int>(kIdle));
  tcp::socket& redirect = send("GET /?code=the-code&state=expected-state HTTP/1.1");
  start();
  ASSERT_TRUE(drive_until([&] { return finished(); }));
  const runtime::Result<std::string> outcome = outcome_.get();
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(*outcome, "the-code");
  EXPECT_NE(answer_of(redirect).find("You're connected."), std::string::npos);
  // The oldest made room for the newer ones, each with the answer to a request without a code.
  EXPECT_EQ(answer_of(browsers_.front()), "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
}

TEST(LoopbackListener, ListensOnIpv4LoopbackOnly) {
  auto listener = bind_loopback_listener();
  ASSERT_TRUE(listener);
  EXPECT_EQ(listener->local_endpoint().address(), asio::ip::address_v4::loopback());
  EXPECT_NE(listener->local_endpoint().port(), 0);
}

}  // namespace
}  // namespace tirnel::calendar
