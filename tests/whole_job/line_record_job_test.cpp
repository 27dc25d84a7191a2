// Spool type 6 through the exports of libvornkg.so with the sample host:
// the line records of a page, decoded by the stream decoder, give dot for
// dot the planes that spool type 3 hands the host for the same page.
//
// The page is 40 x 7 pixels at 720 dpi (the printer's resolution) in bands
// of 3 lines; the halftone stand-in turns input channel j % channels into
// output ink j (tests/support/standin_control.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/host_picture.h"
#include "tests/support/standin_control.h"
#include "tools/fixtures/job_files.h"
#include "tools/sample_host/host_job.h"
#include "tools/stream_decoder/line_records.h"
#include "whole_job_env.h"

namespace {

using namespace vorn_test;
using namespace vorn::sample_host;
using Bytes = std::vector<uint8_t>;
using vorn::fixtures::IntListParam;
using vorn::fixtures::PrintModeBuilder;

constexpr int kWidth = 40;
constexpr int kHeight = 7;
constexpr uint32_t kInks[4] = {201, 202, 203, 204};

uint32_t Word(const Bytes& b, size_t at) {
  return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
}

// Levels by ink (in kInks order) and line, kWidth pixels a line, from the
// sample host's records of the halftone callback.
using Planes = std::vector<std::vector<std::vector<uint8_t>>>;
Planes FromCallbacks(const Bytes& out) {
  Planes planes(4, std::vector<std::vector<uint8_t>>(kHeight, std::vector<uint8_t>(kWidth, 0)));
  size_t at = 0;
  while (at + 32 <= out.size()) {
    const uint32_t inks = Word(out, at + 4), top = Word(out, at + 12), bottom = Word(out, at + 20);
    const uint32_t lineBytes = Word(out, at + 28);
    std::vector<uint32_t> codes;
    at += 32;
    for (uint32_t i = 0; i < inks; ++i, at += 4) codes.push_back(Word(out, at));
    for (uint32_t i = 0; i < inks; ++i) {
      const bool given = out[at++] != 0;
      if (!given) continue;
      const size_t k = static_cast<size_t>(std::find(std::begin(kInks), std::end(kInks), codes[i]) - std::begin(kInks));
      for (uint32_t y = top; y < bottom; ++y, at += lineBytes) {
        for (int x = 0; x < kWidth && k < 4; ++x) {
          planes[k][y][static_cast<size_t>(x)] = (out[at + static_cast<size_t>(x / 4)] >> (6 - 2 * (x % 4))) & 3;
        }
      }
    }
  }
  return planes;
}

class LineRecordJob : public WholeJob {
 protected:
  LineRecordJob() { UseFourInkHalftone(ht, kWidth); }

  HostResult Run(int32_t spool_type) {
    vorn::fixtures::JobOptions options;
    options.edit_print_mode = [](PrintModeBuilder& b) {
      b.Param(IntListParam(303, {3, 6}));
      b.mode(0)->Ints(833, {3, 6});
      b.Param(IntListParam(2345, {201, 202, 203, 204}));
      b.Param(IntListParam(2348, {21, 22, 23, 24}));
    };
    const vorn::fixtures::JobFiles files = NewJob("job" + std::to_string(spool_type), options);
    HostOptions o;
    o.ini = files.ini;
    o.spool_type = spool_type;
    o.band_lines = 3;
    HostResult r = RunJob(o, image);
    EXPECT_TRUE(r.ok) << r.message;
    return r;
  }

  vorn::standin::StandinControl ht{StandinDir() + "/" + vorn::standin::kHt};
  const HostImage image = RgbPicture(kWidth, kHeight, [](int x, int y) {
    return std::array<uint8_t, 3>{static_cast<uint8_t>(37 * x + 11 * y), static_cast<uint8_t>(64 * y),
                                  static_cast<uint8_t>(200 - 5 * x)};
  });
};

TEST_F(LineRecordJob, RecordsDecodeToTheHalftonedPlanes) {
  const Planes want = FromCallbacks(Run(3).output);
  const HostResult six = Run(6);
  const vorn::tools::DecodedLineRecords got =
      vorn::tools::DecodeLineRecords(six.output.data(), six.output.size(), 4);
  ASSERT_TRUE(got.ok) << got.error << " at " << got.error_offset;
  EXPECT_EQ(got.lines, kHeight);
  EXPECT_EQ(got.header_values, (std::vector<uint32_t>{21, 22, 23, 24}));
  EXPECT_GT(got.commands, 0u);  // the job's and the page's command records
  ASSERT_EQ(got.planes.size(), 4u);
  bool anyDot = false;
  for (size_t k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    const vorn::tools::DotPlane& p = got.planes[k];
    ASSERT_EQ(p.bits, 2);
    ASSERT_GE(p.width, kWidth);
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < p.width; ++x) {
        const uint8_t expected = x < kWidth ? want[k][static_cast<size_t>(y)][static_cast<size_t>(x)] : 0;
        ASSERT_EQ(p.At(x, y), expected) << x << ", " << y;
        anyDot = anyDot || expected != 0;
      }
    }
  }
  EXPECT_TRUE(anyDot);
}

}  // namespace

