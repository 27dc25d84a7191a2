// The second generation's RGB kernels with 16-bit output: every member of
// RukDvnSepRgb16Table and RukDvnSepRgb16AttributeTable against the 16-bit
// reference model over 8-bit input and 16-bit input with and without the
// rescale flag; hand-worked values (a coordinate table, a carry between the
// two inks of a word, noise partners, smoothing and flatness limits, the
// halve span and mean, interpolated direct inks); the block and attribute
// members on input without direct-ink pixels, and one-line mode against
// identical lines; the cells LookupKernelPair finds and a 1-byte band; and
// misaligned and exact-size lines for the sanitizer trees.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "halftone/engine/band_buffer.h"
#include "halftone/ruk/job/sep_kernel.h"
#include "halftone/ruk_dvn/dvn_band.h"
#include "halftone/ruk_dvn/kernel_tables.h"
#include "halftone/ruk_dvn/kernels/rgb16_sep_kernels.h"
#include "tests/ruk_dvn/dvn_sep16_fixture.h"

namespace vorn::testing::rgb16 {
namespace {

using sep16::DvnSep16Test;
using sep16::Input;
using sep16::Records;

using ht::BAND_BUFFER;
using DvnKernel = ht::dvn::SEP_KERNEL;
using DvnRow = ht::dvn::KERNEL_ROW;

constexpr size_t kNodes = 64 * 64 * 64;
constexpr uint32_t kMapTop = 63u * 65536u;
const int kInkCounts[] = {1, 4, 5, 6, 7, 8, 9, 10, 11, 12, 16};

enum class Role { kReplicate, kBlock, kHalve, kAttribute };

DvnKernel Member(Role role, int n) {
  for (const DvnRow* r = role == Role::kAttribute ? ht::dvn::RukDvnSepRgb16AttributeTable
                                                  : ht::dvn::RukDvnSepRgb16Table;
       r->inkCount != -1; ++r) {
    if (r->inkCount != n) continue;
    return role == Role::kReplicate ? r->kernelA : role == Role::kHalve ? r->kernelC : r->kernelB;
  }
  return nullptr;
}

// Node data of two classes for up to 16 inks, every word at random (both
// halves up to 65535), a class-0 map at random in 0..63 x 65536 (the ends
// included) and a random direct-ink table.
struct RandomLuts {
  std::vector<uint32_t> nodes[2];
  std::vector<uint32_t> map = std::vector<uint32_t>(256);
  std::vector<uint32_t> direct = std::vector<uint32_t>(256 * 8);
  std::unique_ptr<Records> records;
  explicit RandomLuts(uint32_t seed) {
    std::mt19937 rng(seed);
    for (auto& n : nodes) {
      n.resize(kNodes * 8);
      for (auto& w : n) w = rng();
    }
    for (auto& v : map) v = rng() % (kMapTop + 1);
    map[0] = 0;
    map[255] = kMapTop;
    for (auto& w : direct) w = rng();
    records = std::make_unique<Records>(nodes[0].data(), nodes[1].data(), map.data());
  }
  Sep16ModelLuts Model() const {
    Sep16ModelLuts m{{nodes[0].data(), nodes[1].data()}, map.data()};
    m.direct = direct.data();
    return m;
  }
};
const RandomLuts& Shared() {
  static const RandomLuts luts(20261217);
  return luts;
}

enum class Kind { kUniform, kRamp, kRandom, kLinesApart, kClassRuns, kDirectRuns };

// Values on the 16-bit scale; 8-bit input keeps their high bytes.
Input MakeInput(Kind kind, int32_t width, int32_t sampleSize, std::mt19937& rng) {
  Input in(width, kind == Kind::kRandom ? 4 : 3, sampleSize);
  const auto top = [&](uint32_t v) { return sampleSize == 1 ? (v >> 8) & 0xFF : v & 0xFFFF; };
  const uint32_t base[3] = {static_cast<uint32_t>(rng() & 0xFFFF), static_cast<uint32_t>(rng() & 0xFFFF),
                            static_cast<uint32_t>(rng() & 0xFFFF)};
  for (int32_t k = 0; k < width + 2; ++k) {
    for (int l = 0; l < 2; ++l) {
      uint32_t v[3] = {base[0], base[1], base[2]};
      switch (kind) {
        case Kind::kUniform: break;
        case Kind::kRamp:
        case Kind::kClassRuns:
        case Kind::kDirectRuns:
          v[0] = base[0] + 771 * k + 1283 * l;
          v[1] = base[1] + 65535 - 517 * k;
          v[2] = base[2] + 259 * k + 2300 * l;
          break;
        case Kind::kRandom:
          for (uint32_t& c : v) c = rng();
          break;
        case Kind::kLinesApart: {
          // Neighbours and lines about 6400 apart, some just over.
          const uint32_t jitter = rng() % 3;
          v[0] = base[0] % 40000 + 3200 * (k % 3) + jitter;
          v[1] = base[1] % 50000 + 6399 * l + jitter;
          v[2] = base[2] % 30000 + 6400 * ((k + l) % 2) + 1 - jitter;
          break;
        }
      }
      in.Set(l, k, top(v[0]), top(v[1]), top(v[2]));
    }
  }
  if (kind == Kind::kClassRuns || kind == Kind::kDirectRuns) {
    static const uint32_t kClass[] = {0, 1, 5, 0x81, 2, 3, 0x101};
    static const uint32_t kDirect[] = {0, 1, 4, 5, 6, 0x84, 2, 0x104, 0xF4};
    in.WithAttributes(kind == Kind::kClassRuns ? 2 : 1);
    for (int l = 0; l < 2; ++l) {
      uint32_t run = 0;
      for (int32_t k = 0; k < width + 2; ++k) {
        if (rng() % 3 == 0) run = kind == Kind::kClassRuns ? kClass[rng() % 7] : kDirect[rng() % 9];
        in.SetAttr(l, k, sampleSize == 1 ? run & 0xFF : run);
      }
    }
  }
  return in;
}

const struct {
  Role role;
  int32_t scale;
} kEveryRole[] = {{Role::kReplicate, 2}, {Role::kReplicate, 8}, {Role::kBlock, 1},
                  {Role::kBlock, 4},     {Role::kAttribute, 1}, {Role::kAttribute, 2},
                  {Role::kHalve, 0x20001}};

class DvnRgb16Sep : public DvnSep16Test {
 protected:
  template <class Check>
  void EveryRoleEverySeed(int inks, const ht::dvn::SEP_LUT* const* entries,
                          const Input& in, int32_t rescale, const Check& check) {
    std::mt19937 rng(3);
    const std::vector<uint32_t> direct(256 * 8, 0);
    for (const auto& c : kEveryRole) {
      for (const uint32_t seed : {0u, 0x10000000u, 0x8000FFFEu, 0xDEADBEEFu, 0xFFFFFFFFu}) {
        SCOPED_TRACE(::testing::Message() << "role " << static_cast<int>(c.role) << ", scale "
                                          << c.scale << ", seed " << seed);
        const bool halve = c.role == Role::kHalve;
        const int32_t width = halve ? in.width / 2 : c.scale * in.width;
        BAND_BUFFER* band = ht::dvn::CreateBandBuffer(inks, width, 2, 0, nullptr, -1, rescale,
                                                      pool_);
        ASSERT_NE(band, nullptr);
        Input::Pointers p = in.Make();
        Member(c.role, inks)(entries, direct.data(), band, seed, in.pixelStride, in.sampleSize,
                             c.scale, &p.planes, p.attrs, 0, 0, in.width);
        const int lines = c.role == Role::kReplicate ? 1 : 2;
        for (int l = 0; l < lines; ++l) {
          for (int32_t x = 0; x < width; ++x) check(band, l, x);
        }
      }
    }
  }
};

int32_t RunModel(Role role, int n, const Sep16ModelLuts& luts, Sep16ModelBand& band,
                 uint32_t seed, const Sep16ModelInput& in, int32_t scale, int32_t first,
                 int32_t end) {
  switch (role) {
    case Role::kReplicate: return ModelRgb16Replicate(n, luts, band, seed, in, scale, first, end);
    case Role::kBlock: return ModelRgb16Block(n, luts, band, seed, in, scale, first, end);
    case Role::kAttribute: return ModelRgb16Attribute(n, luts, band, seed, in, scale, first, end);
    case Role::kHalve: return ModelRgb16Halve(n, luts, band, seed, in, scale, first, end);
  }
  return 0;
}

// Band samples (past the range too), both attribute lines, the range and
// the caller's plane pointers equal the model's; the caller's attribute
// pointers stay where they were.
TEST_F(DvnRgb16Sep, MembersEqualTheModel) {
  const RandomLuts& fx = Shared();
  const Sep16ModelLuts model = fx.Model();
  constexpr int32_t kWidth = 22;
  const struct {
    int32_t first, end;
  } spans[] = {{0, kWidth}, {3, 17}, {2, 13}, {6, 6}, {4, 20}, {1, 2}};
  const Kind kinds[] = {Kind::kUniform,    Kind::kRamp,      Kind::kRandom,
                        Kind::kLinesApart, Kind::kClassRuns, Kind::kDirectRuns};
  const struct {
    Role role;
    int32_t scale;
  } cases[] = {{Role::kReplicate, 2}, {Role::kReplicate, 4}, {Role::kReplicate, 8},
               {Role::kBlock, 1},     {Role::kBlock, 2},     {Role::kBlock, 4},
               {Role::kBlock, 8},     {Role::kAttribute, 1}, {Role::kAttribute, 2},
               {Role::kAttribute, 8}, {Role::kHalve, 0x20001}};
  // {sample size, rescale flag}
  const struct {
    int32_t size, rescale;
  } depths[] = {{1, 0}, {1, 1}, {2, 0}, {2, 1}};
  std::mt19937 rng(100);
  int turn = 0;
  for (const int n : kInkCounts) {
    for (const auto& depth : depths) {
      for (const Kind kind : kinds) {
        const Input input = MakeInput(kind, kWidth, depth.size, rng);
        for (const auto& c : cases) {
          const int t = turn++;
          const auto& span = spans[t % 6];
          const bool halve = c.role == Role::kHalve;
          // One-line mode with identical lines for a third of the two-line calls.
          const bool oneLine = c.role != Role::kReplicate && (t / 6) % 3 == 0;
          SCOPED_TRACE(::testing::Message()
                       << n << " inks, size " << depth.size << " rescale " << depth.rescale
                       << ", kind " << static_cast<int>(kind) << ", role "
                       << static_cast<int>(c.role) << ", scale " << c.scale << ", span "
                       << span.first << ".." << span.end << (oneLine ? ", one line" : ""));
          const uint32_t seed = rng();
          const int32_t width = halve ? kWidth / 2 : c.scale * kWidth;
          BAND_BUFFER* band = NewBand(n, width, input.attributeStride != 0, depth.rescale, rng);
          ASSERT_NE(band, nullptr);
          if (oneLine) {
            ASSERT_EQ(ht::SetBandLineMode(band, 1), 0);
          }
          Sep16ModelBand expected = Snapshot(band);
          const Input::Pointers start = input.Make(oneLine);
          const int32_t endsAt = RunModel(c.role, n, model, expected, seed,
                                          input.Model(start, depth.rescale), c.scale, span.first,
                                          span.end);
          Input::Pointers p = start;
          Member(c.role, n)(fx.records->entries, c.role == Role::kAttribute ? fx.direct.data() : nullptr,
                            band, seed, input.pixelStride, input.sampleSize, c.scale, &p.planes,
                            p.attrs, input.attributeStride, span.first, span.end);
          const Sep16ModelBand got = Snapshot(band);
          ASSERT_EQ(got.samples, expected.samples);
          ASSERT_EQ(got.attributes, expected.attributes);
          ASSERT_EQ(got.rangeFirst, expected.rangeFirst);
          ASSERT_EQ(got.rangeEnd, expected.rangeEnd);
          const ptrdiff_t moved =
              static_cast<ptrdiff_t>(endsAt) * input.pixelStride * input.sampleSize;
          const int linesRead = c.role == Role::kReplicate ? 3 : 6;
          for (int i = 0; i < 6; ++i) {
            ASSERT_EQ(p.lines[i], start.lines[i] + (i < linesRead ? moved : 0)) << "pointer " << i;
          }
          ASSERT_EQ(p.attrs[0], start.attrs[0]);
          ASSERT_EQ(p.attrs[1], start.attrs[1]);
        }
      }
    }
  }
}

// Node (i, j, k) holds ink 0 = 1024i, ink 1 = 1024j, ink 2 = 1024k and
// ink 3 = 65535 - 1024i; map[v] = 65536 x (v >> 2). Every lookup, with
// any noise, reads node (v >> 2) on each axis (both two-point offsets stay
// below one node), so every sample is that node's value.
struct CoordinateLuts {
  std::vector<uint32_t> nodes = std::vector<uint32_t>(kNodes * 2);
  std::vector<uint32_t> map = std::vector<uint32_t>(256);
  std::unique_ptr<Records> records;
  CoordinateLuts() {
    for (uint32_t i = 0; i < 64; ++i) {
      for (uint32_t j = 0; j < 64; ++j) {
        for (uint32_t k = 0; k < 64; ++k) {
          uint32_t* node = &nodes[((i * 64 + j) * 64 + k) * 2];
          node[0] = 1024 * i | (1024 * j) << 16;
          node[1] = 1024 * k | (65535 - 1024 * i) << 16;
        }
      }
    }
    for (uint32_t v = 0; v < 256; ++v) map[v] = 65536 * (v >> 2);
    records = std::make_unique<Records>(nodes.data(), nodes.data(), map.data());
  }
};

TEST_F(DvnRgb16Sep, CoordinateTableGivesThePixelsNodeInEverySample) {
  const CoordinateLuts luts;
  // The map passes the job start's check at 16 fraction bits (not at 8),
  // and one more than 63 nodes would not.
  ASSERT_TRUE(ht::SepInputMapFits(luts.map.data(), 64, 16));
  ASSERT_FALSE(ht::SepInputMapFits(luts.map.data(), 64, 8));
  std::vector<uint32_t> over = luts.map;
  over[255] = kMapTop + 1;
  EXPECT_FALSE(ht::SepInputMapFits(over.data(), 64, 16));
  // (100, 150, 200) as bytes, with the rescale flag too (8-bit input is
  // never rescaled), and as 16-bit samples.
  const struct {
    int32_t size;
    uint32_t r, g, b;
    int32_t rescale;
    uint16_t ink[4];
  } inputs[] = {{1, 100, 150, 200, 0, {25600, 37888, 51200, 39935}},
                {1, 100, 150, 200, 1, {25600, 37888, 51200, 39935}},
                {2, 0x6400, 0x9600, 0xC800, 0, {25600, 37888, 51200, 39935}}};
  for (const auto& v : inputs) {
    SCOPED_TRACE(::testing::Message() << "size " << v.size << " rescale " << v.rescale);
    Input in(6, 3, v.size);
    for (int l = 0; l < 2; ++l) {
      for (int32_t k = 0; k < 8; ++k) in.Set(l, k, v.r, v.g, v.b);
    }
    EveryRoleEverySeed(4, luts.records->entries, in, v.rescale,
                       [&](const BAND_BUFFER* band, int l, int32_t x) {
                         for (int i = 0; i < 4; ++i) ASSERT_EQ(At(band, i, l, x), v.ink[i]) << i;
                       });
  }
}

// Every word 0xFFFEFFFF: even inks are 65535 and odd inks 65534 in every
// sample; averages and smoothing that carried between the halves of a word
// would show.
TEST_F(DvnRgb16Sep, FullHalvesDoNotCarryIntoEachOther) {
  const std::vector<uint32_t> nodes(kNodes * 8, 0xFFFEFFFFu);
  std::vector<uint32_t> map(256);
  for (uint32_t v = 0; v < 256; ++v) map[v] = v * (kMapTop / 255);
  const Records records(nodes.data(), nodes.data(), map.data());
  Input in(6, 3, 2);
  for (int l = 0; l < 2; ++l) {
    for (int32_t k = 0; k < 8; ++k) in.Set(l, k, 0xFFFF, 0x8000 + 700 * k, 0x1234);
  }
  for (const int n : {1, 5, 16}) {
    SCOPED_TRACE(n);
    EveryRoleEverySeed(n, records.entries, in, 0, [&](const BAND_BUFFER* band, int l, int32_t x) {
      for (int i = 0; i < n; ++i) ASSERT_EQ(At(band, i, l, x), i % 2 == 0 ? 65535 : 65534) << i;
    });
  }
}

// A 1-ink table whose node (1, 1, 1) holds 20000 and every other node 0, and
// every map entry 51200 (0.78 node). Seed 0x10000000 gives the offset
// d = 0x1000: o = 2048 puts the two points in nodes 0 and 1, (0 + 20000) / 2
// = 10000. Its partner 0x9000 (o = 18432) puts both in node 1: 20000. At
// scale 2 pixel 0 writes samples 0-1 with d, pixel 1 samples 2-3 with the
// partner, also when the call starts there.
TEST_F(DvnRgb16Sep, ReplicateTakesThePartnerOffsetOnItsSecondPair) {
  std::vector<uint32_t> nodes(kNodes, 0);
  nodes[(1 * 64 + 1) * 64 + 1] = 20000;
  const std::vector<uint32_t> map(256, 51200);
  const Records records(nodes.data(), nodes.data(), map.data());
  Input in(2, 3, 2);
  std::mt19937 rng(4);
  const struct {
    int32_t first, sample;
    uint16_t value;
  } cases[] = {{0, 0, 10000}, {0, 1, 10000}, {1, 2, 20000}, {1, 3, 20000}};
  for (const auto& c : cases) {
    BAND_BUFFER* band = NewBand(1, 8, false, 0, rng);
    ASSERT_NE(band, nullptr);
    Input::Pointers p = in.Make();
    Member(Role::kReplicate, 1)(records.entries, nullptr, band, 0x10000000u, 3, 2, 2, &p.planes,
                                p.attrs, 0, c.first, c.first + 1);
    EXPECT_EQ(At(band, 0, 0, c.sample), c.value) << c.first << " " << c.sample;
  }
}

// Smoothing on the coordinate table at scale 2: pixel 0 has R = B = 0x6400
// (node 25: ink 0 and ink 2 = 25600), pixel 1 differs in R by 2048 (node
// 27: 27648) or in B by 5120 (node 30: 30720). Within the limits pixel 1's
// pair is the mean with pixel 0's values; one more and it is not.
TEST_F(DvnRgb16Sep, ReplicateSmoothsUpTo2048And5120) {
  const CoordinateLuts luts;
  const struct {
    uint32_t r, b;
    int ink;
    uint16_t value;
  } cases[] = {{0x6400 + 2048, 0x6400, 0, (25600 + 27648) / 2},
               {0x6400 + 2049, 0x6400, 0, 27648},
               {0x6400, 0x6400 + 5120, 2, (25600 + 30720) / 2},
               {0x6400, 0x6400 + 5121, 2, 30720}};
  std::mt19937 rng(5);
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.r << " " << c.b);
    Input in(2, 3, 2);
    in.Set(0, 0, 0x6400, 0x4000, 0x6400);
    in.Set(0, 1, c.r, 0x4000, c.b);
    BAND_BUFFER* band = NewBand(4, 4, false, 0, rng);
    ASSERT_NE(band, nullptr);
    Input::Pointers p = in.Make();
    Member(Role::kReplicate, 4)(luts.records->entries, nullptr, band, 0x12345678u, 3, 2, 2,
                                &p.planes, p.attrs, 0, 0, 2);
    EXPECT_EQ(At(band, c.ink, 0, 0), 25600);
    EXPECT_EQ(At(band, c.ink, 0, 2), c.value);
    EXPECT_EQ(At(band, c.ink, 0, 3), c.value);
  }
}

