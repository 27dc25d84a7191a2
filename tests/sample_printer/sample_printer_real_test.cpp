// Whole jobs on the sample printer through the exports with the four real
// libraries: the halftone module with its engine, the weave module and the
// ink module. Pages stay small (at most 256 lines, at 360 dpi in the 360 dpi
// modes, so that a picture pixel is a printer dot); the benchmark prints the
// big page.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/sample_printer/printer_job.h"
#include "tests/support/test_png.h"
#include "tools/fixtures/temp_dir.h"
#include "tools/stream_decoder/line_records.h"
#include "tools/stream_decoder/page_commands.h"
#include "tools/stream_decoder/stream_kinds.h"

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

  static HostOptions Options(const PrinterFiles& files, int32_t spool, int32_t band, int32_t mode) {
    HostOptions o;
    o.ini = files.ini;
    o.spool_type = spool;
    o.band_lines = band;
    o.resolution = kDpi;
    o.print_mode = mode;
    return o;
  }

  static HostResult Print(const PrinterFiles& files, const HostImage& image, int32_t spool, int32_t band,
                          int32_t mode) {
    return RunJob(Options(files, spool, band, mode), image);
  }

  // The stacked mode at its resolution.
  static HostResult PrintStacked(const PrinterFiles& files, const HostImage& image, int32_t spool, int32_t band) {
    const PrintMode& stacked = PrintModes()[4];
    HostOptions o;
    o.ini = files.stacked_ini;
    o.spool_type = spool;
    o.band_lines = band;
    o.resolution = stacked.dpi;
    o.print_mode = stacked.id;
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

// The printer stream of a page is the same bytes on 1, 2 and 8 halftone
// threads, for bands whose lines leave odd remainders in the work items and
// in the pieces the weave takes while a band is still halftoned; so is the
// ink estimate, whose dots the halftone threads count item by item when
// the band goes out in pieces (and the weave beside the count on one).
TEST_F(RealPrinterJob, StreamIsTheSameOnEveryThreadCount) {
  // Bands of 45 lines and a last one of 31.
  const HostImage image = ChartImage(192, 301);
  const HostResult one = Print(Printer(Models()[0], 1), image, 0, 45, kModeTwoBit);
  ASSERT_TRUE(one.ok) << one.message;
  ASSERT_FALSE(one.output.empty());
  ASSERT_EQ(one.ink_estimate.size(), 4u);
  for (int32_t threads : {2, 8}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    const HostResult stream = Print(Printer(Models()[0], threads), image, 0, 45, kModeTwoBit);
    ASSERT_TRUE(stream.ok) << stream.message;
    EXPECT_TRUE(stream.output == one.output);
    EXPECT_EQ(stream.ink_estimate, one.ink_estimate);
  }
}

// Spool type 6: the line records of every output line and ink of the
// print mode's ink list, each line header carrying the ink's colour byte,
// decode dot for dot to the planes of spool type 3; both bit depths (513
// records for 1 bit, 1025 and 1026 for 2 bits), four and six inks.
TEST_F(RealPrinterJob, LineRecordsDecodeToTheHalftonePlanes) {
  const HostImage image = ChartImage(64, 64);
  for (const auto& [model, mode] : {std::pair{Models()[0], kModeOneBit}, std::pair{Models()[1], kModeTwoBit}}) {
    SCOPED_TRACE(testing::Message() << model.name << " mode " << mode);
    const PrinterFiles files = Printer(model);
    const std::map<int32_t, DotPlane> want = Planes(files, image, mode);
    const HostResult six = Print(files, image, 6, 24, mode);
    ASSERT_TRUE(six.ok) << six.message;
    const vorn::tools::DecodedLineRecords got =
        vorn::tools::DecodeLineRecords(six.output.data(), six.output.size(), model.inks);
    ASSERT_TRUE(got.ok) << got.error << " at " << got.error_offset;
    EXPECT_EQ(got.lines, image.height);
    EXPECT_GT(got.commands, 0u);  // the job's and the page's command records
    ASSERT_EQ(got.planes.size(), static_cast<size_t>(model.inks));
    ASSERT_EQ(want.size(), static_cast<size_t>(model.inks));
    for (int k = 0; k < model.inks; ++k) {
      SCOPED_TRACE(testing::Message() << "ink " << kCoreInkCodes[static_cast<size_t>(k)]);
      EXPECT_EQ(got.header_values[static_cast<size_t>(k)], kInkColourBytes[static_cast<size_t>(k)]);
      const DotPlane& plane = want.at(kCoreInkCodes[static_cast<size_t>(k)]);
      const DotPlane& lines = got.planes[static_cast<size_t>(k)];
      EXPECT_EQ(lines.bits, mode == kModeOneBit ? 1 : 2);
      int64_t differ = 0;
      for (int32_t y = 0; y < image.height; ++y) {
        for (int32_t x = 0; x < std::max(lines.width, plane.width); ++x) differ += lines.At(x, y) != plane.At(x, y);
      }
      EXPECT_EQ(differ, 0);
    }
  }
}

// Every file the host writes decodes, its kind told from the stream: the
// dot planes of the printer stream (spool type 0), of its tagged blocks (1)
// and of the line records (6, each ink named by its headers' colour byte)
// are the halftone planes of spool type 3; the ink amounts (2) are planes
// of 8 bits at the picture's size; the page commands (5) carry the picture
// itself.
TEST_F(RealPrinterJob, EveryHostFileDecodes) {
  using vorn::tools::StreamKind;
  const HostImage image = ChartImage(64, 48);
  for (const auto& model_mode : {std::pair{Models()[0], kModeTwoBit}, std::pair{Models()[1], kModeOneBit}}) {
    const Model& model = model_mode.first;
    const int32_t mode = model_mode.second;
    SCOPED_TRACE(testing::Message() << model.name << " mode " << mode);
    const PrinterFiles files = Printer(model);
    const std::map<int32_t, DotPlane> want = Planes(files, image, mode);
    ASSERT_EQ(want.size(), static_cast<size_t>(model.inks));
    const auto decode = [&](int32_t spool, StreamKind kind) {
      const HostResult r = Print(files, image, spool, 16, mode);
      EXPECT_TRUE(r.ok) << r.message;
      vorn::tools::HostOutput out = vorn::tools::DecodeHostOutput(r.output, std::nullopt);
      EXPECT_TRUE(out.ok) << out.error << " at " << out.error_offset;
      EXPECT_EQ(out.kind, kind);
      return out;
    };
    for (const auto& [spool, kind] : {std::pair{0, StreamKind::kPrinter}, std::pair{1, StreamKind::kTagged},
                                      std::pair{6, StreamKind::kLineRecords}}) {
      SCOPED_TRACE(testing::Message() << "spool type " << spool);
      ExpectSamePlanes(want, decode(spool, kind).stream);
    }
    const vorn::tools::HostOutput amounts = decode(2, StreamKind::kCallbacks);
    ASSERT_EQ(amounts.callbacks.planes.size(), static_cast<size_t>(model.inks));
    for (const auto& [key, plane] : amounts.callbacks.planes) {
      EXPECT_EQ(plane.bits, 8);
      EXPECT_EQ(plane.width, image.width);
      EXPECT_EQ(plane.height, image.height);
    }
    const vorn::tools::HostOutput page = decode(5, StreamKind::kPageCommands);
    ASSERT_TRUE(page.pixels.rgb());
    ASSERT_EQ(page.pixels.width, image.width);
    ASSERT_EQ(page.pixels.height, image.height);
    size_t differ = 0;
    for (size_t i = 0; i < image.pixels.size() / 3; ++i) {
      for (size_t k = 0; k < 3; ++k) differ += page.pixels.samples[4 * i + k] != image.pixels[3 * i + k] ? 1 : 0;
    }
    EXPECT_EQ(differ, 0u);
  }
}

// Spool type 5: the picture goes out as page commands, images of chunks of
// 64 lines from the top, strips of four bytes a pixel holding the host's R,
// G, B and a 0, at the picture's resolution; the command records stand
// before the first image (job and page start, ESC ( I first) and after the
// last (page and job end).
TEST_F(RealPrinterJob, PageCommandsCarryThePicture) {
  const HostImage image = ChartImage(96, 150);
  const PrinterFiles files = Printer(Models()[1]);
  const HostResult r = Print(files, image, 5, 50, kModeTwoBit);
  ASSERT_TRUE(r.ok) << r.message;
  const vorn::tools::PageCommandStream s = vorn::tools::DecodePageCommands(r.output.data(), r.output.size());
  ASSERT_TRUE(s.ok) << s.error << " at " << s.errorOffset;
  ASSERT_EQ(s.images.size(), 3u);
  int32_t line = 0;
  for (const vorn::tools::PageImage& img : s.images) {
    SCOPED_TRACE(testing::Message() << "image at line " << img.top);
    EXPECT_EQ(img.top, line);
    EXPECT_EQ(img.lines, std::min(64, image.height - line));
    EXPECT_EQ(img.width, image.width);
    EXPECT_EQ(img.resolution, kDpi);
    EXPECT_TRUE(img.processed);
    EXPECT_TRUE(img.ended);
    for (const vorn::tools::StripBlock& strip : img.strips) {
      ASSERT_EQ(strip.componentBytes, 4);
      for (uint32_t y = 0; y < strip.lines; ++y, ++line) {
        for (int32_t x = 0; x < image.width; ++x) {
          const uint8_t* px = &image.pixels[3 * (static_cast<size_t>(line) * image.width + x)];
          const std::array<uint8_t, 4> got = {strip.At(x, y, 0), strip.At(x, y, 1), strip.At(x, y, 2),
                                              strip.At(x, y, 3)};
          ASSERT_EQ(got, (std::array<uint8_t, 4>{px[0], px[1], px[2], 0})) << "line " << line << " x " << x;
        }
      }
    }
  }
  EXPECT_EQ(line, image.height);
  ASSERT_EQ(s.others.size(), 2u);
  EXPECT_EQ(s.others[0].imagesBefore, 0u);
  EXPECT_EQ(s.others[1].imagesBefore, 3u);
  const std::vector<uint8_t> init = {0x1B, 0x28, 'I', 1, 0, 1};
  ASSERT_GE(s.others[0].bytes.size(), init.size());
  EXPECT_TRUE(std::equal(init.begin(), init.end(), s.others[0].bytes.begin()));
  EXPECT_FALSE(s.others[1].bytes.empty());
}

// A PNG file of 8-bit samples, `channels` a pixel (1 grey, 2 grey and
// alpha, 3 RGB), row after row.
bool WritePngFile(const std::vector<uint8_t>& samples, int32_t width, int32_t height, int channels, bool interlaced,
                  const std::string& path) {
  const int colour_type = channels == 1   ? PNG_COLOR_TYPE_GRAY
                          : channels == 2 ? PNG_COLOR_TYPE_GRAY_ALPHA
                                          : PNG_COLOR_TYPE_RGB;
  const std::vector<uint8_t> png = PngBytes({.width = static_cast<uint32_t>(width),
                                             .height = static_cast<uint32_t>(height),
                                             .colour_type = colour_type,
                                             .samples = samples,
                                             .interlaced = interlaced});
  return !png.empty() && vorn::fixtures::WriteFileBytes(path, png);
}

// An interlaced copy of an RGB picture as a PNG file (the host reads such a
// file whole: its rows are complete only after the last pass).
bool WriteInterlacedPng(const HostImage& image, const std::string& path) {
  return WritePngFile(image.pixels, image.width, image.height, 3, true, path);
}

// The host's job on a picture file.
HostResult PrintFile(const HostOptions& options, const std::string& path) {
  std::string why;
  const std::unique_ptr<vorn::sample_host::ImageRows> rows = vorn::sample_host::OpenImageFile(path, &why);
  EXPECT_NE(rows, nullptr) << why;
  if (rows == nullptr) return HostResult();
  HostOptions with = options;
  with.image = path;
  return RunJob(with, *rows);
}

// The host reads a PNG file row by row into its bands: the stream is the
// one of the same picture in memory, for a plain and an interlaced file, in
// bands that do not divide the height. The chart's PNG gives its resolution
// (a file without it gives none, and the host takes 720 dpi, a quarter of
// the size): 180 dpi on the 720-dpi mode prints four dot lines a pixel. A
// file whose data break off fails at a band, naming its lines.
TEST_F(RealPrinterJob, HostReadsThePictureFileRowByRow) {
  const PrinterFiles files = Printer(Models()[0], 1);
  Chart chart = MakeChart(48, 64);
  chart.dpi = 180;
  std::string error;
  const std::string png = dir_ / "chart.png", interlaced = dir_ / "interlaced.png", plain = dir_ / "plain.png";
  ASSERT_TRUE(WriteChartPng(chart, png, &error)) << error;
  HostImage image = ChartImage(48, 64);
  ASSERT_TRUE(WriteInterlacedPng(image, interlaced));
  chart.dpi = 0;
  ASSERT_TRUE(WriteChartPng(chart, plain, &error)) << error;

  HostOptions o;
  o.ini = files.ini;
  o.band_lines = 23;
  o.print_mode = 0;  // 720 dpi, 2 bits
  const auto from_file = [&](const std::string& path, int32_t resolution) {
    HostOptions with = o;
    with.resolution = resolution;
    return PrintFile(with, path);
  };
  const HostResult file = from_file(png, 0);
  ASSERT_TRUE(file.ok) << file.message;
  EXPECT_EQ(file.resolution_x, 180);
  o.resolution = 180;
  const HostResult memory = RunJob(o, image);
  ASSERT_TRUE(memory.ok) << memory.message;
  EXPECT_EQ(file.output, memory.output);
  EXPECT_EQ(from_file(interlaced, 180).output, memory.output);
  const vorn::tools::DecodedStream at180 = vorn::tools::DecodeStream(file.output);
  ASSERT_TRUE(at180.ok) << at180.error;
  ASSERT_NE(at180.Plane(0x00), nullptr);
  EXPECT_EQ(at180.Plane(0x00)->height, 4 * 64);
  const std::unique_ptr<vorn::sample_host::ImageRows> none = vorn::sample_host::OpenImageFile(plain, &error);
  ASSERT_NE(none, nullptr) << error;
  EXPECT_EQ(none->dpi_x(), 0);

  std::vector<uint8_t> bytes = vorn::fixtures::ReadFileBytes(png);
  bytes.resize(bytes.size() * 2 / 3);
  ASSERT_TRUE(vorn::fixtures::WriteFileBytes(dir_ / "cut.png", bytes));
  const HostResult cut = from_file(dir_ / "cut.png", 0);
  EXPECT_FALSE(cut.ok);
  EXPECT_NE(cut.message.find("cut.png, lines "), std::string::npos) << cut.message;
  EXPECT_NE(cut.message.find(": bad PNG file: PNG data is truncated"), std::string::npos) << cut.message;
}

// Grey pictures print (the host hands each grey v over as RGB (v, v, v)):
// a ramp from white at the left to black at the right as a PGM, a grey PNG
// and a grey PNG with alpha (which the host drops) gives the same printer
// stream on both models. Only black has dots, and over each group of 32
// columns its coverage never falls along the ramp and is what the colour
// model gives a neutral grey: k = tone curve of black (255 - v), no other
// ink (grey 128: k = 110), within 3 %. The stacked mode's layers print
// black alone too.
TEST_F(RealPrinterJob, GreyPicturesPrintBlackAlongTheRamp) {
  constexpr int32_t kW = 256, kH = 32, kGroup = 32;
  std::vector<uint8_t> grey, grey_alpha;
  for (int32_t y = 0; y < kH; ++y) {
    for (int32_t x = 0; x < kW; ++x) {
      const auto v = static_cast<uint8_t>(255 - x);
      grey.push_back(v);
      grey_alpha.insert(grey_alpha.end(), {v, static_cast<uint8_t>((x + y) % 2 == 0 ? 0 : 255)});
    }
  }
  const std::string png = dir_ / "grey.png", alpha = dir_ / "grey_alpha.png", pgm = dir_ / "grey.pgm";
  ASSERT_TRUE(WritePngFile(grey, kW, kH, 1, false, png));
  ASSERT_TRUE(WritePngFile(grey_alpha, kW, kH, 2, false, alpha));
  std::vector<uint8_t> pgm_bytes = {'P', '5', ' ', '2', '5', '6', ' ', '3', '2', ' ', '2', '5', '5', '\n'};
  pgm_bytes.insert(pgm_bytes.end(), grey.begin(), grey.end());
  ASSERT_TRUE(vorn::fixtures::WriteFileBytes(pgm, pgm_bytes));

  // The planes by colour byte; every one but black's without a dot.
  const auto black_only = [](const std::map<uint8_t, DotPlane>& planes) {
    DotPlane black;
    for (const auto& [colour, plane] : planes) {
      if (colour == kInkColourBytes[kBlack]) {
        black = plane;
      } else {
        EXPECT_EQ(Dots(plane, 0, plane.width, 0, plane.height), 0) << "colour byte " << int{colour};
      }
    }
    return black;
  };
  for (const Model& model : Models()) {
    SCOPED_TRACE(model.name);
    const PrinterFiles files = Printer(model, 1);
    HostOptions o = Options(files, 0, 16, kModeTwoBit);
    const HostResult want = PrintFile(o, pgm);
    ASSERT_TRUE(want.ok) << want.message;
    for (const std::string& path : {png, alpha}) {
      const HostResult got = PrintFile(o, path);
      ASSERT_TRUE(got.ok) << path << ": " << got.message;
      EXPECT_TRUE(got.output == want.output) << path << " prints otherwise than the PGM";
    }
    const vorn::tools::DecodedStream decoded = vorn::tools::DecodeStream(want.output);
    ASSERT_TRUE(decoded.ok) << decoded.error;
    const DotPlane black = black_only(decoded.planes);
    int64_t previous = 0;
    for (int32_t x0 = 0; x0 < kW; x0 += kGroup) {
      double expected = 0;
      for (int32_t x = x0; x < x0 + kGroup; ++x) {
        const auto v = static_cast<uint8_t>(255 - x);
        expected += Coverage(2, Separate(model.inks, v, v, v)[kBlack]) / kGroup;
      }
      const int64_t dots = Dots(black, x0, x0 + kGroup, 0, kH);
      EXPECT_GE(dots, previous) << "columns from " << x0;
      EXPECT_NEAR(static_cast<double>(dots) / (kGroup * kH), expected, 0.03) << "columns from " << x0;
      previous = dots;
    }

    o.ini = files.stacked_ini;
    o.spool_type = 3;
    o.resolution = PrintModes()[4].dpi;
    o.print_mode = PrintModes()[4].id;
    const HostResult stacked = PrintFile(o, pgm);
    ASSERT_TRUE(stacked.ok) << stacked.message;
    std::map<uint8_t, DotPlane> layer0;
    for (const auto& [code, plane] : CallbackPlanes(stacked.output)) layer0[ColourByteOf(code)] = plane;
    ASSERT_EQ(layer0.size(), static_cast<size_t>(model.inks));
    EXPECT_GT(Dots(black_only(layer0), 0, kW, 0, kH), 0) << "stacked";
  }
}

// A print mode the printer lacks names the modes it has.
TEST_F(RealPrinterJob, UnknownPrintModeNamesThePrintersModes) {
  const HostResult r = Print(Printer(Models()[0], 1), FlatImage(8, 8, 0, 0, 0), 0, 8, 9);
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.message.find("print mode 9 is not one of the printer's modes for spool type 0: 0, 1, 2, 3"),
            std::string::npos)
      << r.message;
}

