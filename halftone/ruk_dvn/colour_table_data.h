// The colour-table data of an area: the area's RGB or CMYK colour table
// resampled onto the job's fixed grid (64 or 32 nodes per axis for RGB, 32
// for CMYK) with its grid map, grid table, pre-table, plain copy and tone
// tables, after the host's colour adjustment and the duty factor. The
// separation kernels, the SLUT image and the method-4 object read it.
//
// The table's LUT section (the clut of a kind-1 table, the wlut of a kind-2
// one) is read into a source record first, in the scale of InkElement: 8-bit
// values for 1 (a wlut's high bytes, its curve >> 8), 16-bit values for 2
// (a clut's bytes x 256, its curve << 8). 8-bit records are resampled in
// the amount domain through the tone table and its inverse (a kind-2
// table's are the identity pair), 16-bit records in their values.
#ifndef VORN_HALFTONE_RUK_DVN_COLOUR_TABLE_DATA_H
#define VORN_HALFTONE_RUK_DVN_COLOUR_TABLE_DATA_H

#include <cstdint>

#include "halftone/engine/lut_build.h"
#include "halftone/engine/ruk_pool.h"
#include "halftone/ruk_dvn/colour_objects.h"
#include "halftone/ruk_dvn/conversion.h"
#include "halftone/ruk_dvn/dvn_ink_set.h"
#include "halftone/ruk_dvn/dvn_records.h"
#include "halftone/ruk_dvn/dvn_setup.h"
#include "halftone/ruk_dvn/dvn_tables.h"
#include "halftone/ruk_dvn/sep_kernel.h"

