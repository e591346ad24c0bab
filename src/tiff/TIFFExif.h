// The EXIF directory of a TIFF file as the EXIF block pictures carry: a small TIFF structure of
// its own (the file's byte order, a first directory pointing to the EXIF directory), the entries
// and their values copied from the file.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace varnel {

// The block of the EXIF directory at offset in the classic TIFF file; empty when the directory
// cannot be read. Entries of unknown types, entries whose values lie outside the file and
// pointers to further directories are left out.
std::vector<uint8_t> ExifBlockOfDirectory(std::span<const uint8_t> file, uint64_t offset);

}  // namespace varnel
