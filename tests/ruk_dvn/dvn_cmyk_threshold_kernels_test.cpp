// The second generation's CMYK threshold and blank-threshold kernels with
// 8-bit output: every member of the four tables against the reference model
// and against its first-generation twin; hand-worked redo, reuse and merge
// values on small coordinate tables; the invariants against the plain,
// blank and threshold members; the calls that write nothing; and the cells
// LookupKernelPair finds in the four tables.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "halftone/engine/band_buffer.h"
#include "halftone/ruk/kernels/cmyk_sep_kernels.h"
#include "halftone/ruk_dvn/kernels/cmyk_threshold/cmyk_threshold_kernels.h"
#include "tests/ruk_dvn/dvn_cmyk_sep_fixture.h"

namespace vorn::testing {
namespace {

using ht::BAND_BUFFER;
using DvnKernel = ht::dvn::SEP_KERNEL;
using Px = std::array<int, 4>;
using Lines = std::vector<Px>[2];
using Attrs = std::vector<uint8_t>[2];

const std::vector<int> kThresholdInks = {4, 5, 6, 7, 8, 9, 10, 11, 12};
// Thresholds per class and ink: off, the smallest, around the values of
// pale nodes, everything.
const std::vector<uint32_t> kThresholds = {0, 1, 8, 9, 10, 11, 12, 255};

DvnKernel Threshold(CmykRole role, int n) {
  return CmykMemberOf(ht::dvn::RukDvnSepCmykThresholdTable,
                      ht::dvn::RukDvnSepCmykThresholdAttributeTable, role, n);
}
DvnKernel BlankThreshold(CmykRole role, int n) {
  return CmykMemberOf(ht::dvn::RukDvnSepCmykBlankThresholdTable,
                      ht::dvn::RukDvnSepCmykBlankThresholdAttributeTable, role, n);
}

class DvnCmykThreshold : public DvnCmykSepTest {};

TEST_F(DvnCmykThreshold, ThresholdMembersEqualTheModelAndTheFirstGeneration) {
  CompareFamily({"threshold", ht::dvn::RukDvnSepCmykThresholdTable,
                 ht::dvn::RukDvnSepCmykThresholdAttributeTable, ht::RukSepCmykThresholdTable,
                 ht::RukSepCmykThresholdAttributeTable, kThresholdInks, false, true},
                SharedCmykLuts(), kThresholds, 102);
}

TEST_F(DvnCmykThreshold, BlankThresholdMembersEqualTheModelAndTheFirstGeneration) {
  CompareFamily({"blank threshold", ht::dvn::RukDvnSepCmykBlankThresholdTable,
                 ht::dvn::RukDvnSepCmykBlankThresholdAttributeTable,
                 ht::RukSepCmykBlankThresholdTable, ht::RukSepCmykBlankThresholdAttributeTable,
                 kThresholdInks, true, true},
                SharedCmykLuts(), kThresholds, 1021);
}

// Fixture R, four inks: ink 0 = 12 where the C coordinate is 3 or more,
// else 0; ink 1 = the C coordinate; ink 2 = 12 where the M coordinate is 3
// or more, else 0; ink 3 = the K coordinate. The map is 256 x (v >> 3) but
// for 16..23, which lie at node 2 + 240/256: a four-point lookup of C = 16
// at offset o reads node 2 at its first point while o < 16, node 3 at the
// others, so ink 0 is (36 + r) >> 2 = 9, and a redo at step 16 gives 12,
// at step 4 again 9.
uint32_t RInk(const std::array<uint32_t, 4>& coord, int ink, int) {
  switch (ink) {
    case 0: return coord[0] >= 3 ? 12 : 0;
    case 1: return coord[0];
    case 2: return coord[1] >= 3 ? 12 : 0;
    default: return coord[3];
  }
}
struct RLuts : CmykNodeLuts {
  RLuts() : CmykNodeLuts(4, RInk) {
    for (int v = 16; v < 24; ++v) map[v] = 752;
    Rebuild();
  }
  void SetInk0Threshold(uint32_t t) {
    for (int c = 0; c < 2; ++c) dvn->SetThresholds(c, t, 0);
  }
};

TEST_F(DvnCmykThreshold, RedoAndReuseByHandOnFixtureR) {
  RLuts luts;
  const DvnKernel replicate = Threshold(CmykRole::kReplicate, 4);
  const struct {
    const char* what;
    std::vector<int> k;  // the K of each pixel (C = 16, M = Y = 0)
    uint32_t threshold;
    uint32_t seed;
    int32_t scale;
    std::vector<int> ink0;  // positions 0, 1, ...
  } cases[] = {
      {"threshold 0: off", {0}, 0, 0, 2, {9, 9}},
      {"threshold 8: 9 stays", {0}, 8, 0, 2, {9, 9}},
      {"threshold 9: redone at step 16", {0}, 9, 0, 2, {12, 12}},
      {"threshold 12", {0}, 12, 0, 2, {12, 12}},
      {"the third pixel is redone at step 4", {0, 40, 0}, 9, 0x01003039u, 2, {12, 12, 12, 12, 9, 9}},
      {"scale 4, threshold 10: redo, then reuse", {0}, 10, 0, 4, {12, 12, 12, 12}},
      {"scale 4, threshold 9: the smoothed second pair stays", {0}, 9, 0, 4, {12, 12, 10, 10}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    luts.SetInk0Threshold(c.threshold);
    Lines lines;
    for (const int k : c.k) lines[0].push_back({16, 0, 0, k});
    lines[1] = lines[0];
    const auto pixels = static_cast<int32_t>(c.k.size());
    BAND_BUFFER* band =
        Call(replicate, luts.dvn->entries, 4, lines, nullptr, -1, c.seed, 0, pixels, c.scale);
    ASSERT_NE(band, nullptr);
    std::vector<int> got;
    for (int32_t x = 0; x < pixels * c.scale; ++x) got.push_back(Sample(band, 0, 0, x));
    EXPECT_EQ(got, c.ink0);
    FreeBand(band);
  }
}

// Fixture S, four inks: ink 0 = 8 + 16 (C & 1) + 8 (M & 1) + 4 (Y & 1) of
// the node coordinates, inks 1..3 as in the grid table; map[16] = 752,
// map[17] = 764, map[18..23] = 767. The redo of (16, 17, 18, K) at step s
// reads node (3, 3, 3) at its last three points and at its first node
// (3, 3, 3), (2, 3, 3), (2, 2, 3) or (2, 2, 2) for s = 16, 4, 1, 0: ink 0 =
// 36, 32, 30, 29. T[c][0] = 255 flags every ink 0, T[c][2] = 0.
uint32_t SInk(const std::array<uint32_t, 4>& coord, int ink, int cls) {
  if (ink != 0) return GridInk(coord, ink, cls);
  return 8 + 16 * (coord[0] & 1) + 8 * (coord[1] & 1) + 4 * (coord[2] & 1);
}
struct SLuts : CmykNodeLuts {
  SLuts() : CmykNodeLuts(4, SInk) {
    map[16] = 752;
    map[17] = 764;
    for (int v = 18; v < 24; ++v) map[v] = 767;
    Rebuild();
    for (int c = 0; c < 2; ++c) dvn->SetThresholds(c, 255, 0);
  }
};

// Five colours (16, 17, 18, K), K = 0, 40, ..., 160: each a redo with the
// next step, whatever the seed, in every role.
TEST_F(DvnCmykThreshold, RedoStepsQuarterOnFixtureS) {
  const SLuts luts;
  const std::vector<int> expected = {36, 32, 30, 29, 29};
  Lines pixels, pairs;
  for (int i = 0; i < 5; ++i) {
    const Px p = {16, 17, 18, 40 * i};
    pixels[0].push_back(p);
    pairs[0].push_back(p);
    pairs[0].push_back(p);
  }
  pixels[1] = pixels[0];
  pairs[1] = pairs[0];
  const std::vector<uint8_t> zeros(10, 0);
  const Attrs attrs = {zeros, zeros};
  const struct {
    const char* what;
    DvnKernel kernel;
    const Lines* lines;
    int32_t scale;
    int32_t step;  // output positions per colour
    bool blank;
  } members[] = {
      {"threshold replicate", Threshold(CmykRole::kReplicate, 4), &pixels, 2, 2, false},
      {"threshold block", Threshold(CmykRole::kBlock, 4), &pairs, 1, 2, false},
      {"threshold halve", Threshold(CmykRole::kHalve, 4), &pairs, 0x20001, 1, false},
      {"threshold attribute", Threshold(CmykRole::kAttribute, 4), &pairs, 1, 2, false},
      {"blank threshold replicate", BlankThreshold(CmykRole::kReplicate, 4), &pixels, 2, 2, true},
      {"blank threshold block", BlankThreshold(CmykRole::kBlock, 4), &pairs, 1, 2, true},
      {"blank threshold attribute", BlankThreshold(CmykRole::kAttribute, 4), &pairs, 1, 2, true},
  };
  for (const auto& m : members) {
    for (const uint32_t seed : {0u, 0x01800000u, 0x12345678u, 0xFFFFFFFFu}) {
      SCOPED_TRACE(::testing::Message() << m.what << ", seed " << seed);
      const auto width = static_cast<int32_t>((*m.lines)[0].size());
      BAND_BUFFER* band = Call(m.kernel, luts.dvn->entries, 4, *m.lines, &attrs, m.blank ? 0 : -1,
                               seed, 0, width, m.scale, luts.direct.data());
      ASSERT_NE(band, nullptr);
      const int lineCount = m.scale == 2 ? 1 : 2;
      for (int i = 0; i < 5; ++i) {
        for (int l = 0; l < lineCount; ++l) {
          for (int32_t j = 0; j < m.step; ++j) {
            EXPECT_EQ(Sample(band, 0, l, i * m.step + j), expected[i]) << i << " " << l << " " << j;
          }
        }
      }
      FreeBand(band);
    }
  }
}

// Flat blocks A, B and C of colours a = (16, 17, 18, 1), a again and
// c = (16, 17, 18, 40), with ink 0 flagged, on fixture S: B reuses A's redo
// only after four equal pixels and with no other block between, so B reads
// 36 (reused, the step stays at 16) and C 32, or B 32 and C 30. The block
// roles compare B with A's pixel 00, the halve role with A's average; both
// are a here. The blank rule comes after the redo and clears neither the
// saved values nor the step.
TEST_F(DvnCmykThreshold, ReuseRules) {
  const SLuts luts;
  const Px a = {16, 17, 18, 1}, c = {16, 17, 18, 40}, z = {0, 0, 0, 0};
  // Four unequal pixels averaging a (K = (1 + 0 + 2 + 1 + r) >> 2 = 1).
  const Px a0 = {16, 17, 18, 0}, a2 = {16, 17, 18, 2};
  const Px far = {200, 17, 18, 1};
  enum Members { kBlocks = 1, kAttributes = 2, kHalve = 4, kBlanks = 8 };
  const struct {
    const char* what;
    int members;
    std::vector<Px> line0, line1;
    std::vector<uint8_t> attr0, attr1;
    std::vector<int> ink0;  // ink 0 of block 0, 1, ...
  } cases[] = {
      {"after a uniform block: reuse", kBlocks | kAttributes | kHalve | kBlanks,
       {a, a, a, a, c, c}, {a, a, a, a, c, c}, {}, {}, {36, 36, 32}},
      {"after a non-uniform block: redo", kBlocks | kAttributes | kHalve | kBlanks,
       {a, a0, a, a, c, c}, {a2, a, a, a, c, c}, {}, {}, {36, 32, 30}},
      {"a non-flat block between: redo", kBlocks | kAttributes | kHalve | kBlanks,
       {a, a, far, a, a, a, c, c}, {a, a, a, a, a, a, c, c}, {}, {}, {36, -1, 32, 30}},
      {"a direct-ink block between: redo", kAttributes, {a, a, a, a, a, a, c, c},
       {a, a, a, a, a, a, c, c}, {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 4, 0, 0, 0, 0},
       {36, -1, 32, 30}},
      {"a blanked redo, then its reuse", kBlanks, {z, z, z, z, a, a}, {z, z, z, z, a, a},
       {0, 0, 0x10, 0x10, 0, 0}, {0, 0, 0x10, 0x10, 0, 0}, {0, 8, 32}},
  };
  const struct {
    const char* name;
    DvnKernel kernel;
    int member;
    bool halve;
  } members[] = {
      {"threshold block", Threshold(CmykRole::kBlock, 4), kBlocks, false},
      {"threshold attribute", Threshold(CmykRole::kAttribute, 4), kAttributes, false},
      {"threshold halve", Threshold(CmykRole::kHalve, 4), kHalve, true},
      {"blank threshold block", BlankThreshold(CmykRole::kBlock, 4), kBlanks | kBlocks, false},
      {"blank threshold attribute", BlankThreshold(CmykRole::kAttribute, 4),
       kBlanks | kAttributes, false},
  };
  for (const auto& cs : cases) {
    for (const auto& m : members) {
      const bool blankCase = cs.members == kBlanks;
      if ((cs.members & m.member) == 0 || (blankCase && (m.member & kBlanks) == 0)) continue;
      SCOPED_TRACE(::testing::Message() << cs.what << ", " << m.name);
      const Lines lines = {cs.line0, cs.line1};
      const auto width = static_cast<int32_t>(cs.line0.size());
      Attrs attrs = {cs.attr0, cs.attr1};
      if (attrs[0].empty()) attrs[0] = attrs[1] = std::vector<uint8_t>(cs.line0.size(), 0);
      BAND_BUFFER* band = Call(m.kernel, luts.dvn->entries, 4, lines, &attrs, blankCase ? 0 : -1,
                               0x01800000u, 0, width, m.halve ? 0x20001 : 1, luts.direct.data());
      ASSERT_NE(band, nullptr);
      for (size_t b = 0; b < cs.ink0.size(); ++b) {
        if (cs.ink0[b] < 0) continue;
        const auto x = static_cast<int32_t>(m.halve ? b : 2 * b);
        EXPECT_EQ(Sample(band, 0, 0, x), cs.ink0[b]) << "block " << b;
        EXPECT_EQ(Sample(band, 0, 1, x), cs.ink0[b]) << "block " << b;
      }
      FreeBand(band);
    }
  }
}

// Non-flat halving blocks of pixels C = 0 (ink 0 = a) and C = 32 (ink 0 =
// b): the plain mean with the pair-combine flag 0, the amounts' mean back
// through curve B with it set (curve A entry i = 256 i, curve B entry k =
// 32 k); the threshold of 255 does not touch a non-flat block.
TEST_F(DvnCmykThreshold, HalveMergesOfTwoNeighbours) {
  std::vector<uint32_t> curveA(256), curveB(ht::dvn::kDvnCurveBEntries);
  for (uint32_t i = 0; i < curveA.size(); ++i) curveA[i] = 256 * i;
  for (uint32_t k = 0; k < curveB.size(); ++k) curveB[k] = 32 * k;
  const uint32_t* a2[2] = {curveA.data(), curveA.data()};
  const uint32_t* b2[2] = {curveB.data(), curveB.data()};
  const struct {
    int a, b;
    int32_t combine;
    int merged;
  } cases[] = {{3, 4, 0, 3}, {0, 1, 0, 0}, {3, 4, 1, 4}, {0, 1, 1, 1}, {3, 5, 1, 4}, {254, 255, 1, 255}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.a << " and " << c.b << ", flag " << c.combine);
    const CmykNodeLuts luts(
        4,
        [&](const std::array<uint32_t, 4>& coord, int ink, int) -> uint32_t {
          if (ink != 0 || coord[1] != 0 || coord[2] != 0 || coord[3] != 0) return 0;
          return coord[0] == 0 ? static_cast<uint32_t>(c.a) : coord[0] == 4 ? static_cast<uint32_t>(c.b) : 0;
        },
        a2, b2);
    for (int cls = 0; cls < 2; ++cls) luts.dvn->SetThresholds(cls, 255, 255);
    const Lines lines = {{{0, 0, 0, 0}, {32, 0, 0, 0}}, {{0, 0, 0, 0}, {32, 0, 0, 0}}};
    BAND_BUFFER* band = Call(Threshold(CmykRole::kHalve, 4), luts.dvn->entries, 4, lines, nullptr,
                             -1, 0x5EED, 0, 2, 0x20001, nullptr, c.combine);
    ASSERT_NE(band, nullptr);
    EXPECT_EQ(Sample(band, 0, 0, 0), c.merged);
    EXPECT_EQ(Sample(band, 0, 1, 0), c.merged);
    FreeBand(band);
  }
}

// Over random input: thresholds 0 give the plain and blank members in every
// role; index -1 (or N) gives the blank threshold members' threshold twins.
TEST_F(DvnCmykThreshold, InvariantsAgainstThePlainBlankAndThresholdMembers) {
  DvnCmykRandomLuts& luts = SharedCmykLuts();
  std::mt19937 rng(1022);
  const auto plain = [](CmykRole role, int n) {
    return CmykMemberOf(ht::dvn::RukDvnSepCmykTable, ht::dvn::RukDvnSepCmykAttributeTable, role, n);
  };
  const auto blank = [](CmykRole role, int n) {
    return CmykMemberOf(ht::dvn::RukDvnSepCmykBlankTable, ht::dvn::RukDvnSepCmykBlankAttributeTable,
                        role, n);
  };
  for (const int n : kThresholdInks) {
    for (const CmykKind kind : {CmykKind::kRandom, CmykKind::kUniformRuns, CmykKind::kBlankRuns}) {
      const CmykLinePair in = MakeCmykInput(kind, kCmykWidth, rng);
      for (const CmykRoleCase& c : kCmykRoleCases) {
        for (const bool zero : {true, false}) {
          CmykModelLuts model = luts.first.Model();
          for (int cls = 0; cls < 2; ++cls) {
            luts.SetThresholds(model, cls, zero ? 0 : kThresholds[rng() % kThresholds.size()],
                               zero ? 0 : kThresholds[rng() % kThresholds.size()]);
          }
          std::vector<std::array<DvnKernel, 2>> pairs;
          if (zero) {
            pairs.push_back({Threshold(c.role, n), plain(c.role, n)});
            if (c.role != CmykRole::kHalve) pairs.push_back({BlankThreshold(c.role, n), blank(c.role, n)});
          } else if (c.role != CmykRole::kHalve) {
            pairs.push_back({BlankThreshold(c.role, n), Threshold(c.role, n)});
          }
          for (const auto& pr : pairs) {
            const uint32_t seed = rng();
            const int32_t blankIndex = zero ? static_cast<int32_t>(rng() % n) : (rng() % 2 == 0 ? -1 : n);
            SCOPED_TRACE(::testing::Message() << n << " inks, kind " << static_cast<int>(kind) << ", role "
                                              << static_cast<int>(c.role) << ", scale " << c.scale
                                              << ", blank " << blankIndex << ", seed " << seed);
            const int32_t width = c.role == CmykRole::kHalve ? kCmykWidth / 2 : c.scale * kCmykWidth;
            BAND_BUFFER* a = NewBand(n, width, in.attributeStride != 0, blankIndex, rng);
            ASSERT_NE(a, nullptr);
            ASSERT_EQ(ht::SetPairCombineFlag(a, c.combine), 0);
            BAND_BUFFER* b = CloneBand(a);
            ASSERT_NE(b, nullptr);
            for (const auto& [kernel, band] : {std::pair{pr[0], a}, std::pair{pr[1], b}}) {
              CmykLinePair::Pointers p = in.Make();
              kernel(luts.dvn->entries, luts.first.direct.data(), band, seed, in.pixelStride,
                     in.sampleSize, c.scale, &p.planes, p.attrs, in.attributeStride, 2, kCmykWidth - 2);
            }
            ASSERT_EQ(Snapshot(a).samples, Snapshot(b).samples);
            ASSERT_EQ(Snapshot(a).attributes, Snapshot(b).attributes);
            FreeBand(b);
            FreeBand(a);
          }
        }
      }
    }
  }
}

// An odd halve span, a 2-byte band, a refused range and unreadable records
// make a member write nothing; a sample size other than 1 or 2 converts
// black without moving the planes, the halve role too.
TEST_F(DvnCmykThreshold, RefusedCallsAndOtherSampleSizes) {
  DvnCmykRandomLuts& luts = SharedCmykLuts();
  CmykModelLuts model = luts.first.Model();
  for (int cls = 0; cls < 2; ++cls) luts.SetThresholds(model, cls, 255, 255);
  constexpr int kInks = 5;
  constexpr int32_t kWidth = 8;
  std::mt19937 rng(8);
  const CmykLinePair in = MakeCmykInput(CmykKind::kDirectRuns, kWidth, rng);
  const struct {
    const char* what;
    DvnKernel kernel;
    bool halve;
    int entry;  // entry set to NULL, -1 none
    int32_t first, end;
    int32_t bandSampleSize;
  } cases[] = {
      {"halve, odd first", Threshold(CmykRole::kHalve, kInks), true, -1, 1, kWidth, 1},
      {"halve, odd end", Threshold(CmykRole::kHalve, kInks), true, -1, 2, 7, 1},
      {"halve on 2-byte samples", Threshold(CmykRole::kHalve, kInks), true, -1, 0, kWidth, 2},
      {"block on 2-byte samples", Threshold(CmykRole::kBlock, kInks), false, -1, 0, kWidth, 2},
      {"blank replicate on 2-byte samples", BlankThreshold(CmykRole::kReplicate, kInks), false, -1,
       0, kWidth, 2},
      {"blank attribute on 2-byte samples", BlankThreshold(CmykRole::kAttribute, kInks), false, -1,
       0, kWidth, 2},
      {"attribute, entry 1 NULL", Threshold(CmykRole::kAttribute, kInks), false, 1, 0, kWidth, 1},
      {"blank block, entry 0 NULL", BlankThreshold(CmykRole::kBlock, kInks), false, 0, 0, kWidth, 1},
      {"block, range past the line", Threshold(CmykRole::kBlock, kInks), false, -1, 0, 20, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ht::dvn::SEP_LUT* entries[ht::dvn::kDvnAttributeClasses];
    std::copy(std::begin(luts.dvn->entries), std::end(luts.dvn->entries), entries);
    if (c.entry >= 0) entries[c.entry] = nullptr;
    const int32_t width = c.halve ? kWidth / 2 : 2 * kWidth;
    BAND_BUFFER* band = ht::CreateBandBuffer(kInks, width, c.bandSampleSize, 1, nullptr, 0, pool_);
    ASSERT_NE(band, nullptr);
    band->rangeFirst = 3;
    band->rangeEnd = 4;
    const size_t bytes = 2 * static_cast<size_t>(kInks + 1) * band->lineWidth * band->sampleSize;
    for (size_t i = 0; i < bytes; ++i) band->data[i] = static_cast<uint8_t>(i * 5 + 3);
    const std::vector<uint8_t> before(band->data, band->data + bytes);
    CmykLinePair::Pointers p = in.Make();
    const CmykLinePair::Pointers start = p;
    c.kernel(entries, luts.first.direct.data(), band, 1, in.pixelStride, in.sampleSize,
             c.halve ? 0x20001 : 2, &p.planes, p.attrs, in.attributeStride, c.first, c.end);
    EXPECT_EQ(std::vector<uint8_t>(band->data, band->data + bytes), before);
    EXPECT_EQ(band->rangeFirst, 3);
    EXPECT_EQ(band->rangeEnd, 4);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(p.lines[i], start.lines[i]) << i;
    FreeBand(band);
  }
  CmykLinePair black = in;
  for (auto& l : black.line) std::fill(l.begin(), l.end(), 0);
  for (const auto& [kernel, scale] : {std::pair{Threshold(CmykRole::kHalve, kInks), 0x20001},
                                      std::pair{Threshold(CmykRole::kBlock, kInks), 1},
                                      std::pair{BlankThreshold(CmykRole::kReplicate, kInks), 4}}) {
    SCOPED_TRACE(scale);
    const int32_t width = scale == 0x20001 ? kWidth / 2 : scale * kWidth;
    BAND_BUFFER* odd = NewBand(kInks, width, true, 1, rng);
    ASSERT_NE(odd, nullptr);
    BAND_BUFFER* ref = CloneBand(odd);
    ASSERT_NE(ref, nullptr);
    CmykLinePair::Pointers p = in.Make();
    const CmykLinePair::Pointers start = p;
    kernel(luts.dvn->entries, luts.first.direct.data(), odd, 9, in.pixelStride, 4, scale, &p.planes,
           p.attrs, in.attributeStride, 0, kWidth);
    CmykLinePair::Pointers q = black.Make();
    kernel(luts.dvn->entries, luts.first.direct.data(), ref, 9, black.pixelStride, 1, scale,
           &q.planes, q.attrs, black.attributeStride, 0, kWidth);
    EXPECT_EQ(Snapshot(odd).samples, Snapshot(ref).samples);
    EXPECT_EQ(Snapshot(odd).attributes, Snapshot(ref).attributes);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(p.lines[i], start.lines[i]);
    FreeBand(ref);
    FreeBand(odd);
  }
}

// Rows 4..12 only; C is the do-nothing kernel in the blank-threshold table
// and in both attribute tables.
TEST_F(DvnCmykThreshold, LookupFindsTheMembersOfTheFourTables) {
  CheckCmykTableLookups("threshold", ht::dvn::RukDvnSepCmykThresholdTable,
                        ht::dvn::RukDvnSepCmykThresholdAttributeTable, false, true);
  CheckCmykTableLookups("blank threshold", ht::dvn::RukDvnSepCmykBlankThresholdTable,
                        ht::dvn::RukDvnSepCmykBlankThresholdAttributeTable, false, false);
}

}  // namespace
}  // namespace vorn::testing
