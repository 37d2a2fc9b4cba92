#include "frame/memory.hpp"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace orv {

namespace {
constinit std::atomic<HeapFailHook> gHeapFailHook{nullptr};
constexpr std::size_t kOverhead = kBlockAlign + sizeof(void*);
}  // namespace

void setHeapFailHook(HeapFailHook hook) noexcept {
    gHeapFailHook.store(hook);
}

void* allocAligned(std::size_t size) noexcept {
    if (size > std::numeric_limits<std::size_t>::max() - kOverhead) return nullptr;
    const std::size_t rawSize = size + kOverhead;
    if (HeapFailHook hook = gHeapFailHook.load(); hook && hook(rawSize)) return nullptr;
    void* raw = std::malloc(rawSize);
    if (!raw) return nullptr;
    // Moved forward from the heap's address, never rebuilt from an integer, so the block keeps
    // the provenance of the allocation.
    char* start = static_cast<char*>(raw) + sizeof(void*);
    const std::size_t misalign = reinterpret_cast<std::uintptr_t>(start) % kBlockAlign;
    void* block = start + (misalign ? kBlockAlign - misalign : 0);
    std::memcpy(static_cast<char*>(block) - sizeof(void*), &raw, sizeof(void*));
    return block;
}

float* allocAlignedFloats(std::size_t count) noexcept {
    if (count > std::numeric_limits<std::size_t>::max() / sizeof(float)) return nullptr;
    return static_cast<float*>(allocAligned(count * sizeof(float)));
}

void* allocAlignedPairs(std::size_t count) noexcept {
    if (count > std::numeric_limits<std::size_t>::max() / (2 * sizeof(float))) return nullptr;
    return allocAligned(count * 2 * sizeof(float));
}

void freeAligned(void* block) noexcept {
    if (!block) return;
    void* raw;
    std::memcpy(&raw, static_cast<char*>(block) - sizeof(void*), sizeof(void*));
    std::free(raw);
}

// The C library's memset/memcpy/memmove are the fastest chunked byte movers on every target
// and touch no floating-point state; the guards are what callers rely on.
void* fillBytes(void* dst, int value, std::ptrdiff_t len) noexcept {
    if (!dst || len <= 0) return dst;
    return std::memset(dst, value & 0xFF, static_cast<std::size_t>(len));
}

void* copyBytes(void* dst, const void* src, std::ptrdiff_t len) noexcept {
    if (!dst || !src || len <= 0 || dst == src) return dst;
    return std::memcpy(dst, src, static_cast<std::size_t>(len));
}

void* moveBytes(void* dst, const void* src, std::ptrdiff_t len) noexcept {
    if (!dst || !src || len <= 0 || dst == src) return dst;
    return std::memmove(dst, src, static_cast<std::size_t>(len));
}

}  // namespace orv
