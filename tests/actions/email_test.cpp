// The e-mail grammar, the address test, the client choice and the compose addresses.

#include "actions/email.h"

#include <gtest/gtest.h>

namespace tirnel::actions {
namespace {

VoiceAction spoken(std::string said, std::string body = {}) {
  return VoiceAction{.kind = "email", .said = std::move(said), .body = std::move(body)};
}

TEST(ParseEmailRequest, RecipientAndBody) {
  struct Case {
    VoiceAction action;
    EmailRequest request;
  };
  const Case cases[] = {
      {spoken("email John saying see you at 5."), {"John", "See you at 5"}},
      {spoken("draft an email to Sarah that the report is ready"), {"Sarah", "The report is ready"}},
      {spoken("tell Anna that I said saying hi"), {"tell Anna", "I said saying hi"}},
      {spoken("send it to Mark please", "  the draft  "), {"Mark", "the draft"}},
      {spoken("send Mark an email saying hi"), {"Mark", "Hi"}},
      {spoken("email john at acme dot com: lunch?!"), {"john at acme dot com", "Lunch"}},
      {spoken("message"), {"message", ""}},
      {spoken(": see you at 5"), {": see you at 5", "See you at 5"}},
      {spoken("hi!?"), {"hi", ""}},
      // Lower-casing "İ" takes a byte more: the cut still falls between the right characters.
      {spoken("email \u0130lhan saying merhaba"), {"\u0130lhan", "Merhaba"}},
      {spoken("EMAIL \u212Aim SAYING hi"), {"\u212Aim", "Hi"}},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_email_request(c.action), c.request) << c.action.said;
}

TEST(FindEmailAddress, SpokenAndWrittenAddresses) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"John at Acme dot com.", "john@acme.com"},
      {"  jo@acme.co.uk ", "jo@acme.co.uk"},
      {"@acme.com", "@acme.com"},
      {"a@b@acme.com", std::nullopt},
      {"john at acme", std::nullopt},
      {"john smith at acme dot com", std::nullopt},
      {"John@Acme.com...", "john@acme.com"},
      {"mark", std::nullopt},
  };
  for (const auto& [recipient, address] : cases) EXPECT_EQ(find_email_address(recipient), address) << recipient;
}

TEST(ChooseEmailClient, SettingThenAppThenCalendarThenBrowser) {
  const nlohmann::json google = {{"google", {{"connected", true}}}};
  const nlohmann::json microsoft = {{"google", {{"connected", false}}}, {"microsoft", {{"connected", true}}}};
  struct Case {
    std::string setting;
    std::string app;
    nlohmann::json status;
    std::string client;
  };
  const Case cases[] = {
      {"outlook", "chrome", google, "outlook"},
      {"thunderbird", "chrome", google, "thunderbird"},
      {"auto", "chrome (gmail)", microsoft, "gmail"},
      {"", "Chrome (Mail)", microsoft, "gmail"},
      {"auto", "olk", google, "outlook"},
      {"auto", "msedge (outlook)", google, "outlook"},
      {"auto", "notepad", google, "gmail"},
      {"auto", "chrome", microsoft, "outlook"},
      {"auto", "arcade", nullptr, "gmail"},  // begins with "arc"
      {"auto", "notepad", {{"google", {{"connected", "yes"}}}}, "mail"},
      {"auto", "notepad", nullptr, "mail"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(choose_email_client(c.setting, c.app, [&] { return c.status; }), c.client) << c.setting << " " << c.app;
  }
}

TEST(ChooseEmailClient, AsksTheCalendarOnlyWhenNeeded) {
  int asked = 0;
  const auto status = [&] {
    ++asked;
    return nlohmann::json::object();
  };
  EXPECT_EQ(choose_email_client("auto", "chrome (gmail)", status), "gmail");
  EXPECT_EQ(choose_email_client("outlook", "notepad", status), "outlook");
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(choose_email_client("auto", "notepad", nullptr), "mail");
}

TEST(ComposeEmailUrl, ClientsAndLineBreaks) {
  EXPECT_EQ(compose_email_url("gmail", "a@b.com", "hi\nthere"),
            "https://mail.google.com/mail/?view=cm&fs=1&to=a%40b.com&body=hi%0Athere");
  EXPECT_EQ(compose_email_url("outlook", "", "x y"), "https://outlook.office.com/mail/deeplink/compose?to=&body=x%20y");
  EXPECT_EQ(compose_email_url("mail", "a@b.com", "one\ntwo\r\nthree"),
            "mailto:a%40b.com?body=one%0D%0Atwo%0D%0Athree");
  EXPECT_EQ(compose_email_url("thunderbird", "", ""), "mailto:?body=");
}

}  // namespace
}  // namespace tirnel::actions
