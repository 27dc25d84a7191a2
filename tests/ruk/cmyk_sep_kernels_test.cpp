// The CMYK replicate, block, halve and attribute members (plain, blank-pixel,
// threshold and blank threshold families) against the reference model over
// ink counts, scales, line modes, sample formats and spans, then hand-worked
// cases: the seed step, node addressing, four-point rounding, flatness and
// smoothing limits, the odd last pixel, the noise complement, the blank rule,
// the threshold step and its redo, the blank test after it, and the table
// cells the selection finds.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "halftone/engine/band_buffer.h"
#include "halftone/engine/kernel_lookup.h"
#include "halftone/ruk/kernels/cmyk_sep_kernels.h"
#include "halftone/ruk/band/line_pair.h"
#include "halftone/engine/lut_build.h"
#include "halftone/engine/ruk_pool.h"
#include "halftone/ruk/job/sep_kernel.h"
#include "tests/ruk/cmyk_sep_model.h"
#include "tests/ruk/engine_host.h"
#include "tests/ruk/ink_set_fixture.h"
#include "tests/ruk/sep_kernel_fixture.h"

namespace vorn::testing {
namespace {

using namespace vorn::ht;

constexpr size_t kNodes = 32 * 32 * 32 * 32;
const int kPlainInks[] = {4, 5, 6, 7, 8, 9, 10, 11, 12, 16};

SEP_KERNEL BlockOf(const KERNEL_ROW* table, int n) {
  SEP_KERNEL pair[2] = {};
  if (LookupKernelPair(table, n, 1, pair) != 0) return nullptr;
  return pair[0];
}

// Random LUTs with a class-0 map inside 0..31.0.
using RandomLuts = RandomSepLuts<CmykModelLuts, kNodes, 31 * 256>;

// Two input lines of exactly width pixels: planar (pixel stride 1, one
// buffer per component) or interleaved (stride 4), 8- or 16-bit, and
// attribute lines when attributeStride is not 0. In one-line mode line 1's
// pointers are line 0's.
struct Input {
  int32_t width, pixelStride, sampleSize, attributeStride = 0;
  std::vector<std::vector<uint8_t>> buf[2];
  std::vector<uint8_t> attr[2];
  uint8_t zero = 0;
  Input(int32_t w, int32_t stride, int32_t size) : width(w), pixelStride(stride), sampleSize(size) {
    const size_t buffers = stride == 1 ? 4 : 1;
    for (auto& b : buf) b.assign(buffers, std::vector<uint8_t>(static_cast<size_t>(w) * stride * size));
  }
  uint8_t* At(int l, int32_t k, int c) {
    if (pixelStride == 1) return &buf[l][c][static_cast<size_t>(k) * sampleSize];
    return &buf[l][0][(static_cast<size_t>(k) * pixelStride + c) * sampleSize];
  }
  void Set(int l, int32_t k, const int (&v)[4], uint8_t low = 0) {
    for (int c = 0; c < 4; ++c) {
      PutSample(At(l, k, c), sampleSize, v[c], low);
    }
  }
  void WithAttributes(int32_t stride) {
    attributeStride = stride;
    for (auto& a : attr) a.assign(static_cast<size_t>(width) * stride, 0);
  }
  struct Pointers {
    const uint8_t* lines[8];
    const uint8_t** planes;
    const uint8_t* attrs[2];
  };
  Pointers Make(bool oneLine) {
    Pointers p{};
    for (int l = 0; l < 2; ++l) {
      const int src = oneLine ? 0 : l;
      for (int c = 0; c < 4; ++c) p.lines[l * 4 + c] = At(src, 0, c);
      p.attrs[l] = attributeStride != 0 ? attr[src].data() : &zero;
    }
    p.planes = p.lines;
    return p;
  }
  CmykModelInput Model(const Pointers& p) const {
    CmykModelInput m{};
    std::copy(std::begin(p.lines), std::end(p.lines), m.lines);
    m.attrs[0] = p.attrs[0];
    m.attrs[1] = p.attrs[1];
    m.pixelStride = pixelStride;
    m.sampleSize = sampleSize;
    m.attributeStride = attributeStride;
    return m;
  }
};

enum class Kind { kUniform, kSmooth, kRandom, kSparse, kAttributes };

Input MakeInput(Kind kind, int32_t width, int32_t stride, int32_t size, std::mt19937& rng) {
  Input in(width, stride, size);
  int walk[4] = {128, 128, 128, 128};
  const int base[4] = {int(rng() % 256), int(rng() % 256), int(rng() % 256), int(rng() % 256)};
  static const int kSteps[] = {0, 8, -8, 9, -9, 20, -20, 21, -21, 25, -26};
  for (int32_t k = 0; k < width; ++k) {
    for (int l = 0; l < 2; ++l) {
      int v[4] = {};
      for (int c = 0; c < 4; ++c) {
        switch (kind) {
          case Kind::kUniform: v[c] = base[c]; break;
          case Kind::kSmooth:
          case Kind::kAttributes:
            if (l == 0) walk[c] = std::clamp(walk[c] + kSteps[rng() % 11], 0, 255);
            v[c] = std::clamp(walk[c] + (l == 1 ? kSteps[rng() % 11] : 0), 0, 255);
            break;
          case Kind::kRandom: v[c] = int(rng() % 256); break;
          case Kind::kSparse: v[c] = rng() % 3 == 0 ? int(rng() % 4) : 0; break;
        }
      }
      in.Set(l, k, v, static_cast<uint8_t>(rng()));
    }
  }
  if (kind == Kind::kAttributes || kind == Kind::kSparse) {
    // Both classes, with and without the exempting bits 2 and 4.
    static const uint8_t kBytes[] = {0, 1, 2, 3, 4, 5, 0x10, 0x11, 0x14, 0x81};
    in.WithAttributes(kind == Kind::kSparse ? 1 : 3);
    for (auto& a : in.attr) {
      uint8_t run = 0;
      for (int32_t k = 0; k < width; ++k) {
        if (rng() % 3 == 0) run = kBytes[rng() % 10];
        a[static_cast<size_t>(k) * in.attributeStride] = run;
      }
    }
  }
  return in;
}

class RukCmykSep : public RukSepKernelTest {
 protected:
  void FreeBand(BAND_BUFFER* band) {
    EXPECT_EQ(PoolFree(pool_, band->data), 0u);
    EXPECT_EQ(PoolFree(pool_, band), 0u);
  }
};

enum class Role { kBlock, kAttribute, kReplicate, kHalve };
enum class Family { kPlain, kBlank, kThreshold, kBlankThreshold };

bool HasBlank(Family f) { return f == Family::kBlank || f == Family::kBlankThreshold; }
bool HasThreshold(Family f) { return f == Family::kThreshold || f == Family::kBlankThreshold; }

// The member of a role as the selection finds it: the block member in slot
// 0 of scale 1, the replicate member in slot 1 of scale 2, the halve member
// in slot 0 of 0x20001; the attribute member from the attribute tables.
SEP_KERNEL MemberOf(Role role, Family family, int n) {
  const struct {
    const KERNEL_ROW* main;
    const KERNEL_ROW* attr;
  } kTables[] = {
      {RukSepCmykTable, RukSepCmykAttributeTable},
      {RukSepCmykBlankTable, RukSepCmykBlankAttributeTable},
      {RukSepCmykThresholdTable, RukSepCmykThresholdAttributeTable},
      {RukSepCmykBlankThresholdTable, RukSepCmykBlankThresholdAttributeTable},
  };
  const KERNEL_ROW* main = kTables[static_cast<int>(family)].main;
  const KERNEL_ROW* attr = kTables[static_cast<int>(family)].attr;
  SEP_KERNEL pair[2] = {};
  switch (role) {
    case Role::kBlock: return BlockOf(main, n);
    case Role::kAttribute: return BlockOf(attr, n);
    case Role::kReplicate:
      return LookupKernelPair(main, n, 2, pair) == 0 ? pair[1] : nullptr;
    case Role::kHalve:
      return LookupKernelPair(main, n, 0x20001, pair) == 0 ? pair[0] : nullptr;
  }
  return nullptr;
}

// Every sample of every plane line (the one past the range too), the
// attribute lines and the range equal the model's, for every member of
// the four families: ink counts, scales, line modes, sample formats, spans
// (odd ones too for the halve role), pair-combine flags, blank inks and
// thresholds (0, random, 255, per class; the other inks' thresholds are
// random and never read).
TEST_F(RukCmykSep, MembersEqualTheReferenceModel) {
  const auto luts = std::make_unique<RandomLuts>(20240614);
  const CmykModelLuts plainModel = luts->Model();
  // Spans past the 64 pixels of one run of blocks and past its vector
  // widths.
  constexpr int32_t kWidth = 70;
  const struct {
    int32_t first, end;
  } spans[] = {{0, kWidth}, {0, 36}, {5, 30}, {2, 13}, {7, 7}, {3, 4}, {4, 20}, {6, 6}, {1, 66}, {0, 65}};
  const Kind kinds[] = {Kind::kUniform, Kind::kSmooth, Kind::kRandom, Kind::kSparse,
                        Kind::kAttributes};
  const struct {
    int32_t stride, size;
  } formats[] = {{1, 1}, {4, 1}, {1, 2}, {4, 2}};
  const struct {
    Role role;
    const char* name;
    std::vector<int32_t> scales;
  } roles[] = {{Role::kBlock, "block", {1, 2, 4, 8}},
               {Role::kAttribute, "attribute", {1, 2, 4, 8}},
               {Role::kReplicate, "replicate", {2, 4, 8}},
               {Role::kHalve, "halve", {0x20001}}};
  std::mt19937 rng(91);
  for (const auto& role : roles) {
    for (const Family family :
         {Family::kPlain, Family::kBlank, Family::kThreshold, Family::kBlankThreshold}) {
      const bool blankFamily = HasBlank(family);
      if (blankFamily && role.role == Role::kHalve) continue;
      for (const int n : kPlainInks) {
        if (family != Family::kPlain && n == 16) continue;
        const SEP_KERNEL kernel = MemberOf(role.role, family, n);
        ASSERT_NE(kernel, nullptr) << role.name << " " << n;
        for (const int32_t scale : role.scales) {
          // Output samples per input pixel, for the band's width.
          const int32_t widen = scale == 0x20001 ? 1 : scale;
          for (const auto& format : formats) {
            for (const Kind kind : kinds) {
              Input input = MakeInput(kind, kWidth, format.stride, format.size, rng);
              for (const bool oneLine : {false, true}) {
                const auto& span = spans[rng() % std::size(spans)];
                // The blank ink anywhere among the planes, or none.
                const int32_t blank = blankFamily ? static_cast<int32_t>(rng() % (n + 1)) - 1 : -1;
                const int32_t combine = static_cast<int32_t>(rng() % 2);
                CmykModelLuts model = plainModel;
                if (HasThreshold(family)) {
                  model.thresholdStep = true;
                  for (int c = 0; c < 2; ++c) {
                    for (uint32_t& t : luts->lut[c]->thresholdInputLevel) t = rng() % 256;
                    for (int k = 0; k < 2; ++k) {
                      const uint32_t pick = rng() % 4;
                      const uint32_t t = pick == 0 ? 0 : pick == 1 ? 255 : rng() % 256;
                      luts->lut[c]->thresholdInputLevel[2 * k] = t;
                      model.threshold[c][k] = t;
                    }
                  }
                }
                SCOPED_TRACE(::testing::Message()
                             << role.name << ", family " << int(family) << ", " << n
                             << " inks, scale " << scale << ", stride " << format.stride
                             << ", size " << format.size << ", kind " << int(kind)
                             << (oneLine ? ", one line" : ", two lines") << ", span "
                             << span.first << ".." << span.end << ", blank " << blank
                             << ", combine " << combine << ", thresholds "
                             << model.threshold[0][0] << " " << model.threshold[0][1] << " "
                             << model.threshold[1][0] << " " << model.threshold[1][1]);
                const uint32_t seed = rng();
                BAND_BUFFER* band =
                    NewBand(n, widen * kWidth, input.attributeStride != 0, blank, rng);
                ASSERT_NE(band, nullptr);
                ASSERT_EQ(SetBandLineMode(band, oneLine ? 1 : 0), 0);
                ASSERT_EQ(SetPairCombineFlag(band, combine), 0);
                RgbModelBand expected = Snapshot(band);
                Input::Pointers p = input.Make(oneLine);
                const CmykModelInput mi = input.Model(p);
                const int blankInk = blankFamily ? blank : -1;
                switch (role.role) {
                  case Role::kBlock:
                    ModelCmykBlock(n, blankInk, model, expected, oneLine, seed, mi, scale,
                                   span.first, span.end);
                    break;
                  case Role::kAttribute:
                    ModelCmykAttribute(n, blankInk, model, expected, oneLine, seed, mi, scale,
                                       span.first, span.end);
                    break;
                  case Role::kReplicate:
                    ModelCmykReplicate(n, blankInk, model, expected, seed, mi, scale, span.first,
                                       span.end);
                    break;
                  case Role::kHalve:
                    ModelCmykHalve(n, model, expected, oneLine, seed, mi, span.first, span.end,
                                   combine);
                    break;
                }
                kernel(&luts->block, luts->direct.data(), band, seed, input.pixelStride,
                       input.sampleSize, scale, &p.planes, p.attrs, input.attributeStride,
                       span.first, span.end);
                const RgbModelBand got = Snapshot(band);
                ASSERT_EQ(got.samples, expected.samples);
                ASSERT_EQ(got.attributes, expected.attributes);
                ASSERT_EQ(got.rangeFirst, expected.rangeFirst);
                ASSERT_EQ(got.rangeEnd, expected.rangeEnd);
                FreeBand(band);
              }
            }
          }
        }
      }
    }
  }
}

// Four-ink nodes whose amounts follow the grid: ink 0 = 8 x the C node, ink 1
// = 8 x M, ink 2 = 8 x Y, ink 3 = 4 x K + 50; the map 256 x (v >> 3), so
// every node of a lookup is the one of v >> 3 whatever the noise.
struct StepLuts {
  std::vector<uint32_t> nodes;
  SEP_LUT lut{};
  SEP_LUT_BLOCK block{};
  StepLuts() : nodes(kNodes) {
    for (uint32_t i = 0; i < kNodes; ++i) {
      const uint32_t c = i >> 15, m = (i >> 10) & 31, y = (i >> 5) & 31, k = i & 31;
      nodes[i] = 8 * c | (8 * m) << 16 | (8 * y) << 8 | (4 * k + 50) << 24;
    }
    lut.lutData = nodes.data();
    for (uint32_t v = 0; v < 256; ++v) lut.inputMap[v] = 256 * (v >> 3);
    block.lutClass0 = block.lutClass1 = &lut;
  }
};

// One call of a four-ink member on two lines of CMYK pixels at scale 1
// (stride 4, 8-bit); the band's samples of plane p line l at x are Sample().
struct Written {
  BAND_BUFFER* band = nullptr;
  uint8_t Sample(int plane, int line, int32_t x) const { return GetBandLine8(band, plane, line)[x]; }
};

class RukCmykSepCases : public RukCmykSep {
 protected:
  Written Call(SEP_KERNEL kernel, const SEP_LUT_BLOCK& luts, const std::vector<std::array<int, 4>> (&lines)[2],
           const std::vector<uint8_t> (*attrs)[2], int32_t blank, uint32_t seed, int32_t first,
           int32_t end, int32_t scale = 1, const void* aux = nullptr, int32_t combine = 0) {
    const auto width = static_cast<int32_t>(lines[0].size());
    Input in(width, 4, 1);
    for (int l = 0; l < 2; ++l) {
      for (int32_t k = 0; k < width; ++k) {
        const int v[4] = {lines[l][k][0], lines[l][k][1], lines[l][k][2], lines[l][k][3]};
        in.Set(l, k, v);
      }
    }
    if (attrs != nullptr) {
      in.WithAttributes(1);
      in.attr[0] = (*attrs)[0];
      in.attr[1] = (*attrs)[1];
    }
    std::mt19937 rng(1);
    Written r{NewBand(4, (scale == 0x20001 ? 1 : scale) * width, attrs != nullptr, blank, rng)};
    EXPECT_EQ(SetPairCombineFlag(r.band, combine), 0);
    auto p = in.Make(false);
    kernel(&luts, aux, r.band, seed, 4, 1, scale, &p.planes, p.attrs, in.attributeStride, first,
           end);
    return r;
  }
  // The four samples of ink i of the block at x: line 0 x, x + 1, line 1 x, x + 1.
  static std::array<int, 4> Four(const Written& r, int ink, int32_t x) {
    return {r.Sample(ink, 0, x), r.Sample(ink, 0, x + 1), r.Sample(ink, 1, x), r.Sample(ink, 1, x + 1)};
  }
};

TEST(RukCmykSepFrame, SeedStepNodeIndexAndMapEnds) {
  SEP_LUT lut{};
  std::vector<uint32_t> nodes(1);
  lut.lutData = nodes.data();
  const SEP_LUT_BLOCK block{&lut, &lut, nullptr, 0, 0, 0, 0, 0, 0};
  for (const auto& [from, to] : {std::pair<uint32_t, uint32_t>{0, 62003}, {1, 131072},
                                 {0xFFFFFFFFu, 0xFFFFE466u}}) {
    sep::Frame<sep::CmykFirstGen<4>> f(&block, nullptr, nullptr, from);
    f.NextSeed();
    EXPECT_EQ(f.seed, to) << from;
  }
  const uint32_t g[4] = {256, 512, 768, 1024};
  EXPECT_EQ(sep::Cmyk32::NodeIndex(g), 34916u);
  // The builder's map: component 0 at offset 0 is node 0, 255 at the
  // largest offset (192 + 63) still node 31.
  uint32_t map[256];
  ASSERT_EQ(BuildInputMap(map, 32, 4), 0);
  EXPECT_EQ(map[0], 0u);
  EXPECT_EQ(map[255], 7936u);
  const uint32_t top[4] = {map[255] + 255, map[255] + 255, map[255] + 255, map[255] + 255};
  EXPECT_EQ(sep::Cmyk32::NodeIndex(top), kNodes - 1);
}

// Four nodes (0,0), (0,0), (1,0), (1,1) on the C and M axes from map entries
// 128 and 64 at offset 0, with amounts a, a, b, c.
TEST(RukCmykSepFrame, FourPointLookupRounding) {
  std::vector<uint32_t> nodes(kNodes, 0);
  SEP_LUT lut{};
  lut.lutData = nodes.data();
  lut.inputMap[1] = 128;
  lut.inputMap[2] = 64;
  const SEP_LUT_BLOCK block{&lut, &lut, nullptr, 0, 0, 0, 0, 0, 0};
  const struct {
    uint32_t a, b, c;
    int expected[4];  // by rounding bits 0..3
  } cases[] = {{11, 10, 12, {11, 11, 11, 11}}, {10, 10, 11, {10, 10, 10, 11}}};
  for (const auto& c : cases) {
    nodes[0] = c.a;
    nodes[1u << 15] = c.b;
    nodes[(1u << 15) | (1u << 10)] = c.c;
    for (uint32_t round = 0; round < 4; ++round) {
      sep::Frame<sep::CmykFirstGen<4>> f(&block, nullptr, nullptr, 0);
      sep::Frame<sep::CmykFirstGen<4>>::Lanes out{};
      f.LookupAt<4>(out, sep::Colour<4>{{1, 2, 0, 0}}, 0, 0, round);
      EXPECT_EQ(out[0] & 0xFF, static_cast<uint32_t>(c.expected[round])) << c.a << " " << round;
    }
  }
}

// C values of p00, p01, p10, p11 (M = Y = K = 0) and ink 0 of the four
// samples: a flat block gives the node of the average, any other the node
// of each pixel.
TEST_F(RukCmykSepCases, FlatTestOnTheThreePairs) {
  const auto luts = std::make_unique<StepLuts>();
  const struct {
    int p00, p01, p10, p11;
    std::array<int, 4> ink0;
  } cases[] = {
      {100, 120, 140, 100, {112, 112, 112, 112}},  // flat: (460 + r) >> 2 = 115
      {100, 120, 146, 100, {96, 120, 144, 96}},    // |p01 - p10| = 26
      {100, 125, 100, 100, {104, 104, 104, 104}},  // 25 stays flat
      {100, 126, 100, 100, {96, 120, 96, 96}},     // 26 does not
      {100, 125, 150, 100, {112, 112, 112, 112}},  // |p10 - p11| = 50 is not compared
      {100, 100, 100, 126, {96, 96, 96, 120}},     // |p00 - p11| = 26
  };
  for (const auto& c : cases) {
    const std::vector<std::array<int, 4>> lines[2] = {{{c.p00, 0, 0, 0}, {c.p01, 0, 0, 0}},
                                                      {{c.p10, 0, 0, 0}, {c.p11, 0, 0, 0}}};
    for (const uint32_t seed : {0u, 0x01800000u}) {
      const Written r = Call(RukSepCmyk4Block, luts->block, lines, nullptr, -1, seed, 0, 2);
      EXPECT_EQ(Four(r, 0, 0), c.ink0) << c.p00 << " " << c.p01 << " " << c.p10 << " " << c.p11;
      EXPECT_EQ(Four(r, 3, 0), (std::array<int, 4>{50, 50, 50, 50}));
    }
  }
  // Two classes in one block of equal colours: each pixel by itself.
  const std::vector<std::array<int, 4>> same[2] = {{{100, 0, 0, 0}, {100, 0, 0, 0}},
                                                   {{100, 0, 0, 0}, {100, 0, 0, 0}}};
  auto other = std::make_unique<StepLuts>();
  for (auto& w : other->nodes) w ^= 1;  // class 1's ink 0 differs by one
  const SEP_LUT_BLOCK two{&luts->lut, &other->lut, nullptr, 0, 0, 0, 0, 0, 0};
  const std::vector<uint8_t> attrs[2] = {{0, 1}, {0, 0}};
  const Written r = Call(RukSepCmyk4Block, two, same, &attrs, -1, 0, 0, 2);
  EXPECT_EQ(Four(r, 0, 0), (std::array<int, 4>{96, 97, 96, 96}));
  EXPECT_EQ(GetAttributeLine8(r.band, 0)[1], 1);
}

// Block 0 of C 100; block 1 moved by (dc, dy): smoothed towards block 0's
// 96 within 8 on C and 20 on Y, in either direction. Seed 0 makes every
// rounding bit of both steps 0.
TEST_F(RukCmykSepCases, SmoothingLimits) {
  const auto luts = std::make_unique<StepLuts>();
  const struct {
    int dc, dy, ink0;
  } cases[] = {{8, 0, 100}, {9, 0, 104}, {-8, 0, 92}, {-9, 0, 88},
               {8, 20, 100}, {8, 21, 104}, {8, -20, 100}, {8, -21, 104}};
  for (const auto& c : cases) {
    const int y0 = c.dy < 0 ? 40 : 0;
    const std::array<int, 4> a{100, 0, y0, 0}, b{100 + c.dc, 0, y0 + c.dy, 0};
    const std::vector<std::array<int, 4>> lines[2] = {{a, a, b, b}, {a, a, b, b}};
    const Written r = Call(RukSepCmyk4Block, luts->block, lines, nullptr, -1, 0, 0, 4);
    EXPECT_EQ(Four(r, 0, 0), (std::array<int, 4>{96, 96, 96, 96})) << c.dc << " " << c.dy;
    EXPECT_EQ(Four(r, 0, 2), (std::array<int, 4>{c.ink0, c.ink0, c.ink0, c.ink0}))
        << c.dc << " " << c.dy;
  }
}

TEST_F(RukCmykSepCases, OddLastPixelAndSpanEdges) {
  const auto luts = std::make_unique<StepLuts>();
  const std::array<int, 4> px{100, 0, 0, 0};
  const std::vector<std::array<int, 4>> lines[2] = {{px, px, px}, {px, px, px}};
  // Scale 1, three pixels: the last one is a single step written to 2 and 3.
  Written r = Call(RukSepCmyk4Block, luts->block, lines, nullptr, -1, 7, 0, 3);
  EXPECT_EQ(r.band->rangeFirst, 0);
  EXPECT_EQ(r.band->rangeEnd, 3);
  EXPECT_EQ(Four(r, 0, 2), (std::array<int, 4>{96, 96, 96, 96}));
  // A first below 0, or above end, writes nothing and keeps the range.
  for (const auto& [first, end] : {std::pair<int32_t, int32_t>{-1, 2}, {3, 2}}) {
    std::mt19937 rng(1);
    BAND_BUFFER* fresh = NewBand(4, 3, false, -1, rng);
    const RgbModelBand before = Snapshot(fresh);
    Input in(3, 4, 1);
    auto p = in.Make(false);
    RukSepCmyk4Block(&luts->block, nullptr, fresh, 0, 4, 1, 1, &p.planes, p.attrs, 0, first, end);
    const RgbModelBand after = Snapshot(fresh);
    EXPECT_EQ(after.samples, before.samples) << first << ".." << end;
    EXPECT_EQ(after.rangeFirst, 3);
    EXPECT_EQ(after.rangeEnd, 4);
  }
  // A band with fewer planes than the member's inks: nothing written.
  std::mt19937 rng(2);
  BAND_BUFFER* small = NewBand(3, 4, false, -1, rng);
  const RgbModelBand before = Snapshot(small);
  Input in(4, 4, 1);
  auto p = in.Make(false);
  RukSepCmyk4Block(&luts->block, nullptr, small, 0, 4, 1, 1, &p.planes, p.attrs, 0, 0, 4);
  EXPECT_EQ(Snapshot(small).samples, before.samples);
  EXPECT_EQ(small->rangeFirst, 3);
}

// C 1 maps to 64 (a quarter node): the two-point lookup gives 0 at offset 0
// (fresh noise of seed 0) and 4 at offset 64 (its complement).
TEST_F(RukCmykSepCases, ComplementedNoiseWhenBitOneOfTheFirstPositionIsSet) {
  auto luts = std::make_unique<StepLuts>();
  luts->lut.inputMap[1] = 64;
  const std::array<int, 4> a{1, 0, 0, 0}, b{60, 0, 0, 0};
  const std::vector<std::array<int, 4>> lines[2] = {{a, b, a, b}, {a, b, a, b}};
  const Written from0 = Call(RukSepCmyk4Block, luts->block, lines, nullptr, -1, 0, 0, 4);
  EXPECT_EQ(from0.Sample(0, 0, 0), 0);
  EXPECT_EQ(from0.Sample(0, 0, 2), 4);
  const Written from2 = Call(RukSepCmyk4Block, luts->block, lines, nullptr, -1, 0, 2, 4);
  EXPECT_EQ(from2.Sample(0, 0, 2), 4);
  EXPECT_EQ(from2.Sample(0, 1, 2), 4);
}

// The blank ink (plane 3, amount 50 at K node 0) of all-zero input.
TEST_F(RukCmykSepCases, BlankRule) {
  const auto luts = std::make_unique<StepLuts>();
  const std::array<int, 4> zero{0, 0, 0, 0}, one{1, 0, 0, 0}, apart{26, 0, 0, 0};
  // Flat block of C 1, 0, 0, 0: the average is 0 with rounding bits 0..2.
  const std::vector<std::array<int, 4>> ones[2] = {{one, zero}, {zero, zero}};
  for (uint32_t r = 0; r < 4; ++r) {
    const Written run = Call(RukSepCmykBlank4Block, luts->block, ones, nullptr, 3, r << 23, 0, 2);
    const int v = r < 3 ? 0 : 50;
    EXPECT_EQ(Four(run, 3, 0), (std::array<int, 4>{v, v, v, v})) << r;
    EXPECT_EQ(Four(run, 0, 0), (std::array<int, 4>{0, 0, 0, 0}));
  }
  // Only attr00 is tested, and bits 2 and 4 exempt.
  const std::vector<std::array<int, 4>> zeros[2] = {{zero, zero}, {zero, zero}};
  const struct {
    uint8_t a00, rest;
    int ink3;
  } attrCases[] = {{0x00, 0x10, 0}, {0x04, 0x00, 50}, {0x10, 0x00, 50},
                   {0x14, 0x14, 50}, {0x01, 0x01, 0},  {0x02, 0x14, 0}};
  for (const auto& c : attrCases) {
    const std::vector<uint8_t> attrs[2] = {{c.a00, c.rest}, {c.rest, c.rest}};
    const Written run = Call(RukSepCmykBlank4Block, luts->block, zeros, &attrs, 3, 0, 0, 2);
    EXPECT_EQ(Four(run, 3, 0), (std::array<int, 4>{c.ink3, c.ink3, c.ink3, c.ink3}))
        << int(c.a00) << " " << int(c.rest);
  }
  // A block that is not flat: each pixel by its own colour and attribute.
  const std::vector<std::array<int, 4>> mixed[2] = {{zero, apart}, {zero, zero}};
  const std::vector<uint8_t> attrs[2] = {{0x00, 0x00}, {0x04, 0x02}};
  const Written run = Call(RukSepCmykBlank4Block, luts->block, mixed, &attrs, 3, 0, 0, 2);
  EXPECT_EQ(Four(run, 3, 0), (std::array<int, 4>{0, 50, 50, 0}));
  EXPECT_EQ(Four(run, 0, 0), (std::array<int, 4>{0, 24, 0, 0}));
}

// Without a blank ink, or with an index outside the member's inks, each
// blank member writes what its plain twin writes.
TEST_F(RukCmykSepCases, BlankMembersWithoutABlankInkEqualThePlainOnes) {
  const auto luts = std::make_unique<RandomLuts>(5);
  std::mt19937 rng(6);
  for (int n = 4; n <= 12; ++n) {
    for (const int32_t scale : {1, 2}) {
      Input in = MakeInput(Kind::kSparse, 29, 4, 1, rng);
      for (const int32_t index : {-1, n, 40}) {
        const uint32_t seed = rng();
        BAND_BUFFER* bands[2];
        for (BAND_BUFFER*& b : bands) {
          std::mt19937 fill(3);
          b = NewBand(n, scale * 29, true, -1, fill);
          b->ink10PlaneIndex = index;
        }
        for (int k = 0; k < 2; ++k) {
          auto p = in.Make(false);
          BlockOf(k == 0 ? RukSepCmykTable : RukSepCmykBlankTable, n)(
              &luts->block, nullptr, bands[k], seed, 4, 1, scale, &p.planes, p.attrs, 1, 1, 29);
        }
        EXPECT_EQ(Snapshot(bands[0]).samples, Snapshot(bands[1]).samples) << n << " " << index;
        EXPECT_EQ(Snapshot(bands[0]).attributes, Snapshot(bands[1]).attributes);
      }
    }
  }
}

// Replicate with the step LUT: ink 0 is 8 x the C node, ink 2 8 x the Y
// node. Seed 0 keeps the rounding bits of the first two steps 0.
TEST_F(RukCmykSepCases, ReplicateSmoothingAtScaleTwo) {
  const auto luts = std::make_unique<StepLuts>();
  const struct {
    std::array<int, 4> second;
    int ink, value;  // of samples 2 and 3
  } cases[] = {
      {{8, 0, 0, 0}, 0, 4},    // within 8: (0 + 8) >> 1
      {{9, 0, 0, 0}, 0, 8},    // 9 apart: not smoothed
      {{0, 0, 20, 0}, 2, 8},   // Y within 20: (0 + 16) >> 1
      {{0, 0, 21, 0}, 2, 16},  // 21 apart
  };
  for (const auto& c : cases) {
    const std::vector<std::array<int, 4>> lines[2] = {{{0, 0, 0, 0}, c.second},
                                                      {{0, 0, 0, 0}, c.second}};
    const Written r = Call(RukSepCmyk4Replicate, luts->block, lines, nullptr, -1, 0, 0, 2, 2);
    EXPECT_EQ(r.Sample(c.ink, 0, 0), 0);
    EXPECT_EQ(r.Sample(c.ink, 0, 1), 0);
    EXPECT_EQ(r.Sample(c.ink, 0, 2), c.value) << c.second[0] << " " << c.second[2];
    EXPECT_EQ(r.Sample(c.ink, 0, 3), c.value);
    EXPECT_EQ(r.band->rangeFirst, 0);
    EXPECT_EQ(r.band->rangeEnd, 4);
  }
}

// C 1 maps to 240: the four points of offset o reach node 1 three times
// for o below 16 (ink 0 = 6 with rounding 0) and four times above (8). The
// seeds of the steps are 0, 0xF233, 0xFF427C0A, 0x4494C835: fresh noise 0,
// its complement 128, fresh 254 (rounding 2), complement 126 (smoothing
// rounding 1).
TEST_F(RukCmykSepCases, ReplicateNoiseAndSmoothingWithinAPixel) {
  auto luts = std::make_unique<StepLuts>();
  luts->lut.inputMap[1] = 240;
  const std::vector<std::array<int, 4>> one[2] = {{{1, 0, 0, 0}}, {{1, 0, 0, 0}}};
  const struct {
    int32_t scale;
    std::vector<int> ink0;
  } cases[] = {
      // 6; (6 + 8) >> 1.
      {4, {6, 6, 7, 7}},
      // then (7 + 8) >> 1 from the fresh byte of the stepped seed, and
      // (7 + 8 + 1) >> 1.
      {8, {6, 6, 7, 7, 7, 7, 8, 8}},
  };
  for (const auto& c : cases) {
    const Written r = Call(RukSepCmyk4Replicate, luts->block, one, nullptr, -1, 0, 0, 1, c.scale);
    for (int32_t x = 0; x < c.scale; ++x) {
      EXPECT_EQ(r.Sample(0, 0, x), c.ink0[x]) << c.scale << " " << x;
    }
  }
  // Two pixels at scale 2: fresh then complemented noise, the second smoothed.
  const std::vector<std::array<int, 4>> two[2] = {{{1, 0, 0, 0}, {1, 0, 0, 0}},
                                                  {{1, 0, 0, 0}, {1, 0, 0, 0}}};
  const Written r = Call(RukSepCmyk4Replicate, luts->block, two, nullptr, -1, 0, 0, 2, 2);
  EXPECT_EQ(r.Sample(0, 0, 1), 6);
  EXPECT_EQ(r.Sample(0, 0, 2), 7);
}

// Nodes whose ink 0 is the C node index (class 0) or 100 more (class 1),
// the map 256 x (v >> 3); curve A v -> 256 v (class 0) or 128 v (class 1),
// curve B k -> 32 k (class 0) or 64 k (class 1).
struct ValueLuts {
  std::vector<uint32_t> nodes[2];
  std::unique_ptr<SEP_LUT> lut[2];
  SEP_LUT_BLOCK block{};
  ValueLuts() {
    for (int c = 0; c < 2; ++c) {
      nodes[c].resize(kNodes);
      for (uint32_t i = 0; i < kNodes; ++i) nodes[c][i] = (i >> 15) + 100 * c;
      lut[c] = std::make_unique<SEP_LUT>();
      lut[c]->lutData = nodes[c].data();
      for (uint32_t v = 0; v < 256; ++v) {
        lut[c]->inputMap[v] = 256 * (v >> 3);
        lut[c]->curveA[v] = (c == 0 ? 256 : 128) * v;
      }
      for (uint32_t k = 0; k < 257; ++k) lut[c]->curveB[k] = (c == 0 ? 32 : 64) * k;
    }
    block.lutClass0 = lut[0].get();
    block.lutClass1 = lut[1].get();
  }
};

TEST_F(RukCmykSepCases, HalveFlatAndMergedBlocks) {
  const auto step = std::make_unique<StepLuts>();
  // The flat block: (460 + r) >> 2 = 115, node 14, on both lines.
  const std::vector<std::array<int, 4>> flat[2] = {{{100, 0, 0, 0}, {120, 0, 0, 0}},
                                                   {{140, 0, 0, 0}, {100, 0, 0, 0}}};
  for (const uint32_t seed : {0u, 0x01800000u}) {
    const Written r = Call(RukSepCmyk4Halve, step->block, flat, nullptr, -1, seed, 0, 2, 0x20001);
    EXPECT_EQ(r.Sample(0, 0, 0), 112);
    EXPECT_EQ(r.Sample(0, 1, 0), 112);
    EXPECT_EQ(r.band->rangeFirst, 0);
    EXPECT_EQ(r.band->rangeEnd, 1);
  }
  // |p01 - p10| = 26: (96 + 120) >> 1 and (144 + 96) >> 1.
  const std::vector<std::array<int, 4>> apart[2] = {{{100, 0, 0, 0}, {120, 0, 0, 0}},
                                                    {{146, 0, 0, 0}, {100, 0, 0, 0}}};
  const Written r = Call(RukSepCmyk4Halve, step->block, apart, nullptr, -1, 0, 0, 2, 0x20001);
  EXPECT_EQ(r.Sample(0, 0, 0), 108);
  EXPECT_EQ(r.Sample(0, 1, 0), 120);

  const auto luts = std::make_unique<ValueLuts>();
  // Values 3 and 4 (C 24 and 32; M 100 apart keeps the block from being
  // flat): the truncated mean 3, or amounts 768 and 1024, their mean 896
  // through curve B: 96 + 16 = 112, (112 + 16) >> 5 = 4.
  const std::vector<std::array<int, 4>> pair[2] = {{{24, 0, 0, 0}, {32, 100, 0, 0}},
                                                   {{24, 0, 0, 0}, {32, 100, 0, 0}}};
  for (const int32_t combine : {0, 1}) {
    const Written m =
        Call(RukSepCmyk4Halve, luts->block, pair, nullptr, -1, 0, 0, 2, 0x20001, nullptr, combine);
    const int expected = combine == 0 ? 3 : 4;
    EXPECT_EQ(m.Sample(0, 0, 0), expected) << combine;
    EXPECT_EQ(m.Sample(0, 1, 0), expected) << combine;
  }
  // Equal colours of two classes: 3 (class 0) and 103 (class 1); the mean
  // 53, or amounts 768 and 13184, mean 6976 = 27 + 64/256, through the left
  // class's curve B: 864 + 8, (872 + 16) >> 5 = 27. Attribute line 1 takes
  // line 1's left attribute.
  const std::vector<std::array<int, 4>> same[2] = {{{24, 0, 0, 0}, {24, 0, 0, 0}},
                                                   {{24, 0, 0, 0}, {24, 0, 0, 0}}};
  const std::vector<uint8_t> attrs[2] = {{0, 1}, {0x81, 2}};
  for (const int32_t combine : {0, 1}) {
    const Written m =
        Call(RukSepCmyk4Halve, luts->block, same, &attrs, -1, 0, 0, 2, 0x20001, nullptr, combine);
    EXPECT_EQ(m.Sample(0, 0, 0), combine == 0 ? 53 : 27) << combine;
    // Line 1: 103 and 3, curve B of class 1: amounts 13184 and 768, mean
    // 6976, 1728 + 16, (1744 + 16) >> 5 = 55.
    EXPECT_EQ(m.Sample(0, 1, 0), combine == 0 ? 53 : 55) << combine;
    EXPECT_EQ(GetAttributeLine8(m.band, 0)[0], 0);
    EXPECT_EQ(GetAttributeLine8(m.band, 1)[0], 0x81);
  }
}

// first = end gives the empty range first / 2; an odd first or end, or a
// scale word without a divisor, leaves samples and range as they were.
TEST_F(RukCmykSepCases, HalveSpanEdges) {
  const auto luts = std::make_unique<StepLuts>();
  const struct {
    int32_t scale, first, end, rangeFirst, rangeEnd;
  } cases[] = {{0x20001, 4, 4, 2, 2}, {0x20001, 1, 4, 3, 4}, {0x20001, 0, 3, 3, 4},
               {0x00001, 0, 4, 3, 4}};
  for (const auto& c : cases) {
    std::mt19937 rng(1);
    BAND_BUFFER* band = NewBand(4, 8, true, -1, rng);
    const RgbModelBand before = Snapshot(band);
    Input in(8, 4, 1);
    in.WithAttributes(1);
    auto p = in.Make(false);
    RukSepCmyk4Halve(&luts->block, nullptr, band, 0, 4, 1, c.scale, &p.planes, p.attrs, 1, c.first,
                     c.end);
    const RgbModelBand after = Snapshot(band);
    EXPECT_EQ(after.samples, before.samples) << c.first << ".." << c.end;
    EXPECT_EQ(after.attributes, before.attributes);
    EXPECT_EQ(after.rangeFirst, c.rangeFirst);
    EXPECT_EQ(after.rangeEnd, c.rangeEnd);
    FreeBand(band);
  }
}

// A direct-ink table whose entry k has ink i = (k + 7 i) & 0xFF.
std::vector<uint32_t> DirectTable(int inks) {
  const int words = (inks + 3) / 4;
  static const int kShift[4] = {0, 16, 8, 24};
  std::vector<uint32_t> t(256 * static_cast<size_t>(words), 0);
  for (uint32_t k = 0; k < 256; ++k) {
    for (int i = 0; i < inks; ++i) t[k * words + i / 4] |= ((k + 7 * i) & 0xFFu) << kShift[i % 4];
  }
  return t;
}

// A block of four equal pixels, one of them marked: that one takes its
// entry exactly, whatever its class, noise and C, M, Y; the others their
// own two-point lookups.
TEST_F(RukCmykSepCases, AttributeDirectInkPixel) {
  const auto luts = std::make_unique<StepLuts>();
  const std::vector<uint32_t> direct = DirectTable(4);
  const struct {
    std::array<int, 4> px;
    uint8_t attr;
    uint32_t seed;
  } cases[] = {{{100, 0, 0, 40}, 0x04, 0}, {{3, 200, 17, 40}, 0x05, 0x9E3779B9u},
               {{255, 255, 255, 40}, 0xFC, 0x01800000u}, {{0, 0, 0, 0}, 0x04, 7}};
  for (const auto& c : cases) {
    const std::vector<std::array<int, 4>> lines[2] = {{c.px, c.px}, {c.px, c.px}};
    const std::vector<uint8_t> attrs[2] = {{0, 0}, {0, c.attr}};
    const Written r = Call(RukSepCmyk4Attribute, luts->block, lines, &attrs, -1, c.seed, 0, 2, 1,
                           direct.data());
    const int k = c.px[3];
    for (int i = 0; i < 4; ++i) EXPECT_EQ(r.Sample(i, 1, 1), (k + 7 * i) & 0xFF) << k << " " << i;
    // The others: C node of the pixel x 8, K 4 x node + 50.
    EXPECT_EQ(r.Sample(0, 0, 0), 8 * (c.px[0] >> 3));
    EXPECT_EQ(r.Sample(3, 1, 0), 4 * (c.px[3] >> 3) + 50);
    EXPECT_EQ(GetAttributeLine8(r.band, 1)[1], c.attr);
  }
}

// Blocks of C 100, 100 and 106 at scale 1: the last one smoothed with the
// middle one ((96 + 104) >> 1) unless a marked pixel in the middle block
// made it non-flat.
TEST_F(RukCmykSepCases, AttributeNonFlatBlockResetsSmoothing) {
  const auto luts = std::make_unique<StepLuts>();
  const std::vector<uint32_t> direct = DirectTable(4);
  const std::array<int, 4> a{100, 0, 0, 0}, b{106, 0, 0, 0};
  const std::vector<std::array<int, 4>> lines[2] = {{a, a, a, a, b, b}, {a, a, a, a, b, b}};
  for (const uint8_t mark : {0x00, 0x04}) {
    const std::vector<uint8_t> attrs[2] = {{0, 0, 0, mark, 0, 0}, {0, 0, 0, 0, 0, 0}};
    const Written r =
        Call(RukSepCmyk4Attribute, luts->block, lines, &attrs, -1, 0, 0, 6, 1, direct.data());
    const int v = mark == 0 ? 100 : 104;
    EXPECT_EQ(Four(r, 0, 4), (std::array<int, 4>{v, v, v, v})) << int(mark);
  }
}

// Blank family, non-flat block (p01 26 apart): pixel 0, 0, 0, 0 with
// attribute 0x10 keeps its blank-ink amount 50, with 0x04 takes entry 0
// (ink 3 = 21), with 0 or 0x01 has 0 there and its other inks unchanged.
TEST_F(RukCmykSepCases, AttributeBlankRule) {
  const auto luts = std::make_unique<StepLuts>();
  const std::vector<uint32_t> direct = DirectTable(4);
  const std::array<int, 4> zero{0, 0, 0, 0}, apart{26, 0, 0, 0};
  const std::vector<std::array<int, 4>> lines[2] = {{zero, apart}, {apart, apart}};
  const struct {
    uint8_t attr;
    int ink3, ink1;
  } cases[] = {{0x10, 50, 0}, {0x04, 21, 7}, {0x00, 0, 0}, {0x01, 0, 0}};
  for (const auto& c : cases) {
    const std::vector<uint8_t> attrs[2] = {{c.attr, 0}, {0, 0}};
    const Written r = Call(RukSepCmykBlank4Attribute, luts->block, lines, &attrs, 3, 0, 0, 2, 1,
                           direct.data());
    EXPECT_EQ(r.Sample(3, 0, 0), c.ink3) << int(c.attr);
    EXPECT_EQ(r.Sample(1, 0, 0), c.ink1) << int(c.attr);
    EXPECT_EQ(r.Sample(3, 0, 1), 50);  // not blank: C 26
  }
}

// Without marked pixels each attribute member writes what its block member
// writes, in both families.
TEST_F(RukCmykSepCases, AttributeMembersWithoutMarksEqualTheBlockOnes) {
  const auto luts = std::make_unique<RandomLuts>(8);
  std::mt19937 rng(9);
  for (const Family family : {Family::kPlain, Family::kBlank}) {
    const bool blankFamily = family == Family::kBlank;
    for (const int n : kPlainInks) {
      if (blankFamily && n == 16) continue;
      for (const int32_t scale : {1, 2, 8}) {
        Input in = MakeInput(Kind::kAttributes, 29, 4, 1, rng);
        for (auto& line : in.attr) {
          for (auto& a : line) a &= static_cast<uint8_t>(~4u);
        }
        const uint32_t seed = rng();
        BAND_BUFFER* bands[2];
        for (int k = 0; k < 2; ++k) {
          std::mt19937 fill(3);
          bands[k] = NewBand(n, scale * 29, true, blankFamily ? 1 : -1, fill);
          auto p = in.Make(false);
          MemberOf(k == 0 ? Role::kBlock : Role::kAttribute, family, n)(
              &luts->block, luts->direct.data(), bands[k], seed, 4, 1, scale, &p.planes, p.attrs,
              in.attributeStride, 1, 28);
        }
        EXPECT_EQ(Snapshot(bands[0]).samples, Snapshot(bands[1]).samples) << n << " " << scale;
        EXPECT_EQ(Snapshot(bands[0]).attributes, Snapshot(bands[1]).attributes);
        for (BAND_BUFFER* b : bands) FreeBand(b);
      }
    }
  }
}

// Every cell of the four tables on a band of one plane more than its ink
// count (below 16 inks), every byte a sentinel: the nodes give 0x11 to every ink, direct
// inks 0x22. Input (both lines): pixel 0 is 0, 0, 0, 0 (a blank pixel),
// pixel 1 0, 0, 0, 0 marked with bit 2, pixels 2 and 3 all 50. The blank
// ink is plane 1 in both families. Each cell writes exactly its role's
// samples, attribute bytes and range; the Skip cells change nothing.
TEST_F(RukCmykSep, EveryCellOfTheFourTables) {
  constexpr uint8_t kSentinel = 0xEE;
  auto luts = std::make_unique<RandomLuts>(1);
  for (auto& w : luts->nodes[0]) w = 0x11111111u;
  luts->block.lutClass1 = luts->block.lutClass0;
  for (uint32_t v = 0; v < 256; ++v) luts->lut[0]->inputMap[v] = 0;
  for (auto& w : luts->direct) w = 0x22222222u;
  Input in(4, 4, 1);
  in.WithAttributes(1);
  for (int l = 0; l < 2; ++l) {
    in.Set(l, 0, {0, 0, 0, 0});
    in.Set(l, 1, {0, 0, 0, 0});
    in.Set(l, 2, {50, 50, 50, 50});
    in.Set(l, 3, {50, 50, 50, 50});
    in.attr[l] = {0, 4, 0, 0};
  }
  enum class Cell { kReplicate, kBlock, kHalve, kAttribute1, kAttribute2, kSkip };
  const struct {
    const KERNEL_ROW* table;
    const char* name;
    bool blank;
    Cell a, b, c;
  } tables[] = {
      {RukSepCmykTable, "plain", false, Cell::kReplicate, Cell::kBlock, Cell::kHalve},
      {RukSepCmykBlankTable, "blank", true, Cell::kReplicate, Cell::kBlock, Cell::kSkip},
      {RukSepCmykAttributeTable, "attribute", false, Cell::kAttribute2, Cell::kAttribute1,
       Cell::kSkip},
      {RukSepCmykBlankAttributeTable, "blank attribute", true, Cell::kAttribute2,
       Cell::kAttribute1, Cell::kSkip},
  };
  for (const auto& t : tables) {
    for (const int n : kPlainInks) {
      if (t.blank && n == 16) continue;
      const struct {
        Cell cell;
        int32_t scale;
        int slot;
      } columns[] = {{t.a, 2, 1}, {t.b, 1, 0}, {t.c, 0x20001, 0}};
      for (const auto& col : columns) {
        SCOPED_TRACE(::testing::Message() << t.name << " " << n << " inks, scale " << col.scale);
        SEP_KERNEL pair[2] = {};
        ASSERT_EQ(LookupKernelPair(t.table, n, col.scale, pair), 0);
        ASSERT_NE(pair[col.slot], nullptr);
        std::mt19937 rng(1);
        // A band holds at most 16 planes.
        const int32_t planes = std::min(n + 1, 16);
        BAND_BUFFER* band = NewBand(planes, 16, true, 1, rng);
        ASSERT_NE(band, nullptr);
        const size_t lines = 2 * static_cast<size_t>(planes + 1);
        std::fill(band->data, band->data + lines * band->lineWidth, kSentinel);
        RgbModelBand expected = Snapshot(band);
        // Sample x of line l: its value, and its attribute byte, by cell.
        int32_t written = 0, rowsWritten = 2;
        std::vector<int> value, blankValue;  // per x: all inks, the blank ink
        std::vector<int> attr;
        switch (col.cell) {
          case Cell::kReplicate:  // line 0 only, each pixel twice
            written = 8;
            rowsWritten = 1;
            value = {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11};
            attr = {0, 0, 4, 4, 0, 0, 0, 0};
            break;
          case Cell::kBlock:  // pixels 0 and 1 one flat block of average 0
            written = 4;
            value = {0x11, 0x11, 0x11, 0x11};
            attr = {0, 4, 0, 0};
            break;
          case Cell::kAttribute1:  // pixel 1 breaks the block, direct inks
            written = 4;
            value = {0x11, 0x22, 0x11, 0x11};
            attr = {0, 4, 0, 0};
            break;
          case Cell::kAttribute2:
            written = 8;
            value = {0x11, 0x11, 0x22, 0x22, 0x11, 0x11, 0x11, 0x11};
            attr = {0, 0, 4, 4, 0, 0, 0, 0};
            break;
          case Cell::kHalve:  // two flat blocks, the left attributes
            written = 2;
            value = {0x11, 0x11};
            attr = {0, 0};
            break;
          case Cell::kSkip:
            break;
        }
        blankValue = value;
        if (t.blank && written > 0) {
          // Pixel 0's samples (the block's four in the block cells).
          const int32_t zeroSamples = col.cell == Cell::kAttribute1 ? 1 : 2;
          for (int32_t x = 0; x < zeroSamples; ++x) blankValue[x] = 0;
        }
        for (int32_t x = 0; x < written; ++x) {
          for (int l = 0; l < rowsWritten; ++l) {
            for (int i = 0; i < n; ++i) {
              expected.samples[(2 * i + l) * expected.lineWidth + x] =
                  static_cast<uint8_t>(i == 1 ? blankValue[x] : value[x]);
            }
            expected.attributes[l * expected.lineWidth + x] = static_cast<uint8_t>(attr[x]);
          }
        }
        if (col.cell != Cell::kSkip) {
          expected.rangeFirst = 0;
          expected.rangeEnd = written;
        }
        auto p = in.Make(false);
        pair[col.slot](&luts->block, luts->direct.data(), band, 0x12345678u, 4, 1, col.scale,
                       &p.planes, p.attrs, 1, 0, 4);
        const RgbModelBand got = Snapshot(band);
        EXPECT_EQ(got.samples, expected.samples);
        EXPECT_EQ(got.attributes, expected.attributes);
        EXPECT_EQ(got.rangeFirst, expected.rangeFirst);
        EXPECT_EQ(got.rangeEnd, expected.rangeEnd);
        FreeBand(band);
      }
    }
  }
}

// The block cells of the plain and blank tables, the blank tables'
// SkipSepKernel halve cells, and the rows that exist.
TEST(RukCmykSepTables, RowsAndBlockCells) {
  const struct {
    int n;
    SEP_KERNEL plain, blank;
  } rows[] = {{4, RukSepCmyk4Block, RukSepCmykBlank4Block},
              {5, RukSepCmyk5Block, RukSepCmykBlank5Block},
              {6, RukSepCmyk6Block, RukSepCmykBlank6Block},
              {7, RukSepCmyk7Block, RukSepCmykBlank7Block},
              {8, RukSepCmyk8Block, RukSepCmykBlank8Block},
              {9, RukSepCmyk9Block, RukSepCmykBlank9Block},
              {10, RukSepCmyk10Block, RukSepCmykBlank10Block},
              {11, RukSepCmyk11Block, RukSepCmykBlank11Block},
              {12, RukSepCmyk12Block, RukSepCmykBlank12Block},
              {16, RukSepCmyk16Block, nullptr}};
  for (const auto& row : rows) {
    SEP_KERNEL pair[2];
    ASSERT_EQ(LookupKernelPair(RukSepCmykTable, row.n, 1, pair), 0) << row.n;
    EXPECT_EQ(pair[0], row.plain);
    EXPECT_EQ(pair[1], row.plain);
    if (row.blank == nullptr) {
      EXPECT_EQ(LookupKernelPair(RukSepCmykBlankTable, row.n, 1, pair), 1);
      continue;
    }
    ASSERT_EQ(LookupKernelPair(RukSepCmykBlankTable, row.n, 1, pair), 0) << row.n;
    EXPECT_EQ(pair[0], row.blank);
    EXPECT_EQ(LookupKernelPair(RukSepCmykBlankTable, row.n, 0x20001, pair), 0);
    EXPECT_EQ(pair[0], &SkipSepKernel);
  }
  SEP_KERNEL pair[2];
  for (const int n : {3, 13}) {
    EXPECT_EQ(LookupKernelPair(RukSepCmykTable, n, 1, pair), 1) << n;
    EXPECT_EQ(LookupKernelPair(RukSepCmykBlankTable, n, 1, pair), 1) << n;
  }
}

}  // namespace
}  // namespace vorn::testing

