// The pictures a folder gives: known extensions only, in path order, hidden names and links to
// folders left out.
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

#include "app/run/FolderScan.h"
#include "app/run/FormatUnits.h"
#include "platform/Exceptions.h"
#include "support/TestSupport.h"

namespace varnel {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::WriteFileBytes;

class FolderScan : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InitializeFormatUnits(); }
    // Creates missing parent folders too. The single zero byte is no valid picture, so the scan
    // has to go by the name.
    void Touch(const std::string& name) {
        fs::create_directories(fs::path(dir.File(name)).parent_path());
        WriteFileBytes(dir.File(name), {0});
    }
    TempDir dir;
};

TEST_F(FolderScan, KnownExtensionsInPathOrder) {
    for (const char* name : {"t/z.PNG", "t/b/y.jpeg", "t/a.Gif", "t/b/x.wmf", "t/a.txt", "t/noext", "t/.h.png",
                             "t/.hid/in.png", "t/b/c/deep.ico", "elsewhere/out.bmp"})
        Touch(name);
    // Link targets resolve from the link's own folder, so this climbs from t/b to "elsewhere".
    // Following it would add "out.bmp" to the result.
    fs::create_directory_symlink("../../elsewhere", dir.File("t/b/link"));
    fs::create_symlink("../elsewhere/out.bmp", dir.File("t/l.bmp"));
    // The dangling link and the pipe below both have a known extension but no regular file behind
    // them, so the scan must drop them.
    fs::create_symlink("missing.png", dir.File("t/dangling.png"));
    ASSERT_EQ(mkfifo(dir.File("t/pipe.png").c_str(), 0600), 0);

    const std::string t = dir.File("t");
    // Order follows the whole path, so "b/c/deep.ico" comes before "b/x.wmf". The link to a file,
    // "l.bmp", is kept under its own name.
    EXPECT_EQ(PicturesInFolder(t), (std::vector<std::string>{t + "/a.Gif", t + "/b/c/deep.ico", t + "/b/x.wmf",
                                                             t + "/b/y.jpeg", t + "/l.bmp", t + "/z.PNG"}));
    EXPECT_TRUE(IsFolder(t));
    // IsFolder follows a link to a folder, although the scan does not enter one.
    EXPECT_TRUE(IsFolder(dir.File("t/b/link")));
    EXPECT_FALSE(IsFolder(dir.File("t/z.PNG")));
    EXPECT_FALSE(IsFolder(dir.File("t/nothing")));
}

TEST_F(FolderScan, AFolderThatCannotBeReadRaisesCannotOpen) {
    EXPECT_THROW(PicturesInFolder(dir.File("absent")), EFOpenError);
    Touch("file.png");
    try {
        PicturesInFolder(dir.File("file.png"));
        // Reached only when nothing was thrown.
        FAIL() << "a file is no folder";
    } catch (const EFOpenError& error) {
        EXPECT_EQ(error.Message(), "Cannot open file " + dir.File("file.png"));
    }
}

}  // namespace
}  // namespace varnel
