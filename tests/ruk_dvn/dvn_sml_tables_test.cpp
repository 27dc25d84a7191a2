// The second generation's level tables: the minimal resources' tables with
// their calibration worked by hand, each refusal of a single change, the
// curve arithmetic at the end of a curve, the column and row operations, the
// copies, the linearisation of 8-bit jobs, the target curves from a curve
// resource, dot weights and duty factors, and allocation failures.
#include "halftone/ruk_dvn/sml_tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "halftone/ruk/job/ruk_error.h"
#include "halftone/ruk/tables/ink_tables.h"
#include "tests/ruk_dvn/dvn_resource_host.h"
#include "tools/fixtures/ruk_resources.h"

namespace vorn::testing {
namespace {

using namespace vorn::ht::dvn;
using fixtures::Bytes;
using ht::DOT_LEVEL_TABLE;
using ht::InkCurve;
using ht::RUK_MEM_POOL;

// Weights for MixChannels are 16.16 fixed point: 0x10000 is 1.0, and 0x8000 halves a column.
constexpr uint32_t kOne = 0x10000;
// One weight of 1.0 for each of the six possible level columns, so MixChannels gives the plain sum
// of amount times level value for each row.
constexpr uint32_t kOnes[6] = {kOne, kOne, kOne, kOne, kOne, kOne};

// The view holds only a pointer and a size, so the bytes must outlive it. That rules out passing a
// temporary whose view is kept beyond the full expression.
ht::RUK_RESOURCE Of(const Bytes& b) { return {b.data(), b.size()}; }

// A table of its own memory: rows x columns amounts.
struct HandTable {
  std::vector<uint32_t> amounts;
  SML_TABLE table{};
  // Takes at most six level values, because the copy into levelValues has no bound of its own.
  // Options stay null and all percentages 0, which the operations tested on these tables accept.
  HandTable(int32_t rows, std::vector<int32_t> values) {
    table.rows = rows;
    table.columns = static_cast<int32_t>(values.size());
    std::copy(values.begin(), values.end(), table.levelValues);
    amounts.assign(static_cast<size_t>(rows) * values.size(), 0);
    // Set only after assign, which allocates the buffer. Anything that replaces the vector later
    // must set this pointer again, and a copied HandTable would still point into the original's
    // amounts.
    table.amounts = amounts.data();
  }
  // Amounts are stored row by row. With 3 columns, row 1 column 0 is index 3.
  uint32_t& at(int32_t r, int32_t c) { return amounts[static_cast<size_t>(r * table.columns + c)]; }
};

std::vector<uint32_t> Column(const SML_TABLE& t, int32_t c) {
  std::vector<uint32_t> v;
  for (int32_t r = 0; r < t.rows; ++r) v.push_back(t.amounts[r * t.columns + c]);
  return v;
}

// Entry i is step times i, so Ramp(16) runs from 0 to 4080, the full amount of a row, and Ramp(0)
// stands for an empty column.
std::vector<uint32_t> Ramp(uint32_t step, uint32_t n = 256) {
  std::vector<uint32_t> v(n);
  for (uint32_t i = 0; i < n; ++i) v[i] = step * i;
  return v;
}

// Builds level tables either from the whole minimal job or from one edited SMB record. Both ways
// read setting_, so a test must set InkElement before it asks for the tables.
class DvnSmlTest : public DvnResourceTest {
 protected:
  void SetUp() override {
    DvnResourceTest::SetUp();
    InitJobSetting(&setting_);
  }
  // The tables of the minimal resources, mode 2.
  SML_TABLE* Minimal() {
    if (LoadJob() == nullptr) return nullptr;
    return BuildSmlTables(GetSmbTable(set_, 0, 0), set_->smbFlag, nullptr, kDvnModeSlut,
                          &setting_, inkSet_, in_->pool);
  }
  // The tables of an SMB table (a single-table resource) on ink set 1 of the
  // bits; bytes_ keeps the resource.
  SML_TABLE* FromSmb(const fixtures::SmbTable& t, int32_t bits = 2) {
    // The instance is created on the first call only, so repeated calls in one test share its
    // pool. Each call replaces bytes_ and inks_, so a test finishes with one call's tables and ink
    // set before it makes the next.
    if (in_ == nullptr) Create();
    bytes_ = fixtures::SmbTableBytes(t);
    const ht::RUK_SMB_TABLE* smb = ht::ParseSmbTable(Of(bytes_), in_->pool);
    // Parsing must succeed even for the cases that expect a refusal; a null result then comes from
    // BuildSmlTables and not from the reader.
    EXPECT_NE(smb, nullptr);
    inks_ = InkSetCreate(1, bits, 0, in_->pool);
    // Flag -1 means that no directory decides about cumulation, so the mode does, and this mode
    // leaves the rows as they are.
    return BuildSmlTables(smb, -1, nullptr, kDvnModeSlut, &setting_, inks_, in_->pool);
  }

