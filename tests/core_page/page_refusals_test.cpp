// Every refusal of the page check with its code and message, each case a
// change to the RGB page or to the parameters it is checked against.
#include <gtest/gtest.h>

#include <functional>
#include <numeric>
#include <string>
#include <vector>

#include "page_fixture.h"

namespace {

using namespace vorn::core;
using namespace vorn::fixtures;
using namespace vorn_test;

// In the tables below, kResource goes with ink sets that come out empty and kInternal mostly with
// parameters that cannot be read. Counts above 20 are split: ink sets read from the store and a
// group's ink list give kParam, while image channels and per-ink custom values give kOutRange. A
// new case has to take its code from the check it hits, not from the kind of mistake.
constexpr uint32_t kOutRange = VORN_ERR_PARAM_OUTRANGE;
constexpr uint32_t kNotSupport = VORN_ERR_PARAM_NOT_SUPPORT;
constexpr uint32_t kParam = VORN_ERR_PARAM;
constexpr uint32_t kInternal = VORN_ERR_INTERNAL;
constexpr uint32_t kResource = VORN_ERR_RESOURCE;

// Returns n consecutive numbers from first, so Codes(201, 21) is 201 to 221, one more than the 20
// inks a list may hold. The numbers are distinct, which keeps the repeated-code check out of the
// way of the length checks. n must not be negative, since it is cast to size_t for the vector's
// length.
std::vector<int32_t> Codes(int32_t first, int32_t n) {
  std::vector<int32_t> v(static_cast<size_t>(n));
  std::iota(v.begin(), v.end(), first);
  return v;
}

// Runs tables of refusals. Each case starts again from a freshly loaded store, a new CPRTInfoSet
// and a new RGB page, so no case depends on the ones before it and they may be reordered freely.
class PageRefusals : public PageFixture {
 protected:
  // The two hooks act at different times. document changes the description before the store is
  // filled from it, which is the way to make a parameter missing; edit runs once the store is
  // loaded, so it can overwrite values with Put and change the page's records.
  struct Case {
    const char* what;
    std::function<void(PrintModeBuilder&)> document;  // may be empty
    std::function<void(Page&)> edit;                  // store writes and page changes
    uint32_t code;
    // Compared in full, including the closing newline; an empty string means the refusal leaves no
    // message. The pointer is borrowed, so text built at run time has to live in a variable that
    // outlasts Run.
    const char* message;
  };
  // For each case: load, build the page, apply the edit, check, then compare the code, the message
  // and what is left in the set. The page goes to edit by reference because its records point into
  // its own vectors, and a copy's records would still point at the original's arrays.
  void Run(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      // All cases share the same EXPECT lines, so this label is what tells a failing case from the
      // others.
      SCOPED_TRACE(c.what);
      // Has to come before the edit: Load refills the store and writes lists 284 to 287 itself, so
      // an earlier Put to one of them would be lost. It also replaces set, which clears the
      // message and counts of the previous case.
      Load(c.document);
      Page page = RgbPage();
      if (c.edit) c.edit(page);
      // CheckOn works out the counts at this point, after the edit. Images and conversions the
      // edit added are therefore counted, unless it set image_count or conv_count to 0 or more.
      EXPECT_EQ(page.CheckOn(set), c.code);
      EXPECT_STREQ(set.message.c_str(), c.message);
      // Nothing of a refused page is kept.
      EXPECT_EQ(set.image_info_num, 0);
      // The empty state of this count is -1, not 0. The same is expected of cases refused late,
      // such as those for output groups and CCC records, so a refusal at any stage has to leave
      // the set in this state.
      EXPECT_EQ(set.inkset_all.count, -1);
    }
  }
};

