// Scripted jobs through the output stage base: the records and tags the host
// receives in each page mode, in repeat mode and with a cancelled page, for
// spool types 0 and 1, with the ring and without; how a host failure stops
// the sequence; and a band's blocks handed over at the end of its call.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "core/pipeline/output_stage.h"
#include "stage_env.h"

namespace {

using vorn::core::COutputStage;
using vorn_test::Sent;
using vorn_test::StageEnv;

enum Step { kStartJob, kStartPage, kEndPage, kCancelPage, kValueSet, kStartRepeat, kDoRepeat, kEndRepeat, kEndJob, kTerminate };

uint32_t RunStep(StageEnv& env, COutputStage& stage, Step s) {
  switch (s) {
    case kStartJob: return env.StartJob(stage);
    case kStartPage: return env.StartPage(stage);
    case kEndPage: return env.EndPage(stage, 0);
    case kCancelPage: return env.EndPage(stage, 1);
    case kValueSet: stage.SetValueChanged(1); return VORN_OK;
    case kStartRepeat: return stage.StartRepeatMode();
    case kDoRepeat: return stage.DoRepeat();
    case kEndRepeat: return stage.EndRepeatMode();
    case kEndJob: return stage.EndJob();
    case kTerminate: return stage.Terminate();
  }
  return VORN_ERR_INTERNAL;
}

struct Script {
  const char* what;
  int32_t pageMode;
  std::vector<Step> steps;
  std::vector<Sent> expect;  // with the tags of spool type 1
};

// Three pages, the third after a value was set.
const std::vector<Step> kThreePages{kStartJob, kStartPage, kEndPage, kStartPage, kEndPage, kValueSet,
                                    kStartPage, kEndPage, kEndJob, kTerminate};

const Script kScripts[] = {
    {"cut paper", 0, kThreePages,
     {{0, 100}, {2, 100},
      {3, 210}, {4, 220}, {6, 220}, {7, 220}, {8, 220},
      {4, 220}, {6, 220}, {7, 220}, {8, 220},
      {3, 210}, {4, 220}, {6, 220}, {7, 220}, {8, 220},
      {9, 100}, {10, 100}}},
    {"banner", 1, kThreePages,
     {{0, 100}, {2, 100},
      {3, 210}, {4, 220}, {6, 220},
      {6, 220},
      {8, 220}, {3, 210}, {4, 220}, {6, 220},
      {7, 220}, {8, 220}, {9, 100}, {10, 100}}},
    {"colour base", 2, kThreePages,
     {{0, 100}, {2, 100},
      {3, 210}, {4, 220}, {6, 220}, {8, 220},
      {4, 220}, {6, 220}, {8, 220},
      {3, 210}, {4, 220}, {6, 220}, {8, 220},
      {9, 100}, {10, 100}}},
    // Pages in repeat mode and the job end use page mode 0 whatever 777 says.
    {"repeat mode", 1,
     {kStartJob, kStartRepeat, kStartPage, kEndPage, kDoRepeat, kStartPage, kEndPage, kEndRepeat, kEndJob, kTerminate},
     {{0, 100}, {2, 100}, {11, 200},
      {3, 210}, {4, 220}, {6, 220}, {7, 220}, {8, 220},
      {12, 200},
      {4, 220}, {6, 220}, {7, 220}, {8, 220},
      {13, 200}, {9, 100}, {10, 100}}},
    // A cancelled page sends no record 6 but still its page-mode records.
    {"cancelled page", 0, {kStartJob, kStartPage, kCancelPage, kStartPage, kEndPage, kEndJob, kTerminate},
     {{0, 100}, {2, 100},
      {3, 210}, {4, 220}, {7, 220}, {8, 220},
      {4, 220}, {6, 220}, {7, 220}, {8, 220},
      {9, 100}, {10, 100}}},
};

TEST(OutputStageThreads, ScriptedJobsSendTheirRecords) {
  for (const Script& script : kScripts) {
    for (int32_t type : {0, 1}) {
      for (int32_t ringMB : {0, 1}) {
        SCOPED_TRACE(testing::Message() << script.what << ", type " << type << ", ring " << ringMB);
        StageEnv env;
        env.WriteCommands();
        env.SetInt(vorn_test::kPPageMode, script.pageMode);
        env.SetInt(vorn_test::kPRingMB, ringMB);
        COutputStage stage;
        ASSERT_EQ(env.Init(stage, type), VORN_OK);
        for (Step s : script.steps) {
          ASSERT_EQ(RunStep(env, stage, s), VORN_OK) << "step " << s;
          if (s == kStartJob) {
            EXPECT_EQ(stage.spool()->ThreadRunning(), ringMB != 0);
          }
          if (s == kStartRepeat) {
            EXPECT_EQ(env.Int(vorn_test::kPRepeatCount), 0);
          }
        }
        std::vector<Sent> expect = script.expect;
        if (type == 0) {
          for (Sent& e : expect) e.tag = 0;
        }
        EXPECT_EQ(env.Received(), expect);
        // Records between job start and job end travel through the ring.
        for (const auto& call : env.host.Calls()) {
          const bool outsideJob = call.bytes == std::vector<uint8_t>{0} || call.bytes == std::vector<uint8_t>{10};
          EXPECT_EQ(call.thread != std::this_thread::get_id(), ringMB != 0 && !outsideJob) << int(call.bytes[0]);
        }
      }
    }
  }
}

// The host refuses the page-start record: the sequence stops with
// 0x0D000000, reported once; the job then goes on.
TEST(OutputStageThreads, HostFailureStopsTheSequence) {
  for (int32_t ringMB : {0, 1}) {
    SCOPED_TRACE(ringMB);
    StageEnv env;
    env.WriteCommands();
    env.SetInt(vorn_test::kPRingMB, ringMB);
    COutputStage stage;
    ASSERT_EQ(env.Init(stage, 1), VORN_OK);
    ASSERT_EQ(env.StartJob(stage), VORN_OK);
    env.host.RefuseFrom(4);  // records 0, 2, 3, then 4 is refused
    const uint32_t start = env.StartPage(stage);
    if (ringMB == 0) {
      // Direct: the refusal is known at once.
      EXPECT_EQ(start, VORN_ERR_SPOOL);
      EXPECT_STREQ(env.trace.GetErrorText(), "Unknown in page command send [0]\n");
      env.host.RefuseFrom(0);
      EXPECT_EQ(env.EndPage(stage), VORN_OK);
    } else {
      // Ring: the block was queued; the page end meets the failure.
      EXPECT_EQ(start, VORN_OK);
      EXPECT_EQ(env.EndPage(stage), VORN_ERR_SPOOL);
      env.host.RefuseFrom(0);
    }
    EXPECT_EQ(stage.EndJob(), VORN_OK);
    EXPECT_EQ(stage.Terminate(), VORN_OK);
    const auto calls = env.host.Calls();
    ASSERT_GE(calls.size(), 4u);
    EXPECT_TRUE(calls[3].refused);
    EXPECT_EQ(calls[3].bytes, std::vector<uint8_t>{4});
    const std::vector<Sent> direct{{0, 100}, {2, 100}, {3, 210}, {6, 220}, {7, 220}, {8, 220}, {9, 100}, {10, 100}};
    // With the ring nothing after the refused block reaches the host until
    // the failure was reported.
    const std::vector<Sent> ring{{0, 100}, {2, 100}, {3, 210}, {9, 100}, {10, 100}};
    EXPECT_EQ(env.Received(), ringMB == 0 ? direct : ring);
  }
}

// A stage of spool type 0 with a ring of 1 MB, its job and page started.
void StartRingPage(StageEnv& env, COutputStage& stage) {
  env.WriteCommands();
  env.SetInt(vorn_test::kPRingMB, 1);
  ASSERT_EQ(env.Init(stage, 0), VORN_OK);
  ASSERT_EQ(env.StartJob(stage), VORN_OK);
  ASSERT_EQ(env.StartPage(stage), VORN_OK);
  ASSERT_TRUE(stage.spool()->ThreadRunning());
}

// A refusal inside the ring at job end stops the job end with 0x0D000000.
TEST(OutputStageThreads, HostFailureAtJobEnd) {
  StageEnv env;
  COutputStage stage;
  ASSERT_NO_FATAL_FAILURE(StartRingPage(env, stage));
  ASSERT_EQ(env.EndPage(stage), VORN_OK);
  env.host.RefuseFrom(env.host.CallCount() + 1);  // record 9
  EXPECT_EQ(stage.EndJob(), VORN_ERR_SPOOL);
  EXPECT_FALSE(stage.spool()->FailurePending());  // reported
  env.host.RefuseFrom(0);
  EXPECT_EQ(stage.Terminate(), VORN_OK);
  EXPECT_EQ(env.Received().back(), (Sent{10, 0}));
}

// The end of a band call hands the band's blocks over: when it returns, the
// host has every block the band queued in the ring, and a refusal of one of
// them is the band call's own failure, reported once.
TEST(OutputStageThreads, ABandsBlocksReachTheHostBeforeItsCallReturns) {
  StageEnv env;
  COutputStage stage;
  ASSERT_NO_FATAL_FAILURE(StartRingPage(env, stage));
  ASSERT_EQ(stage.HandOverBand(), VORN_OK);  // the page start's records are out
  for (int band = 0; band < 3; ++band) {
    SCOPED_TRACE(band);
    const size_t before = env.host.CallCount();
    // A few short blocks, far below what wakes the ring's thread by itself.
    for (uint8_t b = 0; b < 5; ++b) {
      const uint8_t block[3] = {static_cast<uint8_t>(0x40 + band), b, 0x55};
      ASSERT_EQ(stage.spool()->SendHostData(block, sizeof block), 1u);
    }
    if (band == 2) env.host.RefuseFrom(before + 4);
    const uint32_t r = stage.HandOverBand();
    const auto calls = env.host.Calls();
    if (band < 2) {
      EXPECT_EQ(r, VORN_OK);
      ASSERT_EQ(calls.size(), before + 5);
      EXPECT_EQ(calls.back().bytes, (std::vector<uint8_t>{static_cast<uint8_t>(0x40 + band), 4, 0x55}));
    } else {
      EXPECT_EQ(r, VORN_ERR_SPOOL);
      ASSERT_EQ(calls.size(), before + 4);  // the block after the refused one was dropped
      EXPECT_TRUE(calls.back().refused);
      EXPECT_FALSE(stage.spool()->FailurePending());
    }
  }
  env.host.RefuseFrom(0);
  EXPECT_EQ(env.EndPage(stage), VORN_OK);
  EXPECT_EQ(stage.EndJob(), VORN_OK);
  EXPECT_EQ(stage.Terminate(), VORN_OK);
}

}  // namespace
