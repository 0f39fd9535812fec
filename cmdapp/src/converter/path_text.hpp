#pragma once
// How a conversion writes a shape's path data. The layer tracer formats
// path data ahead of the document and the document writer formats the rest:
// both through this one format, so that the text is the same whichever
// formats it.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "converter/packed_text.hpp"
#include "path/compound.hpp"
#include "point/point.hpp"

namespace pixmorf {

// A shape's path data and the translation its line carries.
using PathData = std::pair<std::string, glyph::PointF>;

// Path data formatted ahead of the document, held packed.
struct PackedPathData {
    PackedText data;
    glyph::PointF translation;
};

struct PathTextFormat {
    // Decimals of curve coordinates; none: the shortest exact text.
    std::optional<std::uint32_t> precision;
    // Compact text (path/compact_text.hpp) of `precision` decimals (0 when
    // none), in the picture's coordinates, for the compact document.
    bool compact = false;

    // The path data of a shape's line; stops where check_writable() does.
    PathData format(const glyph::CompoundPath& path) const;
    // Stops (glyph::InternalFailure) when the path cannot be written in this
    // format, before any text is made.
    void check_writable(const glyph::CompoundPath& path) const;

    bool operator==(const PathTextFormat&) const = default;
};

}  // namespace pixmorf
