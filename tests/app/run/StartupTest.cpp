#include <gtest/gtest.h>

#include <set>

#include "app/run/FormatUnits.h"
#include "graphics/FileFormats.h"
#include "graphics/Graphic.h"
#include "graphics/JPEGImage.h"
#include "support/TestSupport.h"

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
    // The descriptors' filter: the formats beyond the classes' own come first (registered
    // last), then the same entries, JPEG's less usual extensions after its usual two.
    const std::string filter = ProgramFormats().DialogFilter();
    EXPECT_TRUE(filter.starts_with("All (")) << filter;
    EXPECT_TRUE(filter.ends_with(
        "|JPEG Image File (*.jpg)|*.jpg|JPEG Image File (*.jpeg)|*.jpeg|JPEG Image File (*.jif)|*.jif|"
        "JPEG Image File (*.jpe)|*.jpe|JPEG Image File (*.jfif)|*.jfif|GIF Image (*.gif)|*.gif|"
        "Portable Graphics Network (*.png)|*.png|Bitmaps (*.bmp)|*.bmp|Icons (*.ico)|*.ico|"
        "Enhanced Metafiles (*.emf)|*.emf|Metafiles (*.wmf)|*.wmf"))
        << filter;
    const std::string patterns = filter.substr(5, filter.find(')') - 5);
    for (const TFormatDescriptor* format : ProgramFormats().Formats())
        for (const TFormatExtension& extension : format->Extensions)
            EXPECT_NE((";" + patterns + ";").find(";*." + extension.Extension + ";"), std::string::npos)
                << extension.Extension;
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

// The desktop entry names exactly the MIME types the formats' descriptors read.
TEST(Startup, TheDesktopEntryNamesTheMimeTypesOfEveryFormat) {
    const std::vector<uint8_t> bytes = test::ReadFileBytes(test::RepositoryPath("src/app/resources/org.example.varnel.desktop"));
    const std::string entry(bytes.begin(), bytes.end());
    const size_t start = entry.find("\nMimeType=");
    ASSERT_NE(start, std::string::npos);
    const std::string line = entry.substr(start + 10, entry.find('\n', start + 1) - start - 10);
    std::set<std::string> listed;
    for (size_t at = 0; at < line.size();) {
        const size_t end = line.find(';', at);
        listed.insert(line.substr(at, end - at));
        at = end == std::string::npos ? line.size() : end + 1;
    }
    std::set<std::string> declared;
    for (const TFormatDescriptor* format : ProgramFormats().Formats())
        if (format->Reads()) declared.insert(format->MimeTypes.begin(), format->MimeTypes.end());
    EXPECT_EQ(listed, declared);
}

}  // namespace
}  // namespace varnel
