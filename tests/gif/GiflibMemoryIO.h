// Reading and writing GIF files in memory through giflib's callback interface, for the tests
// and benchmarks that run giflib beside our codec.
#pragma once

#include <gif_lib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace varnel::test {

// What giflib reads: the bytes and how far it has come.
struct GiflibMemoryReader {
    const std::vector<uint8_t>* Data;
    size_t Position = 0;
};

// Input function for DGifOpen with a GiflibMemoryReader as user data.
inline int GiflibReadMemory(GifFileType* gif, GifByteType* buffer, int count) {
    auto* reader = static_cast<GiflibMemoryReader*>(gif->UserData);
    const size_t n = std::min(static_cast<size_t>(count), reader->Data->size() - reader->Position);
    std::memcpy(buffer, reader->Data->data() + reader->Position, n);
    reader->Position += n;
    return static_cast<int>(n);
}

// Output function for EGifOpen with a std::vector<uint8_t> as user data.
inline int GiflibWriteMemory(GifFileType* gif, const GifByteType* buffer, int count) {
    auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
    out->insert(out->end(), buffer, buffer + count);
    return count;
}

}  // namespace varnel::test
