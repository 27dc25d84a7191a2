// The plain page processor through the exports, on recording stages: the
// order of the stage calls for a job, the layer bits on the stages'
// failures, line continuity and flushing, spool type 7 without an output
// stage, and the band preparation the stages receive; and the stacked page
// processor's own steps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/pipeline/job_ctrl_stacked.h"
#include "job_fixture.h"

namespace {

using namespace vorn_test;
using Calls = std::vector<std::string>;

class JobCtrlTest : public JobFixture {};

TEST_F(JobCtrlTest, AJobInStageOrder) {
  ASSERT_EQ(Create(0), VORN_OK);
  EXPECT_EQ(Take(), (Calls{"HT LoadHalftoneEngine", "OUT created 0", "OUT Initialize 0"}));
  ASSERT_EQ(VORN_StartJob(handle), VORN_OK);
  EXPECT_EQ(Take(), (Calls{"HT StartJob", "OUT StartJob"}));
  EXPECT_TRUE(JobCtrl()->outputStage()->settingsChanged());

  Page page = PlanePage();
  ASSERT_EQ(StartPage(page), VORN_OK) << Text();
  EXPECT_EQ(Take(), (Calls{"HT StartPage 0", "HT GetInkOrder", "OUT StartPage 0 inks 201/1 202/0 203/255"}));
  EXPECT_FALSE(JobCtrl()->outputStage()->settingsChanged());

  Band first(0, 8, 64, 2), second(8, 16, 64, 2);
  ASSERT_EQ(Send(first), VORN_OK) << Text();
  ASSERT_EQ(Send(second), VORN_OK) << Text();
  const Calls band_calls = {"HT SetBand", "HT ProcessBand", "OUT AddBandArea 0..8", "OUT BandOut 2 final 0 inks 201 202",
                            "HT CheckBand"};
  Calls expected = band_calls;
  expected.insert(expected.end(), {"HT SetBand", "HT ProcessBand", "OUT AddBandArea 8..16",
                                   "OUT BandOut 2 final 0 inks 201 202", "HT CheckBand"});
  EXPECT_EQ(Take(), expected);

  // The page end flushes the held lines first; a flush with lines goes to
  // the output stage as the final band.
  script->flush_lines = 1;
  ASSERT_EQ(VORN_EndPage(handle, 0), VORN_OK);
  EXPECT_EQ(Take(), (Calls{"HT Remaind", "OUT BandOut 1 final 1 inks 201 202", "OUT EndPage 0 0", "HT EndPage 0"}));

  script->flush_lines = 0;
  ASSERT_EQ(VORN_StartRepeatMode(handle), VORN_OK);
  ASSERT_EQ(StartPage(page), VORN_OK);
  // A flush without lines asks the output stage whether it holds any.
  ASSERT_EQ(VORN_EndPage(handle, 1), VORN_OK);
  ASSERT_EQ(VORN_DoRepeat(handle), VORN_OK);
  ASSERT_EQ(StartPage(page), VORN_OK);
  ASSERT_EQ(VORN_EndPage(handle, 0), VORN_OK);
  ASSERT_EQ(VORN_EndRepeatMode(handle), VORN_OK);
  const Calls page_calls = {"HT StartPage 0", "HT GetInkOrder", "OUT StartPage 0 inks 201/1 202/0 203/255"};
  const Calls end_calls = {"HT Remaind", "OUT HasPendingOutput"};
  expected = {"HT StartRepeatMode", "OUT StartRepeatMode"};
  expected.insert(expected.end(), page_calls.begin(), page_calls.end());
  expected.insert(expected.end(), end_calls.begin(), end_calls.end());
  expected.insert(expected.end(), {"OUT EndPage 1 0", "HT EndPage 1", "OUT DoRepeat"});
  expected.insert(expected.end(), page_calls.begin(), page_calls.end());
  expected.insert(expected.end(), end_calls.begin(), end_calls.end());
  expected.insert(expected.end(), {"OUT EndPage 0 0", "HT EndPage 0", "HT EndRepeatMode", "OUT EndRepeatMode"});
  EXPECT_EQ(Take(), expected);

  ASSERT_EQ(VORN_EndJob(handle), VORN_OK);
  EXPECT_EQ(Take(), (Calls{"OUT EndJob", "HT EndJob"}));
  ASSERT_EQ(VORN_DeleteInstance(handle), VORN_OK);
  handle = 0;
  EXPECT_EQ(Take(), (Calls{"OUT Terminate", "HT TerminateHalftoneEngine"}));
  EXPECT_EQ(script->halftone_alive, 0);
  EXPECT_EQ(script->output_alive, 0);
}

// The stacked page processor makes its halftone stage in Initialize, with
// the first-generation engines on; its page end ends the output stage's
// page alone, and termination ends the halftone engines first, returning
// the output stage's result.
TEST_F(JobCtrlTest, StackedProcessorInStageOrder) {
  Document().Save(root / "pm.plx");
  const std::string ini = root / "job.ini";
  ASSERT_TRUE(vorn::fixtures::IniBuilder().Key("PM", "./pm.plx").Write(ini));
  vorn::core::CoreInstanceParts parts;
  auto s = script;
  parts.create_job_ctrl = [s](int32_t, const int32_t*) -> std::unique_ptr<vorn::core::CJobCtrl> {
    vorn::core::StageMakers m = RecordingMakers(s);
    m.halftone = {};
    m.stacked = [s](bool rukOn, bool dvnOn) -> std::unique_ptr<vorn::core::CHalftoneStage> {
      s->calls.push_back(Words("HT made ", rukOn, " ", dvnOn));
      return std::make_unique<RecordingHalftoneStage>(s);
    };
    return std::make_unique<vorn::core::CJobCtrlStacked>(m);
  };
  ASSERT_EQ(vorn::core::CreateInstanceWith(parts, &handle, ini.c_str(), 0, &AcceptAll, nullptr), VORN_OK);
  EXPECT_EQ(Take(), (Calls{"HT made 1 0", "HT LoadHalftoneEngine", "OUT created 0", "OUT Initialize 0"}));
  ASSERT_EQ(VORN_StartJob(handle), VORN_OK);
  Page page = PlanePage();
  ASSERT_EQ(StartPage(page), VORN_OK) << Text();
  ASSERT_EQ(VORN_EndPage(handle, 1), VORN_OK) << Text();
  ASSERT_EQ(VORN_EndJob(handle), VORN_OK);
  EXPECT_EQ(Take(), (Calls{"HT StartJob", "OUT StartJob", "HT StartPage 0", "HT GetInkOrder",
                           "OUT StartPage 0 inks 201/1 202/0 203/255", "HT Remaind", "OUT EndPage 1 0",
                           "OUT EndJob", "HT EndJob"}));
  script->results["OUT Terminate"] = 0x0D000000;
  EXPECT_EQ(VORN_DeleteInstance(handle), 0x0D000000u);
  EXPECT_EQ(Take(), (Calls{"HT TerminateHalftoneEngine", "OUT Terminate"}));
  EXPECT_EQ(script->halftone_alive, 0);
  EXPECT_EQ(script->output_alive, 0);
  EXPECT_EQ(VORN_DeleteInstance(handle), VORN_ERR_PARAM_NOT_SUPPORT);  // the instance went with it
  handle = 0;
}

// Each stage failure in the operation that meets it: the code the host's
// call stores, with the layer bits the page processor adds (or not).
TEST_F(JobCtrlTest, StageFailuresCarryTheirLayerBits) {
  constexpr uint32_t kFail = 0x7F000123;
  enum Step { kJob, kPage, kBand, kEndPage, kEndJob };
  const struct {
    const char* op;
    Step step;
    uint32_t expect;
  } cases[] = {
      {"HT StartJob", kJob, kFail},
      {"OUT StartJob", kJob, kFail},
      {"HT StartPage 0", kPage, kFail},
      {"HT GetInkOrder", kPage, kFail},
      {"OUT StartPage 0 inks 201/1 202/0 203/255", kPage, kFail},
      {"HT SetBand", kBand, kFail},
      {"HT ProcessBand", kBand, kFail | VORN_LAYER_HALFTONE},
      {"OUT BandOut 2 final 0 inks 201 202", kBand, kFail | VORN_LAYER_OUTPUT},
      {"HT CheckBand", kBand, kFail},
      {"HT Remaind", kEndPage, kFail | VORN_LAYER_HALFTONE},
      {"OUT EndPage 0 0", kEndPage, kFail | VORN_LAYER_OUTPUT},
      {"HT EndPage 0", kEndPage, kFail | VORN_LAYER_HALFTONE},
      {"HT EndJob", kEndJob, kFail | VORN_LAYER_HALFTONE},
      {"OUT EndJob", kEndJob, kFail | VORN_LAYER_OUTPUT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.op);
    script = std::make_shared<StageScript>();
    script->results[c.op] = kFail;
    ASSERT_EQ(Create(0), VORN_OK);
    Page page = PlanePage();
    Band band(0, 8, 64, 2);
    uint32_t r = VORN_StartJob(handle);
    if (c.step > kJob) {
      ASSERT_EQ(r, VORN_OK);
      r = StartPage(page);
    }
    if (c.step > kPage) {
      ASSERT_EQ(r, VORN_OK);
      r = Send(band);
    }
    if (c.step > kBand) {
      ASSERT_EQ(r, VORN_OK);
      r = VORN_EndPage(handle, 0);
    }
    if (c.step > kEndPage) {
      ASSERT_EQ(r, VORN_OK);
      r = VORN_EndJob(handle);
    }
    EXPECT_EQ(r, c.expect & VORN_ERR_KIND_MASK);
    EXPECT_EQ(Full(r), c.expect);
    ASSERT_EQ(VORN_DeleteInstance(handle), VORN_OK);
    handle = 0;
  }
}

// A failed job end of the output stage is reported, and the halftone stage
// still ends its engines; the job stays open for the host's next call.
TEST_F(JobCtrlTest, AFailedOutputJobEndIsReportedAndTheHalftoneStageStillEnds) {
  constexpr uint32_t kFail = 0x0D000000;
  script->results["OUT EndJob"] = kFail;
  script->results["HT EndJob"] = 0x7F000123;
  ASSERT_EQ(Create(0), VORN_OK);
  ASSERT_EQ(VORN_StartJob(handle), VORN_OK);
  Take();
  EXPECT_EQ(VORN_EndJob(handle), kFail);
  EXPECT_EQ(Full(kFail), kFail | VORN_LAYER_OUTPUT);  // the first failure
  EXPECT_EQ(Take(), (Calls{"OUT EndJob", "HT EndJob"}));
  script->results.clear();
  EXPECT_EQ(VORN_EndJob(handle), VORN_OK);
}

TEST_F(JobCtrlTest, SetUpAndTerminationFailures) {
  // The halftone module's load failure ends creation with its own code.
  script->results["HT LoadHalftoneEngine"] = 0x06100000;
  EXPECT_EQ(Create(0), 0x06000000u);
  EXPECT_EQ(script->halftone_alive, 0);

  // An output stage that cannot terminate: the halftone engines are still
  // terminated, both stages and the instance freed, and the failure is the
  // delete's.
  script = std::make_shared<StageScript>();
  script->results["OUT Terminate"] = 0x0D000000;
  ASSERT_EQ(Create(0), VORN_OK);
  EXPECT_EQ(VORN_DeleteInstance(handle), 0x0D000000u);
  EXPECT_EQ(script->halftone_alive, 0);
  EXPECT_EQ(script->output_alive, 0);
  EXPECT_EQ(VORN_DeleteInstance(handle), VORN_ERR_PARAM_NOT_SUPPORT);
  handle = 0;
  EXPECT_EQ(Take(), (Calls{"HT LoadHalftoneEngine", "OUT created 0", "OUT Initialize 0", "OUT Terminate",
                           "HT TerminateHalftoneEngine"}));
}

TEST_F(JobCtrlTest, LineContinuity) {
  ASSERT_EQ(Create(0), VORN_OK);
  ASSERT_EQ(VORN_StartJob(handle), VORN_OK);
  Page page = PlanePage();
  ASSERT_EQ(StartPage(page), VORN_OK);
  const struct {
    const char* what;
    int32_t top, bottom;
    bool flush;
  } bands[] = {
      {"first band, starting below line 0", 4, 8, false},
      {"next line", 8, 12, false},
      {"gap", 14, 20, true},
      {"overlap", 18, 24, true},
      {"next line again", 24, 30, false},
  };
  for (const auto& b : bands) {
    SCOPED_TRACE(b.what);
    Band band(b.top, b.bottom, 64, 2);
    Take();
    ASSERT_EQ(Send(band), VORN_OK);
    const Calls calls = Take();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), b.flush ? "HT Remaind" : "HT SetBand");
    EXPECT_EQ(JobCtrl()->continuityMark(), b.bottom);
  }
  // A refused band leaves the mark; the next page starts it again.
  Band bad(30, 36, 64, 2);
  bad.bmp.bytes_for_next_line = 0;
  EXPECT_EQ(Send(bad), VORN_ERR_PARAM_OUTRANGE);
  EXPECT_EQ(JobCtrl()->continuityMark(), 30);
  ASSERT_EQ(VORN_EndPage(handle, 0), VORN_OK);
  ASSERT_EQ(StartPage(page), VORN_OK);
  EXPECT_EQ(JobCtrl()->continuityMark(), 0);
}

