/*
 * Reads and writes the start of a GIF stream (signature, seven descriptor bytes, optional global
 * colour table) and its one-byte end. Loading takes the flag byte as it stands and derives the
 * table's size from it. Saving first recomputes that byte with ComposeFlags from the tables of the
 * whole image, so a loaded or set value doesn't survive a save.
 */
#include "gif/GIFHeader.h"

#include <array>

#include "gif/GIFException.h"
#include "gif/GIFExtensions.h"
#include "gif/GIFImage.h"
#include "gif/GIFStreamIO.h"
#include "platform/TextCase.h"

namespace varnel {

namespace {

// Case is ignored and the last three bytes, the version, are not looked at: "gif89a" and "GIF00x"
// both pass.
bool IsSignature(const std::array<uint8_t, 6>& bytes) {
    const auto upper = [](uint8_t byte) { return AsciiUpper(static_cast<char>(byte)); };
    return upper(bytes[0]) == 'G' && upper(bytes[1]) == 'I' && upper(bytes[2]) == 'F';
}

}  // namespace

TGIFHeader::TGIFHeader(TGIFImage* ownerImage) : TGIFItem(ownerImage), globalTable_(*this) {}

void TGIFHeader::Reset() {
    globalTable_.ClearTable();
    logicalWidth_ = 0;
    logicalHeight_ = 0;
    screenFlags_ = 0;
    backgroundIndex_ = 0;
    pixelAspect_ = 0;
}

void TGIFHeader::Assign(const TGIFHeader& source) {
    if (&source == this) return;
    globalTable_.Assign(source.globalTable_);
    logicalWidth_ = source.logicalWidth_;
    logicalHeight_ = source.logicalHeight_;
    screenFlags_ = source.screenFlags_;
    backgroundIndex_ = source.backgroundIndex_;
    pixelAspect_ = source.pixelAspect_;
}

void TGIFHeader::Assign(const TGIFColorMap& source) {
    // Clears the size, background index and aspect too. The source must not be this header's own
    // table, which is emptied here before the copy.
    Reset();
    globalTable_.Assign(source);
}

void TGIFHeader::ComposeFlags() {
    const TGIFImage* image = OwnerImage();
    const int bits = image != nullptr ? image->ImageIndexBits() : TableBits();
    // Without any table the resolution and size bits come out as 7 (from bits - 1 = -1).
    const unsigned resolution = static_cast<unsigned>(bits - 1);
    unsigned tableFlags = 0;
    if (globalTable_.EntryCount() > 0) tableFlags = globalTable_.Sorted() ? 0x88 : 0x80;
    // An unsorted global table and 8 bits give 0x80 | 0x70 | 7 = 0xF7; 2 bits give 0x80 | 0x10 | 1
    // = 0x91.
    screenFlags_ = static_cast<uint8_t>(tableFlags | ((resolution << 4) & 0x70) | (resolution & 7));
}

TColor TGIFHeader::ScreenBackground() { return globalTable_.ColorAt(backgroundIndex_); }

void TGIFHeader::SaveToStream(TStream& stream) {
    const TGIFImage* image = OwnerImage();
    const int version = image != nullptr ? image->ImageVersion() : 1;
    // An image without frames has version 0; it is refused before a byte is written.
    if (version == 0) throw GIFException(sUnsupportedVersion);
    WriteBytes(stream, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(version == 2 ? "GIF89a" : "GIF87a"), 6));
    // Must come before the descriptor is filled: byte 4 and the padding below both use the new
    // flags.
    ComposeFlags();
    std::array<uint8_t, 7> descriptor{};
    PutLE16(descriptor, 0, logicalWidth_);
    PutLE16(descriptor, 2, logicalHeight_);
    descriptor[4] = screenFlags_;
    descriptor[5] = backgroundIndex_;
    descriptor[6] = pixelAspect_;
    WriteBytes(stream, descriptor);
    // The size bits describe the largest table of the image, which may be a local one: the
    // global table is padded to the declared size so that the file stays readable.
    if ((screenFlags_ & 0x80) != 0) globalTable_.SaveToStreamPadded(stream, 2 << (screenFlags_ & 7));
}

void TGIFHeader::LoadFromStream(TStream& stream) {
    const int64_t start = stream.Position();
    std::array<uint8_t, 6> signature{};
    ReadExact(stream, signature.data(), 6);
    if (!IsSignature(signature)) {
        // Some files carry 4 bytes of other data before the signature.
        stream.SetPosition(start + 4);
        // Offset 4 lies inside the six bytes already read, hence the absolute seek from start.
        ReadExact(stream, signature.data(), 6);
        if (!IsSignature(signature)) throw GIFException(sBadSignature);
    }
    std::array<uint8_t, 7> descriptor{};
    ReadExact(stream, descriptor.data(), 7);
    logicalWidth_ = GetLE16(descriptor, 0);
    logicalHeight_ = GetLE16(descriptor, 2);
    screenFlags_ = descriptor[4];
    backgroundIndex_ = descriptor[5];
    pixelAspect_ = descriptor[6];
    if ((screenFlags_ & 0x80) != 0) {
        // Size bits 0 to 7 stand for 2 to 256 entries: 7 gives 2 << 7 = 256.
        const int count = 2 << (screenFlags_ & 7);
        if (count < 2 || count > kMaxGIFColors) throw GIFException(sBadScreenColors);
        globalTable_.LoadFromStream(stream, count);
    } else {
        // A header that is loaded again must not keep the table of the earlier file.
        globalTable_.ClearTable();
    }
}

void TGIFTrailer::SaveToStream(TStream& stream) { WriteByte(stream, kTrailerByte); }

void TGIFTrailer::LoadFromStream(TStream& stream) {
    const std::optional<uint8_t> b = ReadByteOrEnd(stream);
    // A wrong byte has been consumed by now and leads to a warning, not to an exception thrown
    // here.
    if (b && *b != kTrailerByte) ReportWarning(kGIFWarningSeverity, sBadTrailer);
}

}  // namespace varnel
