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

// A colour table's chunk as read for one area, before it is resampled.
struct SEP_LUT_SOURCE {
  int32_t elementSize;  // 1: narrow holds the chunk, 2: wide
  int32_t chunkKind;    // the colour table's kind
  LUT_GRID_RECORD narrow;
  LUT_GRID_RECORD16 wide;
};

// The number of inputs of the source record's chunk (0 for NULL).
int32_t SourceDimension(const SEP_LUT_SOURCE* source);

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
