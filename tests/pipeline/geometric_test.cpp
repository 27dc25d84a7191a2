// The geometric pre-pass: the mode decision, the filters on small pages
// worked out by hand, the kernel against its formula, and the re-feed of a
// filtered page to a recording regular processor.
#include "core/pipeline/job_ctrl_geometric.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/pipeline/geometric_filter.h"
#include "tests/core_instance/fake_job_ctrl.h"
#include "tests/pipeline/stage_env.h"
#include "tools/fixtures/temp_dir.h"

namespace {

using vorn::core::CGeoImage;
using vorn::core::CJobCtrlGeometric;
using vorn::core::GeometricFilterSettings;
using vorn::core::GeometricParams;
using vorn_test::IntParam;

// The filter on a pool of its own (the processor runs it on the instance's).
int Filter(const CGeoImage& s, int stage, const GeometricFilterSettings& settings, CGeoImage* out) {
  vorn::platform::WorkerPool pool;
  return vorn::core::RunGeometricFilter(pool, s, stage, settings, out);
}

IMAGE_INFO Image(int32_t rx, int32_t ry) {
  IMAGE_INFO i{};
  i.image_res_x = rx;
  i.image_res_y = ry;
  i.image_size_x = 10;
  i.image_size_y = 10;
  return i;
}

TEST(GeometricMode, Cases) {
  const struct {
    int32_t spool, images, convs, rx, ry, tx, ty;
    std::optional<int32_t> stacked, state;
    int32_t mode;
  } cases[] = {
      {6, 1, 1, 720, 720, 1440, 1440, std::nullopt, 1, 1},
      {6, 1, 1, 1440, 1440, 1440, 1440, 2, 1, 3},
      {6, 1, 1, 720, 720, 1440, 1440, 2, 1, 0},
      {6, 1, 1, 360, 720, 720, 1440, std::nullopt, 1, 1},
      {6, 1, 1, 1000, 1000, 1440, 1440, std::nullopt, 1, 0},
      {6, 1, 1, 720, 720, 720, 720, 0, 1, 1},
      {6, 1, 1, 720, 720, 1440, 720, 0, 1, 0},  // each axis must grow
      {6, 1, 1, 720, 720, 720, 720, 1, 1, 0},
      {6, 1, 1, 720, 720, 720, 720, 0, 0, 0},
      {6, 1, 1, 720, 720, 720, 720, 0, std::nullopt, 0},
      {5, 1, 1, 720, 720, 720, 720, 0, 1, 0},
      {6, 2, 1, 720, 720, 720, 720, 0, 1, 0},
      {6, 1, 2, 720, 720, 720, 720, 0, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rx << "x" << c.ry << " -> " << c.tx << "x" << c.ty);
    const IMAGE_INFO images[2] = {Image(c.rx, c.ry), Image(c.rx, c.ry)};
    GeometricParams p;
    p.stacked = c.stacked;
    p.state = c.state;
    p.targetX = c.tx;
    p.targetY = c.ty;
    EXPECT_EQ(vorn::core::GetGeometricMode(c.spool, c.images, images, c.convs, nullptr, p), c.mode);
  }
  // Mode 1 at 720 to 1440 enlarges by 2 in each direction.
  vorn::core::CGeometricInfo info;
  const IMAGE_INFO image = Image(720, 720);
  GeometricParams p;
  p.targetX = 1440;
  p.targetY = 1440;
  info.SetGeometricInfo(1, &image, 0, nullptr, 1, p);
  EXPECT_EQ(info.scaleX, 2);
  EXPECT_EQ(info.scaleY, 2);
}

// The decision's parameters around a real manager.
struct GeoEnv : vorn_test::StageEnv {
  explicit GeoEnv(std::vector<vorn_test::FakeParam> extra) {
    source.params.push_back(IntParam(1079, 5));
    for (auto& p : extra) source.params.push_back(std::move(p));
    LoadParams();
  }

