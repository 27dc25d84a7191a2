// Goldens of the multilinear members worked out by hand: the trilinear and
// quadrilinear sums and their scaling, the one-input lookup, the byte-node
// members, the output reductions and noise, the walk and the cache.
#include <gtest/gtest.h>

#include <vector>

#include "halftone/colour/kernels/kernel_dispatch.h"
#include "tools/fixtures/kernel_stage.h"

namespace vorn::colour {
namespace {

using fixtures::KernelStage;
using fixtures::MakeKernelStage;

// A 2 x 2 x 2 (x 2) table of outputs values per node, node n (the corner of
// the same number's bits reversed into node order) holding value(corner).
template <class F>
std::unique_ptr<KernelStage> CellTable(int32_t inputs, int32_t inBits, int32_t outBits, int32_t outputs, F value) {
  const int32_t nodes = 1 << inputs;
  std::vector<int32_t> clut(nodes * outputs);
  for (int32_t node = 0; node < nodes; ++node) {
    // Node order runs the last input fastest; corner bit d is input d.
    int32_t corner = 0;
    for (int32_t d = 0; d < inputs; ++d) corner |= ((node >> (inputs - 1 - d)) & 1) << d;
    for (int32_t j = 0; j < outputs; ++j) clut[node * outputs + j] = value(corner);
  }
  auto k = MakeKernelStage(kLayoutMultilinear, inBits, outBits, std::vector<int32_t>(inputs, 2), outputs, clut);
  return k;
}

std::unique_ptr<KernelStage> Flat(int32_t inputs, int32_t outBits, int32_t outputs, int32_t value) {
  return CellTable(inputs, 8, outBits, outputs, [value](int32_t) { return value; });
}

TEST(MultilinearKernelTest, TrilinearOnACornerTable) {
  auto top = [](int32_t corner) { return corner == 7 ? 65535 : 0; };
  auto k8 = CellTable(3, 8, 16, 1, top);
  const uint8_t in8[3] = {200, 100, 50};
  uint16_t out16 = 0;
  ASSERT_EQ(DispatchKernel(&k8->conv, in8, &out16), 0);
  EXPECT_EQ(out16, 3952);
  auto b8 = CellTable(3, 8, 8, 1, top);
  uint8_t out8 = 0;
  ASSERT_EQ(DispatchKernel(&b8->conv, in8, &out8), 0);
  EXPECT_EQ(out8, 15);
  auto k16 = CellTable(3, 16, 16, 1, top);
  const uint16_t in16[3] = {40000, 20000, 10000};
  ASSERT_EQ(DispatchKernel(&k16->conv, in16, &out16), 0);
  EXPECT_EQ(out16, 1863);
}

TEST(MultilinearKernelTest, QuadrilinearSumsAndScaling) {
  struct Case {
    int32_t inBits;
    uint16_t sample[4];
    bool oddCorners;  // else corner 15 alone
    int32_t want16;
  };
  const Case cases[] = {
      {8, {128, 0, 0, 0}, true, 32896},
      {8, {128, 128, 128, 128}, false, 4161},
      {16, {32768, 32768, 32768, 32768}, false, 4096},
      {8, {0, 0, 0, 0}, true, 0},
      {16, {65535, 0, 0, 0}, true, 65535},
  };
  for (const Case& c : cases) {
    auto k = CellTable(4, c.inBits, 16, 1, [&](int32_t n) {
      return (c.oddCorners ? (n & 1) != 0 : n == 15) ? 65535 : 0;
    });
    uint8_t in8[4];
    for (int d = 0; d < 4; ++d) in8[d] = static_cast<uint8_t>(c.sample[d]);
    const void* in = c.inBits == 8 ? static_cast<const void*>(in8) : static_cast<const void*>(c.sample);
    uint16_t out = 1;
    ASSERT_EQ(DispatchKernel(&k->conv, in, &out), 0);
    EXPECT_EQ(out, c.want16) << c.inBits << " " << c.sample[0];
  }
  // The rounded byte of 32896.
  auto b = CellTable(4, 8, 8, 1, [](int32_t n) { return (n & 1) ? 65535 : 0; });
  const uint8_t in[4] = {128, 0, 0, 0};
  uint8_t out = 0;
  ASSERT_EQ(DispatchKernel(&b->conv, in, &out), 0);
  EXPECT_EQ(out, 129);
}

TEST(MultilinearKernelTest, LabOutputOfVersionFourTruncates) {
  for (uint32_t version : {4u, 2u}) {
    auto k = CellTable(4, 8, 8, 3, [](int32_t n) { return (n & 1) ? 65535 : 0; });
    k->conv.profileVersion = version;
    k->conv.format.outFormat = kPixelLab;
    const uint8_t in[4] = {128, 0, 0, 0};
    uint8_t out[3] = {};
    ASSERT_EQ(DispatchKernel(&k->conv, in, out), 0);
    const uint8_t want = version == 4 ? 128 : 129;
    EXPECT_EQ(out[0], want);
    EXPECT_EQ(out[2], want);
  }
}

TEST(MultilinearKernelTest, GreyBinarisationWithoutNoiseOnly) {
  for (int32_t inputs : {3, 4}) {
    for (int32_t byte : {100, 101}) {
      auto k = Flat(inputs, 8, 1, byte * 256);
      k->conv.flags = kConvGreyThreshold;
      k->conv.greyThreshold = 100;
      const uint8_t in[4] = {10, 20, 30, 40};
      uint8_t out = 7;
      ASSERT_EQ(DispatchKernel(&k->conv, in, &out), 0);
      EXPECT_EQ(out, byte == 100 ? 0 : 255) << inputs;
      k->conv.flags |= kConvDithered;
      ASSERT_EQ(DispatchKernel(&k->conv, in, &out), 0);
      EXPECT_TRUE(out == byte || out == byte - 1) << inputs << " " << int{out};
    }
  }
}

// Noise on lineCounter + i odd: 128..255 for three outputs, -128..-1 for
// one and four; 0..127 on even.
TEST(MultilinearKernelTest, NoiseVariants) {
  struct Case {
    int32_t inputs, outputs, value;
    uint8_t want[4];
  };
  const Case cases[] = {
      {3, 3, 128, {0, 1, 0, 1}}, {4, 3, 128, {0, 1, 0, 1}}, {3, 4, 256, {1, 0, 1, 0}},
      {4, 1, 256, {1, 0, 1, 0}}, {4, 4, 0, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    for (uint32_t state : {0u, 0x12345678u, 0xFFFFFFFFu}) {
      auto k = Flat(c.inputs, 8, c.outputs, c.value);
      k->conv.flags = kConvDithered;
      k->conv.noiseState = state;
      k->conv.format.width = 4;
      // Pixels of four samples on both sides: the walk runs forward.
      k->conv.format.inPixelStride = 4;
      k->conv.format.outPixelStride = 4;
      // Distinct pixels: nothing to take from the cache.
      std::vector<uint8_t> in(16);
      for (size_t n = 0; n < in.size(); ++n) in[n] = static_cast<uint8_t>(n * 37);
      std::vector<uint8_t> out(16, 9);
      ASSERT_EQ(DispatchKernel(&k->conv, in.data(), out.data()), 0);
      for (int p = 0; p < 4; ++p) {
        for (int j = 0; j < c.outputs; ++j) EXPECT_EQ(out[p * 4 + j], c.want[p]) << c.inputs << " " << p;
      }
      uint32_t s = state;
      for (int p = 0; p < 4; ++p) s = s * 13 + 1;
      EXPECT_EQ(k->conv.noiseState, s);
    }
  }
}

// Input pixels of 5 samples and output pixels of 6: the walk starts at the
// last pixel, with counter 0 there.
TEST(MultilinearKernelTest, WalkFromTheLastPixel) {
  auto k = Flat(4, 8, 4, 256);
  k->conv.flags = kConvDithered;
  k->conv.format.width = 2;
  k->conv.format.inPixelStride = 5;
  k->conv.format.outPixelStride = 6;
  const uint8_t in[10] = {1, 2, 3, 4, 0, 5, 6, 7, 8, 0};
  uint8_t out[12] = {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
  ASSERT_EQ(DispatchKernel(&k->conv, in, out), 0);
  const uint8_t want[12] = {0, 0, 0, 0, 9, 9, 1, 1, 1, 1, 9, 9};
  EXPECT_EQ(std::vector<uint8_t>(out, out + 12), std::vector<uint8_t>(want, want + 12));
}

// One input: the sample is the node.
TEST(MultilinearKernelTest, OneInputLookup) {
  struct Case {
    int32_t inBits, outBits, node;
    int32_t want;
  };
  const Case cases[] = {
      {16, 8, 65535, 255}, {16, 8, 32767, 127}, {8, 8, 32767, 128}, {8, 8, 65535, 255},
      {8, 16, 70000, 65535}, {16, 16, -5, 0}, {16, 16, 1234, 1234},
  };
  for (const Case& c : cases) {
    const int32_t size = 1 << c.inBits;
    std::vector<int32_t> clut(size * 3, 0);
    const int32_t sample = size - 3;
    for (int j = 0; j < 3; ++j) clut[sample * 3 + j] = c.node + j;
    auto k = MakeKernelStage(kLayoutMultilinear, c.inBits, c.outBits, {size}, 3, clut);
    k->conv.format.inFormat = kPixelGrey;
    k->conv.format.inPixelStride = 1;
    // No noise variant: the flag changes nothing.
    k->conv.flags = kConvDithered;
    const uint16_t in16 = static_cast<uint16_t>(sample);
    const uint8_t in8 = static_cast<uint8_t>(sample);
    const void* in = c.inBits == 8 ? static_cast<const void*>(&in8) : static_cast<const void*>(&in16);
    uint16_t out16[3] = {};
    uint8_t out8[3] = {};
    void* out = c.outBits == 8 ? static_cast<void*>(out8) : static_cast<void*>(out16);
    ASSERT_EQ(DispatchKernel(&k->conv, in, out), 0);
    EXPECT_EQ(c.outBits == 8 ? out8[0] : out16[0], c.want) << c.inBits << " " << c.outBits << " " << c.node;
    EXPECT_EQ(k->conv.noiseState, 0u);
  }
}

TEST(MultilinearKernelTest, ByteNodes) {
  // Eight nodes of 255: the weights add up to 255^3, the value is 64518.
  auto k = Flat(3, 8, 3, 255);
  fixtures::UseByteNodes(k.get());
  const uint8_t in[3] = {200, 100, 50};
  uint8_t out[3] = {};
  ASSERT_EQ(DispatchKernel(&k->conv, in, out), 0);
  EXPECT_EQ(out[0], 252);
  EXPECT_EQ(out[2], 252);
  // 16 bits, samples (0, 0, 65535), nodes v x 257 with the upper nodes of
  // input 2 at 65535: the steps of fraction 0 along inputs 0 and 1 give
  // (a 65535 + 32768) >> 16, which takes 1 off twice from 59881 (233) and
  // 65535 but not from 1028 (4); the sample of 65535 reaches one past the
  // full fraction, so the last step gives (b 65536 - a + 32768) >> 16:
  // 65533 - 1 from 59879 and 65533 from 1028.
  struct Case {
    int32_t lower;
    uint16_t want;
  };
  for (const Case c : {Case{233, 65532}, Case{4, 65533}}) {
    auto w = CellTable(3, 16, 16, 3, [&](int32_t n) { return (n & 4) ? 255 : c.lower; });
    fixtures::UseByteNodes(w.get());
    const uint16_t in16[3] = {0, 0, 65535};
    uint16_t out16[3] = {};
    ASSERT_EQ(DispatchKernel(&w->conv, in16, out16), 0);
    EXPECT_EQ(out16[1], c.want) << c.lower;
  }
}

// The first pixel is always computed, whatever its first sample; repeats
// give the same samples; noise steps once per pixel for 8 -> 8 and not at
// all for 8 -> 16.
TEST(MultilinearKernelTest, PreviousPixelCache) {
  for (int32_t inputs : {3, 4}) {
    for (int32_t outBits : {8, 16}) {
      for (uint8_t first : {0, 200}) {
        auto k = Flat(inputs, outBits, 4, 65535);
        k->conv.format.width = 5;
        k->conv.flags = kConvDithered;
        std::vector<uint8_t> in(5 * inputs, first);
        std::vector<uint8_t> out(5 * 4 * (outBits / 8), 9);
        ASSERT_EQ(DispatchKernel(&k->conv, in.data(), out.data()), 0);
        const uint8_t top = 255;
        for (uint8_t b : out) ASSERT_EQ(b, top) << inputs << " " << outBits << " " << int{first};
        uint32_t s = 0;
        for (int p = 0; p < 5; ++p) s = s * 13 + 1;
        EXPECT_EQ(k->conv.noiseState, outBits == 8 ? s : 0u);
      }
    }
  }
}

}  // namespace
}  // namespace vorn::colour
