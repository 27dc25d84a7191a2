// Sampling a profile-step chain into the colour table that the pixel kernels
// interpolate: on a uniform grid or on a placed node set, with the variants
// of the transform builder (gamut-difference table, Lab grid over an XYZ
// chain, Lab output of an XYZ chain, black ramps of CMYK links, grey
// balancing of RGB links).
#ifndef VORN_HALFTONE_COLOUR_TABLES_LUT_SAMPLING_H
#define VORN_HALFTONE_COLOUR_TABLES_LUT_SAMPLING_H

#include <cstdint>

#include "halftone/colour/tables/step_chain.h"
#include "halftone/colour/tables/table_records.h"

namespace vorn::colour {

inline constexpr uint32_t kTableUniform = 0;
inline constexpr uint32_t kTableNodeSet = 1;

// The most node positions per input of a node set.
inline constexpr int32_t kTableMaxNodePositions = 33;

// Sampling flags.
inline constexpr uint32_t kSampleBlackRamps = 0x1;
inline constexpr uint32_t kSampleBalanceGrey = 0x8;
inline constexpr uint32_t kSampleGamutDifference = 0x100;
inline constexpr uint32_t kSamplePassFirstCurves = 0x200;
inline constexpr uint32_t kSamplePassLastCurves = 0x400;
inline constexpr uint32_t kSampleLabOutput = 0x1000000;
inline constexpr uint32_t kSampleLabGrid = 0x2000000;
inline constexpr uint32_t kSampleXyzResultToLab = 0x4000000;

struct CMM_TABLE_SPEC {
  uint32_t kind;                  // kTableUniform or kTableNodeSet
  uint32_t dataType;              // kCmmData32
  uint32_t valueBits;             // bits of the stored values, 1..28
  const int32_t* gridSizes;       // uniform: nodes per input of the first step
  const CMM_GRID_TABLE* nodeSet;  // node set: positions per input on 2^valueBits
};

// Evaluates the chain at every node into table (its sampled fields, its
// black ramps and its data block). 0; kCmmErrTableMemory, nothing kept;
// kCmmErrArgument for another kind or dataType, a grid of fewer than 2 nodes
// on an input, more than kTableMaxNodePositions positions per input, a node
// set whose inputs differ from the chain's, or a difference table over a
// chain without three outputs.
int32_t CmmSampleTable(const CMM_TABLE_SPEC* spec, const CMM_STEP_LIST* list, uint32_t flags, CMM_LUT* table,
                       int32_t pcsStep);

}  // namespace vorn::colour

#endif