// Flatness on the coordinate table at scale 1 with two equal lines of R
// values (p00, p01) and a third R for line 1 where given: a flat block
// writes the node of its average in all four samples, another block each
// pixel's own node.
TEST_F(DvnRgb16Sep, BlockFlatnessLimits) {
  const CoordinateLuts luts;
  const struct {
    const char* what;
    uint32_t p00, p01, p10, p11;
    uint16_t s00, s01, s10, s11;  // ink 0 at line 0 x, x + 1, line 1 x, x + 1
  } cases[] = {
      // (2 x 16384 + 2 x 22784) / 4 = 19584: node 19.
      {"6400 apart: flat", 16384, 22784, 16384, 22784, 19456, 19456, 19456, 19456},
      // 22785 lies in node 22.
      {"6401 apart: not flat", 16384, 22785, 16384, 22785, 16384, 22528, 16384, 22528},
      // p10 is 12800 from p00, within 6400 of p01: average 21184, node 20.
      {"12800 between p00 and p10: flat", 16384, 22784, 29184, 16384, 20480, 20480, 20480, 20480},
  };
  std::mt19937 rng(6);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Input in(2, 3, 2);
    in.Set(0, 0, c.p00, 0x4000, 0x4000);
    in.Set(0, 1, c.p01, 0x4000, 0x4000);
    in.Set(1, 0, c.p10, 0x4000, 0x4000);
    in.Set(1, 1, c.p11, 0x4000, 0x4000);
    BAND_BUFFER* band = NewBand(4, 2, false, 0, rng);
    ASSERT_NE(band, nullptr);
    Input::Pointers p = in.Make();
    Member(Role::kBlock, 4)(luts.records->entries, nullptr, band, 0x9E3779B9u, 3, 2, 1, &p.planes,
                            p.attrs, 0, 0, 2);
    EXPECT_EQ(At(band, 0, 0, 0), c.s00);
    EXPECT_EQ(At(band, 0, 0, 1), c.s01);
    EXPECT_EQ(At(band, 0, 1, 0), c.s10);
    EXPECT_EQ(At(band, 0, 1, 1), c.s11);
  }
}

