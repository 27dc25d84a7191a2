// Screens, phase tables and pattern tables: both layouts worked by hand,
// the halftoner's row extension, refused geometry, screens shared between
// inks and sets and freed once, cells of each kind, the phase rule, the
// compositions of 8- and 16-pixel cells, pattern bounds of one- and
// three-column level tables, and the merging of surplus bounds.
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "halftone/ruk/tables/colour_table.h"
#include "halftone/engine/curves.h"
#include "halftone/ruk/tables/dot_level_table.h"
#include "halftone/ruk/tables/level_curves.h"
#include "halftone/ruk/tables/pattern_table.h"
#include "halftone/ruk/job/ruk_error.h"
#include "halftone/engine/ruk_helpers.h"
#include "halftone/ruk/tables/screens.h"
#include "tests/ruk/engine_host.h"
#include "tools/fixtures/ruk_resources.h"

namespace vorn::testing {
namespace {

using namespace vorn::ht;
using fixtures::Bytes;

using fixtures::MatrixScreen;

// The value spells its place, so expected rows read as coordinates: x 4, y 2 gives 24. Values stay
// distinct while x is below 10.
int Tens(int x, int y) { return 10 * y + x; }
// Ascends along rows of 16 and from row to row, so a screen up to 16 wide has distinct thresholds
// already in ascending order.
int Rows16(int x, int y) { return 100 + 16 * y + x; }

// Builds the ink set and the screen information once per test in the pool. The helpers then wrap
// grids into modules that point at both, so a test states only the thresholds and which ink uses
// which grid.
class RukScreens : public RukPoolTest {
 protected:
  void SetUp() override {
    RukPoolTest::SetUp();
    inks_ = BuildInkSet(1, 2, 0, pool_);
    ASSERT_NE(inks_, nullptr);
    fixtures::ScreenInfo info;
    // Rank r: x = W / 2 + r, y = 3.
    for (uint8_t r = 0; r < 16; ++r) info.rows.push_back({1, 2, r, 0, 1, 3});
    info_ = LoadScreenInfo(Keep(fixtures::ScreenInfoBytes(info)), inks_, pool_);
    ASSERT_NE(info_, nullptr);
  }

  // The resource is a pointer and a size into the stored bytes, not a copy. A deque leaves its
  // earlier elements in place on push_back, so resources handed out before stay valid for the
  // whole test.
  RUK_RESOURCE Keep(Bytes b) {
    bytes_.push_back(std::move(b));
    return {bytes_.back().data(), bytes_.back().size()};
  }
  GRID_TABLE* Grid(const fixtures::ScreenFormA& s) {
    GRID_TABLE* g = LoadScreenResource(Keep(fixtures::ScreenFormABytes(s)), pool_);
    // EXPECT rather than ASSERT, because ASSERT returns without a value and this function has to
    // return one. A failed load is reported here and the null still reaches the caller.
    EXPECT_NE(g, nullptr);
    return g;
  }

  // A module whose set k gives ink-list index i the grid perSet[k][i].
  RUK_SCREEN_SET* Module(const std::vector<std::vector<GRID_TABLE*>>& perSet) {
    // Each inner list needs an entry for every ink of the set, since the loop below runs to the
    // ink count and not to the length of the list.
    auto* m = static_cast<RUK_SCREEN_SET*>(PoolAlloc(pool_, sizeof(RUK_SCREEN_SET)));
    m->sets = static_cast<int32_t>(perSet.size());
    m->info = info_;
    m->inkSet = inks_;
    for (size_t k = 0; k < perSet.size(); ++k) {
      for (int32_t i = 0; i < InkSetGetCount(inks_); ++i) {
        // Screens are stored by the rank of the ink, not by its place in the ink list, so the
        // index is translated here.
        m->screens[k][InkSetGetRank(inks_, i)] = perSet[k][i];
      }
    }
    return m;
  }
  // One set in which the four inks share a single grid, for tests where the choice of ink does not
  // matter.
  RUK_SCREEN_SET* OneScreen(GRID_TABLE* g) { return Module({{g, g, g, g}}); }

