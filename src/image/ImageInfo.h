// TImageInfo, what a picture says about itself besides its pixels: colour profile, EXIF, XMP
// and IPTC bytes, comments and text entries, resolution and orientation. Readers fill what their
// file holds; writers carry what their format can hold.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace varnel {

// One text entry of a picture: a keyword and its text (UTF-8), as PNG's text chunks hold them.
struct TImageText {
    std::string Keyword;
    std::string Text;
    friend bool operator==(const TImageText&, const TImageText&) = default;
};

// A piece of the source file that only a writer of the same format understands (an optional
// PNG chunk the reader does not interpret, say): carried so that such a writer may copy it.
struct TFormatChunk {
    std::string Format;  // the descriptor name of the format it belongs to: "PNG"
    std::string Name;
    std::vector<uint8_t> Bytes;
    friend bool operator==(const TFormatChunk&, const TFormatChunk&) = default;
};

enum class TResolutionUnit { None, Inch, Centimetre };

struct TImageResolution {
    // Pixels per unit; 0 when the file gives none.
    double X = 0;
    double Y = 0;
    TResolutionUnit Unit = TResolutionUnit::None;
    bool Known() const { return X > 0 && Y > 0; }
    friend bool operator==(const TImageResolution&, const TImageResolution&) = default;
};

struct TImageInfo {
    std::vector<uint8_t> IccProfile;
    // The EXIF block without any container prefix: it starts with the TIFF byte-order mark.
    std::vector<uint8_t> Exif;
    std::vector<uint8_t> Xmp;
    // IPTC as a JPEG file's APP13 holds it: the Photoshop resource block, without its
    // "Photoshop 3.0" signature.
    std::vector<uint8_t> Iptc;
    std::vector<std::string> Comments;
    std::vector<TImageText> Texts;
    TImageResolution Resolution;
    // The EXIF orientation, 1 (as stored) to 8.
    int Orientation = 1;
    std::vector<TFormatChunk> FormatChunks;

    bool Empty() const {
        return IccProfile.empty() && Exif.empty() && Xmp.empty() && Iptc.empty() && Comments.empty() && Texts.empty() &&
               !Resolution.Known() && Orientation == 1 && FormatChunks.empty();
    }
    friend bool operator==(const TImageInfo&, const TImageInfo&) = default;
};

}  // namespace varnel