// Constant tables: class 0 every ink 1000, class 1 every ink 2000.
struct ClassLuts {
  std::vector<uint32_t> c0 = std::vector<uint32_t>(kNodes * 2, 1000u | 1000u << 16);
  std::vector<uint32_t> c1 = std::vector<uint32_t>(kNodes * 2, 2000u | 2000u << 16);
  std::vector<uint32_t> map = std::vector<uint32_t>(256, 0);
  Records records{c0.data(), c1.data(), map.data()};
};

// Scale 1, pixels 2..4 (odd count): positions 2..5 on both lines (5 is one
// past the range), the plane pointers at pixel 6. Scale 2 with line 0 of
// class 0 and line 1 of class 1: not flat, each line from its class.
TEST_F(DvnRgb16Sep, BlockOddEndAndClassSplit) {
  const ClassLuts luts;
  std::mt19937 rng(7);
  Input in(8, 3, 2);
  in.WithAttributes(1);
  for (int32_t k = 0; k < 8; ++k) in.SetAttr(1, k, 0x101);
  {
    BAND_BUFFER* band = NewBand(4, 8, true, 0, rng);
    ASSERT_NE(band, nullptr);
    Input::Pointers p = in.Make();
    const Input::Pointers start = p;
    Member(Role::kBlock, 4)(luts.records.entries, nullptr, band, 77, 3, 2, 1, &p.planes, p.attrs,
                            1, 2, 5);
    EXPECT_EQ(band->rangeFirst, 2);
    EXPECT_EQ(band->rangeEnd, 5);
    for (int32_t x = 2; x <= 5; ++x) {
      EXPECT_EQ(At(band, 3, 0, x), 1000) << x;
      EXPECT_EQ(At(band, 3, 1, x), 2000) << x;
      EXPECT_EQ(ht::GetAttributeLine16(band, 1)[x], 0x101) << x;
    }
    for (int i = 0; i < 6; ++i) EXPECT_EQ(p.lines[i], start.lines[i] + 6 * 3 * 2);
  }
  BAND_BUFFER* band = NewBand(4, 8, true, 0, rng);
  ASSERT_NE(band, nullptr);
  Input::Pointers p = in.Make();
  Member(Role::kBlock, 4)(luts.records.entries, nullptr, band, 78, 3, 2, 2, &p.planes, p.attrs, 1,
                          0, 4);
  for (int32_t x = 0; x < 8; ++x) {
    EXPECT_EQ(At(band, 0, 0, x), 1000) << x;
    EXPECT_EQ(At(band, 0, 1, x), 2000) << x;
  }
}

