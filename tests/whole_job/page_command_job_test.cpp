// Spool type 5 through the exports of libvornkg.so: the page's image goes
// out as image, process and data commands between the command records, and
// the printer-stream decoder gives back the host's pixels, its channels in
// the printer's ink order (parameter 518: 201, 202, 203, 204).
//
// The page is W pixels wide, one ink image of four channels that the host
// gives in the order 203, 201, 204, 202 (4 bytes a pixel), sent in bands.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/standin_control.h"
#include "tools/fixtures/job_files.h"
#include "tools/sample_host/host_job.h"
#include "tools/stream_decoder/page_commands.h"
#include "whole_job_env.h"

namespace {

using namespace vorn_test;
using Bytes = std::vector<uint8_t>;
using vorn::fixtures::JobCommandBlock;
using vorn::fixtures::PrintModeBuilder;
using vorn::tools::PageCommandStream;
using vorn::tools::PageImage;

constexpr int32_t kWidth = 12;
constexpr int32_t kHostCodes[4] = {203, 201, 204, 202};
constexpr int32_t kPrinterCodes[4] = {201, 202, 203, 204};

// Host channel c of pixel (x, y): a gradient with the channel in it.
uint8_t Sample(int32_t x, int32_t y, int32_t c) { return static_cast<uint8_t>(x * 7 + y * 3 + c * 50); }

Bytes Records(std::initializer_list<uint32_t> ids) {
  Bytes out;
  for (uint32_t id : ids) {
    const Bytes b = JobCommandBlock(id);
    out.insert(out.end(), b.begin(), b.end());
  }
  return out;
}

struct Host {
  std::mutex m;
  Bytes out;
  int refuseImage = 0;  // refuse the nth image command (0: none)
  int images = 0;
  static uint32_t Receive(void* user, const uint8_t* data, uint32_t size) {
    auto* host = static_cast<Host*>(user);
    std::lock_guard<std::mutex> g(host->m);
    if (size >= 8 && std::memcmp(data + 4, "mkim", 4) == 0 && ++host->images == host->refuseImage) return 0;
    host->out.insert(host->out.end(), data, data + size);
    return 1;
  }
};

class PageCommandJob : public WholeJob {
 protected:
  PageCommandJob() {
    ht.Reset();
    ht.SetOption("bits", 2);
    ht.SetOption("width", kWidth);
    ht.SetOption("inks", 4);
    ht.SetOption("pixel_step", 4);
    ht.SetData("ink_codes", std::vector<int32_t>{201, 202, 203, 204});
  }

  // Creates the instance over a spool-type-5 print mode with the edits.
  void Create(const std::function<void(PrintModeBuilder&)>& edit = {}, int32_t ring_mb = 1) {
    vorn::fixtures::JobOptions options;
    options.default_spool_type = 5;
    options.spool_buffer_mb = ring_mb;
    options.edit_print_mode = [&](PrintModeBuilder& b) {
      vorn::fixtures::UsePageCommands(b);
      if (edit) edit(b);
    };
    const vorn::fixtures::JobFiles files = NewJob("job", options);
    ASSERT_EQ(core.VORN_CreateInstance2(&handle, files.ini.c_str(), 5, &Host::Receive, &host), 0u) << LastError();
  }

  std::string LastError() {
    uint32_t layer = 0, detail = 0;
    char* text = nullptr;
    if (handle == 0 || core.VORN_GetErrDetails(handle, &layer, &detail, &text) != 0 || text == nullptr) return "";
    return text;
  }

  // The page: `height` lines, one image of the four host channels.
  uint32_t StartPage(int32_t height) {
    pixels.assign(static_cast<size_t>(kWidth) * height * 4, 0);
    for (int32_t y = 0; y < height; ++y) {
      for (int32_t x = 0; x < kWidth; ++x) {
        for (int32_t c = 0; c < 4; ++c) pixels[(static_cast<size_t>(y) * kWidth + x) * 4 + c] = Sample(x, y, c);
      }
    }
    image = IMAGE_INFO{720, 720, kWidth, height, 3, 4, codes, 4};
    conv = CONV_INFO{0, 1, &all, 0, 0, nullptr};
    base = BASE_INFO{0, kWidth / 2, height / 2 + 1, 0, nullptr, 0, nullptr};
    return core.VORN_StartPage(handle, &base, 1, &image, 1, &conv);
  }

