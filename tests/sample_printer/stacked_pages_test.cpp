// Jobs of several pages in the stacked mode, through the exports with the
// four real libraries of the sample printer, on both models and every spool
// type the mode takes: every page of a job prints, after a whole page, after
// a page cancelled in its first band and after a setting changed between
// the pages. A page of a job sends the same bytes as the page before it,
// less the page set-up record, which goes out on the job's first page and
// on the first page after a setting changed.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/sample_printer/host_records.h"
#include "tests/sample_printer/printer_job.h"
#include "tools/fixtures/temp_dir.h"
#include "vornkg.h"

namespace vorn_test::stacked_pages {
namespace {

using namespace vorn::sample_printer;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kPublicPrintMode = 102;
constexpr int32_t kDotCountParam = 1295;
constexpr int32_t kWidth = 64, kHeight = 16, kBandLines = 8, kDpi = 360;
constexpr uint32_t kSetUpTag = 210;
constexpr int32_t kPaperParams[2] = {784, 785};

uint32_t Get32(const Bytes& b, size_t at) {
  return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 |
         static_cast<uint32_t>(b[at + 2]) << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// The result of a job: every step's code, the bytes of each page, from the
// end of the call before its page start to the end of its page end, and the
// paper's width and height as the core holds them for the first page
// (parameters 784 and 785).
struct JobRun {
  std::vector<uint32_t> results;
  std::vector<Bytes> pages;
  int32_t paper[2] = {-1, -1};
};

// Jobs on a new instance of the stacked mode. Steps: J start the job, E
// end it, P start a page, B the page's two bands, b its first band, N end
// the page, T end it with terminate, V select the print mode again (a
// setting changed), 0 and 1 the dot counts off and on.
JobRun RunSteps(const std::string& ini, int32_t spool, int32_t mode, const std::string& steps) {
  JobRun run;
  HostRecords received;
  VORN_HANDLE h = 0;
  run.results.push_back(VORN_CreateInstance2(&h, ini.c_str(), spool, RecordingCallback(spool), &received));
  if (run.results.back() != VORN_OK) return run;
  run.results.push_back(VORN_SetValue(h, kPublicPrintMode, &mode, 1));

  const Chart chart = MakeChart(kWidth, kHeight);
  Bytes band(size_t{kWidth} * kHeight * 4, 0);
  for (size_t i = 0; i < size_t{kWidth} * kHeight; ++i) {
    for (size_t k = 0; k < 3; ++k) band[4 * i + k] = chart.rgb[3 * i + k];
  }
  int32_t channel = 50, inks = 100;
  IMAGE_INFO image{kDpi, kDpi, kWidth, kHeight, 1, 1, &channel, 4};
  CONV_INFO conv{0, 1, &inks, 0, 0, nullptr};
  BASE_INFO base{0, kWidth, kHeight, 0, nullptr, 0, nullptr};
  const auto band_out = [&](int32_t top) {
    AREA_INFO area{{0, top, kWidth, top + kBandLines}, {-1, -1, -1, -1}};
    BANDBMP_INFO bmp{band.data() + size_t{kWidth} * 4 * static_cast<size_t>(top), kWidth * 4, 0};
    return VORN_BandOut(h, 1, &area, 1, &bmp);
  };
  size_t mark = 0;
  for (char step : steps) {
    uint32_t r = VORN_ERR_PARAM;
    switch (step) {
      case 'J': r = VORN_StartJob(h); break;
      case 'E': r = VORN_EndJob(h); break;
      case 'P':
        mark = received.bytes.size();
        r = VORN_StartPage(h, &base, 1, &image, 1, &conv);
        if (run.pages.empty()) {
          for (int32_t i = 0; i < 2; ++i) {
            uint32_t n = 1;
            VORN_PrvGetValue(h, kPaperParams[i], &run.paper[i], &n);
          }
        }
        break;
      case 'B':
        r = band_out(0);
        if (r == VORN_OK) r = band_out(kBandLines);
        break;
      case 'b': r = band_out(0); break;
      case 'N':
      case 'T':
        r = VORN_EndPage(h, step == 'T' ? 1 : 0);
        run.pages.emplace_back(received.bytes.begin() + static_cast<std::ptrdiff_t>(mark), received.bytes.end());
        break;
      case 'V': r = VORN_SetValue(h, kPublicPrintMode, &mode, 1); break;
      case '0':
      case '1': {
        const int32_t on = step - '0';
        r = VORN_PrvSetValue(h, kDotCountParam, &on, 1);
        break;
      }
      default: ADD_FAILURE() << "no step " << step;
    }
    run.results.push_back(r);
  }
  run.results.push_back(VORN_DeleteInstance(h));
  return run;
}

// The length of the page set-up record that the page begins with: on the
// printer stream "ESC ( S" 8 0 and the paper's width and height (u32), then
// on spool type 5 "ESC ( L", the joined table image's byte count (u32) and
// the image; on spool type 1 that record is the block of the page set-up
// tag. 0 with a failure when the page does not begin with it.
size_t SetUpLength(const JobRun& run, int32_t spool) {
  const Bytes& page = run.pages[0];
  Bytes paper = {0x1B, 0x28, 'S', 8, 0};
  Put32(&paper, static_cast<uint32_t>(run.paper[0]));
  Put32(&paper, static_cast<uint32_t>(run.paper[1]));
  size_t at = 0;
  if (spool == 1) {
    if (page.size() < 8 || Get32(page, 0) != kSetUpTag) {
      ADD_FAILURE() << "the page does not begin with a page set-up block";
      return 0;
    }
    at = 8;
    if (Get32(page, 4) != paper.size()) ADD_FAILURE() << "page set-up block of " << Get32(page, 4) << " bytes";
  }
  if (page.size() < at + paper.size() || !std::equal(paper.begin(), paper.end(), page.begin() + at)) {
    ADD_FAILURE() << "the page does not begin with the paper's size";
    return 0;
  }
  at += paper.size();
  if (spool != 5) return at;
  const Bytes table = {0x1B, 0x28, 'L'};
  if (page.size() < at + 7 || !std::equal(table.begin(), table.end(), page.begin() + at)) {
    ADD_FAILURE() << "no table image after the paper's size";
    return 0;
  }
  const size_t image = Get32(page, at + 3);
  if (image == 0 || page.size() < at + 7 + image) {
    ADD_FAILURE() << "a table image of " << image << " bytes";
    return 0;
  }
  return at + 7 + image;
}

class StackedPages : public ::testing::Test {
 protected:
  StackedPages() { MakeLogFolders(dir_.path()); }

  vorn::fixtures::TempDir dir_;
  vorn::fixtures::EnvOverride diag_{"VORN_DIAG_ROOT", dir_.path()};
  vorn::fixtures::EnvOverride clock_{"SOURCE_DATE_EPOCH", "1736067600"};
};

TEST_F(StackedPages, EveryPageOfAJobPrints) {
  const PrintMode& stacked = PrintModes()[4];
  ASSERT_GE(stacked.layers, 1);
  for (const Model& model : Models()) {
    const PrinterFiles files = WritePrinter(dir_ / model.name, model, BuildTreeModules(VORN_LIB_DIR), 1);
    for (int32_t spool : kStackedSpoolTypes) {
      SCOPED_TRACE(testing::Message() << model.name << ", spool type " << spool);
      // Job 1, two whole pages: the first carries the page set-up record,
      // the second is its bytes without it. Job 2: after a page cancelled in
      // its first band the next page is a later page of the job; a setting
      // changed between two pages sends the page set-up again, with the
      // page's own joined table image on spool type 5. The stacked page
      // commands of cmyk4 count dots with the first-generation layer
      // engines: there job 2 also turns them off for a page and on again
      // for the next.
      const bool dots = spool == 5 && !model.own_page_command_tables;
      const std::string steps = std::string("JPBNPBNE") + "JPbTPBN" + (dots ? "0PBN1PBN" : "") + "VPBNE";
      const JobRun run = RunSteps(files.stacked_ini, spool, stacked.id, steps);
      EXPECT_EQ(run.results, std::vector<uint32_t>(steps.size() + 3, VORN_OK));
      ASSERT_EQ(run.pages.size(), dots ? 7u : 5u);
      const Bytes& first = run.pages[0];
      // Spool type 7 hands the host nothing; spool type 3 sends no records.
      const size_t set_up = spool == 7 || spool == 3 ? 0 : SetUpLength(run, spool);
      if (spool == 7) {
        EXPECT_TRUE(first.empty());
      } else {
        EXPECT_GT(first.size(), set_up) << "a page without raster";
      }
      const Bytes later(first.begin() + static_cast<std::ptrdiff_t>(set_up), first.end());
      // Counting the pages from 0: page 1 of job 1, and those of job 2 after
      // its cancelled first page (2), but its last.
      for (size_t i = 1; i + 1 < run.pages.size(); ++i) {
        if (i == 2) continue;
        EXPECT_TRUE(run.pages[i] == later) << "page " << i << " of " << run.pages[i].size() << " bytes, want "
                                           << later.size();
      }
      EXPECT_TRUE(run.pages.back() == first) << "the page after the change differs from the first";
    }
  }
}

}  // namespace
}  // namespace vorn_test::stacked_pages
