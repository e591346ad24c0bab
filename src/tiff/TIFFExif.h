// The EXIF directory of a TIFF file and the EXIF block pictures carry (a small TIFF structure of
// its own: a byte order, a first directory pointing to the EXIF directory), moved from one to
// the other with the entries and their values, in the byte order of where they go.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace varnel {

// The block of the EXIF directory at offset in the classic TIFF file, in the file's byte order;
// empty when the directory cannot be read. Entries of unknown types, entries whose values lie
// outside the file and pointers to further directories are left out.
std::vector<uint8_t> ExifBlockOfDirectory(std::span<const uint8_t> file, uint64_t offset);

// The tags of the first directory that point to the directories moved: EXIF and GPS.
inline constexpr uint16_t kExifDirectoryTag = 0x8769;
inline constexpr uint16_t kGpsDirectoryTag = 0x8825;

// Whether the block holds such a directory (the EXIF one unless told) with entries to write.
bool HoldsExifDirectory(std::span<const uint8_t> exif, uint16_t pointerTag = kExifDirectoryTag);

// Appends that directory of the block to the classic TIFF file and points the same entry of the
// file's first directory at it; false (and the file unchanged) when the block holds no such
// directory or the file has no such entry.
bool AppendExifDirectory(std::span<const uint8_t> exif, std::vector<uint8_t>& file,
                         uint16_t pointerTag = kExifDirectoryTag);

}  // namespace varnel
