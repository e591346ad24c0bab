// EJXL, the error of JPEG XL coding, and the texts of its messages and warnings.
#pragma once

#include "platform/Exceptions.h"

namespace varnel {

// RecompressJPEG catches this type and turns it into an empty result; an unrelated exception
// passes through it.
VARNEL_DECLARE_EXCEPTION(EJXL, EInvalidGraphic);

inline constexpr const char* SJXLNotJXL = "The file is not a JPEG XL picture";
inline constexpr const char* SJXLDamaged = "The JPEG XL picture is damaged and cannot be read";
inline constexpr const char* SJXLEndsEarly = "The JPEG XL file ends before its picture";
inline constexpr const char* SJXLOutOfMemory = "The JPEG XL library ran out of memory";
// The placeholder takes ErrorText's words for the encoder's error.
inline constexpr const char* SJXLEncodeFailed = "The JPEG XL picture could not be written: %s";
// Warnings of a decode, for the decode context.
inline constexpr const char* SJXLFramesMissing =
    "the JPEG XL file is cut short or damaged; only its first %d frames were read";
// Used only once the last frame was complete; damage before that gives SJXLFramesMissing with the
// count of whole frames.
inline constexpr const char* SJXLDamagedAfterPicture = "the JPEG XL file is damaged after its picture";
inline constexpr const char* SJXLPartialPicture = "the JPEG XL file ends early; the picture is shown as far as it goes";
inline constexpr const char* SJXLBoxCut = "the JPEG XL file ends inside its EXIF or XMP box";
// Given when the box is shorter than its 4-byte offset field, or the offset points past its end.
inline constexpr const char* SJXLExifDamaged = "the JPEG XL file's EXIF box is damaged and was left out";
inline constexpr const char* SJXLProfileRefused =
    "the picture's colour profile was refused by the JPEG XL encoder; it is written as sRGB";
// WriteJXL gives this before its second pass, which still has the lossless setting.
inline constexpr const char* SJXLJPEGNotKept =
    "the JPEG could not be kept as it is inside the JPEG XL file; its pixels were written losslessly";

}  // namespace varnel
