// The dual-engine front's band path through the exports, against the
// scripted engine: the caller's page buffers and line tables, the lines a
// convert call leaves for the halftone call, the whole line factor, and the
// front with only the second-generation engine on.
#include <cstring>
#include <deque>
#include <functional>

#include "tests/htif/htif_fixture.h"

namespace vorn::testing {
namespace {

uint8_t DualSample(int32_t line, int32_t x, int32_t k) {
  return static_cast<uint8_t>(line * 16 + x + k * 100);
}

// One band of the stacked stage's work item: its source lines, the page
// input and CCC buffers and the CCC records' line pointers, all the
// caller's.
struct StackedBand {
  std::vector<uint8_t> rows;
  std::vector<uint8_t> input;
  std::vector<int32_t> ccc;
  int32_t* ccc_pairs[10][2] = {};
  HT_DO_PARAM p{};
};

class DualTest : public HtifTest {
 protected:
  void SetUp() override {
    HtifTest::SetUp();
    // 360 dpi on a 360 dpi head: W = 100, S = 100, X = 1; 2-bit output of
    // 25 bytes per line and ink, ink lines of 100 samples.
    params.SetInts(1566, {360});
    params.SetInts(1567, {360});
    Script().ruk.input_copy_bytes = 297;
    Script().ruk.output_fill_bytes = 25;
  }

  HTIF_HANDLE OpenDual(int32_t ruk = 1, int32_t dvn = 0) {
    HT_INIT_PARAM init = page.MakeInitParam(&params);
    init.front_kind = 1;
    init.ruk_enable = ruk;
    init.dvn_enable = dvn;
    return Open(init);
  }

  // Source lines first .. first + count - 1 of the page, interleaved,
  // printed at `factor` lines each; the page buffers sized as the front
  // asks for them.
  HT_DO_PARAM& Band(HTIF_HANDLE h, int32_t first, int32_t count, int32_t factor) {
    StackedBand& band = bands_.emplace_back();
    band.rows.resize(300 * static_cast<size_t>(count));
    for (int32_t l = 0; l < count; ++l) {
      for (int32_t x = 0; x < 100; ++x) {
        for (int32_t k = 0; k < 3; ++k) band.rows[300 * l + 3 * x + k] = DualSample(first + l, x, k);
      }
    }
    uint32_t size = 0;
    EXPECT_EQ(ht.GetInputBufferSize(h, &size, 2), 0u);
    band.input.assign(size, 0);
    EXPECT_EQ(ht.GetCCCBufferSize(h, &size, 2), 0u);
    band.ccc.assign(size / 4 * (page.cccs.empty() ? 1 : page.cccs.size()), 0);
    HT_DO_PARAM& p = band.p;
    for (int32_t k = 0; k < 3; ++k) p.inputData[k] = band.rows.data() + k;
    p.inputChNum = 3;
    p.bpl = 300;
    p.width = 100;
    p.height = count;
    p.yOffset = first;
    p.yExpand = factor;
    p.clipRect[0] = 0;
    p.clipRect[1] = first;
    p.clipRect[2] = 100;
    p.clipRect[3] = first + count;
    p.inputBuffer = band.input.data();
    p.inputBufferSize = static_cast<uint32_t>(band.input.size());
    p.cccBuffer = reinterpret_cast<uint8_t*>(band.ccc.data());
    p.cccBufferSize = static_cast<uint32_t>(band.ccc.size() * 4);
    for (int32_t j = 0; j < 10; ++j) p.cccLine[j] = band.ccc_pairs[j];
    return p;
  }

  HT_DO_OUTPUT Output(size_t bytes = 800, int32_t height = 2) {
    auto& buffer = outputs_.emplace_back(bytes, 0xEE);
    HT_DO_OUTPUT out{};
    out.outputData = buffer.data();
    out.bufferHeight = height;
    return out;
  }

  std::vector<BandCall>& Calls() { return Script().ruk.band_calls; }

