// A fixed-size block of zeroed bytes for whole-image pixel data. Its memory comes from calloc,
// which hands out a large block as fresh pages the system has already zeroed, so a new image
// costs no separate pass that writes zeros over it before the decoder writes its pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <span>
#include <utility>

#include "platform/LargePages.h"

namespace varnel {

class TPixelBuffer {
public:
    TPixelBuffer() = default;
    // count zero bytes; std::bad_alloc when the memory is not there.
    explicit TPixelBuffer(size_t count) : size_(count) {
        if (count == 0) return;
        data_ = static_cast<uint8_t*>(std::calloc(count, 1));
        if (data_ == nullptr) throw std::bad_alloc();
        PreferLargePages(data_, count);
    }
    TPixelBuffer(const TPixelBuffer& other) : TPixelBuffer() {
        if (other.size_ == 0) return;
        data_ = static_cast<uint8_t*>(std::malloc(other.size_));
        if (data_ == nullptr) throw std::bad_alloc();
        size_ = other.size_;
        std::memcpy(data_, other.data_, size_);
    }
    TPixelBuffer(TPixelBuffer&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}
    TPixelBuffer& operator=(TPixelBuffer other) noexcept {
        swap(other);
        return *this;
    }
    ~TPixelBuffer() { std::free(data_); }

    void swap(TPixelBuffer& other) noexcept {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
    }

    uint8_t* data() { return data_; }
    const uint8_t* data() const { return data_; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    uint8_t* begin() { return data_; }
    uint8_t* end() { return data_ + size_; }
    const uint8_t* begin() const { return data_; }
    const uint8_t* end() const { return data_ + size_; }
    uint8_t& operator[](size_t i) { return data_[i]; }
    const uint8_t& operator[](size_t i) const { return data_[i]; }
    operator std::span<uint8_t>() { return {data_, size_}; }
    operator std::span<const uint8_t>() const { return {data_, size_}; }

    friend bool operator==(const TPixelBuffer& a, const TPixelBuffer& b) {
        return a.size_ == b.size_ && (a.size_ == 0 || std::memcmp(a.data_, b.data_, a.size_) == 0);
    }

private:
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

}  // namespace varnel
