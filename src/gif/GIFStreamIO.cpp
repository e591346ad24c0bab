/*
 * Funnels GIF block input and output through a few TStream calls, where a short read becomes
 * either a GIFException or an empty optional.
 */
#include "gif/GIFStreamIO.h"

#include "gif/GIFException.h"

namespace varnel {

void ReadExact(TStream& stream, void* buffer, int64_t count) {
    // Nothing is read and the buffer is not touched for a zero or negative count.
    if (count <= 0) return;
    if (stream.Read(buffer, count) != count) throw GIFException(sPrematureEnd);
}

std::optional<uint8_t> ReadByteOrEnd(TStream& stream) {
    uint8_t value = 0;
    if (stream.Read(&value, 1) != 1) return std::nullopt;
    return value;
}

void WriteByte(TStream& stream, uint8_t value) { stream.WriteBuffer(&value, 1); }

void WriteBytes(TStream& stream, std::span<const uint8_t> bytes) {
    if (!bytes.empty()) stream.WriteBuffer(bytes);
}

void StepBack(TStream& stream, int64_t count) { stream.Seek(-count, TSeekOrigin::soCurrent); }

}  // namespace varnel
