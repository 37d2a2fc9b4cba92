// The replaceable global allocation functions of the C++ test program (alloc_hooks.hpp).
#include "alloc_hooks.hpp"

#include <cstdlib>
#include <new>

namespace {
// Both are per thread, so a test neither counts nor refuses what other threads allocate.
thread_local std::size_t gAllocations = 0;
thread_local bool gRefuse = false;

void* countedAlloc(std::size_t n, std::size_t align) {
    // Refusal comes before the count, so a refused request is not counted.
    if (gRefuse) throw std::bad_alloc();
    ++gAllocations;
    // malloc(0) may return null, which would be mistaken for a failure below.
    if (n == 0) n = 1;
    // aligned_alloc gets a size rounded up to a multiple of the alignment: 100 bytes at 64 become
    // 128.
    void* p = align <= alignof(std::max_align_t)
                  ? std::malloc(n)
                  : std::aligned_alloc(align, (n + align - 1) / align * align);
    if (!p) throw std::bad_alloc();
    return p;
}
}  // namespace

namespace orvcpp {
std::size_t allocationCount() noexcept {
    return gAllocations;
}
void refuseAllocations(bool on) noexcept {
    gRefuse = on;
}
}  // namespace orvcpp

void* operator new(std::size_t n) {
    return countedAlloc(n, alignof(std::max_align_t));
}
void* operator new(std::size_t n, std::align_val_t a) {
    return countedAlloc(n, static_cast<std::size_t>(a));
}
// free accepts memory from malloc and aligned_alloc alike, so every form of delete can use it.
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}
