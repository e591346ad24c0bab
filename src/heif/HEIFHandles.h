// The owners of libheif's handles (context, image handle, image, encoder, option blocks), and the
// turn of a libheif error into EHEIFError, so that no handle outlives the call that made it
// whatever path the call leaves by.
#pragma once

#include <libheif/heif.h>

#include <memory>
#include <string>

#include "platform/Exceptions.h"

namespace varnel {

// A HEIF or AVIF file that libheif refused, or a picture it could not encode.
VARNEL_DECLARE_EXCEPTION(EHEIFError, EInvalidGraphic);

inline constexpr const char* SHEIFFormatName = "HEIF";
inline constexpr const char* SAVIFFormatName = "AVIF";
// %s: libheif's own text.
inline constexpr const char* SHEIFReadError = "The HEIF or AVIF file cannot be read: %s";
inline constexpr const char* SAVIFWriteError = "The AVIF file cannot be written: %s";
inline constexpr const char* SAVIFNoEncoder = "This build of the HEIF library has no AV1 encoder";

struct THeifDeleter {
    void operator()(heif_context* p) const { heif_context_free(p); }
    void operator()(heif_image_handle* p) const { heif_image_handle_release(p); }
    void operator()(heif_image* p) const { heif_image_release(p); }
    void operator()(heif_encoder* p) const { heif_encoder_release(p); }
    void operator()(heif_decoding_options* p) const { heif_decoding_options_free(p); }
    void operator()(heif_encoding_options* p) const { heif_encoding_options_free(p); }
    void operator()(heif_color_profile_nclx* p) const { heif_nclx_color_profile_free(p); }
};

template <class T>
using THeifPtr = std::unique_ptr<T, THeifDeleter>;

// Starts libheif once per process (its codecs register themselves there).
void EnsureHeifStarted();

// Raises EHEIFError with the message (a format of one %s) and libheif's text when the call
// failed.
void CheckHeif(const heif_error& error, const char* message);

}  // namespace varnel
