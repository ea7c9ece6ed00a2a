/*
 * Takes notes sessions through their three requests, start, audio upload and finish, against the
 * local peer. The id that the start returns goes into the path of the other two. Each call is a
 * task that run_task waits for, so its result is there before the next step. The tests check both
 * ends: the paths, headers and bytes that the peer received, and the value or error that the
 * caller gets, with its mark for trying again. The last one measures the heap of the process, in
 * which client and peer both live.
 */
#include "cloud/notes_session.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include "cloud/sentences.h"
#include "cloud_fixture.h"
#include "peers/notes_sessions.h"
#include "support/run_task.h"

namespace tirnel::cloud {
namespace {

using namespace std::chrono_literals;
using peers::ServiceAnswer;
using testing::run_task;

class NotesSession : public CloudTest {
 protected:
  // Workspace 0, chunk 3, channel 1 and 12.5 seconds are fixed here; the expected paths below
  // contain these numbers.
  NotesResult<std::vector<NotesUtterance>> upload(std::string id = "s1", std::vector<std::int16_t> samples = {1}) {
    return run_task(upload_notes_audio(client, 0, std::move(id), 3, 1, 12.5, std::move(samples)));
  }
};

TEST_F(NotesSession, SignedOutNothingIsSent) {
  auto started = run_task(start_notes_session(client, 0, "meeting", "en", {}, std::nullopt));
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().message, kSignInToTakeNotes);
  // Trying again can't help before the user has signed in.
  EXPECT_FALSE(started.error().retryable);
  EXPECT_FALSE(upload());
  EXPECT_FALSE(run_task(finish_notes_session(client, 0, "s1")));
  EXPECT_TRUE(peer.requests().empty());
}

TEST_F(NotesSession, AWholeSessionWithItsRequests) {
  sign_in("tok-n");
  peer.answer("/v1/notes/sessions", ServiceAnswer{200, R"({"id":"s1"})"});
  auto started = run_task(start_notes_session(client, 42, "meeting", "de", {"Tirnel", "Ada"}, 60.0));
  ASSERT_TRUE(started) << started.error().message;
  EXPECT_EQ(*started, "s1");

  peer.answer("/v1/notes/sessions/s1/audio", ServiceAnswer{200, R"({"lines":[{"start":0.5,"text":"Hi","speaker":1}]})"});
  // The three samples show the byte order: 0x1234 must arrive as 34 12, and -2 as fe ff.
  auto lines = run_task(upload_notes_audio(client, 42, "s1", 3, 1, 12.5, {1, -2, 0x1234}));
  ASSERT_TRUE(lines);
  ASSERT_EQ(lines->size(), 1u);
  EXPECT_EQ((*lines)[0].text, "Hi");

  peer.answer("/v1/notes/sessions/s1/finish", ServiceAnswer{200, R"({"permit":"p-1","cost":3})"});
  auto finished = run_task(finish_notes_session(client, 42, "s1"));
  ASSERT_TRUE(finished);
  EXPECT_EQ(finished->permit, "p-1");
  EXPECT_EQ(finished->cost, 3.0);

  const auto requests = peer.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(nlohmann::json::parse(requests[0].body),
            nlohmann::json({{"kind", "meeting"}, {"language", "de"}, {"keyterms", {"Tirnel", "Ada"}}, {"seconds", 60.0}}));
  EXPECT_EQ(requests[1].target, "/v1/notes/sessions/s1/audio?chunk=3&channel=1&seconds=12.50");
  EXPECT_EQ(requests[1].header("Content-Type"), "application/octet-stream");
  // Raw samples with no header before them. The length is given because the second byte is zero
  // and would end a plain C string.
  EXPECT_EQ(requests[1].body, std::string("\x01\x00\xfe\xff\x34\x12", 6));
  EXPECT_EQ(requests[2].target, "/v1/notes/sessions/s1/finish");
  EXPECT_EQ(requests[2].body, "{}");
  // The session and the workspace go with each of the three requests, the time zone and the device
  // with none of them.
  for (const auto& request : requests) {
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.header("Authorization"), "Bearer tok-n");
    EXPECT_EQ(request.header("X-Workspace-Id"), "42");
    EXPECT_EQ(request.header("X-Time-Zone"), std::nullopt);
    EXPECT_EQ(request.header("X-Device-Id"), std::nullopt);
  }
}

TEST_F(NotesSession, FailuresSayWhetherTryingAgainCanHelp) {
  sign_in();
  // Shortened because the silent peer never answers, and that case ends only with the timeout. The
  // fixture puts the usual times back.
  call_timeouts().notes = 200ms;
  struct Case {
    ServiceAnswer answer;
    std::string_view message;
    bool retryable;
  };
  // Trying again can help after a 5xx, a 429 or no answer at all, but not after a 400 or 401,
  // where the same request would fail again. The service's sentence is used when it is a string; a
  // number or an empty body gives the general one, and a 401 gives the request to sign in.
  const Case cases[] = {
      {ServiceAnswer{503, ""}, kSomethingWentWrong, true},
      {ServiceAnswer{500, R"({"error":"Transcriber down"})"}, "Transcriber down", true},
      {ServiceAnswer{429, R"({"error":"Slow down"})"}, "Slow down", true},
      {ServiceAnswer{400, R"({"error":"Chunk too long"})"}, "Chunk too long", false},
      {ServiceAnswer{400, R"({"error":4})"}, kSomethingWentWrong, false},
      {ServiceAnswer{401, R"({"error":"expired"})"}, kSignInAgain, false},
      {ServiceAnswer{.way = ServiceAnswer::Way::drop}, kUnreachable, true},
      {ServiceAnswer{.way = ServiceAnswer::Way::silent}, kUnreachable, true},
  };
  for (const Case& c : cases) {
    peer.answer("/v1/notes/sessions/s1/audio", c.answer);
    auto failed = upload();
    ASSERT_FALSE(failed) << c.message;
    EXPECT_EQ(failed.error().message, c.message);
    EXPECT_EQ(failed.error().retryable, c.retryable) << c.message;
  }
}

