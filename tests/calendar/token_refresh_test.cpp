// A current access token from the cache or, once it has run out, from the stored refresh
// token at the provider's token endpoint.

#include <chrono>

#include "calendar/form_encoding.h"
#include "calendar/token_request.h"
#include "calendar_fixture.h"
#include "runtime/virtual_clock.h"
#include "support/run_task.h"

namespace tirnel::calendar {
namespace {

using namespace std::chrono_literals;

class TokenRefresh : public CalendarTest {
 protected:
  TokenRefresh() {
    EXPECT_TRUE(settings::store_credential("calendar:google",
                                           R"({"email":"dana@example.com","refresh_token":"stored-refresh","write":true})"));
  }
  runtime::Result<std::string> token(const std::string& provider = "google") {
    return testing::run_task(access_token(app_.state().http, provider));
  }
  void answer_token(nlohmann::json body, unsigned status = 200) {
    service_.answer("/google/token", {.status = status, .body = body.dump()});
  }
  std::size_t token_requests() const {
    std::size_t count = 0;
    for (const auto& request : service_.requests()) count += request.path() == "/google/token";
    return count;
  }

  runtime::VirtualClock clock_;
  runtime::ScopedClock scoped_clock_{clock_};
};

TEST_F(TokenRefresh, ARefreshSendsTheClientAndTheStoredTokenAndIsCachedTillAMinuteBeforeItsEnd) {
  answer_token({{"access_token", "fresh"}, {"expires_in", 3600}});
  ASSERT_EQ(token().value(), "fresh");
  ASSERT_EQ(token_requests(), 1u);
  const auto request = service_.requests().back();
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(request.body, "client_id=google-client.apps&client_secret=google+secret&grant_type=refresh_token"
                          "&refresh_token=stored-refresh");
  clock_.advance(3539s);
  EXPECT_EQ(token().value(), "fresh");
  EXPECT_EQ(token_requests(), 1u);
  clock_.advance(1s);  // the expiry is now: no longer handed out
  EXPECT_EQ(token().value(), "fresh");
  EXPECT_EQ(token_requests(), 2u);
}

// Without a usable whole number of seconds the token counts as good for 3000 seconds.
TEST_F(TokenRefresh, AnUnreadableLifetimeCountsAs3000Seconds) {
  for (nlohmann::json lifetime : {nlohmann::json(), nlohmann::json(-5), nlohmann::json(3600.5), nlohmann::json("3600")}) {
    (void)disconnect("google");
    ASSERT_TRUE(settings::store_credential("calendar:google", R"({"refresh_token":"stored-refresh"})"));
    nlohmann::json answer{{"access_token", "fresh"}};
    if (!lifetime.is_null()) answer["expires_in"] = lifetime;
    answer_token(answer);
    ASSERT_EQ(token().value(), "fresh") << lifetime;
    const std::size_t sent = token_requests();
    clock_.advance(2939s);
    EXPECT_TRUE(token());
    EXPECT_EQ(token_requests(), sent) << lifetime;
    clock_.advance(1s);
    EXPECT_TRUE(token());
    EXPECT_EQ(token_requests(), sent + 1) << lifetime;
  }
}

TEST_F(TokenRefresh, ALifetimeBelowTheMarginRefreshesEveryTime) {
  answer_token({{"access_token", "brief"}, {"expires_in", 30}});
  ASSERT_TRUE(token());
  ASSERT_TRUE(token());
  EXPECT_EQ(token_requests(), 2u);
}

TEST_F(TokenRefresh, ARotatedRefreshTokenIsStoredAndAnUnchangedOneIsNotWritten) {
  // An entry the program did not write: any write of its own replaces the comment.
  platform::GenericCredential planted = *store_.entry(settings::credential_target_name("calendar:google"));
  planted.comment = "planted";
  store_.put(planted);
  answer_token({{"access_token", "a1"}, {"refresh_token", "stored-refresh"}, {"expires_in", 30}});
  ASSERT_TRUE(token());
  EXPECT_EQ(store_.entry(planted.target_name)->comment, "planted");

  answer_token({{"access_token", "a2"}, {"refresh_token", "rotated"}, {"expires_in", 30}});
  ASSERT_EQ(token().value(), "a2");
  EXPECT_EQ(nlohmann::json::parse(stored("google")),
            nlohmann::json({{"email", "dana@example.com"}, {"refresh_token", "rotated"}, {"write", true}}));
  EXPECT_TRUE(token());
  EXPECT_NE(service_.requests().back().body.find("refresh_token=rotated"), std::string::npos);
}

TEST_F(TokenRefresh, FailuresGiveTheirTextsAndLeaveTheConnection) {
  struct Case {
    const char* what;
    std::function<void()> arrange;
    const char* provider;
    const char* error;
  };
  const Case cases[] = {
      {"a revoked grant", [&] { answer_token({{"error", "invalid_grant"}}, 400); }, "google",
       "The calendar sign-in expired. Connect it again."},
      {"no access token", [&] { answer_token({{"expires_in", 3600}}); }, "google",
       "The calendar sign-in expired. Connect it again."},
      {"a dropped connection", [&] { service_.answer("/google/token", {.way = peers::ServiceAnswer::Way::drop}); },
       "google", "Couldn't reach the calendar service."},
      {"no record", [] {}, "microsoft", "not connected"},
      {"a record without refresh token",
       [] { (void)settings::store_credential("calendar:microsoft", R"({"refresh_token":7})"); }, "microsoft",
       "not connected"},
      {"no such provider", [] {}, "icloud", "unavailable"},
  };
  for (const Case& c : cases) {
    c.arrange();
    auto given = token(c.provider);
    ASSERT_FALSE(given) << c.what;
    EXPECT_EQ(given.error(), c.error) << c.what;
  }
  EXPECT_EQ(nlohmann::json::parse(stored("google"))["refresh_token"], "stored-refresh");
  EXPECT_NE(logged().find(R"(calendar: token request failed (400 Bad Request): "invalid_grant")"), std::string::npos)
      << logged();
  EXPECT_EQ(logged().find("stored-refresh"), std::string::npos);
}

TEST_F(TokenRefresh, AClientIdGoneBlankMakesTheProviderUnavailableOnceItsTokenRunsOut) {
  answer_token({{"access_token", "fresh"}, {"expires_in", 120}});
  ASSERT_TRUE(token());
  ScopedEnvironment blank("TIRNEL_GOOGLE_CLIENT_ID", "  ");
  EXPECT_EQ(token().value(), "fresh");
  clock_.advance(60s);
  EXPECT_EQ(token().error(), "unavailable");
}

// The code or refresh token never crosses a network in the clear.
TEST_F(TokenRefresh, APlainHttpTokenAddressOffThisPcIsNotSent) {
  ScopedEnvironment remote("TIRNEL_GOOGLE_TOKEN_URL", "http://192.0.2.1/token");
  EXPECT_EQ(token().error(), "Couldn't reach the calendar service.");
}

}  // namespace
}  // namespace tirnel::calendar
