/*
 * Turns iCalendar text into events in one pass. Folded lines are joined first; then each line is
 * split into name, parameters and value, and the BEGIN and END of a VEVENT open and close the one
 * event being collected. Lines between them fill it, lines outside are passed over. Closing
 * decides whether the event is kept, fills in a missing end or title, and searches the gathered
 * text for a join link.
 */
#include "calendar/ics_reader.h"

#include <optional>
#include <string>

#include "calendar/join_link.h"
#include "calendar/utc_times.h"
#include "text/characters.h"

namespace tirnel::calendar {
namespace {

// Joins the continuation lines of folded content lines (a line break and one blank or tab),
// tolerating servers that fold with a bare line feed.
std::string unfold(std::string_view text) {
  std::string unfolded(text);
  // The CR LF forms go first: removing "\n " from "\r\n " would leave a stray carriage return
  // inside the value.
  for (std::string_view fold : {"\r\n ", "\r\n\t", "\n ", "\n\t"}) unfolded = text::replace_all(unfolded, fold, "");
  return unfolded;
}

// The views point into the unfolded text and must not outlive it.
struct ContentLine {
  std::string_view name;
  std::string_view head;  // the name with its parameters
  std::string_view value;
};

// "ATTENDEE;CN=Ann:mailto:x" gives the name "ATTENDEE", the head "ATTENDEE;CN=Ann" and the value
// "mailto:x". A line without a colon is all head, with an empty value.
ContentLine split_line(std::string_view line) {
  const std::size_t colon = line.find(':');
  ContentLine split;
  split.head = line.substr(0, colon);
  split.value = colon == std::string_view::npos ? std::string_view() : line.substr(colon + 1);
  split.name = split.head.substr(0, split.head.find(';'));
  return split;
}

// An escaped line break becomes a blank, which keeps a title on one line: "Lunch\, then\nwalk"
// reads "Lunch, then walk".
std::string unescape_text(std::string_view value) {
  std::string text = text::replace_all(value, "\\,", ",");
  text = text::replace_all(text, "\\;", ";");
  return text::replace_all(text, "\\n", " ");
}

// Takes off repeated prefixes too. The prefix must not be empty, or the loop would never end.
std::string_view without_prefixes(std::string_view value, std::string_view prefix) {
  while (value.starts_with(prefix)) value.remove_prefix(prefix.size());
  return value;
}

// The CN parameter's value without its quotes; empty when the line has none.
std::string_view common_name(std::string_view head) {
  std::size_t at = 0;
  while (at <= head.size()) {
    // Without a further ";" the find gives npos, which the minimum turns into the end of the text;
    // the step past it then ends the loop.
    const std::size_t end = std::min(head.find(';', at), head.size());
    std::string_view piece = head.substr(at, end - at);
    if (piece.starts_with("CN=")) {
      piece.remove_prefix(3);
      while (piece.starts_with('"')) piece.remove_prefix(1);
      while (piece.ends_with('"')) piece.remove_suffix(1);
      return piece;
    }
    at = end + 1;
  }
  return {};
}

// One VEVENT being read: lines of a component nested in it (an alarm) count as its own.
struct OpenEvent {
  CalendarEvent event;
  std::string link_text;
  // Kept until the event closes, so the order of its lines doesn't matter.
  bool declined = false;
};

// A repeated UID, SUMMARY, DTSTART or DTEND replaces the earlier value, while attendees and link
// text add up.
void read_property(OpenEvent& open, const ContentLine& line, std::string_view own_address) {
  CalendarEvent& event = open.event;
  if (line.name == "UID") {
    event.id = line.value;
  } else if (line.name == "SUMMARY") {
    event.title = unescape_text(line.value);
  } else if (line.name == "DTSTART") {
    // Zero marks a time that couldn't be read: finish drops an event with such a start, and
    // replaces such an end by the start.
    event.start = parse_ics_time(line.value).value_or(0);
  } else if (line.name == "DTEND") {
    event.end = parse_ics_time(line.value).value_or(0);
  } else if (line.name == "ATTENDEE") {
    const std::string_view address = without_prefixes(without_prefixes(line.value, "mailto:"), "MAILTO:");
    // The user's own line is never added to the attendees, whatever its status.
    if (text::ascii_lower(address) == text::ascii_lower(own_address)) {
      if (line.head.find("PARTSTAT=DECLINED") != std::string_view::npos) open.declined = true;
    } else {
      event.attendees.push_back({std::string(common_name(line.head)), std::string(address)});
    }
  } else if (line.name == "URL" || line.name == "LOCATION" || line.name == "DESCRIPTION" ||
             line.name == "X-APPLE-TRAVEL-ADVISORY-BEHAVIOR") {
    // The blank keeps a link at the end of one property from running into the next; escaped line
    // breaks become blanks for the same reason, as find_join_link cuts at white space.
    open.link_text += ' ';
    open.link_text += text::replace_all(line.value, "\\n", " ");
  }
}

// The finished event, unless the user declined it or it has no start.
std::optional<CalendarEvent> finish(OpenEvent open) {
  CalendarEvent& event = open.event;
  if (open.declined || event.start <= 0) return std::nullopt;
  if (event.end == 0) event.end = event.start;
  if (event.title.empty()) event.title = "Untitled event";
  event.join_url = find_join_link(open.link_text);
  return std::move(event);
}

}  // namespace

std::vector<CalendarEvent> parse_ics_events(std::string_view text, std::string_view own_address) {
  const std::string unfolded = unfold(text);
  std::vector<CalendarEvent> events;
  std::optional<OpenEvent> open;
  std::string_view rest = unfolded;
  while (!rest.empty()) {
    // A last line without a line feed is still read: the search gives npos, the line takes all
    // that is left, and the rest becomes empty.
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    const ContentLine content = split_line(line);
    if (content.name == "BEGIN" && content.value == "VEVENT") {
      // An event still open at this point, one whose END never came, is discarded.
      open.emplace();
      open->event.provider = "icloud";
    } else if (content.name == "END" && content.value == "VEVENT") {
      if (!open) continue;
      if (std::optional<CalendarEvent> finished = finish(std::move(*open))) events.push_back(std::move(*finished));
      open.reset();
    } else if (open) {
      read_property(*open, content, own_address);
    }
  }
  return events;
}

}  // namespace tirnel::calendar
