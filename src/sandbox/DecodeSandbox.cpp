#include "sandbox/DecodeSandbox.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <new>

#include "platform/Format.h"
#include "platform/SharedModule.h"
#include "sandbox/DecodeProtocol.h"
#include "sandbox/SocketChannel.h"

extern char** environ;

namespace varnel {

namespace {

constexpr const char* kHelperName = "varnel-decode";
constexpr const char* kInstalledHelperFolder = "../lib/varnel";
// How often a wait for the helper looks at the stop request.
constexpr int kStopPollMilliseconds = 50;

VARNEL_DECLARE_EXCEPTION(ETimeLimit, Exception);

std::mutex pathMutex;
std::string chosenPath;

// Copies bytes out of another process's memory; false when the system refuses or the
// process's memory there is not as large.
bool CopyFromProcess(pid_t process, int64_t address, std::span<uint8_t> bytes) {
    while (!bytes.empty()) {
        iovec local{bytes.data(), bytes.size()};
        iovec remote{reinterpret_cast<void*>(static_cast<uintptr_t>(address)), bytes.size()};
        const ssize_t copied = process_vm_readv(process, &local, 1, &remote, 1, 0);
        if (copied <= 0) return false;
        bytes = bytes.subspan(static_cast<size_t>(copied));
        address += copied;
    }
    return true;
}

// The program's end of the channel: waits in slices, so that a stop request or the time limit
// ends a wait for a helper that is busy or stuck.
class TWatchedChannel : public TSocketChannel {
public:
    using TClock = std::chrono::steady_clock;
    TWatchedChannel(int descriptor, const TDecodeContext& context, TClock::time_point deadline,
                    pid_t samplesFrom = -1)
        : TSocketChannel(descriptor), context_(context), deadline_(deadline), samplesFrom_(samplesFrom) {}

    // Copied straight out of the helper's memory, when it sends samples by address.
    void ReceiveSamples(std::span<uint8_t> bytes) override {
        if (samplesFrom_ < 0) return Receive(bytes);
        const int64_t address = ReceiveInteger(*this, 0, INT64_MAX);
        const auto size = static_cast<int64_t>(bytes.size());
        ReceiveInteger(*this, size, size);
        if (!CopyFromProcess(samplesFrom_, address, bytes)) throw ETransferError(SDamagedTransfer);
    }

protected:
    size_t ReadSome(std::span<uint8_t> bytes) override {
        for (;;) {
            const ssize_t count = recv(Descriptor(), bytes.data(), bytes.size(), MSG_DONTWAIT);
            if (count >= 0) return static_cast<size_t>(count);
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                Wait(POLLIN);
            else if (errno != EINTR)
                return 0;
        }
    }
    size_t WriteSome(std::span<const uint8_t> bytes) override {
        for (;;) {
            const ssize_t count = send(Descriptor(), bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
            if (count > 0) return static_cast<size_t>(count);
            if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                Wait(POLLOUT);
            else if (count < 0 && errno != EINTR)
                throw EChannelClosed(SChannelClosed);
        }
    }

private:
    void Wait(short events) {
        if (context_.StopRequested()) throw EDecodeStopped(SDecodeStopped);
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - TClock::now()).count();
        if (left <= 0) throw ETimeLimit("");
        pollfd watched{Descriptor(), events, 0};
        poll(&watched, 1, static_cast<int>(std::min<int64_t>(left, kStopPollMilliseconds)));
    }

