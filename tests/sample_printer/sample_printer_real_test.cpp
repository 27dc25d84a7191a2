// Whole jobs on the sample printer through the exports with the four real
// libraries: the halftone module with its engine, the weave module and the
// ink module. Pages stay small (at most 256 lines, at 360 dpi in the 360 dpi
// modes, so that a picture pixel is a printer dot); the benchmark prints the
// big page.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/sample_printer/printer_job.h"
#include "tools/fixtures/temp_dir.h"

namespace vorn_test {
namespace {

using namespace vorn::sample_printer;
using vorn::sample_host::RunJob;

constexpr int32_t kModeTwoBit = 2;  // 360 dpi, 2 bits
constexpr int32_t kModeOneBit = 3;  // 360 dpi, 1 bit
constexpr int32_t kDpi = 360;

class RealPrinterJob : public ::testing::Test {
 protected:
  RealPrinterJob() {
    MakeLogFolders(dir_.path());
  }

  PrinterFiles Printer(const Model& model, int32_t threads = 4) {
    return WritePrinter(dir_ / (model.name + "_t" + std::to_string(threads)), model,
                        BuildTreeModules(VORN_LIB_DIR), threads);
  }

  static HostResult Print(const PrinterFiles& files, const HostImage& image, int32_t spool, int32_t band,
                          int32_t mode) {
    HostOptions o;
    o.ini = files.ini;
    o.spool_type = spool;
    o.band_lines = band;
    o.resolution = kDpi;
    o.print_mode = mode;
    return RunJob(o, image);
  }

  // The planes of spool type 3 by core ink code.
  static std::map<int32_t, DotPlane> Planes(const PrinterFiles& files, const HostImage& image, int32_t mode) {
    const HostResult r = Print(files, image, 3, 64, mode);
    EXPECT_TRUE(r.ok) << r.message;
    return CallbackPlanes(r.output);
  }

