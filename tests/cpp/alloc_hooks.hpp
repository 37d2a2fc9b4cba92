// The C++ tests' operator new (alloc_hooks.cpp): it counts the calling thread's allocations, so
// a test can tell that a call made none, and refuses them on request, so a test can tell what
// an allocation failure does.
#pragma once

#include <cstddef>

namespace orvcpp {

// Allocations this thread has made through operator new.
std::size_t allocationCount() noexcept;

// While on, operator new throws std::bad_alloc on this thread.
void refuseAllocations(bool on) noexcept;

}  // namespace orvcpp
