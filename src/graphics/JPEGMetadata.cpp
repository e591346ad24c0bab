/*
 * Walks the marker segments at the head of a JPEG byte stream to collect metadata into a
 * TImageInfo, and builds such segments to splice into a finished stream. Reading and writing share
 * the signature constants, so a body is recognised by the same prefix it was written with and is
 * stored without it. The writer assembles its segments in a separate buffer, then copies the file
 * around them; the input bytes are never modified.
 */
#include "graphics/JPEGMetadata.h"

#include <algorithm>
#include <string_view>

#include "image/ExifBlock.h"

namespace varnel {

namespace {

constexpr uint8_t kStartOfImage = 0xD8;
constexpr uint8_t kStartOfScan = 0xDA;
constexpr uint8_t kEndOfImage = 0xD9;
constexpr uint8_t kJFIFSegment = 0xE0;
constexpr uint8_t kApp1 = 0xE1;
constexpr uint8_t kApp13 = 0xED;
constexpr uint8_t kComment = 0xFE;
// A segment's length counts its own two bytes.
constexpr size_t kMaxSegmentBytes = 0xFFFF - 2;

// The explicit lengths keep the trailing zero bytes in the views; built from the bare literal, a
// view would end at the first zero and the stored body would begin with the leftover zeros.
constexpr std::string_view kExifSignature{"Exif\0\0", 6};
constexpr std::string_view kXmpSignature{"http://ns.adobe.com/xap/1.0/\0", 29};
constexpr std::string_view kPhotoshopSignature{"Photoshop 3.0\0", 14};

bool StartsWith(std::span<const uint8_t> bytes, std::string_view signature) {
    // The size test comes first because std::equal reads as many bytes as the signature has,
    // whatever the segment holds.
    return bytes.size() >= signature.size() && std::equal(signature.begin(), signature.end(), bytes.begin(),
                                                          [](char c, uint8_t b) { return static_cast<uint8_t>(c) == b; });
}

// Standalone markers carry no length.
bool Standalone(uint8_t marker) { return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7); }

bool ValidUTF8(std::span<const uint8_t> bytes) {
    for (size_t i = 0; i < bytes.size();) {
        const uint8_t lead = bytes[i];
        // The lead byte's high bits give the number of continuation bytes; 4 marks a byte that
        // cannot lead, such as a stray 0x80.
        const size_t more = lead < 0x80 ? 0 : (lead & 0xE0) == 0xC0 ? 1 : (lead & 0xF0) == 0xE0 ? 2 : (lead & 0xF8) == 0xF0 ? 3 : 4;
        // i is below the size here, so the subtraction cannot wrap. A lead of 0xE2 in the last
        // place needs 2 bytes with 0 left, and fails.
        if (more == 4 || more > bytes.size() - i - 1) return false;
        for (size_t k = 1; k <= more; ++k)
            if ((bytes[i + k] & 0xC0) != 0x80) return false;
        i += more + 1;
    }
    return true;
}

// Valid UTF-8 as it is; anything else read as Latin-1, which older writers used.
std::string CommentText(std::span<const uint8_t> bytes) {
    while (!bytes.empty() && bytes.back() == 0) bytes = bytes.first(bytes.size() - 1);
    if (ValidUTF8(bytes)) return std::string(bytes.begin(), bytes.end());
    std::string text;
    for (const uint8_t b : bytes) {
        if (b < 0x80) {
            text += static_cast<char>(b);
        } else {
            // A Latin-1 byte from 0x80 up becomes two UTF-8 bytes: 0xE9 gives 0xC3 0xA9.
            text += static_cast<char>(0xC0 | (b >> 6));
            text += static_cast<char>(0x80 | (b & 0x3F));
        }
    }
    return text;
}

void AddSegment(std::vector<uint8_t>& out, uint8_t marker, std::string_view signature, std::span<const uint8_t> body) {
    // The caller keeps signature and body within kMaxSegmentBytes together; a longer length would
    // lose its upper bits in the two-byte field.
    const size_t length = 2 + signature.size() + body.size();
    out.insert(out.end(), {0xFF, marker, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length & 0xFF)});
    out.insert(out.end(), signature.begin(), signature.end());
    out.insert(out.end(), body.begin(), body.end());
}

