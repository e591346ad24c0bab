// Helpers of the frame import and rendering tests: indexed bitmaps from row bytes, frames built
// from indices and a table, and a recorder of progress reports (the indices of a bitmap are
// read with Indices of the colour engine tests' helpers).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gif/GIFImage.h"
#include "gif/GIFSubImage.h"
#include "graphics/Bitmap.h"

namespace varnel::test {

// A bitmap of 1, 4 or 8 bits whose rows (top first) start with the given bytes.
inline std::unique_ptr<TBitmap> IndexedBitmap(int bitsPerPixel, int32_t width,
                                              const std::vector<std::vector<uint8_t>>& rows,
                                              const std::vector<TRGBQuad>& table) {
    auto image = std::make_shared<TBitmapImage>();
    image->Storage.ColorTable() = table;
    image->Storage.Allocate(width, static_cast<int32_t>(rows.size()), bitsPerPixel);
    for (size_t y = 0; y < rows.size(); ++y)
        std::copy(rows[y].begin(), rows[y].end(), image->Storage.Row(static_cast<int32_t>(y)));
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetImage(std::move(image));
    return bitmap;
}

// A frame of the image with the given indices (rows of `width`) and local table; with
// `transparent` >= 0 a control extension names that index transparent.
inline TGIFSubImage& AddFrame(TGIFImage& image, int32_t width, const std::vector<uint8_t>& indices,
                              const std::vector<TColor>& table, int transparent = -1, int32_t left = 0,
                              int32_t top = 0) {
    auto frame = std::make_unique<TGIFSubImage>(&image);
    frame->SetFrameBounds(left, top, width, static_cast<int32_t>(indices.size()) / width);
    std::copy(indices.begin(), indices.end(), frame->Pixels().begin());
    for (TColor c : table) frame->LocalTable().AppendColor(c);
    if (transparent >= 0) {
        auto control = std::make_unique<TGIFGraphicControlExtension>(*frame);
        control->SetTransparentFlag(true);
        control->SetTransparentIndex(static_cast<uint8_t>(transparent));
        frame->ExtensionList().AppendItem(std::move(control));
    }
    TGIFSubImage& result = *frame;
    image.AddFrame(std::move(frame));
    return result;
}

struct ProgressReport {
    void* Sender;
    TProgressStage Stage;
    int Percent;
    std::string Message;
    friend bool operator==(const ProgressReport&, const ProgressReport&) = default;
};

// Collects the progress reports of an image.
inline std::shared_ptr<std::vector<ProgressReport>> RecordProgress(TGraphic& graphic) {
    auto reports = std::make_shared<std::vector<ProgressReport>>();
    graphic.OnProgress = [reports](void* sender, TProgressStage stage, uint8_t percent, bool, const TRect&,
                                   const std::string& message) {
        reports->push_back({sender, stage, percent, message});
    };
    return reports;
}

inline std::vector<uint8_t> FrameIndices(const TGIFSubImage& frame) {
    return std::vector<uint8_t>(frame.Pixels().begin(), frame.Pixels().end());
}

inline std::vector<TColor> TableColors(const TGIFColorMap& table) {
    std::vector<TColor> out;
    for (const TGIFColor& c : table.Entries()) out.push_back(RGB(c.Red, c.Green, c.Blue));
    return out;
}

inline int CubeIndex(TColor c) {
    return 36 * ((GetRValue(c) + 3) / 51) + 6 * ((GetGValue(c) + 3) / 51) + (GetBValue(c) + 3) / 51;
}

}  // namespace varnel::test
