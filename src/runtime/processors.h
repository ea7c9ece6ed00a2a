#pragma once
// How many processors this process may run on: the size of every pool of its own.

namespace tirnel::runtime {

// The processors of the process's CPU affinity (what a container, taskset or the job
// scheduler leaves it), at least 1.
unsigned usable_processors();

}  // namespace tirnel::runtime
