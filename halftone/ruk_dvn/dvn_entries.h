// The second generation's entries, called by the front's adapter in a fixed
// order: defaults, creation, the job setting, set-up values, job start with
// its summary, per page the page start, the SLUT image, job end and
// deletion. Each returns a decimal code of its own family, 0 for success
// (the colour-order queries return a count). No state word is kept: an
// entry checks the objects it needs and answers with its code for one that
// is missing. Nothing here is exported from the module.
#ifndef VORN_HALFTONE_RUK_DVN_DVN_ENTRIES_H
#define VORN_HALFTONE_RUK_DVN_DVN_ENTRIES_H

#include <cstdint>

#include "halftone/engine/engine_callbacks.h"
#include "halftone/ruk_dvn/dvn_instance.h"
#include "halftone/ruk_dvn/dvn_records.h"

namespace vorn::ht::dvn {

// Value ids of RUK_DVN_SetValue.
inline constexpr uint32_t kDvnValueCalibMdf = 768;      // "RUK_CALIB_MDF"
inline constexpr uint32_t kDvnValueWPrintOutput = 1024;  // "RUK_LUT_ADJUST_W_PRINT_OUTPUT"
inline constexpr uint32_t kDvnValueArea1280 = 1280;
inline constexpr uint32_t kDvnValueExtraInkOutput = 4096;
inline constexpr uint32_t kDvnValueExtraInkWeights = 4112;
inline constexpr uint32_t kDvnValueExtraInkBright = 4128;
inline constexpr uint32_t kDvnValueClassThresholds = 4352;
inline constexpr uint32_t kDvnValueBlankFlag = 4608;
inline constexpr uint32_t kDvnValuePairCombine = 4864;
inline constexpr uint32_t kDvnValue5120Mode = 5120;

// gamma -1, mono_gamma 220, multi_duty 1024 each, all else 0 (no blocks).
// 10001 for NULL.
uint32_t RUK_DVN_GetDefaultValue(RUK_DVN_OPTION* option);
// The output codes of ink set id (bits 1, else bits 0x22) as bytes in output
// order, from a temporary pool of the callbacks: their number; 0 for a NULL
// buffer or callbacks, no pool, no ink set or a code 255.
int32_t RUK_DVN_GetOutputColorOrderRough(int32_t id, uint8_t* codes,
                                         const ENGINE_CALLBACKS* callbacks);
// 0 with *instance set, else NULL there and nothing left allocated: 20001
// NULL argument; 20002 a copy, fill, compare or string entry missing; 20003
// no pool; 20008 no ink set for output_type and bit_per_color; 20004 no
// memory for the instance; 20005 records refused or not copied; 20006 no
// per-area records; 20007 no area-tables placeholder. option NULL stands for
// the defaults.
uint32_t RUK_DVN_CreateInstanceEx(RUK_DVN_INSTANCE** instance, const RUK_DVN_IMAGE* image,
                                  const RUK_DVN_HALFTONE* halftone,
                                  const RUK_DVN_OPTION* option,
                                  const ENGINE_CALLBACKS* callbacks, int32_t mode,
                                  int32_t area_num);
// {1, 0, 2, 3, 0, 0, 12, 1, 1, 3, 0}; 40001 for NULL.
uint32_t InitJobSetting(RUK_DVN_JOB_SETTING* setting);
// 0, or 50001 NULL instance, 50002 NULL value, 50003 an area other than -1
// and 0..area_num - 1, 50004 no ink set, 50005 an unknown id, or the id's
// refusal (50006-50031).
uint32_t RUK_DVN_SetValue(RUK_DVN_INSTANCE* instance, uint32_t id, int32_t area,
                          const void* value);
// 0 when the setting fits the instance's halftone record, set-up and mode;
// else 1. Writes SmlOutdot 3 into the setting for modes other than 1 unless
// the job is output type 0 with 1 bit per colour.
int32_t CheckJobSetting(RUK_DVN_JOB_SETTING* setting, const RUK_DVN_HALFTONE* halftone,
                        const RUK_DVN_SETUP* setup, int32_t mode, int32_t area_num);
// 0, or 60001 NULL instance, 60002 setting refused or a job start already
// made, 60003-60012 from the build steps. A failed extra-ink test gives 0
// with nothing built. A failed start leaves what it built in the pool.
uint32_t RUK_DVN_StartJob(RUK_DVN_INSTANCE* instance, RUK_DVN_JOB_SETTING* setting);
// Frees the pool copies of printer_id (60011 when that fails) and
// calib_table (60012) once the resources no longer need them; 0.
uint32_t ReleaseOptionCopies(RUK_DVN_INSTANCE* instance);
// 200001 NULL instance, 200002 NULL out, else the SLUT summary's code.
uint32_t RUK_DVN_GetSlutGeneralValue(RUK_DVN_INSTANCE* instance, slut_general_value* out);
// 210001, 210002, 210003 for NULL arguments, else the SLUT image's code.
uint32_t RUK_DVN_GetSlut(RUK_DVN_INSTANCE* instance, void** data, uint32_t* size);
// 3000001 NULL instance, 3000002 refused.
uint32_t RUK_DVN_SetBRSFunc(RUK_DVN_INSTANCE* instance, const int32_t* record);
// 3010001 NULL instance, 3010002 refused.
uint32_t RUK_DVN_SetDataShiftFunc(RUK_DVN_INSTANCE* instance, const int32_t* record);
// 80001 NULL instance, 80002 refused (also before a job is built).
uint32_t RUK_DVN_StartPage(RUK_DVN_INSTANCE* instance);
// The job's output codes as bytes in output order: their number; 0 for NULL
// arguments, before the job's ink set exists, or a code 255.
int32_t RUK_DVN_GetOutputColorOrder(RUK_DVN_INSTANCE* instance, uint8_t* codes);
// 92501 NULL instance, 92502 an area outside 0..area_num - 1, else the
// area's double-gamma query.
uint32_t RUK_DVN_GetDoubleGamma(RUK_DVN_INSTANCE* instance, int32_t area, int32_t selector,
                                int32_t* dg_lut0, int32_t* dg_lut255, int32_t* dg_sml0,
                                int32_t* dg_sml255, int32_t* dg_dec0, int32_t* dg_dec255);
// 70001 for NULL, else 0; changes nothing.
uint32_t RUK_DVN_EndJob(RUK_DVN_INSTANCE* instance);
// Destroys the instance's pool and with it everything; nothing for NULL.
void RUK_DVN_DeleteInstance(RUK_DVN_INSTANCE* instance);

}  // namespace vorn::ht::dvn

#endif
