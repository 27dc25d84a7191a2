// The shipped module with its first-generation engine, through dlopen as
// the core loads it: a page of the minimal RGB resource set halftoned end to
// end. Every golden is worked out by hand from the resource set: black is
// ink 0 (the fourth engine ink, printer code 204) at 255, which the flat
// level table and the 4 x 4 screen turn into dot size 1 on every pixel.
#include <cstring>

#include "tests/htif/htif_fixture.h"
#include "tools/fixtures/ruk_resources.h"

namespace vorn::testing {
namespace {

// The minimal information table with a record for each engine resolution.
std::vector<std::string> InfoLines() {
  std::vector<std::string> lines = fixtures::MinimalInfoLines();
  lines.insert(lines.begin() + 4, "10 20 31 40 0 M SCR PLAIN 720 720 PHOTO 0 2 100 100");
  return lines;
}

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ht.ok()) << ht.error();
    fixtures::AddHalftoneParams(&params);
    params.SetInts(786, {201, 202, 203, 204});
    params.SetInts(518, {201, 202, 203, 204});
    params.SetInts(1566, {360});
    params.SetInts(1567, {360});
    fixtures::SetHalftoneResource(&params, dir / "halftone.plx", dir.path());
    fixtures::HtResourceBuilder b;
    for (const auto& [id, bytes] : fixtures::MinimalRgbResources()) {
      b.Resource(id, id == fixtures::kMinimalInfoId ? fixtures::InfoText(InfoLines()) : bytes);
    }
    b.Save(dir / "halftone.plx");
    page.images[0].size_x = 16;
    page.images[0].size_y = 3;
    page.conversions[0].ink_codes = {201, 202, 203, 204};
  }
  void TearDown() override {
    if (h != nullptr) ht.Terminate(h, 0);
  }

  uint32_t Open(int32_t ht_mode = 3) {
    HT_INIT_PARAM init = page.MakeInitParam(&params);
    init.ht_mode = ht_mode;
    return ht.Initialize(&h, &init);
  }

  // Three RGB lines of the page: white, with black pixels where `black`
  // says (all pixels when it is empty).
  void Lines(const std::vector<int32_t>& black) {
    const int32_t w = page.images[0].size_x;
    rgb.assign(static_cast<size_t>(w) * 3 * 3, black.empty() ? 0 : 255);
    for (int32_t l = 0; l < 3; ++l) {
      for (int32_t x : black) std::fill_n(rgb.begin() + (l * w + x) * 3, 3, 0);
    }
  }
  HT_DO_PARAM Band(int32_t first, int32_t count) { return RgbBand(rgb, page.images[0].size_x, first, count); }
  HT_DO_OUTPUT Output(int32_t line_bytes) {
    out_buffer.assign(static_cast<size_t>(line_bytes) * 2 * 4, 0xEE);
    HT_DO_OUTPUT out{};
    out.outputData = out_buffer.data();
    out.bufferHeight = 2;
    return out;
  }
  // Line i of output plane j.
  std::vector<uint8_t> Plane(const HT_DO_OUTPUT& out, int32_t j, int32_t i, int32_t line_bytes) {
    const uint8_t* p = out.outputData + out.inkOffset * j + line_bytes * i;
    return std::vector<uint8_t>(p, p + line_bytes);
  }

  // The page of three lines: lines 0-1, line 2 held, then flushed. Returns
  // plane `plane`'s lines 0, 1, 2.
  std::vector<std::vector<uint8_t>> HalftonePage(int32_t plane, int32_t line_bytes) {
    std::vector<std::vector<uint8_t>> lines;
    EXPECT_EQ(ht.StartPage(h, nullptr), 0u);
    HT_DO_PARAM pair = Band(0, 2);
    HT_DO_OUTPUT out = Output(line_bytes);
    EXPECT_EQ(ht.DoHalftone(h, &pair, &out), 0u);
    EXPECT_EQ(out.outputLineNum, 2);
    EXPECT_EQ(out.vPos, 0);
    lines.push_back(Plane(out, plane, 0, line_bytes));
    lines.push_back(Plane(out, plane, 1, line_bytes));
    HT_DO_PARAM last = Band(2, 1);
    out = Output(line_bytes);
    EXPECT_EQ(ht.DoHalftone(h, &last, &out), 0u);
    EXPECT_EQ(out.outputLineNum, 0) << "held";
    out = Output(line_bytes);
    EXPECT_EQ(ht.RemaindNormal(h, &out), 0u);
    EXPECT_EQ(out.outputLineNum, 1);
    EXPECT_EQ(out.vPos, 2);
    lines.push_back(Plane(out, plane, 0, line_bytes));
    EXPECT_EQ(ht.EndPage(h), 0u);
    return lines;
  }

  fixtures::HtModule& ht = RealModule();
  fixtures::TempDir dir;
  fixtures::ParamTable params;
  fixtures::HtPage page;
  HTIF_HANDLE h = nullptr;
  std::vector<uint8_t> rgb;
  std::vector<uint8_t> out_buffer;
};

