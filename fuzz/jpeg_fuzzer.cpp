// Loads arbitrary bytes as a JPEG file and decodes them, at full depth and through the 8-bit
// quantizer scan by scan, then compresses the result again; then reads them as the format's
// reader does for a resize, once resampling its rows as they come and once from the whole
// picture, which must give the same pixels and the same error. "JPEG error #n" and the refusal
// of images beyond 4 Mi pixels are expected outcomes; crashes, hangs, leaks, sanitizer reports
// and a difference between the two resizes are findings.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "FuzzLimits.h"
#include "graphics/Bitmap.h"
#include "graphics/JPEGImage.h"
#include "platform/Exceptions.h"
#include "graphics/JPEGFormat.h"
#include "platform/Stream.h"
#include "resize/ResizeStep.h"

namespace {

void Decode(const std::vector<uint8_t>& bytes, bool lowColour) {
    static const varnel::TDecodeContext context = varnel::fuzz::FuzzContext(int64_t{4} << 20);
    varnel::TMemoryStream in(bytes);
    varnel::TJPEGImage image;
    image.SetDecodeContext(&context);
    try {
        image.LoadFromStream(in);
        if (lowColour) {
            image.SetDecodeDepth(varnel::TJPEGDecodeDepth::Bits8);
            image.SetProgressiveDisplay(true);
            image.SetDecodeScale(varnel::TJPEGDecodeScale::Half);
        }
        image.Bitmap();
        // Compress what was decoded: a bitmap copy of it, never the original bytes.
        varnel::TJPEGImage again;
        again.Assign(&image.Bitmap());
        varnel::TMemoryStream out;
        again.SaveToStream(out);
    } catch (const varnel::Exception&) {
    }
}

struct TResized {
    varnel::TImagePixels Pixels;
    std::string Error;
};

TResized Resized(const std::vector<uint8_t>& bytes, const varnel::TFormatOptions& options, int threads,
                 bool whileReading) {
    // Pictures and resized pictures of at most 512 × 512 pixels: a few bytes may claim a picture
    // thousands of pixels wide that the requests enlarge five times over, seconds a unit under
    // the coverage counters; the decodes above take the larger ones.
    varnel::TDecodeContext context = varnel::fuzz::FuzzContext(int64_t{1} << 18);
    context.Threads = threads;
    context.TargetSize = varnel::ResizeTargetHint(options);
    if (whileReading) context.ResizeRows = varnel::ResizeWhileReading(options);
    TResized result;
    try {
        varnel::TMemoryStream in(bytes);
        varnel::TImage picture = varnel::JPEGFormat().Read(in, context);
        varnel::ResizeAsAsked(picture, options, context);
        result.Pixels = picture.FirstFrame(context).Pixels;
    } catch (const varnel::Exception& error) {
        result.Error = error.Message();
    }
    return result;
}

bool IsLimitRefusal(const std::string& error) { return error.find("more than the limit") != std::string::npos; }

void CompareResizes(const std::vector<uint8_t>& bytes) {
    // The request, filter and threads from the input's length, so that the file stays a file.
    const char* const requests[] = {"37x29", "33%", "x101", "150%"};
    varnel::TFormatOptions options;
    options.Set("resize", requests[bytes.size() % 4]);
    options.Set("filter", bytes.size() / 4 % 2 != 0 ? "mitchell" : "lanczos3");
    options.Set("no-auto-orient", "true");
    const int threads = 1 + static_cast<int>(bytes.size() / 8 % 3);
    const TResized whole = Resized(bytes, options, threads, false);
    const TResized rows = Resized(bytes, options, threads, true);
    // Both fail alike, except that resizing as the rows come checks the size it makes before it
    // decodes, and the whole picture only after: a damaged file that would also be made too
    // large fails with the limit's refusal in one and the damage in the other.
    const bool limitInEither = IsLimitRefusal(rows.Error) || IsLimitRefusal(whole.Error);
    if (rows.Error.empty() != whole.Error.empty()) std::abort();
    if (rows.Error != whole.Error && !limitInEither) std::abort();
    const varnel::TImagePixels& a = whole.Pixels;
    const varnel::TImagePixels& b = rows.Pixels;
    if (a.Width() != b.Width() || a.Height() != b.Height() || a.Layout() != b.Layout()) std::abort();
    for (int32_t y = 0; y < a.Height(); ++y)
        if (!std::equal(a.Row(y).begin(), a.Row(y).end(), b.Row(y).begin())) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> bytes(data, data + size);
    Decode(bytes, false);
    Decode(bytes, true);
    CompareResizes(bytes);
    return 0;
}
