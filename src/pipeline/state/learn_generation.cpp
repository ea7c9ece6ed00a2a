#include "pipeline/state/learn_generation.h"

namespace tirnel::pipeline {

std::atomic<std::uint64_t>& learn_generation() {
  static std::atomic<std::uint64_t> generation{0};
  return generation;
}

}  // namespace tirnel::pipeline
