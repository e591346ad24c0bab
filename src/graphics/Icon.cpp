#include "graphics/Icon.h"

#include "platform/Exceptions.h"

namespace varnel {

VARNEL_DEFINE_GRAPHIC_CLASS(TIcon, &TGraphic::StaticClass())

void TIcon::LoadFromStream(TStream& stream) {
    std::vector<uint8_t> bytes = stream.ReadRemaining();
    if (bytes.size() < 6) throw EReadError(SReadError);
    const uint16_t type = static_cast<uint16_t>(bytes[2] | (bytes[3] << 8));
    if (type > 1) throw EInvalidGraphic(SInvalidIcon);
    data_ = std::move(bytes);
    // The image chosen for display is picked once the icon images are decoded.
    width_ = data_.size() >= 8 ? (data_[6] == 0 ? 256 : data_[6]) : 0;
    height_ = data_.size() >= 8 ? (data_[7] == 0 ? 256 : data_[7]) : 0;
    Changed(this);
}

void TIcon::SaveToStream(TStream& stream) { stream.WriteBuffer(data_); }

void TIcon::Draw(TCanvas&, const TRect&) {}

void TIcon::SetWidth(int32_t) { throw EInvalidGraphicOperation("Cannot change the size of an icon"); }
void TIcon::SetHeight(int32_t) { throw EInvalidGraphicOperation("Cannot change the size of an icon"); }

}  // namespace varnel