  uint32_t Band(int32_t top, int32_t bottom) {
    AREA_INFO area{{0, top, kWidth, bottom}, {-1, -1, -1, -1}};
    BANDBMP_INFO bmp{pixels.data() + static_cast<size_t>(top) * kWidth * 4, kWidth * 4, 0};
    return core.VORN_BandOut(handle, 1, &area, 1, &bmp);
  }

  // Bands of the given heights from line 0, the page end, the job end and
  // the deletion; the stream decoded.
  PageCommandStream Print(int32_t height, std::initializer_list<int32_t> bands) {
    EXPECT_EQ(core.VORN_StartJob(handle), 0u) << LastError();
    EXPECT_EQ(StartPage(height), 0u) << LastError();
    int32_t top = 0;
    for (int32_t lines : bands) {
      EXPECT_EQ(Band(top, top + lines), 0u) << LastError();
      top += lines;
    }
    return Finish();
  }

  PageCommandStream Finish() {
    EXPECT_EQ(core.VORN_EndPage(handle, 0), 0u) << LastError();
    EXPECT_EQ(core.VORN_EndJob(handle), 0u) << LastError();
    EXPECT_EQ(core.VORN_DeleteInstance(handle), 0u);
    handle = 0;
    std::lock_guard<std::mutex> g(host.m);
    return vorn::tools::DecodePageCommands(host.out.data(), host.out.size());
  }

  // Every strip of the image holds the host's pixels of its lines, in the
  // printer's ink order.
  static void ExpectPixels(const PageImage& img) {
    uint32_t line = 0;
    for (const auto& strip : img.strips) {
      ASSERT_EQ(strip.modeByte, 2);  // mode 104
      ASSERT_EQ(strip.componentBytes, 4);
      ASSERT_EQ(strip.flags, 0x80);
      for (uint32_t y = 0; y < strip.lines; ++y, ++line) {
        for (int32_t x = 0; x < kWidth; ++x) {
          for (int32_t k = 0; k < 4; ++k) {
            const int32_t c = static_cast<int32_t>(std::find(kHostCodes, kHostCodes + 4, kPrinterCodes[k]) - kHostCodes);
            ASSERT_EQ(strip.At(x, y, k), Sample(x, img.top + static_cast<int32_t>(line), c))
                << "line " << img.top + static_cast<int32_t>(line) << " x " << x << " ink " << kPrinterCodes[k];
          }
        }
      }
    }
    EXPECT_EQ(static_cast<int32_t>(line), img.lines);
  }

  vorn::standin::StandinControl ht{StandinDir() + "/" + vorn::standin::kHt};
  Host host;
  VORN_HANDLE handle = 0;
  Bytes pixels;
  int32_t codes[4] = {kHostCodes[0], kHostCodes[1], kHostCodes[2], kHostCodes[3]};
  int32_t all = 100;
  IMAGE_INFO image{};
  CONV_INFO conv{};
  BASE_INFO base{};
};

// 150 lines in bands of 50: chunks of 64, 64 and 22 lines at lines 0, 64
// and 128, between the job's and page's records; strips of 8 lines and
// the end head.
TEST_F(PageCommandJob, PageInBandsOfFiftyLines) {
  Create();
  const PageCommandStream s = Print(150, {50, 50, 50});
  ASSERT_TRUE(s.ok) << s.error << " at " << s.errorOffset;
  ASSERT_EQ(s.images.size(), 3u);
  const int32_t lines[3] = {64, 64, 22};
  const size_t strips[3] = {8, 8, 3};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const PageImage& img = s.images[i];
    EXPECT_EQ(img.top, static_cast<int32_t>(64 * i));
    EXPECT_EQ(img.position, static_cast<int32_t>(64 * i));
    EXPECT_EQ(img.lines, lines[i]);
    EXPECT_EQ(img.left, 0);
    EXPECT_EQ(img.width, kWidth);
    EXPECT_EQ(img.resolution, 720);
    EXPECT_EQ(img.count, 0);
    EXPECT_EQ(img.lFlag, 1);
    EXPECT_EQ(img.iFlag, 0);
    EXPECT_TRUE(img.processed);
    EXPECT_TRUE(img.ended);
    EXPECT_EQ(img.strips.size(), strips[i]);
    ExpectPixels(img);
  }
  ASSERT_EQ(s.others.size(), 2u);
  EXPECT_EQ(s.others[0].imagesBefore, 0u);
  EXPECT_EQ(s.others[0].bytes, Records({0, 2, 3, 4}));
  EXPECT_EQ(s.others[1].imagesBefore, 3u);
  EXPECT_EQ(s.others[1].bytes, Records({6, 7, 8, 9, 10}));
}

