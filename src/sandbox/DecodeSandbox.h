// TDecodeSandbox, the program's side of one decoding helper: a process of its own (varnel-decode)
// that reads pictures with no way to the file system or the network. The program opens each
// file and hands its bytes over; the helper sends back the picture, or dies trying, which fails
// only that file. One sandbox serves one worker, its helper kept from file to file and started
// again after one that stopped.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>

#include "image/FormatDescriptor.h"

namespace varnel {

// The start of every failure that the sandbox itself reports, then its reason.
inline constexpr const char* SUnsafeRead = "The picture could not be read safely: %s";
inline constexpr const char* SDecoderSignal = "the decoder stopped (signal %d)";
inline constexpr const char* SDecoderExit = "the decoder stopped (exit code %d)";
inline constexpr const char* SDecoderTimeLimit = "the decoder took longer than %d seconds";
inline constexpr const char* SDecoderMemoryLimit = "the decoder went past its memory limit of %lld MB";
inline constexpr const char* SDecoderNotStarted = "the decoding helper %s could not be started (%s)";
inline constexpr const char* SDecoderUnknownFormat = "the decoding helper does not read %s pictures";
// Shown once per process, on standard error, when a helper could not leave the program's
// namespaces: its filter still holds.
inline constexpr const char* SNoOwnNamespaces =
    "warning: the system gives decoding helpers no namespaces of their own; their system-call filter alone "
    "keeps them from files and the network";
// The same for the helper that draws text, whose filter lets it read files: with neither a file
// system of its own showing only the fonts nor the kernel's rules keeping it to them, it may read
// any file the user may.
inline constexpr const char* SNoOwnFileSystem =
    "warning: the system gives the metafile decoding helper no file system of its own; it can write no file "
    "and reach no network, but it may read any file you may";

// The helper's memory beyond the run's memory budget: its code, libraries, thread stacks and
// allocator arenas.
inline constexpr int64_t kDecoderAddressSpaceMargin = int64_t{1} << 30;
#ifdef VARNEL_SANITIZER_BUILD
inline constexpr int kDefaultDecodeTimeLimitSeconds = 1200;
#else
inline constexpr int kDefaultDecodeTimeLimitSeconds = 120;
#endif

struct TDecodeSandboxSettings {
    // The helper program; empty: DecodeHelperPath().
    std::string HelperPath;
    // The helper's address-space limit in bytes; 0: none.
    int64_t MemoryLimit = 0;
    // The longest the helper may take over one file.
    int TimeLimitSeconds = kDefaultDecodeTimeLimitSeconds;
    // The helper of the formats read with fonts (TReadPlace::FontHelper), which may read the
    // system's fonts and sees no other file; else the one that may open no file at all.
    bool ReadsFonts = false;
};

// Where the helper program is: the path SetDecodeHelperPath gave, else VARNEL_DECODE_HELPER from
// the environment, else varnel-decode beside the running program or in its ../lib/varnel.
std::string DecodeHelperPath();
// For the tests, which run a helper built with formats of their own; empty: the usual search.
void SetDecodeHelperPath(const std::string& path);

class TDecodeSandbox {
public:
    explicit TDecodeSandbox(TDecodeSandboxSettings settings = {});
    // Ends the helper.
    ~TDecodeSandbox();
    TDecodeSandbox(const TDecodeSandbox&) = delete;
    TDecodeSandbox& operator=(const TDecodeSandbox&) = delete;

    // Reads the rest of the stream through the format in the helper (started first when none
    // runs), under the context's limits, its warnings passed on, the context's TargetSize asked
    // on the way. A format whose place is the other kind of helper goes to a sandbox of that
    // kind, which this one starts on first use and keeps. Raises the reader's own error
    // (same text, same class for the common ones), EDecodeStopped once the context's stop is
    // set (the helper is ended), and Exception SUnsafeRead with the reason when the helper
    // stops, runs out of time or memory, or sends what no helper sends.
    TImage Read(const TFormatDescriptor& format, TStream& stream, const TDecodeContext& context);

    // The helper's process id, or -1 when none runs.
    pid_t HelperProcess() const { return helper_; }
    // The sandbox of the other kind of helper, or null before a format of that kind came.
    const TDecodeSandbox* Other() const { return other_.get(); }

private:
    void Start(const TDecodeContext& context);
    // Ends the helper at once and reaps it; its wait status.
    int Kill();
    // The helper ended the channel: reaped; the reason for the user.
    std::string Reap();

    TDecodeSandboxSettings settings_;
    pid_t helper_ = -1;
    int channel_ = -1;
    // Whether the program may copy the helper's samples out of its memory.
    bool samplesByAddress_ = false;
    std::unique_ptr<TDecodeSandbox> other_;
};

}  // namespace varnel
