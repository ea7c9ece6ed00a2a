#pragma once
// The training-capture switch: on while the signed-in account is the owner's, so that its
// dictations are kept for training. Off at start and after sign-out.

#include <atomic>

namespace tirnel::pipeline {

std::atomic<bool>& capture_switch();

// Sets the switch and returns its previous value; a change writes "training capture on
// (owner account)" or "training capture off" to the log, an unchanged value nothing.
bool log_capture_state(bool on);

}  // namespace tirnel::pipeline