TEST_F(EngineTest, BlackPageThroughTheModule) {
  ASSERT_EQ(Open(), 0u);
  EXPECT_EQ(params.Bytes(1626), (std::vector<uint8_t>{1, 2, 3, 0}));
  Lines({});
  ASSERT_EQ(ht.StartPage(h, nullptr), 0u);
  HT_DO_PARAM pair = Band(0, 2);
  HT_DO_OUTPUT out = Output(4);
  ASSERT_EQ(ht.DoHalftone(h, &pair, &out), 0u);
  EXPECT_EQ(out.outputLineNum, 2);
  EXPECT_EQ(out.vPos, 0);
  EXPECT_EQ(std::vector<int32_t>(out.inkCode, out.inkCode + 4), (std::vector<int32_t>{201, 202, 203, 204}));
  for (int32_t j = 0; j < 4; ++j) {
    for (int32_t i = 0; i < 2; ++i) {
      EXPECT_EQ(Plane(out, j, i, 4), std::vector<uint8_t>(4, j == 3 ? 0x55 : 0)) << j << "," << i;
    }
  }
  HT_DO_PARAM last = Band(2, 1);
  out = Output(4);
  ASSERT_EQ(ht.DoHalftone(h, &last, &out), 0u);
  EXPECT_EQ(out.outputLineNum, 0);
  out = Output(4);
  ASSERT_EQ(ht.RemaindNormal(h, &out), 0u);
  EXPECT_EQ(out.outputLineNum, 1);
  EXPECT_EQ(out.vPos, 2);
  EXPECT_EQ(Plane(out, 3, 0, 4), std::vector<uint8_t>(4, 0x55));
  EXPECT_EQ(Plane(out, 0, 0, 4), std::vector<uint8_t>(4, 0));
  EXPECT_EQ(ht.EndPage(h), 0u);
}

TEST_F(EngineTest, OneBlackPixelAtEachResolution) {
  struct Case {
    int32_t image_dpi, engine_dpi;
    std::vector<uint8_t> plane;
  } cases[] = {
      {360, 360, {0x00, 0x10, 0x00, 0x00}},
      // Twice the resolution: pixel 5 becomes output pixels 10 and 11.
      {360, 720, {0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00}},
      // 150 %: output pixel 8 is the only one taken from pixel 5.
      {480, 720, {0x00, 0x00, 0x40, 0x00, 0x00, 0x00}},
  };
  for (const Case& c : cases) {
    page.images[0].res_x = c.image_dpi;
    params.SetInts(1566, {c.engine_dpi});
    params.SetInts(1567, {c.engine_dpi});
    ASSERT_EQ(Open(), 0u) << c.image_dpi << "/" << c.engine_dpi;
    Lines({5});
    const int32_t bytes = static_cast<int32_t>(c.plane.size());
    for (const auto& line : HalftonePage(3, bytes)) EXPECT_EQ(line, c.plane) << c.image_dpi << "/" << c.engine_dpi;
    ht.Terminate(h, 0);
    h = nullptr;
  }
}

TEST_F(EngineTest, OverrideFileReplacesTheColourTable) {
  fixtures::ClutChunk clut = fixtures::MinimalClutChunk();
  std::copy_n(std::begin({0, 0, 0, 128}), 4, clut.nodes.begin());
  fixtures::ColourTable table = fixtures::MinimalColourTable();
  table.chunks[0].second = fixtures::ClutChunkBytes(clut);
  fixtures::HtResourceBuilder::Override()
      .Resource(fixtures::kMinimalColourId, fixtures::ColourTableBytes(table))
      .Save(dir / "kqmc_rsp100000001.plx");
  params.SetInt(258, 100000001);
  ASSERT_EQ(Open(), 0u);
  Lines({});
  const auto lines = HalftonePage(3, 4);
  EXPECT_EQ(lines[0], std::vector<uint8_t>(4, 0x44));
  EXPECT_EQ(lines[1], std::vector<uint8_t>(4, 0x11));
  EXPECT_EQ(lines[2], std::vector<uint8_t>(4, 0x44));
}

TEST_F(EngineTest, ConvertColorGivesInkAmounts) {
  ASSERT_EQ(Open(0x10000001), 0u);
  Lines({});
  ASSERT_EQ(ht.StartPage(h, nullptr), 0u);
  HT_DO_PARAM pair = Band(0, 2);
  HT_DO_OUTPUT out = Output(16);
  ASSERT_EQ(ht.DoConvertColor(h, &pair, &out), 0u);
  EXPECT_EQ(out.outputLineNum, 2);
  EXPECT_EQ(out.inkNum, 4);
  for (int32_t j = 0; j < 4; ++j) {
    EXPECT_EQ(Plane(out, j, 0, 16), std::vector<uint8_t>(16, j == 3 ? 0xFF : 0)) << j;
  }
  EXPECT_EQ(ht.EndPage(h), 0u);
}

}  // namespace
}  // namespace vorn::testing
