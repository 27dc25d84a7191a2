/* Host interface of the render core vornkg.
 *
 * The host creates one core instance per job, describes each page, sends its
 * bands and receives the printer data through its spool function. Every
 * export returns a 32-bit result code (vorn_result.h); all but the create
 * functions take the instance handle first. For hosts that load the core at
 * run time, each export has a matching pointer type PFN_<export name>.
 *
 * One instance, one call at a time. A call on an instance while another call
 * on the same instance runs (from another thread, or from a host callback,
 * which runs inside the host's call or on the core's spool thread) is
 * refused at once with VORN_ERR_CALL_ORDER and changes nothing: not the
 * instance, not its trace, and not the error details of the running call.
 * So the callbacks may not call the exports of their own instance (every
 * such call is refused, VORN_DeleteInstance included), and a host that
 * calls one instance from several threads orders the calls itself; the
 * core does not wait for a running call, so that a callback never waits
 * for the call it runs in. Separate instances may be driven from separate
 * threads at the same time, and a callback may call the exports of another
 * instance. The create functions take no instance and are never refused
 * so. */
#ifndef VORNKG_H
#define VORNKG_H

#include <stddef.h>
#include <stdint.h>

#include "vorn_export.h"
#include "vorn_host_records.h"
#include "vorn_result.h"

VORN_EXTERN_C_BEGIN

/* Instance handle: a nonzero id of a live instance, never reused within a
 * process; 0 is never valid. */
typedef uint32_t VORN_HANDLE;

/* Rectangle of a band handed to the host callbacks. */
typedef struct VORN_RECT {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
} VORN_RECT;

/* Host data callback (spool types 0 and 5 to 7): receives one block of
 * printer data. The block stays the core's; copy what is kept. Returns 0 on
 * failure, anything else on success. With a spool ring (INI key
 * TX_SpoolBufferSize above 0) it runs on the core's spool thread, also
 * between the host's calls; else inside the host's call. Either way it may
 * not call the exports of its own instance: they refuse with
 * VORN_ERR_CALL_ORDER. */
typedef uint32_t (*SPOOL_FUNC)(void* userData, const uint8_t* data, uint32_t size);

/* Tagged form of the data callback (spool type 1); tag names the kind of
 * record (100 job, 200 repeat mode, 210 page set-up, 220 page, 221 raster).
 * Passed to the create functions cast to SPOOL_FUNC. Called as SPOOL_FUNC
 * is, and under the same rule: no exports of its own instance. */
typedef uint32_t (*SPOOL_FUNC_TAGGED)(void* userData, const uint8_t* data, uint32_t size,
                                      uint32_t tag);

/* Halftone callback (spool type 3) and ink-amount callback (spool type 2):
 * receive one output group of a band, one plane pointer per ink. Passed to
 * the create functions cast to SPOOL_FUNC. layer_number is the index of the
 * output group. Returns 0 on failure, anything else on success. Called
 * inside the host's band and page calls; the exports of its own instance
 * refuse it with VORN_ERR_CALL_ORDER. */
typedef uint32_t (*CallBack_Halftone)(void* userData, uint8_t** pp_data, int32_t ink_num,
                                      const uint32_t* p_ink_order, const VORN_RECT* p_data_rect,
                                      int32_t bit_per_pixel, int32_t bytes_for_next_line,
                                      int32_t layer_number);
typedef uint32_t (*CallBack_InkAmount)(void* userData, uint8_t** pp_data, int32_t ink_num,
                                       const uint32_t* p_ink_order, const VORN_RECT* p_data_rect,
                                       int32_t bit_per_pixel, int32_t bytes_for_next_line,
                                       int32_t layer_number);

/* Instance. */

/* Creates an instance from the INI file; the spool type comes from the INI
 * file. On success the new handle is written through phandle. */
VORN_EXPORT uint32_t VORN_CreateInstance(VORN_HANDLE* phandle, const char* p_ini_filepath,
                                         SPOOL_FUNC spool_func, void* user_data);
typedef uint32_t (*PFN_VORN_CreateInstance)(VORN_HANDLE* phandle, const char* p_ini_filepath,
                                            SPOOL_FUNC spool_func, void* user_data);

/* As VORN_CreateInstance with an explicit spool type (-1: from the INI file). */
VORN_EXPORT uint32_t VORN_CreateInstance2(VORN_HANDLE* phandle, const char* p_ini_filepath,
                                          int32_t spool_func_type, SPOOL_FUNC spool_func,
                                          void* user_data);
typedef uint32_t (*PFN_VORN_CreateInstance2)(VORN_HANDLE* phandle, const char* p_ini_filepath,
                                             int32_t spool_func_type, SPOOL_FUNC spool_func,
                                             void* user_data);

VORN_EXPORT uint32_t VORN_DeleteInstance(VORN_HANDLE handle);
typedef uint32_t (*PFN_VORN_DeleteInstance)(VORN_HANDLE handle);

/* Jobs and pages. */

