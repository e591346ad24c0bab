// TIcon, a source-only graphic for icon files (.ico): the icon directory and its images.
#pragma once

#include <cstdint>
#include <vector>

#include "graphics/Graphic.h"

namespace varnel {

class TIcon : public TGraphic {
    VARNEL_GRAPHIC_CLASS(TIcon)

public:
    TIcon() = default;

    void Draw(TCanvas& canvas, const TRect& rect) override;
    bool Empty() const override { return data_.empty(); }
    int32_t Width() const override { return width_; }
    int32_t Height() const override { return height_; }
    void SetWidth(int32_t value) override;
    void SetHeight(int32_t value) override;
    // Reads the rest of the stream; a directory type above 1 raises "Icon image is not valid".
    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) override;

private:
    std::vector<uint8_t> data_;
    int32_t width_ = 0;
    int32_t height_ = 0;
};

}  // namespace varnel