// Scale word 0x20001 over pixels 4..19: samples 2..9 of both lines, the
// pointers at pixel 20. Pixel pairs of class 0 (65535) and class 1 (65534)
// are not flat: each line gets the truncated mean 65534.
TEST_F(DvnRgb16Sep, HalveSpanAndTruncatedMean) {
  const std::vector<uint32_t> c0(kNodes, 0xFFFFu);
  const std::vector<uint32_t> c1(kNodes, 0xFFFEu);
  const std::vector<uint32_t> map(256, 0);
  const Records records(c0.data(), c1.data(), map.data());
  Input in(24, 3, 1);
  in.WithAttributes(1);
  for (int l = 0; l < 2; ++l) {
    for (int32_t k = 1; k < 24; k += 2) in.SetAttr(l, k, 1);
  }
  std::mt19937 rng(8);
  BAND_BUFFER* band = NewBand(1, 12, false, 0, rng);
  ASSERT_NE(band, nullptr);
  const Sep16ModelBand before = Snapshot(band);
  Input::Pointers p = in.Make();
  const Input::Pointers start = p;
  Member(Role::kHalve, 1)(records.entries, nullptr, band, 5, 3, 1, 0x20001, &p.planes, p.attrs,
                          1, 4, 20);
  EXPECT_EQ(band->rangeFirst, 2);
  EXPECT_EQ(band->rangeEnd, 10);
  const Sep16ModelBand after = Snapshot(band);
  for (int l = 0; l < 2; ++l) {
    for (int32_t x = 0; x < band->lineWidth; ++x) {
      const size_t at = static_cast<size_t>(l) * band->lineWidth + x;
      EXPECT_EQ(after.samples[at], x >= 2 && x < 10 ? 65534 : before.samples[at]) << l << " " << x;
    }
  }
  for (int i = 0; i < 6; ++i) EXPECT_EQ(p.lines[i], start.lines[i] + 20 * 3);
}