  RUK_INK_SET* inks_ = nullptr;
  RUK_SCREEN_INFO* info_ = nullptr;
  std::deque<Bytes> bytes_;
};

// Two entries share a word, the even one in the low half. Entry 3 is the high half of word 1.
uint32_t Entry16(const SCREEN* s, size_t k) { return (s->thresholds[k / 2] >> (16 * (k % 2))) & 0xFFFF; }

// Past column W a row continues with the tile to its right, which is shifted by yShift rows: entry
// x of row y is threshold (x - W, (y + yShift) mod H).
TEST_F(RukScreens, RowExtendedLayoutContinuesIntoTheShiftedTile) {
  // 5 x 3, yShift 1 (the second shift word), extension 3.
  const RUK_SCREEN_SET* m = OneScreen(Grid(MatrixScreen(5, 3, Tens, 1, 0)));
  const SCREEN* s = BuildScreen(m, kScreenRowExtended, 0, 4, 3, 0, 0, pool_);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->rowLength, 8);
  EXPECT_EQ(s->yShift, 1);
  EXPECT_EQ(s->xShift, 0);
  const uint32_t* t = s->thresholds;
  // With 4-byte elements each threshold has its own word, so row 2 starts at 2 * 8 = 16. Its
  // extension comes from row (2 + 1) mod 3 = 0, hence 0, 1, 2 after 24.
  EXPECT_EQ(std::vector<uint32_t>(t + 16, t + 24),
            (std::vector<uint32_t>{20, 21, 22, 23, 24, 0, 1, 2}));
  EXPECT_EQ(std::vector<uint32_t>(t, t + 8), (std::vector<uint32_t>{0, 1, 2, 3, 4, 10, 11, 12}));

