#include "mapped_bytes.hpp"

#include <sys/mman.h>

#include <new>
#include <utility>

namespace glyph {

MappedBytes::MappedBytes(std::size_t size) : size_(size) {
    if (size == 0) return;
    void* mapped = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) throw std::bad_alloc();
    bytes_ = static_cast<char*>(mapped);
}

MappedBytes::~MappedBytes() {
    if (bytes_ != nullptr) ::munmap(bytes_, size_);
}

MappedBytes::MappedBytes(MappedBytes&& other) noexcept
    : bytes_(std::exchange(other.bytes_, nullptr)), size_(std::exchange(other.size_, 0)) {}

MappedBytes& MappedBytes::operator=(MappedBytes&& other) noexcept {
    MappedBytes taken(std::move(other));
    std::swap(bytes_, taken.bytes_);
    std::swap(size_, taken.size_);
    return *this;
}

}  // namespace glyph
