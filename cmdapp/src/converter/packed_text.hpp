#pragma once
// Text held compressed while it waits to be written. The path data of the
// layers traced during clustering waits for the whole document; held as
// Zstandard frames it takes less than half the memory of the text, and
// about a third of that of the points it was formatted from.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "memory/mapped_bytes.hpp"

namespace pixmorf {

class TextPacker;
class TextUnpacker;

// A text as packed: a Zstandard frame of it, or (when short or when packing
// gains nothing) the text itself. The bytes lie in a block of memory shared
// with the texts packed just before and after it by the same packer; the
// block's pages go back to the system as soon as the last of its texts goes.
// Texts packed in one order and released in about that order or its reverse
// (as the shapes of a document are) thus give their memory back as they go,
// which texts scattered over the heap would not.
class PackedText {
public:
    PackedText() = default;

    std::size_t size() const { return size_; }
    // The bytes held.
    std::size_t packed_size() const { return length_; }
    // The text again. Stops with std::bad_alloc when memory runs short, and
    // with std::logic_error if the frame does not give back the text's length.
    std::string unpack(TextUnpacker& unpacker) const;

private:
    friend class TextPacker;
    std::string_view bytes() const;

    std::shared_ptr<const glyph::MappedBytes> block_;  // none for an empty text
    std::size_t length_ = 0;
    std::size_t size_ = 0;
    std::uint32_t offset_ = 0;  // below the size of a shared block
    bool compressed_ = false;
};

// Packs texts with one compression context, reused from text to text, into
// blocks of its own: one packer per thread.
class TextPacker {
public:
    TextPacker();
    ~TextPacker();
    TextPacker(TextPacker&&) noexcept;
    TextPacker& operator=(TextPacker&&) noexcept;
    TextPacker(const TextPacker&) = delete;
    TextPacker& operator=(const TextPacker&) = delete;

    // Stops with std::bad_alloc when memory runs short.
    PackedText pack(std::string_view text);

private:
    struct Context;
    std::unique_ptr<Context> context_;
};

// Unpacks texts with one decompression context, reused from text to text:
// one unpacker per thread. (A context made per text would cost more than
// unpacking a short one.)
class TextUnpacker {
public:
    TextUnpacker();
    ~TextUnpacker();
    TextUnpacker(TextUnpacker&&) noexcept;
    TextUnpacker& operator=(TextUnpacker&&) noexcept;
    TextUnpacker(const TextUnpacker&) = delete;
    TextUnpacker& operator=(const TextUnpacker&) = delete;

private:
    friend class PackedText;
    struct Context;
    std::unique_ptr<Context> context_;
};

}  // namespace pixmorf
