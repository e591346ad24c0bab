// TIcon, a source-only graphic for icon files (.ico): the icon directory and its images, of
// which the one that best fits a 32 × 32 icon at the display's depth is shown.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "graphics/Graphic.h"
#include "graphics/IconImage.h"

namespace varnel {

class TBitmap;

class TIcon : public TGraphic {
    VARNEL_GRAPHIC_CLASS(TIcon)

public:
    TIcon() = default;

    // Paints the chosen image unscaled at the rectangle's top-left corner: alpha-blended when
    // its alpha channel is used, else through its AND mask.
    void Draw(TCanvas& canvas, const TRect& rect) override;
    bool Empty() const override { return data_.empty(); }
    int32_t Width() const override { return image_.Width; }
    int32_t Height() const override { return image_.Height; }
    // An icon keeps the size of its image: raises EInvalidGraphicOperation.
    void SetWidth(int32_t value) override;
    void SetHeight(int32_t value) override;
    // Reads the rest of the stream, checks the directory and every entry, and decodes the chosen
    // image; any fault raises "Icon image is not valid" and leaves the icon as it was.
    void LoadFromStream(TStream& stream) override;
    // Writes the file's bytes unchanged.
    void SaveToStream(TStream& stream) override;

    // The chosen image (empty for an empty icon).
    const TIconImage& Image() const { return image_; }
    // Index of the chosen directory entry, -1 for an empty icon.
    int ChosenEntry() const { return chosen_; }
    // The chosen image's transparency as a new 1-bit bitmap of the icon's size, owned by the
    // caller: bit 1 (white) where the pixel is see-through, 0 (black) where it is opaque. Null
    // for an empty icon.
    std::unique_ptr<TBitmap> MaskBitmap() const;

private:
    std::vector<uint8_t> data_;
    TIconImage image_;
    int chosen_ = -1;
};

}  // namespace varnel
