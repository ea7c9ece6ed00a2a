/*
 * Runs import decoding on a thread of its own and checks what the receiving side sees: the blocks,
 * the problem slot, the decoded length and the thread's end. A test makes a `DecoderRun`, starts
 * it with `decode` or with a body of its own, takes blocks from a bounded channel and then reads
 * the shared state. That state sits behind shared pointers because the detached thread may outlive
 * the run. A closed channel ends the blocks, while `ended` tells that the body has returned, so
 * the two are waited for separately.
 */
#include "upload/import_decoder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <numeric>

#include "runtime/thread.h"
#include "support/eventually.h"
#include "upload/generated_wav.h"
#include "upload/recordings.h"
#include "upload/sentences.h"

namespace tirnel::upload {
namespace {

using namespace std::chrono_literals;

// One import's decoder thread, started the way the import starts it: unnamed, never joined.
struct DecoderRun {
  ProblemSlot problem = std::make_shared<runtime::Locked<std::optional<std::string>>>();
  StopFlag stop = std::make_shared<std::atomic<bool>>(false);
  SharedDecodedLength decoded = std::make_shared<DecodedLength>();
  std::shared_ptr<std::atomic<bool>> ended = std::make_shared<std::atomic<bool>>(false);
  std::optional<runtime::Receiver<Block>> blocks;

  template <class Body>
  void start(Body body, std::size_t capacity = 8) {
    auto [sender, receiver] = runtime::bounded<Block>(capacity);
    blocks.emplace(std::move(receiver));
    // The thread holds its own copies of the shared pointers and owns the sender. `body` takes the
    // sender by value, so the channel can close before `ended` is set: a drained channel does not
    // yet prove that `ended` is true.
    auto started = runtime::spawn_thread({}, [body = std::move(body), sender = std::move(sender), problem = problem,
                                              stop = stop, decoded = decoded, ended = ended]() mutable {
      body(problem, stop, decoded, std::move(sender));
      ended->store(true);
    });
    ASSERT_TRUE(started);
    started->detach();
  }

  void decode(std::filesystem::path path, std::size_t capacity) {
    start([path](auto problem, auto stop, auto decoded, auto sender) { decode_import_thread(path, problem, stop, decoded, std::move(sender)); },
          capacity);
  }