  // The halftoner's screens: 16-bit entries plus 8192, W + 3 for odd W and
  // W + 4 for even W, packed low half first across rows.
  for (uint16_t w : {5, 4}) {
    SCOPED_TRACE(w);
    const RUK_SCREEN_SET* mw = OneScreen(Grid(MatrixScreen(w, 3, Tens, 1, 0)));
    const SCREEN* h = BuildScreen(mw, kScreenRowExtended, 8192, 2, 4, 0, 0, pool_);
    ASSERT_NE(h, nullptr);
    // The call asks for an extension of 4 in both cases, yet width 5 gets only 3. Both rows end up
    // 8 entries long and so fill whole words.
    EXPECT_EQ(h->rowLength, w % 2 == 1 ? w + 3 : w + 4);
    for (int y = 0; y < 3; ++y) {
      for (int x = 0; x < h->rowLength; ++x) {
        // For width 5, entry 6 of row 2 is Tens(1, 0) = 1 and is stored as 8193.
        const int value = x < w ? Tens(x, y) : Tens(x - w, (y + 1) % 3);
        ASSERT_EQ(Entry16(h, static_cast<size_t>(y * h->rowLength + x)), value + 8192u)
            << x << ", " << y;
      }
    }
  }
}

// This layout interleaves two rows column by column, so that both thresholds of a column lie side
// by side. With 16-bit elements, word x holds row 0 in its low half and row 1 in its high half.
TEST_F(RukScreens, RowPairLayout) {
  const RUK_SCREEN_SET* m = OneScreen(Grid(MatrixScreen(4, 2, Tens)));
  const SCREEN* s16 = BuildScreen(m, kScreenRowPairs, 0, 2, 2, 0, 0, pool_);
  ASSERT_NE(s16, nullptr);
  EXPECT_EQ(s16->rowLength, 4);
  EXPECT_EQ(s16->thresholds[2], 2u | 12u << 16);
  const SCREEN* s32 = BuildScreen(m, kScreenRowPairs, 5, 4, 0, 0, 0, pool_);
  ASSERT_NE(s32, nullptr);
  // With 32-bit elements column x takes words 2x and 2x + 1. Column 3 has thresholds 3 and 13, and
  // the added 5 makes them 8 and 18.
  EXPECT_EQ(s32->thresholds[6], 8u);
  EXPECT_EQ(s32->thresholds[7], 18u);

  const RUK_SCREEN_SET* odd = OneScreen(Grid(MatrixScreen(5, 2, Tens)));
  // Cleared first, so that the 6951 read below can only come from the refusal of the odd width.
  SetErrorCode(0);
  EXPECT_EQ(BuildScreen(odd, kScreenRowPairs, 0, 2, 2, 0, 0, pool_), nullptr);
  EXPECT_EQ(GetErrorCode(nullptr), 6951u);
}

// The module holds the grid by pointer, so changing g changes what the next BuildScreen call sees.
// columnShift arrives as yShift and must lie in 0 to H - 1.
TEST_F(RukScreens, GeometryTheKernelsCannotStepIsRefused) {
  GRID_TABLE* g = Grid(MatrixScreen(5, 3, Tens, 2, 0));
  const RUK_SCREEN_SET* m = OneScreen(g);
  EXPECT_NE(BuildScreen(m, kScreenRowExtended, 0, 2, 4, 0, 0, pool_), nullptr) << "yShift 2 of 3";
  g->columnShift = 3;
  EXPECT_EQ(BuildScreen(m, kScreenRowExtended, 0, 2, 4, 0, 0, pool_), nullptr) << "yShift = H";
  g->columnShift = -1;
  EXPECT_EQ(BuildScreen(m, kScreenRowExtended, 0, 2, 4, 0, 0, pool_), nullptr);
  // Each shift goes back to 0 before the next case, so that a refusal has one possible cause.
  g->columnShift = 0;
  g->rowShift = -4;
  EXPECT_EQ(BuildScreen(m, kScreenRowExtended, 0, 2, 4, 0, 0, pool_), nullptr) << "xShift < 0";
  g->rowShift = 0;
  EXPECT_EQ(BuildScreen(m, 3, 0, 2, 4, 0, 0, pool_), nullptr) << "layout";
  EXPECT_EQ(BuildScreen(m, kScreenRowExtended, 0, 3, 4, 0, 0, pool_), nullptr) << "element size";
  EXPECT_EQ(BuildScreen(m, kScreenRowExtended, 0, 2, 4, 1, 0, pool_), nullptr) << "no set 1";
}

// Sharing goes by grid pointer, within a set and across sets. Set 0 has the two distinct grids a
// and b, and set 1 adds only c, so the counter runs 2, then 3.
TEST_F(RukScreens, SharedScreensAreBuiltOnceAndFreedOnce) {
  GRID_TABLE* a = Grid(MatrixScreen(4, 4, Tens));
  GRID_TABLE* b = Grid(MatrixScreen(4, 4, Rows16));
  GRID_TABLE* c = Grid(MatrixScreen(8, 4, Tens));
  const RUK_SCREEN_SET* m = Module({{a, b, a, b}, {b, c, a, c}});
  // Taken after the grids and the module exist, so the comparison at the end covers only what the
  // set tables allocate.
  const int64_t before = host_.live();
  // The array starts as nulls and is passed to each build, which looks in the earlier sets for
  // screens to reuse. Set 0 must therefore be stored before set 1 is built.
  SCREEN_TABLE* tables[kScreenSetsMax] = {};
  int32_t counter = 0;
  tables[0] = BuildSetScreens(m, tables, 0, kScreenRowExtended, 8192, 2, 4, 2, kBuildBoth,
                              &counter, inks_, pool_);
  ASSERT_NE(tables[0], nullptr);
  EXPECT_EQ(counter, 2);
  EXPECT_EQ(tables[0]->screens[2], tables[0]->screens[0]);
  EXPECT_EQ(tables[0]->cells[3], tables[0]->cells[1]);
  EXPECT_NE(tables[0]->screens[1], tables[0]->screens[0]);
  EXPECT_EQ(tables[0]->screens[4], nullptr);

  tables[1] = BuildSetScreens(m, tables, 1, kScreenRowExtended, 8192, 2, 4, 2, kBuildBoth,
                              &counter, inks_, pool_);
  ASSERT_NE(tables[1], nullptr);
  EXPECT_EQ(counter, 3) << "only screen c is new";
  // Grid b is second in set 0 and first in set 1, so the same screen appears at different indexes
  // in the two tables.
  EXPECT_EQ(tables[1]->screens[0], tables[0]->screens[1]);
  EXPECT_EQ(tables[1]->cells[2], tables[0]->cells[0]);
  EXPECT_EQ(tables[1]->screens[3], tables[1]->screens[1]);
  EXPECT_EQ(GetSetScreen(tables[1], 3), tables[1]->screens[3]);
  EXPECT_EQ(GetSetCell(tables[1], 16), nullptr);

  // The two tables hold eight screen pointers to only three screens. The live count shows that
  // nothing is left over, and bad_frees that no shared screen was released twice.
  EXPECT_EQ(FreeSetTables(tables, pool_), 0u);
  EXPECT_EQ(host_.live(), before);
  EXPECT_EQ(host_.bad_frees(), 0);
  EXPECT_EQ(tables[0], nullptr);
  EXPECT_EQ(FreeSetTables(nullptr, pool_), 6901u);
}

// The kind sets the cell size, and the counts follow from the 16 x 8 screen: kind 3 cells are 4 x
// 2, so 16 / 4 = 4 lie across and 8 / 2 = 4 down.
TEST_F(RukScreens, CellsOfEachKind) {
  const RUK_SCREEN_SET* m = OneScreen(Grid(MatrixScreen(16, 8, Rows16)));
  const struct {
    int32_t kind, w, h, across, down;
  } kinds[] = {{2, 4, 4, 4, 2}, {3, 4, 2, 4, 4}, {4, 2, 4, 8, 2}};
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.kind);
    const PATTERN_CELL* c = BuildPatternCell(m, 2, k.kind, 0, 0, pool_);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->cellWidth, k.w);
    EXPECT_EQ(c->cellHeight, k.h);
    EXPECT_EQ(c->across, k.across);
    EXPECT_EQ(c->down, k.down);
  }
  // Kind 2, cell 5 covers x 4..7, y 4..7; its thresholds ascend row by row.
  const PATTERN_CELL* c = BuildPatternCell(m, 2, 2, 0, 0, pool_);
  ASSERT_NE(c, nullptr);
  // Cells are numbered row by row with 16 entries each, so with four across, cell 5 is column 1 of
  // cell row 1. Its first threshold is at x 4, y 4: 100 + 64 + 4 = 168.
  EXPECT_EQ(c->thresholds[5 * 16], 100u + 64 + 4);
  EXPECT_EQ(c->thresholds[5 * 16 + 15], 100u + 16 * 7 + 7);
  EXPECT_EQ(c->pixels[5 * 16 + 6], 6u);
  EXPECT_EQ(BuildPatternCell(m, 4, 2, 0, 0, pool_), nullptr) << "only 16-bit elements fill";
  EXPECT_EQ(BuildPatternCell(m, 2, 1, 0, 0, pool_), nullptr) << "a matrix has no own cells";

  // Kind 1 takes the cell table's own cells.
  fixtures::ScreenFormB cells;
  cells.width = 8;
  // An entry holds the pixel place in its top 4 bits and the threshold in the low 12. Entry 17,
  // the second of cell 1, has place 15 - 1 = 14 and threshold 217.
  for (uint16_t i = 0; i < 32; ++i) cells.entries.push_back(static_cast<uint16_t>((15 - i % 16) << 12 | (200 + i)));
  GRID_TABLE* g = LoadScreenResource(Keep(fixtures::ScreenFormBBytes(cells)), pool_);
  ASSERT_NE(g, nullptr);
  const PATTERN_CELL* own = BuildPatternCell(OneScreen(g), 2, 1, 0, 0, pool_);
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(own->across, 2);
  EXPECT_EQ(own->down, 1);
  EXPECT_EQ(own->thresholds[16 + 1], 217u);
  EXPECT_EQ(own->pixels[16 + 1], 14u);
}