namespace vorn::ht::dvn {

// Codes of the builder, left in the engine error slot.
inline constexpr uint32_t kColourDataNoPercentage0 = 720001;    // kind 1 without cdbg 0
inline constexpr uint32_t kColourDataNoPercentage255 = 720002;  // kind 1 without cdbg 255
inline constexpr uint32_t kColourDataDimension = 720003;        // chunk inputs differ from the channels
inline constexpr uint32_t kColourDataPlainDimension = 720010;   // plain copy: inputs not 3 or 4
inline constexpr uint32_t kColourDataPlainGrid = 720011;        // plain copy: not a job grid

// A table's one-dimensional part (its mono section) read as a curve set:
// entryCount (1..64) entries of inkCount values in the record's scale, at
// the input values of its curve (positions, 0 up to 255, or 65280 for
// 16-bit records), with the ink cleared at the last resampled entry.
using CURVE_SET = GREY_AXIS_TABLE;

// A colour table's chunk as read for one area, before it is resampled:
// a LUT of three or four inputs, or a curve set (which counts as three).
struct SEP_LUT_SOURCE {
  int32_t elementSize;  // 1: narrow (or curves) holds the chunk, 2: wide (or curves)
  int32_t chunkKind;    // the colour table's kind
  LUT_GRID_RECORD narrow;
  LUT_GRID_RECORD16 wide;
  CURVE_SET curves;  // values NULL unless the chunk is a curve set
};

// Entries of a resampled curve set: one per input level.
inline constexpr int kCurveSetEntries = 256;
inline constexpr int kCurveSetPointsMax = kGreyAxisEntriesMax;  // 64

// The words per node of a data record (its fifth word in the 32-bit
// layout): 0 for NULL; and the same when at least 1, else -1.
inline int32_t GetFieldAt16(const SEP_LUT* lut) { return lut == nullptr ? 0 : lut->wordsPerNode; }
inline int32_t GetPositiveCount(const SEP_LUT* lut) {
  return lut != nullptr && lut->wordsPerNode >= 1 ? lut->wordsPerNode : -1;
}

// The number of inputs of the source record's chunk: 3 for a curve set,
// 0 for NULL.
int32_t SourceDimension(const SEP_LUT_SOURCE* source);
// Whether the source record holds a curve set.
inline bool IsCurveSet(const SEP_LUT_SOURCE* source) {
  return source != nullptr && source->curves.values != nullptr;
}

// Reads the LUT section of the table into source as a record of
// elementSize (1 or 2), with a pool block for its nodes: the section's
// output codes must be the plane list's, in order; its inputs must be channels (720003 otherwise),
// its grid 2..32 and its gamma 50..300. The 1024-word selects the outputs
// read: 1 and 2 every output but ink code 10's (read as 0), 3 every output
// with ink 10 cleared at the paper-white node, 4 only ink 10, 5 only ink 10
// and cleared there, any other every output. 0, or 1 (the refusals without
// a code of their own leave none).
int32_t ReadColourChunk(SEP_LUT_SOURCE* source, const RUK_DVN_COLOUR_TABLE* table,
                        int32_t channels, int32_t elementSize, int32_t wPrintOutput,
                        const RUK_DVN_INK_SET* inkSet, RUK_MEM_POOL* pool);

// Reads the mono section of the table into source as a curve set of
// elementSize (1 or 2), with a pool block for its values. The section's
// columns are the LUT section's outputs, which must be the plane list's
// codes in order (the section holding at least as many columns); it has 1
// to 64 entries, its curve ends at the table's full scale (255, or 65280
// for a kind-2 table) and the table's gamma lies in 50..300. The 1024-word
// selects the outputs read and the ink cleared as for ReadColourChunk.
// 0, or 1 (no code of its own).
int32_t ReadCurveSetChunk(SEP_LUT_SOURCE* source, const RUK_DVN_COLOUR_TABLE* table,
                          int32_t elementSize, int32_t wPrintOutput, const RUK_DVN_INK_SET* inkSet,
                          RUK_MEM_POOL* pool);

// The values of the curve set at input x (GreyAxisValuesAt): between the
// points x_k-1 <= x <= x_k (the first such k) (v_k (x - x_k-1) + v_k-1
// (x_k - x)) / (x_k - x_k-1), truncated, and v_k-1 itself where x =
// x_k-1 (also on a repeated first point). false, with nothing written, when
// x has no point on one side (a curve of one point has none) or for a
// record without values.
bool CurveSetValuesAt(const CURVE_SET& curves, int64_t x, uint32_t* out);

// The curve set of source resampled onto the 256 input levels (0..255, or
// v << 8 for 16-bit records), each entry CurveSetValuesAt its level; with
// the clear flag the cleared ink's value of entry 255 is 0. Each entry's
// values are packed with PackBytesToWords or PackHalvesToWords into a pool
// block of 256 x words-per-node words. NULL for a source without a curve
// set, a level without a point on each side (a curve of one point, or one
// that does not reach from 0 to the full scale) or an exhausted pool.
uint32_t* ResampleCurveSet(const SEP_LUT_SOURCE* source, RUK_MEM_POOL* pool);

// The plain copy of lut's packed values: gridInfoCount^dimension nodes of
// outputs values each, node rows padded with zeros to a multiple of 4 bytes
// (8-bit) or to an even number of halfwords (16-bit, little-endian). 0;
// 720010 for a dimension other than 3 and 4, 720011 for a grid that is no
// job grid of the dimension (both recorded), 1 for NULL arguments, outputs
// outside 1..16 or an exhausted pool.
uint32_t CopyPlainValues(SEP_LUT* lut, int32_t outputs, RUK_MEM_POOL* pool);

// The data record of an area whose colour work record gives channel count
// channels (3 or 4) and the job grid: the table read (ReadColourChunk, with
// work's 1024-word), the tone tables of a kind-1 table from its cdbg
// percentages (720001 / 720002 when one is missing; a kind-2 table's 8-bit
// record gets the identity pair, its 16-bit record none), the colour adjustment
// (AdjustColourTable) and the area's duty record (ScaleColourTable), the
// resampling onto the grid, the grid table, pre-table, grid positions and
// plain copy. The element size is the setting's InkElement. conversion and
// mode are not read: the grid and the outputs come from the work record.
// NULL on any failure (a code in the engine error slot where one applies).
SEP_LUT* BuildColourTableData(const RUK_DVN_COLOUR_TABLE* table, int32_t channels,
                              const COLOUR_WORK_RECORD* work, const RUK_DVN_CONVERSION* conversion,
                              const RUK_DVN_HALFTONE* halftone, const RUK_DVN_OPTION* option,
                              const RUK_DVN_SETUP* setup, const RUK_DVN_JOB_SETTING* setting,
                              int32_t mode, int32_t area, const RUK_DVN_INK_SET* inkSet,
                              RUK_MEM_POOL* pool);

}  // namespace vorn::ht::dvn

#endif
