// HTIF_Initialize and HTIF_ReInitCheck: argument checks, front creation and
// re-use, and the codes of a record or host values that initialisation
// cannot use.
#include <cctype>
#include <functional>
#include <string>

#include "tests/htif/htif_fixture.h"

namespace vorn::testing {
namespace {

using InitTest = HtifTest;

TEST_F(InitTest, NullArgumentsAreRefused) {
  HT_INIT_PARAM init = page.MakeInitParam(&params);
  HTIF_HANDLE h = nullptr;
  EXPECT_EQ(ht.Initialize(nullptr, &init), kParam);
  EXPECT_EQ(ht.Initialize(&h, nullptr), kParam);
  EXPECT_EQ(h, nullptr);
}

TEST_F(InitTest, CreatesAFrontAndReusesItOnTheSameHandle) {
  HTIF_HANDLE h = Open();
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(ht.SetVPosition(h, 40), 0u);

  HT_INIT_PARAM init = page.MakeInitParam(&params);
  HTIF_HANDLE again = h;
  EXPECT_EQ(ht.Initialize(&again, &init), 0u);
  EXPECT_EQ(again, h) << "the same front serves the handle";
  int32_t v = -1;
  EXPECT_EQ(ht.GetVPosition(h, &v), 0u);
  EXPECT_EQ(v, 40) << "re-initialisation keeps the vertical position";
}

TEST_F(InitTest, FailedReinitialisationDeletesTheFront) {
  HTIF_HANDLE h = Open();
  ASSERT_NE(h, nullptr);
  params.Remove(786);
  HT_INIT_PARAM init = page.MakeInitParam(&params);
  HTIF_HANDLE again = h;
  EXPECT_EQ(ht.Initialize(&again, &init), kInkList);
  EXPECT_EQ(again, nullptr);
  int32_t lines = 0;
  EXPECT_EQ(ht.GetProcessLine(h, &lines), kParam) << "the old handle is no longer live";
}

TEST_F(InitTest, FrontKindSelectsTheDualFront) {
  // Only the dual front reports an expansion factor.
  HT_INIT_PARAM init = page.MakeInitParam(&params);
  init.front_kind = 1;
  init.ruk_enable = 1;
  HTIF_HANDLE dual = Open(init);
  HTIF_HANDLE single = Open();
  int32_t x_dual = -1, x_single = -1;
  EXPECT_EQ(ht.GetInputBufferExpansion(dual, &x_dual), 0u);
  EXPECT_EQ(ht.GetInputBufferExpansion(single, &x_single), 0u);
  EXPECT_EQ(x_dual, 2) << "720 dpi over a 360 dpi image";
  EXPECT_EQ(x_single, -1) << "the single front leaves the value as it is";
}

struct InitCase {
  const char* what;
  std::function<void(fixtures::HtPage&, fixtures::ParamTable&, HT_INIT_PARAM&)> change;
  uint32_t expected;
};

class InitFailureTest : public HtifTest, public ::testing::WithParamInterface<InitCase> {};

TEST_P(InitFailureTest, ReturnsItsCodeAndLeavesNoFront) {
  const InitCase& c = GetParam();
  HT_INIT_PARAM init = page.MakeInitParam(&params);
  c.change(page, params, init);
  HTIF_HANDLE h = nullptr;
  EXPECT_EQ(ht.Initialize(&h, &init), c.expected) << std::hex << c.expected;
  EXPECT_EQ(h, nullptr);
}

// Changes of the page go through a fresh record, so that the pointers in the
// record match the page.
void Remake(fixtures::HtPage& page, fixtures::ParamTable& params, HT_INIT_PARAM& init,
            int32_t conv_index = 0) {
  const int32_t mode = init.ht_mode;
  init = page.MakeInitParam(&params, conv_index);
  init.ht_mode = mode;
}

const InitCase kInitCases[] = {
    {"no read callback", [](auto&, auto&, HT_INIT_PARAM& i) { i.get_value_func = nullptr; }, kParam},
    {"no value store", [](auto&, auto&, HT_INIT_PARAM& i) { i.get_value_param = nullptr; }, kParam},
    {"printer ink set 786 missing", [](auto&, fixtures::ParamTable& p, auto&) { p.Remove(786); }, kInkList},
    {"source ink set 518 missing", [](auto&, fixtures::ParamTable& p, auto&) { p.Remove(518); }, kInkList},
    {"RGB image without 517", [](auto&, fixtures::ParamTable& p, auto&) { p.Remove(517); }, kInkList},
    {"CMYK image without 516",
     [](fixtures::HtPage& pg, fixtures::ParamTable& p, HT_INIT_PARAM& i) {
       p.Remove(516);
       pg.images[0].data_type = 2;
       pg.images[0].channels = {4, 5, 6, 7};
       pg.images[0].bytes_for_next_pixel = 4;
       Remake(pg, p, i);
     },
     kInkList},
    {"printer ink set of 21 codes",
     [](auto&, fixtures::ParamTable& p, auto&) { p.SetInts(786, std::vector<int32_t>(21, 200)); },
     kOutOfRange},
    {"buffer ink set of 21 codes",
     [](auto&, fixtures::ParamTable& p, auto&) { p.SetInts(1596, std::vector<int32_t>(21, 200)); },
     kOutOfRange},
    {"input resolution above the output resolution",
     [](fixtures::HtPage& pg, fixtures::ParamTable& p, HT_INIT_PARAM& i) {
       pg.images[0].res_x = 1440;  // 720 * 10 / 1440 = 5
       Remake(pg, p, i);
     },
     kOutOfRange},
    {"image resolution 0",
     [](fixtures::HtPage& pg, fixtures::ParamTable& p, HT_INIT_PARAM& i) {
       pg.images[0].res_x = 0;
       Remake(pg, p, i);
     },
     kOutOfRange},
    {"scale percent beyond 32 bits",
     [](fixtures::HtPage& pg, fixtures::ParamTable& p, HT_INIT_PARAM& i) {
       p.SetInts(1566, {2000000000});
       pg.images[0].res_x = 1;
       Remake(pg, p, i);
     },
     kOutOfRange},
    {"bits per colour 1568 missing", [](auto&, fixtures::ParamTable& p, auto&) { p.Remove(1568); }, kParam},
    {"no conversion at all",
     [](fixtures::HtPage& pg, fixtures::ParamTable& p, HT_INIT_PARAM& i) {
       pg.conversions.clear();
       Remake(pg, p, i);
     },
     kInternal},
    {"conversion index past the conversions",
     [](fixtures::HtPage& pg, fixtures::ParamTable& p, HT_INIT_PARAM& i) { Remake(pg, p, i, 1); },
     kParam},
    {"negative conversion index",
     [](fixtures::HtPage& pg, fixtures::ParamTable& p, HT_INIT_PARAM& i) { Remake(pg, p, i, -1); },
     kParam},
    {"conversion names an image that does not exist",
     [](fixtures::HtPage& pg, fixtures::ParamTable& p, HT_INIT_PARAM& i) {
       pg.conversions[0].image_index = 1;
       Remake(pg, p, i);
     },
     kParam},
    {"CCC record names an image that does not exist",
     [](fixtures::HtPage& pg, fixtures::ParamTable& p, HT_INIT_PARAM& i) {
       pg.cccs.push_back({3, {0}, {9}});
       Remake(pg, p, i);
     },
     kParam},
    {"image count without images",
     [](auto&, auto&, HT_INIT_PARAM& i) { i.p_image_info = nullptr; }, kParam},
    {"negative CCC count", [](auto&, auto&, HT_INIT_PARAM& i) { i.ccc_num = -1; }, kParam},
    {"eleven CCC records",
     [](fixtures::HtPage& pg, fixtures::ParamTable& p, HT_INIT_PARAM& i) {
       for (int k = 0; k < 11; ++k) pg.cccs.push_back({0, {0}, {9}});
       Remake(pg, p, i);
     },
     kOutOfRange},
};

INSTANTIATE_TEST_SUITE_P(Codes, InitFailureTest, ::testing::ValuesIn(kInitCases),
                         [](const ::testing::TestParamInfo<InitCase>& info) {
                           std::string name;
                           for (const char* p = info.param.what; *p; ++p) {
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           }
                           return name;
                         });

TEST_F(InitTest, ConversionModeNeedsNoResolutionOrBitsPerColour) {
  params.Remove(1566);
  params.Remove(1568);
  HT_INIT_PARAM init = page.MakeInitParam(&params);
  init.ht_mode = 1;
  EXPECT_NE(Open(init), nullptr);
  init.ht_mode = 0x10000001;
  EXPECT_NE(Open(init), nullptr);
}

TEST_F(InitTest, ReInitCheckArguments) {
  HTIF_HANDLE h = Open();
  HT_INIT_PARAM init = page.MakeInitParam(&params);
  int32_t need = 7;
  EXPECT_EQ(ht.ReInitCheck(h, nullptr, &need), kParam);
  EXPECT_EQ(ht.ReInitCheck(h, &init, nullptr), kParam);
  EXPECT_EQ(need, 7);

  // A record that cannot be read asks for a new initialisation.
  init.ht_conv_index = 5;
  EXPECT_EQ(ht.ReInitCheck(h, &init, &need), 0u);
  EXPECT_EQ(need, 1);
}

}  // namespace
}  // namespace vorn::testing
