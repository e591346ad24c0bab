/*
 * Turns the bytes of a bitmap header into a TDIBHeader, with the differences between readers
 * passed in as rules. The size field is checked first, as it selects the short core layout or the
 * longer one, then the fields are read and tested together. Colour masks are taken from the header
 * when it is long enough to hold them; otherwise the result says how many mask bytes follow, and
 * the caller passes those to ReadFollowingMasks.
 */
#include "graphics/DIBHeader.h"

namespace varnel {

namespace {

// Where a header that holds its colour masks keeps them.
constexpr uint64_t kMasksInHeaderAt = kDIBInfoHeaderSize;
// Headers at least this long hold an alpha mask after the three colour masks.
constexpr uint32_t kHeaderWithAlphaMaskSize = 56;

bool DepthAccepted(uint16_t bitCount, const TDIBRules& rules) {
    switch (bitCount) {
        case 1: case 4: case 8: case 16: case 24: case 32: return true;
        // Two-bit pixels are accepted only by readers that ask for them.
        case 2: return rules.TwoBitPixels;
        default: return false;
    }
}

// The checks on the parsed fields; each reader maps a refusal to its own message.
bool Accepted(const TDIBHeader& h, const TDIBRules& rules) {
    if (rules.PlanesMustBeOne && h.Planes != 1) return false;
    if (!DepthAccepted(h.BitCount, rules)) return false;
    switch (h.Compression) {
        case BI_RGB:
            break;
        case BI_RLE8:
            // A negative height means top-down rows, which this rule refuses for run-length data
            // along with a depth other than 8.
            if (rules.RLEMatchesDepth && (h.BitCount != 8 || h.Height < 0)) return false;
            break;
        case BI_RLE4:
            if (rules.RLEMatchesDepth && (h.BitCount != 4 || h.Height < 0)) return false;
            break;
        case BI_ALPHABITFIELDS:
            if (!rules.AlphaBitFields) return false;
            // Falls through so that the 16 or 32 bit requirement holds for this kind too.
            [[fallthrough]];
        case BI_BITFIELDS:
            if (h.BitCount != 16 && h.BitCount != 32) return false;
            break;
        default:
            return false;
    }
    if (h.Width <= 0 || h.Height == 0) return false;
    // The most negative value has no positive counterpart in 32 bits, so a reader that negates the
    // height to count rows would overflow.
    if (h.Height == INT32_MIN && !rules.MostNegativeHeight) return false;
    return true;
}

// Four bytes per mask: red, green and blue make 12, and alpha brings it to 16.
uint32_t MaskBytes(const TDIBHeader& h) { return h.Compression == BI_ALPHABITFIELDS ? 16 : 12; }

}  // namespace

bool DIBHeaderSizeAllowed(uint32_t size, const TDIBRules& rules) {
    // The core size passes whatever the range is, so a MinHeaderSize of 40 still admits it.
    return size == kDIBCoreHeaderSize || (size >= rules.MinHeaderSize && size <= rules.MaxHeaderSize);
}

std::optional<TDIBHeader> ParseDIBHeader(TByteReader bytes, const TDIBRules& rules) {
    TDIBHeader h;
    h.HeaderSize = bytes.U32(0);
    if (!DIBHeaderSizeAllowed(h.HeaderSize, rules)) return std::nullopt;
    if (h.Core()) {
        h.Width = bytes.U16(4);
        // The same two bytes FF FF give -1 when signed and 65535 when not.
        h.Height = rules.SignedCoreHeight ? bytes.S16(6) : bytes.U16(6);
        h.Planes = bytes.U16(8);
        h.BitCount = bytes.U16(10);
    } else {
        h.Width = bytes.S32(4);
        h.Height = bytes.S32(8);
        h.Planes = bytes.U16(12);
        h.BitCount = bytes.U16(14);
        h.Compression = bytes.U32(16);
        h.SizeImage = bytes.U32(20);
        h.XPelsPerMeter = bytes.S32(24);
        h.YPelsPerMeter = bytes.S32(28);
        h.ColorsUsed = bytes.U32(32);
        h.ColorsImportant = bytes.U32(36);
    }
    if (!Accepted(h, rules)) return std::nullopt;
    if (h.BitFields()) {
        if (h.HeaderSize < rules.MasksInHeaderFrom) {
            // The masks stay unread here; a nonzero count tells the caller to fetch that many
            // bytes after the header.
            h.FollowingMaskBytes = MaskBytes(h);
        } else {
            if (!bytes.Has(kMasksInHeaderAt, MaskBytes(h))) return std::nullopt;
            h.RedMask = bytes.U32(kMasksInHeaderAt);
            h.GreenMask = bytes.U32(kMasksInHeaderAt + 4);
            h.BlueMask = bytes.U32(kMasksInHeaderAt + 8);
            if (MaskBytes(h) == 16 || h.HeaderSize >= kHeaderWithAlphaMaskSize)
                h.AlphaMask = bytes.U32(kMasksInHeaderAt + 12);
        }
    }
    return h;
}

// Expects bytes to start at the first mask, and is meant for a header whose FollowingMaskBytes is
// not zero. When too few bytes are there it returns false and leaves the masks as they were.
bool ReadFollowingMasks(TDIBHeader& header, TByteReader bytes) {
    if (!bytes.Has(0, header.FollowingMaskBytes)) return false;
    header.RedMask = bytes.U32(0);
    header.GreenMask = bytes.U32(4);
    header.BlueMask = bytes.U32(8);
    if (header.FollowingMaskBytes == 16) header.AlphaMask = bytes.U32(12);
    return true;
}

}  // namespace varnel
