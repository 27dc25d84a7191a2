// Selection of the separation kernels over sentinel tables (one distinct
// kernel per table and column), the shared pair lookups, the record's
// format words and LUTs, and the rows and paired-pixel cells of the
// built-in tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "halftone/engine/plane_convert.h"
#include "halftone/ruk/job/sep_kernel.h"
#include "tests/ruk/engine_host.h"
#include "tests/ruk/sep_kernel_fixture.h"

namespace vorn::testing {
namespace {

using namespace vorn::ht;

// A kernel that only tells which one it is.
template <int Id>
uint32_t Sentinel(const SEP_LUT_BLOCK*, const void*, BAND_BUFFER*, uint32_t, int32_t, int32_t,
                  int32_t, const uint8_t***, const uint8_t**, int32_t, int32_t, int32_t) {
  // The parameters are unnamed and unread, so a call with null pointers and zeros is enough to
  // learn the Id. KernelId depends on this.
  return Id;
}

// The counts stand in table order, since BuiltInRowsAndPairedPixelCells compares them as a
// sequence with the rows it reads. A row added to a built-in table has to be added here at the
// same position.
const std::vector<int32_t> kRgbRows = {1, 4, 5, 6, 7, 8, 9, 10, 11, 12, 16};
// There is no 16-ink row here. The 1-ink row does exist, but its cells are null, so a search finds
// the count and the selection still fails.
const std::vector<int32_t> kRgbThresholdRows = {1, 4, 5, 6, 7, 8, 9, 10, 11, 12};
const std::vector<int32_t> kRgbExtraInkRows = {1, 4, 5, 6, 7, 8, 9, 10, 11, 12};
// CMYK rows start at 4 inks, and the 16-ink row belongs to the two tables without blank or
// threshold handling. The other six CMYK tables use kCmykRows, which ends at 12.
const std::vector<int32_t> kCmyk16Rows = {4, 5, 6, 7, 8, 9, 10, 11, 12, 16};
const std::vector<int32_t> kCmykRows = {4, 5, 6, 7, 8, 9, 10, 11, 12};

// Rows of the counts with cells a, b, c, ended by the -1 row. With
// emptyOne the 1-ink row has no kernels.
std::vector<KERNEL_ROW> Rows(const std::vector<int32_t>& counts, SEP_KERNEL a, SEP_KERNEL b,
                             SEP_KERNEL c, bool emptyOne = false) {
  std::vector<KERNEL_ROW> rows;
  for (const int32_t n : counts) {
    if (emptyOne && n == 1) {
      // The row is kept with null cells instead of being left out, so that "row found, kernel
      // empty" is tested apart from "row not found".
      rows.push_back({1, nullptr, nullptr, nullptr});
    } else {
      rows.push_back({n, a, b, c});
    }
  }
  // Searches stop at count -1 and are given no length, so without this row they would run past the
  // end of the vector.
  rows.push_back({-1, nullptr, nullptr, nullptr});
  return rows;
}

// The built-in tables' shape with a sentinel in every kernel cell: table t
// has replicate 10t + 1, block 10t + 2, halve 10t + 3; attribute tables
// 10t + 4 in A and B.
struct SentinelTables {
  // The table number t is the position in this list, counted from 0: rgb is 0, rgbThr is 1 and
  // cmykBlankThrAttr is 12. An Id therefore names both table and column; 62 is the block cell of
  // table 6, cmykThr.
  std::vector<KERNEL_ROW> rgb = Rows(kRgbRows, Sentinel<1>, Sentinel<2>, Sentinel<3>);
  std::vector<KERNEL_ROW> rgbThr =
      Rows(kRgbThresholdRows, Sentinel<11>, Sentinel<12>, Sentinel<13>, true);
  // A and B hold the same Id, so an attribute pair reads {24, 24} at scales 1, 2, 4 and 8 alike. C
  // is the skip kernel, which KernelId reports as -1.
  std::vector<KERNEL_ROW> rgbAttr = Rows(kRgbRows, Sentinel<24>, Sentinel<24>, SkipSepKernel);
  std::vector<KERNEL_ROW> rgbThrAttr =
      Rows(kRgbThresholdRows, Sentinel<34>, Sentinel<34>, SkipSepKernel, true);
  std::vector<KERNEL_ROW> rgbExtra =
      Rows(kRgbExtraInkRows, Sentinel<41>, Sentinel<42>, SkipSepKernel);
  std::vector<KERNEL_ROW> cmyk = Rows(kCmyk16Rows, Sentinel<51>, Sentinel<52>, Sentinel<53>);
  std::vector<KERNEL_ROW> cmykThr = Rows(kCmykRows, Sentinel<61>, Sentinel<62>, Sentinel<63>);
  std::vector<KERNEL_ROW> cmykBlank = Rows(kCmykRows, Sentinel<71>, Sentinel<72>, SkipSepKernel);
  std::vector<KERNEL_ROW> cmykBlankThr = Rows(kCmykRows, Sentinel<81>, Sentinel<82>, SkipSepKernel);
  std::vector<KERNEL_ROW> cmykAttr = Rows(kCmyk16Rows, Sentinel<94>, Sentinel<94>, SkipSepKernel);
  std::vector<KERNEL_ROW> cmykThrAttr =
      Rows(kCmykRows, Sentinel<104>, Sentinel<104>, SkipSepKernel);
  std::vector<KERNEL_ROW> cmykBlankAttr =
      Rows(kCmykRows, Sentinel<114>, Sentinel<114>, SkipSepKernel);
  std::vector<KERNEL_ROW> cmykBlankThrAttr =
      Rows(kCmykRows, Sentinel<124>, Sentinel<124>, SkipSepKernel);