  std::deque<StackedBand> bands_;
  std::deque<std::vector<uint8_t>> outputs_;
};

TEST_F(DualTest, HalftoneTakesTheLinesOfTheConvertCall) {
  HTIF_HANDLE h = OpenDual();
  ASSERT_EQ(ht.StartPage(h, nullptr), 0u);
  HT_DO_PARAM& band = Band(h, 0, 2, 1);
  HT_DO_OUTPUT ink = Output();
  ASSERT_EQ(ht.DoConvertColor(h, &band, &ink), 0u);
  ASSERT_EQ(Calls().size(), 1u);
  EXPECT_TRUE(Calls()[0].convert);
  EXPECT_EQ(Calls()[0].v_size, 2);
  EXPECT_EQ(Calls()[0].h_size, 100);
  EXPECT_EQ(band.fetchedLineNum, 2);
  // The lines lie in the caller's input buffer, at input width.
  EXPECT_EQ(band.colorLine[3 * 1 + 0], band.inputBuffer + 300);
  EXPECT_EQ(band.colorLine[3 * 0 + 2], band.inputBuffer + 2);
  EXPECT_EQ(Calls()[0].input[3][3 * 7], DualSample(1, 7, 0));
  // Ink j's two lines in plane j of 100-sample lines, two lines a plane;
  // the engine was handed the record's table.
  EXPECT_EQ(ink.outputLineNum, 2);
  EXPECT_EQ(ink.outputLineSize, 400);
  EXPECT_EQ(ink.inkOffset, 200);
  for (int32_t i = 0; i < 2; ++i) {
    for (int32_t j = 0; j < 4; ++j) {
      EXPECT_EQ(ink.outputLine[4 * i + j], ink.outputData + 100 * (i + 2 * j)) << i << "," << j;
      EXPECT_EQ(Calls()[0].output[4 * i + j], ink.outputLine[4 * i + j]);
    }
  }
  // The 800 bytes of the table are cleared before the engine writes 25.
  EXPECT_EQ(ink.outputData[25], 0);
  EXPECT_EQ(ink.outputData[799], 0);
  EXPECT_EQ(std::vector<int32_t>(ink.inkCode, ink.inkCode + 4), (std::vector<int32_t>{200, 201, 202, 203}));

  // The band's source changes; the halftone call fetches nothing and hands
  // the engine the lines the convert call laid.
  std::fill(bands_.back().rows.begin(), bands_.back().rows.end(), 0);
  HT_DO_OUTPUT out = Output(200, 2);
  ASSERT_EQ(ht.DoHalftone(h, &band, &out), 0u);
  ASSERT_EQ(Calls().size(), 2u);
  EXPECT_FALSE(Calls()[1].convert);
  EXPECT_EQ(Calls()[1].v_size, 2);
  EXPECT_EQ(Calls()[1].h_size, 100) << "widths stay unscaled";
  EXPECT_EQ(Calls()[1].input, Calls()[0].input);
  EXPECT_EQ(out.outputLineNum, 2);
  EXPECT_EQ(out.outputLineSize, 100);
  // Halftone planes of bufferHeight lines, in output order.
  EXPECT_EQ(out.outputLine[4 * 1 + 2], out.outputData + 25 * (1 + 2 * 2));
}

TEST_F(DualTest, SingleHeldLineGoesOutOnlyWithRemaindFlag) {
  HTIF_HANDLE h = OpenDual();
  ASSERT_EQ(ht.StartPage(h, nullptr), 0u);
  HT_DO_PARAM& band = Band(h, 0, 1, 1);
  HT_DO_OUTPUT ink = Output();
  ASSERT_EQ(ht.DoConvertColor(h, &band, &ink), 0u);
  EXPECT_EQ(ink.outputLineNum, 0);
  EXPECT_TRUE(Calls().empty());
  EXPECT_EQ(band.fetchedLineNum, 1);
  int32_t held = 0;
  ASSERT_EQ(ht.GetUnprocessedLineNum(h, &held), 0u);
  EXPECT_EQ(held, 1);

  band.remaindFlag = 1;
  ASSERT_EQ(ht.RemaindStacked(h, &band, &ink), 0u);
  ASSERT_EQ(Calls().size(), 1u);
  EXPECT_EQ(Calls()[0].v_size, 1);
  EXPECT_EQ(Calls()[0].v_position, 0);
  EXPECT_EQ(ink.outputLineNum, 1);
  ASSERT_EQ(ht.GetUnprocessedLineNum(h, &held), 0u);
  EXPECT_EQ(held, 0);
}

TEST_F(DualTest, SecondGenerationOnlyFrontLeavesBandsAlone) {
  HTIF_HANDLE h = OpenDual(0, 1);
  ASSERT_EQ(ht.StartPage(h, nullptr), 0u);
  EXPECT_EQ(Script().dvn.pages_started, 1);
  HT_DO_PARAM& band = Band(h, 0, 2, 1);
  HT_DO_OUTPUT out;
  std::memset(&out, 0x5A, sizeof out);
  HT_DO_OUTPUT before;
  std::memcpy(&before, &out, sizeof out);
  EXPECT_EQ(ht.DoConvertColor(h, &band, &out), 0u);
  EXPECT_EQ(ht.DoHalftone(h, &band, &out), 0u);
  EXPECT_EQ(ht.RemaindNormal(h, &out), 0u);
  EXPECT_EQ(std::memcmp(&out, &before, sizeof out), 0);
  EXPECT_TRUE(Script().dvn.band_calls.empty());
  EXPECT_TRUE(Script().ruk.band_calls.empty());
  EXPECT_EQ(band.fetchedLineNum, 0);
  EXPECT_EQ(ht.EndPage(h), 0u);
  EXPECT_EQ(Script().dvn.pages_ended, 1);
}

TEST_F(DualTest, PageCallsReachBothEngines) {
  HTIF_HANDLE h = OpenDual(1, 1);
  Script().dvn.page_result = 7;
  EXPECT_EQ(ht.StartPage(h, nullptr), 7u | 0x7F100000u) << "the second engine's result";
  EXPECT_EQ(Script().ruk.pages_started, 1);
  Script().dvn.page_result = 0;
  Script().ruk.page_result = 9;
  EXPECT_EQ(ht.StartPage(h, nullptr), 9u | 0x7F100000u) << "a first engine failure stops";
  EXPECT_EQ(Script().dvn.pages_started, 1);
  EXPECT_EQ(ht.EndPage(h), 0u) << "the result of the last engine called";
  EXPECT_EQ(Script().ruk.pages_ended, 1);
  EXPECT_EQ(Script().dvn.pages_ended, 1);
}

TEST_F(DualTest, WholeFactorRepeatsSourceLines) {
  HTIF_HANDLE h = OpenDual();
  ASSERT_EQ(ht.StartPage(h, nullptr), 0u);
  // Source lines 3 and 4 at factor 2: output rows 6 to 9, row u from
  // source line u / 2.
  HT_DO_PARAM& band = Band(h, 3, 2, 2);
  for (int32_t pair = 0; pair < 2; ++pair) {
    band.fetchedLineNum = 0;
    HT_DO_OUTPUT out = Output(200);
    ASSERT_EQ(ht.DoHalftone(h, &band, &out), 0u);
    ASSERT_EQ(Calls().size(), static_cast<size_t>(pair + 1));
    EXPECT_EQ(Calls().back().v_position, 6 + 2 * pair);
    EXPECT_EQ(out.vPos, 6 + 2 * pair);
    for (int32_t i = 0; i < 2; ++i) {
      EXPECT_EQ(Calls().back().input[3 * i][3 * 9], DualSample(3 + pair, 9, 0)) << pair << "," << i;
    }
  }
  band.fetchedLineNum = 0;
  HT_DO_OUTPUT out = Output(200);
  ASSERT_EQ(ht.DoHalftone(h, &band, &out), 0u);
  EXPECT_EQ(out.outputLineNum, 0) << "row 10 is past the clip";
  EXPECT_EQ(Calls().size(), 2u);
}

TEST_F(DualTest, RowsAboveTheBandTakeItsFirstLine) {
  HTIF_HANDLE h = OpenDual();
  ASSERT_EQ(ht.StartPage(h, nullptr), 0u);
  // The clip starts at page line 2, the band at line 3: rows 2 and 3 would
  // read the line before the band.
  HT_DO_PARAM& band = Band(h, 3, 2, 1);
  band.clipRect[1] = 2;
  HT_DO_OUTPUT out = Output(200);
  ASSERT_EQ(ht.DoHalftone(h, &band, &out), 0u);
  ASSERT_EQ(Calls().size(), 1u);
  EXPECT_EQ(Calls()[0].v_position, 2);
  EXPECT_EQ(Calls()[0].input[0][0], DualSample(3, 0, 0));
  EXPECT_EQ(Calls()[0].input[3][0], DualSample(3, 0, 0));
}

TEST_F(DualTest, RefusedBands) {
  struct Case {
    const char* what;
    std::function<void(HT_DO_PARAM&, HT_DO_OUTPUT&)> change;
    bool convert;
  } cases[] = {
      {"bufferHeight 1, convert", [](HT_DO_PARAM&, HT_DO_OUTPUT& o) { o.bufferHeight = 1; }, true},
      {"bufferHeight 1, halftone", [](HT_DO_PARAM&, HT_DO_OUTPUT& o) { o.bufferHeight = 1; }, false},
      {"input buffer missing", [](HT_DO_PARAM& p, HT_DO_OUTPUT&) { p.inputBuffer = nullptr; }, true},
      {"input buffer short", [](HT_DO_PARAM& p, HT_DO_OUTPUT&) { p.inputBufferSize = 599; }, false},
      {"held lines past a pair", [](HT_DO_PARAM& p, HT_DO_OUTPUT&) { p.fetchedLineNum = 3; }, false},
  };
  for (const Case& c : cases) {
    HTIF_HANDLE h = OpenDual();
    ASSERT_EQ(ht.StartPage(h, nullptr), 0u);
    HT_DO_PARAM& band = Band(h, 0, 2, 1);
    HT_DO_OUTPUT out = Output();
    c.change(band, out);
    EXPECT_EQ(c.convert ? ht.DoConvertColor(h, &band, &out) : ht.DoHalftone(h, &band, &out), kParam)
        << c.what;
    EXPECT_TRUE(Calls().empty()) << c.what;
    Close(h);
  }
}

TEST_F(DualTest, ScaledInputIsRefused) {
  // 480 dpi for a 720 dpi head: S = 150, which lines at input width cannot
  // carry. The single front takes the page.
  params.SetInts(1566, {720});
  page.images[0].res_x = 480;
  HT_INIT_PARAM init = page.MakeInitParam(&params);
  init.front_kind = 1;
  init.ruk_enable = 1;
  HTIF_HANDLE h = nullptr;
  EXPECT_EQ(ht.Initialize(&h, &init), kOutOfRange);
  EXPECT_EQ(h, nullptr);
  EXPECT_NE(Open(), nullptr);
}

TEST_F(DualTest, ChannelRecordsUseTheCallersLinePointers) {
  // A channel image of the page's size: value 5 (conversion 0) at pixels
  // 0 to 49, 7 from 50.
  fixtures::ImageSpec channel;
  channel.size_x = 100;
  channel.data_type = 4;
  channel.channels = {17};
  channel.bytes_for_next_pixel = 1;
  page.images.push_back(channel);
  page.cccs.push_back({1, {0}, {5}});
  params.SetInts(770, {360});
  std::vector<uint8_t> plane(200, 5);
  for (int32_t l = 0; l < 2; ++l) std::fill_n(plane.begin() + l * 100 + 50, 50, 7);
  uint8_t* planes[1] = {plane.data()};
  BANDBMP_INFO bmp{};
  bmp.p_bits = planes;
  bmp.bytes_for_next_line = 100;

  HTIF_HANDLE h = OpenDual();
  ASSERT_EQ(ht.StartPage(h, nullptr), 0u);
  HT_DO_PARAM& band = Band(h, 0, 2, 1);
  band.p_ccc_line = &bmp;
  HT_DO_OUTPUT out = Output(200);
  ASSERT_EQ(ht.DoHalftone(h, &band, &out), 0u);
  StackedBand& mine = bands_.back();
  ASSERT_EQ(band.cccLine[0][0], mine.ccc.data());
  EXPECT_EQ(band.cccLine[0][1], mine.ccc.data() + 100);
  EXPECT_EQ(mine.ccc[49], 5);
  EXPECT_EQ(mine.ccc[150], 7);
  // Four 2-bit pixels a byte: pixels 0 to 49 keep their dots.
  std::vector<uint8_t> expected(25, 0);
  std::fill_n(expected.begin(), 12, 0xFF);
  expected[12] = 0xF0;
  for (int32_t i = 0; i < 2; ++i) {
    const uint8_t* line = out.outputLine[4 * i + 3];
    EXPECT_EQ(std::vector<uint8_t>(line, line + 25), expected) << i;
  }
}

TEST_F(DualTest, EndPageAndTerminateLeaveTheCallersBuffers) {
  HTIF_HANDLE h = OpenDual();
  ASSERT_EQ(ht.StartPage(h, nullptr), 0u);
  HT_DO_PARAM& band = Band(h, 0, 2, 1);
  HT_DO_OUTPUT ink = Output();
  ASSERT_EQ(ht.DoConvertColor(h, &band, &ink), 0u);
  ASSERT_EQ(ht.EndPage(h), 0u);
  Close(h);
  // The buffers are still the caller's, with what the page left in them.
  StackedBand& mine = bands_.back();
  EXPECT_EQ(mine.input[300 + 3 * 7], DualSample(1, 7, 0));
  EXPECT_EQ(outputs_.back()[0], 0xFF);
  std::fill(mine.input.begin(), mine.input.end(), 1);
  std::fill(outputs_.back().begin(), outputs_.back().end(), 1);
}

}  // namespace
}  // namespace vorn::testing
