// The RGB replicate, block, halve and attribute kernels against the
// reference model over ink counts, scales, inputs and spans, then
// hand-worked cases: the nodes of white and black, the noise complement,
// 16-bit samples, which planes and lines are written, a refused range, a
// missing line, the last sample of a line, the halve span and merge, direct
// inks, and the table cells the selection finds; the threshold and
// extra-ink members against the model with their options, the redo
// offsets and reuse, and their table rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "halftone/engine/band_buffer.h"
#include "halftone/ruk/kernels/rgb_sep_kernels.h"
#include "halftone/engine/lut_build.h"
#include "halftone/ruk/job/sep_kernel.h"
#include "tests/ruk/engine_host.h"
#include "tests/ruk/rgb_sep_model.h"
#include "tests/ruk/sep_kernel_fixture.h"

namespace vorn::testing {
namespace {

using namespace vorn::ht;

constexpr int kRgbNodes = 64 * 64 * 64;
const int kInkCounts[] = {1, 4, 5, 6, 7, 8, 9, 10, 11, 12, 16};

SEP_KERNEL ReplicateOf(int n) { return KernelOfRow(RukSepRgbTable, n, &KERNEL_ROW::kernelA); }
SEP_KERNEL BlockOf(int n) { return KernelOfRow(RukSepRgbTable, n, &KERNEL_ROW::kernelB); }
SEP_KERNEL HalveOf(int n) { return KernelOfRow(RukSepRgbTable, n, &KERNEL_ROW::kernelC); }
SEP_KERNEL AttributeOf(int n) {
  return KernelOfRow(RukSepRgbAttributeTable, n, &KERNEL_ROW::kernelB);
}

// Random LUTs with a class-0 map inside 0..63.0.
using Luts = RandomSepLuts<RgbModelLuts, kRgbNodes, 63 * 256>;

const Luts& SharedLuts() {
  static const Luts luts(20240613);
  return luts;
}

using RgbInput = RgbLinePair;

enum class RgbKind { kUniform, kRamp, kRandom, kLinesApart, kClassRuns, kWide, kLimits, kDirectRuns };
const char* Name(RgbKind k) {
  switch (k) {
    case RgbKind::kUniform: return "uniform";
    case RgbKind::kRamp: return "ramp";
    case RgbKind::kRandom: return "random";
    case RgbKind::kLinesApart: return "lines apart";
    case RgbKind::kClassRuns: return "class-1 runs";
    case RgbKind::kWide: return "16-bit";
    case RgbKind::kLimits: return "steps at the limits";
    case RgbKind::kDirectRuns: return "direct-ink runs";
  }
  return "";
}

RgbInput MakeInput(RgbKind kind, int32_t width, std::mt19937& rng) {
  RgbInput in(width, kind == RgbKind::kWide ? 4 : 3, kind == RgbKind::kWide ? 2 : 1);
  const int r0 = static_cast<int>(rng() % 256), g0 = static_cast<int>(rng() % 256),
            b0 = static_cast<int>(rng() % 256);
  // Steps along a line at and just beyond the smoothing limits, and lines
  // apart by 25 or 26 in one component.
  static const int kSteps[] = {0, 8, -8, 9, -9, 20, -20, 21, -21};
  int walk[3] = {128, 128, 128};
  for (int32_t k = 0; k < width + 2; ++k) {
    for (int l = 0; l < 2; ++l) {
      switch (kind) {
        case RgbKind::kUniform:
          in.Set(l, k, r0, g0, b0);
          break;
        case RgbKind::kRamp:
        case RgbKind::kClassRuns:
        case RgbKind::kDirectRuns:
          in.Set(l, k, (r0 + 3 * k + 5 * l) % 256, (g0 + 255 - 2 * k) % 256, (b0 + k + 9 * l) % 256);
          break;
        case RgbKind::kRandom:
          in.Set(l, k, static_cast<int>(rng() % 256), static_cast<int>(rng() % 256),
                 static_cast<int>(rng() % 256));
          break;
        case RgbKind::kLinesApart:
          in.Set(l, k, (r0 + 2 * k) % 200 + 40 * l, g0 / 2 + 30 * l, (b0 + k) % 210 + 26 * l);
          break;
        case RgbKind::kWide:
          in.Set(l, k, (r0 + 4 * k) % 256, (g0 + k) % 256, b0, static_cast<uint8_t>(rng()));
          break;
        case RgbKind::kLimits: {
          if (l == 0) {
            for (int& w : walk) w = std::clamp(w + kSteps[rng() % 9], 30, 225);
          }
          int v[3] = {walk[0], walk[1], walk[2]};
          if (l == 1 && rng() % 2 == 0) v[rng() % 3] += rng() % 2 == 0 ? 25 : -26;
          in.Set(l, k, v[0], v[1], v[2]);
          break;
        }
      }
    }
  }
  if (kind == RgbKind::kClassRuns) {
    // Runs of class-1 bytes (1, 5, 0x81) among class 0 (0, 2, 3, 4).
    static const uint8_t kClass1[] = {1, 5, 0x81};
    static const uint8_t kClass0[] = {0, 2, 3, 4};
    in.WithAttributes(2);
    for (int l = 0; l < 2; ++l) {
      for (int32_t k = 0; k < width + 2; ++k) {
        const bool one = (k / 3 + l) % 3 == 1;
        in.attr[l][static_cast<size_t>(k) * 2] =
            one ? kClass1[rng() % 3] : kClass0[rng() % 4];
      }
    }
  }
  if (kind == RgbKind::kDirectRuns) {
    // Runs of attribute bytes with bit 2 (4, 5, 6, 0x84) and without, of
    // both classes.
    static const uint8_t kBytes[] = {0, 1, 4, 5, 6, 0x84, 2, 0x81};
    in.WithAttributes(1);
    for (int l = 0; l < 2; ++l) {
      uint8_t run = 0;
      for (int32_t k = 0; k < width + 2; ++k) {
        if (rng() % 3 == 0) run = kBytes[rng() % 8];
        in.attr[l][static_cast<size_t>(k)] = run;
      }
    }
  }
  return in;
}

class RukRgbSep : public RukSepKernelTest {
 protected:
  // No blank ink in the RGB families.
  BAND_BUFFER* NewBand(int32_t planes, int32_t width, bool attributes, std::mt19937& rng) {
    return RukSepKernelTest::NewBand(planes, width, attributes, -1, rng);
  }
};

// Every sample of every plane line (the one past the range too), the
// attribute lines and the range equal the model's.
TEST_F(RukRgbSep, MembersEqualTheReferenceModel) {
  const Luts& luts = SharedLuts();
  const RgbModelLuts model = luts.Model();
  constexpr int32_t kWidth = 37;
  const struct {
    int32_t first, end;
  } spans[] = {{0, kWidth}, {0, 36}, {5, 30}, {2, 13}, {7, 7}};
  const RgbKind kinds[] = {RgbKind::kUniform,   RgbKind::kRamp, RgbKind::kRandom, RgbKind::kLinesApart,
                        RgbKind::kClassRuns, RgbKind::kWide, RgbKind::kLimits};
  std::mt19937 rng(77);
  int compared = 0;
  for (const int n : kInkCounts) {
    for (const int32_t scale : {1, 2, 4, 8}) {
      for (const RgbKind kind : kinds) {
        const RgbInput input = MakeInput(kind, kWidth, rng);
        for (const auto& span : spans) {
          for (const bool block : {false, true}) {
            SCOPED_TRACE(::testing::Message() << n << " inks, scale " << scale << ", "
                                              << Name(kind) << ", span " << span.first << ".."
                                              << span.end << (block ? ", block" : ", replicate"));
            const uint32_t seed = rng();
            BAND_BUFFER* band = NewBand(n, scale * kWidth, input.attributeStride != 0, rng);
            ASSERT_NE(band, nullptr);
            RgbModelBand expected = Snapshot(band);
            RgbInput::Pointers p = input.Make();
            const RgbModelInput mi = input.Model(p);
            if (block) {
              ModelRgbBlock(n, model, expected, seed, mi, scale, span.first, span.end);
              BlockOf(n)(&luts.block, nullptr, band, seed, input.pixelStride, input.sampleSize,
                         scale, &p.planes, p.attrs, input.attributeStride, span.first, span.end);
            } else {
              ModelRgbReplicate(n, model, expected, seed, mi, scale, span.first, span.end);
              ReplicateOf(n)(&luts.block, nullptr, band, seed, input.pixelStride,
                             input.sampleSize, scale, &p.planes, p.attrs, input.attributeStride,
                             span.first, span.end);
            }
            const RgbModelBand got = Snapshot(band);
            ASSERT_EQ(got.samples, expected.samples);
            ASSERT_EQ(got.attributes, expected.attributes);
            ASSERT_EQ(got.rangeFirst, expected.rangeFirst);
            ASSERT_EQ(got.rangeEnd, expected.rangeEnd);
            // The line pointers moved on by the pixels consumed.
            const int32_t skip = span.first > 0 ? span.first : 0;
            const int32_t consumed =
                span.end > skip ? span.end - skip + (block && scale == 1 ? (span.end - skip) % 2 : 0)
                                : 0;
            EXPECT_EQ(p.lines[0], mi.lines[0] + static_cast<ptrdiff_t>(skip + consumed) *
                                                     input.pixelStride * input.sampleSize);
            ++compared;
          }
        }
      }
    }
  }
  EXPECT_EQ(compared, 11 * 4 * 7 * 5 * 2);
}

// The halve members with the pair-combine flag clear and set, and the
// attribute members at every scale, against the model; a span with an odd
// end or first makes the halve member write nothing.
TEST_F(RukRgbSep, HalveAndAttributeMembersEqualTheReferenceModel) {
  const Luts& luts = SharedLuts();
  const RgbModelLuts model = luts.Model();
  constexpr int32_t kWidth = 38;
  const struct {
    int32_t first, end;
  } spans[] = {{0, kWidth}, {0, 36}, {6, 10}, {4, 31}, {10, 10}, {3, 12}, {2, 40}};
  const RgbKind kinds[] = {RgbKind::kUniform,   RgbKind::kRamp,  RgbKind::kRandom,    RgbKind::kLinesApart,
                        RgbKind::kClassRuns, RgbKind::kWide,  RgbKind::kLimits,    RgbKind::kDirectRuns};
  // Roles: halve with flag 0 and 1, then the attribute member at scale s.
  const int32_t roles[] = {-1, -2, 1, 2, 4, 8};
  std::mt19937 rng(78);
  for (const int n : kInkCounts) {
    for (const RgbKind kind : kinds) {
      const RgbInput input = MakeInput(kind, kWidth, rng);
      for (const int32_t role : roles) {
        const bool halve = role < 0;
        const int32_t scale = halve ? 0x20001 : role;
        for (const auto& span : spans) {
          SCOPED_TRACE(::testing::Message()
                       << n << " inks, " << Name(kind) << ", span " << span.first << ".."
                       << span.end << (halve ? ", halve, flag " : ", attribute, scale ")
                       << (halve ? -1 - role : role));
          const uint32_t seed = rng();
          BAND_BUFFER* band =
              NewBand(n, halve ? kWidth / 2 : scale * kWidth, input.attributeStride != 0, rng);
          ASSERT_NE(band, nullptr);
          if (halve) {
            ASSERT_EQ(SetPairCombineFlag(band, -1 - role), 0);
          }
          RgbModelBand expected = Snapshot(band);
          RgbInput::Pointers p = input.Make();
          const RgbModelInput mi = input.Model(p);
          if (halve) {
            ModelRgbHalve(n, model, expected, seed, mi, span.first, span.end, -1 - role);
            HalveOf(n)(&luts.block, nullptr, band, seed, input.pixelStride, input.sampleSize,
                       scale, &p.planes, p.attrs, input.attributeStride, span.first, span.end);
          } else {
            ModelRgbAttribute(n, model, expected, seed, mi, scale, span.first, span.end);
            AttributeOf(n)(&luts.block, luts.direct.data(), band, seed, input.pixelStride,
                           input.sampleSize, scale, &p.planes, p.attrs, input.attributeStride,
                           span.first, span.end);
          }
          const RgbModelBand got = Snapshot(band);
          ASSERT_EQ(got.samples, expected.samples);
          ASSERT_EQ(got.attributes, expected.attributes);
          ASSERT_EQ(got.rangeFirst, expected.rangeFirst);
          ASSERT_EQ(got.rangeEnd, expected.rangeEnd);
        }
      }
    }
  }
}

// A LUT whose node (63,63,63) and node (0,0,0) hold known bytes, with the
// input map of the LUT builder (0 -> 0.0, 255 -> 63.0).
struct CornerLuts {
  std::vector<uint32_t> nodes;
  SEP_LUT lut{};
  SEP_LUT_BLOCK block{};
  CornerLuts() : nodes(static_cast<size_t>(kRgbNodes) * 4) {
    std::mt19937 rng(5);
    for (auto& w : nodes) w = rng();
    lut.lutData = nodes.data();
    EXPECT_EQ(BuildInputMap(lut.inputMap, 64, 3), 0);
    block.lutClass0 = block.lutClass1 = &lut;
  }
  // Ink i of node k for n inks.
  uint8_t Ink(int n, uint32_t k, int i) const {
    static const int kShift[4] = {0, 16, 8, 24};
    return static_cast<uint8_t>(nodes[k * ((n + 3) / 4) + i / 4] >> kShift[i % 4]);
  }
};

TEST_F(RukRgbSep, WhiteAndBlackGiveTheCornerNodesWhateverTheSeed) {
  auto luts = std::make_unique<CornerLuts>();
  std::mt19937 rng(9);
  for (const int n : kInkCounts) {
    for (const int v : {0, 255}) {
      const uint32_t node = v == 0 ? 0u : static_cast<uint32_t>(kRgbNodes - 1);
      for (const int32_t scale : {1, 2, 8}) {
        for (const bool block : {false, true}) {
          RgbInput in(12, 3, 1);
          for (int l = 0; l < 2; ++l) {
            for (int32_t k = 0; k < 14; ++k) in.Set(l, k, v, v, v);
          }
          BAND_BUFFER* band = NewBand(n, scale * 12, false, rng);
          auto p = in.Make();
          const SEP_KERNEL k = block ? BlockOf(n) : ReplicateOf(n);
          k(&luts->block, nullptr, band, rng(), 3, 1, scale, &p.planes, p.attrs, 0, 0, 12);
          for (int i = 0; i < n; ++i) {
            for (int l = 0; l < (block ? 2 : 1); ++l) {
              const uint8_t* line = GetBandLine8(band, i, l);
              for (int32_t x = 0; x < scale * 12; ++x) {
                ASSERT_EQ(line[x], luts->Ink(n, node, i))
                    << n << " inks, value " << v << ", ink " << i << ", line " << l << ", x " << x;
              }
            }
          }
        }
      }
    }
  }
}

// Both classes one LUT: map values all 200, ink 0 of node (1,1,1) 200 and
// of every other node 0.
struct StepNodeLut {
  std::vector<uint32_t> nodes = std::vector<uint32_t>(kRgbNodes, 0);
  SEP_LUT lut{};
  SEP_LUT_BLOCK block{};
  StepNodeLut() {
    nodes[(1 * 64 + 1) * 64 + 1] = 200;
    lut.lutData = nodes.data();
    for (auto& v : lut.inputMap) v = 200;
    block.lutClass0 = block.lutClass1 = &lut;
  }
  StepNodeLut(const StepNodeLut&) = delete;
  StepNodeLut& operator=(const StepNodeLut&) = delete;
};

// Map values all 200, ink 0 of node (0,0,0) 0 and of node (1,1,1) 200, seed
// 0x10000000 (fresh noise byte 0x10, rounding bit 0). First 0: offset 8,
// nodes (0,0,0) and (1,1,1): 100. First 1 at scale 2: x = 2 takes the
// complement 0x90, offset 72, both nodes (1,1,1): 200.
TEST_F(RukRgbSep, NoiseComplementOnTheSecondPairOfSamples) {
  const StepNodeLut step;
  const SEP_LUT_BLOCK& block = step.block;
  std::mt19937 rng(1);
  RgbInput in(4, 3, 1);
  const struct {
    int32_t first;
    int32_t x;
    uint8_t value;
  } cases[] = {{0, 0, 100}, {1, 2, 200}};
  for (const auto& c : cases) {
    BAND_BUFFER* band = NewBand(1, 8, false, rng);
    auto p = in.Make();
    RukSepRgb1Replicate(&block, nullptr, band, 0x10000000u, 3, 1, 2, &p.planes, p.attrs, 0,
                        c.first, c.first + 1);
    EXPECT_EQ(GetBandLine8(band, 0, 0)[c.x], c.value) << "first " << c.first;
    EXPECT_EQ(GetBandLine8(band, 0, 0)[c.x + 1], c.value) << "first " << c.first;
  }
}

TEST_F(RukRgbSep, SixteenBitSamplesReadTheirHighByte) {
  const Luts& luts = SharedLuts();
  std::mt19937 rng(3);
  for (const bool block : {false, true}) {
    std::vector<uint8_t> results[2];
    for (const uint8_t low : {0xFF, 0x00}) {
      RgbInput in(9, 3, 2);
      for (int l = 0; l < 2; ++l) {
        for (int32_t k = 0; k < 11; ++k) in.Set(l, k, 0x12, 0x40 + 30 * k, 0x90 - 9 * l, low);
      }
      BAND_BUFFER* band = NewBand(4, 18, false, rng);
      std::fill(band->data, band->data + 8 * band->lineWidth, 0);
      auto p = in.Make();
      (block ? RukSepRgb4Block : RukSepRgb4Replicate)(&luts.block, nullptr, band, 0xCAFEu, 3, 2,
                                                      2, &p.planes, p.attrs, 0, 0, 9);
      results[low == 0 ? 1 : 0].assign(band->data, band->data + 8 * band->lineWidth);
    }
    EXPECT_EQ(results[0], results[1]) << (block ? "block" : "replicate");
  }
}

// What is left alone: planes beyond the ink count, line 1 for replicate, the
// whole band when the range is refused or a needed line is missing.
TEST_F(RukRgbSep, WritesOnlyWhatTheRoleOwns) {
  const Luts& luts = SharedLuts();
  std::mt19937 rng(4);
  RgbInput in(8, 3, 1);
  for (int l = 0; l < 2; ++l) {
    for (int32_t k = 0; k < 10; ++k) in.Set(l, k, 10 * k, 200 - 7 * k, 99 + l * 60);
  }
  in.WithAttributes(1);
  for (int l = 0; l < 2; ++l) {
    for (int32_t k = 0; k < 10; ++k) in.attr[l][k] = static_cast<uint8_t>(k + 16 * l);
  }
  const auto run = [&](SEP_KERNEL k, BAND_BUFFER* band, int32_t scale, int32_t end) {
    auto p = in.Make();
    k(&luts.block, nullptr, band, 0x1234567u, 3, 1, scale, &p.planes, p.attrs, 1, 0, end);
  };
  const auto bytes = [](const BAND_BUFFER* b) {
    return std::vector<uint8_t>(b->data, b->data + 2 * (b->planeCount + 1) * b->lineWidth);
  };
  const auto lineOf = [](const BAND_BUFFER* b, int plane, int line) {
    const uint8_t* s = GetBandLine8(b, plane, line);
    return std::vector<uint8_t>(s, s + b->lineWidth);
  };

  {  // One ink of two planes: plane 1 keeps its bytes.
    BAND_BUFFER* band = NewBand(2, 8, true, rng);
    const auto before = lineOf(band, 1, 0), before1 = lineOf(band, 1, 1);
    run(RukSepRgb1Block, band, 1, 8);
    EXPECT_EQ(lineOf(band, 1, 0), before);
    EXPECT_EQ(lineOf(band, 1, 1), before1);
  }
  {  // Replicate: line 1 of every plane and attribute line 1 stay.
    BAND_BUFFER* band = NewBand(4, 16, true, rng);
    std::vector<std::vector<uint8_t>> before;
    for (int i = 0; i < 4; ++i) before.push_back(lineOf(band, i, 1));
    const std::vector<uint8_t> attr1(GetAttributeLine8(band, 1),
                                     GetAttributeLine8(band, 1) + band->lineWidth);
    run(RukSepRgb4Replicate, band, 2, 8);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(lineOf(band, i, 1), before[i]) << "plane " << i;
    EXPECT_EQ(std::vector<uint8_t>(GetAttributeLine8(band, 1),
                                   GetAttributeLine8(band, 1) + band->lineWidth),
              attr1);
    EXPECT_EQ(GetAttributeLine8(band, 0)[6], 3) << "pixel 3 at samples 6 and 7";
    EXPECT_EQ(GetAttributeLine8(band, 0)[7], 3);
  }
  {  // scale x end beyond the line: refused, nothing written.
    BAND_BUFFER* band = NewBand(4, 8, true, rng);  // line width 16
    const auto before = bytes(band);
    run(RukSepRgb4Block, band, 4, 5);
    run(RukSepRgb4Replicate, band, 4, 5);
    EXPECT_EQ(bytes(band), before);
    EXPECT_EQ(band->rangeFirst, 3);
    EXPECT_EQ(band->rangeEnd, 4);
  }
  {  // A plane line that is not valid: block writes nothing, replicate (line 0) writes.
    BAND_BUFFER* band = NewBand(4, 16, true, rng);
    int32_t flags[8] = {1, 1, 1, 1, 1, 1, 0, 1};  // line 1 of plane 2 missing
    ASSERT_EQ(SetPlaneLineFlags(band, flags, 2), 0);
    const auto before = bytes(band);
    run(RukSepRgb4Block, band, 2, 8);
    EXPECT_EQ(bytes(band), before);
    EXPECT_EQ(band->rangeEnd, 4);
    run(RukSepRgb4Replicate, band, 2, 8);
    EXPECT_NE(bytes(band), before);
    EXPECT_EQ(band->rangeEnd, 16);
  }
}

// An odd count ending at the line width: the pair of the last step would
// reach one sample past the line (line 1's first sample); it is not
// written, the rest is as on a longer line.
TEST_F(RukRgbSep, LastPairStopsAtTheLineEnd) {
  const Luts& luts = SharedLuts();
  RgbInput in(7, 3, 1);
  for (int32_t k = 0; k < 9; ++k) {
    in.Set(0, k, 0, 0, 0);
    in.Set(1, k, 255, 255, 255);
  }
  const auto convert = [&](int32_t stride) {
    BAND_BUFFER* band = CreateBandBufferWithStride(4, stride, 1, 0, nullptr, -1, pool_);
    auto p = in.Make();
    RukSepRgb4Block(&luts.block, nullptr, band, 99, 3, 1, 1, &p.planes, p.attrs, 0, 0, 7);
    return band;
  };
  BAND_BUFFER* exact = convert(7);
  BAND_BUFFER* wide = convert(8);
  ASSERT_NE(exact, nullptr);
  ASSERT_NE(wide, nullptr);
  for (int i = 0; i < 4; ++i) {
    for (int l = 0; l < 2; ++l) {
      for (int32_t x = 0; x < 7; ++x) {
        EXPECT_EQ(GetBandLine8(exact, i, l)[x], GetBandLine8(wide, i, l)[x])
            << "plane " << i << " line " << l << " x " << x;
      }
    }
  }
}

const int32_t kRowOrder[] = {1, 4, 5, 6, 7, 8, 9, 10, 11, 12, 16, -1};

// Rows 1, 4..12, 16 and the end row; column C of the main table is the
// halve member, the attribute table holds its member in A and B and
// SkipSepKernel in C.
TEST(RukRgbSepTable, RowsHoldTheMembers) {
  for (int r = 0; r < 12; ++r) {
    const KERNEL_ROW& main = RukSepRgbTable[r];
    const KERNEL_ROW& attr = RukSepRgbAttributeTable[r];
    ASSERT_EQ(main.inkCount, kRowOrder[r]);
    ASSERT_EQ(attr.inkCount, kRowOrder[r]);
    if (kRowOrder[r] == -1) {
      for (const KERNEL_ROW* row : {&main, &attr}) {
        EXPECT_EQ(row->kernelA, nullptr);
        EXPECT_EQ(row->kernelB, nullptr);
        EXPECT_EQ(row->kernelC, nullptr);
      }
      continue;
    }
    EXPECT_NE(main.kernelC, nullptr) << kRowOrder[r];
    EXPECT_NE(main.kernelC, main.kernelB) << kRowOrder[r];
    EXPECT_NE(attr.kernelA, nullptr) << kRowOrder[r];
    EXPECT_NE(attr.kernelA, main.kernelB) << kRowOrder[r];
    EXPECT_EQ(attr.kernelB, attr.kernelA) << kRowOrder[r];
    EXPECT_EQ(attr.kernelC, SkipSepKernel) << kRowOrder[r];
  }
  EXPECT_EQ(RukSepRgbTable[5].kernelC, RukSepRgb8Halve);
  EXPECT_EQ(RukSepRgbAttributeTable[10].kernelA, RukSepRgb16Attribute);
}

TEST(RukRgbSepTable, LookupFindsTheMembers) {
  const struct {
    int32_t inks, scale;
    SEP_KERNEL two, one, attrTwo, attrOne;
  } cases[] = {
      {6, 2, RukSepRgb6Block, RukSepRgb6Replicate, RukSepRgb6Attribute, RukSepRgb6Attribute},
      {6, 1, RukSepRgb6Block, RukSepRgb6Block, RukSepRgb6Attribute, RukSepRgb6Attribute},
      {1, 8, RukSepRgb1Block, RukSepRgb1Replicate, RukSepRgb1Attribute, RukSepRgb1Attribute},
      {16, 4, RukSepRgb16Block, RukSepRgb16Replicate, RukSepRgb16Attribute, RukSepRgb16Attribute},
      {6, 0x20001, RukSepRgb6Halve, RukSepRgb6Halve, SkipSepKernel, SkipSepKernel},
      {1, 0x20001, RukSepRgb1Halve, RukSepRgb1Halve, SkipSepKernel, SkipSepKernel},
      {16, 0x20001, RukSepRgb16Halve, RukSepRgb16Halve, SkipSepKernel, SkipSepKernel},
  };
  for (const auto& c : cases) {
    SEP_KERNEL pair[2], attr[2];
    ASSERT_EQ(LookupKernelPair(RukSepRgbTable, c.inks, c.scale, pair), 0) << c.inks;
    ASSERT_EQ(LookupKernelPair(RukSepRgbAttributeTable, c.inks, c.scale, attr), 0) << c.inks;
    EXPECT_EQ(pair[0], c.two) << c.inks << " inks, scale " << c.scale;
    EXPECT_EQ(pair[1], c.one) << c.inks << " inks, scale " << c.scale;
    EXPECT_EQ(attr[0], c.attrTwo) << c.inks << " inks, scale " << c.scale;
    EXPECT_EQ(attr[1], c.attrOne) << c.inks << " inks, scale " << c.scale;
  }
}

// The attribute pairs of the halve scale word (the twelve-ink threshold
// attribute row among them) and the extra-ink pair convert nothing.
TEST_F(RukRgbSep, SkippedHalveLeavesTheBandAlone) {
  const Luts& luts = SharedLuts();
  std::mt19937 rng(12);
  RgbInput in(16, 3, 1);
  for (int l = 0; l < 2; ++l) {
    for (int32_t k = 0; k < 18; ++k) in.Set(l, k, 9 * k, 30, 200 - l);
  }
  in.WithAttributes(1);
  const struct {
    const KERNEL_ROW* table;
    int32_t inks;
  } rows[] = {{RukSepRgbAttributeTable, 4},
              {RukSepRgbThresholdAttributeTable, 12},
              {RukSepRgbExtraInkTable, 12}};
  for (const auto& row : rows) {
    SEP_KERNEL pair[2];
    ASSERT_EQ(LookupKernelPair(row.table, row.inks, 0x20001, pair), 0) << row.inks;
    BAND_BUFFER* band = NewBand(row.inks, 8, true, rng);
    const size_t bytes = 2 * static_cast<size_t>(row.inks + 1) * band->lineWidth;
    const std::vector<uint8_t> before(band->data, band->data + bytes);
    for (const SEP_KERNEL k : pair) {
      EXPECT_EQ(k, SkipSepKernel) << row.inks;
      auto p = in.Make();
      k(&luts.block, luts.direct.data(), band, 5, 3, 1, 0x20001, &p.planes, p.attrs, 1, 0, 16);
      EXPECT_EQ(p.lines[0], in.line[0].data());
    }
    EXPECT_EQ(std::vector<uint8_t>(band->data, band->data + bytes), before) << row.inks;
    EXPECT_EQ(band->rangeFirst, 3);
    EXPECT_EQ(band->rangeEnd, 4);
  }
}

TEST_F(RukRgbSep, HalveSpanWritesItsSamplesOnly) {
  auto luts = std::make_unique<CornerLuts>();
  std::mt19937 rng(13);
  RgbInput in(14, 3, 1);
  for (int l = 0; l < 2; ++l) {
    for (int32_t k = 6; k < 10; ++k) in.Set(l, k, 255, 255, 255);
  }
  for (const int n : {1, 5, 16}) {
    BAND_BUFFER* band = NewBand(n, 8, false, rng);
    std::vector<uint8_t> expected(band->data, band->data + 2 * n * band->lineWidth);
    for (int i = 0; i < n; ++i) {
      for (int l = 0; l < 2; ++l) {
        for (const int32_t x : {3, 4}) {
          expected[(2 * i + l) * band->lineWidth + x] = luts->Ink(n, kRgbNodes - 1, i);
        }
      }
    }
    auto p = in.Make();
    HalveOf(n)(&luts->block, nullptr, band, rng(), 3, 1, 0x20001, &p.planes, p.attrs, 0, 6, 10);
    EXPECT_EQ(std::vector<uint8_t>(band->data, band->data + 2 * n * band->lineWidth), expected)
        << n << " inks";
    EXPECT_EQ(band->rangeFirst, 3);
    EXPECT_EQ(band->rangeEnd, 5);
    EXPECT_EQ(p.lines[3], in.line[1].data() + 30);
  }
}

// Uniform input, map 200 everywhere, ink 0 of node (1,1,1) 200 and of the
// others 0: a flat block's nodes are (0,0,0) and (1,1,1) for offsets below
// 56 (value 100), both (1,1,1) from 56 (value 200). Noise is fresh at even
// samples and the complement at odd ones; a smoothed step would give 150.
TEST_F(RukRgbSep, HalveUniformInputIsFlatAndNeverSmoothed) {
  const StepNodeLut step;
  const SEP_LUT_BLOCK& block = step.block;
  std::mt19937 rng(14);
  RgbInput in(40, 3, 1);
  for (int l = 0; l < 2; ++l) {
    for (int32_t k = 0; k < 42; ++k) in.Set(l, k, 77, 3, 250);
  }
  int seen[2] = {0, 0};
  for (const uint32_t seed : {0x10000000u, 0xDEADBEEFu, 12345u, 0x80808080u}) {
    for (const int32_t combine : {0, 1}) {
      BAND_BUFFER* band = NewBand(1, 20, false, rng);
      ASSERT_EQ(SetPairCombineFlag(band, combine), 0);
      auto p = in.Make();
      RukSepRgb1Halve(&block, nullptr, band, seed, 3, 1, 0x20001, &p.planes, p.attrs, 0, 2, 40);
      uint32_t s = seed;
      uint32_t fresh = (s >> 24) & 0xFEu;
      for (int32_t x = 1; x < 20; ++x) {
        const uint32_t d = (x & 1) == 0 ? (fresh = (s >> 24) & 0xFEu) : fresh ^ 0x80u;
        const uint8_t want = (d >> 1) < 56 ? 100 : 200;
        ++seen[want == 200];
        EXPECT_EQ(GetBandLine8(band, 0, 0)[x], want) << "seed " << seed << " x " << x;
        EXPECT_EQ(GetBandLine8(band, 0, 1)[x], want) << "seed " << seed << " x " << x;
        s = s * 69069u + 62003u;
      }
    }
  }
  EXPECT_GT(seen[0], 0);
  EXPECT_GT(seen[1], 0);
}

// Two LUTs with known nodes: (0,0,0) of both classes holds a in every ink,
// (63,63,63) holds b; a black pixel beside a white one makes a block that
// is not flat. Line 0 merges (a, b), line 1 (b, a).
struct MergeLuts {
  std::vector<uint32_t> nodes[2];
  SEP_LUT lut[2]{};
  SEP_LUT_BLOCK block{};
  MergeLuts() {
    for (int c = 0; c < 2; ++c) {
      nodes[c].assign(kRgbNodes, 0);
      lut[c].lutData = nodes[c].data();
    }
    EXPECT_EQ(BuildInputMap(lut[0].inputMap, 64, 3), 0);
    for (auto& v : lut[1].inputMap) v = 0xFFFFFFFFu;  // never read
    block.lutClass0 = &lut[0];
    block.lutClass1 = &lut[1];
  }
  void Values(int c, uint32_t a, uint32_t b) {
    const uint32_t av[4] = {a, a, a, a}, bv[4] = {b, b, b, b};
    PackBytesToWords(&nodes[c][0], av, 4);
    PackBytesToWords(&nodes[c][kRgbNodes - 1], bv, 4);
  }
  // Curve A[i] = aStep x i, curve B[k] = bStep x k.
  void Curves(int c, uint32_t aStep, uint32_t bStep) {
    for (uint32_t i = 0; i < 256; ++i) lut[c].curveA[i] = aStep * i;
    for (uint32_t k = 0; k < 257; ++k) lut[c].curveB[k] = bStep * k;
  }
};

RgbInput BlackBesideWhite(uint8_t leftAttr, uint8_t rightAttr) {
  RgbInput in(2, 3, 1);
  in.Set(0, 1, 255, 255, 255);
  in.Set(1, 0, 255, 255, 255);
  in.WithAttributes(1);
  for (int l = 0; l < 2; ++l) {
    in.attr[l][0] = l == 0 ? leftAttr : rightAttr;
    in.attr[l][1] = l == 0 ? rightAttr : leftAttr;
  }
  return in;
}

// Flag clear: the truncated mean. Flag set with identity curves: curve B
// at the mean amount, which rounds odd sums up.
TEST_F(RukRgbSep, HalveMergesByMeanOrThroughTheCurves) {
  auto luts = std::make_unique<MergeLuts>();
  for (int c = 0; c < 2; ++c) luts->Curves(c, 256, 32);
  const RgbInput in = BlackBesideWhite(0, 0);
  const struct {
    uint32_t a, b;
    uint8_t plain, combined;
  } cases[] = {{255, 0, 127, 128}, {0, 255, 127, 128}, {3, 4, 3, 4}, {10, 20, 15, 15},
               {254, 255, 254, 255}, {0, 1, 0, 1}};
  std::mt19937 rng(15);
  for (const auto& c : cases) {
    luts->Values(0, c.a, c.b);
    for (const int32_t flag : {0, 1}) {
      BAND_BUFFER* band = NewBand(4, 1, false, rng);
      ASSERT_EQ(SetPairCombineFlag(band, flag), 0);
      auto p = in.Make();
      RukSepRgb4Halve(&luts->block, nullptr, band, rng(), 3, 1, 0x20001, &p.planes, p.attrs, 1,
                      0, 2);
      for (int i = 0; i < 4; ++i) {
        for (int l = 0; l < 2; ++l) {
          EXPECT_EQ(GetBandLine8(band, i, l)[0], flag == 0 ? c.plain : c.combined)
              << c.a << " and " << c.b << ", flag " << flag << ", ink " << i << ", line " << l;
        }
      }
    }
  }
}

// Class 0: A[i] = 256i, B[k] = 32k; class 1: A[i] = 128i, B[k] = 16k; a =
// 200, b = 100. Left class 0, right class 1: amounts 51200 + 12800, mean
// 32000 = 125.0, class 0's B: 125. Left class 1, right class 0: 25600 +
// 25600, mean 25600 = 100.0, class 1's B: 50.
TEST_F(RukRgbSep, HalveMergesWithEachPixelsCurveAAndTheLeftCurveB) {
  auto luts = std::make_unique<MergeLuts>();
  luts->Curves(0, 256, 32);
  luts->Curves(1, 128, 16);
  luts->Values(0, 200, 100);
  luts->Values(1, 200, 100);
  const struct {
    uint8_t left, right, want;
  } cases[] = {{0, 1, 125}, {1, 0, 50}, {0x81, 2, 50}};
  std::mt19937 rng(16);
  for (const auto& c : cases) {
    const RgbInput in = BlackBesideWhite(c.left, c.right);
    BAND_BUFFER* band = NewBand(4, 1, true, rng);
    ASSERT_EQ(SetPairCombineFlag(band, 1), 0);
    auto p = in.Make();
    RukSepRgb4Halve(&luts->block, nullptr, band, rng(), 3, 1, 0x20001, &p.planes, p.attrs, 1, 0,
                    2);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(GetBandLine8(band, i, 0)[0], c.want) << int{c.left} << " beside " << int{c.right};
    }
    EXPECT_EQ(GetAttributeLine8(band, 0)[0], c.left);
    EXPECT_EQ(GetAttributeLine8(band, 1)[0], c.right) << "line 1's left pixel";
  }
}

// Direct-ink table node v: ink i = (v + 3i) & 0xFF, never 0xEE for v = 40.
std::vector<uint32_t> RgbDirectTable(int n) {
  std::vector<uint32_t> table(256 * static_cast<size_t>((n + 3) / 4));
  for (uint32_t v = 0; v < 256; ++v) {
    uint32_t values[16];
    for (int i = 0; i < n; ++i) values[i] = (v + 3u * static_cast<uint32_t>(i)) & 0xFFu;
    PackBytesToWords(&table[v * ((n + 3) / 4)], values, n);
  }
  return table;
}

// A uniform area of direct-ink pixels with third component 40 gives node
// 40 everywhere, whatever the first two components, the noise and the
// class bits; class 1's node data (all 0xEE) is never read.
TEST_F(RukRgbSep, DirectInkPixelsTakeTheNodeOfTheirThirdComponent) {
  auto luts = std::make_unique<CornerLuts>();
  std::vector<uint32_t> poison(static_cast<size_t>(kRgbNodes) * 4, 0xEEEEEEEEu);
  SEP_LUT lut1 = luts->lut;
  lut1.lutData = poison.data();
  SEP_LUT_BLOCK block = luts->block;
  block.lutClass1 = &lut1;
  std::mt19937 rng(17);
  for (const int n : {1, 4, 9, 16}) {
    const std::vector<uint32_t> direct = RgbDirectTable(n);
    for (const uint8_t attr : {4, 5, 6, 0x84}) {
      for (const int32_t scale : {1, 2, 8}) {
        RgbInput in(11, 3, 1);
        for (int l = 0; l < 2; ++l) {
          for (int32_t k = 0; k < 13; ++k) {
            in.Set(l, k, static_cast<int>(rng() % 256), static_cast<int>(rng() % 256), 40);
          }
        }
        in.WithAttributes(1);
        for (auto& a : in.attr) std::fill(a.begin(), a.end(), attr);
        BAND_BUFFER* band = NewBand(n, scale * 11 + 1, true, rng);
        auto p = in.Make();
        AttributeOf(n)(&block, direct.data(), band, rng(), 3, 1, scale, &p.planes, p.attrs, 1, 0,
                       11);
        for (int l = 0; l < 2; ++l) {
          for (int32_t x = 0; x < scale * 11; ++x) {
            for (int i = 0; i < n; ++i) {
              ASSERT_EQ(GetBandLine8(band, i, l)[x], 40 + 3 * i)
                  << n << " inks, attribute " << int{attr} << ", scale " << scale << ", line "
                  << l << ", x " << x << ", ink " << i;
            }
            ASSERT_EQ(GetAttributeLine8(band, l)[x], attr);
          }
        }
      }
    }
  }
}

// One direct-ink pixel (line 0, pixel 1) in a uniform area breaks the first
// block as a far colour there would: the three other pixels take single
// lookups, the next flat block starts unsmoothed, and without the break the
// later blocks are smoothed and differ.
TEST_F(RukRgbSep, DirectInkPixelBreaksTheBlockAndTheSmoothing) {
  const Luts& luts = SharedLuts();
  std::mt19937 rng(18);
  const auto convert = [&](SEP_KERNEL k, int far, uint8_t mark) {
    RgbInput in(12, 3, 1);
    for (int l = 0; l < 2; ++l) {
      for (int32_t k2 = 0; k2 < 14; ++k2) in.Set(l, k2, 120, 60, 200);
    }
    in.Set(0, 1, 120, 60, 200 - far);
    in.WithAttributes(1);
    in.attr[0][1] = mark;
    BAND_BUFFER* band = NewBand(4, 12, false, rng);
    auto p = in.Make();
    k(&luts.block, luts.direct.data(), band, 0x600DF00Du, 3, 1, 1, &p.planes, p.attrs, 1, 0, 12);
    std::vector<std::vector<uint8_t>> lines;
    for (int i = 0; i < 4; ++i) {
      for (int l = 0; l < 2; ++l) {
        lines.emplace_back(GetBandLine8(band, i, l), GetBandLine8(band, i, l) + 12);
      }
    }
    return lines;
  };
  const auto marked = convert(RukSepRgb4Attribute, 0, 4);
  const auto far = convert(RukSepRgb4Block, 100, 0);
  const auto plain = convert(RukSepRgb4Block, 0, 0);
  bool smoothed = false;
  for (int i = 0; i < 4; ++i) {
    for (int l = 0; l < 2; ++l) {
      const auto& m = marked[2 * i + l];
      const auto& f = far[2 * i + l];
      for (int32_t x = 0; x < 12; ++x) {
        if (l == 0 && x == 1) {
          const uint32_t word = luts.direct[200];  // 4 inks: one word per node
          static const int kShift[4] = {0, 16, 8, 24};
          EXPECT_EQ(m[1], static_cast<uint8_t>(word >> kShift[i])) << "ink " << i;
        } else {
          EXPECT_EQ(m[x], f[x]) << "ink " << i << ", line " << l << ", x " << x;
        }
      }
      smoothed |= !std::equal(m.begin() + 2, m.end(), plain[2 * i + l].begin() + 2);
    }
  }
  EXPECT_TRUE(smoothed) << "the unbroken run smooths its second block";
}

// Without bit-2 pixels the attribute member writes what the block member
// writes.
TEST_F(RukRgbSep, AttributeMemberWithoutDirectInkIsTheBlockMember) {
  const Luts& luts = SharedLuts();
  std::mt19937 rng(19);
  for (const int n : kInkCounts) {
    for (const RgbKind kind : {RgbKind::kRandom, RgbKind::kLimits, RgbKind::kClassRuns}) {
      RgbInput in = MakeInput(kind, 30, rng);
      for (auto& a : in.attr) {
        for (auto& b : a) b &= static_cast<uint8_t>(~4u);
      }
      for (const int32_t scale : {1, 2, 4, 8}) {
        const uint32_t seed = rng();
        BAND_BUFFER* bands[2] = {NewBand(n, scale * 30, in.attributeStride != 0, rng),
                                 NewBand(n, scale * 30, in.attributeStride != 0, rng)};
        const SEP_KERNEL kernels[2] = {BlockOf(n), AttributeOf(n)};
        for (int k = 0; k < 2; ++k) {
          const int lines = 2 * (n + (in.attributeStride != 0 ? 1 : 0));
          std::fill(bands[k]->data, bands[k]->data + lines * bands[k]->lineWidth, 0);
          auto p = in.Make();
          kernels[k](&luts.block, luts.direct.data(), bands[k], seed, in.pixelStride,
                     in.sampleSize, scale, &p.planes, p.attrs, in.attributeStride, 1, 29);
        }
        ASSERT_EQ(Snapshot(bands[0]).samples, Snapshot(bands[1]).samples)
            << n << " inks, " << Name(kind) << ", scale " << scale;
        ASSERT_EQ(Snapshot(bands[0]).attributes, Snapshot(bands[1]).attributes);
      }
    }
  }
}

// ---- Threshold and extra-ink members --------------------------------------

namespace {

SEP_KERNEL CellOf(const KERNEL_ROW* table, int n, int column) {
  for (const KERNEL_ROW* r = table; r->inkCount != -1; ++r) {
    if (r->inkCount == n) return column == 0 ? r->kernelA : column == 1 ? r->kernelB : r->kernelC;
  }
  return nullptr;
}

// The role of one comparison: the model's entry and the table cell.
enum class RgbRole { kReplicate, kBlock, kHalve, kAttribute };

void RunModel(RgbRole role, int n, const RgbModelLuts& model, RgbModelBand& band, uint32_t seed,
              const RgbModelInput& mi, int32_t scale, int32_t first, int32_t end, int32_t combine) {
  switch (role) {
    case RgbRole::kReplicate:
      ModelRgbReplicate(n, model, band, seed, mi, scale, first, end);
      break;
    case RgbRole::kBlock:
      ModelRgbBlock(n, model, band, seed, mi, scale, first, end);
      break;
    case RgbRole::kHalve:
      ModelRgbHalve(n, model, band, seed, mi, first, end, combine);
      break;
    case RgbRole::kAttribute:
      ModelRgbAttribute(n, model, band, seed, mi, scale, first, end);
      break;
  }
}

// A job's extra-ink record at random within the field ranges; factors of
// the reduction tables reach 8192, so that scaled amounts pass 65535.
struct ExtraInk {
  EXTRA_INK_PARAMS p{};
  std::vector<uint32_t> colour, white;
  ExtraInk(int n, int32_t output, int32_t flags, std::mt19937& rng) : colour(256), white(256) {
    p.output = output;
    p.flags = flags;
    p.extraInkIndex = static_cast<int32_t>(rng() % static_cast<uint32_t>(n));
    for (int i = 0; i < kExtraInkSlots; ++i) {
      p.reduction_rate[i] = static_cast<int32_t>(rng() % 8193);
      p.reduction_w_min[i] = static_cast<int32_t>(rng() % (0xFF00u << 8));
    }
    p.reduction_rate[p.extraInkIndex] = 0;
    p.reduction_w_min[p.extraInkIndex] = 0;
    p.w_max = static_cast<int32_t>(rng() % (0xFF00u << 8));
    p.w_min = static_cast<int32_t>(rng() % static_cast<uint32_t>(p.w_max + 1));
    p.rate = static_cast<int32_t>(rng() % 17);
    p.maxExtra = std::min(p.w_max * p.rate, 0xFF00000);
    p.minExtra = std::min(p.w_min * p.rate, 0xFF00000);
    p.rangeMax = static_cast<int32_t>(rng() % 300);
    for (auto& v : colour) v = rng() % 8193;
    for (auto& v : white) v = rng() % 8193;
    p.colorReductionTable = colour.data();
    p.whiteReductionTable = white.data();
  }
};

}  // namespace

// Every threshold member (and the 12-ink threshold attribute member) against
// the model with the threshold step, with thresholds that flag some, all or
// none of the values.
TEST_F(RukRgbSep, ThresholdMembersEqualTheReferenceModel) {
  auto luts = std::make_unique<Luts>(31);
  constexpr int32_t kWidth = 38;
  const struct {
    int32_t first, end;
  } spans[] = {{0, kWidth}, {4, 31}, {6, 10}};
  const RgbKind kinds[] = {RgbKind::kUniform,   RgbKind::kRamp, RgbKind::kRandom,  RgbKind::kLinesApart,
                        RgbKind::kClassRuns, RgbKind::kWide, RgbKind::kLimits,  RgbKind::kDirectRuns};
  const uint32_t thresholdSets[][2][2] = {
      {{128, 200}, {60, 0xFFFFFFFFu}}, {{255, 255}, {255, 255}}, {{0, 0}, {0, 0}}};
  const struct {
    RgbRole role;
    int32_t scale;  // the combine flag for halve
  } roles[] = {{RgbRole::kReplicate, 1}, {RgbRole::kReplicate, 2}, {RgbRole::kReplicate, 8},
               {RgbRole::kBlock, 1},     {RgbRole::kBlock, 2},     {RgbRole::kBlock, 4},
               {RgbRole::kBlock, 8},     {RgbRole::kHalve, 0},     {RgbRole::kHalve, 1},
               {RgbRole::kAttribute, 1}, {RgbRole::kAttribute, 2}, {RgbRole::kAttribute, 8}};
  std::mt19937 rng(79);
  for (const auto& t : thresholdSets) {
    for (int c = 0; c < 2; ++c) {
      luts->lut[c]->thresholdInputLevel[0] = t[c][0];
      luts->lut[c]->thresholdInputLevel[1] = 7;  // never read
      luts->lut[c]->thresholdInputLevel[2] = t[c][1];
    }
    RgbModelLuts model = luts->Model();
    model.thresholdStep = true;
    for (int c = 0; c < 2; ++c) {
      model.threshold[c][0] = t[c][0];
      model.threshold[c][1] = t[c][1];
    }
    for (int n = 4; n <= 12; ++n) {
      for (const RgbKind kind : kinds) {
        const RgbInput input = MakeInput(kind, kWidth, rng);
        for (const auto& r : roles) {
          if (r.role != RgbRole::kAttribute && kind == RgbKind::kDirectRuns) continue;
          const bool halve = r.role == RgbRole::kHalve;
          const int32_t scale = halve ? 0x20001 : r.scale;
          const SEP_KERNEL k =
              r.role == RgbRole::kAttribute
                  ? CellOf(RukSepRgbThresholdAttributeTable, n, 1)
                  : CellOf(RukSepRgbThresholdTable, n, static_cast<int>(r.role));
          ASSERT_NE(k, nullptr);
          for (const auto& span : spans) {
            SCOPED_TRACE(::testing::Message()
                         << n << " inks, " << Name(kind) << ", role " << static_cast<int>(r.role)
                         << ", scale " << r.scale << ", span " << span.first << ".." << span.end
                         << ", thresholds " << t[0][0]);
            const uint32_t seed = rng();
            BAND_BUFFER* band =
                NewBand(n, halve ? kWidth / 2 : scale * kWidth, input.attributeStride != 0, rng);
            ASSERT_NE(band, nullptr);
            if (halve) {
              ASSERT_EQ(SetPairCombineFlag(band, r.scale), 0);
            }
            RgbModelBand expected = Snapshot(band);
            RgbInput::Pointers p = input.Make();
            const RgbModelInput mi = input.Model(p);
            RunModel(r.role, n, model, expected, seed, mi, r.scale, span.first, span.end, r.scale);
            k(&luts->block, luts->direct.data(), band, seed, input.pixelStride, input.sampleSize,
              scale, &p.planes, p.attrs, input.attributeStride, span.first, span.end);
            const RgbModelBand got = Snapshot(band);
            ASSERT_EQ(got.samples, expected.samples);
            ASSERT_EQ(got.attributes, expected.attributes);
            ASSERT_EQ(got.rangeEnd, expected.rangeEnd);
          }
        }
      }
    }
  }
}

// Every extra-ink member against the model with the rewrite and the output
// mode, for each mode and flag combination.
TEST_F(RukRgbSep, ExtraInkMembersEqualTheReferenceModel) {
  const Luts& luts = SharedLuts();
  constexpr int32_t kWidth = 37;
  const struct {
    int32_t first, end;
  } spans[] = {{0, kWidth}, {5, 30}};
  const RgbKind kinds[] = {RgbKind::kUniform,    RgbKind::kRamp,      RgbKind::kRandom, RgbKind::kLinesApart,
                        RgbKind::kClassRuns, RgbKind::kWide,      RgbKind::kLimits};
  std::mt19937 rng(80);
  const int inkCounts[] = {1, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  for (const int n : inkCounts) {
    for (const RgbKind kind : kinds) {
      const RgbInput input = MakeInput(kind, kWidth, rng);
      for (const int32_t output : {0, 1, 2, 3}) {
        for (const int32_t flags : {0, 1, 2, 3}) {
          const ExtraInk extra(n, output, flags, rng);
          RgbModelLuts model = luts.Model();
          model.extraInk = &extra.p;
          for (const int32_t scale : {1, 2, 4, 8}) {
            for (const bool block : {false, true}) {
              const SEP_KERNEL k = CellOf(RukSepRgbExtraInkTable, n, block ? 1 : 0);
              ASSERT_NE(k, nullptr);
              for (const auto& span : spans) {
                SCOPED_TRACE(::testing::Message()
                             << n << " inks, " << Name(kind) << ", mode " << output << ", flags "
                             << flags << ", scale " << scale << (block ? ", block" : ", replicate")
                             << ", span " << span.first << ".." << span.end);
                const uint32_t seed = rng();
                BAND_BUFFER* band = NewBand(n, scale * kWidth, input.attributeStride != 0, rng);
                ASSERT_NE(band, nullptr);
                RgbModelBand expected = Snapshot(band);
                RgbInput::Pointers p = input.Make();
                const RgbModelInput mi = input.Model(p);
                RunModel(block ? RgbRole::kBlock : RgbRole::kReplicate, n, model, expected, seed, mi,
                         scale, span.first, span.end, 0);
                k(&luts.block, &extra.p, band, seed, input.pixelStride, input.sampleSize, scale,
                  &p.planes, p.attrs, input.attributeStride, span.first, span.end);
                const RgbModelBand got = Snapshot(band);
                ASSERT_EQ(got.samples, expected.samples);
                ASSERT_EQ(got.attributes, expected.attributes);
                ASSERT_EQ(got.rangeEnd, expected.rangeEnd);
              }
            }
          }
        }
      }
    }
  }
}

// All thresholds 0: each threshold member writes the plain member's bytes.
TEST_F(RukRgbSep, ThresholdsZeroGiveThePlainMembersBytes) {
  const Luts& luts = SharedLuts();  // thresholds 0
  std::mt19937 rng(81);
  const struct {
    SEP_KERNEL threshold, plain;
    int32_t scale;
  } cases[] = {{RukSepRgbThreshold6Replicate, RukSepRgb6Replicate, 4},
               {RukSepRgbThreshold6Block, RukSepRgb6Block, 1},
               {RukSepRgbThreshold9Halve, RukSepRgb9Halve, 0x20001},
               {RukSepRgbThreshold12Attribute, RukSepRgb12Attribute, 2}};
  const RgbInput input = MakeInput(RgbKind::kDirectRuns, 20, rng);
  for (const auto& c : cases) {
    std::vector<uint8_t> out[2];
    for (int i = 0; i < 2; ++i) {
      BAND_BUFFER* band = NewBand(12, 80, true, rng);
      std::fill(band->data, band->data + 2 * 13 * band->lineWidth, 0);
      auto p = input.Make();
      (i == 0 ? c.threshold : c.plain)(&luts.block, luts.direct.data(), band, 0xBEEF, 3, 1,
                                       c.scale, &p.planes, p.attrs, 1, 0, 20);
      out[i].assign(band->data, band->data + 2 * 13 * band->lineWidth);
    }
    EXPECT_EQ(out[0], out[1]) << "scale " << c.scale;
  }
}

// Node data where a redo of design colour j at offset t gives ink 0 of 60
// exactly when t is design j's offset (20 above it, 40 below; class 1: 100,
// 50, 70): map[10 + j] = 10.0 + (256 - t_j)/256 on the red axis and
// map[110 + j] = 10.0 + (255 - t_j)/256 on the green axis, so that only
// offset t_j moves red to node 11 and leaves green at node 10. Every other
// node holds 30 in every ink, so that with thresholds 255 every step flags.
struct RedoLuts {
  static constexpr int kOffsets[] = {96, 48, 24, 12, 6, 3, 1, 0, 0};
  std::vector<uint32_t> nodes[2];
  SEP_LUT lut[2]{};
  SEP_LUT_BLOCK block{};
  RedoLuts() {
    const uint8_t ink0[2][3] = {{100, 20, 60}, {150, 50, 90}};
    for (int c = 0; c < 2; ++c) {
      nodes[c].assign(kRgbNodes, 0x1E1E1E1Eu);
      const uint32_t at[3] = {(11u * 64 + 10) * 64 + 10, (11u * 64 + 11) * 64 + 10,
                              (10u * 64 + 10) * 64 + 10};
      for (int k = 0; k < 3; ++k) nodes[c][at[k]] = 0x1E1E1E00u | ink0[c][k];
      lut[c].lutData = nodes[c].data();
      lut[c].thresholdInputLevel[0] = lut[c].thresholdInputLevel[2] = 255;
    }
    lut[0].inputMap[0] = lut[0].inputMap[1] = 10 * 256;
    for (int j = 0; j < 9; ++j) {
      lut[0].inputMap[10 + j] = 10 * 256 + 256 - kOffsets[j];
      lut[0].inputMap[110 + j] = 10 * 256 + 255 - kOffsets[j];
    }
    block.lutClass0 = &lut[0];
    block.lutClass1 = &lut[1];
  }
};

// Sequences of 2x2 blocks through the 4-ink threshold block member at scale
// 1 (design j >= 0, or -1 a block that is not flat; b1: the block's
// right-hand pixels have blue 1, making a flat block that is not uniform),
// and ink 0 of each flat block (0: not checked).
TEST_F(RukRgbSep, RedoOffsetsHalvePerCallAndUniformRunsReuse) {
  auto luts = std::make_unique<RedoLuts>();
  const struct {
    const char* what;
    std::vector<int> design, cls, blue1;
    std::vector<int> ink0;
  } cases[] = {
      {"each redo halves the offset", {0, 1, 2, 3, 4, 5, 6, 7, 8}, {}, {},
       {60, 60, 60, 60, 60, 60, 60, 60, 60}},
      {"a uniform run is redone once", {0, 0, 0, 1}, {}, {}, {60, 60, 60, 60}},
      {"a block that is not flat between", {0, -1, 0}, {}, {}, {60, 0, 40}},
      {"a non-uniform predecessor", {0, 0}, {}, {1, 0}, {60, 40}},
      {"class 1 after class 0", {0, 0, 2}, {0, 1, 1}, {}, {60, 70, 100}},
  };
  std::mt19937 rng(82);
  for (const auto& c : cases) {
    const int32_t blocks = static_cast<int32_t>(c.design.size());
    RgbInput in(2 * blocks, 3, 1);
    in.WithAttributes(1);
    for (int32_t b = 0; b < blocks; ++b) {
      const int j = c.design[b];
      for (int l = 0; l < 2; ++l) {
        for (int k = 0; k < 2; ++k) {
          if (j < 0) {
            in.Set(l, 2 * b + k, 200 * k, 200 * k, 200 * k);
          } else {
            const int blue = !c.blue1.empty() && c.blue1[b] != 0 ? k : 0;
            in.Set(l, 2 * b + k, 10 + j, 110 + j, blue);
          }
          in.attr[l][2 * b + k] = static_cast<uint8_t>(c.cls.empty() ? 0 : c.cls[b]);
        }
      }
    }
    // Two line pairs: the second starts again at offset 96.
    for (int call = 0; call < 2; ++call) {
      BAND_BUFFER* band = NewBand(4, 2 * blocks, true, rng);
      auto p = in.Make();
      RukSepRgbThreshold4Block(&luts->block, nullptr, band, rng(), 3, 1, 1, &p.planes, p.attrs,
                               1, 0, 2 * blocks);
      for (int32_t b = 0; b < blocks; ++b) {
        if (c.ink0[b] == 0) continue;
        for (int l = 0; l < 2; ++l) {
          for (int k = 0; k < 2; ++k) {
            EXPECT_EQ(GetBandLine8(band, 0, l)[2 * b + k], c.ink0[b])
                << c.what << ", call " << call << ", block " << b << ", line " << l;
            EXPECT_EQ(GetBandLine8(band, 2, l)[2 * b + k], 30) << c.what << ", ink 2";
          }
        }
      }
    }
  }
}

// Replicate at scale 8: the pixel's first step is redone at 96, its steps
// 2..4 reuse that redo, so the next pixel's redo takes 48.
TEST_F(RukRgbSep, ReplicateRedoesTheFirstStepAndReusesInTheOthers) {
  auto luts = std::make_unique<RedoLuts>();
  std::mt19937 rng(83);
  RgbInput in(2, 3, 1);
  in.Set(0, 0, 10, 110, 0);
  in.Set(0, 1, 11, 111, 0);
  BAND_BUFFER* band = NewBand(4, 16, false, rng);
  auto p = in.Make();
  RukSepRgbThreshold4Replicate(&luts->block, nullptr, band, 0x5151u, 3, 1, 8, &p.planes, p.attrs,
                               0, 0, 2);
  for (int32_t x = 0; x < 16; ++x) EXPECT_EQ(GetBandLine8(band, 0, 0)[x], 60) << "x " << x;
}

// The twelve-ink threshold attribute member on one flat block of value v
// (map 10.0 + 150/256 on every axis, seed 0xFE000000: noise 254, rounding
// bit 0). The block's lookup reads node (11,11,11) twice; the redo at 96
// reads (10,10,10) and (11,11,11): ink 0 of 80 there makes the redo
// (80 + v) >> 1.
TEST_F(RukRgbSep, TwelveInkAttributeFlagsValuesAtOrBelowTheThreshold) {
  std::vector<uint32_t> nodes(static_cast<size_t>(kRgbNodes) * 3, 0x33333333u);
  SEP_LUT lut{};
  lut.lutData = nodes.data();
  for (auto& m : lut.inputMap) m = 10 * 256 + 150;
  SEP_LUT_BLOCK block{};
  block.lutClass0 = block.lutClass1 = &lut;
  const uint32_t low = (10u * 64 + 10) * 64 + 10, high = (11u * 64 + 11) * 64 + 11;
  nodes[low * 3] = 0x33333350u;
  std::mt19937 rng(84);
  const struct {
    uint32_t value, threshold;
    int expected;
  } cases[] = {{0, 0xFFFFFFFFu, 0},  {50, 50, 65},          {51, 50, 51},
               {50, 0, 50},          {50, 0xFFFFFFFFu, 65}, {255, 0xFFFFFFFFu, 167}};
  const std::vector<uint32_t> direct = RgbDirectTable(12);
  for (const auto& c : cases) {
    nodes[high * 3] = 0x33333300u | c.value;
    lut.thresholdInputLevel[0] = c.threshold;
    RgbInput in(4, 3, 1);
    in.WithAttributes(1);
    for (int l = 0; l < 2; ++l) {
      for (int k = 0; k < 4; ++k) in.Set(l, k, 7, 7, 9);
    }
    in.attr[0][2] = 4;  // pixel 2 of line 0 a direct ink: its block is not flat
    BAND_BUFFER* band = NewBand(12, 8, true, rng);
    auto p = in.Make();
    RukSepRgbThreshold12Attribute(&block, direct.data(), band, 0xFE000000u, 3, 1, 1, &p.planes,
                                  p.attrs, 1, 0, 4);
    for (int l = 0; l < 2; ++l) {
      EXPECT_EQ(GetBandLine8(band, 0, l)[0], c.expected) << c.value << " at " << c.threshold;
      EXPECT_EQ(GetBandLine8(band, 0, l)[1], c.expected) << c.value << " at " << c.threshold;
    }
    for (int i = 0; i < 12; ++i) {
      EXPECT_EQ(GetBandLine8(band, i, 0)[2], 9 + 3 * i) << "direct ink " << i;
    }
  }
}

// The twelve-ink threshold attribute member at scale 1 over five pixels:
// the last step converts pixel 4 alone and writes it at samples 4 and 5,
// sample 5 = scale x end lying one past the range. Every node of class 0
// holds ink i = 10 + i and of class 1 ink i = 50 + i, so that every lookup
// gives those bytes whatever the noise; pixel 4 of line 0 is a direct ink
// (entry 40: 40 + 3i), pixel 4 of line 1 is class 1.
TEST_F(RukRgbSep, TwelveInkAttributeWritesTheLastOddPixelPastTheRange) {
  std::vector<uint32_t> nodes[2];
  SEP_LUT lut[2]{};
  for (int c = 0; c < 2; ++c) {
    uint32_t values[12], node[3];
    for (uint32_t i = 0; i < 12; ++i) values[i] = (c == 0 ? 10u : 50u) + i;
    PackBytesToWords(node, values, 12);
    nodes[c].resize(static_cast<size_t>(kRgbNodes) * 3);
    for (size_t k = 0; k < nodes[c].size(); ++k) nodes[c][k] = node[k % 3];
    lut[c].lutData = nodes[c].data();
    lut[c].thresholdInputLevel[0] = lut[c].thresholdInputLevel[2] = 255;
  }
  SEP_LUT_BLOCK block{};
  block.lutClass0 = &lut[0];
  block.lutClass1 = &lut[1];
  const std::vector<uint32_t> direct = RgbDirectTable(12);
  RgbInput in(5, 3, 1);
  in.WithAttributes(1);
  for (int l = 0; l < 2; ++l) {
    for (int32_t k = 0; k < 5; ++k) in.Set(l, k, 30 * k, 90, 40);
  }
  in.attr[0][4] = 4;
  in.attr[1][4] = 1;
  std::mt19937 rng(85);
  BAND_BUFFER* band = NewBand(12, 5, true, rng);
  ASSERT_NE(band, nullptr);
  ASSERT_GE(band->lineWidth, 7);
  std::vector<uint8_t> past[12];
  for (int i = 0; i < 12; ++i) past[i] = {GetBandLine8(band, i, 0)[6], GetBandLine8(band, i, 1)[6]};
  auto p = in.Make();
  RukSepRgbThreshold12Attribute(&block, direct.data(), band, 0x6A09E667u, 3, 1, 1, &p.planes,
                                p.attrs, 1, 0, 5);
  EXPECT_EQ(band->rangeFirst, 0);
  EXPECT_EQ(band->rangeEnd, 5);
  for (int i = 0; i < 12; ++i) {
    for (int l = 0; l < 2; ++l) {
      const uint8_t* line = GetBandLine8(band, i, l);
      for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(line[x], 10 + i) << "ink " << i << " x " << x;
      const int last = l == 0 ? 40 + 3 * i : 50 + i;
      EXPECT_EQ(line[4], last) << "ink " << i << " line " << l;
      EXPECT_EQ(line[5], last) << "ink " << i << " line " << l << ": scale x end";
      EXPECT_EQ(line[6], past[i][l]) << "ink " << i << " line " << l << ": beyond";
    }
  }
  EXPECT_EQ(GetAttributeLine8(band, 0)[5], 4);
  EXPECT_EQ(GetAttributeLine8(band, 1)[5], 1);
  // Scale 1 moves on by two pixels a step, the last single one included.
  EXPECT_EQ(p.lines[0], in.line[0].data() + 6 * 3);
}

namespace {

// A colour table in which every node holds the same bytes (the other inks
// `other`, the extra ink `extra`), so that every lookup, average and
// smoothing gives those bytes whatever the noise. Curve A: value v is the
// amount v.0 (v << 8); curve B[k] = 32 (k + 40), so that curve B at amount
// a is ((a + 128) >> 8) + 40 (at 0: 40). Reduction tables 4096 (1.0)
// everywhere but entry 255: 2048 for the other inks, 1024 for the extra.
struct ExtraLuts {
  std::vector<uint32_t> nodes;
  SEP_LUT lut{};
  SEP_LUT_BLOCK block{};
  std::vector<uint32_t> colour = std::vector<uint32_t>(256, 4096);
  std::vector<uint32_t> white = std::vector<uint32_t>(256, 4096);
  ExtraLuts(int n, int e, uint32_t other, uint32_t extra) {
    const int w = (n + 3) / 4;
    uint32_t values[16], node[4];
    for (int i = 0; i < n; ++i) values[i] = i == e ? extra : other;
    PackBytesToWords(node, values, n);
    nodes.resize(static_cast<size_t>(kRgbNodes) * w);
    for (size_t k = 0; k < nodes.size(); ++k) nodes[k] = node[k % w];
    lut.lutData = nodes.data();
    for (uint32_t v = 0; v < 256; ++v) lut.curveA[v] = v << 8;
    for (uint32_t k = 0; k < 257; ++k) lut.curveB[k] = 32 * (k + 40);
    block.lutClass0 = block.lutClass1 = &lut;
    colour[255] = 2048;
    white[255] = 1024;
  }
  // A record that derives ink e with every other ink at weight 4096 and an
  // uncapped weighted amount.
  EXTRA_INK_PARAMS Params(int n, int e, int32_t flags) {
    EXTRA_INK_PARAMS p{};
    p.output = 2;
    p.flags = flags;
    p.extraInkIndex = e;
    for (int i = 0; i < n; ++i) {
      p.reduction_rate[i] = i == e ? 0 : 4096;
      p.reduction_w_min[i] = i == e ? 0 : 0x10000000;
    }
    p.rate = 1;
    p.maxExtra = 0xFF00000;
    p.colorReductionTable = colour.data();
    p.whiteReductionTable = white.data();
    return p;
  }
};

}  // namespace

// The amount rewrite on uniform input, through the replicate member at
// scale 2 and the block member at scale 1, for 4 inks (extra ink 3) and 12
// (extra ink 5, word 1 at shift 16): every written sample takes the case's
// value, the other inks `other`, the extra ink `extra`.
TEST_F(RukRgbSep, ExtraInkRewriteGivesCurveBAtTheDerivedAmounts) {
  const struct {
    const char* what;
    int32_t flags;
    uint32_t nodeOther, nodeExtra;
    int rgb[3];
    int32_t wMax, wMin, rate, maxExtra, minExtra, rangeMax;
    int other, extra;
  } cases[] = {
      // x = w_max = 100.5 << 20 - 2048, + 2048 >> 12 = 100.5 << 8: 141
      // (without the rounding term 140).
      {"bit 0, others 0: w_max", 1, 0, 77, {90, 90, 90}, 105379840, 0, 1, 0xFF00000, 0, -1,
       40, 141},
      // w_max x 2 = 200 << 20 clamped to 60 << 20: 60 << 8.
      {"bit 0, clamped to maxExtra", 1, 0, 77, {90, 90, 90}, 100 << 20, 0, 2, 60 << 20, 0, -1,
       40, 100},
      // 1 << 20 raised to 30 << 20: 30 << 8.
      {"bit 0, raised to minExtra", 1, 0, 77, {90, 90, 90}, 1 << 20, 0, 1, 0xFF00000, 30 << 20,
       -1, 40, 70},
      // Other inks 10: each weighs 10 << 20, at least 3 of them, above
      // w_max - w_min = 15 << 20: x = w_min = 5 << 20, 5 << 8.
      {"bit 0, total past w_max - w_min: w_min", 1, 10, 77, {90, 90, 90}, 20 << 20, 5 << 20, 1,
       0xFF00000, 0, -1, 50, 45},
      // Every amount x 0.
      {"bit 1, rangeMax 0 on black", 2, 200, 200, {0, 0, 0}, 0, 0, 1, 0xFF00000, 0, 0, 40, 40},
      // k = (180 x 255 + 90) / 180 = 255: 200 << 8 x 0.5 and x 0.25.
      {"bit 1, maximum = rangeMax", 2, 200, 200, {20, 180, 50}, 0, 0, 1, 0xFF00000, 0, 180, 140,
       90},
      {"bit 1, maximum above rangeMax", 2, 200, 200, {20, 181, 50}, 0, 0, 1, 0xFF00000, 0, 180,
       240, 240},
      // The derived 100 << 8 scaled by 0.25: 25 << 8.
      {"bits 0 and 1: the derived amount scaled", 3, 0, 77, {180, 0, 0}, 100 << 20, 0, 1,
       0xFF00000, 0, 180, 40, 65},
  };
  std::mt19937 rng(86);
  const struct {
    int n, e;
  } rows[] = {{4, 3}, {12, 5}};
  for (const auto& row : rows) {
    for (const auto& c : cases) {
      auto luts = std::make_unique<ExtraLuts>(row.n, row.e, c.nodeOther, c.nodeExtra);
      EXTRA_INK_PARAMS params = luts->Params(row.n, row.e, c.flags);
      params.w_max = c.wMax;
      params.w_min = c.wMin;
      params.rate = c.rate;
      params.maxExtra = c.maxExtra;
      params.minExtra = c.minExtra;
      params.rangeMax = c.rangeMax;
      RgbInput in(6, 3, 1);
      for (int l = 0; l < 2; ++l) {
        for (int32_t k = 0; k < 8; ++k) in.Set(l, k, c.rgb[0], c.rgb[1], c.rgb[2]);
      }
      for (const bool block : {false, true}) {
        const int32_t scale = block ? 1 : 2;
        BAND_BUFFER* band = NewBand(row.n, 12, false, rng);
        ASSERT_NE(band, nullptr);
        auto p = in.Make();
        CellOf(RukSepRgbExtraInkTable, row.n, block ? 1 : 0)(
            &luts->block, &params, band, rng(), 3, 1, scale, &p.planes, p.attrs, 0, 0, 6);
        for (int i = 0; i < row.n; ++i) {
          for (int l = 0; l < (block ? 2 : 1); ++l) {
            for (int32_t x = 0; x < 6 * scale; ++x) {
              ASSERT_EQ(GetBandLine8(band, i, l)[x], i == row.e ? c.extra : c.other)
                  << c.what << ", " << row.n << " inks, ink " << i << ", line " << l << ", x "
                  << x << (block ? ", block" : ", replicate");
            }
          }
        }
      }
    }
  }
}

// Output modes against mode 2 of the same record, seed and band: mode 0
// zeroes every plane but the extra one, mode 1 the extra plane (for one
// ink: everything), other modes leave the ink planes as they were and
// still write the attribute lines. Flags 0 with mode 2 writes the plain
// member's bytes.
TEST_F(RukRgbSep, ExtraInkOutputModesChooseThePlanes) {
  const Luts& luts = SharedLuts();
  std::mt19937 rng(87);
  constexpr int32_t kWidth = 8;
  constexpr int32_t kScale = 2;
  const RgbInput input = MakeInput(RgbKind::kClassRuns, kWidth, rng);
  const auto run = [&](SEP_KERNEL k, const EXTRA_INK_PARAMS* p, int n, uint32_t seed) {
    std::mt19937 fill(seed);
    BAND_BUFFER* band = NewBand(n, kScale * kWidth, true, fill);
    auto ptrs = input.Make();
    k(&luts.block, p, band, seed, 3, 1, kScale, &ptrs.planes, ptrs.attrs, input.attributeStride,
      0, kWidth);
    return Snapshot(band);
  };
  const auto before = [&](int n, uint32_t seed) {
    std::mt19937 fill(seed);
    return Snapshot(NewBand(n, kScale * kWidth, true, fill));
  };
  for (const int n : {1, 6, 12}) {
    for (const bool block : {false, true}) {
      SCOPED_TRACE(::testing::Message() << n << " inks" << (block ? ", block" : ", replicate"));
      const SEP_KERNEL k = CellOf(RukSepRgbExtraInkTable, n, block ? 1 : 0);
      const uint32_t seed = rng();
      {
        const ExtraInk plain(n, 2, 0, rng);
        EXPECT_EQ(run(k, &plain.p, n, seed).samples,
                  run(block ? BlockOf(n) : ReplicateOf(n), nullptr, n, seed).samples)
            << "flags 0";
      }
      ExtraInk extra(n, 2, 3, rng);
      const RgbModelBand all = run(k, &extra.p, n, seed);
      const RgbModelBand old = before(n, seed);
      const int e = extra.p.extraInkIndex;
      for (const int32_t mode : {0, 1, 3, -1}) {
        extra.p.output = mode;
        RgbModelBand expected = all;
        for (int i = 0; i < n; ++i) {
          for (int l = 0; l < (block ? 2 : 1); ++l) {
            const size_t at = (2 * static_cast<size_t>(i) + l) * all.lineWidth;
            for (size_t x = at; x < at + kScale * kWidth; ++x) {
              if (mode == 0 && i != e) expected.samples[x] = 0;
              if (mode == 1 && i == e) expected.samples[x] = 0;
              if (mode != 0 && mode != 1) expected.samples[x] = old.samples[x];
            }
          }
        }
        const RgbModelBand got = run(k, &extra.p, n, seed);
        EXPECT_EQ(got.samples, expected.samples) << "mode " << mode;
        EXPECT_EQ(got.attributes, all.attributes) << "mode " << mode;
      }
    }
  }
}

// A record the extra-ink members cannot use makes them return before the
// range is set: no sample, no attribute byte, no pointer moves. Bit 1 alone
// needs the reduction tables.
TEST_F(RukRgbSep, ExtraInkMembersRefuseAnUnusableRecord) {
  const Luts& luts = SharedLuts();
  std::mt19937 rng(88);
  const RgbInput input = MakeInput(RgbKind::kClassRuns, 8, rng);
  constexpr int kInks = 5;
  const struct {
    const char* what;
    bool refused;
    void (*change)(EXTRA_INK_PARAMS&);
  } cases[] = {
      {"no record", true, nullptr},
      {"extra ink -1", true, [](EXTRA_INK_PARAMS& p) { p.extraInkIndex = -1; }},
      {"extra ink n", true, [](EXTRA_INK_PARAMS& p) { p.extraInkIndex = kInks; }},
      {"bit 1 without the colour table", true,
       [](EXTRA_INK_PARAMS& p) { p.colorReductionTable = nullptr; }},
      {"bit 1 without the extra ink's table", true,
       [](EXTRA_INK_PARAMS& p) { p.whiteReductionTable = nullptr; }},
      {"bit 0 alone without tables", false,
       [](EXTRA_INK_PARAMS& p) {
         p.flags = 1;
         p.colorReductionTable = p.whiteReductionTable = nullptr;
       }},
  };
  for (const auto& c : cases) {
    ExtraInk extra(kInks, 2, 3, rng);
    if (c.change != nullptr) c.change(extra.p);
    for (const int column : {0, 1}) {
      BAND_BUFFER* band = NewBand(kInks, 16, true, rng);
      ASSERT_NE(band, nullptr);
      const RgbModelBand old = Snapshot(band);
      auto p = input.Make();
      CellOf(RukSepRgbExtraInkTable, kInks, column)(&luts.block, c.change ? &extra.p : nullptr,
                                                   band, 7, 3, 1, 2, &p.planes, p.attrs,
                                                   input.attributeStride, 0, 8);
      const RgbModelBand got = Snapshot(band);
      EXPECT_EQ(got.samples == old.samples && got.attributes == old.attributes, c.refused)
          << c.what << ", column " << column;
      EXPECT_EQ(got.rangeEnd == old.rangeEnd, c.refused) << c.what;
      EXPECT_EQ(p.lines[0] == input.line[0].data(), c.refused) << c.what;
    }
  }
}

// Threshold tables: rows 1, 4..12 (1 all NULL), no 16; the extra-ink table
// rows 1, 4..12; column C of the attribute and extra-ink tables skips.
TEST(RukRgbSepTable, ThresholdAndExtraInkRows) {
  const int32_t rows[] = {1, 4, 5, 6, 7, 8, 9, 10, 11, 12, -1};
  for (int r = 0; r < 11; ++r) {
    const KERNEL_ROW* tables[] = {&RukSepRgbThresholdTable[r],
                                  &RukSepRgbThresholdAttributeTable[r],
                                  &RukSepRgbExtraInkTable[r]};
    for (int t = 0; t < 3; ++t) {
      const KERNEL_ROW& row = *tables[t];
      ASSERT_EQ(row.inkCount, rows[r]) << "table " << t;
      const bool empty = rows[r] == -1 || (rows[r] == 1 && t < 2);
      if (empty) {
        EXPECT_EQ(row.kernelA, nullptr);
        EXPECT_EQ(row.kernelB, nullptr);
        EXPECT_EQ(row.kernelC, nullptr);
        continue;
      }
      EXPECT_NE(row.kernelA, nullptr);
      EXPECT_NE(row.kernelB, nullptr);
      if (t == 0) {
        EXPECT_NE(row.kernelC, nullptr);
        EXPECT_NE(row.kernelC, SkipSepKernel);
      } else {
        EXPECT_EQ(row.kernelC, SkipSepKernel);
      }
      if (t == 1) {
        EXPECT_EQ(row.kernelA, row.kernelB);
      }
    }
  }
  EXPECT_EQ(RukSepRgbThresholdAttributeTable[9].kernelA, RukSepRgbThreshold12Attribute);
  EXPECT_EQ(RukSepRgbExtraInkTable[0].kernelB, RukSepRgb1ExtraInkBlock);
}

// The block role classifies blocks a run at a time (32 blocks; eight or
// sixteen per vector step): the block, attribute, threshold and extra-ink
// block members equal the model at line lengths around those widths, at
// scale 1 (which takes runs) and at the scales that do not, from the line
// start and from an odd pixel.
enum class BlockMember { kPlain, kAttribute, kThreshold, kExtraInk };

TEST_F(RukRgbSep, BlockMembersEqualTheModelAroundTheRunWidths) {
  auto luts = std::make_unique<Luts>(33);
  for (int c = 0; c < 2; ++c) {
    luts->lut[c]->thresholdInputLevel[0] = 90 + 60 * c;
    luts->lut[c]->thresholdInputLevel[2] = 140;
  }
  const int32_t widths[] = {1, 2, 7, 8, 9, 15, 16, 17, 31, 32, 33, 63, 64, 65, 66, 97, 130};
  const RgbKind kinds[] = {RgbKind::kLimits, RgbKind::kClassRuns, RgbKind::kUniform, RgbKind::kWide,
                        RgbKind::kRandom, RgbKind::kLinesApart};
  std::mt19937 rng(82);
  int kindAt = 0;
  for (const int n : kInkCounts) {
    for (const int32_t scale : {1, 2, 4, 8, 3}) {
      for (const int32_t width : widths) {
        for (const BlockMember member : {BlockMember::kPlain, BlockMember::kAttribute,
                                         BlockMember::kThreshold, BlockMember::kExtraInk}) {
          const bool attribute = member == BlockMember::kAttribute;
          const bool threshold = member == BlockMember::kThreshold;
          const bool extraInk = member == BlockMember::kExtraInk;
          if ((threshold && (n < 4 || n > 12)) || (extraInk && n > 12)) continue;
          const RgbKind kind = attribute ? RgbKind::kDirectRuns : kinds[kindAt++ % 6];
          const RgbInput input = MakeInput(kind, width, rng);
          const ExtraInk extra(n, 2, 3, rng);
          RgbModelLuts model = luts->Model();
          model.thresholdStep = threshold;
          model.threshold[0][0] = 90;
          model.threshold[1][0] = 150;
          model.threshold[0][1] = model.threshold[1][1] = 140;
          if (extraInk) model.extraInk = &extra.p;
          const SEP_KERNEL k = attribute                ? AttributeOf(n)
                               : threshold              ? CellOf(RukSepRgbThresholdTable, n, 1)
                               : extraInk               ? CellOf(RukSepRgbExtraInkTable, n, 1)
                                                        : BlockOf(n);
          ASSERT_NE(k, nullptr);
          for (const int32_t first : {0, 1}) {
            if (first >= width) continue;
            SCOPED_TRACE(::testing::Message()
                         << n << " inks, scale " << scale << ", width " << width << ", "
                         << Name(kind) << ", member " << static_cast<int>(member) << ", first "
                         << first);
            const uint32_t seed = rng();
            BAND_BUFFER* band = NewBand(n, scale * width, input.attributeStride != 0, rng);
            ASSERT_NE(band, nullptr);
            RgbModelBand expected = Snapshot(band);
            RgbInput::Pointers p = input.Make();
            const RgbModelInput mi = input.Model(p);
            RunModel(attribute ? RgbRole::kAttribute : RgbRole::kBlock, n, model,
                     expected, seed, mi, scale, first, width, 0);
            k(&luts->block, extraInk ? static_cast<const void*>(&extra.p) : luts->direct.data(),
              band, seed, input.pixelStride, input.sampleSize, scale, &p.planes, p.attrs,
              input.attributeStride, first, width);
            const RgbModelBand got = Snapshot(band);
            ASSERT_EQ(got.samples, expected.samples);
            ASSERT_EQ(got.attributes, expected.attributes);
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace vorn::testing

namespace vorn::testing {
namespace {

// The block member against its role's plain form (every block tested as it
// comes, each step's lookups one at a time) on the same lines: flat, noisy,
// at the limits, class runs and 16-bit input, every ink count, scales 1
// (whose steps run as data) and 2, lengths around the run and vector
// widths, from the line start and from an odd pixel, with attribute output
// where the input has attributes.
template <int N>
SEP_KERNEL PlainBlock() {
  return &sep::Block<sep::RgbFirstGen<N>, false>;
}
SEP_KERNEL PlainBlockOf(int n) {
  switch (n) {
    case 1: return PlainBlock<1>();
    case 4: return PlainBlock<4>();
    case 5: return PlainBlock<5>();
    case 6: return PlainBlock<6>();
    case 7: return PlainBlock<7>();
    case 8: return PlainBlock<8>();
    case 9: return PlainBlock<9>();
    case 10: return PlainBlock<10>();
    case 11: return PlainBlock<11>();
    case 12: return PlainBlock<12>();
    default: return PlainBlock<16>();
  }
}

TEST_F(RukRgbSep, BlockMemberEqualsItsPlainForm) {
  auto luts = std::make_unique<Luts>(109);
  const int32_t widths[] = {1, 2, 7, 8, 9, 15, 16, 17, 31, 33, 63, 64, 65, 66, 130, 257};
  const RgbKind kinds[] = {RgbKind::kUniform, RgbKind::kRandom, RgbKind::kLimits,
                           RgbKind::kClassRuns, RgbKind::kLinesApart, RgbKind::kWide};
  std::mt19937 rng(109);
  int kindAt = 0;
  for (const int n : kInkCounts) {
    for (const int32_t scale : {1, 2}) {
      for (const int32_t width : widths) {
        // Two kinds of line for each width, every kind in turn.
        for (int pass = 0; pass < 2; ++pass) {
          const RgbKind kind = kinds[kindAt++ % 6];
          const RgbInput input = MakeInput(kind, width, rng);
          for (const int32_t first : {0, 1}) {
            if (first >= width) continue;
            SCOPED_TRACE(::testing::Message() << n << " inks, scale " << scale << ", width "
                                              << width << ", " << Name(kind) << ", first " << first);
            const uint32_t seed = rng();
            BAND_BUFFER* bands[2];
            RgbInput::Pointers p[2] = {input.Make(), input.Make()};
            const SEP_KERNEL k[2] = {BlockOf(n), PlainBlockOf(n)};
            for (int i = 0; i < 2; ++i) {
              std::mt19937 same(seed);
              bands[i] = NewBand(n, scale * width, input.attributeStride != 0, same);
              ASSERT_NE(bands[i], nullptr);
              k[i](&luts->block, nullptr, bands[i], seed, input.pixelStride, input.sampleSize,
                   scale, &p[i].planes, p[i].attrs, input.attributeStride, first, width);
            }
            const RgbModelBand got = Snapshot(bands[0]);
            const RgbModelBand want = Snapshot(bands[1]);
            ASSERT_EQ(got.samples, want.samples);
            ASSERT_EQ(got.attributes, want.attributes);
            ASSERT_EQ(got.rangeFirst, want.rangeFirst);
            ASSERT_EQ(got.rangeEnd, want.rangeEnd);
            for (int l = 0; l < 6; ++l) ASSERT_EQ(p[0].lines[l], p[1].lines[l]);
            ASSERT_EQ(p[0].attrs[0], p[1].attrs[0]);
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace vorn::testing
