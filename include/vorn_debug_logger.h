/* The core's diagnostics record. The core hands its address to the halftone
 * and weave modules at their initialisation; they read file_prefix, enabled
 * and flags, and write their error texts through error_log_path and
 * error_text with the shared logger routines. The record therefore has this
 * one layout in all three libraries, and file_prefix comes first: a module
 * may use the record's address as the prefix text of its own files. */
#ifndef VORN_DEBUG_LOGGER_H
#define VORN_DEBUG_LOGGER_H

#include <stdint.h>

#include "vorn_export.h"

VORN_EXTERN_C_BEGIN

#define VORN_LOG_PATH_MAX 260
#define VORN_LOG_TEXT_MAX 2048

/* Bits of flags. */
#define VORN_LOG_API            UINT32_C(0x01) /* trace of every export */
#define VORN_LOG_INPUT_IMAGE    UINT32_C(0x02) /* "InputImage": band dumps, ink-amount callback trace */
#define VORN_LOG_INTERNAL_API   UINT32_C(0x04) /* "InternalAPI": the modules' API traces */
#define VORN_LOG_INTERNAL_IMAGE UINT32_C(0x08) /* "InternalImage" */
#define VORN_LOG_INTERNAL_DATA  UINT32_C(0x10) /* "InternalData": the stacked stage's data log */
#define VORN_LOG_CMC_C          UINT32_C(0x20) /* "CMC_C": the halftone module's colour-table dumps */
#define VORN_LOG_GEOMETRIC      UINT32_C(0x40) /* dumps of the geometric pre-pass */
#define VORN_LOG_INK_LINK       UINT32_C(0x80) /* the ink-consumption link's log */

struct CDebugLogger {
    char file_prefix[VORN_LOG_PATH_MAX];    /* log folder, '/', KDX7_MMDD_HHh_N_ (empty while off) */
    char dump_prefix[VORN_LOG_PATH_MAX];    /* image folder, "//", KDX7_MMDD_HHh_N_ */
    char error_log_path[VORN_LOG_PATH_MAX]; /* file_prefix + "ErrStrInfo.log"; empty while off */
    char error_text[VORN_LOG_TEXT_MAX];     /* first error since the last clear */
    uint8_t enabled;                        /* 1 once a log folder was set */
    uint32_t flags;                         /* VORN_LOG_ bits */
    char img_prefix[VORN_LOG_PATH_MAX];     /* image folder, "//", Img_MMDD_HHh_N_ */
    char hto_prefix[VORN_LOG_PATH_MAX];     /* image folder, "//", Hto_MMDD_HHh_N_ */
    int32_t file_number;                    /* N of this run; 0 until a log folder is set */
};

VORN_EXTERN_C_END

#endif
