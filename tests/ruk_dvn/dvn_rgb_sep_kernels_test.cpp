// The second generation's RGB kernels with 8-bit output: every member of
// RukDvnSepRgbTable and RukDvnSepRgbAttributeTable against the reference
// model and against the first generation's member of its role and ink count
// on the same colour tables, with the caller's attribute pointers left where
// they were; hand-worked values on a coordinate table and on the noise
// complement; the records and sample sizes that make a member write
// nothing; and the cells LookupKernelPair finds in the two tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "halftone/engine/band_buffer.h"
#include "halftone/ruk/kernels/rgb_sep_kernels.h"
#include "halftone/ruk_dvn/kernel_tables.h"
#include "halftone/ruk_dvn/kernels/rgb_sep_kernels.h"
#include "tests/ruk/rgb_sep_model.h"
#include "tests/ruk/sep_kernel_fixture.h"
#include "tests/ruk_dvn/dvn_rgb_sep_fixture.h"

namespace vorn::testing {
namespace {

using ht::BAND_BUFFER;
using DvnKernel = ht::dvn::SEP_KERNEL;
using DvnRow = ht::dvn::KERNEL_ROW;

// Ink counts that have a row in both RGB tables. The comparison test calls what DvnMember returns
// without a null check, so a count without a row must not be added here. hasRow in the lookup test
// spells out the same set and has to change with it.
const int kInkCounts[] = {1, 4, 5, 6, 7, 8, 9, 10, 11, 12, 16};

// kReplicate fills one band line per call, the other roles fill two. kHalve makes one sample from
// two input pixels, while the others make as many samples per pixel as the scale word says.
enum class Role { kReplicate, kBlock, kHalve, kAttribute };

// Walks the role's table up to the row whose inkCount is -1 and takes the role's column: A for
// replicate, C for halve, B for block and attribute. Returns nullptr when no row has n inks, so
// callers pass a count from kInkCounts.
DvnKernel DvnMember(Role role, int n) {
  for (const DvnRow* r = role == Role::kAttribute ? ht::dvn::RukDvnSepRgbAttributeTable
                                                  : ht::dvn::RukDvnSepRgbTable;
       r->inkCount != -1; ++r) {
    if (r->inkCount != n) continue;
    // Column B serves two roles because the loop already chose the table: in the attribute table
    // it is the attribute member, in the plain table the block member.
    return role == Role::kReplicate ? r->kernelA : role == Role::kHalve ? r->kernelC : r->kernelB;
  }
  return nullptr;
}

// Uses the same role-to-column mapping as DvnMember on the first generation's tables, so both
// functions give members that can be compared call for call.
ht::SEP_KERNEL FirstGenMember(Role role, int n) {
  using ht::KERNEL_ROW;
  switch (role) {
    case Role::kReplicate: return KernelOfRow(ht::RukSepRgbTable, n, &KERNEL_ROW::kernelA);
    case Role::kBlock: return KernelOfRow(ht::RukSepRgbTable, n, &KERNEL_ROW::kernelB);
    case Role::kHalve: return KernelOfRow(ht::RukSepRgbTable, n, &KERNEL_ROW::kernelC);
    case Role::kAttribute:
      return KernelOfRow(ht::RukSepRgbAttributeTable, n, &KERNEL_ROW::kernelB);
  }
  return nullptr;
}

using Luts = RandomSepLuts<RgbModelLuts, kNodes, 63 * 256>;

// One set of random tables seen through both generations' records. DvnLuts copies the map and the
// curves but keeps plain pointers to the node words, so luts must live as long as dvn and its node
// vectors must not be resized. The seed is fixed, which makes a failure repeatable.
struct SharedFixture {
  Luts luts{20261216};
  std::unique_ptr<DvnLuts> dvn;
  SharedFixture() {
    const uint32_t* nodes[2] = {luts.nodes[0].data(), luts.nodes[1].data()};
    const uint32_t* curveA[2] = {luts.lut[0]->curveA, luts.lut[1]->curveA};
    const uint32_t* curveB[2] = {luts.lut[0]->curveB, luts.lut[1]->curveB};
    dvn = std::make_unique<DvnLuts>(nodes, luts.lut[0]->inputMap, curveA, curveB);
  }
};
// Built on first use and then shared by the tests, which saves filling two node tables of 64 x 64
// x 64 entries each time. It is const: a test that needs a damaged record copies the entry list or
// the record first.
const SharedFixture& Shared() {
  static const SharedFixture f;
  return f;
}

class DvnRgbSep : public RukSepKernelTest {
 protected:
  BAND_BUFFER* NewBand(int32_t planes, int32_t width, bool attributes, std::mt19937& rng) {
    return RukSepKernelTest::NewBand(planes, width, attributes, -1, rng);
  }
};

// Band samples (the one past the range too), attribute lines, range and
// plane pointers equal the model's and the first generation's; the caller's
// attribute pointers stay where they were.
TEST_F(DvnRgbSep, MembersEqualTheModelAndTheFirstGeneration) {
  const SharedFixture& fx = Shared();
  const RgbModelLuts model = fx.luts.Model();
  // An even width, so that the halving role gets a whole number of pairs: 22 pixels give 11
  // samples.
  constexpr int32_t kWidth = 22;
  // The full line, an odd start with an even length (3..17 is 14 pixels), an odd length (2..13 is
  // 11 pixels), an empty range, and an even start that stops short of the line's end.
  const struct {
    int32_t first, end;
  } spans[] = {{0, kWidth}, {3, 17}, {2, 13}, {6, 6}, {4, 20}};
  const Kind kinds[] = {Kind::kUniform,   Kind::kRamp, Kind::kRandom,    Kind::kLinesApart,
                        Kind::kClassRuns, Kind::kWide, Kind::kDirectRuns};
  // {role, scale word, pair-combine flag}
  const struct {
    Role role;
    int32_t scale;
    int32_t combine;
  } cases[] = {{Role::kReplicate, 2, 0}, {Role::kReplicate, 4, 0}, {Role::kReplicate, 8, 0},
               {Role::kBlock, 1, 0},     {Role::kBlock, 2, 0},     {Role::kBlock, 8, 0},
               {Role::kAttribute, 1, 0}, {Role::kAttribute, 4, 0}, {Role::kHalve, 0x20001, 0},
               {Role::kHalve, 0x20001, 1}};
  // One generator feeds inputs, seeds and band contents in loop order, so adding or moving a case
  // changes the data of all the cases after it.
  std::mt19937 rng(98);
  for (const int n : kInkCounts) {
    for (const Kind kind : kinds) {
      const Input input = MakeInput(kind, kWidth, rng);
      // 11 ink counts, 7 kinds, 10 cases and 5 spans make 3850 combinations, which is why the
      // checks on samples are fatal: the first mismatch ends the test instead of printing
      // thousands of vectors.
      for (const auto& c : cases) {
        for (const auto& span : spans) {
          SCOPED_TRACE(::testing::Message() << n << " inks, kind " << static_cast<int>(kind)
                                            << ", role " << static_cast<int>(c.role) << ", scale "
                                            << c.scale << ", span " << span.first << ".."
                                            << span.end);
          // The model and both generations get this one seed; with different noise their samples
          // could not be compared byte for byte.
          const uint32_t seed = rng();
          const bool halve = c.role == Role::kHalve;
          // For example, 22 pixels need 176 samples at scale 8 and 11 samples when halving. The
          // halving scale word 0x20001 is no multiplier, so it must not reach the product.
          const int32_t width = halve ? kWidth / 2 : c.scale * kWidth;
          BAND_BUFFER* band = NewBand(n, width, input.attributeStride != 0, rng);
          ASSERT_NE(band, nullptr);
          // The combine flag belongs to the band, not to the kernel's arguments, so it is set on
          // each band separately; the model takes it as an argument instead.
          if (halve) {
            ASSERT_EQ(ht::SetPairCombineFlag(band, c.combine), 0);
          }
          // Taken before any kernel runs. The model writes into this copy, so samples outside the
          // span keep their old values and a kernel that writes past its range shows up as a
          // difference.
          RgbModelBand expected = Snapshot(band);
          Input::Pointers first = input.Make();
          // Built before the first generation moves the pointers in first. It also keeps the
          // starting attribute pointers, which the last two checks of the loop need.
          const RgbModelInput mi = input.Model(first);
          switch (c.role) {
            case Role::kReplicate:
              ModelRgbReplicate(n, model, expected, seed, mi, c.scale, span.first, span.end);
              break;
            case Role::kBlock:
              ModelRgbBlock(n, model, expected, seed, mi, c.scale, span.first, span.end);
              break;
            case Role::kAttribute:
              ModelRgbAttribute(n, model, expected, seed, mi, c.scale, span.first, span.end);
              break;
            case Role::kHalve:
              ModelRgbHalve(n, model, expected, seed, mi, span.first, span.end, c.combine);
              break;
          }
          // The attribute role takes the direct-ink table through aux; the plain roles read no
          // auxiliary data and get nullptr.
          const void* aux = c.role == Role::kAttribute ? fx.luts.direct.data() : nullptr;
          // The first generation on a copy of the band.
          BAND_BUFFER* band1 = NewBand(n, width, input.attributeStride != 0, rng);
          ASSERT_NE(band1, nullptr);
          // Each of the n planes has two lines of lineWidth one-byte samples. lineWidth is used
          // rather than width so that the samples behind the output are equal in both bands too.
          // The copy has to come before the second generation's call, which overwrites band.
          const size_t bytes = 2 * static_cast<size_t>(n) * band->lineWidth;
          std::copy(band->data, band->data + bytes, band1->data);
          if (band->attributeLines != nullptr) {
            std::copy(band->attributeLines, band->attributeLines + 2 * band->lineWidth,
                      band1->attributeLines);
          }
          band1->rangeFirst = band->rangeFirst;
          band1->rangeEnd = band->rangeEnd;
          if (halve) {
            ASSERT_EQ(ht::SetPairCombineFlag(band1, c.combine), 0);
          }
          FirstGenMember(c.role, n)(&fx.luts.block, aux, band1, seed, input.pixelStride,
                                    input.sampleSize, c.scale, &first.planes, first.attrs,
                                    input.attributeStride, span.first, span.end);

          // A fresh set of pointers at the line starts, because the first generation has already
          // advanced those in first.
          Input::Pointers p = input.Make();
          DvnMember(c.role, n)(fx.dvn->entries, aux, band, seed, input.pixelStride,
                               input.sampleSize, c.scale, &p.planes, p.attrs,
                               input.attributeStride, span.first, span.end);
          const RgbModelBand got = Snapshot(band);
          ASSERT_EQ(got.samples, expected.samples);
          ASSERT_EQ(got.attributes, expected.attributes);
          ASSERT_EQ(got.rangeFirst, expected.rangeFirst);
          ASSERT_EQ(got.rangeEnd, expected.rangeEnd);
          const RgbModelBand got1 = Snapshot(band1);
          ASSERT_EQ(got.samples, got1.samples);
          ASSERT_EQ(got.attributes, got1.attributes);
          // Three channels on two lines: the second generation must leave all six plane pointers
          // where the first one left them, since a caller continues from there.
          for (int i = 0; i < 6; ++i) ASSERT_EQ(p.lines[i], first.lines[i]);
          // Compared with the model's input and not with first.attrs, which went through the first
          // generation's call.
          EXPECT_EQ(p.attrs[0], mi.attrs[0]);
          EXPECT_EQ(p.attrs[1], mi.attrs[1]);
        }
      }
    }
  }
}

// Node (i, j, k) holds ink 0 = 4i, ink 1 = 4j, ink 2 = 4k, ink 3 = 3i and
// ink m >= 4 = (16m + i + j + k) & 0xFF; map[v] = (v >> 2) x 256, so every
// lookup reads node (v >> 2) on each axis whatever the noise, and the means
// of equal nodes are those nodes.
struct CoordinateLuts {
  std::vector<uint32_t> nodes;
  std::vector<uint32_t> map;
  std::unique_ptr<DvnLuts> dvn;
  // A node takes one 32-bit word per four inks, rounded up: 4 inks need one word, 5 need two. The
  // records point into nodes, so this vector must stay in place while dvn is used.
  explicit CoordinateLuts(int n) : nodes(static_cast<size_t>(kNodes) * ((n + 3) / 4)), map(256) {
    // Bit position of an ink within its word: the second and third ink are swapped against plain
    // byte order. Node (25, 37, 50) with inks 100, 148, 200, 75 packs to 0x4B94C864.
    static const int kShift[4] = {0, 16, 8, 24};
    const int w = (n + 3) / 4;
    for (uint32_t i = 0; i < 64; ++i) {
      for (uint32_t j = 0; j < 64; ++j) {
        for (uint32_t k = 0; k < 64; ++k) {
          // The first axis varies slowest. Node (25, 37, 50) of a 4-ink table is word (25 x 64 +
          // 37) x 64 + 50 = 104818.
          uint32_t* node = &nodes[((i * 64 + j) * 64 + k) * w];
          for (int m = 0; m < n; ++m) {
            const uint32_t v = m == 0 ? 4 * i : m == 1 ? 4 * j : m == 2 ? 4 * k : m == 3 ? 3 * i
                                                                          : (16u * m + i + j + k) & 0xFFu;
            node[m / 4] |= v << kShift[m % 4];
          }
        }
      }
    }
    // The low 8 bits stay zero, so an added offset of up to 255 cannot carry into the next node:
    // 150 maps to 37 x 256 = 9472, and 9472 + 255 still lies in node 37.
    for (uint32_t v = 0; v < 256; ++v) map[v] = (v >> 2) * 256;
    const uint32_t* both[2] = {nodes.data(), nodes.data()};
    // Without curves DvnLuts fills the tone tables with zeros, so these records suit only members
    // that do not read them.
    const uint32_t* none[2] = {nullptr, nullptr};
    dvn = std::make_unique<DvnLuts>(both, map.data(), none, none);
  }
};

TEST_F(DvnRgbSep, CoordinateTableGivesThePixelsNodeInEverySample) {
  constexpr int kInks = 4;
  const CoordinateLuts luts(kInks);
  constexpr int32_t kWidth = 6;
  Input in(kWidth, 3, 1);
  for (int l = 0; l < 2; ++l) {
    for (int32_t k = 0; k < kWidth + 2; ++k) in.Set(l, k, 100, 150, 200);
  }
  const struct {
    Role role;
    int32_t scale;
  } cases[] = {{Role::kReplicate, 2}, {Role::kReplicate, 8}, {Role::kBlock, 1},
               {Role::kBlock, 4},     {Role::kAttribute, 2}, {Role::kHalve, 0x20001}};
  // Pixel (100, 150, 200) falls on node (25, 37, 50): 4 x 25, 4 x 37, 4 x 50 and 3 x 25. Ink 1 is
  // 148 and not 150 because the shift by 2 drops the low bits.
  const uint8_t expected[kInks] = {100, 148, 200, 75};
  // The attribute member writes nothing when this table is missing, so a table is passed even
  // though the input has no attribute bytes.
  std::vector<uint32_t> direct(256, 0);
  std::mt19937 rng(3);
  for (const auto& c : cases) {
    for (const uint32_t seed : {0u, 0x10000000u, 0xDEADBEEFu, 0xFFFFFFFFu}) {
      SCOPED_TRACE(::testing::Message() << "role " << static_cast<int>(c.role) << ", scale "
                                        << c.scale << ", seed " << seed);
      const bool halve = c.role == Role::kHalve;
      const int32_t width = halve ? kWidth / 2 : c.scale * kWidth;
      BAND_BUFFER* band = NewBand(kInks, width, false, rng);
      ASSERT_NE(band, nullptr);
      Input::Pointers p = in.Make();
      DvnMember(c.role, kInks)(luts.dvn->entries, direct.data(), band, seed, 3, 1, c.scale,
                               &p.planes, p.attrs, 0, 0, kWidth);
      // Replicate leaves the band's second line alone, so only the first is checked for it.
      const int lines = c.role == Role::kReplicate ? 1 : 2;
      for (int i = 0; i < kInks; ++i) {
        for (int l = 0; l < lines; ++l) {
          const uint8_t* s = ht::GetBandLine8(band, i, l);
          for (int32_t x = 0; x < width; ++x) ASSERT_EQ(s[x], expected[i]) << i << " " << l << " " << x;
        }
      }
    }
  }
}

// Every map value 200: noise byte d puts the two shared points at 200 + d/2
// and 328 + d/2. Seed 0x10000000 gives d = 0x10 (nodes 0 and 1: (0 + 200) / 2
// = 100) for the pair at samples 0-1 and its complement 0x90 (both points
// in node 1: 200) for the pair at samples 2-3.
TEST_F(DvnRgbSep, ReplicateTakesTheComplementedNoiseOnItsSecondPair) {
  std::vector<uint32_t> nodes(static_cast<size_t>(kNodes), 0);
  nodes[(1 * 64 + 1) * 64 + 1] = 200;  // ink 0 of node (1, 1, 1)
  // With a constant map the input colour has no influence and the noise alone picks the nodes.
  // Byte 0x10 puts the points at 208 and 336, nodes 0 and 1; byte 0x90 puts them at 272 and 400,
  // both node 1.
  std::vector<uint32_t> map(256, 200);
  const uint32_t* both[2] = {nodes.data(), nodes.data()};
  const uint32_t* none[2] = {nullptr, nullptr};
  const DvnLuts luts(both, map.data(), none, none);
  Input in(2, 3, 1);
  for (int l = 0; l < 2; ++l) {
    for (int32_t k = 0; k < 4; ++k) in.Set(l, k, 77, 77, 77);
  }
  std::mt19937 rng(4);
  const struct {
    int32_t first;
    int32_t sample;
    uint8_t value;
  } cases[] = {{0, 0, 100}, {0, 1, 100}, {1, 2, 200}, {1, 3, 200}};
  // Each case converts a single pixel. Starting at pixel 1 must still give the complemented noise,
  // so the noise follows the position in the band and not the number of pixels converted in the
  // call.
  for (const auto& c : cases) {
    BAND_BUFFER* band = NewBand(1, 8, false, rng);
    ASSERT_NE(band, nullptr);
    Input::Pointers p = in.Make();
    DvnMember(Role::kReplicate, 1)(luts.entries, nullptr, band, 0x10000000u, 3, 1, 2, &p.planes,
                                   p.attrs, 0, c.first, c.first + 1);
    EXPECT_EQ(ht::GetBandLine8(band, 0, 0)[c.sample], c.value) << c.first << " " << c.sample;
  }
}

// Records a member cannot read, a missing direct-ink table and a refused
// range make it write nothing and move nothing.
TEST_F(DvnRgbSep, UnreadableRecordsAndRefusedRangesWriteNothing) {
  const SharedFixture& fx = Shared();
  constexpr int kInks = 4;
  constexpr int32_t kWidth = 8;
  std::mt19937 rng(5);
  const Input in = MakeInput(Kind::kRamp, kWidth, rng);
  // A copy of a good record that lacks only its nodes, so nothing else can be the reason for the
  // refusal. The shared record stays intact.
  auto noNodes = std::make_unique<ht::dvn::SEP_LUT>(*fx.dvn->lut[1]);
  noNodes->packedValues = nullptr;
  struct Case {
    const char* what;
    int entry;  // entry replaced, -1 none
    const ht::dvn::SEP_LUT* with;
    Role role;
    bool direct;
    int32_t end;  // -1: one pixel past the band line
  };
  // Class 1's record is required even though this ramp input carries no attribute bytes: the
  // members check both classes before they convert anything.
  const Case cases[] = {
      {"entry 0 NULL", 0, nullptr, Role::kBlock, false, kWidth},
      {"entry 1 NULL", 1, nullptr, Role::kReplicate, false, kWidth},
      {"entry 0 without nodes", 0, noNodes.get(), Role::kHalve, false, kWidth},
      {"entry 1 without nodes", 1, noNodes.get(), Role::kBlock, false, kWidth},
      {"attribute member without direct inks", -1, nullptr, Role::kAttribute, false, kWidth},
      {"range past the line", -1, nullptr, Role::kBlock, false, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The list is copied for each case and one entry replaced, which leaves the shared list whole
    // and the remaining entries readable.
    const ht::dvn::SEP_LUT* entries[ht::dvn::kDvnAttributeClasses];
    std::copy(std::begin(fx.dvn->entries), std::end(fx.dvn->entries), entries);
    if (c.entry >= 0) entries[c.entry] = c.with;
    const int32_t scale = c.role == Role::kHalve ? 0x20001 : 2;
    BAND_BUFFER* band = NewBand(kInks, c.role == Role::kHalve ? kWidth / 2 : 2 * kWidth, false, rng);
    ASSERT_NE(band, nullptr);
    const RgbModelBand before = Snapshot(band);
    Input::Pointers p = in.Make();
    const Input::Pointers start = p;
    // Taken from the band's real line width, which need not equal the requested one. At scale 2 a
    // line of 16 samples gives end 9, which would need 18 samples.
    const int32_t end = c.end >= 0 ? c.end : ht::GetBandLineWidth(band) / 2 + 1;
    DvnMember(c.role, kInks)(entries, c.direct ? fx.luts.direct.data() : nullptr, band, 1, 3, 1,
                             scale, &p.planes, p.attrs, 0, 0, end);
    const RgbModelBand after = Snapshot(band);
    EXPECT_EQ(after.samples, before.samples);
    EXPECT_EQ(after.rangeFirst, before.rangeFirst);
    EXPECT_EQ(after.rangeEnd, before.rangeEnd);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(p.lines[i], start.lines[i]);
  }
}

// A sample size other than 1 or 2 converts every pixel as (0, 0, 0) and
// keeps the plane pointers still, while the attribute bytes are read.
TEST_F(DvnRgbSep, UnknownSampleSizeConvertsBlackAndKeepsThePlanes) {
  const SharedFixture& fx = Shared();
  constexpr int kInks = 4;
  constexpr int32_t kWidth = 10;
  std::mt19937 rng(6);
  Input in = MakeInput(Kind::kClassRuns, kWidth, rng);
  // Only the samples are zeroed. The attribute bytes stay, so both runs switch between the classes
  // at the same pixels.
  Input black = in;
  for (auto& l : black.line) std::fill(l.begin(), l.end(), 0);
  for (const Role role : {Role::kReplicate, Role::kBlock, Role::kHalve}) {
    SCOPED_TRACE(static_cast<int>(role));
    const int32_t scale = role == Role::kHalve ? 0x20001 : 2;
    const int32_t width = role == Role::kHalve ? kWidth / 2 : 2 * kWidth;
    BAND_BUFFER* odd = NewBand(kInks, width, true, rng);
    BAND_BUFFER* ref = NewBand(kInks, width, true, rng);
    ASSERT_NE(odd, nullptr);
    ASSERT_NE(ref, nullptr);
    // Both bands start with equal contents, so samples that neither call writes compare equal as
    // well.
    std::copy(odd->data, odd->data + 2 * kInks * odd->lineWidth, ref->data);
    std::copy(odd->attributeLines, odd->attributeLines + 2 * odd->lineWidth, ref->attributeLines);
    Input::Pointers p = in.Make();
    const Input::Pointers start = p;
    // The second 3 is the unknown sample size. The reference call below differs in its size of 1
    // and its zeroed samples, and uses the same seed so that the noise agrees.
    DvnMember(role, kInks)(fx.dvn->entries, nullptr, odd, 9, 3, 3, scale, &p.planes, p.attrs,
                           in.attributeStride, 0, kWidth);
    Input::Pointers q = black.Make();
    DvnMember(role, kInks)(fx.dvn->entries, nullptr, ref, 9, 3, 1, scale, &q.planes, q.attrs,
                           black.attributeStride, 0, kWidth);
    EXPECT_EQ(Snapshot(odd).samples, Snapshot(ref).samples);
    EXPECT_EQ(Snapshot(odd).attributes, Snapshot(ref).attributes);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(p.lines[i], start.lines[i]);
  }
}

// For 0..33 inks and the scale words of the selection, LookupKernelPair on
// the two tables gives the members (by pointer) or fails; the attribute pair
// at 0x20001 is the do-nothing kernel, which touches nothing.
TEST_F(DvnRgbSep, LookupFindsTheMembersOfBothTables) {
  const auto hasRow = [](int n) { return n == 1 || (n >= 4 && n <= 12) || n == 16; };
  for (int n = 0; n <= 33; ++n) {
    // 0x10000 is an even word and is looked up like 2, 4 and 8. 0x20001 is odd, but it selects the
    // halving column, so it is tested before the parity.
    for (const int32_t scale : {1, 2, 4, 8, 0x10000, 0x20001}) {
      SCOPED_TRACE(::testing::Message() << n << " inks, scale " << scale);
      DvnKernel pair[2] = {};
      DvnKernel attr[2] = {};
      const int32_t a = ht::LookupKernelPair(ht::dvn::RukDvnSepRgbTable, n, scale, pair);
      const int32_t b = ht::LookupKernelPair(ht::dvn::RukDvnSepRgbAttributeTable, n, scale, attr);
      if (!hasRow(n)) {
        EXPECT_EQ(a, 1);
        EXPECT_EQ(b, 1);
        continue;
      }
      ASSERT_EQ(a, 0);
      ASSERT_EQ(b, 0);
      if (scale == 0x20001) {
        EXPECT_EQ(pair[0], DvnMember(Role::kHalve, n));
        EXPECT_EQ(pair[1], DvnMember(Role::kHalve, n));
        EXPECT_EQ(attr[0], &ht::dvn::SkipSepKernel);
        EXPECT_EQ(attr[1], &ht::dvn::SkipSepKernel);
      } else {
        // The first kernel of the pair is the block member at each of these scales. The second is
        // the block member at scale 1 and the replicate member at the even ones.
        EXPECT_EQ(pair[0], DvnMember(Role::kBlock, n));
        EXPECT_EQ(pair[1], DvnMember(scale % 2 == 1 ? Role::kBlock : Role::kReplicate, n));
        EXPECT_EQ(attr[0], DvnMember(Role::kAttribute, n));
        EXPECT_EQ(attr[1], DvnMember(Role::kAttribute, n));
      }
    }
  }
  // The do-nothing kernel.
  std::mt19937 rng(7);
  const Input in = MakeInput(Kind::kRamp, 4, rng);
  BAND_BUFFER* band = NewBand(4, 2, false, rng);
  ASSERT_NE(band, nullptr);
  const RgbModelBand before = Snapshot(band);
  Input::Pointers p = in.Make();
  const Input::Pointers start = p;
  // Called with readable records and a range that is not empty, on a band of 4 / 2 = 2 samples, so
  // nothing in the arguments would make a halving member refuse.
  ht::dvn::SkipSepKernel(Shared().dvn->entries, nullptr, band, 1, 3, 1, 0x20001, &p.planes,
                         p.attrs, 0, 0, 4);
  EXPECT_EQ(Snapshot(band).samples, before.samples);
  EXPECT_EQ(Snapshot(band).rangeFirst, before.rangeFirst);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(p.lines[i], start.lines[i]);
}

}  // namespace
}  // namespace vorn::testing
