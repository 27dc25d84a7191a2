/* Interface of the halftone module vornht.
 *
 * The core loads the module by path and binds its 26 HTIF_ exports by name
 * (pointer types PFN_<export name>). Every export but HTIF_Initialize takes
 * the module handle first and returns a module result code: 0, a kind of
 * vorn_result.h (VORN_ERR_PARAM for a NULL handle or pointer unless noted),
 * or an engine code e as e | VORN_ERR_INTERNAL | VORN_LAYER_HALFTONE.
 * A handle that is not live (released or never issued) is refused with the
 * export's code for a NULL handle and never dereferenced.
 * A handle must be driven by one thread at a time. */
#ifndef HTIF_H
#define HTIF_H

#include <stddef.h>
#include <stdint.h>

#include "vorn_export.h"
#include "vorn_host_records.h"
#include "vorn_param_callbacks.h"
#include "vorn_result.h"

VORN_EXTERN_C_BEGIN

struct CDebugLogger;

/* Module handle: the address of an engine front, opaque to the core. The
 * module accepts only handles of its own live fronts; NULL is no handle. */
typedef void* HTIF_HANDLE;

/* Initialisation record of one engine front, filled by the core per
 * conversion and worker thread. The module copies what it keeps; the caller
 * may release the record and what it points to when the call returns. */
typedef struct HT_INIT_PARAM {
    void* get_value_param;                  /* store handed back to get_value_func */
    VORN_GET_VALUE_CALLBACK get_value_func; /* reads a parameter by id */
    int32_t reserved1[6];                   /* core fills 0, -1, -1, -1, -1, 0; not read */
    int32_t image_info_num;                 /* records at p_image_info */
    int32_t conv_info_num;                  /* records at p_conv_info */
    const BASE_INFO* p_base_info;           /* the page's base record; carried, not read */
    const IMAGE_INFO* p_image_info;
    const CONV_INFO* p_conv_info;
    int32_t ht_conv_index;                  /* conversion this front serves */
    int32_t ccc_num;                        /* records at p_ccc */
    const CCC* p_ccc;
    int32_t ht_input_img_is_white;          /* 1: the input image is the white layer */
    int32_t cmm_subtype_proper;             /* colour-management sub-type for the engine */
    char* message_buffer;                   /* core's 2048-byte buffer of this thread; not read */
    struct CDebugLogger* debug_settings;    /* core's logger; NULL disables the trace */
    int32_t ht_mode;                        /* 3 halftone; 0x10000001 conversion only */
    int32_t front_kind;                     /* 1: dual-engine front; else single-engine */
    int32_t reserved2[2];                   /* 0; not read */
    void* set_value_param;                  /* store handed back to set_value_func */
    VORN_SET_VALUE_CALLBACK set_value_func; /* writes a parameter */
    int32_t media_type_select;              /* nonzero: media type from 1641, not 1559 */
    int32_t slot_index;                     /* layer slot of the stacked stage; carried, not read */
    uint8_t dvn_enable;                     /* dual front: 1 turns the second-generation engine on */
    uint8_t ruk_enable;                     /* dual front: 1 turns the first-generation engine on */
    uint8_t reserved3[2];
} HT_INIT_PARAM;

/* Band input of the conversion and halftone calls, always in its long form.
 * The single-engine front reads the fields up to p_ccc_line; the dual-engine
 * front also reads the stacked part and writes its work fields. */
