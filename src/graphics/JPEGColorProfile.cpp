/*
 * Extracts the ICC colour profile from a JPEG file's bytes and inserts one into them, without
 * decoding the image. Both directions go through one walk over the marker segments ahead of the
 * first scan, which hands each segment to a callback that can stop it. Extraction gathers the
 * numbered APP2 pieces and joins them in order; insertion cuts the profile into such pieces and
 * places them behind the leading APP0 and APP1 segments. Unsuitable input raises no error here:
 * extraction gives an empty profile, insertion an unchanged copy.
 */
#include "graphics/JPEGColorProfile.h"

#include <algorithm>
#include <array>
#include <functional>

#include "platform/ByteReader.h"

namespace varnel {

namespace {

constexpr uint8_t kMarkerPrefix = 0xFF;
constexpr uint8_t kSOI = 0xD8;
constexpr uint8_t kEOI = 0xD9;
constexpr uint8_t kSOS = 0xDA;
constexpr uint8_t kAPP0 = 0xE0;
constexpr uint8_t kAPP1 = 0xE1;
constexpr uint8_t kAPP2 = 0xE2;
constexpr uint8_t kTEM = 0x01;
constexpr uint8_t kRST0 = 0xD0;
constexpr uint8_t kRST7 = 0xD7;
// "ICC_PROFILE", its terminating zero, then the piece's number (from 1) and the count of pieces.
constexpr std::array<uint8_t, 12> kIccSignature = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0};
constexpr size_t kIccHeaderBytes = kIccSignature.size() + 2;
// The 16-bit segment length counts its own two bytes, so they come off the payload.
constexpr size_t kMaxSegmentPayload = 65535 - 2;
constexpr size_t kMaxIccPiece = kMaxSegmentPayload - kIccHeaderBytes;
// A piece's number and the count are one byte each, hence at most 255 pieces.
static_assert(kMaxJPEGIccProfileBytes == 255 * kMaxIccPiece);

struct TSegment {
    uint8_t Marker = 0;
    size_t Start = 0;  // of the marker's 0xFF
    size_t End = 0;    // one past the segment
    // A view into the file's bytes, without the marker and length.
    std::span<const uint8_t> Payload;
};

// Calls visit for each segment with a length before the first scan, until it returns false.
// Standalone markers are stepped over; a length that runs past the data ends the walk.
void WalkSegments(std::span<const uint8_t> file, const std::function<bool(const TSegment&)>& visit) {
    const TByteReader reader(file);
    if (reader.U8(0) != kMarkerPrefix || reader.U8(1) != kSOI) return;
    size_t at = 2;
    while (reader.Has(at, 2)) {
        if (reader.U8(at) != kMarkerPrefix) return;
        const size_t start = at;
        while (reader.U8(at) == kMarkerPrefix && reader.Has(at, 2)) ++at;
        const uint8_t marker = reader.U8(at++);
        // Still 0xFF here means the data ended in fill bytes, with no marker code after them.
        if (marker == kSOS || marker == kEOI || marker == kMarkerPrefix) return;
        if (marker == kTEM || marker == kSOI || (marker >= kRST0 && marker <= kRST7)) continue;
        const uint16_t length = reader.U16BE(at);
        // A length below 2 would make the payload size below wrap around.
        if (length < 2 || !reader.Has(at, length)) return;
        const TSegment segment{marker, start, at + length, file.subspan(at + 2, length - 2u)};
        if (!visit(segment)) return;
        at += length;
    }
}

bool IsIccPiece(std::span<const uint8_t> payload) {
    return payload.size() >= kIccHeaderBytes && std::equal(kIccSignature.begin(), kIccSignature.end(), payload.begin());
}

}  // namespace

std::vector<uint8_t> JPEGIccProfile(std::span<const uint8_t> file) {
    std::vector<std::span<const uint8_t>> pieces;
    size_t count = 0;
    bool whole = true;
    WalkSegments(file, [&](const TSegment& segment) {
        if (segment.Marker != kAPP2 || !IsIccPiece(segment.Payload)) return true;
        const size_t number = segment.Payload[kIccSignature.size()];
        const size_t total = segment.Payload[kIccSignature.size() + 1];
        // The first piece fixes the count that later ones must repeat. A total of 0 leaves count
        // at 0, and the next test then rejects any number.
        if (count == 0 && total > 0) {
            count = total;
            pieces.assign(count, {});
        }
        // The range tests come before the lookup, keeping the index inside pieces; a filled slot
        // means a duplicate number.
        if (total != count || number == 0 || number > count || !pieces[number - 1].empty()) {
            whole = false;
            return false;
        }
        pieces[number - 1] = segment.Payload.subspan(kIccHeaderBytes);
        return true;
    });
    std::vector<uint8_t> profile;
    if (!whole || count == 0) return profile;
    for (const std::span<const uint8_t> piece : pieces) {
        // An unfilled slot is a missing piece, and a profile with a gap is dropped whole.
        if (piece.empty()) return {};
        profile.insert(profile.end(), piece.begin(), piece.end());
    }
    return profile;
}

std::vector<uint8_t> WithJPEGIccProfile(std::span<const uint8_t> file, std::span<const uint8_t> profile) {
    std::vector<uint8_t> out(file.begin(), file.end());
    if (profile.empty() || profile.size() > kMaxJPEGIccProfileBytes) return out;
    const TByteReader reader(file);
    if (reader.U8(0) != kMarkerPrefix || reader.U8(1) != kSOI) return out;
    size_t insertAt = 2;
    // Stops at the first segment of another kind, so insertAt stays behind the leading run, or
    // right after SOI when there is none.
    WalkSegments(file, [&](const TSegment& segment) {
        if (segment.Marker != kAPP0 && segment.Marker != kAPP1) return false;
        insertAt = segment.End;
        return true;
    });
    std::vector<uint8_t> segments;
    // Rounds up: 70000 bytes make 2 pieces, of 65519 and 4481 bytes.
    const size_t count = (profile.size() + kMaxIccPiece - 1) / kMaxIccPiece;
    for (size_t i = 0; i < count; ++i) {
        const std::span<const uint8_t> piece = profile.subspan(i * kMaxIccPiece, std::min(kMaxIccPiece, profile.size() - i * kMaxIccPiece));
        // A full piece gives 2 + 14 + 65519 = 65535, the largest value the two length bytes hold.
        const size_t length = 2 + kIccHeaderBytes + piece.size();
        segments.insert(segments.end(), {kMarkerPrefix, kAPP2, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)});
        segments.insert(segments.end(), kIccSignature.begin(), kIccSignature.end());
        segments.insert(segments.end(), {static_cast<uint8_t>(i + 1), static_cast<uint8_t>(count)});
        segments.insert(segments.end(), piece.begin(), piece.end());
    }
    out.insert(out.begin() + static_cast<std::ptrdiff_t>(insertAt), segments.begin(), segments.end());
    return out;
}

}  // namespace varnel
