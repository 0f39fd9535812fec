#pragma once
// Path data in few bytes, for documents that need not match any other
// text: each outline starts with a move relative to where the last one
// closed, then relative lines (h and v where one coordinate stays) and
// curves, a command letter only where it changes, no separator a reader
// does not need, and cubic segments that stay within a quarter of a pixel of
// their chord written as lines.
//
// Coordinates are rounded to `decimals` decimals, and every relative step
// is taken between rounded points, so the rounding error does not add up
// along an outline.
#include <cstdint>
#include <string>

#include "path/compound.hpp"

namespace glyph {

// The most decimals compact text writes.
inline constexpr std::uint32_t MOST_COMPACT_DECIMALS = 6;

// Appends the outlines of `path`, each closed, in absolute coordinates of
// the picture (the first move is from the origin).
void append_compact_path_data(std::string& out, const CompoundPath& path, std::uint32_t decimals);

}  // namespace glyph