  // The initialisers are positional and alike in type, so two swapped entries would still compile;
  // keep the order of the members of SEP_KERNEL_TABLES. The pointers lead into this object's
  // vectors and go stale when one of them is replaced, so take a new set after such a change.
  SEP_KERNEL_TABLES Tables() const {
    return {rgb.data(),
            rgbThr.data(),
            rgbAttr.data(),
            rgbThrAttr.data(),
            rgbExtra.data(),
            cmyk.data(),
            cmykThr.data(),
            cmykBlank.data(),
            cmykBlankThr.data(),
            cmykAttr.data(),
            cmykThrAttr.data(),
            cmykBlankAttr.data(),
            cmykBlankThrAttr.data()};
  }
};

// An ink set of the codes, made here: the selection reads only its ink list.
struct TestInkSet {
  RUK_INK_LIST list{};
  RUK_INK_SET set{};
  // Codes keep their order in the list, because the position of code 16 is what the extra-ink test
  // expects back as the index.
  explicit TestInkSet(std::initializer_list<int32_t> codes) {
    list.count = static_cast<int32_t>(codes.size());
    int i = 0;
    for (const int32_t c : codes) list.codes[i++] = c;
    set.inkList = &list;
    set.planeList = &list;
  }
  // count inks with codes 1, 2, ... (none of them 16).
  static TestInkSet OfCount(int32_t count) {
    TestInkSet s({});
    s.list.count = count;
    // A count of 6 gives the codes 1 to 6; a count of 16 ends with code 16 at index 15.
    for (int32_t i = 0; i < count; ++i) s.list.codes[i] = i + 1;
    return s;
  }
};

// Turns a kernel pointer into a number that can be compared and printed: 0 for an empty cell, -1
// for the skip kernel, otherwise the sentinel's Id.
int KernelId(SEP_KERNEL k) {
  if (k == nullptr) return 0;
  // This test has to come before the call. SkipSepKernel returns 0 when called, which could not be
  // told from an empty cell.
  if (k == SkipSepKernel) return -1;
  // The null arguments suit sentinels, which read none of them. Do not pass a real conversion
  // kernel to this function.
  return static_cast<int>(k(nullptr, nullptr, nullptr, 0, 0, 0, 0, nullptr, nullptr, 0, 0, 0));
}

// Expected Ids in slot order: `two` is slot 0 and `one` is slot 1. Up to 0x10000, slot 0 takes
// cell B, and slot 1 takes B for an odd scale word and A for an even one. Above that, both take C.
struct Pair {
  int two, one;
  bool operator==(const Pair&) const = default;
};
Pair IdsOf(const SEP_KERNEL* pair) { return {KernelId(pair[0]), KernelId(pair[1])}; }
// Lets a failed EXPECT_EQ print both Ids instead of the raw bytes of the struct.
std::ostream& operator<<(std::ostream& os, const Pair& p) {
  return os << "(" << p.two << ", " << p.one << ")";
}

// Runs the selection against a pool, a set-up and an image that each test gets afresh. Tests
// change setup_ and then call Select; the selection may itself write to setup_, so what one call
// changed is still there for the next call of the same test.
class RukSepSelect : public RukPoolTest {
 protected:
  void SetUp() override {
    // The base set-up has to run first, as Select passes pool_ on.
    RukPoolTest::SetUp();
    InitExtraInkParams(&setup_.extraInk);
    for (auto& levels : setup_.thresholdLevel) {
      // -1 lies outside 1..255, so a test starts with no active threshold and turns one on by
      // writing a single level.
      for (int32_t& level : levels) level = -1;
    }
  }
  SEP_KERNEL_SET* Select(int32_t kind, const TestInkSet& inks, int32_t scale) {
    // Tables() is called for each selection, so a test may replace one of the sentinel vectors
    // between two calls.
    return SelectSepKernels(kind, &image_, &setup_, scale, &inks.set, pool_, sentinels_.Tables());
  }

