// The weave module's trace file in a whole job on the sample printer with
// the four real libraries: the core hands its logger record to the weave
// instance, which names its file after the run and writes it only while the
// settings file asks for the internal API trace.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/sample_printer/printer_job.h"
#include "tests/support/host_picture.h"
#include "tools/fixtures/temp_dir.h"

namespace vorn_test {
namespace {

using namespace vorn::sample_printer;
using vorn::sample_host::RunJob;

class PrinterTrace : public ::testing::Test {
 protected:
  PrinterTrace() {
    MakeLogFolders(dir_.path());
  }

  HostResult Print() {
    const PrinterFiles files = WritePrinter(dir_ / "printer", Models()[0], BuildTreeModules(VORN_LIB_DIR), 1);
    HostOptions o;
    o.ini = files.ini;
    o.spool_type = 0;
    o.band_lines = 16;
    o.resolution = 360;
    o.print_mode = 2;
    return RunJob(o, RgbPicture(64, 40, [](int x, int y) {
      return std::array<uint8_t, 3>{static_cast<uint8_t>(4 * x), static_cast<uint8_t>(6 * y), 128};
    }));
  }

  // The weave trace files of the run in the log folder.
  std::vector<std::string> TraceFiles() const {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(dir_ / "vornlog")) {
      if (entry.path().filename().string().find("API_TX") != std::string::npos) found.push_back(entry.path());
    }
    return found;
  }

  static size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
  }

  vorn::fixtures::TempDir dir_;
  vorn::fixtures::EnvOverride diag_{"VORN_DIAG_ROOT", dir_.path()};
  vorn::fixtures::EnvOverride clock_{"SOURCE_DATE_EPOCH", "1736067600"};
};

TEST_F(PrinterTrace, InternalApiSettingGivesTheWeaveTraceOfTheJob) {
  ASSERT_TRUE(vorn::fixtures::WriteFileText(dir_ / "vornlog/vornlog.ini", "InternalAPI=1\n"));
  const HostResult r = Print();
  ASSERT_TRUE(r.ok) << r.message;
  const std::vector<std::string> files = TraceFiles();
  ASSERT_EQ(files.size(), 1u);
  // Named after the run, in the run's log folder.
  const std::string name = std::filesystem::path(files[0]).filename();
  EXPECT_EQ(name.substr(0, 5), "KDX7_");
  EXPECT_EQ(name.substr(name.size() - 12), "_API_TX1.log");
  const std::vector<uint8_t> bytes = vorn::fixtures::ReadFileBytes(files[0]);
  const std::string trace(bytes.begin(), bytes.end());
  EXPECT_EQ(trace.rfind("[TXIF_Initialize]\n\t initParam\n", 0), 0u);
  EXPECT_NE(trace.find("\t[TX_StartJob]\n"), std::string::npos);
  // Every draw call stands under the export that made it.
  const size_t draws = Count(trace, "[TX_DrawData]\n");
  EXPECT_GT(draws, 0u);
  EXPECT_EQ(Count(trace, "\n\t[TX_DrawData]\n"), draws);
  EXPECT_GT(Count(trace, "\n[TXIF_DoTravex]\n"), 0u);
  const std::string end = "[TXIF_Terminate]\n\t[TX_EndJob]\n\t\t return\n\n\t return_code = 0\n\n";
  ASSERT_GE(trace.size(), end.size());
  EXPECT_EQ(trace.substr(trace.size() - end.size()), end);
}

TEST_F(PrinterTrace, WithoutTheSettingNoWeaveTraceIsWritten) {
  const HostResult r = Print();
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_TRUE(TraceFiles().empty());
}

}  // namespace
}  // namespace vorn_test
