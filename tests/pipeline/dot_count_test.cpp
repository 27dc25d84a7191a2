// Dot counting of the output stage and its link to the ink-consumption
// module: counts of hand-made bands, the page scaling, ink amounts from
// droplet sizes, the exact call sequence the stand-in module receives, and
// the dot-size order against the real module libzumod.so.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <fstream>
#include <numeric>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/pipeline/dot_count.h"
#include "tests/pipeline/dot_env.h"
#include "tests/pipeline/stage_env.h"
#include "tests/support/standin_control.h"
#include "tools/fixtures/ink_resource.h"
#include "tools/fixtures/temp_dir.h"
#include "zuif.h"

namespace {

using vorn::core::COutputStage;
using vorn::core::DotCountKernel1;
using vorn::core::DotCountKernel2;
using vorn::core::DotCountScaling;
using vorn_test::BytesParam;
using vorn_test::FakeParam;
using vorn_test::IntArrayParam;
using vorn_test::IntParam;
using vorn_test::StageEnv;

using vorn_test::DotBand;
using vorn_test::DotEnv;
using vorn_test::kCyan;
using vorn_test::kMagenta;

TEST(DotCount, BandsGiveTheCountsPerInkAndLevel) {
  const struct {
    int32_t bits;
    std::vector<uint32_t> inks;
    std::vector<uint8_t> ht;
    std::vector<uint8_t> bytes;
    std::vector<uint64_t> counts;
  } cases[] = {
      // 0xFF: 8 dots per byte, 0x01: one; 2 x 2 bytes per plane.
      {1, {kCyan, kMagenta}, {5, 255}, {0xFF, 0x01}, {32, 4}},
      // Ink 30 is not in parameter 786: not counted.
      {1, {30, kCyan}, {6, 5}, {0xFF, 0x0F}, {16, 0}},
      // 0b11100100: one dot of each level and nothing for the 00 field;
      // 0x55: four level-1 dots. Stored level 1, 2, 3 per ink.
      {2, {kCyan, kMagenta}, {5, 255}, {0xE4, 0x55}, {4, 4, 4, 16, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.counts[0]);
    DotEnv env(c.bits);
    COutputStage stage;
    ASSERT_EQ(env.Init(stage, 0), VORN_OK);
    ASSERT_EQ(env.StartJob(stage), VORN_OK);
    ASSERT_EQ(env.StartPage(stage, c.inks, c.ht), VORN_OK);
    DotBand band(c.bytes, 2, 2);
    const std::vector<uint32_t> ht(c.inks);
    ASSERT_EQ(stage.BandOut(&band.set, static_cast<int32_t>(ht.size()), ht.data(), 0), VORN_OK);
    ASSERT_EQ(env.EndPage(stage), VORN_OK);
    EXPECT_EQ(env.Counts(), c.counts);
    // The next page starts from zero.
    ASSERT_EQ(env.StartPage(stage, c.inks, c.ht), VORN_OK);
    EXPECT_EQ(env.Counts(), std::vector<uint64_t>(c.counts.size(), 0));
  }
}

TEST(DotCount, EveryHeadIsCountedWhereItsLinesAre) {
  // Two heads of 1-bit dots, 2 lines of 2 bytes per plane: head 0 holds
  // 0xFF (ink 10) and 0x01 (ink 20), head 1 0x0F and 0x00, 8 bytes after
  // head 0 (bufferHeight 2 x outputLineSize 4).
  DotEnv env(1);
  COutputStage stage;
  ASSERT_EQ(env.Init(stage, 0), VORN_OK);
  ASSERT_EQ(env.StartJob(stage), VORN_OK);
  ASSERT_EQ(env.StartPage(stage), VORN_OK);
  DotBand band(std::vector<std::vector<uint8_t>>{{0xFF, 0x01}, {0x0F, 0x00}}, 2, 2);
  const uint32_t ht[2] = {kCyan, kMagenta};
  ASSERT_EQ(stage.BandOut(&band.set, 2, ht, 0), VORN_OK);
  ASSERT_EQ(env.EndPage(stage), VORN_OK);
  EXPECT_EQ(env.Counts(), (std::vector<uint64_t>{4 * 8 + 4 * 4, 4 * 1 + 0}));
}

TEST(DotCount, RecordsThatLeaveTheirBufferAreRefused) {
  const struct {
    const char* what;
    int64_t bufferBytes;  // of the 8 the planes take
    int32_t heads;
  } cases[] = {
      {"a buffer one byte short", 7, 1},
      {"a second head the buffer lacks", 8, 2},
      {"no buffer", 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DotEnv env(1);
    COutputStage stage;
    ASSERT_EQ(env.Init(stage, 0), VORN_OK);
    ASSERT_EQ(env.StartJob(stage), VORN_OK);
    ASSERT_EQ(env.StartPage(stage), VORN_OK);
    DotBand band({0xFF, 0x01}, 2, 2);
    band.set.layers[0].groupBuffers[0].size = c.bufferBytes;
    band.set.layers[0].groupRecords[0].outputHeadNum = c.heads;
    const uint32_t ht[2] = {kCyan, kMagenta};
    EXPECT_EQ(stage.BandOut(&band.set, 2, ht, 0), VORN_ERR_INTERNAL);
    EXPECT_STREQ(stage.message(), "dotcount band of group 0 lies outside its buffer\n");
    ASSERT_EQ(env.EndPage(stage), VORN_OK);
    EXPECT_EQ(env.Counts(), (std::vector<uint64_t>{0, 0}));
  }
}

TEST(DotCount, PageScaling) {
  int32_t map[256];
  std::fill(std::begin(map), std::end(map), -1);
  const struct {
    uint32_t weight;
    double scale;
    uint64_t expected;
  } cases[] = {{1, 1.0, 1000}, {2, 1.0, 2000}, {1, 2.0, 4000}, {2, 2.0, 8000}};
  for (const auto& c : cases) {
    DotCountScaling s;
    s.weights[0] = c.weight;
    s.xScale = s.yScale = c.scale;
    DotCountKernel1 k1(map, 2, s);
    uint64_t counts[2] = {5, 0};
    const uint64_t raw[2] = {1000, 0};
    k1.FinishPage(counts, raw);
    EXPECT_EQ(counts[0], 5 + c.expected);
    EXPECT_EQ(counts[1], 0u);
    DotCountKernel2 k2(map, 1, s);
    uint64_t counts2[3] = {};
    const uint64_t raw2[3] = {1000, 1, 0};
    k2.FinishPage(counts2, raw2);
    EXPECT_EQ(counts2[0], c.expected);
    EXPECT_EQ(counts2[1], c.expected / 1000);
  }
  // Skip value 1 makes both scales 2; weights 2 (x (1043 + 1) = 1 + 1)
  // over a step of 1.
  DotEnv env(1, {IntArrayParam(1303, {1, 3}), IntParam(1043, 1), IntParam(1304, 1)});
  env.Page()->ink_amount_skip_pixel = 1;
  COutputStage stage;
  ASSERT_EQ(env.Init(stage, 0), VORN_OK);
  ASSERT_EQ(env.StartJob(stage), VORN_OK);
  ASSERT_EQ(env.StartPage(stage), VORN_OK);
  ASSERT_NE(stage.dotCounter().kernel(), nullptr);
  EXPECT_EQ(stage.dotCounter().kernel()->scaling().weights[0], 2u);
  EXPECT_EQ(stage.dotCounter().kernel()->scaling().weights[1], 6u);
  EXPECT_EQ(stage.dotCounter().kernel()->scaling().xScale, 2.0);
  EXPECT_EQ(stage.dotCounter().kernel()->scaling().yScale, 2.0);
  DotBand band({0xFF, 0x01}, 2, 2);
  const uint32_t ht[2] = {kCyan, kMagenta};
  ASSERT_EQ(stage.BandOut(&band.set, 2, ht, 0), VORN_OK);
  ASSERT_EQ(env.EndPage(stage), VORN_OK);
  EXPECT_EQ(env.Counts(), (std::vector<uint64_t>{32 * 2 * 4, 4 * 6 * 4}));
}

// The 2-bit level counter, sixteen bytes at a time, against the table byte
// by byte: random lines of every length 0 to 300 and lengths around the
// counter's 63 steps of 16 bytes per sum, at every start within 16 bytes, of
// every density.
TEST(DotCount, LevelCounterMatchesTheTable) {
  int32_t map[256];
  std::fill(std::begin(map), std::end(map), -1);
  DotCountKernel2 kernel(map, 1, DotCountScaling());
  kernel.BuildTable();
  uint32_t table[256];
  for (uint32_t v = 0; v < 256; ++v) table[v] = kernel.TableOf(static_cast<uint8_t>(v));
  std::mt19937 rng(17);
  std::vector<int32_t> lengths(301);
  std::iota(lengths.begin(), lengths.end(), 0);
  lengths.insert(lengths.end(), {1007, 1008, 1009, 2016, 2017, 5003});
  std::vector<uint8_t> bytes(5003 + 16);
  for (const int32_t len : lengths) {
    const int density = len % 4;  // 0 blank .. 3 every byte random
    for (uint8_t& b : bytes) {
      b = density == 0 || static_cast<int>(rng() % 3) >= density ? 0 : static_cast<uint8_t>(rng());
    }
    for (int32_t at = 0; at < 16; ++at) {
      uint64_t want[3] = {7, 8, 9};
      for (int32_t i = 0; i < len; ++i) {
        const uint32_t e = table[bytes[static_cast<size_t>(at + i)]];
        want[0] += e & 0xFF;
        want[1] += (e >> 8) & 0xFF;
        want[2] += e >> 16;
      }
      uint64_t got[3] = {7, 8, 9};
      vorn::core::CountLevels2(bytes.data() + at, len, table, got);
      ASSERT_EQ(std::vector<uint64_t>(got, got + 3), std::vector<uint64_t>(want, want + 3))
          << "len " << len << " at " << at;
    }
  }
}

TEST(DotCount, InkAmountsFromDropletSizesWithoutTheModule) {
  // Droplet 10, F = 1: 10000 dots give 10 x 10000 / 1e7 = 0, raised to 10,
  // adding (10 + 5) / 10 = 1; no dots add nothing.
  DotEnv env(1, {IntArrayParam(815, {10, 10})});
  env.SetInt(1299, 1);
  COutputStage stage;
  ASSERT_EQ(env.Init(stage, 0), VORN_OK);
  ASSERT_EQ(stage.dotCounter().link(), nullptr);
  ASSERT_EQ(env.StartJob(stage), VORN_OK);
  EXPECT_EQ(env.Amounts(), (std::vector<int32_t>{0, 0}));
  ASSERT_EQ(env.StartPage(stage), VORN_OK);
  DotBand band({0xFF, 0x00}, 125, 10);
  const uint32_t ht[2] = {kCyan, kMagenta};
  ASSERT_EQ(stage.BandOut(&band.set, 2, ht, 0), VORN_OK);
  ASSERT_EQ(env.EndPage(stage), VORN_OK);
  EXPECT_EQ(env.Counts(), (std::vector<uint64_t>{10000, 0}));
  EXPECT_EQ(env.Amounts(), (std::vector<int32_t>{1, 0}));
  // A droplet list that does not fit the inks is refused.
  DotEnv bad(1, {IntArrayParam(815, {10})});
  bad.SetInt(1299, 1);
  COutputStage other;
  ASSERT_EQ(bad.Init(other, 0), VORN_OK);
  ASSERT_EQ(bad.StartJob(other), VORN_OK);
  ASSERT_EQ(bad.StartPage(other), VORN_OK);
  EXPECT_EQ(bad.EndPage(other), VORN_ERR_INTERNAL);
  EXPECT_STREQ(other.message(), "droplet_size_num error (1).\n");
}

// The link set up on the stand-in module: 2 bits per pixel, print unit 8,
// print resolution 720, both directions.
struct LinkEnv {
  explicit LinkEnv(std::vector<FakeParam> extra = {})
      : zu(vorn::standin::StandinPath(vorn::standin::kZu)), env(2, Extra(std::move(extra))) {
    zu.Reset();
    env.SetInt(1299, 1);
    env.SetText(312, vorn::standin::StandinPath(vorn::standin::kZu));
    resource = env.dir / "ink.res";
    std::ofstream(resource) << "ink";
    env.SetText(313, resource);
  }
  ~LinkEnv() { zu.Reset(); }
  static std::vector<FakeParam> Extra(std::vector<FakeParam> extra) {
    for (auto p : {IntParam(816, 8), IntParam(770, 720), IntParam(771, 720), IntParam(774, 1)}) extra.push_back(p);
    return extra;
  }
  vorn::standin::StandinControl zu;
  DotEnv env;
  std::string resource;
};

std::vector<int32_t> Ints(const vorn::standin::Call& c) {
  std::vector<int32_t> v(c.data.empty() ? 0 : c.data[0].size() / 4);
  if (!v.empty()) std::memcpy(v.data(), c.data[0].data(), v.size() * 4);
  return v;
}

TEST(DotCount, InkModuleReceivesTheCallSequence) {
  LinkEnv t;
  COutputStage stage;
  ASSERT_EQ(t.env.Init(stage, 0), VORN_OK);
  ASSERT_NE(stage.dotCounter().link(), nullptr);
  ASSERT_EQ(t.env.StartJob(stage), VORN_OK);
  ASSERT_EQ(t.env.StartPage(stage), VORN_OK);
  DotBand band({0xE4, 0x55}, 2, 2);
  const uint32_t ht[2] = {kCyan, kMagenta};
  ASSERT_EQ(stage.BandOut(&band.set, 2, ht, 0), VORN_OK);
  AREA_INFO area{{0, 0, 700, 3000}, {0, 0, 700, 3000}};
  stage.AddBandArea(&area);
  ASSERT_EQ(t.env.EndPage(stage), VORN_OK);
  ASSERT_EQ(stage.EndJob(), VORN_OK);
  ASSERT_EQ(stage.Terminate(), VORN_OK);

  struct Expected {
    const char* function;
    uint32_t id;
    std::vector<int32_t> values;
  };
  const std::vector<Expected> expected = {
      {"ZuCreateInstance", 0, {}},
      {"ZuStartJob", 0, {}},
      {"ZuSetValue", ZUIDS32_ZU_PRINT_UNIT, {8}},
      {"ZuSetValue", ZUIDS32_ZU_INK_ORDER, {kCyan, kMagenta}},
      {"ZuSetValue", ZUIDS32_ZU_PRINT_RESOLUTION_X, {720}},
      {"ZuSetValue", ZUIDS32_ZU_PRINT_RESOLUTION_Y, {720}},
      {"ZuSetValue", ZUIDS32_ZU_SOURCE_RESOLUTION_X, {360}},
      {"ZuSetValue", ZUIDS32_ZU_SOURCE_RESOLUTION_Y, {360}},
      {"ZuSetValue", ZUIDS32_ZU_PRINT_BI_DIRECTION, {1}},
      {"ZuSetValue", ZUIDS32_ZU_PRINT_VSD, {1}},  // 2361 absent counts as 1
      // The printed area is smaller than the image.
      {"ZuSetValue", ZUIDS32_ZU_IMAGE_SIZE_X, {700}},
      {"ZuSetValue", ZUIDS32_ZU_IMAGE_SIZE_Y, {3000}},
      {"ZuStartPage", 0, {}},
      {"ZuAddDotCount", 0, {}},
      {"ZuEndPage", 0, {}},
      {"ZuEndJob", 0, {}},
      {"ZuGetValue", ZUIDS32_ZU_INK_AMOUNT, {}},
      {"ZuDeleteInstance", 0, {}},
  };
  const auto calls = t.zu.Calls();
  ASSERT_EQ(calls.size(), expected.size());
  for (size_t i = 0; i < calls.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(calls[i].function, expected[i].function);
    EXPECT_EQ(calls[i].result, 0);
    if (calls[i].function == "ZuSetValue") {
      EXPECT_EQ(static_cast<uint32_t>(calls[i].arg[0]), expected[i].id);
      EXPECT_EQ(Ints(calls[i]), expected[i].values);
    }
  }
  EXPECT_EQ(std::string(calls[0].data[0].begin(), calls[0].data[0].end()), t.resource);
  // Level counts (4, 4, 4) and (16, 0, 0) go out dot size 3 first.
  EXPECT_EQ(calls[13].arg[0], 2);
  std::vector<uint64_t> sent(6);
  ASSERT_EQ(calls[13].data[0].size(), sent.size() * 8);
  std::memcpy(sent.data(), calls[13].data[0].data(), 48);
  EXPECT_EQ(sent, (std::vector<uint64_t>{4, 4, 4, 0, 0, 16}));
  // Capacity 2; the stand-in's amounts 3 x c0 + 2 x c1 + c2 per ink.
  EXPECT_EQ(calls[16].arg[1], 2);
  EXPECT_EQ(t.env.Amounts(), (std::vector<int32_t>{24, 16}));
  EXPECT_EQ(t.zu.LiveCount(), 0u);
}

// A job that no page reached has no ink order in the module, which refuses
// to end such a job: the link leaves the module's job open, keeps the zeros
// of the job start, and the next job carries on in it; the instance is
// deleted in that state.
TEST(DotCount, JobsWithoutPagesLeaveTheModulesJobOpen) {
  std::vector<std::string> functions;
  {
    LinkEnv t;
    COutputStage stage;
    ASSERT_EQ(t.env.Init(stage, 0), VORN_OK);
    for (int job = 0; job < 2; ++job) {
      ASSERT_EQ(t.env.StartJob(stage), VORN_OK);
      ASSERT_EQ(stage.EndJob(), VORN_OK);
      EXPECT_EQ(t.env.Amounts(), (std::vector<int32_t>{0, 0}));
    }
    ASSERT_EQ(stage.Terminate(), VORN_OK);
    for (const auto& c : t.zu.Calls()) functions.push_back(c.function);
    EXPECT_EQ(t.zu.LiveCount(), 0u);
  }
  EXPECT_EQ(functions, (std::vector<std::string>{"ZuCreateInstance", "ZuStartJob", "ZuDeleteInstance"}));

  // A printed job after an empty one: one module job, with the amounts of
  // the page as in the call-sequence test above.
  LinkEnv t;
  COutputStage stage;
  ASSERT_EQ(t.env.Init(stage, 0), VORN_OK);
  ASSERT_EQ(t.env.StartJob(stage), VORN_OK);
  ASSERT_EQ(stage.EndJob(), VORN_OK);
  ASSERT_EQ(t.env.StartJob(stage), VORN_OK);
  ASSERT_EQ(t.env.StartPage(stage), VORN_OK);
  DotBand band({0xE4, 0x55}, 2, 2);
  const uint32_t ht[2] = {kCyan, kMagenta};
  ASSERT_EQ(stage.BandOut(&band.set, 2, ht, 0), VORN_OK);
  ASSERT_EQ(t.env.EndPage(stage), VORN_OK);
  ASSERT_EQ(stage.EndJob(), VORN_OK);
  EXPECT_EQ(t.env.Amounts(), (std::vector<int32_t>{24, 16}));
  ASSERT_EQ(stage.Terminate(), VORN_OK);
  EXPECT_EQ(t.zu.CallCount("ZuStartJob"), 1u);
  EXPECT_EQ(t.zu.CallCount("ZuEndJob"), 1u);
  EXPECT_EQ(t.zu.CallCount("ZuDeleteInstance"), 1u);
}

TEST(DotCount, CountsShorterThanTheModulesInksAreRefused) {
  // 1596 names three inks, the counters hold two.
  LinkEnv t;
  ASSERT_EQ(t.env.manager.SetValueCore(1596, std::vector<int32_t>{kCyan, kMagenta, 30}.data(), 3, 0), VORN_OK);
  COutputStage stage;
  ASSERT_EQ(t.env.Init(stage, 0), VORN_OK);
  ASSERT_EQ(t.env.StartJob(stage), VORN_OK);
  ASSERT_EQ(t.env.StartPage(stage), VORN_OK);
  EXPECT_EQ(t.env.EndPage(stage), VORN_ERR_INTERNAL);
  EXPECT_STREQ(stage.message(), "IDU08_J_DOT_COUNT_VALUE data size error(48).\n");
  EXPECT_EQ(t.zu.CallCount("ZuAddDotCount"), 0u);
}

TEST(DotCount, LinkStartFailures) {
  const struct {
    std::string module;
    bool resourceExists;
    uint32_t code;
  } cases[] = {
      {"/nonexistent/libzumod.so", true, 0x06C00000},
      {vorn::standin::StandinPath(vorn::standin::kZuNoAddDotCount), true, 0x07C00000},
      {vorn::standin::StandinPath(vorn::standin::kZu), false, 0x0CC00000},
  };
  for (const auto& c : cases) {
    LinkEnv t;
    t.env.SetText(312, c.module);
    if (!c.resourceExists) t.env.SetText(313, t.env.dir.path());  // a folder
    COutputStage stage;
    EXPECT_EQ(t.env.Init(stage, 0), c.code) << c.module;
    EXPECT_EQ(stage.dotCounter().link(), nullptr);
  }
}

// ---- Against the real ink module ----------------------------------------------

// The two-ink resource of the fixtures (inks 10, 20), dot kinds of VSD 1:
// amount per dot 1e3 (size 1), 1e4 (size 2), 1e5 (size 3) for ink 10. For a
// 720 x 3600 page at 360 dpi in one direction the module adds 5.4e7 to ink
// 10 and 4.8e7 to ink 20 besides the dots; amounts are in units of 1e7,
// rounded.
TEST(DotCountWithInkModule, TripleIsReadAsDotSizesThreeTwoOne) {
  const struct {
    int32_t bits;
    uint8_t byte;   // every byte of ink 10's plane
    int32_t bytes;  // of the plane
    int32_t cyan;
  } cases[] = {
      // 1 bit: 1000 dots sent as {1000, 0, 0}, size 3: 1e8 + 5.4e7 -> 15
      // (read as size 1 it would be 5.5e7 -> 6).
      {1, 0xFF, 125, 15},
      // 2 bits, level 3 only: 1000 dots, size 3 -> 15.
      {2, 0xFF, 250, 15},
      // Level 2 only: 2000 dots, size 2: 2e7 + 5.4e7 -> 7.
      {2, 0xAA, 500, 7},
      // Level 1 only: 10000 dots, size 1: 1e7 + 5.4e7 -> 6 (read as size 3
      // it would be 105).
      {2, 0x55, 2500, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bits << " bits, byte " << int{c.byte});
    DotEnv env(c.bits, {IntParam(816, 8), IntParam(774, 0)});
    env.SetInt(1299, 1);
    env.SetText(312, std::string(VORN_LIB_DIR) + "/libzumod.so");
    const std::string resource = env.dir / "ink.res";
    vorn::fixtures::TwoInkDtfResource().WriteTo(resource);
    env.SetText(313, resource);
    COutputStage stage;
    ASSERT_EQ(env.Init(stage, 0), VORN_OK) << stage.message();
    ASSERT_EQ(env.StartJob(stage), VORN_OK) << stage.message();
    ASSERT_EQ(env.StartPage(stage), VORN_OK) << stage.message();
    DotBand band({c.byte, 0x00}, c.bytes, 1);
    const uint32_t ht[2] = {kCyan, kMagenta};
    ASSERT_EQ(stage.BandOut(&band.set, 2, ht, 0), VORN_OK);
    ASSERT_EQ(env.EndPage(stage), VORN_OK) << stage.message();
    ASSERT_EQ(stage.EndJob(), VORN_OK) << stage.message();
    EXPECT_EQ(env.Amounts(), (std::vector<int32_t>{c.cyan, 2}));
    ASSERT_EQ(stage.Terminate(), VORN_OK);
  }
}

}  // namespace
