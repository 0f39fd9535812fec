#include "heap_pages.hpp"

#include <cstdlib>  // defines __GLIBC__ on the GNU C library

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace glyph {

void return_free_heap_pages() noexcept {
#if defined(__GLIBC__)
    // Also releases the free pages in the middle of an arena, not only at its top.
    static_cast<void>(::malloc_trim(0));
#endif
}

}  // namespace glyph
