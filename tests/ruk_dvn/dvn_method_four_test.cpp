// The method-4 object's parts over hand-made records: level-table classes
// and row layouts, the direct-ink table of a 1280 record, the distinct
// dither tables, and the LUT part's column map, side tables and curve
// block.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "halftone/ruk_dvn/method_four.h"
#include "tests/ruk/engine_host.h"
#include "tests/ruk_dvn/dvn_fixture.h"

namespace vorn::testing {
namespace {

using namespace vorn::ht::dvn;

uint32_t Half(const uint8_t* p, size_t i) { return p[2 * i] | p[2 * i + 1] << 8; }
uint32_t Word(const uint8_t* p, size_t i) {
  return p[4 * i] | p[4 * i + 1] << 8 | p[4 * i + 2] << 16 |
         static_cast<uint32_t>(p[4 * i + 3]) << 24;
}

// A level table of its own memory, rows x columns amounts given row by row.
struct Levels {
  std::vector<uint32_t> amounts;
  SML_OPTIONS options{0, 1, 3, 0};
  SML_TABLE table{};
  Levels(int32_t columns, std::vector<uint32_t> values, uint32_t cumulate = 0)
      : amounts(std::move(values)) {
    options.cumulate = cumulate;
    table.columns = columns;
    table.rows = static_cast<int32_t>(amounts.size()) / columns;
    table.amounts = amounts.data();
    table.options = &options;
  }
};

TEST(DvnMethodFourSml, ClassifyByFirstUsedColumn) {
  const struct {
    int32_t columns;
    std::vector<uint32_t> values;
    uint32_t cumulate;
    int32_t rc;
    uint32_t cls;
  } cases[] = {
      {1, {0, 0}, 0, 0, 1},
      {3, {2, 0, 0, 3, 0, 0}, 0, 0, 1},  // column sums (5, 0, 0)
      {3, {0, 2, 0, 0, 3, 0}, 0, 0, 2},
      {3, {0, 0, 2, 0, 0, 3}, 0, 0, 3},
      {3, {0, 0, 0, 0, 0, 0}, 0, 0, 0},
      // Cumulated rows {5, 5, 5}: first - second 0, second - third 0, third 5.
      {3, {5, 5, 5, 5, 5, 5}, 1, 0, 3},
      {3, {9, 5, 5, 0, 0, 0}, 1, 0, 1},
      {2, {1, 1}, 0, 1, 99},  // refused, class untouched
  };
  for (const auto& c : cases) {
    Levels t(c.columns, c.values, c.cumulate);
    uint32_t cls = 99;
    EXPECT_EQ(ClassifySmlTable(&t.table, &cls), c.rc) << c.columns << " columns";
    EXPECT_EQ(cls, c.cls) << c.columns << " columns, first " << c.values[0];
  }
  uint32_t cls = 0;
  EXPECT_EQ(ClassifySmlTable(nullptr, &cls), 1);
}

TEST(DvnMethodFourSml, RowLayouts) {
  const std::vector<uint32_t> three{1, 2, 3, 4, 5, 6};  // two rows of three
  const std::vector<uint32_t> one{7, 8};
  const struct {
    const std::vector<uint32_t>* values;
    int32_t columns, rowOrder, perRow;
    std::vector<uint32_t> expected;
  } cases[] = {
      {&one, 1, 1, 1, {7, 8}},
      {&three, 3, 1, 3, {1, 2, 3, 4, 5, 6}},
      {&three, 3, 0, 3, {1, 4, 2, 5, 3, 6}},
      {&one, 1, 1, 3, {7, 7, 7, 8, 8, 8}},
      {&one, 1, 0, 3, {7, 8, 7, 8, 7, 8}},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> out(c.expected.size() * 2, 0xEE);
    ASSERT_EQ(WriteSmlRows(out.data(), c.values->data(), 2, c.columns, c.rowOrder, c.perRow), 0);
    std::vector<uint32_t> got;
    for (size_t i = 0; i < c.expected.size(); ++i) got.push_back(Half(out.data(), i));
    EXPECT_EQ(got, c.expected) << c.columns << " columns, order " << c.rowOrder;
  }
  // Little-endian halfwords.
  const std::vector<uint32_t> big{0x1234};
  uint8_t two[2];
  ASSERT_EQ(WriteSmlRows(two, big.data(), 1, 1, 1, 1), 0);
  EXPECT_EQ(two[0], 0x34);
  EXPECT_EQ(two[1], 0x12);
  uint8_t out[12];
  EXPECT_EQ(WriteSmlRows(out, three.data(), 2, 3, 1, 1), 1) << "three columns, one a row";
  EXPECT_EQ(WriteSmlRows(out, three.data(), 2, 2, 1, 3), 1) << "two columns";
  EXPECT_EQ(WriteSmlRows(out, three.data(), 2, 3, 1, 2), 1);
}

class DvnMethodFourTest : public RukPoolTest {
 protected:
  RUK_DVN_INK_SET* Inks(int32_t id) {
    RUK_DVN_INK_SET* s = InkSetCreate(id, 2, 0, pool_);
    EXPECT_NE(s, nullptr) << "ink set " << id;
    return s;
  }
};

TEST_F(DvnMethodFourTest, DirectInkTableOfThe1280Record) {
  const RUK_DVN_INK_SET* inks = Inks(1);
  const DvnDutyRecord plain = DvnDutyValues(100);
  const DvnDutyRecord doubled = DvnDutyFactorRecord(2048);
  const uint8_t bytes[6] = {0x10, 0x80, 0x90, 0xFF, 0x00, 0x7F};
  const struct {
    int32_t elementSize;  // of the record
    int32_t tableKind;    // of the colour table
    int32_t inkElement;
    uint32_t byteCount;
    const DvnDutyRecord* duty;
    uint32_t rc;
    std::vector<uint32_t> values;  // at InkElement width
  } cases[] = {
      {1, 1, 1, 3, &plain, 0, {0x10, 0x80, 0x90}},
      {1, 1, 1, 4, &doubled, 0, {0x20, 0xFF, 0xFF, 0xFF}},
      {1, 1, 2, 2, &plain, 0, {0x1000, 0x8000}},
      {1, 1, 2, 3, &doubled, 0, {0x2000, 0xFF00, 0xFF00}},
      {2, 2, 2, 4, &plain, 0, {0x8010, 0xFF90}},
      {2, 2, 2, 6, &doubled, 0, {0xFF00, 0xFF00, 0xFE00}},
      {2, 2, 2, 5, &plain, kDirectInkAttachOdd, {}},
      {2, 1, 2, 4, &plain, kDirectInkAttachSize, {}},
      {1, 2, 1, 4, &plain, kDirectInkAttachSize, {}},
      {2, 2, 1, 4, &plain, kDirectInkAttachOther, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "record " << c.elementSize << " InkElement "
                                      << c.inkElement << " bytes " << c.byteCount);
    const RUK_DVN_1280_TABLE record{c.byteCount, c.elementSize, bytes};
    RUK_DVN_COLOUR_TABLE colour{};
    colour.kind = c.tableKind;
    SEP_LUT data{};
    RUK_DVN_DUTY_RECORD duty{};
    std::memcpy(duty.words, c.duty->data(), sizeof(duty.words));
    ASSERT_EQ(AttachDirectInkTable(&record, &data, &colour, c.inkElement, &duty, inks, pool_),
              c.rc);
    if (c.rc != 0) {
      EXPECT_EQ(data.directInk, nullptr);
      continue;
    }
    ASSERT_NE(data.directInk, nullptr);
    EXPECT_EQ(data.directInk->elementSize, c.inkElement);
    EXPECT_EQ(data.directInk->byteCount, c.values.size() * static_cast<size_t>(c.inkElement));
    for (size_t i = 0; i < c.values.size(); ++i) {
      const uint32_t v =
          c.inkElement == 1 ? data.directInk->data[i] : Half(data.directInk->data, i);
      EXPECT_EQ(v, c.values[i]) << i;
    }
  }
}

// A dither table of w x h values base + i, with its storage.
struct Dither {
  std::vector<uint16_t> values;
  DITHER_TABLE table{};
  Dither(uint32_t w, uint32_t h, uint16_t base) : values(size_t{w} * h) {
    for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<uint16_t>(base + i);
    table = {w, h, 1, 0, values.data(), w, 0};
  }
};

class DvnMethodFourDitherTest : public DvnMethodFourTest {
 protected:
  void SetUp() override {
    DvnMethodFourTest::SetUp();
    inks_ = Inks(1);
  }
  // Areas whose four inks use the given tables (ink i table tables[i]).
  uint32_t Fill(const std::vector<std::vector<const DITHER_TABLE*>>& areas) {
    lists_.assign(areas.size(), {});
    offsets_.assign(areas.size(), {});
    sources_.assign(areas.size(), {});
    for (size_t a = 0; a < areas.size(); ++a) {
      for (size_t i = 0; i < areas[a].size(); ++i) {
        lists_[a].tables[i] = const_cast<DITHER_TABLE*>(areas[a][i]);
        offsets_[a].xy[i][0] = static_cast<uint32_t>(10 * a + i);
        offsets_[a].xy[i][1] = static_cast<uint32_t>(100 + i);
      }
      sources_[a] = {4, &lists_[a], &offsets_[a]};
    }
    part_ = static_cast<METHOD_FOUR_DITHER_PART*>(
        ht::PoolAlloc(pool_, sizeof(METHOD_FOUR_DITHER_PART)));
    return FillMethodFourDitherPart(part_, sources_.data(), static_cast<int32_t>(areas.size()),
                                    inks_, pool_);
  }

