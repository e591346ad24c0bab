/*
 * Resolves test image paths, moves whole files between disk and memory, and manages the life of a
 * temporary folder. TestDataPath and TestDataFiles both start from TestDataRoot, which reads the
 * environment again on each call. Missing images are reported through ADD_FAILURE, which marks the
 * test failed but lets it run on, so callers still get a path or an empty list back.
 */
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace varnel::test {

fs::path TestDataRoot() {
    const char* fromEnvironment = std::getenv("VARNEL_TESTDATA");
    // A variable that is set but empty counts as unset.
    fs::path root = fromEnvironment != nullptr && *fromEnvironment != '\0' ? fs::path(fromEnvironment)
                                                                            : fs::path(VARNEL_DEFAULT_TESTDATA);
    if (!fs::is_directory(root)) ADD_FAILURE() << "test image folder missing: " << root;
    return root;
}

std::string TestDataPath(const std::string& relative) {
    const fs::path path = TestDataRoot() / relative;
    if (!fs::exists(path)) ADD_FAILURE() << "test image missing: " << path;
    return path.string();
}

std::vector<fs::path> TestDataFiles(const std::string& folder, const std::string& extension) {
    std::vector<fs::path> files;
    const fs::path root = TestDataRoot() / folder;
    if (!fs::is_directory(root)) {
        ADD_FAILURE() << "test image folder missing: " << root;
        return files;
    }
    auto lower = [](std::string s) {
        // Taking unsigned char keeps bytes above 127 from reaching tolower as negative values,
        // which would be undefined.
        std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
        return s;
    };
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        // The extension is passed without its dot: "PNG" becomes ".png" and matches photo.Png.
        if (!extension.empty() && lower(entry.path().extension().string()) != "." + lower(extension)) continue;
        files.push_back(entry.path());
    }
    // Directory iteration has no specified order.
    std::sort(files.begin(), files.end());
    return files;
}

fs::path RepositoryPath(const std::string& relative) { return fs::path(VARNEL_SOURCE_DIR) / relative; }

std::vector<uint8_t> ReadFileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened yields an empty vector, just as an empty file does.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "varnel-test-XXXXXX").string();
    // mkdtemp replaces the X characters in the string's own buffer, so pattern holds the real name
    // afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "cannot create a temporary folder";
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // Entries cannot be removed from a folder a test has made read-only, so the owner's rights
    // come back first. The error_code overloads keep the destructor from throwing.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path_, ignored);
}

std::string TempDir::CopyIn(const fs::path& source, const std::string& name) const {
    const fs::path target = path_ / (name.empty() ? source.filename() : fs::path(name));
    fs::copy_file(source, target, fs::copy_options::overwrite_existing);
    // copy_file carries the source's permissions over, so the copy of a read-only image would
    // otherwise be read-only too.
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add);
    return target.string();
}

}  // namespace varnel::test

// Qt is not built with ThreadSanitizer: the thread pool over which it spreads large image
// operations synchronises in code the sanitizer cannot see, so races inside Qt are reported
// falsely. Races in our own code are still reported.
extern "C" const char* __tsan_default_suppressions() { return "race:libQt6Core.so\nrace:libQt6Gui.so\n"; }