VORN_EXPORT uint32_t VORN_StartJob(VORN_HANDLE handle);
typedef uint32_t (*PFN_VORN_StartJob)(VORN_HANDLE handle);

VORN_EXPORT uint32_t VORN_EndJob(VORN_HANDLE handle);
typedef uint32_t (*PFN_VORN_EndJob)(VORN_HANDLE handle);

/* Describes the next page; the records are read during the call. */
VORN_EXPORT uint32_t VORN_StartPage(VORN_HANDLE handle, const BASE_INFO* base_info,
                                    int32_t image_info_num, const IMAGE_INFO* image_info,
                                    int32_t conv_info_num, const CONV_INFO* conv_info);
typedef uint32_t (*PFN_VORN_StartPage)(VORN_HANDLE handle, const BASE_INFO* base_info,
                                       int32_t image_info_num, const IMAGE_INFO* image_info,
                                       int32_t conv_info_num, const CONV_INFO* conv_info);

/* terminate: nonzero when the host cancels the page. */
VORN_EXPORT uint32_t VORN_EndPage(VORN_HANDLE handle, int32_t terminate);
typedef uint32_t (*PFN_VORN_EndPage)(VORN_HANDLE handle, int32_t terminate);

/* Bands. */

/* One band; each band bitmap holds one image's lines. */
VORN_EXPORT uint32_t VORN_BandOut(VORN_HANDLE handle, int32_t area_info_num,
                                  const AREA_INFO* p_area_info, int32_t bandbmp_info_num,
                                  const BANDBMP_INFO* p_bandbmp_info);
typedef uint32_t (*PFN_VORN_BandOut)(VORN_HANDLE handle, int32_t area_info_num,
                                     const AREA_INFO* p_area_info, int32_t bandbmp_info_num,
                                     const BANDBMP_INFO* p_bandbmp_info);

/* One band; each band bitmap holds one pointer per channel code of its image. */
VORN_EXPORT uint32_t VORN_BandOut2(VORN_HANDLE handle, int32_t area_info_num,
                                   const AREA_INFO* p_area_info, int32_t bandbmp_info_num,
                                   const BANDBMP_INFO* p_bandbmp_info, int32_t flag);
typedef uint32_t (*PFN_VORN_BandOut2)(VORN_HANDLE handle, int32_t area_info_num,
                                      const AREA_INFO* p_area_info, int32_t bandbmp_info_num,
                                      const BANDBMP_INFO* p_bandbmp_info, int32_t flag);

/* One band of planes the host has already halftoned. */
VORN_EXPORT uint32_t VORN_HtBandOutQB(VORN_HANDLE handle, int32_t area_info_num,
                                      const AREA_INFO* p_area_info, int32_t bandbmp_info_num,
                                      const BANDBMP_INFO* p_bandbmp_info, int32_t flag);
typedef uint32_t (*PFN_VORN_HtBandOutQB)(VORN_HANDLE handle, int32_t area_info_num,
                                         const AREA_INFO* p_area_info, int32_t bandbmp_info_num,
                                         const BANDBMP_INFO* p_bandbmp_info, int32_t flag);

/* Repeat mode. */

VORN_EXPORT uint32_t VORN_StartRepeatMode(VORN_HANDLE handle);
typedef uint32_t (*PFN_VORN_StartRepeatMode)(VORN_HANDLE handle);

VORN_EXPORT uint32_t VORN_DoRepeat(VORN_HANDLE handle);
typedef uint32_t (*PFN_VORN_DoRepeat)(VORN_HANDLE handle);

VORN_EXPORT uint32_t VORN_EndRepeatMode(VORN_HANDLE handle);
typedef uint32_t (*PFN_VORN_EndRepeatMode)(VORN_HANDLE handle);

/* Parameter values. */

/* Reads a parameter by public id. *p_value_num: capacity in elements on
 * entry, the stored count on return (also when the buffer is too small). */
VORN_EXPORT uint32_t VORN_GetValue(VORN_HANDLE handle, uint32_t param_id, void* p_value,
                                   uint32_t* p_value_num);
typedef uint32_t (*PFN_VORN_GetValue)(VORN_HANDLE handle, uint32_t param_id, void* p_value,
                                      uint32_t* p_value_num);

/* Writes a parameter by public id; value_num counts elements. */
VORN_EXPORT uint32_t VORN_SetValue(VORN_HANDLE handle, uint32_t param_id, const void* p_value,
                                   int32_t value_num);
typedef uint32_t (*PFN_VORN_SetValue)(VORN_HANDLE handle, uint32_t param_id, const void* p_value,
                                      int32_t value_num);

/* As VORN_GetValue with an internal id and no access check. */
VORN_EXPORT uint32_t VORN_PrvGetValue(VORN_HANDLE handle, int32_t param_id, void* p_value,
                                      uint32_t* p_value_num);
typedef uint32_t (*PFN_VORN_PrvGetValue)(VORN_HANDLE handle, int32_t param_id, void* p_value,
                                         uint32_t* p_value_num);

