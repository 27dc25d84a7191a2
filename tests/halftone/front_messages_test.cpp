// A failed initialisation leaves its text in the front's message buffer.
#include <gtest/gtest.h>

#include <string>

#include "halftone/front/front_variants.h"
#include "tests/htif/scripted_engine.h"
#include "tools/fixtures/ht_page.h"
#include "tools/fixtures/param_table.h"

namespace vorn::ht {
namespace {

// Each case starts from a complete set of fixture parameters and spoils one thing, so the returned
// code and the text can be traced to that single cause.
TEST(FrontMessages, InitialisationFailuresWriteTheirText) {
  struct Case {
    uint32_t removed;  // parameter taken away, 0 for none
    // The data type decides which channel set is looked up: the case without 517 uses type 1, the
    // case without 516 uses type 2.
    int32_t data_type;
    int32_t res_x;
    uint32_t code;
    const char* text;
  } cases[] = {
      {786, 1, 360, 0x05000000, "HT: GetValue(INKSET_ALL(prt)) inkcode can't get\n"},
      {518, 1, 360, 0x05000000, "HT: GetValue(INKSET_ALL(src)) inkcode can't get\n"},
      {517, 1, 360, 0x05000000, "HT: GetValue(RGBSET_ALL) inkcode can't get\n"},
      {516, 2, 360, 0x05000000, "HT: GetValue(CMYKSET_ALL) inkcode can't get\n"},
      {0, 1, 1440, 0x03000000, "HT: input resolution error\n"},
  };
  testing::InstallScriptedEngines();
  for (const Case& c : cases) {
    // Table, page and front are built anew for each case, so a removed parameter or an old message
    // cannot carry over into the next one.
    fixtures::ParamTable params;
    fixtures::AddHalftoneParams(&params);
    // The missing resource file is not what fails here: RgbChannelSetDropsCode3 uses the same
    // paths and initialises with 0.
    fixtures::SetHalftoneResource(&params, "/nonexistent/halftone.plx", "/nonexistent");
    if (c.removed != 0) params.Remove(c.removed);
    fixtures::HtPage page;
    page.images[0].data_type = c.data_type;
    page.images[0].res_x = c.res_x;
    HT_INIT_PARAM init = page.MakeInitParam(&params);
    CHalftoneFrontSingle front;
    EXPECT_EQ(front.Initialize(&init), c.code) << c.text;
    // Wrapping the buffer in a string compares the characters, including the closing newline,
    // instead of two addresses.
    EXPECT_EQ(std::string(front.message()), c.text);
  }
}

TEST(FrontMessages, DualFrontRefusesScaledInput) {
  // 480 dpi for the 720 dpi head: 150 percent, which the caller's lines at
  // input width cannot carry.
  testing::InstallScriptedEngines();
  fixtures::ParamTable params;
  fixtures::AddHalftoneParams(&params);
  fixtures::SetHalftoneResource(&params, "/nonexistent/halftone.plx", "/nonexistent");
  fixtures::HtPage page;
  page.images[0].res_x = 480;
  HT_INIT_PARAM init = page.MakeInitParam(&params);
  CHalftoneFrontDual front(true, false);
  EXPECT_EQ(front.Initialize(&init), 0x03000000u);
  EXPECT_EQ(std::string(front.message()), "HT: input resolution error\n");
}

TEST(FrontMessages, RgbChannelSetDropsCode3) {
  testing::InstallScriptedEngines();
  fixtures::ParamTable params;
  fixtures::AddHalftoneParams(&params);
  fixtures::SetHalftoneResource(&params, "/nonexistent/halftone.plx", "/nonexistent");
  // Code 3 sits in the middle of the list, so the test also shows that the remaining codes close
  // up in order: {0, 3, 1, 2} becomes {0, 1, 2}.
  params.SetInts(517, {0, 3, 1, 2});
  fixtures::HtPage page;
  HT_INIT_PARAM init = page.MakeInitParam(&params);
  CHalftoneFrontSingle front;
  ASSERT_EQ(front.Initialize(&init), 0u);
  const InkList& colour = front.colour_set();
  // A wrong count ends the test here, before the three codes are indexed.
  ASSERT_EQ(colour.count, 3);
  EXPECT_EQ(colour.codes[0], 0);
  EXPECT_EQ(colour.codes[1], 1);
  EXPECT_EQ(colour.codes[2], 2);
  // Defaults: the buffer set is the printer set, set 1595 the source set.
  EXPECT_EQ(front.buffer_set().count, 4);
  EXPECT_EQ(front.ht_ink_set_in().count, 4);
}

}  // namespace
}  // namespace vorn::ht
