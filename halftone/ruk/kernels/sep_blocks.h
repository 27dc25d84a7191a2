// The block role's classification of a run of blocks at once: for each
// 2x2 block (or 2x1 block of the odd last pixel) of two input lines, whether
// it shares one lookup (the four pixels of one class, none marked, the
// three pairs the flat test compares within the model's limit on every
// component) and the sum of its four pixels per component. The vector forms
// give the same values as the block role's per-block test; the walk keeps
// the seed, the noise and the smoothing, which run from block to block.
#ifndef VORN_HALFTONE_RUK_KERNELS_SEP_BLOCKS_H
#define VORN_HALFTONE_RUK_KERNELS_SEP_BLOCKS_H

#include <cstddef>
#include <cstdint>

namespace vorn::ht::sep {

// Blocks of one run.
inline constexpr int kBlockRun = 32;

// What makes a block flat: class 1 is (attr & classMask) == classOne;
// an attribute byte with one of markBits (0: none) never joins a flat
// block; limit is the largest difference of a component that the flat
// test allows.
struct BlockRule {
  int components = 3;  // 1 to 4
  uint8_t classMask = 0;
  uint8_t classOne = 0;
  uint8_t markBits = 0;
  int16_t limit = 0;
};

// The pixels of a run: component c of pixel k of line l at
// comp[l][c][k x step], its attribute byte at attr[l][k x attrStep]
// (attrStep 0: one byte for every pixel).
struct BlockSource {
  const uint8_t* comp[2][4] = {};
  const uint8_t* attr[2] = {};
  ptrdiff_t step = 0;
  ptrdiff_t attrStep = 0;
};

// Per block j of the run: open[j] is 0 when the block is flat, sum[c][j]
// the sum of its four pixels' component c.
struct BlockRun {
  alignas(32) int16_t open[kBlockRun];
  alignas(32) int16_t sum[4][kBlockRun];
};

// Classifies the blocks of `pixels` input pixels per line (at most
// 2 x kBlockRun): block j is pixels 2j and 2j + 1 of both lines, and an odd
// last pixel makes a block of its own column (its right pixels are its left
// ones). Reads only the run's pixels. ClassifyBlocks takes the widest form
// the processor has.
void ClassifyBlocks(const BlockSource& source, int32_t pixels,
                    const BlockRule& rule, BlockRun* run);
// The base machine's form (SSE2), and the AVX2 form (only where the
// processor has AVX2): for tests and benchmarks beside the plain test.
void ClassifyBlocksBase(const BlockSource& source, int32_t pixels,
                        const BlockRule& rule, BlockRun* run);
void ClassifyBlocksWide(const BlockSource& source, int32_t pixels,
                        const BlockRule& rule, BlockRun* run);
bool BlocksWideAvailable();

}  // namespace vorn::ht::sep

#endif
