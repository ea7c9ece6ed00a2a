/*
 * Mixes the meeting's device slots into blocks whose length follows the clock, not the audio that
 * happens to arrive. `start_meeting_audio` creates the channels, spawns a detached thread and
 * waits for its one reply, sent after the first attempt to open the devices. Each turn of that
 * thread drains the slots into their rings, builds the frames now due, then trims what is left;
 * every two seconds it also reopens streams and checks the microphones. The slots belong to that
 * thread alone and need no lock. A stop message makes it drain once more and send what the rings
 * hold.
 */
#include "audio/meeting_audio.h"

#include <algorithm>
#include <chrono>
#include <memory>

#include "runtime/log.h"
#include "runtime/thread.h"

namespace tirnel::audio {
namespace {

using namespace std::chrono_literals;

constexpr auto latency = 150ms;       // the output runs this far behind the clock
constexpr auto turn = 20ms;
constexpr auto check_every = 2s;
constexpr auto no_data_after = 6s;
constexpr auto silence_after = 60s;

// The slot's next sample; silence while its open stream fills the ring to the lead, and
// once the ring has run dry. A closed slot plays out what it holds.
std::int16_t take_next(MeetingSlot& slot) {
  // The lead is asked for only while the slot is not mixing: once started, a ring that sinks below
  // 16,000 samples keeps playing until it is empty, and only then waits to refill.
  if (!slot.mixing && slot.stream && slot.ring.size() < slot_lead) return 0;
  slot.mixing = !slot.ring.empty();
  if (!slot.mixing) return 0;
  std::int16_t sample = slot.ring.front();
  slot.ring.pop_front();
  return sample;
}

// Slots are summed in 32 bits and clipped here: 30,000 + 10,000 becomes 32,767, where a bare cast
// would wrap to a negative sample.
std::int16_t saturate(std::int32_t sum) { return static_cast<std::int16_t>(std::clamp(sum, -32768, 32767)); }

// Takes one sample from every slot for each frame, a slot without audio adding 0, so the length
// depends on `frames` alone: 320 frames on two channels are 640 samples.
Block build_frames(std::vector<MeetingSlot>& mics, std::vector<MeetingSlot>& pc, std::uint32_t channels, std::uint64_t frames) {
  Block block;
  block.reserve(frames * channels);
  for (std::uint64_t i = 0; i < frames; ++i) {
    std::int32_t me = 0;
    for (MeetingSlot& slot : mics) me += take_next(slot);
    block.push_back(saturate(me));
    if (channels == 2) {
      std::int32_t them = 0;
      for (MeetingSlot& slot : pc) them += take_next(slot);
      block.push_back(saturate(them));
    }
  }
  return block;
}

// Everything the rings still hold, so that what was said before the stop is kept; the
// channels stay aligned, the shorter ones ending in silence.
Block play_out(std::vector<MeetingSlot>& mics, std::vector<MeetingSlot>& pc, std::uint32_t channels) {
  std::size_t longest = 0;
  for (std::vector<MeetingSlot>* slots : {&mics, &pc}) {
    for (MeetingSlot& slot : *slots) {
      // Lifts the wait for the lead; without this an open slot holding less than a second would
      // give silence and its audio would be lost.
      slot.mixing = true;
      longest = std::max(longest, slot.ring.size());
    }
  }
  return build_frames(mics, pc, channels, longest);
}

// What the user was last told about the microphones, so that each message goes out once.
struct Health {
  bool no_audio = false;
  bool only_silence = false;
};

void check_health(const std::vector<MeetingSlot>& mics, Health& health, const StatusCallback& status) {
  const runtime::SteadyTime now = runtime::clock().steady_now();
  // One microphone with recent data is enough. Opening a stream also sets `last_data`, so a new
  // stream has six seconds to deliver its first block.
  const bool live = std::any_of(mics.begin(), mics.end(), [&](const MeetingSlot& s) { return now - s.last_data <= no_data_after; });
  if (!live) {
    if (!health.no_audio) {
      runtime::log("notes: no audio from any microphone");
      status("Your microphone isn't coming through. Check that it's connected.");
    }
    health.no_audio = true;
    // Forgets the silence message too, so it can go out again once data is back.
    health.only_silence = false;
    return;
  }
  if (health.no_audio) status("Your microphone is back.");
  health.no_audio = false;
  const bool heard = std::any_of(mics.begin(), mics.end(), [&](const MeetingSlot& s) { return now - s.last_sound <= silence_after; });
  if (heard) {
    health.only_silence = false;
  } else if (!health.only_silence) {
    runtime::log("notes: microphone sends only silence");
    status("We haven't heard your microphone for a minute. Is it muted?");
    health.only_silence = true;
  }
}

}  // namespace

// Answers `reply` exactly once, before the first block: with a failure when no microphone opened,
// otherwise with success. PC audio that fails to open does not stop the recording; later passes
// try it again.
void meeting_audio_thread(MeetingThreadInputs inputs) {
  const std::uint32_t channels = inputs.two_channels ? 2 : 1;
  std::vector<MeetingSlot> mics;
  if (!inputs.mic.empty()) {
    mics.push_back(new_meeting_slot(SlotKind::microphone, SlotTarget::chosen, inputs.mic));
  } else {
    // Both roles may name the same device; `reopen_meeting_streams` then opens it for the first
    // slot only.
    mics.push_back(new_meeting_slot(SlotKind::microphone, SlotTarget::default_device));
    mics.push_back(new_meeting_slot(SlotKind::microphone, SlotTarget::communications));
  }
  std::vector<MeetingSlot> pc;
  if (inputs.two_channels) {
    pc.push_back(new_meeting_slot(SlotKind::pc_audio, SlotTarget::default_device));
    pc.push_back(new_meeting_slot(SlotKind::pc_audio, SlotTarget::communications));
  }
  const StatusCallback quiet = [](const std::string&) {};
  reopen_meeting_streams(mics, quiet);
  reopen_meeting_streams(pc, quiet);
  if (std::none_of(mics.begin(), mics.end(), [](const MeetingSlot& s) { return s.stream.has_value(); })) {
    (void)std::move(inputs.reply).send(runtime::fail("No microphone found. Check that one is connected."));
    return;
  }
  (void)std::move(inputs.reply).send(runtime::Status{});

  runtime::Clock& clock = runtime::clock();
  // Taken after the devices are open, so the time spent opening them does not count as frames due.
  const runtime::SteadyTime start = clock.steady_now();
  runtime::SteadyTime last_check = start;
  std::uint64_t emitted = 0;
  Health health;
  for (;;) {
    // Read before the drain, so the blocks already queued when the stop is seen still reach the
    // rings.
    const bool stopping = inputs.stop.try_recv().has_value();
    for (MeetingSlot& slot : mics) drain_meeting_slot(slot);
    for (MeetingSlot& slot : pc) drain_meeting_slot(slot);
    if (stopping) {
      if (Block rest = play_out(mics, pc, channels); !rest.empty()) (void)inputs.blocks.send(std::move(rest));
      break;
    }

    const runtime::SteadyTime now = clock.steady_now();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - start - latency).count();
    // 16 frames per millisecond, counted from the start so that late turns catch up and errors do
    // not add up: at 1,150 ms, 16,000 frames are due, and with 15,680 emitted the block has 320.
    // The floor of 0 covers the first 150 ms, when a negative count would turn into a huge
    // unsigned one.
    const std::uint64_t due = 16 * static_cast<std::uint64_t>(std::max<std::int64_t>(ms, 0));
    if (due > emitted) {
      if (!inputs.blocks.send(build_frames(mics, pc, channels, due - emitted))) break;
      emitted = due;
    }
    for (MeetingSlot& slot : mics) trim_meeting_slot(slot);
    for (MeetingSlot& slot : pc) trim_meeting_slot(slot);
    if (now - last_check >= check_every) {
      last_check = now;
      // Reopening comes before the health check, which then sees the fresh instants of a stream
      // just opened.
      reopen_meeting_streams(mics, inputs.status);
      reopen_meeting_streams(pc, inputs.status);
      check_health(mics, health, inputs.status);
    }
    clock.sleep_for(turn);
  }
  pc.clear();
  mics.clear();
}

runtime::Result<MeetingAudio> start_meeting_audio(const std::string& mic, bool two_channels, StatusCallback status) {
  auto [reply, replies] = runtime::oneshot<runtime::Status>();
  auto [stop, stops] = runtime::unbounded<StopMeetingAudio>();
  auto [blocks, received] = runtime::unbounded<Block>();
  // The thread body must be copyable; the inputs move in once.
  auto inputs = std::make_shared<MeetingThreadInputs>(
      MeetingThreadInputs{mic, two_channels, std::move(status), std::move(reply), std::move(stops), std::move(blocks)});
  auto thread = runtime::spawn_thread({"tirnel-notes-audio"}, [inputs] { meeting_audio_thread(std::move(*inputs)); });
  if (!thread) return runtime::fail(thread.error().chain());
  // Nobody joins the thread; it ends on a stop message or when sending a block fails.
  thread->detach();
  std::optional<runtime::Status> answer = replies.recv();
  if (!answer) return runtime::fail("audio thread died");
  if (!*answer) return runtime::fail(answer->take_error());
  return MeetingAudio{std::move(stop), meeting_rate, std::move(received), two_channels ? 2u : 1u};
}

}  // namespace tirnel::audio
