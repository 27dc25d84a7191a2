// The level tables of an area (one SML_TABLE per ink of the ink list, from
// the area's SMB table) with their calibration record: per ink a reference
// curve (the table's total amount per row), target curves A and B and the
// selection of the one the ink follows, and a factor per ink. Calibrating a
// table re-samples its rows so that its total follows the selected target.
//
// The tables are the first generation's level tables with options and
// percentages, and the calibration record holds the first generation's curve
// object, so both generations share the loading checks, the curve
// arithmetic and the table operations; the rules of this generation that
// differ (exactly 256 rows, the percentages, the column halves, the
// linearisation) are its own.
//
// Values lie on the 12-bit amount scale: no row may sum above 4080.
#ifndef VORN_HALFTONE_RUK_DVN_SML_TABLES_H
#define VORN_HALFTONE_RUK_DVN_SML_TABLES_H

#include <cstdint>

#include "halftone/engine/ruk_pool.h"
#include "halftone/ruk/tables/colour_table.h"
#include "halftone/ruk/tables/dot_level_table.h"
#include "halftone/ruk/tables/level_curves.h"
#include "halftone/ruk_dvn/colour_objects.h"
#include "halftone/ruk_dvn/conversion.h"
#include "halftone/ruk_dvn/dvn_ink_set.h"
#include "halftone/ruk_dvn/dvn_records.h"
#include "halftone/ruk_dvn/dvn_setup.h"
#include "halftone/ruk_dvn/dvn_tables.h"
#include "halftone/ruk_dvn/slut_object.h"

