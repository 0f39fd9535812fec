#pragma once
// The failures of a picture that does not decode.
#include <cstdint>
#include <string>

#include "converter/pixel_limit.hpp"
#include "converter/result.hpp"

namespace pixmorf {

inline constexpr const char* DECODE_FAILED = "Failed to decode img_bytes. ";

// Data that holds no picture in its format, or a damaged one.
inline Failure undecodable() { return {FailureKind::Undecodable, DECODE_FAILED}; }

// A picture whose declared size is beyond the limit, refused before its
// pixels are allocated.
inline Failure over_pixel_limit(std::uint64_t width, std::uint64_t height, const PixelLimit& limit) {
    return {FailureKind::TooLarge, "a picture of " + std::to_string(width) + " x " + std::to_string(height) +
                                       " pixels is more than the limit of " + std::to_string(limit.max_pixels) +
                                       " pixels"};
}

// A picture the memory cannot hold.
inline Failure out_of_memory() { return {FailureKind::OutOfMemory, "out of memory for the picture's pixels"}; }

}  // namespace pixmorf
