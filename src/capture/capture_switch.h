#pragma once
// Whether training capture is on: one switch for the process, off at start, turned on by the
// account check for owner accounts and off again by any other answer or a sign-out.

namespace tirnel::capture {

// Sets the switch and returns its previous value; a change is logged, a repeat is not.
bool log_capture_state(bool on);

// The switch as a recording reads it when it starts.
bool capture_enabled();

}  // namespace tirnel::capture
