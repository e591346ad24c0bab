/*
 * Drives the memory and file streams through their public calls: writes, seeks, exact and partial
 * reads, and opens that must fail. The memory test carries one stream's position and contents from
 * step to step, so the order of its calls matters. The file tests start from a temporary folder
 * and check the exception's type together with its whole message.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>

#include "platform/Exceptions.h"
#include "platform/Stream.h"
#include "support/TestSupport.h"

namespace varnel {
namespace {

using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

TEST(MemoryStream, ReadsWritesSeeksAndFailsPastTheEnd) {
    TMemoryStream stream;
    const uint8_t bytes[] = {1, 2, 3, 4, 5};
    stream.WriteBuffer(bytes, 5);
    EXPECT_EQ(stream.Size(), 5);
    // Two back from the end of five bytes is offset 3, so the read yields 4 and 5 and leaves the
    // position at the end, where Read returns 0 instead of raising.
    stream.Seek(-2, TSeekOrigin::soEnd);
    uint8_t two[2] = {};
    stream.ReadBuffer(two, 2);
    EXPECT_EQ(two[0], 4);
    EXPECT_EQ(two[1], 5);
    EXPECT_EQ(stream.Read(two, 2), 0);
    // One byte is left for a request of two: ReadBuffer delivers the full count or raises.
    stream.SetPosition(4);
    try {
        stream.ReadBuffer(two, 2);
        FAIL() << "a short read must raise";
    } catch (const EReadError& error) {
        EXPECT_EQ(error.Message(), "Stream read error");
    }
    stream.SetPosition(7);  // writing past the end zero-fills the gap
    stream.WriteBuffer(bytes, 1);
    // Offsets 5 and 6 are the gap and the new byte lands at 7.
    EXPECT_EQ(stream.Bytes(), (std::vector<uint8_t>{1, 2, 3, 4, 5, 0, 0, 1}));
}

TEST(FileStream, OpenAndCreateFailuresCarryThePath) {
    TempDir dir;
    const std::string missing = dir.File("missing.bmp");
    try {
        TFileStream stream(missing, TFileMode::fmOpenRead);
        FAIL();
    } catch (const EFOpenError& error) {
        EXPECT_EQ(error.Message(), "Cannot open file " + missing);
    }
    const std::string noFolder = dir.File("no/such/folder.bmp");
    try {
        TFileStream stream(noFolder, TFileMode::fmCreate);
        FAIL();
    } catch (const EFCreateError& error) {
        EXPECT_EQ(error.Message(), "Cannot create file " + noFolder + ": No such file or directory");
    }
}

// Only regular files are read: a named pipe without a writer (which would block an ordinary
// open for ever), a device, a socket and a folder each fail at once with the open error.
TEST(FileStream, RefusesEverythingButRegularFiles) {
    TempDir dir;
    const std::string pipe = dir.File("pipe.png");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const std::string socketPath = dir.File("socket.png");
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The strict comparison leaves room for the terminating zero, which the zeroed address already
    // holds; an overlong temporary path stops here, before the copy could overrun the array.
    ASSERT_LT(socketPath.size(), sizeof(address.sun_path));
    std::copy(socketPath.begin(), socketPath.end(), address.sun_path);
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    for (const std::string& path : {pipe, std::string("/dev/null"), socketPath, dir.Path().string()}) {
        SCOPED_TRACE(path);
        try {
            TFileStream stream(path, TFileMode::fmOpenRead);
            // Unlike FAIL, this does not leave the test, so the remaining paths are still tried.
            ADD_FAILURE() << "opened";
        } catch (const EFOpenError& error) {
            EXPECT_EQ(error.Message(), "Cannot open file " + path);
        }
    }
    ::close(listener);

    // A regular file still reads with blocking reads to its end.
    WriteFileBytes(dir.File("plain.bin"), {1, 2, 3});
    TFileStream plain(dir.File("plain.bin"), TFileMode::fmOpenRead);
    EXPECT_EQ(plain.ReadRemaining(), (std::vector<uint8_t>{1, 2, 3}));
}

}  // namespace
}  // namespace varnel
