/*
 * Gives an madvise advice, on Linux only, to the whole 4096-byte pages inside a range.
 */
#include "whole_pages.hpp"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace glyph {

void advise_whole_pages(const void* begin, std::size_t size, int advice) noexcept {
#if defined(__linux__)
    constexpr std::uintptr_t PAGE = 4096;
    const auto start = reinterpret_cast<std::uintptr_t>(begin);
    // The start rounds up and the end rounds down: start 4100 and size 12288 give first 8192 and
    // last 16384, two pages.
    const std::uintptr_t first = (start + PAGE - 1) & ~(PAGE - 1);
    const std::uintptr_t last = (start + size) & ~(PAGE - 1);
    // A range that holds no whole page, such as one smaller than a page, gets no call.
    if (first >= last) return;
    // NOLINTNEXTLINE(performance-no-int-to-ptr): madvise takes an address.
    static_cast<void>(::madvise(reinterpret_cast<void*>(first), last - first, advice));
#else
    static_cast<void>(begin);
    static_cast<void>(size);
    static_cast<void>(advice);
#endif
}

}  // namespace glyph
