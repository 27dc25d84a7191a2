// Dot-level tables and their tone curves: loading the minimal SMB table and
// each refusal of a single change, the curve arithmetic worked by hand, the
// variant split, the target curves from a curve resource and from the
// calibration bytes, re-sampling, scaling, and the 512-row, grey-line and
// 16-bit work tables.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "halftone/ruk/tables/colour_table.h"
#include "halftone/ruk/tables/dot_level_table.h"
#include "halftone/ruk/tables/ink_tables.h"
#include "halftone/ruk/tables/level_curves.h"
#include "halftone/ruk/job/ruk_error.h"
#include "halftone/engine/ruk_ink_set.h"
#include "tests/ruk/engine_host.h"
#include "tools/fixtures/ruk_resources.h"

namespace vorn::testing {
namespace {

using namespace vorn::ht;
using fixtures::Bytes;

// The result only points into b, so the byte buffer has to outlive the resource made from it.
RUK_RESOURCE Of(const Bytes& b) { return {b.data(), b.size()}; }

// Each test starts with a new ink set of four inks. Load stops at the level tables, while
// MinimalCurves goes on to build curves from them.
class RukDotLevels : public RukPoolTest {
 protected:
  void SetUp() override {
    // The base SetUp has to run first, because the ink set is built from its pool.
    RukPoolTest::SetUp();
    inks_ = BuildInkSet(1, 2, 0, pool_);
    ASSERT_NE(inks_, nullptr);
    // The loops over p < 4 and the check that table 4 is empty both rest on this count.
    ASSERT_EQ(InkSetGetCount(inks_), 4);
  }

  // The level tables of an SMB table; bytes_ keeps the resource alive.
  DOT_LEVEL_SET* Load(const fixtures::SmbTable& t, int32_t rows = 0) {
    // Each call replaces these bytes, so an SMB table parsed by an earlier call must not be used
    // after the next one.
    bytes_ = fixtures::SmbTableBytes(t);
    const RUK_SMB_TABLE* smb = ParseSmbTable(Of(bytes_), pool_);
    // EXPECT rather than ASSERT, since gtest's fatal assertions return without a value and cannot
    // be used in a function that returns a pointer.
    EXPECT_NE(smb, nullptr);
    // Cleared after parsing, so that a code read later comes from loading the level tables or from
    // a later step, not from the parser.
    SetErrorCode(0);
    return LoadLevelTableSet(smb, rows, inks_, pool_);
  }

  // Builds curves over the unchanged SMB table. Without a resource it passes a null pointer and
  // size 0. As Load clears the error code on the way, a code found after a null result was set
  // while loading or creating curves.
  LEVEL_CURVES* MinimalCurves(const Bytes* resource = nullptr,
                              const TARGET_CURVE_INPUTS* inputs = nullptr) {
    main_ = Load(fixtures::MinimalSmbTable());
    EXPECT_NE(main_, nullptr);
    return CreateCurveObject(main_, resource ? resource->data() : nullptr,
                             resource ? resource->size() : 0, inputs, inks_, pool_);
  }

