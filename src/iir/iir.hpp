// Internal IIR operations that the managed filter drives.
#pragma once

#include <cstdint>

#include "orv.h"

namespace orv {

// The work of the exported low-level operations of the same names (orvsIirlInit,
// orvsIirlInitBq, orvsIirlInitDlyl, orvsbIirl), checks and reports included, for the managed
// filter to call without going through the library's exported entries.
void iirlInit(int32_t iirType, float* taps, int32_t order, IirlTapState* tapStPtr) noexcept;
void iirlInitBq(int32_t iirType, float* taps, int32_t numQuads, IirlTapState* tapStPtr) noexcept;
void iirlInitDlyl(const IirlTapState* tapStPtr, float* dlyl, IirlDlyState* dlyStPtr) noexcept;
void iirlFilter(const IirlTapState* tapStPtr, const IirlDlyState* dlyStPtr, const float* inSamps,
                float* outSamps, int32_t numIters) noexcept;

// Attaches a delay line of tapStPtr->order ComplexFloat values and clears it; checks and reports
// as orvsIirlInitDlyl does, under its own name.
void orvcIirlInitDlyl(const IirlTapState* tapStPtr, ComplexFloat* dlyl,
                      IirlDlyState* dlyStPtr) noexcept;

// Filters numIters complex samples through real coefficients, the real and the imaginary parts
// each through their own delay elements; checks and reports as orvsbIirl does.
void orvcsbIirl(const IirlTapState* tapStPtr, const IirlDlyState* dlyStPtr,
                const ComplexFloat* inSamps, ComplexFloat* outSamps, int32_t numIters) noexcept;

}  // namespace orv
