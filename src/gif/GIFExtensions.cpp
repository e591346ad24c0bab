/*
 * Reads and writes the extension blocks that belong to a frame. TGIFExtensionList walks the stream
 * up to the next image or the trailer: ClassFromStream peeks at the label and, for application
 * blocks, the identifier to choose a class descriptor, whose Create makes the object that then
 * reads the block from its introducer. The base class handles introducer and label, the derived
 * classes their bodies. The steps depend on the stream position: ClassFromStream returns to the
 * label, and the list steps back one more byte before loading. Graphic control extensions also
 * keep the frame's control pointer and transparency flag up to date.
 */
#include "gif/GIFExtensions.h"

#include <algorithm>

#include "gif/GIFException.h"
#include "gif/GIFExtensionRegistry.h"
#include "gif/GIFImage.h"
#include "gif/GIFStreamIO.h"
#include "gif/GIFSubImage.h"

namespace varnel {

namespace {

const TGIFExtensionClass* KeepClass(const TGIFExtensionClass& self, TStream&) { return &self; }

template <class Extension>
std::unique_ptr<TGIFExtension> CreateExtension(TGIFSubImage& frame) {
    return std::make_unique<Extension>(frame);
}

}  // namespace

// TGIFExtension

const TGIFExtensionClass& TGIFExtension::StaticClass() {
    // No Create function: the base class cannot be made from a stream, and the list treats such a
    // descriptor as an unknown extension.
    static const TGIFExtensionClass descriptor{"TGIFExtension", nullptr, nullptr, KeepClass};
    return descriptor;
}

TGIFExtension::TGIFExtension(TGIFSubImage& frame) : TGIFItem(frame.OwnerImage()), frame_(frame) {}

void TGIFExtension::SaveToStream(TStream& stream) {
    const uint8_t head[2] = {kExtensionIntroducer, ExtensionLabel()};
    WriteBytes(stream, head);
    WriteBody(stream);
}

// The stream must stand on the introducer; the label is checked again because the class was chosen
// in an earlier look at it.
void TGIFExtension::LoadFromStream(TStream& stream) {
    uint8_t head[2] = {0, 0};
    ReadExact(stream, head, 2);
    if (head[0] != kExtensionIntroducer) throw GIFException(sBadExtensionIntroducer);
    if (head[1] != ExtensionLabel()) throw GIFException(sExtensionLabelMismatch);
    ReadBody(stream);
}

// Expects the stream on the label byte and leaves it there. For a NETSCAPE2.0 block the label
// gives TGIFApplicationExtension, whose RefineClass reads size 11 and the identifier and answers
// TGIFAppExtNSLoop; that class's own turn sees the data length 3, steps back and keeps itself.
// Null means that no class is known or the stream ended too early.
const TGIFExtensionClass* TGIFExtension::ClassFromStream(TStream& stream) {
    const int64_t start = stream.Position();
    const std::optional<uint8_t> label = ReadByteOrEnd(stream);
    if (!label) return nullptr;
    const TGIFExtensionClass* current = ExtensionRegistry().ClassForLabel(*label);
    // Every refinement that answers another class has read at least one byte further, so the
    // loop ends at the latest at the end of the stream.
    while (current != nullptr) {
        const TGIFExtensionClass* refined = current->RefineClass(*current, stream);
        if (refined == current) break;
        current = refined;
    }
    stream.SetPosition(start);
    return current;
}

// TGIFGraphicControlExtension

const TGIFExtensionClass& TGIFGraphicControlExtension::StaticClass() {
    static const TGIFExtensionClass descriptor{"TGIFGraphicControlExtension", &TGIFExtension::StaticClass(),
                                               CreateExtension<TGIFGraphicControlExtension>, KeepClass};
    return descriptor;
}

TGIFGraphicControlExtension::TGIFGraphicControlExtension(TGIFSubImage& frame) : TGIFExtension(frame) {
    // The first control extension of a frame becomes the one it uses; further ones leave it in
    // place.
    if (frame.ControlExtension() == nullptr) frame.SetControlExtension(this);
}

TGIFGraphicControlExtension::~TGIFGraphicControlExtension() {
    if (TransparentFlag()) OwnerFrame().SetHasTransparentIndex(false);
    // Without this the frame would go on pointing to a destroyed object.
    if (OwnerFrame().ControlExtension() == this) OwnerFrame().SetControlExtension(nullptr);
}

void TGIFGraphicControlExtension::SetDelayHundredths(uint16_t value) {
    // Low byte first: 300 is stored as 0x2C, 0x01.
    record_[2] = static_cast<uint8_t>(value);
    record_[3] = static_cast<uint8_t>(value >> 8);
}

void TGIFGraphicControlExtension::SetTransparentIndex(uint8_t value) {
    const TGIFColorMap& table = OwnerFrame().ActiveTable();
    // An empty table gives no range to check against, so the index is taken as it is; with 4
    // entries, 7 draws a warning and becomes 0.
    if (table.EntryCount() > 0 && value >= table.EntryCount()) {
        ReportWarning(kGIFWarningSeverity, sBadColorIndex);
        value = 0;
    }
    record_[4] = value;
}

void TGIFGraphicControlExtension::SetTransparentFlag(bool value) {
    record_[1] = static_cast<uint8_t>(value ? (record_[1] | 0x01) : (record_[1] & ~0x01));
    OwnerFrame().SetHasTransparentIndex(value);
}

void TGIFGraphicControlExtension::SetDisposalMethod(uint8_t value) {
    // The method sits in bits 2 to 4 and the mask keeps the other bits: 2 becomes 0x08, and of a
    // larger value just the low three bits count, so 9 is stored as 1.
    record_[1] = static_cast<uint8_t>((record_[1] & 0xE3) | ((value << 2) & 0x1C));
}

void TGIFGraphicControlExtension::WriteBody(TStream& stream) { WriteBytes(stream, record_); }

void TGIFGraphicControlExtension::ReadBody(TStream& stream) {
    // A short record draws a warning instead of an error: the bytes that arrived stay in record_,
    // but the frame is not told of transparency.
    const int64_t got = stream.Read(record_.data(), static_cast<int64_t>(record_.size()));
    if (got < static_cast<int64_t>(record_.size()))
        ReportWarning(kGIFWarningSeverity, sPrematureEnd);
    else if (TransparentFlag())
        OwnerFrame().SetHasTransparentIndex(true);
}

// TGIFTextExtension

const TGIFExtensionClass& TGIFTextExtension::StaticClass() {
    static const TGIFExtensionClass descriptor{"TGIFTextExtension", &TGIFExtension::StaticClass(),
                                               CreateExtension<TGIFTextExtension>, KeepClass};
    return descriptor;
}

TGIFTextExtension::TGIFTextExtension(TGIFSubImage& frame) : TGIFExtension(frame) {}

void TGIFTextExtension::WriteBody(TStream& stream) {
    WriteBytes(stream, record_);
    WriteTextBlocks(stream, TextLines);
}

void TGIFTextExtension::ReadBody(TStream& stream) {
    ReadExact(stream, record_.data(), static_cast<int64_t>(record_.size()));
    ReadTextBlocks(stream, TextLines);
}

// TGIFCommentExtension

const TGIFExtensionClass& TGIFCommentExtension::StaticClass() {
    static const TGIFExtensionClass descriptor{"TGIFCommentExtension", &TGIFExtension::StaticClass(),
                                               CreateExtension<TGIFCommentExtension>, KeepClass};
    return descriptor;
}

void TGIFCommentExtension::WriteBody(TStream& stream) { WriteTextBlocks(stream, CommentLines); }

void TGIFCommentExtension::ReadBody(TStream& stream) { ReadTextBlocks(stream, CommentLines); }

// Application extensions

const TGIFExtensionClass& TGIFApplicationExtension::StaticClass() {
    static const TGIFExtensionClass descriptor{"TGIFApplicationExtension", &TGIFExtension::StaticClass(),
                                               CreateExtension<TGIFApplicationExtension>, RefineAppClass};
    return descriptor;
}

const TGIFExtensionClass& TGIFUnknownAppExtension::StaticClass() {
    static const TGIFExtensionClass descriptor{"TGIFUnknownAppExtension", &TGIFApplicationExtension::StaticClass(),
                                               CreateExtension<TGIFUnknownAppExtension>,
                                               TGIFApplicationExtension::RefineAppClass};
    return descriptor;
}

const TGIFExtensionClass& TGIFAppExtNSLoop::StaticClass() {
    static const TGIFExtensionClass descriptor{"TGIFAppExtNSLoop", &TGIFApplicationExtension::StaticClass(),
                                               CreateExtension<TGIFAppExtNSLoop>,
                                               TGIFApplicationExtension::RefineAppClass};
    return descriptor;
}

// Looks past the label at the application block's size and identifier. When another class is
// answered, the position stays behind the identifier so that ClassFromStream can ask that class in
// turn; where self is kept for an odd size or a cut identifier, the position goes back. Size 10
// has no eleventh byte to look up and so counts as unknown.
const TGIFExtensionClass* TGIFApplicationExtension::RefineAppClass(const TGIFExtensionClass& self, TStream& stream) {
    const int64_t start = stream.Position();
    const std::optional<uint8_t> blockSize = ReadByteOrEnd(stream);
    if (!blockSize) return nullptr;
    if (*blockSize == 10) {
        uint8_t skipped[10];
        return stream.Read(skipped, 10) == 10 ? &TGIFUnknownAppExtension::StaticClass() : nullptr;
    }
    if (*blockSize == 11) {
        TAppIdentifier identifier{};
        if (stream.Read(identifier.data(), 11) != 11) {
            stream.SetPosition(start);
            return &self;
        }
        const TGIFExtensionClass* found = AppExtensionRegistry().ClassForIdentifier(identifier);
        return found != nullptr ? found : &TGIFUnknownAppExtension::StaticClass();
    }
    stream.SetPosition(start);
    return &self;
}

void TGIFApplicationExtension::WriteBody(TStream& stream) {
    const uint8_t blockSize = KeepsBlockSize() ? BlockSize : 11;
    WriteByte(stream, blockSize);
    if (blockSize == 10) {
        // The eleventh identifier byte is the length of the first data sub-block, which the
        // data blocks hold.
        WriteBytes(stream, std::span<const uint8_t>(identifier_.data(), 10));
    } else {
        WriteBytes(stream, identifier_);
        if (blockSize > 11) WriteBytes(stream, ExtraBlockBytes);
    }
    WriteAppData(stream);
}

void TGIFApplicationExtension::ReadBody(TStream& stream) {
    uint8_t blockSize = 0;
    ReadExact(stream, &blockSize, 1);
    if (blockSize < 10) throw GIFException(sBadAppBlockSize);
    if (blockSize == 10) identifier_.fill(0);
    ReadExact(stream, identifier_.data(), 11);
    BlockSize = blockSize;
    ExtraBlockBytes.clear();
    if (blockSize == 10) {
        // A 10-byte block has already given up the first data length byte: step back to it.
        StepBack(stream);
    } else if (blockSize > 11) {
        // The bytes beyond the identifier are kept; a stream that ends among them keeps what
        // arrived, and the block size follows.
        ExtraBlockBytes.resize(blockSize - 11u);
        const int64_t got = std::max<int64_t>(0, stream.Read(ExtraBlockBytes.data(), blockSize - 11));
        ExtraBlockBytes.resize(static_cast<size_t>(got));
        // A block of 20 asks for 9 extra bytes; when 5 arrive the size becomes 16, so the size
        // WriteBody puts out matches the bytes after it.
        BlockSize = static_cast<uint8_t>(11 + got);
    }
    ReadAppData(stream);
}

void TGIFApplicationExtension::WriteAppData(TStream& stream) {
    // ReadAppData stores no empty block, whose length byte 0 would read back as the end of the
    // data.
    for (const TGIFBlock& block : DataBlocks) {
        WriteByte(stream, block.BlockLength());
        WriteBytes(stream, block.BlockData);
    }
    WriteByte(stream, 0);
}

void TGIFApplicationExtension::ReadAppData(TStream& stream) {
    DataBlocks.clear();
    std::optional<uint8_t> length = ReadByteOrEnd(stream);
    // The end of the stream where a length is expected counts as the closing zero, so a block
    // without it still loads.
    while (length && *length != 0) {
        TGIFBlock block;
        block.BlockData.resize(*length);
        ReadExact(stream, block.BlockData.data(), *length);
        DataBlocks.push_back(std::move(block));
        length = ReadByteOrEnd(stream);
    }
}

TGIFAppExtNSLoop::TGIFAppExtNSLoop(TGIFSubImage& frame) : TGIFApplicationExtension(frame) {
    const char* id = "NETSCAPE2.0";
    // The default for a new extension; ReadBody overwrites it, so a block loaded as ANIMEXTS1.0
    // keeps that name when saved.
    std::copy(id, id + 11, Identifier().begin());
}

void TGIFAppExtNSLoop::WriteAppData(TStream& stream) {
    const uint8_t loop[4] = {3, 1, static_cast<uint8_t>(LoopCount), static_cast<uint8_t>(LoopCount >> 8)};
    WriteBytes(stream, loop);
    // 0 stands for no hint, and the sub-block is left out.
    if (BufferHint > 0) {
        const uint8_t buffer[6] = {5,
                                   2,
                                   static_cast<uint8_t>(BufferHint),
                                   static_cast<uint8_t>(BufferHint >> 8),
                                   static_cast<uint8_t>(BufferHint >> 16),
                                   static_cast<uint8_t>(BufferHint >> 24)};
        WriteBytes(stream, buffer);
    }
    WriteByte(stream, 0);
}

// Takes the sub-blocks in whatever order they come, by the low three bits of their id. A kind that
// does not occur leaves its field unchanged, and the later of two equal kinds wins.
void TGIFAppExtNSLoop::ReadAppData(TStream& stream) {
    uint8_t length = ReadByteOrEnd(stream).value_or(0);
    while (length != 0) {
        uint8_t id = 0;
        ReadExact(stream, &id, 1);
        int remaining = length - 1;
        if ((id & 7) == 1) {
            if (remaining < 2) throw GIFException(sInvalidData);
            uint8_t bytes[2];
            ReadExact(stream, bytes, 2);
            LoopCount = static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
            remaining -= 2;
        } else if ((id & 7) == 2) {
            if (remaining < 4) throw GIFException(sInvalidData);
            uint8_t bytes[4];
            ReadExact(stream, bytes, 4);
            BufferHint = static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
                         (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
            remaining -= 4;
        }
        // Skips what the known fields did not use, or the rest of a sub-block with another id, so
        // that the next read meets a length byte: a loop sub-block of length 5 leaves 2 to skip.
        if (remaining > 0) stream.Seek(remaining, TSeekOrigin::soCurrent);
        length = ReadByteOrEnd(stream).value_or(0);
    }
}

// Text sub-blocks

void WriteTextBlocks(TStream& stream, const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
        size_t left = line.size();
        size_t chunk = std::min<size_t>(left, 255);
        size_t offset = 0;
        while (left > 0) {
            WriteByte(stream, static_cast<uint8_t>(chunk));
            WriteBytes(stream, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(line.data()) + offset, chunk));
            offset += chunk;
            left -= chunk;
            if (left < chunk) chunk = left;
        }
    }
    WriteByte(stream, 0);
}

