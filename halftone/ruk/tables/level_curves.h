// The tone curves of the dot-level tables. Per ink three curves of the
// tables' row count: curve 0 the table's own total amount (amount x level
// value summed over the columns), curve 1 the target it should follow (from
// a curve resource, or computed from the job's calibration bytes), curve 2
// a work curve; a current and a next state per ink name the curve in use (2:
// curve 1, 3: curve 2). Re-sampling a table's rows through the inverse of
// curve 0 makes its total amount follow the current curve.
//
// Curve positions are 16-bit normalised fixed point: with F = FracBits(n),
// position p is row p >> F with fraction p & (2^F - 1).
//
// Curve resource (little-endian): u32 total size at 0, u16 format 400 at 8,
// u32 256 (entries per curve) at 16, u32 12 at 20, u32 curve count 1..12 at
// 24, from 32 the directory {u32 offset, u32 ink code} per curve; a curve is
// 256 signed 16-bit entries on the x16 scale of a 256-row table.
#ifndef VORN_HALFTONE_RUK_TABLES_LEVEL_CURVES_H
#define VORN_HALFTONE_RUK_TABLES_LEVEL_CURVES_H

#include <cstddef>
#include <cstdint>

#include "halftone/ruk/tables/dot_level_table.h"
#include "halftone/ruk/tables/ink_tables.h"
#include "halftone/engine/ruk_helpers.h"
#include "halftone/engine/ruk_ink_set.h"
#include "halftone/engine/ruk_pool.h"
#include "halftone/engine/ruk_unpack.h"

