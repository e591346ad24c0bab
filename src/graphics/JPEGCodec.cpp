#include "graphics/JPEGCodec.h"

#include <array>
#include <cstring>
#include <exception>
#include <limits>
#include <utility>

#include <jerror.h>

#include "graphics/JPEGErrors.h"
#include "platform/ImageLimits.h"

namespace varnel {

// What the library's callbacks reach through client_data. The callbacks are called from the
// library's C frames: they catch every exception, keep it here and stop the library, which
// jumps back to the guarded call; only then is the exception thrown again, in C++ frames.
struct TJPEGCallState {
    VarnelJpegErrorManager Error{};
    jpeg_progress_mgr Progress{};
    TJPEGProgressCallback OnProgress;
    std::exception_ptr Pending;
    bool EndedEarly = false;
    bool DataDamaged = false;
};

namespace {

TJPEGCallState& CallState(j_common_ptr cinfo) { return *static_cast<TJPEGCallState*>(cinfo->client_data); }

// Stops the decoder when the file has too many scans.
void CheckScanCount(j_decompress_ptr cinfo) {
    if (cinfo->input_scan_number > kMaxJPEGScans) ERREXIT(cinfo, JERR_BAD_PROGRESSION);
}

void ProgressMonitor(j_common_ptr cinfo) {
    if (cinfo->is_decompressor) CheckScanCount(reinterpret_cast<j_decompress_ptr>(cinfo));
    TJPEGCallState& state = CallState(cinfo);
    if (!state.OnProgress) return;
    const jpeg_progress_mgr& p = *cinfo->progress;
    int64_t percent = 0;
    if (p.total_passes > 0) {
        const int64_t limit = p.pass_limit > 0 ? p.pass_limit : 1;
        percent = (int64_t{p.completed_passes} * limit + p.pass_counter) * 100 / (limit * p.total_passes);
    }
    percent = percent < 0 ? 0 : percent > 100 ? 100 : percent;
    bool failed = false;
    try {
        state.OnProgress(static_cast<int>(percent));
    } catch (...) {
        state.Pending = std::current_exception();
        failed = true;
    }
    // Outside the handler, with no live objects in this frame: the jump skips nothing.
    if (failed) varnel_jpeg_stop(cinfo);
}

// The library's warnings about the data it reads (level -1; trace messages have levels of 0
// and up). Corruption that shows only after the data has ended is the end's doing: the
// end-of-image marker supplied then cuts the scan in progress short.
void EmitMessage(j_common_ptr cinfo, int level) {
    if (level >= 0) return;
    TJPEGCallState& state = CallState(cinfo);
    switch (cinfo->err->msg_code) {
        case JWRN_JPEG_EOF:
            state.EndedEarly = true;
            break;
        case JWRN_ARITH_BAD_CODE:
        case JWRN_BOGUS_PROGRESSION:
        case JWRN_EXTRANEOUS_DATA:
        case JWRN_HIT_MARKER:
        case JWRN_HUFF_BAD_CODE:
        case JWRN_MUST_RESYNC:
        case JWRN_NOT_SEQUENTIAL:
            if (!state.EndedEarly) state.DataDamaged = true;
            break;
        default:
            break;
    }
}

// The monitor is always installed on a decompressor, which it also guards against scan floods.
void InstallProgress(TJPEGCallState& state, j_common_ptr cinfo, TJPEGProgressCallback callback) {
    state.OnProgress = std::move(callback);
    state.Progress.progress_monitor = ProgressMonitor;
    cinfo->progress = state.OnProgress || cinfo->is_decompressor ? &state.Progress : nullptr;
}

// A failed guarded call: the callback's exception when one stopped the library, else EJPEG.
[[noreturn]] void RaiseFailure(TJPEGCallState& state) {
    if (state.Pending) {
        std::exception_ptr pending = std::move(state.Pending);
        state.Pending = nullptr;
        std::rethrow_exception(pending);
    }
    RaiseJPEGError(state.Error.code);
}

constexpr std::array<JOCTET, 2> kEndOfImage = {0xFF, JPEG_EOI};

}  // namespace

// ---------------------------------------------------------------------------------------------

struct TJPEGDecompressor::TState : TJPEGCallState {
    jpeg_decompress_struct Info;
    jpeg_source_mgr Source{};
    std::span<const uint8_t> Data;
    bool DataGiven = false;
    // The library's own methods for whole-image arrays, which ours count and then call.
    decltype(jpeg_memory_mgr::request_virt_sarray) RequestSampleArray = nullptr;
    decltype(jpeg_memory_mgr::request_virt_barray) RequestBlockArray = nullptr;
    decltype(jpeg_memory_mgr::realize_virt_arrays) RealizeArrays = nullptr;
    uint64_t ArrayBytes = 0;
    TJPEGAllocationCheck OnAllocation;

