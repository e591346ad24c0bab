// A JPEG file's colour profile in APP2 pieces: written after the JFIF and EXIF segments, read
// back joined in the order of their numbers, and refused when the pieces make no whole; and
// four-component files without a profile, plain or Adobe-inverted, shown by their inks.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <jpeglib.h>

#include "graphics/JPEGColorProfile.h"
#include "graphics/JPEGImage.h"
#include "platform/Stream.h"

namespace varnel {
namespace {

using Bytes = std::vector<uint8_t>;

// An APP2 piece of a profile: number of count, with its bytes.
Bytes Piece(uint8_t number, uint8_t count, const Bytes& bytes) {
    const size_t length = 2 + 14 + bytes.size();
    Bytes segment = {0xFF, 0xE2, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length),
                     'I',  'C',  'C',  '_',  'P', 'R', 'O', 'F', 'I', 'L', 'E', 0, number, count};
    segment.insert(segment.end(), bytes.begin(), bytes.end());
    return segment;
}

Bytes File(const std::vector<Bytes>& segments) {
    Bytes file = {0xFF, 0xD8};
    for (const Bytes& s : segments) file.insert(file.end(), s.begin(), s.end());
    file.insert(file.end(), {0xFF, 0xD9});
    return file;
}

Bytes CompressedPicture() {
    TBitmap bitmap;
    bitmap.SetPixelFormat(TBitmapPixelFormat::px24Bit);
    bitmap.SetSize(16, 16);
    TJPEGImage jpeg;
    jpeg.Assign(&bitmap);
    TMemoryStream stream;
    jpeg.SaveToStream(stream);
    return stream.Bytes();
}

TEST(JPEGColorProfile, PiecesJoinInTheOrderOfTheirNumbers) {
    const Bytes a = {1, 2, 3}, b = {4, 5}, c = {6};
    EXPECT_EQ(JPEGIccProfile(File({Piece(2, 3, b), Piece(3, 3, c), Piece(1, 3, a)})), (Bytes{1, 2, 3, 4, 5, 6}));
    // Other segments between the pieces are stepped over; fill bytes before a marker too.
    Bytes filled = {0xFF, 0xFF};
    const Bytes comment = {0xFF, 0xFE, 0, 4, 'h', 'i'};
    const Bytes second = Piece(2, 2, b);
    filled.insert(filled.end(), second.begin() + 1, second.end());
    EXPECT_EQ(JPEGIccProfile(File({Piece(1, 2, a), comment, filled})), (Bytes{1, 2, 3, 4, 5}));
}

TEST(JPEGColorProfile, PiecesThatMakeNoWholeGiveNoProfile) {
    const Bytes a = {1, 2, 3};
    const struct {
        const char* Name;
        Bytes File;
    } cases[] = {
        {"one missing", File({Piece(1, 2, a)})},
        {"numbered twice", File({Piece(1, 2, a), Piece(1, 2, a)})},
        {"counts differ", File({Piece(1, 2, a), Piece(2, 3, a)})},
        {"numbered 0", File({Piece(0, 1, a)})},
        {"beyond the count", File({Piece(2, 1, a)})},
        {"a count of 0", File({Piece(0, 0, a)})},
        {"a length past the end", Bytes{0xFF, 0xD8, 0xFF, 0xE2, 0xFF, 0xFF, 'I', 'C', 'C'}},
        {"not a JPEG file", Piece(1, 1, a)},
    };
    for (const auto& c : cases) EXPECT_TRUE(JPEGIccProfile(c.File).empty()) << c.Name;
}

TEST(JPEGColorProfile, AWrittenProfileReadsBackAndTheFileStillDecodes) {
    const Bytes picture = CompressedPicture();
    for (const size_t size : {size_t{1}, size_t{65519}, size_t{150000}}) {
        SCOPED_TRACE(size);
        Bytes profile(size);
        for (size_t i = 0; i < size; ++i) profile[i] = static_cast<uint8_t>(i * 7 + i / 251);
        const Bytes file = WithJPEGIccProfile(picture, profile);
        EXPECT_EQ(JPEGIccProfile(file), profile);
        EXPECT_EQ(file.size(), picture.size() + size + ((size + 65518) / 65519) * 18);
        // After SOI and the JFIF segment, whose length is at bytes 4 and 5.
        const size_t afterJFIF = 4 + (size_t{picture[4]} << 8 | picture[5]);
        EXPECT_EQ(file[afterJFIF + 1], 0xE2);
        TMemoryStream stream(file);
        TJPEGImage jpeg;
        jpeg.LoadFromStream(stream);
        EXPECT_EQ(jpeg.Bitmap().Width(), 16);
    }
    EXPECT_EQ(WithJPEGIccProfile(picture, Bytes(kMaxJPEGIccProfileBytes + 1)), picture);
}

// A 1 × 1 CMYK file of one ink value set, with or without Adobe's marker (whose files store
// 255 less each ink), written by the library itself.
Bytes CMYKFile(std::array<uint8_t, 4> inks, bool adobe) {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = 1;
    info.image_height = 1;
    info.input_components = 4;
    info.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 100, TRUE);
    info.write_Adobe_marker = adobe ? TRUE : FALSE;
    jpeg_start_compress(&info, TRUE);
    std::array<uint8_t, 4> stored = inks;
    if (adobe)
        for (uint8_t& v : stored) v = static_cast<uint8_t>(255 - v);
    JSAMPROW row = stored.data();
    jpeg_write_scanlines(&info, &row, 1);
    jpeg_finish_compress(&info);
    Bytes file(buffer, buffer + size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return file;
}

TEST(JPEGColorProfile, FourComponentFilesWithoutAProfileShowTheirInks) {
    const struct {
        std::array<uint8_t, 4> Inks;
        TColor Shown;
    } cases[] = {
        {{0, 0, 0, 0}, RGB(255, 255, 255)},
        {{255, 0, 0, 0}, RGB(0, 255, 255)},
        {{0, 255, 255, 0}, RGB(255, 0, 0)},
        {{0, 0, 0, 255}, RGB(0, 0, 0)},
    };
    for (const bool adobe : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::to_string(c.Inks[0]) + " " + std::to_string(c.Inks[3]) + (adobe ? " adobe" : " plain"));
            TMemoryStream stream(CMYKFile(c.Inks, adobe));
            TJPEGImage jpeg;
            jpeg.LoadFromStream(stream);
            const TColor shown = jpeg.Bitmap().Storage().PixelColor(0, 0);
            EXPECT_NEAR(GetRValue(shown), GetRValue(c.Shown), 2);
            EXPECT_NEAR(GetGValue(shown), GetGValue(c.Shown), 2);
            EXPECT_NEAR(GetBValue(shown), GetBValue(c.Shown), 2);
        }
    }
}

}  // namespace
}  // namespace varnel
