#include "sandbox/DecodeServer.h"

#include <malloc.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/Exceptions.h"
#include "sandbox/DecodeProtocol.h"
#include "sandbox/ProcessLockDown.h"
#include "sandbox/SocketChannel.h"

namespace varnel {

namespace {

// The memory a helper keeps for the next file when it gives a picture back: about that of a
// 20-megapixel photograph and its decoder, so that a batch of photographs does not pay for
// fresh pages each time, while a single huge picture's memory goes back to the system.
constexpr int kKeptHeapBytes = 128 << 20;

// The largest file the program sends; it holds the bytes itself, so this only keeps a damaged
// request from asking for more.
constexpr int64_t kMaxFileBytes = int64_t{1} << 40;

const TFormatDescriptor* FormatNamed(const TFormatRegistry& formats, const std::string& name) {
    for (const TFormatDescriptor* format : formats.Formats())
        if (format->Name == name && format->Reads()) return format;
    return nullptr;
}

// A read-only stream over bytes it does not own.
class TBorrowedBytesStream : public TStream {
public:
    explicit TBorrowedBytesStream(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    int64_t Read(void* buffer, int64_t count) override {
        const int64_t available = std::max<int64_t>(0, Size() - position_);
        const int64_t taken = std::clamp<int64_t>(count, 0, available);
        if (taken > 0) std::memcpy(buffer, bytes_.data() + position_, static_cast<size_t>(taken));
        position_ += taken;
        return taken;
    }
    int64_t Write(const void*, int64_t) override { return 0; }
    int64_t Seek(int64_t offset, TSeekOrigin origin) override {
        const int64_t base = origin == TSeekOrigin::soBeginning ? 0 : origin == TSeekOrigin::soCurrent ? position_ : Size();
        position_ = std::max<int64_t>(0, base + offset);
        return position_;
    }
    int64_t Size() override { return static_cast<int64_t>(bytes_.size()); }

private:
    std::span<const uint8_t> bytes_;
    int64_t position_ = 0;
};

// The file of a request: its bytes from the channel, or the program's memory file or read-only
// file mapped.
class TRequestFile {
public:
    TRequestFile() = default;
    TRequestFile(const TRequestFile&) = delete;
    TRequestFile& operator=(const TRequestFile&) = delete;
    ~TRequestFile() {
        if (mapped_ != nullptr) munmap(mapped_, mappedBytes_);
    }
    void Receive(TSocketChannel& channel) {
        const auto carriage = static_cast<TFileCarriage>(ReceiveInteger(
            channel, static_cast<int64_t>(TFileCarriage::Inline), static_cast<int64_t>(TFileCarriage::ReadOnlyFile)));
        if (carriage == TFileCarriage::Inline) {
            bytes_ = ReceiveBlock(channel, kMaxFileBytes);
            return;
        }
        // A mapping starts on a page: the bytes begin that far into it.
        const int64_t offset = carriage == TFileCarriage::ReadOnlyFile ? ReceiveInteger(channel, 0, kMaxFileBytes) : 0;
        const int64_t count = ReceiveInteger(channel, 1, kMaxFileBytes);
        const auto pageSize = static_cast<int64_t>(sysconf(_SC_PAGESIZE));
        skipped_ = static_cast<size_t>(offset % pageSize);
        mappedBytes_ = skipped_ + static_cast<size_t>(count);
        uint8_t marker = 0;
        channel.Receive({&marker, 1});
        const int file = channel.TakeDescriptor();
        if (file < 0) throw ETransferError(SDamagedTransfer);
        void* data = mmap(nullptr, mappedBytes_, PROT_READ, MAP_PRIVATE, file,
                          static_cast<off_t>(offset) - static_cast<off_t>(skipped_));
        close(file);
        if (data == MAP_FAILED) throw ETransferError(SDamagedTransfer);
        mapped_ = data;
    }
    std::span<const uint8_t> Bytes() const {
        if (mapped_ != nullptr) return {static_cast<const uint8_t*>(mapped_) + skipped_, mappedBytes_ - skipped_};
        return bytes_;
    }

private:
    std::vector<uint8_t> bytes_;
    void* mapped_ = nullptr;
    size_t mappedBytes_ = 0;
    size_t skipped_ = 0;
};

struct TRequest {
    std::string FormatName;
    TDecodeLimits Limits;
    int DisplayBitsPerPixel = 32;
    bool SamplesByAddress = false;
    bool AsksForSize = false;
    TRequestFile File;
};

void ReceiveRequest(TSocketChannel& channel, TRequest& request) {
    request.FormatName = ReceiveText(channel, 1024);
    for (int64_t* limit : {&request.Limits.MaxPixels, &request.Limits.MaxBytes, &request.Limits.MaxFrames,
                           &request.Limits.MaxFrameBytesTotal, &request.Limits.MaxDrawingWork})
        *limit = ReceiveInteger(channel, 0, INT64_MAX);
    request.DisplayBitsPerPixel = static_cast<int>(ReceiveInteger(channel, 1, 32));
    request.SamplesByAddress = ReceiveInteger(channel, 0, 1) == 1;
    request.AsksForSize = ReceiveInteger(channel, 0, 1) == 1;
    request.File.Receive(channel);
}

// The program's answer to TDecodeContext::TargetSize.
TPictureSize AskTargetSize(TSocketChannel& channel, int32_t width, int32_t height) {
    SendInteger(channel, kTargetSizeQuestion);
    SendInteger(channel, width);
    SendInteger(channel, height);
    channel.Flush();
    TPictureSize target;
    target.Width = static_cast<int32_t>(ReceiveInteger(channel, 0, INT32_MAX));
    target.Height = static_cast<int32_t>(ReceiveInteger(channel, 0, INT32_MAX));
    return target;
}

void SendFailure(TByteChannel& channel, TDecodeFailure kind, const std::string& text) {
    SendInteger(channel, static_cast<int64_t>(TDecodeOutcome::Failure));
    SendInteger(channel, static_cast<int64_t>(kind));
    SendText(channel, text.substr(0, kMaxDecodeWarningBytes));
}

void SendWarnings(TByteChannel& channel, const TWarningList& warnings) {
    const std::vector<std::string>& texts = warnings.Texts();
    const auto count = std::min<int64_t>(static_cast<int64_t>(texts.size()), kMaxDecodeWarnings);
    SendInteger(channel, count);
    for (int64_t i = 0; i < count; ++i) SendText(channel, texts[static_cast<size_t>(i)].substr(0, kMaxDecodeWarningBytes));
}

// Reads the request's file into the picture and answers; the picture's frames are decoded
// before anything is sent, so that a decoding error is answered as one. The picture is kept
// until the next request, which the program sends once it has copied the samples.
void Answer(TSocketChannel& channel, const TFormatRegistry& formats, const TRequest& request, TImage& picture) {
    picture = TImage();
    channel.SetSamplesByAddress(request.SamplesByAddress);
    TWarningList warnings;
    TDecodeContext context;
    context.Limits = request.Limits;
    context.DisplayBitsPerPixel = request.DisplayBitsPerPixel;
    context.Warnings = &warnings;
    if (request.AsksForSize)
        context.TargetSize = [&channel](int32_t width, int32_t height) { return AskTargetSize(channel, width, height); };
    const TFormatDescriptor* format = FormatNamed(formats, request.FormatName);
    TDecodeFailure failure = TDecodeFailure::Exception;
    std::string failureText;
    bool read = false;
    try {
        if (format == nullptr) {
            failure = TDecodeFailure::UnknownFormat;
            failureText = request.FormatName;
        } else {
            TBorrowedBytesStream stream(request.File.Bytes());
            picture = format->Read(stream, context);
            picture.Frames(context);
            read = true;
        }
    } catch (const EInvalidGraphicOperation& error) {
        failure = TDecodeFailure::InvalidGraphicOperation;
        failureText = error.Message();
    } catch (const EInvalidGraphic& error) {
        failure = TDecodeFailure::InvalidGraphic;
        failureText = error.Message();
    } catch (const EOutOfResources& error) {
        failure = TDecodeFailure::OutOfResources;
        failureText = error.Message();
    } catch (const EReadError& error) {
        failure = TDecodeFailure::ReadError;
        failureText = error.Message();
    } catch (const Exception& error) {
        failureText = error.Message();
    } catch (const std::bad_alloc&) {
        failure = TDecodeFailure::OutOfMemory;
        failureText = "out of memory";
    } catch (const std::exception& error) {
        failureText = error.what();
    }
    SendWarnings(channel, warnings);
    if (read) {
        SendInteger(channel, static_cast<int64_t>(TDecodeOutcome::Picture));
        SendImage(channel, picture, context);
    } else {
        SendFailure(channel, failure, failureText);
    }
    channel.Flush();
}

}  // namespace

int ServeDecodes(int argc, char** argv, const TFormatRegistry& formats, const TFontPreparation& prepareFonts) {
    int64_t memoryLimit = 0;
    bool readsFonts = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--memory-limit") == 0 && i + 1 < argc)
            memoryLimit = std::strtoll(argv[i + 1], nullptr, 10);
        readsFonts = readsFonts || std::strcmp(argv[i], kReadsFontsArgument) == 0;
    }
    // A helper outlives no program: it ends with the one that started it.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // Pictures come from the heap, whose freed top is kept up to kKeptHeapBytes, instead of
    // mappings of their own that each picture would fault in anew.
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, kKeptHeapBytes);
    bool ownNamespaces = false;
    try {
        CloseDescriptorsAbove(kDecodeChannelDescriptor);
        ownNamespaces = EnterOwnNamespaces();
        if (readsFonts) {
            // Its filter lets it write to the descriptors the toolkit makes: the ones it was
            // given lead nowhere.
            LeadNowhere({STDIN_FILENO, STDOUT_FILENO});
            // The toolkit is kept from the desktop's message bus and display: it draws offscreen.
            for (const char* way : {"DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "WAYLAND_DISPLAY"}) unsetenv(way);
            // What drawing text loads and opens, it does now, while it still sees the whole
            // file system; then only the fonts are left to it.
            const std::vector<std::string> folders = prepareFonts ? prepareFonts() : std::vector<std::string>{};
            LeadNowhereButEventCounters(kDecodeChannelDescriptor);
            const bool alone = SingleThreaded();
            const bool ownFileSystem = ownNamespaces && ShowOnlyFolders(folders);
            // The kernel's own rules keep it to the fonts too, where it has them: the only
            // keeper of its reading where the system gives it no file system of its own.
            const bool keptToFonts = alone && ReadOnlyBeneath(folders);
            ownNamespaces = ownFileSystem || keptToFonts;
        }
        LimitAddressSpace(memoryLimit);
        ApplySystemCallFilter(kDecodeChannelDescriptor, readsFonts);
    } catch (const Exception& error) {
        std::fprintf(stderr, "%s\n", error.Message().c_str());
        return 1;
    }
    TSocketChannel channel(kDecodeChannelDescriptor);
    try {
        SendInteger(channel, kDecodeHelloMagic);
        SendInteger(channel, ownNamespaces ? 1 : 0);
        // Where the greeting's number is, for the program to find out whether it may copy
        // samples out of this process.
        static const int64_t probe = kDecodeHelloMagic;
        SendInteger(channel, static_cast<int64_t>(reinterpret_cast<uintptr_t>(&probe)));
        channel.Flush();
        TImage picture;
        for (;;) {
            TRequest request;
            ReceiveRequest(channel, request);
            Answer(channel, formats, request, picture);
        }
    } catch (const Exception&) {
        // The program closed the channel (or it broke): nothing is left to do, and nothing to
        // flush, so the process ends without running the exit handlers.
    }
    _exit(0);
}

}  // namespace varnel
