/*
 * Shows one image of an icon file and keeps the file's bytes beside it. LoadFromStream reads the
 * directory, picks an entry and decodes it; Draw and MaskBitmap then work from the decoded image,
 * SaveToStream from the bytes. Before a first load, drawing and saving do nothing and there is no
 * mask.
 */
#include "graphics/Icon.h"

#include <algorithm>

#include "graphics/Bitmap.h"
#include "graphics/IconSurface.h"
#include "platform/Exceptions.h"

namespace varnel {

VARNEL_DEFINE_GRAPHIC_CLASS(TIcon, &TGraphic::StaticClass())

void TIcon::LoadFromStream(TStream& stream) {
    std::vector<uint8_t> bytes = stream.ReadRemaining();
    const std::vector<TIconEntry> entries = ReadIconDirectory(bytes);
    const TDecodeContext& context = DecodeContext();
    const int chosen = ChooseIconEntry(entries, context.DisplayBitsPerPixel);
    // Negative when no entry is usable.
    if (chosen < 0) throw EInvalidGraphic(SInvalidIcon);
    TIconImage image = DecodeIconEntry(bytes, entries[chosen], context);
    // Reading, choosing and decoding worked on locals, so a throw above leaves the old icon whole.
    data_ = std::move(bytes);
    image_ = std::move(image);
    chosen_ = chosen;
    Changed(this);
}

void TIcon::SaveToStream(TStream& stream) {
    if (!data_.empty()) stream.WriteBuffer(data_.data(), static_cast<int64_t>(data_.size()));
}

void TIcon::Draw(TCanvas& canvas, const TRect& rect) {
    if (image_.Empty()) return;
    // The far edges are added in 64 bits and capped: Left 2147483640 plus width 32 gives
    // INT32_MAX, not a negative edge.
    const TRect target{rect.Left, rect.Top, static_cast<int32_t>(std::min<int64_t>(int64_t{rect.Left} + image_.Width, INT32_MAX)),
                       static_cast<int32_t>(std::min<int64_t>(int64_t{rect.Top} + image_.Height, INT32_MAX))};
    const TRect area = VisiblePart(canvas, target);
    if (area.IsEmpty()) return;
    std::vector<uint32_t> surface = ReadSurface(canvas, area);
    for (int32_t y = area.Top; y < area.Bottom; ++y) {
        // Counted from the rectangle's corner, not the visible area's: with Left at -5 and the
        // area starting at 0, the first column drawn is 5.
        const int32_t iy = y - rect.Top;
        for (int32_t x = area.Left; x < area.Right; ++x) {
            const int32_t ix = x - rect.Left;
            const size_t i = static_cast<size_t>(iy) * image_.Width + ix;
            uint32_t& d = surface[static_cast<size_t>(y - area.Top) * area.Width() + (x - area.Left)];
            const uint32_t p = image_.Pixels[i];
            if (image_.AlphaUsed) {
                const uint32_t a = p >> 24;
                uint32_t out = 0;
                for (int shift = 0; shift < 24; shift += 8) {
                    const uint32_t s = (p >> shift) & 0xFF, t = (d >> shift) & 0xFF;
                    // Rounded blend: s 200 over t 100 at alpha 128 gives (25600 + 12700 + 127) /
                    // 255 = 150.
                    out |= ((s * a + t * (255 - a) + 127) / 255) << shift;
                }
                d = out;
            } else {
                // Mask 0 replaces the surface with the pixel. Mask 1 XORs them, so black leaves
                // the surface as it is and white inverts it.
                d = ((image_.AndMask[i] ? d : 0) ^ p) & 0xFFFFFF;
            }
        }
    }
    WriteSurface(canvas, area, surface);
}

std::unique_ptr<TBitmap> TIcon::MaskBitmap() const {
    if (image_.Empty()) return nullptr;
    auto image = std::make_shared<TBitmapImage>();
    TPixelStorage& s = image->Storage;
    s.ColorTable() = {TRGBQuad{0, 0, 0, 0}, TRGBQuad{255, 255, 255, 0}};
    s.Allocate(image_.Width, image_.Height, 1);
    for (int32_t y = 0; y < image_.Height; ++y) {
        uint8_t* row = s.Row(y);
        for (int32_t x = 0; x < image_.Width; ++x)
            if (image_.Transparent(x, y)) row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
    }
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetImage(std::move(image));
    return bitmap;
}

void TIcon::SetWidth(int32_t) { throw EInvalidGraphicOperation("Cannot change the size of an icon"); }
void TIcon::SetHeight(int32_t) { throw EInvalidGraphicOperation("Cannot change the size of an icon"); }

}  // namespace varnel
