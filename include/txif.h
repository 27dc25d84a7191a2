/* Interface of the weave and command module peldapi.
 *
 * The core loads the module by path and binds its five TXIF_ exports by name
 * (pointer types PFN_<export name>). Each returns a result code: 0, a kind of
 * vorn_result.h, or an engine code e as e | VORN_ERR_INTERNAL |
 * VORN_LAYER_OUTPUT; TXIF_DoTravex also gives 1 when an engine draw call
 * failed. A handle that is not live is refused as a NULL handle is
 * (0x0A000000) and never used. Printer data leave only through the rasterOut callback
 * of TXIF_INIT_PARAM, on the thread of the call that produced them. An
 * instance is driven by one caller at a time. */
#ifndef TXIF_H
#define TXIF_H

#include <stddef.h>
#include <stdint.h>

#include "vorn_export.h"
#include "vorn_host_records.h"
#include "vorn_result.h"

VORN_EXTERN_C_BEGIN

struct CDebugLogger;

/* Reads parameter id of the core's store: returns its element count, 0 when
 * absent. All three outputs are cleared first; *pValue points into the store
 * (no copy), so writes through it change the stored value. */
typedef uint32_t (*TXIF_GET_VALUE_FUNC)(void* m_getValueParam, uint32_t id, void** pValue,
                                        uint32_t* pElemSize, uint32_t* pType);

/* Receives one block of printer commands; the block stays the module's. A
 * result whose low byte is nonzero means delivered. */
typedef uint32_t (*TXIF_RASTER_OUT_FUNC)(void* rasterOutParam, const uint8_t* data,
                                         uint32_t size);

/* Initialisation record of a weave instance, filled by the core at every page
 * start. The module reads it during TXIF_Initialize only and writes feedUnit
 * back; it keeps no pointer into it or the records it points to. */
typedef struct TXIF_INIT_PARAM {
    void* m_getValueParam;              /* store handed back to m_getValueFunc */
    TXIF_GET_VALUE_FUNC m_getValueFunc; /* all parameter traffic */
    int32_t leftMargin;                 /* left offset, in units of parameter 0x200 */
    int32_t inkNum;                     /* inks of the output group */
    const int32_t* hr_inkCode;          /* inkNum ink codes; traced only */
    const uint8_t* ht_inkCode;          /* inkNum halftone ink codes, one byte each */
    TXIF_RASTER_OUT_FUNC rasterOut;     /* receives every printer-command block */
    void* rasterOutParam;               /* first argument of rasterOut */
    int32_t m_repeatModeFlg;            /* repeat mode open; a change restarts the job */
    int32_t ht_image_info_num;          /* records at p_image_info */
    int32_t ht_conv_info_num;           /* records at p_conv_info */
    const BASE_INFO* p_base_info;
    const IMAGE_INFO* p_image_info;     /* entry 0 gives resolution and size */
    const CONV_INFO* p_conv_info;       /* traced only */
    int32_t instanceNo;                 /* weave instance number; low byte used */
    uint32_t feedUnit;                  /* written by the module at each page start it runs */
    void* workBuffer;                   /* core's work buffer; not read */
    uint32_t workBufferSize;            /* 2048; not read */
    struct CDebugLogger* log;           /* core's logger; NULL disables trace and error lines */
} TXIF_INIT_PARAM;

/* One band of halftoned lines, or the end of the page. */
typedef struct TXIF_DO_PARAM {
    int32_t inkNum;      /* ink planes */
    int32_t inkOffset;   /* bytes from one ink plane to the next */
    const uint8_t* data; /* first byte of the band; NULL with bPageEnd 1 ends the page */
    int32_t size;        /* bytes of one line of all inks; one ink's line is size / inkNum */
    int32_t htLineNum;   /* lines in the band */
    uint32_t vPosition;  /* printer line of the band's first line */
    int32_t bPageEnd;    /* 1: page end */
} TXIF_DO_PARAM;

/* *handle NULL creates an instance; otherwise that instance is reused (a
 * *handle that is not a live instance gives 0x0A000000, *handle cleared,
 * nothing created). On failure the instance is deleted and *handle becomes
 * NULL. A page whose line of one ink is wider than the 32,767 bytes a raster
 * command's row holds is refused with 0x03000000 | VORN_LAYER_OUTPUT | 4003. */
VORN_EXPORT uint32_t TXIF_Initialize(void** handle, TXIF_INIT_PARAM* initParam);
typedef uint32_t (*PFN_TXIF_Initialize)(void** handle, TXIF_INIT_PARAM* initParam);

/* Weaves a band, or ends the page (bPageEnd 1 with data NULL). A refused
 * line pair gives 1. A band whose ink count is not the instance's layered ink
 * count, or whose line of one ink (size / inkNum) is shorter than the page's
 * line width, gives 0x0A000000 and is not read. */
VORN_EXPORT uint32_t TXIF_DoTravex(void* handle, const TXIF_DO_PARAM* pDoParam);
typedef uint32_t (*PFN_TXIF_DoTravex)(void* handle, const TXIF_DO_PARAM* pDoParam);

/* Feeds the paper by lines without data. */
VORN_EXPORT uint32_t TXIF_MoveDown(void* handle, uint16_t lines, uint32_t position);
typedef uint32_t (*PFN_TXIF_MoveDown)(void* handle, uint16_t lines, uint32_t position);

/* Ends the job, page open or not, and deletes the instance; flag is only
 * traced. */
VORN_EXPORT uint32_t TXIF_Terminate(void* handle, uint32_t flag);
typedef uint32_t (*PFN_TXIF_Terminate)(void* handle, uint32_t flag);

/* Ends the current page and starts the next one with the stored page. */
VORN_EXPORT uint32_t TXIF_Flush(void* handle);
typedef uint32_t (*PFN_TXIF_Flush)(void* handle);

VORN_EXTERN_C_END

#endif
