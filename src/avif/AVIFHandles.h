// The owners of libavif's decoder, encoder, image and byte block, and the turn of a libavif
// result into EAVIF, so that nothing the library made outlives the call whatever path it
// leaves by.
#pragma once

#include <avif/avif.h>

#include <memory>

namespace varnel {

struct TAvifDeleter {
    void operator()(avifDecoder* p) const { avifDecoderDestroy(p); }
    void operator()(avifEncoder* p) const { avifEncoderDestroy(p); }
    void operator()(avifImage* p) const { avifImageDestroy(p); }
};

template <class T>
using TAvifPtr = std::unique_ptr<T, TAvifDeleter>;

// The bytes an encoder wrote, freed with the owner.
class TAvifBytes {
public:
    TAvifBytes() = default;
    TAvifBytes(const TAvifBytes&) = delete;
    TAvifBytes& operator=(const TAvifBytes&) = delete;
    ~TAvifBytes() { avifRWDataFree(&data_); }
    avifRWData* Get() { return &data_; }
    const avifRWData& Data() const { return data_; }

private:
    avifRWData data_ = AVIF_DATA_EMPTY;
};

// Raises EAVIF with the message (a format of one %s) and the library's text for a failed
// result: its diagnostic when it left one, else the result's name.
void CheckAvif(avifResult result, const avifDiagnostics* diagnostics, const char* message);

}  // namespace varnel
