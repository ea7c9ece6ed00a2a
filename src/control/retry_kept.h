#pragma once
// A kept dictation tried again: its audio goes through the streaming session once more, about
// ten times faster than it was spoken, and the normal dictation turn runs on the result.

#include <cstdint>
#include <memory>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "cloud/listen_events.h"
#include "pipeline/recording_session.h"
#include "runtime/channel.h"
#include "shell/app.h"
#include "state/dictation_records.h"

namespace tirnel::control {

// The length of the blocks a kept dictation is fed in: 100 ms of audio, at least one sample.
std::size_t kept_block_length(std::uint32_t rate);

// The retry of the pill's retry button and of the paste-last chord; what goes wrong is
// shown in the pill.
boost::asio::awaitable<void> retry_kept_dictation(shell::App& app);

// Brings `window` back to the front when one of this program's windows took its place.
void return_to_window(std::uint64_t window);

// The session of a retry: no microphone, its task re-streams the kept audio.
pipeline::RecordingSession spawn_kept_listen(shell::App& app, state::KeptDictation kept);

// Sends the samples in blocks of 100 ms of audio every 10 ms, then ends the channel.
boost::asio::awaitable<void> feed_kept_audio(std::shared_ptr<const std::vector<std::int16_t>> samples,
                                             runtime::Sender<cloud::AudioBlock> audio, std::uint32_t rate);

}  // namespace tirnel::control
