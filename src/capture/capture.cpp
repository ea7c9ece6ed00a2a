#include "capture/capture.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "audio/resample.h"
#include "capture/append_line.h"
#include "capture/wav.h"
#include "runtime/atomic_file.h"
#include "runtime/files.h"
#include "runtime/log.h"

namespace tirnel::capture {
namespace {

constexpr std::uint32_t max_rate = 16000;

std::string audio_name(std::uint64_t at) { return fmt::format("audio/{}.wav", at); }

// Writes the WAV file of the samples at `relative` inside `folder`, replacing any earlier one.
runtime::Result<void, runtime::Error> write_audio(const std::filesystem::path& folder, const std::string& relative,
                                                  std::span<const std::int16_t> samples, std::uint32_t sample_rate) {
  const std::uint32_t rate = std::min(sample_rate, max_rate);
  audio::ResampleState state = audio::resample_state(sample_rate, rate);
  const std::vector<std::int16_t> resampled = audio::resample_box(state, samples);
  auto wav = wav_file(resampled, rate);
  if (!wav) return runtime::fail(wav.take_error());
  const std::filesystem::path path = folder / relative;
  if (auto created = runtime::create_private_folders(path.parent_path()); !created) {
    return runtime::fail(runtime::Error(fmt::format("couldn't create {}", path.parent_path().string()),
                                        runtime::Error(created.take_error())));
  }
  if (auto written = runtime::replace_file(path, *wav); !written) {
    return runtime::fail(runtime::Error(fmt::format("couldn't write {}", path.string()), runtime::Error(written.take_error())));
  }
  return {};
}

}  // namespace

std::filesystem::path capture_folder(const std::filesystem::path& data_folder) {
  return data_folder / "training-capture";
}

void save_dictation(const std::filesystem::path& data_folder, std::uint64_t at, json::Value line,
                    std::span<const std::int16_t> samples, std::uint32_t sample_rate, std::string_view version) {
  if (!line.is_object()) {
    runtime::log("training capture: not saved (the dictation line is not an object)");
    return;
  }
  const std::filesystem::path folder = capture_folder(data_folder);
  if (!samples.empty()) {
    const std::string relative = audio_name(at);
    if (auto written = write_audio(folder, relative, samples, sample_rate); written) {
      line["audio"] = relative;
    } else {
      runtime::log(fmt::format("training capture: audio not saved ({})", written.error().chain()));
    }
  }
  line["at"] = at;
  line["version"] = version;
  if (auto appended = append_line(folder / "dictations.jsonl", line); !appended) {
    runtime::log(fmt::format("training capture: not saved ({})", appended.error().chain()));
  }
}

runtime::Result<runtime::Thread, runtime::Error> capture_thread(std::filesystem::path data_folder, std::uint64_t at,
                                                              json::Value line, std::vector<std::int16_t> samples,
                                                              std::uint32_t sample_rate, std::string version) {
  return runtime::spawn_thread({}, [data_folder = std::move(data_folder), at, line = std::move(line),
                                    samples = std::move(samples), sample_rate, version = std::move(version)]() mutable {
    save_dictation(data_folder, at, std::move(line), samples, sample_rate, version);
  });
}

void save_edit(const std::filesystem::path& data_folder, std::uint64_t at, std::string_view before,
               std::string_view after) {
  const json::Value edit{{"at", at}, {"field_after", after}, {"field_before", before}};
  if (auto appended = append_line(capture_folder(data_folder) / "edits.jsonl", edit); !appended) {
    runtime::log(fmt::format("training capture: edit not saved ({})", appended.error().chain()));
  }
}

}  // namespace tirnel::capture
