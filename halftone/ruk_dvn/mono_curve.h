// The direct colour object of a direct-input area: the ink rows of the
// colour table's abwp section (one row of ink amounts per input level, one
// column per ink of the plane list), shaped by the host's black-and-white
// settings when the area's INK flag A is 1: a tone curve of 256 doubles
// remaps the rows, a toning colour scales the toning inks and the total ink
// of a row is limited. The tone functions and steps are the ones both
// generations share (halftone/ruk/job/mono_tone.h).
#ifndef VORN_HALFTONE_RUK_DVN_MONO_CURVE_H
#define VORN_HALFTONE_RUK_DVN_MONO_CURVE_H

#include <cstdint>

#include "halftone/engine/ruk_pool.h"
#include "halftone/ruk/job/mono_tone.h"
#include "halftone/ruk_dvn/colour_objects.h"
#include "halftone/ruk_dvn/dvn_ink_set.h"
#include "halftone/ruk_dvn/dvn_records.h"
#include "halftone/ruk_dvn/dvn_tables.h"

namespace vorn::ht::dvn {

inline constexpr int32_t kMonoCurveVersion = 1;
// The full scale of the abwp rows.
inline constexpr int32_t kMonoCurveRange = 65280;

// The abwp section as read for one area.
struct MONO_CURVE_CONTEXT {
  uint32_t* rows;  // rowCount x columnCount values, row-major (pool memory)
  int32_t rowCount;  // L, 1..256
  int32_t data[kToneLevels];  // abwp data byte i for i < L, -1 for the rest
  int32_t columnCount;  // N: the plane list's inks
  int32_t version;      // kMonoCurveVersion
  int32_t referenceGamma;  // the abwp count: the divisor of the mono gamma
  int32_t inkdValue;       // total-ink limit in 0..255 units
  int32_t range;           // 65280
  int32_t ctcnWidth;       // 4
  int32_t scaleMode;       // toning values: 1 percent, 2 per mille
  // Per toning channel 6 control keys and 6 values (pool memory); all 0
  // when the plane list holds ink codes 4 and 5.
  int32_t** keys;
  int32_t** values;
  // Columns of ink codes 1, 4, 2, 5 and 3, -1 when absent.
  int32_t columns[kToneColumns];
};

// The abwp section of the table read for the plane list: its outputs are
// the plane list's codes in order (1 to 16), codes 4 and 5 come together,
// its format is 1, its range 65280, it has 1 to 256 rows and the ctcn
// chunk's width is 4. 1 on success, 0 on any failure.
int32_t ReadMonoCurveContext(const RUK_DVN_COLOUR_TABLE* table, const RUK_DVN_INK_SET* inkSet,
                             RUK_MEM_POOL* pool, MONO_CURVE_CONTEXT* context);

// The black-and-white settings applied to the context's rows (the first
// generation's ApplyAbwpAdjust over them). 0, or 1 when refused or failed
// (a NULL argument, a setting CheckAbwpAdjust refuses, a failed toning or
// limiting step).
int32_t BuildMonoToneTable(MONO_CURVE_CONTEXT* context, const RUK_ABWP_ADJ* adjust,
                           RUK_MEM_POOL* pool);

// map[i] = i << 16 for i = 0..63: 0, or 1 for NULL.
int32_t FillIdentityMap(uint32_t* map);

// The direct colour object of an area: the context of the table (its
// version must be version), toned when work's INK flag A is 1, its rows
// packed two 16-bit values a word (values above 0xFFFF saturate), element
// size InkElement, the identity grid map when JobParam10 is 1. NULL on any
// failure.
DIRECT_COLOUR_OBJECT* BuildCurveColourTable(const RUK_DVN_COLOUR_TABLE* table, int32_t version,
                                            const COLOUR_WORK_RECORD* work,
                                            const RUK_DVN_JOB_SETTING* setting,
                                            const RUK_ABWP_ADJ* adjust,
                                            const RUK_DVN_INK_SET* inkSet, RUK_MEM_POOL* pool);

}  // namespace vorn::ht::dvn

#endif
