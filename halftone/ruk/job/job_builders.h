// The objects a job start builds from its table set: the halftone set-up
// (always), the table image (creation-mode bit 1) and the set-up image
// (creation-mode bit 2). Each builder reads the instance's records, the
// table set, band processor and ink set of the job, and answers NULL on
// failure (the cause recorded).
#ifndef VORN_HALFTONE_RUK_JOB_JOB_BUILDERS_H
#define VORN_HALFTONE_RUK_JOB_JOB_BUILDERS_H

#include "halftone/ruk/tables/grey_table.h"
#include "halftone/ruk/band/halftoner.h"
#include "halftone/ruk/job/job_tables.h"
#include "halftone/ruk/job/ruk_instance.h"

namespace vorn::ht {

struct SEP_LUT;

inline constexpr uint32_t kSetupErrDutyName = 6151;   // multi_duty is no valid duty record
inline constexpr uint32_t kSetupErrDutyRange = 6152;  // its factor is out of range
inline constexpr uint32_t kWrapperErrNull = 6201;     // freeing a NULL wrapper
inline constexpr uint32_t kWrapperErrCode = 6202;     // a wrapper of another channel code

// A colour table of a job as a conversion reads it: channel code 3 (RGB) or
// 4 (CMYK) holds a separation LUT, 17 a grey table. Pool memory.
struct RUK_COLOUR_TABLE_WRAPPER {
  int32_t channelCode;
  SEP_LUT* lut;
  RUK_GREY_TABLE* grey;
};

// The job's halftone set-up, pool memory.
struct RUK_HALFTONE_SETUP {
  RUK_COLOUR_TABLE_WRAPPER* colourTable[2];  // per table entry; none for direct planes
  INK_LEVEL_OBJECT* levels0[2];              // per entry: its SMB table
  INK_LEVEL_OBJECT* levels1[2];              // per entry: its bSMB table, if any
  SCREEN_SET* screenSets[2];                 // per entry
  uint32_t* directInk;                       // the user_spec_color table, or NULL
};

// The wrapper of a colour table for a conversion of channel code 3, 4 or 17
// on a grid of grid nodes per axis; whiteFlag is the LUT's variant. NULL
// for another code or when the table object cannot be built.
RUK_COLOUR_TABLE_WRAPPER* CreateColourTableWrapper(const RUK_COLOUR_TABLE* table,
                                                   int32_t channelCode, int32_t grid,
                                                   const RUK_HALFTONE* halftone,
                                                   const RUK_OPTION* option, int32_t whiteFlag,
                                                   const RUK_INK_SET* inkSet, RUK_MEM_POOL* pool);
// Frees the table object and the wrapper: 0, the first failing code, 6201
// for NULL, 6202 for another channel code (both recorded).
uint32_t FreeColourTableWrapper(RUK_COLOUR_TABLE_WRAPPER* wrapper, RUK_MEM_POOL* pool);
// Stores the threshold input level of plane p in the LUT: 0, or 1 for a
// NULL or grey wrapper or p outside 0..15.
int32_t SetWrapperThresholdLevel(RUK_COLOUR_TABLE_WRAPPER* wrapper, int32_t p, uint32_t level);

// The job's duty mode: 1 when both duty slots hold plain duty values (1 to
// 16 inks, each value in 0..4096), 2 when one does not and the option's
// multi_duty is a valid duty record; 0 with nameCode (a wrong name or
// reserved word) or rangeCode (a factor out of range) recorded otherwise.
int32_t JobDutyMode(const RUK_INSTANCE* instance, const RUK_INK_SET* inkSet, uint32_t nameCode,
                    uint32_t rangeCode);

RUK_HALFTONE_SETUP* BuildHalftoneSetup(RUK_JOB_CONTEXT* job);
// The wrappers, level objects and screen sets of every table entry (the
// halftone set-up without its threshold levels), the duty refusals recorded
// with nameCode and rangeCode; NULL on failure. The wrappers take the
// conversion's channel code and grid, or wrapperCode and wrapperGrid when
// wrapperCode is not 0.
RUK_HALFTONE_SETUP* BuildEntryObjects(RUK_JOB_CONTEXT* job, uint32_t nameCode, uint32_t rangeCode,
                                      int32_t wrapperCode = 0, int32_t wrapperGrid = 0);
// Whether a duty slot holds plain duty values: 1 to 16 inks, each value in
// 0..4096.
bool PlainDutyValues(const int32_t* slot, int32_t inks);
RUK_TABLE_IMAGE* BuildTableImage(RUK_JOB_CONTEXT* job);
RUK_SETUP_IMAGE* BuildSetupImage(RUK_JOB_CONTEXT* job);
// Frees what the set-up holds and the set-up: 0 or the first failing code
// (wrappers 6201 and 6202, level objects 6611, screen sets 7311).
uint32_t FreeJobSetup(RUK_HALFTONE_SETUP* setup, RUK_MEM_POOL* pool);

// Accessors; NULL (or 0) for a NULL set-up or an entry other than 0 and 1.
// The direct-ink table of the set-up (from the option's user_spec_color
// block).
const void* GetHalftoneSetupDirectInk(const RUK_HALFTONE_SETUP* setup);
// The separation LUT of input kind 3 (RGB) or 4 (CMYK) of table entry 0 or 1.
const SEP_LUT* GetHalftoneSetupSepLut(const RUK_HALFTONE_SETUP* setup, int32_t entry,
                                      int32_t inputKind);
// The grey table of table entry 0 or 1.
const RUK_GREY_TABLE* GetHalftoneSetupGreyTable(const RUK_HALFTONE_SETUP* setup, int32_t entry);
// The level object of class m (0: SMB table, 1: bSMB table) of the entry.
INK_LEVEL_OBJECT* GetHalftoneSetupLevels(const RUK_HALFTONE_SETUP* setup, int32_t entry,
                                         int32_t m);
SCREEN_SET* GetHalftoneSetupScreenSet(const RUK_HALFTONE_SETUP* setup, int32_t entry);
// 1 for NULL or another entry, 0 without a class-1 object, else whether the
// entry's class-1 object can serve beside its class-0 object (0 yes).
int32_t CheckHalftoneSetupLevelPair(const RUK_HALFTONE_SETUP* setup, int32_t entry);
// What the halftoner takes: screen set 0 and the level objects, entry by
// class and class by slot.
HALFTONER_TABLES GetHalftoneSetupDitherTables(const RUK_HALFTONE_SETUP* setup);

}  // namespace vorn::ht

#endif
