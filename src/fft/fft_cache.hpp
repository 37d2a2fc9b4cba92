// The FFT table cache: one process-wide record of per-order slots, owned by the FFT family.
#pragma once

#include <atomic>

namespace orv {

inline constexpr int kFftMaxOrder = 31;
inline constexpr int kFftSlots = kFftMaxOrder + 1;

// One slot per order. Tables are immutable once published; builders serialise on buildLock and
// publish with release stores, readers use acquire loads. Every member is trivially
// destructible: the error path calls exit(), which runs static destructors while other threads
// may still be transforming with these tables.
struct FftCache {
    std::atomic<void*> bitRevTbl[kFftSlots];
    std::atomic<void*> bigTwdTbl[kFftSlots];
    std::atomic<void*> radix4TwdTbl[kFftSlots];
    std::atomic<void*> realTwdTbl[kFftSlots];
    std::atomic<void*> ccsTwdTbl[kFftSlots];
    std::atomic<bool> buildLock;
};

FftCache* getFftCache() noexcept;

}  // namespace orv