// Direct-ink entry k holds 256k + i for ink i, and the high half of the
// last word of an odd-ink entry holds 0xDEAD (never read). At scale 2, line
// 0's pixel carries the attribute under test and line 1's attribute 0; the
// colour table gives 1000 everywhere. A marked pixel's line gets its
// entries' values, an unmarked pair is flat and gets 1000.
TEST_F(DvnRgb16Sep, AttributeInterpolatesDirectInks) {
  const ClassLuts luts;
  const struct {
    const char* what;
    int32_t size, rescale;
    uint32_t b, attr;
    int64_t base;  // line 0's value of ink i: base + i; -1: the table's 1000
  } cases[] = {
      {"8-bit B 200", 1, 0, 200, 4, 51200},
      {"8-bit B 255", 1, 1, 255, 0xF4, 65280},
      {"half-way between 200 and 201", 2, 0, 0xC880, 4, (51200 + 51456) / 2},
      {"0xFEFF: (E(254) + 255 E(255)) >> 8", 2, 0, 0xFEFF, 5, (65024 + 255 * 65280) >> 8},
      {"0xFFFF: entry 255", 2, 0, 0xFFFF, 0x104, 65280},
      {"0xFFFF rescaled to 0xFF00: entry 255", 2, 1, 0xFFFF, 0x104, 65280},
      {"0x4800 with class bits", 2, 0, 0x4800, 5, 0x4800},
      {"attribute 3: not direct", 2, 0, 0x4800, 3, -1},
      {"attribute 0x10: not direct", 2, 0, 0x4800, 0x10, -1},
  };
  std::mt19937 rng(9);
  for (const int n : {1, 4, 5, 16}) {
    const int words = (n + 1) / 2;
    std::vector<uint32_t> direct(256 * static_cast<size_t>(words));
    for (uint32_t k = 0; k < 256; ++k) {
      for (int i = 0; i < 2 * words; ++i) {
        const uint32_t v = i < n ? 256 * k + static_cast<uint32_t>(i) : 0xDEADu;
        direct[k * words + i / 2] |= v << (16 * (i % 2));
      }
    }
    for (const auto& c : cases) {
      SCOPED_TRACE(::testing::Message() << n << " inks, " << c.what);
      Input in(2, 3, c.size);
      in.WithAttributes(1);
      for (int l = 0; l < 2; ++l) {
        for (int32_t k = 0; k < 3; ++k) in.Set(l, k, 0, 0, c.b);
      }
      for (int32_t k = 0; k < 3; ++k) in.SetAttr(0, k, c.attr);
      BAND_BUFFER* band = NewBand(n, 4, true, c.rescale, rng);
      ASSERT_NE(band, nullptr);
      Input::Pointers p = in.Make();
      Member(Role::kAttribute, n)(luts.records.entries, direct.data(), band, 0xC0FFEEu, 3, c.size,
                                  2, &p.planes, p.attrs, 1, 0, 2);
      for (int i = 0; i < n; ++i) {
        const int64_t want = c.base < 0 ? 1000 : c.base + i;
        for (int32_t x = 0; x < 4; ++x) {
          ASSERT_EQ(At(band, i, 0, x), want) << "ink " << i << " x " << x;
          ASSERT_EQ(At(band, i, 1, x), 1000) << "ink " << i << " x " << x;
        }
      }
      EXPECT_EQ(ht::GetAttributeLine16(band, 0)[1], c.attr);
    }
  }
}

