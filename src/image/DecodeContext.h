// TDecodeContext, what travels with each decode instead of process-wide codec state: the
// limits a picture must keep (pixels, memory, frames), where warnings go, and the depth of the
// display that the pictures are for.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/ImageLimits.h"

namespace varnel {

// Problems that do not stop reading (a picture that ends early, a damaged optional chunk):
// the texts say what a user can understand.
class IWarningSink {
public:
    virtual ~IWarningSink() = default;
    virtual void Warning(const std::string& text) = 0;
};

// Collects the warnings of one file, each text once, in the order they came.
class TWarningList : public IWarningSink {
public:
    void Warning(const std::string& text) override;
    const std::vector<std::string>& Texts() const { return texts_; }
    void Clear() { texts_.clear(); }

private:
    std::vector<std::string> texts_;
};

struct TDecodeLimits {
    // Pixels of one picture (of its canvas, and of each of its frames).
    int64_t MaxPixels = kMaxImageDimension * kMaxImageDimension;
    // Bytes of one picture's pixel storage.
    int64_t MaxBytes = kMaxPixelStorageBytes;
    // Frames of one animation.
    int64_t MaxFrames = 1'000'000;
    // Bytes of all frames of one animation together.
    int64_t MaxFrameBytesTotal = kMaxGIFFrameBytesTotal;
    // Drawing work of one play of a metafile (see kMaxMetafileDrawingWork).
    int64_t MaxDrawingWork = kMaxMetafileDrawingWork;
};

inline constexpr const char* STooManyPixels = "The picture has %lld × %lld pixels, more than the limit of %lld";
inline constexpr const char* STooManyFrames = "The picture has more frames than the limit of %lld";
// Raised by a decode that gave up because the run it belongs to was stopped: the file counts
// as never started, so its text is never shown.
VARNEL_DECLARE_EXCEPTION(EDecodeStopped, Exception);
inline constexpr const char* SDecodeStopped = "The run was stopped";
// The warning of a reader that met data it could not make sense of and read on.
inline constexpr const char* SPictureDamaged = "the picture's data is damaged in places";

class TImagePixels;
struct TRowStream;

struct TPictureSize {
    int32_t Width = 0;
    int32_t Height = 0;
    friend bool operator==(const TPictureSize&, const TPictureSize&) = default;
};

class TDecodeContext {
public:
    TDecodeLimits Limits;
    // Borrowed; null drops the warnings.
    IWarningSink* Warnings = nullptr;
    // The depth of the display the pictures are shown on: 32, or 8 and below for the
    // low-colour paths.
    int DisplayBitsPerPixel = 32;
    // Borrowed; set once the run this decode belongs to is asked to stop, so that long work
    // (metafile playback) gives up between steps. Null: never stopped.
    const std::atomic<bool>* Stop = nullptr;
    // Set by a run that resizes its pictures: the size its steps will make of a picture that
    // a reader finds to be width × height in its file, as it is stored (before any turn the
    // file asks for). A reader that can give a picture smaller at little cost (a JPEG's scaled
    // transform), draw it at any size (a metafile) or choose among sizes (an icon) may read it
    // nearer that size; the steps resize whatever it gives. Unset: pictures keep their size.
    std::function<TPictureSize(int32_t width, int32_t height)> TargetSize;
    // For a reader that can decode at a fraction of the stored size: the coarsest of 1/2, 1/4
    // and 1/8 (its denominator) that still gives at least twice the size the steps will make of
    // a width × height picture, so that the resampling after it has detail to spare; 1 without
    // TargetSize or when none is that coarse. The file may ask to be turned, which the reader
    // does not know yet: the size is reckoned for both ways and the larger need kept.
    int ShrinkDenominatorForSteps(int32_t width, int32_t height) const;
    // Set by a run whose steps resize the picture before anything else needs its pixels: a
    // reader that decodes row by row may offer its rows here (image/RowStream.h) instead of
    // keeping the whole picture. True: the rows were taken, and resized holds the pixels the
    // steps make of them. False: the steps cannot take this picture as rows (it must be
    // turned first, or keeps its size), nothing was decoded, and the reader reads as usual.
    std::function<bool(const TRowStream& rows, const TDecodeContext& context, TImagePixels& resized)> ResizeRows;
    // Threads the work on one picture may use (resizing splits a large one across them).
    int Threads = 1;

    bool LowColorDisplay() const { return DisplayBitsPerPixel <= 8; }
    bool StopRequested() const { return Stop != nullptr && Stop->load(std::memory_order_relaxed); }
    void Warn(const std::string& text) const;
    // The check of a header, ahead of the allocation: raises EOutOfResources "Out of system
    // resources" beyond the storage limits and past MaxBytes, and EOutOfResources with
    // STooManyPixels past MaxPixels.
    void ValidateImageSize(int64_t width, int64_t height, int64_t bitsPerPixel) const;
    // Just before the pixels of a picture are allocated: the same check, then the bytes (rows
    // padded as a bitmap keeps them) are reserved from the run's memory budget, which may wait
    // or refuse (platform/ImageMemory.h); their number.
    int64_t CheckImageSize(int64_t width, int64_t height, int64_t bitsPerPixel) const;
    // The same check, as a yes or no.
    bool ImageSizeAllowed(int64_t width, int64_t height, int64_t bitsPerPixel) const;
    // MaxPixels alone, for a canvas that is not allocated at once (an animation's logical
    // screen): EOutOfResources with STooManyPixels past it.
    void CheckPixelCount(int64_t width, int64_t height) const;
    // Before frame number `frames` is read: EOutOfResources with STooManyFrames past MaxFrames.
    void CheckFrameCount(int64_t frames) const;
    // The pixel bytes of all frames of an animation together: EOutOfResources "Out of system
    // resources" past MaxFrameBytesTotal.
    void CheckFrameBytesTotal(int64_t bytes) const;

    // The context of a decode that nobody configured: the default limits, no warnings, the
    // standard display.
    static const TDecodeContext& Default();
};

// The stop request of the conversion this thread works on, for the row loops deep in the
// codecs and the colour engine that are handed no context: for the life of the scope, PollStop
// on this thread follows the context's Stop flag.
class TStopScope {
public:
    // asked, when set, is looked at too: a stop request not yet latched into the flag.
    explicit TStopScope(const TDecodeContext& context, std::function<bool()> asked = {});
    ~TStopScope();
    TStopScope(const TStopScope&) = delete;
    TStopScope& operator=(const TStopScope&) = delete;

    bool StopRequested() const;

private:
    const std::atomic<bool>* flag_;
    std::function<bool()> asked_;
    const TStopScope* previous_;
};

// Raises EDecodeStopped once the conversion in hand on this thread was asked to stop. One
// relaxed load, so that loops call it on every row or chunk; the progress notifications of the
// graphic classes pass through it.
void PollStop();
// The same as a yes or no, for callbacks that may not throw (a library's progress hook).
bool StopPolled();

}  // namespace varnel
