// Internal vector operations that other families call.
#pragma once

#include <cstdint>

namespace orv {

// Copies n floats front to back; reports and returns on n <= 0 or a null pointer.
void orvsbCopy(const float* src, float* dst, int32_t n) noexcept;

}  // namespace orv
