// Signing in to Google and Microsoft the whole way round over real sockets: the program opens
// the sign-in page in the test browser, the provider's peer redirects it to the program's
// loopback listener with a code, and the code is exchanged for tokens.

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "calendar/form_encoding.h"
#include "calendar/oauth_sign_in.h"
#include "calendar/sign_in_codes.h"
#include "calendar_fixture.h"
#include "runtime/virtual_clock.h"
#include "support/run_task.h"

namespace tirnel::calendar {
namespace {

using namespace std::chrono_literals;

class SignIn : public CalendarTest {
 protected:
  testing::CommandAnswer connect(const std::string& provider) {
    return call("calendar_connect", {{"provider", provider}});
  }
  // The form the token endpoint of `provider` received last.
  std::map<std::string, std::string> token_form(const std::string& provider) {
    for (const auto& request : service_.requests()) {
      if (request.path() == "/" + provider + "/token") last_form_ = request.body;
    }
    return form_decode(last_form_);
  }
  std::string last_form_;
};

TEST(SignInCodes, TheChallengeIsTheVerifiersSha256InBase64url) {
  // RFC 7636, appendix B.
  EXPECT_EQ(pkce_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"), "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
  EXPECT_EQ(random_bytes(48)->size(), 64u);
  EXPECT_EQ(random_bytes(16)->size(), 22u);
  EXPECT_EQ(random_bytes(18)->size(), 24u);
  const std::string bytes("\xfb\xff\x00 any bytes", 13);
  EXPECT_EQ(base64url_encode(bytes), "-_8AIGFueSBieXRlcw");
  EXPECT_EQ(base64url_decode(base64url_encode(bytes)), bytes);
  for (const char* refused : {"YQ==", "a+b/", "abcde"}) EXPECT_FALSE(base64url_decode(refused)) << refused;
}

TEST(AuthorizationUrl, IsTheEndpointTheSevenPairsInOrderAndTheExtraParameters) {
  const OAuthProvider google{"google", "https://accounts.example/o/oauth2/v2/auth", "", "id 1.apps",
                             "openid email https://api.example/auth/calendar.events",
                             "&access_type=offline&prompt=consent", std::nullopt, "127.0.0.1"};
  EXPECT_EQ(authorization_url(google, "http://127.0.0.1:5123", "st_-1", "ch/+="),
            "https://accounts.example/o/oauth2/v2/auth?client_id=id+1.apps&response_type=code"
            "&redirect_uri=http%3A%2F%2F127.0.0.1%3A5123&scope=openid+email+https%3A%2F%2Fapi.example%2Fauth%2F"
            "calendar.events&state=st_-1&code_challenge=ch%2F%2B%3D&code_challenge_method=S256"
            "&access_type=offline&prompt=consent");
}

TEST(IdTokenEmail, TakesTheEmailClaimOfTheSecondPiece) {
  EXPECT_EQ(id_token_email(peers::unsigned_id_token(R"({"email":"a@b.c","sub":"1"})")), "a@b.c");
  const std::string payload = base64url_encode(R"({"email":"a@b.c"})");
  for (std::string refused : {std::string("no dots"), "head." + base64url_encode(R"({"sub":"1"})") + ".sig",
                              "head." + base64url_encode(R"({"email":7})"), "head." + payload + "=.sig",
                              "head." + base64url_encode("not json") + ".sig"}) {
    EXPECT_FALSE(id_token_email(refused)) << refused;
  }
  EXPECT_EQ(id_token_email("head." + payload), "a@b.c");
}

TEST_F(SignIn, GoogleConnectsThroughTheBrowserAndStoresTheAccount) {
  auto answer = connect("google");
  ASSERT_TRUE(answer.resolved) << answer.value;
  EXPECT_EQ(answer.value, nullptr);
  EXPECT_EQ(nlohmann::json::parse(stored("google")),
            nlohmann::json({{"email", "dana@example.com"}, {"refresh_token", "refresh-1"}, {"write", true}}));
  EXPECT_EQ(call("calendar_status").value["google"],
            nlohmann::json({{"available", true}, {"connected", true}, {"write", true}, {"email", "dana@example.com"}}));
  EXPECT_EQ(cached_access_token("google"), "access-1");

  // The page asked for, and the exchange that followed, belong to one sign-in.
  ASSERT_EQ(app_.host().opened.size(), 1u);
  const std::string opened = app_.host().opened.front();
  const std::string query = opened.substr(opened.find('?') + 1);
  ASSERT_TRUE(opened.starts_with(oauth_.auth_url("google") + "?client_id=google-client.apps&response_type=code"))
      << opened;
  EXPECT_TRUE(opened.ends_with("&code_challenge_method=S256&access_type=offline&prompt=consent")) << opened;
  auto asked = form_decode(query);
  EXPECT_EQ(asked["scope"], "openid email " + oauth_.api_base() + "/auth/calendar.events");
  EXPECT_TRUE(asked["redirect_uri"].starts_with("http://127.0.0.1:")) << asked["redirect_uri"];
  EXPECT_EQ(asked["state"].size(), 22u);
  auto form = token_form("google");
  EXPECT_EQ(last_form_.substr(0, last_form_.find("&code=")),
            "client_id=google-client.apps&client_secret=google+secret&grant_type=authorization_code");
  EXPECT_EQ(form["code"], "code-1");
  EXPECT_EQ(form["redirect_uri"], asked["redirect_uri"]);
  EXPECT_EQ(form["code_verifier"].size(), 64u);
  EXPECT_EQ(pkce_challenge(form["code_verifier"]), asked["code_challenge"]);
  EXPECT_EQ(last_form_, form_encode({{"client_id", "google-client.apps"},
                                     {"client_secret", "google secret"},
                                     {"grant_type", "authorization_code"},
                                     {"code", "code-1"},
                                     {"redirect_uri", asked["redirect_uri"]},
                                     {"code_verifier", form["code_verifier"]}}));

  for (const std::string& secret : {form["code_verifier"], std::string("refresh-1"), std::string("access-1")}) {
    EXPECT_EQ(logged().find(secret), std::string::npos) << secret;
  }
  EXPECT_NE(logged().find("calendar: google connected"), std::string::npos);

  auto page = browser_.wait_for_page();
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->body.find("You're connected."), std::string::npos) << page->body;
}

TEST_F(SignIn, MicrosoftRedirectsToLocalhostAndTakesTheUserPrincipalNameWithoutMail) {
  oauth_.set_account({.mail = std::nullopt, .user_principal_name = "dana@contoso.example"});
  auto answer = connect("microsoft");
  ASSERT_TRUE(answer.resolved) << answer.value;
  EXPECT_EQ(nlohmann::json::parse(stored("microsoft")),
            nlohmann::json({{"email", "dana@contoso.example"}, {"refresh_token", "refresh-1"}, {"write", true}}));
  auto asked = form_decode(app_.host().opened.front().substr(app_.host().opened.front().find('?') + 1));
  EXPECT_TRUE(asked["redirect_uri"].starts_with("http://localhost:")) << asked["redirect_uri"];
  EXPECT_TRUE(app_.host().opened.front().ends_with("&prompt=select_account"));
  EXPECT_EQ(token_form("microsoft").count("client_secret"), 0u);
  bool asked_graph = false;
  for (const auto& request : service_.requests()) {
    if (request.path() == "/v1.0/me") asked_graph = request.header("Authorization") == "Bearer access-1";
  }
  EXPECT_TRUE(asked_graph);
}

// Graph's answer is had within 20 seconds and the cloud client's size limit, or not at all.
TEST_F(SignIn, AGraphThatCantBeReachedInTimeOrInSizeDiscardsTheTokens) {
  runtime::VirtualClock clock;
  runtime::ScopedClock scoped(clock);
  // Graph keeps silent until the test ends (15 s of real time at most). The peer's thread may
  // still be waking from that wait when the test has returned, so what it waits on is shared.
  struct Silence {
    std::mutex mutex;
    std::condition_variable changed;
    bool ended = false;
    std::atomic<bool> graph_waits = false;
  };
  const auto silence = std::make_shared<Silence>();
  std::atomic<bool>& graph_waits = silence->graph_waits;
  auto keep_silent = [silence] {
    silence->graph_waits = true;
    std::unique_lock lock(silence->mutex);
    silence->changed.wait_for(lock, 15s, [&] { return silence->ended; });
  };
  // The listener polls on the clock, which moves on whenever it sleeps; while Graph keeps
  // silent, seconds go by in milliseconds.
  std::atomic<bool> done = false;
  std::thread time_passes([&] {
    while (!done) {
      if (graph_waits) {
        clock.advance(1s);
      } else if (clock.pending() > 0) {
        clock.advance(100ms);
      }
      std::this_thread::sleep_for(graph_waits ? 1ms : 10ms);
    }
  });
  struct Case {
    const char* what;
    peers::ServiceAnswer answer;
    const char* error;  // what the client said, in part
  };
  const std::string me = R"({"mail":"dana@example.com"})";
  const Case cases[] = {
      {"a dropped connection", {.way = peers::ServiceAnswer::Way::drop}, ""},
      {"an answer beyond the limit", {.body = me + std::string(4 * 1024 * 1024, ' ')},
       "The answer was larger than 4194304 bytes"},
      // Not merely the client's 60 seconds without a byte.
      {"no answer", {.body = me, .hold = keep_silent}, "the answer took longer than 20 seconds"},
  };
  for (const Case& c : cases) {
    graph_waits = false;
    (void)disconnect("microsoft");
    service_.answer("/v1.0/me", c.answer);
    runtime::Status connected = testing::run_task(connect_oauth(app_.app(), app_.state().http, "microsoft"));
    EXPECT_FALSE(connected) << c.what;
    if (!connected) {
      EXPECT_NE(connected.error().find(c.error), std::string::npos) << c.what << ": " << connected.error();
    }
    EXPECT_EQ(stored("microsoft"), "") << c.what;
    EXPECT_FALSE(cached_access_token("microsoft")) << c.what;
  }
  done = true;
  time_passes.join();
  {
    std::lock_guard lock(silence->mutex);
    silence->ended = true;
  }
  silence->changed.notify_all();
}

// What the token endpoint answers decides what is stored.
TEST_F(SignIn, TheTokenAnswerDecidesTheStoredConnection) {
  struct Case {
    const char* what;
    nlohmann::json answer;
    bool connects;
    const char* email_or_error;
  };
  const Case cases[] = {
      {"no id token", {{"access_token", "a"}, {"refresh_token", "r"}}, true, ""},
      {"an id token without e-mail", {{"refresh_token", "r"}, {"id_token", peers::unsigned_id_token(R"({"sub":"1"})")}},
       true, ""},
      {"no refresh token", {{"access_token", "a"}}, false, "The calendar didn't allow offline access. Try again."},
      {"a refresh token that is no text", {{"access_token", "a"}, {"refresh_token", 5}}, false,
       "The calendar didn't allow offline access. Try again."},
  };
  for (const Case& c : cases) {
    (void)disconnect("google");
    service_.answer("/google/token", {.body = c.answer.dump()});
    auto answer = connect("google");
    EXPECT_EQ(answer.resolved, c.connects) << c.what << ": " << answer.value;
    if (c.connects) {
      EXPECT_EQ(nlohmann::json::parse(stored("google"))["email"], c.email_or_error) << c.what;
      EXPECT_EQ(cached_access_token("google"), c.answer.value("access_token", "")) << c.what;
    } else {
      EXPECT_EQ(answer.value, c.email_or_error) << c.what;
      EXPECT_EQ(stored("google"), "") << c.what;
    }
  }
}

TEST_F(SignIn, AFailedSignInKeepsTheEarlierConnection) {
  const std::string earlier = R"({"email":"old@example.com","refresh_token":"old","write":true})";
  ASSERT_TRUE(settings::store_credential("calendar:google", earlier));
  struct Case {
    const char* what;
    std::function<void()> arrange;
    const char* error;
  };
  const Case cases[] = {
      {"the user declines", [&] { oauth_.set_consent({peers::Consent::Way::decline}); }, "Sign-in was cancelled."},
      {"a state of another sign-in", [&] { oauth_.set_consent({peers::Consent::Way::foreign_state}); },
       "Sign-in was cancelled."},
      {"a refused exchange",
       [&] {
         oauth_.set_consent({});
         service_.answer("/google/token", {.status = 400, .body = R"({"error":"invalid_grant"})"});
       },
       "The calendar sign-in expired. Connect it again."},
  };
  for (const Case& c : cases) {
    c.arrange();
    auto answer = connect("google");
    EXPECT_FALSE(answer.resolved) << c.what;
    EXPECT_EQ(answer.value, c.error) << c.what;
    EXPECT_EQ(stored("google"), earlier) << c.what;
  }
}

TEST_F(SignIn, UnknownOrUnbuiltProvidersOpenNothing) {
  ScopedEnvironment unbuilt("TIRNEL_MICROSOFT_CLIENT_ID", " ");
  for (const char* provider : {"Google", "icloud", "outlook", "microsoft"}) {
    auto answer = connect(provider);
    EXPECT_FALSE(answer.resolved) << provider;
    EXPECT_EQ(answer.value, "This calendar isn't available in this version of Tirnel yet.") << provider;
  }
  EXPECT_TRUE(app_.host().opened.empty());
}

TEST_F(SignIn, TheOpenersFailureEndsTheSignIn) {
  app_.host().fail_open = "no browser here";
  auto answer = connect("google");
  EXPECT_FALSE(answer.resolved);
  EXPECT_EQ(answer.value, "no browser here");
}

}  // namespace
}  // namespace tirnel::calendar
