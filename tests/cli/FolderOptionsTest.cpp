// Folders on the command line (-r) and the output folder (-o): which files a folder gives, and
// where their outputs go.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>

#include "app/run/FormatUnits.h"
#include "cli/CommandLine.h"
#include "support/TestSupport.h"
#include "support/TinyBmp.h"

namespace varnel {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::TinyBmp;
using test::WriteFileBytes;

// Every file under a folder, as paths relative to it.
std::set<std::string> FilesUnder(const fs::path& folder) {
    // A set makes the comparison independent of the order in which the file system lists entries.
    // Folders themselves are left out, so an empty output folder would go unnoticed.
    std::set<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) files.insert(entry.path().lexically_relative(folder).string());
    return files;
}

class FolderOptions : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InitializeFormatUnits(); }
    // Clears both streams first, so each check sees one run only.
    int Run(const std::vector<std::string>& arguments) {
        out.str("");
        err.str("");
        return RunCommandLine(arguments, out, err);
    }
    // Makes the missing parent folders first, so a test can name a file such as tree/sub/b.BMP
    // directly.
    void Picture(const std::string& name) {
        fs::create_directories(fs::path(dir.File(name)).parent_path());
        WriteFileBytes(dir.File(name), TinyBmp(10, 20, 30));
    }
    TempDir dir;
    std::ostringstream out, err;
};

TEST_F(FolderOptions, RecursiveOutputMirrorsTheTreeWithoutHiddenOrUnknownFiles) {
    Picture("tree/a.bmp");
    // The upper-case extension shows that picture files are recognized in any case.
    Picture("tree/sub/b.BMP");
    Picture("tree/.hidden.bmp");
    Picture("tree/.hid/c.bmp");
    // Lies beside the tree, so the run can reach it only through the two links made below.
    Picture("outside/x.bmp");
    WriteFileBytes(dir.File("tree/notes.txt"), {'h', 'i'});
    // A link to a folder is not followed; a link to a file is that file.
    fs::create_directory_symlink("../outside", dir.File("tree/linked"));
    // A relative link target counts from the folder that holds the link: from tree/sub, two steps
    // up lead to the folder that contains outside.
    fs::create_symlink("../../outside/x.bmp", dir.File("tree/sub/l.bmp"));

    EXPECT_EQ(Run({"-r", "-o", dir.File("out/deep"), "-f", "gif", dir.File("tree")}), 0) << err.str();
    EXPECT_EQ(out.str(), "3 of 3 files successfully converted to GIF\n");
    // Paths are kept relative to the folder given, so "tree" itself does not appear. The linked
    // file takes the link's name, l.GIF and not x.GIF; following the folder link would have added
    // linked/x.GIF.
    EXPECT_EQ(FilesUnder(dir.File("out/deep")), (std::set<std::string>{"a.GIF", "sub/b.GIF", "sub/l.GIF"}));
    // Nothing is written next to the sources.
    EXPECT_FALSE(fs::exists(dir.File("tree/a.GIF")));
    // The files come in the order of their paths.
    const std::string progress = err.str();
    EXPECT_LT(progress.find(dir.File("tree/a.bmp")), progress.find(dir.File("tree/sub/b.BMP")));
    EXPECT_LT(progress.find(dir.File("tree/sub/b.BMP")), progress.find(dir.File("tree/sub/l.bmp")));
}

TEST_F(FolderOptions, AFolderWithoutRecursiveIsAUsageError) {
    Picture("tree/a.bmp");
    // The valid file comes first on purpose: its missing output, checked below, shows that the
    // folder is refused before any conversion starts.
    EXPECT_EQ(Run({dir.File("tree/a.bmp"), dir.File("tree")}), 2);
    // Searching backwards from position 0 can match only at the start, so the complaint must be
    // the first text printed, with the usage right after it.
    EXPECT_EQ(err.str().rfind("varnel-cli: " + dir.File("tree") + " is a folder (use -r)\nUsage: varnel-cli ", 0), 0u)
        << err.str();
    EXPECT_FALSE(fs::exists(dir.File("tree/a.BMP")));
}

TEST_F(FolderOptions, OutputFolderTakesEachSpellingAndIsMadeWithItsParents) {
    Picture("in/a.bmp");
    const std::string made = dir.File("made");
    for (const std::vector<std::string>& option :
         {std::vector<std::string>{"-o", made + "/one"}, {"-o" + made + "/two"}, {"--output-dir", made + "/three"},
          {"--output-dir=" + made + "/four"}}) {
        // Cuts the folder out of the last word of the option. In the joined spellings this drops
        // "-o" or "--output-dir="; in the separate ones the path starts at 0 and stays whole.
        const std::string folder = option.back().substr(option.back().find(made));
        std::vector<std::string> arguments = option;
        arguments.insert(arguments.end(), {"--report", "json", dir.File("in/a.bmp")});
        // Each round has its own folder, so no output exists beforehand and no overwrite option is
        // needed. In the first round "made" is missing as well, so two levels have to be created.
        EXPECT_EQ(Run(arguments), 0) << err.str();
        EXPECT_TRUE(fs::exists(folder + "/a.BMP")) << folder;
        EXPECT_NE(out.str().find("\"output\":\"" + folder + "/a.BMP\""), std::string::npos) << out.str();
    }
    EXPECT_FALSE(fs::exists(dir.File("in/a.BMP")));
    // The option stands last, so no value follows it. The "=" spelling with nothing after it
    // counts as missing too, and does not mean the current folder.
    for (const char* option : {"-o", "--output-dir", "--output-dir="}) {
        EXPECT_EQ(Run({dir.File("in/a.bmp"), option}), 2) << option;
        EXPECT_NE(err.str().find("needs a folder"), std::string::npos) << err.str();
    }
}

}  // namespace
}  // namespace varnel
