#include "http/client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "peers/model_hub.h"
#include "peers/secure_server.h"
#include "runtime/virtual_clock.h"
#include "support/eventually.h"
#include "support/settle.h"

namespace tirnel::http {
namespace {

using namespace std::chrono_literals;
using peers::HubAnswer;
using peers::ModelHub;
using runtime::Status;

std::shared_ptr<Client> client(Options options = {}) {
  auto made = Client::create(options);
  EXPECT_TRUE(made.ok());
  return *made;
}

// Records what a streamed answer delivered, in order.
struct Recorder {
  std::vector<long> statuses;
  std::string body;
  std::size_t pieces_before_status = 0;
  StreamHandler handler() {
    return {[this](long status) {
              statuses.push_back(status);
              return Status{};
            },
            [this](std::string_view piece) {
              if (statuses.empty()) ++pieces_before_status;
              body.append(piece);
              return Status{};
            }};
  }
};

std::string pattern(std::size_t size) {
  std::string text(size, '\0');
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
  return text;
}

TEST(Client, StreamsALargeBodyAfterReportingTheStatusOnce) {
  ModelHub hub;
  const std::string body = pattern(3'000'000);
  hub.serve("/big", body);
  Recorder recorder;
  auto status = client()->stream({"GET", hub.base_address() + "/big"}, recorder.handler());
  ASSERT_TRUE(status.ok()) << status.error();
  EXPECT_EQ(*status, 200);
  EXPECT_EQ(recorder.statuses, std::vector<long>{200});
  EXPECT_EQ(recorder.pieces_before_status, 0u);
  EXPECT_EQ(recorder.body, body);
}

TEST(Client, ReportsTheStatusOfAnEmptyBodyAtTheEnd) {
  ModelHub hub;
  hub.answer("/empty", HubAnswer{204, ""});
  Recorder recorder;
  auto status = client()->stream({"GET", hub.base_address() + "/empty"}, recorder.handler());
  ASSERT_TRUE(status.ok()) << status.error();
  EXPECT_EQ(recorder.statuses, std::vector<long>{204});
  EXPECT_EQ(recorder.body, "");
}

TEST(Client, FollowsRedirectsAndReportsOnlyTheFinalAnswer) {
  ModelHub hub;
  hub.answer("/moved", HubAnswer{302, "see elsewhere", HubAnswer::kWhole, HubAnswer::kWhole, "/target"});
  hub.serve("/target", "the content");
  Recorder recorder;
  auto status = client()->stream({"GET", hub.base_address() + "/moved"}, recorder.handler());
  ASSERT_TRUE(status.ok()) << status.error();
  EXPECT_EQ(recorder.statuses, std::vector<long>{200});
  EXPECT_EQ(recorder.body, "the content");
  EXPECT_EQ(hub.requests("/target"), 1u);
}

TEST(Client, ARedirectFromHttpsIsFollowedOnlyToHttps) {
  ModelHub plain;
  plain.serve("/target", "plain content");
  peers::SecureServer secure;
  secure.serve("/target", "secure content");
  secure.redirect("/to-https", secure.base_address() + "/target");
  secure.redirect("/to-http", plain.base_address() + "/target");
  auto trusting = client({.trusted_certificates = secure.certificate()});

  auto followed = trusting->send({"GET", secure.base_address() + "/to-https"});
  ASSERT_TRUE(followed.ok()) << followed.error();
  EXPECT_EQ(followed->body, "secure content");

  auto refused = trusting->send({"GET", secure.base_address() + "/to-http"});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "Unsupported protocol: Protocol \"http\" not supported or disabled in libcurl");
  EXPECT_EQ(plain.requests("/target"), 0u);
}

// A request's headers may carry credentials for the host it named: an https redirect to
// another host (here this PC by another name) is followed only by a client that asks for it.
TEST(Client, ARedirectFromHttpsToAnotherHostIsFollowedOnlyWhenAskedFor) {
  peers::SecureServer content;
  content.serve("/target", "content elsewhere");
  const std::string elsewhere = "https://localhost" + content.base_address().substr(content.base_address().rfind(':'));
  peers::SecureServer secure;
  secure.redirect("/away", elsewhere + "/target");
  const std::string both = secure.certificate() + content.certificate();

  auto refused = client({.trusted_certificates = both})->send({"GET", secure.base_address() + "/away"});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "A redirect from https to another host was refused (" + elsewhere + "/target)");

  auto followed = client({.https_redirects_to_other_hosts = true, .trusted_certificates = both})
                      ->send({"GET", secure.base_address() + "/away"});
  ASSERT_TRUE(followed.ok()) << followed.error();
  EXPECT_EQ(followed->body, "content elsewhere");
}

// From plain http a redirect stays with the host the caller named (here this PC by another
// name), wherever the path leads.
TEST(Client, ARedirectFromPlainHttpIsFollowedOnlyToTheSameHost) {
  ModelHub elsewhere;
  elsewhere.serve("/target", "elsewhere");
  ModelHub hub;
  hub.serve("/target", "the content");
  hub.answer("/near", HubAnswer{302, "", HubAnswer::kWhole, HubAnswer::kWhole, hub.base_address() + "/target"});
  hub.answer("/away", HubAnswer{302, "", HubAnswer::kWhole, HubAnswer::kWhole,
                                "http://localhost" + elsewhere.base_address().substr(elsewhere.base_address().rfind(':')) +
                                    "/target"});

  auto followed = client()->send({"GET", hub.base_address() + "/near"});
  ASSERT_TRUE(followed.ok()) << followed.error();
  EXPECT_EQ(followed->body, "the content");

  auto refused = client()->send({"GET", hub.base_address() + "/away"});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().find("A redirect from plain http to another host was refused"), 0u) << refused.error();
  EXPECT_EQ(elsewhere.requests("/target"), 0u);
}

