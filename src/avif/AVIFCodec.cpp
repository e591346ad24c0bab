/*
 * Adapts the AVIF reader and writer to the two functions the codec entry point is defined with;
 * writing takes the first frame's pixels and the picture's info.
 */
#include "avif/AVIFCodec.h"

#include "avif/AVIFReader.h"

namespace varnel {

namespace {

TImage ReadFile(std::vector<uint8_t>& bytes, const TDecodeContext& context) { return ReadAVIF(bytes, context); }

std::vector<uint8_t> WriteFile(TImage& image, const TAVIFSettings& settings, const TDecodeContext& context) {
    return EncodeAVIF(image.FirstFrame(context).Pixels, image.Info(), settings, context);
}

}  // namespace

}  // namespace varnel

VARNEL_DEFINE_FORMAT_CODEC(VarnelAVIFCodec, varnel::TAVIFSettings, varnel::ReadFile, varnel::WriteFile)
