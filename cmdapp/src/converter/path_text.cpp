#include "path_text.hpp"

namespace pixmorf {

PathData PathTextFormat::format(const glyph::CompoundPath& path) const {
    // Closed sub-paths, in image coordinates: the line's translation is the
    // first point's.
    return path.to_path_data(true, {0.0, 0.0}, precision);
}

void PathTextFormat::check_writable(const glyph::CompoundPath& path) const { path.check_writable(precision); }

}  // namespace pixmorf
