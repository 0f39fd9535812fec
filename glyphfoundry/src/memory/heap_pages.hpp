#pragma once
// Memory handed back to the system while the process goes on.
#include <cstddef>

namespace glyph {

// Returns the whole free pages of every heap arena to the system. Memory
// freed to the C heap mostly stays with the process: small blocks are kept
// for reuse, and the pages under a run of freed blocks count toward the
// resident memory until something is allocated there again. After a large
// working state is gone, handing those pages back keeps them out of the peak
// of what follows. Costs a walk over the free blocks; does nothing where the
// C library cannot do it.
void return_free_heap_pages() noexcept;

// Hands back the whole pages inside [begin, begin + size), whose content is
// no longer needed: they read as zeros when next touched, and take memory
// again only then. For room that a container keeps but no longer uses.
// Does nothing where the system cannot do it.
void return_unused_pages(void* begin, std::size_t size) noexcept;

}  // namespace glyph