// The page stays as it is here; what fails is what it is checked against. Lists are tested by
// their length and single limits by their value: most limits must be at least 1, but the CCC limit
// may be 0, so its case needs -1. Unused slots of -1 do not count as inks, which makes {-1, -1} as
// empty as {}.
TEST_F(PageRefusals, InkSetsAndSupportLimits) {
  // Gives a document hook that drops one parameter, so that reading it fails, whereas Put leaves a
  // readable but bad value. The inner lambda copies id because it runs long after this call has
  // returned.
  auto remove = [](uint32_t id) { return [id](PrintModeBuilder& b) { b.RemoveParam(id); }; };
  // The long lists for 786 and 787 go through PutUnchecked, because Put expects the write to
  // succeed and their descriptions limit the count; the other long lists fit theirs. Both
  // skip-width cases first set 1299 to 2, the mode in which 1300 is needed.
  Run({
      {"ALL empty", {}, [&](Page&) { Put(786, {}); }, kResource, "GetValue(INKSET_ALL) inkcode_num = 0\n"},
      {"ALL of only unused slots", {}, [&](Page&) { Put(786, {-1, -1}); }, kResource,
       "GetValue(INKSET_ALL) inkcode_num = 0\n"},
      {"ALL above 20", {}, [&](Page&) { PutUnchecked(786, Codes(201, 21)); }, kParam,
       "GetValue(INKSET_ALL) inkcode_num (21) > VORN_INK_NUM_MAX (need rebuild)\n"},
      {"COLOR empty", {}, [&](Page&) { Put(787, {}); }, kResource, "GetValue(INKSET_COLOR) inkcode_num = 0\n"},
      {"COLOR above 20", {}, [&](Page&) { PutUnchecked(787, Codes(201, 22)); }, kParam,
       "GetValue(INKSET_COLOR) inkcode_num (22) > VORN_INK_NUM_MAX (need rebuild)\n"},
      {"TINTED_WHITE above 20", {}, [&](Page&) { Put(789, Codes(300, 21)); }, kParam,
       "GetValue(INKSET_TINTED_WHITE) inkcode_num (21) > VORN_INK_NUM_MAX (need rebuild)\n"},
      {"ALL(src) empty", {}, [&](Page&) { Put(518, {}); }, kResource, "GetValue(INKSET_ALL(src)) inkcode_num = 0\n"},
      {"COLOR(src) empty", {}, [&](Page&) { Put(519, {}); }, kResource,
       "GetValue(INKSET_COLOR(src)) inkcode_num = 0\n"},
      {"ALL(ht in) above 20", {}, [&](Page&) { Put(1595, Codes(201, 21)); }, kParam,
       "GetValue(INKSET_ALL(ht in)) inkcode_num (21) > VORN_INK_NUM_MAX (need rebuild)\n"},
      {"ALL(ht out) above 20", {}, [&](Page&) { Put(1596, Codes(201, 23)); }, kParam,
       "GetValue(INKSET_ALL(ht out)) inkcode_num (23) > VORN_INK_NUM_MAX (need rebuild)\n"},
      {"no output groups", {}, [&](Page&) { Put(280, {0}); }, kOutRange, "GetValue(out_group_info_max num) (0) < 1\n"},
      {"output groups unreadable", remove(280), {}, kInternal, "GetValue(out_group_info_max num) can't get\n"},
      {"no ink codes", {}, [&](Page&) { Put(284, {}); }, kOutRange, "GetValue(support_ink_code num) (0) < 1\n"},
      {"no images", {}, [&](Page&) { Put(278, {0}); }, kOutRange, "GetValue(support_image_info_max) (0) < 1\n"},
      {"negative CCC limit", {}, [&](Page&) { Put(281, {-1}); }, kOutRange,
       "GetValue(support_color_convert_channel_info_max) (-1) < 0\n"},
      {"CCC limit unreadable", remove(281), {}, kInternal,
       "GetValue(support_color_convert_channel_info_max num) can't get\n"},
      {"no conversions", {}, [&](Page&) { Put(279, {0}); }, kOutRange, "GetValue(support_conv_info_max) (0) < 1\n"},
      {"no areas", {}, [&](Page&) { Put(282, {0}); }, kOutRange, "GetValue(support_area_info_max) (0) < 1\n"},
      {"no input types", {}, [&](Page&) { Put(285, {}); }, kOutRange,
       "GetValue(support_input_data_type num) (0) < 1\n"},
      {"no channel counts", {}, [&](Page&) { Put(286, {}); }, kOutRange,
       "GetValue(support_input_data_ch num) (0) < 1\n"},
      {"no channel codes", {}, [&](Page&) { Put(287, {}); }, kOutRange, "GetValue(support_input_data_ch) (0) < 1\n"},
      {"no ink-amount mode", remove(1299), {}, kInternal, "GetValue(KQIDS32_J_INKAMOUNT_CALC_MODE) can't get.\n"},
      {"mode 2 without a skip width", remove(1300), [&](Page&) { Put(1299, {2}); }, kInternal,
       "GetValue(KQIDS32_J_INKAMOUNT_SKIP_PIXEL) can't get.\n"},
      {"negative skip width", {}, [&](Page&) { Put(1299, {2}), Put(1300, {-1}); }, kOutRange,
       "GetValue(KQIDS32_J_INKAMOUNT_SKIP_PIXEL) (-1) < 0\n"},
  });
}

