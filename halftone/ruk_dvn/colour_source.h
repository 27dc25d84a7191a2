// The colour source steps an area's colour object is built between, one
// member per conversion method (1, 2 and 4): the reader fills the colour
// work record from the area's colour table and set-up, the second step
// finishes the built object for its method.
#ifndef VORN_HALFTONE_RUK_DVN_COLOUR_SOURCE_H
#define VORN_HALFTONE_RUK_DVN_COLOUR_SOURCE_H

#include <cstdint>

#include "halftone/engine/ruk_pool.h"
#include "halftone/ruk_dvn/colour_objects.h"
#include "halftone/ruk_dvn/conversion.h"
#include "halftone/ruk_dvn/dvn_ink_set.h"
#include "halftone/ruk_dvn/dvn_records.h"
#include "halftone/ruk_dvn/dvn_setup.h"
#include "halftone/ruk_dvn/dvn_tables.h"

namespace vorn::ht::dvn {

// What every reader and second step takes besides its own arguments.
struct COLOUR_STEP_ARGS {
  const RUK_DVN_COLOUR_TABLE* colourTable;  // the area's
  const RUK_DVN_INK_FLAGS* inkFlags;        // the area's INK side table, or NULL (flag A 1)
  const RUK_DVN_CONVERSION* conversion;
  const RUK_DVN_HALFTONE* halftone;
  const RUK_DVN_OPTION* option;
  const RUK_DVN_SETUP* setup;
  const RUK_DVN_JOB_SETTING* setting;
  int32_t area;
  const RUK_DVN_INK_SET* inkSet;
  RUK_MEM_POOL* pool;
};

// The work record of the area: the conversion's channel code, its grid,
// the area's 1024-word and INK flag A, after the class-map query of the
// channel code's section (the mono section for code 1, the LUT section for
// 3 and 4, the abwp section for 17). 0, or the method's code 1 (a NULL
// argument), 2 (no per-area 1024-words) or 3 (another channel code or a
// failed query). Codes of method 1: 1020001 .., 2: 1110001 .., 4:
// 1220001 ...
uint32_t ReadColourSourceM1(COLOUR_WORK_RECORD* work, const COLOUR_STEP_ARGS& a);
uint32_t ReadColourSourceM2(COLOUR_WORK_RECORD* work, const COLOUR_STEP_ARGS& a);
uint32_t ReadColourSourceM4(COLOUR_WORK_RECORD* work, const COLOUR_STEP_ARGS& a);

// Method 1: 0, or 1020030 for a NULL argument.
uint32_t ColourSecondStepM1(RUK_DVN_COLOUR_PAIR* pair, const COLOUR_WORK_RECORD* work,
                            const COLOUR_STEP_ARGS& a);
// Method 2: the data record's packed flag = SlutTableType and grid-table
// flag = GridTableType (a direct object stays). 0, 1110030 for a NULL
// argument, 1110031 without an object.
uint32_t ColourSecondStepM2(RUK_DVN_COLOUR_PAIR* pair, const COLOUR_WORK_RECORD* work,
                            const COLOUR_STEP_ARGS& a);
// Method 4: the grid-table flag and the area's direct-ink table. 0 or
// 1220030 onward.
uint32_t ColourSecondStepM4(RUK_DVN_COLOUR_PAIR* pair, const COLOUR_WORK_RECORD* work,
                            const COLOUR_STEP_ARGS& a);

}  // namespace vorn::ht::dvn

#endif
