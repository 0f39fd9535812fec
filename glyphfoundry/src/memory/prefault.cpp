/*
 * Asks the platform layer to populate a range's whole pages for writing.
 */
#include "prefault.hpp"

#include "platform/memory.hpp"

namespace glyph {

void prefault_for_writing(const void* begin, std::size_t size) noexcept {
    platform::advise_whole_pages(begin, size, platform::PageAdvice::PopulateWrite);
}

}  // namespace glyph