    TState() { std::memset(&Info, 0, sizeof Info); }
    // Safe on a zeroed struct and after a failed call: the library frees what it allocated.
    ~TState() { jpeg_destroy_decompress(&Info); }
};

namespace {

void InitSource(j_decompress_ptr) {}

// The whole buffer the first time; afterwards the data has ended inside the file, and an
// end-of-image marker lets the library finish the image from what it has.
boolean FillInputBuffer(j_decompress_ptr cinfo) {
    auto& state = *static_cast<TJPEGDecompressor::TState*>(&CallState(reinterpret_cast<j_common_ptr>(cinfo)));
    if (!state.DataGiven) {
        state.DataGiven = true;
        if (state.Data.empty()) ERREXIT(cinfo, JERR_INPUT_EMPTY);
        state.Source.next_input_byte = state.Data.data();
        state.Source.bytes_in_buffer = state.Data.size();
        return TRUE;
    }
    WARNMS(cinfo, JWRN_JPEG_EOF);
    state.Source.next_input_byte = kEndOfImage.data();
    state.Source.bytes_in_buffer = kEndOfImage.size();
    return TRUE;
}

void SkipInputData(j_decompress_ptr cinfo, long count) {
    if (count <= 0) return;
    jpeg_source_mgr& source = *cinfo->src;
    if (static_cast<unsigned long>(count) > source.bytes_in_buffer) {
        // Skipping past the end: nothing is left but the end-of-image marker.
        source.bytes_in_buffer = 0;
        FillInputBuffer(cinfo);
        return;
    }
    source.next_input_byte += count;
    source.bytes_in_buffer -= static_cast<size_t>(count);
}

void TermSource(j_decompress_ptr) {}

TJPEGDecompressor::TState& DecompressState(j_common_ptr cinfo) {
    return *static_cast<TJPEGDecompressor::TState*>(&CallState(cinfo));
}

// rows × perRow units of the given size, added to the total; saturates instead of wrapping.
void AddArrayBytes(uint64_t& total, JDIMENSION perRow, JDIMENSION rows, uint64_t unitSize) {
    constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
    const uint64_t units = uint64_t{perRow} * rows;  // two 32-bit factors: cannot overflow
    const uint64_t bytes = units > kMax / unitSize ? kMax : units * unitSize;
    total = bytes > kMax - total ? kMax : total + bytes;
}

// The library asks for its whole-image arrays while it sets up decoding, after it has checked the
// header against the output asked for, and allocates them all at once at the end of that set-up:
// the requests are counted, and the allocation check runs just before they are allocated.
jvirt_sarray_ptr RequestSampleArray(j_common_ptr cinfo, int poolId, boolean preZero, JDIMENSION samplesPerRow,
                                    JDIMENSION rows, JDIMENSION maxAccess) {
    TJPEGDecompressor::TState& state = DecompressState(cinfo);
    AddArrayBytes(state.ArrayBytes, samplesPerRow, rows, sizeof(JSAMPLE));
    return state.RequestSampleArray(cinfo, poolId, preZero, samplesPerRow, rows, maxAccess);
}

jvirt_barray_ptr RequestBlockArray(j_common_ptr cinfo, int poolId, boolean preZero, JDIMENSION blocksPerRow,
                                   JDIMENSION rows, JDIMENSION maxAccess) {
    TJPEGDecompressor::TState& state = DecompressState(cinfo);
    AddArrayBytes(state.ArrayBytes, blocksPerRow, rows, sizeof(JBLOCK));
    return state.RequestBlockArray(cinfo, poolId, preZero, blocksPerRow, rows, maxAccess);
}

void RealizeArrays(j_common_ptr cinfo) {
    TJPEGDecompressor::TState& state = DecompressState(cinfo);
    if (state.OnAllocation) {
        bool failed = false;
        try {
            state.OnAllocation(state.ArrayBytes);
        } catch (...) {
            state.Pending = std::current_exception();
            failed = true;
        }
        // Outside the handler, with no live objects in this frame: the jump skips nothing.
        if (failed) varnel_jpeg_stop(cinfo);
    }
    state.RealizeArrays(cinfo);
}

}  // namespace

TJPEGDecompressor::TJPEGDecompressor(std::span<const uint8_t> data) : state_(std::make_unique<TState>()) {
    TState& s = *state_;
    s.Data = data;
    varnel_jpeg_init_error(&s.Error);
    s.Info.err = &s.Error.pub;
    s.Info.client_data = static_cast<TJPEGCallState*>(&s);
    Check(varnel_jpeg_create_decompress(&s.Info));
    s.Error.pub.emit_message = EmitMessage;
    s.Source.init_source = InitSource;
    s.Source.fill_input_buffer = FillInputBuffer;
    s.Source.skip_input_data = SkipInputData;
    s.Source.resync_to_restart = jpeg_resync_to_restart;
    s.Source.term_source = TermSource;
    s.Info.src = &s.Source;
    InstallProgress(s, reinterpret_cast<j_common_ptr>(&s.Info), nullptr);
    jpeg_memory_mgr& memory = *s.Info.mem;
    s.RequestSampleArray = std::exchange(memory.request_virt_sarray, RequestSampleArray);
    s.RequestBlockArray = std::exchange(memory.request_virt_barray, RequestBlockArray);
    s.RealizeArrays = std::exchange(memory.realize_virt_arrays, RealizeArrays);
}

TJPEGDecompressor::~TJPEGDecompressor() = default;

void TJPEGDecompressor::Check(int ok) {
    if (!ok) RaiseFailure(*state_);
}

jpeg_decompress_struct& TJPEGDecompressor::Info() { return state_->Info; }

void TJPEGDecompressor::SetProgress(TJPEGProgressCallback callback) {
    InstallProgress(*state_, reinterpret_cast<j_common_ptr>(&state_->Info), std::move(callback));
}

void TJPEGDecompressor::SetAllocationCheck(TJPEGAllocationCheck check) { state_->OnAllocation = std::move(check); }

void TJPEGDecompressor::CheckAllocationsAgainst(const TDecodeContext& context, int outputBitsPerPixel) {
    SetAllocationCheck([this, &context, outputBitsPerPixel](uint64_t arrayBytes) {
        const jpeg_decompress_struct& info = Info();
        if (arrayBytes > static_cast<uint64_t>(kMaxPixelStorageBytes) ||
            static_cast<int64_t>(arrayBytes) > context.Limits.MaxBytes)
            throw EOutOfResources(SOutOfResources);
        context.ValidateImageSize(info.output_width, info.output_height, outputBitsPerPixel);
        ReserveImageMemory(info.output_width, info.output_height, static_cast<int64_t>(arrayBytes));
    });
}

void TJPEGDecompressor::ReadHeader() {
    int result = 0;
    Check(varnel_jpeg_read_header(&state_->Info, 1, &result));
}

bool TJPEGDecompressor::HasMultipleScans() {
    int result = 0;
    Check(varnel_jpeg_has_multiple_scans(&state_->Info, &result));
    return result != 0;
}

void TJPEGDecompressor::CalcOutputDimensions() { Check(varnel_jpeg_calc_output_dimensions(&state_->Info)); }

void TJPEGDecompressor::StartDecompress() { Check(varnel_jpeg_start_decompress(&state_->Info)); }

uint32_t TJPEGDecompressor::ReadScanlines(JSAMPARRAY rows, uint32_t maxLines) {
    JDIMENSION read = 0;
    Check(varnel_jpeg_read_scanlines(&state_->Info, rows, maxLines, &read));
    return read;
}

int TJPEGDecompressor::ConsumeInput() {
    int result = 0;
    Check(varnel_jpeg_consume_input(&state_->Info, &result));
    // Scan by scan the library reports no progress of its own; the scans are counted here.
    if (state_->Info.input_scan_number > kMaxJPEGScans) RaiseJPEGError(JERR_BAD_PROGRESSION);
    return result;
}

void TJPEGDecompressor::StartOutput(int scanNumber) { Check(varnel_jpeg_start_output(&state_->Info, scanNumber)); }

void TJPEGDecompressor::FinishOutput() { Check(varnel_jpeg_finish_output(&state_->Info)); }

void TJPEGDecompressor::FinishDecompress() { Check(varnel_jpeg_finish_decompress(&state_->Info)); }

bool TJPEGDecompressor::EndedEarly() const { return state_->EndedEarly; }

bool TJPEGDecompressor::DataDamaged() const { return state_->DataDamaged; }

// ---------------------------------------------------------------------------------------------

struct TJPEGCompressor::TState : TJPEGCallState {
    jpeg_compress_struct Info;
    jpeg_destination_mgr Destination{};
    std::vector<uint8_t>* Output = nullptr;
    // The library writes into blocks that are joined onto the output when it finishes: the
    // output is copied once, not every time a growing buffer moves.
    std::vector<std::unique_ptr<JOCTET[]>> Blocks;

