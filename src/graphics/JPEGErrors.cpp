#include "graphics/JPEGErrors.h"

#include <cstdio>

#include <jpeglib.h>
// After jpeglib.h: the first inclusion of jerror.h defines the message code enumeration.
#include <jerror.h>

#include "platform/Format.h"

namespace varnel {

namespace {

// Every fatal error code of the installed library with its number in the older table. That
// table held the same messages in the same alphabetical order, but it did not have "DCT
// coefficient out of range", so every later code is one lower; the codes added at the end of
// the installed table are mapped by meaning (arithmetic-coded files were refused outright by
// the older release) or to 0 when the older release had no counterpart.
constexpr TJPEGErrorNumber kErrorNumbers[] = {
    {JMSG_NOMESSAGE, 0},
    {JERR_ARITH_NOTIMPL, 1},
    {JERR_BAD_ALIGN_TYPE, 2},
    {JERR_BAD_ALLOC_CHUNK, 3},
    {JERR_BAD_BUFFER_MODE, 4},
    {JERR_BAD_COMPONENT_ID, 5},
    {JERR_BAD_DCT_COEF, 0},
    {JERR_BAD_DCTSIZE, 6},
    {JERR_BAD_HUFF_TABLE, 7},
    {JERR_BAD_IN_COLORSPACE, 8},
    {JERR_BAD_J_COLORSPACE, 9},
    {JERR_BAD_LENGTH, 10},
    {JERR_BAD_LIB_VERSION, 11},
    {JERR_BAD_MCU_SIZE, 12},
    {JERR_BAD_POOL_ID, 13},
    {JERR_BAD_PRECISION, 14},
    {JERR_BAD_PROGRESSION, 15},
    {JERR_BAD_PROG_SCRIPT, 16},
    {JERR_BAD_SAMPLING, 17},
    {JERR_BAD_SCAN_SCRIPT, 18},
    {JERR_BAD_STATE, 19},
    {JERR_BAD_STRUCT_SIZE, 20},
    {JERR_BAD_VIRTUAL_ACCESS, 21},
    {JERR_BUFFER_SIZE, 22},
    {JERR_CANT_SUSPEND, 23},
    {JERR_CCIR601_NOTIMPL, 24},
    {JERR_COMPONENT_COUNT, 25},
    {JERR_CONVERSION_NOTIMPL, 26},
    {JERR_DAC_INDEX, 27},
    {JERR_DAC_VALUE, 28},
    {JERR_DHT_INDEX, 29},
    {JERR_DQT_INDEX, 30},
    {JERR_EMPTY_IMAGE, 31},
    {JERR_EMS_READ, 32},
    {JERR_EMS_WRITE, 33},
    {JERR_EOI_EXPECTED, 34},
    {JERR_FILE_READ, 35},
    {JERR_FILE_WRITE, 36},
    {JERR_FRACT_SAMPLE_NOTIMPL, 37},
    {JERR_HUFF_CLEN_OVERFLOW, 38},
    {JERR_HUFF_MISSING_CODE, 39},
    {JERR_IMAGE_TOO_BIG, 40},
    {JERR_INPUT_EMPTY, 41},
    {JERR_INPUT_EOF, 42},
    {JERR_MISMATCHED_QUANT_TABLE, 43},
    {JERR_MISSING_DATA, 44},
    {JERR_MODE_CHANGE, 45},
    {JERR_NOTIMPL, 46},
    {JERR_NOT_COMPILED, 47},
    {JERR_NO_BACKING_STORE, 48},
    {JERR_NO_HUFF_TABLE, 49},
    {JERR_NO_IMAGE, 50},
    {JERR_NO_QUANT_TABLE, 51},
    {JERR_NO_SOI, 52},
    {JERR_OUT_OF_MEMORY, 53},
    {JERR_QUANT_COMPONENTS, 54},
    {JERR_QUANT_FEW_COLORS, 55},
    {JERR_QUANT_MANY_COLORS, 56},
    {JERR_SOF_DUPLICATE, 57},
    {JERR_SOF_NO_SOS, 58},
    {JERR_SOF_UNSUPPORTED, 59},
    {JERR_SOI_DUPLICATE, 60},
    {JERR_SOS_NO_SOF, 61},
    {JERR_TFILE_CREATE, 62},
    {JERR_TFILE_READ, 63},
    {JERR_TFILE_SEEK, 64},
    {JERR_TFILE_WRITE, 65},
    {JERR_TOO_LITTLE_DATA, 66},
    {JERR_UNKNOWN_MARKER, 67},
    {JERR_VIRTUAL_BUG, 68},
    {JERR_WIDTH_OVERFLOW, 69},
    {JERR_XMS_READ, 70},
    {JERR_XMS_WRITE, 71},
    {JERR_BAD_CROP_SPEC, 0},
    {JERR_NO_ARITH_TABLE, 1},
    {JERR_BAD_DROP_SAMPLING, 0},
};

}  // namespace

std::span<const TJPEGErrorNumber> JPEGErrorNumbers() { return kErrorNumbers; }

int JPEGErrorNumber(int libraryCode) {
    for (const TJPEGErrorNumber& entry : kErrorNumbers)
        if (entry.LibraryCode == libraryCode) return entry.Number;
    return 0;
}

void RaiseJPEGError(int libraryCode) { throw EJPEG(Format(SJPEGError, JPEGErrorNumber(libraryCode))); }

}  // namespace varnel
