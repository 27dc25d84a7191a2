// Reads of a class's colour table. The LUT section is the "clut" of a kind-1
// table and the "wlut" of a kind-2 table, the mono section likewise "mlut"
// or "wmlt"; values of a kind-2 table are 16-bit. Every accessor answers
// -1 for a NULL table, a missing section or an index out of range.
// Lookup modes (kClutAll, kClutAllBut, kClutOnly): all valid outputs, all
// but the one at index (0 there), only the one at index (0 elsewhere).
#ifndef VORN_HALFTONE_RUK_DVN_DVN_COLOUR_TABLE_H
#define VORN_HALFTONE_RUK_DVN_DVN_COLOUR_TABLE_H

#include <cstdint>

#include "halftone/ruk/tables/colour_table.h"
#include "halftone/ruk_dvn/dvn_tables.h"

namespace vorn::ht::dvn {

// The table's LUT and mono sections; NULL for a NULL table.
const RUK_CLUT_CHUNK* GetLutSection(const RUK_DVN_COLOUR_TABLE* t);
const RUK_MLUT_CHUNK* GetMonoSection(const RUK_DVN_COLOUR_TABLE* t);

// ---- LUT section ----
int32_t GetLutInputs(const RUK_DVN_COLOUR_TABLE* t);
int32_t GetLutGridSize(const RUK_DVN_COLOUR_TABLE* t);
int32_t GetLutOutputCode(const RUK_DVN_COLOUR_TABLE* t, int32_t i);  // i below the slots
int32_t GetLutValidOutputs(const RUK_DVN_COLOUR_TABLE* t);  // codes before the first 255
int32_t GetLutCurveValue(const RUK_DVN_COLOUR_TABLE* t, int32_t i);  // i below the grid
// The node's valid outputs of the clut (a kind-1 table of 3, respectively
// 4, inputs) into out: 0 or -1.
int32_t GetClutNode3x8(const RUK_DVN_COLOUR_TABLE* t, int32_t i0, int32_t i1, int32_t i2,
                       int32_t mode, int32_t index, uint8_t* out);
int32_t GetClutNode4x8(const RUK_DVN_COLOUR_TABLE* t, int32_t i0, int32_t i1, int32_t i2,
                       int32_t i3, int32_t mode, int32_t index, uint8_t* out);
// The node of the LUT section as 16-bit values: a kind-1 table's bytes
// through the caller's 256-entry table to16 (required there), a kind-2
// table's u16 values as they are. 0 or -1.
int32_t GetLutNode3x16(const RUK_DVN_COLOUR_TABLE* t, int32_t i0, int32_t i1, int32_t i2,
                       int32_t mode, int32_t index, const uint16_t* to16, uint16_t* out);
int32_t GetLutNode4x16(const RUK_DVN_COLOUR_TABLE* t, int32_t i0, int32_t i1, int32_t i2,
                       int32_t i3, int32_t mode, int32_t index, const uint16_t* to16,
                       uint16_t* out);

// ---- Mono section ----
int32_t GetMonoInputs(const RUK_DVN_COLOUR_TABLE* t);
int32_t GetMonoLength(const RUK_DVN_COLOUR_TABLE* t);
// 0 when i is below the section's output slots, else -1.
int32_t CheckMonoOutputIndex(const RUK_DVN_COLOUR_TABLE* t, int32_t i);
// 1 when the section has output slots, else -1.
int32_t HasMonoOutputs(const RUK_DVN_COLOUR_TABLE* t);
int32_t GetMonoCurveValue(const RUK_DVN_COLOUR_TABLE* t, int32_t i);
// Row i of the output slots' values: of an "mlut" as bytes; of either
// section as 16-bit values (an "mlut" through to16). 0 or -1.
int32_t GetMonoRow8(const RUK_DVN_COLOUR_TABLE* t, int32_t i, uint8_t* out);
int32_t GetMonoRow16(const RUK_DVN_COLOUR_TABLE* t, int32_t i, const uint16_t* to16,
                     uint16_t* out);

// ---- Grey section ("egry") ----
int32_t GetGreyInputs(const RUK_DVN_COLOUR_TABLE* t);
int32_t GetGreySlots(const RUK_DVN_COLOUR_TABLE* t);
int32_t GetGreyLength(const RUK_DVN_COLOUR_TABLE* t);
int32_t GetGreyGamma(const RUK_DVN_COLOUR_TABLE* t);
int32_t GetGreyRange(const RUK_DVN_COLOUR_TABLE* t);
int32_t GetGreyOutputCode(const RUK_DVN_COLOUR_TABLE* t, int32_t i);
int32_t GetGreyValidOutputs(const RUK_DVN_COLOUR_TABLE* t);
int32_t GetGreyCurveValue(const RUK_DVN_COLOUR_TABLE* t, int32_t i);
// Row i of the grey table's valid outputs, by the mode: 0 or -1.
int32_t GetGreyRow(const RUK_DVN_COLOUR_TABLE* t, int32_t i, int32_t mode, int32_t index,
                   uint16_t* out);

// ---- Single values (-1 when the block is absent) ----
int32_t GetCdbg0(const RUK_DVN_COLOUR_TABLE* t);
int32_t GetCdbg255(const RUK_DVN_COLOUR_TABLE* t);
int32_t GetMdbg0(const RUK_DVN_COLOUR_TABLE* t);
int32_t GetMdbg255(const RUK_DVN_COLOUR_TABLE* t);
int32_t GetGamma(const RUK_DVN_COLOUR_TABLE* t);
int32_t GetInkdValue(const RUK_DVN_COLOUR_TABLE* t);  // positive, else -1

// ---- Direct-input section ("abwp") ----
int32_t GetAbwpFormat(const RUK_DVN_COLOUR_TABLE* t);
int32_t GetAbwpLength(const RUK_DVN_COLOUR_TABLE* t);
int32_t GetAbwpCount(const RUK_DVN_COLOUR_TABLE* t);
int32_t GetAbwpRange(const RUK_DVN_COLOUR_TABLE* t);  // positive, else -1
int32_t GetAbwpOutputCode(const RUK_DVN_COLOUR_TABLE* t, int32_t i);
int32_t GetAbwpDataByte(const RUK_DVN_COLOUR_TABLE* t, int32_t i);
int32_t GetAbwpValidOutputs(const RUK_DVN_COLOUR_TABLE* t);  // codes other than 255
int32_t GetAbwpRow(const RUK_DVN_COLOUR_TABLE* t, int32_t i, uint16_t* out);

// ---- Colour correction ("ctcn") ----
int32_t GetCtcnMode(const RUK_DVN_COLOUR_TABLE* t);   // -1 when negative
int32_t GetCtcnWidth(const RUK_DVN_COLOUR_TABLE* t);  // -1 unless positive
// -1 when a valid abwp output code is 4 or 5; else for entry kinds 1, 2
// and 3 with limit pairs 1, 2, 3, range r and parameters q: a[s] = {r2, r0,
// r3, r1, pair minimum, pair maximum}, b[s] = {q4, q2, q5, q3, q1, q0}; 0.
int32_t GetCtcnRecords(const RUK_DVN_COLOUR_TABLE* t, int32_t (*a)[6], int32_t (*b)[6]);

// The class map of a section: *count its count (-1 without a map or
// without the section) and, when values is given and the count positive,
// the values. 0, or -1 for a NULL table or count.
int32_t GetLutClassMap(const RUK_DVN_COLOUR_TABLE* t, int32_t* count, int32_t* values);
int32_t GetMonoClassMap(const RUK_DVN_COLOUR_TABLE* t, int32_t* count, int32_t* values);
int32_t GetAbwpClassMap(const RUK_DVN_COLOUR_TABLE* t, int32_t* count, int32_t* values);

}  // namespace vorn::ht::dvn

#endif