// On input without direct-ink pixels the attribute member writes what the
// block member writes (attribute lines included); in one-line mode at scale
// 1 the block member writes what a two-line call on two identical lines
// writes in line 0.
TEST_F(DvnRgb16Sep, AttributeWithoutMarksIsBlockAndOneLineIsTwoEqualLines) {
  const RandomLuts& fx = Shared();
  std::mt19937 rng(10);
  constexpr int32_t kWidth = 15;
  for (const int n : {1, 7, 12}) {
    for (const int32_t size : {1, 2}) {
      SCOPED_TRACE(::testing::Message() << n << " inks, size " << size);
      Input in = MakeInput(Kind::kClassRuns, kWidth, size, rng);
      // No direct-ink marks: bit 2 lies in the sample's first byte.
      for (auto& a : in.attr) {
        for (size_t k = 0; k < a.size(); k += static_cast<size_t>(in.attributeStride * size)) a[k] &= ~4u;
      }
      for (const int32_t scale : {1, 2, 8}) {
        const uint32_t seed = rng();
        BAND_BUFFER* a = NewBand(n, scale * kWidth, true, 1, rng);
        BAND_BUFFER* b = NewBand(n, scale * kWidth, true, 1, rng);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        Input::Pointers p = in.Make();
        Input::Pointers q = in.Make();
        Member(Role::kAttribute, n)(fx.records->entries, fx.direct.data(), a, seed,
                                    in.pixelStride, size, scale, &p.planes, p.attrs,
                                    in.attributeStride, 0, kWidth);
        Member(Role::kBlock, n)(fx.records->entries, nullptr, b, seed, in.pixelStride, size,
                                scale, &q.planes, q.attrs, in.attributeStride, 0, kWidth);
        // The random band contents differ: compare what the span wrote.
        for (int i = 0; i < n; ++i) {
          for (int l = 0; l < 2; ++l) {
            for (int32_t x = 0; x < scale * kWidth; ++x) {
              ASSERT_EQ(At(a, i, l, x), At(b, i, l, x)) << scale << " " << i << " " << l << " " << x;
            }
          }
        }
        for (int l = 0; l < 2; ++l) {
          for (int32_t x = 0; x < scale * kWidth; ++x) {
            ASSERT_EQ(ht::GetAttributeLine16(a, l)[x], ht::GetAttributeLine16(b, l)[x]);
          }
        }
      }
      const uint32_t seed = rng();
      BAND_BUFFER* one = NewBand(n, kWidth, false, 0, rng);
      BAND_BUFFER* two = NewBand(n, kWidth, false, 0, rng);
      ASSERT_NE(one, nullptr);
      ASSERT_NE(two, nullptr);
      ASSERT_EQ(ht::SetBandLineMode(one, 1), 0);
      Input::Pointers p = in.Make(true);
      Input::Pointers q = in.Make(true);
      Member(Role::kBlock, n)(fx.records->entries, nullptr, one, seed, in.pixelStride, size, 1,
                              &p.planes, p.attrs, 0, 0, kWidth);
      Member(Role::kBlock, n)(fx.records->entries, nullptr, two, seed, in.pixelStride, size, 1,
                              &q.planes, q.attrs, 0, 0, kWidth);
      for (int i = 0; i < n; ++i) {
        for (int32_t x = 0; x <= kWidth; ++x) {
          ASSERT_EQ(At(one, i, 0, x), At(two, i, 0, x)) << i << " " << x;
          ASSERT_EQ(At(two, i, 1, x), At(two, i, 0, x)) << i << " " << x;
        }
      }
    }
  }
}

