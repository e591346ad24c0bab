// EWebP, the errors of WebP files and of libwebp: a file it cannot read, a picture it cannot
// write. The messages are the user's words for the library's status codes.
#pragma once

#include <string>

#include "platform/Exceptions.h"

namespace varnel {

VARNEL_DECLARE_EXCEPTION(EWebP, EInvalidGraphic);

inline constexpr const char* SWebPInvalid = "WebP image is not valid";
inline constexpr const char* SWebPEndsEarly = "the picture ends early; its missing part is left blank";
inline constexpr const char* SWebPAnimationEndsEarly = "the animation ends early; its last frames are missing";

// The text of a decoder status (VP8StatusCode), for EWebP.
std::string WebPDecodeStatusText(int status);
// The text of an encoder error (WebPEncodingError), for EWebP.
std::string WebPEncodeErrorText(int error);

}  // namespace varnel
