#include "GifTestSupport.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "platform/Stream.h"

namespace varnel::test {

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes Str(const std::string& text) { return Bytes(text.begin(), text.end()); }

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
    for (int i = 0; i < colors; ++i) out.insert(out.end(), {static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i)});
    return out;
}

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

std::unique_ptr<LoadedGif> LoadGif(const Bytes& bytes) {
    auto loaded = std::make_unique<LoadedGif>();
    LoadedGif* target = loaded.get();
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

struct MemoryReader {
    const Bytes* Data;
    size_t Position = 0;
};

int ReadMemory(GifFileType* gif, GifByteType* buffer, int count) {
    auto* reader = static_cast<MemoryReader*>(gif->UserData);
    const size_t n = std::min(static_cast<size_t>(count), reader->Data->size() - reader->Position);
    std::memcpy(buffer, reader->Data->data() + reader->Position, n);
    reader->Position += n;
    return static_cast<int>(n);
}

int WriteMemory(GifFileType* gif, const GifByteType* buffer, int count) {
    auto* out = static_cast<Bytes*>(gif->UserData);
    out->insert(out->end(), buffer, buffer + count);
    return count;
}

std::vector<TColor> ColorsOf(const ColorMapObject* map) {
    std::vector<TColor> colors;
    if (map == nullptr) return colors;
    for (int i = 0; i < map->ColorCount; ++i)
        colors.push_back(RGB(map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue));
    return colors;
}

std::vector<std::pair<int, Bytes>> ExtensionsOf(int count, const ExtensionBlock* blocks) {
    std::vector<std::pair<int, Bytes>> out;
    for (int i = 0; i < count; ++i) {
        const ExtensionBlock& b = blocks[i];
        if (b.Function != CONTINUE_EXT_FUNC_CODE || out.empty()) out.emplace_back(b.Function, Bytes{});
        out.back().second.insert(out.back().second.end(), b.Bytes, b.Bytes + b.ByteCount);
    }
    return out;
}

}  // namespace

RefGif DecodeWithGiflib(const Bytes& bytes) {
    RefGif ref;
    MemoryReader reader{&bytes};
    int error = 0;
    GifFileType* gif = DGifOpen(&reader, ReadMemory, &error);
    if (gif == nullptr) {
        ref.Error = error;
        return ref;
    }
    if (DGifSlurp(gif) != GIF_OK) {
        ref.Error = gif->Error;
        DGifCloseFile(gif, &error);
        return ref;
    }
    ref.Ok = true;
    ref.Version = std::string(bytes.begin() + 3, bytes.begin() + 6);
    ref.Width = gif->SWidth;
    ref.Height = gif->SHeight;
    ref.GlobalColors = ColorsOf(gif->SColorMap);
    for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage& image = gif->SavedImages[i];
        RefFrame frame;
        frame.Left = image.ImageDesc.Left;
        frame.Top = image.ImageDesc.Top;
        frame.Width = image.ImageDesc.Width;
        frame.Height = image.ImageDesc.Height;
        frame.Interlaced = image.ImageDesc.Interlace;
        frame.HasLocalTable = image.ImageDesc.ColorMap != nullptr;
        frame.Colors = frame.HasLocalTable ? ColorsOf(image.ImageDesc.ColorMap) : ref.GlobalColors;
        const size_t count = static_cast<size_t>(frame.Width) * static_cast<size_t>(frame.Height);
        if (image.RasterBits != nullptr) frame.Indices.assign(image.RasterBits, image.RasterBits + count);
        frame.Extensions = ExtensionsOf(image.ExtensionBlockCount, image.ExtensionBlocks);
        ref.Frames.push_back(std::move(frame));
    }
    ref.TrailingExtensions = ExtensionsOf(gif->ExtensionBlockCount, gif->ExtensionBlocks);
    DGifCloseFile(gif, &error);
    return ref;
}

Bytes EncodeWithGiflib(int width, int height, int colorBits, const Bytes& indices, bool interlaced) {
    Bytes file;
    int error = 0;
    GifFileType* gif = EGifOpen(&file, WriteMemory, &error);
    ColorMapObject* map = GifMakeMapObject(1 << colorBits, nullptr);
    EGifPutScreenDesc(gif, width, height, colorBits, 0, map);
    EGifPutImageDesc(gif, 0, 0, width, height, interlaced, nullptr);
    std::vector<int> rows;
    if (interlaced) {
        for (const auto& [start, step] : {std::pair{0, 8}, std::pair{4, 8}, std::pair{2, 4}, std::pair{1, 2}})
            for (int y = start; y < height; y += step) rows.push_back(y);
    } else {
        for (int y = 0; y < height; ++y) rows.push_back(y);
    }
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
    size_t end = start + 1;
    while (file[end] != 0) end += 1 + file[end];
    return Bytes(file.begin() + static_cast<std::ptrdiff_t>(start), file.begin() + static_cast<std::ptrdiff_t>(end + 1));
}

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
