// The pixel kernels of colour-table stages and their dispatch: goldens
// worked out by hand, the edge cases of the row frame, and every member
// against the plain model on random tables, curves and rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "halftone/colour/kernels/kernel_dispatch.h"
#include "halftone/colour/kernels/kernel_frame.h"
#include "tests/colour/pixel_kernel_model.h"
#include "tools/fixtures/kernel_stage.h"

namespace vorn::colour {
namespace {

using fixtures::KernelStage;
using fixtures::MakeKernelStage;
using fixtures::MakeToneTables;

// A 2 x 2 x 2 table of outputs values per node: node (1, 1, 1) is top, the
// others 0.
std::unique_ptr<KernelStage> CornerTable(uint32_t layout, int32_t inBits, int32_t outBits, int32_t outputs,
                                         int32_t top = 65535) {
  std::vector<int32_t> clut(8 * outputs, 0);
  for (int32_t j = 0; j < outputs; ++j) clut[7 * outputs + j] = top;
  return MakeKernelStage(layout, inBits, outBits, {2, 2, 2}, outputs, clut);
}

// A table whose every node holds value.
std::unique_ptr<KernelStage> FlatTable(uint32_t layout, int32_t inBits, int32_t outBits, int32_t outputs,
                                       int32_t value) {
  return MakeKernelStage(layout, inBits, outBits, {2, 2, 2}, outputs, std::vector<int32_t>(8 * outputs, value));
}

template <class T>
std::vector<T> Pixels(int32_t width, std::initializer_list<T> pixel) {
  std::vector<T> row;
  for (int32_t p = 0; p < width; ++p) row.insert(row.end(), pixel);
  return row;
}

TEST(PixelKernelTest, NoiseOfANewConversionRunsAsWorkedOut) {
  const uint32_t want[10] = {0, 128, 0, 128, 0, 128, 0, 130, 26, 214};
  uint32_t state = 0;
  for (uint32_t i = 0; i < 10; ++i) {
    EXPECT_EQ(kernels::UnsignedNoise(kernels::NextNoiseWord(state, 0, i)), static_cast<int32_t>(want[i])) << i;
  }
  uint32_t s = 0;
  kernels::NextNoiseWord(s, 0, 0);
  EXPECT_EQ(s, 1u);
  kernels::NextNoiseWord(s, 0, 1);
  EXPECT_EQ(s, 14u);
  kernels::NextNoiseWord(s, 0, 2);
  EXPECT_EQ(s, 183u);
}

// 128 lies 128/255 of the way to the second node (entry 129): node 1 for
// the noise bytes of 127 and more.
TEST(PixelKernelTest, NearestNodeGoldenOnACornerTable) {
  auto k = CornerTable(kLayoutNearest, 8, 16, 1);
  k->conv.format.width = 10;
  std::vector<uint8_t> src = Pixels<uint8_t>(10, {128, 128, 128});
  std::vector<uint16_t> dst(10, 7);
  ASSERT_EQ(DispatchKernel(&k->conv, src.data(), dst.data()), 0);
  EXPECT_EQ(dst, (std::vector<uint16_t>{0, 65535, 0, 65535, 0, 65535, 0, 65535, 0, 65535}));
  EXPECT_NE(k->conv.noiseState, 0u);
}

TEST(PixelKernelTest, TetrahedralGoldensOnACornerTable) {
  auto k8 = CornerTable(kLayoutTetrahedral, 8, 16, 1);
  uint8_t in8[3] = {200, 100, 50};
  uint16_t out16 = 0;
  ASSERT_EQ(DispatchKernel(&k8->conv, in8, &out16), 0);
  EXPECT_EQ(out16, 12850);
  auto b8 = CornerTable(kLayoutTetrahedral, 8, 8, 1);
  uint8_t out8 = 0;
  ASSERT_EQ(DispatchKernel(&b8->conv, in8, &out8), 0);
  EXPECT_EQ(out8, 50);
  auto k16 = CornerTable(kLayoutTetrahedral, 16, 16, 1);
  uint16_t in16[3] = {40000, 20000, 10000};
  ASSERT_EQ(DispatchKernel(&k16->conv, in16, &out16), 0);
  EXPECT_EQ(out16, 10000);
}

// 17 nodes along the first input (node a holds a), 2 along the others. The
// table builder puts node k at byte 16 k (the last at 255), so a byte a
// fraction f past node j has the entry 256 j + round(256 f): with a noise
// byte d added and shifted down by 8 it takes node j + 1 exactly when
// round(256 f) + d reaches 256, and node j for every other d. A value on a
// node, white on the last one included, keeps its node whatever the noise;
// a value between two nodes reaches only those two, the upper one for
// round(256 f) of the 256 noise bytes. A 16-bit sample v x 257 (upper byte
// v) gives the same nodes.
TEST(PixelKernelTest, SeventeenNodesKeepANodeAndSpreadACellOverItsTwo) {
  std::vector<int32_t> clut(17 * 2 * 2);
  for (int32_t a = 0; a < 17; ++a) {
    for (int32_t r = 0; r < 4; ++r) clut[a * 4 + r] = a;
  }
  const struct {
    uint8_t value;
    int32_t node;   // the node at or below the value
    int32_t share;  // round(256 f)
  } cases[] = {
      {255, 16, 0},    // white, on the last node
      {0, 0, 0},       // on the first
      {160, 10, 0},    // on node 10
      {8, 0, 128},     // 8/16 of the way to node 1
      {95, 5, 240},    // 15/16 of the way to node 6
      {228, 14, 64},   // 4/16 of the way to node 15
      {250, 15, 171},  // 10/15 of the last cell (240 to 255): 170.7
  };
  // The noise bytes of a first row; every byte occurs in it.
  const int32_t width = 4096;
  std::vector<int32_t> noise(width);
  std::vector<bool> seen(256, false);
  uint32_t state = 0;
  for (int32_t i = 0; i < width; ++i) {
    noise[i] = kernels::UnsignedNoise(kernels::NextNoiseWord(state, 0, static_cast<uint32_t>(i)));
    seen[noise[i]] = true;
  }
  ASSERT_EQ(std::count(seen.begin(), seen.end(), true), 256);
  for (int32_t bits : {8, 16}) {
    for (const auto& c : cases) {
      auto k = MakeKernelStage(kLayoutNearest, bits, 16, {17, 2, 2}, 1, clut);
      k->conv.format.width = width;
      std::vector<uint16_t> dst(width, 9999);
      // The other inputs on their first and their last node.
      if (bits == 8) {
        std::vector<uint8_t> src = Pixels<uint8_t>(width, {c.value, 0, 255});
        ASSERT_EQ(DispatchKernel(&k->conv, src.data(), dst.data()), 0);
      } else {
        std::vector<uint16_t> src = Pixels<uint16_t>(width, {static_cast<uint16_t>(c.value * 257), 0, 65535});
        ASSERT_EQ(DispatchKernel(&k->conv, src.data(), dst.data()), 0);
      }
      int32_t upper = 0;
      for (int32_t i = 0; i < width; ++i) {
        const int32_t want = c.node + (c.share + noise[i] >= 256 ? 1 : 0);
        ASSERT_EQ(dst[i], want) << bits << "-bit " << int{c.value} << " pixel " << i << " noise " << noise[i];
        upper += want - c.node;
      }
      // The upper node's share of the row follows the fraction.
      EXPECT_NEAR(upper, width * c.share / 256.0, width / 32.0) << bits << "-bit " << int{c.value};
    }
  }
}

// A 16-bit sample is looked up by its upper byte.
TEST(PixelKernelTest, SixteenBitNearestReadsTheUpperByte) {
  std::vector<int32_t> clut(256 * 4);
  for (int32_t n = 0; n < 256 * 4; ++n) clut[n] = n * 61;
  const int32_t width = 64;
  std::vector<uint16_t> results[2];
  const uint16_t samples[2] = {0x12FF, 0x1200};
  for (int t = 0; t < 2; ++t) {
    auto k = MakeKernelStage(kLayoutNearest, 16, 16, {256, 2, 2}, 1, clut);
    k->conv.format.width = width;
    std::vector<uint16_t> src = Pixels<uint16_t>(width, {samples[t], 0x8000, 0x4000});
    results[t].resize(width);
    ASSERT_EQ(DispatchKernel(&k->conv, src.data(), results[t].data()), 0);
  }
  EXPECT_EQ(results[0], results[1]);
}

// Node values out of range, on a table of equal nodes (so the noise does
// not matter).
TEST(PixelKernelTest, NearestNodeValuesAreClampedAndRounded) {
  struct Case {
    int32_t node;
    int32_t outBits;
    int32_t want;
  };
  const Case cases[] = {{-5, 16, 0},     {-5, 8, 0},         {70000, 16, 65535}, {70000, 8, 255}, {65407, 8, 255},
                        {65151, 8, 254}, {65150, 16, 65150}, {127, 8, 0},        {128, 8, 1}};
  for (const Case& c : cases) {
    auto k = FlatTable(kLayoutNearest, 8, c.outBits, 1, c.node);
    k->conv.format.width = 3;
    std::vector<uint8_t> src = {1, 2, 3, 200, 100, 50, 255, 255, 255};
    std::vector<uint16_t> dst16(3);
    std::vector<uint8_t> dst8(3);
    void* dst = c.outBits == 16 ? static_cast<void*>(dst16.data()) : dst8.data();
    ASSERT_EQ(DispatchKernel(&k->conv, src.data(), dst), 0);
    for (int p = 0; p < 3; ++p) {
      EXPECT_EQ(c.outBits == 16 ? dst16[p] : dst8[p], c.want) << c.node << " " << c.outBits;
    }
  }
}

// Width 0 writes nothing and keeps the noise; a flag whose curve set is
// NULL acts as clear.
TEST(PixelKernelTest, EmptyRowsAndMissingCurveSets) {
  for (uint32_t layout : {kLayoutNearest, kLayoutTetrahedral}) {
    for (uint32_t flags : {0u, kConvDithered}) {
      auto k = CornerTable(layout, 8, 8, 3);
      k->conv.format.width = 0;
      k->conv.flags = flags;
      k->conv.noiseState = 12345;
      uint8_t src[3] = {10, 20, 30};
      uint8_t dst[3] = {9, 9, 9};
      ASSERT_EQ(DispatchKernel(&k->conv, src, dst), 0);
      EXPECT_EQ(dst[0], 9);
      EXPECT_EQ(dst[2], 9);
      EXPECT_EQ(k->conv.noiseState, 12345u);
    }
    auto plain = CornerTable(layout, 8, 16, 3);
    auto flagged = CornerTable(layout, 8, 16, 3);
    plain->conv.format.width = flagged->conv.format.width = 40;
    flagged->conv.flags = kConvInputTones | kConvOutputTones;
    std::vector<uint8_t> src(120);
    for (size_t n = 0; n < src.size(); ++n) src[n] = static_cast<uint8_t>(n * 37);
    std::vector<uint16_t> a(120), b(120);
    ASSERT_EQ(DispatchKernel(&plain->conv, src.data(), a.data()), 0);
    ASSERT_EQ(DispatchKernel(&flagged->conv, src.data(), b.data()), 0);
    EXPECT_EQ(a, b) << layout;
  }
}

// Zero fractions give the first node, full samples the last, equal
// fractions the blend of corners 0 and 7.
TEST(PixelKernelTest, TetrahedralCellEnds) {
  std::vector<int32_t> clut(3 * 3 * 3 * 3);
  for (size_t n = 0; n < clut.size(); ++n) clut[n] = static_cast<int32_t>((n * 7919) % 65536);
  for (int32_t bits : {8, 16}) {
    auto k = MakeKernelStage(kLayoutTetrahedral, bits, 16, {3, 3, 3}, 3, clut);
    const int32_t top = bits == 8 ? 255 : 65535;
    struct Case {
      int32_t in[3];
      int32_t node[3];
    };
    // 0 and top are the first and the last grid node of every input.
    const Case ends[] = {{{0, 0, 0}, {0, 0, 0}}, {{top, top, top}, {2, 2, 2}}, {{0, top, 0}, {0, 2, 0}}};
    for (const Case& c : ends) {
      uint16_t out[3];
      if (bits == 8) {
        uint8_t in[3] = {uint8_t(c.in[0]), uint8_t(c.in[1]), uint8_t(c.in[2])};
        ASSERT_EQ(DispatchKernel(&k->conv, in, out), 0);
      } else {
        uint16_t in[3] = {uint16_t(c.in[0]), uint16_t(c.in[1]), uint16_t(c.in[2])};
        ASSERT_EQ(DispatchKernel(&k->conv, in, out), 0);
      }
      const int32_t node = ((c.node[0] * 3 + c.node[1]) * 3 + c.node[2]) * 3;
      for (int j = 0; j < 3; ++j) EXPECT_EQ(out[j], clut[node + j]) << bits;
    }
  }
  // Equal fractions f = 100 of 255 in cell (0, 0, 0): (155 c0 + 100 c7 + 128) / 255.
  auto k = CornerTable(kLayoutTetrahedral, 8, 16, 1, 51000);
  k->clut[0] = 1000;
  uint8_t in[3] = {100, 100, 100};
  uint16_t out = 0;
  ASSERT_EQ(DispatchKernel(&k->conv, in, &out), 0);
  EXPECT_EQ(out, (155 * 1000 + 100 * 51000 + 128) / 255);
}

// Rounded 8-bit output: Lab of version 4 truncates; grey binarises.
TEST(PixelKernelTest, TetrahedralRoundingTruncationAndBinarisation) {
  // Value 0x1280 on every node: rounds to 0x13, truncates to 0x12.
  struct Case {
    int32_t outFormat;
    uint32_t version;
    uint8_t want;
  };
  for (const Case& c : {Case{kPixelLab, 4, 0x12}, Case{kPixelLab, 2, 0x13}, Case{kPixelRgb, 4, 0x13}}) {
    auto k = FlatTable(kLayoutTetrahedral, 8, 8, 3, 0x1280);
    k->conv.format.outFormat = c.outFormat;
    k->conv.profileVersion = c.version;
    uint8_t in[3] = {10, 200, 30};
    uint8_t out[3] = {};
    ASSERT_EQ(DispatchKernel(&k->conv, in, out), 0);
    EXPECT_EQ(out[0], c.want) << c.outFormat << " " << c.version;
    EXPECT_EQ(out[2], c.want);
  }
  struct Grey {
    int32_t value;  // on the 16-bit scale: 127 or 128 after rounding
    int32_t threshold;
    uint32_t flags;
    uint8_t want;
  };
  const Grey greys[] = {{127 * 256, 127, kConvGreyThreshold, 0},
                        {128 * 256, 127, kConvGreyThreshold, 255},
                        {127 * 256, -1, kConvGreyThreshold, 127},
                        {128 * 256, 127, 0, 128},
                        {128 * 256 + 127, 127, kConvGreyThreshold | kConvDithered, 128}};
  for (const Grey& g : greys) {
    auto k = FlatTable(kLayoutTetrahedral, 16, 8, 1, g.value);
    k->conv.greyThreshold = g.threshold;
    k->conv.flags = g.flags;
    uint16_t in[3] = {100, 40000, 65535};
    uint8_t out = 0;
    ASSERT_EQ(DispatchKernel(&k->conv, in, &out), 0);
    if (g.flags & kConvDithered) {
      // Dithered output is never binarised: 128 x 256 + 127 + noise lies
      // in 127..128.
      EXPECT_TRUE(out == 127 || out == 128) << int(out);
    } else {
      EXPECT_EQ(out, g.want) << g.value << " " << g.threshold;
    }
  }
}

// Dithered 8-bit output of half a step: the three-output members give 1
// exactly where lineCounter + i is odd; the signed noise of one and four
// outputs never reaches it.
TEST(PixelKernelTest, DitheredHalfStep) {
  for (int32_t outputs : {1, 3, 4}) {
    auto k = FlatTable(kLayoutTetrahedral, 8, 8, outputs, 128);
    k->conv.flags = kConvDithered;
    const int32_t width = 33;
    k->conv.format.width = width;
    std::vector<uint8_t> src = Pixels<uint8_t>(width, {10, 20, 30});
    for (uint32_t line = 0; line < 3; ++line) {
      k->conv.lineCounter = line;
      std::vector<uint8_t> dst(width * outputs, 9);
      ASSERT_EQ(DispatchKernel(&k->conv, src.data(), dst.data()), 0);
      for (int32_t i = 0; i < width; ++i) {
        const uint8_t want = outputs == 3 ? (line + i) % 2 : 0;
        for (int32_t j = 0; j < outputs; ++j) EXPECT_EQ(dst[i * outputs + j], want) << outputs << " " << i;
      }
    }
  }
}

// The noise runs on across rows: the second row continues the sequence.
TEST(PixelKernelTest, NoiseRunsOnAcrossRows) {
  for (uint32_t layout : {kLayoutNearest, kLayoutTetrahedral}) {
    auto k = CornerTable(layout, 8, 8, 3);
    k->conv.flags = kConvDithered;
    k->conv.format.width = 5;
    std::vector<uint8_t> src = Pixels<uint8_t>(5, {128, 128, 128});
    std::vector<uint8_t> dst(15);
    ASSERT_EQ(DispatchKernel(&k->conv, src.data(), dst.data()), 0);
    uint32_t state = 0;
    for (uint32_t i = 0; i < 5; ++i) kernels::NextNoiseWord(state, 0, i);
    EXPECT_EQ(k->conv.noiseState, state);
    k->conv.lineCounter = 1;
    ASSERT_EQ(DispatchKernel(&k->conv, src.data(), dst.data()), 0);
    for (uint32_t i = 0; i < 5; ++i) kernels::NextNoiseWord(state, 1, i);
    EXPECT_EQ(k->conv.noiseState, state);
  }
  // Rounded and 16-bit tetrahedral rows keep the state as it was.
  auto k = CornerTable(kLayoutTetrahedral, 8, 16, 3);
  k->conv.flags = kConvDithered;
  k->conv.noiseState = 77;
  uint8_t in[3] = {1, 2, 3};
  uint16_t out[3];
  ASSERT_EQ(DispatchKernel(&k->conv, in, out), 0);
  EXPECT_EQ(k->conv.noiseState, 77u);
}

TEST(PixelKernelTest, RowLayoutOfEveryKind) {
  struct Case {
    int32_t kind;
    int32_t positions[9];
  };
  const Case cases[] = {
      {0, {0, 1, 2}},
      {1, {2, 1, 0}},
      {2, {1, 2, 3, 0}},
      {3, {3, 2, 1, 0}},
      {4, {0, 1, 2, 3}},
      {5, {2, 1, 0, 3}},
      {6, {0, 1, 2}},
      {7, {0, 1, 2, 3}},
      {8, {0, 1, 2}},
      {9, {0, 1, 2}},
      {10, {0}},
      {11, {0, 1, 2, 3}},
      {14, {0, 1, 2, 3, 4, 5, 6}},
      {16, {0, 1, 2, 3, 4, 5, 6, 7, 8}},
      {17, {}},
      {-1, {}},
  };
  for (const Case& c : cases) {
    STEP_FORMAT f{};
    f.inFormat = c.kind;
    f.outFormat = 10;
    f.inPixelStride = 5;
    f.outPixelStride = 2;
    int32_t inSamples = 0, outSamples = 0, in[kRowMaxChannels], out[kRowMaxChannels];
    for (int32_t& v : in) v = 99;
    for (int32_t& v : out) v = 99;
    ASSERT_EQ(GetRowLayout(&f, &inSamples, &outSamples, in, out), 0);
    EXPECT_EQ(inSamples, 5);
    EXPECT_EQ(outSamples, 2);
    for (int32_t ch = 0; ch < kRowMaxChannels; ++ch) {
      EXPECT_EQ(in[ch], c.positions[ch]) << c.kind << " " << ch;
      EXPECT_EQ(out[ch], 0);
    }
  }
  int32_t sizes[3] = {5, 9, 17};
  CMM_CLUT_STAGE stage{};
  stage.inputChannels = 3;
  stage.gridSizes = sizes;
  stage.outputChannels = 4;
  STEP_FORMAT f{};
  int32_t a, b, in[kRowMaxChannels], out[kRowMaxChannels];
  int64_t strides[3];
  ASSERT_EQ(GetRowLayoutStrides(&f, &stage, &a, &b, in, out, strides), 0);
  EXPECT_EQ(strides[2], 4);
  EXPECT_EQ(strides[1], 68);
  EXPECT_EQ(strides[0], 612);
}

}  // namespace
}  // namespace vorn::colour
