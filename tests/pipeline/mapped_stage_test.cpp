// The mapped output stage on its own (line records through a recording
// host), its line packing, and the phase-cell merge and split.
#include "core/pipeline/mapped_output_stage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "core/pipeline/line_mapper.h"
#include "core/pipeline/output_stage_factory.h"
#include "tests/pipeline/stage_env.h"

namespace {

using vorn::core::CBandOutputSet;
using vorn::core::CLineMapper;
using vorn::core::COutputStageMapped;
using vorn::core::LineRecord;
using vorn_test::BytesParam;
using vorn_test::IntArrayParam;
using vorn_test::IntParam;
using vorn_test::TextParam;
using Words = std::vector<uint32_t>;
using Bytes = std::vector<uint8_t>;

Words AsWords(const Bytes& b) {
  Words w(b.size() / 4);
  for (size_t i = 0; i < w.size(); ++i) {
    w[i] = uint32_t{b[4 * i]} | uint32_t{b[4 * i + 1]} << 8 | uint32_t{b[4 * i + 2]} << 16 |
           uint32_t{b[4 * i + 3]} << 24;
  }
  return w;
}

Words Header(uint32_t v) { return {257, 4, v}; }

// ---- Packing --------------------------------------------------------------------

TEST(LinePacking, WordsOfTheExamples) {
  LineRecord a, b;
  const Bytes two = {0xE4, 0x00, 0x1B};
  ASSERT_EQ(vorn::core::PackLine2Bit(two.data(), 3, &a, &b), 0u);
  EXPECT_EQ(AsWords(a.bytes), (Words{1025, 1, 0x00000C03}));
  EXPECT_EQ(AsWords(b.bytes), (Words{1026, 1, 0x00000A05}));

  const Bytes one = {0x80, 0x01};
  ASSERT_EQ(vorn::core::PackLine1Bit(one.data(), 2, &a), 0u);
  EXPECT_EQ(AsWords(a.bytes), (Words{513, 1, 0x00008001}));

  // Nine bytes make two words; pixel 32 (byte 8, top bits 10) is bit 0 of
  // the second high word only.
  Bytes nine(9, 0);
  nine[8] = 0x80;
  ASSERT_EQ(vorn::core::PackLine2Bit(nine.data(), 9, &a, &b), 0u);
  EXPECT_EQ(AsWords(a.bytes), (Words{1025, 2, 0, 1}));
  EXPECT_TRUE(b.empty());
  // Five 1-bit bytes: byte 4 bit 7 is pixel 32.
  const Bytes five = {0, 0, 0, 0x01, 0x80};
  ASSERT_EQ(vorn::core::PackLine1Bit(five.data(), 5, &a), 0u);
  EXPECT_EQ(AsWords(a.bytes), (Words{513, 2, 0x80000000u, 1}));
}

TEST(LinePacking, ZeroLinesAndBadArguments) {
  LineRecord a, b;
  const Bytes zero(5, 0);
  ASSERT_EQ(vorn::core::PackLine2Bit(zero.data(), 5, &a, &b), 0u);
  EXPECT_TRUE(a.empty());
  EXPECT_TRUE(b.empty());
  ASSERT_EQ(vorn::core::PackLine1Bit(zero.data(), 5, &a), 0u);
  EXPECT_TRUE(a.empty());
  EXPECT_EQ(vorn::core::PackLine2Bit(nullptr, 5, &a, &b), VORN_ERR_PARAM);
  EXPECT_EQ(vorn::core::PackLine2Bit(zero.data(), 0, &a, &b), VORN_ERR_PARAM);
  EXPECT_EQ(vorn::core::PackLine1Bit(nullptr, 1, &a), VORN_ERR_PARAM);
}

// ---- The stage ------------------------------------------------------------------

// Two inks 1 and 2 with header values 11 and 12, 2 bits a pixel, a page of
// 8 x 12 pixels at the printer's 720 dpi (two bytes a line).
struct MappedEnv : vorn_test::StageEnv {
  explicit MappedEnv(std::vector<int32_t> inks = {1, 2}, std::vector<int32_t> headers = {11, 12}) {
    source.params.push_back(IntArrayParam(2345, inks));
    source.params.push_back(IntArrayParam(2348, headers));
    for (uint32_t id : {770u, 771u}) source.params.push_back(IntParam(id, 720));
    for (uint32_t id : {829u, 830u, 1566u, 1567u, 1645u, 2341u, 2342u, 2344u}) source.params.push_back(IntParam(id, 0));
    source.params.push_back(TextParam(1302, ""));
    source.params.push_back(BytesParam(2343, {}));
    LoadParams();
    WriteCommands();
    SetInt(vorn_test::kPBits, 2);
    OneImage(720, 8, 12);
  }

