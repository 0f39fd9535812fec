#pragma once
// Free heap memory handed back to the system. Memory freed to the C heap
// mostly stays with the process: small blocks are kept for reuse, and the
// pages under a run of freed blocks count toward the resident memory until
// something is allocated there again. After a large working state is gone,
// handing those pages back keeps them out of the peak of what follows.

namespace glyph {

// Returns the whole free pages of every heap arena to the system. Costs a
// walk over the free blocks; does nothing where the C library cannot do it.
void return_free_heap_pages() noexcept;

}  // namespace glyph
