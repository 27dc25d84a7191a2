// The page-command output stage on its own: the page-start records of each
// page mode and the parameters a page cannot start without.
#include "core/pipeline/qcl3_output_stage.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "core/pipeline/job_ctrl_qcl3.h"
#include "core/pipeline/output_stage_factory.h"
#include "tests/pipeline/recording_stages.h"
#include "tests/pipeline/stage_env.h"

namespace {

using vorn::core::COutputStageQcl3;
using vorn_test::IntParam;
using vorn_test::Sent;
using vorn_test::StageEnv;

// The stage's parameters, without those named in `missing`.
struct Qcl3Env : StageEnv {
  explicit Qcl3Env(const std::set<uint32_t>& missing = {}) {
    const std::pair<uint32_t, int32_t> params[] = {{784, 1000}, {785, 2000}, {528, 10}, {530, 20},
                                                   {817, 0},    {818, 0},    {529, 30}, {515, 40}};
    for (const auto& [id, value] : params) {
      if (missing.count(id) == 0) source.params.push_back(IntParam(id, value));
    }
    LoadParams();
    WriteCommands();
    OneImage(720, 16, 16);
    SetInt(289, 2);  // HT_ThreadNum
  }
};

// Page mode 1 sends its page-mode record before the page set-up of a later
// page whose settings changed; an unchanged page sends nothing. Tags as
// spool type 1 shows them.
TEST(Qcl3Stage, BannerPageRecords) {
  Qcl3Env env;
  env.SetInt(vorn_test::kPPageMode, 1);
  COutputStageQcl3 stage;
  ASSERT_EQ(env.Init(stage, 1), 0u);
  ASSERT_EQ(env.StartJob(stage), 0u);
  ASSERT_EQ(env.StartPage(stage), 0u) << stage.message();  // the first page: set-up and start
  ASSERT_EQ(env.EndPage(stage), 0u);
  stage.SetValueChanged(1);
  ASSERT_EQ(env.StartPage(stage), 0u);
  ASSERT_EQ(env.EndPage(stage), 0u);
  ASSERT_EQ(env.StartPage(stage), 0u);  // nothing changed: no records
  EXPECT_EQ(env.Received(), (std::vector<Sent>{{0, 100}, {2, 100}, {3, 210}, {4, 220}, {6, 220},
                                               {8, 220}, {3, 210}, {4, 220}, {6, 220}}));
  EXPECT_EQ(env.Int(817), 1000 - 20 - 30);
  EXPECT_EQ(env.Int(818), 2000 - 10 - 40);
  EXPECT_EQ(stage.page()->writer()->threadCount(), 2);
}

TEST(Qcl3Stage, MadeForSpoolType5) {
  std::unique_ptr<vorn::core::COutputStage> stage(vorn::core::CreateOutputStage(5, 0, nullptr));
  EXPECT_NE(dynamic_cast<COutputStageQcl3*>(stage.get()), nullptr);
}

// Missing parameters refuse the page start with their codes.
TEST(Qcl3Stage, PageStartNeedsItsParameters) {
  const struct {
    uint32_t missing;
    uint32_t code;
  } cases[] = {{784, VORN_ERR_INTERNAL}, {530, VORN_ERR_INTERNAL}, {817, VORN_ERR_INTERNAL},
               {785, VORN_ERR_INTERNAL}, {528, VORN_ERR_INTERNAL}, {818, VORN_ERR_INTERNAL}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.missing);
    Qcl3Env env({c.missing});
    COutputStageQcl3 stage;
    ASSERT_EQ(env.Init(stage, 5), 0u);
    ASSERT_EQ(env.StartJob(stage), 0u);
    EXPECT_EQ(env.StartPage(stage), c.code);
  }
}

}  // namespace

namespace {

// The page-command processor's halftone stage, by parameter 1610: which
// maker it asked, with which engine switches, and its result.
TEST(Qcl3Processor, HalftoneStageByLayerCount) {
  struct Case {
    const char* what;
    int32_t layers;  // -1: parameter absent
    bool readable;
    int32_t spoolType;
    const char* made;  // "" none
  };
  const Case cases[] = {
      {"1610 = 1", 1, true, 5, "stacked 0 1"},
      {"1610 = 3, spool type 2", 3, true, 2, "stacked 1 1"},
      {"1610 = 0", 0, true, 5, "plain"},
      {"1610 absent", -1, true, 5, "plain"},
      {"manager cannot be read", 1, false, 5, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Qcl3Env env;
    if (c.layers >= 0) {
      env.source.params.push_back(IntParam(1610, c.layers));
      env.LoadParams();
    }
    std::string made;
    vorn::core::StageMakers m;
    auto recorded = [] {
      vorn::core::StageMakers r = vorn_test::RecordingMakers(std::make_shared<vorn_test::StageScript>());
      return r.halftone();
    };
    m.halftone = [&]() -> std::unique_ptr<vorn::core::CHalftoneStage> {
      made = "plain";
      return recorded();
    };
    m.stacked = [&](bool rukOn, bool dvnOn) -> std::unique_ptr<vorn::core::CHalftoneStage> {
      made = std::string("stacked ") + (rukOn ? "1" : "0") + " " + (dvnOn ? "1" : "0");
      return recorded();
    };
    vorn::core::CJobCtrlQcl3 processor(m);
    processor.SetParamManager(c.readable ? &env.manager : nullptr);
    const uint32_t r = processor.Initialize(c.spoolType, env.host.Func(c.spoolType), &env.host);
    EXPECT_EQ(made, c.made);
    if (!c.readable) {
      EXPECT_EQ(r, VORN_ERR_MEMORY);
      EXPECT_EQ(processor.halftoneStage(), nullptr);
    }
  }
}

}  // namespace