typedef struct HT_DO_PARAM {
    const uint8_t* inputData[VORN_INK_NUM_MAX]; /* first line per input channel; NULL skips it */
    int32_t inputChNum;                          /* channels used in inputData */
    int32_t bpl;                                 /* bytes per input line; 0: band has no data */
    int32_t h_data_size;                         /* logged only */
    int32_t width;                               /* band width in input pixels */
    int32_t height;                              /* lines of this share; logged only */
    int32_t xOffset;                             /* first input column of the band */
    int32_t yOffset;                             /* input line of the band's first line */
    int32_t yExpand;                             /* single front: percent; dual front: factor */
    int32_t clipRect[4];                         /* x0, y0, x1, y1 of the area to print */
    int32_t ccc_line_num;                        /* records at p_ccc_line; not read */
    int32_t ccc_yOffset;                         /* input line of the first CCC plane line */
    const BANDBMP_INFO* p_ccc_line;              /* band bitmaps of the CCC images */
    /* Stacked part. */
    uint8_t* inputBuffer;                        /* page input buffer */
    uint32_t inputBufferSize;
    uint8_t* cccBuffer;                          /* page CCC buffer */
    uint32_t cccBufferSize;
    uint8_t* intentBuffer;                       /* page intent buffer */
    uint32_t intentBufferSize;
    uint8_t* colorLine[2 * VORN_INK_NUM_MAX];    /* line i of plane k at i * planes + k */
    uint8_t* attrLine[2];                        /* attribute plane, lines 0 and 1 */
    int32_t** cccLine[10];                       /* per CCC record: its two line pointers */
    uint32_t reserved4[15];                      /* work area; not read */
    int32_t fetchedLineNum;                      /* lines the front holds after a convert call */
    int32_t reserved5;                           /* not read */
    int32_t remaindFlag;                         /* nonzero: a convert call may send one held line */
    int32_t reserved6;
} HT_DO_PARAM;

/* Band output of the conversion, halftone and flush calls. The caller owns
 * the record and the buffer; it sets outputData and bufferHeight, the module
 * fills the rest. */
typedef struct HT_DO_OUTPUT {
    uint8_t* outputData;                       /* start of the output buffer */
    int32_t bufferHeight;                      /* lines per ink plane; 0 becomes 2 */
    int32_t outputLineNum;                     /* lines produced by the call */
    int32_t outputHeadNum;                     /* 1 after a call that laid out output */
    int32_t outputLineSize;                    /* bytes of one output line over all inks */
    int32_t vPos;                              /* output line of the first line produced */
    int32_t inkNum;                            /* ink planes in the buffer */
    int32_t inkCode[VORN_INK_NUM_MAX];         /* ink code of each plane */
    int32_t inkOffset;                         /* bytes from one ink plane to the next */
    uint8_t* outputLine[2 * VORN_INK_NUM_MAX]; /* line i of ink k at i * inks + k */
} HT_DO_OUTPUT;

/* Switching positions of a page: num positions in output lines follow, each
 * not below the one before, the first not negative. */
typedef struct HT_SWITCH {
    int32_t num;
    int32_t Data[];
} HT_SWITCH;

/* Front lifetime. */

/* *handle NULL creates a front; otherwise that front is initialised again.
 * On failure the front is deleted and *handle becomes NULL. A *handle that
 * is not live is refused with VORN_ERR_PARAM and cleared; nothing is
 * created. */
VORN_EXPORT uint32_t HTIF_Initialize(HTIF_HANDLE* handle, const HT_INIT_PARAM* initParam);
typedef uint32_t (*PFN_HTIF_Initialize)(HTIF_HANDLE* handle, const HT_INIT_PARAM* initParam);

/* *pNeed := 1 when initialisation from initParam would differ, else 0. */
VORN_EXPORT uint32_t HTIF_ReInitCheck(HTIF_HANDLE handle, const HT_INIT_PARAM* initParam,
                                      int32_t* pNeed);
typedef uint32_t (*PFN_HTIF_ReInitCheck)(HTIF_HANDLE handle, const HT_INIT_PARAM* initParam,
                                         int32_t* pNeed);

/* Ends the engines and deletes the front; always 0. flag is not used. */
VORN_EXPORT uint32_t HTIF_Terminate(HTIF_HANDLE handle, int32_t flag);
typedef uint32_t (*PFN_HTIF_Terminate)(HTIF_HANDLE handle, int32_t flag);

/* Pages and bands. */

/* switch_pos may be NULL (no switching positions). */
VORN_EXPORT uint32_t HTIF_StartPage(HTIF_HANDLE handle, const HT_SWITCH* switch_pos);
typedef uint32_t (*PFN_HTIF_StartPage)(HTIF_HANDLE handle, const HT_SWITCH* switch_pos);

