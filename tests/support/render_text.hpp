#pragma once
// A document's whole text as one string, for tests, tools and fuzz targets
// (the library writes it to a sink, into blocks or into a file).
#include <string>
#include <string_view>

#include "converter/svg_document.hpp"

namespace pixmorf {

inline std::string render_svg_to_string(const SvgDocument& document, ThreadPlan threads = {},
                                        RenderOptions options = {}, const glyph::Interruption& interruption = {}) {
    std::string text;
    render_svg(document, [&text](std::string_view piece) { text.append(piece); }, threads, options, interruption);
    return text;
}

}  // namespace pixmorf
