// A conversion-method-2 job end to end: the area tables built from the
// job's table set, the SLUT object filled and written, the summary and the
// double-gamma query, on the minimal resource set and its variants.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <algorithm>
#include <string>
#include <vector>

#include "halftone/ruk_dvn/area_tables.h"
#include "halftone/ruk_dvn/dvn_entries.h"
#include "halftone/ruk_dvn/dvn_error.h"
#include "halftone/ruk_dvn/slut_fill.h"
#include "halftone/ruk_dvn/slut_image.h"
#include "tests/ruk_dvn/dvn_kernel_fixture.h"
#include "tests/ruk_dvn/dvn_resource_host.h"
#include "tools/fixtures/slut_image.h"

namespace vorn::testing {
namespace {

using namespace vorn::ht::dvn;

uint32_t U32At(const uint8_t* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}
uint32_t U16At(const uint8_t* p) { return p[0] | p[1] << 8; }

using fixtures::SlutBlockHead;

// The information table with the row's cDbG0 and cDbG255 replaced.
fixtures::Bytes InfoWithDoubleGammas(const std::string& dg0, const std::string& dg255) {
  std::vector<std::string> lines = fixtures::MinimalInfoLines();
  std::string& row = lines[3];
  row = row.substr(0, row.rfind(" 100 100")) + " " + dg0 + " " + dg255;
  return fixtures::InfoText(lines);
}

class DvnSlutJobTest : public DvnResourceTest {
 protected:
  void SetUp() override {
    DvnResourceTest::SetUp();
    InitJobSetting(&setting_);
    setting_.InkElement = 2;
  }
  uint32_t Start() {
    Create();
    return RUK_DVN_StartJob(in_, &setting_);
  }
  // The image after a successful start.
  std::vector<uint8_t> Image() {
    void* data = nullptr;
    uint32_t size = 0;
    if (RUK_DVN_GetSlut(in_, &data, &size) != 0) return {};
    const auto* p = static_cast<const uint8_t*>(data);
    return std::vector<uint8_t>(p, p + size);
  }

  StandInKernelTables kernels_;
  RUK_DVN_JOB_SETTING setting_{};
};

TEST_F(DvnSlutJobTest, MinimalRgbJobImageBlockByBlock) {
  ASSERT_EQ(Start(), 0u) << GetEngineError() << " " << GetEngineErrorText();
  const std::vector<uint8_t> image = Image();
  ASSERT_EQ(image.size(), 2105296u);
  EXPECT_EQ(fixtures::SlutBlocksOf(image), fixtures::MinimalRgbSlutBlocks());
  EXPECT_EQ(U32At(image.data() + 20), fixtures::SlutImageCrc(image));
  // LUT head: version 1, 4 outputs, element size 2, ink set 1, kind 0, grid 64.
  const uint8_t* lut = image.data() + 8;
  EXPECT_EQ(std::vector<uint8_t>(lut, lut + 12),
            (std::vector<uint8_t>{1, 0, 0, 0, 4, 2, 1, 0, 0xFF, 0xFF, 64, 0}));
  EXPECT_EQ(U32At(lut + 16), 1u) << "one table";
  EXPECT_EQ(U32At(lut + 20), 24u) << "its offset";
  EXPECT_EQ(U32At(lut + 24), 0u) << "its index";
  const uint8_t* nodes = lut + 28;
  auto node = [&](size_t i) { return std::vector<uint8_t>(nodes + 8 * i, nodes + 8 * i + 8); };
  EXPECT_EQ(node(0), (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 0xFF}));
  EXPECT_EQ(node(258048), (std::vector<uint8_t>{0, 0, 0, 0xFF, 0, 0xFF, 0, 0}));
  EXPECT_EQ(node(64 * 64 * 64 - 1), std::vector<uint8_t>(8, 0));