/* As VORN_SetValue with an internal id and no access check. */
VORN_EXPORT uint32_t VORN_PrvSetValue(VORN_HANDLE handle, int32_t param_id, const void* the_value,
                                      int32_t num);
typedef uint32_t (*PFN_VORN_PrvSetValue)(VORN_HANDLE handle, int32_t param_id,
                                         const void* the_value, int32_t num);

/* Print-mode queries. */

VORN_EXPORT uint32_t VORN_EnumPmIndex(VORN_HANDLE handle, int32_t* p_pm_index,
                                      int32_t* p_data_num);
typedef uint32_t (*PFN_VORN_EnumPmIndex)(VORN_HANDLE handle, int32_t* p_pm_index,
                                         int32_t* p_data_num);

/* Fills public parameter ids of the print-mode information. */
VORN_EXPORT uint32_t VORN_EnumPmInfoID(VORN_HANDLE handle, uint32_t* p_param_id,
                                       int32_t* p_data_num);
typedef uint32_t (*PFN_VORN_EnumPmInfoID)(VORN_HANDLE handle, uint32_t* p_param_id,
                                          int32_t* p_data_num);

VORN_EXPORT uint32_t VORN_GetPmInfoValue(VORN_HANDLE handle, int32_t pmindex, uint32_t param_id,
                                         int32_t* p_value, int32_t* p_value_num);
typedef uint32_t (*PFN_VORN_GetPmInfoValue)(VORN_HANDLE handle, int32_t pmindex,
                                            uint32_t param_id, int32_t* p_value,
                                            int32_t* p_value_num);

/* Error details. */

/* Layer and detail of the last call, and the address of its error text (the
 * instance's buffer; valid until the next call on the instance). A call
 * refused because another call on the instance ran is not a call here: it
 * leaves the details of the call before it. */
VORN_EXPORT uint32_t VORN_GetErrDetails(VORN_HANDLE handle, uint32_t* detail_stage,
                                        uint32_t* detail_code, char** last_error_text);
typedef uint32_t (*PFN_VORN_GetErrDetails)(VORN_HANDLE handle, uint32_t* detail_stage,
                                           uint32_t* detail_code, char** last_error_text);

/* Private functions. */

VORN_EXPORT uint32_t VORN_PrvPrepareReqResource(VORN_HANDLE handle);
typedef uint32_t (*PFN_VORN_PrvPrepareReqResource)(VORN_HANDLE handle);

/* The name is spelled so. */
VORN_EXPORT uint32_t VORN_PrvReqResourece(VORN_HANDLE handle, int32_t a, uint32_t b, void* c);
typedef uint32_t (*PFN_VORN_PrvReqResourece)(VORN_HANDLE handle, int32_t a, uint32_t b, void* c);

/* p_info points at two values {first, total}. Returns the whole code, not
 * only its kind. */
VORN_EXPORT uint32_t VORN_PrvGetIDFData1(VORN_HANDLE handle, void** pp_data, int32_t* p_info);
typedef uint32_t (*PFN_VORN_PrvGetIDFData1)(VORN_HANDLE handle, void** pp_data, int32_t* p_info);

/* Forwarded with the halftone output ink count to the halftone module's
 * double-gamma query (a, b, then the two end-point arrays). */
VORN_EXPORT uint32_t VORN_PrvGetIDFData2(VORN_HANDLE handle, int32_t* a, int32_t* b, int32_t* c,
                                         int32_t* d);
typedef uint32_t (*PFN_VORN_PrvGetIDFData2)(VORN_HANDLE handle, int32_t* a, int32_t* b,
                                            int32_t* c, int32_t* d);

/* Stubs: refuse every call with VORN_ERR_PARAM_NOT_SUPPORT. */

VORN_EXPORT uint32_t VORN_SetOutputBufferQB(VORN_HANDLE handle, uint32_t a, uint32_t b,
                                            uint32_t c);
typedef uint32_t (*PFN_VORN_SetOutputBufferQB)(VORN_HANDLE handle, uint32_t a, uint32_t b,
                                               uint32_t c);

VORN_EXPORT uint32_t VORN_GetNozzleNoQB(VORN_HANDLE handle, uint32_t a, uint32_t b, uint32_t c,
                                        uint32_t d, uint32_t e);
typedef uint32_t (*PFN_VORN_GetNozzleNoQB)(VORN_HANDLE handle, uint32_t a, uint32_t b,
                                           uint32_t c, uint32_t d, uint32_t e);

VORN_EXPORT uint32_t VORN_NozzleDataOutQB(VORN_HANDLE handle, uint32_t a, uint32_t b, uint32_t c,
                                          uint32_t d);
typedef uint32_t (*PFN_VORN_NozzleDataOutQB)(VORN_HANDLE handle, uint32_t a, uint32_t b,
                                             uint32_t c, uint32_t d);

VORN_EXTERN_C_END

#endif
