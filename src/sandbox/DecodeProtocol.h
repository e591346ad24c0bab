// What the program and its decoding helper say to each other over the helper's channel: the
// helper greets once it is locked down (whether it has namespaces of its own, and where a
// number of its memory is, so that the program can learn whether it may copy samples out of
// the helper), then answers each request (a format name, the decode limits and display depth,
// whether samples go by address, whether the run asks for a size, the file's bytes, a memory
// file holding them or the file itself open for reading only) with the warnings of the reading
// and either the picture or the error that stopped it. While it reads, the helper may ask what
// size the run's steps make of a picture.
#pragma once

#include <cstdint>

namespace varnel {

// The helper's end of the channel, where the program puts it before the helper starts.
inline constexpr int kDecodeChannelDescriptor = 3;
inline constexpr int64_t kDecodeHelloMagic = 0x5641524e454c4431;  // "VARNELD1"

enum class TDecodeOutcome : int64_t { Picture = 0, Failure = 1 };
// How a request's file comes: in the channel; or (a large one) as a sealed memory file whose
// descriptor comes with the one byte that follows its size; or (a large one the program opened
// itself) as that file's read-only descriptor, after the offset and size of the bytes to read.
enum class TFileCarriage : int64_t { Inline = 0, MemoryFile = 1, ReadOnlyFile = 2 };
// The error classes that cross over with their texts; any other arrives as Exception.
enum class TDecodeFailure : int64_t {
    Exception = 0,
    InvalidGraphic,
    InvalidGraphicOperation,
    OutOfResources,
    ReadError,
    OutOfMemory,
    UnknownFormat,
};

// In place of the count of warnings that starts an answer: the helper's reader asks the size
// the run's steps make of a picture (TDecodeContext::TargetSize), and this number is followed
// by its width and height; the program sends the width and height back, and the helper goes on.
inline constexpr int64_t kTargetSizeQuestion = -1;

// The helper that reads fonts is started with this argument.
inline constexpr const char* kReadsFontsArgument = "--fonts";

// At most this many warnings of one file, each at most this long, come back.
inline constexpr int64_t kMaxDecodeWarnings = 1000;
inline constexpr int64_t kMaxDecodeWarningBytes = 4096;

}  // namespace varnel