    const TDecodeContext& context_;
    TClock::time_point deadline_;
    pid_t samplesFrom_;
};

[[noreturn]] void RaiseUnsafe(const std::string& reason) { throw Exception(Format(SUnsafeRead, reason.c_str())); }

[[noreturn]] void RaiseFailure(TDecodeFailure kind, const std::string& text, int64_t memoryLimit) {
    switch (kind) {
        case TDecodeFailure::InvalidGraphic: throw EInvalidGraphic(text);
        case TDecodeFailure::InvalidGraphicOperation: throw EInvalidGraphicOperation(text);
        case TDecodeFailure::OutOfResources: throw EOutOfResources(text);
        case TDecodeFailure::ReadError: throw EReadError(text);
        case TDecodeFailure::OutOfMemory:
            if (memoryLimit > 0) RaiseUnsafe(Format(SDecoderMemoryLimit, static_cast<long long>(memoryLimit >> 20)));
            throw std::bad_alloc();
        case TDecodeFailure::UnknownFormat: RaiseUnsafe(Format(SDecoderUnknownFormat, text.c_str()));
        case TDecodeFailure::Exception: break;
    }
    throw Exception(text);
}

// A file this large goes to the helper as a memory file: the kernel copies it there once,
// instead of it being read into the program and carried through the channel.
constexpr int64_t kMinMemoryFileBytes = int64_t{1} << 20;

// The rest of the stream in a memory file sealed against every change, or -1 when the system
// has none to give (the bytes then go in the channel).
int MemoryFileOf(TStream& stream, int64_t count) {
    const int memoryFile = memfd_create("varnel-source", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (memoryFile < 0) return -1;
    bool filled = ftruncate(memoryFile, static_cast<off_t>(count)) == 0;
    if (auto* file = dynamic_cast<TFileStream*>(&stream); file != nullptr && filled) {
        off_t from = static_cast<off_t>(file->Position());
        for (int64_t left = count; filled && left > 0;) {
            const ssize_t copied = sendfile(memoryFile, file->Handle(), &from, static_cast<size_t>(left));
            filled = copied > 0 || (copied < 0 && errno == EINTR);
            if (copied > 0) left -= copied;
        }
        if (!filled) {
            close(memoryFile);
            throw EReadError(SReadError);
        }
    } else if (filled) {
        void* data = mmap(nullptr, static_cast<size_t>(count), PROT_READ | PROT_WRITE, MAP_SHARED, memoryFile, 0);
        filled = data != MAP_FAILED;
        if (filled) {
            try {
                stream.ReadBuffer(data, count);
            } catch (...) {
                munmap(data, static_cast<size_t>(count));
                close(memoryFile);
                throw;
            }
            munmap(data, static_cast<size_t>(count));
        }
    }
    if (!filled || fcntl(memoryFile, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
        close(memoryFile);
        return -1;
    }
    return memoryFile;
}

// The descriptor of the file the stream reads, when the helper may have it: a regular file
// open for reading only, which gives the helper that file's bytes and nothing else, and spares
// them a copy into a memory file. -1 otherwise.
int ReadOnlyFileOf(TStream& stream) {
    auto* file = dynamic_cast<TFileStream*>(&stream);
    if (file == nullptr) return -1;
    struct stat info {};
    const int flags = fcntl(file->Handle(), F_GETFL);
    if (flags < 0 || (flags & O_ACCMODE) != O_RDONLY || fstat(file->Handle(), &info) != 0 || !S_ISREG(info.st_mode))
        return -1;
    return file->Handle();
}

void SendRequest(TSocketChannel& channel, const TFormatDescriptor& format, TStream& stream,
                 const TDecodeContext& context, bool samplesByAddress) {
    const int64_t count = std::max<int64_t>(0, stream.Remaining());
    const int readOnlyFile = count >= kMinMemoryFileBytes ? ReadOnlyFileOf(stream) : -1;
    const int memoryFile = count >= kMinMemoryFileBytes && readOnlyFile < 0 ? MemoryFileOf(stream, count) : -1;
    std::vector<uint8_t> bytes;
    if (memoryFile < 0 && readOnlyFile < 0) {
        bytes.resize(static_cast<size_t>(count));
        stream.ReadBuffer(bytes.data(), count);
    }
    SendText(channel, format.Name);
    const TDecodeLimits& limits = context.Limits;
    for (const int64_t limit :
         {limits.MaxPixels, limits.MaxBytes, limits.MaxFrames, limits.MaxFrameBytesTotal, limits.MaxDrawingWork})
        SendInteger(channel, limit);
    SendInteger(channel, context.DisplayBitsPerPixel);
    SendInteger(channel, samplesByAddress ? 1 : 0);
    SendInteger(channel, context.TargetSize ? 1 : 0);
    if (readOnlyFile >= 0) {
        SendInteger(channel, static_cast<int64_t>(TFileCarriage::ReadOnlyFile));
        SendInteger(channel, stream.Position());
        SendInteger(channel, count);
        channel.SendDescriptor(readOnlyFile);
    } else if (memoryFile < 0) {
        SendInteger(channel, static_cast<int64_t>(TFileCarriage::Inline));
        SendBlock(channel, bytes);
    } else {
        SendInteger(channel, static_cast<int64_t>(TFileCarriage::MemoryFile));
        SendInteger(channel, count);
        try {
            channel.SendDescriptor(memoryFile);
        } catch (...) {
            close(memoryFile);
            throw;
        }
        close(memoryFile);
    }
    channel.Flush();
}

// The count of warnings that starts the helper's answer, after the answers to the questions
// its reader asked on the way.
int64_t ReceiveWarningCount(TSocketChannel& channel, const TDecodeContext& context) {
    for (;;) {
        const int64_t count = ReceiveInteger(channel, kTargetSizeQuestion, kMaxDecodeWarnings);
        if (count != kTargetSizeQuestion) return count;
        if (!context.TargetSize) throw ETransferError(SDamagedTransfer);
        const auto width = static_cast<int32_t>(ReceiveInteger(channel, 0, INT32_MAX));
        const auto height = static_cast<int32_t>(ReceiveInteger(channel, 0, INT32_MAX));
        const TPictureSize target = context.TargetSize(width, height);
        SendInteger(channel, target.Width);
        SendInteger(channel, target.Height);
        channel.Flush();
    }
}

}  // namespace

std::string DecodeHelperPath() {
    {
        std::lock_guard lock(pathMutex);
        if (!chosenPath.empty()) return chosenPath;
    }
    if (const char* given = std::getenv("VARNEL_DECODE_HELPER"); given != nullptr && *given != '\0') return given;
    const std::string folder = ProgramFolder();
    const std::string beside = folder + "/" + kHelperName;
    if (access(beside.c_str(), X_OK) == 0) return beside;
    return std::filesystem::path(folder + "/" + kInstalledHelperFolder + "/" + kHelperName).lexically_normal();
}

void SetDecodeHelperPath(const std::string& path) {
    std::lock_guard lock(pathMutex);
    chosenPath = path;
}

TDecodeSandbox::TDecodeSandbox(TDecodeSandboxSettings settings) : settings_(std::move(settings)) {
    if (settings_.HelperPath.empty()) settings_.HelperPath = DecodeHelperPath();
}

TDecodeSandbox::~TDecodeSandbox() {
    if (helper_ < 0) return;
    // A closed channel ends an idle helper at once.
    close(channel_);
    int status = 0;
    while (waitpid(helper_, &status, 0) < 0 && errno == EINTR) {
    }
}

void TDecodeSandbox::Start(const TDecodeContext& context) {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        RaiseUnsafe(Format(SDecoderNotStarted, settings_.HelperPath.c_str(), std::strerror(errno)));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 onto the helper's channel number clears close-on-exec there, even when it is the same.
    posix_spawn_file_actions_adddup2(&actions, ends[1], kDecodeChannelDescriptor);
    const std::string memoryLimit = std::to_string(settings_.MemoryLimit);
    std::string path = settings_.HelperPath;
    char* arguments[] = {path.data(), const_cast<char*>("--memory-limit"), const_cast<char*>(memoryLimit.c_str()),
                         settings_.ReadsFonts ? const_cast<char*>(kReadsFontsArgument) : nullptr, nullptr};
    pid_t process = -1;
    const int failure = posix_spawn(&process, path.c_str(), &actions, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(ends[1]);
    if (failure != 0) {
        close(ends[0]);
        RaiseUnsafe(Format(SDecoderNotStarted, settings_.HelperPath.c_str(), std::strerror(failure)));
    }
    helper_ = process;
    channel_ = ends[0];
    try {
        TWatchedChannel channel(channel_, context,
                                TWatchedChannel::TClock::now() + std::chrono::seconds(settings_.TimeLimitSeconds));
        if (ReceiveInteger(channel, kDecodeHelloMagic, kDecodeHelloMagic) != kDecodeHelloMagic) throw ETransferError("");
        if (ReceiveInteger(channel, 0, 1) == 0) {
            static std::once_flag warned, warnedOfFonts;
            std::call_once(settings_.ReadsFonts ? warnedOfFonts : warned, [this] {
                std::fprintf(stderr, "%s\n", settings_.ReadsFonts ? SNoOwnFileSystem : SNoOwnNamespaces);
            });
        }
        // A copy straight out of the helper's memory spares the samples a trip through the
        // socket; where the system does not allow it (a stricter ptrace policy), they travel.
        const int64_t probe = ReceiveInteger(channel, 0, INT64_MAX);
        int64_t seen = 0;
        samplesByAddress_ = CopyFromProcess(helper_, probe, {reinterpret_cast<uint8_t*>(&seen), sizeof seen}) &&
                            seen == kDecodeHelloMagic;
    } catch (const EChannelClosed&) {
        RaiseUnsafe(Reap());
    } catch (...) {
        Kill();
        throw;
    }
}

int TDecodeSandbox::Kill() {
    // Never kill(-1): that would reach every process the user may signal.
    if (helper_ <= 0) return 0;
    kill(helper_, SIGKILL);
    int status = 0;
    while (waitpid(helper_, &status, 0) < 0 && errno == EINTR) {
    }
    close(channel_);
    helper_ = -1;
    channel_ = -1;
    return status;
}

std::string TDecodeSandbox::Reap() {
    // The channel ended because the helper is ending: its end has already been decided, and
    // SIGKILL makes sure of one that closed the channel and lingers.
    const int status = Kill();
    if (WIFSIGNALED(status)) return Format(SDecoderSignal, WTERMSIG(status));
    return Format(SDecoderExit, WIFEXITED(status) ? WEXITSTATUS(status) : -1);
}

TImage TDecodeSandbox::Read(const TFormatDescriptor& format, TStream& stream, const TDecodeContext& context) {
    if ((format.ReadPlace == TReadPlace::FontHelper) != settings_.ReadsFonts) {
        if (!other_) {
            TDecodeSandboxSettings otherSettings = settings_;
            otherSettings.ReadsFonts = !settings_.ReadsFonts;
            other_ = std::make_unique<TDecodeSandbox>(std::move(otherSettings));
        }
        return other_->Read(format, stream, context);
    }
    if (helper_ < 0) Start(context);
    TDecodeFailure failure = TDecodeFailure::Exception;
    std::string failureText;
    try {
        TWatchedChannel channel(channel_, context,
                                TWatchedChannel::TClock::now() + std::chrono::seconds(settings_.TimeLimitSeconds),
                                samplesByAddress_ ? helper_ : -1);
        SendRequest(channel, format, stream, context, samplesByAddress_);
        const int64_t warningCount = ReceiveWarningCount(channel, context);
        for (int64_t i = 0; i < warningCount; ++i) context.Warn(ReceiveText(channel, kMaxDecodeWarningBytes));
        const auto outcome = static_cast<TDecodeOutcome>(ReceiveInteger(channel, 0, 1));
        if (outcome == TDecodeOutcome::Picture) return ReceiveImage(channel, context);
        failure = static_cast<TDecodeFailure>(ReceiveInteger(channel, static_cast<int64_t>(TDecodeFailure::Exception),
                                                             static_cast<int64_t>(TDecodeFailure::UnknownFormat)));
        failureText = ReceiveText(channel, kMaxDecodeWarningBytes);
    } catch (const EChannelClosed&) {
        RaiseUnsafe(Reap());
    } catch (const ETimeLimit&) {
        Kill();
        RaiseUnsafe(Format(SDecoderTimeLimit, settings_.TimeLimitSeconds));
    } catch (const ETransferError&) {
        Kill();
        RaiseUnsafe(SDamagedTransfer);
    } catch (...) {
        // A stop, a limit or the memory budget left the answer half read: the helper cannot
        // serve another file.
        Kill();
        throw;
    }
    // A library that ran out of memory may have left its state half made: the next file gets a
    // fresh helper.
    if (failure == TDecodeFailure::OutOfMemory) Kill();
    RaiseFailure(failure, failureText, settings_.MemoryLimit);
}

}  // namespace varnel
