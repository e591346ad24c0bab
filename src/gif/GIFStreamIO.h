// Byte-level reading and writing of GIF blocks on a TStream: exact reads that fail with
// "Premature end of data", single-byte reads that may find the end, and little-endian fields.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "platform/Stream.h"

namespace varnel {

// Reads exactly count bytes; fewer raise GIFException "Premature end of data".
void ReadExact(TStream& stream, void* buffer, int64_t count);
// One byte, or nothing at the end of the stream.
std::optional<uint8_t> ReadByteOrEnd(TStream& stream);
void WriteByte(TStream& stream, uint8_t value);
void WriteBytes(TStream& stream, std::span<const uint8_t> bytes);
// Moves the stream back by count bytes (to re-read a byte that was peeked at).
void StepBack(TStream& stream, int64_t count = 1);

constexpr uint16_t GetLE16(std::span<const uint8_t> bytes, size_t offset) {
    return static_cast<uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}
constexpr void PutLE16(std::span<uint8_t> bytes, size_t offset, uint16_t value) {
    bytes[offset] = static_cast<uint8_t>(value);
    bytes[offset + 1] = static_cast<uint8_t>(value >> 8);
}

}  // namespace varnel
