#include <gtest/gtest.h>

#include "app/run/FormatUnits.h"
#include "graphics/FileFormats.h"
#include "graphics/Graphic.h"
#include "graphics/JPEGImage.h"

namespace varnel {
namespace {

TEST(Startup, RegistersTheUnitsInOrderAndBuildsTheDialogFilter) {
    InitializeFormatUnits();
    InitializeFormatUnits();  // a second start registers nothing more
    // The filter of the classes' own registry, and the open-picture dialog's, made from the
    // format descriptors: the same, with JPEG's less usual extensions after its usual two.
    EXPECT_EQ(GraphicFilter(TGraphic::StaticClass()),
              "All (*.jpg;*.jpeg;*.gif;*.png;*.bmp;*.ico;*.emf;*.wmf)|*.jpg;*.jpeg;*.gif;*.png;*.bmp;*.ico;*.emf;*.wmf|"
              "JPEG Image File (*.jpg)|*.jpg|JPEG Image File (*.jpeg)|*.jpeg|GIF Image (*.gif)|*.gif|"
              "Portable Graphics Network (*.png)|*.png|Bitmaps (*.bmp)|*.bmp|Icons (*.ico)|*.ico|"
              "Enhanced Metafiles (*.emf)|*.emf|Metafiles (*.wmf)|*.wmf");
    EXPECT_EQ(ProgramFormats().DialogFilter(),
              "All (*.jpg;*.jpeg;*.jif;*.jpe;*.jfif;*.gif;*.png;*.bmp;*.ico;*.emf;*.wmf;*.jxl)|"
              "*.jpg;*.jpeg;*.jif;*.jpe;*.jfif;*.gif;*.png;*.bmp;*.ico;*.emf;*.wmf;*.jxl|"
              "JPEG Image File (*.jpg)|*.jpg|JPEG Image File (*.jpeg)|*.jpeg|JPEG Image File (*.jif)|*.jif|"
              "JPEG Image File (*.jpe)|*.jpe|JPEG Image File (*.jfif)|*.jfif|GIF Image (*.gif)|*.gif|"
              "Portable Graphics Network (*.png)|*.png|Bitmaps (*.bmp)|*.bmp|Icons (*.ico)|*.ico|"
              "Enhanced Metafiles (*.emf)|*.emf|Metafiles (*.wmf)|*.wmf|JPEG XL Image File (*.jxl)|*.jxl");
    const auto& registry = TFileFormatsList::Instance();
    for (const char* name : {"PHOTO.JPG", "photo.Jpeg", "photo.jpg"})
        EXPECT_STREQ(registry.FindExt(ExtractExtension(name))->Name, "TJPEGImage") << name;
    EXPECT_STREQ(registry.FindExt("gif")->Name, "TGIFImage");
    EXPECT_STREQ(registry.FindExt("PNG")->Name, "TPNGImage");
    // A unit that finishes withdraws its rows; starting it again appends them again.
    FinalizeJPEGUnit();
    EXPECT_EQ(registry.FindExt("jpg"), nullptr);
    EXPECT_EQ(registry.Rows().size(), 6u);
    InitializeJPEGUnit();
    EXPECT_EQ(registry.Rows().back().Extension, "jpg");
}

}  // namespace
}  // namespace varnel
