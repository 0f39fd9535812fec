#pragma once
// Text held compressed while it waits to be written. The path data of the
// layers traced during clustering waits for the whole document. A packer
// gathers the texts it is given into blocks of a few hundred kilobytes and
// packs each block as one Zstandard frame: the texts of neighbouring layers
// share most of their digits, so a block packs about 4.4 times smaller on a
// noisy picture where text by text packed 3.1 times, and in half the time.
// A block's memory goes back to the system as soon as its last text goes.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace pixmorf {

class TextPacker;
class TextUnpacker;
struct PackedBlock;

// A text in a packer's block.
class PackedText {
public:
    PackedText() = default;

    std::size_t size() const { return size_; }

private:
    friend class TextPacker;
    friend class TextUnpacker;
    std::shared_ptr<PackedBlock> block_;  // none for an empty text
    std::size_t offset_ = 0;              // where the text starts among the block's texts
    std::size_t size_ = 0;
};

// Packs texts into blocks with one compression context, reused from block to
// block: one packer per thread. A block is packed once it is full, or when
// the packer is sealed or goes. The texts of the block still open must not
// be read while the packer packs more on another thread.
class TextPacker {
public:
    TextPacker();
    // Seals the packer; a block that fails to pack stays as it is.
    ~TextPacker();
    TextPacker(TextPacker&&) noexcept;
    TextPacker& operator=(TextPacker&&) noexcept;
    TextPacker(const TextPacker&) = delete;
    TextPacker& operator=(const TextPacker&) = delete;

    // Stops with std::bad_alloc when memory runs short.
    PackedText pack(std::string_view text);
    // Packs the block still open. Stops with std::bad_alloc when memory runs
    // short, leaving the block open.
    void seal();

private:
    struct Context;
    std::unique_ptr<Context> context_;
};

// Unpacks texts with one decompression context: one unpacker per thread.
// It unpacks a text's block as a whole and keeps the last two blocks it
// unpacked, so that texts read in the order they were packed, or in its
// reverse, from up to two packers taking turns, unpack each block once.
class TextUnpacker {
public:
    TextUnpacker();
    ~TextUnpacker();
    TextUnpacker(TextUnpacker&&) noexcept;
    TextUnpacker& operator=(TextUnpacker&&) noexcept;
    TextUnpacker(const TextUnpacker&) = delete;
    TextUnpacker& operator=(const TextUnpacker&) = delete;

    // The text, valid until this unpacker unpacks another or goes. Stops
    // with std::bad_alloc when memory runs short, and with std::logic_error
    // if a block does not unpack to the length it was packed from.
    std::string_view unpack(const PackedText& text);

private:
    struct Context;
    std::unique_ptr<Context> context_;
};

}  // namespace pixmorf