  RUK_DVN_INK_SET* inks_ = nullptr;
  std::vector<DITHER_TABLE_LIST> lists_;
  std::vector<DITHER_OFFSETS> offsets_;
  std::vector<RUK_DVN_DITHER_SOURCE> sources_;
  METHOD_FOUR_DITHER_PART* part_ = nullptr;
};

TEST_F(DvnMethodFourDitherTest, IdenticalTablesShareOneEntry) {
  Dither a(4, 2, 100);
  Dither copy(4, 2, 100);  // equal values in other memory
  Dither b(4, 2, 200);
  ASSERT_EQ(Fill({{&a.table, &a.table, &b.table, &a.table},
                  {&copy.table, &b.table, &copy.table, &copy.table}}),
            0u);
  EXPECT_EQ(part_->distinctCount, 2u);
  const uint32_t expected[2][4] = {{0, 0, 1, 0}, {0, 1, 0, 0}};
  for (int area = 0; area < 2; ++area) {
    for (int k = 0; k < 4; ++k) EXPECT_EQ(part_->indexMap[area][k], expected[area][k]) << area << k;
  }
  ASSERT_EQ(part_->valueBytes[1], 16u);
  EXPECT_EQ(Half(part_->values[1], 0), 200u);
  EXPECT_EQ(Half(part_->values[1], 7), 207u);
  EXPECT_EQ(part_->width[0], 4u);
  EXPECT_EQ(part_->height[0], 2u);
  EXPECT_EQ(part_->rowShift[0], 1u);
  EXPECT_EQ(part_->offsetX[1][3], 13u);
  EXPECT_EQ(part_->offsetY[1][3], 103u);

  // Paired order stores no row length: its values still tell tables apart.
  Dither p(4, 2, 100);
  Dither q(4, 2, 300);
  for (Dither* d : {&p, &q}) {
    d->table.orderType = 1;
    d->table.storedRowLength = 0;
  }
  ASSERT_EQ(Fill({{&p.table, &q.table, &p.table, &p.table}}), 0u);
  EXPECT_EQ(part_->distinctCount, 2u);
  EXPECT_EQ(part_->indexMap[0][1], 1u);
}

TEST_F(DvnMethodFourDitherTest, WidthsAndSizesRefused) {
  Dither wide(1201, 1, 0);
  EXPECT_EQ(Fill({{&wide.table, &wide.table, &wide.table, &wide.table}}), kM4DitherShape);
  Dither widest(1200, 1, 0);
  EXPECT_EQ(Fill({{&widest.table, &widest.table, &widest.table, &widest.table}}), 0u);
  Dither a(4, 2, 0);
  Dither b(2, 4, 0);
  EXPECT_EQ(Fill({{&a.table, &b.table, &a.table, &a.table}}), kM4DitherShape);
  EXPECT_EQ(Fill({{&a.table, nullptr, &a.table, &a.table}}), kM4DitherDistinct);
  sources_[0].tables = nullptr;
  EXPECT_EQ(FillMethodFourDitherPart(part_, sources_.data(), 1, inks_, pool_), kM4DitherSource);
  EXPECT_EQ(FillMethodFourDitherPart(nullptr, sources_.data(), 1, inks_, pool_), kM4DitherNull);
}

// An 8-bit RGB data record of a 2 x 2 x 2 grid on the plane list of the ink
// set: node n holds value 16 n + p at plane column p.
struct TableRecord {
  std::vector<uint32_t> packed;
  std::vector<uint8_t> plain;
  SEP_LUT lut{};
  RUK_DVN_COLOUR_PAIR pair{&lut, kColourObjectRgb};
  explicit TableRecord(int32_t planes) {
    const int32_t words = (planes + 3) / 4;
    packed.assign(8 * static_cast<size_t>(words), 0);
    plain.assign(8 * static_cast<size_t>(words) * 4, 0);
    static constexpr int kShift[4] = {0, 16, 8, 24};
    for (int n = 0; n < 8; ++n) {
      for (int p = 0; p < planes; ++p) {
        const uint32_t v = static_cast<uint32_t>(16 * n + p);
        packed[static_cast<size_t>(n) * words + p / 4] |= v << kShift[p % 4];
        plain[static_cast<size_t>(n) * words * 4 + p] = static_cast<uint8_t>(v);
      }
    }
    lut.dimension = 3;
    lut.packedValues = packed.data();
    lut.gridInfoCount = 2;
    lut.wordsPerNode = words;
    lut.plainValues = plain.data();
    lut.plainGridPoints = 2;
    lut.plainRowBytes = words * 4;
    lut.elementSize = 1;
    for (int i = 0; i < 256; ++i) {
      lut.preTable[i] = static_cast<uint32_t>(i) * 3;
      lut.toneTable[i] = static_cast<uint32_t>(i) << 8;
      lut.gridTable[i] = 0x80u * static_cast<uint32_t>(i) + 5;  // i.5 / 128 in 8.7
    }
    for (int i = 0; i < 257; ++i) lut.inverseToneTable[i] = static_cast<uint32_t>(i) * 32;
    std::fill(std::begin(lut.gridPositions), std::end(lut.gridPositions), -1);
    lut.gridPositions[0] = 0;
    lut.gridPositions[1] = 255;
  }
};

TEST_F(DvnMethodFourTest, LutColumnsFollowThePlaneList) {
  const RUK_DVN_INK_SET* inks = Inks(3);
  const int32_t n = InkSetGetCount(inks);
  ASSERT_EQ(n, 6);
  ASSERT_EQ(InkSetGetPlaneCount(inks), 6);
  // The plane list 1 4 2 5 3 0 against the ink list's codes.
  std::vector<int32_t> planes;
  for (int32_t p = 0; p < 6; ++p) planes.push_back(InkSetGetPlaneCode(inks, p));
  ASSERT_EQ(planes, (std::vector<int32_t>{1, 4, 2, 5, 3, 0}));
  TableRecord record(6);
  RUK_DVN_COLOUR_PAIR* colour[1] = {&record.pair};
  auto* object = static_cast<METHOD_FOUR_OBJECT*>(ht::PoolAlloc(pool_, sizeof(METHOD_FOUR_OBJECT)));
  RUK_DVN_HALFTONE halftone{3, 0, 0, 0, 3, 360, 360, 2, 0, 1, 1};
  RUK_DVN_JOB_SETTING setting{};
  ASSERT_EQ(FillMethodFourLutPart(object, colour, 1, &halftone, &setting, inks, pool_), 0u);
  const METHOD_FOUR_LUT_PART& l = object->lut;
  EXPECT_EQ(l.dimension, 3);
  EXPECT_EQ(l.inkCount, 6);
  EXPECT_EQ(l.grid, 2);
  EXPECT_EQ(l.nodeBytes, 8u);
  EXPECT_EQ(l.sampledLutBytes, 64u);
  EXPECT_EQ(l.fullPerInk, 8u);
  for (int32_t j = 0; j < n; ++j) {
    const int32_t code = InkSetGetCode(inks, j);
    int32_t column = 0;
    while (planes[column] != code) ++column;
    EXPECT_EQ(l.inkCodes[j], code);
    for (int node = 0; node < 8; ++node) {
      const uint32_t v = static_cast<uint32_t>(16 * node + column);
      EXPECT_EQ(l.plainLut[0][node * 6 + j], v) << "ink " << j << " node " << node;
      EXPECT_EQ(l.packedLut[0][node * 8 + j], v) << "ink " << j << " node " << node;
    }
  }
  // Side tables of an 8-bit record.
  ASSERT_EQ(l.preTableSize[0], 1024u);
  EXPECT_EQ(Word(l.preTable[0], 7), 21u);
  ASSERT_EQ(l.gridTableSize[0], 8u) << "one entry per grid position";
  // v = 0x05 (position 0) and 0x7F85 (position 255): ((v >> 7) << 8) + (v & 127).
  EXPECT_EQ(Word(l.gridTable[0], 0), 0x05u);
  EXPECT_EQ(Word(l.gridTable[0], 1), (0x7F85u >> 7 << 8) + 0x05u);
  ASSERT_EQ(l.toneSize[0], 512u);
  EXPECT_EQ(Half(l.tone[0], 3), 0x300u);
  ASSERT_EQ(l.inverseToneSize[0], 514u);
  EXPECT_EQ(Half(l.inverseTone[0], 256), 8192u);
  EXPECT_EQ(l.directInkSize[0], 0u);
  EXPECT_EQ(l.valueBlockSize[0], 0u);

  // A grid-table flag gives all 256 entries.
  record.lut.gridTableFlag = 256;
  std::memset(object, 0, sizeof(*object));
  ASSERT_EQ(FillMethodFourLutPart(object, colour, 1, &halftone, &setting, inks, pool_), 0u);
  EXPECT_EQ(object->lut.gridTableSize[0], 1024u);
  EXPECT_EQ(Word(object->lut.gridTable[0], 2), (0x105u >> 7 << 8) + 0x05u);
  // No data record in area 0.
  RUK_DVN_COLOUR_PAIR none{nullptr, kColourObjectRgb};
  RUK_DVN_COLOUR_PAIR* empty[1] = {&none};
  EXPECT_EQ(FillMethodFourLutPart(object, empty, 1, &halftone, &setting, inks, pool_),
            kM4LutHeader);
  EXPECT_EQ(FillMethodFourLutPart(object, colour, 1, nullptr, &setting, inks, pool_), kM4LutNull);
}

// A direct object of rows x the plane list's inks: row r, output p holds
// 256 r + p.
struct DirectRecord {
  std::vector<uint32_t> rows;
  DIRECT_COLOUR_OBJECT object{};
  RUK_DVN_COLOUR_PAIR pair{&object, kColourObjectDirect};
  DirectRecord(int32_t count, int32_t planes) {
    const int32_t words = (planes + 1) / 2;
    rows.assign(static_cast<size_t>(count) * words, 0);
    for (int32_t r = 0; r < count; ++r) {
      for (int32_t p = 0; p < planes; ++p) {
        rows[static_cast<size_t>(r) * words + p / 2] |= static_cast<uint32_t>(256 * r + p)
                                                        << (16 * (p % 2));
      }
    }
    object = {rows.data(), count, 2, words, {}};
    for (int i = 0; i < kDirectGridMapEntries; ++i)
      object.gridMap[i] = static_cast<uint32_t>(i) << 16;
  }
};

TEST_F(DvnMethodFourTest, CurveBlockInFourPlanes) {
  const RUK_DVN_INK_SET* inks = Inks(1);
  const int32_t n = InkSetGetCount(inks);
  ASSERT_EQ(n, 4);
  DirectRecord direct(256, 4);
  RUK_DVN_COLOUR_PAIR* colour[1] = {&direct.pair};
  auto* object = static_cast<METHOD_FOUR_OBJECT*>(ht::PoolAlloc(pool_, sizeof(METHOD_FOUR_OBJECT)));
  RUK_DVN_HALFTONE halftone{1, 0, 24, 0, 3, 360, 360, 2, 0, 1, 1};
  RUK_DVN_JOB_SETTING setting{};
  setting.JobParam10 = 1;
  ASSERT_EQ(FillMethodFourLutPart(object, colour, 1, &halftone, &setting, inks, pool_), 0u);
  const METHOD_FOUR_LUT_PART& l = object->lut;
  EXPECT_EQ(l.dimension, 1);
  EXPECT_EQ(l.grid, 256);
  EXPECT_EQ(l.elementSize, 2u);
  EXPECT_EQ(l.jobParam10, 1u);
  EXPECT_EQ(l.directRowBytes, 8u);
  ASSERT_EQ(l.valueBlockSize[0], 2u * 1024u) << "((4 + 1) / 2) x 1024";
  EXPECT_EQ(l.valueElementSize[0], 2u);
  // Row r lies in plane r mod 4 at row r / 4; rows of 8 bytes.
  for (int32_t r : {0, 1, 5, 255}) {
    const uint8_t* row = l.valueBlock[0] + (static_cast<size_t>(r % 4) * 64 + r / 4) * 8;
    for (int32_t j = 0; j < n; ++j) {
      const int32_t column = InkSetFindPlaneCode(inks, InkSetGetCode(inks, j));
      EXPECT_EQ(Half(row, static_cast<size_t>(j)), static_cast<uint32_t>(256 * r + column) & 0xFFFF)
          << "row " << r << " ink " << j;
    }
  }
  ASSERT_EQ(l.preTableSize[0], 256u);
  EXPECT_EQ(Word(l.preTable[0], 3), 3u << 16);
  ASSERT_NE(l.gridRamp, nullptr);
  EXPECT_EQ(Half(l.gridRamp, 2), 2u << 8);

  // The curve block needs 256 rows.
  DirectRecord shorter(64, 4);
  RUK_DVN_COLOUR_PAIR* shortColour[1] = {&shorter.pair};
  std::memset(object, 0, sizeof(*object));
  EXPECT_EQ(FillMethodFourLutPart(object, shortColour, 1, &halftone, &setting, inks, pool_),
            kM4LutCurveBlock);
  // Without JobParam10 only the ramp.
  setting.JobParam10 = 0;
  std::memset(object, 0, sizeof(*object));
  ASSERT_EQ(FillMethodFourLutPart(object, shortColour, 1, &halftone, &setting, inks, pool_), 0u);
  EXPECT_EQ(object->lut.valueBlockSize[0], 0u);
}

// The level tables of an area's four inks: 256 rows of three columns,
// ink i's amounts in column used[i] (rows x 16), options shared.
struct SmlArea {
  std::vector<uint32_t> amounts[kDvnInkMax];
  SML_OPTIONS options{0, 1, 3, 1};
  SML_TABLE tables[kDvnInkMax]{};
  RUK_DVN_SML_SOURCE source{};
  SmlArea(std::vector<int32_t> used, uint32_t calibrate) {
    options.calibrate = calibrate;
    for (size_t i = 0; i < used.size(); ++i) {
      amounts[i].assign(256 * 3, 0);
      for (int r = 0; r < 256; ++r) amounts[i][static_cast<size_t>(r) * 3 + used[i]] = 16u * r;
      SML_TABLE& t = tables[i];
      t.rows = 256;
      t.columns = 3;
      t.levelValues[0] = 1;
      t.levelValues[1] = 2;
      t.levelValues[2] = 3;
      t.amounts = amounts[i].data();
      t.options = &options;
      t.firstPercentage = t.secondPercentage = 100;
      t.firstBasePercentage = t.secondBasePercentage = 100;
    }
    source.tables = tables;
  }
};

TEST_F(DvnMethodFourTest, SmlPartDistinctTablesClassesAndCurves) {
  const RUK_DVN_INK_SET* inks = Inks(1);
  // Inks 0, 1, 3 alike in column 0, ink 2 in column 1.
  SmlArea area({0, 0, 1, 0}, 1);
  area.source.calibration = CreateCalibrationRecord(area.tables, inks, pool_);
  ASSERT_NE(area.source.calibration, nullptr);
  const RUK_DVN_SML_SOURCE* sources[2] = {&area.source, nullptr};
  RUK_DVN_HALFTONE halftone{1, 0, 0, 0, 5, 360, 360, 2, 0, 1, 1};
  RUK_DVN_JOB_SETTING setting{};
  auto* part =
      static_cast<METHOD_FOUR_SML_PART*>(ht::PoolAlloc(pool_, sizeof(METHOD_FOUR_SML_PART)));
  ASSERT_EQ(
      FillMethodFourSmlPart(part, sources, nullptr, 1, 1, 1, &halftone, &setting, inks, pool_), 0u);
  ASSERT_EQ(part->distinctCount, 2u);
  const uint32_t map[4] = {0, 0, 1, 0};
  for (int k = 0; k < 4; ++k) EXPECT_EQ(part->indexMap[0][0][k], map[k]) << k;
  // Three values a row, row by row.
  ASSERT_EQ(part->blockSizes[1], 256u * 3 * 2);
  EXPECT_EQ(part->rowCounts[1], 256u);
  EXPECT_EQ(part->valuesPerRow[1], 3u);
  EXPECT_EQ(Half(part->dataBlocks[1], 3 * 10 + 1), 160u);
  EXPECT_EQ(Half(part->dataBlocks[1], 3 * 10 + 0), 0u);
  EXPECT_EQ(part->firstPercentage[0], 100u);
  // Halftone type 5: each channel's smallest class.
  const uint32_t classes[4] = {1, 1, 2, 1};
  for (int k = 0; k < 4; ++k) EXPECT_EQ(part->channelClass[k], classes[k]) << k;
  // Calibrated tables give identity curves: (i << 8 + 8) >> 4.
  ASSERT_EQ(part->curveSizes[0][0], 4u * 512);
  for (int i : {0, 1, 128, 255}) {
    EXPECT_EQ(Half(part->curveBlocks[0][0], 256 * 3 + i), static_cast<uint32_t>(16 * i)) << i;
  }
  EXPECT_EQ(part->curveBlocks[1][0], nullptr) << "one record";

  // A missing table of a channel's ink.
  area.tables[3].amounts = nullptr;
  std::memset(part, 0, sizeof(*part));
  EXPECT_EQ(
      FillMethodFourSmlPart(part, sources, nullptr, 1, 1, 1, &halftone, &setting, inks, pool_),
      kM4SmlTables);
  EXPECT_EQ(
      FillMethodFourSmlPart(part, sources, nullptr, 1, 1, 1, &halftone, &setting, nullptr, pool_),
      kM4SmlOutputs);
}

}  // namespace
}  // namespace vorn::testing
