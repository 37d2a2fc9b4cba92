/*
 * Checks the aligned allocators and the byte fill, copy and move routines at their edge cases. The
 * allocation tests cover alignment, usable size, size overflow and a heap made to fail through a
 * hook, which the test clears again before it ends. The byte tests compare whole buffers
 * afterwards, so a stray write outside the target range shows as well as a wrong byte inside it.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "frame/memory.hpp"

namespace orv {
namespace {

TEST(AllocAligned, BlocksAreAlignedAndUsableForManySizes) {
    std::vector<void*> blocks;
    // Size 0 is included: even an empty request must give an aligned, non-null block that can be
    // freed.
    for (std::size_t size = 0; size < 300; ++size) {
        for (void* b : {allocAligned(size), static_cast<void*>(allocAlignedFloats(size)),
                        allocAlignedPairs(size)}) {
            ASSERT_NE(b, nullptr) << size;
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(b) % 32, 0u) << size;
            blocks.push_back(b);
        }
        // Writing the whole requested range must stay inside the raw block (ASan checks it).
        std::memset(blocks[blocks.size() - 3], 0xA5, size);
        std::memset(blocks[blocks.size() - 2], 0xA5, size * 4);
        std::memset(blocks[blocks.size() - 1], 0xA5, size * 8);
    }
    for (void* b : blocks)
        freeAligned(b);
    freeAligned(nullptr);
}

TEST(AllocAligned, OversizedRequestsFailWithNull) {
    constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max();
    EXPECT_EQ(allocAligned(kMax), nullptr);
    // With 8-byte pointers the overhead is 40 bytes, so this is the smallest size whose sum wraps,
    // to exactly 0.
    EXPECT_EQ(allocAligned(kMax - 39), nullptr);
    // With a 64-bit size_t this is 2^62 floats, whose byte count wraps to 0; unchecked, it would
    // pass as a tiny request.
    EXPECT_EQ(allocAlignedFloats(kMax / 4 + 1), nullptr);
    EXPECT_EQ(allocAlignedPairs(kMax / 8 + 1), nullptr);
}

TEST(AllocAligned, HeapFailureGivesNullFromEveryAllocator) {
    // Static, so that the hook's lambda can reach it without a capture.
    static std::vector<std::size_t> requested;
    requested.clear();
    setHeapFailHook([](std::size_t raw) {
        requested.push_back(raw);
        return true;
    });
    EXPECT_EQ(allocAligned(10), nullptr);
    EXPECT_EQ(allocAlignedFloats(10), nullptr);
    EXPECT_EQ(allocAlignedPairs(10), nullptr);
    setHeapFailHook(nullptr);
    // One heap request each, of the requested bytes plus the alignment slack and pointer word.
    const std::size_t extra = 32 + sizeof(void*);
    EXPECT_EQ(requested, (std::vector<std::size_t>{10 + extra, 40 + extra, 80 + extra}));
}

// As 37 is odd, no value repeats within 256 bytes, so a byte copied from the wrong offset is
// noticed.
std::vector<unsigned char> pattern(std::size_t n) {
    std::vector<unsigned char> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = static_cast<unsigned char>(i * 37 + 11);
    return v;
}

TEST(ByteOps, GuardsWriteNothingAndReturnDst) {
    auto buf = pattern(64);
    const auto before = buf;
    unsigned char* d = buf.data();
    EXPECT_EQ(fillBytes(d, 1, 0), d);
    EXPECT_EQ(fillBytes(d, 1, -5), d);
    EXPECT_EQ(fillBytes(nullptr, 1, 10), nullptr);
    EXPECT_EQ(copyBytes(d, d, 10), d);
    EXPECT_EQ(copyBytes(d, d + 8, 0), d);
    EXPECT_EQ(copyBytes(d, nullptr, 10), d);
    EXPECT_EQ(copyBytes(nullptr, d, 10), nullptr);
    EXPECT_EQ(moveBytes(d, d, 10), d);
    EXPECT_EQ(moveBytes(d, d + 8, -1), d);
    EXPECT_EQ(moveBytes(d, nullptr, 10), d);
    EXPECT_EQ(buf, before);
}

TEST(ByteOps, FillUsesLowByteOfValue) {
    std::vector<unsigned char> buf(48, 0);
    // 0x1FF is cut to 0xFF, and bytes 4 to 43 are filled, leaving four zero bytes at each end as
    // guards.
    EXPECT_EQ(fillBytes(buf.data() + 4, 0x1FF, 40), buf.data() + 4);
    for (std::size_t i = 0; i < buf.size(); ++i)
        EXPECT_EQ(buf[i], (i >= 4 && i < 44) ? 0xFF : 0) << i;
}

// The move must take overlapping ranges in either direction (the copy may not); the byte work
// itself is the C library's.
TEST(ByteOps, MoveTakesOverlapsBothWays) {
    for (int shift : {5, -5}) {
        auto buf = pattern(64);
        const auto ref = buf;
        unsigned char* base = buf.data() + 16;
        // The source is bytes 16 to 48; the target is 21 to 53 for shift 5 and 11 to 43 for -5.
        // The move overwrites part of its source, hence the comparison with ref.
        EXPECT_EQ(moveBytes(base + shift, base, 33), base + shift);
        for (std::ptrdiff_t i = 0; i < 64; ++i) {
            const std::ptrdiff_t off = i - (16 + shift);
            EXPECT_EQ(buf[i], (off >= 0 && off < 33) ? ref[16 + off] : ref[i]) << shift << " " << i;
        }
    }
    std::vector<unsigned char> dst(40, 0);
    const auto src = pattern(40);
    EXPECT_EQ(copyBytes(dst.data(), src.data(), 40), dst.data());
    EXPECT_EQ(dst, src);
}

}  // namespace
}  // namespace orv
