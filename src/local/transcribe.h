#pragma once
// The one way into on-device recognition: a finished recording in, its raw text out.

#include <cstdint>
#include <filesystem>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>

#include "local/model_cache.h"
#include "runtime/error.h"

namespace tirnel::local {

// Recognises `samples` (mono, at `rate`) with the model `model_id` in the dictation language
// `language`, 30 seconds at a time, and joins the windows' texts with single blanks. Holds a
// lease on the model for the whole call; calls on one model run at the same time, each with
// a decoder state of its own. A stop requested through `stop` ends it between two decoder
// steps with CANCELLED_SENTENCE (decode.h), so that it no longer uses the processor.
runtime::Result<std::string> transcribe(ModelCache& cache, const std::filesystem::path& data_folder,
                                        std::string_view model_id, std::span<const std::int16_t> samples,
                                        std::uint32_t rate, std::string_view language, std::stop_token stop = {});

// The same with the process's model cache.
runtime::Result<std::string> transcribe(const std::filesystem::path& data_folder, std::string_view model_id,
                                        std::span<const std::int16_t> samples, std::uint32_t rate,
                                        std::string_view language, std::stop_token stop = {});

}  // namespace tirnel::local
