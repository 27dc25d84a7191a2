// The tetrahedral kernels against Little CMS 2 on 17- and 33-node RGB to
// CMYK tables sampled from real profiles: 16-bit output against the
// library's 16-bit CLUT stage, 8-bit output against a transform through a
// device link holding the same table.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "halftone/colour/kernels/kernel_dispatch.h"
#include "tests/colour/lcms_kernel_oracle.h"
#include "tests/support/sweep_share.h"
#include "tools/fixtures/kernel_stage.h"

namespace vorn::colour {
namespace {

// Runs whole rows of pixels through a kernel and through Little CMS, and keeps the largest
// difference found in any output sample, which may not exceed 1. Each test samples one table for
// its grid size and gives it to both sides, so a difference comes from the interpolation or its
// rounding and not from the table. The table is widened to 32-bit node values, with g nodes on
// each of three inputs and four outputs per node.
std::unique_ptr<fixtures::KernelStage> TableStage(const std::vector<uint16_t>& table, int32_t g, int32_t inBits,
                                                  int32_t outBits) {
  return fixtures::MakeKernelStage(kLayoutTetrahedral, inBits, outBits, {g, g, g}, 4,
                                   std::vector<int32_t>(table.begin(), table.end()));
}

// Every 8-bit RGB value, one row per red value.
std::vector<uint8_t> RedRow(int32_t r) {
  std::vector<uint8_t> row;
  for (int32_t g = 0; g < 256; ++g) {
    // Blue runs fastest: pixel p has green p / 256 and blue p % 256, 65536 pixels or 196608 bytes
    // in all.
    for (int32_t b = 0; b < 256; ++b) row.insert(row.end(), {uint8_t(r), uint8_t(g), uint8_t(b)});
  }
  return row;
}

class KernelOracleTest : public ::testing::TestWithParam<int32_t> {};

TEST_P(KernelOracleTest, SixteenBitOutputMatchesTheClutStage) {
  const int32_t g = GetParam();
  const auto table = testing::SampleRgbToCmyk(g);
  if (table.empty()) GTEST_SKIP() << "profiles not installed";
  cmsPipeline* pipe = testing::ClutPipeline(table, g);
  auto k8 = TableStage(table, g, 8, 16);
  // The width has to match the pixels in a RedRow and the four samples per pixel reserved in out.
  k8->conv.format.width = 65536;
  std::vector<uint16_t> out(65536 * 4);
  int worst = 0;
  for (int32_t r = 0; r < 256; ++r) {
    if (!SweepVisits(r, 255)) continue;
    const auto row = RedRow(r);
    ASSERT_EQ(DispatchKernel(&k8->conv, row.data(), out.data()), 0);
    for (int32_t p = 0; p < 65536; ++p) {
      // Multiplying by 257 maps 8-bit full scale onto 16-bit full scale: 255 becomes 65535 and 128
      // becomes 32896.
      const cmsUInt16Number in[3] = {cmsUInt16Number(row[3 * p] * 257), cmsUInt16Number(row[3 * p + 1] * 257),
                                     cmsUInt16Number(row[3 * p + 2] * 257)};
      cmsUInt16Number want[4];
      cmsPipelineEval16(in, want, pipe);
      for (int j = 0; j < 4; ++j) worst = std::max(worst, std::abs(int(out[4 * p + j]) - int(want[j])));
    }
  }
  EXPECT_LE(worst, 1) << "8-bit input";

  auto k16 = TableStage(table, g, 16, 16);
  // Three 16-bit inputs have 2^48 combinations, too many to sweep, so random pixels stand in for
  // them.
  const int32_t n = 2000000 / kTestSweepShare;
  k16->conv.format.width = n;
  // The fixed seed repeats the same pixels on every run of a grid size, so a failure can be
  // reproduced.
  std::mt19937 rng(g);
  std::vector<uint16_t> in16(3 * n);
  for (auto& v : in16) v = static_cast<uint16_t>(rng());
  // The sweep above left room for 65536 pixels only; this row needs n.
  out.assign(4 * n, 0);
  ASSERT_EQ(DispatchKernel(&k16->conv, in16.data(), out.data()), 0);
  // Reset so that the 16-bit check does not inherit the 8-bit result.
  worst = 0;
  for (int32_t p = 0; p < n; ++p) {
    cmsUInt16Number want[4];
    cmsPipelineEval16(&in16[3 * p], want, pipe);
    for (int j = 0; j < 4; ++j) worst = std::max(worst, std::abs(int(out[4 * p + j]) - int(want[j])));
  }
  EXPECT_LE(worst, 1) << "16-bit input";
  cmsPipelineFree(pipe);
}

TEST_P(KernelOracleTest, EightBitOutputMatchesADeviceLinkTransform) {
  const int32_t g = GetParam();
  const auto table = testing::SampleRgbToCmyk(g);
  if (table.empty()) GTEST_SKIP() << "profiles not installed";
  cmsHTRANSFORM x = testing::LinkTransform8(table, g);
  ASSERT_NE(x, nullptr);
  auto k = TableStage(table, g, 8, 8);
  k->conv.format.width = 65536;
  std::vector<uint8_t> out(65536 * 4), want(65536 * 4);
  int worst = 0;
  for (int32_t r = 0; r < 256; ++r) {
    if (!SweepVisits(r, 255)) continue;
    const auto row = RedRow(r);
    ASSERT_EQ(DispatchKernel(&k->conv, row.data(), out.data()), 0);
    cmsDoTransform(x, row.data(), want.data(), 65536);
    for (size_t s = 0; s < out.size(); ++s) worst = std::max(worst, std::abs(int(out[s]) - int(want[s])));
  }
  // One step here is an 8-bit count, as wide as 257 steps of the 16-bit test.
  EXPECT_LE(worst, 1);
  cmsDeleteTransform(x);
}

// The tables hold 17^3 x 4 = 19652 and 33^3 x 4 = 143748 values.
INSTANTIATE_TEST_SUITE_P(Grids, KernelOracleTest, ::testing::Values(17, 33));

}  // namespace
}  // namespace vorn::colour