  // Creates the geometric job control for one image at the given resolution.
  int32_t Create(int32_t rx, int32_t ry, std::unique_ptr<vorn::core::CJobCtrl>* out, uint32_t* failure) {
    IMAGE_INFO image = Image(rx, ry);
    CONV_INFO conv{};
    return vorn::core::CreateGeometricJobCtrl(6, 1, &image, 1, &conv, &manager, nullptr, Page(), out, &trace,
                                              failure);
  }
};

TEST(GeometricCreation, WithoutTheEnableParameterNoConversion) {
  GeoEnv env({IntParam(1080, 720), IntParam(1081, 720)});
  std::unique_ptr<vorn::core::CJobCtrl> out;
  uint32_t failure = 1;
  EXPECT_EQ(env.Create(720, 720, &out, &failure), 0);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(failure, 0u);
  EXPECT_EQ(env.Int(1079), 0);
}

// Merge factors below 2 would give an empty page: the page is refused.
TEST(GeometricCreation, MergeFactorsBelowTwoAreRefused) {
  GeoEnv env({IntParam(835, 1), IntParam(1080, 720), IntParam(1081, 720), IntParam(829, 720), IntParam(830, 1440)});
  std::unique_ptr<vorn::core::CJobCtrl> out;
  uint32_t failure = 0;
  EXPECT_EQ(env.Create(720, 720, &out, &failure), 0);
  EXPECT_EQ(failure, VORN_ERR_INTERNAL);
  EXPECT_EQ(out, nullptr);
  EXPECT_STREQ(env.trace.GetErrorText(), "Geometric merge factor error(x 1, y 2): both must be 2 or more\n");
}

// ---- Filters ------------------------------------------------------------------------

CGeoImage Filled(int32_t w, int32_t h, int32_t res, uint8_t v) {
  CGeoImage img;
  EXPECT_TRUE(img.Create(w, h, 1, res, res));
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) img.At(x, y, 0) = v;
  }
  return img;
}

// Merge mode scales the converted image by output over target and by the
// enlargement: 10 x 10 at 1566 = 1440, 1080 = 720, factor 2 (x) becomes 40
// across; at 1567 = 1081 = 720, factor 1, it stays 10 down. A size that
// leaves 32 bits is refused.
TEST(GeometricInfo, MergeSizesAreScaledAndBounded) {
  vorn::core::CGeometricInfo info;
  info.mode = vorn::core::kGeoModeMerge;
  info.outputX = 1440;
  info.outputY = 720;
  info.targetX = 720;
  info.targetY = 720;
  info.scaleX = 2;
  info.scaleY = 1;
  IMAGE_INFO converted = Image(360, 720);
  ASSERT_EQ(info.SetGeometricImageInfo(converted), 0);
  EXPECT_EQ(info.outImages[0].image_size_x, 40);
  EXPECT_EQ(info.outImages[0].image_size_y, 10);
  EXPECT_EQ(info.outImages[0].image_res_x, 1440);
  converted.image_size_x = 600000000;  // x 4 is 2.4e9
  EXPECT_EQ(info.SetGeometricImageInfo(converted), 3);
}

TEST(GeometricFilter, OnePixelSpotVanishes) {
  CGeoImage s = Filled(5, 5, 720, 0);
  s.At(2, 2, 0) = 200;
  CGeoImage e;
  ASSERT_EQ(Filter(s, 1, GeometricFilterSettings{}, &e), 0);
  ASSERT_EQ(e.width, 5);
  ASSERT_EQ(e.height, 5);
  for (int32_t y = 0; y < 5; ++y) {
    for (int32_t x = 0; x < 5; ++x) EXPECT_EQ(e.At(x, y, 0), 0) << x << ", " << y;
  }
}

// A 3 x 3 page of 100 with 200 in the middle: the minimum filter makes it
// all 100, so the edge image is 100. With merge factors 2 x 2 the middle
// pixel's block has 200 on the diagonal and 100 off it; with 3 x 2 the
// third column of each block stays 0.
TEST(GeometricFilter, CheckerboardMerge) {
  CGeoImage s = Filled(3, 3, 720, 100);
  s.At(1, 1, 0) = 200;
  GeometricFilterSettings settings;
  settings.mergeX = 2;
  settings.mergeY = 2;
  CGeoImage m;
  ASSERT_EQ(Filter(s, 2, settings, &m), 0);
  ASSERT_EQ(m.width, 6);
  ASSERT_EQ(m.height, 6);
  EXPECT_EQ(m.resX, 1440);
  EXPECT_EQ(m.At(2, 2, 0), 200);
  EXPECT_EQ(m.At(3, 3, 0), 200);
  EXPECT_EQ(m.At(3, 2, 0), 100);
  EXPECT_EQ(m.At(2, 3, 0), 100);
  EXPECT_EQ(m.At(0, 0, 0), 100);

  settings.mergeX = 3;
  ASSERT_EQ(Filter(s, 2, settings, &m), 0);
  ASSERT_EQ(m.width, 9);
  EXPECT_EQ(m.At(3, 2, 0), 200);
  EXPECT_EQ(m.At(4, 2, 0), 100);
  EXPECT_EQ(m.At(5, 2, 0), 0);
  EXPECT_EQ(m.At(5, 3, 0), 0);
}

