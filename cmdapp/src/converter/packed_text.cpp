#include "packed_text.hpp"

#include <zstd.h>
#include <zstd_errors.h>

#include <new>
#include <stdexcept>

namespace pixmorf {

namespace {

// The fastest regular level: path data packs about 2.7 times smaller at
// about 170 MB/s on one core, a small part of the time its tracing takes.
// Higher levels gain little on texts this short.
constexpr int LEVEL = 1;
// Shorter texts are kept as they are: a frame's header and tables would
// take most of what packing gains.
constexpr std::size_t MIN_PACKED = 256;
// Frame room kept for the next text; a large layer's is given back.
constexpr std::size_t MAX_KEPT_FRAME = std::size_t{1} << 18;

struct ContextFree {
    void operator()(ZSTD_CCtx* context) const { ZSTD_freeCCtx(context); }
    void operator()(ZSTD_DCtx* context) const { ZSTD_freeDCtx(context); }
};

}  // namespace

struct TextPacker::Context {
    std::unique_ptr<ZSTD_CCtx, ContextFree> compression{ZSTD_createCCtx()};
    std::string frame;  // room for a frame, reused from text to text
};

TextPacker::TextPacker() : context_(std::make_unique<Context>()) {
    if (!context_->compression) throw std::bad_alloc();
}

TextPacker::~TextPacker() = default;
TextPacker::TextPacker(TextPacker&&) noexcept = default;
TextPacker& TextPacker::operator=(TextPacker&&) noexcept = default;

PackedText TextPacker::pack(std::string_view text) {
    PackedText packed;
    packed.size_ = text.size();
    if (text.size() >= MIN_PACKED) {
        std::string& frame = context_->frame;
        const std::size_t bound = ZSTD_compressBound(text.size());
        if (frame.size() < bound) frame.resize(bound);
        const std::size_t written = ZSTD_compressCCtx(context_->compression.get(), frame.data(), frame.size(),
                                                      text.data(), text.size(), LEVEL);
        // A failure here can only be memory; the text is then kept as it is.
        const bool gained = !ZSTD_isError(written) && written < text.size();
        if (gained) {
            packed.bytes_.assign(frame.data(), written);
            packed.compressed_ = true;
        }
        // Room for a large layer's frame is not kept for the small ones after it.
        if (frame.size() > MAX_KEPT_FRAME) std::string().swap(frame);
        if (gained) return packed;
    }
    packed.bytes_.assign(text);
    return packed;
}

struct TextUnpacker::Context {
    std::unique_ptr<ZSTD_DCtx, ContextFree> decompression{ZSTD_createDCtx()};
};

TextUnpacker::TextUnpacker() : context_(std::make_unique<Context>()) {
    if (!context_->decompression) throw std::bad_alloc();
}

TextUnpacker::~TextUnpacker() = default;
TextUnpacker::TextUnpacker(TextUnpacker&&) noexcept = default;
TextUnpacker& TextUnpacker::operator=(TextUnpacker&&) noexcept = default;

std::string PackedText::unpack(TextUnpacker& unpacker) const {
    if (!compressed_) return bytes_;
    std::string text(size_, '\0');
    const std::size_t read = ZSTD_decompressDCtx(unpacker.context_->decompression.get(), text.data(), text.size(),
                                                 bytes_.data(), bytes_.size());
    if (ZSTD_isError(read)) {
        if (ZSTD_getErrorCode(read) == ZSTD_error_memory_allocation) throw std::bad_alloc();
        throw std::logic_error("packed text does not unpack");
    }
    if (read != size_) throw std::logic_error("packed text does not unpack");
    return text;
}

}  // namespace pixmorf
