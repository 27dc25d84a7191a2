// The host's colour adjustment and the duty factor applied to an area's
// colour table before it is resampled. The adjustment (gamma, brightness,
// contrast, saturation, channel strengths) changes three-input tables only:
// channel tables are derived from it and the table is re-interpolated at the
// adjusted coordinates of its nodes, on 256-entry tables for 8-bit values
// (the first generation's curves, with this generation's gamma scale) and
// on 4081-entry tables (1/16 steps) for 16-bit values. The duty factor
// scales a three-input table's values and becomes the position scale of a
// four-input one.
#ifndef VORN_HALFTONE_RUK_DVN_COLOUR_ADJUST_DVN_H
#define VORN_HALFTONE_RUK_DVN_COLOUR_ADJUST_DVN_H

#include <cstdint>

#include "halftone/engine/ruk_pool.h"
#include "halftone/ruk/job/colour_adjust.h"
#include "halftone/ruk_dvn/colour_objects.h"
#include "halftone/ruk_dvn/colour_table_data.h"
#include "halftone/ruk_dvn/dvn_ink_set.h"
#include "halftone/ruk_dvn/dvn_records.h"

namespace vorn::ht::dvn {

// Codes of a refused adjustment, left in the engine error slot.
inline constexpr uint32_t kColourAdjustRange = 2040001;  // a word 1..6 outside -50..50
inline constexpr uint32_t kColourAdjustGamma = 2040002;  // gamma neither -1 nor 50..300
inline constexpr uint32_t kColourAdjustMono = 2040003;   // mono job with a colour change

// The channel tables of an adjustment: for 8-bit values the base table and
// R, G and B of 256 entries (0..255), for 16-bit values the same of 4081
// entries (0..4080).
struct COLOUR_ADJUST_TABLES {
  RUK_ADJUST_CURVES narrow;
  int32_t base[kWideToneEntries];
  int32_t channel[3][kWideToneEntries];
};

// 0 valid; 1 refused with 2040001, 2040002 or 2040003 (the faults of
// ColourAdjustFault; mono: the job's output_type is 0); 1 for NULL.
int32_t CheckColorAdjust(const RUK_COLOR_ADJ* adjust, bool mono);

// The 16-bit tables of an adjustment for a table of reference gamma
// (percent): the base table from brightness and contrast, then R, G and B
// with the gamma change (for a gamma, -1 meaning the reference, other than
// the reference) expanded from 256 steps to 4081, the strengths x 16 and the
// smoothing. The adjustment is not checked; products are formed in 64 bits
// and every division truncates in the written order.
void BuildWideAdjustTables(COLOUR_ADJUST_TABLES* tables, const RUK_COLOR_ADJ& adjust,
                           int32_t reference);

// The adjustment of option->color_adj, checked for the job (mono when
// output_type is 0); with INK flag A 0 only its gamma stays. A three-input
// source is re-interpolated through the channel tables (which tables holds
// afterwards) into a new pool block that replaces its nodes; others stay as
// they are. A curve set (the table's 1-D part) is adjusted as the first
// generation adjusts its grey axis for 8-bit values (AdjustGreyAxis: the
// middle entries move through the red curve of the adjustment without
// strengths, its gamma change on this generation's scale); for 16-bit
// values each entry between the first and the last moves through the base
// table (WideChannelLookup) and takes the set's values there
// (CurveSetValuesAt). The element size argument, not the record's, chooses
// the path. 0, or 1 for NULL arguments, a refused adjustment, an element
// size other than 1 and 2, a table or curve set the re-sampling refuses or
// an exhausted pool.
int32_t AdjustColourTable(SEP_LUT_SOURCE* source, COLOUR_ADJUST_TABLES* tables,
                          const RUK_DVN_HALFTONE* halftone, const RUK_DVN_OPTION* option,
                          int32_t elementSize, const COLOUR_WORK_RECORD* work, RUK_MEM_POOL* pool);

// The factor of the duty record (GetDutyFactor, 1024 = unchanged) applied
// to the source of elementSize: a factor out of range (-1) fails, as does a
// four-input source of a direct ink set unless the factor is 1024; other
// four-input sources take the factor as position scale (1024 for -1 and
// 1024); three-input values, and the values of a curve set, become min((v
// x f + 512) >> 10, 255 or 65280). 0 or 1.
int32_t ScaleColourTable(SEP_LUT_SOURCE* source, const int32_t* dutyRecord, int32_t elementSize,
                         const RUK_DVN_INK_SET* inkSet);

}  // namespace vorn::ht::dvn

#endif