  vorn::fixtures::TempDir dir_;
  vorn::fixtures::EnvOverride diag_{"VORN_DIAG_ROOT", dir_.path()};
  vorn::fixtures::EnvOverride clock_{"SOURCE_DATE_EPOCH", "1736067600"};
};

// Dots (level > 0) of a plane in [x0, x1) x [y0, y1).
int64_t Dots(const DotPlane& p, int32_t x0, int32_t x1, int32_t y0, int32_t y1) {
  int64_t n = 0;
  for (int32_t y = y0; y < y1; ++y) {
    for (int32_t x = x0; x < x1; ++x) n += p.At(x, y) != 0 ? 1 : 0;
  }
  return n;
}

// Spool type 3 against the decoded stream of spool type 0 for both bit
// depths, every band height and thread count; the same page twice gives the
// same stream.
TEST_F(RealPrinterJob, StreamDecodesToTheHalftonePlanes) {
  const HostImage image = ChartImage(192, 256);
  for (int32_t threads : {1, 4, 8}) {
    const PrinterFiles files = Printer(Models()[0], threads);
    for (int32_t mode : {kModeTwoBit, kModeOneBit}) {
      for (int32_t band : {1, 7, 64, 256}) {
        SCOPED_TRACE(testing::Message() << threads << " threads, mode " << mode << ", band " << band);
        const HostResult planes = Print(files, image, 3, band, mode);
        ASSERT_TRUE(planes.ok) << planes.message;
        const HostResult stream = Print(files, image, 0, band, mode);
        ASSERT_TRUE(stream.ok) << stream.message;
        const std::map<int32_t, DotPlane> callback = CallbackPlanes(planes.output);
        ASSERT_EQ(callback.size(), 4u);
        ExpectSamePlanes(callback, vorn::tools::DecodeStream(stream.output));
        if (band == 64) {
          EXPECT_EQ(Print(files, image, 0, band, mode).output, stream.output);
        }
      }
    }
  }
}

// White paper prints nothing; black prints black ink alone; each primary of
// the printer prints its own ink alone, at full strength. With six inks a
// full cyan (amount 255) also gives light cyan min(255, 2 x 255) = 255 and
// dark cyan (255 - 96) x 255 / (255 - 96) = 255, so cyan and light cyan
// both cover the page; magenta likewise; yellow and black have no light ink.
TEST_F(RealPrinterJob, FlatColoursPrintTheirInksOnly) {
  for (const Model& model : Models()) {
    const PrinterFiles files = Printer(model);
    const struct {
      uint8_t r, g, b;
      std::vector<int32_t> inks;  // core codes that get dots
    } cases[] = {
        {255, 255, 255, {}},
        {0, 0, 0, {204}},
        {0, 255, 255, model.inks == 6 ? std::vector<int32_t>{201, 205} : std::vector<int32_t>{201}},
        {255, 0, 255, model.inks == 6 ? std::vector<int32_t>{202, 206} : std::vector<int32_t>{202}},
        {255, 255, 0, {203}},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << model.name << " " << int{c.r} << " " << int{c.g} << " " << int{c.b});
      const std::map<int32_t, DotPlane> planes = Planes(files, FlatImage(64, 32, c.r, c.g, c.b), kModeTwoBit);
      ASSERT_EQ(planes.size(), static_cast<size_t>(model.inks));
      for (const auto& [code, plane] : planes) {
        const bool wanted = std::find(c.inks.begin(), c.inks.end(), code) != c.inks.end();
        const int64_t dots = Dots(plane, 0, 64, 0, 32);
        if (wanted) {
          EXPECT_EQ(dots, 64 * 32) << "ink " << code << " at full strength covers the page";
        } else {
          EXPECT_EQ(dots, 0) << "ink " << code;
        }
      }
    }
  }
}

// Along the chart's grey ramp every ink's dots, summed over 64-column
// bands, never fall as the ramp darkens; the flat grey patches cover what
// the tool's tone curves and level tables give, within 3 %.
TEST_F(RealPrinterJob, GreyRampAndPatchesFollowTheColourModel) {
  constexpr int32_t kW = 640, kH = 256;
  const HostImage image = ChartImage(kW, kH);
  for (const auto& [mode, bits] : {std::pair{kModeTwoBit, 2}, std::pair{kModeOneBit, 1}}) {
    SCOPED_TRACE(testing::Message() << "mode " << mode);
    const PrinterFiles files = Printer(Models()[0]);
    const std::map<int32_t, DotPlane> planes = Planes(files, image, mode);
    ASSERT_EQ(planes.size(), 4u);
    const ChartBand ramp = GreyRampRows(kH);
    for (const auto& [code, plane] : planes) {
      int64_t previous = 0;
      for (int32_t x = 0; x < kW; x += 64) {
        const int64_t dots = Dots(plane, x, x + 64, ramp.first, ramp.end);
        EXPECT_GE(dots, previous) << "ink " << code << ", columns from " << x;
        previous = dots;
      }
    }
    const ChartBand rows = GreyPatchRows(kH);
    for (int i = 0; i < kGreyPatches; ++i) {
      const ChartBand cols = GreyPatchColumns(kW, i);
      const uint8_t v = GreyPatchLevel(i);
      const auto amounts = Separate(4, v, v, v);
      // A margin of 2 dots inside the patch keeps its neighbours out.
      const int32_t x0 = cols.first + 2, x1 = cols.end - 2, y0 = rows.first + 2, y1 = rows.end - 2;
      const double cells = static_cast<double>(x1 - x0) * (y1 - y0);
      for (int k = 0; k < 4; ++k) {
        const double want = Coverage(bits, amounts[static_cast<size_t>(k)]);
        const double got = Dots(planes.at(kCoreInkCodes[static_cast<size_t>(k)]), x0, x1, y0, y1) / cells;
        EXPECT_NEAR(got, want, 0.03) << "patch " << i << " (grey " << int{v} << "), ink " << kCoreInkCodes[k];
      }
    }
  }
}

// The ink module's estimate of a page half covered is about half that of
// the page fully covered.
TEST_F(RealPrinterJob, InkEstimateOfHalfAPage) {
  const PrinterFiles files = Printer(Models()[0]);
  const HostImage full = FlatImage(128, 128, 0, 0, 0);
  HostImage half = full;
  std::fill(half.pixels.begin(), half.pixels.begin() + static_cast<long>(half.pixels.size() / 2), 255);
  const HostResult a = Print(files, full, 0, 64, kModeTwoBit);
  const HostResult b = Print(files, half, 0, 64, kModeTwoBit);
  ASSERT_TRUE(a.ok) << a.message;
  ASSERT_TRUE(b.ok) << b.message;
  ASSERT_EQ(a.ink_estimate.size(), 4u);
  ASSERT_EQ(b.ink_estimate.size(), 4u);
  const int32_t black_full = a.ink_estimate[3].second, black_half = b.ink_estimate[3].second;
  EXPECT_GT(black_full, 0);
  EXPECT_NEAR(black_half, black_full / 2.0, black_full * 0.05 + 1);
}

// A halftone resource cut short is refused through the exports with the
// halftone stage's code and the item that no longer fits, without a crash.
TEST_F(RealPrinterJob, DamagedHalftoneResourceIsRefused) {
  const PrinterFiles files = Printer(Models()[0]);
  std::filesystem::resize_file(files.halftone, std::filesystem::file_size(files.halftone) / 2);
  const HostResult r = Print(files, FlatImage(32, 16, 128, 128, 128), 0, 16, kModeTwoBit);
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.message.find("failed with 0x07000000: Halftone resource file or path wrong [" + files.halftone +
                           "]: item 0x40000015"),
            std::string::npos)
      << r.message;
  EXPECT_NE(r.message.find("does not fit its block"), std::string::npos) << r.message;
}

}  // namespace
}  // namespace vorn_test
