/*
 * Builds GIF bytes by hand, runs them through TGIFImage, and uses giflib as an independent reader
 * and writer to compare with. A test joins a screen header, descriptors and image data with Cat,
 * loads the result with LoadGif, and can pass what SaveGif returns to DecodeWithGiflib. PackCodes
 * supplies LZW bytes for ImageData, and EncodeWithGiflib returns a block of the same layout, from
 * code size to terminator. Each loaded image lives in a LoadedGif together with the context and
 * warning lists it reports to.
 */
#include "GifTestSupport.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "GiflibMemoryIO.h"
#include "platform/Stream.h"

namespace varnel::test {

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes Str(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Sizes go out low byte first. A count of 0 writes no table; otherwise bits is the smallest value
// from 1 up with 1 << bits >= colors, so 4 colours give bits 2 and flags 0x80 | 0x10 | 0x01 =
// 0x91. Exactly `colors` entries follow, which fills the announced table only for a power of two
// from 2 up.
Bytes ScreenHeader(uint16_t width, uint16_t height, int colors, const std::string& signature) {
    Bytes out = Str(signature);
    out.insert(out.end(), {static_cast<uint8_t>(width), static_cast<uint8_t>(width >> 8), static_cast<uint8_t>(height),
                           static_cast<uint8_t>(height >> 8)});
    if (colors == 0) {
        out.insert(out.end(), {0, 0, 0});
        return out;
    }
    int bits = 1;
    while ((1 << bits) < colors) ++bits;
    out.insert(out.end(), {static_cast<uint8_t>(0x80 | ((bits - 1) << 4) | (bits - 1)), 0, 0});
    // Entry i is the grey (i, i, i), so a colour tells which index it came from.
    for (int i = 0; i < colors; ++i) out.insert(out.end(), {static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i)});
    return out;
}

// The flags go out as given. With 0x80 set, the caller must add the local table itself right
// after: 0x80 alone announces two entries, six bytes.
Bytes Descriptor(uint16_t left, uint16_t top, uint16_t width, uint16_t height, uint8_t flags) {
    return {0x2C,
            static_cast<uint8_t>(left),
            static_cast<uint8_t>(left >> 8),
            static_cast<uint8_t>(top),
            static_cast<uint8_t>(top >> 8),
            static_cast<uint8_t>(width),
            static_cast<uint8_t>(width >> 8),
            static_cast<uint8_t>(height),
            static_cast<uint8_t>(height >> 8),
            flags};
}

// Packs codes of varying width, lowest bits first. For (4,3), (1,3), (5,3) the bucket grows to 4 +
// 8 + 320 = 0x14C with 9 bits: 0x4C goes out, and the one bit left becomes 0x01. Each code must
// fit its width, or its high bits mix into the next code.
Bytes PackCodes(const std::vector<std::pair<int, int>>& codes) {
    Bytes out;
    uint32_t bucket = 0;
    int bits = 0;
    for (const auto& [code, width] : codes) {
        bucket |= static_cast<uint32_t>(code) << bits;
        bits += width;
        while (bits >= 8) {
            out.push_back(static_cast<uint8_t>(bucket));
            bucket >>= 8;
            bits -= 8;
        }
    }
    if (bits > 0) out.push_back(static_cast<uint8_t>(bucket));
    return out;
}

// Splits the data into sub-blocks, each behind a length byte, and ends with a zero. With blockSize
// 255, 300 bytes become blocks of 255 and 45. blockSize must be 1 to 255: 0 would never advance,
// and 256 would be written as length 0, the terminator. Empty data gives just the code size and
// the terminator.
Bytes ImageData(uint8_t codeSize, const Bytes& data, size_t blockSize) {
    Bytes out{codeSize};
    for (size_t i = 0; i < data.size(); i += blockSize) {
        const size_t n = std::min(blockSize, data.size() - i);
        out.push_back(static_cast<uint8_t>(n));
        out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(i),
                   data.begin() + static_cast<std::ptrdiff_t>(i + n));
    }
    out.push_back(0);
    return out;
}