TEST(Client, AHandlerThatRefusesStopsTheTransferWithItsSentence) {
  ModelHub hub;
  hub.serve("/file", pattern(2'000'000));
  std::size_t received = 0;
  StreamHandler refuse_status{[](long) { return Status(runtime::fail(std::string("Not this one."))); },
                                  [&](std::string_view piece) {
                                    received += piece.size();
                                    return Status{};
                                  }};
  auto refused = client()->stream({"GET", hub.base_address() + "/file"}, refuse_status);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "Not this one.");
  EXPECT_EQ(received, 0u);

  StreamHandler refuse_body{nullptr, [&](std::string_view piece) {
                                  received += piece.size();
                                  return Status(runtime::fail(std::string("Too much.")));
                                }};
  auto stopped = client()->stream({"GET", hub.base_address() + "/file"}, refuse_body);
  ASSERT_FALSE(stopped.ok());
  EXPECT_EQ(stopped.error(), "Too much.");
  EXPECT_LT(received, 2'000'000u);

  // The progress hook is asked also while nothing arrives.
  hub.answer("/stalled", HubAnswer{200, pattern(10'000), HubAnswer::kWhole, 1'000});
  std::atomic<bool> unwanted{false};
  StreamHandler give_up{nullptr, nullptr, nullptr, [&] {
                          return unwanted ? Status(runtime::fail(std::string("No longer wanted."))) : Status{};
                        }};
  auto given_up = std::async(std::launch::async,
                             [&] { return client()->stream({"GET", hub.base_address() + "/stalled"}, give_up); });
  ASSERT_TRUE(hub.wait_for_stall());
  unwanted = true;
  ASSERT_EQ(given_up.wait_for(10s), std::future_status::ready);
  hub.release_stall();
  auto ended = given_up.get();
  ASSERT_FALSE(ended.ok());
  EXPECT_EQ(ended.error(), "No longer wanted.");
}

TEST(Client, DescribesTransportFailures) {
  ModelHub hub;
  hub.answer("/cut", HubAnswer{200, pattern(10'000), 4'000});
  auto cut = client()->send({"GET", hub.base_address() + "/cut"});
  ASSERT_FALSE(cut.ok());
  EXPECT_EQ(cut.error().rfind("Transferred a partial file", 0), 0u) << cut.error();

  std::string gone_address;
  {
    ModelHub gone;
    gone_address = gone.base_address();
  }
  auto refused = client()->send({"GET", gone_address + "/x"});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().rfind("Couldn't connect to server", 0), 0u) << refused.error();

  auto scheme = client()->send({"GET", "file:///etc/passwd"});
  ASSERT_FALSE(scheme.ok());
  EXPECT_EQ(scheme.error().rfind("Unsupported protocol", 0), 0u) << scheme.error();
}

TEST(Client, SendCollectsTheAnswerAndSendsTheBody) {
  ModelHub hub;
  hub.answer("/missing-thing", HubAnswer{404, "Entry not found"});
  auto answer = client()->send({"POST", hub.base_address() + "/missing-thing", {{"X-Test", "1"}}, "{\"a\":1}"});
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(answer->status, 404);
  EXPECT_EQ(answer->body, "Entry not found");
  EXPECT_EQ(hub.requests("/missing-thing"), 1u);
  EXPECT_EQ(hub.last_body("/missing-thing"), "{\"a\":1}");
}

TEST(Client, GivesUpOnATransferThatStallsForTheIdleTimeOnTheProcessClock) {
  runtime::VirtualClock clock;
  runtime::ScopedClock scoped(clock);
  ModelHub hub;
  hub.answer("/slow", HubAnswer{200, pattern(50'000), HubAnswer::kWhole, 1'000});
  auto outcome = std::async(std::launch::async, [&] {
    return client({.idle_timeout = 60s})->send({"GET", hub.base_address() + "/slow"});
  });
  ASSERT_TRUE(hub.wait_for_stall());
  // A second at a time, each once the request waits: it sees the clock move at once, not
  // a second of real time later.
  const int moved =
      testing::seconds_until(clock, [&] { return outcome.wait_for(0s) == std::future_status::ready; }, 600);
  ASSERT_EQ(outcome.wait_for(0s), std::future_status::ready);
  EXPECT_GE(moved, 60);
  EXPECT_LE(moved, 62);
  auto answer = outcome.get();
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), "Timeout was reached: nothing arrived for 60 seconds");
}

TEST(Client, GivesUpOnATransferThatOutlastsItsTotalTimeHoweverSteadilyBytesArrive) {
  runtime::VirtualClock clock;
  runtime::ScopedClock scoped(clock);
  ModelHub hub;
  HubAnswer trickle{200, pattern(1'000)};
  trickle.drip_clock = &clock;
  trickle.drip_every = 10s;
  hub.answer("/trickle", trickle);
  auto outcome = std::async(std::launch::async, [&] {
    return client({.idle_timeout = 0s, .total_timeout = 60s})->send({"GET", hub.base_address() + "/trickle"});
  });
  testing::eventually([&] {
    if (outcome.wait_for(1ms) == std::future_status::ready) return true;
    if (clock.wait_for_pending(1, 5ms)) clock.advance(10s);
    return false;
  });
  ASSERT_EQ(outcome.wait_for(0s), std::future_status::ready);
  auto answer = outcome.get();
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), "Timeout was reached: the answer took longer than 60 seconds");
}

}  // namespace
}  // namespace tirnel::http
