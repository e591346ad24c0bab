// TTIFFHandle, one open libtiff handle over bytes in memory: read from a span, or written into a
// growing buffer. Errors and warnings go to handlers of this handle alone, so that pictures decode
// in parallel; ETIFF carries the library's own text of what went wrong.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/Exceptions.h"

typedef struct tiff TIFF;

namespace varnel {

VARNEL_DECLARE_EXCEPTION(ETIFF, EInvalidGraphic);

inline constexpr const char* SInvalidTIFF = "TIFF image is not valid (%s)";
inline constexpr const char* STIFFWriteFailed = "The TIFF file could not be written (%s)";

class TTIFFHandle {
public:
    // Opens the bytes for reading; a single allocation of the library is held to maxAllocation
    // bytes. Raises ETIFF with the library's reason when the header cannot be read.
    TTIFFHandle(std::span<const uint8_t> bytes, int64_t maxAllocation);
    // Opens an empty buffer for writing a little-endian file.
    TTIFFHandle();
    ~TTIFFHandle();
    TTIFFHandle(const TTIFFHandle&) = delete;
    TTIFFHandle& operator=(const TTIFFHandle&) = delete;

    TIFF* Get() const { return tiff_; }
    // The first error the library reported since the last call (its text, or what is given
    // when it said nothing), and forgets it.
    std::string TakeError(const char* fallback);
    // Raises ETIFF with the format's message around TakeError(what).
    [[noreturn]] void Fail(const char* what);
    // Writing: flushes the file and closes it; the written bytes. Raises ETIFF on failure.
    std::vector<uint8_t> Finish();

    // For the library's callbacks.
    struct TState {
        std::span<const uint8_t> Input;
        std::vector<uint8_t> Output;
        uint64_t Position = 0;
        bool Writing = false;
        bool OutOfMemory = false;
        std::string FirstError;
    };

private:
    void Open(const char* mode, int64_t maxAllocation);

    TState state_;
    TIFF* tiff_ = nullptr;
};

}  // namespace varnel
