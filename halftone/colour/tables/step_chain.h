// Numerical evaluation of a transform's profile steps, one value vector at a
// time: the step records, their per-run work buffers, the walk through the
// steps with the connection-space adapters between them, and the drivers
// built on it (a neutral-ramp sampler, a pixel converter and a prepared
// evaluation context), with the curve resampler of the transform builder.
//
// Chain values are signed 32-bit fixed-point numbers with 28 fractional bits
// relative to the full scale of a channel's 16-bit code (XYZ 27 bits).
#ifndef VORN_HALFTONE_COLOUR_TABLES_STEP_CHAIN_H
#define VORN_HALFTONE_COLOUR_TABLES_STEP_CHAIN_H

#include <cstdint>

#include "halftone/colour/tables/clut_interp.h"
#include "halftone/colour/tables/param_curves.h"
#include "halftone/colour/tables/pcs_values.h"
#include "halftone/colour/tables/table_records.h"

namespace vorn::colour {

// The fractional bits of a chain value.
inline constexpr int32_t kChainValueBits = 28;

// ---- Step types (the spaces are in pcs_values.h) ----------------------------------

inline constexpr uint32_t kStepMatrix = 0;
inline constexpr uint32_t kStepGrid = 1;
inline constexpr uint32_t kStepCurves = 2;
inline constexpr uint32_t kStepParamCurves = 3;
inline constexpr uint32_t kStepScale = 4;
inline constexpr uint32_t kStepBlackPoint = 5;

// Steps flag: keep a curve's value positive for a negative input.
inline constexpr uint32_t kChainKeepSign = 0x100;

// The largest input count of a grid step.
inline constexpr int32_t kChainMaxGridInputs = 15;

struct CMM_MATRIX_DATA {
  uint32_t rows;                        // output count, 1..3
  uint32_t columns;                     // input count, 1..3
  const CMM_RATIONAL* const* entries;   // rows pointers to columns rationals
  const CMM_RATIONAL* offsets;          // one per row, or NULL
  uint32_t invert;                      // 1: apply the inverse (3 x 3 only)
};

struct CMM_PARAM_CURVE_DATA {
  int32_t channels;
  const CMM_PARAM_CURVE* curves;
};

// One profile step; only the fields of its type are read.
struct CMM_STEP {
  uint32_t type;
  uint32_t inSpace;
  uint32_t outSpace;
  uint32_t version;  // major version of the step's profile, 2 or 4
  CMM_MATRIX_DATA matrix;
  CMM_GRID_TABLE grid;
  CMM_CURVE_TABLES curves;
  CMM_PARAM_CURVE_DATA param;
  CMM_RATIONAL scale[3];
  CMM_BLACK_POINT_STEP blackPoint;
};

struct CMM_STEP_LIST {
  int32_t count;
  const CMM_STEP* steps;
};

// The per-run buffers of one step (zero-filled before preparation).
struct CMM_STEP_WORK {
  int32_t* inValues;
  int32_t* outValues;
  void* vectorStorage;
  double** matrixRows;
  double* matrixOffsets;
  CMM_GRID_WORK grid;
  CMM_CLUT_INDEX clutIndex;  // CMYK grid to Lab or XYZ, built on first use
  int32_t clutIndexBuilt;
  void* typeStorage;
};

// A prepared evaluation kept by a conversion.
struct CMM_CHAIN_CONTEXT {
  int32_t* inChannels;
  int32_t* outChannels;
  int32_t* scratch;
  CMM_STEP_WORK* work;
  void* inChannelsStorage;
  void* outChannelsStorage;
  void* scratchStorage;
  void* workStorage;
};

// The pixel layout of CmmConvertThroughChain: bits 0..8 one byte per sample,
// 9..16 one 16-bit word; strides in samples from pixel to pixel.
struct CMM_DIRECT_FORMAT {
  int32_t inBits;
  int32_t outBits;
  int32_t inStride;
  int32_t outStride;
};

// How a vector runs through the steps.
struct CMM_CHAIN_RUN {
  uint32_t flags;        // handed to the steps (kChainKeepSign)
  int32_t greyAdapters;  // 0: skip the grey reduction and expansion
  int32_t passFirst;     // 1: a curve set at index 0 passes its values
  int32_t passLast;      // 1: a curve set at the last index passes its values
};

int32_t CmmSpaceChannels(uint32_t space);
// The fractional bits of a matrix step's results (its inputs have
// kChainValueBits): 27 into XYZ from RGB, 29 into RGB from XYZ.
int32_t CmmMatrixStepOutBits(const CMM_STEP& step);
int32_t CmmStepChannels(const CMM_STEP_LIST* list, int32_t index, int32_t* inChannels, int32_t* outChannels);

// 0, kCmmErrTableMemory (the work is then released), kCmmErrArgument for an
// empty list, a step without its records, a grid step of more inputs than
// kChainMaxGridInputs or one whose inputs do not match its space.
int32_t CmmPrepareStepWork(const CMM_STEP_LIST* list, CMM_STEP_WORK* work);
int32_t CmmReleaseStepWork(const CMM_STEP_LIST* list, CMM_STEP_WORK* work);

// Runs in (the first step's input channels) through the prepared steps; the
// result is the last work's outValues. 0.
int32_t CmmRunChain(const CMM_STEP_LIST* list, CMM_STEP_WORK* work, const int32_t* in, const CMM_CHAIN_RUN& run);

// CmmRunChain's three parts for step i, in this order: the step's input
// values (from in for step 0, else from the step before through the
// connection-space adapter; then the grey reduction), its evaluation into
// its outValues, and the grey expansion of those.
void CmmChainStepInput(const CMM_STEP_LIST* list, CMM_STEP_WORK* work, int32_t i, const int32_t* in,
                       const CMM_CHAIN_RUN& run);
void CmmChainStepEval(const CMM_STEP_LIST* list, CMM_STEP_WORK* work, int32_t i, const CMM_CHAIN_RUN& run);
void CmmChainStepOutput(const CMM_STEP_LIST* list, CMM_STEP_WORK* work, int32_t i, const CMM_CHAIN_RUN& run);

// A curve or parametric-curve step (not passing its values): the channels
// its evaluation writes, and what it writes into channel k for the input
// value x, under the run flags. Every other channel is left as it is.
int32_t CmmCurveStepChannels(const CMM_STEP& step);
int32_t CmmCurveStepValue(const CMM_STEP& step, int32_t k, int32_t x, uint32_t flags);
// Whether a step's output channel may depend on more than the same input
// channel: any step but a curve step, and a curve step whose grey reduction
// runs first.
bool CmmStepMixesInputs(const CMM_STEP& step, const CMM_CHAIN_RUN& run);

// How CmmConvertThroughChain runs the steps: the grey adapters on, no sign
// rule, no step passing its values.
inline constexpr CMM_CHAIN_RUN kDirectChainRun{0, 1, 0, 0};

// A sample of `bits` (0..16) as a chain value, and a chain value as a
// sample of `bits`: rounded, clamped to 0 and the top of one byte (up to 8
// bits) or word.
inline int32_t CmmChainInputValue(uint32_t sample, int32_t bits) {
  const int64_t v = int64_t{sample} << (kChainValueBits - bits);
  return v > 2147483647 ? 2147483647 : static_cast<int32_t>(v);
}
inline uint32_t CmmChainOutputSample(int32_t value, int32_t bits) {
  const int32_t shift = kChainValueBits - bits;
  const int64_t max = bits <= 8 ? 255 : 65535;
  const int64_t v = (int64_t{value} + (int64_t{1} << (shift - 1))) >> shift;
  return static_cast<uint32_t>(v < 0 ? 0 : (v > max ? max : v));
}

// The neutral ramp R = G = B = i / (n - 1) on n samples into m tables of 16-bit
// codes (at most 65535, not floored). 0, kCmmErrArgument for n below 2.
int32_t CmmSampleChainRamp(const CMM_STEP_LIST* list, CMM_STEP_WORK* work, int32_t n, int32_t m, int32_t** tables);

// 0, kCmmErrTableMemory, or -2200 for bits outside 0..16 (nothing written).
int32_t CmmConvertThroughChain(const CMM_STEP_LIST* list, const CMM_DIRECT_FORMAT* format, int32_t count,
                               const void* source, void* destination);

int32_t CmmOpenChainContext(const CMM_STEP_LIST* list, CMM_CHAIN_CONTEXT* context);
int32_t CmmCloseChainContext(const CMM_STEP_LIST* list, CMM_CHAIN_CONTEXT* context);

// Sample i of n of a curve of c entries (mode 1: the entries span n samples
// plus one step), as a 16-bit value.
int32_t CmmResampleCurve(int32_t c, const int32_t* table, int32_t n, int32_t i, int32_t mode);

inline constexpr int32_t kCmmErrBitDepth = -2200;

}  // namespace vorn::colour

#endif
