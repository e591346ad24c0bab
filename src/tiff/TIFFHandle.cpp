/*
 * Lets libtiff work on memory instead of a file, through callbacks that share one TState: the
 * bytes, the position, the direction and what went wrong. A constructor fills the state and calls
 * Open, which hands its address to the library; the callbacks then move Position as the library
 * reads, writes and seeks. They record failures in the state, and Fail or Finish turns these into
 * exceptions once control is back in C++. A writer ends with Finish, which closes the handle and
 * gives up the bytes.
 */
#include "tiff/TIFFHandle.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/Format.h"

namespace varnel {

namespace {

using TState = TTIFFHandle::TState;

TState& StateOf(thandle_t handle) { return *static_cast<TState*>(handle); }

// The callbacks are called from C: nothing may throw through them.
tmsize_t ReadProc(thandle_t handle, void* buffer, tmsize_t size) noexcept {
    TState& state = StateOf(handle);
    const uint64_t length = state.Writing ? state.Output.size() : state.Input.size();
    // While writing, Position may lie past the end, as SeekProc allows it; this test keeps length
    // - Position from wrapping. A read near the end is shortened: 100 bytes asked for at position
    // 950 of 1000 give 50.
    if (size <= 0 || state.Position >= length) return 0;
    const uint64_t count = std::min<uint64_t>(static_cast<uint64_t>(size), length - state.Position);
    const uint8_t* data = state.Writing ? state.Output.data() : state.Input.data();
    std::memcpy(buffer, data + state.Position, count);
    state.Position += count;
    return static_cast<tmsize_t>(count);
}

tmsize_t WriteProc(thandle_t handle, void* buffer, tmsize_t size) noexcept {
    TState& state = StateOf(handle);
    if (!state.Writing || size < 0) return -1;
    const uint64_t end = state.Position + static_cast<uint64_t>(size);
    try {
        // A write inside the buffer overwrites in place, so the library can go back and patch an
        // offset. A gap left by a seek is filled with zeros: 10 bytes written at 120 into a buffer
        // of 100 make it 130 long, with 100 to 119 zero.
        if (end > state.Output.size()) state.Output.resize(end);
    } catch (...) {
        state.OutOfMemory = true;
        return -1;
    }
    std::memcpy(state.Output.data() + state.Position, buffer, static_cast<size_t>(size));
    state.Position = end;
    return size;
}

toff_t SeekProc(thandle_t handle, toff_t offset, int whence) noexcept {
    TState& state = StateOf(handle);
    const uint64_t length = state.Writing ? state.Output.size() : state.Input.size();
    uint64_t base = 0;
    if (whence == SEEK_CUR) base = state.Position;
    if (whence == SEEK_END) base = length;
    // Both numbers are unsigned, so a sum that overflows comes out below base and is refused by
    // the next test.
    const uint64_t target = base + offset;
    // Seeking past the end of an input is an error; an output grows when written there.
    if (target < base || (!state.Writing && target > length)) return static_cast<toff_t>(-1);
    state.Position = target;
    return target;
}

int CloseProc(thandle_t) noexcept { return 0; }

toff_t SizeProc(thandle_t handle) noexcept {
    const TState& state = StateOf(handle);
    return state.Writing ? state.Output.size() : state.Input.size();
}

// Reading maps the bytes the handle reads from: the library then takes strips straight from them.
int MapProc(thandle_t handle, void** base, toff_t* size) noexcept {
    TState& state = StateOf(handle);
    if (state.Writing) return 0;
    *base = const_cast<uint8_t*>(state.Input.data());
    *size = state.Input.size();
    return 1;
}

// Nothing to release: the mapped bytes belong to whoever gave the span, and must outlive the
// handle.
void UnmapProc(thandle_t, void*, toff_t) noexcept {}

int ErrorHandler(TIFF*, void* userData, const char* module, const char* format, va_list arguments) noexcept {
    auto& state = *static_cast<TState*>(userData);
    // A message already held stays until TakeError clears it. Returning 1 tells the library that
    // the error is dealt with, so its global handler is not called as well.
    if (!state.FirstError.empty()) return 1;
    char text[512];
    std::vsnprintf(text, sizeof text, format, arguments);
    // Without memory for the text, FirstError stays empty and TakeError gives its caller's
    // fallback.
    try {
        state.FirstError = module != nullptr && *module != 0 ? std::string(module) + ": " + text : text;
    } catch (...) {
    }
    return 1;
}

// The library's warnings (an unknown tag, a tag of the wrong type) say nothing a user can act on;
// the reader warns itself of what matters (a picture that ends early).
int WarningHandler(TIFF*, void*, const char*, const char*, va_list) noexcept { return 1; }

struct TOptionsDeleter {
    void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

}  // namespace

TTIFFHandle::TTIFFHandle(std::span<const uint8_t> bytes, int64_t maxAllocation) {
    state_.Input = bytes;
    Open("r", maxAllocation);
}

TTIFFHandle::TTIFFHandle() {
    state_.Writing = true;
    Open("wl", 0);
}

void TTIFFHandle::Open(const char* mode, int64_t maxAllocation) {
    std::unique_ptr<TIFFOpenOptions, TOptionsDeleter> options(TIFFOpenOptionsAlloc());
    if (!options) throw EOutOfMemory(SOutOfMemory);
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), ErrorHandler, &state_);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), WarningHandler, &state_);
    if (maxAllocation > 0) TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), maxAllocation);
    tiff_ = TIFFClientOpenExt("memory", mode, &state_, ReadProc, WriteProc, SeekProc, CloseProc, SizeProc,
                              MapProc, UnmapProc, options.get());
    // Fail throws out of the constructor, so the destructor does not run; tiff_ is null here and
    // there is nothing to close.
    if (tiff_ == nullptr) Fail(state_.Writing ? "the library could not start a file" : "not a TIFF file");
}

TTIFFHandle::~TTIFFHandle() {
    if (tiff_ != nullptr) TIFFClose(tiff_);
}

std::string TTIFFHandle::TakeError(const char* fallback) {
    std::string text = state_.FirstError.empty() ? std::string(fallback) : std::move(state_.FirstError);
    // A moved-from string has no certain content, and ErrorHandler records the next error only
    // into an empty one.
    state_.FirstError.clear();
    return text;
}

void TTIFFHandle::Fail(const char* what) {
    // Memory is looked at first, because to the library a failed WriteProc is just another write
    // error.
    if (state_.OutOfMemory) throw EOutOfMemory(SOutOfMemory);
    throw ETIFF(Format(state_.Writing ? STIFFWriteFailed : SInvalidTIFF, TakeError(what).c_str()));
}

std::vector<uint8_t> TTIFFHandle::Finish() {
    if (TIFFFlush(tiff_) == 0) Fail("the file could not be finished");
    TIFFClose(tiff_);
    // Keeps the destructor from closing the handle a second time.
    tiff_ = nullptr;
    // TIFFClose returns no result, so a buffer that could not grow during it shows up only here.
    if (state_.OutOfMemory) throw EOutOfMemory(SOutOfMemory);
    return std::move(state_.Output);
}

}  // namespace varnel