// Covers the rules on which images may stand together. Halftoned planes (type 8) cannot join an
// RGB image, and their step of -1 or -2 has to match the head's bits per pixel. Channel 17, the
// conversion channel, has to be alone in its image, yet an image of it cannot be the whole page.
TEST_F(PageRefusals, ImageCountsDirectPlanesAndCccImages) {
  Run({
      {"no image", {}, [](Page& p) { p.image_count = 0; }, kOutRange, "image_info_num(0) >= 1\n"},
      {"more images than both limits", {},
       [](Page& p) {
         // With the RGB image already there, three more make 4, one above the limit of 3.
         for (int k = 0; k < 3; ++k) p.AddImage(1, {50});
       },
       kOutRange, "image_info_num (4) > support_image_index_max (3)\n"},
      {"more images than a page holds", {},
       [&](Page& p) {
         // Raises the store's limit out of the way, so that the 11 images meet the fixed limit of
         // 10 instead. They still fit the 16 places Page reserves, so its pointers stay valid
         // while they are added.
         Put(278, {20});
         for (int k = 0; k < 10; ++k) p.AddImage(1, {50});
       },
       kOutRange, "image_info_num (11) > 10 (need rebuild)\n"},
      {"direct planes among others", {}, [](Page& p) { p.AddImage(8, {201}, 720, 720, 100, 50, -2); }, kNotSupport,
       "IMAGE_INFO[i] data_type is not VORN_HALFTONE_DIRECT\n"},
      {"direct planes, 2-bit head, 1-bit planes", {},
       [](Page& p) { p.images[0] = {720, 720, 100, 50, 8, 1, p.channels[0].data(), -1}, p.SetChannels(0, {201}); },
       kOutRange, "IMAGE_INFO[0] bytes_for_next_pixel(-1) != VORN_HALFTONE_2BIT_PER_PIXEL\n"},
      {"direct planes, 1-bit head, 2-bit planes", {},
       [&](Page& p) {
         // Makes the head a 1-bit one, so the 2-bit step of -2 is now the mismatch. The case
         // before relies on the document's own value, for which -1 is the wrong step.
         Put(1568, {1});
         p.images[0] = {720, 720, 100, 50, 8, 1, p.channels[0].data(), -2}, p.SetChannels(0, {201});
       },
       kOutRange, "IMAGE_INFO[0] bytes_for_next_pixel(-2) != VORN_HALFTONE_1BIT_PER_PIXEL\n"},
      {"direct planes at another resolution", {},
       [](Page& p) { p.images[0] = {360, 720, 100, 50, 8, 1, p.channels[0].data(), -2}, p.SetChannels(0, {201}); },
       kOutRange, "Resolution of IMAGE_INFO[0] (360x720) is not supported\n"},
      {"direct planes without width", {},
       [](Page& p) { p.images[0] = {720, 720, 0, 50, 8, 1, p.channels[0].data(), -2}, p.SetChannels(0, {201}); },
       kOutRange, "IMAGE_INFO[0] image_size_x (0) <= 0\n"},
      {"direct planes without height", {},
       [](Page& p) { p.images[0] = {720, 720, 10, -3, 8, 1, p.channels[0].data(), -2}, p.SetChannels(0, {201}); },
       kOutRange, "IMAGE_INFO[0] image_size_y (-3) <= 0\n"},
      {"direct planes, head bits unknown", [](PrintModeBuilder& b) { b.RemoveParam(1568); },
       [](Page& p) { p.images[0].data_type = 8; }, kInternal, "Can't get IDS32_H_PRT_BIT_P_COLOR value\n"},
      {"direct planes, head resolution unknown", [](PrintModeBuilder& b) { b.RemoveParam(1567); },
       [](Page& p) { p.images[0] = {720, 720, 100, 50, 8, 1, p.channels[0].data(), -2}, p.SetChannels(0, {201}); },
       kInternal, "Can't get KQIDS32_PRT_RES_y value\n"},
      {"no channel list", {}, [](Page& p) { p.images[0].p_data_ch_code = nullptr; }, kNotSupport,
       "IMAGE_INFO[0].p_data_ch_code = KQ_NULL\n"},
      {"conversion channel with another channel", {}, [](Page& p) { p.AddImage(4, {17, 201}); }, kNotSupport,
       "IMAGE_INFO[1].data_ch_num of color_convert_channel_info > 1\n"},
      {"conversion channel only", {}, [](Page& p) { p.SetChannels(0, {17}), p.images[0].data_type = 4; }, kNotSupport,
       "(not support)image_info_num = 1, ccc only\n"},
      {"more conversion-channel images than allowed", {},
       [](Page& p) {
         // Two images of channel 17 bring the page to 3, which the image limit of 3 still allows,
         // so the refusal comes from the limit of one conversion-channel image.
         p.AddImage(4, {17});
         p.AddImage(4, {17});
       },
       kOutRange, "ccc_num (2) > 1\n"},
  });
}

