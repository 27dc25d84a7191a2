// The records that the table layer of the colour engine shares: value
// vectors, grid tables and their work records, sampled curve sets, the
// sampled transform table and the stage entry of a transform, with the
// layer's result codes and its one double-to-integer conversion.
#ifndef VORN_HALFTONE_COLOUR_TABLES_TABLE_RECORDS_H
#define VORN_HALFTONE_COLOUR_TABLES_TABLE_RECORDS_H

#include <cstdint>
#include <limits>

namespace vorn::colour {

// ---- Result codes ----------------------------------------------------------------

inline constexpr int32_t kCmmOk = 0;
// A zero denominator in a matrix.
inline constexpr int32_t kCmmErrZeroDenominator = -1200;
// A bad argument, type or space; an empty record handed to a release.
inline constexpr int32_t kCmmErrArgument = -1600;
// Memory of the table layer.
inline constexpr int32_t kCmmErrTableMemory = -1800;

// ---- Numbers ---------------------------------------------------------------------

// Truncation toward zero that saturates at the limits of int32_t, NaN giving
// 0. Profile numbers can push a result out of range (a near-singular matrix,
// a zero row sum), where a plain conversion is undefined.
constexpr int32_t TruncateToI32(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483648.0) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483649.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

// An integer result brought back into int32_t, saturating.
constexpr int32_t SaturateToI32(int64_t v) {
  if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

// numerator / denominator.
struct CMM_RATIONAL {
  int32_t numerator;
  int32_t denominator;
};

// Widths of stored node values and curve entries.
inline constexpr uint32_t kCmmData8 = 0;
inline constexpr uint32_t kCmmData16 = 1;
inline constexpr uint32_t kCmmData32 = 2;

// Element at of stored values of a width (kCmmData32 for any other).
inline int32_t ReadStoredValue(uint32_t dataType, const void* data, int64_t at) {
  switch (dataType) {
    case kCmmData8: return static_cast<const uint8_t*>(data)[at];
    case kCmmData16: return static_cast<const uint16_t*>(data)[at];
    default: return static_cast<const int32_t*>(data)[at];
  }
}

// ---- Value vectors and grid tables -------------------------------------------------

// One evaluation: input and output values with their bit widths.
struct CMM_VALUE_IO {
  int32_t inBits;
  int32_t outBits;
  int32_t* inValues;
  int32_t* outValues;  // may be inValues where a function says so
};

// An n-dimensional colour lookup table. The node with grid indices
// (k0, ..., kn-1) starts at element k0 s0 + ... + kn-1 sn-1 with
// sn-1 = outputChannels and si = si+1 x gridSizes[i+1] (input 0 slowest).
struct CMM_GRID_TABLE {
  uint32_t dataType;       // kCmmData8, kCmmData16 or kCmmData32
  int32_t inputChannels;
  int32_t* gridSizes;      // one count (at least 2) per input
  int32_t valueBits;       // 8-bit values are shifted left by 16 - valueBits
  int32_t outputChannels;
  // 8-bit tables: per input the ascending positions (uint8_t on 0..255) of
  // its grid points, NULL for a uniform grid. A node set of the grid-node
  // placement keeps its positions here in its dataType's width on 0..65535.
  void** gridPositions;
  // The node values; for a node set, the storage block that holds the
  // counts, the pointer array and the positions.
  void* clutData;
};

// The caller's work record of a lookup.
struct CMM_GRID_WORK {
  uint8_t** indexMaps;     // per input 256 cell indices; only for gridPositions
  int32_t* corners;        // 2^n work values
  int32_t* cells;          // n, written by the lookup
  int32_t* fractions;      // n, written by the lookup, 0..65535
  int32_t* cornerOffsets;  // 2^n; bit b of the corner is one step along input b
};

// Sampled one-dimensional curves, one per channel (the data of a curve-set
// step); shaped like CMM_GRID_TABLE.
struct CMM_CURVE_TABLES {
  uint32_t dataType;
  int32_t channels;
  int32_t* pointsPerChannel;
  int32_t valueBits;
  int32_t mode;            // the chain evaluator's curve mode
  void** tables;           // per channel its entries
};

// ---- Sampled tables and stages --------------------------------------------------

inline constexpr int kCmmBlackRamps = 8;
inline constexpr int kCmmBlackRampSteps = 17;

// The table sampled from a step chain.
struct CMM_LUT {
  uint32_t inSpace;
  uint32_t outSpace;
  uint32_t dataType;
  int32_t inputChannels;
  int32_t* gridSizes;      // the first words of dataHandle
  int32_t valueBits;
  int32_t outputChannels;
  // The per-input node-position arrays of the stage's node set, NULL for a
  // uniform grid; the fourth gives one K value per point of the K axis.
  void** blackTable;
  void* clutData;          // directly after gridSizes in dataHandle
  // CMYK to CMYK: outputs at C, M, Y each 0 or 1/16 of full scale (ramp
  // (C x 2 + M) x 2 + Y) and K in 17 steps.
  int32_t blackRamps[kCmmBlackRamps][kCmmBlackRampSteps][4];
  void* dataHandle;        // the one block of gridSizes and clutData, or NULL
};

// One entry of a transform's stage list.
struct CMM_STAGE {
  uint32_t kind;           // 0 a table stage
  CMM_GRID_TABLE grid;     // the stage's node set; empty for a uniform grid
  CMM_LUT lut;
  int32_t maxInkNode[5];   // the darkest node's four outputs and their total
};

// Records of the step chain, its sampler and its grid-node placement.
struct CMM_STEP;
struct CMM_STEP_LIST;
struct CMM_TABLE_SPEC;
struct CMM_NODE_REQUEST;
struct CMM_DIRECT_FORMAT;

}  // namespace vorn::colour

#endif
