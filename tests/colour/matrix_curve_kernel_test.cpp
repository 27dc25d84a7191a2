// The matrix and curve kernels and the connection-space pixel conversions
// on values worked out by hand.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "halftone/colour/kernels/kernel_dispatch.h"
#include "halftone/colour/kernels/matrix_kernel.h"
#include "halftone/colour/lab_functions.h"
#include "tools/fixtures/matrix_stage.h"

namespace vorn::colour {
namespace {

using Pixel = std::array<uint16_t, 3>;

Pixel LabToXyz(Pixel lab, uint32_t version) {
  Pixel xyz;
  EXPECT_EQ(PixelLab16ToXyz(lab.data(), xyz.data(), version), 0);
  return xyz;
}
Pixel XyzToLab(Pixel xyz, uint32_t version) {
  Pixel lab;
  EXPECT_EQ(PixelXyzToLab16(xyz.data(), lab.data(), version), 0);
  return lab;
}

TEST(PixelPcsTest, WhiteAndBlack) {
  EXPECT_EQ(LabToXyz({65535, 32768, 32768}, 4), (Pixel{31594, 32768, 27030}));
  // Version 2: 65535 is L 100.39.
  EXPECT_EQ(LabToXyz({65535, 32768, 32768}, 2), (Pixel{31915, 33100, 27304}));
  EXPECT_EQ(XyzToLab({31594, 32768, 27030}, 4), (Pixel{65535, 32767, 32768}));
  EXPECT_EQ(XyzToLab({31594, 32768, 27030}, 2), (Pixel{65280, 32767, 32768}));
  EXPECT_EQ(XyzToLab({0, 0, 0}, 4), (Pixel{0, 32768, 32768}));
  // In place.
  Pixel p{31594, 32768, 27030};
  PixelXyzToLab16(p.data(), p.data(), 4);
  EXPECT_EQ(p, (Pixel{65535, 32767, 32768}));
  // 8-bit Lab: L 255, a = b = 0 is the white; negative components are 0.
  const uint8_t white[3] = {255, 128, 128}, dark[3] = {0, 0, 255};
  Pixel xyz;
  PixelLab8ToXyz(white, xyz.data());
  EXPECT_EQ(xyz, (Pixel{31594, 32768, 27030}));
  PixelLab8ToXyz(dark, xyz.data());
  EXPECT_EQ(xyz[0], 0);
  EXPECT_EQ(xyz[1], 0);
}

// a of at most 127 encodes on the 32767/127 scale in both versions; only a
// above 127 takes the full scale of the version; below -128 gives 0.
TEST(PixelPcsTest, LabAxisEnds) {
  auto aOf = [](uint16_t X) { return 500 * (LabForwardF(X * 3.16506721893798e-5) - LabForwardF(0)); };
  uint16_t X = 1800;
  while (aOf(X + 1) <= 127) ++X;
  ASSERT_LE(aOf(X), 127);
  const auto within = static_cast<uint16_t>(aOf(X) * 258.00787401574803 + 0.5 + 32768);
  for (uint32_t version : {2u, 4u}) EXPECT_EQ(XyzToLab({X, 0, 0}, version)[1], within) << version;
  EXPECT_EQ(XyzToLab({static_cast<uint16_t>(X + 1), 0, 0}, 4)[1], 65535);
  EXPECT_EQ(XyzToLab({static_cast<uint16_t>(X + 1), 0, 0}, 2)[1], 65280);
  EXPECT_EQ(XyzToLab({0, 32768, 0}, 4)[1], 0);
  EXPECT_EQ(XyzToLab({0, 0, 0}, 4)[2], 32768);
  // b -128 on L 100 puts Z at 4.4 of white, limited to 2.
  EXPECT_EQ(LabToXyz({65535, 32768, 0}, 4)[2], 54061);
}

template <class In, class Out>
std::vector<Out> Convert(PIXEL_CONVERTER& c, const std::vector<In>& in, size_t outSamples, Out fillValue = 0) {
  std::vector<Out> out(outSamples, fillValue);
  EXPECT_EQ(DispatchKernel(&c, in.data(), out.data()), 0);
  return out;
}

// Row 1 of (8192, 8192, 0) over 14 bits takes red 255 (t 65535) to 32768:
// three outputs round up to 128, the grey output rounds down to 127.
TEST(MatrixKernelTest, HalfOfRedByHand) {
  auto three = fixtures::MakeMatrixStage(1, 8, 8, 3, 3);
  three->rows[1][0] = three->rows[1][1] = 8192;
  three->rows[1][2] = 0;
  EXPECT_EQ((Convert<uint8_t, uint8_t>(three->conv, {255, 0, 0}, 3)), (std::vector<uint8_t>{255, 128, 0}));
  auto grey = fixtures::MakeMatrixStage(1, 8, 8, 3, 1);
  grey->rows[1][0] = grey->rows[1][1] = 8192;
  grey->rows[1][2] = 0;
  EXPECT_EQ((Convert<uint8_t, uint8_t>(grey->conv, {255, 0, 0}, 1)), (std::vector<uint8_t>{127}));
}

// Grey output subtracts 128 (or the noise) before the shift.
TEST(MatrixKernelTest, GreyOutputRounding) {
  const struct {
    uint16_t o;
    uint8_t want;
  } cases[] = {{127, 0}, {128, 0}, {384, 1}, {65535, 255}};
  for (const auto& k : cases) {
    auto m = fixtures::MakeMatrixStage(1, 16, 8, 3, 1);
    m->out[0].assign(65536, k.o);
    EXPECT_EQ((Convert<uint16_t, uint8_t>(m->conv, {1, 2, 3}, 1))[0], k.want) << k.o;
  }
  for (uint16_t o : {0, 65535}) {
    auto m = fixtures::MakeMatrixStage(1, 8, 8, 3, 1);
    m->out[0].assign(65536, o);
    m->conv.flags = kConvDithered;
    m->conv.format.width = 600;
    const auto out = Convert<uint8_t, uint8_t>(m->conv, std::vector<uint8_t>(1800, 7), 600);
    EXPECT_EQ(out, std::vector<uint8_t>(600, o == 0 ? 0 : 255));
    EXPECT_NE(m->conv.noiseState, 0u);
  }
}

// Row sums over one bit: g 2 gives -5, 70000 and 1, clamped before the
// (identity) output tables. A coefficient near 2 on three inputs of 65535
// at 14 bits passes 32 bits and still comes out whole.
TEST(MatrixKernelTest, MatrixResultsAreClamped) {
  auto m = fixtures::MakeMatrixStage(1, 16, 16, 1, 3, 1);
  const int32_t rows[3][3] = {{-5, 0, 0}, {70000, 0, 0}, {1, 0, 0}};
  for (int k = 0; k < 3; ++k) std::copy(rows[k], rows[k] + 3, m->rows[k]);
  EXPECT_EQ((Convert<uint16_t, uint16_t>(m->conv, {2}, 3)), (std::vector<uint16_t>{0, 65535, 1}));

  auto wide = fixtures::MakeMatrixStage(1, 8, 8, 3, 3);
  for (int k = 0; k < 3; ++k) wide->rows[1][k] = 32000;    // 1.95 each
  for (int k = 0; k < 3; ++k) wide->rows[2][k] = -32000;   // sum far below 0
  wide->rows[0][0] = 32000, wide->rows[0][1] = -32000, wide->rows[0][2] = 100;  // 100 x 65535 / 16384
  EXPECT_EQ((Convert<uint8_t, uint8_t>(wide->conv, {255, 255, 255}, 3)), (std::vector<uint8_t>{2, 255, 0}));
}

// Extended range: samples above 0 take the upper table, the others the
// lower one at the negated sample, negated.
TEST(MatrixKernelTest, ExtendedRangeHalves) {
  auto m = fixtures::MakeMatrixStage(3, 8, 8, 3, 3, 1);
  for (int c = 0; c < 3; ++c) {
    for (int v = 0; v < 256; ++v) m->in[c][v] = static_cast<uint16_t>(600 * v), m->neg[c][v] = static_cast<uint16_t>(50 * v);
  }
  const int32_t rows[3][3] = {{-2, 0, 0}, {0, 2, 0}, {0, 0, -2}};
  for (int k = 0; k < 3; ++k) std::copy(rows[k], rows[k] + 3, m->rows[k]);
  m->conv.format.inFormat = 8;  // YCbCr expanded to signed 32-bit samples
  m->conv.flags = kConvYcbcrInput;
  // -20 takes lower entry 20 (1000), negated and negated again by the row.
  EXPECT_EQ((Convert<int32_t, uint8_t>(m->conv, {-20, 5, -4}, 3)), (std::vector<uint8_t>{(1000 + 128) >> 8, (3000 + 128) >> 8,
                                                                            (200 + 128) >> 8}));
  std::vector<uint8_t> out(3);
  const std::vector<int32_t> in{-20, 5, -4};
  m->conv.flags = kConvDithered | kConvYcbcrInput;
  ASSERT_EQ(DispatchKernel(&m->conv, in.data(), out.data()), 0);
  EXPECT_TRUE(out[0] == 3 || out[0] == 4) << int(out[0]);
  EXPECT_TRUE(out[1] == 11 || out[1] == 12) << int(out[1]);
  // The same kind without the YCbCr mark was not expanded: its samples are
  // the row's three bytes (2, 5, 0; 0 takes lower entry 0).
  m->conv.flags = 0;
  EXPECT_EQ((Convert<uint8_t, uint8_t>(m->conv, {2, 5, 0}, 3)), (std::vector<uint8_t>{0, (3000 + 128) >> 8, 0}));

  auto w = fixtures::MakeMatrixStage(3, 16, 16, 3, 3, 1);
  w->neg[0][0] = 500;
  w->in[0][1] = 9;
  const int32_t neg[3][3] = {{-2, 0, 0}, {2, 0, 0}, {0, 0, 2}};
  for (int k = 0; k < 3; ++k) std::copy(neg[k], neg[k] + 3, w->rows[k]);
  EXPECT_EQ((Convert<uint16_t, uint16_t>(w->conv, {0, 0, 7}, 3)), (std::vector<uint16_t>{500, 0, 7}));
  EXPECT_EQ((Convert<uint16_t, uint16_t>(w->conv, {1, 0, 7}, 3)), (std::vector<uint16_t>{0, 9, 7}));
}

// Grey in: the grey value on all three matrix inputs.
TEST(MatrixKernelTest, GreyIntoThreeChannels) {
  auto m = fixtures::MakeMatrixStage(2, 8, 16, 1, 3);
  m->rows[0][1] = 8192;  // 1.5
  m->rows[2][2] = 0;
  EXPECT_EQ((Convert<uint8_t, uint16_t>(m->conv, {100}, 3)), (std::vector<uint16_t>{38550, 25700, 0}));
}

// Lab pixels on the connection-space side of the integer member: the 8-bit
// Lab white becomes the XYZ white on the matrix inputs, and an XYZ white
// leaves as 16-bit Lab before the 8-bit reduction.
TEST(MatrixKernelTest, LabOnTheConnectionSide) {
  auto m = fixtures::MakeMatrixStage(1, 8, 8, 3, 3);
  m->conv.flags = kConvInputPcs | kConvPcsLab;
  EXPECT_EQ((Convert<uint8_t, uint8_t>(m->conv, {255, 128, 128}, 3)), (std::vector<uint8_t>{123, 128, 106}));
  m->conv.flags = kConvInputPcs | kConvOutputPcs | kConvPcsLab;
  EXPECT_EQ((Convert<uint8_t, uint8_t>(m->conv, {255, 128, 128}, 3)), (std::vector<uint8_t>{255, 128, 128}));
}

TEST(CurveKernelTest, ReductionsAndClamps) {
  const int32_t entries[] = {65535, 32767, 70000, -1, 65536};
  auto s = fixtures::MakeCurveStage(16, 8, 3, 16, [&](int c, uint32_t v) { return v < 5 ? entries[v] : c; });
  s->conv.format.width = 5;
  const std::vector<uint16_t> in{0, 1, 2, 1, 2, 0, 2, 0, 1, 3, 3, 3, 4, 4, 4};
  EXPECT_EQ((Convert<uint16_t, uint8_t>(s->conv, in, 15)),
            (std::vector<uint8_t>{255, 127, 255, 127, 255, 255, 255, 255, 127, 255, 255, 255, 255, 255, 255}));
  s->conv.format.outBits = 16;
  EXPECT_EQ((Convert<uint16_t, uint16_t>(s->conv, in, 15)), (std::vector<uint16_t>{65535, 32767, 65535, 32767, 65535, 65535, 65535,
                                                                    65535, 32767, 0, 0, 0, 65535, 65535, 65535}));
}

TEST(CurveKernelTest, GreyFillsTheOutputPixel) {
  auto g16 = fixtures::MakeCurveStage(16, 16, 1, 16, [](int, uint32_t v) { return 65535 - v; });
  g16->conv.format.outFormat = kPixelRgb;
  g16->conv.format.outPixelStride = 4;  // one padding sample, left alone
  EXPECT_EQ((Convert<uint16_t, uint16_t>(g16->conv, {5}, 4, uint16_t{9})), (std::vector<uint16_t>{65530, 65530, 65530, 9}));
  auto g8 = fixtures::MakeCurveStage(8, 16, 1, 16, [](int, uint32_t v) { return v * 3; });
  g8->conv.format.outFormat = kPixelRgb;
  g8->conv.format.outPixelStride = 3;
  EXPECT_EQ((Convert<uint8_t, uint16_t>(g8->conv, {7}, 3, uint16_t{9})), (std::vector<uint16_t>{21, 9, 9}));
}

// With noise of valueBits - 8 bits a 0 stays 0 and 65280 reaches 255 on
// every pixel; two lines in a row continue one noise sequence.
TEST(CurveKernelTest, NoiseEndsAndContinuation) {
  for (int grey : {0, 1}) {
    const int ch = grey ? 1 : 3;
    auto s = fixtures::MakeCurveStage(8, 8, ch, 16, [](int, uint32_t v) { return v == 0 ? 0 : 65280; });
    s->conv.flags = kConvDithered;
    s->conv.format.width = 500;
    std::vector<uint8_t> in(500 * ch, 0);
    for (size_t n = ch; n < in.size(); n += 2 * ch) std::fill_n(in.begin() + n, ch, 1);
    const auto out = Convert<uint8_t, uint8_t>(s->conv, in, in.size());
    for (size_t n = 0; n < in.size(); ++n) ASSERT_EQ(out[n], in[n] ? 255 : 0) << n;

    auto a = fixtures::MakeCurveStage(8, 8, ch, 12, [](int, uint32_t v) { return v * 13; });
    a->conv.flags = kConvDithered;
    a->conv.noiseState = 77;
    a->conv.lineCounter = 5;
    a->conv.format.width = 14;
    std::vector<uint8_t> row(14 * ch);
    for (size_t n = 0; n < row.size(); ++n) row[n] = static_cast<uint8_t>(n * 37);
    const auto whole = Convert<uint8_t, uint8_t>(a->conv, row, row.size());
    a->conv.noiseState = 77;
    a->conv.format.width = 7;
    std::vector<uint8_t> halves(row.size());
    ASSERT_EQ(DispatchKernel(&a->conv, row.data(), halves.data()), 0);
    a->conv.lineCounter = 12;
    ASSERT_EQ(DispatchKernel(&a->conv, row.data() + 7 * ch, halves.data() + 7 * ch), 0);
    EXPECT_EQ(halves, whole) << grey;
  }
}

// 8-bit output needs valueBits 8..32, 9..32 with noise.
TEST(CurveKernelTest, ValueBitsOutsideTheReductionAreRefused) {
  const struct {
    int32_t inBits, outBits;
    uint32_t valueBits, flags;
    int32_t want;
  } cases[] = {
      {8, 8, 7, 0, kKernelErrNoCurveKernel},  {8, 8, 8, 0, 0},
      {8, 8, 8, 1, kKernelErrNoCurveKernel},  {8, 8, 9, 1, 0},
      {16, 8, 8, 1, 0},                       {8, 8, 32, 1, 0},
      {16, 8, 33, 0, kKernelErrNoCurveKernel}, {8, 16, 0, 1, 0},
  };
  for (const auto& k : cases) {
    for (int ch : {1, 3}) {
      auto s = fixtures::MakeCurveStage(k.inBits, k.outBits, ch, k.valueBits, [](int, uint32_t v) { return v; });
      s->conv.flags = k.flags;
      std::vector<uint8_t> in(8, 1), out(8, 9);
      EXPECT_EQ(DispatchKernel(&s->conv, in.data(), out.data()), k.want) << k.valueBits << " " << ch;
      if (k.want != 0) {
        EXPECT_EQ(out, std::vector<uint8_t>(8, 9));
      }
    }
  }
}

}  // namespace
}  // namespace vorn::colour
