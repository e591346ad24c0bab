/* Guarded calls into the JPEG library. The library leaves a fatal error through its error
 * exit, which jumps back with longjmp into the guarded call that is running. Each guarded call
 * is a plain C function that arms the jump itself, so the jump never crosses a C++ frame with
 * live objects; the C++ side turns a failed call into an exception. */
#ifndef VARNEL_GRAPHICS_JPEGGUARD_H
#define VARNEL_GRAPHICS_JPEGGUARD_H

#include <setjmp.h>
#include <stddef.h>
#include <stdio.h>

#include <jpeglib.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The code left in VarnelJpegErrorManager.code when a callback stopped the library. */
#define VARNEL_JPEG_STOPPED (-1)

typedef struct VarnelJpegErrorManager {
    struct jpeg_error_mgr pub;
    jmp_buf jump;
    int armed; /* a guarded call is running and may be jumped back to */
    int code;  /* the library's message code of the fatal error, or VARNEL_JPEG_STOPPED */
} VarnelJpegErrorManager;

/* Fills the error manager: fatal errors jump back, warnings and traces are dropped (the
 * decompressor listens to the warnings through emit_message). */
void varnel_jpeg_init_error(VarnelJpegErrorManager* err);

/* Stops the running guarded call from inside a library callback (source, destination or
 * progress); the call then fails with VARNEL_JPEG_STOPPED. */
void varnel_jpeg_stop(j_common_ptr cinfo);

/* Each returns 1 on success and 0 when the library raised a fatal error (its code is in the
 * error manager). The struct must be zeroed and carry the error manager in its err field. */
int varnel_jpeg_create_decompress(j_decompress_ptr cinfo);
int varnel_jpeg_read_header(j_decompress_ptr cinfo, int requireImage, int* result);
int varnel_jpeg_has_multiple_scans(j_decompress_ptr cinfo, int* result);
int varnel_jpeg_calc_output_dimensions(j_decompress_ptr cinfo);
int varnel_jpeg_start_decompress(j_decompress_ptr cinfo);
int varnel_jpeg_read_scanlines(j_decompress_ptr cinfo, JSAMPARRAY rows, JDIMENSION maxLines, JDIMENSION* read);
int varnel_jpeg_consume_input(j_decompress_ptr cinfo, int* result);
int varnel_jpeg_start_output(j_decompress_ptr cinfo, int scanNumber);
int varnel_jpeg_finish_output(j_decompress_ptr cinfo);
int varnel_jpeg_finish_decompress(j_decompress_ptr cinfo);

int varnel_jpeg_create_compress(j_compress_ptr cinfo);
int varnel_jpeg_set_defaults(j_compress_ptr cinfo);
int varnel_jpeg_set_quality(j_compress_ptr cinfo, int quality, int forceBaseline);
int varnel_jpeg_set_colorspace(j_compress_ptr cinfo, J_COLOR_SPACE colorSpace);
int varnel_jpeg_simple_progression(j_compress_ptr cinfo);
int varnel_jpeg_start_compress(j_compress_ptr cinfo, int writeAllTables);
int varnel_jpeg_write_scanlines(j_compress_ptr cinfo, JSAMPARRAY rows, JDIMENSION count, JDIMENSION* written);
int varnel_jpeg_finish_compress(j_compress_ptr cinfo);

#ifdef __cplusplus
}
#endif

#endif