// Checks one image's own fields first, then how a second image compares with image 0: resolution
// and size have to be equal, except for type 7, which is measured against the printer's
// resolution. Cases with ink codes also set the type to 3, since an RGB image takes code 50 alone.
TEST_F(PageRefusals, ImageChecks) {
  Run({
      {"channels above 20", {}, [](Page& p) { p.SetChannels(0, Codes(201, 21)); }, kOutRange,
       "IMAGE_INFO[0] data_ch_num (21) > VORN_INK_NUM_MAX  (need rebuild)\n"},
      {"no channels", {}, [](Page& p) { p.images[0].data_ch_num = 0; }, kOutRange,
       "IMAGE_INFO[0] data_ch_num (0) < 1 \n"},
      {"unsupported channel", {}, [](Page& p) { p.SetChannels(0, {205}), p.images[0].data_type = 3; }, kNotSupport,
       "IMAGE_INFO[0] p_data_ch_code (Not found support value)\n"},
      {"repeated channel", {}, [](Page& p) { p.SetChannels(0, {201, 202, 201}), p.images[0].data_type = 3; },
       kNotSupport, "IMAGE_INFO[0] p_data_ch_code (201). The same value is set.\n"},
      {"no horizontal resolution", {}, [](Page& p) { p.images[0].image_res_x = 0; }, kOutRange,
       "IMAGE_INFO[0] image_res_x (0) <= 0\n"},
      {"no vertical resolution", {}, [](Page& p) { p.images[0].image_res_y = -720; }, kOutRange,
       "IMAGE_INFO[0] image_res_y (-720) <= 0\n"},
      {"no width", {}, [](Page& p) { p.images[0].image_size_x = 0; }, kOutRange, "IMAGE_INFO[0] image_size_x (0) <= 0\n"},
      {"no height", {}, [](Page& p) { p.images[0].image_size_y = 0; }, kOutRange,
       "IMAGE_INFO[0] image_size_y (0) <= 0\n"},
      {"pixel step 0", {}, [](Page& p) { p.images[0].bytes_for_next_pixel = 0; }, kOutRange,
       "IMAGE_INFO[0] bytes_for_next_pixel (0)\n"},
      {"packed planes that are not direct", {}, [](Page& p) { p.images[0].bytes_for_next_pixel = -1; }, kOutRange,
       "IMAGE_INFO[0] bytes_for_next_pixel (-1) < 0\n"},
      {"direct planes of 3 bits", {},
       [&](Page& p) {
         // The earlier cases show a 2-bit or 1-bit head demanding its own step. With 4 here, the
         // step of -3 is refused for lying below -2, the lowest step there is.
         Put(1568, {4});
         p.images[0] = {720, 720, 100, 50, 8, 1, p.channels[0].data(), -3}, p.SetChannels(0, {201});
       },
       kOutRange, "IMAGE_INFO[0] bytes_for_next_pixel (-3) < VORN_HALFTONE_2BIT_PER_PIXEL\n"},
      {"resolution outside 360 and 720", {}, [](Page& p) { p.images[0].image_res_x = p.images[0].image_res_y = 300; },
       kOutRange, "Resolution of IMAGE_INFO[0] (300x300) is not supported\n"},
      {"resolution list of odd length counts as none", {},
       [&](Page& p) {
         // The list is read as pairs of horizontal and vertical resolution. Three numbers do not
         // pair up, so the whole list is ignored and the 360 and 720 rule applies; 300 x 300 is
         // refused although the first two entries would match it.
         Put(297, {300, 300, 360});
         p.images[0].image_res_x = p.images[0].image_res_y = 300;
       },
       kOutRange, "Resolution of IMAGE_INFO[0] (300x300) is not supported\n"},
      {"resolution not in the list", {},
       [&](Page& p) {
         // A valid list replaces the 360 and 720 rule instead of adding to it, so from here 360 x
         // 360 is the one resolution accepted.
         Put(297, {360, 360});
         p.images[0].image_res_x = 360;  // 360 x 720 would pass without a list
       },
       kOutRange, "Resolution of IMAGE_INFO[0] (360x720) is not supported\n"},
      {"first-list type after a second-list type", {},
       [&](Page& p) {
         // Load's list already contains type 2, so it is cut down to type 1 to leave type 2 to the
         // second list, 298. Image 0 then has a second-list type and image 1 a first-list type,
         // which is the refused order.
         Put(285, {1});
         Put(298, {2});
         // Type 2 needs a CMYK code, so the channel changes along with the type; otherwise the
         // image would be wrong in itself and not just in its place.
         p.images[0].data_type = 2, p.SetChannels(0, {51});
         p.AddImage(1, {50});
       },
       kNotSupport, "IMAGE_INFO[1] data_type ( order error )\n"},
      {"type in neither list", {}, [](Page& p) { p.images[0].data_type = 5; }, kNotSupport,
       "IMAGE_INFO[0] data_type (Not found support value)\n"},
      {"channel count not supported", {}, [&](Page& p) { Put(286, {1, 2}), p.SetChannels(0, {201, 202, 203}), p.images[0].data_type = 3; },
       kNotSupport, "IMAGE_INFO[0] data_ch_num (Not found support value)\n"},
      {"printer resolution unknown", [](PrintModeBuilder& b) { b.RemoveParam(770); }, {}, kInternal,
       "Can't get KQIDS32_PRT_RES_X value\n"},
      {"second image at another horizontal resolution", {}, [](Page& p) { p.AddImage(1, {50}, 360, 720); }, kOutRange,
       "IMAGE_INFO[0].image_res_x  (720) != IMAGE_INFO[1].image_res_x (360)\n"},
      {"second image at another vertical resolution", {}, [](Page& p) { p.AddImage(1, {50}, 720, 360); }, kOutRange,
       "IMAGE_INFO[0].image_res_y  (720) != IMAGE_INFO[1].image_res_y (360)\n"},
      {"second image of another width", {}, [](Page& p) { p.AddImage(1, {50}, 720, 720, 99); }, kOutRange,
       "IMAGE_INFO[0].image_size_x (100) != IMAGE_INFO[1].image_size_x (99)\n"},
      {"second image of another height", {}, [](Page& p) { p.AddImage(1, {50}, 720, 720, 100, 51); }, kOutRange,
       "IMAGE_INFO[0].image_size_y (50) != IMAGE_INFO[1].image_size_y (51)\n"},
      {"printer-resolution plane at the image resolution", {},
       [&](Page& p) {
         // Type 7 is not in the list Load writes, so it is added here to get the plane past the
         // type check. With the printer at 1440, the plane's 720 is then the mismatch.
         Put(285, {1, 7});
         Put(770, {1440});
         p.AddImage(7, {201}, 720, 720, 200);
       },
       kOutRange, "KQIDS32_PRT_RES_X value (1440) != IMAGE_INFO[1].image_res_x (720)\n"},
      {"printer-resolution plane of the wrong width", {},
       [&](Page& p) {
         Put(285, {1, 7});
         Put(770, {1440});
         // Lists both the RGB image's resolution and the plane's, so that both pass the resolution
         // check and the width is what remains wrong.
         Put(297, {720, 720, 1440, 720});
         p.AddImage(7, {201}, 1440, 720, 100);  // 100 x 1440 / 720 = 200 wanted
       },
       kOutRange, "output image_size_x of IMAGE_INFO[0] (200) != IMAGE_INFO[1].image_size_x (100)\n"},
      {"printer-resolution plane is not copied", {},
       [&](Page& p) {
         Put(285, {1, 7});
         Put(770, {1440});
         Put(297, {720, 720, 1440, 720});
         // Here resolution and width are both right (100 x 1440 / 720 = 200), so the plane passes
         // the geometry checks and is refused because type 7 has no copy.
         p.AddImage(7, {201}, 1440, 720, 200);
       },
       kNotSupport, "IMAGE_INFO[1] data_type (7) (Unkown)\n"},
  });
}