  SentinelTables sentinels_;
  // RecordCarriesTheFormatWordsAndLuts expects these numbers back as pixel stride 3, sample size
  // 2, attribute stride 4 and width 640. Change both together.
  RUK_IMAGE image_{3, 2, 3, 4, 640};
  RUK_JOB_SETUP setup_{};
};

TEST_F(RukSepSelect, PlainRgbPairsByScale) {
  // Six inks at scale 2 give {2, 1}: block in slot 0, replicate in slot 1. Scale 1 is odd, so
  // block fills both slots. 0x20001 takes the halve cell twice, and the attribute table has the
  // skip kernel there, hence {-1, -1}.
  const struct {
    int32_t inks, scale;
    Pair main, attribute;
  } cases[] = {
      {16, 1, {2, 2}, {24, 24}},       {6, 2, {2, 1}, {24, 24}}, {6, 4, {2, 1}, {24, 24}},
      {6, 8, {2, 1}, {24, 24}},        {1, 1, {2, 2}, {24, 24}}, {6, 0x20001, {3, 3}, {-1, -1}},
      {12, 0x20001, {3, 3}, {-1, -1}},
  };
  for (const auto& c : cases) {
    const TestInkSet inks = TestInkSet::OfCount(c.inks);
    const SEP_KERNEL_SET* set = Select(kInputKindRgb, inks, c.scale);
    ASSERT_NE(set, nullptr) << c.inks << " inks, scale " << c.scale;
    EXPECT_EQ(IdsOf(set->mainPair), c.main) << c.inks << " inks, scale " << c.scale;
    EXPECT_EQ(IdsOf(set->attributePair), c.attribute) << c.inks << " inks, scale " << c.scale;
    // Outside the extra-ink mode this pair has to stay empty.
    EXPECT_EQ(IdsOf(set->extraInkPair), (Pair{0, 0}));
  }
}

TEST_F(RukSepSelect, ThresholdLevelsInOneTo255SelectTheThresholdTables) {
  const TestInkSet six = TestInkSet::OfCount(6);
  for (const int32_t level : {0, 256, -1, -300}) {
    // The level is set for ink 15 while the job has six inks. The levels 1 and 255 below still
    // switch tables from this position, so the check is not limited to the inks of the job.
    setup_.thresholdLevel[1][15] = level;
    const SEP_KERNEL_SET* set = Select(kInputKindRgb, six, 2);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(IdsOf(set->mainPair), (Pair{2, 1})) << "level " << level << " does not count";
  }
  // The two ends of the active range. At scale 2 the pair moves from {2, 1} to {12, 11}, the same
  // columns one table further on.
  for (const int32_t level : {1, 255}) {
    setup_.thresholdLevel[1][15] = level;
    const SEP_KERNEL_SET* set = Select(kInputKindRgb, six, 2);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(IdsOf(set->mainPair), (Pair{12, 11})) << "level " << level;
    EXPECT_EQ(IdsOf(set->attributePair), (Pair{34, 34}));
    const SEP_KERNEL_SET* halve = Select(kInputKindRgb, six, 0x20001);
    ASSERT_NE(halve, nullptr);
    EXPECT_EQ(IdsOf(halve->mainPair), (Pair{13, 13}));
    EXPECT_EQ(IdsOf(halve->attributePair), (Pair{-1, -1}));
  }
  setup_.thresholdLevel[0][0] = 255;
  // The plain RGB table has kernels for one ink, so a null result shows that the threshold table
  // was searched and that the selection did not fall back to the plain one.
  EXPECT_EQ(Select(kInputKindRgb, TestInkSet::OfCount(1), 1), nullptr)
      << "the 1-ink threshold row has no kernels";
}

TEST_F(RukSepSelect, ExtraInkModeNeedsTheInkOfCode16) {
  // Output 0 turns the extra-ink mode on in this test.
  setup_.extraInk.output = 0;
  // Non-zero values at index 5, where the second ink list has code 16, so that their reset to 0
  // can be seen.
  setup_.extraInk.reduction_rate[5] = 4096;
  setup_.extraInk.reduction_w_min[5] = 0x1000;
  // Six inks, a count for which the extra-ink table has a row, so the failure comes from the
  // missing code 16 and not from the row search.
  const TestInkSet without({1, 2, 3, 0, 4, 5});
  EXPECT_EQ(Select(kInputKindRgb, without, 2), nullptr);
  EXPECT_EQ(setup_.extraInk.extraInkIndex, -1);

  // Code 16 is the sixth entry. The entry with code 0 before it counts as well, which makes the
  // index 5 and not 4.
  const TestInkSet with({1, 2, 3, 0, 4, 16});
  const SEP_KERNEL_SET* set = Select(kInputKindRgb, with, 2);
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(IdsOf(set->extraInkPair), (Pair{42, 41}));
  // The extra-ink pair takes the place of the main pair, which stays empty, while the attribute
  // pair still comes from the plain RGB attribute table.
  EXPECT_EQ(IdsOf(set->mainPair), (Pair{0, 0}));
  EXPECT_EQ(IdsOf(set->attributePair), (Pair{24, 24}));
  EXPECT_EQ(setup_.extraInk.extraInkIndex, 5);
  EXPECT_EQ(setup_.extraInk.reduction_rate[5], 0);
  EXPECT_EQ(setup_.extraInk.reduction_w_min[5], 0);
  EXPECT_EQ(set->extraInk.extraInkIndex, 5) << "the record copies the set-up after the change";
  EXPECT_EQ(set->extraInk.output, 0);

  // Without an attribute row the selection fails after changing the set-up.
  sentinels_.rgbAttr = Rows({1, 4, 5, 7}, Sentinel<24>, Sentinel<24>, SkipSepKernel);
  // Puts back the values that the successful call changed; otherwise the checks below would pass
  // on its leftovers.
  setup_.extraInk.extraInkIndex = -1;
  setup_.extraInk.reduction_rate[5] = 4096;
  setup_.extraInk.reduction_w_min[5] = 0x1000;
  // The replaced table has rows for 1, 4, 5 and 7 inks. The extra-ink row for six is still there,
  // so the attribute search is the one that fails.
  EXPECT_EQ(Select(kInputKindRgb, with, 2), nullptr);
  EXPECT_EQ(setup_.extraInk.extraInkIndex, 5);
  EXPECT_EQ(setup_.extraInk.reduction_rate[5], 0);
  EXPECT_EQ(setup_.extraInk.reduction_w_min[5], 0);

  setup_.extraInk.output = 0;
  // This list does contain code 16, at index 15, so it is the row search that fails: the extra-ink
  // table ends at 12 inks.
  EXPECT_EQ(Select(kInputKindRgb, TestInkSet::OfCount(16), 1), nullptr) << "no 16-ink row";
}

TEST_F(RukSepSelect, CmykVariants) {
  const TestInkSet eight = TestInkSet::OfCount(8);
  // Blank mode and an active level choose among four table families. With blank 1 and level 7 the
  // main table is number 8 and the attribute table number 12; scale 1 then reads the block cell
  // twice, giving {82, 82} and {124, 124}.
  const struct {
    int32_t blank, level, scale;
    Pair main, attribute;
  } cases[] = {
      {0, -1, 1, {52, 52}, {94, 94}},       {0, -1, 2, {52, 51}, {94, 94}},
      {0, -1, 0x20001, {53, 53}, {-1, -1}}, {0, 7, 2, {62, 61}, {104, 104}},
      {1, -1, 2, {72, 71}, {114, 114}},     {1, 7, 1, {82, 82}, {124, 124}},
      {1, -1, 0x20001, {-1, -1}, {-1, -1}},  // selected; job start refuses blank pairs
  };
  for (const auto& c : cases) {
    setup_.blankMode = c.blank;
    setup_.thresholdLevel[0][3] = c.level;
    const SEP_KERNEL_SET* set = Select(kInputKindCmyk, eight, c.scale);
    ASSERT_NE(set, nullptr) << c.blank << " " << c.level << " " << c.scale;
    EXPECT_EQ(IdsOf(set->mainPair), c.main) << c.blank << " " << c.level << " " << c.scale;
    EXPECT_EQ(IdsOf(set->attributePair), c.attribute);
  }
  setup_.blankMode = 0;
  setup_.thresholdLevel[0][3] = -1;
  // 16 inks pass with blank mode 0 and fail below with blank mode 1, as the blank tables end at
  // 12.
  EXPECT_NE(Select(kInputKindCmyk, TestInkSet::OfCount(16), 1), nullptr);
  EXPECT_EQ(Select(kInputKindCmyk, TestInkSet::OfCount(1), 1), nullptr);
  setup_.blankMode = 1;
  EXPECT_EQ(Select(kInputKindCmyk, TestInkSet::OfCount(16), 1), nullptr);
}

TEST_F(RukSepSelect, InkCountsWithoutRowsFail) {
  // The counts up to 16 that neither the RGB nor the CMYK tables list. One ink is left out here
  // because it has an RGB row.
  for (const int32_t n : {2, 3, 13, 14, 15}) {
    for (const int32_t kind : {kInputKindRgb, kInputKindCmyk}) {
      EXPECT_EQ(Select(kind, TestInkSet::OfCount(n), 1), nullptr) << n << " inks, kind " << kind;
    }
  }
  EXPECT_EQ(Select(kInputKindRgb, TestInkSet::OfCount(0), 1), nullptr);
  EXPECT_EQ(Select(17, TestInkSet::OfCount(6), 1), nullptr) << "another input kind";
  EXPECT_EQ(
      SelectSepKernels(kInputKindRgb, &image_, &setup_, 1, nullptr, pool_, sentinels_.Tables()),
      nullptr);
  // Six inks at scale 1 have rows in both tables needed, so the null result comes from the failed
  // allocation. This stands last so that the earlier checks run with a working pool.
  host_.FailAllocation(1);
  EXPECT_EQ(Select(kInputKindRgb, TestInkSet::OfCount(6), 1), nullptr) << "pool exhausted";
}

TEST_F(RukSepSelect, RecordCarriesTheFormatWordsAndLuts) {
  setup_.edgeFixMode = 3;
  SEP_KERNEL_SET* set = Select(kInputKindRgb, TestInkSet::OfCount(4), 2);
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->luts.pixelStride, 3);
  EXPECT_EQ(set->luts.sampleSize, 2);
  EXPECT_EQ(set->luts.attributeStride, 4);
  EXPECT_EQ(set->luts.width, 640);
  EXPECT_EQ(set->luts.scale, 2);
  EXPECT_EQ(GetEdgeFixMode(set), 3);
  EXPECT_EQ(GetKernelPixelStride(set), 3);
  EXPECT_EQ(GetEdgeFixMode(nullptr), 0);
  EXPECT_EQ(GetKernelPixelStride(nullptr), 0);
  // Selection leaves the LUT pointers empty; SetSepKernelLuts has to fill them afterwards.
  EXPECT_EQ(set->luts.lutClass0, nullptr);

