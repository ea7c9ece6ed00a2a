/*
 * Keeps each meeting slot tied to the device its target currently means, and turns that device's
 * blocks into 16 kHz samples in the slot's ring. `reopen_meeting_streams` looks the device up on
 * every pass and opens, keeps or closes the stream; the stream feeds a channel that
 * `drain_meeting_slot` empties through the resampler. The restart flag is shared with the stream's
 * error callback, while the rest of the slot is handled by the caller's thread. The instants set
 * while opening and draining let the caller tell a dead microphone from a silent one.
 */
#include "audio/meeting_slot.h"

#include <algorithm>
#include <cstdlib>

#include <fmt/format.h>

#include "runtime/log.h"

namespace tirnel::audio {
namespace {

using platform::DeviceRole;

std::string_view opened_label(SlotKind kind) { return kind == SlotKind::microphone ? "mic" : "PC audio"; }
std::string_view failure_label(SlotKind kind) { return kind == SlotKind::microphone ? "a mic" : "PC audio"; }
std::string_view config_error(SlotKind kind) {
  return kind == SlotKind::microphone ? "microphone unavailable" : "audio output unavailable";
}
std::string_view change_message(SlotKind kind) {
  return kind == SlotKind::microphone ? "Your microphone changed. Still recording." : "Your speakers changed. Still recording.";
}
std::string_view target_text(SlotTarget target) {
  switch (target) {
    case SlotTarget::chosen: return "(chosen)";
    case SlotTarget::default_device: return "(default)";
    case SlotTarget::communications: return "(communications)";
  }
  return "";
}

// Asks the host anew at each call, which is how a changed default device is noticed. A chosen
// microphone that is gone resolves to the default one, and to itself again once it is back.
std::optional<platform::AudioDevice> slot_device(const MeetingSlot& slot) {
  platform::AudioHost& host = platform::audio_host();
  const bool mic = slot.kind == SlotKind::microphone;
  switch (slot.target) {
    case SlotTarget::chosen: return find_input_device(slot.chosen_name);
    case SlotTarget::default_device: return mic ? host.default_input(DeviceRole::console) : host.default_output(DeviceRole::console);
    case SlotTarget::communications:
      return mic ? host.default_input(DeviceRole::communications) : host.default_output(DeviceRole::communications);
  }
  return std::nullopt;
}

// Leaves the ring alone, so audio already drained still plays out. The stream goes first, stopping
// the device before its receiver is dropped.
void close_slot(MeetingSlot& slot) {
  slot.stream.reset();
  slot.receiver.reset();
  slot.device_name.reset();
}

runtime::Result<OpenStream, runtime::Error> open_slot_stream(const MeetingSlot& slot, const platform::AudioDevice& device,
                                                             AudioSink sink) {
  platform::AudioHost& host = platform::audio_host();
  const bool mic = slot.kind == SlotKind::microphone;
  auto config = mic ? host.input_config(device) : host.output_config(device);
  if (!config) return runtime::fail(runtime::Error(std::string(config_error(slot.kind)), runtime::Error(config.take_error())));
  if (config->channels == 0) {
    return runtime::fail(runtime::Error(std::string(config_error(slot.kind)), runtime::Error("the device reports no channels")));
  }
  // What the PC plays is captured from the output device by loopback. The stream gets the slot's
  // own restart flag, so an error on it reaches the next pass.
  return build_capture_stream(device, mic ? platform::CaptureSource::input : platform::CaptureSource::loopback, *config,
                              std::move(sink), slot.restart);
}

}  // namespace

MeetingSlot new_meeting_slot(SlotKind kind, SlotTarget target, std::string chosen_name) {
  MeetingSlot slot;
  slot.kind = kind;
  slot.target = target;
  slot.chosen_name = std::move(chosen_name);
  // Starting from now keeps a new slot from counting as long without data or sound.
  slot.last_data = slot.last_sound = runtime::clock().steady_now();
  return slot;
}

void drain_meeting_slot(MeetingSlot& slot) {
  if (!slot.receiver) return;
  bool received = false;
  while (std::optional<Block> block = slot.receiver->try_recv()) {
    received = true;
    // Samples from -4 to 4 count as silence, so a stream of near-zero values does not pass for a
    // working voice.
    if (std::any_of(block->begin(), block->end(), [](std::int16_t s) { return std::abs(static_cast<int>(s)) > 4; })) {
      slot.last_sound = runtime::clock().steady_now();
    }
    // May be empty for a short block; the resampler keeps the remainder. At 48,000 Hz, 480 samples
    // become 160.
    const Block resampled = resample_box(slot.resampler, *block);
    slot.ring.insert(slot.ring.end(), resampled.begin(), resampled.end());
  }
  // Silent blocks count as data; only `last_sound` depends on their content.
  if (received) slot.last_data = runtime::clock().steady_now();
}

void trim_meeting_slot(MeetingSlot& slot) {
  // A ring of 32,500 samples loses its first 500.
  if (slot.ring.size() > slot_ring_limit) slot.ring.erase(slot.ring.begin(), slot.ring.end() - slot_ring_limit);
}

void reopen_meeting_streams(std::vector<MeetingSlot>& slots, const StatusCallback& status) {
  std::vector<std::string> used;
  for (MeetingSlot& slot : slots) {
    // Read and cleared before the new stream is opened, so an error raised by that stream sets the
    // flag again for the next pass.
    const bool restart = slot.restart->exchange(false);
    std::optional<platform::AudioDevice> device = slot_device(slot);
    // When two roles name one device, the later slot stays closed; otherwise the same sound would
    // be mixed in twice.
    if (!device || std::find(used.begin(), used.end(), device->name) != used.end()) {
      close_slot(slot);
      continue;
    }
    if (slot.stream && slot.device_name == device->name && !restart) {
      used.push_back(device->name);
      continue;
    }
    // Must be read before `close_slot`, which empties the stream.
    const bool had_stream = slot.stream.has_value();
    close_slot(slot);
    auto [sink, receiver] = runtime::unbounded<Block>();
    auto opened = open_slot_stream(slot, *device, std::move(sink));
    if (!opened) {
      runtime::log(fmt::format("notes: couldn't open {}: {}", failure_label(slot.kind), opened.error().chain()));
      // The slot stays closed and its device is not marked as used, so a later slot may try it,
      // and the next pass tries again.
      continue;
    }
    const bool changed = had_stream || restart;
    runtime::log(fmt::format("notes: {} {} opened at {} Hz{}", opened_label(slot.kind), target_text(slot.target),
                             opened->sample_rate, changed ? " after a device change" : ""));
    if (changed) status(std::string(change_message(slot.kind)));
    slot.device_rate = opened->sample_rate;
    // Starts afresh, since input pending from the old device may have another rate. 48,000 Hz
    // gives a ratio of 3; 8,000 Hz gives 0.5 and repeats samples, because every ring must be at 16
    // kHz to be mixed.
    slot.resampler = ResampleState{.ratio = static_cast<double>(slot.device_rate) / meeting_rate};
    slot.stream = std::move(opened).value();
    slot.receiver.emplace(std::move(receiver));
    slot.device_name = device->name;
    slot.last_data = slot.last_sound = runtime::clock().steady_now();
    used.push_back(device->name);
  }
}

}  // namespace tirnel::audio
