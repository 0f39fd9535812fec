/*
 * Owns one mapping from the platform layer and unmaps it in the destructor; a moved-from object
 * holds null and zero, so its destructor unmaps nothing.
 */
#include "mapped_bytes.hpp"

#include <new>
#include <utility>

#include "platform/memory.hpp"

namespace glyph {

MappedBytes::MappedBytes(std::size_t size) : size_(size) {
    // A zero size maps nothing, and leaves bytes_ null so nothing is unmapped later.
    if (size == 0) return;
    void* mapped = platform::map_pages(size);
    if (mapped == nullptr) throw std::bad_alloc();
    bytes_ = static_cast<char*>(mapped);
}

MappedBytes::~MappedBytes() {
    if (bytes_ != nullptr) platform::unmap_pages(bytes_, size_);
}

MappedBytes::MappedBytes(MappedBytes&& other) noexcept
    : bytes_(std::exchange(other.bytes_, nullptr)), size_(std::exchange(other.size_, 0)) {}

MappedBytes& MappedBytes::operator=(MappedBytes&& other) noexcept {
    // After the swaps, `taken` holds this object's old mapping and unmaps it when it goes out of
    // scope.
    MappedBytes taken(std::move(other));
    std::swap(bytes_, taken.bytes_);
    std::swap(size_, taken.size_);
    return *this;
}

}  // namespace glyph