bool LoadedGif::Warned(const std::string& message) const {
    return std::find(Warnings.begin(), Warnings.end(), message) != Warnings.end();
}

// The image gets the address of the context inside the LoadedGif, and the handler keeps a plain
// pointer to it; both hold because the object stays on the heap while its unique_ptr moves. The
// caller's Warnings target is replaced by the object's own list. Handlers are set before loading
// to catch its warnings, and an exception from the load reaches the caller.
std::unique_ptr<LoadedGif> LoadGif(const Bytes& bytes, const TDecodeContext& context) {
    auto loaded = std::make_unique<LoadedGif>();
    LoadedGif* target = loaded.get();
    loaded->Context = context;
    loaded->Context.Warnings = &loaded->UserWarnings;
    loaded->Image->SetDecodeContext(&loaded->Context);
    loaded->Image->WarningHandler = [target](void*, int, const std::string& message) {
        target->Warnings.push_back(message);
    };
    TMemoryStream stream(bytes);
    loaded->Image->LoadFromStream(stream);
    return loaded;
}

Bytes SaveGif(TGIFImage& image) {
    TMemoryStream stream;
    image.SaveToStream(stream);
    return stream.TakeBytes();
}

namespace {

std::vector<TColor> ColorsOf(const ColorMapObject* map) {
    std::vector<TColor> colors;
    if (map == nullptr) return colors;
    for (int i = 0; i < map->ColorCount; ++i)
        colors.push_back(RGB(map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue));
    return colors;
}

}  // namespace

// Read record by record: giflib's one-call reader refuses extensions without data
// sub-blocks (an empty comment), which are valid GIF.
RefGif DecodeWithGiflib(const Bytes& bytes) {
    RefGif ref;
    test::GiflibMemoryReader reader{&bytes};
    int error = 0;
    GifFileType* gif = DGifOpen(&reader, test::GiflibReadMemory, &error);
    if (gif == nullptr) {
        ref.Error = error;
        return ref;
    }
    // giflib has read the six-byte signature by now, so these bytes exist.
    ref.Version = std::string(bytes.begin() + 3, bytes.begin() + 6);
    ref.Width = gif->SWidth;
    ref.Height = gif->SHeight;
    ref.GlobalColors = ColorsOf(gif->SColorMap);
    // Extensions wait here for the image that follows them; those left at the end become the
    // trailing ones.
    std::vector<std::pair<int, Bytes>> pending;
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    bool failed = false;
    do {
        if (DGifGetRecordType(gif, &type) != GIF_OK) {
            failed = true;
            break;
        }
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif, &code, &block) != GIF_OK) {
                failed = true;
                break;
            }
            pending.emplace_back(code, Bytes{});
            while (block != nullptr) {
                // block[0] is the length and the data starts at block + 1. Sub-blocks are joined,
                // so a loop extension becomes 11 + 3 = 14 bytes.
                pending.back().second.insert(pending.back().second.end(), block + 1, block + 1 + block[0]);
                if (DGifGetExtensionNext(gif, &block) != GIF_OK) {
                    failed = true;
                    break;
                }
            }
        } else if (type == IMAGE_DESC_RECORD_TYPE) {
            if (DGifGetImageDesc(gif) != GIF_OK) {
                failed = true;
                break;
            }
            RefFrame frame;
            frame.Left = gif->Image.Left;
            frame.Top = gif->Image.Top;
            frame.Width = gif->Image.Width;
            frame.Height = gif->Image.Height;
            frame.Interlaced = gif->Image.Interlace;
            frame.HasLocalTable = gif->Image.ColorMap != nullptr;
            frame.Colors = frame.HasLocalTable ? ColorsOf(gif->Image.ColorMap) : ref.GlobalColors;
            frame.Extensions = std::move(pending);
            // A moved-from vector has no guaranteed content, so it is cleared before collecting
            // for the next frame.
            pending.clear();
            frame.Indices.assign(static_cast<size_t>(frame.Width) * static_cast<size_t>(frame.Height), 0);
            std::vector<int> rows;
            // Lines arrive in stored order, and this list maps each to its display row: for height
            // 8 that is 0, 4, 2, 6, 1, 3, 5, 7. Indices thus always run top to bottom.
            if (frame.Interlaced) {
                for (const auto& [first, step] : {std::pair{0, 8}, std::pair{4, 8}, std::pair{2, 4}, std::pair{1, 2}})
                    for (int y = first; y < frame.Height; y += step) rows.push_back(y);
            } else {
                for (int y = 0; y < frame.Height; ++y) rows.push_back(y);
            }
            for (int y : rows) {
                if (DGifGetLine(gif, frame.Indices.data() + static_cast<size_t>(y) * static_cast<size_t>(frame.Width),
                                frame.Width) != GIF_OK) {
                    failed = true;
                    break;
                }
            }
            // The break above leaves just the row loop; this one ends the reading and drops the
            // incomplete frame.
            if (failed) break;
            ref.Frames.push_back(std::move(frame));
        }
    } while (type != TERMINATE_RECORD_TYPE);
    ref.TrailingExtensions = std::move(pending);
    // Must be read before DGifCloseFile, which frees gif.
    ref.Error = failed ? gif->Error : 0;
    ref.Ok = !failed;
    DGifCloseFile(gif, &error);
    return ref;
}

