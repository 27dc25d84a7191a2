// VORN_StartPage: its refusals and messages, the page parameters it derives
// (ink classification 2357, profile data 1072 and 1076, page size in printer
// dots) and the page processor's own page checks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "job_fixture.h"

namespace {

using namespace vorn_test;
using namespace vorn::fixtures;
using Bytes = std::vector<uint8_t>;

class PageStart : public JobFixture {
 protected:
  static PrintModeBuilder Doc() {
    PrintModeBuilder b = Document();
    b.Param(vorn::fixtures::IntParam(1046, 0));
    b.Param(vorn::fixtures::IntParam(2357, -1));
    b.Param(vorn::fixtures::IntParam(2341, 0));
    b.Param(vorn::fixtures::IntParam(2342, 0));
    for (uint32_t id : {1297u, 1072u, 1076u, 1077u, 1078u}) b.Param(vorn::fixtures::BytesParam(id, {}));
    return b;
  }
  void Begin(const PrintModeBuilder& doc = Doc()) {
    ASSERT_EQ(Create(0, doc), VORN_OK);
    ASSERT_EQ(VORN_StartJob(handle), VORN_OK);
  }
  void SetInt(uint32_t id, int32_t v) { ASSERT_EQ(VORN_PrvSetValue(handle, static_cast<int32_t>(id), &v, 1), VORN_OK); }
  void SetBytes(uint32_t id, const Bytes& v) {
    ASSERT_EQ(VORN_PrvSetValue(handle, static_cast<int32_t>(id), v.data(), static_cast<int32_t>(v.size())), VORN_OK);
  }
  Bytes GetBytes(uint32_t id) {
    Bytes out(256);
    uint32_t n = static_cast<uint32_t>(out.size());
    EXPECT_EQ(VORN_PrvGetValue(handle, static_cast<int32_t>(id), out.data(), &n), VORN_OK) << id;
    out.resize(n);
    return out;
  }
  int32_t GetInt(uint32_t id) {
    int32_t v = -12345;
    uint32_t n = 1;
    EXPECT_EQ(VORN_PrvGetValue(handle, static_cast<int32_t>(id), &v, &n), VORN_OK) << id;
    return v;
  }
  // The page starts, and ends again so that the next one can.
  void StartAndEnd(Page& p) {
    ASSERT_EQ(StartPage(p), VORN_OK) << Text();
    ASSERT_EQ(VORN_EndPage(handle, 0), VORN_OK);
  }
};

TEST_F(PageStart, Refusals) {
  Begin();
  Page page = PlanePage();
  EXPECT_EQ(VORN_StartPage(handle, nullptr, 1, page.images.data(), 1, page.convs.data()), VORN_ERR_PARAM_NOT_SUPPORT);
  EXPECT_EQ(Text(), "base_info = NULL\n");
  EXPECT_EQ(VORN_StartPage(handle, &page.base, 1, nullptr, 1, page.convs.data()), VORN_ERR_PARAM_NOT_SUPPORT);
  EXPECT_EQ(Text(), "image_info = NULL\n");
  EXPECT_EQ(VORN_StartPage(handle, &page.base, 1, page.images.data(), 1, nullptr), VORN_ERR_PARAM_NOT_SUPPORT);
  EXPECT_EQ(Text(), "conv_info = NULL\n");

  // With 770 and 771 set the first image's resolutions divide.
  page.images[0].image_res_x = 0;
  EXPECT_EQ(StartPage(page), VORN_ERR_PARAM_OUTRANGE);
  EXPECT_EQ(Text(), "IMAGE_INFO[0] image_res_x is ZERO.\n");
  page.images[0].image_res_x = 720;
  page.images[0].image_res_y = 0;
  EXPECT_EQ(StartPage(page), VORN_ERR_PARAM_OUTRANGE);
  EXPECT_EQ(Text(), "IMAGE_INFO[0] image_res_y is ZERO.\n");
  // The page in printer dots must fit 2^24 dots a side: 23,302 pixels at 1
  // dpi are 16,777,440 dots at 720.
  page.images[0].image_res_y = 720;
  page.images[0].image_res_x = 1;
  for (const int32_t width : {100000000, 23302}) {
    page.images[0].image_size_x = width;
    EXPECT_EQ(StartPage(page), VORN_ERR_PARAM_OUTRANGE);
    EXPECT_EQ(Text(), "IMAGE_INFO[0] image size (" + std::to_string(width) + " x 40) in printer dots is out of range\n");
  }
  // A page refused by the page check keeps the check's message.
  page.images[0].image_size_x = 64;
  page.images[0].image_res_x = 720;
  page.images[0].data_type = 9;
  EXPECT_EQ(StartPage(page), VORN_ERR_PARAM_NOT_SUPPORT);
  EXPECT_EQ(Text(), "IMAGE_INFO[0] data_type (Not found support value)\n");
  EXPECT_TRUE(script->calls.empty() || script->calls.back() != "HT StartPage 0");

  // The page processor's failures: a stage's, and its own page checks.
  page.images[0].data_type = 3;
  script->results["HT StartPage 0"] = 0x7F000042;
  EXPECT_EQ(StartPage(page), VORN_ERR_INTERNAL);
  EXPECT_EQ(Full(VORN_ERR_INTERNAL), 0x7F000042u);
  EXPECT_EQ(Text(), "(JOBCtrl StartPage error)\n");
  script->results.clear();
  SetInt(1566, 0);
  EXPECT_EQ(StartPage(page), VORN_ERR_PARAM);
  EXPECT_EQ(Text(), "ht_prt_resolution_x [0 >= 0]\n");
  SetInt(1566, 720);
  SetInt(1567, -1);
  EXPECT_EQ(StartPage(page), VORN_ERR_PARAM);
  EXPECT_EQ(Text(), "ht_prt_resolution_y [0 >= -1]\n");
  SetInt(1567, 720);
  // Every refusal left the job open for the corrected page.
  ASSERT_EQ(StartPage(page), VORN_OK) << Text();
  EXPECT_EQ(GetInt(2341), 64);
  EXPECT_EQ(GetInt(2342), 40);
}

// Parameter 2357: flag A for conversions into inks 218, 100 or 102, flag B
// for conversions into the COLOR set (201 to 203) or 100 to 102; each set
// when the image is no ink-plane image or carries such a channel itself.
// Both or neither: 2; only B: 0; only A: 1.
TEST_F(PageStart, InkClassification) {
  Begin();
  SetInt(1046, -1);
  const struct {
    const char* what;
    int32_t type;
    std::vector<int32_t> channels, inks;
    int32_t expect;
  } cases[] = {
      {"colour planes into colour inks: B", 3, {201, 202}, {201, 202}, 0},
      {"black plane into black: neither", 3, {204}, {204}, 2},
      {"RGB into ALL: both", 1, {50}, {100}, 2},
      {"RGB into ink 218: A", 1, {50}, {218}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Page page;
    page.AddImage(c.type, c.channels, 720, 720, 64, 40, c.type == 1 ? 3 : 1);
    page.AddConv(0, c.inks);
    SetInt(2357, -1);
    if (StartPage(page) == VORN_OK) {
      ASSERT_EQ(VORN_EndPage(handle, 0), VORN_OK);
    }
    EXPECT_EQ(GetInt(2357), c.expect);
  }
  // Without the switch nothing is classified.
  SetInt(1046, 0);
  SetInt(2357, -1);
  Page page = PlanePage();
  StartAndEnd(page);
  EXPECT_EQ(GetInt(2357), -1);
}

// An image index below 0 is refused before the classification reads any
// image.
TEST_F(PageStart, ClassificationOfAPageWithABadImageIndex) {
  Begin();
  SetInt(1046, -1);
  Page page = PlanePage();
  page.SetInks(0, {100});
  page.convs[0].image_index = -1;
  EXPECT_NE(StartPage(page), VORN_OK);
  EXPECT_EQ(Text(), "VORN_CONVERT_INFO[0].image_index=-1(over image_info num(1))\n");
}

TEST_F(PageStart, ProfileDataSplitAndJoined) {
  const struct {
    const char* what;
    Bytes blob, preset1072;
    Bytes expect1072, expect1076;
  } cases[] = {
      {"JPEG data", {0xFF, 0xD8, 1, 2}, {}, {0xFF, 0xD8, 1, 2}, {}},
      {"JPEG data, 1072 already set", {0xFF, 0xD8, 1, 2}, {9}, {9}, {}},
      // Kind 1 of 2 bytes; 4 bytes; kind 2 of 1 byte at L1 + 20 = 22.
      {"two blocks",
       {1, 0, 0, 0, 2, 0, 0, 0, 0xAA, 0xBB, 0, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 0xCC},
       {},
       {0xAA, 0xBB},
       {0xCC}},
      {"second block cut off", {1, 0, 0, 0, 2, 0, 0, 0, 0xAA, 0xBB, 0, 0, 0, 0, 2, 0, 0, 0, 5, 0, 0, 0, 0xCC},
       {}, {0xAA, 0xBB}, {}},
      {"length that wraps 32 bits", {1, 0, 0, 0, 0xF8, 0xFF, 0xFF, 0xFF, 0xAA, 0xBB, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0},
       {}, {}, {}},
      {"kind 3 skipped", {3, 0, 0, 0, 1, 0, 0, 0, 0xAA}, {}, {}, {}},
      {"header cut off", {1, 0, 0, 0, 2, 0}, {}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Begin();
    SetBytes(1297, c.blob);
    if (!c.preset1072.empty()) SetBytes(1072, c.preset1072);
    Page page = PlanePage();
    StartAndEnd(page);
    EXPECT_EQ(GetBytes(1072), c.expect1072);
    EXPECT_EQ(GetBytes(1076), c.expect1076);
    ASSERT_EQ(VORN_DeleteInstance(handle), VORN_OK);
    handle = 0;
  }
  // 1077 and 1078 joined behind the length of 1077.
  Begin();
  SetBytes(1077, {1, 2});
  SetBytes(1078, {3});
  Page page = PlanePage();
  StartAndEnd(page);
  EXPECT_EQ(GetBytes(1076), (Bytes{2, 0, 0, 0, 1, 2, 3}));
}

}  // namespace
