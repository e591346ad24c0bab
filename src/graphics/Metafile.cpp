#include "graphics/Metafile.h"

#include "platform/Exceptions.h"

namespace varnel {

VARNEL_DEFINE_GRAPHIC_CLASS(TMetafile, &TGraphic::StaticClass())

namespace {

uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<uint32_t>(b[at]) | (static_cast<uint32_t>(b[at + 1]) << 8) |
           (static_cast<uint32_t>(b[at + 2]) << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
uint16_t U16(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }

}  // namespace

void TMetafile::LoadFromStream(TStream& stream) {
    std::vector<uint8_t> bytes = stream.ReadRemaining();
    if (bytes.size() >= 44 && U32(bytes, 40) == 0x464D4520) {  // " EMF"
        const auto frameLeft = static_cast<int32_t>(U32(bytes, 24)), frameTop = static_cast<int32_t>(U32(bytes, 28));
        const auto frameRight = static_cast<int32_t>(U32(bytes, 32)), frameBottom = static_cast<int32_t>(U32(bytes, 36));
        // Frame in 0.01 mm; 96 pixels per inch.
        width_ = MulDiv(frameRight - frameLeft, 96, 2540);
        height_ = MulDiv(frameBottom - frameTop, 96, 2540);
    } else if (bytes.size() >= 22 && U32(bytes, 0) == 0x9AC6CDD7) {
        uint16_t checksum = 0;
        for (size_t i = 0; i < 20; i += 2) checksum ^= U16(bytes, i);
        if (checksum != U16(bytes, 20)) throw EInvalidGraphic(SInvalidMetafile);
        const auto left = static_cast<int16_t>(U16(bytes, 6)), top = static_cast<int16_t>(U16(bytes, 8));
        const auto right = static_cast<int16_t>(U16(bytes, 10)), bottom = static_cast<int16_t>(U16(bytes, 12));
        int32_t inch = U16(bytes, 14);
        if (inch == 0) inch = 96;
        width_ = MulDiv(right - left, 96, inch);
        height_ = MulDiv(bottom - top, 96, inch);
    } else {
        throw EInvalidGraphic(SInvalidMetafile);
    }
    data_ = std::move(bytes);
    Changed(this);
}

void TMetafile::SaveToStream(TStream& stream) { stream.WriteBuffer(data_); }

void TMetafile::Draw(TCanvas&, const TRect&) {}

void TMetafile::SetWidth(int32_t value) { width_ = value; }
void TMetafile::SetHeight(int32_t value) { height_ = value; }

}  // namespace varnel
