#include "pipeline/state/dictation_flags.h"

namespace tirnel::pipeline {

std::atomic<bool>& listening() {
  static std::atomic<bool> flag{false};
  return flag;
}

std::atomic<std::uint64_t>& learning_generation() {
  static std::atomic<std::uint64_t> generation{0};
  return generation;
}

}  // namespace tirnel::pipeline
