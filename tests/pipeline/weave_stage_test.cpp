// The weave output stage on the weave stand-in: one instance, the host
// callbacks of spool types 2 and 3, MoveDown, the refusals, and which
// spool types get the stage.
#include <gtest/gtest.h>

#include <memory>

#include "core/pipeline/output_stage_factory.h"
#include "tests/pipeline/weave_env.h"

namespace {

using vorn::core::COutputStageTravex;
using vorn_test::FeedCommand;
using vorn_test::HandBand;
using vorn_test::RasterBlock;
using vorn_test::WeaveEnv;

TEST(WeaveStage, OneInstanceWeavesTheWholeBandInOneCall) {
  WeaveEnv env;
  COutputStageTravex stage;
  ASSERT_EQ(env.Init(stage, 0), VORN_OK);
  ASSERT_EQ(env.StartJob(stage), VORN_OK);
  env.host.Clear();
  ASSERT_EQ(env.StartPage(stage), VORN_OK);
  EXPECT_EQ(stage.instanceCount(), 1);
  EXPECT_EQ(env.Data(), (std::vector<std::vector<uint8_t>>{{'P', 0, 1, 0, 0, 0}, {3}, {4}}));
  const auto init = env.tx.Calls("TXIF_Initialize").at(0).Record<TXIF_INIT_PARAM>(0);
  EXPECT_EQ(init.instanceNo, 0);
  EXPECT_EQ(init.inkNum, 2);
  EXPECT_EQ(init.leftMargin, 0);
  EXPECT_EQ(init.workBufferSize, 2048u);
  EXPECT_EQ(init.feedUnit, 16u);  // written back by the module
  EXPECT_EQ(init.p_image_info, env.Page()->image_info);

  env.host.Clear();
  HandBand band(1, 1, 2, 4, 8, 100);
  const uint32_t htInks[2] = {1, 2};
  ASSERT_EQ(stage.BandOut(&band.set, 2, htInks, 0), VORN_OK);
  EXPECT_EQ(env.Data(), (std::vector<std::vector<uint8_t>>{RasterBlock(0, 0, 2, 4, 8, 100)}));
  const auto draw = env.tx.Calls("TXIF_DoTravex").at(0).Record<TXIF_DO_PARAM>(0);
  EXPECT_EQ(draw.size, 8);
  EXPECT_EQ(draw.inkOffset, 400);
  EXPECT_EQ(draw.htLineNum, 100);
  EXPECT_EQ(draw.vPosition, 8u);
  EXPECT_EQ(draw.bPageEnd, 0);

  // A refused draw reaches the caller as an internal weave failure.
  env.tx.Fail("TXIF_DoTravex", 1, 1, 1);
  EXPECT_EQ(stage.BandOut(&band.set, 2, htInks, 0), 0x7F200001u);
  EXPECT_STREQ(stage.message(), "Travex Execute fail\n");
  ASSERT_EQ(env.EndPage(stage), VORN_OK);
  ASSERT_EQ(stage.EndJob(), VORN_OK);
  EXPECT_EQ(env.tx.LiveCount(), 0u);
  EXPECT_EQ(stage.handle(0), nullptr);
}

// One instance weaves both output groups in one call, the planes of group
// record 0 first, each group's read from its own record: in place when the
// groups' planes follow one another, copied when they lie apart.
TEST(WeaveStage, OneInstanceReadsEveryGroupFromItsOwnRecord) {
  constexpr int32_t kLineBytes = 4, kFirst = 8, kLines = 3;
  std::vector<uint8_t> expected = {'R', 0};
  vorn_test::Put32(&expected, kFirst);
  vorn_test::Put32(&expected, kLines);
  vorn_test::Put32(&expected, 4);
  vorn_test::Put32(&expected, kLineBytes);
  for (int32_t y = kFirst; y < kFirst + kLines; ++y) {
    for (int32_t ink = 0; ink < 4; ++ink) {
      for (int32_t x = 0; x < kLineBytes; ++x) expected.push_back(vorn_test::BandByte(0, ink / 2, ink % 2, y, x));
    }
  }
  HandBand apart(1, 2, 2, kLineBytes, kFirst, kLines, 5);
  HandBand adjoining(1, 2, 2, kLineBytes, kFirst, kLines, 0);
  HandBand own(1, 2, 2, kLineBytes, kFirst, kLines);
  const struct {
    const char* what;
    vorn::core::CBandOutputSet* set;
    bool inPlace;
  } cases[] = {
      {"one buffer, groups apart", &apart.set, false},
      {"one buffer, groups adjoining", &adjoining.set, true},
      {"a buffer for each group", &own.set, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WeaveEnv env;
    env.SetGroups({{1, 2}, {3, 4}});
    COutputStageTravex stage;
    ASSERT_EQ(env.Init(stage, 0), VORN_OK);
    ASSERT_EQ(env.StartJob(stage), VORN_OK);
    ASSERT_EQ(env.StartPage(stage), VORN_OK);
    env.host.Clear();
    const uint32_t htInks[2] = {1, 2};
    ASSERT_EQ(stage.BandOut(c.set, 2, htInks, 0), VORN_OK) << stage.message();
    EXPECT_EQ(env.Data(), (std::vector<std::vector<uint8_t>>{expected}));
    const auto draw = env.tx.Calls("TXIF_DoTravex").at(0).Record<TXIF_DO_PARAM>(0);
    EXPECT_EQ(draw.inkNum, 4);
    EXPECT_EQ(draw.size, 2 * 2 * kLineBytes);
    EXPECT_EQ(draw.data == c.set->layers[0].groupRecords[0].outputData, c.inPlace);
  }
}

TEST(WeaveStage, InstanceCountAndFeedUnitRefusals) {
  for (uint32_t id : {vorn_test::kPLayeredOutput, vorn_test::kPLayers}) {
    WeaveEnv env;
    COutputStageTravex stage;
    ASSERT_EQ(env.Init(stage, 0), VORN_OK);
    ASSERT_EQ(env.StartJob(stage), VORN_OK);
    env.SetInt(id, 17);
    EXPECT_EQ(env.StartPage(stage), VORN_ERR_PARAM_OUTRANGE) << id;
  }
  // A module that reports no feed unit leaves nothing to chunk by.
  WeaveEnv env;
  env.tx.SetOption("feed_unit", 0);
  env.SetInt(vorn_test::kPLayers, 2);
  COutputStageTravex stage;
  ASSERT_EQ(env.Init(stage, 0), VORN_OK);
  ASSERT_EQ(env.StartJob(stage), VORN_OK);
  ASSERT_EQ(env.StartPage(stage), VORN_OK);
  HandBand band(2, 1, 2, 4, 0, 10);
  const uint32_t htInks[2] = {1, 2};
  EXPECT_EQ(stage.BandOut(&band.set, 2, htInks, 0), VORN_ERR_INTERNAL);
  EXPECT_EQ(env.tx.CallCount("TXIF_DoTravex"), 0u);
}

TEST(WeaveStage, MoveDownFlushesAndFeeds) {
  WeaveEnv env;
  env.tx.SetOption("feed_unit", 32);
  env.SetInt(vorn_test::kPLayers, 2);
  env.SetInt(vorn_test::kPPrtResY, 360);  // the image's resolution: lines map one to one
  COutputStageTravex stage;
  ASSERT_EQ(env.Init(stage, 0), VORN_OK);
  ASSERT_EQ(env.StartJob(stage), VORN_OK);
  ASSERT_EQ(env.StartPage(stage), VORN_OK);
  env.host.Clear();
  EXPECT_EQ(stage.MoveDown(0, 32), VORN_OK);  // one unit: nothing
  EXPECT_TRUE(env.Data().empty());
  EXPECT_EQ(stage.MoveDown(0, 64), VORN_OK);
  EXPECT_EQ(env.Data(), (std::vector<std::vector<uint8_t>>{{'F', 1, 0, 0, 0, 0},
                                                           {'P', 1, 2, 0, 0, 0},
                                                           {'F', 2, 0, 0, 0, 0},
                                                           {'P', 2, 2, 0, 0, 0},
                                                           FeedCommand(64)}));
}

// Two output groups {1, 2} and {3, 5}; the halftone output holds inks 1, 2
// and 3 (5 has no plane). Group record 0 holds page group 1.
struct CallbackPage {
  explicit CallbackPage(int32_t spoolType) {
    env.SetGroups({{1, 2}, {3, 5}});
    env.SetInt(vorn_test::kPBits, 2);
    EXPECT_EQ(env.Init(stage, spoolType), VORN_OK);
    EXPECT_EQ(env.StartJob(stage), VORN_OK);
    EXPECT_EQ(env.StartPage(stage), VORN_OK);
  }
  WeaveEnv env;
  COutputStageTravex stage;
  HandBand band{1, 2, 3, 16, 10, 8};  // inkOffset 8 x 16 = 128
  const uint32_t htInks[3] = {1, 2, 3};
};

TEST(WeaveStage, HalftoneCallbackGetsEachGroupsPlanes) {
  CallbackPage t(3);
  ASSERT_EQ(t.stage.BandOut(&t.band.set, 3, t.htInks, 0), VORN_OK);
  const auto calls = t.env.host.PlaneCallLog();
  ASSERT_EQ(calls.size(), 2u);
  const uint8_t* g0 = t.band.buffers[1].data();  // page group 0
  const uint8_t* g1 = t.band.buffers[0].data();
  EXPECT_EQ(calls[0].planes, (std::vector<const uint8_t*>{g0, g0 + 128}));
  EXPECT_EQ(calls[0].inkCodes, (std::vector<uint32_t>{1, 2}));
  EXPECT_EQ(calls[1].planes, (std::vector<const uint8_t*>{g1 + 256, nullptr}));
  EXPECT_EQ(calls[1].inkCodes, (std::vector<uint32_t>{3, 5}));
  for (int32_t g = 0; g < 2; ++g) {
    const auto& c = calls[g];
    EXPECT_EQ(c.layer, g);
    // Width 64 pixels at 360 dpi printed at 720: 128 dots.
    EXPECT_EQ(c.rect.left, 0);
    EXPECT_EQ(c.rect.top, 10);
    EXPECT_EQ(c.rect.right, 128);
    EXPECT_EQ(c.rect.bottom, 18);
    EXPECT_EQ(c.bits, 2);
    EXPECT_EQ(c.lineBytes, 16);
  }
  // No printer data: nothing goes to the weave module.
  EXPECT_EQ(t.env.tx.CallCount("TXIF_DoTravex"), 0u);
  EXPECT_EQ(t.env.tx.CallCount("TXIF_Initialize"), 0u);

  t.env.host.RefusePlanesFrom(3);
  EXPECT_EQ(t.stage.BandOut(&t.band.set, 3, t.htInks, 0), VORN_ERR_SPOOL);
  EXPECT_EQ(t.stage.BandOut(&t.band.set, 0, t.htInks, 0), VORN_ERR_PARAM);
  EXPECT_EQ(t.stage.BandOut(&t.band.set, 3, nullptr, 0), VORN_ERR_PARAM);
}

TEST(WeaveStage, InkAmountCallbackGetsTheHalftonePlanes) {
  CallbackPage t(2);
  ASSERT_EQ(t.stage.BandOut(&t.band.set, 3, t.htInks, 0), VORN_OK);
  const auto calls = t.env.host.PlaneCallLog();
  ASSERT_EQ(calls.size(), 2u);
  // One plane per halftone ink in plane order; the host reads as many as
  // the group has inks.
  const uint8_t* g0 = t.band.buffers[1].data();
  const uint8_t* g1 = t.band.buffers[0].data();
  EXPECT_EQ(calls[0].planes, (std::vector<const uint8_t*>{g0, g0 + 128}));
  EXPECT_EQ(calls[1].planes, (std::vector<const uint8_t*>{g1, g1 + 128}));
  for (int32_t g = 0; g < 2; ++g) {
    EXPECT_EQ(calls[g].layer, g);
    EXPECT_EQ(calls[g].rect.right, 64);
    EXPECT_EQ(calls[g].bits, 8);
    EXPECT_EQ(calls[g].lineBytes, 16);
  }
}

TEST(WeaveStage, PlanesOutsideTheirBufferAreNotHandedOn) {
  // To the weave module: a band that claims 101 lines of a 100-line buffer
  // is refused before the module reads it.
  {
    WeaveEnv env;
    COutputStageTravex stage;
    ASSERT_EQ(env.Init(stage, 0), VORN_OK);
    ASSERT_EQ(env.StartJob(stage), VORN_OK);
    ASSERT_EQ(env.StartPage(stage), VORN_OK);
    HandBand band(1, 1, 2, 4, 8, 100);
    band.set.lineCount = 101;
    const uint32_t htInks[2] = {1, 2};
    EXPECT_EQ(stage.BandOut(&band.set, 2, htInks, 0), VORN_ERR_INTERNAL);
    EXPECT_STREQ(stage.message(), "Travex Execute fail\n");
    EXPECT_EQ(env.tx.CallCount("TXIF_DoTravex"), 0u);
  }
  // To the host: group record 0 (page group 1) names three planes but its
  // buffer holds two, so ink 3 has no plane.
  CallbackPage t(3);
  t.band.set.layers[0].groupBuffers[0].size = 256;
  ASSERT_EQ(t.stage.BandOut(&t.band.set, 3, t.htInks, 0), VORN_OK);
  const auto calls = t.env.host.PlaneCallLog();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].planes, (std::vector<const uint8_t*>{nullptr, nullptr}));
}

