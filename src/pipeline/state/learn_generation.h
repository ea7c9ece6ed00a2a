#pragma once
// The learning generation: every new recording, deleted or replaced paste moves it on, and a
// watch on an earlier paste stops learning once it sees the counter pass its own job's value.

#include <atomic>
#include <cstdint>

namespace tirnel::pipeline {

std::atomic<std::uint64_t>& learn_generation();

}  // namespace tirnel::pipeline
