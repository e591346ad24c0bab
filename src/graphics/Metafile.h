// TMetafile, a source-only graphic for enhanced metafiles (.emf) and placeable Windows
// metafiles (.wmf): recognised and sized from their headers, played into a rectangle.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "graphics/Graphic.h"

namespace varnel {

struct TMetafileData;

class TMetafile : public TGraphic {
    VARNEL_GRAPHIC_CLASS(TMetafile)

public:
    TMetafile();
    ~TMetafile() override;

    // Plays the records scaled into the rectangle, which may have any size; pixels the picture
    // does not cover keep their colour exactly (drawing is not anti-aliased).
    void Draw(TCanvas& canvas, const TRect& rect) override;
    bool Empty() const override { return data_ == nullptr; }
    // The picture's size in screen pixels at 96 dots per inch: an enhanced metafile's frame
    // (0.01 mm), a placeable metafile's bounding box over its units per inch.
    int32_t Width() const override { return width_; }
    int32_t Height() const override { return height_; }
    // Changes the size the picture is drawn at by Canvas.Draw; the file is unchanged.
    void SetWidth(int32_t value) override;
    void SetHeight(int32_t value) override;
    // Anything but an enhanced or placeable metafile whose records all lie inside the data
    // raises "Metafile is not valid" and leaves the metafile as it was.
    void LoadFromStream(TStream& stream) override;
    // Writes the file's bytes unchanged.
    void SaveToStream(TStream& stream) override;

    // True for an enhanced metafile, false for a placeable Windows metafile.
    bool Enhanced() const;

private:
    std::shared_ptr<const TMetafileData> data_;
    int32_t width_ = 0;
    int32_t height_ = 0;
};

}  // namespace varnel
