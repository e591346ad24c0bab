// TMetafile, a source-only graphic for enhanced metafiles (.emf) and placeable Windows
// metafiles (.wmf): recognised and sized from their headers, played into a rectangle.
#pragma once

#include <cstdint>
#include <vector>

#include "graphics/Graphic.h"

namespace varnel {

class TMetafile : public TGraphic {
    VARNEL_GRAPHIC_CLASS(TMetafile)

public:
    TMetafile() = default;

    void Draw(TCanvas& canvas, const TRect& rect) override;
    bool Empty() const override { return data_.empty(); }
    int32_t Width() const override { return width_; }
    int32_t Height() const override { return height_; }
    void SetWidth(int32_t value) override;
    void SetHeight(int32_t value) override;
    // Anything but an enhanced or placeable metafile raises "Metafile is not valid".
    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) override;

private:
    std::vector<uint8_t> data_;
    int32_t width_ = 0;
    int32_t height_ = 0;
};

}  // namespace varnel
