// The first-generation engine's entries, in the order of the adapter's
// slots. Each returns a decimal code of its own family, 0 for success (the
// colour-order queries return a count); the cause of a failure is recorded
// in the error state, which RUK_GetErrorInfo reads. An entry that needs the
// job to be started answers its not-started code before.
#ifndef VORN_HALFTONE_RUK_JOB_RUK_ENTRIES_H
#define VORN_HALFTONE_RUK_JOB_RUK_ENTRIES_H

#include <cstdint>

#include "halftone/engine/engine_callbacks.h"
#include "halftone/ruk/job/ruk_instance.h"
#include "halftone/engine/ruk_records.h"
#include "htif.h"

namespace vorn::ht {

// Value ids of RUK_SetValue.
inline constexpr uint32_t kRukValuePairCombine = 16;
inline constexpr uint32_t kRukValueEdgeFix = 17;
inline constexpr uint32_t kRukValueThreshold0 = 256;
inline constexpr uint32_t kRukValueThreshold1 = 257;
inline constexpr uint32_t kRukValueBlankMode = 258;
inline constexpr uint32_t kRukValueCalibMdf = 768;          // "RUK_CALIB_MDF"
inline constexpr uint32_t kRukValueCalibOtherMdf = 769;     // "RUK_CALIB_OTHER_MDF_1"
inline constexpr uint32_t kRukValueExtraInkOutput = 1024;   // "RUK_LUT_ADJUST_W_PRINT_OUTPUT"
inline constexpr uint32_t kRukValueExtraInkAmounts = 1025;  // "RUK_LUT_ADJUST_W_PRINT_CALC_W"
inline constexpr uint32_t kRukValueExtraInkReduction =
    1026;  // "RUK_LUT_ADJUST_W_PRINT_REDUCTION_INK"
inline constexpr uint32_t kRukValueDutyData0 = 1280;
inline constexpr uint32_t kRukValueDutyData1 = 1281;

// h_expansion of the paired-pixel mode: two input pixels per output pixel.
inline constexpr int32_t kRukPairedPixels = 0x20001;

// The colour record of RUK_GetColorConvertData: five words, of which the
// mode, the value and the sign word are read.
struct RUK_COLOR_REQUEST {
  int32_t mode;  // 3 RGB, 4 CMYK
  int32_t value;
  int32_t word2;
  int32_t sign;  // the flag handed on is sign > 0
  int32_t word4;
};

// Fills the defaults: gamma -1, mono_gamma 220, multi_duty 1024 each,
// intchg_intent_type and intchg_clear_flag -1, all else 0 (NULL blocks).
// 101 for NULL.
uint32_t RUK_GetDefaultValue(RUK_OPTION* option);
// Without an instance: the output ink codes of ink set id (bits 1, else bits
// 34) written as bytes in output order, from a pool made of the callbacks'
// allocate and free entries and destroyed before returning. The number of
// codes; 0 for a NULL buffer or callbacks, no pool or ink set, or a code 255.
int32_t RUK_GetOutputColorOrderRough(int32_t id, uint8_t* codes, const ENGINE_CALLBACKS* callbacks);
// 0 with *instance set; 20001 NULL argument, 20002 copy, fill, compare or
// string entry missing, 20003 no pool, 20004 no memory for the instance,
// 20005 records refused or not copied, 20006 no ink set. A failed creation
// leaves nothing behind. option NULL stands for the defaults.
uint32_t RUK_CreateInstanceEx(RUK_INSTANCE** instance, const RUK_IMAGE* image,
                              const RUK_HALFTONE* halftone, const RUK_OPTION* option,
                              const ENGINE_CALLBACKS* callbacks, uint32_t mode);
// Destroys the instance's pool and with it everything; nothing for NULL.
void RUK_DeleteInstance(RUK_INSTANCE* instance);
// 0, or 20201-20222.
uint32_t RUK_StartJob(RUK_INSTANCE* instance);
// 0; 20301 for NULL.
uint32_t RUK_EndJob(RUK_INSTANCE* instance);
// 301 NULL, 303 not started, 302 refused.
uint32_t RUK_SetBRSFunc(RUK_INSTANCE* instance, const int32_t* value);
// 401 NULL, 403 not started, 402 refused.
uint32_t RUK_SetDataShiftFunc(RUK_INSTANCE* instance, const int32_t* description);
// Accepted and ignored: 1601 NULL, 1603 not started, else 0.
uint32_t RUK_SetABRFunc(RUK_INSTANCE* instance, int32_t value);
// 501 NULL, 502 refused.
uint32_t RUK_ResetSwitchingPos(RUK_INSTANCE* instance, const HT_SWITCH* switchPos);
// 601 NULL, 603 not started, 602 refused.
uint32_t RUK_StartPage(RUK_INSTANCE* instance, const HT_SWITCH* switchPos);
// 701 NULL, 702 refused.
uint32_t RUK_Halftone(RUK_INSTANCE* instance, uint8_t* const* output_buffer, int32_t* generate_flag,
                      const uint8_t* const* input_buffer, const uint8_t* const* intent_data,
                      int32_t h_size, int32_t h_offset, int32_t v_size, int32_t v_position);
// 801 NULL, 802 refused.
uint32_t RUK_ConvertColor(RUK_INSTANCE* instance, uint8_t* const* ink_buffer, int32_t* start_offset,
                          int32_t* data_size, const uint8_t* const* input_buffer,
                          const uint8_t* const* intent_data, int32_t h_size, int32_t h_offset,
                          int32_t v_size, int32_t v_position);
// 0; 901 for NULL.
uint32_t RUK_EndPage(RUK_INSTANCE* instance);
// The job's output ink codes as bytes in output order; the number of codes,
// 0 for NULL arguments, a job not started, no ink set or a code 255.
int32_t RUK_GetOutputColorOrder(RUK_INSTANCE* instance, uint8_t* codes);
// One size per output ink: 1001 NULL, 1004 not started, 1002 no output inks,
// 1003 a size of 0.
uint32_t RUK_GetOutputBufferSize(RUK_INSTANCE* instance, uint32_t* sizes);
// 1101 NULL, 1103 not started, 1102 a size of 0.
uint32_t RUK_GetInkBufferSize(RUK_INSTANCE* instance, uint32_t* size);
// Not supported: always 1205 and 1303.
uint32_t RUK_GetDotCount(RUK_INSTANCE* instance, void* buffer, int32_t count);
uint32_t RUK_GetDotCount64(RUK_INSTANCE* instance, void* buffer);
// The table image: 1401 NULL, 1403 not started, 1402 no image or a NULL
// output.
uint32_t RUK_GetSlut(RUK_INSTANCE* instance, void** data, uint32_t* size);
// The general and per-ink double-gamma end points (written before the
// checks): 1501 NULL, 1508 not started, 1502 a NULL output, 1503 an ink count
// outside 1..16, 1504 a general end of -1, 1505 an ink end of -1, 1506 inks
// that differ from ink 0, 1507 a general pair that differs from ink 0's.
uint32_t RUK_GetDoubleGamma(RUK_INSTANCE* instance, int32_t* end0, int32_t* end255,
                            int32_t* inkEnd0, int32_t* inkEnd255);
// 0 or 20101-20133; data is the value's record, by id.
uint32_t RUK_SetValue(RUK_INSTANCE* instance, uint32_t id, const void* data);
// The internal code of the error state; *detail its detail text.
uint32_t RUK_GetErrorInfo(const char** detail);
// The conversion's colour data: 2301 NULL or not started, 2302 a NULL record
// or buffer, 2303 a mode other than 3 and 4, 2304 refused.
uint32_t RUK_GetColorConvertData(RUK_INSTANCE* instance, void* a, void* b,
                                 const RUK_COLOR_REQUEST* record);

}  // namespace vorn::ht

#endif
