// The message texts of the GIF codec's errors and warnings, used exactly as they stand, and its
// error class GIFException, which the colour engine underneath raises too.
#pragma once

#include "color/ColorErrors.h"

namespace varnel {

// Every warning of the GIF codec is reported with this severity.
inline constexpr int kGIFWarningSeverity = 1;

// File layout.
inline constexpr const char* sPrematureEnd = "Premature end of data";
inline constexpr const char* sBadSignature = "Invalid GIF signature";
inline constexpr const char* sBadScreenColors = "Invalid number of colors specified in Screen Descriptor";
inline constexpr const char* sBadImageColors = "Invalid number of colors specified in Image Descriptor";
inline constexpr const char* sUnknownExtension = "Unknown extension type";
inline constexpr const char* sUnsupportedVersion = "Unsupported GIF version";
inline constexpr const char* sImageEmpty = "Image is empty";
inline constexpr const char* sBadPixelCoordinates = "Invalid pixel coordinates";
inline constexpr const char* sUnknownBlockType = "Unknown GIF block type";
inline constexpr const char* sBadExtensionIntroducer = "Invalid extension introducer";
inline constexpr const char* sImageExceedsScreen = "Image exceeds Logical Screen size";
inline constexpr const char* sWidthTooSmall = "Image width too small for contained frames";
inline constexpr const char* sHeightTooSmall = "Image height too small for contained frames";
inline constexpr const char* sBadTrailer = "Invalid Image trailer";
// A screen or frame size outside the 16-bit range of the file.
inline constexpr const char* sBadImageSize = "Invalid image size";

// Colour tables.
inline constexpr const char* sColorTableOverflow = "Color table overflow";
inline constexpr const char* sBadColorIndex = "Invalid color index";
inline constexpr const char* sColorTableEmpty = "Color table is empty";

// LZW decoding and encoding.
inline constexpr const char* sCircularTable = "Circular decoder table entry";
inline constexpr const char* sBitBufferUnderrun = "Decoder bit buffer under-run";
inline constexpr const char* sColorNotInTable = "Color not in color table";
inline constexpr const char* sInvalidStreamOperation = "Invalid stream operation";

// Extensions.
inline constexpr const char* sExtensionLabelMismatch = "Internal error: Extension Instance does not match Extension Label";
inline constexpr const char* sBadAppBlockSize = "Unsupported Application Extension block size";
inline constexpr const char* sInvalidData = "Invalid GIF data";

// The image object.
inline constexpr const char* sNoColorTable = "No global or local color table defined";
inline constexpr const char* sUnsupportedObject = "Object type not supported for operation";

}  // namespace varnel