// LookupKernelPair on both tables gives the members or fails; every
// member writes nothing on a band of 1-byte samples and moves nothing.
TEST_F(DvnRgb16Sep, TablesGiveTheMembersWhichNeedTwoByteBands) {
  const auto hasRow = [](int n) { return n == 1 || (n >= 4 && n <= 12) || n == 16; };
  for (int n = 0; n <= 33; ++n) {
    for (const int32_t scale : {1, 2, 4, 8, 0x10000, 0x20001}) {
      SCOPED_TRACE(::testing::Message() << n << " inks, scale " << scale);
      DvnKernel pair[2] = {};
      DvnKernel attr[2] = {};
      const int32_t a = ht::LookupKernelPair(ht::dvn::RukDvnSepRgb16Table, n, scale, pair);
      const int32_t b = ht::LookupKernelPair(ht::dvn::RukDvnSepRgb16AttributeTable, n, scale, attr);
      if (!hasRow(n)) {
        EXPECT_EQ(a, 1);
        EXPECT_EQ(b, 1);
        continue;
      }
      ASSERT_EQ(a, 0);
      ASSERT_EQ(b, 0);
      if (scale == 0x20001) {
        EXPECT_EQ(pair[0], Member(Role::kHalve, n));
        EXPECT_EQ(pair[1], Member(Role::kHalve, n));
        EXPECT_EQ(attr[0], &ht::dvn::SkipSepKernel);
        EXPECT_EQ(attr[1], &ht::dvn::SkipSepKernel);
      } else {
        EXPECT_EQ(pair[0], Member(Role::kBlock, n));
        EXPECT_EQ(pair[1], Member(scale % 2 == 1 ? Role::kBlock : Role::kReplicate, n));
        EXPECT_EQ(attr[0], Member(Role::kAttribute, n));
        EXPECT_EQ(attr[1], Member(Role::kAttribute, n));
      }
    }
  }
  // The 16-bit members are not the 8-bit family's.
  EXPECT_NE(Member(Role::kBlock, 16), ht::dvn::RukDvnSepRgbTable[10].kernelB);
  const RandomLuts& fx = Shared();
  std::mt19937 rng(11);
  const Input in = MakeInput(Kind::kRamp, 8, 2, rng);
  for (const int n : kInkCounts) {
    for (const Role role : {Role::kReplicate, Role::kBlock, Role::kHalve, Role::kAttribute}) {
      SCOPED_TRACE(::testing::Message() << n << " inks, role " << static_cast<int>(role));
      const int32_t scale = role == Role::kHalve ? 0x20001 : 2;
      BAND_BUFFER* band = NewBand(n, 16, true, 0, rng, 1);
      ASSERT_NE(band, nullptr);
      std::vector<uint8_t> before(band->data,
                                  band->data + 2 * static_cast<size_t>(n + 1) * band->lineWidth);
      Input::Pointers p = in.Make();
      const Input::Pointers start = p;
      Member(role, n)(fx.records->entries, fx.direct.data(), band, 1, 3, 2, scale, &p.planes,
                      p.attrs, 0, 0, 8);
      EXPECT_TRUE(std::equal(before.begin(), before.end(), band->data));
      EXPECT_EQ(band->rangeFirst, 3);
      for (int i = 0; i < 6; ++i) EXPECT_EQ(p.lines[i], start.lines[i]);
    }
  }
}

