/*
 * Passes the reader and the in-memory encoder to the codec macro under one pair of names, through
 * two forwarding functions that add no work themselves.
 */
#include "webp/WebPCodec.h"

#include "webp/WebPReader.h"

namespace varnel {

namespace {

TImage ReadFile(std::vector<uint8_t>& bytes, const TDecodeContext& context) { return ReadWebP(bytes, context); }

std::vector<uint8_t> WriteFile(TImage& image, const TWebPSettings& settings, const TDecodeContext& context) {
    return EncodeWebP(image, settings, context);
}

}  // namespace

}  // namespace varnel

VARNEL_DEFINE_FORMAT_CODEC(VarnelWebPCodec, varnel::TWebPSettings, varnel::ReadFile, varnel::WriteFile)