// Entries are addressed by ink-list index, while their x depends on the rank of the ink. The
// screen is 6 wide, so x is 6 / 2 + rank.
TEST_F(RukScreens, PhaseTableFollowsTheScreenInformation) {
  const RUK_SCREEN_SET* m = OneScreen(Grid(MatrixScreen(6, 4, Tens)));
  PHASE_TABLE* t = BuildScreenPhaseTable(m, 0, inks_, pool_);
  ASSERT_NE(t, nullptr);
  for (int32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(GetPhaseEntry(t, i)->x, 3 + InkSetGetRank(inks_, i));
    EXPECT_EQ(GetPhaseEntry(t, i)->y, 3);
  }
  // Entry 4 belongs to no ink but exists and reads 0, whereas index 16 is outside the table and
  // gives null.
  EXPECT_EQ(GetPhaseEntry(t, 4)->x, 0);
  EXPECT_EQ(GetPhaseEntry(t, 16), nullptr);
  EXPECT_EQ(BuildScreenPhaseTable(m, 1, inks_, pool_), nullptr);
  EXPECT_EQ(FreePhaseTable(t, pool_), 0u);
  EXPECT_EQ(FreePhaseTable(nullptr, pool_), 7001u);
}

// ---- Pattern tables ----

TEST(RukPatternCompositions, CountsAndCodesByHand) {
  std::vector<uint32_t> codes(1024);
  // The reverse lookup has a slot for each triple with digits 0 to N, so it needs (N + 1)^3
  // entries, sized here for the larger N.
  std::vector<uint16_t> index(17 * 17 * 17);
  EXPECT_EQ(BuildCompositions(16, codes.data(), 1024, index.data()), 969);
  EXPECT_EQ(codes[969], 0u);
  EXPECT_EQ(codes[968], 0xFFFFFFFFu) << "16 large dots";
  ASSERT_EQ(BuildCompositions(8, codes.data(), 256, index.data()), 165);
  EXPECT_EQ(CompositionCount(8), 165);
  // l slowest, then m, then s; digits 1 (s), 2 (m), 3 (l), most significant first.
  const struct {
    int32_t at;
    uint32_t code;
  } byHand[] = {{0, 0}, {1, 1}, {2, 5}, {8, 21845}, {9, 2}, {10, 6}, {45, 3}, {47, 23}, {164, 65535}};
  for (const auto& h : byHand) EXPECT_EQ(codes[h.at], h.code) << h.at;
  EXPECT_EQ(index[(1 * 9 + 0) * 9 + 2], 47) << "(s 2, m 0, l 1)";
  // l 8 with m 1 makes nine dots in eight pixels. Such slots hold 0, the same index as the empty
  // composition, so 0 alone does not tell the two apart.
  EXPECT_EQ(index[(8 * 9 + 1) * 9 + 0], 0) << "impossible triple";
  EXPECT_EQ(codes[165], 0u);
}

