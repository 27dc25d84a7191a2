// A conversion-method-2 job end to end: the area tables built from the
// job's table set, the SLUT object filled and written, the summary and the
// double-gamma query, on the minimal resource set and its variants.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "halftone/ruk_dvn/area_tables.h"
#include "halftone/ruk_dvn/dvn_entries.h"
#include "halftone/ruk_dvn/dvn_error.h"
#include "halftone/ruk_dvn/slut_fill.h"
#include "halftone/ruk_dvn/slut_image.h"
#include "tests/ruk_dvn/dvn_kernel_fixture.h"
#include "tests/ruk_dvn/dvn_resource_host.h"

namespace vorn::testing {
namespace {

using namespace vorn::ht::dvn;

uint32_t U32At(const uint8_t* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}
uint32_t U16At(const uint8_t* p) { return p[0] | p[1] << 8; }

struct Block {
  uint32_t id;
  size_t offset;
  uint32_t payload;
};

// The image's blocks up to and including the end block {0, 0}.
std::vector<Block> WalkBlocks(const uint8_t* image, size_t size) {
  std::vector<Block> blocks;
  size_t at = 0;
  while (at + 8 <= size) {
    const uint32_t id = U32At(image + at);
    const uint32_t payload = U32At(image + at + 4);
    blocks.push_back({id, at, payload});
    if (id == 0 && payload == 0) break;
    at += 8 + payload;
  }
  return blocks;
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

// The blocks of the minimal RGB job with two ink elements: the colour LUT
// of 64^3 nodes of four 16-bit values, its three side sections, one level
// table per ink, one dither table, and per ink an index and an offset.
const std::vector<Block> kMinimalRgbBlocks = {
    {0x1010, 0, 2097180},        {0x30001, 2097188, 1052},   {0x30002, 2098248, 284},
    {0x20001, 2098540, 156},     {0x10001, 2098704, 1588},   {0x10002, 2100300, 1588},
    {0x10003, 2101896, 1588},    {0x10004, 2103492, 1588},   {0x40000, 2105088, 8},
    {0x40010, 2105104, 48},      {0x40111, 2105160, 8},      {0x40121, 2105176, 8},
    {0x40131, 2105192, 8},       {0x40141, 2105208, 8},      {0x50001, 2105224, 8},
    {0x50002, 2105240, 8},       {0x50003, 2105256, 8},      {0x50004, 2105272, 8},
    {0, 2105288, 0}};

bool operator==(const Block& a, const Block& b) {
  return a.id == b.id && a.offset == b.offset && a.payload == b.payload;
}
std::ostream& operator<<(std::ostream& os, const Block& b) {
  return os << std::hex << "0x" << b.id << std::dec << " at " << b.offset << " [" << b.payload
            << "]";
}

// The CRC-32 of the image taken while its field at 20 is zero.
uint32_t ImageCrc(std::vector<uint8_t> image) {
  std::memset(image.data() + 20, 0, 4);
  return static_cast<uint32_t>(crc32(0L, image.data(), static_cast<uInt>(image.size())));
}

TEST_F(DvnSlutJobTest, MinimalRgbJobImageBlockByBlock) {
  ASSERT_EQ(Start(), 0u) << GetEngineError() << " " << GetEngineErrorText();
  const std::vector<uint8_t> image = Image();
  ASSERT_EQ(image.size(), 2105296u);
  EXPECT_EQ(WalkBlocks(image.data(), image.size()), kMinimalRgbBlocks);
  EXPECT_EQ(U32At(image.data() + 20), ImageCrc(image));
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
  const std::vector<Block> blocks = WalkBlocks(image.data(), image.size());
  ASSERT_GE(blocks.size(), 4u);
  EXPECT_EQ(blocks[0], (Block{0x1010, 0, 1048604}));
  EXPECT_EQ(blocks[1], (Block{0x30001, 1048612, 540}));
  EXPECT_EQ(blocks[2], (Block{0x30002, 1049160, 156}));
  EXPECT_EQ(blocks[3], (Block{0x20001, 1049324, 92}));
  EXPECT_EQ(U32At(image.data() + 20), ImageCrc(image));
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

}  // namespace
}  // namespace vorn::testing
