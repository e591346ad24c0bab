#include "webp/WebPCodec.h"

#include "webp/WebPReader.h"

namespace varnel {

namespace {

TImage ReadFile(std::vector<uint8_t>& bytes, const TDecodeContext& context) {
    TMemoryStream stream(std::move(bytes));
    return ReadWebP(stream, context);
}

std::vector<uint8_t> WriteFile(TImage& image, const TWebPSettings& settings, const TDecodeContext& context) {
    TMemoryStream stream;
    WriteWebP(image, stream, settings, context);
    return stream.TakeBytes();
}

}  // namespace

}  // namespace varnel

VARNEL_DEFINE_FORMAT_CODEC(VarnelWebPCodec, varnel::TWebPSettings, varnel::ReadFile, varnel::WriteFile)
