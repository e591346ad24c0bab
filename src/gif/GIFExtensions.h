// GIF extension blocks: the base TGIFExtension with its class descriptors, the graphic
// control, plain text, comment and application extensions (unknown ones kept byte for byte,
// the loop extension interpreted), the text sub-block form, and TGIFExtensionList, the
// extensions that precede one frame.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gif/GIFItem.h"

namespace varnel {

class TGIFExtension;
class TGIFSubImage;

// The class of an extension, so that registries can map labels and identifiers to classes
// and the reader can refine a class by looking further into the stream.
struct TGIFExtensionClass {
    const char* Name;
    const TGIFExtensionClass* Parent;
    std::unique_ptr<TGIFExtension> (*Create)(TGIFSubImage& frame);
    // Looks at the bytes after the label and answers a better class, this class itself when
    // it cannot tell more, or null when the stream ends too early.
    const TGIFExtensionClass* (*RefineClass)(const TGIFExtensionClass& self, TStream& stream);

    bool InheritsFrom(const TGIFExtensionClass& base) const {
        for (const TGIFExtensionClass* c = this; c != nullptr; c = c->Parent)
            if (c == &base) return true;
        return false;
    }
};

// Disposal methods of a graphic control extension: what becomes of a frame's area before the
// next frame is drawn. The field has three bits; 4 to 7 are reserved.
inline constexpr uint8_t dmNone = 0;
inline constexpr uint8_t dmKeep = 1;
inline constexpr uint8_t dmBackground = 2;
inline constexpr uint8_t dmPrevious = 3;
inline constexpr uint8_t dmLargest = 7;

inline constexpr uint8_t kExtensionIntroducer = 0x21;
inline constexpr uint8_t kImageSeparator = 0x2C;
inline constexpr uint8_t kTrailerByte = 0x3B;
inline constexpr uint8_t kTextLabel = 0x01;
inline constexpr uint8_t kGraphicControlLabel = 0xF9;
inline constexpr uint8_t kCommentLabel = 0xFE;
inline constexpr uint8_t kApplicationLabel = 0xFF;

using TAppIdentifier = std::array<uint8_t, 11>;

class TGIFExtension : public TGIFItem {
public:
    explicit TGIFExtension(TGIFSubImage& frame);

    static const TGIFExtensionClass& StaticClass();
    virtual const TGIFExtensionClass& ClassType() const = 0;
    TGIFSubImage& OwnerFrame() const { return frame_; }

    int FormatVersion() const override { return 2; }
    virtual uint8_t ExtensionLabel() const = 0;

    // Writes 0x21, the label and the body.
    void SaveToStream(TStream& stream) override;
    // Checks the introducer and the label, then reads the body.
    void LoadFromStream(TStream& stream) override;

    // The stream stands after an introducer 0x21: the class that reads the block, or null.
    // The stream position is restored, except when the label byte cannot be read.
    static const TGIFExtensionClass* ClassFromStream(TStream& stream);

protected:
    virtual void WriteBody(TStream& stream) = 0;
    virtual void ReadBody(TStream& stream) = 0;

private:
    TGIFSubImage& frame_;
};

// Transparency, delay and disposal of a frame.
class TGIFGraphicControlExtension : public TGIFExtension {
public:
    // Becomes the frame's ControlExtension when the frame has none yet.
    explicit TGIFGraphicControlExtension(TGIFSubImage& frame);
    // A transparent extension makes its frame opaque; the frame forgets it as ControlExtension.
    ~TGIFGraphicControlExtension() override;

    static const TGIFExtensionClass& StaticClass();
    const TGIFExtensionClass& ClassType() const override { return StaticClass(); }
    uint8_t ExtensionLabel() const override { return kGraphicControlLabel; }

    uint8_t ControlBlockSize() const { return record_[0]; }
    uint8_t ControlFlags() const { return record_[1]; }
    void SetControlFlags(uint8_t value) { record_[1] = value; }
    uint16_t DelayHundredths() const { return static_cast<uint16_t>(record_[2] | (record_[3] << 8)); }
    void SetDelayHundredths(uint16_t value);
    uint8_t TransparentIndex() const { return record_[4]; }
    // A value at or above the entry count of the frame's non-empty active table warns
    // "Invalid color index" and stores 0.
    void SetTransparentIndex(uint8_t value);
    uint8_t ControlTerminator() const { return record_[5]; }
    bool TransparentFlag() const { return (record_[1] & 0x01) != 0; }
    // Also sets the frame's HasTransparentIndex to the same value.
    void SetTransparentFlag(bool value);
    bool UserInputFlag() const { return (record_[1] & 0x02) != 0; }
    // One of the dm constants, or 4 to 7 (reserved).
    uint8_t DisposalMethod() const { return static_cast<uint8_t>((record_[1] >> 2) & 0x07); }
    void SetDisposalMethod(uint8_t value);

protected:
    void WriteBody(TStream& stream) override;
    void ReadBody(TStream& stream) override;

private:
    // Block size, flags, delay (2 bytes), transparent index, terminator.
    std::array<uint8_t, 6> record_{4, 0, 0, 0, 0, 0};
};

class TGIFTextExtension : public TGIFExtension {
public:
    explicit TGIFTextExtension(TGIFSubImage& frame);