  // A band of `lines` lines of record inks `codes`; line l of ink k is
  // bytes {0x40 | k, l}.
  void Band(int32_t first, int32_t lines, std::vector<int32_t> codes = {1, 2}) {
    const int32_t inks = static_cast<int32_t>(codes.size());
    data.assign(static_cast<size_t>(inks * lines * 2), 0);
    for (int32_t k = 0; k < inks; ++k) {
      for (int32_t l = 0; l < lines; ++l) {
        data[static_cast<size_t>(k * lines * 2 + l * 2)] = static_cast<uint8_t>(0x40 | k);
        data[static_cast<size_t>(k * lines * 2 + l * 2 + 1)] = static_cast<uint8_t>(l);
      }
    }
    ASSERT_EQ(band.Resize(1, 1, 1), 0u);
    HT_DO_OUTPUT& r = band.layers[0].groupRecords[0];
    r.outputData = data.data();
    r.bufferHeight = lines;
    r.outputLineNum = lines;
    r.outputHeadNum = 1;
    r.outputLineSize = 2 * inks;
    r.inkNum = inks;
    for (int32_t k = 0; k < inks; ++k) r.inkCode[k] = codes[static_cast<size_t>(k)];
    r.inkOffset = lines * 2;
    band.layers[0].groupPlanes[0] = data.data();
    band.layers[0].groupBuffers[0] = {data.data(), static_cast<int64_t>(data.size())};
    band.firstLine = first;
    band.lineCount = lines;
  }

  // The line records the host received (command records are one byte).
  std::vector<Words> Records() const {
    std::vector<Words> out;
    for (const vorn_test::Block& b : host.Blocks()) {
      if (b.bytes.size() >= 12) out.push_back(AsWords(b.bytes));
    }
    return out;
  }

