// Which addresses are meeting join links, and finding the first one in an event's text.

#include <gtest/gtest.h>

#include "calendar/join_link.h"

namespace tirnel::calendar {
namespace {

TEST(IsMeetingLink, AcceptsOnlyHttpsCallsOfTheKnownServices) {
  struct Case {
    const char* url;
    bool link;
  };
  const Case cases[] = {
      {"https://zoom.us/j/85012345678?pwd=abc", true},
      {"https://us02web.zoom.us/j/85012345678", true},
      {"HTTPS://Us02Web.ZOOM.us/j/1", true},
      {"https://zoom.us/my/alice", false},  // a personal meeting room
      {"https://zoom.us/", false},
      {"https://notzoom.us/j/1", false},
      {"https://zoom.us.example.com/j/1", false},
      {"https://zoom.us@example.com/j/1", false},
      // A browser opens the host before the backslash (or the login) that libcurl reads past.
      {"https://evil.example\\@zoom.us/j/123", false},
      {"https://evil.example%5C@zoom.us/j/123", false},
      {"https://dana@zoom.us/j/1", false},
      {"https://dana:secret@zoom.us/j/1", false},
      {"https://@zoom.us/j/1", false},
      {"https://zoom.us/j/1\\x", false},
      {"https://\u00fc.zoom.us/j/1", false},  // a host only IDNA would spell
      {"https://zo_om.zoom.us/j/1", false},
      {"https://zo%6Fm.us/j/1", true},  // decoded as a browser decodes it
      {"https:///zoom.us/j/1", true},
      {"http://zoom.us/j/1", false},
      {"https://teams.microsoft.com/l/meetup-join/19%3ameeting_abc%40thread.v2/0", true},
      {"https://emea.teams.microsoft.com/l/meetup-join/19", true},
      {"http://teams.microsoft.com/l/meetup-join/19", false},
      {"https://teams.microsoft.com/l/chat/0/0", false},
      {"https://meet.google.com/abc-defg-hij", true},
      {"https://meet.google.com/", false},
      {"https://meet.google.com", false},
      {"https://calendar.meet.google.com/abc-defg-hij", false},
      {"https://acme.webex.com/meet/alice", true},
      {"https://webex.com", true},
      {"https://webex.com.example.org/meet", false},
      {"ftp://zoom.us/j/1", false},
      {"zoom.us/j/1", false},
      {"https:///j/1", false},
      {"https://zoom.us/j/../../my/alice", false},
      {"not a link", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_meeting_link(c.url), c.link) << c.url;
}

TEST(FindJoinLink, GivesTheFirstLinkWithoutTheSentencePunctuationAfterIt) {
  struct Case {
    const char* text;
    std::optional<std::string> link;
  };
  const Case cases[] = {
      {"Join at https://zoom.us/j/123.", "https://zoom.us/j/123"},
      {"Dial in (or use https://zoom.us/j/123), thanks", "https://zoom.us/j/123"},
      {"https://zoom.us/j/123;,.)", "https://zoom.us/j/123"},
      {"(https://zoom.us/j/123)", std::nullopt},  // no piece starts with the scheme
      {"<https://meet.google.com/abc-defg-hij>", "https://meet.google.com/abc-defg-hij"},
      {"href=\"https://acme.webex.com/meet/a\"", "https://acme.webex.com/meet/a"},
      {"'https://zoom.us/j/9'", "https://zoom.us/j/9"},
      {"Join HTTPS://ZOOM.US/j/7", "HTTPS://ZOOM.US/j/7"},
      {"Room:\u00a0https://zoom.us/j/5\u2003floor 3", "https://zoom.us/j/5"},
      {"Agenda\thttps://example.com/doc https://zoom.us/my/alice http://zoom.us/j/1 "
       "https://teams.microsoft.com/l/meetup-join/19 https://zoom.us/j/2",
       "https://teams.microsoft.com/l/meetup-join/19"},
      {"Join https://evil.example\\@zoom.us/j/123 now", std::nullopt},  // no Join button for it
      {"Conference room B", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(find_join_link(c.text), c.link) << c.text;
}

}  // namespace
}  // namespace tirnel::calendar
