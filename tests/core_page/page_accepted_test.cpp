// Pages that pass the check and the copy they leave: expanded channels and
// inks, skip widths, custom parameters, output groups, CCC records, paper
// size; a refused page changes nothing; copies of a set point at their own
// arrays; creation hands the set its spool type.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../core_instance/fake_job_ctrl.h"
#include "core/api/core_instance.h"
#include "page_fixture.h"
#include "tools/fixtures/ini_builder.h"

namespace {

using namespace vorn::core;
using namespace vorn::fixtures;
using namespace vorn_test;

using IntList = std::vector<int32_t>;

// Checks what a page that passes leaves in a CPRTInfoSet, and that a page that fails leaves the
// set's contents alone. Tests load a print mode, change parameters with Put, build a host Page and
// run CheckOn, which reads the parameters afresh and, on success, fills the set's own arrays. The
// set publishes those arrays through pointers in structures such as image_info and conv_info, so
// the tests compare both the contents and where the pointers lead. A few pointers still lead to
// the host's page, which has to outlive their use.
class PageAccepted : public PageFixture {
 protected:
  IntList Channels(int32_t i) { return Row(set.image_info[i].p_data_ch_code, set.image_info[i].data_ch_num); }
  IntList ConvInks(int32_t c) { return Row(set.conv_info[c].p_out_ink_code, set.conv_info[c].out_ink_num); }
  IntList GroupInks(int32_t g) { return Row(set.out_group_info[g].p_out_ink_code, set.out_group_info[g].out_ink_num); }
  IntList Codes(const InkCodeSet& s) { return Row(s.codes, s.count); }
};

TEST_F(PageAccepted, RgbPageAndWhatTheSetHolds) {
  Load();
  Page page = RgbPage();
  ASSERT_EQ(page.CheckOn(set), VORN_OK) << set.message.c_str();
  EXPECT_STREQ(set.message.c_str(), "");
  ASSERT_EQ(set.image_info_num, 1);
  const IMAGE_INFO& image = set.image_info[0];
  // Points into the set, not at the host's codes, so the expanded list survives a change to the
  // page.
  EXPECT_EQ(image.p_data_ch_code, set.image_ch_code[0]);
  EXPECT_EQ(Channels(0), (IntList{0, 1, 2, 3}));
  EXPECT_EQ(IntList({image.image_res_x, image.image_res_y, image.image_size_x, image.image_size_y, image.data_type,
                  image.bytes_for_next_pixel}),
            (IntList{720, 720, 100, 50, 1, 4}));
  ASSERT_EQ(set.conv_info_num, 1);
  EXPECT_EQ(set.conv_info[0].p_out_ink_code, set.conv_ink_code[0]);
  EXPECT_EQ(ConvInks(0), (IntList{201, 202, 203, 204}));
  EXPECT_EQ(set.conv_info[0].custom_param_num, 0);
  // One implicit output group of every ink and every conversion.
  EXPECT_EQ(set.out_group_num, 1);
  EXPECT_EQ(set.base_info.out_group_info_num, 1);
  EXPECT_EQ(set.base_info.p_out_group_info, set.out_group_info);
  EXPECT_EQ(GroupInks(0), (IntList{201, 202, 203, 204}));
  EXPECT_EQ(Row(set.out_group_info[0].p_use_conv_index, set.out_group_info[0].use_conv_num), (IntList{0}));
  EXPECT_EQ(Row(set.out_group_ink_used[0], 4), (IntList{1, 1, 1, 1}));
  EXPECT_EQ(IntList({set.base_info.paper_size_x, set.base_info.paper_size_y}), (IntList{1000, 1000}));
  // Ink sets, with the halftone sets falling back to the sources.
  EXPECT_EQ(Codes(set.inkset_all), (IntList{201, 202, 203, 204}));
  EXPECT_EQ(Codes(set.inkset_color), (IntList{201, 202, 203}));
  EXPECT_EQ(set.inkset_tinted_white.count, 0);
  EXPECT_EQ(Codes(set.inkset_ht_in), (IntList{201, 202, 203, 204}));
  EXPECT_EQ(Codes(set.inkset_ht_out), (IntList{201, 202, 203, 204}));
  EXPECT_EQ(Codes(set.mode_inkset), (IntList{201, 202, 203, 204}));
  EXPECT_EQ(IntList({set.out_group_info_max, set.support_image_info_max, set.support_conv_info_max, set.support_ccc_max,
                  set.support_area_info_max, set.support_ink_code_count}),
            (IntList{1, 2, 2, 1, 1, 9}));
  // A pointer to the stored value itself, not a copy: it is good only as long as that record's
  // value stays in place.
  EXPECT_EQ(set.support_ink_code, static_cast<const int32_t*>(store.FindParamRecord(284)->value));
  EXPECT_EQ(IntList({set.halftone_direct, set.ccc_num, set.ccc_image_num, set.ccc_image_index[0],
                  set.conv_uses_tinted_white[0], set.ink_amount_calc}),
            (IntList{0, 0, 0, -1, 0, 0}));
}

TEST_F(PageAccepted, ChannelsOfEachImageType) {
  // Group codes grow into channels and the pixel step has to grow with them. For CMYK with black,
  // code 52 becomes five channels; type -2 uses two bytes a channel, so the step is 10. Image
  // channels keep repeats: 100 and 102 give 201 twice, once from each set.
  const struct {
    const char* what;
    int32_t type;
    IntList codes;
    IntList expect;
    int32_t tinted;  // conv_uses_tinted_white of the conversion
    int32_t step;    // a pixel step that holds the channels side by side
  } cases[] = {
      {"RGB", -1, {50}, {0, 1, 2, 3}, 0, 8},
      {"CMYK", 2, {51}, {4, 5, 6, 7}, 0, 4},
      {"CMYK with black", -2, {52}, {4, 5, 6, 7, 3}, 0, 10},
      {"ink planes: ALL(src), then TINTED_WHITE, repeats kept", 3, {100, 102}, {201, 202, 203, 204, 230, 201}, 1, 6},
      {"ink planes: COLOR(src) and a single ink", -3, {101, 203}, {201, 202, 203, 203}, 0, 8},
      {"mono", 4, {202}, {202}, 0, 3},
      {"mono 16-bit", -4, {203}, {203}, 0, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Load();
    Put(789, {230, 201});
    Page page = RgbPage();
    page.images[0].data_type = c.type;
    page.images[0].bytes_for_next_pixel = c.step;
    page.SetChannels(0, c.codes);
    ASSERT_EQ(page.CheckOn(set), VORN_OK) << set.message.c_str();
    EXPECT_EQ(Channels(0), c.expect);
    EXPECT_EQ(set.conv_uses_tinted_white[0], c.tinted);
  }
}

// The steps each data type takes: 8-bit planes (one pointer a channel) at
// any step, 8-bit channels side by side (RGB, CMYK, a group code) at a byte
// or more for every channel the image expands to; 16-bit planes at any even
// step, 16-bit channels side by side at a multiple of two bytes for every
// channel. The set keeps the host's image and which host channel each of its
// channels comes from.
TEST_F(PageAccepted, PixelStepsOfEachDataType) {
  // The sources are read by position: {202, 100} has ink 202 from host channel 0 and the four ALL
  // inks from host channel 1, hence {0, 1, 1, 1, 1}. Steps beyond the minimum are accepted, such
  // as 7 for an image that needs 4.
  const struct {
    int32_t type;
    IntList codes;
    int32_t step;
    IntList sources;  // the host channel of each expanded channel
  } cases[] = {
      {1, {50}, 4, {0, 0, 0, 0}},          {1, {50}, 7, {0, 0, 0, 0}},
      {2, {52}, 5, {0, 0, 0, 0, 0}},       {3, {202, 100}, 5, {0, 1, 1, 1, 1}},
      {3, {201, 202}, 1, {0, 1}},          {4, {202}, 1, {0}},
      {-1, {50}, 8, {0, 0, 0, 0}},         {-1, {50}, 16, {0, 0, 0, 0}},
      {-2, {51}, 8, {0, 0, 0, 0}},         {-2, {52}, 10, {0, 0, 0, 0, 0}},
      {-3, {201, 202}, 2, {0, 1}},         {-3, {201, 202}, 6, {0, 1}},
      {-3, {202, 100}, 10, {0, 1, 1, 1, 1}}, {-4, {203}, 2, {0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " step " << c.step);
    Load();
    Page page = RgbPage();
    page.images[0].data_type = c.type;
    page.images[0].bytes_for_next_pixel = c.step;
    page.SetChannels(0, c.codes);
    ASSERT_EQ(page.CheckOn(set), VORN_OK) << set.message.c_str();
    EXPECT_EQ(Row(set.image_ch_source[0], set.image_info[0].data_ch_num), c.sources);
    const IMAGE_INFO& host = set.host_image_info[0];
    EXPECT_EQ(Row(host.p_data_ch_code, host.data_ch_num), c.codes);
    EXPECT_EQ(host.bytes_for_next_pixel, c.step);
  }
}

TEST_F(PageAccepted, ConversionInksExpandedWithoutRepeats) {
  // Unlike image channels, conversion inks drop repeats, and an ink keeps the first place where it
  // appears: {218, 100} gives 218, 201, 202. With spool type 2 or 3 the group codes take the
  // source sets 518 and 519, while a single ink such as 218 stays as it is.
  const struct {
    const char* what;
    int32_t spool;
    IntList inks;
    IntList expect;
  } cases[] = {
      {"ALL and an ink already in it", 0, {100, 218}, {201, 202, 218}},
      {"an ink, then ALL", 0, {218, 100}, {218, 201, 202}},
      {"COLOR and ALL", 0, {101, 100}, {201, 202, 218}},
      {"TINTED_WHITE", 0, {102, 202}, {230, 201, 202}},
      {"the source sets for spool type 3", 3, {100}, {205, 206}},
      {"the source sets for spool type 2", 2, {101, 218}, {205, 218}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Load();
    Put(786, {201, 202, 218});
    Put(787, {201, 202});
    Put(789, {230, 201});
    Put(518, {205, 206});
    Put(519, {205});
    set.spool_type = c.spool;
    Page page = RgbPage();
    page.SetInks(0, c.inks);
    ASSERT_EQ(page.CheckOn(set), VORN_OK) << set.message.c_str();
    EXPECT_EQ(ConvInks(0), c.expect);
  }
}

TEST_F(PageAccepted, SkipWidthsOfTheInkAmountCount) {
  // A skip of s keeps one pixel in s + 1: both sizes are divided by s + 1 and rounded up by adding
  // 0.9999 and cutting off, and the pixel step is multiplied by s + 1. With skip 2 a step of 4
  // becomes 12. Modes 0 and 1 leave the image as it is and store a skip of 0.
  const struct {
    int32_t mode, skip;
    IntList expect;  // width, height, pixel step, calc, mode, skip
  } cases[] = {
      {0, 5, {5, 50, 4, 0, 0, 0}},
      {1, 5, {5, 50, 4, 1, 1, 0}},   // mode 1 takes no skip width
      {2, 1, {3, 25, 8, 1, 2, 1}},   // 5 / 2 + 0.9999 = 3.4999; 50 / 2 + 0.9999 = 25.9999
      {2, 2, {2, 17, 12, 1, 2, 2}},  // 5 / 3 + 0.9999 = 2.6666; 50 / 3 + 0.9999 = 17.6666
      {2, 0, {5, 50, 4, 1, 2, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " skip " << c.skip);
    Load();
    Put(1299, {c.mode});
    Put(1300, {c.skip});
    Page page = RgbPage();
    page.images[0].image_size_x = 5;
    ASSERT_EQ(page.CheckOn(set), VORN_OK) << set.message.c_str();
    const IMAGE_INFO& i = set.image_info[0];
    EXPECT_EQ(IntList({i.image_size_x, i.image_size_y, i.bytes_for_next_pixel, set.ink_amount_calc,
                    set.ink_amount_calc_mode, set.ink_amount_skip_pixel}),
              c.expect);
  }
}

TEST_F(PageAccepted, CustomParameters) {
  Load();
  Put(786, {200, 218, 219});
  Put(787, {200});
  Page page = RgbPage();
  page.SetInks(0, {218});
  page.AddCustom(0, 626, {50});
  page.AddConv(0, {219});
  page.AddCustom(1, 609, {3});
  page.AddCustom(1, 624, {50, 100, 10});
  ASSERT_EQ(page.CheckOn(set), VORN_OK) << set.message.c_str();

  const CONV_INFO& c0 = set.conv_info[0];
  ASSERT_EQ(c0.custom_param_num, 1);
  EXPECT_EQ(c0.p_custom_param, set.conv_custom_param[0].data());
  // Parameters 624 to 627 do not stay as given: each becomes one 619 with three values, where 1024
  // stands for 100 percent. 626 sets the middle value alone, so 50 gives {1024, 512, 1024}.
  EXPECT_EQ(c0.p_custom_param[0].param_id, 619);
  EXPECT_EQ(c0.p_custom_param[0].num, 3);
  EXPECT_EQ(c0.p_custom_param[0].the_value, set.conv_custom_value[0]);
  EXPECT_EQ(Row(set.conv_custom_value[0], 3), (IntList{1024, 512, 1024}));  // 50 x 1024 / 100 + 0.5 = 512.5

  const CONV_INFO& c1 = set.conv_info[1];
  ASSERT_EQ(c1.custom_param_num, 2);
  EXPECT_EQ(c1.p_custom_param[0].param_id, 609);  // kept as the host gave it
  // Points at the host's own number, so the page must stay alive while this entry is used.
  EXPECT_EQ(c1.p_custom_param[0].the_value, page.custom_values[1].data());
  EXPECT_EQ(c1.p_custom_param[1].param_id, 619);
  EXPECT_EQ(c1.p_custom_param[1].num, 3);
  // 624 gives all three at once: 50 becomes 512, 100 becomes 1024, and 10 x 1024 / 100 + 0.5 =
  // 102.9 is cut to 102.
  EXPECT_EQ(Row(set.conv_custom_value[1], 3), (IntList{512, 1024, 102}));  // 10.24 + 0.5 -> 102

  // One slot for each id: 625 the first, 626 the second, 627 the third; slots not named stay at
  // 1024.
  const struct {
    int32_t id;
    IntList expect;
  } per_set[] = {{625, {512, 1024, 1024}}, {626, {1024, 512, 1024}}, {627, {1024, 1024, 512}}};
  for (const auto& c : per_set) {
    SCOPED_TRACE(c.id);
    Page p = RgbPage();
    p.SetInks(0, {218});
    p.AddCustom(0, c.id, {50});
    ASSERT_EQ(p.CheckOn(set), VORN_OK) << set.message.c_str();
    EXPECT_EQ(Row(set.conv_custom_value[0], 3), c.expect);
  }
}

TEST_F(PageAccepted, OutputGroups) {
  Load();
  Put(280, {3});
  Put(791, {3});
  Page page = RgbPage();
  page.AddConv(0, {203});
  page.AddGroup({201, 202}, {0});
  page.AddGroup({101}, {0, 1});
  // The count decides and not the list: ink 201 is passed, but a count of 0 makes the group take
  // the ALL inks.
  page.AddGroup({201}, {1}).out_ink_num = 0;  // no inks named: the whole ALL set
  ASSERT_EQ(page.CheckOn(set), VORN_OK) << set.message.c_str();
  EXPECT_EQ(set.out_group_num, 3);
  EXPECT_EQ(set.base_info.out_group_info_num, 3);
  EXPECT_EQ(GroupInks(0), (IntList{201, 202}));
  EXPECT_EQ(GroupInks(1), (IntList{201, 202, 203}));
  EXPECT_EQ(GroupInks(2), (IntList{201, 202, 203, 204}));
  // Positions follow the ALL set {201, 202, 203, 204}, so a group of 201 and 202 reads {1, 1, 0,
  // 0}.
  EXPECT_EQ(Row(set.out_group_ink_used[0], 4), (IntList{1, 1, 0, 0}));
  EXPECT_EQ(Row(set.out_group_ink_used[1], 4), (IntList{1, 1, 1, 0}));
  EXPECT_EQ(Row(set.out_group_ink_used[2], 4), (IntList{1, 1, 1, 1}));
  EXPECT_EQ(Row(set.out_group_info[1].p_use_conv_index, set.out_group_info[1].use_conv_num), (IntList{0, 1}));
  EXPECT_EQ(set.out_group_info[1].p_out_ink_code, set.out_group_ink_code[1]);
}

TEST_F(PageAccepted, ConversionChannelImagesAndCccRecords) {
  Load();
  Page page = RgbPage();
  page.AddImage(4, {17});
  page.AddConv(0, {201});
  page.AddCcc(1, {0, 1}, {10, 255});
  ASSERT_EQ(page.CheckOn(set), VORN_OK) << set.message.c_str();
  EXPECT_EQ(set.ccc_num, 1);
  EXPECT_EQ(set.ccc_image_num, 1);
  // Holds the positions of the conversion-channel images in the page: image 1 is the only one, and
  // -1 marks the unused slot.
  EXPECT_EQ(Row(set.ccc_image_index, 2), (IntList{1, -1}));
  // The records are used where the host has them, so page.cccs must not move or go away while the
  // set refers to it.
  EXPECT_EQ(set.base_info.p_color_conv_ch_info, page.cccs.data());  // checked, not copied
  EXPECT_EQ(Channels(1), (IntList{17}));
}

TEST_F(PageAccepted, PaperSizeRaisedToTheFirstImage) {
  // The first image is scaled to a resolution of 720, cut to a whole number after adding 0.9, and
  // widened by a margin on both sides: 2000 + 71 + 71 = 2142 and 50 + 142 = 192. The paper only
  // grows, so a side already larger keeps its size.
  const struct {
    const char* what;
    bool margins;  // the margin parameters described (all 0)
    int32_t paper_x, paper_y;
    IntList expect;
  } cases[] = {
      // 1000 x 720 / 360 + 0.9 = 2000.9; 50 x 720 / 720 + 0.9 = 50.9; margins 71 each.
      {"no margin parameters", false, 100, 100, {2142, 192}},
      {"a larger paper stays", false, 3000, 3000, {3000, 3000}},
      {"margins of 0", true, 100, 100, {2000, 100}},  // the height of 50 dots raises nothing
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Load([&](PrintModeBuilder& b) {
      if (!c.margins) {
        // With these four removed the check falls back to margins of 71; described with 0, they
        // count as 0.
        for (uint32_t id : {515u, 528u, 529u, 530u}) b.RemoveParam(id);
      }
    });
    Page page = RgbPage();
    page.images[0].image_res_x = 360;
    page.images[0].image_size_x = 1000;
    page.base.paper_size_x = c.paper_x;
    page.base.paper_size_y = c.paper_y;
    ASSERT_EQ(page.CheckOn(set), VORN_OK) << set.message.c_str();
    EXPECT_EQ(IntList({set.base_info.paper_size_x, set.base_info.paper_size_y}), c.expect);
  }
}

TEST_F(PageAccepted, ResolutionsDirectPlanesAndPassKinds) {
  // Each row makes a resolution pair acceptable for a different reason. Parameter 297 is a flat
  // list of pairs, so {300, 300, 600, 600} reads as 300 x 300 and 600 x 600.
  const struct {
    const char* what;
    std::function<void(Page&)> edit;
    int32_t pass_kind;
    IntList res;
  } cases[] = {
      {"the head's own resolution", [&](Page&) { Put(1566, {1440}), Put(1567, {1440}); }, 0, {1440, 1440}},
      {"a listed pair", [&](Page&) { Put(297, {300, 300, 600, 600}); }, 0, {300, 300}},
      {"any resolution in pass kind 4", {}, 4, {300, 200}},
      {"360 by 720 without a list", {}, 0, {360, 720}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Load();
    set.pass_kind = c.pass_kind;
    Page page = RgbPage();
    page.images[0].image_res_x = c.res[0];
    page.images[0].image_res_y = c.res[1];
    // Rows without an edit hold an empty std::function, and calling one throws.
    if (c.edit) c.edit(page);
    ASSERT_EQ(page.CheckOn(set), VORN_OK) << set.message.c_str();
  }
  // Pass kinds 3 and 4 allow two images and two conversions whatever the
  // parameters say.
  Load();
  Put(278, {5});
  Put(279, {5});
  set.pass_kind = 3;
  Page page = RgbPage();
  ASSERT_EQ(page.CheckOn(set), VORN_OK);
  EXPECT_EQ(IntList({set.support_image_info_max, set.support_conv_info_max}), (IntList{2, 2}));

  // Halftoned planes at the head's resolution and bit depth.
  for (int32_t bits : {1, 2}) {
    SCOPED_TRACE(bits);
    Load();
    // The plane depth has to agree with parameter 1568; the page states it as a negative number,
    // -1 or -2.
    Put(1568, {bits});
    Page direct;
    direct.AddImage(8, {201, 202}, 720, 720, 100, 50, -bits);
    direct.AddConv(0, {201, 202});
    ASSERT_EQ(direct.CheckOn(set), VORN_OK) << set.message.c_str();
    EXPECT_EQ(set.halftone_direct, 1);
    EXPECT_EQ(Channels(0), (IntList{201, 202}));
  }
}

TEST_F(PageAccepted, ModeInkSetFallsBackToTheHalftoneOutputSet) {
  Load([](PrintModeBuilder& b) { b.PmInfoIds({833}); });
  // The mode ink set now comes from parameter 1596, the halftone output set, and not from the ALL
  // set as it does for the plain RGB page.
  Put(1596, {203, 204});
  Page page = RgbPage();
  ASSERT_EQ(page.CheckOn(set), VORN_OK) << set.message.c_str();
  EXPECT_EQ(Codes(set.mode_inkset), (IntList{203, 204}));
  EXPECT_EQ(Codes(set.inkset_ht_out), (IntList{203, 204}));
}

TEST_F(PageAccepted, ARefusedPageChangesNothingButTheMessage) {
  Load();
  Page rgb = RgbPage();
  ASSERT_EQ(rgb.CheckOn(set), VORN_OK);
  const CPRTInfoSet before = set;

  // Parameters changed between pages are read again, but a refused page
  // keeps none of them.
  Put(786, {201, 202});
  Page cmyk = RgbPage();
  cmyk.images[0].data_type = 2;
  cmyk.SetChannels(0, {51});
  cmyk.SetInks(0, {201, 230});
  EXPECT_EQ(cmyk.CheckOn(set), VORN_ERR_PARAM_OUTRANGE);
  EXPECT_STREQ(set.message.c_str(), "CONV_INFO[0] out_ink_code (230)\n");
  EXPECT_EQ(Channels(0), (IntList{0, 1, 2, 3}));
  EXPECT_EQ(set.image_info[0].data_type, 1);
  // Still four inks, though the store already says two: the new list was read but not kept.
  EXPECT_EQ(Codes(set.inkset_all), Codes(before.inkset_all));
  EXPECT_EQ(ConvInks(0), (IntList{201, 202, 203, 204}));

  // A page beyond the capacities: the same.
  Put(278, {20});
  Page many = RgbPage();
  // With the RGB image that makes 12. Parameter 278 would allow 20, but the set's capacity ends at
  // 10.
  for (int k = 0; k < 11; ++k) many.AddImage(1, {50});
  EXPECT_EQ(many.CheckOn(set), VORN_ERR_PARAM_OUTRANGE);
  EXPECT_EQ(set.image_info_num, 1);

  // A refusal without a message leaves the previous text.
  Put(512, {0});
  // The code tells of the failure, while the message is still the one from the page with 12
  // images. A caller must go by the code.
  EXPECT_EQ(rgb.CheckOn(set), VORN_ERR_INTERNAL);
  EXPECT_STREQ(set.message.c_str(), "image_info_num (12) > 10 (need rebuild)\n");
  Put(512, {720});

  cmyk.SetInks(0, {201});
  ASSERT_EQ(cmyk.CheckOn(set), VORN_OK);
  EXPECT_EQ(Channels(0), (IntList{4, 5, 6, 7}));
  EXPECT_EQ(Codes(set.inkset_all), (IntList{201, 202}));
}

TEST_F(PageAccepted, CopiesPointAtTheirOwnArrays) {
  Load();
  Page page = RgbPage();
  page.AddConv(0, {202});
  // One parameter of each kind: 624 is converted into the set's own array, 609 stays a pointer to
  // the host's value.
  page.AddCustom(0, 624, {50});
  page.AddCustom(0, 609, {3});
  ASSERT_EQ(page.CheckOn(set), VORN_OK) << set.message.c_str();
  CPRTInfoSet copy = set;
  CPRTInfoSet assigned;
  assigned = copy;
  // A plain member copy would leave these pointers in the set copied from, where they would follow
  // its next page and dangle once it is gone.
  for (const CPRTInfoSet* s : {&copy, &assigned}) {
    EXPECT_EQ(s->base_info.p_out_group_info, s->out_group_info);
    EXPECT_EQ(s->out_group_info[0].p_out_ink_code, s->out_group_ink_code[0]);
    EXPECT_EQ(s->out_group_info[0].p_use_conv_index, s->out_group_conv_index[0]);
    EXPECT_EQ(s->image_info[0].p_data_ch_code, s->image_ch_code[0]);
    EXPECT_EQ(s->host_image_info[0].p_data_ch_code, s->host_ch_code[0]);
    EXPECT_EQ(s->conv_info[1].p_out_ink_code, s->conv_ink_code[1]);
    EXPECT_EQ(s->conv_info[0].p_custom_param, s->conv_custom_param[0].data());
    EXPECT_EQ(s->conv_info[0].p_custom_param[0].the_value, s->conv_custom_value[0]);
    // The exception: host data is shared by the copies, so this pointer must be carried over as it
    // is.
    EXPECT_EQ(s->conv_info[0].p_custom_param[1].the_value, page.custom_values[1].data());
    EXPECT_EQ(Row(s->conv_ink_code[1], 1), (IntList{202}));
  }
}

uint32_t Spool(void*, const uint8_t*, uint32_t) { return 1; }

TEST_F(PageAccepted, CreationGivesTheSetItsManagerAndSpoolType) {
  PagePrintModeResource().Save(dir / "pm.plx");
  const std::string ini = dir / "job.ini";
  ASSERT_TRUE(IniBuilder().Key("PM", "./pm.plx").Write(ini));
  auto script = std::make_shared<JobCtrlScript>();
  // Only the page processor is replaced; make_print_mode keeps its default, and the INI file names
  // the pm.plx saved above.
  CoreInstanceParts parts;
  parts.create_job_ctrl = [script](int32_t, const int32_t*) -> std::unique_ptr<CJobCtrl> { return std::make_unique<FakeJobCtrl>(script); };
  // Built directly and not registered, so there is no handle and the test shuts the object down
  // through its own method.
  CCoreInstance inst(parts);
  ASSERT_EQ(inst.CreateInstanceInit(3, ini.c_str(), &Spool, nullptr), VORN_OK);
  EXPECT_EQ(inst.prt_info_set().param_manager, &inst.manager());
  EXPECT_EQ(inst.prt_info_set().spool_type, 3);
  int32_t v = 0, n = 1;
  ASSERT_EQ(inst.manager().GetValueCopy(308, &v, &n, 0), VORN_OK);
  EXPECT_EQ(v, 3);
  EXPECT_EQ(inst.DeleteInstance(), VORN_OK);

  // Without a manager the call reports an error, yet the set's own field is written all the same.
  CPRTInfoSet alone;
  EXPECT_EQ(alone.SetSpoolType(2), VORN_ERR_INTERNAL);
  EXPECT_EQ(alone.spool_type, 2);
}

}  // namespace