  // Every block until the channel closes.
  std::vector<Block> drain() {
    // Each poll empties the channel, which lets a thread waiting for room go on. After a timeout
    // the check fails, but what was received so far is still returned. `blocks` must hold a
    // receiver, so `start` comes first.
    std::vector<Block> received;
    EXPECT_TRUE(testing::eventually(
        [&] {
          while (auto block = blocks->try_recv()) received.push_back(std::move(*block));
          return blocks->ended();
        },
        30s));
    return received;
  }
};

std::size_t samples_in(const std::vector<Block>& blocks) {
  // The typed zero makes the sum a `std::size_t`; a plain 0 would add up in `int`.
  return std::accumulate(blocks.begin(), blocks.end(), std::size_t{0},
                         [](std::size_t sum, const Block& block) { return sum + block.size(); });
}

std::filesystem::path recording() {
  // The ten seconds of silence added after the sentence make the recording long enough for more
  // than ten blocks.
  return testing::Recordings::get().path("import.flac", "-af apad=pad_dur=10 -c:a flac");
}

TEST(ImportDecoderThread, SendsTheWholeRecordingThenClosesTheChannel) {
  const auto length = decode_recording(recording());
  ASSERT_TRUE(length);
  DecoderRun run;
  *run.problem->lock() = "left from before";
  // The slot is filled before the thread starts, so a successful run that cleared or replaced the
  // text would be caught below. Room for one block makes the decoder keep pace with `drain`.
  run.decode(recording(), 1);
  const std::vector<Block> blocks = run.drain();
  // Compared without a tolerance: both sides decode the same file, so threading must not lose or
  // repeat a single sample.
  EXPECT_EQ(samples_in(blocks) / output_rate, *length);
  EXPECT_GT(blocks.size(), 10u);
  EXPECT_EQ(run.problem->copy(), std::optional<std::string>("left from before"));
}

TEST(ImportDecoderThread, AFailurePutsItsSentenceInTheProblemSlotAndEnds) {
  struct Case {
    std::string what;
    std::function<void(ProblemSlot, StopFlag, SharedDecodedLength, runtime::Sender<Block>)> body;
    std::string_view sentence;
    bool blocks_before;
  };
  const std::filesystem::path gone = testing::Recordings::get().folder() / "measured-then-gone.flac";
  const std::vector<Case> cases = {
      {"a file gone since it was measured",
       [gone](auto problem, auto stop, auto decoded, auto sender) { decode_import_thread(gone, problem, stop, decoded, std::move(sender)); },
       open_failure, false},
      {"a read failing halfway",
       [](auto problem, auto stop, auto decoded, auto sender) {
         // At two bytes a frame the sound takes 320,000 bytes, so reads failing from 160,000 on
         // leave about five seconds to be sent first.
         const testing::GeneratedWavShape shape{.rate = 16000, .channels = 1, .frames = 160000, .sample = 9, .fail_from = 160000};
         send_recording_blocks(open_recording(testing::generated_wav(shape), "half.wav"), problem, stop, decoded, std::move(sender));
       },
       unreadable_sound, true},
  };
  for (const Case& c : cases) {
    DecoderRun run;
    *run.problem->lock() = "left from before";
    run.start(c.body);
    const std::vector<Block> blocks = run.drain();
    EXPECT_EQ(!blocks.empty(), c.blocks_before) << c.what;
    // The slot is read once the body has returned, when that thread can no longer write to it.
    EXPECT_TRUE(testing::eventually([&] { return run.ended->load(); })) << c.what;
    EXPECT_EQ(run.problem->copy(), std::optional<std::string>(c.sentence)) << c.what;
  }
}

TEST(ImportDecoderThread, StopsBeforeTheNextBlockOnceAskedTo) {
  const auto length = decode_recording(recording());
  ASSERT_TRUE(length);
  DecoderRun run;
  run.decode(recording(), 1);
  std::optional<Block> first;
  // Taking one block first proves that decoding is under way, so the stop meets a running decoder
  // and not one that has yet to start.
  ASSERT_TRUE(testing::eventually([&] { return (first = run.blocks->try_recv()).has_value(); }, 30s));
  run.stop->store(true);
  const std::vector<Block> rest = run.drain();
  // What was decoded before the stop was seen still arrives: the block waiting for room, and the
  // one being decoded meanwhile.
  EXPECT_LE(rest.size(), 2u);
  EXPECT_LT((first->size() + samples_in(rest)) / output_rate, *length);
  // Being asked to stop is no failure, so the slot stays empty.
  EXPECT_FALSE(run.problem->copy());
  EXPECT_FALSE(run.decoded->whole) << "stopped short of the end";
}

TEST(ImportDecoderThread, TheLengthIsHeldToTheLimitOnWhatIsDecodedWhateverTheHeaderSays) {
  // Eight seconds whose header says two, against a limit of four.
  auto& recordings = testing::Recordings::get();
  const std::vector<std::filesystem::path> files = {
      testing::understated(recordings.path("eight.flac", "-af apad=whole_dur=8 -ar 16000 -c:a flac"), 2),
      testing::understated(recordings.path("eight.m4a", "-af apad=whole_dur=8 -ar 16000 -c:a aac"), 2),
  };
  for (const auto& file : files) {
    // Proves the premise: measuring believes the understated header and gives about two seconds.
    // Without this, the cut at four seconds could come from a length known beforehand.
    const auto measured = open_and_decode(file);
    ASSERT_TRUE(measured) << file << ": " << measured.error();
    ASSERT_LT(*measured, 3.0) << file << ": the header is taken at its word";
    DecoderRun run;
    run.start([file](auto problem, auto stop, auto decoded, auto sender) {
      send_recording_blocks(open_recording(file), problem, stop, decoded, std::move(sender), 4.0);
    });
    const std::vector<Block> blocks = run.drain();
    // The limit is exact to the sample: 4 s at 16,000 a second is 64,000, though the file holds
    // 128,000. The block that crosses the limit therefore has to be shortened.
    EXPECT_EQ(samples_in(blocks), 4 * 16000u) << file;
    EXPECT_EQ(run.problem->copy(), std::optional<std::string>(too_long)) << file;
    EXPECT_TRUE(run.decoded->whole) << file;
    EXPECT_EQ(run.decoded->samples, 4 * 16000u) << file;
  }
  // Up to the limit, nothing is cut.
  DecoderRun whole;
  // This body refers to `files` in the test's own frame from a detached thread, so the wait for
  // `ended` below has to come before the test returns.
  whole.start([&](auto problem, auto stop, auto decoded, auto sender) {
    send_recording_blocks(open_recording(files[0]), problem, stop, decoded, std::move(sender), 8.0);
  });
  EXPECT_EQ(samples_in(whole.drain()), 8 * 16000u);
  EXPECT_FALSE(whole.problem->copy());
  EXPECT_TRUE(testing::eventually([&] { return whole.ended->load(); }));
  EXPECT_TRUE(whole.decoded->whole) << "read to its end: the samples are its length";
  EXPECT_EQ(whole.decoded->samples, 8 * 16000u);
}

TEST(ImportDecoderThread, EndsWhenNothingReceivesTheBlocks) {
  DecoderRun run;
  run.decode(recording(), 1);
  ASSERT_TRUE(testing::eventually([&] { return run.blocks->try_recv().has_value(); }, 30s));
  // Destroys the receiver while the decoder still has blocks to send. A send that waited for room
  // regardless would keep the thread from ever ending.
  run.blocks.reset();
  EXPECT_TRUE(testing::eventually([&] { return run.ended->load(); }, 30s));
  EXPECT_FALSE(run.problem->copy());
}

}  // namespace
}  // namespace tirnel::upload
