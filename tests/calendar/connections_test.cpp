// The stored connections as the settings see them, disconnecting, and how long a cached
// access token is handed out.

#include <chrono>

#include "calendar/token_request.h"
#include "calendar_fixture.h"
#include "runtime/virtual_clock.h"
#include "support/run_task.h"

namespace tirnel::calendar {
namespace {

using namespace std::chrono_literals;

using Connections = CalendarTest;

TEST_F(Connections, NothingStoredReportsEveryProviderDisconnected) {
  auto status = call("calendar_status");
  ASSERT_TRUE(status.resolved) << status.value;
  EXPECT_EQ(status.value, nlohmann::json::parse(R"({
    "google": {"available": true, "connected": false, "write": false, "email": null},
    "icloud": {"available": true, "connected": false, "write": true, "email": null},
    "microsoft": {"available": true, "connected": false, "write": false, "email": null}})"));
}

// What a stored record reads as, whoever wrote it.
TEST_F(Connections, TheStatusReadsTheRecordLoosely) {
  struct Case {
    const char* provider;
    const char* stored;
    nlohmann::json expected;
  };
  const Case cases[] = {
      {"google", R"({"refresh_token":"r","email":"a@b.c","write":true})",
       {{"available", true}, {"connected", true}, {"write", true}, {"email", "a@b.c"}}},
      {"google", R"({"refresh_token":"r","email":"a@b.c"})",
       {{"available", true}, {"connected", true}, {"write", false}, {"email", "a@b.c"}}},
      {"microsoft", R"({"write":"true","email":""})",
       {{"available", true}, {"connected", true}, {"write", false}, {"email", ""}}},
      {"google", R"({"write":true,"email":42})",
       {{"available", true}, {"connected", true}, {"write", true}, {"email", nullptr}}},
      {"google", R"([1,2])", {{"available", true}, {"connected", true}, {"write", false}, {"email", nullptr}}},
      {"google", "not json", {{"available", true}, {"connected", false}, {"write", false}, {"email", nullptr}}},
      {"icloud", R"({"email":"me@icloud.com","password":"p","calendars":[]})",
       {{"available", true}, {"connected", true}, {"write", true}, {"email", "me@icloud.com"}}},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(settings::store_credential(std::string("calendar:") + c.provider, c.stored));
    EXPECT_EQ(call("calendar_status").value[c.provider], c.expected) << c.stored;
    (void)disconnect(c.provider);
  }
  // A record that isn't JSON stays where it is.
  ASSERT_TRUE(settings::store_credential("calendar:google", "not json"));
  (void)call("calendar_status");
  EXPECT_EQ(stored("google"), "not json");
}

TEST_F(Connections, ABlankClientIdMakesOnlyThatProviderUnavailableStoredOrNot) {
  ASSERT_TRUE(settings::store_credential("calendar:google", R"({"refresh_token":"r","email":"a@b.c","write":true})"));
  ScopedEnvironment blank("TIRNEL_GOOGLE_CLIENT_ID", " \t\u00a0");
  auto status = call("calendar_status").value;
  EXPECT_EQ(status["google"], nlohmann::json({{"available", false}, {"connected", true}, {"write", true}, {"email", "a@b.c"}}));
  EXPECT_TRUE(status["microsoft"]["available"]);
}

TEST_F(Connections, ABuildWithoutAnICloudServerOffersNoICloud) {
  ScopedEnvironment blank("TIRNEL_ICLOUD_ROOT", " ");
  EXPECT_EQ(call("calendar_status").value["icloud"]["available"], false);
  auto answer = call("calendar_connect_icloud", {{"email", "me@icloud.com"}, {"password", "abcd-efgh"}});
  EXPECT_FALSE(answer.resolved);
  EXPECT_EQ(answer.value, "This calendar isn't available in this version of Tirnel yet.");
  EXPECT_EQ(stored("icloud"), "");
}

TEST_F(Connections, DisconnectTakesOnlyTheThreeNames) {
  for (const char* provider : {"Google", "outlook", "icloud ", ""}) {
    auto answer = call("calendar_disconnect", {{"provider", provider}});
    EXPECT_FALSE(answer.resolved) << provider;
    EXPECT_EQ(answer.value, "Unknown calendar.") << provider;
  }
  auto nothing_stored = call("calendar_disconnect", {{"provider", "microsoft"}});
  EXPECT_TRUE(nothing_stored.resolved) << nothing_stored.value;
  EXPECT_EQ(nothing_stored.value, nullptr);
}

TEST_F(Connections, DisconnectForgetsTheRecordAndTheCachedToken) {
  ASSERT_TRUE(settings::store_credential("calendar:google", R"({"refresh_token":"r","email":"","write":true})"));
  cache_access_token("google", "cached", 3600);
  ASSERT_TRUE(call("calendar_disconnect", {{"provider", "google"}}).resolved);
  EXPECT_EQ(stored("google"), "");
  EXPECT_FALSE(cached_access_token("google"));
  auto token = testing::run_task(access_token(app_.state().http, "google"));
  ASSERT_FALSE(token);
  EXPECT_EQ(token.error(), "not connected");
  EXPECT_TRUE(service_.requests().empty());
}

TEST_F(Connections, ACachedTokenLastsItsLifetimeLessAMinute) {
  runtime::VirtualClock clock;
  runtime::ScopedClock scoped(clock);
  cache_access_token("google", "hour", 3600);
  cache_access_token("microsoft", "short", 45);
  EXPECT_FALSE(cached_access_token("microsoft"));  // stored already expired
  clock.advance(3539s);
  EXPECT_EQ(cached_access_token("google"), "hour");
  clock.advance(1s);
  EXPECT_FALSE(cached_access_token("google"));  // expiry exactly now is over
  cache_access_token("google", "newer", 120);
  EXPECT_EQ(cached_access_token("google"), "newer");
}

}  // namespace
}  // namespace tirnel::calendar