  RUK_DVN_JOB_SETTING setting_{};
  RUK_DVN_INK_SET* inks_ = nullptr;
  Bytes bytes_;
};

// With nothing to correct, target A equals the reference curve, so calibration must give back the
// same amounts and the identity curve. Any rounding slip in the inverse lookup or the
// interpolation would show here.
TEST_F(DvnSmlTest, MinimalResourcesCalibrateToThemselves) {
  SML_TABLE* tables = Minimal();
  ASSERT_NE(tables, nullptr) << GetEngineError();
  const int32_t n = ht::InkSetGetCount(inkSet_);
  ASSERT_EQ(n, 4);
  for (int32_t p = 0; p < n; ++p) {
    const SML_TABLE& t = tables[p];
    ASSERT_EQ(t.rows, 256);
    ASSERT_EQ(t.columns, 3);
    // The level values are a tenth of the resource's column values 10, 20 and 30. The unused
    // entries up to six stay 0.
    EXPECT_EQ(std::vector<int32_t>(t.levelValues, t.levelValues + 6),
              (std::vector<int32_t>{1, 2, 3, 0, 0, 0}));
    // Only the first column carries ink. A row's total is therefore 1 x 16r + 2 x 0 + 3 x 0 = 16r,
    // the ramp expected of both curves below.
    EXPECT_EQ(Column(t, 0), Ramp(16));
    EXPECT_EQ(Column(t, 1), Ramp(0));
    EXPECT_EQ(Column(t, 2), Ramp(0));
    ASSERT_NE(t.options, nullptr);
    EXPECT_EQ(t.options, tables[0].options) << "one options record per area";
    EXPECT_EQ((std::vector<uint32_t>{t.options->cumulate, t.options->rowOrder,
                                     t.options->valuesPerRow, t.options->calibrate}),
              (std::vector<uint32_t>{0, 1, 3, 1}));
    EXPECT_EQ((std::vector<uint32_t>{t.firstPercentage, t.secondPercentage, t.firstBasePercentage,
                                     t.secondBasePercentage}),
              (std::vector<uint32_t>{100, 100, 100, 100}));
  }
  // The array goes on past the four inks with zeroed entries, so a loop running too far finds no
  // rows and no data.
  EXPECT_EQ(tables[4].rows, 0);
  EXPECT_EQ(tables[4].amounts, nullptr);

  SML_CALIBRATION* record = CreateCalibrationRecord(tables, inkSet_, in_->pool);
  ASSERT_NE(record, nullptr);
  const ht::LEVEL_CURVES& c = *record->curves;
  EXPECT_EQ(c.rows, 256);
  EXPECT_EQ(c.checkFlags, 0);
  for (int32_t p = 0; p < n; ++p) {
    // Curve 0 of an ink is its reference and curve 1 is target A. Both are computed from the table
    // when the record is created.
    const uint32_t* ref = InkCurve(&c, p, 0);
    const uint32_t* a = InkCurve(&c, p, 1);
    EXPECT_EQ(std::vector<uint32_t>(ref, ref + 256), Ramp(16));
    EXPECT_EQ(std::vector<uint32_t>(a, a + 256), Ramp(16));
    EXPECT_EQ(c.current[p], kSmlTargetA);
    EXPECT_EQ(c.next[p], kSmlTargetA);
  }
  EXPECT_EQ(c.current[n], 0) << "no selection beyond the inks";
  // A factor of 1024 is 1.0, so a new record scales nothing.
  EXPECT_TRUE(std::all_of(record->factors, record->factors + kDvnInkMax,
                          [](uint32_t f) { return f == 1024; }));

  for (int32_t p = 0; p < n; ++p) {
    const int32_t code = ht::InkSetGetCode(inkSet_, p);
    // The filler value makes a cell that calibration fails to write stand out in the comparison.
    std::vector<uint32_t> data(256 * 3, 0xDEAD);
    ASSERT_EQ(CalibrateSmlTable(data.data(), record, tables, code, inkSet_), 0);
    EXPECT_EQ(data, std::vector<uint32_t>(tables[p].amounts, tables[p].amounts + 256 * 3));
    uint32_t curve[256];
    ASSERT_EQ(BuildCalibrationCurve256(curve, record, code, inkSet_), 0);
    // Entry k is the place of the target's value in the reference, with 8 fraction bits. Target
    // 16k is found at row k, so entry 255 is 255 x 256 = 65280.
    EXPECT_EQ(std::vector<uint32_t>(curve, curve + 256), Ramp(256)) << "the identity k << 8";
  }
  std::vector<uint32_t> data(256 * 3);
  EXPECT_EQ(CalibrateSmlTable(data.data(), record, tables, 9, inkSet_), 1) << "no ink 9";
}

// Each case starts from the minimal table and changes one property, so the result hangs on that
// property alone. The cases that still build mark the border: uneven percentages are refused only
// for element size 2 together with InkElement 2.
TEST_F(DvnSmlTest, SingleChangesAreRefused) {
  struct Case {
    const char* what;
    std::function<void(fixtures::SmbTable*)> change;
    int32_t inkElement;
    bool built;
  };
  const Case cases[] = {
      {"255 rows",
       [](auto* t) {
         t->rowLength = 255;
         // The data shrinks with the row length, so the record stays consistent and only the
         // number of rows is wrong.
         t->records[0].data.resize(255 * 3);
       },
       1, false},
      {"maximum 4079", [](auto* t) { t->records[0].value1 = 4079; }, 1, false},
      {"a row summing 4081", [](auto* t) { t->records[0].data[256 + 255] = 1; }, 1, false},
      {"2 columns for a 3-level ink",
       [](auto* t) {
         t->records[0].columnValues = {10, 20};
         // Two columns of 256 amounts, matching the two column values above. A 2-bit ink has three
         // inked levels and needs a column for each.
         t->records[0].data.resize(512);
       },
       1, false},
      {"column values 2, 1, 3", [](auto* t) { t->records[0].columnValues = {20, 10, 30}; }, 1,
       false},
      {"data under a column value of 0",
       [](auto* t) {
         t->records[0].columnValues = {10, 0, 30};
         // The resource stores its data column after column, so index 256 + 7 is row 7 of the
         // second column, whose value is 0. The last case shows that such a column is accepted
         // when it is empty.
         t->records[0].data[256 + 7] = 1;
       },
       1, false},
      {"element size 2 at 90/100 with InkElement 2",
       [](auto* t) { t->records[0].end0 = 90; }, 2, false},
      {"element size 2 at 90/100 with InkElement 1",
       [](auto* t) { t->records[0].end0 = 90; }, 1, true},
      {"element size 1 at 90/110 with InkElement 2",
       [](auto* t) {
         t->records[0].elementSize = 1;
         // Amounts up to 4080 do not fit into one byte, so the data is cleared when the element
         // size drops to 1.
         std::fill(t->records[0].data.begin(), t->records[0].data.end(), 0);
         t->records[0].end0 = 90;
         t->records[0].end255 = 110;
       },
       2, true},
      {"an empty column of value 0",
       [](auto* t) { t->records[0].columnValues = {10, 0, 30}; }, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh table for each case keeps the changes from adding up.
    fixtures::SmbTable t = fixtures::MinimalSmbTable();
    c.change(&t);
    setting_.InkElement = c.inkElement;
    EXPECT_EQ(FromSmb(t) != nullptr, c.built);
  }
  // The percentages go into both pairs.
  fixtures::SmbTable t = fixtures::MinimalSmbTable();
  t.records[0].end0 = 90;
  t.records[0].end255 = 110;
  setting_.InkElement = 1;
  const SML_TABLE* tables = FromSmb(t);
  ASSERT_NE(tables, nullptr);
  // Ink position 2 is as good as another, since the single record's percentages go to the tables
  // of all inks.
  EXPECT_EQ((std::vector<uint32_t>{tables[2].firstPercentage, tables[2].secondPercentage,
                                   tables[2].firstBasePercentage, tables[2].secondBasePercentage}),
            (std::vector<uint32_t>{90, 110, 90, 110}));
}

TEST_F(DvnSmlTest, CumulateFlagFromTheDirectoryOrTheMode) {
  Create();
  bytes_ = fixtures::SmbTableBytes(fixtures::MinimalSmbTable());
  const ht::RUK_SMB_TABLE* smb = ht::ParseSmbTable(Of(bytes_), in_->pool);
  RUK_DVN_INK_SET* inks = InkSetCreate(1, 2, 0, in_->pool);
  // A flag of 0 or 1 from the directory wins over the mode, as the last two rows show. With -1 the
  // mode decides: the SLUT mode does not cumulate, while the other two do.
  const struct {
    int32_t flag, mode;
    uint32_t cumulate;
  } cases[] = {{-1, kDvnModeSlut, 0}, {-1, kDvnModeHalftone, 1}, {-1, kDvnModeMethod4, 1},
               {0, kDvnModeMethod4, 0},  {1, kDvnModeSlut, 1}};
  for (const auto& c : cases) {
    const SML_TABLE* t = BuildSmlTables(smb, c.flag, nullptr, c.mode, &setting_, inks, in_->pool);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t[0].options->cumulate, c.cumulate) << "flag " << c.flag << " mode " << c.mode;
  }
}

// Positions on a curve of 256 rows have 8 fraction bits. Beyond the last row both directions carry
// on along the last slope and do not stop at the end.
TEST(DvnSmlCurves, ArithmeticAtTheEndOfACurve) {
  EXPECT_EQ(ht::FracBits(256), 8);
  const std::vector<uint32_t> t = Ramp(16);
  // The ramp ends at 4080 in row 255. The remaining 16 is one more step of 16, giving position
  // 256, or 65536 with the fraction bits.
  EXPECT_EQ(InversePosition(4096, t.data(), 256, 255), 65536) << "one step past the end";
  // 4088 lies half a step past 4080, so the position is 255.5: 255 x 256 + 128 = 65408.
  EXPECT_EQ(InversePosition(4088, t.data(), 256, 255), 65408);
  EXPECT_EQ(InterpolateAt(t.data(), 256, 65536), 4096);
  const std::vector<uint32_t> flat(256, 0);
  EXPECT_EQ(InversePosition(100, flat.data(), 256, 255), 255 << 8) << "no slope, no division";
  EXPECT_EQ(InterpolateAt(flat.data(), 256, 300 << 8), 0);
}

// Covers the conditions on a reference curve: it may be flat but must not fall, and its totals
// must not exceed 0x3FFFFF.
TEST_F(DvnSmlTest, FlatFallingAndHighReferences) {
  Create();
  RUK_DVN_INK_SET* one = InkSetCreate(0, 1, 0, in_->pool);  // one ink
  ASSERT_EQ(ht::InkSetGetCount(one), 1);
  HandTable flat(256, {1});
  SML_CALIBRATION* record = CreateCalibrationRecord(&flat.table, one, in_->pool);
  ASSERT_NE(record, nullptr) << "a flat reference still ascends";
  uint32_t* a = InkCurve(record->curves, 0, 1);
  // The reference is 0 everywhere, so a target of 100 is never reached. With no slope to follow,
  // the lookup stays at the last row, 255 << 8.
  std::fill(a, a + 256, 100u);
  uint32_t curve[256];
  ASSERT_EQ(BuildCalibrationCurve256(curve, record, ht::InkSetGetCode(one, 0), one), 0);
  EXPECT_TRUE(std::all_of(curve, curve + 256, [](uint32_t v) { return v == 255u << 8; }));
  // The filler 7 differs from the expected 0, which proves that every row was written.
  std::vector<uint32_t> data(256, 7);
  ASSERT_EQ(CalibrateSmlTable(data.data(), record, &flat.table, ht::InkSetGetCode(one, 0), one), 0);
  EXPECT_EQ(data, std::vector<uint32_t>(256, 0)) << "every row the last";

  HandTable falling(256, {1});
  for (int32_t r = 0; r < 256; ++r) falling.at(r, 0) = 16 * r;
  // Row 99 holds 1584, so a 0 in row 100 makes the reference fall once. That single drop is enough
  // for a refusal.
  falling.at(100, 0) = 0;
  EXPECT_EQ(CreateCalibrationRecord(&falling.table, one, in_->pool), nullptr);
  HandTable high(256, {1100});  // 4080 x 1100 lies above 0x3FFFFF
  for (int32_t r = 0; r < 256; ++r) high.at(r, 0) = 16 * r;
  EXPECT_EQ(CreateCalibrationRecord(&high.table, one, in_->pool), nullptr);
  // 1028 is the largest whole level value that fits with an amount of 4080: 4080 x 1028 = 4194240,
  // while 1029 would give 4198320, above the limit of 4194303.
  high.table.levelValues[0] = 1028;  // 4080 x 1028 = 0x3FFFC0
  EXPECT_NE(CreateCalibrationRecord(&high.table, one, in_->pool), nullptr);
}

// Four operations on tables in memory. SelectColumnHalf and TablesEqual return 0 for success or
// equality, so a nonzero result is the refusal or the difference.
TEST(DvnSmlOperations, CumulateMixSplitAndCompare) {
  HandTable row(1, {1, 2, 3});
  for (int32_t c = 0; c < 3; ++c) row.at(0, c) = static_cast<uint32_t>(c + 1);
  ASSERT_EQ(ht::CumulateRows(&row.table), 0);
  // Each cell becomes the sum of itself and the cells to its right: 1 + 2 + 3 = 6, 2 + 3 = 5, and
  // 3 stays.
  EXPECT_EQ(row.amounts, (std::vector<uint32_t>{6, 5, 3}));

  // Flag 1 keeps the first three columns and flag 0 moves the later ones to the front. With five
  // columns the third place is filled with 0, a table of three is left alone, and more than six
  // columns or any other flag is refused.
  const struct {
    int32_t columns, flag, result;
    std::vector<uint32_t> amounts;
    std::vector<int32_t> values;
  } halves[] = {
      {6, 1, 0, {1, 2, 3}, {1, 2, 3, 0, 0, 0}},
      {6, 0, 0, {4, 5, 6}, {4, 5, 6, 0, 0, 0}},
      {5, 0, 0, {4, 5, 0}, {4, 5, 0, 0, 0, 0}},
      {3, 0, 0, {1, 2, 3}, {1, 2, 3, 0, 0, 0}},
      {7, 1, 1, {}, {}},
      {6, 2, 1, {}, {}},
  };
  for (const auto& h : halves) {
    SCOPED_TRACE(::testing::Message() << h.columns << " columns, flag " << h.flag);
    std::vector<uint32_t> amounts(static_cast<size_t>(h.columns));
    for (int32_t c = 0; c < h.columns; ++c) amounts[c] = static_cast<uint32_t>(c + 1);
    SML_TABLE t{};
    t.rows = 1;
    t.columns = h.columns;
    // levelValues has only six entries, so the seven-column case must stop there even though its
    // amounts go on.
    for (int32_t c = 0; c < std::min(h.columns, 6); ++c) t.levelValues[c] = c + 1;
    t.amounts = amounts.data();
    ASSERT_EQ(SelectColumnHalf(&t, h.flag), h.result);
    if (h.result != 0) continue;
    // The call reduces t.columns to the half it kept, so the comparison reads only the amounts
    // that are still valid.
    EXPECT_EQ(std::vector<uint32_t>(amounts.begin(), amounts.begin() + t.columns), h.amounts);
    EXPECT_EQ(std::vector<int32_t>(t.levelValues, t.levelValues + 6), h.values);
  }

  HandTable a(256, {1, 2, 3});
  for (int32_t r = 0; r < 256; ++r) a.at(r, 0) = 16 * r;
  std::vector<uint32_t> mixed(256);
  const uint32_t half[6] = {0x8000, kOne, kOne, kOne, kOne, kOne};
  // Column 0 has level value 1 and weight 0.5, so row r gives 16r x 1 x 0.5 = 8r. The other two
  // columns are empty and add nothing at full weight.
  ASSERT_EQ(MixChannels(&a.table, mixed.data(), half), 0);
  EXPECT_EQ(mixed, Ramp(8));

  HandTable b(256, {1, 2, 3});
  b.amounts = a.amounts;
  // The assignment above may give the vector another buffer, so the table is pointed at the data
  // again.
  b.table.amounts = b.amounts.data();
  SML_OPTIONS other{1, 0, 1, 0};
  b.table.options = &other;
  b.table.firstPercentage = 90;
  EXPECT_EQ(ht::TablesEqual(&a.table, &b.table), 0) << "options and percentages are not compared";
  b.at(200, 2) = 1;
  EXPECT_EQ(ht::TablesEqual(&a.table, &b.table), 1);
}

TEST(DvnSmlOperations, CurveLutResamplingRoundsHalfAwayFromZero) {
  HandTable t(256, {1, 2});
  // Rows not listed stay 0, so a lookup that lands on the wrong row gives 0 where an amount is
  // expected.
  for (const auto& [r, a, b] : {std::array<uint32_t, 3>{3, 10, 0}, {4, 20, 7}, {7, 20, 7},
                                {8, 10, 0}, {255, 99, 5}}) {
    t.at(static_cast<int32_t>(r), 0) = a;
    t.at(static_cast<int32_t>(r), 1) = b;
  }
  // Three outputs, two words a row: output 1 is the high half of word 0;
  // outputs 0 and 2 hold a position that would pick row 1.
  std::vector<uint32_t> rows(256 * 2, 0x0100u | 0x0100u << 16);
  // Changes only the high half of a row's first word, which is output 1, and leaves output 0 at
  // row 1.
  auto put = [&rows](int32_t r, uint32_t p) { rows[2 * r] = 0x0100u | p << 16; };
  for (int32_t r = 0; r < 256; ++r) put(r, 0);
  put(0, 3 << 8 | 128);    // between 10 and 20: 15; between 0 and 7: 4
  // On a falling stretch the change is rounded, not the result: from 7 to 0 half the way is -3.5,
  // rounded to -4, which leaves 3. The rising case adds 3.5 rounded to 4.
  put(1, 7 << 8 | 128);    // between 20 and 10: 15; between 7 and 0: 3
  put(2, 255 << 8);        // the last row
  put(3, 255 << 8 | 128);  // past it: the last row
  put(4, 254 << 8);        // row 254 itself
  DIRECT_COLOUR_OBJECT lut{rows.data(), 256, 2, 2, {}};

  std::vector<SML_TABLE> calibrated(kDvnInkMax);
  HandTable out(256, {1, 2});
  // Copies the header only, so the slot and out share their amounts and the result can be read
  // from out afterwards.
  calibrated[2] = out.table;
  // The last three arguments are the number of outputs, the slot in the calibrated tables and the
  // output to read. Output 3 of 3 is therefore refused below.
  ASSERT_EQ(ResampleThroughCurveLut(calibrated.data(), &t.table, &lut, 3, 2, 1), 0);
  EXPECT_EQ(std::vector<uint32_t>(out.amounts.begin(), out.amounts.begin() + 12),
            (std::vector<uint32_t>{15, 4, 15, 3, 99, 5, 99, 5, 0, 0, 0, 0}));
  EXPECT_EQ(t.amounts, out.amounts) << "copied back into the table";

  HandTable again(256, {1, 2});
  calibrated[2] = again.table;
  EXPECT_EQ(ResampleThroughCurveLut(calibrated.data(), &again.table, &lut, 3, 2, 3), 1)
      << "an output beyond the LUT's";
  lut.rowCount = 255;
  EXPECT_EQ(ResampleThroughCurveLut(calibrated.data(), &again.table, &lut, 3, 2, 1), 1)
      << "fewer LUT rows than table rows";
  // Restored so that the next refusal can come only from the differing column values, 2 against 3.
  lut.rowCount = 256;
  HandTable other(256, {1, 3});
  calibrated[2] = other.table;
  EXPECT_EQ(ResampleThroughCurveLut(calibrated.data(), &again.table, &lut, 3, 2, 1), 1)
      << "shapes differ";
}

// Copies share the options record with their source but have amounts of their own, so a change to
// a copy's data must not reach the original.
TEST_F(DvnSmlTest, CopiesKeepTheHeadersAndOwnTheirData) {
  SML_TABLE* tables = Minimal();
  ASSERT_NE(tables, nullptr);
  RUK_MEM_POOL* pool = in_->pool;

  SML_TABLE copy{};
  ASSERT_EQ(CopySmlTable(&copy, tables, 1, pool), 0);
  EXPECT_EQ(ht::TablesEqual(&copy, &tables[1]), 0);
  EXPECT_NE(copy.amounts, tables[1].amounts);
  EXPECT_EQ(copy.options, tables[1].options);
  EXPECT_EQ(copy.secondBasePercentage, 100u);
  // Index 3 is row 1, column 0, which holds 16 in the source.
  copy.amounts[3] = 1;
  EXPECT_EQ(tables[1].amounts[3], 16u);
  EXPECT_EQ(CopySmlTable(&copy, tables, kDvnInkMax, pool), 1);

  SML_TABLE* empty = CopySmlTablesEmpty(tables, inkSet_, pool);
  ASSERT_NE(empty, nullptr);
  // Compares the headers and not the amounts: the empty tables match the full ones until a level
  // value is changed below.
  EXPECT_EQ(SmlTablesMatch(empty, tables), 0);
  EXPECT_EQ(empty[0].options, tables[0].options);
  EXPECT_EQ(Column(empty[0], 0), Ramp(0));
  EXPECT_EQ(empty[4].amounts, nullptr);
  ASSERT_EQ(CopySmlTableData(&empty[0], &tables[0]), 0);
  EXPECT_EQ(ht::TablesEqual(&empty[0], &tables[0]), 0);
  empty[1].levelValues[2] = 9;
  // Data is copied only between tables of the same shape and column values, because amounts mean
  // nothing under other level values.
  EXPECT_EQ(CopySmlTableData(&empty[1], &tables[1]), 1) << "column values differ";
  EXPECT_EQ(SmlTablesMatch(empty, tables), 1);

  SML_TABLE wide{};
  ASSERT_EQ(AllocWideSmlTable(&wide, tables, 3, pool), 0);
  EXPECT_EQ(wide.rows, 65536);
  EXPECT_EQ(wide.columns, 3);
  EXPECT_EQ(wide.options, tables[3].options);
  EXPECT_EQ(wide.amounts[0], 0u);
  // The last of 65536 x 3 = 196608 amounts, so the zeroing is checked at both ends of the block.
  EXPECT_EQ(wide.amounts[65536 * 3 - 1], 0u);
}

TEST_F(DvnSmlTest, LinearisationStraightensEightBitJobsOnly) {
  // One column of value 2 on the 1-bit inks, element size 1, curved rows.
  fixtures::SmbTable smb = fixtures::MinimalSmbTable();
  fixtures::SmbRecord& rec = smb.records[0];
  rec.elementSize = 1;
  rec.columnValues = {20};
  rec.data.resize(256);
  // The curve sags below the straight line between the same end points: row 100 gets 100 x 100 /
  // 255 = 39, while row 255 keeps 255.
  for (uint16_t r = 0; r < 256; ++r) rec.data[r] = static_cast<uint16_t>(r * r / 255);
  rec.end0 = 90;
  rec.end255 = 110;
  setting_.InkElement = 2;
  // The two colour tables differ only in their second field, which decides whether the job counts
  // as 8-bit.
  const RUK_DVN_COLOUR_TABLE eightBit{nullptr, 1, -1, {}};
  const RUK_DVN_COLOUR_TABLE abwpOnly{nullptr, 2, -1, {}};

  SML_TABLE* tables = FromSmb(smb, 1);
  ASSERT_NE(tables, nullptr);
  ASSERT_EQ(ht::InkSetGetValue(inks_, 0), 1);
  SML_CALIBRATION* record = CreateCalibrationRecord(tables, inks_, in_->pool);
  ASSERT_NE(record, nullptr);
  ASSERT_EQ(LinearizeSmlTables(tables, record, &eightBit, &setting_, inks_, in_->pool), 0);
  for (int32_t p = 0; p < ht::InkSetGetCount(inks_); ++p) {
    SCOPED_TRACE(p);
    const SML_TABLE& t = tables[p];
    EXPECT_EQ(t.firstPercentage, 100u);
    EXPECT_EQ(t.secondPercentage, 100u);
    EXPECT_EQ(t.firstBasePercentage, 90u) << "the base pair stays";
    std::vector<uint32_t> total(256);
    ASSERT_EQ(MixChannels(&t, total.data(), kOnes), 0);
    for (uint32_t r = 0; r < 256; ++r) {
      // The one column has level value 2, so the straight line is 2 x 16r, for example 3200 at row
      // 100.
      const uint32_t line = 2 * r * 4080 / 255;
      ASSERT_LE(total[r], line) << r;
      // The total changes in steps of 2, as the level value doubles each amount. Rounding an
      // amount down by one therefore leaves the total at most 2 below the line.
      ASSERT_GE(total[r] + 2, line) << r;
    }
    // The record was made from the curved data, so both curves must follow the new rows. Otherwise
    // calibration would look up the straightened amounts on the old curve.
    const uint32_t* ref = InkCurve(record->curves, p, 0);
    const uint32_t* a = InkCurve(record->curves, p, 1);
    EXPECT_EQ(std::vector<uint32_t>(ref, ref + 256), total) << "reference recomputed";
    EXPECT_EQ(std::vector<uint32_t>(a, a + 256), total) << "target A recomputed";
  }

  // Each row takes away one of the conditions for linearising: uneven percentages, an 8-bit colour
  // table, InkElement 2. The call still returns 0 and leaves amounts and percentages alone.
  const struct {
    const char* what;
    uint16_t end0, end255;
    const RUK_DVN_COLOUR_TABLE* colour;
    int32_t inkElement;
  } kept[] = {{"100/100", 100, 100, &eightBit, 2},
              {"a table that is not 8-bit", 90, 110, &abwpOnly, 2},
              {"InkElement 1", 90, 110, &eightBit, 1}};
  for (const auto& k : kept) {
    SCOPED_TRACE(k.what);
    rec.end0 = k.end0;
    rec.end255 = k.end255;
    setting_.InkElement = k.inkElement;
    SML_TABLE* t = FromSmb(smb, 1);
    ASSERT_NE(t, nullptr);
    const std::vector<uint32_t> before = Column(t[0], 0);
    SML_CALIBRATION* r = CreateCalibrationRecord(t, inks_, in_->pool);
    ASSERT_EQ(LinearizeSmlTables(t, r, k.colour, &setting_, inks_, in_->pool), 0);
    EXPECT_EQ(Column(t[0], 0), before);
    EXPECT_EQ(t[0].firstPercentage, k.end0);
  }
}

TEST_F(DvnSmlTest, TargetsFromTheCurveResourceAndTheDutyFactors) {
  SML_TABLE* tables = Minimal();
  ASSERT_NE(tables, nullptr);
  SML_CALIBRATION* record = CreateCalibrationRecord(tables, inkSet_, in_->pool);
  ASSERT_NE(record, nullptr);
  const int32_t p1 = ht::InkSetFindCode(inkSet_, 1);
  const int32_t p2 = ht::InkSetFindCode(inkSet_, 2);

  // Ink 1's curve asks for half of each row's position: 16 x 8r on a
  // reference of 16r is 8r.
  fixtures::CurveResource res;
  std::vector<int16_t> half(256);
  // Curve entries count 16 to a row, like the reference. Entry 200 is 1600, which is row 100,
  // where the reference holds 1600, and that is 8 x 200.
  for (int i = 0; i < 256; ++i) half[i] = static_cast<int16_t>(8 * i);
  res.curves.push_back({1, half});
  const Bytes curves = fixtures::CurveResourceBytes(res);
  // A copy, so the curve resource can be exchanged or removed between the calls without touching
  // the instance's own option.
  RUK_DVN_OPTION option = in_->option;
  option.calib_table = curves.data();
  ASSERT_EQ(BuildCalibrationTargets(record, tables, set_, 0, 2, &in_->halftone, &option,
                                    &in_->setup, inkSet_),
            0);
  // These pointers lead into the record and are read again after the last call, so the targets
  // have to be updated in place.
  const uint32_t* a1 = InkCurve(record->curves, p1, 1);
  const uint32_t* a2 = InkCurve(record->curves, p2, 1);
  EXPECT_EQ(std::vector<uint32_t>(a1, a1 + 256), Ramp(8));
  EXPECT_EQ(std::vector<uint32_t>(a2, a2 + 256), Ramp(16)) << "no curve for ink 2";

  Bytes bad = curves;
  // 401 is 0x191 stored low byte first, so changing the byte at offset 8 is enough.
  bad[8] = 0x91;  // format 401
  option.calib_table = bad.data();
  // Both error states are cleared first, so the two checks after the call see only what this call
  // reports.
  SetEngineError(0);
  ht::SetErrorCode(0);
  EXPECT_EQ(BuildCalibrationTargets(record, tables, set_, 0, 2, &in_->halftone, &option,
                                    &in_->setup, inkSet_),
            1);
  EXPECT_EQ(GetEngineError(), 520051u) << "the reader's code in this engine's family";
  EXPECT_EQ(ht::GetErrorCode(nullptr), 0u) << "the first generation's state is left alone";

  // Duty mode 1: the area's duty values scale the selected curve; 1000 on
  // 1000 is ((1000 x 232 >> 8) + 1000 x 3 + 2) >> 2 = 977.
  InkCurve(record->curves, p1, 1)[250] = 1000;
  in_->setup.dutyRecords[0].words[p1] = 1000;
  option.calib_table = nullptr;
  ASSERT_EQ(BuildCalibrationTargets(record, tables, set_, 0, 1, &in_->halftone, &option,
                                    &in_->setup, inkSet_),
            0);
  EXPECT_EQ(a1[250], 977u);
  EXPECT_EQ(a2[250], 4000u) << "factor 1024 keeps the curve";
  EXPECT_EQ(record->factors[p1], 1000u);
  EXPECT_EQ(record->factors[p2], 1024u);
  EXPECT_EQ(record->curves->current[p1], kSmlTargetA) << "the pending selection was A";
}

TEST_F(DvnSmlTest, TargetsFromDotWeights) {
  SML_TABLE* tables = Minimal();
  ASSERT_NE(tables, nullptr);
  const int32_t p1 = ht::InkSetFindCode(inkSet_, 1);
  const int32_t p2 = ht::InkSetFindCode(inkSet_, 2);
  // Ink 1, column 0 lists byte 3 of the printer id table; its value picks
  // the weight 64 x 256 + 32768 = 0.75 from a flat segment.
  fixtures::InkSegmentTable seg;
  // Both ends of the segment have the value 64, so the weight is 64 x 256 + 32768 = 49152, which
  // is 0.75 of 65536.
  seg.rows = {{1, {{{0, 64, 255, 64}}}}};
  const Bytes segBytes = fixtures::InkSegmentTableBytes(seg);
  // A shallow copy of the table set, so the exchanged ink segments and dot values do not reach the
  // instance's own set.
  RUK_DVN_TABLE_SET local = *set_;
  local.ink[0] = ht::ParseInkSegments(Of(segBytes), in_->pool);
  local.inkCount = 1;
  ASSERT_NE(local.ink[0], nullptr);
  // The data starts after three header bytes, so byte 3 of it is the 200 at index 6. The long form
  // below has four header bytes, which puts the same byte at index 7.
  const uint8_t printerId[] = {' ', 6, 0, 9, 9, 9, 200, 9};
  std::vector<uint8_t> longTable(4 + 255, 9);  // '0' header: 255 bytes
  longTable[0] = '0';
  // The length field, low byte first, reads 0x100 = 256, one more than the 255 data bytes.
  longTable[1] = 0;
  longTable[2] = 1;
  longTable[7] = 200;

  const struct {
    const char* what;
    uint16_t version;  // 2: dot mode 1, 3: dot mode 2
    const uint8_t* bytes;
    uint32_t ink1;
  } cases[] = {{"dot mode 1", 2, printerId, 1200},
               {"dot mode 2", 3, printerId, 1200},
               {"dot mode 2, 255 bytes", 3, longTable.data(), 1200},
               {"dot mode 1 takes no more than 254 bytes", 2, longTable.data(), 1600}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fixtures::DotValueTable dv;
    dv.version = c.version;
    dv.listA = {{"M", 1}};
    dv.listB = {{"0", 0}};
    dv.entries = {{1, 2, 1, 0, 0}};
    // The value that marks an unused place is the largest of the element size: 255 for bytes,
    // 65535 for 16-bit values.
    const uint16_t empty = c.version == 2 ? 255 : 65535;
    dv.blocks = {{1, static_cast<uint8_t>(c.version == 2 ? 1 : 2),
                  std::vector<std::vector<uint16_t>>(12, {empty})}};
    // The 12 rows are three levels for each of four inks in rank order, so this is ink 1's first
    // level. All other rows keep the empty mark, which is why ink 2 gets no weight.
    dv.blocks[0].rows[3 * ht::InkSetGetRank(inkSet_, p1)] = {3};
    const Bytes dvBytes = fixtures::DotValueTableBytes(dv);
    local.table991 = ht::ParseDotValues(Of(dvBytes), in_->pool);
    ASSERT_NE(local.table991, nullptr);
    // Building the targets rewrites the curves, so each case needs a new record; otherwise the
    // 0.75 of one case would carry over into the next.
    SML_CALIBRATION* record = CreateCalibrationRecord(tables, inkSet_, in_->pool);
    ASSERT_NE(record, nullptr);
    RUK_DVN_OPTION option = in_->option;
    option.printer_id = c.bytes;
    ASSERT_EQ(BuildCalibrationTargets(record, tables, &local, 0, 2, &in_->halftone, &option,
                                      &in_->setup, inkSet_),
              0);
    EXPECT_EQ(InkCurve(record->curves, p1, 1)[100], c.ink1);
    EXPECT_EQ(InkCurve(record->curves, p2, 1)[100], 1600u) << "no bytes listed";
  }
}

// Each lambda returns true only when its call succeeded, and what it uses besides is built
// beforehand, so the failing allocations are those of the call under test.
TEST_F(DvnSmlTest, EachAllocationFailureGivesNothing) {
  SML_TABLE* tables = Minimal();
  ASSERT_NE(tables, nullptr);
  RUK_MEM_POOL* pool = in_->pool;
  const ht::RUK_SMB_TABLE* smb = GetSmbTable(set_, 0, 0);
  EachAllocationFails(host_, [&] {
    return BuildSmlTables(smb, -1, nullptr, kDvnModeSlut, &setting_, inkSet_, pool) != nullptr;
  });
  EachAllocationFails(host_,
                      [&] { return CreateCalibrationRecord(tables, inkSet_, pool) != nullptr; });
  EachAllocationFails(host_, [&] { return CopySmlTablesEmpty(tables, inkSet_, pool) != nullptr; });
  SML_TABLE slot{};
  EachAllocationFails(host_, [&] { return CopySmlTable(&slot, tables, 0, pool) == 0; });
  EachAllocationFails(host_, [&] { return AllocWideSmlTable(&slot, tables, 0, pool) == 0; });

  // The linearisation's new data, on tables of percentages 90/100.
  fixtures::SmbTable curved = fixtures::MinimalSmbTable();
  curved.records[0].elementSize = 1;
  // Clears all three columns before the first is filled, because the minimal amounts do not fit
  // element size 1.
  std::fill(curved.records[0].data.begin(), curved.records[0].data.end(), 0);
  for (uint16_t r = 0; r < 256; ++r) curved.records[0].data[r] = r;
  curved.records[0].end0 = 90;
  setting_.InkElement = 2;
  bytes_ = fixtures::SmbTableBytes(curved);
  const ht::RUK_SMB_TABLE* curvedSmb = ht::ParseSmbTable(Of(bytes_), pool);
  ASSERT_NE(curvedSmb, nullptr);
  const RUK_DVN_COLOUR_TABLE eightBit{nullptr, 1, -1, {}};
  EachAllocationFails(host_, [&] {
    // Tables and record are made anew on each run, because linearisation changes them in place and
    // a second pass would find percentages of 100 and do nothing.
    SML_TABLE* t = BuildSmlTables(curvedSmb, -1, nullptr, kDvnModeSlut, &setting_, inkSet_, pool);
    SML_CALIBRATION* r = t == nullptr ? nullptr : CreateCalibrationRecord(t, inkSet_, pool);
    // A return of 0 alone does not prove that anything was linearised, since a skipped job gives 0
    // too. The percentage, raised from 90 to 100, shows that the new data was really made.
    return r != nullptr && LinearizeSmlTables(t, r, &eightBit, &setting_, inkSet_, pool) == 0 &&
           t[0].firstPercentage == 100;
  });
}

}  // namespace
}  // namespace vorn::testing
