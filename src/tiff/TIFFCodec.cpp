#include "tiff/TIFFCodec.h"

#include "tiff/TIFFReader.h"

namespace varnel {

namespace {

TImage ReadFile(std::vector<uint8_t>& bytes, const TDecodeContext& context) { return ReadTIFF(bytes, context); }

std::vector<uint8_t> WriteFile(TImage& image, const TTIFFCompression& compression, const TDecodeContext& context) {
    return EncodeTIFF(image.FirstFrame(context).Pixels, image.Info(), compression, context);
}

}  // namespace

}  // namespace varnel

VARNEL_DEFINE_FORMAT_CODEC(VarnelTIFFCodec, varnel::TTIFFCompression, varnel::ReadFile, varnel::WriteFile)
