#include "jxl/JXLCodec.h"

#include "jxl/JXLDecoder.h"

namespace varnel {

namespace {

TImage ReadFile(std::vector<uint8_t>& bytes, const TDecodeContext& context) { return DecodeJXL(bytes, context); }

std::vector<uint8_t> WriteFile(TImage& image, const TJXLWriteSettings& settings, const TDecodeContext& context) {
    if (!settings.Jpeg.empty()) return RecompressJPEG(settings.Jpeg);
    return EncodeJXL(image.FirstFrame(context).Pixels, image.Info(), settings.Encode, context);
}

}  // namespace

}  // namespace varnel

VARNEL_DEFINE_FORMAT_CODEC(VarnelJXLCodec, varnel::TJXLWriteSettings, varnel::ReadFile, varnel::WriteFile)
