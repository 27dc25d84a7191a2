// The single-engine front's band path through the exports, against the
// scripted engine: which lines, columns and tables the engine is handed,
// what the output record says, and how the channel-conversion planes mask
// the output.
#include <cstring>

#include "tests/htif/htif_fixture.h"

namespace vorn::testing {
namespace {

// A band of RGB lines, pixel-interleaved (or planar), whose sample at
// (line, x, channel) is Sample(line, x, channel).
uint8_t Sample(int32_t line, int32_t x, int32_t k) {
  return static_cast<uint8_t>(line * 16 + x + k * 100);
}

class BandTest : public HtifTest {
 protected:
  void SetUp() override {
    HtifTest::SetUp();
    // 360 dpi on a 360 dpi head: no scaling, 2-bit output of 25 bytes per
    // line and ink.
    params.SetInts(1566, {360});
    params.SetInts(1567, {360});
    // An interleaved line of 100 pixels: channel 2 of line 1 starts 2 bytes
    // before the end of the second line.
    Script().ruk.input_copy_bytes = 297;
    Script().ruk.output_fill_bytes = 25;
  }

  // Lines first .. first + count - 1 of the page as one band; clip x0..x1.
  HT_DO_PARAM Band(int32_t first, int32_t count, int32_t x0 = 0, int32_t x1 = 100) {
    const fixtures::ImageSpec& img = page.images[0];
    const bool planar = img.bytes_for_next_pixel == 1;
    const int32_t bpl = planar ? img.size_x : img.size_x * 3;
    auto& rows = bands_.emplace_back(static_cast<size_t>(bpl) * count * (planar ? 3 : 1));
    HT_DO_PARAM p{};
    for (int32_t l = 0; l < count; ++l) {
      for (int32_t x = 0; x < img.size_x; ++x) {
        for (int32_t k = 0; k < 3; ++k) {
          const size_t at = planar ? static_cast<size_t>(bpl) * (k * count + l) + x
                                   : static_cast<size_t>(bpl) * l + x * 3 + k;
          rows[at] = Sample(first + l, x, k);
        }
      }
    }
    for (int32_t k = 0; k < 3; ++k) {
      p.inputData[k] = rows.data() + (planar ? static_cast<size_t>(bpl) * count * k : k);
    }
    p.inputChNum = 3;
    p.bpl = bpl;
    p.width = img.size_x;
    p.height = count;
    p.yOffset = first;
    p.yExpand = 100;
    p.clipRect[0] = x0;
    p.clipRect[1] = first;
    p.clipRect[2] = x1;
    p.clipRect[3] = first + count;
    return p;
  }

  HT_DO_OUTPUT Output(int32_t line_bytes = 25, int32_t height = 2) {
    auto& buffer = outputs_.emplace_back(static_cast<size_t>(line_bytes) * height * 4, 0);
    HT_DO_OUTPUT out{};
    out.outputData = buffer.data();
    out.bufferHeight = height;
    return out;
  }

  const BandCall& LastCall() { return Script().ruk.band_calls.back(); }
  size_t Calls() { return Script().ruk.band_calls.size(); }