namespace {

// The geometric pre-pass through the exports: a page of spool type 6 with
// the conversion enabled (835) and merge mode at 720 dpi.
vorn::fixtures::JobOptions GeometricOptions(int32_t merge) {
  vorn::fixtures::JobOptions options;
  options.edit_print_mode = [merge](PrintModeBuilder& b) {
    b.Param(IntListParam(303, {3, 6}));
    b.mode(0)->Ints(833, {3, 6});
    b.Param(IntListParam(2345, {201, 202, 203, 204}));
    b.Param(IntListParam(2348, {21, 22, 23, 24}));
    for (uint32_t id : {835u, 1079u}) b.Param(vorn::fixtures::IntParam(id, 1));
    for (uint32_t id : {1080u, 1081u}) b.Param(vorn::fixtures::IntParam(id, 720));
    for (uint32_t id : {829u, 830u, 1566u, 1567u}) b.Param(vorn::fixtures::IntParam(id, merge));
    b.Param(vorn::fixtures::IntParam(1083, 3));
    b.Param(vorn::fixtures::IntParam(1084, 1));
  };
  return options;
}

class GeometricJob : public LineRecordJob {
 protected:
  HostResult RunGeometric(int32_t merge, std::string* error, const HostImage* page = nullptr) {
    const vorn::fixtures::JobFiles files = NewJob("geo" + std::to_string(merge), GeometricOptions(merge));
    HostOptions o;
    o.ini = files.ini;
    o.spool_type = 6;
    o.band_lines = 3;
    o.resolution = 720;  // the target's, not the head's (the merge resolution)
    HostResult r = RunJob(o, page != nullptr ? *page : image);
    *error = RunLog("ErrStrInfo.log");
    return r;
  }
};

// Merge resolution equal to the target: no checkerboard can be made, and
// the page is refused at its start with a message naming the factors.
TEST_F(GeometricJob, MergeFactorsBelowTwoRefuseThePage) {
  std::string log;
  const HostResult r = RunGeometric(720, &log);
  EXPECT_FALSE(r.ok);
  EXPECT_NE(log.find("Geometric merge factor error(x 1, y 1): both must be 2 or more\n"), std::string::npos) << log;
}

}  // namespace

namespace {

// Merge resolution twice the target: the pre-pass converts the host's
// bands, and at page end the merged page of twice the lines (at 1440 dpi,
// which the halftone stand-in keeps line for line) reaches the host as line
// records.
TEST_F(GeometricJob, MergedPageReachesTheHost) {
  std::string log;
  const HostResult r = RunGeometric(1440, &log);
  ASSERT_TRUE(r.ok) << r.message << log;
  EXPECT_GT(ht.CallCount("HTIF_DoConvertColor"), 0u);
  EXPECT_GT(ht.CallCount("HTIF_DoHalftone"), 0u);
  const auto got = vorn::tools::DecodeLineRecords(r.output.data(), r.output.size(), 4);
  ASSERT_TRUE(got.ok) << got.error;
  EXPECT_EQ(got.lines, 2 * kHeight);
  EXPECT_EQ(got.header_values, (std::vector<uint32_t>{21, 22, 23, 24}));
}

}  // namespace

namespace {

// A page of 40 lines merges into 80, more than one 64-line chunk: every
// chunk after the first reaches the regular page processor and the host
// gets all 80 lines.
TEST_F(GeometricJob, MergedPageOfSeveralChunksReachesTheHost) {
  const HostImage tall = RgbPicture(kWidth, 40, [](int x, int y) {
    return std::array<uint8_t, 3>{static_cast<uint8_t>(9 * x + 5 * y), static_cast<uint8_t>(6 * y),
                                  static_cast<uint8_t>(250 - 3 * x)};
  });
  std::string log;
  const HostResult r = RunGeometric(1440, &log, &tall);
  ASSERT_TRUE(r.ok) << r.message << log;
  const auto got = vorn::tools::DecodeLineRecords(r.output.data(), r.output.size(), 4);
  ASSERT_TRUE(got.ok) << got.error;
  EXPECT_EQ(got.lines, 80);
}

}  // namespace

namespace {

// The program on a picture that gives no resolution: in a mode whose
// geometric pre-pass runs, the picture goes at the pre-pass's target (720
// dpi), not at the head resolution (the merged page's 1440), so the page is
// merged into twice its lines (the program's halftone stand-in keeps its
// default settings).
TEST_F(GeometricJob, ProgramMergesAPictureWithoutResolution) {
  const vorn::fixtures::JobFiles files = NewJob("geoprogram", GeometricOptions(1440));
  ASSERT_TRUE(vorn::fixtures::WriteFileBytes(files.folder + "/page.ppm", PnmBytes(image)));
  const std::string out = files.folder + "/out.prn", summary = files.folder + "/summary.txt";
  const std::string command = std::string(VORN_BIN_DIR) + "/vorn_sample_host --spool-type 6 --band 3 " + files.ini +
                              " " + files.folder + "/page.ppm " + out + " >" + summary + " 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << vorn::fixtures::ReadFileText(summary);
  EXPECT_EQ(vorn::fixtures::ReadFileText(summary).rfind(
                "spool type 6: 40 x 7 RGB at 720 dpi (the picture gives none: the target of the print mode's "
                "geometric pre-pass) in 3 bands; ",
                0),
            0u)
      << vorn::fixtures::ReadFileText(summary);
  const Bytes stream = vorn::fixtures::ReadFileBytes(out);
  const auto got = vorn::tools::DecodeLineRecords(stream.data(), stream.size(), 4);
  ASSERT_TRUE(got.ok) << got.error;
  EXPECT_EQ(got.lines, 2 * kHeight);
}

}  // namespace
