// Internal IIR operations that the managed filter drives.
#pragma once

#include <cstdint>

#include "orv.h"

namespace orv {

// Attaches a delay line of tapStPtr->order ComplexFloat values and clears it; checks and reports
// as orvsIirlInitDlyl does, under its own name.
void orvcIirlInitDlyl(const IirlTapState* tapStPtr, ComplexFloat* dlyl,
                      IirlDlyState* dlyStPtr) noexcept;

// Filters numIters complex samples through real coefficients, the real and the imaginary parts
// each through their own delay elements; checks and reports as orvsbIirl does.
void orvcsbIirl(const IirlTapState* tapStPtr, const IirlDlyState* dlyStPtr,
                const ComplexFloat* inSamps, ComplexFloat* outSamps, int32_t numIters) noexcept;

}  // namespace orv
