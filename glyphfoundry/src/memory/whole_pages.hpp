#pragma once
// Advice to the system about the pages of a range of memory.
#include <cstddef>

namespace glyph {

// Gives `advice` (an madvise advice) for the whole pages inside
// [begin, begin + size), and ignores a refusal: the advice only ever saves
// time or memory. Does nothing where the system takes no such advice.
void advise_whole_pages(const void* begin, std::size_t size, int advice) noexcept;

}  // namespace glyph
