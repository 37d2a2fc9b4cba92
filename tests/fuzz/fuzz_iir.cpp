// The managed IIR filter driven through any sequence of set-ups, filtering calls of either
// signal kind, releases and host tags in spareWord, with heap failures, values of every class and
// any floating-point environment: outputs equal the low-level operations on a copy of the
// coefficients bit for bit, and a refused call changes neither the record nor any array.
#include <cstring>
#include <vector>

#include "fuzz_support.hpp"
#include "iir/iir.hpp"
#include "orv.h"

namespace {

using orv::fuzz::Guarded;
using orv::fuzz::Input;
using orv::fuzz::sameBytes;
using orv::fuzz::sameFloat;

// What the host knows of its state, and the low-level records filtering the same signal.
struct Shadow {
    // Tracks what the managed record must be doing: setUp goes true only after a set-up both sides
    // accepted and false on release, and complex names the one signal kind that filtering calls
    // may then use.
    bool setUp = false, complex = false;
    // dly is the storage behind dlySt, so it may be reassigned only while setUp is false; the
    // refusal of a second set-up guarantees that.
    std::vector<float> taps, dly;
    IirlTapState tap{};
    IirlDlyState dlySt{};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    orv::fuzz::pickIsa(in);
    const orv::fuzz::FpEnvScope env(in);
    const orv::fuzz::HeapFailures heap(in);
    const bool wild = in.byte() < 48;
    orv::fuzz::Stream stream(in, wild);
    IirState st{};
    st.spareWord = static_cast<int32_t>(in.u32());
    Shadow sh;
    for (int step = 0; step < 16 && in.left() > 0; ++step) {
        const int op = in.range(0, 4);
        // Copies the record's fields only. The delay line it points to needs its own copy where
        // its contents matter.
        const IirState before = st;
        if (op == 0) {  // set up
            const bool biquad = in.flag(), complex = in.flag();
            const bool large = in.byte() < 32;
            // Sections for a biquad, the order otherwise. Zero is refused for a biquad but is a
            // valid order, with two coefficients; -1 is refused.
            const int32_t count =
                biquad ? in.range(0, large ? 20 : 6) : in.range(-1, large ? 16 : 10);
            const int32_t iirType = in.range(-1, 2);
            // Three biquad sections take 18 floats, a direct filter of order 3 takes 8.
            const std::size_t len =
                count <= 0 && biquad ? 0
                : count < 0          ? 0
                                     : static_cast<std::size_t>(biquad ? 6 * count : 2 * count + 2);
            std::vector<float> tapVals(len);
            for (float& t : tapVals)
                t = wild ? in.wild(2.0f) : in.unit(2.0f);
            const bool nullTaps = in.byte() == 0xFF;
            // Taken before the call, both to show that set-up leaves the caller's array alone and
            // to give the shadow the coefficients as the host wrote them.
            const std::vector<float> host = tapVals;
            using InitFn = void (*)(int32_t, const float*, int32_t, IirState*);
            const InitFn init = biquad ? (complex ? orvcsIirInitBq : orvsIirInitBq)
                                       : (complex ? orvcsIirInit : orvsIirInit);
            orv::fuzz::beforeCall();
            init(iirType, nullTaps ? nullptr : tapVals.data(), count, &st);
            FUZZ_CHECK(orv::fuzz::sameBytes(tapVals, host));
            // A record already set up refuses another set-up until it is released. Several faults
            // at once still give a single report.
            const bool argsBad = nullTaps || (biquad ? count <= 0 : count < 0) ||
                                 (iirType != IirTypeArray && iirType != IirTypeArrayAlt) ||
                                 sh.setUp;
            if (argsBad) {
                FUZZ_CHECK(orv::fuzz::reportCount() == 1 && sameBytes(st, before));
                continue;
            }
            if (orv::fuzz::reportCount() == 1 &&
                orv::fuzz::lastReported() == orv::StatusOutOfMemory) {
                FUZZ_CHECK(sameBytes(st, before));  // nothing kept, nothing taken
                continue;
            }
            FUZZ_CHECK(st.spareWord == before.spareWord);
            // The same set-up through the low-level operations on a copy.
            sh.taps = host;
            orv::fuzz::beforeCall();
            if (biquad)
                orvsIirlInitBq(IirTypeArray, sh.taps.data(), count, &sh.tap);
            else
                orvsIirlInit(IirTypeArray, sh.taps.data(), count, &sh.tap);
            // Both sides must reject the same coefficients. The shadow stays not set up, so later
            // filtering and release calls are expected to be refused.
            if (orv::fuzz::reportCount() != 0) {  // a zero leading coefficient
                FUZZ_CHECK(st.initMarker == 0);
                continue;
            }
            FUZZ_CHECK(st.initMarker == IirInitMarker);
            sh.setUp = true;
            sh.complex = complex;
            // One float more than the filter uses, so that data() points at an element even for
            // order 0. A complex filter of order 3 gets 7 floats, 6 of them in use; later code
            // takes size() - 1 as the true length.
            sh.dly.assign(static_cast<std::size_t>(sh.tap.order) * (complex ? 2 : 1) + 1, 0.0f);
            // The real set-up serves complex signals too, as assign has already zeroed the whole
            // line.
            orvsIirlInitDlyl(&sh.tap, sh.dly.data(), &sh.dlySt);
        } else if (op == 1 || op == 2) {  // filter real or complex
            const bool complex = op == 2;
            const int32_t numIters = in.byte() < 16 ? in.range(80, 1200) : in.range(-1, 80);
            const std::size_t ch = complex ? 2 : 1;
            const std::size_t n = numIters > 0 ? static_cast<std::size_t>(numIters) : 0;
            std::vector<float> x(ch * n);
            for (float& v : x)
                v = stream.next(4.0f);
            Guarded<float> y(ch * n);
            const auto yBefore = y.snapshot();
            std::vector<float> dlyBefore;
            // The record's pointer is followed only while set up, for as many floats as the
            // shadow's line uses.
            if (sh.setUp) dlyBefore.assign(st.dlySt.dlyl, st.dlySt.dlyl + (sh.dly.size() - 1));
            orv::fuzz::beforeCall();
            if (complex)
                orvcsbIir(&st, reinterpret_cast<const ComplexFloat*>(orv::fuzz::arrayOf(x)),
                          reinterpret_cast<ComplexFloat*>(y.data()), numIters);
            else
                orvsbIir(&st, orv::fuzz::arrayOf(x), y.data(), numIters);
            // Holds for accepted calls as well: filtering advances the delay line, never the
            // record.
            FUZZ_CHECK(y.guardIntact() && sameBytes(st, before));
            if (!sh.setUp || sh.complex != complex) {
                FUZZ_CHECK(orv::fuzz::reportCount() == 1 && y.snapshot() == yBefore);
                // The record comparison sees only the pointer, so the contents are compared
                // separately.
                if (!dlyBefore.empty())
                    FUZZ_CHECK(std::memcmp(dlyBefore.data(), st.dlySt.dlyl,
                                           dlyBefore.size() * sizeof(float)) == 0);
                continue;
            }
            // Zero is not refused: it goes on as an accepted call with no outputs to compare.
            if (numIters < 0) {  // refused by the low-level call, then passed on
                FUZZ_CHECK(orv::fuzz::reportCount() == 2 && y.snapshot() == yBefore);
                continue;
            }
            FUZZ_CHECK(orv::fuzz::reportCount() == 0);
            std::vector<float> want(ch * n + 1);
            if (complex)
                orv::orvcsbIirl(&sh.tap, &sh.dlySt,
                                reinterpret_cast<const ComplexFloat*>(orv::fuzz::arrayOf(x)),
                                reinterpret_cast<ComplexFloat*>(want.data()), numIters);
            else
                orvsbIirl(&sh.tap, &sh.dlySt, orv::fuzz::arrayOf(x), want.data(), numIters);
            for (std::size_t i = 0; i < ch * n; ++i)
                FUZZ_CHECK(sameFloat(y[i], want[i]));
            // Both delay lines carry over to the next call, so they must agree after each block,
            // not just the outputs. The bound leaves out the extra float.
            for (std::size_t k = 0; k + 1 < sh.dly.size(); ++k)
                FUZZ_CHECK(sameFloat(st.dlySt.dlyl[k], sh.dly[k]));
        } else if (op == 3) {  // release
            orv::fuzz::beforeCall();
            orvIirFree(&st);
            FUZZ_CHECK(st.spareWord == before.spareWord);
            // Covers a release before any set-up, after a failed one, and a second release in a
            // row.
            if (!sh.setUp) {
                FUZZ_CHECK(orv::fuzz::reportCount() == 1 && sameBytes(st, before));
                continue;
            }
            FUZZ_CHECK(orv::fuzz::reportCount() == 0 && st.initMarker != IirInitMarker);
            // Lets a later step set the record up again, and keeps the final release from running
            // twice on it.
            sh.setUp = false;
        } else {  // the host keeps its own tag in spareWord
            st.spareWord = static_cast<int32_t>(in.u32());
        }
    }
    // The steps can end with the filter still set up, and its memory would otherwise leak from one
    // input to the next.
    if (sh.setUp) orvIirFree(&st);
    return 0;
}
