/*
 * Runs each JPEG library call inside its own setjmp, so that a fatal error becomes a return value
 * of 0 instead of ending the process. The error manager reached through the struct's err field
 * carries the state: a guard arms it, ErrorExit disarms it and jumps back, and the guard copies
 * the message code to where the caller reads it. It must be initialised and attached before the
 * first guarded call.
 */
#include "graphics/JPEGGuard.h"

#include <stdlib.h>

/* The cast holds because pub is the first member of VarnelJpegErrorManager. The library must not
   get control back from a fatal error, so this either jumps or aborts. */
static void ErrorExit(j_common_ptr cinfo) {
    VarnelJpegErrorManager* err = (VarnelJpegErrorManager*)cinfo->err;
    if (!err->armed) abort(); /* every library call goes through a guard; anything else is a bug */
    /* Cleared here because the guard's failure path returns without touching the flag. */
    err->armed = 0;
    longjmp(err->jump, 1);
}

/* Replaces the library's default, which also counts warnings, so num_warnings stays 0 even for
   damaged data. */
static void EmitMessage(j_common_ptr cinfo, int level) {
    (void)cinfo;
    (void)level;
}

static void OutputMessage(j_common_ptr cinfo) { (void)cinfo; }

/* jpeg_std_error fills in every callback, so the replacements must come after it. */
void varnel_jpeg_init_error(VarnelJpegErrorManager* err) {
    jpeg_std_error(&err->pub);
    err->pub.error_exit = ErrorExit;
    err->pub.emit_message = EmitMessage;
    err->pub.output_message = OutputMessage;
    err->armed = 0;
    err->code = 0;
}

/* Setting msg_code first makes the guard report -1 rather than an earlier library message. Control
   does not return to the callback. */
void varnel_jpeg_stop(j_common_ptr cinfo) {
    VarnelJpegErrorManager* err = (VarnelJpegErrorManager*)cinfo->err;
    err->pub.msg_code = VARNEL_JPEG_STOPPED;
    ErrorExit(cinfo);
}

/* The body of every guarded call: arm the jump, make the call, disarm. A fatal error lands
 * back at setjmp with the message code still in the error manager. */
#define VARNEL_GUARDED(cinfo, call)                                      \
    VarnelJpegErrorManager* err = (VarnelJpegErrorManager*)(cinfo)->err; \
    if (setjmp(err->jump) != 0) {                                        \
        err->code = err->pub.msg_code;                                   \
        return 0;                                                        \
    }                                                                    \
    err->armed = 1;                                                      \
    call;                                                                \
    err->armed = 0;                                                      \
    return 1

int varnel_jpeg_create_decompress(j_decompress_ptr cinfo) {
    VARNEL_GUARDED(cinfo, jpeg_create_decompress(cinfo));
}

int varnel_jpeg_read_header(j_decompress_ptr cinfo, int requireImage, int* result) {
    VARNEL_GUARDED(cinfo, *result = jpeg_read_header(cinfo, requireImage ? TRUE : FALSE));
}

/* The return value tells only whether the call worked: a single-scan file returns 1 with *result
   0. After a failure *result is unchanged. */
int varnel_jpeg_has_multiple_scans(j_decompress_ptr cinfo, int* result) {
    VARNEL_GUARDED(cinfo, *result = jpeg_has_multiple_scans(cinfo) ? 1 : 0);
}

int varnel_jpeg_calc_output_dimensions(j_decompress_ptr cinfo) {
    VARNEL_GUARDED(cinfo, jpeg_calc_output_dimensions(cinfo));
}

int varnel_jpeg_start_decompress(j_decompress_ptr cinfo) {
    VARNEL_GUARDED(cinfo, jpeg_start_decompress(cinfo));
}

int varnel_jpeg_read_scanlines(j_decompress_ptr cinfo, JSAMPARRAY rows, JDIMENSION maxLines, JDIMENSION* read) {
    VARNEL_GUARDED(cinfo, *read = jpeg_read_scanlines(cinfo, rows, maxLines));
}

int varnel_jpeg_consume_input(j_decompress_ptr cinfo, int* result) {
    VARNEL_GUARDED(cinfo, *result = jpeg_consume_input(cinfo));
}

int varnel_jpeg_start_output(j_decompress_ptr cinfo, int scanNumber) {
    VARNEL_GUARDED(cinfo, jpeg_start_output(cinfo, scanNumber));
}

int varnel_jpeg_finish_output(j_decompress_ptr cinfo) {
    VARNEL_GUARDED(cinfo, jpeg_finish_output(cinfo));
}

int varnel_jpeg_finish_decompress(j_decompress_ptr cinfo) {
    VARNEL_GUARDED(cinfo, jpeg_finish_decompress(cinfo));
}

int varnel_jpeg_create_compress(j_compress_ptr cinfo) {
    VARNEL_GUARDED(cinfo, jpeg_create_compress(cinfo));
}

int varnel_jpeg_set_defaults(j_compress_ptr cinfo) {
    VARNEL_GUARDED(cinfo, jpeg_set_defaults(cinfo));
}

int varnel_jpeg_set_quality(j_compress_ptr cinfo, int quality, int forceBaseline) {
    VARNEL_GUARDED(cinfo, jpeg_set_quality(cinfo, quality, forceBaseline ? TRUE : FALSE));
}

/* Belongs after varnel_jpeg_set_defaults, which chooses a colour space itself, and before
   varnel_jpeg_simple_progression, whose scan script depends on the components. */
int varnel_jpeg_set_colorspace(j_compress_ptr cinfo, J_COLOR_SPACE colorSpace) {
    VARNEL_GUARDED(cinfo, jpeg_set_colorspace(cinfo, colorSpace));
}

int varnel_jpeg_simple_progression(j_compress_ptr cinfo) {
    VARNEL_GUARDED(cinfo, jpeg_simple_progression(cinfo));
}

int varnel_jpeg_start_compress(j_compress_ptr cinfo, int writeAllTables) {
    VARNEL_GUARDED(cinfo, jpeg_start_compress(cinfo, writeAllTables ? TRUE : FALSE));
}

int varnel_jpeg_write_scanlines(j_compress_ptr cinfo, JSAMPARRAY rows, JDIMENSION count, JDIMENSION* written) {
    VARNEL_GUARDED(cinfo, *written = jpeg_write_scanlines(cinfo, rows, count));
}

/* Fails with 0 if fewer than image_height rows were written. */
int varnel_jpeg_finish_compress(j_compress_ptr cinfo) {
    VARNEL_GUARDED(cinfo, jpeg_finish_compress(cinfo));
}
