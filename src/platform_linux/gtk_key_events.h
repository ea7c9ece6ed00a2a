#pragma once
// Keys that reach this program's own GTK windows, handled apart from the screen reads.

namespace tirnel::platform_linux {

// Hands GTK each key event only while no read is inside libatspi (see run_apart_from_reads);
// a key that comes during a read waits, and the events after it wait behind it, so that
// their order holds. Other events go to GTK at once. Call on GTK's thread, after its start.
void keep_key_events_apart_from_reads();

}  // namespace tirnel::platform_linux
