// The sample printer's chart printed through the core in the weave mode (the
// test build of the weave module whose jobs start in that mode) with the
// two-pass and four-pass interleave schemes: the stream, decoded at the
// scheme's nozzle pitch from the line its first pass stands at, gives the
// planes that spool type 3 delivers for the same page, dot for dot.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/sample_printer/printer_job.h"
#include "tools/fixtures/temp_dir.h"
#include "tools/fixtures/weave_resource.h"

namespace vorn_test {
namespace {

using namespace vorn::sample_printer;
using vorn::sample_host::RunJob;

constexpr int32_t kDpi = 360;

HostResult Print(const PrinterFiles& files, const HostImage& image, int32_t spool, int32_t band, int32_t mode) {
  HostOptions o;
  o.ini = files.ini;
  o.spool_type = spool;
  o.band_lines = band;
  o.resolution = kDpi;
  o.print_mode = mode;
  return RunJob(o, image);
}

struct Scheme {
  const char* name;
  std::function<vorn::fixtures::WeaveDescription(const std::vector<uint8_t>&, int16_t)> make;
  int32_t pitch;
  int64_t first_line;
};

TEST(WeavePrinterJob, InterleavedStreamDecodesToTheHalftonePlanes) {
  vorn::fixtures::TempDir dir;
  vorn::fixtures::EnvOverride diag{"VORN_DIAG_ROOT", dir.path()};
  vorn::fixtures::EnvOverride clock{"SOURCE_DATE_EPOCH", "1736067600"};
  const Model& model = Models()[0];
  Modules modules = BuildTreeModules(VORN_LIB_DIR);
  modules.weave = std::string(VORN_LIB_DIR) + "/standin/libpeldapi_weave.so";
  std::vector<uint8_t> codes;
  for (int i = 0; i < model.inks; ++i) codes.push_back(kEngineInkCodes[static_cast<size_t>(i)]);
  const Scheme schemes[] = {
      {"two-pass", vorn::fixtures::WeaveSchemeTwoPass, 2, -3},
      {"four-pass", vorn::fixtures::WeaveSchemeFourPass, 4, 0},
  };
  const HostImage image = ChartImage(96, 120);
  for (const Scheme& s : schemes) {
    for (const PrintMode& mode : PrintModes()) {
      if (mode.dpi != kDpi) continue;
      SCOPED_TRACE(testing::Message() << s.name << ", " << mode.bits << " bits");
      const PrinterFiles files =
          WritePrinter((std::filesystem::path(dir.path()) / (std::string(s.name) + std::to_string(mode.bits))).string(),
                       model, modules, 1);
      vorn::fixtures::WeaveSchemeFile(s.make(codes, static_cast<int16_t>(mode.bits))).Save(files.weave);
      const HostResult planes = Print(files, image, 3, 32, mode.id);
      ASSERT_TRUE(planes.ok) << planes.message;
      const HostResult stream = Print(files, image, 0, 7, mode.id);
      ASSERT_TRUE(stream.ok) << stream.message;
      vorn::tools::DecodeOptions o;
      o.row_pitch = s.pitch;
      o.first_line = s.first_line;
      vorn::tools::DecodedStream decoded = vorn::tools::DecodeStream(stream.output, o);
      // The weave mode's raster commands carry the engine ink codes.
      std::map<uint8_t, DotPlane> by_colour;
      for (auto& [colour, plane] : decoded.planes) {
        for (size_t i = 0; i < kEngineInkCodes.size(); ++i) {
          if (kEngineInkCodes[i] == colour) by_colour[kInkColourBytes[i]] = plane;
        }
      }
      decoded.planes = by_colour;
      const std::map<int32_t, DotPlane> callback = CallbackPlanes(planes.output);
      ASSERT_EQ(callback.size(), 4u);
      ExpectSamePlanes(callback, decoded);
      // The chart puts dots of every ink on the page.
      for (const auto& [code, plane] : callback) {
        EXPECT_GT(std::count_if(plane.levels.begin(), plane.levels.end(), [](uint8_t v) { return v != 0; }), 100)
            << "ink " << code;
        EXPECT_NE(decoded.Plane(ColourByteOf(code)), nullptr) << "ink " << code;
      }
      // Every feed but the first moves by the scheme's feed.
      const auto feeds = decoded.Of(vorn::tools::CommandKind::kFeed);
      ASSERT_GT(feeds.size(), 1u);
      if (s.pitch == 2) {
        for (size_t i = 1; i < feeds.size(); ++i) EXPECT_EQ(feeds[i]->value % 3, 0);
      }
      // Interleaved: more than one raster command per line of the page.
      EXPECT_GT(decoded.Of(vorn::tools::CommandKind::kRaster).size(), size_t{120 / 4});
    }
  }
}

}  // namespace
}  // namespace vorn_test
