#pragma once
#include <string>

#include "converter/conversion.hpp"
#include "converter/result.hpp"
#include "converter/svg_document.hpp"

namespace pixmorf {

// Converts the picture in the file at `input_path`, then creates the output
// file and streams the document into it; or fails as convert() does, or with
// "Cannot create output file.".
Status convert_file(const std::string& input_path, const std::string& output_path, const Conversion& conversion);

// Creates (or truncates) the file and renders the document into it. A
// document that rendering would stop on stops before the file is touched.
// Fails with "Cannot create output file." (Unwritable).
// A regular file (or none yet) at the path, or at the end of the symbolic
// links it names, is replaced at once by a complete new file: a failed,
// interrupted or killed write leaves the earlier file as it was.
Status write_svg_file(const SvgDocument& document, const std::string& output_path,
                      const glyph::Interruption& interruption = {});

}  // namespace pixmorf
