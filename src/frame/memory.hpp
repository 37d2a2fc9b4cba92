// 32-byte aligned heap blocks and the byte primitives.
#pragma once

#include <cstddef>
#include <cstdint>

namespace orv {

constexpr std::size_t kBlockAlign = 32;

// Null on heap failure or when size plus the alignment overhead does not fit in size_t.
void* allocAligned(std::size_t size) noexcept;
float* allocAlignedFloats(std::size_t count) noexcept;
void* allocAlignedPairs(std::size_t count) noexcept;
void freeAligned(void* block) noexcept;

// Each is a no-op on a null pointer or len <= 0 (and, for copy and move, on dst == src).
void* fillBytes(void* dst, int value, std::ptrdiff_t len) noexcept;
void* copyBytes(void* dst, const void* src, std::ptrdiff_t len) noexcept;
void* moveBytes(void* dst, const void* src, std::ptrdiff_t len) noexcept;

// Test hook: when set and it returns true for a request of the given raw size, the heap
// request fails. Pass null to remove it.
using HeapFailHook = bool (*)(std::size_t rawSize);
void setHeapFailHook(HeapFailHook hook) noexcept;

}  // namespace orv
