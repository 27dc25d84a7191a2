// Spool type 5 through the exports of libvornkg.so: the page's image goes
// out as image, process and data commands between the command records, and
// the printer-stream decoder gives back the host's pixels, its channels in
// the printer's ink order (parameter 518: 201, 202, 203, 204).
//
// The page is W pixels wide, one ink image of four channels that the host
// gives in the order 203, 201, 204, 202 (4 bytes a pixel), sent in bands.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "common/resfile/double_gamma.h"
#include "tests/support/standin_control.h"
#include "tools/fixtures/command_resource.h"
#include "tools/fixtures/slut_image.h"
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
    UseFourInkHalftone(ht, kWidth);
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
    if (edit_files) edit_files(files);
    ASSERT_EQ(core.VORN_CreateInstance2(&handle, files.ini.c_str(), 5, &Host::Receive, &host), 0u) << LastError();
  }
  // Changes to the job's files before the instance is made.
  std::function<void(const vorn::fixtures::JobFiles&)> edit_files;

  std::string LastError() {
    uint32_t layer = 0, detail = 0;
    char* text = nullptr;
    if (handle == 0 || core.VORN_GetErrDetails(handle, &layer, &detail, &text) != 0 || text == nullptr) return "";
    return text;
  }

  // The page: `height` lines, one image of the four host channels.
  uint32_t StartPage(int32_t height, int32_t paper_x = kWidth / 2, int32_t paper_y = -1) {
    pixels.assign(static_cast<size_t>(kWidth) * height * 4, 0);
    for (int32_t y = 0; y < height; ++y) {
      for (int32_t x = 0; x < kWidth; ++x) {
        for (int32_t c = 0; c < 4; ++c) pixels[(static_cast<size_t>(y) * kWidth + x) * 4 + c] = Sample(x, y, c);
      }
    }
    image = IMAGE_INFO{720, 720, kWidth, height, 3, 4, codes, 4};
    conv = CONV_INFO{0, 1, &all, 0, 0, nullptr};
    base = BASE_INFO{0, paper_x, paper_y < 0 ? height / 2 + 1 : paper_y, 0, nullptr, 0, nullptr};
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


Bytes ReadBytes(CoreApi& core, VORN_HANDLE h, int32_t id) {
  Bytes out(64, 0xEE);
  uint32_t n = static_cast<uint32_t>(out.size());
  EXPECT_EQ(core.VORN_PrvGetValue(h, id, out.data(), &n), 0u) << id;
  out.resize(n);
  return out;
}

int32_t ReadInt(CoreApi& core, VORN_HANDLE h, int32_t id) {
  int32_t v = -12345;
  uint32_t n = 1;
  EXPECT_EQ(core.VORN_PrvGetValue(h, id, &v, &n), 0u) << id;
  return v;
}

// At page start: the print area from the paper and margins (a missing
// left or bottom margin counts as 71), the image's resolution, the
// direction flag, and the page-format bytes from their template with the
// resolution and the two scales written into its tail.
TEST_F(PageCommandJob, PageParameters) {
  Bytes tmpl(20);
  for (size_t i = 0; i < tmpl.size(); ++i) tmpl[i] = static_cast<uint8_t>(0xA0 + i);
  Create([&](PrintModeBuilder& b) {
    b.Param(vorn::fixtures::IntParam(530, 100));
    b.RemoveParam(529);
    b.Param(vorn::fixtures::IntParam(528, 50));
    b.Param(vorn::fixtures::IntParam(515, 20));
    b.Param(vorn::fixtures::IntParam(774, 0));
    b.Param(vorn::fixtures::IntParam(512, 0x0168));
    b.Param(vorn::fixtures::IntParam(1065, 2880));
    b.Param(vorn::fixtures::IntParam(1066, 1440));
    b.Param(vorn::fixtures::BytesParam(2349, tmpl));
    b.Param(vorn::fixtures::BytesParam(2350, {1, 2, 3}));
  });
  ASSERT_EQ(core.VORN_StartJob(handle), 0u);
  ASSERT_EQ(StartPage(8, 4000, 5000), 0u) << LastError();  // the paper: parameters 784 and 785
  EXPECT_EQ(ReadInt(core, handle, 817), 3829);
  EXPECT_EQ(ReadInt(core, handle, 818), 4930);
  EXPECT_EQ(ReadInt(core, handle, 526), 720);
  EXPECT_EQ(ReadInt(core, handle, 527), 720);
  EXPECT_EQ(ReadInt(core, handle, 2324), 1);
  Bytes expected = tmpl;
  expected[6] = 0x01;
  expected[7] = 0x68;
  for (int i = 0; i < 4; ++i) expected[10 + i] = Bytes{0x00, 0x00, 0x0B, 0x40}[i];
  for (int i = 0; i < 4; ++i) expected[16 + i] = Bytes{0x00, 0x00, 0x05, 0xA0}[i];
  EXPECT_EQ(ReadBytes(core, handle, 2351), expected);
  EXPECT_EQ(ReadBytes(core, handle, 2352), (Bytes{1, 2, 3}));
  ASSERT_EQ(Band(0, 8), 0u);
  Finish();
}

// A template too short for its tail (13 bytes) counts as no page format.
TEST_F(PageCommandJob, ShortPageFormatTemplate) {
  Create([&](PrintModeBuilder& b) {
    b.Param(vorn::fixtures::IntParam(1065, 2880));
    b.Param(vorn::fixtures::IntParam(1066, 1440));
    b.Param(vorn::fixtures::BytesParam(2349, Bytes(13, 0x55)));
    b.Param(vorn::fixtures::BytesParam(2350, {1, 2, 3}));
  });
  ASSERT_EQ(core.VORN_StartJob(handle), 0u);
  ASSERT_EQ(StartPage(8), 0u) << LastError();
  EXPECT_EQ(ReadBytes(core, handle, 2351), Bytes{});
  EXPECT_EQ(ReadBytes(core, handle, 2352), Bytes{});
  EXPECT_EQ(ReadInt(core, handle, 2324), 0);  // 774 is 1
  ASSERT_EQ(Band(0, 8), 0u);
  Finish();
}

// Spot-colour mode: a CMYK image and two one-channel spot planes (codes
// 227 and 228) go out as one image of six bytes a pixel, C M Y K in
// components 0 to 3 and the spot planes in 4 and 5, with mode byte 3. The
// merged image is as wide as area 0; the second spot plane covers only the
// right half (its own area), the left half of its byte stays 0.
TEST_F(PageCommandJob, SpotColourMerge) {
  Create([](PrintModeBuilder& b) {
    b.Param(vorn::fixtures::IntParam(836, 1));
    b.Param(vorn::fixtures::IntParam(278, 3));
    b.Param(vorn::fixtures::IntParam(282, 2));
    b.Param(vorn::fixtures::IntParam(283, 3));
    b.Param(vorn::fixtures::IntListParam(287, {17, 50, 51, 52, 100, 101, 201, 202, 203, 204, 227, 228}));
  });
  constexpr int32_t kLines = 10;
  constexpr int32_t kHalf = kWidth / 2;
  Bytes cmyk(static_cast<size_t>(kWidth) * kLines * 4), spot1(static_cast<size_t>(kWidth) * kLines),
      spot2(static_cast<size_t>(kHalf) * kLines);
  for (size_t i = 0; i < cmyk.size(); ++i) cmyk[i] = static_cast<uint8_t>(i * 3);
  for (size_t i = 0; i < spot1.size(); ++i) spot1[i] = static_cast<uint8_t>(200 - i);
  for (size_t i = 0; i < spot2.size(); ++i) spot2[i] = static_cast<uint8_t>(1 + i * 11);
  int32_t cmyk_code = 51, code1 = 227, code2 = 228;
  IMAGE_INFO images[3] = {{720, 720, kWidth, kLines, 2, 1, &cmyk_code, 4},
                          {720, 720, kWidth, kLines, 3, 1, &code1, 1},
                          {720, 720, kWidth, kLines, 3, 1, &code2, 1}};
  CONV_INFO convs[1] = {{0, 1, &all, 0, 0, nullptr}};
  BASE_INFO page{0, kWidth / 2, kLines / 2 + 1, 0, nullptr, 0, nullptr};
  ASSERT_EQ(core.VORN_StartJob(handle), 0u);
  ASSERT_EQ(core.VORN_StartPage(handle, &page, 3, images, 1, convs), 0u) << LastError();
  AREA_INFO areas[2] = {{{0, 0, kWidth, kLines}, {-1, -1, -1, -1}}, {{kHalf, 0, kWidth, kLines}, {-1, -1, -1, -1}}};
  BANDBMP_INFO bmps[3] = {{cmyk.data(), kWidth * 4, 0}, {spot1.data(), kWidth, 0}, {spot2.data(), kHalf, 1}};
  ASSERT_EQ(core.VORN_BandOut(handle, 2, areas, 3, bmps), 0u) << LastError();
  const PageCommandStream s = Finish();
  ASSERT_TRUE(s.ok) << s.error;
  ASSERT_EQ(s.images.size(), 1u);
  ASSERT_EQ(s.images[0].width, kWidth);
  uint32_t line = 0;
  for (const auto& strip : s.images[0].strips) {
    EXPECT_EQ(strip.modeByte, 3);
    EXPECT_EQ(strip.componentBytes, 8);
    for (uint32_t y = 0; y < strip.lines; ++y, ++line) {
      for (int32_t x = 0; x < kWidth; ++x) {
        const size_t p = line * kWidth + static_cast<uint32_t>(x);
        for (int k = 0; k < 4; ++k) ASSERT_EQ(strip.At(x, y, k), cmyk[p * 4 + static_cast<size_t>(k)]);
        ASSERT_EQ(strip.At(x, y, 4), spot1[p]);
        ASSERT_EQ(strip.At(x, y, 5), x < kHalf ? 0 : spot2[line * kHalf + static_cast<uint32_t>(x - kHalf)]) << x;
        ASSERT_EQ(strip.At(x, y, 6), 0);
        ASSERT_EQ(strip.At(x, y, 7), 0);
      }
    }
  }
  EXPECT_EQ(line, static_cast<uint32_t>(kLines));
}

// With dots counted and no printer data (parameter 1295 at 2) nothing
// reaches the host.
TEST_F(PageCommandJob, NoPrinterDataSendsNothing) {
  Create([](PrintModeBuilder& b) {
    b.Param(vorn::fixtures::IntParam(1295, 2));
    b.Param(vorn::fixtures::BytesParam(1296, {}));
    b.Param(vorn::fixtures::BytesParam(1305, {}));
  });
  const PageCommandStream s = Print(20, {10, 10});
  EXPECT_TRUE(s.ok);
  EXPECT_TRUE(s.images.empty());
  std::lock_guard<std::mutex> g(host.m);
  EXPECT_TRUE(host.out.empty());
}

// Pages the page-command printers cannot take: each text and code.
TEST_F(PageCommandJob, PageCheck) {
  int32_t two[2] = {201, 202}, rgb = 50, spot = 201;
  const struct {
    const char* what;
    int32_t spot;
    std::vector<IMAGE_INFO> images;
    const char* text;
  } cases[] = {
      {"two channels", 0, {{720, 720, kWidth, 8, 3, 2, two, 2}}, "p_image_info->data_ch_num is not spupport for QCL3"},
      {"spot plane of a colour ink", 1, {{720, 720, kWidth, 8, 3, 1, &spot, 1}},
       "p_image_info->p_data_ch_code is not spupport for QCL3 spot color"},
      {"two RGB images", 1, {{720, 720, kWidth, 8, 1, 1, &rgb, 4}, {720, 720, kWidth, 8, 1, 1, &rgb, 4}},
       "multiple CMYK or RGB image is not spupport for QCL3"},
      {"two images without spot colours", 0,
       {{720, 720, kWidth, 8, 1, 1, &rgb, 4}, {720, 720, kWidth, 8, 3, 4, codes, 4}},
       "multiple image is not spupport for QCL3(no spot color mode)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    handle = 0;
    Create([&](PrintModeBuilder& b) {
      b.Param(vorn::fixtures::IntParam(836, c.spot));
      b.Param(vorn::fixtures::IntParam(278, 2));
    });
    ASSERT_EQ(core.VORN_StartJob(handle), 0u);
    CONV_INFO convs[1] = {{0, 1, &all, 0, 0, nullptr}};
    BASE_INFO page{0, kWidth / 2, 5, 0, nullptr, 0, nullptr};
    EXPECT_EQ(core.VORN_StartPage(handle, &page, static_cast<int32_t>(c.images.size()),
                                  const_cast<IMAGE_INFO*>(c.images.data()), 1, convs),
              VORN_ERR_PARAM_OUTRANGE);
    EXPECT_EQ(LastError(), c.text);
    EXPECT_EQ(core.VORN_DeleteInstance(handle), 0u);
    std::filesystem::remove_all(job_dir);
  }
}

// A band whose lines do not hold the image's width is refused, and so is a
// grey band; so is one the host refuses a command of, and nothing of that
// chunk is sent.
TEST_F(PageCommandJob, RefusedBands) {
  Create({}, 0);  // no ring: the host answers each block on the caller's thread
  ASSERT_EQ(core.VORN_StartJob(handle), 0u);
  ASSERT_EQ(StartPage(8), 0u) << LastError();
  AREA_INFO area{{0, 0, kWidth, 8}, {-1, -1, -1, -1}};
  BANDBMP_INFO bmp{pixels.data(), kWidth * 4 - 4, 0};
  EXPECT_EQ(core.VORN_BandOut(handle, 1, &area, 1, &bmp), VORN_ERR_PARAM_OUTRANGE);
  EXPECT_EQ(LastError(), "bytes_for_next_line(44) cannot hold image_size_x(12) pixels of 4 bytes\n");
  ASSERT_EQ(core.VORN_EndPage(handle, 0), 0u) << LastError();

  // A grey image has no page-command format.
  int32_t grey = 204;
  IMAGE_INFO grey_info{720, 720, kWidth, 8, 4, 1, &grey, 1};
  CONV_INFO convs[1] = {{0, 1, &all, 0, 0, nullptr}};
  BASE_INFO grey_page{0, kWidth / 2, 5, 0, nullptr, 0, nullptr};
  ASSERT_EQ(core.VORN_StartPage(handle, &grey_page, 1, &grey_info, 1, convs), 0u) << LastError();
  BANDBMP_INFO grey_bmp{pixels.data(), kWidth, 0};
  EXPECT_EQ(core.VORN_BandOut(handle, 1, &area, 1, &grey_bmp), VORN_ERR_PARAM);
  EXPECT_EQ(LastError(), "data_type(4) with 1 channels has no page-command image format\n");
  ASSERT_EQ(core.VORN_EndPage(handle, 0), 0u) << LastError();

  // Next page: the host refuses the first image command of a 64-line band.
  host.refuseImage = 1;
  ASSERT_EQ(StartPage(64), 0u) << LastError();
  EXPECT_EQ(Band(0, 64), VORN_ERR_SPOOL);
  {
    std::lock_guard<std::mutex> g(host.m);
    const PageCommandStream s = vorn::tools::DecodePageCommands(host.out.data(), host.out.size());
    EXPECT_TRUE(s.images.empty());
  }
  EXPECT_EQ(core.VORN_DeleteInstance(handle), 0u);
  handle = 0;
}

// 16-bit ink images: interleaved in the printer's order (or left as they
// are when already in it), then made 8-bit; full-scale samples give 255
// and zero gives 0 whatever the dither.
TEST_F(PageCommandJob, SixteenBitInkImage) {
  for (const bool shuffled : {true, false}) {
    SCOPED_TRACE(shuffled);
    handle = 0;
    {
      std::lock_guard<std::mutex> g(host.m);
      host.out.clear();
    }
    Create();
    constexpr int32_t kLines = 9;
    const int32_t* order = shuffled ? kHostCodes : kPrinterCodes;
    int32_t host_codes[4] = {order[0], order[1], order[2], order[3]};
    auto full = [](int32_t x, int32_t y, int32_t c) { return (x + 2 * y + 3 * c) % 5 < 2; };
    std::vector<uint16_t> samples(static_cast<size_t>(kWidth) * kLines * 4);
    for (int32_t y = 0; y < kLines; ++y) {
      for (int32_t x = 0; x < kWidth; ++x) {
        for (int32_t c = 0; c < 4; ++c) samples[(static_cast<size_t>(y) * kWidth + x) * 4 + c] = full(x, y, c) ? 65535 : 0;
      }
    }
    IMAGE_INFO info{720, 720, kWidth, kLines, -3, 4, host_codes, 8};
    CONV_INFO convs[1] = {{0, 1, &all, 0, 0, nullptr}};
    BASE_INFO page{0, kWidth / 2, 5, 0, nullptr, 0, nullptr};
    ASSERT_EQ(core.VORN_StartJob(handle), 0u);
    ASSERT_EQ(core.VORN_StartPage(handle, &page, 1, &info, 1, convs), 0u) << LastError();
    AREA_INFO area{{0, 0, kWidth, kLines}, {-1, -1, -1, -1}};
    BANDBMP_INFO bmp{samples.data(), kWidth * 8, 0};
    ASSERT_EQ(core.VORN_BandOut(handle, 1, &area, 1, &bmp), 0u) << LastError();
    const PageCommandStream s = Finish();
    ASSERT_TRUE(s.ok) << s.error;
    ASSERT_EQ(s.images.size(), 1u);
    uint32_t line = 0;
    for (const auto& strip : s.images[0].strips) {
      for (uint32_t y = 0; y < strip.lines; ++y, ++line) {
        for (int32_t x = 0; x < kWidth; ++x) {
          for (int32_t k = 0; k < 4; ++k) {
            const int32_t c = static_cast<int32_t>(std::find(order, order + 4, kPrinterCodes[k]) - order);
            ASSERT_EQ(strip.At(x, y, k), full(x, static_cast<int32_t>(line), c) ? 255 : 0) << x << " " << line;
          }
        }
      }
    }
    EXPECT_EQ(line, static_cast<uint32_t>(kLines));
    std::filesystem::remove_all(job_dir);
  }
}

// An instance deleted in the middle of a page still sends the lines it
// holds, then its closing record.
TEST_F(PageCommandJob, DeleteInMidPageSendsTheHeldLines) {
  Create();
  ASSERT_EQ(core.VORN_StartJob(handle), 0u);
  ASSERT_EQ(StartPage(30), 0u) << LastError();
  ASSERT_EQ(Band(0, 10), 0u) << LastError();
  ASSERT_EQ(core.VORN_DeleteInstance(handle), 0u);
  handle = 0;
  std::lock_guard<std::mutex> g(host.m);
  const PageCommandStream s = vorn::tools::DecodePageCommands(host.out.data(), host.out.size());
  ASSERT_TRUE(s.ok) << s.error;
  ASSERT_EQ(s.images.size(), 1u);
  EXPECT_EQ(s.images[0].lines, 10);
  ExpectPixels(s.images[0]);
  ASSERT_EQ(s.others.size(), 2u);
  EXPECT_EQ(s.others[1].bytes, Records({10}));
}

// A page end whose held lines the host refuses sends no page-end records
// and reports the refusal.
TEST_F(PageCommandJob, RefusedFlushSendsNoPageEnd) {
  Create({}, 0);
  ASSERT_EQ(core.VORN_StartJob(handle), 0u);
  ASSERT_EQ(StartPage(10), 0u) << LastError();
  ASSERT_EQ(Band(0, 10), 0u) << LastError();  // held
  host.refuseImage = 1;
  EXPECT_EQ(core.VORN_EndPage(handle, 0), VORN_ERR_SPOOL);
  {
    std::lock_guard<std::mutex> g(host.m);
    const PageCommandStream s = vorn::tools::DecodePageCommands(host.out.data(), host.out.size());
    EXPECT_TRUE(s.images.empty());
    ASSERT_EQ(s.others.size(), 1u);
    EXPECT_EQ(s.others[0].bytes, Records({0, 2, 3, 4}));
  }
  EXPECT_EQ(core.VORN_DeleteInstance(handle), 0u);
  handle = 0;
}

// Layered pages (parameter 1610) run the stacked stage, whose ink duty
// limit (parameter 1628, per-ink gains of 1555) changes the band's pixels
// before they are compressed. Linear tone curves (both end points 100):
// ink value v weighs about 16 v, 255 inks 4080 = 100 %.
class PageCommandDuty : public PageCommandJob {
 protected:
  static constexpr int32_t kGains[4] = {1024, 2048, 512, 1024};  // inks 201 to 204

  PageCommandDuty() {
    ht.SetData("dblg255", std::vector<int32_t>{100, 100, 100, 100});
    ht.SetData("dblg0", std::vector<int32_t>{100, 100, 100, 100});
  }
  void CreateWith(int32_t layers, const int32_t* limit) {
    Create([&](PrintModeBuilder& b) {
      b.Param(vorn::fixtures::IntParam(1610, layers));
      b.Param(vorn::fixtures::IntListParam(1555, {kGains[0], kGains[1], kGains[2], kGains[3]}));
      if (limit != nullptr) b.Param(vorn::fixtures::IntParam(1628, *limit));
    });
  }
};

TEST_F(PageCommandDuty, PixelsOverTheLimitAreLimited) {
  const int32_t limit = 200;
  CreateWith(1, &limit);
  const PageCommandStream s = Print(40, {20, 20});
  ASSERT_TRUE(s.ok) << s.error;
  ASSERT_EQ(s.images.size(), 1u);

  vorn::resfile::CDoubleGammaTables reference;
  const uint32_t gains[4] = {kGains[0], kGains[1], kGains[2], kGains[3]};
  const int32_t ends[4] = {100, 100, 100, 100};
  ASSERT_EQ(reference.BuildDoubleGammaTables(limit, gains, ends, ends, 4), 0u);
  int changed = 0, kept = 0;
  uint32_t line = 0;
  for (const auto& strip : s.images[0].strips) {
    for (uint32_t y = 0; y < strip.lines; ++y, ++line) {
      for (int32_t x = 0; x < kWidth; ++x) {
        uint32_t in[4], out[4], limited = 0;
        uint32_t sum = 0;
        for (int32_t k = 0; k < 4; ++k) {
          const int32_t c = static_cast<int32_t>(std::find(kHostCodes, kHostCodes + 4, kPrinterCodes[k]) - kHostCodes);
          in[k] = Sample(x, static_cast<int32_t>(line), c);
          sum += reference.scaled_lut(static_cast<size_t>(k))[in[k]];
        }
        ASSERT_EQ(reference.LimitInkDuty(4, in, out, &limited), 0u);
        // Over 200 % of 4080 exactly when the limiter changes the pixel.
        ASSERT_EQ(limited != 0, sum > 8160u) << x << " " << line;
        (limited != 0 ? changed : kept) += 1;
        for (int32_t k = 0; k < 4; ++k) {
          ASSERT_EQ(strip.At(x, y, k), limited != 0 ? out[k] : in[k]) << "x " << x << " line " << line << " ink " << k;
        }
      }
    }
  }
  EXPECT_EQ(line, 40u);
  EXPECT_GT(changed, 0);
  EXPECT_GT(kept, 0);
}

TEST_F(PageCommandDuty, NoLimitLeavesTheBand) {
  const int32_t negative = -1, limit = 200;
  const struct {
    const char* what;
    int32_t layers;
    const int32_t* limit;
  } cases[] = {{"1628 absent", 1, nullptr}, {"1628 negative", 1, &negative}, {"plain stage", 0, &limit}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    {
      std::lock_guard<std::mutex> g(host.m);
      host.out.clear();
    }
    CreateWith(c.layers, c.limit);
    const PageCommandStream s = Print(40, {20, 20});
    ASSERT_TRUE(s.ok) << s.error;
    ASSERT_EQ(s.images.size(), 1u);
    ExpectPixels(s.images[0]);
    std::filesystem::remove_all(job_dir);
  }
}

// Layered pages carry the page's joined table image (parameter 2340) in
// their page-start record (3): the image engine's F1 image with the first
// table block of each layer's F3 image.
class PageCommandSlut : public PageCommandJob {
 protected:
  PageCommandSlut() {
    f1 = vorn::fixtures::SlutImageBytes(vorn::fixtures::SlutFormF1());
    f3 = vorn::fixtures::SlutImageBytes(vorn::fixtures::SlutFormF3());
    edit_files = [](const vorn::fixtures::JobFiles& files) {
      using vorn::fixtures::CommandItem;
      vorn::fixtures::CommandResourceBuilder b;
      for (uint32_t id = 0; id <= 13; ++id) {
        if (id == 3) {
          b.Record(3, {{CommandItem::Bytes(JobCommandBlock(3)), CommandItem::Param(2340, CommandItem::kString)}});
        } else {
          b.Record(id, {{CommandItem::Bytes(JobCommandBlock(id))}});
        }
      }
      b.WriteTo(files.commands);
    };
  }
  // Slots 0 to L - 1 serve F3, slot L F1.
  void Serve(int32_t layers) {
    for (int32_t k = 0; k < layers; ++k) ht.SetData(("slut_" + std::to_string(k)).c_str(), f3);
    ht.SetData(("slut_" + std::to_string(layers)).c_str(), f1);
  }
  void CreateLayered(int32_t layers) {
    Create([&](PrintModeBuilder& b) {
      b.Param(vorn::fixtures::IntParam(1610, layers, kLayerCountId));
      b.Param(vorn::fixtures::BytesParam(2340, {}));
    });
  }
  // The host's id of parameter 1610: a value the host sets sends the page
  // set-up records (2 and 3) again.
  static constexpr int32_t kLayerCountId = 1610;
  // F1 up to its first table block (byte 1176 the layer count), the F3
  // table block renumbered 0x40010 + j for each layer, F1's last 136 bytes.
  Bytes Joined(int32_t layers) const {
    Bytes out(f1.begin(), f1.begin() + 1180);
    out[1176] = static_cast<uint8_t>(layers);
    for (int32_t j = 0; j < layers; ++j) {
      Bytes block(f3.begin() + 256, f3.begin() + 288);
      block[0] = static_cast<uint8_t>(0x10 + j);
      out.insert(out.end(), block.begin(), block.end());
    }
    out.insert(out.end(), f1.begin() + 1212, f1.end());
    return out;
  }
  // Record 3 with the image inside.
  Bytes PageStart(int32_t layers) const {
    Bytes out = JobCommandBlock(3);
    const Bytes joined = Joined(layers);
    out.insert(out.end(), joined.begin(), joined.end());
    return out;
  }
  Bytes FirstPageRecords(int32_t layers) const {
    Bytes out = Records({0, 2});
    const Bytes start = PageStart(layers);
    out.insert(out.end(), start.begin(), start.end());
    const Bytes four = JobCommandBlock(4);
    out.insert(out.end(), four.begin(), four.end());
    return out;
  }
  Bytes f1, f3;
};

TEST_F(PageCommandSlut, EachPageCarriesItsJoinedImage) {
  Serve(2);
  CreateLayered(2);
  ASSERT_EQ(core.VORN_StartJob(handle), 0u) << LastError();
  ASSERT_EQ(StartPage(16), 0u) << LastError();
  ASSERT_EQ(Band(0, 16), 0u) << LastError();
  ASSERT_EQ(core.VORN_EndPage(handle, 0), 0u) << LastError();
  // The next page has three layers: slot 2 is a layer now, slot 3 the
  // image engine.
  Serve(3);
  const int32_t three = 3;
  ASSERT_EQ(core.VORN_SetValue(handle, kLayerCountId, &three, 1), 0u) << LastError();
  ASSERT_EQ(StartPage(16), 0u) << LastError();
  ASSERT_EQ(Band(0, 16), 0u) << LastError();
  const PageCommandStream s = Finish();
  ASSERT_TRUE(s.ok) << s.error << " at " << s.errorOffset;
  ASSERT_EQ(s.images.size(), 2u);
  ExpectPixels(s.images[0]);
  ExpectPixels(s.images[1]);
  ASSERT_EQ(s.others.size(), 3u);
  EXPECT_EQ(Joined(2).size(), 1380u);
  EXPECT_EQ(s.others[0].bytes, FirstPageRecords(2));
  // Page end, then the changed page's set-up.
  Bytes second = Records({6, 7, 8});
  const Bytes start = PageStart(3);
  second.insert(second.end(), start.begin(), start.end());
  const Bytes four = JobCommandBlock(4);
  second.insert(second.end(), four.begin(), four.end());
  EXPECT_EQ(s.others[1].bytes, second);
}

TEST_F(PageCommandSlut, TheStreamIsTheSameOnOneAndFourThreads) {
  std::vector<Bytes> streams;
  for (const int32_t threads : {1, 4}) {
    SCOPED_TRACE(threads);
    {
      std::lock_guard<std::mutex> g(host.m);
      host.out.clear();
    }
    UseFourInkHalftone(ht, kWidth);
    Serve(2);
    Create([&](PrintModeBuilder& b) {
      b.Param(vorn::fixtures::IntParam(1610, 2));
      b.Param(vorn::fixtures::BytesParam(2340, {}));
      b.Param(vorn::fixtures::IntParam(289, threads));
    });
    const PageCommandStream s = Print(40, {20, 20});
    ASSERT_TRUE(s.ok) << s.error;
    std::lock_guard<std::mutex> g(host.m);
    streams.push_back(host.out);
    std::filesystem::remove_all(job_dir);
  }
  EXPECT_EQ(streams[0], streams[1]);
}

// With dots counted (1295 = 1) the first-generation layer engines halftone
// every band after the join: each of the L layers makes the stand-in's
// 2-bit dots of the band (level v >> 6 without dither), counted per ink
// and level into parameter 1296, while the stream keeps the host's pixels.
TEST_F(PageCommandSlut, DotCountsAreTheLayersDots) {
  Serve(2);
  Create([&](PrintModeBuilder& b) {
    b.Param(vorn::fixtures::IntParam(1610, 2));
    b.Param(vorn::fixtures::BytesParam(2340, {}));
    b.Param(vorn::fixtures::IntParam(1295, 1));
    b.Param(vorn::fixtures::BytesParam(1296, {}));
    b.Param(vorn::fixtures::BytesParam(1305, {}));
  });
  constexpr int32_t kLines = 16;
  ASSERT_EQ(core.VORN_StartJob(handle), 0u) << LastError();
  ASSERT_EQ(StartPage(kLines), 0u) << LastError();
  ASSERT_EQ(Band(0, 8), 0u) << LastError();
  ASSERT_EQ(Band(8, 16), 0u) << LastError();
  ASSERT_EQ(core.VORN_EndPage(handle, 0), 0u) << LastError();
  uint64_t counts[12] = {};
  uint32_t n = sizeof counts;
  ASSERT_EQ(core.VORN_PrvGetValue(handle, 1296, counts, &n), 0u) << LastError();
  ASSERT_EQ(n, sizeof counts);
  uint64_t expected[12] = {};
  for (int32_t k = 0; k < 4; ++k) {
    const int32_t c = static_cast<int32_t>(std::find(kHostCodes, kHostCodes + 4, kPrinterCodes[k]) - kHostCodes);
    for (int32_t y = 0; y < kLines; ++y) {
      for (int32_t x = 0; x < kWidth; ++x) {
        const int32_t level = Sample(x, y, c) >> 6;
        if (level > 0) expected[3 * k + level - 1] += 2;  // both layers
      }
    }
  }
  for (int32_t i = 0; i < 12; ++i) EXPECT_EQ(counts[i], expected[i]) << "ink " << i / 3 << " level " << i % 3 + 1;
  EXPECT_EQ(core.VORN_EndJob(handle), 0u) << LastError();
  EXPECT_EQ(core.VORN_DeleteInstance(handle), 0u);
  handle = 0;
  std::lock_guard<std::mutex> g(host.m);
  const PageCommandStream s = vorn::tools::DecodePageCommands(host.out.data(), host.out.size());
  ASSERT_TRUE(s.ok) << s.error;
  ASSERT_EQ(s.images.size(), 1u);
  ExpectPixels(s.images[0]);
  ASSERT_FALSE(s.others.empty());
  EXPECT_EQ(s.others[0].bytes, FirstPageRecords(2));
}

}  // namespace
