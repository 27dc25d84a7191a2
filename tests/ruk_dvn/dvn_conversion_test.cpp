// The second generation's conversion object: method kinds, the separation
// kernel selection over stand-in tables (one distinct kernel per table and
// column) and over the module's own tables, the direct-input and
// screen-input records, band width and plane flags, the object with its
// queries, allocation failures, and the screen entries that reach it.
#include "halftone/ruk_dvn/conversion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <vector>

#include "halftone/ruk/job/conv_method.h"
#include "halftone/ruk_dvn/dvn_entries.h"
#include "halftone/ruk_dvn/dvn_error.h"
#include "halftone/ruk_dvn/kernel_tables.h"
#include "tests/ruk/ink_set_fixture.h"
#include "tests/ruk_dvn/dvn_fixture.h"
#include "tests/ruk_dvn/dvn_kernel_fixture.h"

namespace vorn::testing {
namespace {

using namespace vorn::ht::dvn;
using ht::BAND_BUFFER;
using ht::DITHER_KERNEL_ROW;
using ht::GREY_KERNEL;

// Intents 24 and 7 turn RGB input into kind 4 and inputs 104 and 116 into kind 6, while intent 6
// behaves like intent 0. Kind 0 stands for a refused pair: intent 24 with input 4 gives 0,
// although intent 0 takes the same input as kind 2.
TEST(DvnMethodKind, FromIntentAndInputWithChannelsAndGrid) {
  const struct {
    int32_t intent, input, kind, channels, grid;
  } cases[] = {
      {0, 3, 1, 3, 64},     {0, 4, 2, 4, 32},     {24, 3, 4, 17, 256}, {7, 3, 4, 17, 256},
      {24, 104, 6, 0, 0},   {7, 116, 6, 0, 0},    {0, 104, 5, 0, 0},   {0, 101, 5, 0, 0},
      {0, 112, 5, 0, 0},    {0, 5, 0, 0, 0},      {24, 4, 0, 0, 0},    {0, 103, 0, 0, 0},
      {6, 3, 1, 3, 64},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "intent " << c.intent << " input " << c.input);
    EXPECT_EQ(MethodKindFromInput(c.intent, c.input), c.kind);
    RUK_DVN_METHOD method{};
    method.kind = c.kind;
    // The third member, the method, is set and the other three stay null, so these queries have to
    // answer from the method's kind alone, without touching the band, the screen or the noise.
    RUK_DVN_CONVERSION conversion{nullptr, nullptr, &method, nullptr};
    EXPECT_EQ(GetConversionChannels(&conversion), c.channels);
    EXPECT_EQ(GetConversionGridSize(&conversion), c.grid);
    // The output count is 1 for each kind that has channels, the 17-channel kind 4 included,
    // whereas the next query accepts 3 and 4 channels and answers 0 for 17.
    EXPECT_EQ(GetConvOutputCount(&conversion), c.channels > 0 ? 1 : 0);
    EXPECT_EQ(IsRgbOrCmykConversion(&conversion), c.channels == 3 || c.channels == 4 ? 1 : 0);
  }
  EXPECT_EQ(GetConversionChannels(nullptr), 0);
  EXPECT_EQ(GetConversionGridSize(nullptr), 0);
  // A missing object gives -1 here because 0 is already the kind of a refused input; the other two
  // queries fall back to 0.
  EXPECT_EQ(GetConversionMethodKind(nullptr), -1);
}

// An instance of the fixture's records with a job setting, the job's ink
// sets from its pool, and the conversion object of a job start.
class DvnConversionTest : public DvnInstanceTest {
 protected:
  void SetUp() override {
    Create();
    InitJobSetting(&setting_);
  }
  RUK_DVN_INK_SET* Inks(int32_t id, int32_t bits = 2) {
    RUK_DVN_INK_SET* s = InkSetCreate(id, bits, 0, in_->pool);
    // An EXPECT, since gtest's ASSERT macros need a function returning void. A null set is
    // therefore reported and still handed to the caller.
    EXPECT_NE(s, nullptr) << "ink set " << id;
    return s;
  }
  RUK_DVN_CONVERSION* Convert(const RUK_DVN_INK_SET* inks) {
    return CreateConversionObject(&in_->image, &in_->halftone, &in_->option, &in_->setup,
                                  &setting_, inks, in_->pool);
  }
  // StartJob's conversion step with the ink set.
  uint32_t ConversionStep(RUK_DVN_INK_SET* inks) {
    // The job record is local to this helper, so the object it receives is copied to conversion_
    // before the record goes out of scope. The caller reads conversion_ after a return of 0.
    RUK_DVN_JOB job{};
    job.instance = in_;
    job.setting = &setting_;
    job.inkSet = inks;
    const uint32_t code = BuildJobConversion(&job);
    conversion_ = job.conversion;
    return code;
  }

