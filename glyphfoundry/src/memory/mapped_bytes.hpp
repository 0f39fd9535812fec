#pragma once
// Bytes in pages mapped for them alone. Heap memory mostly stays with the
// process when it is freed; these pages go back to the system the moment the
// bytes go. A page takes memory only once it is first written.
#include <cstddef>

namespace glyph {

class MappedBytes {
public:
    MappedBytes() = default;
    // `size` bytes, read as zeros until written. Stops with std::bad_alloc
    // when the system refuses them.
    explicit MappedBytes(std::size_t size);
    ~MappedBytes();
    MappedBytes(MappedBytes&& other) noexcept;
    MappedBytes& operator=(MappedBytes&& other) noexcept;
    MappedBytes(const MappedBytes&) = delete;
    MappedBytes& operator=(const MappedBytes&) = delete;

    char* data() const { return bytes_; }
    std::size_t size() const { return size_; }

private:
    char* bytes_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace glyph
