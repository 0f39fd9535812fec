/*
 * Forwards to the platform layer: trimming the heap, and discarding a range's whole pages.
 */
#include "heap_pages.hpp"

#include "platform/memory.hpp"

namespace glyph {

void return_free_heap_pages() noexcept { platform::trim_heap(); }

void return_unused_pages(void* begin, std::size_t size) noexcept {
    platform::advise_whole_pages(begin, size, platform::PageAdvice::Discard);
}

}  // namespace glyph
