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
// the sum of its four pixels' component c, cls[j] the class of its top left
// pixel (0 or 1).
struct BlockRun {
  alignas(32) int16_t open[kBlockRun];
  alignas(32) int16_t sum[4][kBlockRun];
  alignas(32) int16_t cls[kBlockRun];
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

// A rounding taken from the seed: (seed >> shift) & mask.
struct RoundBits {
  uint8_t shift = 0;
  uint8_t mask = 0;
  constexpr uint32_t Of(uint32_t seed) const { return (seed >> shift) & mask; }
};

// The steps of the block role for 8-bit components and samples without
// hooks or direct inks, as data: the model's node grid (nodeBits index bits
// per axis, the first component highest), its lookups' point counts (1, 2
// or 4) and roundings, its smoothing limits, the node words, the ink count,
// the input map and each class's node data. The shapes are those of the
// two colour models: three components with lookups of two (shared) and
// one (per pixel) points, or four with four and two.
struct BlockLookup {
  int components = 3;
  int nodeBits = 6;
  int sharedPoints = 2;
  int pixelPoints = 1;
  RoundBits sharedRound, pixelRound, averageRound, smoothRound;
  uint8_t smoothLimit[4] = {};
  int words = 1;  // 1 to 4
  int inks = 4;   // 1 to 16
  const uint32_t* map = nullptr;
  const uint32_t* nodes[2] = {};
};

// What runs from block to block: the seed, the last fresh noise byte, and
// the smoothing history (whether live, the previous shared step's class,
// top left pixel and values: ink 4w + q at bits 16q of word w).
struct BlockChain {
  uint32_t seed = 0;
  uint32_t fresh = 0;
  bool live = false;
  uint32_t prevClass = 0;
  uint32_t prev[4] = {};
  uint64_t prevWords[4] = {};
};

// The output: two lines of each ink, the two attribute lines (both or
// neither written) and the line width in samples.
struct BlockLines {
  uint8_t* ink[16][2] = {};
  uint8_t* attr[2] = {};
  int32_t lineWidth = 0;
};

// The block role's steps at scale 1 over `pixels` input pixels per line
// from source, the first step at output sample x: the same samples and
// attribute bytes as the role's walk, the chain carried on. ConvertBlocks
// takes the widest form the processor has; Base and Wide as above.
void ConvertBlocks(const BlockSource& source, int32_t pixels, int32_t x, const BlockRule& rule,
                   const BlockLookup& lookup, BlockChain* chain, const BlockLines& out);
void ConvertBlocksBase(const BlockSource& source, int32_t pixels, int32_t x,
                       const BlockRule& rule, const BlockLookup& lookup, BlockChain* chain,
                       const BlockLines& out);
void ConvertBlocksWide(const BlockSource& source, int32_t pixels, int32_t x,
                       const BlockRule& rule, const BlockLookup& lookup, BlockChain* chain,
                       const BlockLines& out);

}  // namespace vorn::ht::sep

#endif