    static const TGIFExtensionClass& StaticClass();
    const TGIFExtensionClass& ClassType() const override { return StaticClass(); }
    uint8_t ExtensionLabel() const override { return kTextLabel; }

    uint8_t TextBlockSize() const { return record_[0]; }
    uint16_t GridLeft() const { return Word(1); }
    uint16_t GridTop() const { return Word(3); }
    uint16_t GridWidth() const { return Word(5); }
    uint16_t GridHeight() const { return Word(7); }
    uint8_t CharCellWidth() const { return record_[9]; }
    uint8_t CharCellHeight() const { return record_[10]; }
    uint8_t TextForegroundIndex() const { return record_[11]; }
    uint8_t TextBackgroundIndex() const { return record_[12]; }
    std::array<uint8_t, 13>& Record() { return record_; }

    std::vector<std::string> TextLines;

protected:
    void WriteBody(TStream& stream) override;
    void ReadBody(TStream& stream) override;

private:
    uint16_t Word(size_t offset) const { return static_cast<uint16_t>(record_[offset] | (record_[offset + 1] << 8)); }
    std::array<uint8_t, 13> record_{12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
};

class TGIFCommentExtension : public TGIFExtension {
public:
    using TGIFExtension::TGIFExtension;

    static const TGIFExtensionClass& StaticClass();
    const TGIFExtensionClass& ClassType() const override { return StaticClass(); }
    uint8_t ExtensionLabel() const override { return kCommentLabel; }

    std::vector<std::string> CommentLines;

protected:
    void WriteBody(TStream& stream) override;
    void ReadBody(TStream& stream) override;
};

// One data sub-block kept verbatim.
struct TGIFBlock {
    std::vector<uint8_t> BlockData;  // 1 to 255 bytes
    uint8_t BlockLength() const { return static_cast<uint8_t>(BlockData.size()); }
};

// An application extension: the 11-byte identifier and its data. This class keeps the data
// sub-blocks verbatim, which is what an application extension of an unusual block size gets;
// subclasses that understand their data override ReadAppData and WriteAppData. Classes that
// keep their data verbatim also keep an unusual block size (10, or above 11 with the bytes
// beyond the identifier), so that what they write reads back as the same extension.
class TGIFApplicationExtension : public TGIFExtension {
public:
    using TGIFExtension::TGIFExtension;

    static const TGIFExtensionClass& StaticClass();
    const TGIFExtensionClass& ClassType() const override { return StaticClass(); }
    uint8_t ExtensionLabel() const override { return kApplicationLabel; }

    // The 8-byte application identifier followed by the 3-byte authentication code.
    TAppIdentifier& Identifier() { return identifier_; }
    const TAppIdentifier& Identifier() const { return identifier_; }
    std::string AppIdentifier() const { return std::string(identifier_.begin(), identifier_.begin() + 8); }
    std::string AppAuthCode() const { return std::string(identifier_.begin() + 8, identifier_.end()); }

    std::vector<TGIFBlock> DataBlocks;
    // The block size as read (11 for a new extension) and, for a block above 11 bytes, the
    // bytes after the identifier.
    uint8_t BlockSize = 11;
    std::vector<uint8_t> ExtraBlockBytes;

    // Shared by the application extension classes: looks at the block size and the identifier.
    static const TGIFExtensionClass* RefineAppClass(const TGIFExtensionClass& self, TStream& stream);

protected:
    void WriteBody(TStream& stream) override;
    void ReadBody(TStream& stream) override;
    virtual void WriteAppData(TStream& stream);
    virtual void ReadAppData(TStream& stream);
    // False for classes that write their data in a standard form of their own.
    virtual bool KeepsBlockSize() const { return true; }

private:
    TAppIdentifier identifier_{};
};

// An application extension nobody here interprets: its data is written back byte for byte.
class TGIFUnknownAppExtension : public TGIFApplicationExtension {
public:
    using TGIFApplicationExtension::TGIFApplicationExtension;

    static const TGIFExtensionClass& StaticClass();
    const TGIFExtensionClass& ClassType() const override { return StaticClass(); }
};

// The animation loop extension ("NETSCAPE2.0", also read for "ANIMEXTS1.0").
class TGIFAppExtNSLoop : public TGIFApplicationExtension {
public:
    explicit TGIFAppExtNSLoop(TGIFSubImage& frame);

    static const TGIFExtensionClass& StaticClass();
    const TGIFExtensionClass& ClassType() const override { return StaticClass(); }

    uint16_t LoopCount = 0;
    uint32_t BufferHint = 0;

protected:
    void WriteAppData(TStream& stream) override;
    void ReadAppData(TStream& stream) override;
    bool KeepsBlockSize() const override { return false; }
};

// Text in the sub-block form: every line in blocks of at most 255 bytes, then a zero byte.
void WriteTextBlocks(TStream& stream, const std::vector<std::string>& lines);
// Every sub-block becomes one line, cut at its first zero byte.
void ReadTextBlocks(TStream& stream, std::vector<std::string>& lines);

class TGIFExtensionList : public TGIFList {
public:
    using TGIFList::TGIFList;

    TGIFExtension* ExtensionAt(int index) const { return static_cast<TGIFExtension*>(ItemAt(index)); }
    // The extensions that precede a frame's image descriptor.
    void LoadFromStream(TStream& stream, TGIFSubImage& frame);
};

}  // namespace varnel
