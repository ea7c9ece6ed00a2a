// Connecting iCloud against a real CalDAV server (radicale over TLS with basic
// authentication): discovery walks principal, calendar home and calendars unchanged.

#include <chrono>

#include "calendar/caldav.h"
#include "calendar/icloud_connection.h"
#include "radicale_fixture.h"
#include "support/run_task.h"

namespace tirnel::calendar {
namespace {


// No calendar is ever made for this account. Its password has no hyphens, so the form typed in
// groups of four can be compared with it once the blanks are gone.
const peers::CalDavAccount empty_account{"sam@example.com", "qrstuvwxyzabcdef"};

class ICloud : public RadicaleTest {
 protected:
  // Runs once for the whole suite, so the calendars made here are shared by its tests, and a test
  // that changed them would affect the others.
  static void SetUpTestSuite() {
    // Leaves before server_ is used when the server didn't start.
    if (!start_server({dana, empty_account})) return;
    // The component sets decide what discovery may return: "tasks" takes no events and must be
    // left out, "family" takes events among others and must be kept, and "plain" is made without
    // naming any component and counts as an event calendar.
    for (auto [name, components] : std::vector<std::pair<std::string, std::vector<std::string>>>{
             {"work", {"VEVENT"}}, {"tasks", {"VTODO"}}, {"family", {"VEVENT", "VTODO"}}, {"plain", {}}}) {
      auto made = server_->make_calendar(dana, name, components);
      ASSERT_TRUE(made) << made.error();
    }
  }

