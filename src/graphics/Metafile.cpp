/*
 * Holds a parsed metafile with a drawing size that can be changed apart from it, and plays the
 * records onto a canvas through a pixel buffer. Loading replaces data and size together; drawing
 * reads the visible pixels, plays over them and writes them back. With no data, drawing and saving
 * do nothing.
 */
#include "graphics/Metafile.h"

#include "graphics/IconSurface.h"
#include "graphics/MetafilePlayer.h"
#include "graphics/MetafileRecords.h"
#include "platform/Exceptions.h"

namespace varnel {

VARNEL_DEFINE_GRAPHIC_CLASS(TMetafile, &TGraphic::StaticClass())

TMetafile::TMetafile() = default;
TMetafile::~TMetafile() = default;

void TMetafile::LoadFromStream(TStream& stream) {
    // Parsed into a local first, so an exception leaves the members untouched.
    auto data = std::make_shared<TMetafileData>(ParseMetafile(stream.ReadRemaining()));
    width_ = data->Width;
    height_ = data->Height;
    data_ = std::move(data);
    Changed(this);
}

void TMetafile::SaveToStream(TStream& stream) {
    if (data_ != nullptr) stream.WriteBuffer(data_->Bytes);
}

bool TMetafile::Enhanced() const { return data_ != nullptr && data_->Kind == TMetafileKind::Enhanced; }

void TMetafile::Draw(TCanvas& canvas, const TRect& rect) {
    if (data_ == nullptr || rect.IsEmpty()) return;
    const TRect area = VisiblePart(canvas, rect);
    if (area.IsEmpty()) return;
    std::vector<uint32_t> pixels = ReadSurface(canvas, area);
    // The target is relative to the buffer and may reach outside it: rect.Left 10 with area.Left
    // 30 gives -20, which keeps the scale of a partly hidden picture.
    const TRect target{rect.Left - area.Left, rect.Top - area.Top, rect.Right - area.Left, rect.Bottom - area.Top};
    PlayMetafile(*data_, pixels, area.Width(), area.Height(), target, DecodeContext());
    WriteSurface(canvas, area, pixels);
}

void TMetafile::SetWidth(int32_t value) {
    if (value == width_) return;
    width_ = value;
    Changed(this);
}

void TMetafile::SetHeight(int32_t value) {
    if (value == height_) return;
    height_ = value;
    Changed(this);
}

}  // namespace varnel