// Enlargement by pixel repetition, and the results of bad settings.
TEST(GeometricFilter, EnlargementAndRefusals) {
  CGeoImage s = Filled(2, 1, 360, 50);
  GeometricFilterSettings settings;
  settings.scaleX = 2;
  settings.scaleY = 3;
  CGeoImage e;
  ASSERT_EQ(Filter(s, 1, settings, &e), 0);
  EXPECT_EQ(e.width, 4);
  EXPECT_EQ(e.height, 3);
  EXPECT_EQ(e.resX, 720);
  EXPECT_EQ(e.resY, 1080);
  EXPECT_EQ(e.At(3, 2, 0), 50);
  settings.scaleX = 0;
  EXPECT_EQ(Filter(s, 1, settings, &e), vorn::core::kGeoFilterScaleBelowOne);
  settings = {};
  settings.sigma = 0.0f;
  EXPECT_EQ(Filter(s, 1, settings, &e), vorn::core::kGeoFilterBadSigma);
}

// The kernel: exp(-(c^2 q + r^2) / (2 sigma^2)), normalized; q = 1/4 for the
// 3 x 5 kernel of unequal resolutions.
TEST(GeometricFilter, KernelsFollowTheFormula) {
  const struct {
    int32_t lines, columns;
    float sigma;
    double q;
  } cases[] = {{3, 3, 1.0f, 1.0}, {3, 5, 1.0f, 0.25}, {5, 5, 2.0f, 1.0}};
  for (const auto& c : cases) {
    const std::vector<float> k = vorn::core::GaussianKernel(c.lines, c.columns, c.sigma);
    ASSERT_EQ(k.size(), static_cast<size_t>(c.lines * c.columns));
    std::vector<double> want;
    double sum = 0;
    for (int r = -c.lines / 2; r <= c.lines / 2; ++r) {
      for (int col = -c.columns / 2; col <= c.columns / 2; ++col) {
        want.push_back(std::exp(-(col * col * c.q + r * r) / (2.0 * c.sigma * c.sigma)));
        sum += want.back();
      }
    }
    for (size_t i = 0; i < k.size(); ++i) EXPECT_NEAR(k[i], want[i] / sum, 1e-6) << i;
  }
  // The 3 x 3 kernel of sigma 1: centre 1 / (1 + 4 e^-1/2 + 4 e^-1).
  const double centre = 1.0 / (1.0 + 4.0 * std::exp(-0.5) + 4.0 * std::exp(-1.0));
  EXPECT_NEAR(vorn::core::GaussianKernel(3, 3, 1.0f)[4], centre, 1e-6);
}

// At unequal resolutions the cross reaches two columns out: a dark pixel two
// columns away darkens the minimum.
TEST(GeometricFilter, WideCrossAtUnequalResolutions) {
  CGeoImage a;
  ASSERT_TRUE(a.Create(7, 3, 1, 360, 720));
  for (int32_t y = 0; y < 3; ++y) {
    for (int32_t x = 0; x < 7; ++x) a.At(x, y, 0) = 90;
  }
  a.At(1, 1, 0) = 10;
  CGeoImage wide, narrow;
  ASSERT_TRUE(vorn::core::MinimumCross(a, 3, 5, true, &wide));
  ASSERT_TRUE(vorn::core::MinimumCross(a, 3, 3, false, &narrow));
  EXPECT_EQ(wide.At(3 + 2, 1 + 1, 0), 10);    // pixel (3, 1): (1, 1) is two columns left
  EXPECT_EQ(narrow.At(3 + 1, 1 + 1, 0), 90);
  EXPECT_EQ(wide.width, 7 + 5);
  EXPECT_EQ(wide.height, 3 + 3);
  // The periodic border: the columns left of the image repeat its last ones.
  EXPECT_EQ(wide.At(0, 1 + 1, 0), wide.At(7, 1 + 1, 0));
  EXPECT_EQ(wide.At(2 + 6, 0, 0), wide.At(2 + 6, 3, 0));
}