// A first band of 200 lines sends three chunks straight from the band and
// holds 8 lines, which the next band continues; a band that does not
// continue the held lines has them sent first.
TEST_F(PageCommandJob, LongBandAndGap) {
  Create();
  ASSERT_EQ(core.VORN_StartJob(handle), 0u);
  ASSERT_EQ(StartPage(260), 0u) << LastError();
  ASSERT_EQ(Band(0, 200), 0u) << LastError();
  ASSERT_EQ(Band(200, 210), 0u) << LastError();
  ASSERT_EQ(Band(220, 250), 0u) << LastError();  // ten lines left out
  const PageCommandStream s = Finish();
  ASSERT_TRUE(s.ok) << s.error;
  ASSERT_EQ(s.images.size(), 5u);
  const int32_t tops[5] = {0, 64, 128, 192, 220};
  const int32_t lines[5] = {64, 64, 64, 18, 30};
  for (size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(s.images[i].top, tops[i]);
    EXPECT_EQ(s.images[i].position, tops[i]);
    EXPECT_EQ(s.images[i].lines, lines[i]);
    ExpectPixels(s.images[i]);
  }
}

// The sample host prints its picture as RGB of four bytes a pixel: mode 1
// strips whose components are R, G, B and 0.
TEST_F(PageCommandJob, SampleHost) {
  vorn::fixtures::JobOptions options;
  options.default_spool_type = 5;
  options.edit_print_mode = vorn::fixtures::UsePageCommands;
  const vorn::fixtures::JobFiles files = NewJob("host", options);
  vorn::sample_host::HostImage picture;
  picture.width = kWidth;
  picture.height = 10;
  picture.channels = 3;
  for (int32_t i = 0; i < kWidth * 10 * 3; ++i) picture.pixels.push_back(static_cast<uint8_t>(i * 5));
  vorn::sample_host::HostOptions o;
  o.ini = files.ini;
  o.spool_type = 5;
  o.band_lines = 4;
  const vorn::sample_host::HostResult r = vorn::sample_host::RunJob(o, picture);
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(r.bands, 3);
  const PageCommandStream s = vorn::tools::DecodePageCommands(r.output.data(), r.output.size());
  ASSERT_TRUE(s.ok) << s.error;
  ASSERT_EQ(s.images.size(), 1u);
  ASSERT_EQ(s.images[0].lines, 10);
  uint32_t line = 0;
  for (const auto& strip : s.images[0].strips) {
    EXPECT_EQ(strip.modeByte, 1);
    EXPECT_EQ(strip.flags, 0);
    for (uint32_t y = 0; y < strip.lines; ++y, ++line) {
      for (int32_t x = 0; x < kWidth; ++x) {
        for (int32_t k = 0; k < 3; ++k) {
          EXPECT_EQ(strip.At(x, y, k), picture.pixels[(line * kWidth + static_cast<uint32_t>(x)) * 3 + k]);
        }
        EXPECT_EQ(strip.At(x, y, 3), 0);
      }
    }
  }
}

}  // namespace
