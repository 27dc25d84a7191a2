// The three parts of a SLUT object filled from the job's area tables: the
// colour LUT with its side tables, the level tables of every area and ink
// (calibrated, column-halved and de-duplicated) with their area records,
// and the dither tables (at most 16 distinct ones) with their index map and
// offsets. FillSlutObject (slut_image.h) runs them in that order.
#ifndef VORN_HALFTONE_RUK_DVN_SLUT_FILL_H
#define VORN_HALFTONE_RUK_DVN_SLUT_FILL_H

#include <cstdint>

#include "halftone/engine/ruk_pool.h"
#include "halftone/ruk_dvn/dvn_ink_set.h"
#include "halftone/ruk_dvn/dvn_records.h"
#include "halftone/ruk_dvn/dvn_tables.h"
#include "halftone/ruk_dvn/job_objects.h"
#include "halftone/ruk_dvn/slut_object.h"

namespace vorn::ht::dvn {

// The LUT part of the object (its area count set): the curve form for
// intent_type 7 and 24, else the table form from area 0's data record; the
// output codes of the plane list, the sizes, and pool copies of every
// table-form area's grid table and pre-table. 0, 1110000 (NULL records),
// 1110001 (no data record of the shape, or sizes the image cannot hold),
// 1110002 / 1110003 (copies).
uint32_t FillSlutLutPart(SLUT_OBJECT* object, RUK_DVN_COLOUR_PAIR* const* colourObjects,
                         const RUK_DVN_HALFTONE* halftone, const RUK_DVN_JOB_SETTING* setting,
                         const RUK_DVN_INK_SET* inkSet, RUK_MEM_POOL* pool);

// The level-table part for records 1 or 2: per record, area and channel a
// pool copy of the ink's table, calibrated (and for the curve form, unless
// the method kind is 6, passed through the area's curve LUT), cumulated
// and column-halved as its options say; the distinct tables and index map
// over the output list; the area records with the dot and point records of
// resource 991's entry for the job. 0 or 1130000 .. 1130006.
uint32_t FillSlutSmlPart(SLUT_OBJECT* object, const RUK_DVN_AREA_TABLES* areaTables,
                         int32_t records, const RUK_DVN_TABLE_SET* tableSet,
                         const RUK_DVN_HALFTONE* halftone, const RUK_DVN_JOB_SETTING* setting,
                         const RUK_DVN_INK_SET* inkSet, RUK_MEM_POOL* pool);

// The dither part: the distinct tables of every area's channels (equal in
// width, height, shifts, stored row length and every threshold), at most
// 16, with the index map and the offsets. 0 or 1120000 .. 1120009.
uint32_t FillSlutDitherPart(SLUT_DITHER_PART* part, const RUK_DVN_DITHER_SOURCE* sources,
                            int32_t areaCount, const RUK_DVN_INK_SET* inkSet, RUK_MEM_POOL* pool);

}  // namespace vorn::ht::dvn

#endif
