// The second generation's dither tables: the two stored orders and the
// extra columns worked by hand on small grids, the tables and offsets of
// the minimal resources for each method, the offset arithmetic and its
// refusals, the tile phase, and allocation failures.
#include "halftone/ruk_dvn/dither_source.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "halftone/engine/dither_roles.h"
#include "halftone/ruk/tables/screen_tables.h"
#include "tests/ruk_dvn/dvn_kernel_fixture.h"
#include "tests/ruk_dvn/dvn_resource_host.h"
#include "tools/fixtures/ruk_resources.h"

namespace vorn::testing {
namespace {

using namespace vorn::ht::dvn;
using fixtures::Bytes;
using ht::GRID_TABLE;

// Copies out exactly the values a table stores, so a test can compare them whole. Pair order
// records a storedRowLength of 0, so its count has to come from width x height. Row order counts
// storedRowLength instead, which takes in the extra columns: width 5 stored as 8 over 3 rows gives
// 24 values, not 15.
std::vector<uint16_t> Values(const DITHER_TABLE& t) {
  const size_t n = t.orderType == kDitherPairOrder ? size_t{t.width} * t.height
                                                   : size_t{t.storedRowLength} * t.height;
  return std::vector<uint16_t>(t.values, t.values + n);
}

// Adds grids built from a formula and dither tables built from the loaded job. The setting is
// initialised again before each test, so a test may change it without affecting the next.
class DvnDitherTest : public DvnResourceTest {
 protected:
  void SetUp() override {
    DvnResourceTest::SetUp();
    InitJobSetting(&setting_);
  }
  // The grid of a plain matrix of w x h values f(x, y) with a shift of the
  // kind.
  GRID_TABLE* Grid(uint16_t w, uint16_t h, int (*f)(int, int), uint16_t shift = 0,
                   uint8_t shiftKind = 0) {
    // The instance is created on first use only, so several grids in one test share its pool.
    if (in_ == nullptr) Create();
    // The grid is made from a pointer and a length, so its bytes stay in the fixture until the
    // test is over.
    grids_.push_back(fixtures::ScreenFormABytes(fixtures::MatrixScreen(w, h, f, shift, shiftKind)));
    GRID_TABLE* g = ht::CreateGridTable({grids_.back().data(), grids_.back().size()}, in_->pool,
                                        nullptr);
    EXPECT_NE(g, nullptr);
    return g;
  }
  // The dither tables of the minimal resources for a mode.
  DITHER_TABLE_LIST* MinimalSource(int32_t mode, int32_t* count,
                                   const RUK_DVN_CONVERSION* conversion = nullptr) {
    // The job is loaded once and reused by later calls. A failed load gives null, which the
    // callers' assertions catch.
    if (set_ == nullptr && LoadJob() == nullptr) return nullptr;
    return BuildDitherSource(count, GetQorvTable(set_, 0), conversion, mode, &setting_, inkSet_,
                             in_->pool);
  }

