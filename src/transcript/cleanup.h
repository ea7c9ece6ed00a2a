#pragma once
// Whether a transcript carries what only the cloud formatter resolves: spoken punctuation,
// fillers, self-corrections, sentences that open with a conjunction, or plain length.

#include <string_view>

namespace tirnel::transcript {

bool needs_cleanup(std::string_view text);

}  // namespace tirnel::transcript
