// The argument checks every vector operation starts with: the count first, then its pointers
// in the order given, each failure reported with its own context text.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/context.hpp"

namespace orv::vec {

struct PointerCheck {
    const void* ptr;
    const char* text;  // the context text reported when ptr is null
};

// False after reporting the first failed check; countText names the count ("len<=0").
template <std::size_t N>
bool checksPass(const char* func, const char* file, int32_t count, const char* countText,
                const PointerCheck (&ptrs)[N]) noexcept {
    if (count <= 0) {
        ORV_REPORT(StatusBadArgument, func, countText, file);
        return false;
    }
    for (const PointerCheck& c : ptrs) {
        if (!c.ptr) {
            ORV_REPORT(StatusBadArgument, func, c.text, file);
            return false;
        }
    }
    return true;
}

}  // namespace orv::vec