  CBandOutputSet band;
  Bytes data;
};

// The packed records of a band line: ink k's line l is {0x40 | k, l}.
std::vector<Words> LineOf(uint32_t header, int32_t k, int32_t l) {
  Bytes line = {static_cast<uint8_t>(0x40 | k), static_cast<uint8_t>(l)};
  LineRecord a, b;
  EXPECT_EQ(vorn::core::PackLine2Bit(line.data(), 2, &a, &b), 0u);
  std::vector<Words> out = {Header(header)};
  if (!a.empty()) out.push_back(AsWords(a.bytes));
  if (!b.empty()) out.push_back(AsWords(b.bytes));
  return out;
}

void Append(std::vector<Words>* to, const std::vector<Words>& more) { to->insert(to->end(), more.begin(), more.end()); }

TEST(MappedStage, MadeForSpoolType6) {
  std::unique_ptr<vorn::core::COutputStage> stage(vorn::core::CreateOutputStage(6, 0, nullptr));
  EXPECT_NE(dynamic_cast<COutputStageMapped*>(stage.get()), nullptr);
}

// Bands at lines 0 to 3 and 10 to 11: lines 4 to 9 get two headers each
// before the second band's lines; at page end lines 12 on get none (the
// page has 12).
TEST(MappedStage, GapLinesGetHeadersOnly) {
  MappedEnv env;
  COutputStageMapped stage;
  ASSERT_EQ(env.Init(stage, 6), 0u);
  ASSERT_EQ(env.StartJob(stage), 0u);
  ASSERT_EQ(env.StartPage(stage), 0u);
  env.Band(0, 4);
  ASSERT_EQ(stage.BandOut(&env.band, 0, nullptr, 0), 0u) << stage.message();
  EXPECT_EQ(stage.sentLines(), 4);
  env.Band(10, 2);
  ASSERT_EQ(stage.BandOut(&env.band, 0, nullptr, 0), 0u);
  ASSERT_EQ(env.EndPage(stage), 0u);

  std::vector<Words> want;
  for (int32_t l = 0; l < 4; ++l) {
    Append(&want, LineOf(11, 0, l));
    Append(&want, LineOf(12, 1, l));
  }
  for (int32_t l = 4; l < 10; ++l) Append(&want, {Header(11), Header(12)});
  for (int32_t l = 0; l < 2; ++l) {
    Append(&want, LineOf(11, 0, l));
    Append(&want, LineOf(12, 1, l));
  }
  EXPECT_EQ(env.Records(), want);
  EXPECT_EQ(stage.sentLines(), 12);
}

// An ink of 2345 that the record lacks (3) gets its header and no plane
// record; the trailing lines get one header per entry of 2348 (three).
TEST(MappedStage, MissingInkAndTrailingHeaders) {
  MappedEnv env({2, 3, 1}, {12, 13, 11});
  env.OneImage(720, 8, 3);
  COutputStageMapped stage;
  ASSERT_EQ(env.Init(stage, 6), 0u);
  ASSERT_EQ(env.StartJob(stage), 0u);
  ASSERT_EQ(env.StartPage(stage), 0u);
  env.Band(0, 1);
  ASSERT_EQ(stage.BandOut(&env.band, 0, nullptr, 0), 0u);
  ASSERT_EQ(env.EndPage(stage), 0u);
  std::vector<Words> want = LineOf(12, 1, 0);
  want.push_back(Header(13));
  Append(&want, LineOf(11, 0, 0));
  for (int32_t l = 1; l < 3; ++l) Append(&want, {Header(12), Header(13), Header(11)});
  EXPECT_EQ(env.Records(), want);
}

// Every page starts at its line 0: the second page's first band at line 2
// gets the headers of lines 0 and 1.
TEST(MappedStage, SecondPageGetsItsLeadingHeaders) {
  MappedEnv env;
  env.OneImage(720, 8, 4);
  COutputStageMapped stage;
  ASSERT_EQ(env.Init(stage, 6), 0u);
  ASSERT_EQ(env.StartJob(stage), 0u);
  ASSERT_EQ(env.StartPage(stage), 0u);
  env.Band(0, 4);
  ASSERT_EQ(stage.BandOut(&env.band, 0, nullptr, 0), 0u);
  ASSERT_EQ(env.EndPage(stage), 0u);
  env.host.Clear();
  ASSERT_EQ(env.StartPage(stage), 0u);
  env.Band(2, 2);
  ASSERT_EQ(stage.BandOut(&env.band, 0, nullptr, 0), 0u);
  const std::vector<Words> got = env.Records();
  ASSERT_GE(got.size(), 4u);
  EXPECT_EQ(std::vector<Words>(got.begin(), got.begin() + 4),
            (std::vector<Words>{Header(11), Header(12), Header(11), Header(12)}));
}

// Failures: a missing 2348 value, no 2345, host-halftoned bands, and a host
// that refuses the trailing headers (reported once the page end ran).
TEST(MappedStage, Failures) {
  {
    MappedEnv env({1, 2}, {11});
    COutputStageMapped stage;
    ASSERT_EQ(env.Init(stage, 6), 0u);
    ASSERT_EQ(env.StartPage(stage), 0u);
    env.Band(0, 1);
    EXPECT_EQ(stage.BandOut(&env.band, 0, nullptr, 0), VORN_ERR_INTERNAL);
    EXPECT_EQ(stage.HalftonedBandOut(env.Page(), nullptr, 0, nullptr, 0, nullptr, 0), VORN_ERR_PARAM_NOT_SUPPORT);
    EXPECT_EQ(stage.SendLineRecords(&env.band.layers[0].groupRecords[0], 0, 1, 0, nullptr), VORN_ERR_PARAM);
  }
  {
    MappedEnv env;
    COutputStageMapped stage;
    ASSERT_EQ(env.Init(stage, 6), 0u);
    ASSERT_EQ(env.StartPage(stage), 0u);
    env.host.RefuseFrom(env.host.CallCount() + 1);
    EXPECT_EQ(env.EndPage(stage), VORN_ERR_SPOOL);
  }
}

// Parameter 1302 as UTF-16: "é" is one unit, U+1F600 a surrogate pair.
TEST(MappedStage, HostTextAsUtf16) {
  MappedEnv env;
  env.SetText(1302, "\xC3\xA9\xF0\x9F\x98\x80");
  COutputStageMapped stage;
  ASSERT_EQ(env.Init(stage, 6), 0u);
  ASSERT_EQ(env.StartJob(stage), 0u);
  EXPECT_EQ(env.Int(2344), 3);
  const vorn::core::ParamValue v = env.manager.Read(2343);
  ASSERT_EQ(v.count, 6);
  EXPECT_EQ(Bytes(static_cast<uint8_t*>(v.data), static_cast<uint8_t*>(v.data) + 6),
            (Bytes{0xE9, 0x00, 0x3D, 0xD8, 0x00, 0xDE}));
}

// Page size in output dots: stacked (1610) and layered (1645) modes.
TEST(MappedStage, PageSizeParameters) {
  MappedEnv env;
  env.source.params.push_back(IntParam(1610, 1));
  env.LoadParams();
  env.WriteCommands();
  env.SetInt(vorn_test::kPBits, 2);
  env.SetInt(770, 360);
  env.SetInt(771, 360);
  env.SetInt(829, 720);
  env.SetInt(830, 720);
  env.OneImage(360, 1000, 500);
  COutputStageMapped stage;
  ASSERT_EQ(env.Init(stage, 6), 0u);
  ASSERT_EQ(env.StartPage(stage), 0u);
  EXPECT_EQ(env.Int(2341), 2000);
  EXPECT_EQ(env.Int(2342), 1000);

  env.SetInt(1610, 0);
  env.SetInt(1645, 2);
  env.SetInt(1566, 1440);
  env.SetInt(1567, 720);
  ASSERT_EQ(env.StartPage(stage), 0u);
  EXPECT_EQ(env.Int(2341), 4000);
  EXPECT_EQ(env.Int(2342), 1000);
}

// Four layers (five layer entries) at 360 dpi merged to 720 x 720: the dot
// at pixel 0 of line 0 of layer entry 2 (plane 3 of the 2 x 2 cell, offset
// (1, 1)) is pixel 1 of merged line 1.
TEST(MappedStage, StackedLayersAreMerged) {
  MappedEnv env({1}, {11});
  for (uint32_t id : {770u, 771u}) env.SetInt(id, 360);
  for (uint32_t id : {829u, 830u}) env.SetInt(id, 720);
  env.SetInt(2341, 8);
  env.OneImage(360, 4, 1);
  COutputStageMapped stage;
  ASSERT_EQ(env.Init(stage, 6), 0u);
  ASSERT_EQ(env.StartPage(stage), 0u);
  // One ink, one line of one byte per layer; only layer 2 has a dot.
  Bytes planes[5] = {{0}, {0}, {0xC0}, {0}, {0}};
  ASSERT_EQ(env.band.Resize(1, 1, 5), 0u);
  for (int k = 0; k < 5; ++k) {
    HT_DO_OUTPUT& r = env.band.layers[k].groupRecords[0];
    r.outputData = planes[k].data();
    r.bufferHeight = 1;
    r.outputLineNum = 1;
    r.outputHeadNum = 1;
    r.outputLineSize = 1;
    r.inkNum = 1;
    r.inkCode[0] = 1;
    r.inkOffset = 1;
    env.band.layers[k].groupBuffers[0] = {planes[k].data(), 1};
  }
  env.band.firstLine = 0;
  env.band.lineCount = 1;
  ASSERT_EQ(stage.BandOut(&env.band, 0, nullptr, 0), 0u) << stage.message();
  // Merged lines of 2 bytes: line 0 empty, line 1 holds 00 11 00 00 at
  // pixel 1: level 3, bits 1 of both words.
  EXPECT_EQ(env.Records(),
            (std::vector<Words>{Header(11), Header(11), {1025, 1, 0x2}, {1026, 1, 0x2}}));
  EXPECT_EQ(stage.sentLines(), 2);
}

// Two layer entries (one layer and the converter's): the first layer's
// record goes out as it is, without merging.
TEST(MappedStage, OneLayerIsSentUnmerged) {
  MappedEnv env;
  COutputStageMapped stage;
  ASSERT_EQ(env.Init(stage, 6), 0u);
  ASSERT_EQ(env.StartPage(stage), 0u);
  env.Band(0, 1);
  ASSERT_EQ(env.band.Resize(1, 1, 2), 0u);
  ASSERT_EQ(stage.BandOut(&env.band, 0, nullptr, 0), 0u);
  std::vector<Words> want = LineOf(11, 0, 0);
  Append(&want, LineOf(12, 1, 0));
  EXPECT_EQ(env.Records(), want);
}

// ---- Merge and split --------------------------------------------------------------

TEST(PhaseCells, MergeRefusesWhatTheTableLacks) {
  const uint8_t line[1] = {0};
  const uint8_t* planes[4] = {line, line, line, line};
  uint8_t out[8] = {};
  int32_t area[4], lb = 0, pb = 0;
  EXPECT_EQ(vorn::core::MergeLayerPlanes(4, planes, 0, 0, 4, 1, 2, 2, 1, 1, 1, 1, out, area, &lb, &pb),
            VORN_ERR_PARAM);
  EXPECT_EQ(vorn::core::MergeLayerPlanes(3, planes, 0, 0, 4, 1, 2, 2, 1, 2, 1, 1, out, area, &lb, &pb),
            VORN_ERR_PARAM);
  ASSERT_EQ(vorn::core::MergeLayerPlanes(4, planes, 0, 1, 4, 2, 2, 2, 1, 2, 1, 1, out, area, &lb, &pb), 0u);
  EXPECT_EQ(std::vector<int32_t>(area, area + 4), (std::vector<int32_t>{0, 2, 8, 4}));
  EXPECT_EQ(lb, 2);
  EXPECT_EQ(pb, 4);
}

// One ink, four pixels a line (one byte), fx = 1, fy = 2 (N = 2 at 300 x
// 600): source line y byte is 0x11 * (y + 1), so a mapped byte names its
// source line.
uint8_t LineByte(int32_t y) { return static_cast<uint8_t>(0x11 * (y + 1)); }

struct MapCall {
  uint32_t result;
  int32_t area[4];
  int32_t lineBytes, planeBytes;
  uint8_t* planes[16];
};

MapCall Map(CLineMapper& m, int32_t n, int32_t resX, int32_t resY, int32_t y0, int32_t y1, int32_t x1,
            int32_t final, const Bytes& data, int32_t lineBytes = 1, int32_t bits = 2) {
  MapCall c{};
  c.area[0] = 0;
  c.area[2] = x1;
  c.result = m.MapLines(n, 1, resX, resY, bits, data.data(), 0, y0, x1, y1, lineBytes, 1 << 20, c.planes, c.area,
                        &c.lineBytes, &c.planeBytes, final);
  return c;
}

TEST(LineMapper, PendingLinesCarryOverAndTheFlushMapsThem) {
  CLineMapper m;
  Bytes first, second;
  for (int32_t y = 0; y < 5; ++y) first.push_back(LineByte(y));
  for (int32_t y = 5; y < 9; ++y) second.push_back(LineByte(y));

  MapCall c = Map(m, 2, 300, 600, 0, 5, 4, 0, first);
  ASSERT_EQ(c.result, 0u);
  EXPECT_EQ(std::vector<int32_t>(c.area, c.area + 4), (std::vector<int32_t>{0, 0, 4, 2}));
  EXPECT_EQ(Bytes(c.planes[0], c.planes[0] + 2), (Bytes{LineByte(0), LineByte(2)}));
  EXPECT_EQ(Bytes(c.planes[1], c.planes[1] + 2), (Bytes{LineByte(1), LineByte(3)}));
  EXPECT_EQ(m.GetPendingLines(), 1);

  c = Map(m, 2, 300, 600, 5, 9, 4, 0, second);
  ASSERT_EQ(c.result, 0u);
  EXPECT_EQ(std::vector<int32_t>(c.area, c.area + 4), (std::vector<int32_t>{0, 2, 4, 4}));
  EXPECT_EQ(Bytes(c.planes[0], c.planes[0] + 2), (Bytes{LineByte(4), LineByte(6)}));
  EXPECT_EQ(Bytes(c.planes[1], c.planes[1] + 2), (Bytes{LineByte(5), LineByte(7)}));
  EXPECT_EQ(m.GetPendingLines(), 1);

  // No width and no lines: nothing is mapped, line 8 stays.
  c = Map(m, 2, 300, 600, 0, 0, 0, 1, {});
  ASSERT_EQ(c.result, 0u);
  EXPECT_EQ(c.area[3], 0);
  EXPECT_EQ(m.GetPendingLines(), 1);

  c = Map(m, 2, 300, 600, 0, 0, 4, 1, {});
  ASSERT_EQ(c.result, 0u);
  EXPECT_EQ(c.area[1], 4);
  EXPECT_EQ(c.area[3], 5);
  EXPECT_EQ(c.planes[0][0], LineByte(8));
  EXPECT_EQ(c.planes[1][0], 0);
  EXPECT_EQ(m.GetPendingLines(), 0);
}

// N = 4 at 720 x 720 is the 2 x 2 cell: pixel (x, y) goes to the plane of
// (x % 2, y % 2) at column x / 2. At 360 x 720 there is no 4-plane row.
TEST(LineMapper, CellShapeFromTheResolutions) {
  CLineMapper m;
  // Two lines of 8 pixels: line 0 = 1 2 3 1 | 0 0 0 0, line 1 = 0 0 0 0 |
  // 3 3 2 2 (levels).
  const Bytes data = {0x6D, 0x00, 0x00, 0xFA};
  MapCall c = Map(m, 4, 720, 720, 0, 2, 8, 0, data, 2);
  ASSERT_EQ(c.result, 0u);
  EXPECT_EQ(c.lineBytes, 1);
  // Plane 1 (0,0): line 0 pixels 0, 2 -> 1 3; plane 2 (1,0): pixels 1, 3
  // -> 2 1, both at columns 0 and 1; plane 3 (1,1): line 1 pixels 5, 7 -> 3
  // 2; plane 4 (0,1):
  // pixels 4, 6 -> 3 2, at columns 2 and 3 of the plane's line.
  EXPECT_EQ(c.planes[0][0], 0x70);
  EXPECT_EQ(c.planes[1][0], 0x90);
  EXPECT_EQ(c.planes[2][0], 0x0E);
  EXPECT_EQ(c.planes[3][0], 0x0E);
  CLineMapper other;
  EXPECT_EQ(Map(other, 4, 360, 720, 0, 2, 8, 0, data, 2).result, VORN_ERR_PARAM);
  EXPECT_EQ(Map(other, 4, 720, 720, 0, 2, 8, 0, data, 2, 1).result, VORN_ERR_PARAM);
}

}  // namespace