  RUK_DVN_JOB_SETTING setting_{};
  std::vector<Bytes> grids_;  // the bytes the grids and tables read
};

// On a grid 4 wide each value is its own index in row order, so a stored sequence shows directly
// where each value came from.
int Counting(int x, int y) { return 4 * y + x; }
// Up to width 10 the tens give the row and the units the column: 12 is row 1, column 2.
int Tens(int x, int y) { return 10 * y + x; }

TEST_F(DvnDitherTest, RowAndPairOrders) {
  const GRID_TABLE* g = Grid(4, 2, Counting);
  const DITHER_TABLE* rows = CreateDitherTable(g, kDitherRowOrder, {0, 0}, in_->pool);
  ASSERT_NE(rows, nullptr);
  EXPECT_EQ(Values(*rows), (std::vector<uint16_t>{0, 1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(rows->storedRowLength, 4u);
  EXPECT_EQ(rows->width, 4u);
  EXPECT_EQ(rows->height, 2u);
  const DITHER_TABLE* pairs = CreateDitherTable(g, kDitherPairOrder, {0, 0}, in_->pool);
  ASSERT_NE(pairs, nullptr);
  // Pair order walks two rows together, upper value first: column 0 gives 0 and 4, column 1 gives
  // 1 and 5.
  EXPECT_EQ(Values(*pairs), (std::vector<uint16_t>{0, 4, 1, 5, 2, 6, 3, 7}));
  EXPECT_EQ(pairs->storedRowLength, 0u);
  EXPECT_EQ(pairs->orderType, 1u);

  EXPECT_EQ(CreateDitherTable(Grid(3, 2, Counting), kDitherPairOrder, {0, 0}, in_->pool), nullptr)
      << "odd width";
  EXPECT_EQ(CreateDitherTable(Grid(4, 3, Counting), kDitherPairOrder, {0, 0}, in_->pool), nullptr)
      << "odd height";
  // The odd sizes refused above are refused for pair order only; row order takes both dimensions
  // odd.
  EXPECT_NE(CreateDitherTable(Grid(3, 3, Counting), kDitherRowOrder, {0, 0}, in_->pool), nullptr);
  EXPECT_EQ(CreateDitherTable(g, 2, {0, 0}, in_->pool), nullptr) << "order type 2";
  EXPECT_EQ(CreateDitherTable(nullptr, kDitherRowOrder, {0, 0}, in_->pool), nullptr);
  // A cell table has no plain values.
  fixtures::ScreenFormB cells;
  cells.entries.assign(16, 0);
  const Bytes cellBytes = fixtures::ScreenFormBBytes(cells);
  const GRID_TABLE* c =
      ht::CreateGridTable({cellBytes.data(), cellBytes.size()}, in_->pool, nullptr);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(CreateDitherTable(c, kDitherRowOrder, {0, 0}, in_->pool), nullptr);
}

TEST_F(DvnDitherTest, ExtraColumnsContinueIntoTheNextTile) {
  // Width 5 and 4 extra columns: rows of 8, the last 3 from the tile to
  // the right, which lies one row down.
  const GRID_TABLE* down = Grid(5, 3, Tens, 1);
  // The braces hold the extension, then a base that is added to every stored value.
  const DITHER_TABLE* t = CreateDitherTable(down, kDitherRowOrder, {4, 8192}, in_->pool);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->storedRowLength, 8u);
  EXPECT_EQ(t->columnShift, 1u);
  std::vector<uint16_t> expect;
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 5; ++x) expect.push_back(static_cast<uint16_t>(8192 + 10 * y + x));
    // The row below wraps round at the grid's height, so the last row continues with row 0: 20 to
    // 24, then 0, 1, 2, each plus 8192.
    const int below = (y + 1) % 3;
    for (int x = 0; x < 3; ++x) expect.push_back(static_cast<uint16_t>(8192 + 10 * below + x));
  }
  EXPECT_EQ(Values(*t), expect);

  // A row shift moves the tiles below, not the one to the right.
  const GRID_TABLE* across = Grid(5, 3, Tens, 2, 1);
  const DITHER_TABLE* r = CreateDitherTable(across, kDitherRowOrder, {4, 0}, in_->pool);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->rowShift, 2u);
  // With 8 values stored per row, indices 8 to 15 are row 1. Its extra columns start again at 10
  // because the column shift is 0.
  EXPECT_EQ(std::vector<uint16_t>(r->values + 8, r->values + 16),
            (std::vector<uint16_t>{10, 11, 12, 13, 14, 10, 11, 12}));
  // An extension of 1 adds nothing; 3 on width 5 adds 3 (8, even).
  EXPECT_EQ(CreateDitherTable(down, kDitherRowOrder, {1, 0}, in_->pool)->storedRowLength, 5u);
  // The lengths agree with width + extension - 1 taken up to an even number: 5 + 3 - 1 = 7 becomes
  // 8, while 5 + 4 - 1 is 8 already.
  EXPECT_EQ(CreateDitherTable(down, kDitherRowOrder, {3, 0}, in_->pool)->storedRowLength, 8u);
}

TEST_F(DvnDitherTest, MinimalResourcesShareOneTable) {
  const std::vector<uint16_t> screen = {127,  2167, 637,  2677, 3187, 1147, 3697, 1657,
                                        892,  2932, 382,  2422, 3952, 1912, 3442, 1402};
  for (int32_t mode : {kDvnModeSlut, kDvnModeMethod4}) {
    SCOPED_TRACE(mode);
    // Starts at a value no build reports, so a count left unwritten fails the check.
    int32_t count = -1;
    const DITHER_TABLE_LIST* list = MinimalSource(mode, &count);
    ASSERT_NE(list, nullptr) << GetEngineError();
    EXPECT_EQ(count, 1);
    const DITHER_TABLE* t = list->tables[0];
    ASSERT_NE(t, nullptr);
    // The four slots must hold the same pointer, not equal copies, which is why the count is 1.
    for (int32_t i = 1; i < 4; ++i) EXPECT_EQ(list->tables[i], t) << i;
    EXPECT_EQ(list->tables[4], nullptr);
    EXPECT_EQ((std::vector<uint32_t>{t->width, t->height, t->rowShift, t->columnShift,
                                     t->storedRowLength, t->orderType}),
              (std::vector<uint32_t>{4, 4, 0, 0, 4, 0}));
    EXPECT_EQ(Values(*t), screen) << "base 0";
  }
  // Relies on set_, which the calls in the loop above have loaded.
  const DITHER_OFFSETS* offsets = BuildDitherOffsets(GetQorvTable(set_, 0), inkSet_, in_->pool);
  ASSERT_NE(offsets, nullptr);
  for (int32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(offsets->xy[i][0], 0u);
    EXPECT_EQ(offsets->xy[i][1], 0u);
  }

  setting_.DitherOrderType = kDitherPairOrder;
  int32_t count = 0;
  const DITHER_TABLE_LIST* pairs = MinimalSource(kDvnModeSlut, &count);
  ASSERT_NE(pairs, nullptr);
  // The first eight values interleave rows 0 and 1 of the screen (127 over 3187, 2167 over 1147),
  // the last eight rows 2 and 3.
  EXPECT_EQ(Values(*pairs->tables[0]),
            (std::vector<uint16_t>{127, 3187, 2167, 1147, 637, 3697, 2677, 1657, 892, 3952, 2932,
                                   1912, 382, 3442, 2422, 1402}));
  EXPECT_EQ(MinimalSource(3, &count), nullptr) << "no method 3";
}

TEST_F(DvnDitherTest, HalftoneObjectsAddColumnsAndTheScreenUnit) {
  StandInKernelTables tables;
  ASSERT_NE(LoadJob(), nullptr);
  SCREEN_OBJECT* screen = CreateScreenObject(&in_->halftone, 1, 100, 1, inkSet_, in_->pool);
  ASSERT_NE(screen, nullptr);
  // Asserted first because the expected values below are built on this base.
  ASSERT_EQ(GetScreenUnit(screen), 8192);
  RUK_DVN_CONVERSION conversion{nullptr, nullptr, nullptr, screen};
  int32_t count = 0;
  const DITHER_TABLE_LIST* list = MinimalSource(kDvnModeHalftone, &count, &conversion);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(count, 1);
  const DITHER_TABLE& t = *list->tables[0];
  // Four columns grow to eight here, while the two modes without a screen object keep four.
  EXPECT_EQ(t.storedRowLength, 8u);
  // The grid has no shift, so the four extra columns repeat the row's own first four.
  EXPECT_EQ(std::vector<uint16_t>(t.values, t.values + 8),
            (std::vector<uint16_t>{8192 + 127, 8192 + 2167, 8192 + 637, 8192 + 2677, 8192 + 127,
                                   8192 + 2167, 8192 + 637, 8192 + 2677}));
  EXPECT_EQ(MinimalSource(kDvnModeHalftone, &count, nullptr), nullptr) << "no conversion";
}

TEST_F(DvnDitherTest, OffsetsFromTheVinfoEntries) {
  Create();
  RUK_DVN_INK_SET* inks = InkSetCreate(1, 2, 0, in_->pool);
  RUK_DVN_QORV_TABLE qorv{};
  GRID_TABLE* g = Grid(64, 32, Counting);
  for (int32_t slot = 0; slot < 4; ++slot) qorv.dither[slot] = g;
  // Each row holds a multiplier, a divisor and an addend for x, then the same three for y. The
  // multiplier and divisor scale the grid's width or height.
  auto vinfo = [&](std::vector<std::array<uint8_t, 6>> rows) {
    fixtures::ScreenInfo s;
    s.rows = std::move(rows);
    grids_.push_back(fixtures::ScreenInfoBytes(s));
    return ht::LoadScreenInfo({grids_.back().data(), grids_.back().size()}, inks, in_->pool);
  };
  ht::RUK_SCREEN_INFO* good = vinfo(std::vector<std::array<uint8_t, 6>>(4, {1, 2, 3, 1, 4, 0}));
  ASSERT_NE(good, nullptr);
  qorv.vinfo = good;
  const DITHER_OFFSETS* o = BuildDitherOffsets(&qorv, inks, in_->pool);
  ASSERT_NE(o, nullptr);
  for (int32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(o->xy[i][0], 35u) << "1 x 64 / 2 + 3";
    EXPECT_EQ(o->xy[i][1], 8u) << "1 x 32 / 4 + 0";
  }

  std::vector<std::array<uint8_t, 6>> zero(4, {1, 2, 3, 1, 4, 0});
  // Entries are found by an ink's order, not its number, so the zero y divisor goes in the row of
  // ink 2's order. That one bad entry refuses the whole result.
  zero[static_cast<size_t>(InkSetGetOrder(inks, 2))] = {1, 2, 3, 1, 0, 0};
  qorv.vinfo = vinfo(zero);
  // Cleared so that the code read afterwards can only come from this call.
  SetEngineError(0);
  EXPECT_EQ(BuildDitherOffsets(&qorv, inks, in_->pool), nullptr);
  EXPECT_EQ(GetEngineError(), kDitherOffsetErrDivisor);

  qorv.vinfo = vinfo(std::vector<std::array<uint8_t, 6>>(2, {1, 2, 3, 1, 4, 0}));
  SetEngineError(0);
  EXPECT_EQ(BuildDitherOffsets(&qorv, inks, in_->pool), nullptr);
  EXPECT_EQ(GetEngineError(), kDitherOffsetErrEntry) << "order slots 2 and 3 lie beyond";

  // The good entries are put back so that the missing grid is the only cause left for a refusal.
  qorv.vinfo = good;
  qorv.dither[InkSetGetOrder(inks, 1)] = nullptr;
  EXPECT_EQ(BuildDitherOffsets(&qorv, inks, in_->pool), nullptr) << "an ink without a grid";
}

TEST(DvnTilePhase, ShiftsAndOffsets) {
  // Worked on a tile 4 wide and 2 high. In the first case y = 3 is tile row 1, so x becomes 5 + 1
  // = 6: column 2, tile 1. In the second x = 5 is tile column 1, so y becomes 3 + 1 = 4: row 0,
  // tile 2. The third adds its offsets first, then shifts by two tile rows: 6 + 2 = 8 gives column
  // 0, tile 2.
  const struct {
    int32_t rowShift, columnShift, x, y, xOffset, yOffset;
    int32_t column, row, tile;
  } cases[] = {
      {1, 0, 5, 3, 0, 0, 2, 1, 1},  // tile row 1 reads one column on
      {0, 1, 5, 3, 0, 0, 1, 0, 2},  // tile column 1 reads one row on
      {1, 0, 5, 3, 1, 2, 0, 1, 2},  // at (6, 5)
      {0, 0, 3, 1, 0, 0, 3, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "shifts " << c.rowShift << "/" << c.columnShift << " at "
                                      << c.x << ", " << c.y);
    // Neither -1 is an expected place, so a member left unwritten fails.
    ht::SCREEN_PLACE p{-1, -1};
    EXPECT_EQ(ht::TilePhase(&p, 4, 2, c.rowShift, c.columnShift, c.x, c.y, c.xOffset, c.yOffset),
              c.tile);
    EXPECT_EQ(p.column, c.column);
    EXPECT_EQ(p.row, c.row);
  }
}

TEST_F(DvnDitherTest, EachAllocationFailureGivesNothing) {
  // Loaded before the failures begin, so the job's own allocations are not among those tested.
  ASSERT_NE(LoadJob(), nullptr);
  const RUK_DVN_QORV_TABLE* qorv = GetQorvTable(set_, 0);
  ht::RUK_MEM_POOL* pool = in_->pool;
  // Each callable reports whether it got a result, so a partly built table handed back after a
  // failed allocation would count as success.
  EachAllocationFails(host_, [&] {
    return CreateDitherTable(qorv->dither[0], kDitherRowOrder, {4, 0}, pool) != nullptr;
  });
  EachAllocationFails(host_, [&] {
    int32_t count = 0;
    return BuildDitherSource(&count, qorv, nullptr, kDvnModeSlut, &setting_, inkSet_, pool) !=
           nullptr;
  });
  EachAllocationFails(host_, [&] { return BuildDitherOffsets(qorv, inkSet_, pool) != nullptr; });
}

}  // namespace
}  // namespace vorn::testing
