// Jobs that print no page, through the exports with the four real libraries
// of the sample printer: a print dialog cancelled before its first page, a
// host closed in the middle of a job. Each ends (or is refused with the
// call-order code), its instance is deleted, and the ink module's estimate
// of such a job is zero for every ink. With the stand-in ink module: pages
// whose set-up the module refuses, and a delete whose ink module fails to
// let its instance go.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/sample_printer/printer_job.h"
#include "tests/support/standin_control.h"
#include "tools/fixtures/temp_dir.h"
#include "vornkg.h"
#include "zuif.h"

namespace vorn_test {
namespace {

using namespace vorn::sample_printer;

constexpr uint32_t kPublicPrintMode = 102;
constexpr int32_t kSide = 128;  // a page of 128 x 128 pixels at 360 dpi

// The printer stream as it arrived.
uint32_t TakeBlock(void* user, const uint8_t* data, uint32_t size) {
  auto* stream = static_cast<std::vector<uint8_t>*>(user);
  if (data != nullptr) stream->insert(stream->end(), data, data + size);
  return 1;
}

uint32_t TakePlanes(void*, uint8_t**, int32_t, const uint32_t*, const VORN_RECT*, int32_t, int32_t, int32_t) {
  return 1;
}

// One instance driven a step at a time. Steps: J start job, E end job,
// P start page, W a band of white, K a band of black, N end the page,
// T end the page with terminate, R start repeat mode, r end repeat mode,
// D delete the instance.
class Host {
 public:
  Host(const std::string& ini, int32_t spool, int32_t mode) {
    const SPOOL_FUNC callback =
        spool == 2 || spool == 3 ? reinterpret_cast<SPOOL_FUNC>(reinterpret_cast<void (*)()>(&TakePlanes)) : &TakeBlock;
    created_ = VORN_CreateInstance2(&handle_, ini.c_str(), spool, callback, &received_);
    if (created_ == VORN_OK) created_ = VORN_SetValue(handle_, kPublicPrintMode, &mode, 1);
  }
  ~Host() {
    if (live_) VORN_DeleteInstance(handle_);
  }
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  uint32_t created() const { return created_; }
  const std::vector<uint8_t>& received() const { return received_; }

  uint32_t Step(char step) {
    int32_t channel = 50, inks = 100;
    IMAGE_INFO image{360, 360, kSide, kSide, 1, 1, &channel, 4};
    CONV_INFO conv{0, 1, &inks, 0, 0, nullptr};
    BASE_INFO base{0, kSide, kSide, 0, nullptr, 0, nullptr};
    switch (step) {
      case 'J': return VORN_StartJob(handle_);
      case 'E': return VORN_EndJob(handle_);
      case 'P': return VORN_StartPage(handle_, &base, 1, &image, 1, &conv);
      case 'W':
      case 'K': {
        // The whole page in one band, RGB and the attribute byte.
        std::vector<uint8_t> band(size_t{kSide} * kSide * 4, step == 'W' ? 255 : 0);
        for (size_t i = 3; i < band.size(); i += 4) band[i] = 0;
        AREA_INFO area{{0, 0, kSide, kSide}, {-1, -1, -1, -1}};
        BANDBMP_INFO bmp{band.data(), kSide * 4, 0};
        return VORN_BandOut(handle_, 1, &area, 1, &bmp);
      }
      case 'N': return VORN_EndPage(handle_, 0);
      case 'T': return VORN_EndPage(handle_, 1);
      case 'R': return VORN_StartRepeatMode(handle_);
      case 'r': return VORN_EndRepeatMode(handle_);
      case 'D':
        live_ = false;  // gone whatever the delete reports
        return VORN_DeleteInstance(handle_);
    }
    ADD_FAILURE() << "no step " << step;
    return VORN_ERR_PARAM;
  }

  // The estimate of the last job, one amount per ink of parameter 786.
  std::vector<int32_t> Amounts() const {
    std::vector<int32_t> amounts;
    for (const auto& [code, amount] : vorn::sample_host::ReadInkEstimate(handle_)) amounts.push_back(amount);
    return amounts;
  }