namespace vorn::testing {
namespace {

// The input map must stay on the 32-node grid after the kernels' largest
// offset, and never decrease.
TEST(RukCmykSepTables, InputMapCheck) {
  auto lut = std::make_unique<ht::SEP_LUT>();
  ASSERT_EQ(ht::BuildInputMap(lut->inputMap, 32, 4), 0);
  EXPECT_TRUE(ht::SepLutMapFits(lut.get(), 32));
  EXPECT_FALSE(ht::SepLutMapFits(lut.get(), 31));
  lut->inputMap[255] = 7937;  // 7937 + 255 reaches node 32
  EXPECT_FALSE(ht::SepLutMapFits(lut.get(), 32));
  ASSERT_EQ(ht::BuildInputMap(lut->inputMap, 32, 4), 0);
  lut->inputMap[100] = lut->inputMap[99] - 1;
  EXPECT_FALSE(ht::SepLutMapFits(lut.get(), 32));
  EXPECT_FALSE(ht::SepLutMapFits(nullptr, 32));
}

}  // namespace
}  // namespace vorn::testing

// ---- Threshold family -------------------------------------------------------

namespace vorn::testing {
namespace {

// Four-ink nodes for the threshold cases: every ink is
// 8 + 16 (C node & 1) + 8 (M node & 1) + 4 (Y node & 1) while the C node is
// below 16, else 0. The map is 256 (v >> 3), except that 16, 17 and 18 sit
// at node 2 + 240/256, 252/256 and 255/256 and 19..23 at node 3 (so it still
// never falls). For the colour (16, 17, 18, k) the four nodes of a redo at
// offset 16 are all node 3 on C, M and Y (36 each); at 4 the first node has
// C on node 2 (20, mean 32); at 1 also M (12, mean 30); at 0 also Y (8,
// mean 29). A lookup with noise 0 reads the nodes of offset 0: 29.
struct StairLuts {
  std::vector<uint32_t> nodes;
  SEP_LUT lut{};
  SEP_LUT_BLOCK block{};
  StairLuts() : nodes(kNodes) {
    for (uint32_t i = 0; i < kNodes; ++i) {
      const uint32_t c = i >> 15, m = (i >> 10) & 31, y = (i >> 5) & 31;
      const uint32_t v = c < 16 ? 8 + 16 * (c & 1) + 8 * (m & 1) + 4 * (y & 1) : 0;
      nodes[i] = v * 0x01010101u;
    }
    lut.lutData = nodes.data();
    for (uint32_t v = 0; v < 256; ++v) lut.inputMap[v] = 256 * (v >> 3);
    lut.inputMap[16] = 2 * 256 + 240;
    lut.inputMap[17] = 2 * 256 + 252;
    lut.inputMap[18] = 2 * 256 + 255;
    block.lutClass0 = block.lutClass1 = &lut;
    Thresholds(0, 0);
  }
  // Inks 0 and 2 get t0 and t2; every other ink 255, which no member reads.
  void Thresholds(uint32_t t0, uint32_t t2) {
    for (uint32_t& t : lut.thresholdInputLevel) t = 255;
    lut.thresholdInputLevel[0] = t0;
    lut.thresholdInputLevel[2] = t2;
  }
};

using Step = std::array<int, 4>;
const Step kStair{16, 17, 18, 0};

// A role of the four-ink threshold members, fed one colour per output step:
// pixelsPerStep input pixels of it on both lines; the step's samples start
// at samplesPerStep x its index.
struct ThresholdRole {
  const char* name;
  SEP_KERNEL kernel;
  int32_t scale;
  int pixelsPerStep;
  int samplesPerStep;
  bool attributes;
};
const ThresholdRole kReplicate{"replicate", RukSepCmykThreshold4Replicate, 2, 1, 2, false};
const ThresholdRole kBlock1{"block 1", RukSepCmykThreshold4Block, 1, 2, 2, false};
const ThresholdRole kBlock2{"block 2", RukSepCmykThreshold4Block, 2, 1, 2, false};
const ThresholdRole kAttribute{"attribute", RukSepCmykThreshold4Attribute, 1, 2, 2, true};
const ThresholdRole kHalve{"halve", RukSepCmykThreshold4Halve, 0x20001, 2, 1, false};
const ThresholdRole kEveryRole[] = {kReplicate, kBlock1, kBlock2, kAttribute, kHalve};
// The roles that walk 2 x 2 blocks.
const ThresholdRole kBlockRoles[] = {kBlock1, kAttribute, kHalve};

class RukCmykThreshold : public RukCmykSepCases {
 protected:
  // One call over the steps (uniform blocks), or over the given lines;
  // ink i of every step's first sample on line 0.
  std::vector<int> Run(const ThresholdRole& role, const std::vector<Step>& steps, uint32_t seed,
                       int ink = 0) {
    std::vector<std::array<int, 4>> lines[2];
    for (const Step& s : steps) {
      for (int k = 0; k < role.pixelsPerStep; ++k) {
        lines[0].push_back(s);
        lines[1].push_back(s);
      }
    }
    return RunLines(role, lines, seed, ink);
  }
  std::vector<int> RunLines(const ThresholdRole& role,
                            const std::vector<std::array<int, 4>> (&lines)[2], uint32_t seed,
                            int ink = 0) {
    const auto width = static_cast<int32_t>(lines[0].size());
    const std::vector<uint8_t> attrs[2] = {std::vector<uint8_t>(width, 0),
                                           std::vector<uint8_t>(width, 0)};
    last_ = Call(role.kernel, luts_->block, lines, role.attributes ? &attrs : nullptr, blank_,
                 seed, 0, width, role.scale, direct_.data());
    std::vector<int> got;
    for (int32_t k = 0; k < width / role.pixelsPerStep; ++k) {
      got.push_back(last_.Sample(ink, 0, k * role.samplesPerStep));
    }
    return got;
  }

