// The multilinear kernels against Little CMS 2: on tables whose nodes are
// affine in the inputs both interpolations are exact, so 16-bit outputs
// agree to a count; on tables sampled from real profiles the trilinear and
// quadrilinear members are compared with the library's own interpolation,
// by the mean and the 99th percentile of the differences.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <vector>

#include "halftone/colour/kernels/kernel_dispatch.h"
#include "tests/colour/lcms_kernel_oracle.h"
#include "tools/fixtures/kernel_stage.h"
#include "tests/support/sweep_share.h"

namespace vorn::colour {
namespace {

// Feeds one four-output table to both the kernel dispatcher and Little CMS, then compares the
// results sample by sample. A table comes either from an affine formula or from sampled profiles;
// it is wrapped once as a kernel stage and once as a library pipeline or transform, so differences
// come from interpolation and rounding rather than from the nodes. Each test sets the row width on
// the stage before dispatching. The affine tests bound the worst difference, while the profile
// tests collect all differences and bound their spread.
std::unique_ptr<fixtures::KernelStage> TableStage(const std::vector<uint16_t>& table, int32_t g, int32_t inputs,
                                                  int32_t inBits, int32_t outBits) {
  return fixtures::MakeKernelStage(kLayoutMultilinear, inBits, outBits, std::vector<int32_t>(inputs, g), 4,
                                   std::vector<int32_t>(table.begin(), table.end()));
}

// Output j of node (k0, ..., kn-1): an affine function of the node's
// inputs on the 16-bit scale, within 0..65535.
std::vector<uint16_t> AffineTable(int32_t g, int32_t inputs) {
  size_t nodes = 1;
  for (int32_t c = 0; c < inputs; ++c) nodes *= static_cast<size_t>(g);
  std::vector<uint16_t> table;
  // Each row sums to at most 0.95, so the largest node is about (1000 + 0.95 x 65535) x 0.9 =
  // 56932 and the smallest 900; no output reaches the ends of the range, where clamping would
  // break the affine shape.
  static const double kWeights[4][4] = {
      {0.5, 0.2, 0.1, 0.1}, {0.1, 0.6, 0.1, 0.1}, {0.2, 0.1, 0.4, 0.2}, {0.25, 0.25, 0.25, 0.2}};
  for (size_t n = 0; n < nodes; ++n) {
    double x[4] = {0, 0, 0, 0};
    size_t rest = n;
    // Reads n as a number in base g with the last input as the lowest digit. For g = 17 and three
    // inputs, n = 20 is node (0, 1, 3).
    for (int32_t c = inputs - 1; c >= 0; --c, rest /= static_cast<size_t>(g)) {
      x[c] = testing::OracleNode(static_cast<int32_t>(rest % static_cast<size_t>(g)), g);
    }
    for (int j = 0; j < 4; ++j) {
      double v = 1000;
      for (int c = 0; c < inputs; ++c) v += kWeights[j][c] * x[c];
      // The cast drops the fraction, so nodes lie up to a count below the exact affine value. Two
      // interpolations can weigh these remainders differently, hence a tolerance of one count and
      // not zero.
      table.push_back(static_cast<uint16_t>(v * 0.9));
    }
  }
  return table;
}

// Shape of one affine case: the number of inputs and the nodes along each of them.
struct OracleGrid {
  int32_t inputs, g;
};

class MultilinearAffineOracleTest : public ::testing::TestWithParam<OracleGrid> {};

// Runs the same random pixels through both sides at each input depth. The library side always
// evaluates 16-bit samples, so byte input needs an equivalent 16-bit copy.
TEST_P(MultilinearAffineOracleTest, SixteenBitOutputWithinACount) {
  const OracleGrid grid = GetParam();
  const auto table = AffineTable(grid.g, grid.inputs);
  cmsPipeline* pipe = testing::ClutPipelineOf(table, grid.g, grid.inputs, 4);
  const int32_t n = 300000;
  // A fixed seed per grid, 173 for three inputs of 17 nodes, makes a failure repeatable.
  std::mt19937 rng(grid.g * 10 + grid.inputs);
  for (int32_t inBits : {8, 16}) {
    auto k = TableStage(table, grid.g, grid.inputs, inBits, 16);
    k->conv.format.width = n;
    std::vector<uint16_t> in16(static_cast<size_t>(grid.inputs) * n);
    std::vector<uint8_t> in8(in16.size());
    for (size_t s = 0; s < in16.size(); ++s) {
      in8[s] = static_cast<uint8_t>(rng());
      // Multiplying by 257 maps bytes onto the full 16-bit range: 200 becomes 51400 and 255
      // becomes 65535. The 16-bit pass draws a fresh value instead, so its low bytes vary
      // independently.
      in16[s] = inBits == 8 ? static_cast<uint16_t>(in8[s] * 257) : static_cast<uint16_t>(rng());
    }
    std::vector<uint16_t> out(4 * static_cast<size_t>(n));
    const void* src = inBits == 8 ? static_cast<const void*>(in8.data()) : static_cast<const void*>(in16.data());
    ASSERT_EQ(DispatchKernel(&k->conv, src, out.data()), 0);
    int worst = 0;
    for (int32_t p = 0; p < n; ++p) {
      cmsUInt16Number want[4];
      cmsPipelineEval16(&in16[static_cast<size_t>(grid.inputs) * p], want, pipe);
      for (int j = 0; j < 4; ++j) worst = std::max(worst, std::abs(int(out[4 * p + j]) - int(want[j])));
    }
    EXPECT_LE(worst, 1) << grid.inputs << " inputs, " << grid.g << " nodes, " << inBits << "-bit input";
  }
  cmsPipelineFree(pipe);
}

// Node counts grow as a power of the inputs: 17 nodes over four inputs already make 83521, against
// 35937 for 33 over three.
INSTANTIATE_TEST_SUITE_P(Grids, MultilinearAffineOracleTest,
                         ::testing::Values(OracleGrid{3, 17}, OracleGrid{3, 33}, OracleGrid{4, 9}, OracleGrid{4, 17}));

// Mean and 99th percentile of absolute differences.
struct Spread {
  double mean;
  int p99;
};
// Sorts the caller's vector in place, so the order of the samples is lost. The vector must not be
// empty, as the mean divides by its size and the percentile reads an element; for 200 differences
// that is element 198.
Spread SpreadOf(std::vector<int>& diffs) {
  double sum = 0;
  for (int d : diffs) sum += d;
  std::sort(diffs.begin(), diffs.end());
  return {sum / static_cast<double>(diffs.size()), diffs[diffs.size() * 99 / 100]};
}

// Sweeps 8-bit RGB one red value at a time, each row holding every green and blue pair.
TEST(MultilinearProfileOracleTest, RgbToCmykTrilinear) {
  const int32_t g = 33;
  const auto table = testing::SampleProfiles(testing::kOracleRgb, TYPE_RGB_16, 3, testing::kOracleCmyk, g,
                                             INTENT_RELATIVE_COLORIMETRIC);
  if (table.empty()) GTEST_SKIP() << "profiles not installed";
  cmsPipeline* pipe = testing::ClutPipelineOf(table, g, 3, 4);
  auto k = TableStage(table, g, 3, 8, 8);
  k->conv.format.width = 65536;
  std::vector<uint8_t> row(3 * 65536), out(4 * 65536);
  std::vector<int> diffs;
  // A full sweep yields 256 x 65536 x 4 = 2^26 differences; the share cuts the reservation to suit
  // a thinned sweep.
  diffs.reserve((size_t{1} << 26) / kTestSweepShare);
  for (int32_t r = 0; r < 256; ++r) {
    // Skipped reds add nothing to diffs, so the mean and percentile describe the visited ones
    // only.
    if (!SweepVisits(r, 255)) continue;
    for (int32_t p = 0; p < 65536; ++p) {
      row[3 * p] = static_cast<uint8_t>(r);
      // The pixel index carries green in its high byte and blue in its low byte: 0x1234 is green
      // 0x12, blue 0x34.
      row[3 * p + 1] = static_cast<uint8_t>(p >> 8);
      row[3 * p + 2] = static_cast<uint8_t>(p);
    }
    ASSERT_EQ(DispatchKernel(&k->conv, row.data(), out.data()), 0);
    for (int32_t p = 0; p < 65536; ++p) {
      const cmsUInt16Number in[3] = {cmsUInt16Number(row[3 * p] * 257), cmsUInt16Number(row[3 * p + 1] * 257),
                                     cmsUInt16Number(row[3 * p + 2] * 257)};
      cmsUInt16Number want[4];
      cmsPipelineEval16(in, want, pipe);
      // The library's 16-bit result is rounded to a byte before comparing, 32896 becoming 129,
      // since the kernel here writes bytes.
      for (int j = 0; j < 4; ++j) diffs.push_back(std::abs(int(out[4 * p + j]) - ((int(want[j]) + 128) >> 8)));
    }
  }
  const Spread s = SpreadOf(diffs);
  EXPECT_LE(s.mean, 0.3);
  EXPECT_LE(s.p99, 2);
  // A missed EXPECT does not end the test, so the measured spread is recorded even when a bound
  // fails.
  RecordProperty("mean", std::to_string(s.mean));
  RecordProperty("p99", s.p99);
  cmsPipelineFree(pipe);
}

// Compares random pixels, as four 8-bit inputs have 2^32 combinations. The library runs as an
// 8-bit transform over the same table, so its bytes are compared without further rounding, under
// looser bounds than the trilinear test.
TEST(MultilinearProfileOracleTest, CmykToCmykQuadrilinear) {
  const int32_t g = 17;
  const auto table = testing::SampleProfiles(testing::kOraclePsCmyk, TYPE_CMYK_16, 4, testing::kOracleCmyk, g,
                                             INTENT_RELATIVE_COLORIMETRIC);
  if (table.empty()) GTEST_SKIP() << "profiles not installed";
  cmsHTRANSFORM x = testing::CmykLinkTransform8(table, g);
  ASSERT_NE(x, nullptr);
  const int32_t n = (1 << 20) / kTestSweepShare;
  auto k = TableStage(table, g, 4, 8, 8);
  k->conv.format.width = n;
  std::mt19937 rng(1);
  std::vector<uint8_t> in(4 * static_cast<size_t>(n)), out(in.size()), want(in.size());
  for (auto& v : in) v = static_cast<uint8_t>(rng());
  ASSERT_EQ(DispatchKernel(&k->conv, in.data(), out.data()), 0);
  cmsDoTransform(x, in.data(), want.data(), static_cast<cmsUInt32Number>(n));
  std::vector<int> diffs(in.size());
  for (size_t s = 0; s < in.size(); ++s) diffs[s] = std::abs(int(out[s]) - int(want[s]));
  const Spread s = SpreadOf(diffs);
  EXPECT_LE(s.mean, 1.0);
  EXPECT_LE(s.p99, 10);
  RecordProperty("mean", std::to_string(s.mean));
  RecordProperty("p99", s.p99);
  cmsDeleteTransform(x);
}

}  // namespace
}  // namespace vorn::colour
