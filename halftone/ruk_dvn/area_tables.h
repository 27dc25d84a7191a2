// The area tables of a job: for every area 0 .. area_num - 1 the objects the
// method objects take their data from. Area i draws on class i's tables of
// the table set: its colour table gives the area's colour object, its SMB
// (and bSMB) table the area's level tables with their calibration, its qorv
// table the area's dither tables and offsets. The areas share one duty
// mode; the double-gamma query checks the result for consistency.
#ifndef VORN_HALFTONE_RUK_DVN_AREA_TABLES_H
#define VORN_HALFTONE_RUK_DVN_AREA_TABLES_H

#include <cstdint>

#include "halftone/engine/engine_callbacks.h"
#include "halftone/engine/ruk_pool.h"
#include "halftone/ruk_dvn/colour_objects.h"
#include "halftone/ruk_dvn/conversion.h"
#include "halftone/ruk_dvn/dither_source.h"
#include "halftone/ruk_dvn/dvn_ink_set.h"
#include "halftone/ruk_dvn/dvn_records.h"
#include "halftone/ruk_dvn/dvn_setup.h"
#include "halftone/ruk_dvn/dvn_tables.h"
#include "halftone/ruk_dvn/job_objects.h"
#include "halftone/ruk_dvn/sml_tables.h"

namespace vorn::ht::dvn {

// Duty modes: every area's duty record a plain array of per-ink values, or
// area 0's record a duty-factor record (and no area's a plain array).
inline constexpr int32_t kDutyModeValues = 1;
inline constexpr int32_t kDutyModeFactor = 2;

// Codes of the area steps, left in the engine error slot.
inline constexpr uint32_t kAreaErrDutyFactor = 710010;  // area 0 no duty-factor record
inline constexpr uint32_t kAreaErrDutyRange = 710011;   // its factor out of range
inline constexpr uint32_t kAreaErrDutyMixed = 710012;   // areas of both kinds
inline constexpr uint32_t kAreaErrReaderMode = 710021;  // no colour source reader for the mode
inline constexpr uint32_t kAreaErrNoPair = 710031;
inline constexpr uint32_t kAreaErrTableObject = 710032;
inline constexpr uint32_t kAreaErrDirectObject = 710033;
inline constexpr uint32_t kAreaErrChannels = 710034;
inline constexpr uint32_t kAreaErrSecondMode = 710041;  // no second colour step for the mode

// Everything the area builders read: the job start's records and objects.
struct AREA_BUILD_INPUTS {
  const RUK_DVN_TABLE_SET* tableSet;
  const RUK_DVN_CONVERSION* conversion;
  const RUK_DVN_HALFTONE* halftone;
  const RUK_DVN_OPTION* option;
  const RUK_DVN_JOB_SETTING* setting;
  const RUK_DVN_SETUP* setup;
  int32_t mode;
  int32_t areaCount;
  const ENGINE_CALLBACKS* callbacks;
  const RUK_DVN_INK_SET* inkSet;
  RUK_MEM_POOL* pool;
};

// The area tables of the inputs (area count 1..64): the job's double
// gammas (neither may be 0), the colour objects where the method has a
// channel code (area 0 must get one), else the duty mode alone, the dither
// sources (area 0 must get one), the level-table sources of the SMB tables
// (area 0 must get one) and of the bSMB tables (may stay empty: NULL).
// NULL on any failure, the step's code in the error slot.
RUK_DVN_AREA_TABLES* BuildAreaTables(const AREA_BUILD_INPUTS& in);

// *mode of the areas' duty records: area count 0 -> 1; every record a
// plain array of ink-count values -> 1; none -> 2 when area 0's record is a
// valid duty-factor record (710010 / 710011 otherwise); some -> 710012.
uint32_t CheckDutyMode(int32_t* mode, const RUK_DVN_DUTY_RECORD* records, int32_t areaCount,
                       const RUK_DVN_INK_SET* inkSet);

// Per area: the mode's colour source reader, the area's pair, the mode's
// second colour step; *dutyMode first. 0 or the first failing code.
uint32_t BuildAreaColourObjects(RUK_DVN_COLOUR_PAIR** pairs, const AREA_BUILD_INPUTS& in,
                                int32_t* dutyMode);
// The pair of area from the work record's channel count: 3 and 4 the
// colour-table data, 17 the direct colour object. 0, 710031 .. 710034.
uint32_t BuildAreaColourObject(RUK_DVN_COLOUR_PAIR** pairs, int32_t area,
                               const COLOUR_WORK_RECORD& work, const AREA_BUILD_INPUTS& in);
// The level-table sources of variant 0 (SMB) or 1 (bSMB) into out (area
// count records); nothing (0) when class 0 has no table of the variant.
// 0, or 810001 .. 810008.
uint32_t BuildAreaSmlSources(RUK_DVN_SML_SOURCE* out, int32_t variant, int32_t dutyMode,
                             const AREA_BUILD_INPUTS& in);
// The dither sources into out (area count records): 0, or 910001 .. 910003.
uint32_t BuildAreaDitherSources(RUK_DVN_DITHER_SOURCE* out, const AREA_BUILD_INPUTS& in);

// The pair of area; NULL for a negative area or one not below the count.
const RUK_DVN_COLOUR_PAIR* GetAreaColourObject(const RUK_DVN_AREA_TABLES* tables, int32_t area);

// 0 with the object's two double gammas (types 3 and 4 its cdbg
// percentages, type 17 100 and 100); 1 with both -1 for another type.
int32_t GetColourObjectDoubleGamma(const RUK_DVN_COLOUR_PAIR* pair, int32_t* dg0, int32_t* dg255);

// The percentages of the source's tables (the calibrated ones when present):
// selector -1 or 255 every ink's in ink-list order, another selector the
// ink of that code in element 0. The number of inks written; 0 with -1 in
// element 0 of each array for an ink code not in the list or an ink count
// outside 1..32.
int32_t GetSmlDoubleGamma(const RUK_DVN_SML_SOURCE* source, const RUK_DVN_INK_SET* inkSet,
                          int32_t selector, int32_t* dgSml0, int32_t* dgSml255, int32_t* dgDec0,
                          int32_t* dgDec255);

}  // namespace vorn::ht::dvn

#endif
