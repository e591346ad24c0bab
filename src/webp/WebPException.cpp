/*
 * Turns libwebp's numeric results into the sentences EWebP carries, one switch for decoding and
 * one for encoding. Both take a plain int and cast it to the library's enum here, so the header
 * needs no libwebp include. A value that matches no case falls past the switch to a general
 * sentence, so there is text for every int.
 */
#include "webp/WebPException.h"

#include <webp/decode.h>
#include <webp/encode.h>

namespace varnel {

std::string WebPDecodeStatusText(int status) {
    switch (static_cast<VP8StatusCode>(status)) {
        case VP8_STATUS_OK: return "WebP picture decoded";
        case VP8_STATUS_OUT_OF_MEMORY: return "Not enough memory to decode the WebP picture";
        case VP8_STATUS_INVALID_PARAM: return "The WebP decoder was given a parameter it refuses";
        case VP8_STATUS_BITSTREAM_ERROR: return "The WebP picture's data is damaged";
        case VP8_STATUS_UNSUPPORTED_FEATURE: return "The WebP file uses a feature libwebp does not support";
        // A cut file shows up as SUSPENDED in an incremental decode and as NOT_ENOUGH_DATA in a
        // one-shot decode; the user gets the same text for both.
        case VP8_STATUS_SUSPENDED:
        case VP8_STATUS_NOT_ENOUGH_DATA: return "The WebP file ends before its picture";
        case VP8_STATUS_USER_ABORT: return "Decoding the WebP picture was stopped";
    }
    return SWebPInvalid;
}

std::string WebPEncodeErrorText(int error) {
    switch (static_cast<WebPEncodingError>(error)) {
        // Success has a text too, so a caller reporting a failure must first rule out this code,
        // as ImportPixels in the writer does.
        case VP8_ENC_OK: return "WebP picture encoded";
        case VP8_ENC_ERROR_OUT_OF_MEMORY: return "Not enough memory to encode the WebP picture";
        case VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY: return "Not enough memory to write the WebP file";
        case VP8_ENC_ERROR_NULL_PARAMETER: return "The WebP encoder was given no picture";
        case VP8_ENC_ERROR_INVALID_CONFIGURATION: return "The WebP encoder's settings are not valid";
        case VP8_ENC_ERROR_BAD_DIMENSION: return "The picture is too large for WebP (at most 16383 × 16383 pixels)";
        case VP8_ENC_ERROR_PARTITION0_OVERFLOW: return "The picture's first WebP partition is larger than 512 KB";
        case VP8_ENC_ERROR_PARTITION_OVERFLOW: return "A WebP partition of the picture is larger than 16 MB";
        case VP8_ENC_ERROR_BAD_WRITE: return "The WebP file could not be written";
        case VP8_ENC_ERROR_FILE_TOO_BIG: return "The WebP file would be larger than 4 GB";
        case VP8_ENC_ERROR_USER_ABORT: return "Encoding the WebP picture was stopped";
        // This is the enum's end marker, not an error; it is listed so that the switch names it
        // without needing a default label.
        case VP8_ENC_ERROR_LAST: break;
    }
    return "The WebP picture could not be encoded";
}

}  // namespace varnel
