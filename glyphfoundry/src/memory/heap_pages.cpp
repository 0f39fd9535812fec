#include "heap_pages.hpp"

#include <cstdlib>  // defines __GLIBC__ on the GNU C library

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "whole_pages.hpp"

namespace glyph {

void return_free_heap_pages() noexcept {
#if defined(__GLIBC__)
    // Also releases the free pages in the middle of an arena, not only at its top.
    static_cast<void>(::malloc_trim(0));
#endif
}

void return_unused_pages(void* begin, std::size_t size) noexcept {
#if defined(__linux__)
    advise_whole_pages(begin, size, MADV_DONTNEED);
#else
    static_cast<void>(begin);
    static_cast<void>(size);
#endif
}

}  // namespace glyph
