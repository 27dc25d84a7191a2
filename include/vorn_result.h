/* Result codes shared by the core and its modules.
 *
 * A result is an unsigned 32-bit value, 0 for success. The top byte gives
 * the kind of failure, bits 16-23 the layer that failed, bits 0-15 the
 * inner detail of that layer. The core's exports return only the kind;
 * VORN_GetErrDetails reports the layer and detail of the last call. */
#ifndef VORN_RESULT_H
#define VORN_RESULT_H

#include <stdint.h>

#define VORN_OK UINT32_C(0x00000000)

/* Fields of a result. */
#define VORN_ERR_KIND_MASK   UINT32_C(0xFF000000)
#define VORN_ERR_LAYER_MASK  UINT32_C(0x00FF0000)
#define VORN_ERR_DETAIL_MASK UINT32_C(0x0000FFFF)

/* Kinds (top byte). */
#define VORN_ERR_CALL_ORDER         UINT32_C(0x01000000) /* call refused by the call-order rules, or while another call on the instance runs */
#define VORN_ERR_BUFFER_SMALL       UINT32_C(0x02000000) /* buffer too small; the count needed is written back */
#define VORN_ERR_PARAM_OUTRANGE     UINT32_C(0x03000000) /* value, count or id out of range; page or band refused */
#define VORN_ERR_PARAM_NOT_SUPPORT  UINT32_C(0x04000000) /* NULL handle or a required pointer missing */
#define VORN_ERR_PARAM_SETUP        UINT32_C(0x05000000) /* parameter set-up failed; a file cannot be positioned */
#define VORN_ERR_FILE_OPEN          UINT32_C(0x06000000) /* a file or path is missing or cannot be opened */
#define VORN_ERR_FILE_CONTENT       UINT32_C(0x07000000) /* a file's content is unusable; a module entry is missing */
#define VORN_ERR_FILE_WRITE         UINT32_C(0x08000000) /* a file write failed */
#define VORN_ERR_MEMORY             UINT32_C(0x09000000) /* allocation failed */
#define VORN_ERR_PARAM              UINT32_C(0x0A000000) /* bad argument, or a parameter missing that must exist */
#define VORN_ERR_RESOURCE           UINT32_C(0x0C000000) /* a resource is missing or bad */
#define VORN_ERR_SPOOL              UINT32_C(0x0D000000) /* host data callback refused a block; dump file failed */
#define VORN_ERR_INTERNAL           UINT32_C(0x7F000000) /* internal error */

/* Layers (bits 16-23). */
#define VORN_LAYER_CORE      UINT32_C(0x00000000) /* core front */
#define VORN_LAYER_HALFTONE  UINT32_C(0x00100000) /* halftone stage or module */
#define VORN_LAYER_OUTPUT    UINT32_C(0x00200000) /* output stage or weave module */
#define VORN_LAYER_PM_KIND   UINT32_C(0x00300000) /* kind check of the print-mode resource while it loads */
#define VORN_LAYER_COMMAND   UINT32_C(0x00400000) /* command resource */
#define VORN_LAYER_INI       UINT32_C(0x00500000) /* INI file */
#define VORN_LAYER_RESFILE   UINT32_C(0x00600000) /* resource-file layer */
#define VORN_LAYER_INK       UINT32_C(0x00C00000) /* ink-consumption module */

#endif