namespace {

// Random bands of uneven heights through every cell shape, for widths that
// end inside a byte and on byte boundaries, collected by their areas, equal a
// plain per-pixel split of the whole page: source pixel (x, y) of ink c,
// for every pixel of the lines' bytes, lands in plane PlaneAt(x % fx, y %
// fy), row y / fy, column x / fx, while that column lies inside the plane's
// line.
TEST(LineMapper, BandsEqualAPlainSplitOfThePage) {
  const struct {
    int32_t n, resX, resY;
  } cells[] = {{2, 300, 600}, {4, 300, 1200}, {4, 720, 720}, {6, 900, 600},
               {8, 600, 1200}, {8, 1440, 720}, {12, 900, 1200}, {16, 720, 720}};
  std::mt19937 rng(11);
  for (const auto& c : cells) {
   for (const int32_t kW : {1, 5, 37, 64, 203}) {
    SCOPED_TRACE(::testing::Message() << "n " << c.n << " " << c.resX << " x " << c.resY << " width " << kW);
    const vorn::core::PhaseCell* cell = vorn::core::FindPhaseCellByRatio(c.n, c.resX, c.resY);
    ASSERT_NE(cell, nullptr);
    constexpr int32_t kH = 23, kInks = 2;
    const int32_t kB = (kW + 3) / 4;
    Bytes page(static_cast<size_t>(kH * kInks * kB));
    for (uint8_t& b : page) b = static_cast<uint8_t>(rng() % 3 == 0 ? 0 : rng());
    const int32_t outW = (kW + cell->fx - 1) / cell->fx, outB = (outW + 3) / 4;
    const int32_t outH = (kH + cell->fy - 1) / cell->fy;
    std::vector<Bytes> want(static_cast<size_t>(c.n), Bytes(static_cast<size_t>(kInks * outH * outB), 0));
    for (int32_t y = 0; y < kH; ++y) {
      for (int32_t k = 0; k < kInks; ++k) {
        for (int32_t x = 0; x < 4 * kB; ++x) {
          const uint8_t v = (page[static_cast<size_t>((y * kInks + k) * kB + x / 4)] >> (6 - 2 * (x % 4))) & 3;
          const int32_t p = cell->PlaneAt(x % cell->fx, y % cell->fy) - 1;
          const int32_t X = x / cell->fx;
          if (X >= 4 * outB) continue;
          want[static_cast<size_t>(p)][static_cast<size_t>((k * outH + y / cell->fy) * outB + X / 4)] |=
              static_cast<uint8_t>(v << (6 - 2 * (X % 4)));
        }
      }
    }
    std::vector<Bytes> got(static_cast<size_t>(c.n), Bytes(want[0].size(), 0));
    CLineMapper m;
    int32_t y0 = 0;
    for (int32_t band : {5, 1, 7, 3, 7}) {
      const bool last = y0 + band >= kH;
      MapCall call{};
      call.area[2] = kW;
      // Lines y of ink k at page + (y * inks + k) * kB: lineBytes inks * kB.
      call.result = m.MapLines(c.n, kInks, c.resX, c.resY, 2, page.data() + static_cast<size_t>(y0 * kInks * kB), 0,
                               y0, kW, y0 + band, kInks * kB, kB, call.planes, call.area, &call.lineBytes,
                               &call.planeBytes, last ? 1 : 0);
      ASSERT_EQ(call.result, 0u);
      ASSERT_EQ(call.lineBytes, outB);
      for (int32_t row = call.area[1]; row < call.area[3]; ++row) {
        for (int32_t p = 0; p < c.n; ++p) {
          for (int32_t k = 0; k < kInks; ++k) {
            std::memcpy(got[static_cast<size_t>(p)].data() + (k * outH + row) * outB,
                        call.planes[p] + k * call.planeBytes + (row - call.area[1]) * outB, static_cast<size_t>(outB));
          }
        }
      }
      y0 += band;
    }
    EXPECT_EQ(got, want);
   }
  }
}

}  // namespace