/* A NULL handle gives VORN_ERR_MEMORY. */
VORN_EXPORT uint32_t HTIF_EndPage(HTIF_HANDLE handle);
typedef uint32_t (*PFN_HTIF_EndPage)(HTIF_HANDLE handle);

VORN_EXPORT uint32_t HTIF_DoConvertColor(HTIF_HANDLE handle, HT_DO_PARAM* pDoParam,
                                         HT_DO_OUTPUT* pDoOutput);
typedef uint32_t (*PFN_HTIF_DoConvertColor)(HTIF_HANDLE handle, HT_DO_PARAM* pDoParam,
                                            HT_DO_OUTPUT* pDoOutput);

VORN_EXPORT uint32_t HTIF_DoHalftone(HTIF_HANDLE handle, HT_DO_PARAM* pDoParam,
                                     HT_DO_OUTPUT* pDoOutput);
typedef uint32_t (*PFN_HTIF_DoHalftone)(HTIF_HANDLE handle, HT_DO_PARAM* pDoParam,
                                        HT_DO_OUTPUT* pDoOutput);

/* Delivers the lines the front still holds, without input. */
VORN_EXPORT uint32_t HTIF_RemaindNormal(HTIF_HANDLE handle, HT_DO_OUTPUT* pDoOutput);
typedef uint32_t (*PFN_HTIF_RemaindNormal)(HTIF_HANDLE handle, HT_DO_OUTPUT* pDoOutput);

/* Conversion call with the item's flush request set (stacked page end). */
VORN_EXPORT uint32_t HTIF_RemaindStacked(HTIF_HANDLE handle, HT_DO_PARAM* pDoParam,
                                         HT_DO_OUTPUT* pDoOutput);
typedef uint32_t (*PFN_HTIF_RemaindStacked)(HTIF_HANDLE handle, HT_DO_PARAM* pDoParam,
                                            HT_DO_OUTPUT* pDoOutput);

/* Vertical position and held lines. */

VORN_EXPORT uint32_t HTIF_GetVPosition(HTIF_HANDLE handle, int32_t* pVPosition);
typedef uint32_t (*PFN_HTIF_GetVPosition)(HTIF_HANDLE handle, int32_t* pVPosition);

/* A negative position gives VORN_ERR_PARAM. */
VORN_EXPORT uint32_t HTIF_SetVPosition(HTIF_HANDLE handle, int32_t vPosition);
typedef uint32_t (*PFN_HTIF_SetVPosition)(HTIF_HANDLE handle, int32_t vPosition);

VORN_EXPORT uint32_t HTIF_GetUnprocessedLineNum(HTIF_HANDLE handle, int32_t* pNum);
typedef uint32_t (*PFN_HTIF_GetUnprocessedLineNum)(HTIF_HANDLE handle, int32_t* pNum);

/* Output lines per band call. */
VORN_EXPORT uint32_t HTIF_GetProcessLine(HTIF_HANDLE handle, int32_t* pLineNum);
typedef uint32_t (*PFN_HTIF_GetProcessLine)(HTIF_HANDLE handle, int32_t* pLineNum);

/* Buffer sizes. Sizes are formed in 64 bits; a size of 2^31 bytes or more
 * is not handed out: *pSize becomes 0 and the result is VORN_ERR_MEMORY. */

VORN_EXPORT uint32_t HTIF_GetInkBufferSize(HTIF_HANDLE handle, uint32_t* pSize, int32_t Line,
                                           int32_t UseInkNum);
typedef uint32_t (*PFN_HTIF_GetInkBufferSize)(HTIF_HANDLE handle, uint32_t* pSize, int32_t Line,
                                              int32_t UseInkNum);

VORN_EXPORT uint32_t HTIF_GetOutputBufferSize(HTIF_HANDLE handle, uint32_t* pSize, int32_t Line,
                                              int32_t UseInkNum);
typedef uint32_t (*PFN_HTIF_GetOutputBufferSize)(HTIF_HANDLE handle, uint32_t* pSize,
                                                 int32_t Line, int32_t UseInkNum);

VORN_EXPORT uint32_t HTIF_GetOutBufSizeInHtBuf(HTIF_HANDLE handle, int32_t* pSize,
                                               int32_t* pLineNum);