  std::unique_ptr<StairLuts> luts_ = std::make_unique<StairLuts>();
  std::vector<uint32_t> direct_ = DirectTable(4);
  Written last_;
  int32_t blank_ = -1;  // the band's blank plane
};

// One step of the stair colour with seed 0 (noise 0, rounding 0): the
// lookup gives 29 to every ink, the first redo 36. A value at or below its
// threshold is replaced, one above stands, a threshold of 0 flags nothing,
// and inks 1 and 3 (thresholds 255) never change.
TEST_F(RukCmykThreshold, InksZeroAndTwoAtOrBelowTheirThresholdsAreRedone) {
  const struct {
    uint32_t t0, t2;
    int ink0, ink2;
  } cases[] = {{29, 0, 36, 29},   {28, 0, 29, 29},   {0, 0, 29, 29},
               {0, 29, 29, 36},   {28, 29, 29, 36},  {255, 255, 36, 36}};
  for (const ThresholdRole& role : kEveryRole) {
    for (const auto& c : cases) {
      luts_->Thresholds(c.t0, c.t2);
      const std::vector<int> ink0 = Run(role, {kStair}, 0);
      EXPECT_EQ(ink0[0], c.ink0) << role.name << " " << c.t0 << " " << c.t2;
      EXPECT_EQ(last_.Sample(2, 0, 0), c.ink2) << role.name << " " << c.t0 << " " << c.t2;
      EXPECT_EQ(last_.Sample(1, 0, 0), 29) << role.name;
      EXPECT_EQ(last_.Sample(3, 0, 0), 29) << role.name;
    }
    // A value of 0 (C node 25) is never flagged: the step after it takes
    // the call's first redo.
    luts_->Thresholds(255, 255);
    EXPECT_EQ(Run(role, {{200, 17, 18, 0}, kStair}, 0x9E3779B9u), (std::vector<int>{0, 36}))
        << role.name;
  }
}

// Five flagged steps of different colours: redo offsets 16, 4, 1, 0, 0
// whatever the seed; the next call starts again at 16.
TEST_F(RukCmykThreshold, RedoStepQuartersWithinACallAndRestartsWithTheNext) {
  luts_->Thresholds(255, 0);
  const std::vector<Step> steps = {{16, 17, 18, 0}, {16, 17, 18, 40}, {16, 17, 18, 80},
                                   {16, 17, 18, 120}, {16, 17, 18, 160}};
  for (const ThresholdRole& role : kEveryRole) {
    for (const uint32_t seed : {0u, 0x12345678u, 0xDEADBEEFu, 0xFFFFFFFFu}) {
      EXPECT_EQ(Run(role, steps, seed), (std::vector<int>{36, 32, 30, 29, 29}))
          << role.name << " " << seed;
    }
    // Ink 2 (threshold 0) keeps its lookup: 29 at seed 0's first step.
    Run(role, steps, 0);
    EXPECT_EQ(last_.Sample(2, 0, 0), 29) << role.name;
  }
}

// A run of equal flagged steps is redone once and then reuses the saved
// values: the redo step does not decay along the run.
TEST_F(RukCmykThreshold, EqualRunsReuseTheRedo) {
  luts_->Thresholds(255, 0);
  const Step other{16, 17, 18, 40};
  for (const ThresholdRole& role : kEveryRole) {
    EXPECT_EQ(Run(role, {kStair, kStair, kStair, other}, 0x2545F491u),
              (std::vector<int>{36, 36, 36, 32}))
        << role.name;
  }
  // Replicate at scale 4: the second pair of a pixel reuses its first.
  ThresholdRole four = kReplicate;
  four.scale = 4;
  four.samplesPerStep = 4;
  Run(four, {kStair, other}, 7);
  for (const auto& [x, v] : {std::pair<int32_t, int>{0, 36}, {2, 36}, {4, 32}, {6, 32}}) {
    EXPECT_EQ(last_.Sample(0, 0, x), v) << x;
  }
}

// Flat blocks of K 1, 0 over 2, 1 (average K 1 whatever the rounding, p00's
// colour too) are redone every time; uniform ones reuse. A block that is not
// flat clears the reuse state but not the redo step.
TEST_F(RukCmykThreshold, ReuseNeedsAUniformBlockAndANonFlatBlockClearsIt) {
  luts_->Thresholds(255, 0);
  const Step k0{16, 17, 18, 0}, k1{16, 17, 18, 1}, k2{16, 17, 18, 2}, apart{42, 17, 18, 0};
  const std::vector<std::array<int, 4>> mixed[2] = {{k1, k0, k1, k0}, {k2, k1, k2, k1}};
  const std::vector<std::array<int, 4>> uniform[2] = {{k1, k1, k1, k1}, {k1, k1, k1, k1}};
  const std::vector<std::array<int, 4>> broken[2] = {{k0, k0, k0, apart, k0, k0},
                                                     {k0, k0, k0, k0, k0, k0}};
  for (const ThresholdRole& role : kBlockRoles) {
    for (const uint32_t seed : {0u, 0x01800000u, 0xC0FFEE11u}) {
      EXPECT_EQ(RunLines(role, mixed, seed), (std::vector<int>{36, 32}))
          << role.name << " " << seed;
      EXPECT_EQ(RunLines(role, uniform, seed), (std::vector<int>{36, 36})) << role.name;
      const std::vector<int> got = RunLines(role, broken, seed);
      EXPECT_EQ(got[0], 36) << role.name << " " << seed;
      EXPECT_EQ(got[2], 32) << role.name << " " << seed;
    }
  }
}

// Members with every threshold of inks 0 and 2 at 0 (those of the other
// inks 255) write what their plain twins write, bit for bit, for every role,
// ink count and scale.
TEST_F(RukCmykSep, ThresholdMembersWithoutThresholdsEqualThePlainOnes) {
  const auto luts = std::make_unique<RandomLuts>(31);
  for (int c = 0; c < 2; ++c) {
    for (uint32_t& t : luts->lut[c]->thresholdInputLevel) t = 255;
    luts->lut[c]->thresholdInputLevel[0] = luts->lut[c]->thresholdInputLevel[2] = 0;
  }
  const struct {
    Role role;
    std::vector<int32_t> scales;
  } roles[] = {{Role::kBlock, {1, 2, 4, 8}},
               {Role::kAttribute, {1, 2, 4, 8}},
               {Role::kReplicate, {2, 4, 8}},
               {Role::kHalve, {0x20001}}};
  std::mt19937 rng(32);
  for (const auto& role : roles) {
    for (int n = 4; n <= 12; ++n) {
      for (const int32_t scale : role.scales) {
        for (const Kind kind : {Kind::kUniform, Kind::kRandom, Kind::kAttributes}) {
          const int32_t widen = scale == 0x20001 ? 1 : scale;
          Input in = MakeInput(kind, 30, 4, 1 + static_cast<int32_t>(rng() % 2), rng);
          const uint32_t seed = rng();
          BAND_BUFFER* bands[2];
          for (int k = 0; k < 2; ++k) {
            std::mt19937 fill(3);
            bands[k] = NewBand(n, widen * 30, in.attributeStride != 0, -1, fill);
            auto p = in.Make(role.role == Role::kReplicate);
            MemberOf(role.role, k == 0 ? Family::kPlain : Family::kThreshold, n)(
                &luts->block, luts->direct.data(), bands[k], seed, in.pixelStride, in.sampleSize,
                scale, &p.planes, p.attrs, in.attributeStride, 2, 30);
          }
          ASSERT_EQ(Snapshot(bands[0]).samples, Snapshot(bands[1]).samples)
              << int(role.role) << " " << n << " " << scale << " " << int(kind);
          ASSERT_EQ(Snapshot(bands[0]).attributes, Snapshot(bands[1]).attributes);
          for (BAND_BUFFER* b : bands) FreeBand(b);
        }
      }
    }
  }
}

// A six-ink CMYK job with a threshold level on ink code 1 (position 0) in
// both classes: the selection takes the threshold members, and the CMYK
// driver's line pairs equal the model's with the driver's line seeds, with
// an attribute plane and direct inks at scale 1 and without one at scale 2.
TEST_F(RukCmykSep, ThresholdJobThroughTheDriverEqualsTheModel) {
  constexpr int32_t kJobWidth = 33;
  const HandInkSet inks(6);
  ASSERT_EQ(InkSetGetCode(inks.get(), 0), 1);
  auto luts = std::make_unique<RandomLuts>(77);
  RUK_JOB_SETUP setup{};
  InitExtraInkParams(&setup.extraInk);
  setup.thresholdLevel[0][0] = 90;
  setup.thresholdLevel[1][0] = 140;
  CmykModelLuts model = luts->Model();
  model.thresholdStep = true;
  for (int c = 0; c < 2; ++c) {
    luts->lut[c]->thresholdInputLevel[0] = static_cast<uint32_t>(setup.thresholdLevel[c][0]);
    model.threshold[c][0] = luts->lut[c]->thresholdInputLevel[0];
  }
  std::mt19937 rng(78);
  for (const int32_t scale : {1, 2}) {
    const bool attributes = scale == 1;
    const RUK_IMAGE image{kInputKindCmyk, 1, 4, attributes ? 3 : 0, kJobWidth};
    SEP_KERNEL_SET* set =
        SelectSepKernels(kInputKindCmyk, &image, &setup, scale, inks.get(), pool_);
    ASSERT_NE(set, nullptr) << scale;
    ASSERT_EQ(SetSepKernelLuts(set, luts->lut[0].get(), luts->lut[1].get(),
                               attributes ? luts->direct.data() : nullptr),
              0);
    LINE_NOISE_STATE* noise = CreateNoiseState(pool_);
    LINE_NOISE_STATE* seeds = CreateNoiseState(pool_);
    ASSERT_NE(noise, nullptr);
    ASSERT_NE(seeds, nullptr);
    BAND_BUFFER* band = NewBand(6, scale * kJobWidth, attributes, -1, rng);
    ASSERT_NE(band, nullptr);
    for (const int32_t lineNumber : {0, 2, 4}) {
      Input in = MakeInput(attributes ? Kind::kAttributes : Kind::kSmooth, kJobWidth, 4, 1, rng);
      auto p = in.Make(false);
      RgbModelBand expected = Snapshot(band);
      const CmykModelInput mi = in.Model(p);
      const uint32_t seed = SeedLineNoise(seeds, static_cast<uint32_t>(lineNumber / 2));
      if (attributes) {
        ModelCmykAttribute(6, -1, model, expected, false, seed, mi, scale, 0, kJobWidth);
      } else {
        ModelCmykBlock(6, -1, model, expected, false, seed, mi, scale, 0, kJobWidth);
      }
      ASSERT_EQ(SeparateCmykLinePair(set, band, noise, p.lines, p.attrs, kJobWidth, 0, 2,
                                     lineNumber),
                0);
      const RgbModelBand got = Snapshot(band);
      EXPECT_EQ(got.samples, expected.samples) << scale << " " << lineNumber;
      EXPECT_EQ(got.attributes, expected.attributes) << scale << " " << lineNumber;
    }
    FreeBand(band);
  }
}

// The threshold tables: rows 4..12 with the replicate, block and halve
// members, the attribute member in A and B and SkipSepKernel in C; no row
// for 1..3 or 13..16 inks.
TEST(RukCmykSepTables, ThresholdRows) {
  const struct {
    int n;
    SEP_KERNEL a, b, c, attribute;
  } rows[] = {
      {4, RukSepCmykThreshold4Replicate, RukSepCmykThreshold4Block, RukSepCmykThreshold4Halve,
       RukSepCmykThreshold4Attribute},
      {5, RukSepCmykThreshold5Replicate, RukSepCmykThreshold5Block, RukSepCmykThreshold5Halve,
       RukSepCmykThreshold5Attribute},
      {6, RukSepCmykThreshold6Replicate, RukSepCmykThreshold6Block, RukSepCmykThreshold6Halve,
       RukSepCmykThreshold6Attribute},
      {7, RukSepCmykThreshold7Replicate, RukSepCmykThreshold7Block, RukSepCmykThreshold7Halve,
       RukSepCmykThreshold7Attribute},
      {8, RukSepCmykThreshold8Replicate, RukSepCmykThreshold8Block, RukSepCmykThreshold8Halve,
       RukSepCmykThreshold8Attribute},
      {9, RukSepCmykThreshold9Replicate, RukSepCmykThreshold9Block, RukSepCmykThreshold9Halve,
       RukSepCmykThreshold9Attribute},
      {10, RukSepCmykThreshold10Replicate, RukSepCmykThreshold10Block, RukSepCmykThreshold10Halve,
       RukSepCmykThreshold10Attribute},
      {11, RukSepCmykThreshold11Replicate, RukSepCmykThreshold11Block, RukSepCmykThreshold11Halve,
       RukSepCmykThreshold11Attribute},
      {12, RukSepCmykThreshold12Replicate, RukSepCmykThreshold12Block, RukSepCmykThreshold12Halve,
       RukSepCmykThreshold12Attribute},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(KernelOfRow(RukSepCmykThresholdTable, row.n, &KERNEL_ROW::kernelA), row.a) << row.n;
    EXPECT_EQ(KernelOfRow(RukSepCmykThresholdTable, row.n, &KERNEL_ROW::kernelB), row.b) << row.n;
    EXPECT_EQ(KernelOfRow(RukSepCmykThresholdTable, row.n, &KERNEL_ROW::kernelC), row.c) << row.n;
    for (const auto column : {&KERNEL_ROW::kernelA, &KERNEL_ROW::kernelB}) {
      EXPECT_EQ(KernelOfRow(RukSepCmykThresholdAttributeTable, row.n, column), row.attribute);
    }
    EXPECT_EQ(KernelOfRow(RukSepCmykThresholdAttributeTable, row.n, &KERNEL_ROW::kernelC),
              &SkipSepKernel);
  }
  SEP_KERNEL pair[2];
  for (const int n : {1, 3, 13, 16}) {
    EXPECT_EQ(LookupKernelPair(RukSepCmykThresholdTable, n, 1, pair), 1) << n;
    EXPECT_EQ(LookupKernelPair(RukSepCmykThresholdAttributeTable, n, 1, pair), 1) << n;
  }
}

}  // namespace
}  // namespace vorn::testing

