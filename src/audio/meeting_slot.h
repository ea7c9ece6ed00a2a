#pragma once
// One capture source of a meeting: a microphone or what the PC plays, following a chosen
// device or the default of a role, with its audio at 16 kHz not yet mixed.

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/capture.h"
#include "audio/resample.h"
#include "runtime/clock.h"

namespace tirnel::audio {

enum class SlotKind { microphone, pc_audio };
enum class SlotTarget { chosen, default_device, communications };

inline constexpr std::uint32_t meeting_rate = 16000;
// A slot is mixed once its ring holds a second, and again after it ran dry: on a busy
// machine the sound server's blocks were seen to come up to 700 ms late, and a second in
// hand rides that out without a gap. What the mixing leaves is cut to the newest two seconds.
inline constexpr std::size_t slot_lead = 16000;
inline constexpr std::size_t slot_ring_limit = 32000;

struct MeetingSlot {
  SlotKind kind = SlotKind::microphone;
  SlotTarget target = SlotTarget::default_device;
  std::string chosen_name;  // the `mic` setting, for a chosen target
  std::optional<OpenStream> stream;
  std::deque<std::int16_t> ring;  // at 16 kHz
  bool mixing = false;            // taking from the ring; false while it fills to the lead
  ResampleState resampler;        // device rate to 16 kHz, carried from block to block
  std::optional<runtime::Receiver<Block>> receiver;
  std::uint32_t device_rate = meeting_rate;
  std::optional<std::string> device_name;
  RestartFlag restart = std::make_shared<std::atomic<bool>>(false);
  runtime::SteadyTime last_data;
  runtime::SteadyTime last_sound;
};

using StatusCallback = std::function<void(const std::string& text)>;

// A closed slot whose instants are now.
MeetingSlot new_meeting_slot(SlotKind kind, SlotTarget target, std::string chosen_name = {});

// Moves the blocks waiting in the slot's channel into its ring, at 16 kHz.
void drain_meeting_slot(MeetingSlot& slot);

// Drops the oldest samples of the ring beyond the limit, once a turn's frames are taken: a
// turn that comes late takes the audio that waited for it rather than losing it.
void trim_meeting_slot(MeetingSlot& slot);

// Keeps, closes or (re)opens each slot of one kind; a device already taken by an earlier
// slot of this pass is left to that slot.
void reopen_meeting_streams(std::vector<MeetingSlot>& slots, const StatusCallback& status);

}  // namespace tirnel::audio