typedef uint32_t (*PFN_HTIF_GetOutBufSizeInHtBuf)(HTIF_HANDLE handle, int32_t* pSize,
                                                  int32_t* pLineNum);

VORN_EXPORT uint32_t HTIF_GetInputBufferSize(HTIF_HANDLE handle, uint32_t* pSize, int32_t line);
typedef uint32_t (*PFN_HTIF_GetInputBufferSize)(HTIF_HANDLE handle, uint32_t* pSize,
                                                int32_t line);

VORN_EXPORT uint32_t HTIF_GetIntentBufferSize(HTIF_HANDLE handle, uint32_t* pSize, int32_t line);
typedef uint32_t (*PFN_HTIF_GetIntentBufferSize)(HTIF_HANDLE handle, uint32_t* pSize,
                                                 int32_t line);

VORN_EXPORT uint32_t HTIF_GetCCCBufferSize(HTIF_HANDLE handle, uint32_t* pSize, int32_t line);
typedef uint32_t (*PFN_HTIF_GetCCCBufferSize)(HTIF_HANDLE handle, uint32_t* pSize, int32_t line);

/* Factor of the input and intent buffers; the single-engine front leaves
 * *p unchanged. */
VORN_EXPORT uint32_t HTIF_GetInputBufferExpansion(HTIF_HANDLE handle, int32_t* p);
typedef uint32_t (*PFN_HTIF_GetInputBufferExpansion)(HTIF_HANDLE handle, int32_t* p);

/* Engine queries. */

/* *ppInkOrder points at the front's output ink codes, one byte each. This
 * export may be missing from a module. */
VORN_EXPORT uint32_t HTIF_GetInkOrder(HTIF_HANDLE handle, int32_t* pInkNum, uint8_t** ppInkOrder);
typedef uint32_t (*PFN_HTIF_GetInkOrder)(HTIF_HANDLE handle, int32_t* pInkNum,
                                         uint8_t** ppInkOrder);

/* Always *pHeadNum := 0, *pMssht := 1. */
VORN_EXPORT uint32_t HTIF_GetMsshtInfo(HTIF_HANDLE handle, int32_t* pHeadNum, int32_t* pMssht);
typedef uint32_t (*PFN_HTIF_GetMsshtInfo)(HTIF_HANDLE handle, int32_t* pHeadNum, int32_t* pMssht);

/* Double-gamma end points of the n output inks. */
VORN_EXPORT uint32_t HTIF_GetDoubleGamma(HTIF_HANDLE handle, int32_t n, int32_t* pDblg255,
                                         int32_t* pDblg0);
typedef uint32_t (*PFN_HTIF_GetDoubleGamma)(HTIF_HANDLE handle, int32_t n, int32_t* pDblg255,
                                            int32_t* pDblg0);

/* As HTIF_GetDoubleGamma, also returning the engine's two first values. */
VORN_EXPORT uint32_t HTIF_GetDoubleGammaOrg(HTIF_HANDLE handle, int32_t* a, int32_t* b,
                                            int32_t* pDblg255, int32_t* pDblg0, int32_t n);
typedef uint32_t (*PFN_HTIF_GetDoubleGammaOrg)(HTIF_HANDLE handle, int32_t* a, int32_t* b,
                                               int32_t* pDblg255, int32_t* pDblg0, int32_t n);

/* Colour data of one colour through the engine's tables; a and b are the
 * engine's two buffers. Not traced. */
VORN_EXPORT uint32_t HTIF_GetColorConvertData(HTIF_HANDLE handle, void* a, void* b);
typedef uint32_t (*PFN_HTIF_GetColorConvertData)(HTIF_HANDLE handle, void* a, void* b);

/* Address and size of the engine's table image, owned by the engine and
 * valid until the front is terminated; nothing written without an engine. */
VORN_EXPORT uint32_t HTIF_GetSlut(HTIF_HANDLE handle, uint32_t* size, void** slut);
typedef uint32_t (*PFN_HTIF_GetSlut)(HTIF_HANDLE handle, uint32_t* size, void** slut);

VORN_EXTERN_C_END

#endif
