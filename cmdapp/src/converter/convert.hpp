#pragma once
// The one entry of the conversion pipeline: any input to its document.
//
// Inside this folder the dependencies run one way, each layer using only
// those below it:
//
//   convert_file        the output file: convert(), then a safe write
//   convert             this entry: decoding, colour mode, the drivers
//   color_driver,       the two conversions (key_color: transparency
//   binary_driver       keying for the colour one)
//   svg_document        the document and its text
//   concurrency/        every helper thread, the thread plan of a
//                       conversion, writing in ordered parts
//   decode/             encoded bytes to pixels; no conversion policy
//   conversion,         one conversion's settings, derived parameters,
//   settings,           path text format and tracing budget; the type of
//   path_text, result   expected failures
//
// and all of it on glyphfoundry (the core: clustering, tracing, paths).
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "converter/conversion.hpp"
#include "converter/decode/image_input.hpp"
#include "converter/result.hpp"
#include "converter/svg_document.hpp"
#include "image/format/rgba_raster.hpp"

namespace pixmorf {

// The picture in a file, whose name's extension gives the format.
struct ImageFile {
    std::string path;
};

// An encoded picture; without a format it cannot be decoded.
struct EncodedPicture {
    std::vector<std::uint8_t> bytes;
    std::optional<InputFormat> format;
};

using ConversionInput = std::variant<ImageFile, EncodedPicture, glyph::RgbaRaster>;

// The document of the input, or why there is none: an Undecodable failure
// (NO_INPUT_FILE for a file, DECODE_FAILED for encoded bytes) or an
// Unconvertible one (no colour left for transparency keying).
//
// A picture without pixels (a zero side, however long the other one) gives
// at once a document of its size with no shapes. Encoded bytes are let go
// once decoded. A PNG or JPEG whose rows can be decoded one by one, on its
// way to a conversion that can start on the first rows, is decoded on a
// thread of its own meanwhile. Binary mode reads the dark pixels straight
// from the decoded samples.
Result<SvgDocument> convert(ConversionInput input, const Conversion& conversion);

}  // namespace pixmorf