// Each type takes its own channel codes: RGB the single code 50, CMYK 51 or 52, ink planes
// anything but the RGB code, and mono one code that is not a group. A negative type is the 16-bit
// form of the same layout and follows the same rules, except that 16-bit mono also refuses channel
// 17.
TEST_F(PageRefusals, ChannelCodesOfEachType) {
  Run({
      {"RGB image with a CMYK code", {}, [](Page& p) { p.SetChannels(0, {51}); }, kNotSupport,
       "(Not support) RGB IMAGE_INFO[0] data_ch_num (1), p_data_ch_code (51)\n"},
      {"RGB image with two codes", {}, [](Page& p) { p.SetChannels(0, {50, 201}); }, kNotSupport,
       "(Not support) RGB IMAGE_INFO[0] data_ch_num (2), p_data_ch_code (50)\n"},
      {"CMYK image with the RGB code", {}, [](Page& p) { p.images[0].data_type = -2; }, kNotSupport,
       "(Not support) CMYK IMAGE_INFO[0] data_ch_num (1), p_data_ch_code (50)\n"},
      {"ink planes with the RGB code", {}, [](Page& p) { p.images[0].data_type = 3; }, kNotSupport,
       "(Not support)InkDirect IMAGE_INFO[0] p_data_ch_code (50)\n"},
      {"ink planes expanding beyond 20", {},
       [&](Page& p) {
         // Two host codes become 21 inks: 100 stands for the 12 of ALL(src) and 101 for the 9 of
         // COLOR(src). Each set is within 20 by itself, so the refusal comes from the sum after
         // expansion and not from the checks on the sets.
         Put(518, Codes(201, 12));
         Put(519, Codes(221, 9));
         p.SetChannels(0, {100, 101}), p.images[0].data_type = 3;
       },
       kOutRange, "(Not support)InkDirect IMAGE_INFO[0] data_ch_num (21) after expansion > 20\n"},
      {"16-bit mono conversion channel", {},
       [](Page& p) { p.AddImage(-4, {17}); }, kNotSupport,
       "(Not support)Mono16 IMAGE_INFO[1] data_ch_code (17) <- Group Parameter)\n"},
      {"mono image with two channels", {}, [](Page& p) { p.SetChannels(0, {201, 202}), p.images[0].data_type = 4; },
       kNotSupport, "(Not support)Mono IMAGE_INFO[0] data_ch_num (2) = 1\n"},
      {"mono image of a group code", {}, [](Page& p) { p.SetChannels(0, {100}), p.images[0].data_type = 4; },
       kNotSupport, "(Not support)Mono IMAGE_INFO[0] data_ch_code (100) <- Group Parameter)\n"},
      {"type without a copy", {}, [&](Page& p) { Put(285, {6}), p.images[0].data_type = 6; }, kNotSupport,
       "IMAGE_INFO[0] data_type (6) (Unkown)\n"},
  });
}

// The channels that one host channel stands for (RGB's four, CMYK's four or
// five, a group code's inks) lie side by side at j x step / n, n all the
// channels the image expands to: each needs a sample of its own, a byte
// (the step at least n) or, read two bytes at a time, a 16-bit sample (the
// step a multiple of 2n; and every pixel starts a sample).
TEST_F(PageRefusals, PixelStepsThatDoNotHoldTheChannels) {
  // Builds an edit that turns image 0 into the given type, codes and step. It captures by copy
  // because the edit runs inside Run, after the arguments are gone.
  auto image = [](int32_t type, std::vector<int32_t> codes, int32_t step) {
    return [=](Page& p) {
      p.SetChannels(0, codes);
      p.images[0].data_type = type;
      p.images[0].bytes_for_next_pixel = step;
    };
  };
  // Builds the expected message. n is the number of channels after expansion, not the number of
  // host codes: side_by_side(6, 4, 16) asks for a multiple of 8 bytes and side_by_side(3, 4, 8)
  // for at least 4.
  const auto side_by_side = [](int32_t step, int32_t n, int32_t bits) {
    return "IMAGE_INFO[0] bytes_for_next_pixel (" + std::to_string(step) + ") does not hold its " + std::to_string(n) +
           " channels of " + std::to_string(bits) + " bits side by side (" +
           (bits == 16 ? "a multiple of " + std::to_string(2 * n) : "at least " + std::to_string(n)) + " bytes)\n";
  };
  // Kept as named strings because a Case holds just a pointer to its message; c_str() of a
  // temporary would dangle before Run compares it.
  const std::string rgb6 = side_by_side(6, 4, 16), rgb4 = side_by_side(4, 4, 16), rgb12 = side_by_side(12, 4, 16),
                    cmyk8 = side_by_side(8, 5, 16), all4 = side_by_side(4, 4, 16), rgb3 = side_by_side(3, 4, 8),
                    cmyk3 = side_by_side(3, 4, 8), cmyk4 = side_by_side(4, 5, 8), all3 = side_by_side(3, 4, 8),
                    mixed4 = side_by_side(4, 5, 8);
  // Worked through, 16-bit RGB in 6 bytes puts its four channels at 0, 1, 3 and 4, so two of them
  // start inside a sample. 8-bit RGB in 3 bytes puts them at 0, 0, 1 and 2, so the first two share
  // a byte. Mono and the planes 201 and 202 have one ink per code, so no channels lie side by side
  // and the step just has to be even.
  Run({
      {"RGB of 48 bits (G and B across samples)", {}, image(-1, {50}, 6), kOutRange, rgb6.c_str()},
      {"RGB of two bytes a channel pair", {}, image(-1, {50}, 4), kOutRange, rgb4.c_str()},
      {"RGB of 12 bytes (channels at 0, 3, 6, 9)", {}, image(-1, {50}, 12), kOutRange, rgb12.c_str()},
      {"CMYK with black in 8 bytes", {}, image(-2, {52}, 8), kOutRange, cmyk8.c_str()},
      {"ALL(src) of four inks in 4 bytes", {}, image(-3, {100}, 4), kOutRange, all4.c_str()},
      {"mono of 3 bytes a pixel", {}, image(-4, {203}, 3), kOutRange,
       "IMAGE_INFO[0] bytes_for_next_pixel (3) is not a whole number of 16-bit samples\n"},
      {"planes of one byte a pixel", {}, image(-3, {201, 202}, 1), kOutRange,
       "IMAGE_INFO[0] bytes_for_next_pixel (1) is not a whole number of 16-bit samples\n"},
      {"RGB of 24 bits (R and G in one byte)", {}, image(1, {50}, 3), kOutRange, rgb3.c_str()},
      {"CMYK in 3 bytes", {}, image(2, {51}, 3), kOutRange, cmyk3.c_str()},
      {"CMYK with black in 4 bytes", {}, image(2, {52}, 4), kOutRange, cmyk4.c_str()},
      {"ALL(src) of four inks in 3 bytes", {}, image(3, {100}, 3), kOutRange, all3.c_str()},
      {"an ink and ALL(src) in 4 bytes", {}, image(3, {202, 100}, 4), kOutRange, mixed4.c_str()},
  });
}

