// Loads arbitrary bytes as a BMP file, refusing images of more than 2^16 pixels, and, when that
// succeeds, checks the writer against the reader: the file written back must load with the same
// size and pixels, both as kept file bytes and after a pixel change drops them. Small images are
// also converted and drawn with transparency. Codec errors are expected outcomes; crashes,
// hangs, sanitizer reports and broken round trips are findings.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "FuzzLimits.h"
#include "graphics/Bitmap.h"
#include "platform/Exceptions.h"
#include "platform/Stream.h"

namespace {

using namespace varnel;

std::vector<TColor> Pixels(TBitmap& bitmap) {
    const TPixelStorage& s = bitmap.Storage();
    std::vector<TColor> out(static_cast<size_t>(s.Width()) * static_cast<size_t>(s.Height()));
    for (int32_t y = 0; y < s.Height(); ++y)
        s.ReadColors(y, 0, s.Width(), out.data() + static_cast<size_t>(y) * static_cast<size_t>(s.Width()));
    return out;
}

void Reload(TBitmap& bitmap, TBitmap& copy) {
    TMemoryStream out;
    bitmap.SaveToStream(out);
    out.SetPosition(0);
    copy.LoadFromStream(out);
}

void Check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const TDecodeContext context = fuzz::FuzzContext(int64_t{1} << 16);
    TMemoryStream in(std::vector<uint8_t>(data, data + size));
    TBitmap bitmap;
    bitmap.SetDecodeContext(&context);
    try {
        bitmap.LoadFromStream(in);
    } catch (const Exception&) {
        return 0;
    }
    const TBitmapPixelFormat format = bitmap.PixelFormat();
    const std::vector<TColor> pixels = Pixels(bitmap);

    // Written back as read (kept bytes for RLE files), then with the decoded pixels.
    TBitmap again;
    Reload(bitmap, again);
    Check(again.Width() == bitmap.Width() && again.Height() == bitmap.Height());
    Check(again.PixelFormat() == format);
    Check(Pixels(again) == pixels);
    if (bitmap.Empty()) return 0;
    bitmap.ScanLine(0);
    TBitmap decoded;
    Reload(bitmap, decoded);
    Check(Pixels(decoded) == pixels);

    if (pixels.size() <= 4096) {
        TBitmap target;
        target.SetPixelFormat(TBitmapPixelFormat::px4Bit);
        target.SetSize(9, 7);
        bitmap.SetTransparent(true);
        target.Canvas().StretchDraw(Rect(8, -1, -3, 6), bitmap);
        bitmap.SetPixelFormat(TBitmapPixelFormat::px8Bit);
        bitmap.SetWidth(bitmap.Width() + 1);
        TBitmap converted;
        Reload(bitmap, converted);
        Check(converted.PixelFormat() == TBitmapPixelFormat::px8Bit);
    }
    return 0;
}
