#pragma once
// The asynchronous runtime of the running application: asynchronous commands, network work
// and the long-lived tasks of the setup step run on it.

#include "runtime/tasks.h"

namespace tirnel::runtime {

// Created on first use and never stopped: the process ends around its tasks.
runtime::Runtime& async_runtime();

}  // namespace tirnel::runtime