// ---- The processor ---------------------------------------------------------------------

struct Fed {
  int32_t top, bottom, bitmaps, images;
  std::vector<uint8_t> first, second;  // the first line of each bitmap
};

class RecordingRegular : public vorn_test::FakeJobCtrl {
 public:
  explicit RecordingRegular(std::shared_ptr<vorn_test::JobCtrlScript> s) : FakeJobCtrl(s) {}
  uint32_t BandOut(int32_t, const AREA_INFO* areas, int32_t n, BANDBMP_INFO* bmps, int32_t images, IMAGE_INFO*,
                   int32_t, int32_t) override {
    Fed f{areas[0].band_rect.y0, areas[0].band_rect.y1, n, images, {}, {}};
    for (int32_t i = 0; i < n; ++i) {
      const auto* p = static_cast<uint8_t* const*>(bmps[i].p_bits)[0];
      (i == 0 ? f.first : f.second).assign(p, p + bmps[i].bytes_for_next_line);
    }
    fed.push_back(f);
    return FakeJobCtrl::BandOut(0, nullptr, 0, nullptr, 0, nullptr, 0, 0);
  }
  std::vector<Fed> fed;
};

// A geometric processor in the given mode in front of a recording regular
// job control, with the environment's parameters and logger.
struct GeoRun {
  std::shared_ptr<vorn_test::JobCtrlScript> script = std::make_shared<vorn_test::JobCtrlScript>();
  RecordingRegular regular{script};
  CJobCtrlGeometric geo;
  GeoRun(GeoEnv& env, int32_t mode) : geo(&regular, env.Page()) {
    geo.SetParamManager(&env.manager);
    geo.SetLogger(&env.trace);
    geo.info().mode = mode;
  }
};

// Edge mode on a page of 130 lines: three bands of 64, 64 and 2 lines, each
// with the page's and the edge image's bitmaps; the dumps describe both.
TEST(GeometricProcessor, EdgePageIsFedInChunksOf64Lines) {
  GeoEnv env({IntParam(1083, 4), IntParam(1084, 1)});
  env.trace.GetDebugLogger()->flags |= 0x40;
  GeoRun run(env, vorn::core::kGeoModeEdge);
  auto& script = run.script;
  auto& regular = run.regular;
  auto& geo = run.geo;
  geo.info().outputCount = 2;
  ASSERT_TRUE(geo.pageImage().Create(4, 130, 2, 720, 720));
  for (int32_t y = 0; y < 130; ++y) {
    for (int32_t x = 0; x < 4; ++x) geo.pageImage().At(x, y, 0) = geo.pageImage().At(x, y, 1) = 77;
  }
  geo.pageImage().At(1, 64, 0) = 1;
  ASSERT_EQ(geo.EndPage(0), 0u) << geo.message();
  ASSERT_EQ(regular.fed.size(), 3u);
  const int32_t bounds[3][2] = {{0, 64}, {64, 128}, {128, 130}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(regular.fed[i].top, bounds[i][0]);
    EXPECT_EQ(regular.fed[i].bottom, bounds[i][1]);
    EXPECT_EQ(regular.fed[i].bitmaps, 2);
    EXPECT_EQ(regular.fed[i].images, 2);
  }
  // Line 64 of the page has its dark pixel; the edge image is 77 there
  // except where the dark pixel's cross reaches.
  EXPECT_EQ(regular.fed[1].first, (std::vector<uint8_t>{77, 77, 1, 77, 77, 77, 77, 77}));
  EXPECT_EQ(regular.fed[0].second, (std::vector<uint8_t>{77, 77, 77, 77, 77, 77, 77, 77}));
  EXPECT_EQ(script->calls.back(), "EndPage 0");

  const std::string prefix = env.trace.GetDebugLogger()->file_prefix;
  EXPECT_EQ(::vorn::fixtures::ReadFileText(prefix + "GEO_ORG_IMG.txt"),
            "[info]\n\nwidth     = 4\nheight    = 130\ncolor num = 2\nres x     = 720\nres y     = 720\n");
  EXPECT_EQ(::vorn::fixtures::ReadFileText(prefix + "GEO_ORG_IMG.raw").size(), 4u * 130 * 2);
  EXPECT_EQ(::vorn::fixtures::ReadFileText(prefix + "GEO_EDGE_IMG.txt"),
            "[info]\n\nwidth     = 4\nheight    = 130\ncolor num = 2\nres x     = 720\nres y     = 720\n");
}