 private:
  VORN_HANDLE handle_ = 0;
  uint32_t created_ = VORN_ERR_INTERNAL;
  bool live_ = true;
  std::vector<uint8_t> received_;
};

class JobsWithoutPages : public ::testing::Test {
 protected:
  JobsWithoutPages() { MakeLogFolders(dir_.path()); }

  vorn::fixtures::TempDir dir_;
  vorn::fixtures::EnvOverride diag_{"VORN_DIAG_ROOT", dir_.path()};
  vorn::fixtures::EnvOverride clock_{"SOURCE_DATE_EPOCH", "1736067600"};
};

// Each sequence on both models, plain mode 2 (360 dpi, 2 bits) with the
// printer stream and the halftone callbacks, and the stacked mode: every
// step's result, the estimate after each job end (zeros unless the job
// printed black), and a deleted instance refused as a handle that is not
// live.
TEST_F(JobsWithoutPages, EndAndDeleteOnEveryModel) {
  constexpr uint32_t ok = VORN_OK, order = VORN_ERR_CALL_ORDER;
  const struct {
    const char* what;
    const char* steps;
    std::vector<uint32_t> results;
  } sequences[] = {
      {"an empty job ended and deleted", "JED", {ok, ok, ok}},
      {"deleted after the job start alone", "JD", {ok, ok}},
      {"a page ended with terminate before any band", "JPTED", {ok, ok, ok, ok, ok}},
      {"deleted after a page ended with terminate", "JPTD", {ok, ok, ok, ok}},
      {"a job of a blank page", "JPWNED", {ok, ok, ok, ok, ok, ok}},
      {"deleted inside a page before any band", "JPD", {ok, ok, ok}},
      {"deleted in repeat mode without a page", "JRD", {ok, ok, ok}},
      {"deleted inside a page of repeat mode", "JRPD", {ok, ok, ok, ok}},
      // Repeat mode cannot end without a page, nor the job inside it.
      {"repeat mode ended without a page", "JRrED", {ok, ok, order, order, ok}},
      {"two empty jobs", "JEJED", {ok, ok, ok, ok, ok}},
      {"a printed job, then an empty one", "JPKNEJED", {ok, ok, ok, ok, ok, ok, ok, ok}},
  };
  const PrintMode& stacked = PrintModes()[4];
  for (const Model& model : Models()) {
    const PrinterFiles files = WritePrinter(dir_ / model.name, model, BuildTreeModules(VORN_LIB_DIR), 1);
    const std::vector<int32_t> zeros(static_cast<size_t>(model.inks), 0);
    const struct {
      std::string ini;
      int32_t spool, mode;
    } setups[] = {{files.ini, 0, 2}, {files.ini, 3, 2}, {files.stacked_ini, 0, stacked.id}};
    for (const auto& setup : setups) {
      for (const auto& s : sequences) {
        SCOPED_TRACE(testing::Message() << model.name << ", " << setup.ini << ", spool type " << setup.spool
                                        << ": " << s.what);
        Host host(setup.ini, setup.spool, setup.mode);
        ASSERT_EQ(host.created(), VORN_OK);
        const std::string steps = s.steps;
        ASSERT_EQ(steps.size(), s.results.size());
        bool inked = false;  // black went out since the job start
        for (size_t i = 0; i < steps.size(); ++i) {
          EXPECT_EQ(host.Step(steps[i]), s.results[i]) << "step " << i << " (" << steps[i] << ")";
          if (steps[i] == 'J') inked = false;
          if (steps[i] == 'K') inked = true;
          if (steps[i] == 'E' && s.results[i] == VORN_OK) {
            if (inked) {
              EXPECT_NE(host.Amounts(), zeros) << "step " << i;
            } else {
              EXPECT_EQ(host.Amounts(), zeros) << "step " << i;
            }
          }
        }
        // The instance is gone.
        EXPECT_EQ(host.Step('D'), VORN_ERR_PARAM_NOT_SUPPORT);
      }
    }
  }
}

// A job after an empty one on the same instance prints and estimates as a
// job after a printed one: 128 x 128 black at 360 dpi in mode 2 is black
// alone, every cell a large dot of 10 pl (10^4 fl), 128 x 128 x 10^4 fl =
// 0.16384 microlitres, 16 in hundredths; and its stream is the same bytes.
TEST_F(JobsWithoutPages, JobAfterAnEmptyOnePrintsAsAfterAnyOther) {
  for (const Model& model : Models()) {
    SCOPED_TRACE(model.name);
    const PrinterFiles files = WritePrinter(dir_ / model.name, model, BuildTreeModules(VORN_LIB_DIR), 1);
    std::vector<int32_t> black(static_cast<size_t>(model.inks), 0);
    black[3] = 16;  // black is the fourth ink of both models
    // The bytes and the estimate of the second of two jobs on one instance.
    const auto second_job = [&](const std::string& first) {
      Host host(files.ini, 0, 2);
      EXPECT_EQ(host.created(), VORN_OK);
      for (char step : first) EXPECT_EQ(host.Step(step), VORN_OK) << step;
      const size_t before = host.received().size();
      EXPECT_GT(before, 0u);  // the printer's initialisation, the job's start and end commands
      for (char step : std::string("JPKNE")) EXPECT_EQ(host.Step(step), VORN_OK) << step;
      EXPECT_EQ(host.Amounts(), black);
      EXPECT_EQ(host.Step('D'), VORN_OK);
      return std::vector<uint8_t>(host.received().begin() + static_cast<long>(before), host.received().end());
    };
    const std::vector<uint8_t> after_printed = second_job("JPKNE");
    EXPECT_EQ(second_job("JE"), after_printed);
    EXPECT_EQ(second_job("JPKNEJE"), after_printed);
  }
}

// The sample printer's files with the stand-in ink module in place of the
// real one.
class WithStandinInkModule : public JobsWithoutPages {
 protected:
  PrinterFiles Printer(const Model& model) {
    Modules modules = BuildTreeModules(VORN_LIB_DIR);
    modules.ink = vorn::standin::StandinPath(vorn::standin::kZu);
    return WritePrinter(dir_ / model.name, model, modules, 1);
  }
  // The module's job calls since the last reset.
  std::vector<std::string> JobCalls() const {
    std::vector<std::string> out;
    for (const auto& c : zu_.Calls()) {
      if (c.function == "ZuStartJob" || c.function == "ZuEndJob") out.push_back(c.function);
    }
    return out;
  }

