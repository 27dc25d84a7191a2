// Whole jobs on the sample printer through the core's exports in the weave
// mode (the test build of the weave module whose jobs start in that mode),
// with weave tables whose patterns print rows that no chip of the head has:
// the job is refused at its first page with the weave module's error line,
// where it used to print a page that lost those rows.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/sample_printer/printer_job.h"
#include "tools/fixtures/temp_dir.h"
#include "tools/fixtures/weave_resource.h"
#include "tools/stream_decoder/stream_decoder.h"

namespace vorn_test {
namespace {

using namespace vorn::sample_printer;
using vorn::sample_host::RunJob;

TEST(WeavePrinterJob, RowsNoChipHasRefuseTheJobWithTheWeaveModulesMessage) {
  vorn::fixtures::TempDir dir;
  vorn::fixtures::EnvOverride diag{"VORN_DIAG_ROOT", dir.path()};
  MakeLogFolders(dir.path());
  const Model& model = Models()[0];
  Modules modules = BuildTreeModules(VORN_LIB_DIR);
  modules.weave = std::string(VORN_LIB_DIR) + "/standin/libpeldapi_weave.so";
  std::vector<uint8_t> codes;
  for (int i = 0; i < model.inks; ++i) codes.push_back(kEngineInkCodes[static_cast<size_t>(i)]);
  const PrintMode* mode = nullptr;
  for (const PrintMode& m : PrintModes()) {
    if (m.dpi == 360 && mode == nullptr) mode = &m;
  }
  ASSERT_NE(mode, nullptr);
  const auto bits = static_cast<int16_t>(mode->bits);
  const struct {
    const char* name;
    vorn::fixtures::WeaveDescription tables;
    const char* message;  // part of the host's failure text; NULL: the job prints
  } cases[] = {
      {"no nozzles", vorn::fixtures::WeaveSchemeHead(codes, bits, {0}, 15, false),
       "(layer 0x00200000, detail 0x000007DA): TX : Resource Module Error(2010): weave mode 0, pattern 0 (code 1) "
       "prints nozzle rows 0 to 14, but chip 0 has 0 nozzles"},
      {"10 of 15 rows", vorn::fixtures::WeaveSchemeHead(codes, bits, {10}, 15, false),
       "(layer 0x00200000, detail 0x000007DA): TX : Resource Module Error(2010): weave mode 0, pattern 0 (code 1) "
       "prints nozzle rows 0 to 14, but chip 0 has 10 nozzles"},
      {"2 chips, no overlap operation", vorn::fixtures::WeaveSchemeHead(codes, bits, {8, 8}, 16, false),
       "(layer 0x00200000, detail 0x000007DA): TX : Resource Module Error(2010): weave mode 0 has no "
       "overlap-operation pattern (15 to 19) for chip 1: chip 0 would print no row"},
      {"15 of 15 rows", vorn::fixtures::WeaveSchemeHead(codes, bits, {15}, 15, false), nullptr},
  };
  const HostImage image = ChartImage(48, 40);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const PrinterFiles files =
        WritePrinter((std::filesystem::path(dir.path()) / c.name).string(), model, modules, 1);
    vorn::fixtures::WeaveSchemeFile(c.tables).Save(files.weave);
    HostOptions o;
    o.ini = files.ini;
    o.spool_type = 0;
    o.band_lines = 16;
    o.resolution = 360;
    o.print_mode = mode->id;
    const HostResult r = RunJob(o, image);
    const vorn::tools::DecodedStream decoded = vorn::tools::DecodeStream(r.output, {});
    ASSERT_TRUE(decoded.ok) << decoded.error;
    const size_t rasters = decoded.Of(vorn::tools::CommandKind::kRaster).size();
    if (c.message == nullptr) {
      EXPECT_TRUE(r.ok) << r.message;
      EXPECT_GT(rasters, 0u);
      continue;
    }
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.message.find(c.message), std::string::npos) << r.message;
    // Only the job's set-up commands went out, no row of the page.
    EXPECT_EQ(rasters, 0u);
  }
}

}  // namespace
}  // namespace vorn_test
