/*
 * Builds the descriptors of two picture formats whose reader carries out the action a file's
 * fourth byte names, and registers them for a test. The reader hands the bytes after that letter
 * to one of the small action functions, most of which pass the outcome of their system calls to
 * Report, so that results travel back as warnings of the context. Actions that return are followed
 * by a 1 × 1 picture. Both descriptors are built once, on first use; the registration object adds
 * them and sets the helper's path, and its destructor takes the formats out in reverse order.
 */
#include "support/FaultyFormat.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <netinet/in.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <spawn.h>

#include "app/run/FormatUnits.h"
#include "sandbox/DecodeSandbox.h"

extern char** environ;

namespace varnel::test {

namespace {

// A negative result is worded from errno, so nothing that may change errno can come between the
// attempt and this call. Zero and above, such as a descriptor or a byte count, give "done".
void Report(const TDecodeContext& context, const std::string& attempt, int result) {
    context.Warn(attempt + ": " + (result < 0 ? std::strerror(errno) : "done"));
}

void WriteFile(const std::string& path, const TDecodeContext& context) {
    const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    Report(context, "open", file);
    if (file < 0) return;
    Report(context, "write", static_cast<int>(write(file, "taken", 5)));
    close(file);
}

void ReadFile(const std::string& path, const TDecodeContext& context) {
    const int file = open(path.c_str(), O_RDONLY);
    Report(context, "open", file);
    if (file >= 0) close(file);
}

void OpenSockets(const TDecodeContext& context) {
    // The second family is tried whatever became of the first, so a run gives two "socket"
    // warnings, the internet one first.
    for (const int family : {AF_INET, AF_UNIX}) {
        const int endpoint = socket(family, SOCK_STREAM, 0);
        Report(context, "socket", endpoint);
        if (endpoint >= 0) close(endpoint);
    }
}

void StartProgram(const std::string& path, const TDecodeContext& context) {
    // The argument array needs a writable char*, which the const path cannot give but this copy
    // can.
    std::string program = path;
    char* arguments[] = {program.data(), nullptr};
    pid_t child = -1;
    const int failure = posix_spawn(&child, program.c_str(), nullptr, nullptr, arguments, environ);
    // posix_spawn returns its error number instead of setting errno, so it is put where Report
    // looks.
    errno = failure;
    Report(context, "spawn", failure == 0 ? 0 : -1);
    if (failure == 0) waitpid(child, nullptr, 0);
}

void WriteToReadOnlyMemory() {
    void* page = mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // Volatile keeps the compiler from dropping a store whose value nobody reads.
    static_cast<volatile uint8_t*>(page)[0] = 1;
}

[[noreturn]] void WaitForEver() {
    int word = 0;
    // The word stays 0, the value the call is told to expect, so the thread sleeps; the loop puts
    // it back to sleep when a signal interrupts the wait.
    for (;;) syscall(SYS_futex, &word, FUTEX_WAIT_PRIVATE, 0, nullptr, nullptr, 0);
}

void TakeAllMemory() {
    std::vector<std::unique_ptr<uint8_t[]>> blocks;
    // make_unique zeroes each 64 MiB block, so its pages are really written and not just reserved,
    // and the vector keeps every block held.
    for (;;) blocks.push_back(std::make_unique<uint8_t[]>(size_t{64} << 20));
}

TFormatDescriptor MakeFaultyFormat(bool readWithFonts) {
    TFormatDescriptor format;
    format.Name = readWithFonts ? "FLF" : "FLT";
    format.Extensions = {{readWithFonts ? "flf" : "flt", "Faulty test pictures"}};
    format.ReadPlace = readWithFonts ? TReadPlace::FontHelper : TReadPlace::Helper;
    const uint8_t last = readWithFonts ? 'F' : 'T';
    format.Sniff = [last](std::span<const uint8_t> head) {
        return head.size() >= 4 && head[0] == 'F' && head[1] == 'L' && head[2] == last;
    };
    format.Read = [](TStream& stream, const TDecodeContext& context) {
        std::string bytes(static_cast<size_t>(stream.Remaining()), '\0');
        stream.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
        if (bytes.size() < 4) throw EInvalidGraphic("Not a faulty picture");
        const std::string argument = bytes.substr(4);
        switch (bytes[3]) {
            case 'W': WriteFile(argument, context); break;
            case 'R': ReadFile(argument, context); break;
            case 'S': OpenSockets(context); break;
            case 'X': StartProgram(argument, context); break;
            case 'C': WriteToReadOnlyMemory(); break;
            // No break is needed, as WaitForEver never returns.
            case 'H': WaitForEver();
            case 'M': TakeAllMemory(); break;
            default: throw EInvalidGraphic("Not a faulty picture");
        }
        TImagePixels pixels(1, 1, TSampleLayout::RGB, 8, context);
        return TImage(std::move(pixels));
    };
    return format;
}

}  // namespace

const TFormatDescriptor& FaultyFormat() {
    static const TFormatDescriptor format = MakeFaultyFormat(false);
    return format;
}

const TFormatDescriptor& FaultyFontFormat() {
    static const TFormatDescriptor format = MakeFaultyFormat(true);
    return format;
}

std::vector<uint8_t> FaultyFile(char action, const std::string& argument, bool readWithFonts) {
    const std::string text = std::string(readWithFonts ? "FLF" : "FLT") + action + argument;
    return {text.begin(), text.end()};
}

TFaultyFormatRegistration::TFaultyFormatRegistration() {
    ProgramFormats().Register(FaultyFormat());
    ProgramFormats().Register(FaultyFontFormat());
    SetDecodeHelperPath(VARNEL_TEST_DECODE_HELPER);
}
TFaultyFormatRegistration::~TFaultyFormatRegistration() {
    SetDecodeHelperPath("");
    ProgramFormats().Unregister(FaultyFontFormat().Name);
    ProgramFormats().Unregister(FaultyFormat().Name);
}

}  // namespace varnel::test
