// Up- and down-sampling with any lengths, factors and phases, in place or not, arrays starting
// anywhere a float may: outputs against the definitions, refusals leave the output, its length
// and the phase as they were.
#include <climits>
#include <vector>

#include "fuzz_support.hpp"
#include "orv.h"

namespace {

using orv::fuzz::bitsOf;
using orv::fuzz::Guarded;
using orv::fuzz::Input;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    orv::fuzz::pickIsa(in);
    const bool up = in.flag(), inPlace = in.flag();
    const uint8_t wild = in.byte();
    const int32_t srcLen = wild < 8    ? in.range(-2, 3)
                           : wild < 40 ? in.range(400, 5000)
                                       : in.range(1, 400);
    const int32_t factor = wild < 16 ? in.range(-2, 4) : in.range(1, 40);
    int32_t phase = wild < 24 ? in.range(-2, 41) : (factor >= 1 ? in.range(0, factor - 1) : 0);
    const bool nullSrc = in.byte() == 0xFF, nullDst = in.byte() == 0xFF;
    const bool nullLen = in.byte() == 0xFF, nullPhase = in.byte() == 0xFF;
    const bool argsOk = srcLen >= 1 && factor >= 1 && phase >= 0 && phase < factor && !nullSrc &&
                        !nullDst && !nullLen && !nullPhase &&
                        (!up || int64_t{srcLen} * factor <= INT32_MAX);
    const std::size_t n = srcLen > 0 ? static_cast<std::size_t>(srcLen) : 0;
    // Sized as the header documents: srcLen * factor floats up, ceil((srcLen - phase) / factor)
    // down (and for in-place work the source array itself, which must hold either).
    std::size_t outLen = 0;
    if (argsOk)
        outLen = up ? n * static_cast<std::size_t>(factor)
                 : phase >= srcLen
                     ? 0
                     : static_cast<std::size_t>((srcLen - phase + factor - 1) / factor);
    const std::size_t bufLen = inPlace ? std::max(n, outLen) : outLen;
    // Arrays starting anywhere a float may; long ones from a generator.
    Guarded<float> srcs(n, in.byte() % 8);
    std::vector<float> src(n);
    orv::fuzz::Stream stream(in, true);
    for (std::size_t i = 0; i < n; ++i)
        srcs[i] = src[i] = n > 400 ? orv::fuzz::floatOf(stream.bits()) : in.anyFloat();
    Guarded<float> out(bufLen, in.byte() % 8);
    if (inPlace)
        for (std::size_t i = 0; i < n; ++i)
            out[i] = src[i];
    const float* srcArg = nullSrc ? nullptr : (inPlace ? out.data() : srcs.data());
    const auto before = out.snapshot();
    int32_t dstLen = -77;
    const int32_t phaseIn = phase;

    orv::fuzz::beforeCall();
    if (up)
        orvsUpSample(srcArg, srcLen, nullDst ? nullptr : out.data(), nullLen ? nullptr : &dstLen,
                     factor, nullPhase ? nullptr : &phase);
    else
        orvsDownSample(srcArg, srcLen, nullDst ? nullptr : out.data(), nullLen ? nullptr : &dstLen,
                       factor, nullPhase ? nullptr : &phase);
    FUZZ_CHECK(out.guardIntact() && srcs.guardIntact());
    if (!argsOk) {
        FUZZ_CHECK(orv::fuzz::reportCount() == 1);
        FUZZ_CHECK(out.snapshot() == before && dstLen == -77 && phase == phaseIn);
        return 0;
    }
    FUZZ_CHECK(orv::fuzz::reportCount() == 0);
    FUZZ_CHECK(dstLen == static_cast<int32_t>(outLen));
    if (up) {
        FUZZ_CHECK(phase == phaseIn);
        for (std::size_t i = 0; i < outLen; ++i) {
            const std::size_t k = i / static_cast<std::size_t>(factor);
            const bool sample = i % static_cast<std::size_t>(factor) == std::size_t(phaseIn);
            FUZZ_CHECK(bitsOf(out[i]) == (sample ? bitsOf(src[k]) : 0u));
        }
    } else {
        for (std::size_t m = 0; m < outLen; ++m)
            FUZZ_CHECK(bitsOf(out[m]) == bitsOf(src[phaseIn + m * factor]));
        // The next kept sample's place within the next block.
        const int64_t next = phaseIn + int64_t(outLen) * factor - srcLen;
        FUZZ_CHECK(phase == next);
    }
    return 0;
}