// The body split over segments of the largest size that holds it with its signature.
void AddSplit(std::vector<uint8_t>& out, uint8_t marker, std::string_view signature, std::span<const uint8_t> body) {
    // For the Photoshop signature the room is 65533 - 14 = 65519 bytes, so a body of 70000 goes
    // out as 65519 and 4481. An empty body writes no segment.
    const size_t room = kMaxSegmentBytes - signature.size();
    for (size_t at = 0; at < body.size(); at += room)
        AddSegment(out, marker, signature, body.subspan(at, std::min(room, body.size() - at)));
}

}  // namespace

void ReadJPEGMetadata(std::span<const uint8_t> file, TImageInfo& info) {
    if (file.size() < 4 || file[0] != 0xFF || file[1] != kStartOfImage) return;
    size_t at = 2;
    while (at + 1 < file.size()) {
        if (file[at] != 0xFF) return;
        const uint8_t marker = file[at + 1];
        at += 2;
        if (marker == 0xFF) {  // a fill byte before the marker
            // Steps back one byte so that the second 0xFF is tried as the start of the marker.
            --at;
            continue;
        }
        if (Standalone(marker)) continue;
        if (marker == kStartOfScan || marker == kEndOfImage || at + 2 > file.size()) return;
        const size_t length = (size_t{file[at]} << 8) | file[at + 1];
        // A length below 2 would wrap around in the subtraction for the body.
        if (length < 2 || at + length > file.size()) return;
        const std::span<const uint8_t> body = file.subspan(at + 2, length - 2);
        // Moves on before the body is examined, so segments that match no branch are skipped too.
        at += length;
        if (marker == kApp1 && StartsWith(body, kExifSignature) && info.Exif.empty()) {
            info.Exif.assign(body.begin() + kExifSignature.size(), body.end());
            info.Orientation = ExifOrientation(info.Exif);
        } else if (marker == kApp1 && StartsWith(body, kXmpSignature) && info.Xmp.empty()) {
            info.Xmp.assign(body.begin() + kXmpSignature.size(), body.end());
        } else if (marker == kApp13 && StartsWith(body, kPhotoshopSignature)) {
            // Bodies are joined in file order without their signatures, which puts together again
            // what AddSplit divided.
            info.Iptc.insert(info.Iptc.end(), body.begin() + kPhotoshopSignature.size(), body.end());
        } else if (marker == kComment) {
            info.Comments.push_back(CommentText(body));
        }
    }
}

bool HoldsJPEGMetadata(const TImageInfo& info) {
    return !info.Exif.empty() || !info.Xmp.empty() || !info.Iptc.empty() || !info.Comments.empty();
}

std::vector<uint8_t> WithJPEGMetadata(std::span<const uint8_t> file, const TImageInfo& info) {
    if (file.size() < 4 || file[0] != 0xFF || file[1] != kStartOfImage) return {file.begin(), file.end()};
    // The JFIF segment has to stay first.
    size_t insertAt = 2;
    if (file[2] == 0xFF && file[3] == kJFIFSegment && file.size() >= 6) {
        const size_t length = (size_t{file[4]} << 8) | file[5];
        // The length leaves out the start marker and the segment's own marker, two bytes each: a
        // length of 16 puts the insertion at 20. A segment running past the end leaves it at 2.
        if (2 + 2 + length <= file.size()) insertAt = 4 + length;
    }
    std::vector<uint8_t> segments;
    // Not split when too large: ReadJPEGMetadata keeps the first EXIF segment alone, so a divided
    // block would come back cut short.
    if (!info.Exif.empty() && info.Exif.size() + kExifSignature.size() <= kMaxSegmentBytes)
        AddSegment(segments, kApp1, kExifSignature, info.Exif);
    if (!info.Xmp.empty() && info.Xmp.size() + kXmpSignature.size() <= kMaxSegmentBytes)
        AddSegment(segments, kApp1, kXmpSignature, info.Xmp);
    if (!info.Iptc.empty()) AddSplit(segments, kApp13, kPhotoshopSignature, info.Iptc);
    for (const std::string& comment : info.Comments) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(comment.data());
        AddSplit(segments, kComment, {}, std::span<const uint8_t>(bytes, comment.size()));
    }
    std::vector<uint8_t> out;
    out.reserve(file.size() + segments.size());
    out.insert(out.end(), file.begin(), file.begin() + static_cast<std::ptrdiff_t>(insertAt));
    out.insert(out.end(), segments.begin(), segments.end());
    out.insert(out.end(), file.begin() + static_cast<std::ptrdiff_t>(insertAt), file.end());
    return out;
}

}  // namespace varnel