namespace vorn::ht {

inline constexpr int32_t kCurveStateTarget = 2;  // curve 1
inline constexpr int32_t kCurveStateWork = 3;    // curve 2

// Codes recorded by the curve resource reader and the curve object.
inline constexpr uint32_t kCurveErrFormat = 5251;
inline constexpr uint32_t kCurveErrEntries = 5252;
inline constexpr uint32_t kCurveErrWord = 5253;
inline constexpr uint32_t kCurveErrCount = 5254;
inline constexpr uint32_t kCurveErrSize = 5255;
inline constexpr uint32_t kCountedErrHeader = 5351;
inline constexpr uint32_t kByteTableErrRows = 5451;
inline constexpr uint32_t kCurveErrByteIndex = 6851;
inline constexpr uint32_t kCurveErrCheck = 6852;
inline constexpr uint32_t kCurveErrByteCount = 6857;

// The check flags of curve 0.
inline constexpr int32_t kCurveFlagDecreasing = 1;
inline constexpr int32_t kCurveFlagTooHigh = 2;
inline constexpr uint32_t kCurveValueMax = 0x3FFFFF;

struct LEVEL_CURVES {
  int32_t rows;
  uint32_t* curves;  // 16 inks x 3 curves x rows, ink after ink
  int32_t current[kRukInkMax];
  int32_t next[kRukInkMax];
  int32_t checkFlags;
  const DOT_LEVEL_SET* mainSet;
  const RUK_INK_SET* inkSet;
};

// What the target curves are computed from when there is no curve resource.
struct TARGET_CURVE_INPUTS {
  // The job's dot-value block (FindDotEntry): per ink and column the indexes
  // into the byte table whose mean picks the column's factor.
  RUK_RESOURCE dotValues;
  int32_t elementSize;  // of the dot-value block, 1 or 2
  // The counted byte table (the option's printer id block), NULL when none.
  const uint8_t* byteTable;
  size_t byteTableBytes;
  int32_t modeValue;
  // The factors (16.16) per ink code and column.
  const RUK_INK_SEGMENTS* factors;
};

// The level object of a job entry: the loaded set, its curves, and the
// work set of grey and 16-bit conversions (or NULL).
struct INK_LEVEL_OBJECT {
  DOT_LEVEL_SET* mainSet;
  LEVEL_CURVES* curves;
  DOT_LEVEL_SET* workSet;
};

// ---- Small operations ----

// 16 - the significant bits of n - 1 (FracBits(1) = 16; 16 also for n < 1).
int32_t FracBits(int32_t n);
int32_t DivRoundUp4(int32_t n);
// Entry i (0..255) of a curve of 256 signed 16-bit entries times 16; -1
// for NULL or i outside.
int32_t GetScaledCurveEntry(const uint8_t* curve, int32_t i);
// A counted byte table of blockBytes bytes: ' ' and a byte c give count c - 1
// (1..254) from byte 3; '0' and a u16 c count c - 1 (1..65534) from byte 4.
// 0, or 1 with 5351 recorded for another header or a count the block cannot
// hold.
int32_t ParseCountedHeader(const uint8_t* block, size_t blockBytes, RUK_COUNTED_BYTES* out);
// Byte i of the table; -1 outside 0..count - 1.
int32_t GetByteEntry(const RUK_COUNTED_BYTES* table, int32_t i);

// A byte table record: value count per row (1..16) at byte 0, u16 row
// count (1..256) at 2, rows from 4.
struct RUK_BYTE_TABLE {
  int32_t values;
  int32_t rows;
  const uint8_t* data;
};
// out zeroed for a value count outside or a record the block cannot hold;
// 5451 recorded for a row count outside.
void ParseByteTableHeader(RUK_BYTE_TABLE* out, const uint8_t* block, size_t blockBytes);
// Row of the table into out[values]: the value count, 0 for a row outside.
int32_t CopyTableRow(const RUK_BYTE_TABLE* table, int32_t row, int32_t* out);

// ---- Curve arithmetic ----

// Slope per 8 rows at the end of a curve of n entries: back over equal
// trailing entries to the last change e, then (39 c[e] - 32 c[e-2] - 6
// c[e-4] - c[e-8]) / 12; 0 when e < 8.
int32_t EndSlope(const uint32_t* curve, int32_t n);
// The value at position p, linear between entries, extrapolated past the
// last one with EndSlope; 0 for a negative row.
int32_t CurveValueAt(const uint32_t* curve, int32_t n, int32_t p);
// The position where the non-decreasing curve reaches value, walking from
// the hint's row; past the last entry it extrapolates with EndSlope when
// the walk starts there (the last row when the slope is not positive).
int32_t InverseCurvePosition(uint32_t value, const uint32_t* curve, int32_t n, int32_t hint);

// ---- The curve object ----

// The curve object of one table per ink-list index (tables[p], all of one
// row count in 1..65536): curves 0 and 1 of every ink its table's total,
// both states 2, the check flags of every curve 0 set (not refused), no main
// set. NULL for a bad argument, tables of different row counts, or an
// exhausted pool.
LEVEL_CURVES* CreateTotalCurves(const DOT_LEVEL_TABLE* const* tables, const RUK_INK_SET* inkSet,
                                RUK_MEM_POOL* pool);
// Curves 0 and 1 of every ink the table's total; then curve 1 from the
// curve resource (when given) or computed from inputs (when given with a
// byte table). NULL for a bad argument, tables of different row counts,
// a curve 0 that decreases or exceeds 0x3FFFFF (6852), a failed target, or
// an exhausted pool.
LEVEL_CURVES* CreateCurveObject(const DOT_LEVEL_SET* mainSet, const uint8_t* curveResource,
                                size_t resourceBytes, const TARGET_CURVE_INPUTS* inputs,
                                const RUK_INK_SET* inkSet, RUK_MEM_POOL* pool);
// Curve k (0..2) of ink-list index p, NULL outside.
uint32_t* InkCurve(const LEVEL_CURVES* curves, int32_t p, int32_t k);
// Curve 1 of every ink with a curve in the resource: 0, or -1 (5251-5255).
int32_t LoadTargetCurves(LEVEL_CURVES* curves, const uint8_t* resource, size_t resourceBytes,
                         const RUK_INK_SET* inkSet);
// Curve 1 of every ink = the total with per-column factors: 0, 1 when the
// byte table holds only zeros (nothing done), -1 on failure (6851, 6857).
// tables[p] is the table of ink-list index p.
int32_t ComputeTargetCurves(LEVEL_CURVES* curves, const DOT_LEVEL_TABLE* const* tables,
                            const TARGET_CURVE_INPUTS* inputs, const RUK_INK_SET* inkSet);
// 0, or 1 for NULL or an ink count outside 1..16.
int32_t ResetCurveStates(LEVEL_CURVES* curves);
// out (rows x columns of source) = source re-sampled so that its total,
// which is reference, follows target: row r at the position where
// reference reaches target[r] (walking on from the row before), rows
// blended there with rounding, the last row past the end. 0, or 1 for a
// NULL argument, a row count other than source's or columns outside 1..6.
int32_t ResampleByInverse(uint32_t* out, const DOT_LEVEL_TABLE& source, const uint32_t* target,
                          const uint32_t* reference, int32_t rows);
// ResampleByInverse of source through the current curve and curve 0 of
// ink-list index p: 0, or 1 (also for a state other than 2 and 3).
int32_t ResampleInkRows(uint32_t* amounts, const LEVEL_CURVES* curves, int32_t p,
                        const DOT_LEVEL_TABLE& source);
// amounts (rows x columns of the ink's main table) = the main table
// re-sampled so that its total follows the ink's current curve. 0, or 1.
int32_t ResampleLevelRows(uint32_t* amounts, const LEVEL_CURVES* curves, int32_t inkCode);
// out[i] = the position on curve 0 of the current curve's row i x rows / 256.
int32_t GetInverseCurve(int32_t* out, const LEVEL_CURVES* curves, int32_t inkCode);
// The same for ink-list index p: 0, or 1.
int32_t InkInverseCurve(int32_t* out, const LEVEL_CURVES* curves, int32_t p);
void SampleInverseCurve(int32_t* out, const uint32_t* current, const uint32_t* curve0,
                        int32_t rows);
// Next curve = curve 0 at the correction of the current curve's position:
// 0, or 1.
int32_t ApplyCorrectionCurve(LEVEL_CURVES* curves, const uint32_t* correction, int32_t inkCode);
// The same, only for an ink whose states are 2 and 3.
int32_t CheckedApplyCorrection(LEVEL_CURVES* curves, const uint32_t* correction,
                               int32_t inkCode);
// Next curve = current scaled by the ink's factor f in 1/1024 (1024 keeps
// it): ((c x (f & 255) >> 8) + c x (f >> 8) + 2) >> 2, then the current state
// takes the next. 0, or 1.
int32_t ScaleCurves(LEVEL_CURVES* curves, const int32_t* factors);
// 0, the pool's error, or 6801 for NULL.
uint32_t FreeCurveObject(LEVEL_CURVES* curves, RUK_MEM_POOL* pool);

}  // namespace vorn::ht

#endif