// With both arguments at 100 the two curves undo each other: level 60 becomes 15360 = 60 * 256 and
// returns as 60. That keeps the merged bounds workable by hand.
struct LinearLut {
  std::unique_ptr<SEP_LUT> lut = std::make_unique<SEP_LUT>();
  LinearLut() {
    EXPECT_EQ(BuildToneTable(lut->curveA, 100, 100), 0);
    EXPECT_EQ(BuildInverseCurve(lut->curveB, 100, 100), 0);
  }
};

// Each merge joins two neighbours and saves one bound, so 33 bounds need one merge to fit 32. It
// takes the pair just below the last bound, whose 255 has to survive, and keeps the index of the
// lower bound.
TEST(RukPatternMerge, SurplusBoundsMergeInPairs) {
  LinearLut c;
  uint8_t bounds[33];
  uint16_t indexes[33];
  for (int j = 0; j < 32; ++j) {
    bounds[j] = static_cast<uint8_t>(2 * j);
    indexes[j] = static_cast<uint16_t>(j);
  }
  bounds[32] = 255;
  indexes[32] = 32;
  uint8_t ob[32];
  uint16_t oi[32];
  ASSERT_EQ(MergeBreakpoints(bounds, indexes, 33, 32, c.lut->curveA, c.lut->curveB, ob, oi), 32);
  EXPECT_EQ(ob[29], 58);
  EXPECT_EQ(oi[29], 29);
  // Bounds 60 and 62: curve A 15360 and 15872, mean 15616, curve B 61.
  EXPECT_EQ(ob[30], 61);
  EXPECT_EQ(oi[30], 30);
  EXPECT_EQ(ob[31], 255);
  EXPECT_EQ(oi[31], 32);
  EXPECT_EQ(MergeBreakpoints(bounds, indexes, 32, 32, c.lut->curveA, c.lut->curveB, ob, oi), 32);
  EXPECT_EQ(ob[31], 62) << "at most L bounds stay as they are";
  // With 63 bounds, 31 pairs and the untouched last one would just fit 32. A 64th leaves one too
  // many, hence -1.
  std::vector<uint8_t> many(64, 1);
  std::vector<uint16_t> manyIdx(64, 1);
  EXPECT_EQ(MergeBreakpoints(many.data(), manyIdx.data(), 64, 32, c.lut->curveA, c.lut->curveB,
                             ob, oi),
            -1)
      << "more than 2L - 1 bounds cannot be merged to L";
}

