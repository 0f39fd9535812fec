#include "heap_pages.hpp"

#include <cstdint>
#include <cstdlib>  // defines __GLIBC__ on the GNU C library

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace glyph {

void return_free_heap_pages() noexcept {
#if defined(__GLIBC__)
    // Also releases the free pages in the middle of an arena, not only at its top.
    static_cast<void>(::malloc_trim(0));
#endif
}

void return_unused_pages(void* begin, std::size_t size) noexcept {
#if defined(__linux__)
    constexpr std::uintptr_t PAGE = 4096;
    const auto start = reinterpret_cast<std::uintptr_t>(begin);
    const std::uintptr_t first = (start + PAGE - 1) & ~(PAGE - 1);
    const std::uintptr_t last = (start + size) & ~(PAGE - 1);
    if (first >= last) return;
    // NOLINTNEXTLINE(performance-no-int-to-ptr): madvise takes an address.
    static_cast<void>(::madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED));
#else
    static_cast<void>(begin);
    static_cast<void>(size);
#endif
}

}  // namespace glyph
