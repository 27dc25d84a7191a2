// The set-up image: its writers and checks on hand-made records, and the
// information record of the minimal job.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "halftone/ruk/setup_image.h"
#include "tests/ruk/ink_set_fixture.h"
#include "tests/ruk/resource_job.h"

namespace vorn::ht {
namespace {

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

TEST(SetupImageWriters, Rounded12) {
  const uint32_t values[] = {4088, 4087, 0, 8};
  uint8_t out[8] = {};
  EXPECT_EQ(WriteRounded12(nullptr, values, 4), 8u);
  EXPECT_EQ(WriteRounded12(out, values, 4), 8u);
  EXPECT_EQ(U16(out), 256);
  EXPECT_EQ(U16(out + 2), 255);
  EXPECT_EQ(U16(out + 4), 0);
  EXPECT_EQ(U16(out + 6), 1);
}

TEST(SetupImageWriters, LevelTripleKinds) {
  struct Case {
    std::vector<uint32_t> values;
    int32_t kind;
  };
  for (const Case& c : {Case{{0, 0, 0, 0, 0, 0}, 0}, Case{{5, 4, 0, 0, 0, 0}, 1},
                        Case{{4, 4, 2, 0, 0, 0}, 2}, Case{{3, 3, 3, 0, 0, 0}, 3}}) {
    int32_t kind = -1;
    uint8_t out[12] = {};
    EXPECT_EQ(WriteLevelTriples(out, &kind, c.values.data(), 3, 2), 12u);
    EXPECT_EQ(kind, c.kind);
    EXPECT_EQ(U16(out), c.values[0]);
    EXPECT_EQ(U16(out + 4), c.values[2]);
  }
  const uint32_t one[] = {7};
  int32_t kind = -1;
  uint8_t out[6] = {};
  EXPECT_EQ(WriteLevelTriples(out, &kind, one, 1, 1), 6u);
  EXPECT_EQ(kind, 0);
  EXPECT_EQ(U16(out + 4), 7);
  EXPECT_EQ(WriteLevelTriples(out, &kind, one, 2, 1), 0u);
}

TEST(SetupImageWriters, ScreenGeometryRefusals) {
  uint32_t cells[8] = {};
  struct Case {
    SCREEN first, second;
    int32_t count;
    uint32_t code;
  };
  for (const Case& c : {Case{{64, 1, 0, 0, cells, 64}, {}, 1, 7703},
                        Case{{16, 1, 0, 1, cells, 16}, {}, 1, 7705},
                        Case{{16, 1, 0, 0, cells, 16}, {16, 1, 0, 1, cells, 16}, 2, 7706},
                        Case{{16, 1, 0, 0, cells, 16}, {16, 2, 0, 0, cells, 16}, 2, 7704}}) {
    const SCREEN* list[] = {&c.first, &c.second};
    uint16_t w[4], h[4], s[4];
    SetErrorCode(0);
    EXPECT_EQ(WriteScreenGeometry(w, h, s, list, c.count), 0u) << c.code;
    EXPECT_EQ(GetErrorCode(nullptr), c.code);
  }
  SCREEN ok{16, 1, 3, 0, cells, 16};
  const SCREEN* list[] = {&ok};
  uint16_t w[4] = {9, 9, 9, 9}, h[4], s[4];
  EXPECT_EQ(WriteScreenGeometry(w, h, s, list, 1), 32u);
  EXPECT_EQ(w[0], 16);
  EXPECT_EQ(s[0], 3);
  EXPECT_EQ(w[1], 0);
}

TEST(SetupImageWriters, FifthScreenAndNinthLevelTableAreRefused) {
  uint32_t values[9][1] = {{1}, {2}, {3}, {4}, {5}, {6}, {7}, {8}, {9}};
  SCREEN screens[5];
  SCREEN_TABLE table{};
  for (int i = 0; i < 5; ++i) {
    screens[i] = SCREEN{1, 1, 0, 0, values[i], 1};
    table.screens[i] = &screens[i];
  }
  const SCREEN_TABLE* sets[] = {&table};
  const int32_t map[] = {0, 1, 2, 3, 4};
  const SCREEN* distinct[4];
  uint8_t index[2][kRukInkMax] = {};
  int32_t count = 0;
  EXPECT_EQ(DedupScreens(distinct, &count, index, map, sets, 1, 4), 0);
  EXPECT_EQ(count, 4);
  EXPECT_EQ(index[1][3], 3);  // one set: row 1 copies row 0
  SetErrorCode(0);
  EXPECT_EQ(DedupScreens(distinct, &count, index, map, sets, 1, 5), 1);
  EXPECT_EQ(GetErrorCode(nullptr), kSetupScreenErrCount);

  DOT_LEVEL_TABLE levels[9] = {};
  const DOT_LEVEL_TABLE* tables[2 * kRukInkMax] = {};
  for (int i = 0; i < 9; ++i) {
    levels[i].rows = 1;
    levels[i].columns = 1;
    levels[i].amounts = values[i];
  }
  for (int i = 0; i < 8; ++i) {
    tables[i] = &levels[i];
    tables[kRukInkMax + i] = &levels[i == 7 ? 8 : 0];
  }
  const DOT_LEVEL_TABLE* found[8];
  uint8_t levelIndex[2][kSetupInksMax] = {};
  EXPECT_EQ(DedupLevelTables(levelIndex, &count, found, tables, 7, 2), 0);
  EXPECT_EQ(count, 7);
  EXPECT_EQ(levelIndex[1][6], 0);
  SetErrorCode(0);
  EXPECT_EQ(DedupLevelTables(levelIndex, &count, found, tables, 8, 2), 1);
  EXPECT_EQ(GetErrorCode(nullptr), kSetupLevelErrCount);
}

TEST(SetupImageWriters, DiffusionPairs) {
  std::vector<uint16_t> pairs(2048, 3);
  SETUP_DIFFUSION_RECORD r{};
  r.pairs = pairs.data();
  r.words[4] = 2;
  r.words[5] = 4;
  r.words[10] = 512;
  EXPECT_EQ(WriteDiffusionPairs(nullptr, &r), 0u);
  r.words[10] = 256;
  std::vector<uint8_t> out(1024);
  EXPECT_EQ(WriteDiffusionPairs(out.data(), &r), 1024u);
  EXPECT_EQ(U16(out.data() + 1022), 3);
}

TEST(SetupImageLayout, InkCountsAndIntentClass) {
  struct Case {
    int inks;
    int32_t intentClass;
    int32_t entries;
    uint32_t code;
  };
  for (const Case& c : {Case{10, 0, 1, 7201}, Case{3, 0, 1, 7211}, Case{4, -1, 1, 7213},
                        Case{6, -1, 1, 0}, Case{1, 0, 1, 0}, Case{8, 0, 3, 7212}}) {
    testing::HandInkSet inks(c.inks);
    SetErrorCode(0);
    EXPECT_EQ(CheckSetupImageLayout(inks.get(), c.intentClass, c.entries), c.code) << c.inks;
    EXPECT_EQ(GetErrorCode(nullptr), c.code);
  }
}

class SetupImageJob : public testing::ResourceJobTest {};

TEST_F(SetupImageJob, InformationRecordOfTheMinimalJob) {
  Serve(testing::MinimalMap());
  ASSERT_EQ(StartJob(), 0u);
  RUK_SETUP_INFO info{};
  FillSetupInfo(&info, in_->inkSet, in_->gammaEnds, 3, in_->option.multi_duty);
  const uint8_t codes[8] = {1, 2, 3, 0, 0, 0, 0, 0};
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(info.inkCodes[i], codes[i]) << i;
    EXPECT_EQ(info.duty[i], 1024) << i;
  }
  EXPECT_EQ(info.gammaEnds[0], 100);
  EXPECT_EQ(info.gammaEnds[1], 100);
  EXPECT_EQ(info.channels, 3);
  EXPECT_EQ(info.gridWord, 64);
  EXPECT_EQ(info.inkCount, 4);
  for (int p = 0; p < 4; ++p) {
    EXPECT_EQ(info.planeCodes[p], InkSetGetPlaneCode(in_->inkSet, p)) << p;
  }
}

// The minimal job's screen is 4 pixels wide: the set-up image has no layout
// for it and the job start says so.
TEST_F(SetupImageJob, ScreenTooNarrowForTheImageRefusesTheJob) {
  Serve(testing::MinimalMap());
  EXPECT_EQ(StartJob(kRukModeHalftoneSetup | kRukModeSetupImage), 20209u);
  EXPECT_EQ(GetErrorCode(nullptr), kSetupScreenErrWidth);
}

// With a 16 x 16 screen the minimal job gets its set-up image: the header,
// the one screen's thresholds and the rounded amounts of its level tables.
TEST_F(SetupImageJob, ImageOfAJobWithAWideScreen) {
  testing::ResourceMap m = testing::MinimalMap();
  fixtures::ScreenFormA screen;
  screen.width = 16;
  screen.height = 16;
  for (int i = 0; i < 256; ++i) screen.values.push_back(static_cast<uint16_t>(16 * i));
  m[fixtures::kMinimalScreenId] = fixtures::ScreenFormABytes(screen);
  Serve(m);
  ASSERT_EQ(StartJob(kRukModeHalftoneSetup | kRukModeSetupImage), 0u) << GetErrorCode(nullptr);
  const RUK_SETUP_IMAGE* image = in_->setupImage;
  ASSERT_NE(image, nullptr);
  const uint8_t* p = image->image;
  EXPECT_EQ(GetU32LE(p), 4u);       // inks
  EXPECT_EQ(GetU32LE(p + 4), 1u);   // table entries
  EXPECT_EQ(GetU32LE(p + 8), 64u);  // grid
  EXPECT_EQ(GetU32LE(p + 12), 1u);  // screens
  EXPECT_EQ(U16(p + 16), 16);       // width of screen 0
  EXPECT_EQ(U16(p + 24), 16);       // its height
  const uint32_t levels = GetU32LE(p + 72);
  ASSERT_GE(levels, 1u);
  // Every level table of the minimal job has 256 rows of 3 columns.
  EXPECT_EQ(image->size, 368u + 512u + levels * 256u * 3u * 2u);
  // The thresholds after the header, in array order.
  EXPECT_EQ(U16(p + 368 + 2 * 17) & 0xF, (16 * 17) & 0xF);
  const RUK_SETUP_INFO& info = *image->info;
  EXPECT_EQ(info.inkCount, 4);
  EXPECT_EQ(info.channels, 3);
  EXPECT_EQ(info.gammaEnds[0], 100);
  EXPECT_EQ(info.duty[7], 1024);
}

}  // namespace
}  // namespace vorn::ht
