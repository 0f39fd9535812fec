#include "path_text.hpp"

#include "path/compact_text.hpp"

namespace pixmorf {

PathData PathTextFormat::format(const glyph::CompoundPath& path) const {
    if (compact) {
        PathData data{std::string(), {0.0, 0.0}};
        glyph::append_compact_path_data(data.first, path, precision.value_or(0));
        return data;
    }
    // Closed sub-paths, in image coordinates: the line's translation is the
    // first point's.
    return path.to_path_data(true, {0.0, 0.0}, precision);
}

void PathTextFormat::check_writable(const glyph::CompoundPath& path) const {
    if (!compact) path.check_writable(precision);  // compact text writes any path
}

}  // namespace pixmorf