// Spool type 7 has no output stage: a whole job runs on the halftone stage
// alone and the instance goes away cleanly.
TEST_F(JobCtrlTest, BothStagesRunOnTheInstancesOneWorkerPool) {
  // Each stage has a pool of its own until the page processor hands it the
  // instance's.
  ASSERT_EQ(Create(0), VORN_OK);
  const auto* halftone = dynamic_cast<const RecordingHalftoneStage*>(JobCtrl()->halftoneStage());
  const auto* output = dynamic_cast<const RecordingOutputStage*>(JobCtrl()->outputStage());
  ASSERT_NE(halftone, nullptr);
  ASSERT_NE(output, nullptr);
  EXPECT_NE(halftone->pool(), nullptr);
  EXPECT_EQ(halftone->pool(), output->pool());
}

TEST_F(JobCtrlTest, SpoolType7RunsWithoutAnOutputStage) {
  ASSERT_EQ(Create(7), VORN_OK);
  EXPECT_EQ(JobCtrl()->outputStage(), nullptr);
  ASSERT_EQ(VORN_StartJob(handle), VORN_OK);
  Page page = PlanePage();
  ASSERT_EQ(StartPage(page), VORN_OK);
  Band band(0, 8, 64, 2);
  ASSERT_EQ(Send(band), VORN_OK);
  script->flush_lines = 1;
  ASSERT_EQ(VORN_EndPage(handle, 0), VORN_OK);
  ASSERT_EQ(VORN_StartRepeatMode(handle), VORN_OK);
  ASSERT_EQ(StartPage(page), VORN_OK);
  ASSERT_EQ(VORN_EndPage(handle, 0), VORN_OK);
  ASSERT_EQ(VORN_EndRepeatMode(handle), VORN_OK);
  ASSERT_EQ(VORN_EndJob(handle), VORN_OK);
  EXPECT_EQ(JobCtrl()->SendStartCommands(), VORN_OK);
  ASSERT_EQ(VORN_DeleteInstance(handle), VORN_OK);
  handle = 0;
  EXPECT_EQ(Take(), (Calls{"HT LoadHalftoneEngine", "HT StartJob", "HT StartPage 0", "HT GetInkOrder", "HT SetBand",
                           "HT ProcessBand", "HT CheckBand", "HT Remaind", "HT EndPage 0", "HT StartRepeatMode",
                           "HT StartPage 0", "HT GetInkOrder", "HT Remaind", "HT EndPage 0", "HT EndRepeatMode",
                           "HT EndJob", "HT TerminateHalftoneEngine"}));
  EXPECT_EQ(script->halftone_alive, 0);
}

}  // namespace
