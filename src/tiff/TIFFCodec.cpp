#include "tiff/TIFFCodec.h"

#include "tiff/TIFFReader.h"

namespace varnel {

namespace {

TImage ReadFile(std::vector<uint8_t>& bytes, const TDecodeContext& context) {
    TMemoryStream stream(std::move(bytes));
    return ReadTIFF(stream, context);
}

std::vector<uint8_t> WriteFile(TImage& image, const TTIFFCompression& compression, const TDecodeContext& context) {
    TMemoryStream stream;
    WriteTIFF(image.FirstFrame(context).Pixels, image.Info(), compression, stream, context);
    return stream.TakeBytes();
}

}  // namespace

}  // namespace varnel

VARNEL_DEFINE_FORMAT_CODEC(VarnelTIFFCodec, varnel::TTIFFCompression, varnel::ReadFile, varnel::WriteFile)