namespace vorn::ht::dvn {

// Rows of every level table of this generation.
inline constexpr int32_t kSmlRows = 256;
// Rows of a wide (16-bit sample) working table.
inline constexpr int32_t kSmlWideRows = 65536;
// Both percentages 100: the table is used as it is.
inline constexpr uint32_t kSmlPercentOne = 100;
// Calibration factors in 1/1024.
inline constexpr uint32_t kSmlFactorOne = 1024;
// Target selections of the calibration record.
inline constexpr int32_t kSmlTargetA = kCurveStateTarget;  // 2
inline constexpr int32_t kSmlTargetB = kCurveStateWork;    // 3

// The calibration record of an area's tables. In the curve object, per
// ink-list index p: curve 0 the reference, curve 1 target A, curve 2 target
// B; current[p] the selection and next[p] the pending selection (2 = A, 3 =
// B; 0 beyond the ink count); checkFlags the check result; rows N.
struct SML_CALIBRATION {
  LEVEL_CURVES* curves;
  uint32_t factors[kDvnInkMax];  // 1024 = 1.0
};

// What an area's level tables are: the tables of the ink list, their
// calibration, and for the curve form the tables its SLUT builder fills.
struct RUK_DVN_SML_SOURCE {
  SML_TABLE* tables;      // kDvnInkMax slots
  SML_CALIBRATION* calibration;
  SML_TABLE* calibrated;  // kDvnInkMax slots, or NULL
};

// ---- The first generation's operations under this generation's names ----

inline int32_t InterpolateAt(const uint32_t* t, int32_t n, int32_t p) {
  return CurveValueAt(t, n, p);
}
inline int32_t InversePosition(uint32_t v, const uint32_t* t, int32_t n, int32_t hint) {
  return InverseCurvePosition(v, t, n, hint);
}
// out[r] = (sum over c of (w[c] >> 8) x data[r][c] x column value[c] + 128)
// >> 8, unsigned 32-bit: 0, or 1 for a NULL argument.
inline int32_t MixChannels(const SML_TABLE* table, uint32_t* out, const uint32_t* weights) {
  return WeightedTotalCurve(table, out, weights);
}
// The data of from into to, whose rows, columns and column values agree.
inline int32_t CopySmlTableData(SML_TABLE* to, const SML_TABLE* from) {
  return CopyLevelData(from, to);
}

// ---- Building ----

// The tables of an area (kDvnInkMax slots, zero after the last ink) from
// its SMB table. Per ink: 256 rows (and the conversion's level count 0 or
// 256), full scale 4080, the ink's level mask as the columns, ascending
// non-zero column values, no data under a value of 0, no row above 4080;
// the two end values of the ink's SMB record as both percentage pairs, which
// must be 100 when the element size and InkElement are both 2. The shared
// options: cumulate = directoryFlag (the SMB directory's 0 or 1; -1 for a
// single-table resource gives the mode's 1 for modes 1 and 4, 0 for mode
// 2), row order SmlOrderType, values per row SmlOutdot, calibrate
// SmlDirectCalib. NULL for a refusal, NULL records, an ink set outside
// 1..16 inks or an exhausted pool.
SML_TABLE* BuildSmlTables(const RUK_SMB_TABLE* smb, int32_t directoryFlag,
                          const RUK_DVN_CONVERSION* conversion, int32_t mode,
                          const RUK_DVN_JOB_SETTING* setting, const RUK_DVN_INK_SET* inkSet,
                          RUK_MEM_POOL* pool);

// The record of the tables: reference and target A of each ink its table's
// total (weights 1.0), selections 2 and 2, factors 1024. NULL when a
// reference falls somewhere or exceeds 0x3FFFFF, the tables' rows differ,
// for NULL arguments or an exhausted pool.
SML_CALIBRATION* CreateCalibrationRecord(const SML_TABLE* tables, const RUK_DVN_INK_SET* inkSet,
                                         RUK_MEM_POOL* pool);

// For an 8-bit colour table (kind 1) and InkElement 2: each ink whose
// percentages are not both 100 gets data whose total is the straight line
// from 0 to its last used column's value x 4080, both percentages 100, and
// its reference and target A recomputed. Other jobs keep their tables. 0,
// or 1 for NULL arguments or an exhausted pool.
int32_t LinearizeSmlTables(SML_TABLE* tables, SML_CALIBRATION* record,
                           const RUK_DVN_COLOUR_TABLE* colourTable,
                           const RUK_DVN_JOB_SETTING* setting, const RUK_DVN_INK_SET* inkSet,
                           RUK_MEM_POOL* pool);

// Target A of each ink: from the option's curve resource (calib_table) where
// it has a curve for the ink's code; else, with a printer_id byte table, the
// job's resource 991 entry of dot mode 1 (at most 254 bytes) or 2 and the
// area's INK table, the total with per-column weights. In duty mode 1 the
// area's duty values then scale the pending selection's curve and become
// the factors. 0, or 1 for NULL arguments or a resource that is refused.
int32_t BuildCalibrationTargets(SML_CALIBRATION* record, const SML_TABLE* tables,
                                const RUK_DVN_TABLE_SET* tableSet, int32_t area, int32_t dutyMode,
                                const RUK_DVN_HALFTONE* halftone, const RUK_DVN_OPTION* option,
                                const RUK_DVN_SETUP* setup, const RUK_DVN_INK_SET* inkSet);

// ---- Copies ----

// kDvnInkMax slots with the headers of tables (options and percentages too)
// and zeroed data; NULL for NULL arguments or an exhausted pool.
SML_TABLE* CopySmlTablesEmpty(const SML_TABLE* tables, const RUK_DVN_INK_SET* inkSet,
                              RUK_MEM_POOL* pool);
// slot = table index (below 32) with a pool copy of its whole data block.
int32_t CopySmlTable(SML_TABLE* slot, const SML_TABLE* tables, int32_t index, RUK_MEM_POOL* pool);
// slot = the header of table index with 65536 rows of zeroed data.
int32_t AllocWideSmlTable(SML_TABLE* slot, const SML_TABLE* tables, int32_t index,
                          RUK_MEM_POOL* pool);
// 0 when all kDvnInkMax slots agree in rows, columns and column values.
int32_t SmlTablesMatch(const SML_TABLE* a, const SML_TABLE* b);

// ---- Table operations ----

// Tables of 1 to 3 columns stay; of 4 to 6 columns keep three: with flag 1
// (bit 8 of the ink's channel code) columns 0 to 2, else columns 3 to M - 1
// and zero columns, each with its own column values. 0, or 1 for NULL, more
// than 6 columns or another flag.
int32_t SelectColumnHalf(SML_TABLE* table, int32_t flag);
// Table index of calibrated = table passed through output outputPosition
// of the area's curve LUT: row r at the 8.8 position of the LUT's row r
// (the last row from an integer part of N - 1 on, else rows blended with
// rounding half away from zero), then copied back into table. outputs is
// the LUT's output count. 0, or 1 for NULL arguments, a LUT of fewer rows
// than the table, an output outside, or shapes that differ.
int32_t ResampleThroughCurveLut(SML_TABLE* calibrated, SML_TABLE* table,
                                const DIRECT_COLOUR_OBJECT* curveLut, int32_t outputs,
                                int32_t index, int32_t outputPosition);

// data (the ink's N x M values) = the ink's table re-sampled through its
// selected target and its reference. 0, or 1 for an ink code outside the
// ink list, a selection other than 2 and 3, or NULL arguments.
int32_t CalibrateSmlTable(uint32_t* data, const SML_CALIBRATION* record, const SML_TABLE* tables,
                          int32_t inkCode, const RUK_DVN_INK_SET* inkSet);
// out[k] = the position (8 fraction bits for 256 rows) on the ink's
// reference of its selected target's row k x N / 256; 255 << 8 from where
// the walk reaches row 255. 0, or 1 as CalibrateSmlTable.
int32_t BuildCalibrationCurve256(uint32_t* out, const SML_CALIBRATION* record, int32_t inkCode,
                                 const RUK_DVN_INK_SET* inkSet);

}  // namespace vorn::ht::dvn

#endif
