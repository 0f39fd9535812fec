#pragma once
// The operating system's memory services: pages mapped for one owner, advice
// about pages, and the C heap's free pages. The one place besides files.hpp
// where the library talks to the system; posix.cpp and windows.cpp implement
// it.
#include <cstddef>

namespace glyph::platform {

// `size` (> 0) bytes of fresh pages, reading as zeros, that take memory only
// once written; nullptr when the system refuses them.
void* map_pages(std::size_t size) noexcept;

// Gives back the pages of one map_pages(size).
void unmap_pages(void* pages, std::size_t size) noexcept;

enum class PageAdvice {
    // The content is no longer needed: the pages read as zeros when next
    // touched and take memory again only then.
    Discard,
    // The pages are about to be written: map them in, writable, now. Contents
    // stay as they are, so another thread may be writing there meanwhile.
    PopulateWrite,
};

// Gives `advice` for the whole pages inside [begin, begin + size), and
// ignores a refusal: the advice only ever saves time or memory. Does nothing
// where the system cannot follow it exactly as described above.
void advise_whole_pages(const void* begin, std::size_t size, PageAdvice advice) noexcept;

// Returns the whole free pages of every C heap arena to the system. Does
// nothing where the C library cannot.
void trim_heap() noexcept;

}  // namespace glyph::platform