// Halftoned planes are packed bits: each ink's plane needs a pointer, and a
// code, of its own.
TEST_F(PageRefusals, HalftonedPlanesOfAGroupCode) {
  // Turns image 0 into halftoned planes. SetChannels has to come second: the record is written
  // with a channel count of 1, and SetChannels then sets the real pointer and length. The other
  // way round, {204, 101} would be left with a count of 1.
  auto direct = [](std::vector<int32_t> codes, int32_t step) {
    return [=](Page& p) {
      p.images[0] = {720, 720, 100, 50, 8, 1, p.channels[0].data(), step};
      p.SetChannels(0, codes);
    };
  };
  Run({
      {"ALL(src) of four inks, 2-bit planes", {}, direct({100}, -2), kOutRange,
       "IMAGE_INFO[0] p_data_ch_code (100) stands for 4 inks: halftoned planes take a code per ink\n"},
      {"an ink and COLOR(src), 1-bit planes", {},
       [&](Page& p) {
         // The head has to be 1-bit to agree with the step of -1; otherwise the step would be
         // refused before the group code. Code 204 is a single ink and passes, so the message
         // names 101.
         Put(1568, {1});
         direct({204, 101}, -1)(p);
       },
       kOutRange, "IMAGE_INFO[0] p_data_ch_code (101) stands for 3 inks: halftoned planes take a code per ink\n"},
  });
}

// The image index is held to three bounds: 0, the supported maximum of 2, and the images really on
// the page. Index 3 breaks the second, while index 1 passes it and fails because the page has one
// image. The length of the ink list is measured against the ALL set, so five codes are too many
// for its four inks.
TEST_F(PageRefusals, Conversions) {
  Run({
      {"more conversions than supported", {},
       [](Page& p) {
         p.AddConv(0, {100});
         p.AddConv(0, {100});
       },
       kOutRange, "conv_info_num (3) < support_conv_index_max(2)\n"},
      {"no conversion", {}, [](Page& p) { p.conv_count = 0; }, kOutRange, "conv_info_num (0) < 1\n"},
      {"more conversions than a page holds", {},
       [&](Page& p) {
         // Lifts the store's limit of 2 so that 11 conversions reach the fixed limit of 10, as in
         // the case for images.
         Put(279, {20});
         for (int k = 0; k < 10; ++k) p.AddConv(0, {100});
       },
       kOutRange, "conv_info_num (11) > 10 (need rebuild)\n"},
      {"negative image index", {}, [](Page& p) { p.convs[0].image_index = -1; }, kOutRange,
       "CONV_INFO image_index (-1) < 0\n"},
      {"image index above the limit", {}, [](Page& p) { p.convs[0].image_index = 3; }, kOutRange,
       "CONV_INFO image_index (3) > support image index max (2)\n"},
      {"image index past the images", {}, [](Page& p) { p.convs[0].image_index = 1; }, kOutRange,
       "CONV_INFO image_index (1) => image_info_num(1)\n"},
      {"no inks", {}, [](Page& p) { p.convs[0].out_ink_num = 0; }, kOutRange,
       "CONV_INFO out_ink_num (0)  (not support)\n"},
      {"more inks than ALL", {}, [](Page& p) { p.SetInks(0, {201, 202, 203, 204, 201}); }, kOutRange,
       "CONV_INFO out_ink_num (5)  (not support)\n"},
      {"no ink list", {}, [](Page& p) { p.convs[0].p_out_ink_code = nullptr; }, kNotSupport,
       "CONV_INFO[0] out_ink_code == NULL\n"},
      {"unsupported ink", {}, [](Page& p) { p.SetInks(0, {201, 230}); }, kOutRange, "CONV_INFO[0] out_ink_code (230)\n"},
      {"colour reproduction of no mode", {}, [](Page& p) { p.convs[0].color_reproduction = 5; }, kOutRange,
       "CONV_INFO[0] color_reproduction (5) is not supported by current PMI.\n"},
      {"negative custom count", {}, [](Page& p) { p.convs[0].custom_param_num = -1; }, kOutRange,
       "CONV_INFO[0] custom_pram_num < 0]\n"},
      {"custom list missing", {}, [](Page& p) { p.convs[0].custom_param_num = 1; }, kNotSupport,
       "CONV_INFO[0] p_custom_param = NULL\n"},
      {"custom parameter without values", {}, [](Page& p) { p.AddCustom(0, 609, {}); }, kOutRange,
       "CONV_INFO[0] p_custom_param[0].num <= 0\n"},
      {"custom values missing", {},
       [](Page& p) {
         // The first parameter is complete and the second loses its values, so the index 1 in the
         // message shows that the check goes past the first entry. The pointer is cleared after
         // both calls, in the array the conversion already points at.
         p.AddCustom(0, 609, {1});
         p.AddCustom(0, 609, {1});
         p.customs[0][1].the_value = nullptr;
       },
       kNotSupport, "CONV_INFO[0] p_custom_param[1].the_value = NULL\n"},
      {"per-ink custom values above 20", {}, [](Page& p) { p.AddCustom(0, 624, Codes(1, 21)); }, kOutRange,
       "CONV_INFO[0] p_custom_param[0].num (21) > 20 (need rebuild)\n"},
      {"unknown custom parameter", {}, [](Page& p) { p.AddCustom(0, 4711, {1}); }, kOutRange,
       "CONV_INFO[0] p_custom_param[0].param_id is not supported \n"},
      {"custom value refused", {}, [](Page& p) { p.AddCustom(0, 609, {11}); }, kOutRange,
       "CONV_INFO[0] p_custom_param[0] is invalid \n"},
      {"ink group that does not exist", {}, [&](Page& p) { Put(284, {150, 201}), p.SetInks(0, {150}); }, kOutRange,
       "p_out_ink_code (150)   (not support)\n"},
      {"ink groups expanding beyond 20", {},
       [&](Page& p) {
         // Code 100 stands for the four inks of ALL and 102 for the 17 set here, 21 in total. The
         // host's list has just two codes, so it passes the limit on its own length and fails
         // after expansion.
         Put(789, Codes(301, 17));
         p.SetInks(0, {100, 102});
       },
       kOutRange, "p_out_ink_code expands to more than 20 inks\n"},
  });
}

