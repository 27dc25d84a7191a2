// Bands through the three band exports: the instance's checks of the host's
// records, the page processor's checks against the page, what a refusal
// leaves, and what the halftone stage receives: channel pointers, the
// sub-sampled band of an ink-amount page and 16-bit planar input made 8-bit.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "job_fixture.h"

namespace {

using namespace vorn_test;
using namespace vorn::fixtures;

class BandEntry : public JobFixture {
 protected:
  // Creates the instance, sets the band limits and starts a job and page.
  void Begin(Page& page, int32_t area_limit = 1, int32_t bandbmp_limit = 1,
             const PrintModeBuilder& doc = Document()) {
    ASSERT_EQ(Create(0, doc), VORN_OK);
    ASSERT_EQ(VORN_StartJob(handle), VORN_OK);
    ASSERT_EQ(VORN_PrvSetValue(handle, 282, &area_limit, 1), VORN_OK);
    ASSERT_EQ(VORN_PrvSetValue(handle, 283, &bandbmp_limit, 1), VORN_OK);
    ASSERT_EQ(StartPage(page), VORN_OK) << Text();
    Take();
  }
  // The plane page with a second image of ink 203 and its conversion.
  static Page TwoImagePage() {
    Page page = PlanePage();
    page.AddImage(3, {203}, 720, 720, 64, 40, 1);
    page.AddConv(1, {203});
    return page;
  }
  // After a refusal no stage saw the band and a good band still goes
  // through: the page is as it was.
  void ExpectPageIntact(size_t bands_seen) {
    EXPECT_EQ(script->bands.size(), bands_seen);
    Band good(0, 8, 64, 2);
    EXPECT_EQ(Send(good), VORN_OK) << Text();
    EXPECT_EQ(script->bands.size(), bands_seen + 1);
  }
};

TEST_F(BandEntry, RecordChecksOfTheInstance) {
  // Two areas and band bitmaps over a page of two images.
  Page page = TwoImagePage();
  Begin(page, 4, 2);
  Band a(0, 8, 64, 2), b(0, 8, 64, 1);
  AREA_INFO areas[12] = {};
  for (AREA_INFO& area : areas) area = a.area;
  BANDBMP_INFO bmps[3] = {a.bmp, b.bmp, b.bmp};
  const struct {
    const char* what;
    int32_t areas, bmps;
    int32_t bpl1;  // bytes_for_next_line of band bitmap 1
    uint32_t expect;
    const char* text;
  } cases[] = {
      {"no area", 0, 2, 64, VORN_ERR_PARAM_OUTRANGE, "area_info num(0) >= 1\n"},
      {"more areas than 282 allows", 5, 2, 64, VORN_ERR_PARAM_OUTRANGE, "area_info num(5) <= 4\n"},
      {"no band bitmap", 1, 0, 64, VORN_ERR_PARAM_OUTRANGE, "bandbmp_info num(0) >= 1\n"},
      {"more band bitmaps than 283 allows", 1, 3, 64, VORN_ERR_PARAM_OUTRANGE, "bandbmp_info num(3) <= 2\n"},
      {"second bitmap without line pitch", 2, 2, 0, VORN_ERR_PARAM_OUTRANGE,
       "bandbmp_info[1].bytes_for_next_line(0) >= 1]\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    bmps[1].bytes_for_next_line = c.bpl1;
    EXPECT_EQ(VORN_BandOut2(handle, c.areas, areas, c.bmps, bmps, 0), c.expect);
    EXPECT_EQ(Text(), c.text);
  }
  EXPECT_TRUE(script->bands.empty());
  // The band-bitmap limit of VORN_HtBandOutQB is 1 (the page has no CCC
  // image), whatever 283 says.
  bmps[1].bytes_for_next_line = 64;
  EXPECT_EQ(VORN_HtBandOutQB(handle, 1, areas, 2, bmps, 0), VORN_ERR_PARAM_OUTRANGE);
  EXPECT_EQ(Text(), "bandbmp_info num(2) <= 1\n");
  // A page of two images takes two band bitmaps through VORN_BandOut.
  uint8_t one[64 * 8] = {};
  BANDBMP_INFO single{one, 64, 0};
  EXPECT_EQ(VORN_BandOut(handle, 1, areas, 1, &single), VORN_ERR_PARAM_OUTRANGE);
  EXPECT_EQ(Text(), "image_info_num(2) != bandbmp_info_num(1)\n");
  BANDBMP_INFO two[2] = {single, {nullptr, 64, 0}};
  EXPECT_EQ(VORN_BandOut(handle, 1, areas, 2, two), VORN_ERR_PARAM_NOT_SUPPORT);
  EXPECT_EQ(Text(), "p_bandbmp_info->p_bits = KQ_NULL\n");
  EXPECT_TRUE(script->bands.empty());
  EXPECT_EQ(VORN_BandOut2(handle, 2, areas, 2, bmps, 0), VORN_OK) << Text();
}

// Counts the band tables cannot hold are refused before anything is copied,
// however large parameters 282 and 283 are.
TEST_F(BandEntry, CountsBeyondTheBandTables) {
  Page page = PlanePage();
  Begin(page, 12, 12);
  Band band(0, 8, 64, 2);
  AREA_INFO areas[11];
  for (AREA_INFO& a : areas) a = band.area;
  BANDBMP_INFO bmps[11];
  for (BANDBMP_INFO& b : bmps) b = band.bmp;
  EXPECT_EQ(VORN_BandOut2(handle, 11, areas, 1, bmps, 0), VORN_ERR_PARAM_OUTRANGE);
  EXPECT_EQ(Text(), "area_info num(11) <= 10\n");
  // Each band bitmap takes its channels from its image: one image, one
  // bitmap.
  EXPECT_EQ(VORN_BandOut2(handle, 1, areas, 2, bmps, 0), VORN_ERR_PARAM_OUTRANGE);
  EXPECT_EQ(Text(), "bandbmp_info num(2) <= 1\n");
  EXPECT_EQ(VORN_BandOut2(handle, 1, areas, 11, bmps, 0), VORN_ERR_PARAM_OUTRANGE);
  EXPECT_EQ(Text(), "bandbmp_info num(11) <= 1\n");
  ExpectPageIntact(0);
}

TEST_F(BandEntry, BandChecksOfThePageProcessor) {
  Page page = PlanePage();  // 64 x 40
  Begin(page);
  const VORN_AREA_RECT none = {-1, -1, -1, -1};
  const struct {
    VORN_AREA_RECT band, clip;
    int32_t area_index;
    uint32_t expect;
    const char* text;
  } cases[] = {
      {{-1, 0, 64, 8}, none, 0, VORN_ERR_PARAM_OUTRANGE, "p_area_info[0].band_rect.left(-1) < 0\n"},
      {{0, -2, 64, 8}, none, 0, VORN_ERR_PARAM_OUTRANGE, "p_area_info[0].band_rect.top(-2) < 0\n"},
      {{0, 0, 0, 8}, none, 0, VORN_ERR_PARAM_OUTRANGE, "p_area_info[0].band_rect.right(0) < 1\n"},
      {{0, 0, 64, 0}, none, 0, VORN_ERR_PARAM_OUTRANGE, "p_area_info[0].band_rect.bottom(0) < 1\n"},
      {{65, 0, 66, 8}, none, 0, VORN_ERR_PARAM_OUTRANGE, "p_area_info[0]: image_size_x(64) < band_rect.left(65)]\n"},
      {{0, 41, 64, 42}, none, 0, VORN_ERR_PARAM_OUTRANGE, "p_area_info[0]: image_size_y(40) < band_rect.top(41)\n"},
      {{0, 0, 65, 8}, none, 0, VORN_ERR_PARAM_OUTRANGE, "p_area_info[0]: image_size_x(64) < band_rect.right(65)\n"},
      {{0, 36, 64, 41}, none, 0, VORN_ERR_PARAM_OUTRANGE,
       "p_area_info[0]: image_size_y(40) < band_rect.bottom(41)\n"},
      {{10, 0, 10, 8}, none, 0, VORN_ERR_PARAM_OUTRANGE, "p_area_info[0]: band_rect.right(10) > band_rect.left(10)\n"},
      {{0, 8, 64, 8}, none, 0, VORN_ERR_PARAM_OUTRANGE, "p_area_info[0]: band_rect.bottom(8) > band_rect.top(8)\n"},
      {{0, 0, 64, 8}, {-3, 0, 64, 8}, 0, VORN_ERR_PARAM_OUTRANGE, "p_area_info[0].clip_rect.left(-3) < 0\n"},
      {{0, 0, 64, 8}, {0, 0, 0, 8}, 0, VORN_ERR_PARAM_OUTRANGE, "p_area_info[0].clip_rect.right(0) < 1\n"},
      {{0, 0, 64, 8}, {65, 0, 66, 8}, 0, VORN_ERR_PARAM_OUTRANGE,
       "p_area_info[0]: band_width(64) < clip_rect.left(65)\n"},
      {{0, 0, 64, 8}, {0, 0, 65, 8}, 0, VORN_ERR_PARAM_OUTRANGE,
       "p_area_info[0]: band_width(64) < clip_rect.right(65)\n"},
      {{0, 0, 64, 8}, {0, 0, 64, 9}, 0, VORN_ERR_PARAM_OUTRANGE,
       "p_area_info[0]: band_height(8) < clip_rect.bottom(9)\n"},
      {{0, 0, 64, 8}, {5, 0, 5, 8}, 0, VORN_ERR_PARAM_OUTRANGE,
       "p_area_info[0].clip_rect.left(5) > clip_rect.right(5)\n"},
      {{0, 0, 64, 8}, {0, 6, 64, 2}, 0, VORN_ERR_PARAM_OUTRANGE,
       "p_area_info[0].clip_rect.top(6) > clip_rect.bottom(2)\n"},
      {{0, 0, 64, 8}, none, 1, VORN_ERR_PARAM_OUTRANGE,
       "p_bandbmp_info[0].area_info_index(1) >= area_info_num(1)\n"},
      {{0, 0, 64, 8}, none, -1, VORN_ERR_PARAM_OUTRANGE, "p_bandbmp_info[0].area_info_index(-1) < 0\n"},
      // Extreme values, whose sizes do not fit 32 bits.
      {{0, INT32_MIN, 64, 4}, none, 0, VORN_ERR_PARAM_OUTRANGE,
       "p_area_info[0].band_rect.top(-2147483648) < 0\n"},
      {{INT32_MIN, 0, INT32_MAX, 8}, none, 0, VORN_ERR_PARAM_OUTRANGE,
       "p_area_info[0].band_rect.left(-2147483648) < 0\n"},
      {{0, 0, 64, 8}, {0, INT32_MIN, 64, 283}, 0, VORN_ERR_PARAM_OUTRANGE,
       "p_area_info[0].clip_rect.top(-2147483648) < 0\n"},
      {{0, 0, 64, 8}, {INT32_MIN, 0, INT32_MAX, 8}, 0, VORN_ERR_PARAM_OUTRANGE,
       "p_area_info[0].clip_rect.left(-2147483648) < 0\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Band band(0, 8, 64, 2);
    band.area = {c.band, c.clip};
    band.bmp.area_info_index = c.area_index;
    EXPECT_EQ(Send(band), c.expect);
    EXPECT_EQ(Full(c.expect), c.expect);
    EXPECT_EQ(Text(), c.text);
  }
  Band no_bits(0, 8, 64, 2);
  no_bits.pointers.assign(2, nullptr);
  no_bits.bmp.p_bits = nullptr;
  EXPECT_EQ(Send(no_bits), VORN_ERR_PARAM_NOT_SUPPORT);
  EXPECT_EQ(Text(), "BandBmpInfo[0].p_bits = KQ_NULL\n");
  ExpectPageIntact(0);
}

TEST_F(BandEntry, AreasOfTwoImages) {
  Page page = TwoImagePage();
  Begin(page, 2, 2);
  Band a(0, 8, 64, 2), b(0, 4, 64, 1);
  b.bmp.area_info_index = 1;
  AREA_INFO areas[2] = {a.area, b.area};
  BANDBMP_INFO bmps[2] = {a.bmp, b.bmp};
  EXPECT_EQ(VORN_BandOut2(handle, 2, areas, 2, bmps, 0), VORN_ERR_PARAM_OUTRANGE);
  EXPECT_EQ(Text(), "p_area_info[0].band_height(8) != p_area_info[1].band_height(4)\n");
  areas[1].band_rect.y1 = 8;
  areas[0].clip_rect = {0, 0, 64, 8};
  areas[1].clip_rect = {0, 2, 64, 8};
  EXPECT_EQ(VORN_BandOut2(handle, 2, areas, 2, bmps, 0), VORN_ERR_PARAM_OUTRANGE);
  EXPECT_EQ(Text(), "p_area_info[0].clip_height(8) != p_area_info[1].clip_height(6)\n");
  // Clip values of -1 in area 0 skip every clip check.
  areas[0].clip_rect = {-1, -1, -1, -1};
  ASSERT_EQ(VORN_BandOut2(handle, 2, areas, 2, bmps, 0), VORN_OK) << Text();
  // The area table holds absolute clip rectangles: area 0 the band
  // rectangle, area 1 its clip moved by the band's corner.
  const AREA_INFO* table = JobCtrl()->areaTable();
  EXPECT_EQ(table[0].clip_rect.y0, 0);
  EXPECT_EQ(table[0].clip_rect.y1, 8);
  EXPECT_EQ(table[1].clip_rect.y0, 2);
  EXPECT_EQ(table[1].clip_rect.x1, 64);
  // Its lines are read by that clip, which stays inside its band.
  const struct {
    VORN_AREA_RECT clip;
    const char* text;
  } outside[] = {
      {{0, 2, 63, 12}, "p_area_info[1]: band_height(8) < clip_rect.bottom(12)\n"},
      {{0, -2, 63, 8}, "p_area_info[1].clip_rect.top(-2) < 0\n"},
      {{INT32_MAX, 0, INT32_MAX, 8}, "p_area_info[1]: band_width(63) < clip_rect.left(2147483647)\n"},
  };
  areas[1].band_rect = {1, 0, 64, 8};
  for (const auto& c : outside) {
    SCOPED_TRACE(c.text);
    areas[1].clip_rect = c.clip;
    EXPECT_EQ(VORN_BandOut2(handle, 2, areas, 2, bmps, 0), VORN_ERR_PARAM_OUTRANGE);
    EXPECT_EQ(Text(), c.text);
  }
}

// A band bitmap per image, but only images of the supported types count.
TEST_F(BandEntry, ImagesOfUnsupportedTypesHaveNoBandBitmap) {
  PrintModeBuilder doc = Document();
  doc.Param(IntListParam(285, {1, 2, 3}));
  doc.Param(IntListParam(298, {4}));
  Page page = PlanePage();
  page.AddImage(4, {201}, 720, 720, 64, 40, 1);
  page.AddConv(1, {201});
  Begin(page, 1, 2, doc);
  Band a(0, 8, 64, 2), b(0, 8, 64, 1);
  BANDBMP_INFO bmps[2] = {a.bmp, b.bmp};
  EXPECT_EQ(VORN_BandOut2(handle, 1, &a.area, 2, bmps, 0), VORN_ERR_PARAM_OUTRANGE);
  EXPECT_EQ(Text(), "image_info_num(1) with support data type != bandbmp_info_num(2)\n");
  EXPECT_EQ(VORN_BandOut2(handle, 1, &a.area, 1, bmps, 0), VORN_OK) << Text();
}

TEST_F(BandEntry, OneBufferSplitIntoChannels) {
  Page page = PlanePage(3, 2);  // two channels, pixel-interleaved
  Begin(page);
  std::vector<uint8_t> pixels(64 * 2 * 8);
  BANDBMP_INFO bmp{pixels.data(), 128, 0};
  Band band(0, 8, 64, 2);
  ASSERT_EQ(VORN_BandOut(handle, 1, &band.area, 1, &bmp), VORN_OK) << Text();
  ASSERT_EQ(script->bands.size(), 1u);
  EXPECT_EQ(script->bands[0].channels[0], (std::vector<const uint8_t*>{pixels.data(), pixels.data() + 1}));
  EXPECT_EQ(script->bands[0].bandbmps[0].bytes_for_next_line, 128);
}

// VORN_BandOut2 takes a pointer per channel of the host's image; a channel
// that stands for several is split into them inside its pixel, as
// VORN_BandOut splits its one buffer.
TEST_F(BandEntry, HostChannelsSplitIntoTheirChannels) {
  const struct {
    const char* what;
    int32_t type;
    std::vector<int32_t> codes;
    int32_t step;
    std::vector<int32_t> host_offsets;  // of the host's pointers in the pixel
    std::vector<int32_t> offsets;       // of the channels the stage gets
  } cases[] = {
      {"RGB and its attribute from one pointer", 1, {50}, 4, {0}, {0, 1, 2, 3}},
      {"an ink, then ALL(src) side by side", 3, {202, 100}, 5, {0, 1}, {0, 1, 2, 3, 4}},
      {"ALL(src) in a padded pixel", 3, {100}, 6, {0}, {0, 1, 3, 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Page page;
    page.AddImage(c.type, c.codes, 720, 720, 64, 40, c.step);
    page.AddConv(0, {201, 202});
    Begin(page);
    std::vector<uint8_t> pixels(size_t{64} * 8 * static_cast<size_t>(c.step));
    std::vector<const uint8_t*> expected;
    for (int32_t o : c.offsets) expected.push_back(pixels.data() + o);
    Band band(0, 8, 64, 1);
    // Exactly the host's pointers, as the host allocates them.
    auto host = std::make_unique<void*[]>(c.host_offsets.size());
    for (size_t h = 0; h < c.host_offsets.size(); ++h) host[h] = pixels.data() + c.host_offsets[h];
    BANDBMP_INFO list{host.get(), 64 * c.step, 0};
    ASSERT_EQ(VORN_BandOut2(handle, 1, &band.area, 1, &list, 0), VORN_OK) << Text();
    BANDBMP_INFO one{pixels.data(), 64 * c.step, 0};
    ASSERT_EQ(VORN_BandOut(handle, 1, &band.area, 1, &one), VORN_OK) << Text();
    ASSERT_EQ(script->bands.size(), 2u);
    EXPECT_EQ(script->bands[0].channels[0], expected);
    EXPECT_EQ(script->bands[1].channels[0], expected);
    DeleteInstance();
    script->bands.clear();
  }
}

// The channels of VORN_BandOut's one buffer lie side by side in its pixel,
// each needing a sample of its own: a byte each for 8-bit channels, a
// multiple of two bytes each for 16-bit ones; packed halftoned planes have
// no channels inside a pixel. Such planes go through VORN_BandOut2, a
// pointer each.
TEST_F(BandEntry, ChannelsInOneBufferNeedTheirSamples) {
  const struct {
    const char* what;
    int32_t type, step, bits;  // bits: of the head, for halftoned planes
    const char* text;
  } cases[] = {
      {"8-bit planes of a byte a pixel", 3, 1, 2,
       "p_bandbmp_info[0]: bytes_for_next_pixel(1) does not hold 2 channels of 8 bits side by side\n"},
      {"16-bit planes of a sample a pixel", -3, 2, 2,
       "p_bandbmp_info[0]: bytes_for_next_pixel(2) does not hold 2 channels of 16 bits side by side\n"},
      {"halftoned planes, 2 bits a dot", 8, -2, 2, "p_bandbmp_info[0]: bytes_for_next_pixel(-2) has no channel offsets\n"},
      {"halftoned planes, 1 bit a dot", 8, -1, 1, "p_bandbmp_info[0]: bytes_for_next_pixel(-1) has no channel offsets\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PrintModeBuilder doc = Document();
    doc.Param(IntListParam(285, {1, -1, 2, -2, 3, -3, 4, -4, 8}));
    doc.Param(IntParam(1568, c.bits));
    Page page = PlanePage(c.type, c.step);
    Begin(page, 1, 1, doc);
    const int32_t line = c.step > 0 ? 64 * c.step : 64;
    std::vector<uint8_t> pixels(size_t{8} * static_cast<size_t>(line));  // the band's lines, no more
    Band band(0, 8, 64, 2);
    BANDBMP_INFO one{pixels.data(), line, 0};
    EXPECT_EQ(VORN_BandOut(handle, 1, &band.area, 1, &one), VORN_ERR_PARAM_OUTRANGE);
    EXPECT_EQ(Text(), c.text);
    EXPECT_TRUE(script->bands.empty());
    std::vector<uint8_t> planes(size_t{2} * pixels.size());
    void* pointers[2] = {planes.data(), planes.data() + pixels.size()};
    BANDBMP_INFO two{pointers, line, 0};
    EXPECT_EQ(VORN_BandOut2(handle, 1, &band.area, 1, &two, 0), VORN_OK) << Text();
    EXPECT_EQ(script->bands.size(), 1u);
    DeleteInstance();
    script->bands.clear();
  }
}

// With ink amounts every second pixel and line (skip 1): the band rectangle
// (1, 1, 5, 3) becomes (1, 1, 3, 2), the channel pointers move by one pixel
// and one line, the line pitch doubles.
TEST_F(BandEntry, InkAmountPagesAreSubSampled) {
  PrintModeBuilder doc = Document();
  doc.Param(IntParam(1299, 2).Allowed({0, 1, 2}));
  doc.Param(IntParam(1300, 1));
  Page page = PlanePage();
  Begin(page, 1, 1, doc);
  Band band(1, 3, 5, 2);
  band.area.band_rect.x0 = 1;
  ASSERT_EQ(Send(band), VORN_OK) << Text();
  ASSERT_EQ(script->bands.size(), 1u);
  const SeenBand& seen = script->bands[0];
  const VORN_AREA_RECT& r = seen.areas[0].band_rect;
  EXPECT_EQ(std::vector<int32_t>({r.x0, r.y0, r.x1, r.y1}), (std::vector<int32_t>{1, 1, 3, 2}));
  const VORN_AREA_RECT& c = seen.areas[0].clip_rect;
  EXPECT_EQ(std::vector<int32_t>({c.x0, c.y0, c.x1, c.y1}), (std::vector<int32_t>{1, 1, 3, 2}));
  EXPECT_EQ(seen.bandbmps[0].bytes_for_next_line, 10);
  const int32_t offset = 1 * 1 + 1 * 5;  // dx * pixel step + dy * host line pitch
  EXPECT_EQ(seen.channels[0],
            (std::vector<const uint8_t*>{band.planes[0].data() + offset, band.planes[1].data() + offset}));

  // A band of which nothing remains reaches no stage.
  Band empty(1, 2, 2, 2);
  empty.area.band_rect.x0 = 1;
  Take();
  EXPECT_EQ(Send(empty), VORN_OK);
  EXPECT_TRUE(Take().empty());
}

// 16-bit planes of two channels, image 4 pixels wide, band columns 1 and 2,
// lines 0 and 1. The seed starts at 111 and steps once per pixel of the
// image's width (s := s * 48828125 + 1), so r = s >> 24 is, for the pixels
// 0 to 7 of the two lines: 0, 67, 224, 83, 81, 152, 66, 51. Sample v
// becomes (v - (v >> 8) + r) >> 8:
//   line 0, x 1 (r 67):  65535 -> 255, 0x00FF -> (255 + 67) >> 8 = 1
//   line 0, x 2 (r 224): 0 -> 0,       0x0100 -> (256 - 1 + 224) >> 8 = 1
//   line 1, x 1 (r 152): 0x1234 -> (4660 - 18 + 152) >> 8 = 18, 0xFFFF -> 255
//   line 1, x 2 (r 66):  0x8000 -> (32768 - 128 + 66) >> 8 = 127,
//                        0x7F80 -> (32640 - 127 + 66) >> 8 = 127
TEST_F(BandEntry, PlanarInputOf16BitsBecomes8Bit) {
  Page page;
  page.AddImage(-3, {201, 202}, 720, 720, 4, 40, 2);
  page.AddConv(0, {201, 202});
  Begin(page);
  script->capture_lines = true;
  auto planes16 = [](std::vector<uint16_t> a, std::vector<uint16_t> b) {
    std::vector<std::vector<uint16_t>> p = {std::move(a), std::move(b)};
    return p;
  };
  std::vector<std::vector<uint16_t>> planes = planes16({65535, 0, 0x1234, 0x8000}, {0x00FF, 0x0100, 0xFFFF, 0x7F80});
  std::vector<void*> pointers = {planes[0].data(), planes[1].data()};
  AREA_INFO area{{1, 0, 3, 2}, {-1, -1, -1, -1}};
  BANDBMP_INFO bmp{pointers.data(), 4, 0};
  ASSERT_EQ(VORN_BandOut2(handle, 1, &area, 1, &bmp, 0), VORN_OK) << Text();
  ASSERT_EQ(script->bands.size(), 1u);
  const SeenBand& seen = script->bands[0];
  EXPECT_EQ(seen.images[0].data_type, 3);
  EXPECT_EQ(seen.images[0].bytes_for_next_pixel, 2);
  EXPECT_EQ(seen.bandbmps[0].bytes_for_next_line, 4);
  EXPECT_EQ(seen.first_channel_lines, (std::vector<std::vector<uint8_t>>{{255, 1, 0, 1}, {18, 255, 127, 127}}));
  EXPECT_EQ(seen.channels[0][1], seen.channels[0][0] + 1);
  // Eight steps: two lines of the image's width, not of the band's.
  EXPECT_EQ(JobCtrl()->seed(0), 790964199u);

  // The next band starts two lines below the last one's end: the seed first
  // steps over those lines, then over the band's two.
  area.band_rect = {1, 4, 3, 6};
  ASSERT_EQ(VORN_BandOut2(handle, 1, &area, 1, &bmp, 0), VORN_OK) << Text();
  EXPECT_EQ(JobCtrl()->seed(0), 3305650135u);
}

}  // namespace
