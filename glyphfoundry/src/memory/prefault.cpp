#include "prefault.hpp"

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "whole_pages.hpp"

namespace glyph {

void prefault_for_writing(const void* begin, std::size_t size) noexcept {
#if defined(__linux__)
    // Linux 5.14 and later; older kernels answer EINVAL, which is ignored.
#ifndef MADV_POPULATE_WRITE
    constexpr int MADV_POPULATE_WRITE = 23;
#endif
    advise_whole_pages(begin, size, MADV_POPULATE_WRITE);
#else
    static_cast<void>(begin);
    static_cast<void>(size);
#endif
}

}  // namespace glyph