  const uint8_t* pre = image.data() + 2097188 + 8 + 28;
  EXPECT_EQ(U32At(pre + 4 * 3), 39322u);
  EXPECT_EQ(U32At(pre + 4 * 5), 65536u);
  EXPECT_EQ(U32At(pre + 4 * 255), 4128768u);
  const uint8_t* info = image.data() + 2098540 + 8 + 28;
  EXPECT_EQ(U16At(info + 2 * 1), 1280u);
  EXPECT_EQ(U16At(info + 2 * 63), 65280u);

  const uint8_t* sml = image.data() + 2098704 + 8;
  EXPECT_EQ(std::vector<uint8_t>(sml, sml + 16),
            (std::vector<uint8_t>{3, 0, 0, 0, 3, 2, 0, 1, 1, 0, 0x64, 0, 0x64, 0, 0, 4}));
  EXPECT_EQ(U32At(sml + 28), 50u) << "offset A";
  for (int k = 1; k <= 3; ++k) EXPECT_EQ(U32At(sml + 28 + 4 * k), 0u) << "no section " << k;
  EXPECT_EQ(std::vector<uint8_t>(sml + 44, sml + 50),
            (std::vector<uint8_t>{0x0A, 0, 0x14, 0, 0x1E, 0}));
  for (uint32_t r : {0u, 1u, 100u, 255u}) {
    const uint8_t* row = sml + 50 + 6 * r;
    EXPECT_EQ(U16At(row), 16 * r) << "row " << r;
    EXPECT_EQ(U16At(row + 2), 0u);
    EXPECT_EQ(U16At(row + 4), 0u);
  }