// Goes through the base record and the two lists it points at. Most cases add a valid record first
// and then spoil one field through the reference AddGroup or AddCcc returns, so that a single rule
// is broken. A page without output groups counts as one group, which is why a head split in two
// refuses the plain page.
TEST_F(PageRefusals, BaseRecordOutputGroupsAndCcc) {
  // Adds the conversion-channel image as image 1, behind the RGB image. A CCC record has to name
  // that image, so cases about a record's other fields need it to get past the image check.
  auto two_images = [](Page& p) { p.AddImage(4, {17}); };
  Run({
      {"negative paper number", {}, [](Page& p) { p.base.paper_size_id = -1; }, kOutRange,
       "BASE_INFO paper_size_id (-1) < 0]\n"},
      {"no paper width", {}, [](Page& p) { p.base.paper_size_x = 0; }, kOutRange, "BASE_INFO paper_size_x(0) < 1\n"},
      {"no paper height", {}, [](Page& p) { p.base.paper_size_y = 0; }, kOutRange, "BASE_INFO paper_size_y(0) < 1\n"},
      {"negative group count", {}, [](Page& p) { p.base.out_group_info_num = -1; }, kOutRange,
       "out_group_info_num (-1) < 0\n"},
      {"four groups", {}, [](Page& p) { p.base.out_group_info_num = 4; }, kOutRange,
       "out_group_info_num (4) > max out_group_info num (need rebuild)\n"},
      {"groups above the limit", {}, [](Page& p) { p.base.out_group_info_num = 2; }, kOutRange,
       "out_group_info_num (2) < 1\n"},
      {"one group for a head split in two", {}, [&](Page&) { Put(791, {2}); }, kOutRange,
       "OUTGROUP num(1) != head split num(2)\n"},
      {"head split unknown", [](PrintModeBuilder& b) { b.RemoveParam(791); }, {}, kInternal,
       "GetValue(head split num) can't get\n"},
      {"group list missing", {}, [](Page& p) { p.base.out_group_info_num = 1; }, kNotSupport,
       "BASE_INFO out_group_info_num(1) = KQ_NULL\n"},
      {"negative group inks", {}, [](Page& p) { p.AddGroup({201}, {0}).out_ink_num = -1; }, kOutRange,
       "OUTGROUP[0].out_ink_num (-1) < 0\n"},
      {"group inks above 20", {}, [](Page& p) { p.AddGroup({201}, {0}).out_ink_num = 21; }, kParam,
       "OUTGROUP[0].out_ink_num (21) > 20 (need rebuild)\n"},
      {"group inks above ALL", {}, [](Page& p) { p.AddGroup({201, 202, 203, 204, 218}, {0}); }, kOutRange,
       "OUTGROUP[0] out_ink_num (5) > ALL inkset num (4)\n"},
      {"group ink list missing", {},
       [](Page& p) {
         // The list pointer is required even for a group of no inks. It is cleared by hand because
         // data() of an empty vector need not be null.
         OUTGROUP& g = p.AddGroup({}, {0});
         g.out_ink_num = 0;
         g.p_out_ink_code = nullptr;
       },
       kNotSupport, "OUTGROUP[0] p_out_ink_code = KQ_NULL\n"},
      {"unsupported group ink", {}, [](Page& p) { p.AddGroup({201, 240}, {0}); }, kOutRange,
       "OUTGROUP[0] out_ink_code (240) (Not found support value)\n"},
      {"group without conversions", {}, [](Page& p) { p.AddGroup({201}, {}); }, kOutRange,
       "OUTGROUP[0] use_conv_num (0) < 1\n"},
      {"group of 11 conversions", {}, [](Page& p) { p.AddGroup({201}, Codes(0, 11)); }, kOutRange,
       "OUTGROUP[0] use_conv_num (11) > 10 (need rebuild)\n"},
      {"group conversion list missing", {}, [](Page& p) { p.AddGroup({201}, {0}).p_use_conv_index = nullptr; },
       kNotSupport, "OUTGROUP[0] p_use_conv_index = KQ_NULL\n"},
      {"negative group conversion", {}, [](Page& p) { p.AddGroup({201}, {0, -1}); }, kOutRange,
       "OUTGROUP[0] p_use_conv_index[1] (-1) < 0\n"},
      {"group conversion past the conversions", {}, [](Page& p) { p.AddGroup({201}, {1}); }, kOutRange,
       "OUTGROUP[0].use_conv_index[0] (1) => conv_info num (1)\n"},
      {"CCC records above the limit", {},
       [](Page& p) {
         // Image 1 does not exist on this page, but the number of records is checked before their
         // contents, so the count is what gets reported.
         p.AddCcc(1, {0}, {0});
         p.AddCcc(1, {0}, {0});
       },
       kOutRange, "ccc_info_num (2) > support CCC max(1)\n"},
      {"negative CCC count", {}, [](Page& p) { p.base.color_conv_ch_info_num = -1; }, kOutRange, "CCC num (-1) < 0\n"},
      {"CCC records above 10", {}, [&](Page& p) { Put(281, {20}), p.base.color_conv_ch_info_num = 11; }, kOutRange,
       "CCC num (11) < 10 (need rebuild)\n"},
      {"CCC list missing", {}, [](Page& p) { p.base.color_conv_ch_info_num = 1; }, kNotSupport, "CCC num (1) = KQ_NULL\n"},
      {"CCC of an image without the channel", {},
       [&](Page& p) {
         two_images(p);
         p.AddCcc(0, {0}, {0});
       },
       kOutRange, "CCC[0] image_index (0) is not include ccc data. ccc file index is (1)\n"},
      {"CCC without values", {},
       [&](Page& p) {
         two_images(p);
         p.AddCcc(1, {}, {});
       },
       kOutRange, "CCC[0] color_conv_index_value_num (0) < 1\n"},
      {"CCC values above the conversion limit", {},
       [&](Page& p) {
         two_images(p);
         // Three entries exceed the two conversions supported, so the record is refused for its
         // length, whatever the indices say.
         p.AddCcc(1, {0, 0, 0}, {0, 0, 0});
       },
       kOutRange, "CCC[0] color_conv_index_value_num (3) < support conv index max(2)\n"},
      {"CCC index list missing", {},
       [&](Page& p) {
         two_images(p);
         // The count stays at 1, so the missing list is the one thing wrong with the record.
         p.AddCcc(1, {0}, {0}).p_conv_info_index = nullptr;
       },
       kNotSupport, "CCC[0]  p_conv_info_index = KQ_NULL\n"},
      {"CCC value list missing", {},
       [&](Page& p) {
         two_images(p);
         p.AddCcc(1, {0}, {0}).p_color_conv_ch_value = nullptr;
       },
       kNotSupport, "CCC[0] p_color_conv_ch_value = KQ_NULL\n"},
      {"negative CCC index", {},
       [&](Page& p) {
         two_images(p);
         p.AddCcc(1, {0, -1}, {0, 0});
       },
       kOutRange, "CCC[0]  p_conv_info_index[1] (-1) < 0\n"},
      {"CCC index at the limit", {},
       [&](Page& p) {
         two_images(p);
         // Index 2 is the lowest one refused, since indices run from 0 and the limit is 2. The
         // bound in the message is the number of conversions supported, not the one conversion on
         // this page.
         p.AddCcc(1, {2}, {0});
       },
       kOutRange, "CCC[0] p_color_conv_ch_info p_conv_info_index[0] (2) < support conv_index_max(2)\n"},
      {"negative CCC value", {},
       [&](Page& p) {
         two_images(p);
         p.AddCcc(1, {0}, {-1});
       },
       kOutRange, "CCC[0] p_color_conv_ch_value < 0\n"},
      {"CCC value above 255", {},
       [&](Page& p) {
         two_images(p);
         // 255 is the highest value allowed, so the first entry passes and the second, at 256, is
         // refused.
         p.AddCcc(1, {0, 1}, {255, 256});
       },
       kOutRange, "CCC[0] p_color_conv_ch_value > 255\n"},
      {"paper resolution unknown", {}, [&](Page&) { Put(512, {0}); }, kInternal, ""},
      {"paper size beyond 32 bits", {},
       [&](Page& p) {
         // The number itself fits 32 bits, so the store accepts it; it is the paper size worked
         // out from it that does not fit.
         Put(512, {2000000000});
         p.images[0].image_size_x = 2000;
       },
       kOutRange, "BASE_INFO paper size in printer dots is out of range\n"},
      {"pixel step beyond 32 bits", {},
       [&](Page& p) {
         // Mode 2 with a skip width of 1 is what brings in the doubled step. 1073741824 x 2 is
         // 2147483648, one more than a signed 32-bit number can hold, while the step alone fits
         // and is wide enough for the RGB channels.
         Put(1299, {2});
         Put(1300, {1});
         p.images[0].bytes_for_next_pixel = 0x40000000;
       },
       kOutRange, "IMAGE_INFO[0] bytes_for_next_pixel (1073741824) x 2 is out of range\n"},
  });
}

// Calls CheckPageInfo directly because CheckOn passes the page's own records. Each pointer is null
// in turn with the other two valid, and the set is expected to stay without a message.
TEST_F(PageRefusals, MissingRecordsAndManager) {
  Load();
  Page p = RgbPage();
  EXPECT_EQ(set.CheckPageInfo(nullptr, 1, p.images.data(), 1, p.convs.data()), VORN_ERR_PARAM);
  EXPECT_EQ(set.CheckPageInfo(&p.base, 1, nullptr, 1, p.convs.data()), VORN_ERR_PARAM);
  EXPECT_EQ(set.CheckPageInfo(&p.base, 1, p.images.data(), 1, nullptr), VORN_ERR_PARAM);
  EXPECT_STREQ(set.message.c_str(), "");
  // This set has not been given a parameter manager, so even a complete page is refused, with a
  // code and message of its own.
  CPRTInfoSet alone;
  EXPECT_EQ(p.CheckOn(alone), VORN_ERR_PARAM_NOT_SUPPORT);
  EXPECT_STREQ(alone.message.c_str(), "(HSCtrl)CPRTInfoSet is KQ_NULL\n");
}

}  // namespace
