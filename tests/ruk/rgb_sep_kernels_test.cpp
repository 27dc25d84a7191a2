// The RGB replicate, block, halve and attribute kernels against the
// reference model over ink counts, scales, inputs and spans, then
// hand-worked cases: the nodes of white and black, the noise complement,
// 16-bit samples, which planes and lines are written, a refused range, a
// missing line, the last sample of a line, the halve span and merge, direct
// inks, and the table cells the selection finds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "halftone/ruk/band_buffer.h"
#include "halftone/ruk/kernels/rgb_sep_kernels.h"
#include "halftone/ruk/lut_build.h"
#include "halftone/ruk/sep_kernel.h"
#include "tests/ruk/engine_host.h"
#include "tests/ruk/rgb_sep_model.h"

namespace vorn::testing {
namespace {

using namespace vorn::ht;

constexpr int kNodes = 64 * 64 * 64;
const int kInkCounts[] = {1, 4, 5, 6, 7, 8, 9, 10, 11, 12, 16};

SEP_KERNEL ReplicateOf(int n) {
  for (const KERNEL_ROW* r = RukSepRgbTable; r->inkCount != -1; ++r) {
    if (r->inkCount == n) return r->kernelA;
  }
  return nullptr;
}
SEP_KERNEL BlockOf(int n) {
  for (const KERNEL_ROW* r = RukSepRgbTable; r->inkCount != -1; ++r) {
    if (r->inkCount == n) return r->kernelB;
  }
  return nullptr;
}
SEP_KERNEL HalveOf(int n) {
  for (const KERNEL_ROW* r = RukSepRgbTable; r->inkCount != -1; ++r) {
    if (r->inkCount == n) return r->kernelC;
  }
  return nullptr;
}
SEP_KERNEL AttributeOf(int n) {
  for (const KERNEL_ROW* r = RukSepRgbAttributeTable; r->inkCount != -1; ++r) {
    if (r->inkCount == n) return r->kernelB;
  }
  return nullptr;
}

// Two classes of LUTs with node data for up to 16 inks; kernels of fewer
// inks read the first 64^3 x W words. Curves at random within their
// ranges (curve B rising), and a direct-ink table of random nodes.
struct Luts {
  std::vector<uint32_t> nodes[2];
  std::unique_ptr<SEP_LUT> lut[2];
  SEP_LUT_BLOCK block{};
  std::vector<uint32_t> direct;

  explicit Luts(uint32_t seed) : direct(256 * 4) {
    std::mt19937 rng(seed);
    for (int c = 0; c < 2; ++c) {
      nodes[c].resize(static_cast<size_t>(kNodes) * 4);
      for (auto& w : nodes[c]) w = rng();
      lut[c] = std::make_unique<SEP_LUT>();
      lut[c]->lutData = nodes[c].data();
      for (auto& a : lut[c]->curveA) a = rng() % 0xFF01;
      for (auto& b : lut[c]->curveB) b = rng() % 8161;
      std::sort(std::begin(lut[c]->curveB), std::end(lut[c]->curveB));
    }
    // Class 0's map at random inside 0..63.0; class 1's is never read.
    for (auto& v : lut[0]->inputMap) v = rng() % (63 * 256 + 1);
    for (auto& v : lut[1]->inputMap) v = 0xFFFFFFFFu;
    for (auto& w : direct) w = rng();
    block.lutClass0 = lut[0].get();
    block.lutClass1 = lut[1].get();
  }
  RgbModelLuts Model() const {
    RgbModelLuts m{{nodes[0].data(), nodes[1].data()}, lut[0]->inputMap};
    for (int c = 0; c < 2; ++c) {
      m.curveA[c] = lut[c]->curveA;
      m.curveB[c] = lut[c]->curveB;
    }
    m.direct = direct.data();
    return m;
  }
};

const Luts& SharedLuts() {
  static const Luts luts(20240613);
  return luts;
}

// Two input lines of interleaved components (pixelStride samples apart) and
// their attribute lines.
struct Input {
  int32_t width = 0;
  int32_t pixelStride = 3;
  int32_t sampleSize = 1;
  int32_t attributeStride = 0;
  std::vector<uint8_t> line[2];
  std::vector<uint8_t> attr[2];
  uint8_t zero = 0;

