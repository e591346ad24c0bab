/*
 * Checks how file extensions are extracted, how the list of file formats finds classes and builds
 * dialog filters, and which messages failed loads and assignments give. Two small graphic classes,
 * one derived from the other, are registered by the tests that need them. The list is a single
 * instance shared by the tests, so each test that adds rows has to withdraw them before it ends.
 * Other rows may follow the platform's own, which is why only the first four are checked by
 * position.
 */
#include <gtest/gtest.h>

#include "graphics/Bitmap.h"
#include "graphics/FileFormats.h"
#include "graphics/Icon.h"
#include "graphics/Metafile.h"
#include "graphics/Picture.h"
#include "platform/Exceptions.h"
#include "support/TestSupport.h"

namespace varnel {
namespace {

// A graphic class of the test's own, registered and withdrawn around each test.
class TTestGraphic : public TGraphic {
    VARNEL_GRAPHIC_CLASS(TTestGraphic)
public:
    // The overrides do nothing and report an empty 0 x 0 picture, because the tests need only the
    // class's identity and name.
    void Draw(TCanvas&, const TRect&) override {}
    bool Empty() const override { return true; }
    int32_t Width() const override { return 0; }
    int32_t Height() const override { return 0; }
    void SetWidth(int32_t) override {}
    void SetHeight(int32_t) override {}
    void LoadFromStream(TStream&) override {}
    void SaveToStream(TStream&) override {}
};
VARNEL_DEFINE_GRAPHIC_CLASS(TTestGraphic, &TGraphic::StaticClass())

class TDerivedTestGraphic : public TTestGraphic {
    VARNEL_GRAPHIC_CLASS(TDerivedTestGraphic)
};
// Naming TTestGraphic as the parent is what makes this class count as one of its kind when formats
// are withdrawn or filtered.
VARNEL_DEFINE_GRAPHIC_CLASS(TDerivedTestGraphic, &TTestGraphic::StaticClass())

TEST(Extension, IsTheTextAfterTheLastDotOfTheName) {
    // A dot counts only after the last separator, so the folder a.b gives no extension. Letters
    // keep their case; ignoring it is left to the lookup.
    const std::pair<const char*, const char*> cases[] = {
        {"C:\\pics\\photo.jpeg", "jpeg"}, {"photo.", ""},       {"photo", ""},
        {"C:\\a.b\\file", ""},           {"/home/a.b/file", ""}, {"/x/archive.tar.gif", "gif"},
        {"d:photo", ""},                 {"PHOTO.JPG", "JPG"},
    };
    for (const auto& [path, extension] : cases) EXPECT_EQ(ExtractExtension(path), extension) << path;
}

TEST(Registry, StartsWithThePlatformRowsInOrder) {
    const auto& rows = TFileFormatsList::Instance().Rows();
    // Stops the test here when rows are missing, as the indexing below would read past the end.
    ASSERT_GE(rows.size(), 4u);
    EXPECT_EQ(rows[0].Extension, "wmf");
    EXPECT_EQ(rows[0].Description, "Metafiles");
    EXPECT_EQ(rows[1].Extension, "emf");
    EXPECT_EQ(rows[2].GraphicClass, &TIcon::StaticClass());
    EXPECT_EQ(rows[3].GraphicClass, &TBitmap::StaticClass());
}

TEST(Registry, LooksUpCaseInsensitivelyFromTheLastRow) {
    auto& registry = TFileFormatsList::Instance();
    RegisterGraphicFormat("TST", "Test", TTestGraphic::StaticClass());
    EXPECT_EQ(registry.FindExt("tst"), &TTestGraphic::StaticClass());
    EXPECT_EQ(registry.FindExt("Tst"), &TTestGraphic::StaticClass());
    // The same extension again, in other letters: the earlier row stays, but the later one is
    // found first.
    RegisterGraphicFormat("tst", "Derived", TDerivedTestGraphic::StaticClass());
    EXPECT_EQ(registry.FindExt("TST"), &TDerivedTestGraphic::StaticClass());
    // Withdrawing the base class takes the derived class's rows too.
    UnregisterGraphicFormats(TTestGraphic::StaticClass());
    EXPECT_EQ(registry.FindExt("tst"), nullptr);
}

TEST(Registry, FilterListsRowsFromLastToFirst) {
    auto& registry = TFileFormatsList::Instance();
    RegisterGraphicFormat("aaa", "Alpha", TTestGraphic::StaticClass());
    RegisterGraphicFormat("bbb", "Beta", TDerivedTestGraphic::StaticClass());
    // The newest row comes first, and several matches get a leading entry that joins their
    // patterns. With a single match, as for the derived class below, that entry is left out.
    EXPECT_EQ(registry.BuildFilterStrings(TTestGraphic::StaticClass()),
              "All (*.bbb;*.aaa)|*.bbb;*.aaa|Beta (*.bbb)|*.bbb|Alpha (*.aaa)|*.aaa");
    EXPECT_EQ(registry.BuildFilterStrings(TDerivedTestGraphic::StaticClass()), "Beta (*.bbb)|*.bbb");
    // Reached even after a failed expectation, since EXPECT_EQ goes on, so later tests don't see
    // these rows.
    UnregisterGraphicFormats(TTestGraphic::StaticClass());
}

TEST(Picture, UnknownExtensionsAndFailedLoads) {
    test::TempDir dir;
    TPicture picture;
    // None of these files exist. The first three fail on the extension, before a missing file
    // could matter, while the upper-case BMP is recognised and fails on opening.
    const std::pair<std::string, std::string> cases[] = {
        {dir.File("photo"), "Unknown picture file extension (.)"},
        {dir.File("photo."), "Unknown picture file extension (.)"},
        {dir.File("x.tif"), "Unknown picture file extension (.tif)"},
        {dir.File("missing.BMP"), "Cannot open file " + dir.File("missing.BMP")},
    };
    for (const auto& [path, message] : cases) {
        try {
            picture.LoadFromFile(path);
            ADD_FAILURE() << path;
        } catch (const Exception& error) {
            EXPECT_EQ(error.Message(), message);
        }
        // The one picture serves all cases, so this also shows that a failed load leaves no
        // graphic behind for the next.
        EXPECT_EQ(picture.Graphic(), nullptr);
    }
}

TEST(Graphic, AssignWithoutSourceAndRefusedPairsNameTheClasses) {
    TTestGraphic graphic;
    try {
        // A null source is reported as an error with "nil" in place of a class name.
        graphic.Assign(nullptr);
        FAIL();
    } catch (const EConvertError& error) {
        EXPECT_EQ(error.Message(), "Cannot assign a nil to a TTestGraphic");
    }
    TIcon icon;
    try {
        graphic.Assign(&icon);
        FAIL();
    } catch (const EConvertError& error) {
        EXPECT_EQ(error.Message(), "Cannot assign a TIcon to a TTestGraphic");
    }
}

}  // namespace
}  // namespace varnel