  // The dither header's count, then the table: 4 x 4, order 0, the column
  // shift field, the thresholds of the fixture's screen in order.
  EXPECT_EQ(image[2105088 + 8 + 4], 1u);
  const uint8_t* dither = image.data() + 2105104 + 8;
  EXPECT_EQ(std::vector<uint8_t>(dither, dither + 16),
            (std::vector<uint8_t>{1, 0, 0, 0, 4, 0, 4, 0, 0, 1, 0, 0, 0, 0, 0, 0}));
  const fixtures::ScreenFormA screen = fixtures::MinimalScreen();
  for (size_t i = 0; i < 16; ++i) EXPECT_EQ(U16At(dither + 16 + 2 * i), screen.values[i]) << i;
  for (size_t at = 2105160; at < 2105288; at += 16) {
    EXPECT_EQ(U32At(image.data() + at + 8), 1u);
    EXPECT_EQ(U32At(image.data() + at + 12), 0u) << "index 0, offset (0, 0) at " << at;
  }
}

TEST_F(DvnSlutJobTest, SummaryOfTheMinimalRgbJob) {
  ASSERT_EQ(Start(), 0u);
  slut_general_value v{};
  ASSERT_EQ(RUK_DVN_GetSlutGeneralValue(in_, &v), 0u);
  EXPECT_EQ(v.SlutTotalSize, 2105296u);
  EXPECT_EQ(v.Dimension, 3);
  EXPECT_EQ(v.LutKind, 0);
  EXPECT_EQ(v.LutGrid, 64);
  EXPECT_EQ(v.LutGridOffset, 8);
  EXPECT_EQ(v.LutElementSize, 2u);
  EXPECT_EQ(v.LutSize, 2097180u);
  EXPECT_EQ(v.LutSizePerColor, 524316u);
  EXPECT_EQ(v.GridInformationSize, 156u);
  EXPECT_EQ(v.GridTableSize, 284u);
  EXPECT_EQ(v.PreTableSize, 1052u);
  for (int j = 0; j < 4; ++j) EXPECT_EQ(v.SmlSizePerColor[j], 1588u) << j;
  EXPECT_EQ(v.SmlSizePerColor[4], 0u);
  EXPECT_EQ(v.DitherNum, 1);
  ASSERT_NE(v.DitherSize, nullptr);
  EXPECT_EQ(v.DitherSize[0], 48u);
  EXPECT_EQ(v.DitherOffsetSizePerColor, 8u);
  EXPECT_EQ(v.DitherIndexSizePerColor, 8u);
}

TEST_F(DvnSlutJobTest, OneElementLutIsHalfTheSize) {
  setting_.InkElement = 1;
  ASSERT_EQ(Start(), 0u) << GetEngineError() << " " << GetEngineErrorText();
  const std::vector<uint8_t> image = Image();
  EXPECT_EQ(image.size(), 1056016u);
  const std::vector<SlutBlockHead> blocks = fixtures::SlutBlocksOf(image);
  ASSERT_GE(blocks.size(), 4u);
  EXPECT_EQ(blocks[0], (SlutBlockHead{0x1010, 0, 1048604}));
  EXPECT_EQ(blocks[1], (SlutBlockHead{0x30001, 1048612, 540}));
  EXPECT_EQ(blocks[2], (SlutBlockHead{0x30002, 1049160, 156}));
  EXPECT_EQ(blocks[3], (SlutBlockHead{0x20001, 1049324, 92}));
  EXPECT_EQ(U32At(image.data() + 20), fixtures::SlutImageCrc(image));
}

// The job's resources go back to the host and the printer id's copy to the
// pool; the image stays until the instance is deleted, and a second
// instance writes the same bytes.
TEST_F(DvnSlutJobTest, ResourcesHandedBackAndImageRepeatable) {
  const std::vector<uint8_t> printer_id = PrinterIdBlock("P1");
  r_.option.printer_id = printer_id.data();
  ASSERT_EQ(Start(), 0u) << GetEngineError() << " " << GetEngineErrorText();
  EXPECT_GT(map_.gets, 0);
  EXPECT_EQ(map_.releases, map_.gets);
  EXPECT_EQ(in_->option.printer_id, nullptr);
  const std::vector<uint8_t> first = Image();
  ASSERT_FALSE(first.empty());
  RUK_DVN_DeleteInstance(in_);
  in_ = nullptr;
  ExpectBalanced(host_);
  ASSERT_EQ(Start(), 0u);
  EXPECT_EQ(Image(), first);
}

// The double gammas of the minimal job: the LUT's cdbg 100 / 100, every
// ink's level table 100 / 100, the job's 100 / 100.
TEST_F(DvnSlutJobTest, DoubleGammaQuery) {
  ASSERT_EQ(Start(), 0u);
  int32_t lut0 = 0, lut255 = 0;
  int32_t sml0[kDvnInkMax], sml255[kDvnInkMax], dec0[kDvnInkMax], dec255[kDvnInkMax];
  auto query = [&](int32_t area, int32_t selector) {
    for (int32_t* a : {sml0, sml255, dec0, dec255}) std::fill(a, a + kDvnInkMax, 7);
    return RUK_DVN_GetDoubleGamma(in_, area, selector, &lut0, &lut255, sml0, sml255, dec0, dec255);
  };
  for (int32_t selector : {-1, 255}) {
    SCOPED_TRACE(selector);
    ASSERT_EQ(query(0, selector), 0u);
    EXPECT_EQ(lut0, 100);
    EXPECT_EQ(lut255, 100);
    for (int32_t* a : {sml0, sml255, dec0, dec255}) {
      EXPECT_EQ(std::vector<int32_t>(a, a + 5), (std::vector<int32_t>{100, 100, 100, 100, 7}));
    }
  }
  ASSERT_EQ(query(0, 3), 0u);
  EXPECT_EQ(std::vector<int32_t>(sml0, sml0 + 2), (std::vector<int32_t>{100, 7})) << "one entry";
  EXPECT_EQ(query(0, 9), 92507u) << "an ink code not in the list";
  EXPECT_EQ(query(1, -1), 92502u);
  EXPECT_EQ(query(-1, -1), 92502u);
  EXPECT_EQ(RUK_DVN_GetDoubleGamma(in_, 0, -1, nullptr, &lut255, sml0, sml255, dec0, dec255),
            92503u);
  EXPECT_EQ(RUK_DVN_GetDoubleGamma(in_, 0, -1, &lut0, &lut255, sml0, sml255, dec0, nullptr),
            92503u);
}


TEST_F(DvnSlutJobTest, TwoAreasThroughOneDirectoryTable) {
  map_.resources[11] = map_.resources[fixtures::kMinimalColourId];
  map_.resources[fixtures::kMinimalColourId] = fixtures::CmmDirectoryBytes({1, {{11, {1}}}});
  r_.areaNum = 2;
  ASSERT_EQ(Start(), 0u) << GetEngineError() << " " << GetEngineErrorText();
  const std::vector<uint8_t> image = Image();
  ASSERT_FALSE(image.empty());
  const uint8_t* lut = image.data() + 8;
  EXPECT_EQ(U32At(lut + 16), 2u) << "two tables";
  EXPECT_EQ(U32At(lut + 20), 28u) << "table offsets";
  EXPECT_EQ(U32At(lut + 24), 2097184u);
  EXPECT_EQ(U32At(lut + 28), 0u) << "each table starts with its index";
  EXPECT_EQ(U32At(lut + 2097184), 1u);
  EXPECT_EQ(fixtures::SlutBlocksOf(image)[0].payload, 28 + 2 * 2097156u);
  EXPECT_EQ(in_->slut->dither.ditherNum, 1u);
  EXPECT_EQ(in_->slut->sml.tableCount, 1u);
  EXPECT_EQ(U32At(image.data() + 20), fixtures::SlutImageCrc(image));
}

TEST_F(DvnSlutJobTest, CmykJobOnEightInks) {
  r_.image.input_type = 4;
  r_.halftone.output_type = 9;
  setting_.InkElement = 1;
  // Ink set 9: inks 1, 2, 3, 0, 4, 5, 7, 11 on planes 1, 4, 2, 5, 3, 0, 7, 11.
  const std::vector<uint8_t> inks = {1, 2, 3, 0, 4, 5, 7, 11};
  const std::vector<uint8_t> planes = {1, 4, 2, 5, 3, 0, 7, 11};
  UseInks(map_.resources, inks, planes, 4, 9);
  ASSERT_EQ(Start(), 0u) << GetEngineError() << " " << GetEngineErrorText();
  const std::vector<uint8_t> image = Image();
  ASSERT_FALSE(image.empty());
  EXPECT_EQ(fixtures::SlutBlocksOf(image)[0], (SlutBlockHead{0x1030, 0, 8388636}));
  EXPECT_EQ(U32At(image.data() + 20), fixtures::SlutImageCrc(image));
  slut_general_value v{};
  ASSERT_EQ(RUK_DVN_GetSlutGeneralValue(in_, &v), 0u);
  EXPECT_EQ(v.Dimension, 4);
  EXPECT_EQ(v.LutGrid, 32);
  EXPECT_EQ(v.LutGridOffset, 8);
}

// Screen input: the ink planes are handed over, so the image has no LUT
// part and no CRC and starts with the first ink's level table.
TEST_F(DvnSlutJobTest, ScreenInputHasNoLutPart) {
  r_.image.input_type = 104;
  setting_.InkElement = 1;
  ASSERT_EQ(Start(), 0u) << GetEngineError() << " " << GetEngineErrorText();
  const std::vector<uint8_t> image = Image();
  ASSERT_EQ(image.size(), 6592u);
  const std::vector<SlutBlockHead> blocks = fixtures::SlutBlocksOf(image);
  ASSERT_GE(blocks.size(), 6u);
  EXPECT_EQ(blocks[0], (SlutBlockHead{0x10001, 0, 1588}));
  EXPECT_EQ(blocks[4], (SlutBlockHead{0x40000, 6384, 8}));
  EXPECT_EQ(blocks[5], (SlutBlockHead{0x40010, 6400, 48}));
  EXPECT_EQ(blocks.back(), (SlutBlockHead{0, 6584, 0}));
  slut_general_value v{};
  ASSERT_EQ(RUK_DVN_GetSlutGeneralValue(in_, &v), 0u);
  EXPECT_EQ(v.Dimension, 0);
  EXPECT_EQ(v.LutKind, 3);
  EXPECT_EQ(v.SlutTotalSize, 6592u);
}

// Direct input (intent 24): the areas' colour objects are direct tables
// from the abwp rows, the LUT part their curve form: with CurveSubKind 2
// and SmlDirectCalib 1 one byte ramp per area, and the ramp section.
TEST_F(DvnSlutJobTest, CurveFormFromTheAbwpRows) {
  UseDirectInputTables(map_.resources);
  r_.halftone.intent_type = 24;
  ASSERT_EQ(Start(), 0u) << GetEngineError() << " " << GetEngineErrorText();
  ASSERT_NE(GetConvTableIf17(in_->areaTables->colourObjects[0]), nullptr);
  const std::vector<uint8_t> image = Image();
  const std::vector<SlutBlockHead> blocks = fixtures::SlutBlocksOf(image);
  ASSERT_GE(blocks.size(), 3u);
  EXPECT_EQ(blocks[0], (SlutBlockHead{0x20, 0, 284}));
  EXPECT_EQ(blocks[1], (SlutBlockHead{0x20001, 292, 284}));
  EXPECT_EQ(blocks[2].id, 0x10001u);
  EXPECT_EQ(U32At(image.data() + 20), fixtures::SlutImageCrc(image));
  int32_t lut0 = 0, lut255 = 0;
  int32_t sml0[kDvnInkMax], sml255[kDvnInkMax], dec0[kDvnInkMax], dec255[kDvnInkMax];
  EXPECT_EQ(RUK_DVN_GetDoubleGamma(in_, 0, -1, &lut0, &lut255, sml0, sml255, dec0, dec255), 0u);
  EXPECT_EQ(lut0, 100);
  EXPECT_EQ(lut255, 100);
}

// Resource 991 (version 3: 16-bit dot values) with the job's entry, and an
// ink segment table with ink 1's points: a type-2 level-table block then
// carries ink 1's dot sizes and points, the stand-in points for ink 2.
TEST_F(DvnSlutJobTest, DotAndPointRecordsOfResource991) {
  std::vector<std::string> lines = fixtures::MinimalInfoLines();
  lines[2] += " INK-ID";
  lines[3] += " 50";
  map_.resources[fixtures::kMinimalInfoId] = fixtures::InfoText(lines);
  fixtures::DotValueTable dots;
  dots.version = 3;
  dots.listA = {{"M", 1}};
  dots.listB = {{"0", 1}};
  dots.entries = {{1, 2, 1, 1, 0}};
  fixtures::DotValueBlock block;
  block.width = 2;
  block.elementSize = 2;
  for (uint16_t r = 0; r < 16; ++r) block.rows.push_back({static_cast<uint16_t>(1000 + r), 65535});
  dots.blocks = {block};
  map_.resources[991] = fixtures::DotValueTableBytes(dots);
  fixtures::InkSegmentTable ink;
  ink.columns = 3;
  ink.rows = {{1, {{{0, 10, 255, 20}}, {{0, 30, 255, 40}}, {{0, 50, 255, 60}}}}};
  map_.resources[50] = fixtures::InkSegmentTableBytes(ink);
  setting_.SmlBlockType = 2;
  ASSERT_EQ(Start(), 0u) << GetEngineError() << " " << GetEngineErrorText();
  const SML_EXTRA_RECORD& rec = in_->slut->sml.areaRecords[0][0];
  EXPECT_EQ(rec.extraTables, 1);
  EXPECT_EQ(rec.valueWidths[0], 2u);
  const std::vector<uint8_t> image = Image();
  const std::vector<SlutBlockHead> blocks = fixtures::SlutBlocksOf(image);
  ASSERT_GE(blocks.size(), 6u);
  ASSERT_EQ(blocks[4].id, 0x10001u);
  const uint8_t* sml = image.data() + blocks[4].offset + 8;
  EXPECT_EQ(U32At(sml), 2u) << "block type 2";
  const uint32_t a = U32At(sml + 12), b = U32At(sml + 16), c = U32At(sml + 20);
  EXPECT_EQ(a, 34u);
  EXPECT_EQ(b, a + 256 * 6) << "dot sizes after the amounts";
  // The largest count 1, width 2, the sizes of levels 0, 1, 2: ink 1 comes
  // after black (the first in the per-ink tables, three levels), so rows
  // 3..5.
  EXPECT_EQ(std::vector<uint8_t>(sml + b, sml + b + 8),
            (std::vector<uint8_t>{1, 2, 0xEB, 0x03, 0xEC, 0x03, 0xED, 0x03}));
  EXPECT_EQ(c, b + 8);
  std::vector<uint32_t> points;
  for (int k = 0; k < 12; ++k) points.push_back(U16At(sml + c + 2 + 2 * k));
  EXPECT_EQ(sml[c], 1);
  EXPECT_EQ(points, (std::vector<uint32_t>{0, 10, 255, 20, 0, 30, 255, 40, 0, 50, 255, 60}));
  const uint8_t* sml2 = image.data() + blocks[5].offset + 8;
  const uint32_t c2 = U32At(sml2 + 20);
  EXPECT_EQ(U16At(sml2 + c2 + 2), 0u);
  EXPECT_EQ(U16At(sml2 + c2 + 4), 128u);
  EXPECT_EQ(U16At(sml2 + c2 + 6), 255u);
  EXPECT_EQ(U16At(sml2 + c2 + 8), 128u) << "ink 2 has no segment";
}

// Areas whose inks each have a screen of their own: through a qorv
// directory, area a's ink k takes screen 200 + 4a + k: the fixture's
// matrix with 4a + k added to each threshold.
void UseDistinctScreens(ResourceMap& m, int32_t areas) {
  std::vector<int16_t> ids;
  for (int32_t a = 0; a < areas; ++a) {
    ids.push_back(static_cast<int16_t>(100 + a));
    fixtures::ScreenIdTable t = fixtures::MinimalScreenIdTable();
    t.sets = {{}};
    for (int32_t k = 0; k < 4; ++k) {
      const int32_t i = 4 * a + k;
      t.sets[0].push_back(static_cast<uint16_t>(200 + i));
      fixtures::ScreenFormA screen = fixtures::MinimalScreen();
      for (uint16_t& v : screen.values) v = static_cast<uint16_t>(v + i);
      m[static_cast<uint32_t>(200 + i)] = fixtures::ScreenFormABytes(screen);
    }
    m[static_cast<uint32_t>(100 + a)] = fixtures::ScreenIdTableBytes(t);
  }
  m[fixtures::kMinimalScreenIdTableId] =
      fixtures::ClassDirectoryBytes({fixtures::kQorvDitherDirectorySignature, 1, false, 0, ids});
  // The vinfo directory gives every class the fixture's table.
  m[41] = m[fixtures::kMinimalScreenInfoId];
  m[fixtures::kMinimalScreenInfoId] = fixtures::ClassDirectoryBytes(
      {fixtures::kQorvVinfoDirectorySignature, 1, false, 0, std::vector<int16_t>(ids.size(), 41)});
}

TEST_F(DvnSlutJobTest, SixteenDistinctDitherTablesFit) {
  UseDistinctScreens(map_.resources, 4);
  r_.areaNum = 4;
  setting_.InkElement = 1;
  ASSERT_EQ(Start(), 0u) << GetEngineError() << " " << GetEngineErrorText();
  EXPECT_EQ(in_->slut->dither.ditherNum, 16u);
  EXPECT_EQ(in_->slut->dither.indexMap[3][3], 15u);
  const std::vector<uint8_t> image = Image();
  const std::vector<SlutBlockHead> blocks = fixtures::SlutBlocksOf(image);
  size_t tables = 0;
  for (const SlutBlockHead& b : blocks) tables += b.id >= 0x40010 && b.id < 0x40020 ? 1 : 0;
  EXPECT_EQ(tables, 16u);
}

TEST_F(DvnSlutJobTest, SeventeenDistinctDitherTablesFail) {
  UseDistinctScreens(map_.resources, 5);
  r_.areaNum = 5;
  setting_.InkElement = 1;
  SetEngineError(0);
  EXPECT_EQ(Start(), 60007u);
  EXPECT_EQ(GetEngineError(), 1120005u);
  EXPECT_EQ(map_.releases, map_.gets);
}

// The dither part over hand-made sources: tables equal in every field and
// value share an index, a difference in one threshold makes a table of its
// own (also in pair order, whose tables have no stored row length).
TEST(DvnSlutDitherPart, DistinctTablesByFieldsAndValues) {
  CountingHost host;
  ht::RUK_MEM_POOL* pool = NewPool(host);
  const RUK_DVN_INK_SET* inkSet = InkSetCreate(1, 2, 0, pool);
  ASSERT_NE(inkSet, nullptr);
  for (uint32_t order : {0u, 1u}) {
    SCOPED_TRACE(order);
    uint16_t values[4][5] = {{1, 2, 3, 4, 0}, {1, 2, 3, 4, 0}, {1, 2, 3, 5, 0}, {1, 2, 3, 4, 0}};
    DITHER_TABLE tables[4];
    DITHER_TABLE_LIST list{};
    DITHER_OFFSETS offsets{};
    for (int k = 0; k < 4; ++k) {
      tables[k] = {2, 2, 0, 1, values[k], order == 0 ? 2u : 0u, order};
      list.tables[k] = &tables[k];
      offsets.xy[k][0] = static_cast<uint32_t>(k);
      offsets.xy[k][1] = static_cast<uint32_t>(10 + k);
    }
    tables[3].columnShift = 0;  // same values, another shift
    const RUK_DVN_DITHER_SOURCE source{4, &list, &offsets};
    SLUT_DITHER_PART part{};
    ASSERT_EQ(FillSlutDitherPart(&part, &source, 1, inkSet, pool), 0u);
    EXPECT_EQ(part.ditherNum, 3u);
    // Channels 0..3 are inks 1, 2, 3, 0 at ink-list positions 0..3.
    EXPECT_EQ(std::vector<uint32_t>(part.indexMap[0], part.indexMap[0] + 4),
              (std::vector<uint32_t>{0, 0, 1, 2}));
    EXPECT_EQ(part.offsets[0][2][0], 2u);
    EXPECT_EQ(part.offsets[0][2][1], 12u);
  }
  DITHER_TABLE_LIST empty{};
  DITHER_OFFSETS offsets{};
  const RUK_DVN_DITHER_SOURCE missing{0, &empty, &offsets};
  SLUT_DITHER_PART part{};
  EXPECT_EQ(FillSlutDitherPart(&part, &missing, 1, inkSet, pool), 1120004u);
  EXPECT_EQ(FillSlutDitherPart(&part, nullptr, 1, inkSet, pool), 1120000u);
  ht::PoolDestroy(pool);
  ExpectBalanced(host);
}

// One job start on the minimal set after the change: its code, and where
// the code is the area step's, the cause in the error slot.
struct FailureCase {
  std::string name;
  std::function<void(ResourceMap&, DvnRecords&)> change;
  std::function<void(RUK_DVN_INSTANCE*)> setValues;
  uint32_t code;
  uint32_t slot;  // 0: not checked
};

TEST(DvnSlutJobFailures, EachOneStartCode) {
  const FailureCase cases[] = {
      {"ink set 7: codes 8 and 10 have no level-table block",
       [](ResourceMap& m, DvnRecords& r) {
         r.halftone.output_type = 7;
         UseInks(m, {1, 2, 3, 0, 8, 9, 10}, {1, 8, 2, 9, 3, 0, 10});
       },
       nullptr, 60007, 0},
      {"a duty-factor record beside a plain one",
       [](ResourceMap&, DvnRecords& r) { r.areaNum = 2; },
       [](RUK_DVN_INSTANCE* in) {
         const DvnDutyRecord f = DvnDutyFactorRecord(1024);
         ASSERT_EQ(RUK_DVN_SetValue(in, kDvnValueCalibMdf, 0, f.data()), 0u);
       },
       60005, kAreaErrDutyMixed},
      {"job double gamma 0",
       [](ResourceMap& m, DvnRecords&) { m[fixtures::kMinimalInfoId] = InfoWithDoubleGammas("0", "100"); },
       nullptr, 60005, 0},
      {"colour table outputs not the plane list",
       [](ResourceMap& m, DvnRecords&) {
         fixtures::ColourTable t = fixtures::MinimalColourTable();
         t.chunks[0].second = fixtures::ClutChunkBytes(fixtures::ComplementClut(3, 2, {1, 2, 0, 3}));
         m[fixtures::kMinimalColourId] = fixtures::ColourTableBytes(t);
       },
       nullptr, 60005, kAreaErrTableObject},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    StandInKernelTables kernels;
    CountingHost host;
    MapHost map;
    map.resources = MinimalMap();
    DvnRecords r;
    r.halftone.h_resolution = 360;
    r.halftone.v_resolution = 360;
    c.change(map.resources, r);
    ht::ENGINE_CALLBACKS* cb = host.mutable_callbacks();
    cb->EngineResourceGet = &MapHost::Get;
    cb->EngineResourceRelease = &MapHost::Release;
    cb->resource_context = &map;
    RUK_DVN_INSTANCE* in = nullptr;
    ASSERT_EQ(RUK_DVN_CreateInstanceEx(&in, &r.image, &r.halftone, &r.option, host.callbacks(),
                                       r.mode, r.areaNum),
              0u);
    if (c.setValues) c.setValues(in);
    RUK_DVN_JOB_SETTING s;
    InitJobSetting(&s);
    s.InkElement = 2;
    SetEngineError(0);
    EXPECT_EQ(RUK_DVN_StartJob(in, &s), c.code);
    if (c.slot != 0) {
      EXPECT_EQ(GetEngineError(), c.slot);
    }
    EXPECT_EQ(map.releases, map.gets) << "resources handed back";
    EXPECT_EQ(in->slut, nullptr);
    RUK_DVN_DeleteInstance(in);
    ExpectBalanced(host);
  }
}

// The extra-ink test refusing the settings: success without any object,
// and no resource read.
TEST_F(DvnSlutJobTest, RefusedExtraInkSettingsBuildNothing) {
  Create();
  ASSERT_EQ(SetWord(kDvnValueExtraInkOutput, 0, 0), 0u);
  EXPECT_EQ(RUK_DVN_StartJob(in_, &setting_), 0u);
  EXPECT_EQ(map_.gets, 0);
  EXPECT_EQ(in_->slut, nullptr);
  slut_general_value v{};
  EXPECT_EQ(RUK_DVN_GetSlutGeneralValue(in_, &v), 1150001u);
}

// A colour table whose cdbg differs from the job's double gammas starts,
// and the query reports the mismatch.
TEST_F(DvnSlutJobTest, DoubleGammaMismatchIsReported) {
  fixtures::ColourTable t = fixtures::MinimalColourTable();
  t.chunks[1].second = fixtures::EndPointChunkBytes("cdbg", 100, 90);
  map_.resources[fixtures::kMinimalColourId] = fixtures::ColourTableBytes(t);
  ASSERT_EQ(Start(), 0u) << GetEngineError() << " " << GetEngineErrorText();
  int32_t lut0 = 0, lut255 = 0;
  int32_t sml0[kDvnInkMax], sml255[kDvnInkMax], dec0[kDvnInkMax], dec255[kDvnInkMax];
  EXPECT_EQ(RUK_DVN_GetDoubleGamma(in_, 0, -1, &lut0, &lut255, sml0, sml255, dec0, dec255),
            92508u);
  EXPECT_EQ(lut0, 100);
  EXPECT_EQ(lut255, 90);
}

}  // namespace
}  // namespace vorn::testing
