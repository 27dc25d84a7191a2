// The second generation's CMYK kernels with 8-bit output, plain and
// blank-pixel: every member of the four tables against the reference model
// and against its first-generation twin; hand-worked values on a grid
// table; the blank rule's cases; the invariants between the families and
// roles; the records, bands and sample sizes that make a member write
// nothing; and the cells LookupKernelPair finds in the four tables.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "halftone/engine/band_buffer.h"
#include "halftone/engine/kernel_lookup.h"
#include "halftone/ruk/kernels/cmyk_sep_kernels.h"
#include "halftone/ruk_dvn/kernels/cmyk_sep_kernels.h"
#include "tests/ruk_dvn/dvn_cmyk_sep_fixture.h"

namespace vorn::testing {
namespace {

using ht::BAND_BUFFER;
using DvnKernel = ht::dvn::SEP_KERNEL;
using Px = std::array<int, 4>;
using Lines = std::vector<Px>[2];
using Attrs = std::vector<uint8_t>[2];

const std::vector<int> kPlainInks = {4, 5, 6, 7, 8, 9, 10, 11, 12, 16};
const std::vector<int> kBlankInks = {4, 5, 6, 7, 8, 9, 10, 11, 12};


DvnKernel CmykPlain(CmykRole role, int n) {
  return CmykMemberOf(ht::dvn::RukDvnSepCmykTable, ht::dvn::RukDvnSepCmykAttributeTable, role, n);
}
DvnKernel CmykBlank(CmykRole role, int n) {
  return CmykMemberOf(ht::dvn::RukDvnSepCmykBlankTable, ht::dvn::RukDvnSepCmykBlankAttributeTable,
                      role, n);
}

class DvnCmykSep : public DvnCmykSepTest {};

TEST_F(DvnCmykSep, PlainMembersEqualTheModelAndTheFirstGeneration) {
  CompareFamily({"plain", ht::dvn::RukDvnSepCmykTable, ht::dvn::RukDvnSepCmykAttributeTable,
                 ht::RukSepCmykTable, ht::RukSepCmykAttributeTable, kPlainInks, false, false},
                SharedCmykLuts(), {}, 101);
}

TEST_F(DvnCmykSep, BlankMembersEqualTheModelAndTheFirstGeneration) {
  CompareFamily({"blank", ht::dvn::RukDvnSepCmykBlankTable, ht::dvn::RukDvnSepCmykBlankAttributeTable,
                 ht::RukSepCmykBlankTable, ht::RukSepCmykBlankAttributeTable, kBlankInks, true,
                 false},
                SharedCmykLuts(), {}, 1011);
}

// The grid table, four inks: every lookup reads one node, so the values
// hold for any seed.
TEST_F(DvnCmykSep, GridTableValuesByHand) {
  const CmykGridLuts g(4);
  const auto* e = g.dvn->entries;
  const uint32_t seeds[] = {0u, 0x01800000u, 0x00100000u, 0xDEADBEEFu, 0xFFFFFFFFu};
  // Replicate at scale 2: pixel 0 black, then pixel 1 at positions 2-3.
  const struct {
    Px pixel;
    uint8_t attr;
    int ink;
    int value;
  } replicate[] = {
      {{8, 0, 0, 0}, 0, 0, 4},  {{9, 0, 0, 0}, 0, 0, 8},    // C within 8 smooths
      {{0, 8, 0, 0}, 0, 1, 4},  {{0, 0, 20, 0}, 0, 2, 8},   // Y within 20
      {{0, 0, 21, 0}, 0, 2, 16}, {{0, 0, 0, 8}, 0, 3, 4},
      {{0, 0, 0, 0}, 1, 0, 1},  {{0, 0, 0, 0}, 1, 3, 1},    // class 1, not smoothed
  };
  for (const auto& c : replicate) {
    for (const uint32_t seed : seeds) {
      const Lines lines = {{{0, 0, 0, 0}, c.pixel}, {{0, 0, 0, 0}, c.pixel}};
      const Attrs attrs = {{0, c.attr}, {0, c.attr}};
      BAND_BUFFER* band = Call(CmykPlain(CmykRole::kReplicate, 4), e, 4, lines, &attrs, -1, seed, 0, 2, 2);
      ASSERT_NE(band, nullptr);
      EXPECT_EQ(Sample(band, c.ink, 0, 2), c.value) << c.pixel[0] << " " << c.ink << " " << seed;
      EXPECT_EQ(Sample(band, c.ink, 0, 3), c.value) << c.pixel[0] << " " << c.ink << " " << seed;
      FreeBand(band);
    }
  }
  // Block at scale 1 and halve: C of (p00, p01, p10, p11).
  const struct {
    int p00, p01, p10, p11;
    Px block;  // line 0 x, x + 1, line 1 x, x + 1
    int halve0, halve1;
  } blocks[] = {
      {100, 120, 140, 100, {112, 112, 112, 112}, 112, 112},  // flat: (460 + r) >> 2 = 115
      {100, 120, 146, 100, {96, 120, 144, 96}, 108, 120},    // |p01 - p10| = 26
  };
  for (const auto& c : blocks) {
    const Lines lines = {{{c.p00, 0, 0, 0}, {c.p01, 0, 0, 0}}, {{c.p10, 0, 0, 0}, {c.p11, 0, 0, 0}}};
    for (const uint32_t seed : seeds) {
      BAND_BUFFER* band = Call(CmykPlain(CmykRole::kBlock, 4), e, 4, lines, nullptr, -1, seed, 0, 2);
      ASSERT_NE(band, nullptr);
      EXPECT_EQ(Four(band, 0, 0), c.block) << c.p10 << " " << seed;
      FreeBand(band);
      band = Call(CmykPlain(CmykRole::kHalve, 4), e, 4, lines, nullptr, -1, seed, 0, 2, 0x20001);
      ASSERT_NE(band, nullptr);
      EXPECT_EQ(Sample(band, 0, 0, 0), c.halve0) << c.p10 << " " << seed;
      EXPECT_EQ(Sample(band, 0, 1, 0), c.halve1) << c.p10 << " " << seed;
      FreeBand(band);
    }
  }
  // Attribute: p11 takes the direct-ink entry at its K.
  const Lines lines = {{{40, 0, 0, 200}, {40, 0, 0, 200}}, {{40, 0, 0, 200}, {40, 0, 0, 200}}};
  const Attrs attrs = {{0, 0}, {0, 4}};
  for (const uint32_t seed : seeds) {
    BAND_BUFFER* band =
        Call(CmykPlain(CmykRole::kAttribute, 4), e, 4, lines, &attrs, -1, seed, 0, 2, 1, g.direct.data());
    ASSERT_NE(band, nullptr);
    const Px others = {40, 0, 0, 200};
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(Four(band, i, 0), (Px{others[i], others[i], others[i], 200 + i})) << i << " " << seed;
    }
    EXPECT_EQ(ht::GetAttributeLine8(band, 1)[0], 0);
    EXPECT_EQ(ht::GetAttributeLine8(band, 1)[1], 4);
    FreeBand(band);
  }
}

// Node layout, classes, 16-bit reads and direct-ink entries on the grid
// table: ink i >= 4 of class c is 10 + i + c.
TEST_F(DvnCmykSep, NodeWordsClassesAndDirectEntries) {
  for (const int n : {5, 16}) {
    const CmykGridLuts g(n);
    const Lines lines = {{{100, 0, 0, 0}, {100, 0, 0, 0}}, {{100, 0, 0, 0}, {100, 0, 0, 0}}};
    // Attribute bytes of p00..p11: 5 and 9 are class 1, 2 and 3 class 0;
    // the block is not flat when the classes differ.
    const Attrs attrs = {{5, 2}, {9, 3}};
    BAND_BUFFER* band = Call(CmykPlain(CmykRole::kBlock, n), g.dvn->entries, n, lines, &attrs, -1, 7, 0, 2);
    ASSERT_NE(band, nullptr);
    EXPECT_EQ(Four(band, 0, 0), (Px{97, 96, 97, 96})) << n;
    EXPECT_EQ(Four(band, n - 1, 0), (Px{10 + n, 9 + n, 10 + n, 9 + n})) << n;
    FreeBand(band);
    // Direct-ink pixels: entry at K (0x84 acts as 4, K = 0 takes entry 0),
    // the last ink from the last word.
    const Lines direct = {{{100, 0, 0, 0}, {100, 0, 0, 77}}, {{9, 9, 9, 9}, {100, 0, 0, 0}}};
    const Attrs marks = {{0x84, 4}, {0, 0x80}};
    band = Call(CmykPlain(CmykRole::kAttribute, n), g.dvn->entries, n, direct, &marks, -1, 7, 0, 2, 1,
                g.direct.data());
    ASSERT_NE(band, nullptr);
    EXPECT_EQ(Four(band, 0, 0), (Px{0, 77, 8, 96})) << n;
    EXPECT_EQ(Four(band, n - 1, 0), (Px{n - 1, 77 + n - 1, 9 + n, 9 + n})) << n;
    FreeBand(band);
  }
  // 16-bit input: 0x12FF reads as 0x12 (node 2), 0xFF00 as 0xFF (node 31).
  const CmykGridLuts g(4);
  const Lines wide = {{{0x12, 0xFF, 0, 0}, {0x12, 0xFF, 0, 0}}, {{0x12, 0xFF, 0, 0}, {0x12, 0xFF, 0, 0}}};
  BAND_BUFFER* band = Call(CmykPlain(CmykRole::kBlock, 4), g.dvn->entries, 4, wide, nullptr, -1, 3, 0, 2,
                           1, nullptr, 0, 2);
  ASSERT_NE(band, nullptr);
  EXPECT_EQ(Four(band, 0, 0), (Px{16, 16, 16, 16}));
  EXPECT_EQ(Four(band, 1, 0), (Px{248, 248, 248, 248}));
  FreeBand(band);
}

// The blank rule on the grid table with six inks, ink 10 on plane 5 (its
// table value 15). Each case: pixels and attribute bytes of one 2 x 2 step
// (scale 1) or of two pixels (replicate at scale 2), and plane 5 at the
// four samples.
TEST_F(DvnCmykSep, BlankRuleCases) {
  constexpr int kInks = 6;
  constexpr int kPlane = 5;
  const CmykGridLuts g(kInks);
  const Px z = {0, 0, 0, 0}, red = {200, 0, 0, 0}, c1 = {1, 0, 0, 0};
  const struct {
    const char* what;
    CmykRole role;
    int32_t scale;
    Px p00, p01, p10, p11;
    std::array<uint8_t, 4> attr;
    uint32_t seed;
    Px plane;  // line 0 x, x + 1, line 1 x, x + 1 (replicate: pixel 0, pixel 1 at 0, 1, 2, 3)
  } cases[] = {
      {"flat blank step", CmykRole::kBlock, 1, z, z, z, z, {0, 0, 0, 0}, 0, {0, 0, 0, 0}},
      {"flat: p00's attribute 0, p11's 0x10", CmykRole::kBlock, 1, z, z, z, z, {0, 0, 0, 0x10}, 0,
       {0, 0, 0, 0}},
      {"flat: p00's attribute 0x10", CmykRole::kBlock, 1, z, z, z, z, {0x10, 0, 0, 0}, 0,
       {15, 15, 15, 15}},
      {"flat: attributes 1, 2, 8, 0x20 still clear", CmykRole::kBlock, 1, z, z, z, z,
       {0x20, 0x08, 0x02, 0x20}, 0, {0, 0, 0, 0}},
      {"flat: three blank and C = 1, rounding 0", CmykRole::kBlock, 1, z, z, z, c1, {0, 0, 0, 0}, 0,
       {0, 0, 0, 0}},
      {"flat: three blank and C = 1, rounding 3", CmykRole::kBlock, 1, z, z, z, c1, {0, 0, 0, 0},
       0x01800000u, {15, 15, 15, 15}},
      {"not flat: p11 blank, p10 blank with 0x10", CmykRole::kBlock, 1, red, z, z, z,
       {0, 0, 0x10, 0}, 0, {15, 0, 15, 0}},
      {"not flat: p00 blank", CmykRole::kBlock, 1, z, red, red, red, {0, 0, 0, 0}, 0,
       {0, 15, 15, 15}},
      {"not flat: p00 blank with 0x14", CmykRole::kBlock, 1, z, red, red, red, {0x14, 0, 0, 0}, 0,
       {15, 15, 15, 15}},
      {"scale 2: line 0 blank, line 1 not", CmykRole::kBlock, 2, z, z, red, red, {0, 0, 0, 0}, 0,
       {0, 0, 15, 15}},
      {"replicate: blank pixel, then a pale one smoothed against 15", CmykRole::kReplicate, 2, z,
       {5, 0, 0, 0}, z, z, {0, 0, 0, 0}, 0, {0, 0, 15, 15}},
      {"replicate: blank pixel with 0x04", CmykRole::kReplicate, 2, z, red, z, z, {4, 0, 0, 0}, 0,
       {15, 15, 15, 15}},
      {"attribute: p00 blank with 0x04 takes entry 0", CmykRole::kAttribute, 1, z, red, red, red,
       {4, 0, 0, 0}, 0, {kPlane, 15, 15, 15}},
      {"attribute: p00 blank with 0x01", CmykRole::kAttribute, 1, z, red, red, red, {1, 0, 0, 0}, 0,
       {0, 15, 15, 15}},
      {"attribute: line 0 blank, line 1 direct with K = 0", CmykRole::kAttribute, 2, z, z, z, z,
       {0, 0, 4, 4}, 0, {0, 0, kPlane, kPlane}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const bool replicate = c.role == CmykRole::kReplicate;
    const int32_t pixels = c.scale == 2 && !replicate ? 1 : 2;
    Lines lines;
    Attrs attrs;
    if (replicate) {
      lines[0] = {c.p00, c.p01};
      lines[1] = lines[0];
      attrs[0] = {c.attr[0], c.attr[1]};
      attrs[1] = attrs[0];
    } else if (pixels == 1) {
      lines[0] = {c.p00};
      lines[1] = {c.p10};
      attrs[0] = {c.attr[0]};
      attrs[1] = {c.attr[2]};
    } else {
      lines[0] = {c.p00, c.p01};
      lines[1] = {c.p10, c.p11};
      attrs[0] = {c.attr[0], c.attr[1]};
      attrs[1] = {c.attr[2], c.attr[3]};
    }
    BAND_BUFFER* band = Call(CmykBlank(c.role, kInks), g.dvn->entries, kInks, lines, &attrs, kPlane,
                             c.seed, 0, pixels, c.scale, g.direct.data());
    ASSERT_NE(band, nullptr);
    if (replicate) {
      EXPECT_EQ((Px{Sample(band, kPlane, 0, 0), Sample(band, kPlane, 0, 1), Sample(band, kPlane, 0, 2),
                    Sample(band, kPlane, 0, 3)}),
                c.plane);
    } else {
      EXPECT_EQ(Four(band, kPlane, 0), c.plane);
    }
    // No other plane changes: plane 4 holds 14 wherever a lookup wrote it.
    if (c.role == CmykRole::kBlock) {
      EXPECT_EQ(Four(band, 4, 0), (Px{14, 14, 14, 14}));
    }
    FreeBand(band);
  }
  // 16-bit samples below 0x0100 are blank; the plane of index 0 and of
  // index N - 1.
  for (const int32_t plane : {0, kInks - 1}) {
    const Lines lines = {{z, z}, {z, z}};
    BAND_BUFFER* band = Call(CmykBlank(CmykRole::kBlock, kInks), g.dvn->entries, kInks, lines, nullptr,
                             plane, 0, 0, 2, 1, nullptr, 0, 2);
    ASSERT_NE(band, nullptr);
    EXPECT_EQ(Four(band, plane, 0), (Px{0, 0, 0, 0})) << plane;
    EXPECT_EQ(Four(band, plane == 0 ? 5 : 4, 0), plane == 0 ? (Px{15, 15, 15, 15}) : (Px{14, 14, 14, 14}));
    FreeBand(band);
  }
}

// A cleared flat step followed by a smoothed flat step: the second is the
// mean of its own value and the first's value before the rule (15, not 0).
TEST_F(DvnCmykSep, BlankRuleLeavesTheSmoothingMemory) {
  constexpr int kInks = 6;
  const CmykGridLuts g(kInks);
  const Px z = {0, 0, 0, 0}, pale = {4, 0, 0, 0};
  const Lines lines = {{z, z, pale, pale}, {z, z, pale, pale}};
  BAND_BUFFER* band =
      Call(CmykBlank(CmykRole::kBlock, kInks), g.dvn->entries, kInks, lines, nullptr, 5, 0, 0, 4);
  ASSERT_NE(band, nullptr);
  EXPECT_EQ(Four(band, 5, 0), (Px{0, 0, 0, 0}));
  EXPECT_EQ(Four(band, 5, 2), (Px{15, 15, 15, 15}));
  FreeBand(band);
}

// Over random input: a blank member with index -1 (or N) writes what its
// plain twin writes, and an attribute member without bit-2 pixels writes
// what the block member writes.
TEST_F(DvnCmykSep, FamilyAndRoleInvariants) {
  DvnCmykRandomLuts& luts = SharedCmykLuts();
  std::mt19937 rng(1012);
  for (const int n : kBlankInks) {
    for (const CmykKind kind : {CmykKind::kRandom, CmykKind::kBlankRuns, CmykKind::kClassRuns}) {
      CmykLinePair in = MakeCmykInput(kind, kCmykWidth, rng);
      if (in.attributeStride != 0) {
        for (int l = 0; l < 2; ++l) {
          for (int32_t k = 0; k < in.width; ++k) in.Attr(l, k) &= static_cast<uint8_t>(~4u);
        }
      }
      const struct {
        DvnKernel a, b;
        int32_t blank, scale;
      } pairs[] = {
          {CmykBlank(CmykRole::kReplicate, n), CmykPlain(CmykRole::kReplicate, n), -1, 4},
          {CmykBlank(CmykRole::kBlock, n), CmykPlain(CmykRole::kBlock, n), n, 1},
          {CmykBlank(CmykRole::kAttribute, n), CmykPlain(CmykRole::kAttribute, n), -1, 2},
          {CmykPlain(CmykRole::kAttribute, n), CmykPlain(CmykRole::kBlock, n), -1, 1},
          {CmykBlank(CmykRole::kAttribute, n), CmykBlank(CmykRole::kBlock, n), 0, 8},
      };
      for (const auto& pr : pairs) {
        const uint32_t seed = rng();
        std::mt19937 bandRng(seed);
        BAND_BUFFER* a = NewBand(n, pr.scale * kCmykWidth, in.attributeStride != 0, pr.blank, bandRng);
        ASSERT_NE(a, nullptr);
        BAND_BUFFER* b = CloneBand(a);
        ASSERT_NE(b, nullptr);
        for (const auto& [kernel, band] : {std::pair{pr.a, a}, std::pair{pr.b, b}}) {
          CmykLinePair::Pointers p = in.Make();
          kernel(luts.dvn->entries, luts.first.direct.data(), band, seed, in.pixelStride,
                 in.sampleSize, pr.scale, &p.planes, p.attrs, in.attributeStride, 1, kCmykWidth - 2);
        }
        EXPECT_EQ(Snapshot(a).samples, Snapshot(b).samples) << n << " " << pr.scale;
        EXPECT_EQ(Snapshot(a).attributes, Snapshot(b).attributes) << n << " " << pr.scale;
        FreeBand(b);
        FreeBand(a);
      }
    }
  }
}

// Records a member cannot read, a missing direct-ink table, a refused range,
// an odd halve span and a band of 2-byte samples make it write nothing and
// leave the range and the plane pointers.
TEST_F(DvnCmykSep, UnreadableRecordsAndRefusedCallsWriteNothing) {
  DvnCmykRandomLuts& luts = SharedCmykLuts();
  constexpr int kInks = 4;
  constexpr int32_t kWidth = 8;
  std::mt19937 rng(5);
  CmykLinePair in = MakeCmykInput(CmykKind::kDirectRuns, kWidth, rng);
  auto noNodes = std::make_unique<ht::dvn::SEP_LUT>(*luts.dvn->lut[1]);
  noNodes->packedValues = nullptr;
  struct Case {
    const char* what;
    DvnKernel kernel;
    int entry;  // entry replaced, -1 none
    const ht::dvn::SEP_LUT* with;
    bool direct;
    int32_t first, end;  // end -1: one pixel past the band line
    int32_t sampleSize = 1;
    int32_t bandSampleSize = 1;
  };
  const Case cases[] = {
      {"entry 0 NULL", CmykPlain(CmykRole::kBlock, kInks), 0, nullptr, false, 0, kWidth},
      {"entry 1 NULL", CmykBlank(CmykRole::kReplicate, kInks), 1, nullptr, false, 0, kWidth},
      {"entry 0 without nodes", CmykPlain(CmykRole::kHalve, kInks), 0, noNodes.get(), false, 0, kWidth},
      {"entry 1 without nodes", CmykBlank(CmykRole::kBlock, kInks), 1, noNodes.get(), false, 0, kWidth},
      {"attribute member without direct inks", CmykPlain(CmykRole::kAttribute, kInks), -1, nullptr,
       false, 0, kWidth},
      {"blank attribute member without direct inks", CmykBlank(CmykRole::kAttribute, kInks), -1,
       nullptr, false, 0, kWidth},
      {"range past the line", CmykPlain(CmykRole::kBlock, kInks), -1, nullptr, false, 0, -1},
      {"first below 0", CmykBlank(CmykRole::kBlock, kInks), -1, nullptr, false, -2, kWidth},
      {"halve with an odd first", CmykPlain(CmykRole::kHalve, kInks), -1, nullptr, false, 1, kWidth},
      {"halve with an odd end", CmykPlain(CmykRole::kHalve, kInks), -1, nullptr, false, 0, kWidth - 1},
      {"block on 2-byte samples", CmykPlain(CmykRole::kBlock, kInks), -1, nullptr, false, 0, kWidth, 1, 2},
      {"blank replicate on 2-byte samples", CmykBlank(CmykRole::kReplicate, kInks), -1, nullptr, false,
       0, kWidth, 1, 2},
      {"blank attribute on 2-byte samples", CmykBlank(CmykRole::kAttribute, kInks), -1, nullptr, true,
       0, kWidth, 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ht::dvn::SEP_LUT* entries[ht::dvn::kDvnAttributeClasses];
    std::copy(std::begin(luts.dvn->entries), std::end(luts.dvn->entries), entries);
    if (c.entry >= 0) entries[c.entry] = c.with;
    const bool halve = c.kernel == CmykPlain(CmykRole::kHalve, kInks);
    const int32_t scale = halve ? 0x20001 : 2;
    const int32_t width = halve ? kWidth / 2 : 2 * kWidth;
    BAND_BUFFER* band = ht::CreateBandBuffer(kInks, width, c.bandSampleSize, 1, nullptr, 0, pool_);
    ASSERT_NE(band, nullptr);
    band->rangeFirst = 3;
    band->rangeEnd = 4;
    const size_t bytes = 2 * static_cast<size_t>(kInks + 1) * band->lineWidth * band->sampleSize;
    for (size_t i = 0; i < bytes; ++i) band->data[i] = static_cast<uint8_t>(i * 7 + 1);
    const std::vector<uint8_t> before(band->data, band->data + bytes);
    CmykLinePair::Pointers p = in.Make();
    const CmykLinePair::Pointers start = p;
    const int32_t end = c.end >= 0 ? c.end : band->lineWidth / 2 + 1;
    c.kernel(entries, c.direct ? luts.first.direct.data() : nullptr, band, 1, in.pixelStride,
             c.sampleSize, scale, &p.planes, p.attrs, in.attributeStride, c.first, end);
    EXPECT_EQ(std::vector<uint8_t>(band->data, band->data + bytes), before);
    EXPECT_EQ(band->rangeFirst, 3);
    EXPECT_EQ(band->rangeEnd, 4);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(p.lines[i], start.lines[i]) << i;
    FreeBand(band);
  }
}

// A sample size other than 1 or 2 converts every pixel as (0, 0, 0, 0) and
// keeps the plane pointers still, while the attribute bytes are read.
TEST_F(DvnCmykSep, UnknownSampleSizeConvertsBlackAndKeepsThePlanes) {
  DvnCmykRandomLuts& luts = SharedCmykLuts();
  constexpr int kInks = 6;
  std::mt19937 rng(6);
  const CmykLinePair in = MakeCmykInput(CmykKind::kClassRuns, kCmykWidth, rng);
  CmykLinePair black = in;
  for (auto& l : black.line) std::fill(l.begin(), l.end(), 0);
  const struct {
    DvnKernel kernel;
    int32_t scale;
  } members[] = {{CmykPlain(CmykRole::kReplicate, kInks), 2}, {CmykPlain(CmykRole::kBlock, kInks), 1},
                 {CmykPlain(CmykRole::kHalve, kInks), 0x20001}, {CmykBlank(CmykRole::kBlock, kInks), 2},
                 {CmykBlank(CmykRole::kAttribute, kInks), 1}};
  for (const auto& m : members) {
    SCOPED_TRACE(m.scale);
    const int32_t width = m.scale == 0x20001 ? kCmykWidth / 2 : m.scale * kCmykWidth;
    BAND_BUFFER* odd = NewBand(kInks, width, true, 2, rng);
    ASSERT_NE(odd, nullptr);
    BAND_BUFFER* ref = CloneBand(odd);
    ASSERT_NE(ref, nullptr);
    CmykLinePair::Pointers p = in.Make();
    const CmykLinePair::Pointers start = p;
    m.kernel(luts.dvn->entries, luts.first.direct.data(), odd, 9, in.pixelStride, 3, m.scale,
             &p.planes, p.attrs, in.attributeStride, 0, kCmykWidth);
    CmykLinePair::Pointers q = black.Make();
    m.kernel(luts.dvn->entries, luts.first.direct.data(), ref, 9, black.pixelStride, 1, m.scale,
             &q.planes, q.attrs, black.attributeStride, 0, kCmykWidth);
    EXPECT_EQ(Snapshot(odd).samples, Snapshot(ref).samples);
    EXPECT_EQ(Snapshot(odd).attributes, Snapshot(ref).attributes);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(p.lines[i], start.lines[i]);
    FreeBand(ref);
    FreeBand(odd);
  }
}

// The cells LookupKernelPair finds: rows 4..12 and 16 in the plain tables,
// 4..12 in the blank ones; C of the blank and attribute tables is the
// do-nothing kernel.
TEST_F(DvnCmykSep, LookupFindsTheMembersOfTheFourTables) {
  CheckCmykTableLookups("plain", ht::dvn::RukDvnSepCmykTable, ht::dvn::RukDvnSepCmykAttributeTable,
                        true, true);
  CheckCmykTableLookups("blank", ht::dvn::RukDvnSepCmykBlankTable,
                        ht::dvn::RukDvnSepCmykBlankAttributeTable, false, false);
}

}  // namespace
}  // namespace vorn::testing
