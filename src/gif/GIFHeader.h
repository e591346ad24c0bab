// TGIFHeader, the 13-byte screen header with the global colour table, and TGIFTrailer, the
// one-byte end of a GIF file.
#pragma once

#include <array>
#include <cstdint>

#include "gif/GIFColorMap.h"
#include "gif/GIFItem.h"

namespace varnel {

class TGIFHeader : public TGIFItem {
public:
    explicit TGIFHeader(TGIFImage* ownerImage);

    uint16_t LogicalWidth() const { return logicalWidth_; }
    uint16_t LogicalHeight() const { return logicalHeight_; }
    uint8_t ScreenFlags() const { return screenFlags_; }
    uint8_t BackgroundIndex() const { return backgroundIndex_; }
    uint8_t PixelAspect() const { return pixelAspect_; }
    // Raw field setters; the image's SetWidth/SetHeight check the frames first.
    void SetLogicalWidth(uint16_t value) { logicalWidth_ = value; }
    void SetLogicalHeight(uint16_t value) { logicalHeight_ = value; }
    void SetScreenFlags(uint8_t value) { screenFlags_ = value; }
    void SetBackgroundIndex(uint8_t value) { backgroundIndex_ = value; }
    void SetPixelAspect(uint8_t value) { pixelAspect_ = value; }

    TGIFGlobalColorMap& GlobalTable() { return globalTable_; }
    const TGIFGlobalColorMap& GlobalTable() const { return globalTable_; }
    int TableBits() const { return globalTable_.IndexBits(); }
    int TableResolution() const { return TableBits() - 1; }

    // Empties the global table and zeroes the seven descriptor bytes.
    void Reset();
    // Copies the global table and all seven descriptor bytes.
    void Assign(const TGIFHeader& source);
    // Resets the header and copies the table.
    void Assign(const TGIFColorMap& source);
    // Computes ScreenFlags for writing from the tables of the whole image.
    void ComposeFlags();
    // The colour of BackgroundIndex in the global table.
    TColor ScreenBackground();

    void SaveToStream(TStream& stream) override;
    void LoadFromStream(TStream& stream) override;

private:
    uint16_t logicalWidth_ = 0;
    uint16_t logicalHeight_ = 0;
    uint8_t screenFlags_ = 0;
    uint8_t backgroundIndex_ = 0;
    uint8_t pixelAspect_ = 0;
    TGIFGlobalColorMap globalTable_;
};

class TGIFTrailer : public TGIFItem {
public:
    using TGIFItem::TGIFItem;
    void SaveToStream(TStream& stream) override;
    // A byte other than 0x3B warns "Invalid Image trailer"; a missing byte is not reported.
    void LoadFromStream(TStream& stream) override;
};

}  // namespace varnel
