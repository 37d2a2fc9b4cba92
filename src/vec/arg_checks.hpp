// The argument checks every vector operation starts with: the count first, then its pointers
// in the order given, each failure reported with its own row of the check table.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/report_check.hpp"

namespace orv::vec {

struct PointerCheck {
    const void* ptr;
    const checks::Check& check;  // reported when ptr is null
};

// False after reporting the first failed check; countCheck is the count's row ("len<=0").
template <std::size_t N>
bool checksPass(const char* file, int32_t count, const checks::Check& countCheck,
                const PointerCheck (&ptrs)[N]) noexcept {
    if (count <= 0) {
        ORV_REPORT_CHECK(countCheck, file);
        return false;
    }
    for (const PointerCheck& c : ptrs) {
        if (!c.ptr) {
            ORV_REPORT_CHECK(c.check, file);
            return false;
        }
    }
    return true;
}

}  // namespace orv::vec