TEST(WeaveStage, ModuleBindFailures) {
  const struct {
    std::string path;
    uint32_t code;
    std::string message;
  } cases[] = {
      {"/nonexistent/libpeldapi.so", 0x06200000, "Travex module path wrong [/nonexistent/libpeldapi.so]\n"},
      {vorn::standin::StandinPath(vorn::standin::kTxNoFlush), 0x07200000,
       "Travex module wrong [" + vorn::standin::StandinPath(vorn::standin::kTxNoFlush) + "]\n"},
  };
  for (const auto& c : cases) {
    WeaveEnv env;
    env.SetText(vorn_test::kPWeavePath, c.path);
    COutputStageTravex stage;
    EXPECT_EQ(env.Init(stage, 0), c.code);
    EXPECT_EQ(stage.message(), c.message);
  }
}

TEST(WeaveStage, SpoolTypesThatGetTheStage) {
  for (int32_t type : {-1, 0, 1, 2, 3, 4, 8}) {
    std::unique_ptr<vorn::core::COutputStage> stage(vorn::core::CreateOutputStage(type, 0, nullptr));
    EXPECT_NE(dynamic_cast<COutputStageTravex*>(stage.get()), nullptr) << type;
  }
  EXPECT_EQ(vorn::core::CreateOutputStage(7, 0, nullptr), nullptr);
}

}  // namespace
