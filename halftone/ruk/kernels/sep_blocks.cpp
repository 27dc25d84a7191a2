#include "halftone/ruk/kernels/sep_blocks.h"

#include <cstring>

#include "halftone/colour/kernels/wide_rows.h"

#define VORN_BLOCKS_LAMBDA_INLINE __attribute__((always_inline))

namespace vorn::ht::sep {

namespace {

// A run's bytes side by side: component c of line l at px[l][c], the
// attribute bytes at attr[l], two bytes per block (left, right); bytes past
// the run's blocks are 0 up to the next whole vector.
struct Gathered {
  alignas(32) uint8_t px[2][4][2 * kBlockRun];
  alignas(32) uint8_t attr[2][2 * kBlockRun];
};

// The bytes of pixels 0 .. pixels - 1 at `step` from src, into the block
// bytes of dst (each pixel twice in column mode; an odd last pixel twice in
// pair mode).
void GatherLine(uint8_t* dst, const uint8_t* src, ptrdiff_t step, int32_t pixels, bool columns) {
  int32_t filled = 0;
  if (columns) {
    for (int32_t k = 0; k < pixels; ++k) dst[2 * k] = dst[2 * k + 1] = src[k * step];
    filled = 2 * pixels;
  } else if (step == 1) {
    std::memcpy(dst, src, static_cast<size_t>(pixels));
    filled = pixels;
  } else {
    for (int32_t k = 0; k < pixels; ++k) dst[k] = src[k * step];
    filled = pixels;
  }
  if (!columns && (pixels & 1) != 0) dst[filled++] = dst[pixels - 1];
  if (filled < 2 * kBlockRun) std::memset(dst + filled, 0, static_cast<size_t>(2 * kBlockRun - filled));
}

void Gather(const BlockSource& s, int32_t pixels, bool columns, int components, Gathered* g) {
  for (int l = 0; l < 2; ++l) {
    for (int c = 0; c < components; ++c) GatherLine(g->px[l][c], s.comp[l][c], s.step, pixels, columns);
    if (s.attrStep == 0) {
      std::memset(g->attr[l], *s.attr[l], sizeof g->attr[l]);
    } else {
      GatherLine(g->attr[l], s.attr[l], s.attrStep, pixels, columns);
    }
  }
}

int32_t BlocksOf(int32_t pixels, bool columns) { return columns ? pixels : (pixels + 1) / 2; }

}  // namespace

namespace blocks_base {
#define VORN_BLOCKS_WIDE 0
#include "halftone/ruk/kernels/sep_blocks_rows.inc"
#undef VORN_BLOCKS_WIDE
}  // namespace blocks_base

VORN_WIDE_ROWS_BEGIN
namespace blocks_wide {
#define VORN_BLOCKS_WIDE 1
#include "halftone/ruk/kernels/sep_blocks_rows.inc"
#undef VORN_BLOCKS_WIDE
}  // namespace blocks_wide
VORN_WIDE_ROWS_END

bool BlocksWideAvailable() {
  static const bool wide = __builtin_cpu_supports("avx2");
  return wide;
}

void ClassifyBlocksBase(const BlockSource& source, int32_t pixels, bool columns,
                        const BlockRule& rule, BlockRun* run) {
  Gathered g;
  Gather(source, pixels, columns, rule.components, &g);
  blocks_base::ClassifyGathered(g, BlocksOf(pixels, columns), rule, run);
}

void ClassifyBlocksWide(const BlockSource& source, int32_t pixels, bool columns,
                        const BlockRule& rule, BlockRun* run) {
  Gathered g;
  Gather(source, pixels, columns, rule.components, &g);
  blocks_wide::ClassifyGathered(g, BlocksOf(pixels, columns), rule, run);
}

void ClassifyBlocks(const BlockSource& source, int32_t pixels, bool columns,
                    const BlockRule& rule, BlockRun* run) {
  if (BlocksWideAvailable()) {
    ClassifyBlocksWide(source, pixels, columns, rule, run);
  } else {
    ClassifyBlocksBase(source, pixels, columns, rule, run);
  }
}

}  // namespace vorn::ht::sep
