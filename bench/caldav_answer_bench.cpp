// Reading a CalDAV answer of nearly 4 MiB, the most the calendar client takes: a calendar
// query's answer of calendar objects as a CalDAV server writes it, each object's data taken
// out with its entities decoded; and two hostile answers of the same size, refused.

#include <benchmark/benchmark.h>

#include <string>

#include <fmt/format.h>

#include "calendar/dav_xml.h"

namespace {

using namespace tirnel::calendar;

constexpr std::size_t kSize = 4 * 1024 * 1024 - 1024;

std::string calendar_query_answer() {
  std::string answer =
      R"(<?xml version='1.0' encoding='utf-8'?>)"
      R"(<multistatus xmlns="DAV:" xmlns:C="urn:ietf:params:xml:ns:caldav">)";
  for (int i = 0;; ++i) {
    const std::string response = fmt::format(
        "<response><href>/dana/work/event-{0}.ics</href><propstat><prop><getetag>\"{0}-etag\"</getetag>"
        "<C:calendar-data>BEGIN:VCALENDAR&#13;\nVERSION:2.0&#13;\nPRODID:-//Test//EN&#13;\nBEGIN:VEVENT&#13;\n"
        "UID:event-{0}&#13;\nDTSTAMP:20291231T120000Z&#13;\nDTSTART:20300101T100000Z&#13;\n"
        "DTEND:20300101T110000Z&#13;\nSUMMARY:Planning &amp; review {0}&#13;\n"
        "ORGANIZER;CN=Ann Lee:mailto:ann@example.com&#13;\n"
        "ATTENDEE;CN=&quot;Lee, Ann&quot;;PARTSTAT=ACCEPTED:mailto:ann@example.com&#13;\n"
        "DESCRIPTION:Join: https://zoom.us/j/850123456?pwd=abc&amp;x=1 &lt;passcode 1&gt;&#13;\n"
        "END:VEVENT&#13;\nEND:VCALENDAR&#13;\n</C:calendar-data></prop>"
        "<status>HTTP/1.1 200 OK</status></propstat></response>",
        i);
    if (answer.size() + response.size() + 20 > kSize) break;
    answer += response;
  }
  return answer + "</multistatus>";
}

void BM_CalendarQueryAnswer(benchmark::State& state) {
  const std::string answer = calendar_query_answer();
  std::size_t objects = 0;
  for (auto _ : state) {
    const auto read = DavXml::read(answer);
    if (!read) {
      state.SkipWithError(read.error().c_str());
      return;
    }
    objects = 0;
    for (DavXml::Element data : read->elements({kCalDavNamespace, "calendar-data"})) {
      benchmark::DoNotOptimize(read->text(data));
      ++objects;
    }
  }
  state.counters["objects"] = static_cast<double>(objects);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * answer.size()));
}
BENCHMARK(BM_CalendarQueryAnswer)->Unit(benchmark::kMillisecond);

// "</" again and again before a single ">", and elements opened nearly a million times.
void BM_HostileAnswer(benchmark::State& state) {
  std::string answer = R"(<d:multistatus xmlns:d="DAV:"><d:href>)";
  const std::string piece = state.range(0) == 0 ? "</" : "<d:a>";
  while (answer.size() + piece.size() < kSize) answer += piece;
  answer += ">";
  for (auto _ : state) {
    const auto read = DavXml::read(answer);
    if (read) state.SkipWithError("a hostile answer was read");
  }
  state.SetLabel(state.range(0) == 0 ? "closing texts" : "unclosed elements");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * answer.size()));
}
BENCHMARK(BM_HostileAnswer)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