void ReadTextBlocks(TStream& stream, std::vector<std::string>& lines) {
    lines.clear();
    std::optional<uint8_t> length = ReadByteOrEnd(stream);
    while (length && *length != 0) {
        char bytes[255];
        ReadExact(stream, bytes, *length);
        // Text after a zero byte is dropped; without one the line is the whole sub-block.
        const char* end = std::find(bytes, bytes + *length, '\0');
        lines.emplace_back(static_cast<const char*>(bytes), end);
        length = ReadByteOrEnd(stream);
    }
}

// TGIFExtensionList

void TGIFExtensionList::LoadFromStream(TStream& stream, TGIFSubImage& frame) {
    std::optional<uint8_t> b = ReadByteOrEnd(stream);
    if (!b) return;
    // At an image or the trailer the loop ends and the byte is given back, so the caller reads it
    // itself.
    while (*b != kImageSeparator && *b != kTrailerByte) {
        if (*b != kExtensionIntroducer) {
            ReportWarning(kGIFWarningSeverity, sBadExtensionIntroducer);
            StepBack(stream);
            return;
        }
        const TGIFExtensionClass* extensionClass = TGIFExtension::ClassFromStream(stream);
        if (extensionClass == nullptr || extensionClass->Create == nullptr) throw GIFException(sUnknownExtension);
        // ClassFromStream stopped on the label; one step back is the introducer, which the
        // extension reads itself.
        StepBack(stream);
        std::unique_ptr<TGIFExtension> extension = extensionClass->Create(frame);
        extension->LoadFromStream(stream);
        // Added after loading succeeds: when LoadFromStream throws, the extension is destroyed,
        // and a control extension detaches itself from the frame.
        AppendItem(std::move(extension));
        b = ReadByteOrEnd(stream);
        if (!b) return;
    }
    StepBack(stream);
}

}  // namespace varnel
