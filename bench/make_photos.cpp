// Makes the photographs of the batch benchmark from the test images: each one scaled up to
// 2 to 12 megapixels (4:3) and saved as JPEG, PNG or BMP.
// Usage: make_photos OUTPUT_FOLDER [TESTDATA]
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "app/run/FormatUnits.h"
#include "graphics/Bitmap.h"
#include "graphics/JPEGImage.h"
#include "graphics/Picture.h"
#include "png/PNGImage.h"

// Writes 24 pictures, eight sizes in each of three formats, named photo10 to photo33. Each pass
// loads a source image, stretches it onto a 24-bit bitmap and saves that through the graphic class
// of the format. The format units are initialised before the first load and finalised after the
// loops, when the pictures have been destroyed.
int main(int argc, char** argv) {
    using namespace varnel;
    if (argc < 2) {
        std::fprintf(stderr, "Usage: make_photos OUTPUT_FOLDER [TESTDATA]\n");
        return 2;
    }
    const std::string folder = argv[1];
    const std::string data = argc > 2 ? argv[2] : VARNEL_DEFAULT_TESTDATA;
    InitializeFormatUnits();
    const char* const sources[] = {"jpeg/baseline-444_rocket_640x427.jpg", "jpeg/baseline-422-exif-comment_640x428.jpg",
                                   "jpeg/grey_cat_512x512.jpg", "jpeg/progressive_400x400.jpg"};
    const int megapixels[] = {2, 4, 6, 8, 10, 12, 3, 5};
    const char* const kinds[] = {"jpg", "png", "bmp"};
    for (int kind = 0; kind < 3; ++kind) {
        for (int i = 0; i < 8; ++i) {
            TPicture picture;
            // Adding kind shifts the rotation, so a given size uses a different source in each
            // format.
            picture.LoadFromFile(data + "/" + sources[(i + kind) % 4]);
            const double pixels = megapixels[i] * 1e6;
            // From width * height = pixels and width / height = 4 / 3 follows width = sqrt(pixels
            // * 4 / 3). 12 megapixels give 4000 x 3000, and 2 give 1633 x 1225 after rounding.
            const auto width = static_cast<int32_t>(std::lround(std::sqrt(pixels * 4 / 3)));
            const auto height = static_cast<int32_t>(std::lround(pixels / width));
            TBitmap bitmap;
            bitmap.SetPixelFormat(TBitmapPixelFormat::px24Bit);
            bitmap.SetSize(width, height);
            bitmap.Canvas().StretchDraw(Rect(0, 0, width, height), *picture.Graphic());
            std::unique_ptr<TGraphic> output;
            if (kind == 0) output = std::make_unique<TJPEGImage>();
            if (kind == 1) output = std::make_unique<TPNGImage>();
            if (kind == 2) output = std::make_unique<TBitmap>();
            output->Assign(&bitmap);
            // Starting at 10 keeps every number at two digits, so the names sort in the order of
            // writing.
            const std::string name = folder + "/photo" + std::to_string(kind * 8 + i + 10) + "." + kinds[kind];
            output->SaveToFile(name);
            std::printf("%s %dx%d\n", name.c_str(), width, height);
        }
    }
    FinalizeFormatUnits();
    return 0;
}