// 16-bit input lines and attribute lines at odd addresses (the sanitizer
// tree's alignment check), and lines and bands of exactly the bytes a call
// reads and writes (stride (w + 4) / 4 x 4, the last line at the end of
// its allocation): the members equal the model.
TEST_F(DvnRgb16Sep, OddAddressesAndExactSizes) {
  const RandomLuts& fx = Shared();
  const Sep16ModelLuts model = fx.Model();
  std::mt19937 rng(12);
  constexpr int32_t kWidth = 9;
  for (const auto& c : kEveryRole) {
    for (const int n : {5, 16}) {
      SCOPED_TRACE(::testing::Message() << n << " inks, role " << static_cast<int>(c.role)
                                        << ", scale " << c.scale);
      const bool halve = c.role == Role::kHalve;
      const int32_t pixels = halve ? kWidth - 1 : kWidth;
      // Lines one byte into their storage, which holds the span's pixels
      // and nothing more.
      Input in(pixels, 3, 2, 1);
      in.WithAttributes(1);
      for (int l = 0; l < 2; ++l) {
        for (int32_t k = 0; k < pixels; ++k) {
          in.Set(l, k, rng() & 0xFFFF, rng() & 0xFFFF, rng() & 0xFFFF);
          in.SetAttr(l, k, rng() % 8);
        }
      }
      const auto exact = [](const std::vector<uint8_t>& from, size_t bytes) {
        auto to = std::make_unique<uint8_t[]>(bytes);
        std::copy(from.begin(), from.begin() + static_cast<ptrdiff_t>(bytes), to.get());
        return to;
      };
      std::unique_ptr<uint8_t[]> lines[2], attrs[2];
      Input::Pointers p;
      for (int l = 0; l < 2; ++l) {
        lines[l] = exact(in.line[l], 1 + static_cast<size_t>(pixels) * 3 * 2);
        attrs[l] = exact(in.attr[l], 1 + static_cast<size_t>(pixels) * 2);
        for (int c = 0; c < 3; ++c) p.lines[l * 3 + c] = lines[l].get() + 1 + 2 * c;
        p.attrs[l] = attrs[l].get() + 1;
      }
      // Band storage of exactly (planes + attributes) x 2 lines.
      const int32_t width = halve ? pixels / 2 : c.scale * pixels;
      const int32_t stride = (width + 4) / 4 * 4;
      const size_t samples = 2 * static_cast<size_t>(n + 1) * stride;
      auto storage = std::make_unique<uint16_t[]>(samples);
      for (size_t i = 0; i < samples; ++i) storage[i] = static_cast<uint16_t>(rng());
      BAND_BUFFER band{};
      band.planeCount = n;
      band.lineWidth = stride;
      band.sampleSize = 2;
      band.data = reinterpret_cast<uint8_t*>(storage.get());
      band.attributeLines = band.data + 2 * static_cast<size_t>(n) * stride * 2;
      band.ink10PlaneIndex = -1;
      band.input16Rescale = 1;
      for (int p = 0; p < n; ++p) band.lineValid[p][0] = band.lineValid[p][1] = 1;
      Sep16ModelBand expected = Snapshot(&band);
      const uint32_t seed = rng();
      RunModel(c.role, n, model, expected, seed, in.Model(p, 1), c.scale, 0, pixels);
      Member(c.role, n)(fx.records->entries, fx.direct.data(), &band, seed, 3, 2, c.scale,
                        &p.planes, p.attrs, 1, 0, pixels);
      const Sep16ModelBand got = Snapshot(&band);
      EXPECT_EQ(got.samples, expected.samples);
      EXPECT_EQ(got.attributes, expected.attributes);
    }
  }
}

}  // namespace
}  // namespace vorn::testing::rgb16