// The regular processor steps through a chunk by the output images' pixel
// size (the ink count of 518), here 3 for a page of 2 inks: the chunk keeps
// that step, each pixel's two inks first, so that no read leaves it.
TEST(GeometricProcessor, ChunksFollowTheOutputPixelStep) {
  GeoEnv env({IntParam(1083, 3), IntParam(1084, 1)});
  GeoRun run(env, vorn::core::kGeoModeEdge);
  auto& regular = run.regular;
  auto& geo = run.geo;
  geo.info().outputCount = 2;
  geo.info().outImages[0].bytes_for_next_pixel = 3;
  geo.info().outImages[1].bytes_for_next_pixel = 3;
  ASSERT_TRUE(geo.pageImage().Create(4, 2, 2, 720, 720));
  for (int32_t y = 0; y < 2; ++y) {
    for (int32_t x = 0; x < 4; ++x) {
      geo.pageImage().At(x, y, 0) = static_cast<uint8_t>(10 + x);
      geo.pageImage().At(x, y, 1) = static_cast<uint8_t>(20 + x);
    }
  }
  ASSERT_EQ(geo.EndPage(0), 0u) << geo.message();
  ASSERT_EQ(regular.fed.size(), 1u);
  EXPECT_EQ(regular.fed[0].first, (std::vector<uint8_t>{10, 20, 0, 11, 21, 0, 12, 22, 0, 13, 23, 0}));
  EXPECT_EQ(regular.fed[0].second.size(), 12u);
}

// A failed filter is returned, and the regular page still ends.
TEST(GeometricProcessor, FilterFailureIsReturnedAndThePageEnds) {
  GeoEnv env({IntParam(1083, 3), IntParam(1084, 0)});
  GeoRun run(env, vorn::core::kGeoModeMerge);
  auto& script = run.script;
  auto& regular = run.regular;
  auto& geo = run.geo;
  ASSERT_TRUE(geo.pageImage().Create(2, 2, 1, 720, 720));
  EXPECT_EQ(geo.EndPage(0), VORN_ERR_INTERNAL);
  EXPECT_TRUE(regular.fed.empty());
  EXPECT_EQ(script->calls.back(), "EndPage 0");
  EXPECT_STREQ(geo.message(),
               "PMI Resource error: NOT found IDS32_E_GEOMETRIC_BLUR_SIZE or IDS32_E_GEOMETRIC_BLUR_SIGMA\n");
}

// The pre-pass's callback copies each plane into the channel of its code;
// a rectangle outside the page image is refused.
TEST(GeometricProcessor, CollectInkPlanes) {
  CGeoImage page;
  ASSERT_TRUE(page.Create(4, 3, 2, 720, 720));
  page.channelCodes = {202, 201};
  uint8_t a[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  uint8_t b[8] = {9, 9, 9, 9, 9, 9, 9, 9};
  uint8_t* planes[3] = {a, b, b};
  const uint32_t codes[3] = {201, 999, 202};
  VORN_RECT rect{1, 1, 3, 3};
  EXPECT_EQ(vorn::core::CollectInkPlanes(&page, planes, 3, codes, &rect, 8, 4, 0), 1u);
  EXPECT_EQ(page.At(1, 1, 1), 2);
  EXPECT_EQ(page.At(2, 2, 1), 7);
  EXPECT_EQ(page.At(1, 1, 0), 9);
  EXPECT_EQ(page.At(0, 1, 1), 0);
  rect.bottom = 4;
  EXPECT_EQ(vorn::core::CollectInkPlanes(&page, planes, 3, codes, &rect, 8, 4, 0), 0u);
  EXPECT_EQ(vorn::core::CollectInkPlanes(nullptr, planes, 3, codes, &rect, 8, 4, 0), 0u);
}

}  // namespace