  vorn::standin::StandinControl zu_{vorn::standin::StandinPath(vorn::standin::kZu)};
};

// A page whose set-up the module refuses (ZuSetValue fails) before its ink
// order reached the module leaves a job that used no ink: its end keeps the
// zeros and leaves the module's job open for the next one. Refused after
// the ink order, the job is the module's to end. Either way the next job
// prints and estimates as one after a printed job.
TEST_F(WithStandinInkModule, PageSetUpRefusedByTheModule) {
  const Model& model = Models()[0];
  const PrinterFiles files = Printer(model);
  const std::vector<int32_t> zeros(static_cast<size_t>(model.inks), 0);
  // A printed job after a printed one: its bytes and estimate.
  const auto printed_job = [&](Host& host) {
    const size_t before = host.received().size();
    for (char step : std::string("JPKNE")) EXPECT_EQ(host.Step(step), VORN_OK) << step;
    return std::make_pair(std::vector<uint8_t>(host.received().begin() + static_cast<long>(before),
                                               host.received().end()),
                          host.Amounts());
  };
  std::pair<std::vector<uint8_t>, std::vector<int32_t>> reference;
  std::vector<uint32_t> settings;  // the ids of a printed job's ZuSetValue calls, in order
  {
    Host host(files.ini, 0, 2);
    ASSERT_EQ(host.created(), VORN_OK);
    zu_.Reset();
    printed_job(host);
    for (const auto& c : zu_.Calls("ZuSetValue")) settings.push_back(static_cast<uint32_t>(c.arg[0]));
    reference = printed_job(host);
    ASSERT_NE(reference.second, zeros);
  }
  const struct {
    const char* what;
    uint64_t nth;  // the page's ZuSetValue calls: print unit, ink order, resolution x, ...
    uint32_t id;
    std::vector<std::string> job_calls;  // of the refused job and the printed one after it
  } rows[] = {
      {"the ink order refused", 2, ZUIDS32_ZU_INK_ORDER, {"ZuStartJob", "ZuEndJob"}},
      {"the print resolution refused after the ink order", 3, ZUIDS32_ZU_PRINT_RESOLUTION_X,
       {"ZuStartJob", "ZuEndJob", "ZuStartJob", "ZuEndJob"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    Host host(files.ini, 0, 2);
    ASSERT_EQ(host.created(), VORN_OK);
    zu_.Reset();
    zu_.Fail("ZuSetValue", row.nth, 1, 1);
    EXPECT_EQ(host.Step('J'), VORN_OK);
    EXPECT_EQ(host.Step('P'), VORN_ERR_INTERNAL);
    EXPECT_EQ(host.Step('E'), VORN_OK);
    EXPECT_EQ(host.Amounts(), zeros);
    ASSERT_GE(settings.size(), row.nth);
    EXPECT_EQ(settings[row.nth - 1], row.id);
    const auto calls = zu_.Calls("ZuSetValue");
    ASSERT_EQ(calls.size(), row.nth);
    EXPECT_TRUE(calls.back().faulted);
    EXPECT_EQ(printed_job(host), reference);
    EXPECT_EQ(JobCalls(), row.job_calls);
  }
}

// A delete whose ink module fails to delete its instance (the output
// stage's terminate fails) still terminates every stage and frees the
// instance: it reports the failure, in its result and the error log, and a
// second delete finds no instance. With the plain page processor (output
// stage first), the stacked one and that of the page commands (spool type
// 5; halftone stage first), after a job and inside a page.
TEST_F(WithStandinInkModule, DeleteWhoseTerminateFailsFreesTheInstance) {
  const Model& model = Models()[0];
  const PrinterFiles files = Printer(model);
  const PrintMode& stacked = PrintModes()[4];
  const struct {
    std::string ini;
    int32_t spool, mode;
  } setups[] = {{files.ini, 0, 2}, {files.stacked_ini, 0, stacked.id}, {files.stacked_ini, 5, stacked.id}};
  for (const auto& setup : setups) {
    for (const char* steps : {"JE", "JP"}) {
      SCOPED_TRACE(testing::Message() << setup.ini << ", spool type " << setup.spool << ": " << steps);
      Host host(setup.ini, setup.spool, setup.mode);
      ASSERT_EQ(host.created(), VORN_OK);
      for (const char* s = steps; *s != '\0'; ++s) EXPECT_EQ(host.Step(*s), VORN_OK) << *s;
      zu_.Reset();
      zu_.Fail("ZuDeleteInstance", 1, 1, 1);
      EXPECT_EQ(host.Step('D'), VORN_ERR_INTERNAL);
      EXPECT_EQ(zu_.CallCount("ZuDeleteInstance"), 1u);
      EXPECT_EQ(zu_.LiveCount(), 0u);
      EXPECT_EQ(host.Step('D'), VORN_ERR_PARAM_NOT_SUPPORT);
    }
  }
  // The error log holds the failure.
  std::string log;
  for (const auto& e : std::filesystem::directory_iterator(dir_ / "vornlog")) {
    if (e.path().string().ends_with("ErrStrInfo.log")) log += vorn::fixtures::ReadFileText(e.path().string());
  }
  EXPECT_NE(log.find("Ink consumption calculation terminate error"), std::string::npos) << log;
}

}  // namespace
}  // namespace vorn_test
