// libFuzzer target: the BMP decoder on arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <span>

#include "decoded_image_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    check_decoded(pixmorf::decode_bmp(std::span<const std::uint8_t>(data, size), FUZZ_PIXEL_LIMIT, {}));
    return 0;
}
