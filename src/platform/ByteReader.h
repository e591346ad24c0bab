// The one way Varnel reads untrusted bytes: a bounds-checked view with little- and big-endian
// accessors. A read that does not lie inside the bytes gives 0 (or an empty view), so parsers
// ask Has() first where the difference matters and never index raw file bytes themselves.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>

namespace varnel {

class TByteReader {
public:
    TByteReader() = default;
    explicit TByteReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

    size_t Size() const { return bytes_.size(); }
    std::span<const uint8_t> Span() const { return bytes_; }
    // True when [offset, offset + count) lies inside the bytes; computed without overflow.
    bool Has(uint64_t offset, uint64_t count) const {
        return offset <= bytes_.size() && count <= bytes_.size() - offset;
    }
    // The sub-range, or an empty view when it does not lie inside.
    TByteReader Sub(uint64_t offset, uint64_t count) const {
        return Has(offset, count) ? TByteReader(bytes_.subspan(offset, count)) : TByteReader();
    }
    TByteReader From(uint64_t offset) const {
        return offset <= bytes_.size() ? TByteReader(bytes_.subspan(offset)) : TByteReader();
    }

    uint8_t U8(uint64_t at) const { return Has(at, 1) ? bytes_[at] : 0; }

    // Little-endian.
    uint16_t U16(uint64_t at) const {
        return Has(at, 2) ? static_cast<uint16_t>(bytes_[at] | (bytes_[at + 1] << 8)) : 0;
    }
    int16_t S16(uint64_t at) const { return static_cast<int16_t>(U16(at)); }
    uint32_t U32(uint64_t at) const {
        if (!Has(at, 4)) return 0;
        return static_cast<uint32_t>(bytes_[at]) | (static_cast<uint32_t>(bytes_[at + 1]) << 8) |
               (static_cast<uint32_t>(bytes_[at + 2]) << 16) | (static_cast<uint32_t>(bytes_[at + 3]) << 24);
    }
    int32_t S32(uint64_t at) const { return static_cast<int32_t>(U32(at)); }
    float F32(uint64_t at) const { return std::bit_cast<float>(U32(at)); }

    // Big-endian (network order), as PNG and JPEG store their fields.
    uint16_t U16BE(uint64_t at) const {
        return Has(at, 2) ? static_cast<uint16_t>((bytes_[at] << 8) | bytes_[at + 1]) : 0;
    }
    uint32_t U32BE(uint64_t at) const {
        if (!Has(at, 4)) return 0;
        return (static_cast<uint32_t>(bytes_[at]) << 24) | (static_cast<uint32_t>(bytes_[at + 1]) << 16) |
               (static_cast<uint32_t>(bytes_[at + 2]) << 8) | static_cast<uint32_t>(bytes_[at + 3]);
    }

private:
    std::span<const uint8_t> bytes_;
};

}  // namespace varnel
