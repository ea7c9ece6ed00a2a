#pragma once
// A cap on a process's address space a little above what it already uses, as a sandbox may
// set one: what runs under it either fits in that headroom or meets a failed allocation.

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>

namespace tirnel::testing {

// False under a sanitizer, whose allocator reserves more address space than any such cap
// leaves: the tests that need a cap are skipped there.
bool address_space_caps_work();

// The address space that process `pid` holds now, in bytes; 0 when it cannot be read.
std::size_t address_space_bytes(pid_t pid);

// The most address space that process `pid` has held, in bytes; 0 when it cannot be read.
std::size_t address_space_peak_bytes(pid_t pid);

// Caps process `pid` at the address space it holds now plus `headroom` bytes; false when
// that could not be done.
bool cap_address_space(pid_t pid, std::size_t headroom);

// What `body` returns, run in a child process capped at `headroom` bytes above its size at
// the start; when the child ends another way, how it ended ("threw std::bad_alloc", "ended
// by signal 6").
std::string run_with_headroom(std::size_t headroom, const std::function<std::string()>& body);

}  // namespace tirnel::testing