  RUK_INK_SET* inks_ = nullptr;
  // Set only by MinimalCurves, for tests that compare curves with the rows they came from. Tests
  // calling Load directly keep the returned pointer themselves.
  DOT_LEVEL_SET* main_ = nullptr;
  Bytes bytes_;
};

TEST_F(RukDotLevels, MinimalSmbTableGivesFourTablesOfItsRows) {
  const DOT_LEVEL_SET* set = Load(fixtures::MinimalSmbTable());
  ASSERT_NE(set, nullptr);
  for (int p = 0; p < 4; ++p) {
    const DOT_LEVEL_TABLE& t = set->tables[p];
    ASSERT_EQ(t.rows, 256);
    ASSERT_EQ(t.columns, 3);
    EXPECT_EQ(t.levelValues[0], 1);
    EXPECT_EQ(t.levelValues[1], 2);
    EXPECT_EQ(t.levelValues[2], 3);
    // Three columns fill three level values; the slot after them stays 0.
    EXPECT_EQ(t.levelValues[3], 0);
    for (uint32_t v : {0u, 1u, 128u, 255u}) {
      // Loaded amounts lie row by row, three to a row, so row 128 starts at index 384 and holds
      // 2048. The SMB record lies column by column instead: its data[256 + r] is column 1 of row
      // r.
      EXPECT_EQ(t.amounts[3 * v], 16 * v);
      EXPECT_EQ(t.amounts[3 * v + 1], 0u);
      EXPECT_EQ(t.amounts[3 * v + 2], 0u);
    }
  }
  EXPECT_EQ(set->tables[4].rows, 0);
  EXPECT_EQ(set->tables[4].amounts, nullptr);
}

TEST_F(RukDotLevels, EachSingleChangeIsRefused) {
  struct Case {
    const char* what;
    std::function<void(fixtures::SmbTable*)> change;
    int32_t rows;
    uint32_t code;
  };
  // Resizes the data together with the row length, so that the row count is the fault under test
  // and not a length mismatch.
  auto rowsOf = [](fixtures::SmbTable* t, uint16_t r) {
    t->rowLength = r;
    t->records[0].data.assign(size_t{r} * 3, 0);
  };
  // Each code names one check. The last case has none: row 255 already holds 4080 in column 0, the
  // added 1 in column 1 makes 4081, and the null result is the only sign of refusal.
  const Case cases[] = {
      {"no rows", [&](auto* t) { rowsOf(t, 0); }, 0, 6751},
      {"255 rows: 8-bit samples index 256", [&](auto* t) { rowsOf(t, 255); }, 0, 6751},
      {"rows fixed at 512", [](auto*) {}, 512, 6752},
      {"full scale 4000", [](auto* t) { t->records[0].value1 = 4000; }, 0, 6753},
      {"two columns on 2-bit inks",
       [](auto* t) {
         t->records[0].columnValues = {10, 20};
         // Two columns of 256 rows: the data shrinks along with the column list.
         t->records[0].data.resize(512);
       },
       0, 6754},
      {"level values 2, 1, 3", [](auto* t) { t->records[0].columnValues = {20, 10, 30}; }, 0, 6755},
      {"amounts under level 0",
       [](auto* t) {
         // Column 1 gets level value 0 and a nonzero amount in row 5.
         t->records[0].columnValues = {10, 0, 30};
         t->records[0].data[256 + 5] = 1;
       },
       0, 6756},
      {"a row summing to 4081", [](auto* t) { t->records[0].data[256 + 255] = 1; }, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fixtures::SmbTable t = fixtures::MinimalSmbTable();
    c.change(&t);
    EXPECT_EQ(Load(t, c.rows), nullptr);
    EXPECT_EQ(GetErrorCode(nullptr), c.code);
  }
  // Shows that the 512 case above fails because it differs from the table's 256 rows, not because
  // a row count was given.
  EXPECT_NE(Load(fixtures::MinimalSmbTable(), 256), nullptr) << "rows fixed at their own count";
}

TEST(RukCurveArithmetic, FracBitsSlopeAndPositions) {
  const struct {
    // In each case the result is the largest shift that keeps n << bits within 65536: 256 << 8
    // just reaches it, while 257 << 8 is 65792, so 257 gets 7.
    int32_t n, bits;
  } fracs[] = {{256, 8}, {512, 7}, {4096, 4}, {65535, 0}, {257, 7}};
  for (const auto& f : fracs) EXPECT_EQ(FracBits(f.n), f.bits) << f.n;

  for (uint32_t a : {1u, 3u, 16u}) {
    std::vector<uint32_t> c(256);
    for (uint32_t i = 0; i < 256; ++i) c[i] = a * i;
    // The slope is the rise over 8 rows, so a curve rising by a per row gives 8a.
    EXPECT_EQ(EndSlope(c.data(), 256), static_cast<int32_t>(8 * a));
    // Equal trailing entries are stepped over.
    for (uint32_t i = 250; i < 256; ++i) c[i] = c[249];
    EXPECT_EQ(EndSlope(c.data(), 256), static_cast<int32_t>(8 * a));
  }

  std::vector<uint32_t> c(256);
  for (uint32_t i = 0; i < 256; ++i) c[i] = 16 * i;
  // Positions are in 1/256 of a row. The value is (48 + 64) / 2 = 56, halfway between rows 3 and
  // 4: 3.5 x 256 = 896. The last argument is the row where the search starts, and it must not
  // change the answer inside the curve.
  EXPECT_EQ(InverseCurvePosition((c[3] + c[4]) / 2, c.data(), 256, 0), 896);
  EXPECT_EQ(InverseCurvePosition((c[3] + c[4]) / 2, c.data(), 256, 200), 896) << "walks down";
  EXPECT_EQ(InverseCurvePosition(0, c.data(), 256, 9), 0);
  // Past the end from the last row: slope 128 per 8 rows, 16 above the end
  // is one more row.
  EXPECT_EQ(InverseCurvePosition(c[255] + 16, c.data(), 256, 255), 256 << 8);
  // Started at row 0, the search stops at the last row and does not extrapolate, so the start row
  // matters for values past the end.
  EXPECT_EQ(InverseCurvePosition(c[255] + 16, c.data(), 256, 0), 255 << 8) << "not from there";

  EXPECT_EQ(CurveValueAt(c.data(), 256, 896), 56);
  // Positions below row 0 give the first value; only the upper end is extrapolated.
  EXPECT_EQ(CurveValueAt(c.data(), 256, -1), 0);
  EXPECT_EQ(CurveValueAt(c.data(), 256, 257 << 8), 16 * 257) << "extrapolated";
  EXPECT_EQ(CurveValueAt(c.data(), 256, (255 << 8) + 128), 16 * 255 + 8);

  // A flat curve has no slope to extrapolate with.
  const std::vector<uint32_t> flat(256, 7);
  // With a zero end slope the position stays at the last row, even for a value above the curve.
  EXPECT_EQ(InverseCurvePosition(9, flat.data(), 256, 255), 255 << 8);
}

// The amounts and the level values are cut on opposite sides: variant 1 keeps the first three
// amounts but the last three level values, and variant 0 the reverse. The freed level values
// become 0.
TEST(RukLevelSplit, VariantsTakeOppositeHalves) {
  uint32_t row[6] = {1, 2, 3, 4, 5, 6};
  DOT_LEVEL_TABLE v1{1, 6, {1, 2, 3, 4, 5, 6}, row, 0};
  ASSERT_EQ(SplitVariantColumns(&v1, 1), 0);
  EXPECT_EQ(v1.columns, 3);
  EXPECT_EQ(std::vector<uint32_t>(row, row + 3), (std::vector<uint32_t>{1, 2, 3}));
  EXPECT_EQ(std::vector<int32_t>(v1.levelValues, v1.levelValues + 6),
            (std::vector<int32_t>{4, 5, 6, 0, 0, 0}));

  // A new row is needed because the split rewrites the amounts in place.
  uint32_t row0[6] = {1, 2, 3, 4, 5, 6};
  DOT_LEVEL_TABLE v0{1, 6, {1, 2, 3, 4, 5, 6}, row0, 0};
  ASSERT_EQ(SplitVariantColumns(&v0, 0), 0);
  EXPECT_EQ(std::vector<uint32_t>(row0, row0 + 3), (std::vector<uint32_t>{4, 5, 6}));
  EXPECT_EQ(std::vector<int32_t>(v0.levelValues, v0.levelValues + 6),
            (std::vector<int32_t>{1, 2, 3, 0, 0, 0}));

  uint32_t five[10] = {1, 2, 3, 4, 5, 11, 12, 13, 14, 15};
  DOT_LEVEL_TABLE t5{2, 5, {1, 2, 3, 4, 5, 0}, five, 0};
  ASSERT_EQ(SplitVariantColumns(&t5, 0), 0);
  // Five columns are treated as six with an empty last one. Rows are packed again at the new width
  // of 3, so the second row's 14, 15, 0 moves from index 5 on down to index 3.
  EXPECT_EQ(std::vector<uint32_t>(five, five + 6), (std::vector<uint32_t>{4, 5, 0, 14, 15, 0}));

  DOT_LEVEL_TABLE seven{1, 7, {}, row, 0};
  EXPECT_EQ(SplitVariantColumns(&seven, 0), 1);
}

TEST_F(RukDotLevels, IdentityCurveResourceLeavesTheRowsAsLoaded) {
  fixtures::CurveResource r;
  std::vector<int16_t> identity(256);
  // Equals the row totals of the minimal table, 16 per row, so every target value is found at its
  // own row.
  for (int i = 0; i < 256; ++i) identity[i] = static_cast<int16_t>(16 * i);
  for (uint32_t code : {0u, 1u, 2u, 3u}) r.curves.push_back({code, identity});
  const Bytes bytes = fixtures::CurveResourceBytes(r);
  LEVEL_CURVES* curves = MinimalCurves(&bytes);
  ASSERT_NE(curves, nullptr);
  for (int p = 0; p < 4; ++p) {
    const uint32_t* c0 = InkCurve(curves, p, 0);
    const uint32_t* c1 = InkCurve(curves, p, 1);
    for (int r = 1; r < 256; ++r) ASSERT_GT(c0[r], c0[r - 1]) << "total rises strictly";
    EXPECT_EQ(std::vector<uint32_t>(c0, c0 + 256), std::vector<uint32_t>(c1, c1 + 256));
    // The filler differs from every expected amount, so an entry left unwritten shows up in the
    // comparison.
    std::vector<uint32_t> resampled(256 * 3, 0xDEAD);
    ASSERT_EQ(ResampleLevelRows(resampled.data(), curves, InkSetGetCode(inks_, p)), 0);
    EXPECT_EQ(resampled, std::vector<uint32_t>(main_->tables[p].amounts,
                                               main_->tables[p].amounts + 256 * 3));
  }
}

TEST_F(RukDotLevels, HalfCurveResamplesToHalfTheRow) {
  // Target = the total at half the input: row r takes the amounts of row
  // r / 2, between two rows for odd r.
  fixtures::CurveResource r;
  std::vector<int16_t> half(256);
  for (int i = 0; i < 256; ++i) half[i] = static_cast<int16_t>(8 * i);
  r.curves.push_back({1, half});
  const Bytes bytes = fixtures::CurveResourceBytes(r);
  LEVEL_CURVES* curves = MinimalCurves(&bytes);
  ASSERT_NE(curves, nullptr);
  const int32_t p = InkSetFindCode(inks_, 1);
  EXPECT_EQ(InkCurve(curves, p, 1)[101], 808u) << "16 x 50.5";
  std::vector<uint32_t> out(256 * 3);
  ASSERT_EQ(ResampleLevelRows(out.data(), curves, 1), 0);
  // Target 8 x 100 = 800 is the total of row 50, so row 100 takes row 50's amounts. Row 101 falls
  // at 50.5 and takes 808, midway between 800 and 816.
  EXPECT_EQ(out[3 * 100], 800u);
  EXPECT_EQ(out[3 * 101], 808u);
  EXPECT_EQ(out[3 * 255], 2040u) << "row 127.5: 2040.5 rounded down";
  // Inks without a curve in the resource keep their own.
  const int32_t q = InkSetFindCode(inks_, 2);
  EXPECT_EQ(InkCurve(curves, q, 1)[101], 16u * 101);
}

TEST_F(RukDotLevels, CurveResourceHeaderFaults) {
  struct Case {
    const char* what;
    std::function<void(fixtures::CurveResource*)> change;
    uint32_t code;
  };
  const Case cases[] = {
      {"format 401", [](auto* r) { r->format = 401; }, 5251},
      {"128 entries", [](auto* r) { r->entries = 128; }, 5252},
      {"third word 11", [](auto* r) { r->word = 11; }, 5253},
      {"no curves", [](auto* r) { r->count = 0; }, 5254},
      {"13 curves", [](auto* r) { r->count = 13; }, 5254},
      {"size below the curves", [](auto* r) { r->totalSize = 128 + 511; }, 5255},
      {"size beyond the resource", [](auto* r) { r->totalSize = 4096; }, 5255},
  };
  // Every case starts from a resource with one curve and changes one header field. In the size
  // case, 128 + 511 is one byte short of the 128 bytes before the curve plus its 512 bytes.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fixtures::CurveResource r;
    r.curves.push_back({1, std::vector<int16_t>(256, 0)});
    c.change(&r);
    const Bytes bytes = fixtures::CurveResourceBytes(r);
    SetErrorCode(0);
    EXPECT_EQ(MinimalCurves(&bytes), nullptr);
    EXPECT_EQ(GetErrorCode(nullptr), c.code);
  }
  const Bytes tiny(9, 0);
  SetErrorCode(0);
  EXPECT_EQ(MinimalCurves(&tiny), nullptr);
  EXPECT_EQ(GetErrorCode(nullptr), 5255u) << "too short to hold the format";

  // A curve the directory names at an offset whose 512 bytes the size field
  // does not cover is damage, not an ink without a curve.
  fixtures::CurveResource r;
  r.curves.push_back({1, std::vector<int16_t>(256, 0)});
  Bytes bytes = fixtures::CurveResourceBytes(r);
  bytes[32] = 0x81;  // offset 129: the curve's last byte lies one past the size
  SetErrorCode(0);
  EXPECT_EQ(MinimalCurves(&bytes), nullptr);
  EXPECT_EQ(GetErrorCode(nullptr), 5255u);
}

TEST_F(RukDotLevels, ScaleCurvesKeepsAndHalves) {
  LEVEL_CURVES* curves = MinimalCurves();
  ASSERT_NE(curves, nullptr);
  ASSERT_EQ(ResetCurveStates(curves), 0);
  int32_t factors[16];
  // 1024 stands for a factor of 1, so the first scaling must give 16 x 101 = 1616 unchanged.
  std::fill(factors, factors + 16, 1024);
  ASSERT_EQ(ScaleCurves(curves, factors), 0);
  EXPECT_EQ(curves->current[0], kCurveStateWork);
  // Curve 2 receives the scaled values. The pointer is read again after each later call, so
  // scaling has to rewrite that curve in place.
  const uint32_t* scaled = InkCurve(curves, 0, 2);
  EXPECT_EQ(scaled[101], 1616u);
  factors[0] = 512;
  // Scaling builds on the current curve, not on the original. Here that is 1616 / 2 = 808, and the
  // next call starts from these halved values: row 1 goes 16, 8, 4.
  ASSERT_EQ(ScaleCurves(curves, factors), 0);
  EXPECT_EQ(scaled[101], 808u);
  EXPECT_EQ(scaled[1], 8u);
  factors[0] = 513;  // row 1: ((8 x 1 >> 8) + 8 x 2 + 2) >> 2
  ASSERT_EQ(ScaleCurves(curves, factors), 0);
  EXPECT_EQ(scaled[1], 4u) << "8 x 513 / 1024, rounded";
  // The inverse of the scaled curve on curve 0.
  int32_t inverse[256];
  ASSERT_EQ(GetInverseCurve(inverse, curves, InkSetGetCode(inks_, 0)), 0);
  // Row 8 held 128, then 64, then 64 x 513 / 1024 = 32 after rounding.
  EXPECT_EQ(inverse[8], 2 << 8) << "value 32 lies at row 2 of curve 0";
  EXPECT_EQ(FreeCurveObject(curves, pool_), 0u);
  EXPECT_EQ(FreeCurveObject(nullptr, pool_), 6801u);
}

TEST_F(RukDotLevels, TargetCurvesFromCalibrationBytes) {
  // Ink code 1, column 0 lists byte 3 of the table; its value picks the
  // factor 64 x 256 + 32768 = 0.75 from a flat segment.
  fixtures::DotValueTable dv;
  dv.listA = {{"M", 1}};
  dv.listB = {{"0", 0}};
  dv.entries = {{1, 2, 1, 0, 0}};
  // Twelve rows are three columns for each of four inks, found at 3 x rank + column. Rows left at
  // 255 name no byte, which is why ink 2 keeps its curve below.
  dv.blocks = {{1, 1, std::vector<std::vector<uint16_t>>(12, {255})}};
  dv.blocks[0].rows[3 * InkSetGetRank(inks_, InkSetFindCode(inks_, 1))] = {3};
  const Bytes dvBytes = fixtures::DotValueTableBytes(dv);
  const RUK_DOT_VALUES* values = ParseDotValues(Of(dvBytes), pool_);
  ASSERT_NE(values, nullptr);
  fixtures::InkSegmentTable seg;
  // The value is 64 at both ends, 0 and 255, so the factor does not depend on the exact byte:
  // 49152 / 65536 = 0.75.
  seg.rows = {{1, {{{0, 64, 255, 64}}}}};
  const Bytes segBytes = fixtures::InkSegmentTableBytes(seg);
  const RUK_INK_SEGMENTS* segments = ParseInkSegments(Of(segBytes), pool_);
  ASSERT_NE(segments, nullptr);
  // Bytes 1 and 2 are a little-endian length one larger than the number of values: 6 means five
  // values, and the value at index 3 is 200.
  const uint8_t printerId[] = {' ', 6, 0, 9, 9, 9, 200, 9};

  TARGET_CURVE_INPUTS in{FindDotEntry(values, 1, 2, "M", "0"), 1, printerId, sizeof printerId, 0,
                         segments};
  ASSERT_NE(in.dotValues.data, nullptr);
  LEVEL_CURVES* curves = MinimalCurves(nullptr, &in);
  ASSERT_NE(curves, nullptr);
  EXPECT_EQ(InkCurve(curves, InkSetFindCode(inks_, 1), 1)[100], 1200u) << "0.75 x 1600";
  EXPECT_EQ(InkCurve(curves, InkSetFindCode(inks_, 2), 1)[100], 1600u) << "no bytes listed";

  const uint8_t zeros[] = {' ', 6, 0, 0, 0, 0, 0, 0};
  // Same length as the table before, so byteTableBytes still fits. The later tables differ in
  // length and must set both fields.
  in.byteTable = zeros;
  curves = MinimalCurves(nullptr, &in);
  ASSERT_NE(curves, nullptr);
  EXPECT_EQ(InkCurve(curves, InkSetFindCode(inks_, 1), 1)[100], 1600u) << "all zero: unchanged";

  const uint8_t shortTable[] = {' ', 4, 0, 9, 9, 9};  // count 3: byte 3 is outside
  in.byteTable = shortTable;
  in.byteTableBytes = sizeof shortTable;
  SetErrorCode(0);
  EXPECT_EQ(MinimalCurves(nullptr, &in), nullptr);
  EXPECT_EQ(GetErrorCode(nullptr), 6851u);

  const uint8_t cut[] = {' ', 9, 0, 1};  // claims 8 bytes, holds 1
  in.byteTable = cut;
  in.byteTableBytes = sizeof cut;
  SetErrorCode(0);
  EXPECT_EQ(MinimalCurves(nullptr, &in), nullptr);
  EXPECT_EQ(GetErrorCode(nullptr), 5351u);

  std::vector<uint8_t> longTable(4 + 255, 1);
  longTable[0] = '0';
  longTable[1] = 0;  // u16 256: 255 values
  longTable[2] = 1;
  in.byteTable = longTable.data();
  in.byteTableBytes = longTable.size();
  in.modeValue = 1;
  SetErrorCode(0);
  EXPECT_EQ(MinimalCurves(nullptr, &in), nullptr);
  EXPECT_EQ(GetErrorCode(nullptr), 6857u);
}

TEST_F(RukDotLevels, DecreasingTotalIsRefused) {
  fixtures::SmbTable t = fixtures::MinimalSmbTable();
  // The total falls from 1584 at row 99 to 0 at row 100. Loading accepts this; the refusal comes
  // when the curves are made, since a falling total cannot be inverted to one position.
  t.records[0].data[100] = 0;
  DOT_LEVEL_SET* set = Load(t);
  ASSERT_NE(set, nullptr);
  SetErrorCode(0);
  EXPECT_EQ(CreateCurveObject(set, nullptr, 0, nullptr, inks_, pool_), nullptr);
  EXPECT_EQ(GetErrorCode(nullptr), 6852u);
}

TEST_F(RukDotLevels, WorkTables) {
  const DOT_LEVEL_SET* set = Load(fixtures::MinimalSmbTable());
  ASSERT_NE(set, nullptr);

  DOT_LEVEL_SET* w512 = CreateWorkSet(set, 1, inks_, pool_);
  ASSERT_NE(w512, nullptr);
  ASSERT_EQ(ExpandLevelRows512(set, w512, inks_), 0);
  const DOT_LEVEL_TABLE& d = w512->tables[0];
  EXPECT_EQ(d.rows, 512);
  // Row 2r copies source row r and row 2r + 1 takes the midpoint to the next: row 201 is (1600 +
  // 1616) / 2. Row 511 has no next row and repeats 4080.
  EXPECT_EQ(d.amounts[3 * 200], 1600u);
  EXPECT_EQ(d.amounts[3 * 201], 1608u);
  EXPECT_EQ(d.amounts[3 * 510], 4080u);
  EXPECT_EQ(d.amounts[3 * 511], 4080u);

  DOT_LEVEL_SET* w16 = CreateWorkSet(set, 0, inks_, pool_);
  ASSERT_NE(w16, nullptr);
  ASSERT_EQ(ExpandLevelTable16(&set->tables[0], 0, w16), 0);
  const DOT_LEVEL_TABLE& e = w16->tables[0];
  EXPECT_EQ(e.rows, 65536);
  // The high byte of the sample selects the row and the low byte is the fraction: 2688 is row 10
  // plus 128/256.
  EXPECT_EQ(e.amounts[3 * (256 * 10 + 128)], 168u) << "halfway from 160 to 176";
  EXPECT_EQ(e.amounts[3 * (256 * 10 + 1)], 160u) << "0.0625 rounds down";
  // 65279 is row 254 plus 255/256, the last sample with a following row to interpolate towards.
  EXPECT_EQ(e.amounts[3 * 65279], 4080u) << "4064 + 15.94, rounded";
  // Samples past the last segment keep its end row, up to sample 65535.
  EXPECT_EQ(e.amounts[3 * 65280], e.amounts[3 * 65279]);
  EXPECT_EQ(e.amounts[3 * 65535], e.amounts[3 * 65279]);

  // Grey line table: row r takes rows j and j + 1 at fraction f; a falling
  // pair rounds half away from zero.
  uint32_t amounts[3] = {10, 5, 5};
  const DOT_LEVEL_TABLE falling{3, 1, {1}, amounts, 0};
  DOT_LEVEL_SET* g = CreateWorkSet(set, 1, inks_, pool_);
  ASSERT_NE(g, nullptr);
  // The work table must have the single column of the source passed below.
  g->tables[1].columns = 1;
  // Four bytes for each row, the fraction first and then j. Row 1 has f = 128 and j = 0: half of 5
  // - 10 is -2.5, which rounds to -3 and gives 7. Row 2 has j = 2, with no row after it, so its
  // fraction of 7 has no effect.
  const uint8_t line[] = {0, 0, 0, 0, 128, 0, 0, 0, 7, 2, 0, 0};  // one plane
  ASSERT_EQ(ApplyGreyLineTable(&falling, 1, line, sizeof line, 0, 1, g), 0);
  EXPECT_EQ(g->tables[1].amounts[0], 10u);
  EXPECT_EQ(g->tables[1].amounts[1], 7u) << "10 - 2.5";
  EXPECT_EQ(g->tables[1].amounts[2], 5u) << "j at the last row";
  // Nine bytes hold the entries of rows 0 and 1 but only the first byte of row 2's.
  EXPECT_EQ(ApplyGreyLineTable(&falling, 1, line, sizeof line - 3, 0, 1, g), 1)
      << "a line table without the last row's entry";
  EXPECT_EQ(FreeLevelTableSet(g, pool_), 0u);
  EXPECT_EQ(FreeLevelTableSet(nullptr, pool_), 6701u);
}

}  // namespace
}  // namespace vorn::testing