// ---- Blank threshold family -------------------------------------------------

namespace vorn::testing {
namespace {

// With no blank plane (none, or an index that is not below the member's
// inks) each blank threshold member writes what its threshold twin writes,
// and with every threshold of inks 0 and 2 at 0 what its blank twin writes,
// bit for bit, for every role, ink count and scale.
TEST_F(RukCmykSep, BlankThresholdMembersEqualTheirTwins) {
  const auto luts = std::make_unique<RandomLuts>(57);
  const struct {
    Role role;
    std::vector<int32_t> scales;
  } roles[] = {{Role::kBlock, {1, 2, 4, 8}},
               {Role::kAttribute, {1, 2, 4, 8}},
               {Role::kReplicate, {2, 4, 8}}};
  std::mt19937 rng(58);
  for (const Family twin : {Family::kThreshold, Family::kBlank}) {
    for (const auto& role : roles) {
      for (int n = 4; n <= 12; ++n) {
        for (const int32_t scale : role.scales) {
          for (const Kind kind : {Kind::kSparse, Kind::kRandom, Kind::kAttributes}) {
            for (int c = 0; c < 2; ++c) {
              for (uint32_t& t : luts->lut[c]->thresholdInputLevel) t = rng() % 256;
              for (const int i : {0, 2}) {
                const uint32_t pick = rng() % 3;
                luts->lut[c]->thresholdInputLevel[i] =
                    twin == Family::kBlank ? 0 : pick == 0 ? 255 : rng() % 256;
              }
            }
            // The threshold twin: no blank plane; the blank twin: any plane.
            const int32_t outside[] = {-1, n, n + 3, 0x7FFFFFFF, -5};
            const int32_t blank = twin == Family::kThreshold
                                      ? outside[rng() % 5]
                                      : static_cast<int32_t>(rng() % (n + 1)) - 1;
            Input in = MakeInput(kind, 30, 4, 1 + static_cast<int32_t>(rng() % 2), rng);
            const uint32_t seed = rng();
            BAND_BUFFER* bands[2];
            for (int k = 0; k < 2; ++k) {
              std::mt19937 fill(3);
              bands[k] = NewBand(n, scale * 30, in.attributeStride != 0, -1, fill);
              ASSERT_NE(bands[k], nullptr);
              bands[k]->ink10PlaneIndex = blank;
              auto p = in.Make(role.role == Role::kReplicate);
              MemberOf(role.role, k == 0 ? twin : Family::kBlankThreshold, n)(
                  &luts->block, luts->direct.data(), bands[k], seed, in.pixelStride,
                  in.sampleSize, scale, &p.planes, p.attrs, in.attributeStride, 1, 29);
            }
            SCOPED_TRACE(::testing::Message()
                         << "twin " << int(twin) << ", role " << int(role.role) << ", " << n
                         << " inks, scale " << scale << ", kind " << int(kind) << ", blank "
                         << blank);
            ASSERT_EQ(Snapshot(bands[0]).samples, Snapshot(bands[1]).samples);
            ASSERT_EQ(Snapshot(bands[0]).attributes, Snapshot(bands[1]).attributes);
            ASSERT_EQ(bands[0]->rangeEnd, bands[1]->rangeEnd);
            for (BAND_BUFFER* b : bands) FreeBand(b);
          }
        }
      }
    }
  }
}

// The four-ink blank threshold roles, fed one colour per output step.
const ThresholdRole kBlankReplicate{"replicate", RukSepCmykBlankThreshold4Replicate, 2, 1, 2,
                                    false};
const ThresholdRole kBlankBlock1{"block 1", RukSepCmykBlankThreshold4Block, 1, 2, 2, false};
const ThresholdRole kBlankBlock2{"block 2", RukSepCmykBlankThreshold4Block, 2, 1, 2, false};
const ThresholdRole kBlankAttribute{"attribute", RukSepCmykBlankThreshold4Attribute, 1, 2, 2,
                                    true};
const ThresholdRole kBlankEveryRole[] = {kBlankReplicate, kBlankBlock1, kBlankBlock2,
                                         kBlankAttribute};

class RukCmykBlankThreshold : public RukCmykThreshold {
 protected:
  // One call of role over the lines (both given), attribute bytes attrs
  // (0 where empty), blank plane blank, on the LUTs luts.
  Written RunOn(const ThresholdRole& role, const SEP_LUT_BLOCK& luts,
                const std::vector<std::array<int, 4>> (&lines)[2],
                const std::vector<uint8_t> (&attrs)[2], int32_t blank, uint32_t seed) {
    const auto width = static_cast<int32_t>(lines[0].size());
    std::vector<uint8_t> a[2];
    for (int l = 0; l < 2; ++l) {
      a[l] = attrs[l].empty() ? std::vector<uint8_t>(width, 0) : attrs[l];
    }
    const bool withAttributes = role.attributes || !attrs[0].empty();
    return Call(role.kernel, luts, lines, withAttributes ? &a : nullptr, blank, seed, 0, width,
                role.scale, direct_.data());
  }
  // The same with one colour and attribute byte per step, on both lines.
  Written RunSteps(const ThresholdRole& role, const SEP_LUT_BLOCK& luts,
                   const std::vector<Step>& steps, const std::vector<uint8_t>& stepAttrs,
                   int32_t blank, uint32_t seed) {
    std::vector<std::array<int, 4>> lines[2];
    std::vector<uint8_t> attrs[2];
    for (size_t k = 0; k < steps.size(); ++k) {
      for (int j = 0; j < role.pixelsPerStep; ++j) {
        for (int l = 0; l < 2; ++l) {
          lines[l].push_back(steps[k]);
          if (!stepAttrs.empty()) attrs[l].push_back(stepAttrs[k]);
        }
      }
    }
    return RunOn(role, luts, lines, attrs, blank, seed);
  }
  // Plane ink's first sample on line 0 of every step.
  static std::vector<int> PerStep(const Written& r, const ThresholdRole& role, int ink,
                                  size_t steps) {
    std::vector<int> got;
    for (size_t k = 0; k < steps; ++k) {
      got.push_back(r.Sample(ink, 0, static_cast<int32_t>(k) * role.samplesPerStep));
    }
    return got;
  }

