// A stage list prepared once for converting many lines of one pixel layout,
// with the same results as CmmConvertThroughChain: a first curve step is
// looked up per input sample, each channel's value evaluated the first time
// its sample comes; the output samples of a last parametric-curve step are
// found from code tables filled on first use; a pixel equal to the one
// before it takes that pixel's output. The steps between (matrices, grids,
// the connection-space adapters) run as they do in the chain, on working
// records taken for each run as the chain takes them.
#ifndef VORN_HALFTONE_COLOUR_TABLES_DIRECT_CHAIN_H
#define VORN_HALFTONE_COLOUR_TABLES_DIRECT_CHAIN_H

#include <cstdint>

#include "halftone/colour/tables/step_chain.h"

namespace vorn::colour {

// ---- Code tables of a last parametric-curve step ---------------------------------

// Inputs from 0 to kCurveCodeTop (x = 1 and above) fall into ranges of
// 2^kCurveCodeRangeBits values.
inline constexpr int32_t kCurveCodeTop = (1 << kChainValueBits) - 1;
inline constexpr int32_t kCurveCodeRangeBits = 16;
inline constexpr int32_t kCurveCodeRanges = (kCurveCodeTop >> kCurveCodeRangeBits) + 1;
// Output samples of up to 8 bits.
inline constexpr int32_t kCurveCodeMaxBits = 8;

// The output samples of channel `channel` of a parametric-curve step for
// non-negative inputs, on a curve that rises on each side of its branch
// point (ParamCurveRises): per range the sample at its first input (with the
// branch the range lies on in bit 12), and per branch the first input of
// each sample, INT32_MAX where not found yet. A range is filled the first
// time an input falls into it; a range that holds the branch point is
// evaluated input by input, as is any negative input.
struct CMM_CURVE_CODES {
  const CMM_STEP* step;
  int32_t channel;
  uint32_t flags;
  int32_t outBits;
  int32_t branchAt;  // the first input of the second branch
  uint16_t ranges[kCurveCodeRanges];
  int32_t firsts[2][(1 << kCurveCodeMaxBits) + 2];
};

// Whether channel `channel` of the step (a parametric-curve step) can have
// code tables for output samples of outBits.
bool CmmCurveCodesFit(const CMM_STEP& step, int32_t channel, int32_t outBits);
// Empty tables for such a channel: nothing is evaluated yet.
void CmmInitCurveCodes(CMM_CURVE_CODES* codes, const CMM_STEP* step, int32_t channel, uint32_t flags,
                       int32_t outBits);
// CmmChainOutputSample(CmmCurveStepValue(step, channel, x, flags), outBits),
// filling the tables as it goes.
uint32_t CmmCurveCode(CMM_CURVE_CODES* codes, int32_t x);

// ---- The prepared chain ----------------------------------------------------------

struct CMM_DIRECT_CHAIN;

// The longest list that may run on three local values; longer lists take
// the step records.
inline constexpr int32_t kDirectMaxSteps = 8;

// A chain over the list (which must outlive it) for the format; its tables
// are taken here. 0; kCmmErrArgument for an empty list, kCmmErrBitDepth for
// bits outside 0..16, kCmmErrTableMemory.
int32_t CmmOpenDirectChain(const CMM_STEP_LIST* list, const CMM_DIRECT_FORMAT* format, CMM_DIRECT_CHAIN** chain);
// count pixels of the format, as CmmConvertThroughChain converts them; the
// destination must not overlap the source. 0; kCmmErrArgument for a NULL
// argument or a list CmmPrepareStepWork refuses, kCmmErrTableMemory.
int32_t CmmRunDirectChain(CMM_DIRECT_CHAIN* chain, int32_t count, const void* source, void* destination);
// NULL is ignored.
void CmmCloseDirectChain(CMM_DIRECT_CHAIN* chain);

}  // namespace vorn::colour

#endif