// The stacked mode starts its pages on the real halftone module: for every
// conversion and thread a converter and two layer engines initialise from
// the printer's resources (the layers' ink-plane input and their catalogue
// rows of subtypes base and base + 1), and the job runs to its end, for
// every spool type of both models but 5, which has a test of its own
// (stacked_page_commands_test.cpp).
TEST_F(RealPrinterJob, StackedModeRunsItsJobs) {
  const PrintMode& stacked = PrintModes()[4];
  ASSERT_EQ(stacked.layers, 2);
  const HostImage image = ChartImage(64, 48);
  for (const Model& model : Models()) {
    for (int32_t threads : {1, 4}) {
      const PrinterFiles files = Printer(model, threads);
      for (int32_t spool : kStackedSpoolTypes) {
        if (spool == 5) continue;
        SCOPED_TRACE(testing::Message() << model.name << ", " << threads << " threads, spool type " << spool);
        const HostResult r = PrintStacked(files, image, spool, 16);
        EXPECT_TRUE(r.ok) << r.message;
      }
    }
  }
}

// The stacked page's layers stay apart in its printer stream and in its
// tagged blocks: each layer's raster commands carry its weave instance's
// number. Layer 0 is the halftone plane of spool type 3; layer 1, through
// the transposed screen, prints about as many dots, but in other cells and
// sizes.
TEST_F(RealPrinterJob, StackedLayersStayApart) {
  const PrintMode& stacked = PrintModes()[4];
  const Model& model = Models()[0];
  const PrinterFiles files = Printer(model);
  const HostImage image = FlatImage(kScreenSize, kScreenSize, 60, 140, 200);
  const auto print = [&](int32_t spool) {
    const HostResult r = PrintStacked(files, image, spool, 32);
    EXPECT_TRUE(r.ok) << r.message;
    return r.output;
  };
  const std::map<int32_t, DotPlane> layer0 = CallbackPlanes(print(3));
  ASSERT_EQ(layer0.size(), static_cast<size_t>(model.inks));
  vorn::tools::DecodeOptions o;
  o.layers = stacked.layers;
  const vorn::tools::HostOutput plain = vorn::tools::DecodeHostOutput(print(0), std::nullopt, o);
  const vorn::tools::HostOutput tagged = vorn::tools::DecodeHostOutput(print(1), std::nullopt, o);
  ASSERT_TRUE(plain.ok) << plain.error;
  ASSERT_TRUE(tagged.ok) << tagged.error;
  ASSERT_EQ(plain.stream.layers.size(), 2u);
  vorn::tools::DecodedStream first;
  first.planes = plain.stream.layers[0];
  ExpectSamePlanes(layer0, first);
  for (const auto& [code, plane] : layer0) {
    SCOPED_TRACE(testing::Message() << "ink " << code);
    const DotPlane* second = plain.stream.Plane(ColourByteOf(code), 1);
    const int64_t dots = Dots(plane, 0, kScreenSize, 0, kScreenSize);
    if (dots == 0) {
      EXPECT_EQ(second, nullptr);  // full black replacement leaves one ink out
      continue;
    }
    ASSERT_NE(second, nullptr);
    EXPECT_NEAR(Dots(*second, 0, kScreenSize, 0, kScreenSize), dots, dots * 0.03);
    int64_t moved = 0;
    for (int32_t y = 0; y < kScreenSize; ++y) {
      for (int32_t x = 0; x < kScreenSize; ++x) moved += second->At(x, y) != plane.At(x, y) ? 1 : 0;
    }
    EXPECT_GT(moved, dots / 4);
    for (int32_t layer = 0; layer < 2; ++layer) {
      const DotPlane* a = plain.stream.Plane(ColourByteOf(code), layer);
      const DotPlane* b = tagged.stream.Plane(ColourByteOf(code), layer);
      ASSERT_NE(b, nullptr);
      EXPECT_TRUE(a->levels == b->levels) << "layer " << layer << " of the tagged blocks";
    }
  }
}

