// The EXIF directory of a TIFF file and the EXIF block pictures carry (a small TIFF structure of
// its own: a byte order, a first directory pointing to the EXIF directory), moved from one to
// the other with the entries and their values, in the byte order of where they go.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <span>
#include <vector>

namespace varnel {

// The tags of the first directory that point to the directories moved: EXIF and GPS.
inline constexpr uint16_t kExifDirectoryTag = 0x8769;
inline constexpr uint16_t kGpsDirectoryTag = 0x8825;

// The text entries of a camera's first directory that a TIFF file's own directory holds too
// (description, make, model, software, date, artist, copyright), in ascending order.
inline constexpr std::array<uint16_t, 7> kExifTextTags = {0x010E, 0x010F, 0x0110, 0x0131, 0x0132, 0x013B, 0x8298};

// What a TIFF file's directory gives the EXIF block of its picture.
struct TExifSources {
    // Offsets of the EXIF and GPS directories in the file; 0 for none.
    uint64_t ExifDirectory = 0;
    uint64_t GpsDirectory = 0;
    // The directory's texts, by tag in ascending order (those of kExifTextTags it has).
    std::vector<std::pair<uint16_t, std::string>> Texts;
};

// The EXIF block of the classic TIFF file's EXIF and GPS directories, with the texts in its first
// directory, in the file's byte order; empty when neither directory can be read. Entries of
// unknown types, entries whose values lie outside the file and pointers to further directories
// are left out.
std::vector<uint8_t> ExifBlockOfFile(std::span<const uint8_t> file, const TExifSources& sources);

// Whether the block holds such a directory (the EXIF one unless told) with entries to write.
bool HoldsExifDirectory(std::span<const uint8_t> exif, uint16_t pointerTag = kExifDirectoryTag);

// Appends that directory of the block to the classic TIFF file and points the same entry of the
// file's first directory at it; false (and the file unchanged) when the block holds no such
// directory or the file has no such entry.
bool AppendExifDirectory(std::span<const uint8_t> exif, std::vector<uint8_t>& file,
                         uint16_t pointerTag = kExifDirectoryTag);

}  // namespace varnel