  // Goes through the app's command, as a user's request would. A call without an answer turns into
  // an unresolved one, so the test fails on its expectations instead of dereferencing nothing.
  testing::CommandAnswer connect(const std::string& email, const std::string& password) {
    return app_.call("calendar_connect_icloud", {{"email", email}, {"password", password}})
        .value_or(testing::CommandAnswer{false, "no answer"});
  }
  // A missing credential reads as JSON null, so it can be compared like a record, and it stays
  // distinct from a record with an empty list of calendars.
  nlohmann::json stored() { return nlohmann::json::parse(settings::read_credential("calendar:icloud").value_or("null")); }
};

TEST_F(ICloud, AConnectionFindsExactlyTheEventCalendarsAndStoresThem) {
  // Blanks and the line break around both values have to go before they are used, or the server
  // would refuse them and the stored record would differ from dana's own values.
  auto answer = connect("  dana@example.com\n", " abcd-efgh-ijkl-mnop ");
  ASSERT_TRUE(answer.resolved) << answer.value;
  EXPECT_EQ(answer.value, nullptr);
  const nlohmann::json record = stored();
  EXPECT_EQ(record["email"], dana.user);
  EXPECT_EQ(record["password"], dana.password);  // hyphens stay
  std::vector<std::string> calendars = record["calendars"];
  // Sorted because the order in which the server lists calendars isn't part of what is tested.
  // "tasks" is missing from the expected list since it takes only VTODO.
  std::sort(calendars.begin(), calendars.end());
  EXPECT_EQ(calendars, (std::vector<std::string>{calendar("family"), calendar("plain"), calendar("work")}));
  // Comparing the whole object also shows that neither the password nor the calendar addresses
  // appear in the status.
  EXPECT_EQ(app_.call("calendar_status")->value["icloud"],
            nlohmann::json({{"available", true}, {"connected", true}, {"write", true}, {"email", dana.user}}));
}

TEST_F(ICloud, BlanksAreTakenOutOfThePassword) {
  // The blanks here stand between the groups, so trimming the ends alone would not make the
  // password match.
  auto answer = connect(empty_account.user, "qrst uvwx yzab cdef");
  ASSERT_TRUE(answer.resolved) << answer.value;
  EXPECT_EQ(stored()["password"], empty_account.password);
}

TEST_F(ICloud, AnAccountWithoutCalendarsConnectsWithNoneAndSaysSo) {
  ASSERT_TRUE(connect(empty_account.user, empty_account.password).resolved);
  // Finding no calendars is a success with an empty array, not an error and not a null.
  EXPECT_EQ(stored()["calendars"], nlohmann::json::array());
  EXPECT_NE(logged().find("calendar: icloud connected (0 calendars)"), std::string::npos);
  // The log may tell how many calendars were found but must not contain the password.
  EXPECT_EQ(logged().find(empty_account.password), std::string::npos);
}

TEST_F(ICloud, RefusedOrMissingCredentialsStoreNothingAndKeepTheEarlierConnection) {
  ASSERT_TRUE(connect(dana.user, dana.password).resolved);
  // Taken before the failing attempts and compared after each of them, so a record that is cleared
  // or overwritten early shows up at the very case that did it.
  const nlohmann::json earlier = stored();
  struct Case {
    const char* email;
    const char* password;
    const char* error;
  };
  // The first two pairs are refused by the server, and an unknown account reads the same as a
  // wrong password. The last two are empty once the blanks are removed and get a sentence of their
  // own, asking for the missing values.
  const Case cases[] = {
      {"dana@example.com", "wrong-password", "iCloud didn't accept that Apple ID and app-specific password."},
      {"nobody@example.com", "abcd-efgh-ijkl-mnop", "iCloud didn't accept that Apple ID and app-specific password."},
      {" \t", "abcd", "Enter your Apple ID and an app-specific password."},
      {"dana@example.com", "    ", "Enter your Apple ID and an app-specific password."},
  };
  for (const Case& c : cases) {
    auto answer = connect(c.email, c.password);
    EXPECT_FALSE(answer.resolved) << c.email;
    EXPECT_EQ(answer.value, c.error) << c.email;
    EXPECT_EQ(stored(), earlier) << c.email;
  }
}

// The password goes with every request: an address in the clear is never asked.
TEST_F(ICloud, APlainHttpAddressIsRefusedUnsent) {
  peers::CloudService plain;
  // Discovery starts at the address in this variable, so the test server takes the place of iCloud
  // until the end of the scope.
  ScopedEnvironment insecure("TIRNEL_ICLOUD_ROOT", plain.base_address());
  auto answer = connect(dana.user, dana.password);
  EXPECT_EQ(answer.value, "Couldn't reach iCloud.");
  // The error sentence is the same as for an unreachable server, so only the empty request list
  // proves that nothing was sent.
  EXPECT_TRUE(plain.requests().empty());
}

TEST_F(ICloud, AServerThatCantBeReachedOrAnswersOddlyGivesItsSentence) {
  peers::CloudService odd(peers::CloudService::Transport::tls);
  // The server has a certificate of its own, and a client that didn't trust it would fail on the
  // TLS handshake before any of the prepared answers counted.
  std::shared_ptr<const http::Client> client = *http::Client::create({.trusted_certificates = odd.certificate()});
  // Hides the fixture's connect and calls connect_icloud directly, so that this client is used.
  // Success becomes an empty string, which lets one comparison cover both outcomes.
  auto connect = [&](const std::string& email, const std::string& password) {
    runtime::Status connected = testing::run_task(connect_icloud(client, email, password));
    return connected ? std::string() : connected.error();
  };
  ScopedEnvironment elsewhere("TIRNEL_ICLOUD_ROOT", odd.base_address());
  struct Case {
    const char* what;
    peers::ServiceAnswer answer;
    const char* error;
  };
  // Each case spoils the very first answer, the one at the root. A 207 without a principal is a
  // valid answer that lacks what discovery needs, so it gets a different sentence than a 503 or a
  // dropped connection.
  const Case cases[] = {
      {"a server error", {.status = 503, .body = ""}, "iCloud answered 503."},
      {"no principal", {.status = 207, .body = "<d:multistatus xmlns:d=\"DAV:\"/>"},
       "iCloud didn't say where your calendars are."},
      {"a dropped connection", {.way = peers::ServiceAnswer::Way::drop}, "Couldn't reach iCloud."},
  };
  for (const Case& c : cases) {
    odd.answer("/", c.answer);
    EXPECT_EQ(connect(dana.user, dana.password), c.error) << c.what;
  }
  // Now the root names /p/ as the principal, so discovery gets one step further and fails there
  // for lack of a calendar home, with the sentence about listing calendars.
  odd.answer("/", {.status = 207,
                   .body = R"(<d:multistatus xmlns:d="DAV:"><d:response><d:propstat><d:prop><d:current-user-principal>)"
                           R"(<d:href>/p/</d:href></d:current-user-principal></d:prop></d:propstat></d:response>)"
                           R"(</d:multistatus>)"});
  odd.answer("/p/", {.status = 207, .body = R"(<d:multistatus xmlns:d="DAV:"/>)"});
  EXPECT_EQ(connect(dana.user, dana.password), "iCloud didn't list your calendars.");
  const auto requests = odd.requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.back().method, "PROPFIND");
  // Depth 0 asks about the named resource alone and not about what lies beneath it.
  EXPECT_EQ(requests.back().header("Depth"), "0");
  // Fixes the length of the last query's body, so a change to that query's text that alters its
  // length has to change this number too.
  EXPECT_EQ(requests.back().body.size(), 119u);
}

// The password goes only where iCloud itself is: an href naming any other server, or the
// same one on another port, ends discovery before anything is sent there.
TEST_F(ICloud, AnHrefToAnotherServerGetsNoPassword) {
  peers::CloudService root(peers::CloudService::Transport::tls);
  peers::CloudService other(peers::CloudService::Transport::tls);
  // The client trusts both servers, so a failed handshake can't be the reason that the other one
  // gets no request.
  std::shared_ptr<const http::Client> client =
      *http::Client::create({.trusted_certificates = root.certificate() + other.certificate()});
  ScopedEnvironment at_root("TIRNEL_ICLOUD_ROOT", root.base_address());
  // The property must carry the prefix d or c, as only these two are declared in the answer.
  auto multistatus = [](const std::string& property, const std::string& href) {
    return peers::ServiceAnswer{.status = 207,
                                .body = "<d:multistatus xmlns:d=\"DAV:\" xmlns:c=\"urn:ietf:params:xml:ns:caldav\">"
                                        "<d:response><d:propstat><d:prop><" + property + "><d:href>" + href +
                                        "</d:href></" + property + "></d:prop></d:propstat></d:response>"
                                        "</d:multistatus>"};
  };
  std::string elsewhere = other.base_address();
  // The same server under another host name. The loop then takes its unchanged address, which has
  // the root's host and differs in the port alone, so both kinds of difference are covered.
  elsewhere.replace(elsewhere.find("127.0.0.1"), 9, "localhost");
  for (const std::string& server : {elsewhere, other.base_address()}) {
    // First the principal points away, and discovery must end after the request to the root.
    root.answer("/", multistatus("d:current-user-principal", server + "/p/"));
    root.answer("/p/", multistatus("c:calendar-home-set", "/home/"));
    runtime::Status connected = testing::run_task(connect_icloud(client, dana.user, dana.password));
    EXPECT_EQ(connected ? std::string() : connected.error(), "Couldn't reach iCloud.") << server;
    // Then the principal is on the root server and the calendar home points away, so the check has
    // to hold for every href that is followed, not just the first.
    root.answer("/", multistatus("d:current-user-principal", "/p/"));
    root.answer("/p/", multistatus("c:calendar-home-set", server + "/home/"));
    connected = testing::run_task(connect_icloud(client, dana.user, dana.password));
    EXPECT_EQ(connected ? std::string() : connected.error(), "Couldn't reach iCloud.") << server;
  }
  EXPECT_TRUE(other.requests().empty());
  // For each of the two addresses, the first attempt asks "/" and the second asks "/" and "/p/":
  // three requests, six in all. A smaller number would mean that discovery ended before it read
  // the foreign href.
  EXPECT_EQ(root.requests().size(), 6u);
}

// Servers write the namespaces as they like: a default namespace, prefixes of their own, a
// prefix of the same letters bound elsewhere.
TEST_F(ICloud, DiscoveryReadsAnswersByNamespaceWhateverTheirPrefixes) {
  peers::CloudService server(peers::CloudService::Transport::tls);
  std::shared_ptr<const http::Client> client = *http::Client::create({.trusted_certificates = server.certificate()});
  ScopedEnvironment at_root("TIRNEL_ICLOUD_ROOT", server.base_address());
  auto discover = [&] { return testing::run_task(discover_icloud(client, dana.user, dana.password)); };
  // The response has an href of its own, "/", beside the one inside current-user-principal. Only
  // the inner one is the principal; taking the first href found would ask the root again.
  server.answer("/", {.status = 207,
                      .body = R"(<?xml version="1.0"?><multistatus xmlns="DAV:"><response><href>/</href><propstat><prop>)"
                              R"(<current-user-principal><href>/p/</href></current-user-principal></prop></propstat>)"
                              R"(</response></multistatus>)"});
  // The prefix B is bound on the very element that uses it, so bindings have to be read at each
  // element and not only at the outermost one.
  server.answer("/p/", {.status = 207,
                        .body = R"(<A:multistatus xmlns:A="DAV:"><A:response><A:propstat><A:prop>)"
                                R"(<B:calendar-home-set xmlns:B="urn:ietf:params:xml:ns:caldav"><A:href>/home/</A:href>)"
                                R"(</B:calendar-home-set></A:prop></A:propstat></A:response></A:multistatus>)"});
  // Every response is a collection; types adds what else it is, and components stands next to
  // resourcetype within the same prop.
  auto response = [](const std::string& href, const std::string& types, const std::string& components) {
    return "<d:response><d:href>" + href + "</d:href><d:propstat><d:prop><d:resourcetype><d:collection/>" + types +
           "</d:resourcetype>" + components + "</d:prop></d:propstat></d:response>";
  };
  const std::string events = R"(<c:supported-calendar-component-set><c:comp name="VEVENT"/></c:supported-calendar-component-set>)";
  // Work, plain and named are to be found. The home itself is a mere collection, proxy is of
  // another type, tasks takes no events, and other has a "calendar" element from a foreign
  // namespace. Plain appears in two responses and must still be listed once.
  server.answer(
      "/home/",
      {.status = 207,
       .body = R"(<d:multistatus xmlns:d="DAV:" xmlns:c="urn:ietf:params:xml:ns:caldav" xmlns:cs="http://calendarserver.org/ns/">)" +
               response("/home/", "", "") + response("/home/work/", "<c:calendar/>", events) +
               response("/home/proxy/", "<cs:calendar-proxy-read/>", "") +
               response("/home/tasks/", "<c:calendar/>",
                        R"(<c:supported-calendar-component-set><c:comp name="VTODO"/></c:supported-calendar-component-set>)") +
               response("/home/other/", "<x:calendar xmlns:x=\"urn:other\"/>", events) +
               // A set the server doesn't know, in a propstat of its own, states no component.
               response("/home/plain/", "<c:calendar/>", "") +
               "<d:response><d:href>/home/plain/</d:href><d:propstat><d:prop><c:supported-calendar-component-set/>"
               "</d:prop><d:status>HTTP/1.1 404 Not Found</d:status></d:propstat></d:response>" +
               response("/home/named/", "<C:calendar xmlns:C=\"urn:ietf:params:xml:ns:caldav\"/>",
                        R"(<C:supported-calendar-component-set xmlns:C="urn:ietf:params:xml:ns:caldav">)"
                        R"(<C:comp name="VTODO"/><C:comp name="VEVENT"/></C:supported-calendar-component-set>)") +
               "</d:multistatus>"});
  auto found = discover();
  ASSERT_TRUE(found) << found.error();
  // The hrefs are paths, but what is found are full addresses, in the order of the answer.
  EXPECT_EQ(*found, (std::vector<std::string>{server.base_address() + "/home/work/", server.base_address() + "/home/plain/",
                                              server.base_address() + "/home/named/"}));

  // Responses inside a response are its content: only the outermost is a calendar, and the
  // answer is walked once however deep they nest.
  std::string nested = R"(<d:multistatus xmlns:d="DAV:" xmlns:c="urn:ietf:params:xml:ns:caldav">)";
  // Opens 3,000 responses without closing them, so each lies inside the one before and c0 is the
  // outermost; the loop below closes them all.
  for (int i = 0; i < 3'000; ++i) {
    nested += "<d:response><d:href>/home/c" + std::to_string(i) +
              "/</d:href><d:propstat><d:prop><d:resourcetype><c:calendar/></d:resourcetype></d:prop></d:propstat>";
  }
  for (int i = 0; i < 3'000; ++i) nested += "</d:response>";
  server.answer("/home/", {.status = 207, .body = nested + "</d:multistatus>"});
  const auto started = std::chrono::steady_clock::now();
  found = discover();
  // Walking the inside of each response anew would visit about 4.5 million responses (3,000 ×
  // 3,001 / 2) instead of 3,000. The bound is wide enough for a slow machine.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(*found, std::vector<std::string>{server.base_address() + "/home/c0/"});

  // A listing that can't be read, or is in a namespace of its own, is no account without
  // calendars.
  for (const char* listing :
       {R"(<d:multistatus xmlns:d="DAV:"><d:response>)",
        R"(<d:multistatus xmlns:d="DAV"><d:response><d:href>/home/work/</d:href></d:response></d:multistatus>)"}) {
    // The first listing breaks off in the middle, and the second binds its prefix to "DAV" without
    // the colon, which is another namespace. Both must be errors: an empty result would pass for
    // an account that has no calendars.
    server.answer("/home/", {.status = 207, .body = listing});
    found = discover();
    ASSERT_FALSE(found) << listing;
    EXPECT_EQ(found.error(), "iCloud didn't list your calendars.") << listing;
  }
  // The closing tag lacks its last character. An unreadable answer at the root gives the sentence
  // of that step, about where the calendars are.
  server.answer("/", {.status = 207, .body = "<d:multistatus xmlns:d=\"DAV:\"></d:multistatus"});
  found = discover();
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error(), "iCloud didn't say where your calendars are.");
}

TEST(ICloudAddress, IsTheRootsHostOrAnotherOfItsDomainOverHttpsOnItsPort) {
  struct Case {
    const char* root;
    const char* url;
    bool allowed;
  };
  // With the first label of caldav.icloud.com taken off, icloud.com remains: that host and names
  // ending in a dot and it are allowed, so evilicloud.com is not. Letter case is ignored, and port
  // 443 equals no port. A root of two labels would leave only "example", which would let in every
  // name under it, so it matches itself alone. An IP address isn't cut either, or 0.0.1 would
  // pass.
  const Case cases[] = {
      {"https://caldav.icloud.com", "https://caldav.icloud.com/123/principal/", true},
      {"https://caldav.icloud.com", "https://p42-caldav.icloud.com:443/123/calendars/", true},
      {"https://caldav.icloud.com", "https://P42-CALDAV.icloud.com/", true},
      {"https://caldav.icloud.com", "https://icloud.com/", true},
      {"https://caldav.icloud.com", "https://evil.example/", false},
      {"https://caldav.icloud.com", "https://icloud.com.evil.example/", false},
      {"https://caldav.icloud.com", "https://evilicloud.com/", false},
      {"https://caldav.icloud.com", "https://caldav.icloud.com:8443/", false},
      {"https://caldav.icloud.com", "http://p42-caldav.icloud.com/", false},
      {"https://caldav.icloud.com", "https://dana@p42-caldav.icloud.com/", false},
      {"https://caldav.icloud.com", "not an address", false},
      {"https://caldav.example", "https://other.example/", false},  // a name of two stands alone
      {"https://127.0.0.1:8443", "https://127.0.0.1:8443/p/", true},
      {"https://127.0.0.1:8443", "https://0.0.1:8443/p/", false},
      {"https://127.0.0.1:8443", "https://localhost:8443/p/", false},
  };
  for (const Case& c : cases) {
    // The root must be a readable address, as it is dereferenced here. The other address goes in
    // as text, so one that can't be parsed simply isn't allowed.
    EXPECT_EQ(is_icloud_address(*http::parse_url(c.root), c.url), c.allowed) << c.root << " " << c.url;
  }
}

}  // namespace
}  // namespace tirnel::calendar