    TState() { std::memset(&Info, 0, sizeof Info); }
    ~TState() { jpeg_destroy_compress(&Info); }
};

namespace {

constexpr size_t kOutputBlockSize = 65536;

TJPEGCompressor::TState& CompressState(j_compress_ptr cinfo) {
    return *static_cast<TJPEGCompressor::TState*>(&CallState(reinterpret_cast<j_common_ptr>(cinfo)));
}

// Runs an action that may throw inside a library callback: a failure (no memory) is kept and
// stops the library.
template <class Action>
void RunInCallback(j_compress_ptr cinfo, Action action) {
    bool failed = false;
    try {
        action();
    } catch (...) {
        CompressState(cinfo).Pending = std::current_exception();
        failed = true;
    }
    if (failed) varnel_jpeg_stop(reinterpret_cast<j_common_ptr>(cinfo));
}

void NextBlock(j_compress_ptr cinfo) {
    TJPEGCompressor::TState& state = CompressState(cinfo);
    RunInCallback(cinfo, [&] { state.Blocks.push_back(std::make_unique<JOCTET[]>(kOutputBlockSize)); });
    state.Destination.next_output_byte = state.Blocks.back().get();
    state.Destination.free_in_buffer = kOutputBlockSize;
}

void InitDestination(j_compress_ptr cinfo) {
    CompressState(cinfo).Blocks.clear();
    NextBlock(cinfo);
}

boolean EmptyOutputBuffer(j_compress_ptr cinfo) {
    NextBlock(cinfo);
    return TRUE;
}

void TermDestination(j_compress_ptr cinfo) {
    TJPEGCompressor::TState& state = CompressState(cinfo);
    RunInCallback(cinfo, [&] {
        const size_t lastUsed = kOutputBlockSize - state.Destination.free_in_buffer;
        std::vector<uint8_t>& output = *state.Output;
        output.reserve(output.size() + (state.Blocks.size() - 1) * kOutputBlockSize + lastUsed);
        for (size_t i = 0; i < state.Blocks.size(); ++i) {
            const JOCTET* block = state.Blocks[i].get();
            output.insert(output.end(), block, block + (i + 1 < state.Blocks.size() ? kOutputBlockSize : lastUsed));
        }
        state.Blocks.clear();
    });
}

}  // namespace

TJPEGCompressor::TJPEGCompressor(std::vector<uint8_t>& output) : state_(std::make_unique<TState>()) {
    TState& s = *state_;
    s.Output = &output;
    varnel_jpeg_init_error(&s.Error);
    s.Info.err = &s.Error.pub;
    s.Info.client_data = static_cast<TJPEGCallState*>(&s);
    Check(varnel_jpeg_create_compress(&s.Info));
    s.Destination.init_destination = InitDestination;
    s.Destination.empty_output_buffer = EmptyOutputBuffer;
    s.Destination.term_destination = TermDestination;
    s.Info.dest = &s.Destination;
}

TJPEGCompressor::~TJPEGCompressor() = default;

void TJPEGCompressor::Check(int ok) {
    if (!ok) RaiseFailure(*state_);
}

jpeg_compress_struct& TJPEGCompressor::Info() { return state_->Info; }

void TJPEGCompressor::SetProgress(TJPEGProgressCallback callback) {
    InstallProgress(*state_, reinterpret_cast<j_common_ptr>(&state_->Info), std::move(callback));
}

void TJPEGCompressor::SetDefaults() { Check(varnel_jpeg_set_defaults(&state_->Info)); }

void TJPEGCompressor::SetQuality(int quality, bool forceBaseline) {
    Check(varnel_jpeg_set_quality(&state_->Info, quality, forceBaseline ? 1 : 0));
}

void TJPEGCompressor::SetColorSpace(J_COLOR_SPACE colorSpace) {
    Check(varnel_jpeg_set_colorspace(&state_->Info, colorSpace));
}

void TJPEGCompressor::SimpleProgression() { Check(varnel_jpeg_simple_progression(&state_->Info)); }

void TJPEGCompressor::StartCompress(bool writeAllTables) {
    Check(varnel_jpeg_start_compress(&state_->Info, writeAllTables ? 1 : 0));
}

uint32_t TJPEGCompressor::WriteScanlines(JSAMPARRAY rows, uint32_t count) {
    JDIMENSION written = 0;
    Check(varnel_jpeg_write_scanlines(&state_->Info, rows, count, &written));
    return written;
}

void TJPEGCompressor::FinishCompress() { Check(varnel_jpeg_finish_compress(&state_->Info)); }

}  // namespace varnel