Bytes EncodeWithGiflib(int width, int height, int colorBits, const Bytes& indices, bool interlaced) {
    Bytes file;
    int error = 0;
    GifFileType* gif = EGifOpen(&file, test::GiflibWriteMemory, &error);
    ColorMapObject* map = GifMakeMapObject(1 << colorBits, nullptr);
    EGifPutScreenDesc(gif, width, height, colorBits, 0, map);
    // No local table is passed; the offset computed below counts on that.
    EGifPutImageDesc(gif, 0, 0, width, height, interlaced, nullptr);
    std::vector<int> rows;
    if (interlaced) {
        for (const auto& [start, step] : {std::pair{0, 8}, std::pair{4, 8}, std::pair{2, 4}, std::pair{1, 2}})
            for (int y = start; y < height; y += step) rows.push_back(y);
    } else {
        for (int y = 0; y < height; ++y) rows.push_back(y);
    }
    // EGifPutLine takes a writable line, so each row is copied out of the const indices.
    Bytes row(static_cast<size_t>(width));
    for (int y : rows) {
        std::copy_n(indices.begin() + static_cast<std::ptrdiff_t>(y) * width, width, row.begin());
        EGifPutLine(gif, row.data(), width);
    }
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    // Image data: after the 13-byte screen, the table and the 10-byte descriptor, up to and
    // including the terminator.
    size_t start = 13 + 3 * (size_t{1} << colorBits) + 10;
    // Skips the code size byte, then hops from length byte to length byte until a zero. With
    // colorBits 2, start is 13 + 12 + 10 = 35 and the first length is at 36.
    size_t end = start + 1;
    while (file[end] != 0) end += 1 + file[end];
    return Bytes(file.begin() + static_cast<std::ptrdiff_t>(start), file.begin() + static_cast<std::ptrdiff_t>(end + 1));
}

// The same seed gives the same pixels with every standard library, since mt19937 is fully
// specified and a plain modulo replaces the distributions, which are not. The limit must be 1 to
// 256. With runs, about one draw in four repeats its value 1 to 300 times, and the last run is cut
// at count.
Bytes RandomPixels(size_t count, int limit, unsigned seed, bool runs) {
    std::mt19937 random(seed);
    Bytes out;
    out.reserve(count);
    while (out.size() < count) {
        const auto value = static_cast<uint8_t>(random() % static_cast<unsigned>(limit));
        const size_t length = runs && random() % 4 == 0 ? 1 + random() % 300 : 1;
        for (size_t i = 0; i < length && out.size() < count; ++i) out.push_back(value);
    }
    return out;
}

}  // namespace varnel::test