// The stacked page through the exports: its printer stream and its ink
// estimate (the halftone threads count each share's dots of both layers)
// are the same for every halftone thread count and band height, and spool
// type 3 delivers layer 0's planes, dots on every ink of the chart.
TEST_F(RealPrinterJob, StackedStreamIsTheSameForAnyThreadCount) {
  const HostImage image = ChartImage(96, 256);
  const auto print = [&](const PrinterFiles& files, int32_t spool, int32_t band) {
    return PrintStacked(files, image, spool, band);
  };
  const Model& model = Models()[0];
  std::vector<uint8_t> reference;
  std::vector<std::pair<int32_t, int32_t>> estimate;
  for (int32_t threads : {1, 2, 4, 8}) {
    const PrinterFiles files = Printer(model, threads);
    for (int32_t band : {64, 128}) {
      SCOPED_TRACE(testing::Message() << threads << " threads, bands of " << band);
      const HostResult r = print(files, 0, band);
      ASSERT_TRUE(r.ok) << r.message;
      if (reference.empty()) {
        reference = r.output;
        estimate = r.ink_estimate;
        ASSERT_EQ(estimate.size(), 4u);
        const vorn::tools::DecodedStream decoded = vorn::tools::DecodeStream(r.output, {});
        ASSERT_TRUE(decoded.ok) << decoded.error;
        EXPECT_GT(decoded.Of(vorn::tools::CommandKind::kRaster).size(), 0u);
      }
      EXPECT_TRUE(r.output == reference);
      EXPECT_EQ(r.ink_estimate, estimate);
    }
  }
  const HostResult planes = print(Printer(model, 4), 3, 64);
  ASSERT_TRUE(planes.ok) << planes.message;
  const std::map<int32_t, DotPlane> layer0 = CallbackPlanes(planes.output);
  ASSERT_EQ(layer0.size(), static_cast<size_t>(model.inks));
  for (const auto& [code, plane] : layer0) {
    EXPECT_GT(Dots(plane, 0, plane.width, 0, plane.height), 0) << "ink " << code;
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

// CIE L* of an sRGB colour.
double Lightness(double r, double g, double b) {
  const auto linear = [](double c) {
    c /= 255;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  const double y = 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
  return y > 216.0 / 24389 ? 116 * std::cbrt(y) - 16 : y * 24389.0 / 27;
}

// Each grey patch of a preview of the chart (kW x kH dots) within 10 L* of
// the chart's grey; along the grey ramp the preview never lightens by more
// than `ramp_slack` L* from one 64-dot column band to the next (0: it may
// not lighten at all).
void ExpectPreviewTracksTheChart(const vorn::tools::RgbPicture& p, int32_t kW, int32_t kH, double ramp_slack) {
  ASSERT_GE(p.scale, 8);
  // The mean L* of the preview pixels whose squares lie wholly inside
  // columns [x0, x1) and rows [y0, y1) of dots.
  const auto lightness = [&](int32_t x0, int32_t x1, int32_t y0, int32_t y1) {
    double sum[3] = {};
    int pixels = 0;
    for (int32_t py = (y0 + p.scale - 1) / p.scale; (py + 1) * p.scale <= y1; ++py) {
      for (int32_t px = (x0 + p.scale - 1) / p.scale; (px + 1) * p.scale <= x1; ++px) {
        for (int k = 0; k < 3; ++k) sum[k] += p.rgb[3 * (static_cast<size_t>(py) * p.width + px) + k];
        ++pixels;
      }
    }
    EXPECT_GT(pixels, 0);
    return Lightness(sum[0] / pixels, sum[1] / pixels, sum[2] / pixels);
  };
  const ChartBand rows = GreyPatchRows(kH);
  for (int i = 0; i < kGreyPatches; ++i) {
    const ChartBand cols = GreyPatchColumns(kW, i);
    const double v = GreyPatchLevel(i);
    EXPECT_NEAR(lightness(cols.first, cols.end, rows.first, rows.end), Lightness(v, v, v), 10.0)
        << "patch " << i << " (grey " << v << ")";
  }
  const ChartBand ramp = GreyRampRows(kH);
  double previous = 100;
  for (int32_t x = 0; x < kW; x += 64) {
    const double l = lightness(x, x + 64, ramp.first, ramp.end);
    EXPECT_LE(l, previous + ramp_slack) << "ramp columns from " << x;
    previous = l;
  }
}

// The decoder's preview of the printed chart, with the sample printer's
// paints and dot areas, shows each grey patch within 10 L* of the chart's
// grey, in both bit depths. (A preview that took a small dot for a third of
// a cell while the level split counted it as a whole one read a 50 % grey
// as about 17 %.)
TEST_F(RealPrinterJob, PreviewedGreyPatchesTrackTheChart) {
  constexpr int32_t kW = 640, kH = 256, kSide = 80;  // the preview about 1:8
  const HostImage image = ChartImage(kW, kH);
  const PrinterFiles files = Printer(Models()[0]);
  for (int32_t mode : {kModeTwoBit, kModeOneBit}) {
    SCOPED_TRACE(testing::Message() << "mode " << mode);
    const HostResult r = Print(files, image, 0, 64, mode);
    ASSERT_TRUE(r.ok) << r.message;
    const vorn::tools::DecodedStream d = vorn::tools::DecodeStream(r.output);
    ASSERT_TRUE(d.ok) << d.error;
    ExpectPreviewTracksTheChart(
        vorn::tools::CompositePreview(d, PreviewPaints(Models()[0]), kSide, PreviewDotAreas()), kW, kH, 1.0);
  }
}

// The stacked chart previews as the plain one does: the layers of each ink
// (kept apart by their raster commands' head bytes) cover each dot cell with
// the larger of their dots. (A decoder that combined the layers' dot levels
// into one plane took a small and a medium dot for a large one, and
// previewed the ramp's 55 % grey lighter than its 45 %.)
TEST_F(RealPrinterJob, StackedPreviewTracksTheChart) {
  constexpr int32_t kW = 640, kH = 256, kSide = 80;
  const PrintMode& stacked = PrintModes()[4];
  const HostResult r = PrintStacked(Printer(Models()[0]), ChartImage(kW, kH), 0, 64);
  ASSERT_TRUE(r.ok) << r.message;
  vorn::tools::DecodeOptions layers;
  layers.layers = stacked.layers;
  const vorn::tools::DecodedStream d = vorn::tools::DecodeStream(r.output, layers);
  ASSERT_TRUE(d.ok) << d.error;
  ASSERT_EQ(d.layers.size(), 2u);
  ExpectPreviewTracksTheChart(vorn::tools::CompositePreview(d, PreviewPaints(Models()[0]), kSide, PreviewDotAreas()),
                              kW, kH, 1.0);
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
  // Black prints black alone, every cell a large dot of 10 pl (10^4 fl):
  // 128 x 128 x 10^4 fl = 0.16384 microlitres.
  EXPECT_EQ(vorn::sample_host::InkEstimateLine(a),
            "ink estimate: cyan (201) 0.00 \u00b5l, magenta (202) 0.00 \u00b5l, yellow (203) 0.00 \u00b5l, "
            "black (204) 0.16 \u00b5l");
}

// A picture at a resolution the print mode does not print is refused with
// what refused it (the core, or the halftone module, which scales a
// picture up only) and the resolutions the print mode takes: those of the
// resource's list (180, 360 and 720 dpi) up to the mode's head resolution.
// With spool type 2 the halftone module refuses the resolution only in the
// band calls, which name the resolutions as well.
TEST_F(RealPrinterJob, RefusedResolutionNamesThoseThePrintModeTakes) {
  const PrinterFiles files = Printer(Models()[0], 1);
  const struct {
    int32_t spool, mode, dpi;
    std::string call, refusal, advice;
  } cases[] = {
      {0, 0, 150, "VORN_StartPage", "Resolution of IMAGE_INFO[0] (150x150) is not supported",
       "; print mode 0 takes pictures at 180, 360 or 720 dpi, not 150 (--resolution)"},
      {0, kModeOneBit, 720, "VORN_StartPage", "HT: input resolution error",
       "; print mode 3 takes pictures at 180 or 360 dpi, not 720 (--resolution)"},
      {2, kModeOneBit, 720, "VORN_BandOut", "no error text",
       "; print mode 3 takes pictures at 180 or 360 dpi, not 720 (--resolution)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "spool type " << c.spool << ": " << c.refusal);
    HostOptions o;
    o.ini = files.ini;
    o.spool_type = c.spool;
    o.resolution = c.dpi;
    o.print_mode = c.mode;
    const HostResult r = RunJob(o, FlatImage(8, 8, 0, 0, 0));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, c.call + " failed with 0x03000000 (layer 0x00000000, detail 0x00000000): " + c.refusal +
                             c.advice);
  }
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
