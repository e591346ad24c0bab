// The row loops that reverse PNG filters, with whole-pixel vector code for 3- and 4-byte pixels
// (where photographs spend their decoding time) and byte loops for every other pixel size.
#pragma once

#include <cstddef>
#include <cstdint>

namespace varnel {

// Each reverses one filter in place on row[0..n) with bpp bytes per pixel (bpp <= n, or the
// whole row is the first pixel); prior is the unfiltered previous row of n bytes.
void UnfilterSub(uint8_t* row, size_t n, size_t bpp);
void UnfilterUp(uint8_t* row, const uint8_t* prior, size_t n);
void UnfilterAverage(uint8_t* row, const uint8_t* prior, size_t n, size_t bpp);
void UnfilterPaeth(uint8_t* row, const uint8_t* prior, size_t n, size_t bpp);

}  // namespace varnel
