// TJPEGDecompressor and TJPEGCompressor: one library decompressor or compressor each, over
// bytes in memory, destroyed with its buffers on every path. Each call raises EJPEG when the
// library meets a fatal error, and passes on an exception thrown by the progress callback.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "graphics/JPEGGuard.h"
#include "image/DecodeContext.h"

namespace varnel {

// Hears the library's progress while it works, in percent (0 to 100). An exception it throws
// stops the library and leaves the running call.
using TJPEGProgressCallback = std::function<void(int percent)>;

// Hears, inside StartDecompress, how many bytes the library's image-sized buffers will take
// (its whole-image coefficient and sample arrays), once the library has checked the header
// against the output asked for and before it allocates them. An exception it throws stops the
// library and leaves StartDecompress.
using TJPEGAllocationCheck = std::function<void(uint64_t arrayBytes)>;

struct TJPEGCallState;

class TJPEGDecompressor {
public:
    // Reads the bytes, which must outlive the decompressor. No bytes at all is the library's
    // "empty input" error; bytes that end early are followed by an end-of-image marker.
    explicit TJPEGDecompressor(std::span<const uint8_t> data);
    ~TJPEGDecompressor();
    TJPEGDecompressor(const TJPEGDecompressor&) = delete;
    TJPEGDecompressor& operator=(const TJPEGDecompressor&) = delete;

    jpeg_decompress_struct& Info();
    void SetProgress(TJPEGProgressCallback callback);
    void SetAllocationCheck(TJPEGAllocationCheck check);
    // The check that decodes under a context use: the library's whole-image buffers within the
    // context's limits (EOutOfResources "Out of system resources" past them), the output of
    // outputBitsPerPixel bits checked as the picture it becomes, and the buffers' bytes reserved.
    void CheckAllocationsAgainst(const TDecodeContext& context, int outputBitsPerPixel);

    // Reads the header up to the first scan (an image is required).
    void ReadHeader();
    bool HasMultipleScans();
    void CalcOutputDimensions();
    void StartDecompress();
    uint32_t ReadScanlines(JSAMPARRAY rows, uint32_t maxLines);
    // One step of input in buffered-image mode: JPEG_REACHED_SOS, JPEG_REACHED_EOI,
    // JPEG_ROW_COMPLETED or JPEG_SCAN_COMPLETED.
    int ConsumeInput();
    void StartOutput(int scanNumber);
    void FinishOutput();
    void FinishDecompress();

    // What the library's warnings said so far: the data ended before the image did (the rest
    // is decoded as if its coefficients were zero), and, apart from what follows from that
    // end, the compressed data was corrupt in places.
    bool EndedEarly() const;
    bool DataDamaged() const;

    // The library-side state that the source manager and progress callback reach.
    struct TState;

private:
    void Check(int ok);
    std::unique_ptr<TState> state_;
};

class TJPEGCompressor {
public:
    // Appends the compressed bytes to output, which must outlive the compressor.
    explicit TJPEGCompressor(std::vector<uint8_t>& output);
    ~TJPEGCompressor();
    TJPEGCompressor(const TJPEGCompressor&) = delete;
    TJPEGCompressor& operator=(const TJPEGCompressor&) = delete;

    jpeg_compress_struct& Info();
    void SetProgress(TJPEGProgressCallback callback);

    void SetDefaults();
    void SetQuality(int quality, bool forceBaseline);
    void SetColorSpace(J_COLOR_SPACE colorSpace);
    void SimpleProgression();
    void StartCompress(bool writeAllTables);
    uint32_t WriteScanlines(JSAMPARRAY rows, uint32_t count);
    void FinishCompress();

    // The library-side state that the destination manager and progress callback reach.
    struct TState;

private:
    void Check(int ok);
    std::unique_ptr<TState> state_;
};

}  // namespace varnel
