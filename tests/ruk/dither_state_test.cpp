// The per-line dither state: the kernel selection by conversion kind,
// sample size and bits code, the checks of the kernel callers, the line
// map's defaults and range, the level-table cache's rebuild rule, level
// scaling, suffix sums and grey and 16-bit spreading, and the screen
// selector's switching positions.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "halftone/ruk/tables/colour_table.h"
#include "halftone/ruk/band/dither_selection.h"
#include "halftone/ruk/tables/dot_level_table.h"
#include "halftone/ruk/band/level_cache.h"
#include "halftone/ruk/tables/level_curves.h"
#include "halftone/ruk/band/line_map.h"
#include "halftone/ruk/job/ruk_error.h"
#include "halftone/ruk/band/screen_selector.h"
#include "tests/ruk/engine_host.h"
#include "tools/fixtures/ruk_resources.h"

namespace vorn::testing {
namespace {

using namespace vorn::ht;

// ---- Selection ------------------------------------------------------------

TEST_F(RukPoolTest, DitherSelectionByKindSizeAndCode) {
  // A case names the kernel expected in each slot. At most one of k8 and k16 is set, and a row
  // with both null expects CreateDitherSelection to return null.
  struct Case {
    uint32_t kind, size;
    int32_t code;
    DITHER_KERNEL k8, k16;
  };
  const Case cases[] = {
      {1, 1, 1, ScreenKernel1Bit, nullptr},
      {1, 2, 1, nullptr, ScreenKernel1Bit16},
      {2, 1, 2, ScreenKernel2Bit, nullptr},
      {5, 2, 2, nullptr, ScreenKernel2Bit16},
      {1, 1, 0x22, ScreenKernel2Bit, nullptr},
      {2, 2, 0x22, nullptr, ScreenKernel2Bit16},
      {4, 1, 1, ScreenKernel1BitGrey, nullptr},
      {6, 2, 1, nullptr, ScreenKernel1Bit16},
      {4, 1, 2, ScreenKernel2BitGrey, nullptr},
      {6, 1, 2, ScreenKernel2BitGrey, nullptr},
      {4, 2, 0x22, nullptr, ScreenKernel2Bit16},
      {6, 1, 0x22, ScreenKernel2BitGrey, nullptr},
      // No row, or no column for the size.
      {1, 1, 4, nullptr, nullptr},
      {4, 1, 0x42, nullptr, nullptr},
      {1, 2, 0x42, nullptr, nullptr},
      {1, 3, 2, nullptr, nullptr},
      {4, 0, 1, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.kind << " " << c.size << " " << c.code);
    const DITHER_SELECTION* s = CreateDitherSelection(c.kind, c.size, c.code, pool_);
    if (c.k8 == nullptr && c.k16 == nullptr) {
      EXPECT_EQ(s, nullptr);
      continue;
    }
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->conversionKind, c.kind);
    EXPECT_EQ(s->sampleSize, c.size);
    EXPECT_EQ(s->kernel8, c.k8);
    EXPECT_EQ(s->kernel16, c.k16);
    // The low four bits of the code give the output depth, so 0x22 reports 2 bits just like the
    // plain code 2.
    EXPECT_EQ(s->outputBits, static_cast<uint32_t>(c.code & 0xF));
  }
}

// A 4 x 1 screen stored as the halftoner stores it (rows of W + 4 entries),
// with level tables of either width.
class ScreenKernelCallers : public RukPoolTest {
 protected:
  void SetUp() override {
    RukPoolTest::SetUp();
    // Cells 0, 1024, 2048, 3072 plus 8192, 16-bit entries two a word.
    cells_ = {8192 | (9216u << 16), 10240 | (11264u << 16), 8192 | (9216u << 16),
              10240 | (11264u << 16)};
    // Width 4 and rows of 8 entries: the four cells are followed by a repeat of themselves, so a
    // group of four that starts at column 3 can read on without wrapping.
    screen_ = SCREEN{4, 1, 0, 0, cells_.data(), 8};
    // Every level passes every cell: code 3.
    amounts8_.assign(256 * 3, 4096);
    // A 16-bit sample picks its row directly, hence 65536 rows. The amount 4096 lies above the
    // largest cell, 11264 - 8192 = 3072, so all three columns pass.
    amounts16_.assign(65536 * 3, 4096);
    // The tables borrow the vectors' storage, so amounts8_ and amounts16_ must not be resized
    // after this point.
    table8_ = DOT_LEVEL_TABLE{256, 3, {1, 2, 3}, amounts8_.data()};
    table16_ = DOT_LEVEL_TABLE{65536, 3, {1, 2, 3}, amounts16_.data()};
  }
  std::vector<uint32_t> cells_;
  SCREEN screen_{};
  SCREEN_PHASE phase_{0, 0};
  std::vector<uint32_t> amounts8_, amounts16_;
  DOT_LEVEL_TABLE table8_{}, table16_{};
};

// Each refusal starts from an accepted call and spoils one argument, so a result of 1 points at
// that argument alone. The output bytes are compared once after each group of calls.
TEST_F(ScreenKernelCallers, ArgumentsAreCheckedBeforeTheKernelRuns) {
  const DITHER_SELECTION* s8 = CreateDitherSelection(1, 1, 2, pool_);
  const DITHER_SELECTION* s16 = CreateDitherSelection(1, 2, 2, pool_);
  ASSERT_NE(s8, nullptr);
  ASSERT_NE(s16, nullptr);
  const std::vector<uint8_t> in8(16, 9);
  const std::vector<uint16_t> in16(16, 9);
  const DOT_LEVEL_TABLE* d8[2] = {&table8_, &table8_};
  const DOT_LEVEL_TABLE* d16[2] = {&table16_, &table16_};
  const DOT_LEVEL_TABLE* half[2] = {&table8_, nullptr};
  std::vector<uint8_t> out(4, 0);

  EXPECT_EQ(
      RunScreenKernel8(s8, out.data(), 0, in8.data(), nullptr, 0, 16, &screen_, &phase_, d8, 0), 0);
  EXPECT_EQ(out, std::vector<uint8_t>(4, 0xFF));
  out.assign(4, 0);
  EXPECT_EQ(
      RunScreenKernel16(s16, out.data(), 0, in16.data(), nullptr, 0, 16, &screen_, &phase_, d16, 0),
      0);
  EXPECT_EQ(out, std::vector<uint8_t>(4, 0xFF));

  // No call and no change: 0 for a missing line or an empty run.
  out.assign(4, 0x11);
  EXPECT_EQ(RunScreenKernel8(s8, nullptr, 0, in8.data(), nullptr, 0, 16, &screen_, &phase_, d8, 0),
            0);
  EXPECT_EQ(RunScreenKernel8(s8, out.data(), 0, nullptr, nullptr, 0, 16, &screen_, &phase_, d8, 0),
            0);
  EXPECT_EQ(
      RunScreenKernel8(s8, out.data(), 0, in8.data(), nullptr, 5, 0, &screen_, &phase_, d8, 0), 0);
  EXPECT_EQ(out, std::vector<uint8_t>(4, 0x11));

  // Refusals: 1, the line untouched.
  DOT_LEVEL_TABLE short8 = table8_;
  // Changing rows on the copy leaves the shared amounts alone. With 255 rows, sample 255 would
  // have no row, so the table is refused although the samples here are all 9.
  short8.rows = 255;
  DOT_LEVEL_TABLE oneColumn = table8_;
  // A 2-bit kernel needs three columns, so one is too few for s8; the 1-bit selection s1 accepts
  // the same array at the end.
  oneColumn.columns = 1;
  DOT_LEVEL_TABLE short16 = table16_;
  short16.rows = 65535;
  const DOT_LEVEL_TABLE* dShort8[2] = {&short8, &table8_};
  const DOT_LEVEL_TABLE* dOne[2] = {&oneColumn, &table8_};
  const DOT_LEVEL_TABLE* dShort16[2] = {&short16, &table16_};
  SCREEN narrow = screen_;
  narrow.rowLength = 6;  // W + 2: a group at column 3 would read past the row
  SCREEN badShift = screen_;
  badShift.yShift = 1;
  // -4 is a whole screen width and would name the same cells as 0, yet it is refused: the caller
  // does not wrap a negative phase.
  const SCREEN_PHASE negative{-4, 0};
  EXPECT_EQ(RunScreenKernel8(nullptr, out.data(), 0, in8.data(), nullptr, 0, 16, &screen_, &phase_,
                             d8, 0),
            1);
  EXPECT_EQ(
      RunScreenKernel8(s8, out.data(), 0, in8.data(), nullptr, 0, 16, nullptr, &phase_, d8, 0), 1);
  EXPECT_EQ(
      RunScreenKernel8(s8, out.data(), 0, in8.data(), nullptr, 0, 16, &screen_, nullptr, d8, 0), 1);
  EXPECT_EQ(RunScreenKernel8(s8, out.data(), 0, in8.data(), nullptr, 0, 16, &screen_, &phase_,
                             nullptr, 0),
            1);
  EXPECT_EQ(
      RunScreenKernel8(s8, out.data(), 0, in8.data(), nullptr, 0, 16, &screen_, &phase_, half, 0),
      1);
  // A selection fills one kernel slot, the one for its sample size, so s8 has no kernel for the
  // 16-bit caller and s16 has none for the 8-bit one.
  EXPECT_EQ(
      RunScreenKernel16(s8, out.data(), 0, in16.data(), nullptr, 0, 16, &screen_, &phase_, d16, 0),
      1);
  EXPECT_EQ(
      RunScreenKernel8(s16, out.data(), 0, in8.data(), nullptr, 0, 16, &screen_, &phase_, d8, 0),
      1);
  EXPECT_EQ(RunScreenKernel8(s8, out.data(), 0, in8.data(), nullptr, 0, 16, &screen_, &phase_,
                             dShort8, 0),
            1);
  EXPECT_EQ(
      RunScreenKernel8(s8, out.data(), 0, in8.data(), nullptr, 0, 16, &screen_, &phase_, dOne, 0),
      1);
  EXPECT_EQ(RunScreenKernel16(s16, out.data(), 0, in16.data(), nullptr, 0, 16, &screen_, &phase_,
                              dShort16, 0),
            1);
  EXPECT_EQ(
      RunScreenKernel8(s8, out.data(), 0, in8.data(), nullptr, 0, 16, &narrow, &phase_, d8, 0), 1);
  EXPECT_EQ(
      RunScreenKernel8(s8, out.data(), 0, in8.data(), nullptr, 0, 16, &badShift, &phase_, d8, 0),
      1);
  EXPECT_EQ(
      RunScreenKernel8(s8, out.data(), 0, in8.data(), nullptr, 0, 16, &screen_, &negative, d8, 0),
      1);
  EXPECT_EQ(
      RunScreenKernel8(s8, out.data(), 0, in8.data(), nullptr, -1, 16, &screen_, &phase_, d8, 0),
      1);
  EXPECT_EQ(
      RunScreenKernel8(s8, out.data(), 0, in8.data(), nullptr, 0, -4, &screen_, &phase_, d8, 0), 1);
  EXPECT_EQ(
      RunScreenKernel8(s8, out.data(), 0, in8.data(), nullptr, 0, 16, &screen_, &phase_, d8, -1),
      1);
  EXPECT_EQ(out, std::vector<uint8_t>(4, 0x11));

  // A 1-bit kernel takes one-column tables.
  const DITHER_SELECTION* s1 = CreateDitherSelection(1, 1, 1, pool_);
  // At 1 bit a pixel the 16 samples need 2 bytes. The second table of dOne still has three
  // columns, so extra columns are accepted here.
  out.assign(2, 0);
  EXPECT_EQ(
      RunScreenKernel8(s1, out.data(), 0, in8.data(), nullptr, 0, 16, &screen_, &phase_, dOne, 0),
      0);
  EXPECT_EQ(out, std::vector<uint8_t>(2, 0xFF));
}

// ---- Line map -------------------------------------------------------------

TEST_F(RukPoolTest, LineMapDefaultsAndRange) {
  LINE_MAP* map = CreateLineMap(nullptr, nullptr, pool_);
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(IsLineMapCustom(map), 0);
  // With no description the map answers from defaults: one output at level 255 whose screen row is
  // the line itself. Output 1 lies past that count and gets level 0 and row -1.
  for (const int32_t line : {0, 7, 100000}) {
    for (const int32_t ink : {0, 3, 15}) {
      EXPECT_EQ(LineMapOutputCount(map, line, ink), 1);
      EXPECT_EQ(LineMapLevel(map, line, ink, 0), 255);
      EXPECT_EQ(LineMapLevel(map, line, ink, 1), 0);
      EXPECT_EQ(LineMapScreenRow(map, line, ink, 0), line);
      EXPECT_EQ(LineMapScreenRow(map, line, ink, 1), -1);
    }
  }
  EXPECT_EQ(LineMapOutputCount(map, 0, 16), 0);

  // The error state keeps the first code recorded until SetErrorCode(0) clears it, so each check
  // clears it beforehand or it could read an older code.
  SetErrorCode(0);
  EXPECT_EQ(LineMapRow(map, -1), nullptr);
  EXPECT_EQ(GetErrorCode(nullptr), kLineMapErrRange);
  SetErrorCode(0);
  // lastLine is inclusive: 99 is in range and 100 is the first line refused, with an output count
  // of 0 and a screen row of -1.
  map->lastLine = 99;
  EXPECT_EQ(CheckLineRange(map, 99), 0);
  EXPECT_EQ(CheckLineRange(map, 100), 1);
  EXPECT_EQ(LineMapOutputCount(map, 100, 0), 0);
  EXPECT_EQ(LineMapScreenRow(map, 100, 0, 0), -1);
  EXPECT_EQ(GetErrorCode(nullptr), kLineMapErrRange);
  SetErrorCode(0);
  // A negative lastLine makes the map itself invalid, so the answer is -1, as for a null map, and
  // neither 0 nor 1.
  map->lastLine = -1;
  EXPECT_EQ(IsLineMapCustom(map), -1);
  EXPECT_EQ(GetErrorCode(nullptr), kLineMapErrRange);
  SetErrorCode(0);

  // A custom description is refused; a reset restores the defaults.
  const int32_t custom[2] = {1, 1};
  const int32_t plain[2] = {1, 0};
  EXPECT_EQ(ResetLineMapRecord(map, custom, nullptr), 1);
  EXPECT_EQ(CreateLineMap(custom, nullptr, pool_), nullptr);
  EXPECT_EQ(ResetLineMapRecord(map, plain, nullptr), 0);
  EXPECT_EQ(map->lastLine, kLineMapLastDefault);
  EXPECT_EQ(ResetLineMapRecord(nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(IsLineMapCustom(nullptr), -1);
}

// ---- Level-table cache ----------------------------------------------------

class LevelCache : public RukPoolTest {
 protected:
  void SetUp() override {
    RukPoolTest::SetUp();
    inks_ = BuildInkSet(1, 2, 0, pool_);
    ASSERT_NE(inks_, nullptr);
    code_ = InkSetGetVariantCode(inks_, 0);
    // Columns {8v, 4v, 2v} (level values 10, 20, 30): the total 220 v rises
    // on every row, so re-sampling through the untouched target curve keeps
    // every row.
    fixtures::SmbTable t = fixtures::MinimalSmbTable();
    // The record stores its columns one after another, 256 words each: row 100 has 800 at index
    // 100, 400 at 356 and 200 at 612.
    for (uint16_t r = 0; r < 256; ++r) {
      t.records[0].data[r] = static_cast<uint16_t>(8 * r);
      t.records[0].data[256 + r] = static_cast<uint16_t>(4 * r);
      t.records[0].data[512 + r] = static_cast<uint16_t>(2 * r);
    }
    smb_ = fixtures::SmbTableBytes(t);
    const RUK_SMB_TABLE* smb = ParseSmbTable({smb_.data(), smb_.size()}, pool_);
    ASSERT_NE(smb, nullptr);
    // Both objects are loaded from the same record and hold equal tables, so the rows alone cannot
    // tell which slot a table was built from.
    for (INK_LEVEL_OBJECT& o : objects_) {
      o.mainSet = LoadLevelTableSet(smb, 0, inks_, pool_);
      ASSERT_NE(o.mainSet, nullptr);
      o.curves = CreateCurveObject(o.mainSet, nullptr, 0, nullptr, inks_, pool_);
      ASSERT_NE(o.curves, nullptr);
    }
    cache_ = CreateLevelTableCache(nullptr, pool_);
    ASSERT_NE(cache_, nullptr);
  }

  // Row v of the table at level l: each amount x l / 255, then suffix sums.
  static std::vector<uint32_t> Row(uint32_t v, uint32_t l) {
    // Each product is truncated on its own before the sums. For v = 10 and l = 128, the amounts
    // 80, 40 and 20 become 40, 20 and 10, which gives {70, 30, 10}.
    const uint32_t a = 8 * v * l / 255, b = 4 * v * l / 255, c = 2 * v * l / 255;
    return {a + b + c, b + c, c};
  }
  static std::vector<uint32_t> RowOf(const DOT_LEVEL_TABLE* t, size_t r) {
    return {t->amounts + 3 * r, t->amounts + 3 * r + 3};
  }

  RUK_INK_SET* inks_ = nullptr;
  int32_t code_ = -1;
  fixtures::Bytes smb_;
  INK_LEVEL_OBJECT objects_[2]{};
  LEVEL_TABLE_CACHE* cache_ = nullptr;
};

TEST_F(LevelCache, TablesAreRebuiltOnlyWhenTheirKeyChanges) {
  ASSERT_EQ(RegisterLevelObject(cache_, &objects_[0], 0, 0, 1, inks_, pool_), 0);
  ASSERT_EQ(RegisterLevelObject(cache_, &objects_[1], 0, 1, 1, inks_, pool_), 0);
  EXPECT_EQ(PrepareLevelObject(cache_, 0, 0), 0);

  DOT_LEVEL_TABLE* t = GetLevelTable(cache_, code_, 0, 0, 255, 1, nullptr, 0, inks_);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->rows, 256);
  EXPECT_EQ(t->columns, 3);
  for (uint32_t v : {0u, 1u, 100u, 255u}) EXPECT_EQ(RowOf(t, v), Row(v, 255)) << v;

  // The same key serves the table as it stands.
  t->amounts[30] = 999;
  // amounts[30] is row 10, column 0, where a fresh build at level 255 would put 140. The 999
  // planted there survives a cache hit and is lost in a rebuild.
  EXPECT_EQ(GetLevelTable(cache_, code_, 0, 0, 255, 1, nullptr, 0, inks_), t);
  EXPECT_EQ(t->amounts[30], 999u);
  // Another level rebuilds it: 128 / 255, truncated, before the sums.
  ASSERT_EQ(GetLevelTable(cache_, code_, 0, 0, 128, 1, nullptr, 0, inks_), t);
  for (uint32_t v : {1u, 10u, 100u, 255u}) EXPECT_EQ(RowOf(t, v), Row(v, 128)) << v;
  // So does another slot at the same level.
  t->amounts[30] = 999;
  // The rebuild reuses the same table, so a pointer kept from an earlier call shows the new rows
  // after a request with another key.
  ASSERT_EQ(GetLevelTable(cache_, code_, 0, 1, 128, 1, nullptr, 0, inks_), t);
  EXPECT_EQ(RowOf(t, 10), Row(10, 128));
  // One key entry holds the slot and level of the last build, so alternating between two slots
  // rebuilds the table on each call.
  EXPECT_EQ(cache_->key[0][0].slot, 1);
  EXPECT_EQ(cache_->key[0][0].level, 128);

  // This lookup hands back the object's own unscaled table, and null for a class in which nothing
  // was registered.
  EXPECT_EQ(GetLevelTableForInk(cache_, code_, 0, 1, inks_), &objects_[1].mainSet->tables[0]);
  EXPECT_EQ(GetLevelTableForInk(cache_, code_, 1, 0, inks_), nullptr);
  // Bad arguments.
  EXPECT_EQ(GetLevelTable(cache_, code_, 0, 2, 255, 1, nullptr, 0, inks_), nullptr);
  EXPECT_EQ(GetLevelTable(cache_, code_, 1, 0, 255, 1, nullptr, 0, inks_), nullptr);
  EXPECT_EQ(GetLevelTable(cache_, 77, 0, 0, 255, 1, nullptr, 0, inks_), nullptr);
  EXPECT_EQ(PrepareLevelObject(cache_, 1, 0), 1);
  EXPECT_EQ(RegisterLevelObject(cache_, &objects_[0], 0, 2, 1, inks_, pool_), 1);
  const int32_t on = 1;
  EXPECT_EQ(CreateLevelTableCache(&on, pool_), nullptr);
}

// Kind 4 passes the table through the grey line table (here reversed:
// row r takes row 255 - r); kind 6 spreads it over 65536 rows.
TEST_F(LevelCache, GreyAndSixteenBitKindsSpreadTheTable) {
  // Both objects get a work set, which the kind 1 test did without: size 1 for the 256-row grey
  // table, size 2 for the 65536-row one.
  objects_[0].workSet = CreateWorkSet(objects_[0].mainSet, 1, inks_, pool_);
  objects_[1].workSet = CreateWorkSet(objects_[1].mainSet, 2, inks_, pool_);
  ASSERT_NE(objects_[0].workSet, nullptr);
  ASSERT_NE(objects_[1].workSet, nullptr);
  LEVEL_TABLE_CACHE* grey = cache_;
  LEVEL_TABLE_CACHE* wide = CreateLevelTableCache(nullptr, pool_);
  ASSERT_EQ(RegisterLevelObject(grey, &objects_[0], 0, 0, 4, inks_, pool_), 0);
  ASSERT_EQ(RegisterLevelObject(wide, &objects_[1], 0, 0, 6, inks_, pool_), 0);

  const int32_t planes = InkSetGetPlaneCount(inks_);
  const int32_t plane = InkSetFindPlaneCode(inks_, code_);
  // Each row holds 4 bytes per plane, and byte 1 is the row to take. The entry of row r starts at
  // 4 * (plane + planes * r).
  std::vector<uint8_t> line(static_cast<size_t>(4 * planes * 256), 0);
  for (int r = 0; r < 256; ++r)
    line[static_cast<size_t>(4 * (plane + planes * r)) + 1] = static_cast<uint8_t>(255 - r);
  const DOT_LEVEL_TABLE* g =
      GetLevelTable(grey, code_, 0, 0, 255, 4, line.data(), line.size(), inks_);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(RowOf(g, 0), Row(255, 255));
  EXPECT_EQ(RowOf(g, 55), Row(200, 255));
  EXPECT_EQ(RowOf(g, 255), Row(0, 255));
  // A line table too short for the rows is refused.
  const size_t cut = static_cast<size_t>(4 * (plane + planes * 255)) + 1;
  EXPECT_EQ(GetLevelTable(grey, code_, 0, 0, 254, 4, line.data(), cut, inks_), nullptr);

  const DOT_LEVEL_TABLE* w = GetLevelTable(wide, code_, 0, 0, 255, 6, nullptr, 0, inks_);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->rows, 65536);
  // Row 2560 is 10 x 256 and lands on source row 10. Row 2688 is 10.5 x 256, so its columns lie
  // midway, as 84 does between 80 and 88.
  EXPECT_EQ(RowOf(w, 2560), Row(10, 255));
  // Half way from row 10 to 11: {84, 42, 21} summed.
  EXPECT_EQ(RowOf(w, 2688), (std::vector<uint32_t>{147, 63, 21}));
  // The 16-bit kernel takes it.
  const DITHER_SELECTION* s = CreateDitherSelection(6, 2, 2, pool_);
  std::vector<uint32_t> cells(4, 8192 | (8192u << 16));
  const SCREEN screen{4, 1, 0, 0, cells.data(), 8};
  const SCREEN_PHASE phase{0, 0};
  // 0xFFFF reads the last of the 65536 rows. Its three amounts pass the screen's zero cells, so
  // four pixels of code 3 make one 0xFF byte.
  const std::vector<uint16_t> in(4, 0xFFFF);
  const DOT_LEVEL_TABLE* d[2] = {w, w};
  uint8_t out = 0;
  EXPECT_EQ(RunScreenKernel16(s, &out, 0, in.data(), nullptr, 0, 4, &screen, &phase, d, 0), 0);
  EXPECT_EQ(out, 0xFF);
}

// ---- Screen selector ------------------------------------------------------

// A switch record of n positions.
struct Switch {
  // Word 0 is the count and the positions follow, the layout that get() presents as an HT_SWITCH.
  // The pointer is good while the Switch lives; a temporary lasts to the end of the full
  // expression that makes the call.
  explicit Switch(std::vector<int32_t> p) : words(p.size() + 1) {
    words[0] = static_cast<int32_t>(p.size());
    std::copy(p.begin(), p.end(), words.begin() + 1);
  }
  const HT_SWITCH* get() const { return reinterpret_cast<const HT_SWITCH*>(words.data()); }
  std::vector<int32_t> words;
};

class Selector : public RukPoolTest {
 protected:
  // A screen set of n sets whose set k gives every ink screens_[k] and
  // phases_[k].
  SCREEN_SET* Sets(int32_t n) {
    // n must not exceed kScreenSetsMax. The set comes from the pool but points into the fixture's
    // arrays, so a second call rewrites the entries an earlier set uses.
    auto* s = static_cast<SCREEN_SET*>(PoolAlloc(pool_, sizeof(SCREEN_SET)));
    s->sets = n;
    for (int32_t k = 0; k < n; ++k) {
      tables_[k].screens[0] = &screens_[k];
      phases_[k].entry[0] = SCREEN_PHASE{k, 10 * k};
      s->tables[k] = &tables_[k];
      s->phases[k] = &phases_[k];
    }
    return s;
  }
  SCREEN screens_[kScreenSetsMax]{};
  SCREEN_TABLE tables_[kScreenSetsMax]{};
  PHASE_TABLE phases_[kScreenSetsMax]{};
};

TEST_F(Selector, SwitchingPositionsPickTheSetOfALine) {
  SCREEN_SELECTOR* sel = CreateScreenSelector(pool_);
  ASSERT_NE(sel, nullptr);
  EXPECT_EQ(GetLineScreen(sel, 0, 0), nullptr);
  ASSERT_EQ(SetSelectorScreenSet(sel, Sets(3)), 0);
  EXPECT_EQ(GetLineScreen(sel, 500, 0), &screens_[0]);  // no positions: set 0

  // Two positions split the lines in three: 0-99, 100-199 and from 200 on. Success is 1 here,
  // whereas SetSelectorScreenSet answers 0.
  ASSERT_EQ(CreateSwitchingPositions(sel, Switch({100, 200}).get(), pool_), 1);
  EXPECT_EQ(GetLineScreen(sel, 99, 0), &screens_[0]);
  EXPECT_EQ(GetLineScreen(sel, 100, 0), &screens_[1]);
  EXPECT_EQ(GetLineScreen(sel, 199, 0), &screens_[1]);
  EXPECT_EQ(GetLineScreen(sel, 200, 0), &screens_[2]);
  EXPECT_EQ(GetLinePhase(sel, 200, 0)->y, 20);
  EXPECT_EQ(GetLineScreen(sel, 200, 16), nullptr);

  struct Refusal {
    std::vector<int32_t> positions;
    bool update;
    uint32_t code;
  };
  // The first three are creations, the last two updates. {300} has one position against the two
  // stored, and {300, 299} descends. Refused creations leave the stored pair in place, so the
  // updates still have it to work on.
  const Refusal refusals[] = {
      {{1, 2, 3}, false, kSwitchErrCount}, {{-1}, false, kSwitchErrOrder},
      {{5, 4}, false, kSwitchErrOrder},    {{300}, true, kSwitchErrUpdate},
      {{300, 299}, true, kSwitchErrOrder},
  };
  for (const Refusal& r : refusals) {
    SetErrorCode(0);
    const Switch rec(r.positions);
    EXPECT_EQ(r.update ? UpdateSwitchingPositions(sel, rec.get())
                       : CreateSwitchingPositions(sel, rec.get(), pool_),
              0);
    EXPECT_EQ(GetErrorCode(nullptr), r.code);
  }
  SetErrorCode(0);
  // The refused update left its first position written.
  EXPECT_EQ(sel->positions->positions[0], 300);
  ASSERT_EQ(UpdateSwitchingPositions(sel, Switch({50, 60}).get()), 1);
  EXPECT_EQ(GetLineScreen(sel, 59, 0), &screens_[1]);
  // An update must match what is stored: null is refused while positions exist and accepted once
  // there are none, when a record is refused instead.
  EXPECT_EQ(UpdateSwitchingPositions(sel, nullptr), 0);
  ASSERT_EQ(CreateSwitchingPositions(sel, nullptr, pool_), 1);
  EXPECT_EQ(sel->positions, nullptr);
  EXPECT_EQ(UpdateSwitchingPositions(sel, nullptr), 1);
  EXPECT_EQ(UpdateSwitchingPositions(sel, Switch({1}).get()), 0);
}

TEST_F(Selector, OnePositionWithOneOrTwoSets) {
  SCREEN_SELECTOR* sel = CreateScreenSelector(pool_);
  ASSERT_EQ(SetSelectorScreenSet(sel, Sets(1)), 0);
  ASSERT_EQ(CreateSwitchingPositions(sel, Switch({0}).get(), pool_), 1);
  EXPECT_EQ(GetLineScreen(sel, 0, 0), &screens_[0]);  // one set: always set 0
  ASSERT_EQ(SetSelectorScreenSet(sel, Sets(2)), 0);
  ASSERT_EQ(CreateSwitchingPositions(sel, Switch({0}).get(), pool_), 1);
  EXPECT_EQ(GetLineScreen(sel, 0, 0), &screens_[1]);
  EXPECT_EQ(GetScreenSetIndex(nullptr, 5), 0);
}

}  // namespace
}  // namespace vorn::testing