// Adds the tone curves to the pool, inks and screen helpers of the base fixture.
class RukPatternTables : public RukScreens {
 protected:
  // A one-cell 4 x 2 screen of the thresholds.
  PATTERN_CELL Cell8(std::vector<uint32_t>* t, std::vector<uint32_t>* px) {
    px->resize(8);
    for (uint32_t k = 0; k < 8; ++k) (*px)[k] = 7 - k;
    return PATTERN_CELL{4, 2, 1, 1, 0, 0, t->data(), px->data()};
  }
  LinearLut curves_;
};

// A bound is the last level that still uses its composition, and a threshold counts only when the
// amount is strictly above it. Threshold 400 equals 16 * 25, so it is passed at level 26 and the
// bound is 25.
TEST_F(RukPatternTables, OneColumnBoundsByHand) {
  std::vector<uint32_t> t = {100, 200, 300, 400, 500, 600, 700, 800}, px;
  const PATTERN_CELL cell = Cell8(&t, &px);
  std::vector<uint32_t> amounts(256);
  for (uint32_t i = 0; i < 256; ++i) amounts[i] = 16 * i;
  const DOT_LEVEL_TABLE levels{256, 1, {1}, amounts.data(), 0};
  const PATTERN_TABLE* p =
      BuildPatternTable(&cell, curves_.lut->curveB, curves_.lut->curveA, &levels, 1, pool_);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->levels, 32);
  EXPECT_EQ(p->capacity, 256);
  // Threshold 100k is passed at the first level 16 i above it.
  EXPECT_EQ(std::vector<uint8_t>(p->bounds, p->bounds + 10),
            (std::vector<uint8_t>{6, 12, 18, 25, 31, 37, 43, 50, 255, 0}));
  EXPECT_EQ(std::vector<uint16_t>(p->indexes, p->indexes + 10),
            (std::vector<uint16_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 0}));
  // With only small dots the index equals their number, so index 8 is eight digits of 1.
  EXPECT_EQ(p->codes[8], 21845u);
  // Places 7, 6, ..., 0 at 3 bits each from bit 0.
  EXPECT_EQ(p->order[0], 7 | 6 << 3 | (5 & 3) << 6);
  EXPECT_EQ(p->order[2], (0 << 5 | 1 << 2 | 2 >> 1));

  // A cell above every level gets bound 255 only, with composition 0.
  std::vector<uint32_t> high(8, 4080), px2;
  const PATTERN_CELL above = Cell8(&high, &px2);
  const PATTERN_TABLE* q =
      BuildPatternTable(&above, curves_.lut->curveB, curves_.lut->curveA, &levels, 1, pool_);
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(q->bounds[0], 255);
  EXPECT_EQ(q->indexes[0], 0);
  EXPECT_EQ(q->bounds[1], 0);
}

