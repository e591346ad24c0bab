/*
 * Joins the JPEG XL decoder and encoder to the codec entry point the format module calls. On
 * writing, a JPEG's own bytes are tried first, then an animation, then a single picture.
 */
#include "jxl/JXLCodec.h"

#include "image/AnimationCanvas.h"
#include "image/ImageSteps.h"
#include "jxl/JXLDecoder.h"
#include "jxl/JXLEncoder.h"

namespace varnel {

namespace {

TImage ReadFile(std::vector<uint8_t>& bytes, const TDecodeContext& context) { return DecodeJXL(bytes, context); }

std::vector<uint8_t> WriteFile(TImage& image, const TJXLWriteSettings& settings, const TDecodeContext& context) {
    // An empty result goes straight back to WriteJXL, which asks again without the JPEG; the
    // pixels are not tried here.
    if (!settings.Jpeg.empty()) return RecompressJPEG(settings.Jpeg);
    const std::vector<TImageFrame>& frames = image.Frames(context);
    if (frames.size() > 1 && !FramesArePages(frames, image.Width(), image.Height()))
        return EncodeJXLAnimation(image, settings.Encode, context);
    // Pages (a TIFF file's) are no animation: the first stands for the picture.
    KeepFirstFrame(image, context);
    return EncodeJXL(image.FirstFrame(context).Pixels, image.Info(), settings.Encode, context);
}

}  // namespace

}  // namespace varnel

VARNEL_DEFINE_FORMAT_CODEC(VarnelJXLCodec, varnel::TJXLWriteSettings, varnel::ReadFile, varnel::WriteFile)