  // Ink 3 is 4 x the K node + 50 (50 for K below 8, 150 for K 200), ink 0
  // 8 x the C node; thresholds 255 flag nothing there (inks 0 and 2 are 0
  // at C = Y = 0 and never flagged).
  std::unique_ptr<StepLuts> step_ = [] {
    auto l = std::make_unique<StepLuts>();
    l->lut.thresholdInputLevel[0] = l->lut.thresholdInputLevel[2] = 255;
    return l;
  }();
};

const Step kZero{0, 0, 0, 0};

// A pixel 0, 0, 0, 0 in every role with the blank plane 3: blank unless
// its attribute byte has bit 2 or bit 4 (the attribute member takes the
// direct-ink entry of K 0 for bit 2: ink 3 = 21). Class bits and the other
// bits do not exempt.
TEST_F(RukCmykBlankThreshold, AttributeBitsTwoAndFourExempt) {
  const struct {
    uint8_t attr;
    bool exempt;
  } cases[] = {{0x04, true},  {0x10, true},  {0x14, true},  {0x01, false}, {0x02, false},
               {0x03, false}, {0x08, false}, {0x20, false}, {0x00, false}};
  for (const ThresholdRole& role : kBlankEveryRole) {
    for (const auto& c : cases) {
      const Written r = RunSteps(role, step_->block, {kZero, kZero}, {c.attr, c.attr}, 3, 0);
      const int kept = role.attributes && (c.attr & 4) != 0 ? 21 : 50;
      const int want = c.exempt ? kept : 0;
      EXPECT_EQ(PerStep(r, role, 3, 2), (std::vector<int>{want, want}))
          << role.name << " " << int(c.attr);
      EXPECT_EQ(GetAttributeLine8(r.band, 0)[0], c.attr) << "attribute samples unchanged";
    }
  }
}

// What is blank: a pixel 0, 0, 0, 1 is not (replicate, and a block that is
// not flat because its right column is C 100); a flat block of zeros but
// one C of 3 is blank with the averaging term 0 (seed 0) and not with 1
// (seed 0x00800000); in a block that is not flat each pixel is tested with
// its own attribute byte.
TEST_F(RukCmykBlankThreshold, BlankTestOnPixelsAndBlockAverages) {
  const Step kOne{0, 0, 0, 1}, kC3{3, 0, 0, 0}, kC100{100, 0, 0, 0}, k200{200, 200, 200, 200};
  EXPECT_EQ(PerStep(RunSteps(kBlankReplicate, step_->block, {kOne, kZero}, {}, 3, 0),
                    kBlankReplicate, 3, 2),
            (std::vector<int>{50, 0}));
  const struct {
    const char* name;
    std::vector<std::array<int, 4>> lines[2];
    std::vector<uint8_t> attrs[2];
    uint32_t seed;
    std::array<int, 4> ink3;  // line 0 x, x + 1, line 1 x, x + 1
  } cases[] = {
      {"0001 beside C 100", {{kOne, kC100}, {kOne, kC100}}, {}, 0, {50, 50, 50, 50}},
      {"zeros beside C 100", {{kZero, kC100}, {kZero, kC100}}, {}, 0, {0, 50, 0, 50}},
      {"one C 3, term 0", {{kZero, kC3}, {kZero, kZero}}, {}, 0, {0, 0, 0, 0}},
      {"one C 3, term 1", {{kZero, kC3}, {kZero, kZero}}, {}, 0x00800000u, {50, 50, 50, 50}},
      {"flat: only p00's byte", {{kZero, kZero}, {kZero, kZero}}, {{0, 0x10}, {0x10, 0x10}}, 0,
       {0, 0, 0, 0}},
      {"flat: p00 exempt", {{kZero, kZero}, {kZero, kZero}}, {{0x10, 0}, {0, 0}}, 0,
       {50, 50, 50, 50}},
      {"not flat, own bytes", {{k200, k200}, {kZero, kZero}}, {{0, 0}, {0, 0x10}}, 0,
       {150, 150, 0, 50}},
  };
  for (const ThresholdRole& role : {kBlankBlock1, kBlankAttribute}) {
    for (const auto& c : cases) {
      const Written r = RunOn(role, step_->block, c.lines, c.attrs, 3, c.seed);
      EXPECT_EQ(Four(r, 3, 0), c.ink3) << role.name << ": " << c.name;
    }
  }
}

// Zero pixels sitting at a node edge (map entry 240): their lookups are
// flagged (inks 0 and 2 between 8 and 36, thresholds 255) and the call's
// first redo gives 36. Two zero steps then the stair colour: the first zero
// step redoes (offset 16), the second reuses, the stair redoes at 4 (32).
// The blank plane's written value is 0, the other flagged ink keeps its
// redo or reuse value, and the stair's 32 shows that the blank steps ran
// the redo and the reuse as their twin does.
TEST_F(RukCmykBlankThreshold, BlankValuesOverrideTheRedoWithoutTouchingIt) {
  luts_->lut.inputMap[0] = 240;
  luts_->Thresholds(255, 255);
  const struct {
    int32_t blank;
    std::vector<int> ink0, ink2;
  } cases[] = {{-1, {36, 36, 32}, {36, 36, 32}},
               {0, {0, 0, 32}, {36, 36, 32}},
               {2, {36, 36, 32}, {0, 0, 32}},
               {1, {36, 36, 32}, {36, 36, 32}}};
  for (const ThresholdRole& role : kBlankEveryRole) {
    for (const auto& c : cases) {
      for (const uint32_t seed : {0u, 0x9E3779B9u}) {
        const Written r = RunSteps(role, luts_->block, {kZero, kZero, kStair}, {}, c.blank, seed);
        EXPECT_EQ(PerStep(r, role, 0, 3), c.ink0) << role.name << " blank " << c.blank;
        EXPECT_EQ(PerStep(r, role, 2, 3), c.ink2) << role.name << " blank " << c.blank;
        // Ink 1 is never flagged: its lookup, or 0 as the blank plane.
        EXPECT_EQ(r.Sample(1, 0, 0) == 0, c.blank == 1) << role.name;
      }
    }
  }
}

// The step after a blank one is smoothed against the blank step's looked-up
// value: K 0 (50, blanked) then K 8 (54): (50 + 54) >> 1 = 52, not
// (0 + 54) >> 1.
TEST_F(RukCmykBlankThreshold, SmoothingSeesTheUnblankedValue) {
  const Step kK8{0, 0, 0, 8};
  for (const ThresholdRole& role : kBlankEveryRole) {
    const Written r = RunSteps(role, step_->block, {kZero, kK8}, {}, 3, 0);
    EXPECT_EQ(PerStep(r, role, 3, 2), (std::vector<int>{0, 52})) << role.name;
  }
}

// 16-bit samples: only the high byte counts, so 0x00FF in every channel is
// blank and 0x01FF in K is not.
TEST_F(RukCmykBlankThreshold, SixteenBitSamplesBelow0x0100AreBlank) {
  for (const ThresholdRole& role : kBlankEveryRole) {
    const int32_t width = 2 * role.pixelsPerStep;
    Input in(width, 4, 2);
    for (int l = 0; l < 2; ++l) {
      for (int32_t k = 0; k < width; ++k) {
        const int v[4] = {0, 0, 0, k < role.pixelsPerStep ? 0 : 1};
        in.Set(l, k, v, 0xFF);
      }
    }
    if (role.attributes) in.WithAttributes(1);
    std::mt19937 rng(1);
    BAND_BUFFER* band = NewBand(4, role.scale * width, role.attributes, 3, rng);
    ASSERT_NE(band, nullptr);
    auto p = in.Make(false);
    role.kernel(&step_->block, direct_.data(), band, 0, 4, 2, role.scale, &p.planes, p.attrs,
                in.attributeStride, 0, width);
    const Written r{band};
    EXPECT_EQ(PerStep(r, role, 3, 2), (std::vector<int>{0, 50})) << role.name;
  }
}

// The replicate member at scale 4: a blank pixel leaves 0 in all four of
// its blank-plane samples, while every other plane (and the next pixel)
// holds what the threshold twin writes.
TEST_F(RukCmykBlankThreshold, ReplicateAtScaleFourBlanksAllFourSamples) {
  luts_->lut.inputMap[0] = 240;
  luts_->Thresholds(255, 255);
  const std::vector<std::array<int, 4>> lines[2] = {{kZero, kStair}, {kZero, kStair}};
  const std::vector<uint8_t> none[2];
  ThresholdRole blank = kBlankReplicate, twin = kReplicate;
  blank.scale = twin.scale = 4;
  const Written b = RunOn(blank, luts_->block, lines, none, 1, 7);
  const Written t = RunOn(twin, luts_->block, lines, none, 1, 7);
  for (int ink = 0; ink < 4; ++ink) {
    for (int32_t x = 0; x < 8; ++x) {
      EXPECT_EQ(b.Sample(ink, 0, x), ink == 1 && x < 4 ? 0 : t.Sample(ink, 0, x))
          << ink << " " << x;
    }
  }
  EXPECT_NE(t.Sample(1, 0, 0), 0);
}

// The blank threshold tables: rows 4..12 with the replicate and block
// members and SkipSepKernel in C, the attribute member in A and B; no row
// for 1..3 or 13..16 inks.
TEST(RukCmykSepTables, BlankThresholdRows) {
  const struct {
    int n;
    SEP_KERNEL a, b, attribute;
  } rows[] = {
      {4, RukSepCmykBlankThreshold4Replicate, RukSepCmykBlankThreshold4Block,
       RukSepCmykBlankThreshold4Attribute},
      {5, RukSepCmykBlankThreshold5Replicate, RukSepCmykBlankThreshold5Block,
       RukSepCmykBlankThreshold5Attribute},
      {6, RukSepCmykBlankThreshold6Replicate, RukSepCmykBlankThreshold6Block,
       RukSepCmykBlankThreshold6Attribute},
      {7, RukSepCmykBlankThreshold7Replicate, RukSepCmykBlankThreshold7Block,
       RukSepCmykBlankThreshold7Attribute},
      {8, RukSepCmykBlankThreshold8Replicate, RukSepCmykBlankThreshold8Block,
       RukSepCmykBlankThreshold8Attribute},
      {9, RukSepCmykBlankThreshold9Replicate, RukSepCmykBlankThreshold9Block,
       RukSepCmykBlankThreshold9Attribute},
      {10, RukSepCmykBlankThreshold10Replicate, RukSepCmykBlankThreshold10Block,
       RukSepCmykBlankThreshold10Attribute},
      {11, RukSepCmykBlankThreshold11Replicate, RukSepCmykBlankThreshold11Block,
       RukSepCmykBlankThreshold11Attribute},
      {12, RukSepCmykBlankThreshold12Replicate, RukSepCmykBlankThreshold12Block,
       RukSepCmykBlankThreshold12Attribute},
  };
  for (const auto& row : rows) {
    const KERNEL_ROW* main = RukSepCmykBlankThresholdTable;
    const KERNEL_ROW* attr = RukSepCmykBlankThresholdAttributeTable;
    EXPECT_EQ(KernelOfRow(main, row.n, &KERNEL_ROW::kernelA), row.a) << row.n;
    EXPECT_EQ(KernelOfRow(main, row.n, &KERNEL_ROW::kernelB), row.b) << row.n;
    EXPECT_EQ(KernelOfRow(main, row.n, &KERNEL_ROW::kernelC), &SkipSepKernel) << row.n;
    EXPECT_EQ(KernelOfRow(attr, row.n, &KERNEL_ROW::kernelA), row.attribute) << row.n;
    EXPECT_EQ(KernelOfRow(attr, row.n, &KERNEL_ROW::kernelB), row.attribute) << row.n;
    EXPECT_EQ(KernelOfRow(attr, row.n, &KERNEL_ROW::kernelC), &SkipSepKernel) << row.n;
  }
  SEP_KERNEL pair[2];
  for (const int n : {1, 3, 13, 16}) {
    EXPECT_EQ(LookupKernelPair(RukSepCmykBlankThresholdTable, n, 1, pair), 1) << n;
    EXPECT_EQ(LookupKernelPair(RukSepCmykBlankThresholdAttributeTable, n, 1, pair), 1) << n;
  }
}

}  // namespace
}  // namespace vorn::testing
