#pragma once
#include <string>
#include <utility>

#include "failure.hpp"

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
// The failure carries the system's error number of the failed open().
// The document is written on the threads `threads` plans for writing.
Status write_svg_file(const SvgDocument& document, const std::string& output_path, RenderOptions options = {},
                      const glyph::Interruption& interruption = {}, ThreadPlan threads = {});

// A write to the output that failed after the file was made ("failed to
// write file.: " and the system's text): an internal stop, with the system's
// error number for callers that report it as such.
struct WriteFailed : glyph::InternalFailure {
    int system_error;
    WriteFailed(std::string message_, std::string where_, int error)
        : glyph::InternalFailure(std::move(message_), std::move(where_)), system_error(error) {}
};

// Temporary files that a write leaves behind only when its process is killed
// between naming the file and renaming it are named
// TEMPORARY_PREFIX, the writer's process ID, '-', eight hex digits, ".tmp".
inline constexpr const char* TEMPORARY_PREFIX = ".pixmorf-";

}  // namespace pixmorf
