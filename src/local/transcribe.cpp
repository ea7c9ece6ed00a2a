#include "local/transcribe.h"

#include <algorithm>
#include <exception>

#include "local/decode.h"
#include "local/model_loader.h"
#include "local/resample.h"
#include "text/text.h"

namespace tirnel::local {

namespace {

constexpr std::size_t WINDOW = 480'000;  // 30 seconds at 16 kHz

// A fault inside the networks (memory running out, above all) ends this recognition with its
// description; its state goes with it, and the lease gives the model back on the way out.
runtime::Result<std::string> decode_safely(const LoadedModel& model, SpeechState& state, std::span<const float> window,
                                           std::string_view language, std::stop_token stop) {
  try {
    return decode(model, state, window, language, std::move(stop));
  } catch (const std::exception& fault) {
    return runtime::fail(std::string(fault.what()));
  }
}

}  // namespace

runtime::Result<std::string> transcribe(ModelCache& cache, const std::filesystem::path& data_folder,
                                        std::string_view model_id, std::span<const std::int16_t> samples,
                                        std::uint32_t rate, std::string_view language, std::stop_token stop) {
  const ModelInfo* model = find_model(model_id);
  if (model == nullptr) return runtime::fail(std::string("Unknown speech model"));
  if (!model_installed(data_folder, *model))
    return runtime::fail(std::string("Download the on-device speech model in Settings first."));
  auto lease = cache.use(data_folder, *model);
  if (!lease) return runtime::fail(lease.take_error());

  const LoadedModel& loaded = lease->model();
  const std::unique_ptr<SpeechState> state = loaded.networks->new_state();
  const std::vector<float> audio = resample_to_f32(samples, rate);
  std::string text;
  for (std::size_t start = 0; start < audio.size(); start += WINDOW) {
    const std::span window = std::span(audio).subspan(start, std::min(WINDOW, audio.size() - start));
    auto part = decode_safely(loaded, *state, window, language, stop);
    if (!part) return runtime::fail(part.take_error());
    const std::string_view trimmed = text::trim(*part);
    if (trimmed.empty()) continue;
    if (!text.empty()) text.push_back(' ');
    text.append(trimmed);
  }
  return text;
}

runtime::Result<std::string> transcribe(const std::filesystem::path& data_folder, std::string_view model_id,
                                        std::span<const std::int16_t> samples, std::uint32_t rate,
                                        std::string_view language, std::stop_token stop) {
  return transcribe(model_cache(), data_folder, model_id, samples, rate, language, std::move(stop));
}

}  // namespace tirnel::local
