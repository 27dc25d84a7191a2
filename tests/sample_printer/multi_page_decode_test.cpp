// Jobs of several pages through the exports with the four real libraries of
// the sample printer, written as the sample host writes its output file,
// and decoded by the decoder's program: each page of the job decodes on its
// own to the files of the same page printed as a job of one page.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/sample_printer/host_records.h"
#include "tests/sample_printer/printer_job.h"
#include "tools/fixtures/temp_dir.h"
#include "vornkg.h"

namespace vorn_test::multi_page {
namespace {

using namespace vorn::sample_printer;
using vorn_test::MakeLogFolders;
using Bytes = std::vector<uint8_t>;

// A job of `pages` pages of the chart, each in bands of 32 lines, as RGB
// and the attribute byte.
Bytes PrintJob(const std::string& ini, int32_t spool, const PrintMode& mode, const Chart& chart, int pages) {
  HostRecords received;
  VORN_HANDLE handle = 0;
  EXPECT_EQ(VORN_CreateInstance2(&handle, ini.c_str(), spool, RecordingCallback(spool), &received), VORN_OK);
  int32_t id = mode.id, channel = 50, inks = 100;
  EXPECT_EQ(VORN_SetValue(handle, 102, &id, 1), VORN_OK);
  IMAGE_INFO image{mode.dpi, mode.dpi, chart.width, chart.height, 1, 1, &channel, 4};
  CONV_INFO conv{0, 1, &inks, 0, 0, nullptr};
  const int32_t paper_x = chart.width * 360 / mode.dpi, paper_y = chart.height * 360 / mode.dpi;
  BASE_INFO base{0, paper_x, paper_y, 0, nullptr, 0, nullptr};
  EXPECT_EQ(VORN_StartJob(handle), VORN_OK);
  for (int page = 0; page < pages; ++page) {
    EXPECT_EQ(VORN_StartPage(handle, &base, 1, &image, 1, &conv), VORN_OK);
    for (int32_t top = 0; top < chart.height; top += 32) {
      const int32_t bottom = std::min(chart.height, top + 32);
      Bytes band;
      for (int32_t y = top; y < bottom; ++y) {
        for (int32_t x = 0; x < chart.width; ++x) {
          const size_t at = (static_cast<size_t>(y) * static_cast<size_t>(chart.width) + static_cast<size_t>(x)) * 3;
          band.insert(band.end(), {chart.rgb[at], chart.rgb[at + 1], chart.rgb[at + 2], 0});
        }
      }
      AREA_INFO area{{0, top, chart.width, bottom}, {-1, -1, -1, -1}};
      BANDBMP_INFO bmp{band.data(), chart.width * 4, 0};
      EXPECT_EQ(VORN_BandOut(handle, 1, &area, 1, &bmp), VORN_OK);
    }
    EXPECT_EQ(VORN_EndPage(handle, 0), VORN_OK);
  }
  EXPECT_EQ(VORN_EndJob(handle), VORN_OK);
  EXPECT_EQ(VORN_DeleteInstance(handle), VORN_OK);
  return received.bytes;
}

class MultiPageDecode : public ::testing::Test {
 protected:
  MultiPageDecode() { MakeLogFolders(dir_.path()); }

  struct Run {
    int exit;
    std::string out, err;
  };
  // The decoder's program in the test's folder.
  Run Decode(const std::string& arguments) {
    const std::string out = dir_ / "stdout.txt", err = dir_ / "stderr.txt";
    const int status = std::system(("cd " + dir_.path() + " && " + std::string(VORN_BIN_DIR) +
                                    "/vorn_stream_decode " + arguments + " >" + out + " 2>" + err)
                                       .c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, vorn::fixtures::ReadFileText(out),
            vorn::fixtures::ReadFileText(err)};
  }
  // The names in the test's folder that start with `start`.
  std::set<std::string> Named(const std::string& start) const {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_.path())) {
      const std::string name = e.path().filename().string();
      if (name.rfind(start, 0) == 0) names.insert(name);
    }
    return names;
  }

  vorn::fixtures::TempDir dir_;
  vorn::fixtures::EnvOverride diag_{"VORN_DIAG_ROOT", dir_.path()};
  vorn::fixtures::EnvOverride clock_{"SOURCE_DATE_EPOCH", "1736067600"};
};

