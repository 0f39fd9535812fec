#include "packed_text.hpp"

#include <zstd.h>
#include <zstd_errors.h>

#include <array>
#include <cstring>
#include <new>
#include <stdexcept>
#include <utility>

#include "memory/mapped_bytes.hpp"

namespace pixmorf {

namespace {

// The fastest regular level: blocks of path data pack at 200 to 400 MB/s
// on one core, a small part of the time their tracing takes. Higher levels
// gain a few percent.
constexpr int LEVEL = 1;
// The texts gathered in a block before it is packed. Packing gains little
// from larger blocks (4.42 times on noise at 256 KB, 4.47 at 1 MB), and a
// reader unpacks a whole block to read one text.
constexpr std::size_t BLOCK_TEXT_BYTES = std::size_t{1} << 18;
// Larger texts are packed in a block of their own at once, so that they
// neither end a block early nor make it larger.
constexpr std::size_t MAX_SHARED_TEXT = BLOCK_TEXT_BYTES / 4;

struct ContextFree {
    void operator()(ZSTD_CCtx* context) const { ZSTD_freeCCtx(context); }
    void operator()(ZSTD_DCtx* context) const { ZSTD_freeDCtx(context); }
};

}  // namespace

// Texts one after the other: gathered in `open`, then packed into `sealed`
// (a Zstandard frame of them, or, when packing gains nothing, the texts as
// they are) in pages of its own.
struct PackedBlock {
    std::string open;
    glyph::MappedBytes sealed;
    std::size_t sealed_size = 0;   // the bytes of `sealed` in use
    std::size_t content_size = 0;  // the texts' length, once sealed
    bool is_sealed = false;
    bool compressed = false;
};

struct TextPacker::Context {
    std::unique_ptr<ZSTD_CCtx, ContextFree> compression{ZSTD_createCCtx()};
    std::string frame;                   // room for a block's frame, reused
    std::shared_ptr<PackedBlock> block;  // open, or none

    void seal(PackedBlock& sealing) {
        const std::string_view texts = sealing.open;
        const std::size_t bound = ZSTD_compressBound(texts.size());
        if (frame.size() < bound) frame.resize(bound);
        const std::size_t written =
            ZSTD_compressCCtx(compression.get(), frame.data(), frame.size(), texts.data(), texts.size(), LEVEL);
        // A failure here can only be memory; the texts are then kept as they are.
        const bool gained = !ZSTD_isError(written) && written < texts.size();
        const std::string_view kept = gained ? std::string_view(frame.data(), written) : texts;
        glyph::MappedBytes sealed(kept.size());
        std::memcpy(sealed.data(), kept.data(), kept.size());
        sealing.sealed = std::move(sealed);
        sealing.sealed_size = kept.size();
        sealing.content_size = texts.size();
        sealing.compressed = gained;
        sealing.is_sealed = true;
        std::string().swap(sealing.open);
        // Room for a large text's frame is not kept for the blocks after it.
        if (frame.size() > ZSTD_COMPRESSBOUND(BLOCK_TEXT_BYTES)) std::string().swap(frame);
    }
};

TextPacker::TextPacker() : context_(std::make_unique<Context>()) {
    if (!context_->compression) throw std::bad_alloc();
}

TextPacker::~TextPacker() {
    try {
        seal();
    } catch (...) {
        // The block stays open: its texts are still there to read.
    }
}

TextPacker::TextPacker(TextPacker&&) noexcept = default;
TextPacker& TextPacker::operator=(TextPacker&&) noexcept = default;

PackedText TextPacker::pack(std::string_view text) {
    PackedText packed;
    packed.size_ = text.size();
    if (text.empty()) return packed;
    Context& context = *context_;
    if (text.size() > MAX_SHARED_TEXT) {
        auto own = std::make_shared<PackedBlock>();
        own->open.assign(text);
        context.seal(*own);
        packed.block_ = std::move(own);
        return packed;
    }
    if (context.block && context.block->open.size() + text.size() > BLOCK_TEXT_BYTES) seal();
    if (!context.block) {
        context.block = std::make_shared<PackedBlock>();
        context.block->open.reserve(BLOCK_TEXT_BYTES);
    }
    packed.offset_ = context.block->open.size();
    context.block->open.append(text);
    packed.block_ = context.block;
    return packed;
}

void TextPacker::seal() {
    if (!context_ || !context_->block) return;
    context_->seal(*context_->block);
    context_->block.reset();
}

// The last blocks unpacked, the most recent first; each entry keeps its
// block, so that its address is not taken by another while it is here.
struct TextUnpacker::Context {
    struct Unpacked {
        std::shared_ptr<PackedBlock> block;
        std::string content;
    };
    std::unique_ptr<ZSTD_DCtx, ContextFree> decompression{ZSTD_createDCtx()};
    std::array<Unpacked, 2> recent;

    std::string_view content_of(const std::shared_ptr<PackedBlock>& block) {
        if (!block->is_sealed) return block->open;
        if (!block->compressed) return {block->sealed.data(), block->sealed_size};
        if (recent[0].block == block) return recent[0].content;
        std::swap(recent[0], recent[1]);
        if (recent[0].block == block) return recent[0].content;
        Unpacked& entry = recent[0];
        entry.block.reset();
        entry.content.resize(block->content_size);
        const std::size_t read = ZSTD_decompressDCtx(decompression.get(), entry.content.data(), entry.content.size(),
                                                     block->sealed.data(), block->sealed_size);
        if (ZSTD_isError(read)) {
            if (ZSTD_getErrorCode(read) == ZSTD_error_memory_allocation) throw std::bad_alloc();
            throw std::logic_error("packed text does not unpack");
        }
        if (read != block->content_size) throw std::logic_error("packed text does not unpack");
        entry.block = block;
        return entry.content;
    }
};

TextUnpacker::TextUnpacker() : context_(std::make_unique<Context>()) {
    if (!context_->decompression) throw std::bad_alloc();
}

TextUnpacker::~TextUnpacker() = default;
TextUnpacker::TextUnpacker(TextUnpacker&&) noexcept = default;
TextUnpacker& TextUnpacker::operator=(TextUnpacker&&) noexcept = default;

std::string_view TextUnpacker::unpack(const PackedText& text) {
    if (!text.block_) return {};
    return context_->content_of(text.block_).substr(text.offset_, text.size_);
}

}  // namespace pixmorf