  HTIF_HANDLE h_ = nullptr;
  std::vector<std::vector<uint8_t>> bands_;
  std::vector<std::vector<uint8_t>> outputs_;
};

TEST_F(BandTest, LinePairsAndHeldLines) {
  HTIF_HANDLE h = Open();
  ASSERT_EQ(ht.StartPage(h, nullptr), 0u);
  EXPECT_EQ(Script().ruk.pages_started, 1);

  HT_DO_PARAM first = Band(0, 2);
  HT_DO_OUTPUT out = Output();
  ASSERT_EQ(ht.DoHalftone(h, &first, &out), 0u);
  EXPECT_EQ(out.outputLineNum, 2);
  EXPECT_EQ(out.vPos, 0);
  EXPECT_EQ(out.outputHeadNum, 1);
  EXPECT_EQ(out.outputLineSize, 100);
  EXPECT_EQ(out.inkNum, 4);
  EXPECT_EQ(out.inkOffset, 50);
  EXPECT_EQ(std::vector<int32_t>(out.inkCode, out.inkCode + 4), (std::vector<int32_t>{200, 201, 202, 203}));
  ASSERT_EQ(Calls(), 1u);
  EXPECT_EQ(LastCall().v_size, 2);
  EXPECT_EQ(LastCall().v_position, 0);
  EXPECT_EQ(LastCall().h_size, 100);
  EXPECT_EQ(LastCall().h_offset, 0);
  // Colour line i of plane p at entry 3 i + p: byte 3 x of the interleaved
  // line is channel 0 of pixel x.
  EXPECT_EQ(LastCall().input[3][3 * 7], Sample(1, 7, 0));
  EXPECT_EQ(LastCall().input[2][3 * 7], Sample(0, 7, 2)) << "channel 2 starts at its offset";

  // A band of one line: the line is held, nothing is sent.
  HT_DO_PARAM second = Band(2, 1);
  out = Output();
  ASSERT_EQ(ht.DoHalftone(h, &second, &out), 0u);
  EXPECT_EQ(out.outputLineNum, 0);
  EXPECT_EQ(Calls(), 1u);
  int32_t held = 0;
  ASSERT_EQ(ht.GetUnprocessedLineNum(h, &held), 0u);
  EXPECT_EQ(held, 1);

  // The flush sends it alone.
  out = Output();
  ASSERT_EQ(ht.RemaindNormal(h, &out), 0u);
  EXPECT_EQ(out.outputLineNum, 1);
  EXPECT_EQ(out.vPos, 2);
  EXPECT_EQ(LastCall().v_size, 1);
  EXPECT_EQ(LastCall().v_position, 2);
  EXPECT_EQ(LastCall().input[0][0], Sample(2, 0, 0));
  out = Output();
  ASSERT_EQ(ht.RemaindNormal(h, &out), 0u);
  EXPECT_EQ(out.outputLineNum, 0) << "nothing held";
  EXPECT_EQ(Calls(), 2u);
  EXPECT_EQ(ht.EndPage(h), 0u);
  EXPECT_EQ(Script().ruk.pages_ended, 1);
}

TEST_F(BandTest, AHeldLineGoesFirstWithTheNextBand) {
  HTIF_HANDLE h = Open();
  ASSERT_EQ(ht.StartPage(h, nullptr), 0u);
  HT_DO_PARAM one = Band(0, 1);
  HT_DO_PARAM next = Band(1, 2);
  HT_DO_OUTPUT out = Output();
  ASSERT_EQ(ht.DoHalftone(h, &one, &out), 0u);
  ASSERT_EQ(ht.DoHalftone(h, &next, &out), 0u);
  EXPECT_EQ(out.outputLineNum, 2);
  EXPECT_EQ(out.vPos, 0);
  EXPECT_EQ(LastCall().input[0][0], Sample(0, 0, 0));
  EXPECT_EQ(LastCall().input[3][0], Sample(1, 0, 0));
}

TEST_F(BandTest, ClipTopMovesThePositionOnlyWithoutAHeldLine) {
  HTIF_HANDLE h = Open();
  ASSERT_EQ(ht.StartPage(h, nullptr), 0u);
  HT_DO_PARAM low = Band(10, 2);
  HT_DO_OUTPUT out = Output();
  ASSERT_EQ(ht.DoHalftone(h, &low, &out), 0u);
  EXPECT_EQ(out.vPos, 10);
  EXPECT_EQ(LastCall().input[0][0], Sample(10, 0, 0));

  // A held line before a gap goes alone; the band after the gap then starts
  // at its clip top.
  HT_DO_PARAM one = Band(12, 1);
  ASSERT_EQ(ht.DoHalftone(h, &one, &out), 0u);
  HT_DO_PARAM far = Band(20, 2);
  ASSERT_EQ(ht.DoHalftone(h, &far, &out), 0u);
  EXPECT_EQ(out.outputLineNum, 1);
  EXPECT_EQ(out.vPos, 12);
  ASSERT_EQ(ht.DoHalftone(h, &far, &out), 0u);
  EXPECT_EQ(out.outputLineNum, 2);
  EXPECT_EQ(out.vPos, 20);
}

TEST_F(BandTest, LinesAndColumnsOutsideTheClipAreFilled) {
  // RGB input is filled with white, ink planes with no ink.
  struct Case {
    int32_t data_type;
    std::vector<int32_t> channels;
    int32_t colours;  // planes per line of the colour line table
    uint8_t fill;
  } cases[] = {{1, {0, 1, 2}, 3, 0xFF}, {3, {200, 201, 202}, 4, 0}};
  for (const Case& c : cases) {
    page.images[0].data_type = c.data_type;
    page.images[0].channels = c.channels;
    HTIF_HANDLE h = Open();
    ASSERT_EQ(ht.StartPage(h, nullptr), 0u);
    // Line 0 alone is held; the next band's clip starts at line 2, so line 1
    // lies outside the clip rows.
    HT_DO_PARAM one = Band(0, 1, 10, 90);
    HT_DO_PARAM next = Band(2, 2, 10, 90);
    HT_DO_OUTPUT out = Output();
    ASSERT_EQ(ht.DoHalftone(h, &one, &out), 0u);
    ASSERT_EQ(ht.DoHalftone(h, &next, &out), 0u);
    ASSERT_EQ(out.outputLineNum, 2);
    const BandCall& call = LastCall();
    const std::vector<uint8_t>& row1 = call.input[c.colours];
    ASSERT_FALSE(call.input[0].empty() || row1.empty());
    for (int32_t x : {0, 9, 90, 98}) EXPECT_EQ(call.input[0][3 * x], c.fill) << "column " << x;
    for (int32_t x : {10, 50, 89}) EXPECT_EQ(call.input[0][3 * x], Sample(0, x, 0)) << "column " << x;
    for (int32_t x : {0, 50, 98}) EXPECT_EQ(row1[3 * x], c.fill) << "row 1, column " << x;
    Close(h);
  }
}

TEST_F(BandTest, SourceLinesStayInsideTheBand) {
  // The clip claims two lines of a band of one: the second output line
  // repeats the band's last line instead of reading past it.
  HTIF_HANDLE h = Open();
  ASSERT_EQ(ht.StartPage(h, nullptr), 0u);
  HT_DO_PARAM band = Band(0, 1);
  band.clipRect[3] = 2;
  HT_DO_OUTPUT out = Output();
  ASSERT_EQ(ht.DoHalftone(h, &band, &out), 0u);
  ASSERT_EQ(out.outputLineNum, 2);
  EXPECT_EQ(LastCall().input[3][0], Sample(0, 0, 0));
}

TEST_F(BandTest, OutputRecordAndLineTable) {
  // The conversion's inks in reverse printer order: plane j of the buffer
  // holds conversion ink j, and the engine finds it at its printer index.
  page.conversions[0].ink_codes = {203, 202, 201, 200};
  HTIF_HANDLE h = Open();
  ASSERT_EQ(ht.StartPage(h, nullptr), 0u);
  HT_DO_PARAM band = Band(0, 2);
  HT_DO_OUTPUT out = Output();
  out.bufferHeight = 0;
  ASSERT_EQ(ht.DoHalftone(h, &band, &out), 0u);
  EXPECT_EQ(out.bufferHeight, 2) << "0 becomes 2";
  EXPECT_EQ(std::vector<int32_t>(out.inkCode, out.inkCode + 4), (std::vector<int32_t>{203, 202, 201, 200}));
  for (int32_t i = 0; i < 2; ++i) {
    for (int32_t j = 0; j < 4; ++j) {
      uint8_t* expected = out.outputData + 25 * (i + j * 2);
      EXPECT_EQ(LastCall().output[4 * i + (3 - j)], expected) << i << "," << j;
      EXPECT_EQ(out.outputLine[4 * i + (3 - j)], expected) << i << "," << j;
    }
  }
  EXPECT_EQ(out.outputData[0], 0xFF) << "the engine wrote there";

  // A buffer of one line per plane cannot take a pair.
  HT_DO_OUTPUT small = Output(25, 1);
  HT_DO_PARAM pair = Band(2, 2);
  EXPECT_EQ(ht.DoHalftone(h, &pair, &small), kParam);
  EXPECT_EQ(Calls(), 1u);
}

TEST_F(BandTest, PlanarInput) {
  page.images[0].bytes_for_next_pixel = 1;
  Script().ruk.input_copy_bytes = 100;
  HTIF_HANDLE h = Open();
  ASSERT_EQ(ht.StartPage(h, nullptr), 0u);
  HT_DO_PARAM band = Band(4, 2);
  HT_DO_OUTPUT out = Output();
  ASSERT_EQ(ht.DoHalftone(h, &band, &out), 0u);
  const BandCall& call = LastCall();
  for (int32_t i = 0; i < 2; ++i) {
    for (int32_t k = 0; k < 3; ++k) {
      for (int32_t x : {0, 1, 99}) EXPECT_EQ(call.input[3 * i + k][x], Sample(4 + i, x, k)) << i << k << x;
    }
  }
}

TEST_F(BandTest, ScaledColumns) {
  // 480 dpi onto 720: 150 %, output column c from pixel c x 100 / 150.
  params.SetInts(1566, {720});
  page.images[0].res_x = 480;
  HTIF_HANDLE h = Open();
  EXPECT_EQ(Script().ruk.halftone.h_expansion, 1);
  EXPECT_EQ(Script().ruk.image.h_size_max, 150);
  ASSERT_EQ(ht.StartPage(h, nullptr), 0u);
  HT_DO_PARAM band = Band(0, 2);
  HT_DO_OUTPUT out = Output(38);
  ASSERT_EQ(ht.DoHalftone(h, &band, &out), 0u);
  const BandCall& call = LastCall();
  EXPECT_EQ(call.h_size, 150);
  const int32_t pixels[] = {0, 0, 1, 2, 2, 3};
  for (int32_t c = 0; c < 6; ++c) EXPECT_EQ(call.input[0][3 * c], Sample(0, pixels[c], 0)) << c;
}

TEST_F(BandTest, ConvertColorLaysSampleLines) {
  // Direct output: the conversion's inks, one byte per pixel.
  HT_INIT_PARAM init = page.MakeInitParam(&params);
  init.ht_mode = 0x10000001;
  HTIF_HANDLE h = Open(init);
  ASSERT_EQ(ht.StartPage(h, nullptr), 0u);
  HT_DO_PARAM band = Band(0, 2);
  HT_DO_OUTPUT out = Output(100);
  ASSERT_EQ(ht.DoConvertColor(h, &band, &out), 0u);
  EXPECT_TRUE(LastCall().convert);
  EXPECT_EQ(out.outputLineNum, 2);
  EXPECT_EQ(out.inkNum, 4);
  EXPECT_EQ(out.inkOffset, 200);
  EXPECT_EQ(LastCall().output[4 * 1 + 2], out.outputData + 100 * (1 + 2 * 2));
  Close(h);

  // Halftone mode: sample lines of W bytes at their own pitch, not at the
  // packed halftone pitch.
  h = Open();
  ASSERT_EQ(ht.StartPage(h, nullptr), 0u);
  out = Output(100);
  ASSERT_EQ(ht.DoConvertColor(h, &band, &out), 0u);
  EXPECT_EQ(out.inkOffset, 200);
  EXPECT_EQ(out.outputLineSize, 400);
  EXPECT_EQ(LastCall().output[4 * 1 + 3], out.outputData + 100 * (1 + 3 * 2));
  Close(h);

  // At twice the resolution the engine's line would be 2 W bytes, more than
  // an ink buffer line holds.
  params.SetInts(1566, {720});
  h = Open();
  ASSERT_EQ(ht.StartPage(h, nullptr), 0u);
  const size_t calls = Calls();
  EXPECT_EQ(ht.DoConvertColor(h, &band, &out), kParam);
  EXPECT_EQ(Calls(), calls);
}

TEST_F(BandTest, BandCallsNeedAPage) {
  HTIF_HANDLE h = Open();
  HT_DO_PARAM band = Band(0, 2);
  HT_DO_OUTPUT out = Output();
  EXPECT_EQ(ht.DoHalftone(h, &band, &out), kParam);
  EXPECT_EQ(ht.DoConvertColor(h, &band, &out), kParam);
  ASSERT_EQ(ht.StartPage(h, nullptr), 0u);
  ASSERT_EQ(ht.EndPage(h), 0u);
  EXPECT_EQ(ht.DoHalftone(h, &band, &out), kParam) << "the page buffers went with the page";
  EXPECT_EQ(Calls(), 0u);
}

TEST_F(BandTest, EngineFailureKeepsThePosition) {
  HTIF_HANDLE h = Open();
  ASSERT_EQ(ht.StartPage(h, nullptr), 0u);
  Script().ruk.band_result = 702;
  Script().ruk.error_detail = 20401;
  HT_DO_PARAM band = Band(0, 2);
  HT_DO_OUTPUT out = Output();
  EXPECT_EQ(ht.DoHalftone(h, &band, &out), 0x7F100000u | 702);
  int32_t v = -1, held = -1;
  ht.GetVPosition(h, &v);
  ht.GetUnprocessedLineNum(h, &held);
  EXPECT_EQ(v, 0);
  EXPECT_EQ(held, 0);
  Script().ruk.page_result = 901;
  EXPECT_EQ(ht.EndPage(h), 0x7F100000u | 901);
}

TEST_F(BandTest, DutyLimitOfInkPlanesOnlyWhenHalftoning) {
  // Four ink planes given directly, all at 255, with a duty limit of 100 %:
  // the limiter scales them down before the engine sees them.
  page.images[0].data_type = 3;
  page.images[0].channels = {200, 201, 202, 203};
  page.images[0].bytes_for_next_pixel = 4;
  std::fill_n(Script().ruk.gamma_ends_a, 4, 100);
  std::fill_n(Script().ruk.gamma_ends_b, 4, 100);
  Script().ruk.input_copy_bytes = 4;
  std::vector<uint8_t> inks(4 * 100 * 2, 255);
  HT_DO_PARAM band = Band(0, 2);
  for (int32_t k = 0; k < 4; ++k) band.inputData[k] = inks.data() + k;
  band.inputChNum = 4;
  band.bpl = 400;
  const auto first_sample = [&](bool convert) {
    HT_DO_OUTPUT out = Output(100);
    if (convert) {
      // Ink amounts are copied by the adapter, not the engine.
      EXPECT_EQ(ht.DoConvertColor(h_, &band, &out), 0u);
      EXPECT_EQ(out.outputLineNum, 2);
      return out.outputData[0];
    }
    EXPECT_EQ(ht.DoHalftone(h_, &band, &out), 0u);
    return LastCall().input[0].at(0);
  };

  params.SetInts(1628, {100});
  h_ = Open();
  ASSERT_EQ(ht.StartPage(h_, nullptr), 0u);
  EXPECT_LT(first_sample(false), 255) << "limited";
  Close(h_);
  h_ = Open();
  ASSERT_EQ(ht.StartPage(h_, nullptr), 0u);
  EXPECT_EQ(first_sample(true), 255) << "the conversion takes the planes as they are";
  Close(h_);
  params.Remove(1628);
  h_ = Open();
  ASSERT_EQ(ht.StartPage(h_, nullptr), 0u);
  EXPECT_EQ(first_sample(false), 255) << "no calibration, no limit";
}

// ---- Channel conversion masking ------------------------------------------------------

class MaskTest : public BandTest {
 protected:
  // A channel image of the page's size and resolution; each record masks
  // with its own plane.
  void AddChannel(int32_t value) {
    fixtures::ImageSpec ccc;
    ccc.size_x = 100;
    ccc.data_type = 4;
    ccc.channels = {17};
    ccc.bytes_for_next_pixel = 1;
    page.images.push_back(ccc);
    page.cccs.push_back({static_cast<int32_t>(page.images.size()) - 1, {0}, {value}});
    params.SetInts(770, {360});
  }
  // Plane j: value `inside` at pixels first .. 99, 0 before.
  void Plane(int32_t first, uint8_t inside) {
    auto& plane = planes_.emplace_back(200, 0);
    for (int32_t l = 0; l < 2; ++l) {
      for (int32_t x = first; x < 100; ++x) plane[l * 100 + x] = inside;
    }
    lists_.push_back(plane.data());
  }
  void Attach(HT_DO_PARAM* band) {
    for (size_t j = 0; j < lists_.size(); ++j) {
      bmps_[j].p_bits = &lists_[j];
      bmps_[j].bytes_for_next_line = 100;
    }
    band->p_ccc_line = bmps_;
    band->ccc_yOffset = 0;
  }
  std::vector<std::vector<uint8_t>> planes_;
  std::vector<uint8_t*> lists_;
  BANDBMP_INFO bmps_[4] = {};
};

TEST_F(MaskTest, TwoRecordsMaskTwoBitOutput) {
  // Record 0 keeps pixels 0..49 (value 5 there), record 1 pixels 25..99.
  AddChannel(5);
  AddChannel(5);
  Plane(0, 5);
  for (int32_t l = 0; l < 2; ++l) std::fill_n(planes_[0].begin() + l * 100 + 50, 50, 7);
  Plane(25, 5);
  HTIF_HANDLE h = Open();
  ASSERT_EQ(ht.StartPage(h, nullptr), 0u);
  HT_DO_PARAM band = Band(0, 2);
  Attach(&band);
  HT_DO_OUTPUT out = Output();
  ASSERT_EQ(ht.DoHalftone(h, &band, &out), 0u);
  // Four 2-bit pixels per byte: pixels 25..49 stay.
  std::vector<uint8_t> expected(25, 0);
  expected[6] = 0x3F;  // pixels 24..27: 25, 26, 27
  for (int b = 7; b < 12; ++b) expected[b] = 0xFF;
  expected[12] = 0xF0;  // pixels 48..51: 48, 49
  for (int32_t i = 0; i < 2; ++i) {
    for (int32_t j = 0; j < 4; ++j) {
      const uint8_t* line = out.outputData + 25 * (i + j * 2);
      EXPECT_EQ(std::vector<uint8_t>(line, line + 25), expected) << i << "," << j;
    }
  }
}

TEST_F(MaskTest, ChannelValuesOutsideTheClipMatchNothing) {
  AddChannel(5);
  Plane(0, 5);
  HTIF_HANDLE h = Open();
  ASSERT_EQ(ht.StartPage(h, nullptr), 0u);
  HT_DO_PARAM band = Band(0, 2, 0, 40);
  Attach(&band);
  HT_DO_OUTPUT out = Output();
  ASSERT_EQ(ht.DoHalftone(h, &band, &out), 0u);
  // Columns 40..99 hold 512 after scaling: masked away.
  EXPECT_EQ(out.outputData[9], 0xFF);
  EXPECT_EQ(out.outputData[10], 0);
  EXPECT_EQ(out.outputData[24], 0);
}

}  // namespace
}  // namespace vorn::testing