  Input(int32_t w, int32_t stride, int32_t size) : width(w), pixelStride(stride), sampleSize(size) {
    for (auto& l : line) l.assign(static_cast<size_t>(w + 2) * stride * size, 0);
  }
  void Set(int l, int32_t k, int r, int g, int b, uint8_t low = 0) {
    const int v[3] = {r, g, b};
    for (int c = 0; c < 3; ++c) {
      uint8_t* s = &line[l][(static_cast<size_t>(k) * pixelStride + c) * sampleSize];
      if (sampleSize == 2) {
        s[0] = low;
        s[1] = static_cast<uint8_t>(v[c]);
      } else {
        s[0] = static_cast<uint8_t>(v[c]);
      }
    }
  }
  void WithAttributes(int32_t stride) {
    attributeStride = stride;
    for (auto& a : attr) a.assign(static_cast<size_t>(width + 2) * stride, 0);
  }
  // Pointers as the driver hands them: fresh copies per call.
  struct Pointers {
    const uint8_t* lines[6];
    const uint8_t** planes;
    const uint8_t* attrs[2];
  };
  Pointers Make() const {
    Pointers p{};
    for (int l = 0; l < 2; ++l) {
      for (int c = 0; c < 3; ++c) p.lines[l * 3 + c] = line[l].data() + c * sampleSize;
      p.attrs[l] = attributeStride != 0 ? attr[l].data() : &zero;
    }
    p.planes = p.lines;
    return p;
  }
  RgbModelInput Model(const Pointers& p) const {
    RgbModelInput m{};
    for (int i = 0; i < 6; ++i) m.lines[i] = p.lines[i];
    m.attrs[0] = p.attrs[0];
    m.attrs[1] = p.attrs[1];
    m.pixelStride = pixelStride;
    m.sampleSize = sampleSize;
    m.attributeStride = attributeStride;
    return m;
  }
};

enum class Kind { kUniform, kRamp, kRandom, kLinesApart, kClassRuns, kWide, kLimits, kDirectRuns };
const char* Name(Kind k) {
  switch (k) {
    case Kind::kUniform: return "uniform";
    case Kind::kRamp: return "ramp";
    case Kind::kRandom: return "random";
    case Kind::kLinesApart: return "lines apart";
    case Kind::kClassRuns: return "class-1 runs";
    case Kind::kWide: return "16-bit";
    case Kind::kLimits: return "steps at the limits";
    case Kind::kDirectRuns: return "direct-ink runs";
  }
  return "";
}

Input MakeInput(Kind kind, int32_t width, std::mt19937& rng) {
  Input in(width, kind == Kind::kWide ? 4 : 3, kind == Kind::kWide ? 2 : 1);
  const int r0 = static_cast<int>(rng() % 256), g0 = static_cast<int>(rng() % 256),
            b0 = static_cast<int>(rng() % 256);
  // Steps along a line at and just beyond the smoothing limits, and lines
  // apart by 25 or 26 in one component.
  static const int kSteps[] = {0, 8, -8, 9, -9, 20, -20, 21, -21};
  int walk[3] = {128, 128, 128};
  for (int32_t k = 0; k < width + 2; ++k) {
    for (int l = 0; l < 2; ++l) {
      switch (kind) {
        case Kind::kUniform:
          in.Set(l, k, r0, g0, b0);
          break;
        case Kind::kRamp:
        case Kind::kClassRuns:
        case Kind::kDirectRuns:
          in.Set(l, k, (r0 + 3 * k + 5 * l) % 256, (g0 + 255 - 2 * k) % 256, (b0 + k + 9 * l) % 256);
          break;
        case Kind::kRandom:
          in.Set(l, k, static_cast<int>(rng() % 256), static_cast<int>(rng() % 256),
                 static_cast<int>(rng() % 256));
          break;
        case Kind::kLinesApart:
          in.Set(l, k, (r0 + 2 * k) % 200 + 40 * l, g0 / 2 + 30 * l, (b0 + k) % 210 + 26 * l);
          break;
        case Kind::kWide:
          in.Set(l, k, (r0 + 4 * k) % 256, (g0 + k) % 256, b0, static_cast<uint8_t>(rng()));
          break;
        case Kind::kLimits: {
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
  if (kind == Kind::kClassRuns) {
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
  if (kind == Kind::kDirectRuns) {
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

class RukRgbSep : public RukPoolTest {
 protected:
  BAND_BUFFER* NewBand(int32_t planes, int32_t width, bool attributes, std::mt19937& rng) {
    BAND_BUFFER* band = CreateBandBuffer(planes, width, 1, attributes ? 1 : 0, nullptr, -1, pool_);
    EXPECT_NE(band, nullptr);
    if (band == nullptr) return nullptr;
    const size_t lines = 2 * static_cast<size_t>(planes + (attributes ? 1 : 0));
    for (size_t i = 0; i < lines * band->lineWidth; ++i) band->data[i] = static_cast<uint8_t>(rng());
    band->rangeFirst = 3;
    band->rangeEnd = 4;
    return band;
  }
  static RgbModelBand Snapshot(const BAND_BUFFER* band) {
    RgbModelBand m;
    m.planes = band->planeCount;
    m.lineWidth = band->lineWidth;
    m.samples.assign(band->data, band->data + 2 * static_cast<size_t>(m.planes) * m.lineWidth);
    if (band->attributeLines != nullptr) {
      m.attributes.assign(band->attributeLines, band->attributeLines + 2 * m.lineWidth);
    }
    m.rangeFirst = band->rangeFirst;
    m.rangeEnd = band->rangeEnd;
    return m;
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
  const Kind kinds[] = {Kind::kUniform,   Kind::kRamp, Kind::kRandom, Kind::kLinesApart,
                        Kind::kClassRuns, Kind::kWide, Kind::kLimits};
  std::mt19937 rng(77);
  int compared = 0;
  for (const int n : kInkCounts) {
    for (const int32_t scale : {1, 2, 4, 8}) {
      for (const Kind kind : kinds) {
        const Input input = MakeInput(kind, kWidth, rng);
        for (const auto& span : spans) {
          for (const bool block : {false, true}) {
            SCOPED_TRACE(::testing::Message() << n << " inks, scale " << scale << ", "
                                              << Name(kind) << ", span " << span.first << ".."
                                              << span.end << (block ? ", block" : ", replicate"));
            const uint32_t seed = rng();
            BAND_BUFFER* band = NewBand(n, scale * kWidth, input.attributeStride != 0, rng);
            ASSERT_NE(band, nullptr);
            RgbModelBand expected = Snapshot(band);
            Input::Pointers p = input.Make();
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
  const Kind kinds[] = {Kind::kUniform,   Kind::kRamp,  Kind::kRandom,    Kind::kLinesApart,
                        Kind::kClassRuns, Kind::kWide,  Kind::kLimits,    Kind::kDirectRuns};
  // Roles: halve with flag 0 and 1, then the attribute member at scale s.
  const int32_t roles[] = {-1, -2, 1, 2, 4, 8};
  std::mt19937 rng(78);
  for (const int n : kInkCounts) {
    for (const Kind kind : kinds) {
      const Input input = MakeInput(kind, kWidth, rng);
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
          Input::Pointers p = input.Make();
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
  CornerLuts() : nodes(static_cast<size_t>(kNodes) * 4) {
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
      const uint32_t node = v == 0 ? 0u : static_cast<uint32_t>(kNodes - 1);
      for (const int32_t scale : {1, 2, 8}) {
        for (const bool block : {false, true}) {
          Input in(12, 3, 1);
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

// Map values all 200, ink 0 of node (0,0,0) 0 and of node (1,1,1) 200, seed
// 0x10000000 (fresh noise byte 0x10, rounding bit 0). First 0: offset 8,
// nodes (0,0,0) and (1,1,1): 100. First 1 at scale 2: x = 2 takes the
// complement 0x90, offset 72, both nodes (1,1,1): 200.
TEST_F(RukRgbSep, NoiseComplementOnTheSecondPairOfSamples) {
  std::vector<uint32_t> nodes(kNodes, 0);
  nodes[(1 * 64 + 1) * 64 + 1] = 200;
  SEP_LUT lut{};
  lut.lutData = nodes.data();
  for (auto& v : lut.inputMap) v = 200;
  SEP_LUT_BLOCK block{};
  block.lutClass0 = block.lutClass1 = &lut;
  std::mt19937 rng(1);
  Input in(4, 3, 1);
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
      Input in(9, 3, 2);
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
  Input in(8, 3, 1);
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
  Input in(7, 3, 1);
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

// The attribute pair of the halve scale word converts nothing.
TEST_F(RukRgbSep, SkippedHalveLeavesTheBandAlone) {
  const Luts& luts = SharedLuts();
  std::mt19937 rng(12);
  Input in(16, 3, 1);
  for (int l = 0; l < 2; ++l) {
    for (int32_t k = 0; k < 18; ++k) in.Set(l, k, 9 * k, 30, 200 - l);
  }
  in.WithAttributes(1);
  SEP_KERNEL attr[2];
  ASSERT_EQ(LookupKernelPair(RukSepRgbAttributeTable, 4, 0x20001, attr), 0);
  BAND_BUFFER* band = NewBand(4, 8, true, rng);
  const std::vector<uint8_t> before(band->data, band->data + 2 * 5 * band->lineWidth);
  for (const SEP_KERNEL k : attr) {
    auto p = in.Make();
    k(&luts.block, luts.direct.data(), band, 5, 3, 1, 0x20001, &p.planes, p.attrs, 1, 0, 16);
    EXPECT_EQ(p.lines[0], in.line[0].data());
  }
  EXPECT_EQ(std::vector<uint8_t>(band->data, band->data + 2 * 5 * band->lineWidth), before);
  EXPECT_EQ(band->rangeFirst, 3);
  EXPECT_EQ(band->rangeEnd, 4);
}

// 0x20001 with first 6 and end 10: samples 3 and 4 of both lines, from the
// white pixels 6..9 (node (63,63,63)); the black pixels around are not read
// and the other samples keep their bytes. The pointers move on by 10 pixels.
TEST_F(RukRgbSep, HalveSpanWritesItsSamplesOnly) {
  auto luts = std::make_unique<CornerLuts>();
  std::mt19937 rng(13);
  Input in(14, 3, 1);
  for (int l = 0; l < 2; ++l) {
    for (int32_t k = 6; k < 10; ++k) in.Set(l, k, 255, 255, 255);
  }
  for (const int n : {1, 5, 16}) {
    BAND_BUFFER* band = NewBand(n, 8, false, rng);
    std::vector<uint8_t> expected(band->data, band->data + 2 * n * band->lineWidth);
    for (int i = 0; i < n; ++i) {
      for (int l = 0; l < 2; ++l) {
        for (const int32_t x : {3, 4}) {
          expected[(2 * i + l) * band->lineWidth + x] = luts->Ink(n, kNodes - 1, i);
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
  std::vector<uint32_t> nodes(kNodes, 0);
  nodes[(1 * 64 + 1) * 64 + 1] = 200;
  SEP_LUT lut{};
  lut.lutData = nodes.data();
  for (auto& v : lut.inputMap) v = 200;
  SEP_LUT_BLOCK block{};
  block.lutClass0 = block.lutClass1 = &lut;
  std::mt19937 rng(14);
  Input in(40, 3, 1);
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
      nodes[c].assign(kNodes, 0);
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
    PackBytesToWords(&nodes[c][kNodes - 1], bv, 4);
  }
  // Curve A[i] = aStep x i, curve B[k] = bStep x k.
  void Curves(int c, uint32_t aStep, uint32_t bStep) {
    for (uint32_t i = 0; i < 256; ++i) lut[c].curveA[i] = aStep * i;
    for (uint32_t k = 0; k < 257; ++k) lut[c].curveB[k] = bStep * k;
  }
};

Input BlackBesideWhite(uint8_t leftAttr, uint8_t rightAttr) {
  Input in(2, 3, 1);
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
  const Input in = BlackBesideWhite(0, 0);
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
    const Input in = BlackBesideWhite(c.left, c.right);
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
std::vector<uint32_t> DirectTable(int n) {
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
  std::vector<uint32_t> poison(static_cast<size_t>(kNodes) * 4, 0xEEEEEEEEu);
  SEP_LUT lut1 = luts->lut;
  lut1.lutData = poison.data();
  SEP_LUT_BLOCK block = luts->block;
  block.lutClass1 = &lut1;
  std::mt19937 rng(17);
  for (const int n : {1, 4, 9, 16}) {
    const std::vector<uint32_t> direct = DirectTable(n);
    for (const uint8_t attr : {4, 5, 6, 0x84}) {
      for (const int32_t scale : {1, 2, 8}) {
        Input in(11, 3, 1);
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
    Input in(12, 3, 1);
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
    for (const Kind kind : {Kind::kRandom, Kind::kLimits, Kind::kClassRuns}) {
      Input in = MakeInput(kind, 30, rng);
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

}  // namespace
}  // namespace vorn::testing