namespace {

// A geometric processor in front of a recording regular processor and a
// scripted pre-pass, for a page of one 10 x 10 image at 720 dpi.
struct PrePassRun {
  GeoEnv env{std::vector<vorn_test::FakeParam>{}};
  std::shared_ptr<vorn_test::JobCtrlScript> script = std::make_shared<vorn_test::JobCtrlScript>();
  RecordingRegular regular{script};
  CJobCtrlGeometric geo{&regular, env.Page()};
  std::shared_ptr<vorn_test::JobCtrlScript> pre = std::make_shared<vorn_test::JobCtrlScript>();
  PrePassRun() {
    geo.SetParamManager(&env.manager);
    EXPECT_EQ(geo.MakePrePass(6, std::make_unique<vorn_test::FakeJobCtrl>(pre)), 0u);
    geo.prePassSet().image_info_num = 1;
    geo.prePassSet().image_info[0] = Image(720, 720);
  }
};

// A page too large to hold as ink amounts is refused before either inner
// processor starts it, so no page is left open on the host's stream.
TEST(GeometricProcessor, PageThatCannotBeHeldStartsNoPage) {
  PrePassRun run;
  run.geo.prePassSet().image_info[0].image_size_x = 1 << 30;
  run.geo.prePassSet().image_info[0].image_size_y = 1 << 20;  // 2^50 pixels
  EXPECT_EQ(run.geo.StartPage(nullptr), VORN_ERR_MEMORY);
  for (const auto* calls : {&run.script->calls, &run.pre->calls}) {
    EXPECT_EQ(std::count(calls->begin(), calls->end(), "StartPage"), 0);
  }
}

// A pre-pass that cannot start its page ends the regular page that started,
// as a cancelled page: the next page start finds no page open.
TEST(GeometricProcessor, PrePassThatCannotStartItsPageEndsTheRegularOne) {
  PrePassRun run;
  run.pre->results["StartPage"] = 0x0A100000;
  run.script->results["EndPage 1"] = VORN_ERR_SPOOL;  // the pre-pass's failure is the one reported
  run.script->calls.clear();
  EXPECT_EQ(run.geo.StartPage(nullptr), 0x0A100000u);
  EXPECT_EQ(run.script->calls, (std::vector<std::string>{"StartPage", "EndPage 1"}));
}

// A pre-pass that cannot be set up is reported, and none is kept.
TEST(GeometricProcessor, PrePassThatCannotBeMadeIsReported) {
  GeoEnv env({});
  auto script = std::make_shared<vorn_test::JobCtrlScript>();
  script->results["Initialize"] = VORN_ERR_FILE_OPEN | VORN_LAYER_OUTPUT;
  CJobCtrlGeometric geo(nullptr, env.Page());
  geo.SetParamManager(&env.manager);
  EXPECT_EQ(geo.MakePrePass(6, std::make_unique<vorn_test::FakeJobCtrl>(script)),
            VORN_ERR_FILE_OPEN | VORN_LAYER_OUTPUT);
  EXPECT_EQ(geo.prePass(), nullptr);
  EXPECT_EQ(script->spool_type, 2);
  EXPECT_EQ(geo.MakePrePass(6, nullptr), VORN_ERR_MEMORY);
}

}  // namespace

namespace {

// The blur size becomes odd and at least 3: sizes 4 and 1 blur as 3 does,
// 5 does not.
TEST(GeometricFilter, BlurSizeIsOddAndAtLeastThree) {
  CGeoImage s;
  ASSERT_TRUE(s.Create(9, 7, 1, 720, 720));
  std::mt19937 rng(3);
  for (uint8_t& v : s.pixels) v = static_cast<uint8_t>(rng());
  auto edge = [&](int32_t size) {
    GeometricFilterSettings settings;
    settings.size = size;
    settings.sigma = 2.0f;
    CGeoImage e;
    EXPECT_EQ(Filter(s, 1, settings, &e), 0);
    return e.pixels;
  };
  const std::vector<uint8_t> three = edge(3);
  EXPECT_EQ(edge(4), three);
  EXPECT_EQ(edge(1), three);
  EXPECT_NE(edge(5), three);
}

}  // namespace
