// The second generation's CMYK kernels with 16-bit output: every member of
// RukDvnSepCmyk16Table and RukDvnSepCmyk16AttributeTable against the 16-bit
// reference model over 8-bit input and 16-bit input with and without the
// rescale flag; hand-worked values on a coordinate table (smoothing limits,
// the rescale), a carry between the two inks of a word, flatness, the
// halving span and mean, the replicate member without samples or steps, and
// interpolated direct inks; the attribute member
// on input without direct-ink pixels and the halving member on equal pairs;
// the cells LookupKernelPair finds and a 1-byte band; and misaligned and
// exact-size lines for the sanitizer trees.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "halftone/engine/band_buffer.h"
#include "halftone/ruk_dvn/kernel_tables.h"
#include "halftone/ruk_dvn/kernels/cmyk16/cmyk16_sep_kernels.h"
#include "tests/ruk_dvn/dvn_sep16_fixture.h"

namespace vorn::testing::cmyk16 {
namespace {

using ht::BAND_BUFFER;
using sep16::DvnSep16Test;
using sep16::Input;
using sep16::Kind;
using sep16::Role;
using sep16::Records;
using DvnKernel = ht::dvn::SEP_KERNEL;
using DvnRow = ht::dvn::KERNEL_ROW;

constexpr size_t kNodes = 32 * 32 * 32 * 32;
constexpr uint32_t kMapTop = 31u * 65536u;
const int kInkCounts[] = {4, 5, 6, 7, 8, 9, 10, 11, 12, 16};

DvnKernel Member(Role role, int n) {
  return sep16::MemberOf(ht::dvn::RukDvnSepCmyk16Table, ht::dvn::RukDvnSepCmyk16AttributeTable, role, n);
}

// Random node words for up to 16 inks (class 1 reads the same words from a
// node and a half on, so both classes differ without a second table), a
// class-0 map at random in 0..31 x 65536 and a random direct-ink table.
struct RandomLuts {
  std::vector<uint32_t> nodes = std::vector<uint32_t>(kNodes * 8 + 12);
  std::vector<uint32_t> map = std::vector<uint32_t>(256);
  std::vector<uint32_t> direct = std::vector<uint32_t>(256 * 8);
  std::unique_ptr<Records> records;
  explicit RandomLuts(uint32_t seed) {
    std::mt19937 rng(seed);
    for (auto& w : nodes) w = rng();
    for (auto& v : map) v = rng() % (kMapTop + 1);
    map[0] = 0;
    map[255] = kMapTop;
    for (auto& w : direct) w = rng();
    records = std::make_unique<Records>(nodes.data(), nodes.data() + 12, map.data());
  }
  Sep16ModelLuts Model() const {
    Sep16ModelLuts m{{nodes.data(), nodes.data() + 12}, map.data()};
    m.direct = direct.data();
    return m;
  }
};
const RandomLuts& Shared() {
  static const RandomLuts luts(20261218);
  return luts;
}

Input NewInput(int32_t width, int32_t stride, int32_t size, size_t skew = 0) {
  Input in(width, stride, size, skew);
  in.components = 4;
  return in;
}


Input MakeInput(Kind kind, int32_t width, int32_t sampleSize, std::mt19937& rng) {
  Input in = NewInput(width, kind == Kind::kRandom ? 5 : 4, sampleSize);
  const auto top = [&](uint32_t v) { return sampleSize == 1 ? (v >> 8) & 0xFF : v & 0xFFFF; };
  uint32_t base[4];
  for (auto& b : base) b = static_cast<uint32_t>(rng() & 0xFFFF);
  for (int32_t k = 0; k < width + 2; ++k) {
    for (int l = 0; l < 2; ++l) {
      uint32_t v[4] = {base[0], base[1], base[2], base[3]};
      switch (kind) {
        case Kind::kUniform: break;
        case Kind::kRamp:
        case Kind::kClassRuns:
        case Kind::kDirectRuns:
          v[0] = base[0] + 771 * k + 1283 * l;
          v[1] = base[1] + 65535 - 517 * k;
          v[2] = base[2] + 259 * k + 2300 * l;
          v[3] = base[3] + 1999 * k;
          break;
        case Kind::kRandom:
          for (uint32_t& c : v) c = static_cast<uint32_t>(rng());
          break;
        case Kind::kLinesApart: {
          const auto jitter = static_cast<uint32_t>(rng() % 3);
          v[0] = base[0] % 40000 + 3200 * (k % 3) + jitter;
          v[1] = base[1] % 50000 + 6399 * l + jitter;
          v[2] = base[2] % 30000 + 6400 * ((k + l) % 2) + 1 - jitter;
          v[3] = base[3] % 20000 + 2048 * (k % 2) + jitter;
          break;
        }
      }
      in.Set(l, k, top(v[0]), top(v[1]), top(v[2]), top(v[3]));
    }
  }
  if (kind == Kind::kClassRuns || kind == Kind::kDirectRuns) {
    static const uint32_t kClass[] = {0, 1, 0x14, 0x81, 2, 3, 0x101};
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

int32_t RunModel(Role role, int n, const Sep16ModelLuts& luts, Sep16ModelBand& band,
                 uint32_t seed, const Sep16ModelInput& in, int32_t scale, int32_t first,
                 int32_t end) {
  switch (role) {
    case Role::kReplicate: return ModelCmyk16Replicate(n, luts, band, seed, in, scale, first, end);
    case Role::kBlock: return ModelCmyk16Block(n, luts, band, seed, in, scale, first, end);
    case Role::kAttribute: return ModelCmyk16Attribute(n, luts, band, seed, in, scale, first, end);
    case Role::kHalve: return ModelCmyk16Halve(n, luts, band, seed, in, scale, first, end);
  }
  return 0;
}

using DvnCmyk16Sep = DvnSep16Test;

// Band samples (past the range too), both attribute lines, the range and
// the caller's plane pointers equal the model's; the caller's attribute
// pointers stay where they were.
TEST_F(DvnCmyk16Sep, MembersEqualTheModel) {
  ExpectMembersEqualTheModel(Shared(), 103, {std::begin(kInkCounts), std::end(kInkCounts)}, 4,
                             MakeInput, Member, RunModel);
}

// Nodes of 5 inks: ink i = 2048 x the node coordinate of component i
// (inks 0..3), ink 4 = 7; map[k] = 65536 x (k >> 3): every lookup reads the
// node (k >> 3) on each axis whatever the noise.
struct CoordinateLuts {
  std::vector<uint32_t> nodes = std::vector<uint32_t>(kNodes * 3);
  std::vector<uint32_t> map = std::vector<uint32_t>(256);
  std::unique_ptr<Records> records;
  CoordinateLuts() {
    for (uint32_t c = 0; c < 32; ++c) {
      for (uint32_t m = 0; m < 32; ++m) {
        for (uint32_t y = 0; y < 32; ++y) {
          for (uint32_t k = 0; k < 32; ++k) {
            uint32_t* node = &nodes[(((c * 32 + m) * 32 + y) * 32 + k) * 3];
            node[0] = 2048 * c | (2048 * m) << 16;
            node[1] = 2048 * y | (2048 * k) << 16;
            node[2] = 7;
          }
        }
      }
    }
    for (uint32_t v = 0; v < 256; ++v) map[v] = 65536 * (v >> 3);
    records = std::make_unique<Records>(nodes.data(), nodes.data(), map.data());
  }
};

// Replicate at scale 2: pixel 0 = (0, 0, 0, 0), then pixel 1 at positions
// 2-3, smoothed against pixel 0 within 2048 (C) and 5120 (Y), the rescale
// flag leaving 8-bit input alone; and 16-bit 65535 reaches map[255] with
// the rescale (65280) and without it.
TEST_F(DvnCmyk16Sep, ReplicateSmoothingLimitsAndWidening) {
  const CoordinateLuts luts;
  ASSERT_TRUE(ht::SepInputMapFits(luts.map.data(), 32, 16));
  const struct {
    const char* what;
    int32_t size, rescale;
    uint32_t c, y;
    int ink;
    uint16_t value;
  } cases[] = {
      {"8-bit C 8: smoothed", 1, 0, 8, 0, 0, 1024},
      {"8-bit C 9: not", 1, 0, 9, 0, 0, 2048},
      {"8-bit C 8, rescale flag: still smoothed", 1, 1, 8, 0, 0, 1024},
      {"16-bit C 2048: smoothed", 2, 0, 2048, 0, 0, 1024},
      {"16-bit C 2049: not", 2, 0, 2049, 0, 0, 2048},
      {"16-bit Y 5120: smoothed", 2, 0, 0, 5120, 2, 2048},
      {"16-bit Y 5121: not", 2, 0, 0, 5121, 2, 4096},
  };
  std::mt19937 rng(1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Input in = NewInput(2, 4, c.size);
    in.Set(0, 1, c.c, 0, c.y, 0);
    BAND_BUFFER* band = NewBand(5, 4, false, c.rescale, rng);
    ASSERT_NE(band, nullptr);
    Input::Pointers p = in.Make();
    Member(Role::kReplicate, 5)(luts.records->entries, nullptr, band, 0x2468ACEu, 4, c.size, 2,
                                &p.planes, p.attrs, 0, 0, 2);
    EXPECT_EQ(At(band, c.ink, 0, 0), 0);
    EXPECT_EQ(At(band, c.ink, 0, 2), c.value);
    EXPECT_EQ(At(band, c.ink, 0, 3), c.value);
    EXPECT_EQ(At(band, 4, 0, 3), 7);
  }
  Input in = NewInput(4, 4, 2);
  for (int32_t k = 0; k < 4; ++k) in.Set(0, k, 65535, 0, 0, 0);
  for (const int32_t rescale : {0, 1}) {
    BAND_BUFFER* band = NewBand(5, 8, false, rescale, rng);
    ASSERT_NE(band, nullptr);
    Input::Pointers p = in.Make();
    Member(Role::kReplicate, 5)(luts.records->entries, nullptr, band, 99, 4, 2, 2, &p.planes,
                                p.attrs, 0, 0, 4);
    for (int32_t x = 0; x < 8; ++x) EXPECT_EQ(At(band, 0, 0, x), 31 * 2048) << x;
  }
}

// Every word 0xFFFEFFFF: even inks 65535, odd inks 65534 in every sample of
// every role (a four-point sum of 16-bit values needs 18 bits).
TEST_F(DvnCmyk16Sep, FullHalvesDoNotCarryIntoEachOther) {
  const std::vector<uint32_t> nodes(kNodes * 8, 0xFFFEFFFFu);
  std::vector<uint32_t> map(256);
  for (uint32_t v = 0; v < 256; ++v) map[v] = v * (kMapTop / 255);
  const Records records(nodes.data(), nodes.data(), map.data());
  Input in = NewInput(6, 4, 2);
  for (int l = 0; l < 2; ++l) {
    for (int32_t k = 0; k < 8; ++k) in.Set(l, k, 0xFFFF, 0x8000 + 700 * k, 0x1234, 0x4321);
  }
  const std::vector<uint32_t> direct(256 * 8, 0);
  std::mt19937 rng(2);
  const struct {
    Role role;
    int32_t scale;
  } roles[] = {{Role::kReplicate, 2}, {Role::kReplicate, 8}, {Role::kBlock, 1},
               {Role::kBlock, 4},     {Role::kAttribute, 2}, {Role::kHalve, 0x20001}};
  for (const int n : {5, 16}) {
    for (const auto& c : roles) {
      for (const uint32_t seed : {0u, 0x00600000u, 0xDEADBEEFu, 0xFFFFFFFFu}) {
        SCOPED_TRACE(::testing::Message() << n << " inks, role " << static_cast<int>(c.role)
                                          << ", seed " << seed);
        const int32_t width = c.role == Role::kHalve ? 3 : 6 * c.scale;
        BAND_BUFFER* band = NewBand(n, width, false, 0, rng);
        ASSERT_NE(band, nullptr);
        Input::Pointers p = in.Make();
        Member(c.role, n)(records.entries, direct.data(), band, seed, 4, 2, c.scale, &p.planes,
                          p.attrs, 0, 0, 6);
        for (int l = 0; l < (c.role == Role::kReplicate ? 1 : 2); ++l) {
          for (int32_t x = 0; x < width; ++x) {
            for (int i = 0; i < n; ++i) ASSERT_EQ(At(band, i, l, x), i % 2 == 0 ? 65535 : 65534);
          }
        }
      }
    }
  }
}

// Flatness of one two-column block at scale 1 on the coordinate table (C
// values; M, Y, K equal): flat writes the node of the average to all four
// samples, otherwise each pixel its own node.
TEST_F(DvnCmyk16Sep, BlockFlatness) {
  const CoordinateLuts luts;
  const struct {
    const char* what;
    uint32_t p00, p01, p10, p11;
    uint16_t s00, s01, s10, s11;
  } cases[] = {
      // Average 23750: level 92, node 11.
      {"p00 = p11 = 20000, p01 = 25000, p10 = 30000: flat", 20000, 25000, 30000, 20000, 22528,
       22528, 22528, 22528},
      // 16384 + 6400 = 22784, average 19584: level 76, node 9.
      {"6400 apart: flat", 16384, 22784, 16384, 22784, 18432, 18432, 18432, 18432},
      // 22785 lies on level 89: node 11.
      {"6401 apart: not", 16384, 22785, 16384, 22785, 16384, 22528, 16384, 22528},
  };
  std::mt19937 rng(3);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Input in = NewInput(2, 4, 2);
    in.Set(0, 0, c.p00, 0x4000, 0x4000, 0x4000);
    in.Set(0, 1, c.p01, 0x4000, 0x4000, 0x4000);
    in.Set(1, 0, c.p10, 0x4000, 0x4000, 0x4000);
    in.Set(1, 1, c.p11, 0x4000, 0x4000, 0x4000);
    BAND_BUFFER* band = NewBand(5, 2, false, 0, rng);
    ASSERT_NE(band, nullptr);
    Input::Pointers p = in.Make();
    Member(Role::kBlock, 5)(luts.records->entries, nullptr, band, 0x9E3779B9u, 4, 2, 1, &p.planes,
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

// Halving over pixels 4..19 writes samples 2..9 and leaves the pointers at
// 20; pairs of class 0 (1000) and class 1 (2000) give the truncated mean
// 1500, pairs of one class their table's value; an odd first or end writes
// nothing and moves nothing.
TEST_F(DvnCmyk16Sep, HalvingSpanMeanAndOddEnds) {
  const ClassLuts luts;
  Input in = NewInput(24, 4, 1);
  in.WithAttributes(1);
  for (int32_t k = 0; k < 24; ++k) {
    in.SetAttr(0, k, k % 2 == 1 ? 1 : 0);  // line 0: pairs of both classes
    in.SetAttr(1, k, 1);                    // line 1: class 1 only
  }
  std::mt19937 rng(4);
  BAND_BUFFER* band = NewBand(4, 12, true, 0, rng);
  ASSERT_NE(band, nullptr);
  const Sep16ModelBand before = Snapshot(band);
  Input::Pointers p = in.Make();
  const Input::Pointers start = p;
  Member(Role::kHalve, 4)(luts.records.entries, nullptr, band, 5, 4, 1, 0x20001, &p.planes,
                          p.attrs, 1, 4, 20);
  EXPECT_EQ(band->rangeFirst, 2);
  EXPECT_EQ(band->rangeEnd, 10);
  for (int32_t x = 0; x < band->lineWidth; ++x) {
    const bool in_span = x >= 2 && x < 10;
    EXPECT_EQ(At(band, 3, 0, x), in_span ? 1500 : before.samples[6 * band->lineWidth + x]) << x;
    EXPECT_EQ(At(band, 3, 1, x), in_span ? 2000 : before.samples[7 * band->lineWidth + x]) << x;
  }
  for (int i = 0; i < 8; ++i) EXPECT_EQ(p.lines[i], start.lines[i] + 20 * 4);
  for (const auto& span : {std::pair{3, 20}, std::pair{4, 19}}) {
    BAND_BUFFER* b = NewBand(4, 12, true, 0, rng);
    ASSERT_NE(b, nullptr);
    const Sep16ModelBand was = Snapshot(b);
    Input::Pointers q = in.Make();
    const Input::Pointers from = q;
    Member(Role::kHalve, 4)(luts.records.entries, nullptr, b, 5, 4, 1, 0x20001, &q.planes, q.attrs,
                            1, span.first, span.second);
    EXPECT_EQ(Snapshot(b).samples, was.samples);
    EXPECT_EQ(b->rangeFirst, was.rangeFirst);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(q.lines[i], from.lines[i]);
  }
}

// The replicate member where it can read nothing: a sample size other than
// 1 or 2 converts (0, 0, 0, 0) of class 0 at every step and writes the
// attribute 0, whatever the attribute bytes (class 1 here) hold; a scale
// word of 0 makes no step. Over pixels 1..2 the range is (scale, 3 scale);
// the component pointers move past pixel `first` only with 1- or 2-byte
// samples, and never further at scale 0.
TEST_F(DvnCmyk16Sep, ReplicateWithoutSamplesOrSteps) {
  const ClassLuts luts;  // class 0: 1000, class 1: 2000
  const struct {
    const char* what;
    int32_t size, scale;
    bool writes;
  } cases[] = {
      {"sample size 3", 3, 2, true},
      {"sample size 0", 0, 4, true},
      {"scale 0", 2, 0, false},
  };
  std::mt19937 rng(9);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Input in = NewInput(4, 4, c.size == 2 ? 2 : 1);
    in.WithAttributes(1);
    for (auto& a : in.attr) std::fill(a.begin(), a.end(), uint8_t{1});
    for (int32_t k = 0; k < 4; ++k) in.Set(0, k, 40 * k, 7, 200, 9);
    BAND_BUFFER* band = NewBand(4, 16, true, 0, rng);
    ASSERT_NE(band, nullptr);
    const Sep16ModelBand before = Snapshot(band);
    Input::Pointers p = in.Make();
    const Input::Pointers start = p;
    Member(Role::kReplicate, 4)(luts.records.entries, nullptr, band, 0x13579BDu, 4, c.size,
                                c.scale, &p.planes, p.attrs, 1, 1, 3);
    const Sep16ModelBand got = Snapshot(band);
    EXPECT_EQ(got.rangeFirst, c.scale);
    EXPECT_EQ(got.rangeEnd, 3 * c.scale);
    const int32_t w = band->lineWidth;
    for (int32_t x = 0; x < w; ++x) {
      const bool step = c.writes && x >= c.scale && x < 3 * c.scale;
      for (int i = 0; i < 4; ++i) {
        const size_t at = static_cast<size_t>(2 * i) * w + x;
        ASSERT_EQ(got.samples[at], step ? 1000 : before.samples[at]) << "ink " << i << " x " << x;
        ASSERT_EQ(got.samples[at + w], before.samples[at + w]) << "line 1, ink " << i;
      }
      ASSERT_EQ(got.attributes[x], step ? 0 : before.attributes[x]) << x;
    }
    const ptrdiff_t moved = c.size == 2 ? 4 * 2 : 0;
    for (int j = 0; j < 8; ++j) EXPECT_EQ(p.lines[j], start.lines[j] + (j < 4 ? moved : 0)) << j;
    EXPECT_EQ(p.attrs[0], start.attrs[0]);
  }
}

// Direct-ink entry k holds 256k + j for ink j (0xDEAD in the spare half of
// an odd count's last word). At scale 2 line 0's pixel carries the
// attribute under test and line 1's 0; the colour table gives 1000. A
// marked pixel's line gets its entries' values; an unmarked pair is flat.
// A NULL table makes the member write nothing.
TEST_F(DvnCmyk16Sep, AttributeInterpolatesDirectInksByK) {
  const ClassLuts luts;
  const struct {
    const char* what;
    int32_t size, rescale;
    uint32_t k, attr;
    int64_t base;  // line 0's value of ink j: base + j; -1: the table's 1000
  } cases[] = {
      {"8-bit K 200", 1, 0, 200, 4, 51200},
      {"K 4800: (64 E(18) + 192 E(19)) >> 8", 2, 0, 4800, 4, 4800},
      {"K 65279: (E(254) + 255 E(255)) >> 8", 2, 0, 65279, 0x104, 65279},
      {"K 65535: entry 255", 2, 0, 65535, 5, 65280},
      {"K 65535 rescaled: entry 255", 2, 1, 65535, 4, 65280},
      {"attribute 0x10: not direct", 2, 0, 4800, 0x10, -1},
  };
  std::mt19937 rng(5);
  for (const int n : {5, 16}) {
    const int words = (n + 1) / 2;
    std::vector<uint32_t> direct(256 * static_cast<size_t>(words));
    for (uint32_t k = 0; k < 256; ++k) {
      for (int j = 0; j < 2 * words; ++j) {
        const uint32_t v = j < n ? 256 * k + static_cast<uint32_t>(j) : 0xDEADu;
        direct[k * words + j / 2] |= v << (16 * (j % 2));
      }
    }
    for (const auto& c : cases) {
      SCOPED_TRACE(::testing::Message() << n << " inks, " << c.what);
      Input in = NewInput(2, 4, c.size);
      in.WithAttributes(1);
      for (int l = 0; l < 2; ++l) {
        for (int32_t k = 0; k < 3; ++k) in.Set(l, k, 0x1111, 0, 0x2222, c.k);
      }
      for (int32_t k = 0; k < 3; ++k) in.SetAttr(0, k, c.attr);
      BAND_BUFFER* band = NewBand(n, 4, true, c.rescale, rng);
      ASSERT_NE(band, nullptr);
      Input::Pointers p = in.Make();
      Member(Role::kAttribute, n)(luts.records.entries, direct.data(), band, 0xC0FFEEu, 4, c.size,
                                  2, &p.planes, p.attrs, 1, 0, 2);
      for (int j = 0; j < n; ++j) {
        const int64_t want = c.base < 0 ? 1000 : c.base + j;
        for (int32_t x = 0; x < 4; ++x) {
          ASSERT_EQ(At(band, j, 0, x), want) << "ink " << j << " x " << x;
          ASSERT_EQ(At(band, j, 1, x), 1000) << "ink " << j << " x " << x;
        }
      }
    }
    BAND_BUFFER* band = NewBand(n, 4, true, 0, rng);
    ASSERT_NE(band, nullptr);
    const Sep16ModelBand was = Snapshot(band);
    Input in = NewInput(2, 4, 2);
    Input::Pointers p = in.Make();
    Member(Role::kAttribute, n)(luts.records.entries, nullptr, band, 1, 4, 2, 2, &p.planes,
                                p.attrs, 0, 0, 2);
    EXPECT_EQ(Snapshot(band).samples, was.samples);
  }
}

// The attribute member on input without direct-ink marks writes what the
// block member writes; the halving member on pairs equal on both lines
// writes the one flat value to both lines.
TEST_F(DvnCmyk16Sep, AttributeWithoutMarksIsBlockAndEqualPairsAreFlat) {
  const RandomLuts& fx = Shared();
  std::mt19937 rng(6);
  constexpr int32_t kWidth = 14;
  for (const int n : {4, 9, 16}) {
    for (const int32_t size : {1, 2}) {
      SCOPED_TRACE(::testing::Message() << n << " inks, size " << size);
      Input in = MakeInput(Kind::kClassRuns, kWidth, size, rng);
      for (auto& a : in.attr) {
        for (size_t k = 0; k < a.size(); k += static_cast<size_t>(in.attributeStride * size)) {
          a[k] &= ~4u;
        }
      }
      for (const int32_t scale : {1, 4}) {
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
        for (int i = 0; i < n; ++i) {
          for (int l = 0; l < 2; ++l) {
            for (int32_t x = 0; x < scale * kWidth; ++x) {
              ASSERT_EQ(At(a, i, l, x), At(b, i, l, x)) << scale << " " << i << " " << l << " " << x;
            }
          }
        }
      }
      // Both pixels of each pair and both lines equal: every block flat.
      Input pairs = NewInput(kWidth, 4, size);
      for (int32_t k = 0; k < kWidth; ++k) {
        const uint32_t v = static_cast<uint32_t>(rng()) & (size == 1 ? 0xFF : 0xFFFF);
        for (int32_t j = k - k % 2; j <= k - k % 2 + 1; ++j) {
          for (int l = 0; l < 2; ++l) pairs.Set(l, j, v, v / 2, 255 & v, v / 3);
        }
      }
      BAND_BUFFER* band = NewBand(n, kWidth / 2, false, 0, rng);
      ASSERT_NE(band, nullptr);
      Input::Pointers p = pairs.Make();
      Member(Role::kHalve, n)(fx.records->entries, nullptr, band, rng(), 4, size, 0x20001,
                              &p.planes, p.attrs, 0, 0, kWidth);
      for (int i = 0; i < n; ++i) {
        for (int32_t x = 0; x < kWidth / 2; ++x) ASSERT_EQ(At(band, i, 0, x), At(band, i, 1, x));
      }
    }
  }
}

// LookupKernelPair on both tables gives the members or fails; every member
// writes nothing on a band of 1-byte samples and moves nothing.
TEST_F(DvnCmyk16Sep, TablesGiveTheMembersWhichNeedTwoByteBands) {
  const auto hasRow = [](int n) { return (n >= 4 && n <= 12) || n == 16; };
  sep16::ExpectLookupGivesTheMembers(ht::dvn::RukDvnSepCmyk16Table,
                                     ht::dvn::RukDvnSepCmyk16AttributeTable, hasRow);
  const RandomLuts& fx = Shared();
  std::mt19937 rng(7);
  const Input in = MakeInput(Kind::kRamp, 8, 2, rng);
  ExpectNothingOnOneByteBands(fx, in, {std::begin(kInkCounts), std::end(kInkCounts)}, Member, rng);
}

// 16-bit lines and attribute lines at odd addresses, holding the span's
// pixels and nothing more, and bands of exactly their lines (stride
// (w + 4) / 4 x 4): the members equal the model.
TEST_F(DvnCmyk16Sep, OddAddressesAndExactSizes) {
  const RandomLuts& fx = Shared();
  std::mt19937 rng(8);
  constexpr int32_t kWidth = 9;
  const struct {
    Role role;
    int32_t scale;
  } roles[] = {{Role::kReplicate, 4}, {Role::kBlock, 1}, {Role::kBlock, 2},
               {Role::kAttribute, 1}, {Role::kHalve, 0x20001}};
  for (const auto& c : roles) {
    for (const int n : {5, 16}) {
      SCOPED_TRACE(::testing::Message() << n << " inks, role " << static_cast<int>(c.role));
      const bool halve = c.role == Role::kHalve;
      const int32_t pixels = halve ? kWidth - 1 : kWidth;
      Input in = NewInput(pixels, 4, 2, 1);
      in.WithAttributes(1);
      for (int l = 0; l < 2; ++l) {
        for (int32_t k = 0; k < pixels; ++k) {
          in.Set(l, k, rng() & 0xFFFF, rng() & 0xFFFF, rng() & 0xFFFF, rng() & 0xFFFF);
          in.SetAttr(l, k, rng() % 8);
        }
      }
      ExpectExactSizesEqualTheModel(fx, in, n, c.role, c.scale, rng, Member, RunModel);
    }
  }
}

}  // namespace
}  // namespace vorn::testing::cmyk16
