#include "sandbox/DecodeServer.h"

#include <malloc.h>
#include <sys/prctl.h>
#include <unistd.h>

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

struct TRequest {
    std::string FormatName;
    TDecodeLimits Limits;
    int DisplayBitsPerPixel = 32;
    bool SamplesByAddress = false;
    std::vector<uint8_t> Bytes;
};

TRequest ReceiveRequest(TByteChannel& channel) {
    TRequest request;
    request.FormatName = ReceiveText(channel, 1024);
    for (int64_t* limit : {&request.Limits.MaxPixels, &request.Limits.MaxBytes, &request.Limits.MaxFrames,
                           &request.Limits.MaxFrameBytesTotal, &request.Limits.MaxDrawingWork})
        *limit = ReceiveInteger(channel, 0, INT64_MAX);
    request.DisplayBitsPerPixel = static_cast<int>(ReceiveInteger(channel, 1, 32));
    request.SamplesByAddress = ReceiveInteger(channel, 0, 1) == 1;
    request.Bytes = ReceiveBlock(channel, kMaxFileBytes);
    return request;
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
void Answer(TSocketChannel& channel, const TFormatRegistry& formats, TRequest request, TImage& picture) {
    picture = TImage();
    channel.SetSamplesByAddress(request.SamplesByAddress);
    TWarningList warnings;
    TDecodeContext context;
    context.Limits = request.Limits;
    context.DisplayBitsPerPixel = request.DisplayBitsPerPixel;
    context.Warnings = &warnings;
    const TFormatDescriptor* format = FormatNamed(formats, request.FormatName);
    TDecodeFailure failure = TDecodeFailure::Exception;
    std::string failureText;
    bool read = false;
    try {
        if (format == nullptr) {
            failure = TDecodeFailure::UnknownFormat;
            failureText = request.FormatName;
        } else {
            TMemoryStream stream(std::move(request.Bytes));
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

int ServeDecodes(int argc, char** argv, const TFormatRegistry& formats) {
    int64_t memoryLimit = 0;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--memory-limit") == 0) memoryLimit = std::strtoll(argv[i + 1], nullptr, 10);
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
        LimitAddressSpace(memoryLimit);
        ApplySystemCallFilter(kDecodeChannelDescriptor);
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
        for (;;) Answer(channel, formats, ReceiveRequest(channel), picture);
    } catch (const Exception&) {
        // The program closed the channel (or it broke): nothing is left to do, and nothing to
        // flush, so the process ends without running the exit handlers.
    }
    _exit(0);
}

}  // namespace varnel
