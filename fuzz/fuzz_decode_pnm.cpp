// libFuzzer target: the PNM decoder on arbitrary bytes, and the direct
// reading of raw PBM files into dark pixels against it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "decoded_image_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const pixmorf::DecodeResult decoded = pixmorf::decode_pnm(bytes, FUZZ_PIXEL_LIMIT);
    check_decoded(decoded);
    if (!pixmorf::is_raw_pbm(bytes)) return 0;
    // Both fail alike, and black samples are exactly the set bits.
    const auto dark = pixmorf::decode_raw_pbm_dark(bytes, FUZZ_PIXEL_LIMIT);
    if (dark.has_value() != decoded.has_value()) std::abort();
    if (!dark && dark.failure().kind != decoded.failure().kind) std::abort();
    if (!dark) return 0;
    if (dark->width != decoded->width || dark->height != decoded->height) std::abort();
    for (std::size_t i = 0; i < decoded->samples8.size(); ++i) {
        if (dark->get_bit(i) != (decoded->samples8[i] < 128)) std::abort();
    }
    for (std::size_t i = decoded->samples8.size(); i < dark->words.size() * 32; ++i) {
        if (dark->get_bit(i)) std::abort();  // bits past the picture stay clear
    }
    return 0;
}