TEST_F(NotesSession, AnswersWithoutTheExpectedMembers) {
  sign_in();
  // Without a usable id there is no session to upload to, so this is an error, unlike the
  // incomplete answers below.
  peer.answer("/v1/notes/sessions", ServiceAnswer{200, R"({"id":5})"});
  auto started = run_task(start_notes_session(client, 0, "thinking", "en", {}, std::nullopt));
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().message, kUnexpectedResponse);
  EXPECT_TRUE(started.error().retryable);
  EXPECT_EQ(nlohmann::json::parse(peer.requests().back().body)["seconds"], nullptr);
  EXPECT_EQ(peer.requests().back().header("X-Workspace-Id"), std::nullopt);

  // The upload itself succeeded, so an answer without usable lines gives an empty list and no
  // error. A line without a text is left out.
  for (const char* answer : {R"({"lines":[{"start":1}]})", R"({"lines":{}})", R"({})", ""}) {
    peer.answer("/v1/notes/sessions/s1/audio", ServiceAnswer{200, answer});
    auto lines = upload();
    ASSERT_TRUE(lines) << answer;
    EXPECT_TRUE(lines->empty()) << answer;
  }
  // Values of the wrong type count as missing: the permit stays empty, and the text "3" is not
  // converted but gives a cost of 0.
  peer.answer("/v1/notes/sessions/s1/finish", ServiceAnswer{200, R"({"permit":1,"cost":"3"})"});
  auto finished = run_task(finish_notes_session(client, 0, "s1"));
  ASSERT_TRUE(finished);
  EXPECT_FALSE(finished->permit);
  EXPECT_EQ(finished->cost, 0.0);
}

TEST_F(NotesSession, TheSessionIdIsOnePathSegment) {
  sign_in();
  // The slash, question mark and hash are escaped, so that the id can't add a segment, a query or
  // a fragment to the path.
  EXPECT_EQ(notes_audio_path("a/../b?x#", 0, 0, 60), "/v1/notes/sessions/a%2F..%2Fb%3Fx%23/audio?chunk=0&channel=0&seconds=60.00");
  // An id of just two dots has no character that would normally be escaped, yet as a segment it
  // means the parent folder. Its dots are therefore written as %2E.
  ASSERT_TRUE(upload(".."));
  ASSERT_TRUE(run_task(finish_notes_session(client, 0, "../../me")));
  const auto requests = peer.requests();
  EXPECT_EQ(requests[0].target, "/v1/notes/sessions/%2E%2E/audio?chunk=3&channel=1&seconds=12.50");
  EXPECT_EQ(requests[1].target, "/v1/notes/sessions/..%2F..%2Fme/finish");
}

// Heap bytes in use over every arena, the large blocks of their own mappings included.
long long heap_in_use() {
  const struct mallinfo2 info = mallinfo2();
  // Signed, because the later reading may be the lower one, and an unsigned difference would then
  // look like an enormous growth.
  return static_cast<long long>(info.uordblks + info.hblkhd);
}

// A long benchmark tells the peer to keep none of the audio so that what grows is the
// client's: the peer must then hold nothing of what it received, only the counts.
TEST_F(NotesSession, APeerToldToKeepNoAudioHoldsNoneOfIt) {
  sign_in();
  peers::NotesSessions sessions(peer);
  // Two switches, because the audio could be kept twice: as the body of the request and as the
  // samples decoded from it.
  peer.keep_bodies(false);
  sessions.keep_samples(false);
  const std::vector<std::int16_t> speech(500'000, 7);  // a megabyte
  // Takes the place of the fixture's upload, whose single sample would not show in the heap.
  const auto upload = [&](std::uint32_t chunk) {
    return static_cast<bool>(run_task(upload_notes_audio(client, 0, "session-1", chunk, 0, 60.0, speech)));
  };
  // The first uploads grow the buffers that every later one reuses (the connection's, the
  // allocator's): the heap is compared after them, so that only what is kept counts.
  for (std::uint32_t chunk = 0; chunk < 4; ++chunk) ASSERT_TRUE(upload(chunk));
  const long long before = heap_in_use();
  // Twelve uploads of a megabyte each. Either copy alone, body or samples, would add 12 MB, so the
  // limit of 4 MB catches one forgotten switch as well as two and still leaves room for small
  // growth.
  for (std::uint32_t chunk = 4; chunk < 16; ++chunk) ASSERT_TRUE(upload(chunk));
  // Kept, the twelve bodies and their samples would be 24 MB.
  EXPECT_LT(heap_in_use() - before, 4'000'000);
  const auto uploads = sessions.uploads();
  // The four first uploads and the twelve measured ones. Their sample counts must survive although
  // the audio itself does not.
  ASSERT_EQ(uploads.size(), 16u);
  EXPECT_EQ(uploads.back().sample_count, speech.size());
  EXPECT_TRUE(uploads.back().samples.empty());
  EXPECT_TRUE(peer.requests().back().body.empty());
}

}  // namespace
}  // namespace tirnel::cloud