TEST_F(RukPatternTables, ThreeColumnBoundsByHand) {
  std::vector<uint32_t> t = {100, 200, 300, 400, 500, 600, 700, 800}, px;
  const PATTERN_CELL cell = Cell8(&t, &px);
  // Suffix sums per level: all dots, medium and large, large.
  std::vector<uint32_t> amounts(256 * 3, 0);
  // At 150 only threshold 100 is passed in all three columns, which makes the single dot a large
  // one.
  for (size_t i = 100; i < 256; ++i) amounts[3 * i] = amounts[3 * i + 1] = amounts[3 * i + 2] = 150;
  // 400 passes the thresholds 100, 200 and 300 but not 400 itself. That is three dots in total
  // with one of them large, so two are small.
  for (size_t i = 200; i < 256; ++i) amounts[3 * i] = 400;
  // Overwrites the end of both ranges above. 50 passes no threshold, so the count falls back to
  // zero and the last recorded composition stays in force up to 255.
  for (size_t i = 240; i < 256; ++i) amounts[3 * i] = amounts[3 * i + 1] = amounts[3 * i + 2] = 50;
  const DOT_LEVEL_TABLE levels{256, 3, {1, 2, 3}, amounts.data(), 0};
  const PATTERN_TABLE* p =
      BuildPatternTable(&cell, curves_.lut->curveB, curves_.lut->curveA, &levels, 2, pool_);
  ASSERT_NE(p, nullptr);
  // Level 100: one large dot (l 1) = index 45; level 200: and two small
  // ones (l 1, s 2) = 47; level 240 would drop dots and is not recorded.
  EXPECT_EQ(std::vector<uint8_t>(p->bounds, p->bounds + 4), (std::vector<uint8_t>{99, 199, 255, 0}));
  EXPECT_EQ(std::vector<uint16_t>(p->indexes, p->indexes + 3), (std::vector<uint16_t>{0, 45, 47}));
  EXPECT_EQ(p->codes[47], 23u) << "digits 1 1 3";

  // Level tables of one and three columns are accepted; two columns give null.
  const DOT_LEVEL_TABLE two{256, 2, {1, 2}, amounts.data(), 0};
  EXPECT_EQ(BuildPatternTable(&cell, curves_.lut->curveB, curves_.lut->curveA, &two, 2, pool_),
            nullptr);
}

// The sharing tested here needs two things to be equal, the cell and the level table. One grid for
// all inks provides the first, and the counter then shows a single table built.
TEST_F(RukPatternTables, InksWithOneCellAndEqualTablesShareATable) {
  const fixtures::SmbTable smbTable = fixtures::MinimalSmbTable();
  const Bytes smbBytes = fixtures::SmbTableBytes(smbTable);
  const RUK_SMB_TABLE* smb = ParseSmbTable({smbBytes.data(), smbBytes.size()}, pool_);
  ASSERT_NE(smb, nullptr);
  INK_LEVEL_OBJECT levels{LoadLevelTableSet(smb, 0, inks_, pool_), nullptr, nullptr};
  ASSERT_NE(levels.mainSet, nullptr);
  levels.curves = CreateCurveObject(levels.mainSet, nullptr, 0, nullptr, inks_, pool_);
  ASSERT_NE(levels.curves, nullptr);

  const RUK_SCREEN_SET* m = OneScreen(Grid(fixtures::MinimalScreen()));
  SCREEN_SET screens{};
  screens.sets = 1;
  int32_t built = 0;
  screens.tables[0] = BuildSetScreens(m, screens.tables, 0, kScreenRowExtended, 0, 2, 0, 2,
                                      kBuildBoth, &built, inks_, pool_);
  ASSERT_NE(screens.tables[0], nullptr);
  ASSERT_EQ(built, 1);

  int32_t counter = 0;
  const int32_t mode = 0;
  const INK_PATTERN_TABLES* p = BuildInkPatternTables(curves_.lut.get(), &levels, &screens, &mode,
                                                      1, 1, 1, 1, &counter, inks_, pool_);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(counter, 1);
  const int32_t variants = InkSetGetVariantCount(inks_);
  // With a single variant the loop below would compare nothing and pass.
  ASSERT_GE(variants, 2);
  for (int32_t k = 1; k < variants; ++k) EXPECT_EQ(p->tables[k], p->tables[0]);
  EXPECT_EQ(p->tables[0]->levels, 64);
  // Thresholds 127, 382, ... are passed one by one as 16 v grows: the
  // first small dot from level 8.
  EXPECT_EQ(p->tables[0]->bounds[0], 7);

  SetErrorCode(0);
  EXPECT_EQ(BuildInkPatternTables(nullptr, &levels, &screens, &mode, 0, 1, 1, 1, &counter, inks_,
                                  pool_),
            nullptr);
  EXPECT_EQ(GetErrorCode(nullptr), 7651u);
  // A mode of -1 also returns null but leaves the error code at 0, so null alone does not mean
  // failure. With mode 0 the same missing curves report 7651.
  const int32_t quiet = -1;
  SetErrorCode(0);
  EXPECT_EQ(BuildInkPatternTables(nullptr, &levels, &screens, &quiet, 0, 1, 1, 1, &counter, inks_,
                                  pool_),
            nullptr);
  EXPECT_EQ(GetErrorCode(nullptr), 0u);
}

}  // namespace
}  // namespace vorn::testing
