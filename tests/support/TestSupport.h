// Helpers shared by the tests: where the third-party test images are, a temporary folder that
// cleans up after itself, and whole-file reads and writes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace varnel::test {

// The folder of third-party test images (VARNEL_TESTDATA, else the build's default). A missing
// folder fails the calling test instead of skipping it.
std::filesystem::path TestDataRoot();
// TestDataRoot() / relative; fails the test when the file does not exist.
std::string TestDataPath(const std::string& relative);
// Every regular file under TestDataRoot()/folder with the given extension (case ignored;
// empty: all), sorted by path.
std::vector<std::filesystem::path> TestDataFiles(const std::string& folder, const std::string& extension = "");
// A path inside the source tree, e.g. a test's kept results. (__FILE__ is no guide: a compiler
// cache may hand the compiler source paths relative to the build folder.)
std::filesystem::path RepositoryPath(const std::string& relative);

std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& path);
void WriteFileBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);

// Little-endian fields of files built byte by byte in tests, and reading them back.
inline void Put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
inline void Put32(std::vector<uint8_t>& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}
inline uint32_t Get16(const std::vector<uint8_t>& b, size_t at) { return b.at(at) | (b.at(at + 1) << 8); }
inline uint32_t Get32(const std::vector<uint8_t>& b, size_t at) { return Get16(b, at) | (Get16(b, at + 2) << 16); }

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& Path() const { return path_; }
    std::string File(const std::string& name) const { return (path_ / name).string(); }
    // Copies a test image into the folder and returns the copy's path.
    std::string CopyIn(const std::filesystem::path& source, const std::string& name = "") const;

private:
    std::filesystem::path path_;
};

}  // namespace varnel::test
