#include "packed_text.hpp"

#include <zstd.h>
#include <zstd_errors.h>

#include <cstring>
#include <new>
#include <stdexcept>
#include <utility>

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
// The blocks that packed texts share. Large enough that mapping one is rare
// (a 1920x1080 noisy picture packs 16 MB of path data), small enough that
// a block's last few texts keep little else alive.
constexpr std::size_t BLOCK_BYTES = std::size_t{1} << 18;
// Larger texts get a block of their own rather than end a shared one early.
constexpr std::size_t MAX_SHARED_BYTES = BLOCK_BYTES / 8;

struct ContextFree {
    void operator()(ZSTD_CCtx* context) const { ZSTD_freeCCtx(context); }
    void operator()(ZSTD_DCtx* context) const { ZSTD_freeDCtx(context); }
};

}  // namespace

struct TextPacker::Context {
    std::unique_ptr<ZSTD_CCtx, ContextFree> compression{ZSTD_createCCtx()};
    std::string frame;  // room for a frame, reused from text to text
    std::shared_ptr<glyph::MappedBytes> block;  // where the next short texts go
    std::size_t block_used = 0;

    // `bytes` copied into a block, as the bytes of `packed`.
    void store(std::string_view bytes, PackedText& packed);
};

void TextPacker::Context::store(std::string_view bytes, PackedText& packed) {
    packed.length_ = bytes.size();
    if (bytes.empty()) return;
    if (bytes.size() > MAX_SHARED_BYTES) {
        auto own = std::make_shared<glyph::MappedBytes>(bytes.size());
        std::memcpy(own->data(), bytes.data(), bytes.size());
        packed.block_ = std::move(own);
        return;
    }
    if (!block || block->size() - block_used < bytes.size()) {
        block = std::make_shared<glyph::MappedBytes>(BLOCK_BYTES);
        block_used = 0;
    }
    std::memcpy(block->data() + block_used, bytes.data(), bytes.size());
    packed.block_ = block;
    packed.offset_ = static_cast<std::uint32_t>(block_used);
    block_used += bytes.size();
}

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
            context_->store({frame.data(), written}, packed);
            packed.compressed_ = true;
        }
        // Room for a large layer's frame is not kept for the small ones after it.
        if (frame.size() > MAX_KEPT_FRAME) std::string().swap(frame);
        if (gained) return packed;
    }
    context_->store(text, packed);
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

std::string_view PackedText::bytes() const {
    if (!block_) return {};
    return {block_->data() + offset_, length_};
}

std::string PackedText::unpack(TextUnpacker& unpacker) const {
    const std::string_view packed = bytes();
    if (!compressed_) return std::string(packed);
    std::string text(size_, '\0');
    const std::size_t read = ZSTD_decompressDCtx(unpacker.context_->decompression.get(), text.data(), text.size(),
                                                 packed.data(), packed.size());
    if (ZSTD_isError(read)) {
        if (ZSTD_getErrorCode(read) == ZSTD_error_memory_allocation) throw std::bad_alloc();
        throw std::logic_error("packed text does not unpack");
    }
    if (read != size_) throw std::logic_error("packed text does not unpack");
    return text;
}

}  // namespace pixmorf
