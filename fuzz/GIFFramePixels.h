// The pixels of a GIF image's frames, for the fuzz targets that check a saved image loads back
// to the same pixels.
#pragma once

#include <cstdint>
#include <vector>

#include "gif/GIFImage.h"
#include "gif/GIFSubImage.h"

namespace varnel::fuzz {

// The pixels of the frames that have an image, in order.
inline std::vector<std::vector<uint8_t>> FramePixels(const TGIFImage& image) {
    std::vector<std::vector<uint8_t>> frames;
    for (int i = 0; i < image.FrameCount(); ++i) {
        const TGIFSubImage& frame = *image.FrameAt(i);
        if (!frame.IsEmpty()) frames.emplace_back(frame.Pixels().begin(), frame.Pixels().end());
    }
    return frames;
}

}  // namespace varnel::fuzz