// Three pages of the chart, 128 x 64 at 360 dpi in the 2-bit mode (and at
// 720 dpi in the stacked mode, its layers apart), decode to three pages,
// each file of each page the same bytes as the file of the page printed
// alone; the job of one page keeps the names of a stream without pages (the
// records after its eject end the job, they start no page). Its planes are
// the page's 64 lines high, not those of pages painted over each other.
TEST_F(MultiPageDecode, EachPageDecodesAsTheSamePageAlone) {
  const Model& model = Models()[0];
  const PrinterFiles printer = WritePrinter(dir_ / model.name, model, BuildTreeModules(VORN_LIB_DIR), 1);
  const Chart chart = MakeChart(128, 64);
  const std::set<std::string> planes = {"-00.pgm", "-01.pgm", "-02.pgm", "-04.pgm"};
  std::set<std::string> layers;
  for (const std::string colour : {"-00", "-01", "-02", "-04"}) layers.insert({colour + "-L0.pgm", colour + "-L1.pgm"});
  const struct {
    int32_t spool;
    bool stacked;  // the stacked mode, 720 dpi in two layers
    std::string options;
    std::set<std::string> files;  // of the page: its names after the prefix
    std::string first;            // the start of its first file
  } cases[] = {
      {0, false, "--preview a.png", planes, "P5\n128 64\n"},
      {5, false, "", {"-page.ppm"}, "P6\n128 64\n"},
      {3, false, "", {"-ink201.pgm", "-ink202.pgm", "-ink203.pgm", "-ink204.pgm"}, "P5\n128 64\n"},
      {6, false, "", planes, "P5\n128 64\n"},
      {0, true, "--layers 2", layers, "P5\n128 64\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "spool type " << c.spool << (c.stacked ? ", stacked" : ""));
    for (const std::string& old : Named("")) {
      if (old != model.name && old != "vornlog" && old != "korrin_log") std::filesystem::remove_all(dir_ / old);
    }
    for (const int pages : {1, 3}) {
      const Bytes job = c.stacked ? PrintJob(printer.stacked_ini, c.spool, PrintModes()[4], chart, pages)
                                  : PrintJob(printer.ini, c.spool, PrintModes()[2], chart, pages);
      ASSERT_TRUE(vorn::fixtures::WriteFileBytes(dir_ / (pages == 1 ? "one.prn" : "three.prn"), job));
    }
    const std::string spool = "--spool-type " + std::to_string(c.spool) + " ";
    const Run one = Decode(spool + c.options + " one.prn a");
    ASSERT_EQ(one.exit, 0) << one.err;
    EXPECT_EQ(one.out.find("pages:"), std::string::npos) << one.out;
    std::string options = c.options;
    const bool preview = options.find("a.png") != std::string::npos;
    if (preview) options.replace(options.find("a.png"), 5, "b.png");
    const Run three = Decode(spool + options + " three.prn b");
    ASSERT_EQ(three.exit, 0) << three.err;
    EXPECT_NE(three.out.find("\npages: 3\npage 1:\n"), std::string::npos) << three.out;

    std::set<std::string> alone, paged;
    for (const std::string& f : c.files) {
      alone.insert("a" + f);
      for (const char* page : {"-p1", "-p2", "-p3"}) paged.insert("b" + std::string(page) + f);
    }
    if (preview) {
      alone.insert("a.png");
      paged.insert({"b-p1.png", "b-p2.png", "b-p3.png"});
    }
    ASSERT_EQ(Named("a"), alone);
    ASSERT_EQ(Named("b"), paged);
    const Bytes first = vorn::fixtures::ReadFileBytes(dir_ / ("a" + *c.files.begin()));
    EXPECT_EQ(std::string(first.begin(), first.begin() + static_cast<long>(c.first.size())), c.first);
    for (const char* page : {"-p1", "-p2", "-p3"}) {
      for (const std::string& f : c.files) {
        EXPECT_TRUE(vorn::fixtures::ReadFileBytes(dir_ / ("b" + std::string(page) + f)) ==
                    vorn::fixtures::ReadFileBytes(dir_ / ("a" + f)))
            << "b" << page << f;
      }
      if (preview) {
        EXPECT_TRUE(vorn::fixtures::ReadFileBytes(dir_ / ("b" + std::string(page) + ".png")) ==
                    vorn::fixtures::ReadFileBytes(dir_ / "a.png"))
            << page;
      }
    }
  }
}

}  // namespace
}  // namespace vorn_test::multi_page
