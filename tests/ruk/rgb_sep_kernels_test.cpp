// The RGB replicate and block kernels against the reference model over ink
// counts, scales, inputs and spans, then hand-worked cases: the nodes of
// white and black, the noise complement, 16-bit samples, which planes and
// lines are written, a refused range, a missing line, the last sample of a
// line, and the table cells the selection finds. Also builds and runs the
// halve and direct-ink block templates on uniform input.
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

// Two classes of LUTs with node data for up to 16 inks; kernels of fewer
// inks read the first 64^3 x W words.
struct Luts {
  std::vector<uint32_t> nodes[2];
  std::unique_ptr<SEP_LUT> lut[2];
  SEP_LUT_BLOCK block{};

  explicit Luts(uint32_t seed) {
    std::mt19937 rng(seed);
    for (int c = 0; c < 2; ++c) {
      nodes[c].resize(static_cast<size_t>(kNodes) * 4);
      for (auto& w : nodes[c]) w = rng();
      lut[c] = std::make_unique<SEP_LUT>();
      lut[c]->lutData = nodes[c].data();
    }
    // Class 0's map at random inside 0..63.0; class 1's is never read.
    for (auto& v : lut[0]->inputMap) v = rng() % (63 * 256 + 1);
    for (auto& v : lut[1]->inputMap) v = 0xFFFFFFFFu;
    block.lutClass0 = lut[0].get();
    block.lutClass1 = lut[1].get();
  }
  RgbModelLuts Model() const { return {{nodes[0].data(), nodes[1].data()}, lut[0]->inputMap}; }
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

enum class Kind { kUniform, kRamp, kRandom, kLinesApart, kClassRuns, kWide, kLimits };
const char* Name(Kind k) {
  switch (k) {
    case Kind::kUniform: return "uniform";
    case Kind::kRamp: return "ramp";
    case Kind::kRandom: return "random";
    case Kind::kLinesApart: return "lines apart";
    case Kind::kClassRuns: return "class-1 runs";
    case Kind::kWide: return "16-bit";
    case Kind::kLimits: return "steps at the limits";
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

TEST(RukRgbSepTable, LookupFindsTheMembers) {
  const struct {
    int32_t inks, scale;
    SEP_KERNEL two, one;
  } cases[] = {
      {6, 2, RukSepRgb6Block, RukSepRgb6Replicate},
      {6, 1, RukSepRgb6Block, RukSepRgb6Block},
      {1, 8, RukSepRgb1Block, RukSepRgb1Replicate},
      {16, 4, RukSepRgb16Block, RukSepRgb16Replicate},
  };
  for (const auto& c : cases) {
    SEP_KERNEL pair[2];
    ASSERT_EQ(LookupKernelPair(RukSepRgbTable, c.inks, c.scale, pair), 0) << c.inks;
    EXPECT_EQ(pair[0], c.two) << c.inks << " inks, scale " << c.scale;
    EXPECT_EQ(pair[1], c.one) << c.inks << " inks, scale " << c.scale;
  }
  SEP_KERNEL pair[2];
  EXPECT_EQ(LookupKernelPair(RukSepRgbTable, 6, 0x20001, pair), 1) << "no halve member yet";
}

// The halve and direct-ink block instances build and convert uniform input:
// white gives node (63,63,63) on both lines at half width; a direct-ink
// pixel takes the node of its third component.
TEST_F(RukRgbSep, HalveAndDirectInkTemplatesBuild) {
  auto luts = std::make_unique<CornerLuts>();
  std::mt19937 rng(8);
  Input in(8, 3, 1);
  for (int l = 0; l < 2; ++l) {
    for (int32_t k = 0; k < 10; ++k) in.Set(l, k, 255, 255, 255);
  }
  for (const int32_t combine : {0, 1}) {
    BAND_BUFFER* band = NewBand(4, 8, false, rng);
    ASSERT_EQ(SetPairCombineFlag(band, combine), 0);
    auto p = in.Make();
    sep::Halve<sep::RgbFirstGen<4>>(&luts->block, nullptr, band, 7, 3, 1, 0x20001, &p.planes,
                                    p.attrs, 0, 2, 8);
    EXPECT_EQ(band->rangeFirst, 1);
    EXPECT_EQ(band->rangeEnd, 4);
    for (int i = 0; i < 4; ++i) {
      for (int l = 0; l < 2; ++l) {
        for (int32_t x = 1; x < 4; ++x) {
          EXPECT_EQ(GetBandLine8(band, i, l)[x], luts->Ink(4, kNodes - 1, i)) << i << l << x;
        }
      }
    }
  }
  // Direct ink: table nodes v hold bytes v + i in ink i.
  std::vector<uint32_t> direct(256);
  for (uint32_t v = 0; v < 256; ++v) {
    const uint32_t values[4] = {v, (v + 1) & 0xFF, (v + 2) & 0xFF, (v + 3) & 0xFF};
    PackBytesToWords(&direct[v], values, 4);
  }
  Input marked(4, 3, 1);
  for (int l = 0; l < 2; ++l) {
    for (int32_t k = 0; k < 6; ++k) marked.Set(l, k, 3 * k, 100, 40);
  }
  marked.WithAttributes(1);
  marked.attr[1][1] = 4;
  BAND_BUFFER* band = NewBand(4, 4, true, rng);
  auto p = marked.Make();
  sep::Block<sep::RgbFirstGenDirectInk<4>>(&luts->block, direct.data(), band, 7, 3, 1, 1,
                                           &p.planes, p.attrs, 1, 0, 4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(GetBandLine8(band, i, 1)[1], 40 + i) << "ink " << i;
  EXPECT_EQ(GetAttributeLine8(band, 1)[1], 4);
}

}  // namespace
}  // namespace vorn::testing