  RUK_DVN_JOB_SETTING setting_{};
  RUK_DVN_CONVERSION* conversion_ = nullptr;
};

class DvnSelectTest : public DvnConversionTest {
 protected:
  SEP_KERNEL_SET* Select(int32_t channels, const RUK_DVN_INK_SET* inks, int32_t scale,
                         int32_t size) {
    return SelectSepKernels(channels, &in_->image, &in_->setup, scale, size, inks, in_->pool);
  }
  StandInKernelTables tables_;
};

// Ids of a stand-in pair: table t, column A 10t + 1, B + 2, C + 3.
constexpr KernelPairIds Cells(int t, int two, int one) { return {10 * t + two, 10 * t + one}; }
// The ids expected for a pair of null kernels. Cells adds a column of at least 1, so no real cell
// of these tables has id 0.
constexpr KernelPairIds kNoPair{0, 0};

TEST_F(DvnSelectTest, TablesAndSlotsByTheJob) {
  const struct {
    // Each row gives the job's words and then the three pairs they must draw. For example, CMYK
    // without the blank flag, threshold 7, size 2 and scale 1 draws the threshold table and not
    // the 16-bit one, so an active threshold outranks the output size; the odd scale then puts
    // column B in both slots.
    int32_t channels, blank, threshold, size, extraInk, inkSet, scale;
    KernelPairIds main, attribute, extra;
  } cases[] = {
      // CMYK by blank flag, threshold and output size; the scale word picks
      // the slots: (C, C) above 0x10000, (B, B) odd, (B, A) even.
      {4, 0, 0, 1, -1, 1, 0x20001, Cells(kTCmyk, 3, 3), Cells(kTCmykAttribute, 3, 3), kNoPair},
      {4, 0, 0, 1, -1, 1, 2, Cells(kTCmyk, 2, 1), Cells(kTCmykAttribute, 2, 1), kNoPair},
      {4, 0, 0, 1, -1, 1, 1, Cells(kTCmyk, 2, 2), Cells(kTCmykAttribute, 2, 2), kNoPair},
      {4, 0, 0, 2, -1, 1, 4, Cells(kTCmyk16, 2, 1), Cells(kTCmyk16Attribute, 2, 1), kNoPair},
      {4, 0, 7, 2, -1, 1, 1, Cells(kTCmykThreshold, 2, 2), Cells(kTCmykThresholdAttribute, 2, 2),
       kNoPair},
      // The blank tables are the 8-bit ones whatever the output size.
      {4, 1, 0, 2, -1, 1, 2, Cells(kTCmykBlank, 2, 1), Cells(kTCmykBlankAttribute, 2, 1), kNoPair},
      {4, 1, 255, 1, -1, 1, 8, Cells(kTCmykBlankThreshold, 2, 1),
       Cells(kTCmykBlankThresholdAttribute, 2, 1), kNoPair},
      // RGB.
      {3, 0, 0, 1, -1, 1, 0x20001, Cells(kTRgb, 3, 3), Cells(kTRgbAttribute, 3, 3), kNoPair},
      {3, 0, 0, 2, -1, 0, 2, Cells(kTRgb16, 2, 1), Cells(kTRgb16Attribute, 2, 1), kNoPair},
      {3, 0, 1, 1, -1, 3, 1, Cells(kTRgbThreshold, 2, 2), Cells(kTRgbThresholdAttribute, 2, 2),
       kNoPair},
      // The blank flag is CMYK's only.
      {3, 1, 0, 1, -1, 1, 2, Cells(kTRgb, 2, 1), Cells(kTRgbAttribute, 2, 1), kNoPair},
      // An extra ink: no main pair, the extra-ink pair, the attribute pair as
      // without one.
      {3, 0, 0, 1, 0, 35, 2, kNoPair, Cells(kTRgbAttribute, 2, 1), Cells(kTRgbExtraInk, 2, 1)},
      {3, 0, 9, 1, 2, 35, 1, kNoPair, Cells(kTRgbThresholdAttribute, 2, 2),
       Cells(kTRgbExtraInk, 2, 2)},
      {3, 0, 0, 2, 1, 35, 0x20001, kNoPair, Cells(kTRgb16Attribute, 3, 3),
       Cells(kTRgbExtraInk, 3, 3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "channels " << c.channels << " blank " << c.blank
                                      << " threshold " << c.threshold << " size " << c.size
                                      << " extra " << c.extraInk << " inks " << c.inkSet
                                      << " scale " << c.scale);
    // The defaults are restored for each case because a selection with an extra ink writes into
    // the set-up: it stores a plane index and clears a weight and a cap, which would otherwise
    // carry over to the next row.
    InitSetupDefaults(&in_->setup);
    in_->setup.blankFlag = c.blank;
    // One active entry is enough to switch the whole job to a threshold table. Other tests put
    // theirs at [0][0] and [1][31], so the search has to cover both rows and the far columns.
    in_->setup.classThresholds[1][2] = c.threshold;
    in_->setup.extraInk.outputMode = c.extraInk;
    in_->setup.mode5120 = 3;
    const SEP_KERNEL_SET* set = Select(c.channels, Inks(c.inkSet), c.scale, c.size);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(IdsOf(set->mainPair), c.main);
    EXPECT_EQ(IdsOf(set->attributePair), c.attribute);
    EXPECT_EQ(IdsOf(set->extraInkPair), c.extra);
    // The format words, the scale and the set-up words; no tables yet.
    EXPECT_EQ(set->pixelStride, 3);
    // This is the size of the input samples, taken from the image record. It stays 1 in the rows
    // whose output size is 2, just as the stride above stays 3 in the four-channel rows.
    EXPECT_EQ(set->sampleSize, 1);
    EXPECT_EQ(set->attributeStride, 0);
    EXPECT_EQ(set->width, 100);
    EXPECT_EQ(set->scale, c.scale);
    EXPECT_EQ(set->mode5120, 3);
    EXPECT_EQ(set->extraInk.outputMode, c.extraInk);
    // Selection fills in the kernels and the format words and leaves the lookup tables null, so a
    // set fresh from here can't convert anything until its tables have been attached.
    for (const SEP_LUT* lut : set->luts) EXPECT_EQ(lut, nullptr);
    EXPECT_EQ(set->directInkTable, nullptr);
  }
}

TEST_F(DvnSelectTest, RefusedSelections) {
  const struct {
    // Both ways of failing end in null: a table with no row for the ink count, as for CMYK with
    // one ink, and a row that is present but whose kernel cells are empty, as for one ink in the
    // RGB threshold table.
    int32_t channels, threshold, extraInk, inkSet;
    const char* why;
  } cases[] = {
      {3, 200, -1, 0, "the 1-ink threshold row has no kernels"},
      {4, 0, -1, 0, "no 1-ink CMYK row"},
      {4, 0, -1, 2, "no 3-ink row"},
      {3, 0, 0, 3, "no ink of code 16"},
      {5, 0, -1, 1, "five channels"},
  };
  for (const auto& c : cases) {
    InitSetupDefaults(&in_->setup);
    in_->setup.classThresholds[0][0] = c.threshold;
    in_->setup.extraInk.outputMode = c.extraInk;
    EXPECT_EQ(Select(c.channels, Inks(c.inkSet), 1, 1), nullptr) << c.why;
  }
  EXPECT_EQ(Select(3, nullptr, 1, 1), nullptr);
  EXPECT_EQ(SelectSepKernels(3, nullptr, &in_->setup, 1, 1, Inks(1), in_->pool), nullptr);
  // A threshold outside 1..255 takes the plain tables.
  for (const int32_t t : {0, 256, -5}) {
    InitSetupDefaults(&in_->setup);
    in_->setup.classThresholds[1][31] = t;
    const SEP_KERNEL_SET* set = Select(3, Inks(1), 1, 1);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(IdsOf(set->mainPair), Cells(kTRgb, 2, 2)) << t;
  }
}

TEST_F(DvnSelectTest, ExtraInkTakesItsPlaneIndexAndLosesItsWeightAndCap) {
  // A reference into the instance's set-up, so the checks below read what the selection wrote
  // there.
  EXTRA_INK_PARAMS& extra = in_->setup.extraInk;
  extra.outputMode = 0;
  // Each plane gets its own value, 100 to 100 + i, so a zero written to the wrong plane or a
  // shifted copy shows up in the comparison.
  for (int i = 0; i < kDvnInkMax; ++i) extra.inkWeight[i] = extra.inkCap[i] = 100 + i;
  // Ink set 35: inks 1, 2, 3, 0, 16, 10 in plane order.
  const SEP_KERNEL_SET* set = Select(3, Inks(35), 1, 1);
  ASSERT_NE(set, nullptr);
  // The index is a position in the ink set's plane order and not an ink code: code 16 stands fifth
  // in 1, 2, 3, 0, 16, 10, which is plane 4.
  EXPECT_EQ(extra.extraInkIndex, 4);
  for (int i = 0; i < kDvnInkMax; ++i) {
    EXPECT_EQ(extra.inkWeight[i], i == 4 ? 0u : 100u + i) << i;
    EXPECT_EQ(extra.inkCap[i], i == 4 ? 0u : 100u + i) << i;
  }
  // The weight and cap have to be cleared before the set-up is copied into the record. In the
  // opposite order the record would still hold 104 for plane 4.
  EXPECT_EQ(set->extraInk.extraInkIndex, 4) << "the record copies the changed set-up";
  EXPECT_EQ(set->extraInk.inkWeight[4], 0u);
  EXPECT_EQ(set->extraInk.inkWeight[3], 103u);
}

TEST_F(DvnSelectTest, MethodRefusesKernelsOfAnotherSampleSize) {
  // The threshold, blank-pixel and extra-ink families write 1-byte samples.
  const struct {
    // The row {4, 1, 0, -1, 2} shows where the refusal happens. Selection itself succeeds, since
    // the blank tables are drawn whatever the output size, but those kernels write 1-byte samples,
    // so the method is refused once InkElement asks for 2. The same job with InkElement 1 is
    // built.
    int32_t input, blank, threshold, extraInk, inkElement;
    bool built;
  } cases[] = {
      {4, 0, 0, -1, 2, true},  {4, 1, 0, -1, 2, false}, {4, 1, 0, -1, 1, true},
      {4, 0, 5, -1, 2, false}, {3, 0, 5, -1, 2, false}, {3, 0, 0, 1, 2, false},
      {3, 0, 0, 1, 1, true},   {3, 0, 0, -1, 2, true},  {3, 0, 0, -1, 3, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "input " << c.input << " blank " << c.blank
                                      << " threshold " << c.threshold << " extra " << c.extraInk
                                      << " InkElement " << c.inkElement);
    InitSetupDefaults(&in_->setup);
    in_->setup.blankFlag = c.blank;
    in_->setup.classThresholds[0][0] = c.threshold;
    in_->setup.extraInk.outputMode = c.extraInk;
    in_->image.input_type = c.input;
    setting_.InkElement = c.inkElement;
    const RUK_DVN_METHOD* m =
        CreateMethod(&in_->image, &in_->halftone, &in_->setup, &setting_, Inks(35), in_->pool);
    EXPECT_EQ(m != nullptr, c.built);
    if (m != nullptr) {
      // Two different sizes: the kernel set keeps the input's sample size, 1 here, while the
      // method reports the output size, which is InkElement for this kind of input.
      EXPECT_EQ(m->sepKernels->sampleSize, 1);
      EXPECT_EQ(GetMethodElementSize(m), c.inkElement);
    }
  }
}

TEST_F(DvnConversionTest, MethodRecordsAndTheirCodes) {
  SetEngineError(0);
  // A copy of the valid image, put back before each round so that exactly one field is bad at a
  // time.
  const RUK_DVN_IMAGE good = in_->image;
  const struct {
    // A pointer to member lets one loop spoil a different field in each row.
    int32_t RUK_DVN_IMAGE::*field;
    int32_t value;
  } refused[] = {{&RUK_DVN_IMAGE::element_size, 0},
                 {&RUK_DVN_IMAGE::element_size, 3},
                 {&RUK_DVN_IMAGE::pixel_offset, -1},
                 {&RUK_DVN_IMAGE::intent_offset, -1},
                 {&RUK_DVN_IMAGE::h_size_max, -1}};
  for (const auto& r : refused) {
    in_->image = good;
    in_->image.*r.field = r.value;
    EXPECT_EQ(CreateMethod(&in_->image, &in_->halftone, &in_->setup, &setting_, Inks(1),
                           in_->pool),
              nullptr)
        << "value " << r.value;
    EXPECT_EQ(GetEngineError(), kDvnErrMethodImage);
    // The error word is cleared after each check; otherwise the code left by one refusal would
    // satisfy the next check even if that call had set nothing.
    SetEngineError(0);
  }
  in_->image = good;
  // A missing job setting is reported with the same code as a bad image record, so the code alone
  // doesn't tell the two apart.
  EXPECT_EQ(CreateMethod(&in_->image, &in_->halftone, &in_->setup, nullptr, Inks(1), in_->pool),
            nullptr);
  EXPECT_EQ(GetEngineError(), kDvnErrMethodImage);
  SetEngineError(0);
  // The image is otherwise valid, so the call gets past the image checks and fails on the kind,
  // which has its own code.
  in_->image.input_type = 5;
  EXPECT_EQ(CreateMethod(&in_->image, &in_->halftone, &in_->setup, &setting_, Inks(1), in_->pool),
            nullptr);
  EXPECT_EQ(GetEngineError(), kDvnErrMethodKind);
  SetEngineError(0);
  // A null method has kind 0, unlike the conversion object's query, which answers -1 for a null
  // object.
  EXPECT_EQ(GetMethodKind(nullptr), 0);
  EXPECT_EQ(GetMethodElementSize(nullptr), 0);
  EXPECT_EQ(GetMethodGridSize(nullptr), 0);
}

TEST_F(DvnConversionTest, DirectInputTakesTheGreyPairOfTheElementSize) {
  const struct {
    int32_t size, scale;
    // The slots follow the scale's parity as they do for separation: an even scale takes the
    // two-line kernel and the one-line kernel, an odd one takes the two-line kernel twice. There
    // is no third column, so a scale above 0x10000 leaves both slots null. Size 3 falls to the
    // 16-bit pair.
    GREY_KERNEL two, one;
  } cases[] = {
      {1, 2, ht::GreyTwoLineKernel, ht::ConvertRgbToGreyLines},
      {1, 1, ht::GreyTwoLineKernel, ht::GreyTwoLineKernel},
      {2, 4, ht::GreyTwoLineKernel16, ht::ConvertRgbToGreyLines16},
      {3, 1, ht::GreyTwoLineKernel16, ht::GreyTwoLineKernel16},
      {1, 0x20001, nullptr, nullptr},
      {2, 0x20001, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    const RUK_DVN_DIRECT_INPUT* r =
        CreateDirectInputRecord(&in_->image, c.size, c.scale, in_->pool);
    // Null kernels don't fail the record, so a caller has to look at the pair itself to learn
    // whether the scale is supported.
    ASSERT_NE(r, nullptr) << "the record is made even without kernels";
    EXPECT_EQ(r->pair[0], c.two) << c.size << " " << c.scale;
    EXPECT_EQ(r->pair[1], c.one) << c.size << " " << c.scale;
    EXPECT_EQ(r->scale, c.scale);
    EXPECT_EQ(r->pixelStride, 3);
    for (const DIRECT_COLOUR_OBJECT* t : r->classTables) EXPECT_EQ(t, nullptr);
  }
  // Through the method: intent 24, RGB input, InkElement 2.
  in_->halftone.intent_type = 24;
  setting_.InkElement = 2;
  const RUK_DVN_METHOD* m =
      CreateMethod(&in_->image, &in_->halftone, &in_->setup, &setting_, Inks(1), in_->pool);
  ASSERT_NE(m, nullptr);
  // InkElement 2 reaches the record as its element size, hence the 16-bit kernel although the
  // input samples are 1 byte wide.
  EXPECT_EQ(m->directInput->pair[0], ht::GreyTwoLineKernel16);
  EXPECT_EQ(GetMethodElementSize(m), 2);
}

TEST_F(DvnConversionTest, ScreenInputByInkCountAndScale) {
  // The ink counts that have a row for plain and for direct screen input. Direct input drops 1, 4,
  // 5, 9 and 16; counts 2, 3, 13, 14 and 15 are refused by both.
  const std::vector<int32_t> plain = {1, 4, 5, 6, 7, 8, 9, 10, 11, 12, 16};
  const std::vector<int32_t> direct = {6, 7, 8, 10, 11, 12};
  auto in = [](const std::vector<int32_t>& v, int32_t n) {
    return std::find(v.begin(), v.end(), n) != v.end();
  };
  for (int32_t n = 1; n <= ht::kRukInkMax; ++n) {
    const HandInkSet inks(n);
    for (const int32_t d : {0, 1}) {
      const bool expected = in(d == 0 ? plain : direct, n);
      const RUK_DVN_SCREEN_INPUT* r =
          CreateScreenInputRecord(&in_->image, d, 2, inks.get(), in_->pool);
      ASSERT_EQ(r != nullptr, expected) << n << " inks, direct " << d;
      // A refused count has no record to inspect, and the assertion above has already checked that
      // the refusal was expected.
      if (r == nullptr) continue;
      EXPECT_EQ(r->kernel, CopyInkPlanesDvn);
      EXPECT_EQ(r->direct, d);
      EXPECT_EQ(r->inkCount, n);
      EXPECT_EQ(r->sampleSize, 1);
      // The limit is inclusive: 0x10000 is accepted and 0x10001 is the first value refused. The
      // ink count is a supported one here, so the scale is the sole cause.
      EXPECT_EQ(CreateScreenInputRecord(&in_->image, d, 0x10001, inks.get(), in_->pool), nullptr)
          << "no kernel above 0x10000";
      EXPECT_NE(CreateScreenInputRecord(&in_->image, d, 0x10000, inks.get(), in_->pool), nullptr);
    }
  }
  // Through the method: the screen input's sample size is the method's.
  in_->image.input_type = 104;
  in_->image.element_size = 2;
  // The two sizes differ on purpose: 2 in the image and 1 in the setting. The method must report
  // 2, because ink planes are copied as they arrive and InkElement doesn't apply to them.
  setting_.InkElement = 1;
  const RUK_DVN_METHOD* m =
      CreateMethod(&in_->image, &in_->halftone, &in_->setup, &setting_, Inks(1), in_->pool);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->kind, kDvnKindScreen);
  EXPECT_EQ(GetMethodElementSize(m), 2);
  // Intent 7 turns the same input into the direct kind. Ink set 1 has 4 inks, a count that the
  // plain list has and the direct list lacks.
  in_->halftone.intent_type = 7;
  EXPECT_EQ(CreateMethod(&in_->image, &in_->halftone, &in_->setup, &setting_, Inks(1), in_->pool),
            nullptr)
      << "no 4-ink row among the direct counts";
}

TEST(DvnBandWidth, FromTheScaleWord) {
  const struct {
    // Above 0x10000 the word is a ratio, the low half over the high half, and a fraction counts as
    // a whole sample: 0x20001 on 101 is 50.5, so 51, and 0x30002 on 10 is 20 / 3, so 7. A smaller
    // word is a plain factor. A word or size of zero, a negative word, and a product beyond 32-bit
    // signed range (8 times 0x10000000) all give 0.
    int32_t h, size, width;
  } cases[] = {
      {0x20001, 101, 51}, {0x20001, 100, 50}, {4, 100, 400}, {1, 7, 7},
      {0x30002, 10, 7},   {0, 100, 0},        {-1, 100, 0},  {8, 0x10000000, 0},
      {0x20001, 0, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(GetBandWidth(c.h, c.size), c.width) << c.h << " " << c.size;
}

TEST_F(DvnConversionTest, PlaneFlagsFromThe1024Word) {
  // Ink set 35: planes 1, 2, 3, 0, 16, 10; ink set 3 has no ink 10.
  const RUK_DVN_INK_SET* with10 = Inks(35);
  const RUK_DVN_INK_SET* without10 = Inks(3);
  const struct {
    // Word 2 flags the plane of ink 10 and word 4 flags the others. Without ink 10 in the set,
    // word 2 therefore flags nothing and word 4 flags all six planes. Words 1 and 3 are refused
    // for inputs 101 and 104, while 0 and 7 pass there and leave the flags clear.
    int32_t w, input;
    const RUK_DVN_INK_SET* inks;
    int32_t result;
    // Left empty in the refused rows, so that the loop below compares no flags for them.
    std::vector<int32_t> flags;
  } cases[] = {
      {2, 3, with10, 0, {0, 0, 0, 0, 0, 1}},   {4, 3, with10, 0, {1, 1, 1, 1, 1, 0}},
      {4, 3, without10, 0, {1, 1, 1, 1, 1, 1}}, {2, 3, without10, 0, {0, 0, 0, 0, 0, 0}},
      {7, 104, with10, 0, {0, 0, 0, 0, 0, 0}}, {0, 104, with10, 0, {0, 0, 0, 0, 0, 0}},
      {1, 3, with10, 0, {0, 0, 0, 0, 0, 0}},   {5, 4, with10, 0, {0, 0, 0, 0, 0, 0}},
      {1, 104, with10, 1, {}},                 {3, 101, with10, 1, {}},
  };
  for (const auto& c : cases) {
    int32_t flags[kDvnInkMax] = {};
    EXPECT_EQ(SetPlaneFlagsOf(flags, c.w, c.input, c.inks), c.result) << c.w << " " << c.input;
    for (size_t p = 0; p < c.flags.size(); ++p) EXPECT_EQ(flags[p], c.flags[p]) << c.w << " " << p;
  }
}

TEST_F(DvnSelectTest, ConversionObjectCarriesBandScreenAndMethod) {
  // Ink set 35 (6 inks, ink 10 in plane 5), RGB with attributes, 2-byte
  // output, the halving scale, the rescale flag, 1024-word 4.
  in_->image = RUK_DVN_IMAGE{3, 1, 3, 1, 101, kDvnImageNormalize};
  in_->halftone.h_expansion = 0x20001;
  in_->setup.wPrintOutput[0] = 4;
  setting_.InkElement = 2;
  RUK_DVN_CONVERSION* c = Convert(Inks(35));
  ASSERT_NE(c, nullptr);
  const BAND_BUFFER* band = c->band;
  EXPECT_EQ(band->planeCount, 6);
  // The figures fit a line rounded to the next multiple of 8 bytes above its own length. 51
  // samples of 2 bytes are 102 bytes, which become 104, or 52 samples; with 1-byte samples below,
  // 51 becomes 56. The width is counted in samples, not bytes.
  EXPECT_EQ(band->lineWidth, 52) << "51 samples of 2 bytes";
  EXPECT_EQ(band->sampleSize, 2);
  EXPECT_NE(band->attributeLines, nullptr);
  EXPECT_EQ(ht::GetInput16RescaleFlag(band), 1);
  EXPECT_EQ(ht::GetInk10PlaneIndex(band), 5);
  // Word 4 flags each plane except that of ink 10, which is plane 5 in this set.
  for (int32_t p = 0; p < 6; ++p) EXPECT_EQ(ht::GetPlaneFlag(band, p), p == 5 ? 0 : 1) << p;
  EXPECT_EQ(ht::GetPairCombineFlag(band), 0) << "the unset pair-combine flag (-1) is refused";
  EXPECT_EQ(GetConversionMethodKind(c), 1);
  // The 2-byte output draws the 16-bit table and the scale above 0x10000 puts column C in both
  // slots.
  EXPECT_EQ(IdsOf(c->method->sepKernels->mainPair), Cells(kTRgb16, 3, 3));
  // The screen's width is padded from the same 51 samples but doesn't shrink with the sample size:
  // it is 56 here, while the 2-byte band has 52.
  EXPECT_EQ(c->screen->bandWidth, 56u);
  EXPECT_EQ(c->screen->data->ditherMode, 2u);
  EXPECT_NE(c->noise, nullptr);
  EXPECT_EQ(GetScreenLevelCount(c), 256);
  EXPECT_EQ(GetHalftoneObjectValue(c), 8192);
  EXPECT_EQ(GetHalftoneObjectValue2(c), 4);

  // Pair combine 0 is stored as 1 on a 2-byte band, as given on a 1-byte one.
  in_->setup.pairCombine = 0;
  EXPECT_EQ(ht::GetPairCombineFlag(Convert(Inks(35))->band), 1);
  setting_.InkElement = 1;
  const RUK_DVN_CONVERSION* narrow = Convert(Inks(35));
  ASSERT_NE(narrow, nullptr);
  EXPECT_EQ(ht::GetPairCombineFlag(narrow->band), 0);
  EXPECT_EQ(narrow->band->lineWidth, 56);

  // Screen input: the band takes the input's sample size, no attributes.
  in_->image = RUK_DVN_IMAGE{104, 2, 4, 0, 100, 0};
  in_->halftone.h_expansion = 2;
  // InkElement is still 1 from the step above, so the band's sample size of 2 can come only from
  // the image. The 1024-word is still 4, which screen input accepts.
  RUK_DVN_CONVERSION* planes = Convert(Inks(1));
  ASSERT_NE(planes, nullptr);
  EXPECT_EQ(planes->band->sampleSize, 2);
  // 100 samples doubled are 200, or 400 bytes. That is already a multiple of 8, yet the line grows
  // to 408 bytes, or 204 samples, so padding is added even to an exact fit.
  EXPECT_EQ(planes->band->lineWidth, 204);
  EXPECT_EQ(planes->band->attributeLines, nullptr);
  EXPECT_EQ(GetConversionChannels(planes), 0);
  EXPECT_EQ(GetConvOutputCount(planes), 0);
}

TEST_F(DvnSelectTest, RefusedConversionObjects) {
  EXPECT_EQ(Convert(nullptr), nullptr);
  EXPECT_EQ(CreateConversionObject(nullptr, &in_->halftone, nullptr, &in_->setup, &setting_,
                                   Inks(1), in_->pool),
            nullptr);
  // The pointer is kept so that the words can be put back. Throughout this test each bad value is
  // restored before the next one is set, which leaves one cause for each refusal.
  int32_t* words = in_->setup.wPrintOutput;
  in_->setup.wPrintOutput = nullptr;
  EXPECT_EQ(Convert(Inks(1)), nullptr) << "no 1024-words";
  in_->setup.wPrintOutput = words;
  words[0] = 3;
  in_->image.input_type = 104;
  EXPECT_EQ(Convert(Inks(1)), nullptr) << "1024-word 3 on screen input";
  words[0] = 0;
  in_->image.input_type = 3;
  // A zero size differs from the negative one the method refuses as a bad image: it yields a band
  // width of 0, and the object is refused for that.
  in_->image.h_size_max = 0;
  EXPECT_EQ(Convert(Inks(1)), nullptr) << "no band width";
  in_->image.h_size_max = 100;
  in_->halftone.ht_type = 4;
  EXPECT_EQ(Convert(Inks(1)), nullptr) << "no screen for halftone type 4";
  in_->halftone.ht_type = 3;
  // A check that everything has been restored. Without it, the refusal below could come from an
  // earlier setting and not from the emptied dither cell.
  ASSERT_NE(Convert(Inks(1)), nullptr);
  tables_.ditherRows()[1].kernel8 = nullptr;
  EXPECT_EQ(Convert(Inks(1)), nullptr) << "no dither kernel for bit_per_color 2, 1-byte samples";
}

TEST_F(DvnSelectTest, EachFailedAllocationFailsTheObject) {
  const struct {
    // The four jobs cover RGB with attributes, CMYK, direct input and screen input, each of which
    // allocates its own kind of records.
    int32_t input, intent, attributes;
  } jobs[] = {{3, 0, 1}, {4, 0, 0}, {3, 24, 0}, {104, 0, 1}};
  for (const auto& j : jobs) {
    in_->image.input_type = j.input;
    in_->image.intent_offset = j.attributes;
    in_->halftone.intent_type = j.intent;
    RUK_DVN_INK_SET* inks = Inks(1);
    // The ink set is made before this reading, so the count covers the conversion object's
    // allocations alone.
    const int64_t before = host_.allocations();
    ASSERT_NE(Convert(inks), nullptr) << j.input;
    const int64_t count = host_.allocations() - before;
    // Keeps the loop below from passing by running few or no rounds.
    ASSERT_GT(count, 5);
    for (int64_t n = 1; n <= count; ++n) {
      host_.FailAllocation(n);
      // Each allocation in turn is made to fail, and a null result each time means none of them is
      // optional: the object isn't returned with a part missing.
      EXPECT_EQ(Convert(inks), nullptr) << "input " << j.input << ", allocation " << n;
    }
    // Zero switches the failure off again; the next job's first conversion has to succeed.
    host_.FailAllocation(0);
  }
}

// The module's own tables: their rows, and a job start whose drawn cells
// are NULL stops at the conversion step; one that starts stores the pairs
// of the tables its job draws.
TEST_F(DvnConversionTest, ModuleTablesRowsAndJobStartOverThem) {
  const RUK_DVN_KERNEL_TABLES& t = KernelTables();
  ASSERT_EQ(&t, &kRukDvnKernelTables);
  const struct {
    const KERNEL_ROW* table;
    const std::vector<int32_t>& rows;
    // Marks the tables whose 1-ink row is present but has three null cells. A lookup finds the row
    // and must still refuse it.
    bool emptyOne;
  } tables[] = {
      {t.rgb, kDvnRowsFull, false},
      {t.rgbAttribute, kDvnRowsFull, false},
      {t.rgbExtraInk, kDvnRowsNo16, false},
      {t.rgbThreshold, kDvnRowsNo16, true},
      {t.rgbThresholdAttribute, kDvnRowsNo16, true},
      {t.rgb16, kDvnRowsFull, false},
      {t.rgb16Attribute, kDvnRowsFull, false},
      {t.cmyk, kDvnRowsCmyk, false},
      {t.cmykAttribute, kDvnRowsCmyk, false},
      {t.cmykBlank, kDvnRowsCmykNo16, false},
      {t.cmykBlankAttribute, kDvnRowsCmykNo16, false},
      {t.cmykThreshold, kDvnRowsCmykNo16, false},
      {t.cmykThresholdAttribute, kDvnRowsCmykNo16, false},
      {t.cmykBlankThreshold, kDvnRowsCmykNo16, false},
      {t.cmykBlankThresholdAttribute, kDvnRowsCmykNo16, false},
      {t.cmyk16, kDvnRowsCmyk, false},
      {t.cmyk16Attribute, kDvnRowsCmyk, false},
  };
  for (size_t i = 0; i < std::size(tables); ++i) {
    std::vector<int32_t> counts;
    const KERNEL_ROW* r = tables[i].table;
    // The tables carry no length; a row with ink count -1 ends them. The dither tables below end
    // the same way, with code -1.
    for (; r->inkCount != -1; ++r) {
      counts.push_back(r->inkCount);
      if (tables[i].emptyOne && r->inkCount == 1) {
        EXPECT_TRUE(r->kernelA == nullptr && r->kernelB == nullptr && r->kernelC == nullptr) << i;
      }
    }
    EXPECT_EQ(counts, tables[i].rows) << "table " << i;
  }
  for (const DITHER_KERNEL_ROW* d : {t.dither, t.ditherKind46}) {
    std::vector<int32_t> keys;
    for (; d->code != -1; ++d) keys.push_back(d->code);
    EXPECT_EQ(keys, (std::vector<int32_t>{1, 2, 0x22}));
  }

  // The tables a job draws, as the selection names them; cells by the scale
  // rule. The job starts when every drawn cell holds a kernel and the
  // kernels write the job's sample size.
  auto drawn = [](const KERNEL_ROW* table, int32_t n, int32_t scale) {
    for (; table->inkCount != -1; ++table) {
      if (table->inkCount != n) continue;
      if (scale > 0x10000) return table->kernelC != nullptr;
      return table->kernelB != nullptr && ((scale & 1) != 0 || table->kernelA != nullptr);
    }
    return false;
  };
  const struct {
    int32_t input, blank, threshold, inkElement;
    const KERNEL_ROW* main;
    const KERNEL_ROW* attribute;
    // False where an 8-bit family is paired with InkElement 2. Such a job must fail even if all
    // its cells hold kernels.
    bool sizeFits;
  } jobs[] = {
      {3, 0, 0, 1, t.rgb, t.rgbAttribute, true},
      {3, 0, 0, 2, t.rgb16, t.rgb16Attribute, true},
      {3, 0, 9, 1, t.rgbThreshold, t.rgbThresholdAttribute, true},
      {4, 0, 0, 1, t.cmyk, t.cmykAttribute, true},
      {4, 0, 0, 2, t.cmyk16, t.cmyk16Attribute, true},
      {4, 1, 0, 1, t.cmykBlank, t.cmykBlankAttribute, true},
      {4, 1, 0, 2, t.cmykBlank, t.cmykBlankAttribute, false},
      {4, 1, 9, 1, t.cmykBlankThreshold, t.cmykBlankThresholdAttribute, true},
      {4, 0, 9, 2, t.cmykThreshold, t.cmykThresholdAttribute, false},
      // Thresholds 1 and 255 are active, 256 is not; the 8-bit threshold
      // and blank families refuse 2-byte output.
      {4, 0, 1, 1, t.cmykThreshold, t.cmykThresholdAttribute, true},
      {4, 0, 255, 1, t.cmykThreshold, t.cmykThresholdAttribute, true},
      {4, 0, 256, 1, t.cmyk, t.cmykAttribute, true},
      {4, 0, 1, 2, t.cmykThreshold, t.cmykThresholdAttribute, false},
      {4, 0, 255, 2, t.cmykThreshold, t.cmykThresholdAttribute, false},
      {4, 0, 256, 2, t.cmyk16, t.cmyk16Attribute, true},
      {4, 1, 1, 1, t.cmykBlankThreshold, t.cmykBlankThresholdAttribute, true},
      {4, 1, 255, 1, t.cmykBlankThreshold, t.cmykBlankThresholdAttribute, true},
      {4, 1, 256, 1, t.cmykBlank, t.cmykBlankAttribute, true},
      {4, 1, 1, 2, t.cmykBlankThreshold, t.cmykBlankThresholdAttribute, false},
      {4, 1, 255, 2, t.cmykBlankThreshold, t.cmykBlankThresholdAttribute, false},
      {4, 1, 256, 2, t.cmykBlank, t.cmykBlankAttribute, false},
  };
  for (const auto& j : jobs) {
    for (const int32_t id : {0, 1, 3}) {
      // One scale for each slot pattern: 1 gives (B, B), 2 gives (B, A) and 0x20001 gives (C, C).
      for (const int32_t scale : {1, 2, 0x20001}) {
        InitSetupDefaults(&in_->setup);
        in_->setup.blankFlag = j.blank;
        in_->setup.classThresholds[0][0] = j.threshold;
        in_->image.input_type = j.input;
        in_->halftone.h_expansion = scale;
        setting_.InkElement = j.inkElement;
        RUK_DVN_INK_SET* inks = Inks(id);
        const int32_t n = ht::InkSetGetCount(inks);
        // Both pairs are required, so an empty attribute cell stops the job even when the main
        // pair is complete.
        const bool starts =
            j.sizeFits && drawn(j.main, n, scale) && drawn(j.attribute, n, scale);
        // The screen needs its dither kernel too.
        const DITHER_KERNEL_ROW* d = t.dither;
        while (d->code != -1 && d->code != in_->halftone.bit_per_color) ++d;
        // The screen works on the samples that separation writes, so InkElement decides which
        // dither column must be filled.
        const bool screen = (j.inkElement == 1 ? d->kernel8 : d->kernel16) != nullptr;
        const uint32_t code = ConversionStep(inks);
        // The step reports 60004 whether the separation kernels or the dither kernel are the
        // missing part.
        EXPECT_EQ(code, starts && screen ? 0u : 60004u)
            << "input " << j.input << " blank " << j.blank << " threshold " << j.threshold
            << " InkElement " << j.inkElement << " ink set " << id << " scale " << scale;
        if (code == 0) {
          const SEP_KERNEL_SET* set = conversion_->method->sepKernels;
          ASSERT_NE(set, nullptr);
          SEP_KERNEL main[2], attribute[2];
          // Looking the pair up again in the table named by the job ties the stored kernels to
          // that table. A start that had drawn from another filled table would pass the code check
          // and fail here.
          ASSERT_EQ(ht::LookupKernelPair(j.main, n, scale, main), 0);
          ASSERT_EQ(ht::LookupKernelPair(j.attribute, n, scale, attribute), 0);
          EXPECT_TRUE(set->mainPair[0] == main[0] && set->mainPair[1] == main[1]);
          EXPECT_TRUE(set->attributePair[0] == attribute[0] &&
                      set->attributePair[1] == attribute[1]);
        }
      }
    }
  }

  // An extra ink (ink set 35: six inks, the fifth of code 16) draws the
  // extra-ink pair, whatever the thresholds, and no main pair; its kernels
  // write 1-byte samples only.
  const struct {
    // The threshold still chooses the attribute table, while the extra-ink pair comes from one
    // table in each case.
    int32_t threshold, inkElement;
    const KERNEL_ROW* attribute;
  } extraJobs[] = {
      {0, 1, t.rgbAttribute}, {9, 1, t.rgbThresholdAttribute}, {0, 2, t.rgb16Attribute}};
  for (const auto& j : extraJobs) {
    for (const int32_t scale : {1, 2, 4, 0x20001}) {
      SCOPED_TRACE(::testing::Message() << "extra ink, threshold " << j.threshold
                                        << ", InkElement " << j.inkElement << ", scale " << scale);
      InitSetupDefaults(&in_->setup);
      in_->setup.classThresholds[0][0] = j.threshold;
      in_->setup.extraInk.outputMode = 0;
      in_->image.input_type = 3;
      in_->halftone.h_expansion = scale;
      setting_.InkElement = j.inkElement;
      const uint32_t code = ConversionStep(Inks(35));
      if (j.inkElement != 1) {
        EXPECT_EQ(code, 60004u);
        // The step has been refused, so there is no kernel set to compare.
        continue;
      }
      // Unlike the loop above, success is required outright here: the 6-ink cells these scales
      // draw must be filled in the module's tables, and so must the dither cell for 1-byte
      // samples.
      ASSERT_EQ(code, 0u);
      const SEP_KERNEL_SET* set = conversion_->method->sepKernels;
      ASSERT_NE(set, nullptr);
      SEP_KERNEL extra[2], attribute[2];
      ASSERT_EQ(ht::LookupKernelPair(t.rgbExtraInk, 6, scale, extra), 0);
      ASSERT_EQ(ht::LookupKernelPair(j.attribute, 6, scale, attribute), 0);
      EXPECT_TRUE(set->extraInkPair[0] == extra[0] && set->extraInkPair[1] == extra[1]);
      EXPECT_TRUE(set->attributePair[0] == attribute[0] &&
                  set->attributePair[1] == attribute[1]);
      EXPECT_TRUE(set->mainPair[0] == nullptr && set->mainPair[1] == nullptr);
    }
  }
}

// The screen entries of an instance reach the conversion object's screen.
TEST_F(DvnSelectTest, ScreenEntriesThroughTheConversionObject) {
  const int32_t zero[3] = {0, 0, 0};
  const int32_t one[3] = {1, 1, 0};
  // Without a conversion object every entry refuses.
  EXPECT_EQ(RUK_DVN_SetBRSFunc(in_, zero), 3000002u);
  EXPECT_EQ(RUK_DVN_SetDataShiftFunc(in_, zero), 3010002u);
  EXPECT_EQ(RUK_DVN_StartPage(in_), 80002u);
  RUK_DVN_INK_SET* inks = Inks(1);
  ASSERT_EQ(ConversionStep(inks), 0u);
  // The conversion step leaves the object in the fixture, but the entries look for it in the
  // instance, so the object and its ink set are stored there by hand first.
  in_->conversion = conversion_;
  in_->inkSet = inks;
  EXPECT_EQ(RUK_DVN_SetBRSFunc(in_, zero), 0u);
  EXPECT_EQ(RUK_DVN_SetBRSFunc(in_, nullptr), 0u);
  // At entry level a refused argument gives the same code as a missing conversion object. The
  // Conversion functions called below keep the two apart with separate Null and Refused codes.
  EXPECT_EQ(RUK_DVN_SetBRSFunc(in_, one), 3000002u);
  EXPECT_EQ(RUK_DVN_SetDataShiftFunc(in_, zero), 0u);
  EXPECT_EQ(RUK_DVN_SetDataShiftFunc(in_, one), 3010002u) << "a custom line map";
  EXPECT_EQ(RUK_DVN_StartPage(in_), 0u);
  EXPECT_EQ(ConversionSetBRS(nullptr, zero), kConvBrsNull);
  EXPECT_EQ(ConversionSetBRS(conversion_, one), kConvBrsRefused);
  EXPECT_EQ(ConversionSetDataShift(nullptr, zero, inks), kConvDataShiftNull);
  EXPECT_EQ(ConversionSetDataShift(conversion_, one, inks), kConvDataShiftRefused);
  EXPECT_EQ(ConversionStartPage(nullptr), kConvPageNull);
  // Dither states are prepared for halftone types 5 and 6 only.
  EXPECT_EQ(ConversionPrepareScreen(conversion_, &in_->halftone, inks, in_->pool), 0u);
  // One code covers a missing object and a missing halftone record.
  EXPECT_EQ(ConversionPrepareScreen(nullptr, &in_->halftone, inks, in_->pool), kConvPrepareNull);
  EXPECT_EQ(ConversionPrepareScreen(conversion_, nullptr, inks, in_->pool), kConvPrepareNull);
}

}  // namespace
}  // namespace vorn::testing