  SEP_LUT lut0{}, lut1{};
  // Only the address matters: the record is expected to hold this pointer, and the test never
  // reads a table through it.
  const int direct = 0;
  EXPECT_EQ(SetSepKernelLuts(set, nullptr, &lut1, &direct), 1) << "class 0 is needed";
  // The refused call was given a class 1 LUT, yet the record still has none. A failure must not
  // leave it half set.
  EXPECT_EQ(set->luts.lutClass1, nullptr);
  ASSERT_EQ(SetSepKernelLuts(set, &lut0, nullptr, nullptr), 0);
  EXPECT_EQ(set->luts.lutClass0, &lut0);
  EXPECT_EQ(set->luts.lutClass1, &lut0) << "class 1 falls back to class 0";
  ASSERT_EQ(SetSepKernelLuts(set, &lut0, &lut1, &direct), 0);
  EXPECT_EQ(set->luts.lutClass1, &lut1);
  EXPECT_EQ(set->luts.directInkTable, &direct);
  EXPECT_EQ(SetSepKernelLuts(nullptr, &lut0, &lut1, &direct), 1);
  EXPECT_EQ(AttachSepKernelLuts(set, nullptr, kInputKindRgb), 1) << "no halftone set-up";
}

TEST(RukKernelLookup, SharedPairLookups) {
  // Each row covers one case: a repeated count whose first row lacks C, a row without A, an end
  // row that does hold kernels, and a row behind the end.
  const KERNEL_ROW table[] = {{4, Sentinel<1>, Sentinel<2>, nullptr},
                              {4, Sentinel<7>, Sentinel<8>, Sentinel<9>},
                              {6, nullptr, Sentinel<5>, Sentinel<6>},
                              {-1, Sentinel<3>, Sentinel<3>, Sentinel<3>},
                              {9, Sentinel<4>, Sentinel<4>, Sentinel<4>}};
  // Filled beforehand so that a failed lookup is seen to clear both slots instead of leaving them
  // as they were.
  SEP_KERNEL pair[2] = {Sentinel<99>, Sentinel<99>};
  EXPECT_EQ(LookupKernelPair(table, 4, 2, pair), 0);
  EXPECT_EQ(IdsOf(pair), (Pair{2, 1})) << "the first row of the count";
  // The second row for 4 inks has a C cell, but the search settles on the first row of the count
  // and does not go on when its cell is empty.
  EXPECT_EQ(LookupKernelPair(table, 4, 0x20001, pair), 1) << "its C cell is empty";
  EXPECT_EQ(IdsOf(pair), (Pair{0, 0}));
  // An odd scale reads B for both slots, so the empty A cell does no harm here; scale 2 below
  // needs A and fails.
  EXPECT_EQ(LookupKernelPair(table, 6, 1, pair), 0);
  EXPECT_EQ(IdsOf(pair), (Pair{5, 5}));
  EXPECT_EQ(LookupKernelPair(table, 6, 2, pair), 1) << "A is empty";
  EXPECT_EQ(LookupKernelPair(table, 6, -3, pair), 0) << "odd, compared as signed";
  // Row 6 has a C cell, so a result of 0 here would mean that 0x10000 had been taken as a halving
  // scale.
  EXPECT_EQ(LookupKernelPair(table, 6, 0x10000, pair), 1) << "0x10000 is even, not halved";
  EXPECT_EQ(LookupKernelPair(table, 9, 1, pair), 1) << "rows after the end row are not read";
  // The end row holds kernels here, so this fails only if -1 is treated as the end and not as a
  // count to match.
  EXPECT_EQ(LookupKernelPair(table, -1, 1, pair), 1);
  EXPECT_EQ(LookupKernelPair(static_cast<const KERNEL_ROW*>(nullptr), 4, 1, pair), 1);

  // The grey module's three cells, grey kernels.
  const KernelCellsOf<GREY_KERNEL> grey{ConvertRgbToGreyLines, GreyTwoLineKernel, nullptr};
  GREY_KERNEL greyPair[2];
  // The cells stand in the order A, B, C, so scale 2 gives B in slot 0 and A in slot 1, the same
  // rule as for the separation rows.
  EXPECT_EQ(SelectKernelPair(greyPair, grey, 2), 0);
  EXPECT_EQ(greyPair[0], GreyTwoLineKernel);
  EXPECT_EQ(greyPair[1], ConvertRgbToGreyLines);
  EXPECT_EQ(SelectKernelPair(greyPair, grey, 1), 0);
  EXPECT_EQ(greyPair[1], GreyTwoLineKernel);
  EXPECT_EQ(SelectKernelPair(greyPair, grey, 0x20001), 1);
  EXPECT_EQ(greyPair[0], nullptr);

  // The plane-copy tables: kernel up to 0x10000, halveKernel above.
  const KeyedKernelRowOf<PLANE_COPY_KERNEL> copy[] = {
      {6, CopyInkPlanes, nullptr}, {8, nullptr, CopyInkPlanes}, {-1, nullptr, nullptr}};
  // Starts non-null so that the failed lookup below can be seen to clear it.
  PLANE_COPY_KERNEL k = CopyInkPlanes;
  EXPECT_EQ(SelectKernelByKey(&k, copy, 6, 0x10000), 0);
  EXPECT_EQ(k, CopyInkPlanes);
  // One above the limit selects halveKernel, which is empty for key 6. Key 8 has the opposite
  // cells and succeeds at 0x20001.
  EXPECT_EQ(SelectKernelByKey(&k, copy, 6, 0x10001), 1);
  EXPECT_EQ(k, nullptr);
  EXPECT_EQ(SelectKernelByKey(&k, copy, 8, 0x20001), 0);
  EXPECT_EQ(SelectKernelByKey(&k, copy, 7, 1), 1);
}

// The built-in tables: their rows in order and where SkipSepKernel stands.
TEST(RukSepTables, BuiltInRowsAndPairedPixelCells) {
  const struct {
    const char* name;
    const KERNEL_ROW* table;
    // `skipC` marks tables whose C column is the skip kernel, and `emptyOne` those whose 1-ink row
    // has three null cells.
    std::vector<int32_t> rows;
    bool skipC;
    bool emptyOne;
  } tables[] = {
      {"RukSepRgbTable", RukSepRgbTable, kRgbRows, false, false},
      {"RukSepRgbThresholdTable", RukSepRgbThresholdTable, kRgbThresholdRows, false, true},
      {"RukSepRgbAttributeTable", RukSepRgbAttributeTable, kRgbRows, true, false},
      {"RukSepRgbThresholdAttributeTable", RukSepRgbThresholdAttributeTable, kRgbThresholdRows,
       true, true},
      {"RukSepRgbExtraInkTable", RukSepRgbExtraInkTable, kRgbExtraInkRows, true, false},
      {"RukSepCmykTable", RukSepCmykTable, kCmyk16Rows, false, false},
      {"RukSepCmykThresholdTable", RukSepCmykThresholdTable, kCmykRows, false, false},
      {"RukSepCmykBlankTable", RukSepCmykBlankTable, kCmykRows, true, false},
      {"RukSepCmykBlankThresholdTable", RukSepCmykBlankThresholdTable, kCmykRows, true, false},
      {"RukSepCmykAttributeTable", RukSepCmykAttributeTable, kCmyk16Rows, true, false},
      {"RukSepCmykThresholdAttributeTable", RukSepCmykThresholdAttributeTable, kCmykRows, true,
       false},
      {"RukSepCmykBlankAttributeTable", RukSepCmykBlankAttributeTable, kCmykRows, true, false},
      {"RukSepCmykBlankThresholdAttributeTable", RukSepCmykBlankThresholdAttributeTable, kCmykRows,
       true, false},
  };
  for (const auto& t : tables) {
    std::vector<int32_t> rows;
    // Declared outside the loop because the end row it stops at is checked afterwards.
    const KERNEL_ROW* row = t.table;
    for (; row->inkCount != -1; ++row) {
      rows.push_back(row->inkCount);
      const bool empty = t.emptyOne && row->inkCount == 1;
      if (empty) {
        EXPECT_EQ(row->kernelA, nullptr) << t.name;
        EXPECT_EQ(row->kernelB, nullptr) << t.name;
        EXPECT_EQ(row->kernelC, nullptr) << t.name;
      } else if (t.skipC) {
        EXPECT_EQ(row->kernelC, SkipSepKernel) << t.name << " row " << row->inkCount;
      } else {
        EXPECT_NE(row->kernelC, SkipSepKernel) << t.name << " row " << row->inkCount;
      }
      // The skip kernel may stand in column C alone; in A or B it would leave pixels of an
      // ordinary scale unwritten.
      EXPECT_NE(row->kernelA, SkipSepKernel) << t.name;
      EXPECT_NE(row->kernelB, SkipSepKernel) << t.name;
    }
    EXPECT_EQ(rows, t.rows) << t.name;
    EXPECT_EQ(row->kernelA, nullptr) << t.name << ": the end row";
    EXPECT_EQ(row->kernelB, nullptr) << t.name;
    EXPECT_EQ(row->kernelC, nullptr) << t.name;
  }
  // Spot checks on the positional list of tables: the first, the fifth and the last member. An
  // entry left out or added between them would shift a later one.
  const SEP_KERNEL_TABLES& b = kRukSepKernelTables;
  EXPECT_EQ(b.rgb, RukSepRgbTable);
  EXPECT_EQ(b.rgbExtraInk, RukSepRgbExtraInkTable);
  EXPECT_EQ(b.cmykBlankThresholdAttribute, RukSepCmykBlankThresholdAttributeTable);
}

// With the built tables every plain RGB job passes the selection, which
// always looks up the attribute pair too.
TEST_F(RukSepSelect, BuiltTablesSelectEveryPlainRgbJob) {
  for (const int32_t n : kRgbRows) {
    for (const int32_t scale : {1, 2, 4, 8, 0x20001}) {
      const TestInkSet inks = TestInkSet::OfCount(n);
      // No tables are passed, so the default argument supplies the built-in ones; the sentinels
      // play no part in this test.
      const SEP_KERNEL_SET* set =
          SelectSepKernels(kInputKindRgb, &image_, &setup_, scale, &inks.set, pool_);
      ASSERT_NE(set, nullptr) << n << " inks, scale " << scale;
      EXPECT_NE(set->mainPair[0], nullptr);
      EXPECT_NE(set->mainPair[1], nullptr);
      EXPECT_NE(set->attributePair[0], nullptr);
      // The comparison works both ways: the skip kernel has to be there at 0x20001 and must not
      // appear at the other scales.
      EXPECT_EQ(set->attributePair[0] == SkipSepKernel, scale == 0x20001) << n << " " << scale;
    }
  }
}

// With the built tables every CMYK job without an active threshold passes
// the selection: 4..12 and 16 inks plain, 4..12 blank.
TEST_F(RukSepSelect, BuiltTablesSelectEveryCmykJobWithoutThreshold) {
  for (const int32_t blank : {0, 1}) {
    for (const int32_t n : kCmyk16Rows) {
      for (const int32_t scale : {1, 2, 4, 8, 0x20001}) {
        setup_.blankMode = blank;
        const TestInkSet inks = TestInkSet::OfCount(n);
        const SEP_KERNEL_SET* set =
            SelectSepKernels(kInputKindCmyk, &image_, &setup_, scale, &inks.set, pool_);
        if (blank == 1 && n == 16) {
          EXPECT_EQ(set, nullptr) << "no 16-ink blank row";
          continue;
        }
        ASSERT_NE(set, nullptr) << blank << " " << n << " inks, scale " << scale;
        for (int slot = 0; slot < 2; ++slot) {
          EXPECT_NE(set->mainPair[slot], nullptr);
          EXPECT_NE(set->attributePair[slot], nullptr);
          // The main pair is skipped when blank mode and halving meet, as the blank tables have no
          // halve kernel. The attribute pair is skipped for halving in either blank mode.
          EXPECT_EQ(set->mainPair[slot] == SkipSepKernel, blank == 1 && scale == 0x20001);
          EXPECT_EQ(set->attributePair[slot] == SkipSepKernel, scale == 0x20001);
        }
      }
    }
  }
}

// A CMYK job with an active threshold and blank setting 0 takes the
// threshold members for 4..12 inks (the halve member too; the attribute
// pair of the paired-pixel word is the skip cell); 16 inks find no row.
TEST_F(RukSepSelect, BuiltTablesSelectCmykThresholdJobs) {
  // Both ends of the active range, in both classes. The last case uses ink 15, beyond the 4 to 12
  // inks of the jobs below.
  const struct {
    int32_t klass, ink, level;
  } levels[] = {{0, 0, 1}, {1, 2, 255}, {0, 15, 7}};
  for (const auto& l : levels) {
    for (auto& row : setup_.thresholdLevel) {
      // Clears the level of the previous case, so that a single active level decides each
      // selection.
      for (int32_t& level : row) level = 0;
    }
    setup_.thresholdLevel[l.klass][l.ink] = l.level;
    setup_.blankMode = 0;
    for (const int32_t n : kCmykRows) {
      const TestInkSet inks = TestInkSet::OfCount(n);
      // Expected cells by scale: 1 reads B twice, 4 reads B and then A, and 0x20001 reads C twice.
      const struct {
        int32_t scale;
        SEP_KERNEL two, one;
      } scales[] = {{1, KernelOfRow(RukSepCmykThresholdTable, n, &KERNEL_ROW::kernelB),
                     KernelOfRow(RukSepCmykThresholdTable, n, &KERNEL_ROW::kernelB)},
                    {4, KernelOfRow(RukSepCmykThresholdTable, n, &KERNEL_ROW::kernelB),
                     KernelOfRow(RukSepCmykThresholdTable, n, &KERNEL_ROW::kernelA)},
                    {0x20001, KernelOfRow(RukSepCmykThresholdTable, n, &KERNEL_ROW::kernelC),
                     KernelOfRow(RukSepCmykThresholdTable, n, &KERNEL_ROW::kernelC)}};
      for (const auto& sc : scales) {
        const SEP_KERNEL_SET* set =
            SelectSepKernels(kInputKindCmyk, &image_, &setup_, sc.scale, &inks.set, pool_);
        ASSERT_NE(set, nullptr) << n << " inks, scale " << sc.scale;
        EXPECT_EQ(set->mainPair[0], sc.two);
        EXPECT_EQ(set->mainPair[1], sc.one);
        EXPECT_NE(set->mainPair[0], SkipSepKernel);
        // Slot 0 is filled from B, but the expected kernel is read from A, so this also requires
        // the two attribute cells of a row to be the same kernel.
        const SEP_KERNEL attribute =
            KernelOfRow(RukSepCmykThresholdAttributeTable, n, &KERNEL_ROW::kernelA);
        EXPECT_EQ(set->attributePair[0], sc.scale == 0x20001 ? SkipSepKernel : attribute);
      }
    }
    const TestInkSet sixteen = TestInkSet::OfCount(16);
    EXPECT_EQ(SelectSepKernels(kInputKindCmyk, &image_, &setup_, 1, &sixteen.set, pool_), nullptr)
        << "no 16-ink threshold row";
  }
}

// Every first-generation CMYK selection with the built tables, as a
// decision over the eight CMYK tables: the blank setting picks the blank
// families, a threshold level in 1..255 the threshold ones (256, which
// RUK_SetValue refuses, is written into the set-up here and counts as no
// threshold). Where the family has a row for the ink count, both pairs are
// the cells of its two tables for the scale word; otherwise nothing is
// selected (job start then fails with 20206). The blank families' pairs
// for 0x20001 are SkipSepKernel (job start refuses them with 20218).
TEST_F(RukSepSelect, BuiltTablesDecideEveryCmykSelection) {
  // The order of the entries matters, as the test indexes them by 2 * blank + active.
  const struct {
    int32_t blank;
    bool thresholds;
    const KERNEL_ROW* main;
    const KERNEL_ROW* attribute;
    std::vector<int32_t> rows;  // of the counts 3, 4, 12, 13, 16
  } families[] = {
      {0, false, RukSepCmykTable, RukSepCmykAttributeTable, {4, 12, 16}},
      {0, true, RukSepCmykThresholdTable, RukSepCmykThresholdAttributeTable, {4, 12}},
      {1, false, RukSepCmykBlankTable, RukSepCmykBlankAttributeTable, {4, 12}},
      {1, true, RukSepCmykBlankThresholdTable, RukSepCmykBlankThresholdAttributeTable, {4, 12}},
  };
  const struct {
    const char* name;
    int32_t klass, ink, level;
    bool active;
  } levels[] = {{"all 0", 0, 0, 0, false},
                {"one at 1", 0, 0, 1, true},
                {"one at 255", 1, 2, 255, true},
                {"one at 256", 1, 0, 256, false}};
  for (const int32_t blank : {0, 1}) {
    for (const auto& l : levels) {
      for (auto& row : setup_.thresholdLevel) {
        for (int32_t& level : row) level = 0;
      }
      setup_.thresholdLevel[l.klass][l.ink] = l.level;
      setup_.blankMode = blank;
      // Blank 1 with a level of 255 gives index 3, the blank threshold family. Blank 1 with 256
      // gives index 2, since that level does not count as active.
      const auto& family = families[2 * blank + (l.active ? 1 : 0)];
      for (const int32_t n : {3, 4, 12, 13, 16}) {
        const bool hasRow =
            std::find(family.rows.begin(), family.rows.end(), n) != family.rows.end();
        for (const int32_t scale : {1, 2, 0x20001}) {
          SCOPED_TRACE(::testing::Message() << "blank " << blank << ", thresholds " << l.name
                                            << ", " << n << " inks, scale " << scale);
          const TestInkSet inks = TestInkSet::OfCount(n);
          const SEP_KERNEL_SET* set =
              SelectSepKernels(kInputKindCmyk, &image_, &setup_, scale, &inks.set, pool_);
          if (!hasRow) {
            EXPECT_EQ(set, nullptr);
            continue;
          }
          ASSERT_NE(set, nullptr);
          SEP_KERNEL main[2], attribute[2];
          // The expected cells come from the shared lookup, so this test checks which tables were
          // chosen; the rule for picking columns has its own test in SharedPairLookups.
          ASSERT_EQ(LookupKernelPair(family.main, n, scale, main), 0);
          ASSERT_EQ(LookupKernelPair(family.attribute, n, scale, attribute), 0);
          for (int slot = 0; slot < 2; ++slot) {
            EXPECT_EQ(set->mainPair[slot], main[slot]) << "slot " << slot;
            EXPECT_EQ(set->attributePair[slot], attribute[slot]) << "slot " << slot;
            EXPECT_EQ(set->mainPair[slot] == SkipSepKernel, blank == 1 && scale == 0x20001);
          }
        }
      }
    }
  }
}

TEST_F(RukSepSelect, SkipKernelWritesNothing) {
  BAND_BUFFER* band = CreateBandBuffer(1, 8, 1, 0, nullptr, -1, pool_);
  ASSERT_NE(band, nullptr);
  const uint8_t* line = nullptr;
  const uint8_t** lines = &line;
  // The arguments describe a span that is not empty, and the lines pointer is valid. The result is
  // still 0, not the 7 passed in, and the checks below find the band's range end and first sample
  // at 0.
  EXPECT_EQ(SkipSepKernel(nullptr, nullptr, band, 7, 3, 1, 0x20001, &lines, nullptr, 0, 0, 4), 0u);
  EXPECT_EQ(band->rangeEnd, 0);
  EXPECT_EQ(GetBandLine8(band, 0, 0)[0], 0);
}

}  // namespace
}  // namespace vorn::testing
