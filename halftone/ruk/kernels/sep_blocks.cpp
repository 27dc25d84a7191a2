#include "halftone/ruk/kernels/sep_blocks.h"

#include <emmintrin.h>
#include <immintrin.h>
#include <tmmintrin.h>

#include <cstring>

namespace vorn::ht::sep {

namespace {

// A run's bytes side by side: component c of line l at px[l][c], the
// attribute bytes at attr[l], two bytes per block (left, right); bytes past
// the run's blocks are 0 up to the next whole vector.
struct Gathered {
  alignas(32) uint8_t px[2][4][2 * kBlockRun];
  alignas(32) uint8_t attr[2][2 * kBlockRun];
};

// Byte 0 of each of 16 pixels of four bytes from src; reads src[0] ..
// src[60] only (the last load starts three bytes early and drops them).
__m128i SixteenOfFour(const uint8_t* src) {
  const __m128i low = _mm_set1_epi32(0xFF);
  const auto load = [](const uint8_t* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); };
  const __m128i a = _mm_and_si128(load(src), low);
  const __m128i b = _mm_and_si128(load(src + 16), low);
  const __m128i c = _mm_and_si128(load(src + 32), low);
  const __m128i d = _mm_and_si128(_mm_srli_si128(load(src + 45), 3), low);
  return _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d));
}

// Byte 0 of each of the first pixels of three bytes from src, 16 at a time
// while 16 remain; reads src[0] .. src[45] of each 16 only (the last load
// starts two bytes early and drops them). The count gathered.
[[gnu::target("ssse3")]] int32_t SixteensOfThree(uint8_t* dst, const uint8_t* src, int32_t pixels) {
  const __m128i first = _mm_setr_epi8(0, 3, 6, 9, 12, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m128i second = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, 2, 5, 8, 11, 14, -1, -1, -1, -1, -1);
  const __m128i third = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 3, 6, 9, 12, 15);
  const auto load = [](const uint8_t* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); };
  int32_t k = 0;
  for (; k + 16 <= pixels; k += 16) {
    const uint8_t* at = src + 3 * k;
    const __m128i v = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(load(at), first), _mm_shuffle_epi8(load(at + 16), second)),
                                   _mm_shuffle_epi8(load(at + 30), third));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + k), v);
  }
  return k;
}

bool HasSsse3() {
  static const bool has = __builtin_cpu_supports("ssse3");
  return has;
}

// The bytes of pixels 0 .. pixels - 1 at `step` from src, into the block
// bytes of dst (an odd last pixel twice). Pixels of four bytes (interleaved
// lines) go 16 at a time, and so do pixels of three bytes (RGB lines) where
// the processor has SSSE3.
void GatherLine(uint8_t* dst, const uint8_t* src, ptrdiff_t step, int32_t pixels) {
  int32_t k = 0;
  if (step == 1) {
    std::memcpy(dst, src, static_cast<size_t>(pixels));
    k = pixels;
  } else if (step == 4) {
    for (; k + 16 <= pixels; k += 16) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + k), SixteenOfFour(src + 4 * k));
    }
  } else if (step == 3 && HasSsse3()) {
    k = SixteensOfThree(dst, src, pixels);
  }
  for (; k < pixels; ++k) dst[k] = src[k * step];
  int32_t filled = pixels;
  if ((pixels & 1) != 0) dst[filled++] = dst[pixels - 1];
  if (filled < 2 * kBlockRun) std::memset(dst + filled, 0, static_cast<size_t>(2 * kBlockRun - filled));
}

void Gather(const BlockSource& s, int32_t pixels, int components, Gathered* g) {
  for (int l = 0; l < 2; ++l) {
    for (int c = 0; c < components; ++c) GatherLine(g->px[l][c], s.comp[l][c], s.step, pixels);
    if (s.attrStep == 0) {
      std::memset(g->attr[l], *s.attr[l], sizeof g->attr[l]);
    } else {
      GatherLine(g->attr[l], s.attr[l], s.attrStep, pixels);
    }
  }
}

int32_t BlocksOf(int32_t pixels) { return (pixels + 1) / 2; }

}  // namespace

namespace blocks_base {
#define VORN_BLOCKS_WIDE 0
#include "halftone/ruk/kernels/sep_blocks_rows.inc"
#include "halftone/ruk/kernels/sep_blocks_steps.inc"
#undef VORN_BLOCKS_WIDE
}  // namespace blocks_base

namespace blocks_wide {
#define VORN_BLOCKS_WIDE 1
#include "halftone/ruk/kernels/sep_blocks_rows.inc"
#include "halftone/ruk/kernels/sep_blocks_steps.inc"
#undef VORN_BLOCKS_WIDE
}  // namespace blocks_wide

bool BlocksWideAvailable() {
  static const bool wide = __builtin_cpu_supports("avx2");
  return wide;
}

void ClassifyBlocksBase(const BlockSource& source, int32_t pixels,
                        const BlockRule& rule, BlockRun* run) {
  Gathered g;
  Gather(source, pixels, rule.components, &g);
  blocks_base::ClassifyGathered(g, BlocksOf(pixels), rule, run);
}

void ClassifyBlocksWide(const BlockSource& source, int32_t pixels,
                        const BlockRule& rule, BlockRun* run) {
  Gathered g;
  Gather(source, pixels, rule.components, &g);
  blocks_wide::ClassifyGathered(g, BlocksOf(pixels), rule, run);
}

void ClassifyBlocks(const BlockSource& source, int32_t pixels,
                    const BlockRule& rule, BlockRun* run) {
  if (BlocksWideAvailable()) {
    ClassifyBlocksWide(source, pixels, rule, run);
  } else {
    ClassifyBlocksBase(source, pixels, rule, run);
  }
}

void ConvertBlocksBase(const BlockSource& source, int32_t pixels, int32_t x,
                       const BlockRule& rule, const BlockLookup& lookup, BlockChain* chain,
                       const BlockLines& out) {
  blocks_base::ConvertBlocksIn(source, pixels, x, rule, lookup, chain, out);
}

void ConvertBlocksWide(const BlockSource& source, int32_t pixels, int32_t x,
                       const BlockRule& rule, const BlockLookup& lookup, BlockChain* chain,
                       const BlockLines& out) {
  blocks_wide::ConvertBlocksIn(source, pixels, x, rule, lookup, chain, out);
}

void ConvertBlocks(const BlockSource& source, int32_t pixels, int32_t x, const BlockRule& rule,
                   const BlockLookup& lookup, BlockChain* chain, const BlockLines& out) {
  if (BlocksWideAvailable()) {
    ConvertBlocksWide(source, pixels, x, rule, lookup, chain, out);
  } else {
    ConvertBlocksBase(source, pixels, x, rule, lookup, chain, out);
  }
}

}  // namespace vorn::ht::sep
