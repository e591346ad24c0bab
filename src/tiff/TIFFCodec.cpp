/*
 * Ties the TIFF reader and writer to the codec's entry point: bytes go straight to ReadTIFF, while
 * an image is split into its pages for EncodeTIFF.
 */
#include "tiff/TIFFCodec.h"

#include "tiff/TIFFReader.h"
#include "tiff/TIFFWriter.h"

namespace varnel {

namespace {

TImage ReadFile(std::vector<uint8_t>& bytes, const TDecodeContext& context) { return ReadTIFF(bytes, context); }

std::vector<uint8_t> WriteFile(TImage& image, const TTIFFCompression& compression, const TDecodeContext& context) {
    return EncodeTIFF(PagesOf(image, context), image.Info(), compression, context);
}

}  // namespace

}  // namespace varnel

VARNEL_DEFINE_FORMAT_CODEC(VarnelTIFFCodec, varnel::TTIFFCompression, varnel::ReadFile, varnel::WriteFile)
