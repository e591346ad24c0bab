#include "app/run/ConvertRun.h"

#include <cfenv>
#include <cmath>
#include <exception>
#include <new>

#include "gif/GIFImage.h"
#include "graphics/Bitmap.h"
#include "graphics/JPEGImage.h"
#include "graphics/Picture.h"
#include "platform/Exceptions.h"
#include "platform/Format.h"
#include "png/PNGImage.h"

namespace varnel {

namespace {

template <class T>
const TGraphicClass* ClassOf() {
    return &T::StaticClass();
}

const TDestinationFormat kDestinations[] = {
    {"BMP image (*.bmp)", &ClassOf<TBitmap>, "BMP"},
    {"JPEG image (*.jpg)", &ClassOf<TJPEGImage>, "JPG"},
    {"PNG image (*.png)", &ClassOf<TPNGImage>, "PNG"},
    {"GIF image (*.gif) ", &ClassOf<TGIFImage>, "GIF"},
};

constexpr const char* kUndefinedDestination = "Programm error: undefined destination graphic format!";
constexpr const char* kStatusText = "Converting file \"%s\" to %s...\r(File %d of %d)";
constexpr const char* kFailureText = "Sorry, could not convert file \"%s\".\rError-message: \"%s\"";
constexpr const char* kSummaryText = "%d of %d files successfully converted to %s";

}  // namespace

std::span<const TDestinationFormat> DestinationFormats() { return kDestinations; }

std::unique_ptr<TGraphic> CreateDestination(int index, std::string& extensionText) {
    const auto table = DestinationFormats();
    if (index < 0 || static_cast<size_t>(index) >= table.size())
        throw Exception(kUndefinedDestination);
    extensionText = table[index].ExtensionText;
    return table[index].DestinationClass()->Create();
}

std::string OutputPathFor(const std::string& sourcePath, const std::string& extensionText) {
    const size_t last = sourcePath.find_last_of(".\\/:");
    if (last != std::string::npos && sourcePath[last] == '.') return sourcePath.substr(0, last) + "." + extensionText;
    return sourcePath + "." + extensionText;
}

int ProgressPercent(int position, int total) {
    const double exact = static_cast<double>(position + 1) / total * 100.0;
    const int previous = std::fegetround();
    std::fesetround(FE_TONEAREST);
    const double rounded = std::nearbyint(exact);
    std::fesetround(previous);
    return static_cast<int>(rounded);
}

void ConvertFileList(IProgressWindow& progress, std::vector<TFileListEntry>& files, TGraphic& destination,
                     const std::string& extensionText, IMessageBoxes& boxes) {
    progress.Show();
    const int total = static_cast<int>(files.size());
    {
        TPicture picture;
        struct CloseOnExit {
            IProgressWindow& window;
            ~CloseOnExit() { window.Close(); }
        } closeOnExit{progress};

        for (int position = 0; position < total; ++position) {
            TFileListEntry& entry = files[static_cast<size_t>(position)];
            progress.SetStatusText(Format(kStatusText, entry.Path.c_str(), extensionText.c_str(), position + 1, total));
            progress.SetProgress(ProgressPercent(position, total));
            progress.RepaintNow();
            std::string failure;
            try {
                picture.LoadFromFile(entry.Path);
                // Each file goes into a fresh object of the destination's class: a destination
                // reused across files would carry one file's state into the next (a PNG
                // destination keeps the previous source's chunks, whose gamma table then maps
                // an unrelated bitmap's samples and loses some of them).
                const std::unique_ptr<TGraphic> target = destination.ClassType().Create();
                target->Assign(picture.Graphic());
                target->SaveToFile(OutputPathFor(entry.Path, extensionText));
                entry.ConvertedMark = 1;
                continue;
            } catch (const Exception& error) {
                failure = error.Message();
            } catch (const std::bad_alloc&) {
                failure = SOutOfMemory;
            } catch (const std::exception& error) {
                failure = error.what();
            }
            boxes.MessageDlg(Format(kFailureText, entry.Path.c_str(), failure.c_str()), TMsgDlgType::mtError, mbOKOnly);
            entry.ConvertedMark = 0;
        }
    }

    for (int index = total - 1; index >= 0; --index)
        if (files[static_cast<size_t>(index)].ConvertedMark == 1) files.erase(files.begin() + index);

    const int converted = total - static_cast<int>(files.size());
    boxes.MessageDlg(Format(kSummaryText, converted, total, extensionText.c_str()), TMsgDlgType::mtInformation,
                     mbOKOnly);
}

}  // namespace varnel
