// The public headers compile as C++, every pointer type of an export is the
// type of that export, and the records the core and the modules exchange are
// plain data that can be copied as a whole.
#include "htif.h"
#include "txif.h"
#include "vorn_debug_logger.h"
#include "vorn_param_callbacks.h"
#include "vornkg.h"
#include "zuif.h"

#include <cstddef>
#include <type_traits>

#define CHECK_PFN(name) \
    static_assert(std::is_same_v<PFN_##name, decltype(&name)>, "PFN_" #name " matches " #name)

// Core: 28 exports.
CHECK_PFN(VORN_CreateInstance);
CHECK_PFN(VORN_CreateInstance2);
CHECK_PFN(VORN_DeleteInstance);
CHECK_PFN(VORN_StartJob);
CHECK_PFN(VORN_EndJob);
CHECK_PFN(VORN_StartPage);
CHECK_PFN(VORN_EndPage);
CHECK_PFN(VORN_BandOut);
CHECK_PFN(VORN_BandOut2);
CHECK_PFN(VORN_HtBandOutQB);
CHECK_PFN(VORN_GetValue);
CHECK_PFN(VORN_SetValue);
CHECK_PFN(VORN_PrvGetValue);
CHECK_PFN(VORN_PrvSetValue);
CHECK_PFN(VORN_EnumPmIndex);
CHECK_PFN(VORN_EnumPmInfoID);
CHECK_PFN(VORN_GetPmInfoValue);
CHECK_PFN(VORN_GetErrDetails);
CHECK_PFN(VORN_PrvPrepareReqResource);
CHECK_PFN(VORN_PrvReqResourece);
CHECK_PFN(VORN_PrvGetIDFData1);
CHECK_PFN(VORN_PrvGetIDFData2);
CHECK_PFN(VORN_StartRepeatMode);
CHECK_PFN(VORN_DoRepeat);
CHECK_PFN(VORN_EndRepeatMode);
CHECK_PFN(VORN_SetOutputBufferQB);
CHECK_PFN(VORN_GetNozzleNoQB);
CHECK_PFN(VORN_NozzleDataOutQB);

// Halftone module: 26 exports.
CHECK_PFN(HTIF_Initialize);
CHECK_PFN(HTIF_GetInkBufferSize);
CHECK_PFN(HTIF_GetOutputBufferSize);
CHECK_PFN(HTIF_StartPage);
CHECK_PFN(HTIF_GetVPosition);
CHECK_PFN(HTIF_SetVPosition);
CHECK_PFN(HTIF_GetUnprocessedLineNum);
CHECK_PFN(HTIF_DoConvertColor);
CHECK_PFN(HTIF_DoHalftone);
CHECK_PFN(HTIF_RemaindNormal);
CHECK_PFN(HTIF_EndPage);
CHECK_PFN(HTIF_Terminate);
CHECK_PFN(HTIF_ReInitCheck);
CHECK_PFN(HTIF_GetOutBufSizeInHtBuf);
CHECK_PFN(HTIF_GetDoubleGamma);
CHECK_PFN(HTIF_GetProcessLine);
CHECK_PFN(HTIF_GetInkOrder);
CHECK_PFN(HTIF_GetMsshtInfo);
CHECK_PFN(HTIF_RemaindStacked);
CHECK_PFN(HTIF_GetInputBufferSize);
CHECK_PFN(HTIF_GetIntentBufferSize);
CHECK_PFN(HTIF_GetCCCBufferSize);
CHECK_PFN(HTIF_GetInputBufferExpansion);
CHECK_PFN(HTIF_GetSlut);
CHECK_PFN(HTIF_GetColorConvertData);
CHECK_PFN(HTIF_GetDoubleGammaOrg);

// Weave module: 5 exports.
CHECK_PFN(TXIF_Initialize);
CHECK_PFN(TXIF_DoTravex);
CHECK_PFN(TXIF_MoveDown);
CHECK_PFN(TXIF_Terminate);
CHECK_PFN(TXIF_Flush);

// Ink-consumption module: 11 exports.
CHECK_PFN(ZuCreateInstance);
CHECK_PFN(ZuDeleteInstance);
CHECK_PFN(ZuStartJob);
CHECK_PFN(ZuEndJob);
CHECK_PFN(ZuStartPage);
CHECK_PFN(ZuEndPage);
CHECK_PFN(ZuStartRepeatMode);
CHECK_PFN(ZuEndRepeatMode);
CHECK_PFN(ZuSetValue);
CHECK_PFN(ZuGetValue);
CHECK_PFN(ZuAddDotCount);

#undef CHECK_PFN

// One read callback serves the halftone module, the weave module and the
// command-resource reader; one raster-out function serves the weave module and
// the core's own blocks, with the shape of the host's data callback.
static_assert(std::is_same_v<TXIF_GET_VALUE_FUNC, VORN_GET_VALUE_CALLBACK>);
static_assert(std::is_same_v<decltype(HT_INIT_PARAM::get_value_func), VORN_GET_VALUE_CALLBACK>);
static_assert(std::is_same_v<decltype(HT_INIT_PARAM::set_value_func), VORN_SET_VALUE_CALLBACK>);
static_assert(std::is_same_v<TXIF_RASTER_OUT_FUNC, SPOOL_FUNC>);
static_assert(std::is_same_v<CallBack_Halftone, CallBack_InkAmount>);

// Module handles are pointer-sized; the host handle stays a 32-bit id.
static_assert(sizeof(HTIF_HANDLE) == sizeof(void*));
static_assert(std::is_same_v<VORN_HANDLE, uint32_t>);

template <typename T>
constexpr bool kPlainRecord = std::is_standard_layout_v<T> && std::is_trivially_copyable_v<T>;

static_assert(kPlainRecord<HT_INIT_PARAM>);
static_assert(kPlainRecord<HT_DO_PARAM>);
static_assert(kPlainRecord<HT_DO_OUTPUT>);
static_assert(kPlainRecord<TXIF_INIT_PARAM>);
static_assert(kPlainRecord<TXIF_DO_PARAM>);
static_assert(kPlainRecord<VORN_RECT>);

// The modules take the logger record's address as its file prefix.
static_assert(kPlainRecord<CDebugLogger>);
static_assert(offsetof(CDebugLogger, file_prefix) == 0);
static_assert(std::is_same_v<decltype(HT_INIT_PARAM::debug_settings), CDebugLogger*>);
static_assert(std::is_same_v<decltype(TXIF_INIT_PARAM::log), CDebugLogger*>);

int main()
{
    return 0;
}
