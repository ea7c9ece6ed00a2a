// The program stops its asynchronous runtime before it exits (setup's background work does).
// A test process does too: work a test leaves running on it, such as the notes pruning that a
// settings save starts, would otherwise still read what the exit is destroying.

#include <gtest/gtest.h>

#include "runtime/async_runtime.h"

namespace {

class RuntimeStoppedBeforeExit : public ::testing::Environment {
 public:
  void TearDown() override { tirnel::runtime::async_runtime().stop(); }
};

[[maybe_unused]] ::testing::Environment* const stopping = ::testing::AddGlobalTestEnvironment(new RuntimeStoppedBeforeExit);

}  // namespace
