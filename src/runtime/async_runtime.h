#pragma once
// The asynchronous runtime of the running application: asynchronous commands, network work
// and the long-lived tasks of the setup step run on it.

#include "runtime/tasks.h"

namespace tirnel::runtime {

// Created on first use and never destroyed. The application's shutdown stops it, as do
// tests that ran tasks on it: its threads end as soon as they can, and work still queued, or
// spawned after, is not run.
runtime::Runtime& async_runtime();

}  // namespace tirnel::runtime
