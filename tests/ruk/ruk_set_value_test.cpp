// RUK_SetValue on an instance of ink set 1 (inks 1 2 3 0) and of the direct
// set 1008: each id's refusals in their order, what a refusal keeps, and
// the state checks in front of them.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "halftone/ruk/job/ruk_entries.h"
#include "halftone/ruk/job/ruk_error.h"
#include "tests/ruk/engine_host.h"
#include "tests/ruk/ruk_records_fixture.h"

namespace vorn::testing {
namespace {

using namespace vorn::ht;
using Levels = std::array<int32_t, 16>;

class RukSetValue : public RukInstanceTest {
 protected:
  // The address passed is that of a local parameter, so it is valid only during the call.
  uint32_t Set(uint32_t id, int32_t value) { return RUK_SetValue(in_, id, &value); }
  // Threshold levels and duty slots: 16 words.
  uint32_t Set(uint32_t id, const Levels& words) { return RUK_SetValue(in_, id, words.data()); }
};

TEST_F(RukSetValue, PairCombineAndEdgeFix) {
  Create();
  // The range check comes before the check of h_expansion: 2 gives 20123 although h_expansion 1
  // would refuse it as well.
  EXPECT_EQ(Set(16, 2), 20123u);
  EXPECT_EQ(Set(16, -1), 20123u) << "above 1 unsigned";
  EXPECT_EQ(Set(16, 1), 20124u) << "h_expansion 1";
  EXPECT_EQ(Set(16, 0), 20124u);
  EXPECT_EQ(Set(17, 1), 20121u);
  EXPECT_EQ(Set(17, 3), 20122u) << "h_expansion 1";
  // Mode 0 needs neither paired pixels nor a certain ink count, and this first accepted value adds
  // kRukStateValueSet to the state.
  EXPECT_EQ(Set(17, 0), 0u);
  EXPECT_EQ(in_->state, kRukStateCreated | kRukStateValueSet);
  EXPECT_EQ(in_->setup.pairCombine, -1);

  // The instance's own copy is changed, not r_, because the checks read in_->halftone at the time
  // of each call.
  in_->halftone.h_expansion = kRukPairedPixels;
  EXPECT_EQ(Set(16, 1), 0u);
  EXPECT_EQ(in_->setup.pairCombine, 1);
  EXPECT_EQ(Set(17, 3), 0u) << "paired pixels, 2 bits, 4 inks";
  EXPECT_EQ(in_->setup.edgeFixMode, 3);
  in_->halftone.bit_per_color = 1;
  EXPECT_EQ(Set(17, 3), 20122u) << "1-bit output";
}

TEST_F(RukSetValue, EdgeFixNeedsOneFourOrFiveInks) {
  r_.halftone.output_type = 3;  // six inks
  r_.halftone.h_expansion = kRukPairedPixels;
  Create();
  EXPECT_EQ(Set(17, 3), 20122u);
  EXPECT_EQ(Set(17, 0), 0u);
}

// Ids 256 and 257 fill thresholdLevel[0] and [1], with one word per ink position. With inks 1 2 3
// 0, only positions 0 and 1 may be non-zero, and their values must lie in 0 to 255.
TEST_F(RukSetValue, ThresholdLevelsOnlyForInkCodesOneAndTwo) {
  Create();
  EXPECT_EQ(Set(256, Levels{0, 0, 5}), 20117u) << "index 2 holds ink code 3";
  EXPECT_EQ(Set(256, Levels{300}), 20112u);
  EXPECT_EQ(Set(256, Levels{-1}), 20112u);
  // The words are taken in order and stored as they pass: the 10 at position 0 is kept, then the 7
  // at position 2 is refused. A refused call can therefore leave a slot partly changed.
  EXPECT_EQ(Set(256, Levels{10, 0, 7}), 20117u);
  EXPECT_EQ(in_->setup.thresholdLevel[0][0], 10) << "stored before the refusal";
  EXPECT_EQ(in_->setup.thresholdLevel[0][2], 0);
  // Positions past the four inks must be zero too; here the offending word is the sixteenth.
  EXPECT_EQ(Set(256, Levels{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}), 20117u);
  EXPECT_EQ(Set(257, Levels{1, 255}), 0u);
  EXPECT_EQ(in_->setup.thresholdLevel[1][1], 255);
  EXPECT_EQ(Set(257, Levels{0, 256}), 20113u);
  EXPECT_EQ(Set(257, Levels{0, 0, 0, 4}), 20118u);
}

TEST_F(RukSetValue, BlankModeIsStoredBeforeItsInputCheck) {
  Create();
  // A value out of range is refused before anything is stored, unlike the value 1 below, which is
  // kept even though the input type refuses it.
  EXPECT_EQ(Set(258, 2), 20114u);
  EXPECT_EQ(in_->setup.blankMode, 0);
  EXPECT_EQ(Set(258, 1), 20115u) << "RGB input";
  EXPECT_EQ(in_->setup.blankMode, 1);
  in_->image.input_type = 4;
  EXPECT_EQ(Set(258, 1), 0u);
}

TEST_F(RukSetValue, DutySlotsAreFixedByAValidRecord) {
  Create();
  EXPECT_EQ(Set(768, DutyValues(900)), 0u);
  EXPECT_EQ(Set(768, DutyValues(800)), 0u) << "plain values can be replaced";
  EXPECT_EQ(in_->setup.dutySlot[0][15], 800);
  // The mode name at the start and a factor in range make this a valid record. From then on slot 0
  // refuses even another valid record and keeps 2048 in word 4.
  EXPECT_EQ(Set(768, DutyRecord(2048)), 0u);
  EXPECT_EQ(Set(768, DutyRecord(1024)), 20107u);
  EXPECT_EQ(in_->setup.dutySlot[0][4], 2048);
  // A record with a factor out of range does not fix the slot.
  EXPECT_EQ(Set(769, DutyRecord(100)), 0u);
  EXPECT_EQ(Set(769, DutyRecord(512)), 0u);
  EXPECT_EQ(Set(769, DutyValues(1024)), 20108u);
}

TEST_F(RukSetValue, DutyDataNeedsTheSetupImageAndADutyRecord) {
  const uint8_t bytes[5] = {1, 2, 3, 4, 5};
  const RUK_DUTY_DATA data{5, bytes};
  Create();
  SetErrorCode(0);
  // The job set-up mode of the fixture does not include kRukModeSetupImage, and that is checked
  // before the duty record.
  EXPECT_EQ(RUK_SetValue(in_, 1280, &data), 20119u);
  EXPECT_EQ(GetErrorCode(nullptr), kRukErrDutyDataMode);

  in_->mode |= kRukModeSetupImage;
  SetErrorCode(0);
  EXPECT_EQ(RUK_SetValue(in_, 1281, &data), 20120u);
  EXPECT_EQ(GetErrorCode(nullptr), kRukErrDutyDataRecord);
  // The record is put into slot 1, yet the calls below set the data of id 1280, kept in
  // dutyData[0]. A valid record in the other slot is enough.
  ASSERT_EQ(Set(769, DutyRecord(1024)), 0u);
  const RUK_DUTY_DATA missing{5, nullptr};
  EXPECT_EQ(RUK_SetValue(in_, 1280, &missing), 20119u);
  host_.FailAllocation(2);  // the ink set of the checks, then the copy
  EXPECT_EQ(RUK_SetValue(in_, 1280, &data), 20119u);

  ASSERT_EQ(RUK_SetValue(in_, 1280, &data), 0u);
  const RUK_DUTY_DATA& kept = in_->setup.dutyData[0];
  EXPECT_EQ(kept.byteCount, 5u);
  ASSERT_NE(kept.data, nullptr);
  EXPECT_NE(kept.data, bytes);
  EXPECT_EQ(std::memcmp(kept.data, bytes, 5), 0);
  // A second block replaces the first copy.
  const int64_t live = host_.live();
  ASSERT_EQ(RUK_SetValue(in_, 1280, &data), 0u);
  // The count stays level only if the earlier copy is given back when the new one takes its place.
  EXPECT_EQ(host_.live(), live);
}

// A reduction block of rows rows of 256 16-bit values, row r holding r + 1
// at every entry; head fields as given.
std::vector<uint8_t> ReductionBlock(uint8_t rows, uint16_t entries = 256, uint8_t size = 2,
                                    uint8_t kind = 12) {
  std::vector<uint8_t> b{rows, static_cast<uint8_t>(entries), static_cast<uint8_t>(entries >> 8),
                         size, kind};
  for (int r = 0; r < rows; ++r) {
    // 256 entries are written whatever the head claims, so a block made with another entry count
    // differs from a good one only in its head.
    for (int i = 0; i < 256; ++i) {
      // Low byte first, each entry reads as (i << 8) | (r + 1): entry 7 of row 2 is the bytes 3
      // and 7, or 0x0703. The value thus tells both the row and the position it came from.
      b.push_back(static_cast<uint8_t>(r + 1));
      b.push_back(static_cast<uint8_t>(i));
    }
  }
  return b;
}

TEST_F(RukSetValue, DerivedInkOutputAndAmounts) {
  Create();
  EXPECT_EQ(Set(1024, 3), 20109u);
  EXPECT_EQ(Set(1024, -1), 20109u) << "above 2 unsigned";
  EXPECT_EQ(Set(1024, 2), 0u);
  EXPECT_EQ(in_->setup.extraInk.output, 2);

  EXTRA_INK_AMOUNTS a{};
  for (int i = 0; i < 16; ++i) {
    a.reduction_rate[i] = 100 + i;
    a.reduction_w_min[i] = i;
  }
  a.w_max = 0x100;
  a.w_min = 0x200;  // above w_max: the arrays are stored, the rest refused
  a.rate = 2;
  EXPECT_EQ(RUK_SetValue(in_, 1025, &a), 20110u);
  const EXTRA_INK_PARAMS& x = in_->setup.extraInk;
  EXPECT_EQ(x.reduction_rate[15], 115);
  // Amounts are stored shifted left by 8 bits, so 3 becomes 0x300, whereas the rates are stored as
  // given.
  EXPECT_EQ(x.reduction_w_min[3], 3 << 8);
  EXPECT_EQ(x.flags, 0);

  a.w_min = 0x80;
  EXPECT_EQ(RUK_SetValue(in_, 1025, &a), 0u);
  EXPECT_EQ(x.w_max, 0x10000);
  EXPECT_EQ(x.w_min, 0x8000);
  // The extra limits are the shifted amounts times the rate: 0x10000 x 2 = 0x20000 and 0x8000 x 2
  // = 0x10000.
  EXPECT_EQ(x.maxExtra, 0x20000);
  EXPECT_EQ(x.minExtra, 0x10000);
  EXPECT_EQ(x.flags, 1);
  a.w_max = 0xff000;
  a.rate = 16;
  EXPECT_EQ(RUK_SetValue(in_, 1025, &a), 0u);
  // 0xff000 shifted is 0xff00000, and 16 times that would no longer fit a signed 32-bit value. The
  // result is held at 0xff00000, the largest amount in shifted form.
  EXPECT_EQ(x.maxExtra, 0xff00000) << "clamped";

  struct Bad {
    const char* what;
    void (*change)(EXTRA_INK_AMOUNTS*);
  };
  const Bad bad[] = {
      {"rate above 32768", [](EXTRA_INK_AMOUNTS* r) { r->reduction_rate[4] = 32769; }},
      {"w_min entry above 0xff000", [](EXTRA_INK_AMOUNTS* r) { r->reduction_w_min[0] = 0xff001; }},
      {"w_max above 0xff000", [](EXTRA_INK_AMOUNTS* r) { r->w_max = -1; }},
      {"rate above 16", [](EXTRA_INK_AMOUNTS* r) { r->rate = 17; }},
  };
  for (const Bad& b : bad) {
    // Each case starts from the amounts just accepted, so the one changed field is the reason for
    // the refusal.
    EXTRA_INK_AMOUNTS r = a;
    b.change(&r);
    EXPECT_EQ(RUK_SetValue(in_, 1025, &r), 20110u) << b.what;
  }
}

TEST_F(RukSetValue, DerivedInkReduction) {
  Create();
  const std::vector<uint8_t> block = ReductionBlock(3);
  // With dimension 3 the fourth entries are ignored: the 99 in the colours is stored as 0, and the
  // largest range is 50 and not 99.
  EXTRA_INK_REDUCTION r{3, {10, 20, 30, 99}, {5, 50, 7, 99}, 2, 0, block.data()};
  EXPECT_EQ(RUK_SetValue(in_, 1026, &r), 0u);
  const EXTRA_INK_PARAMS& x = in_->setup.extraInk;
  EXPECT_EQ(x.flags, 2);
  EXPECT_EQ(x.rangeMax, 50);
  EXPECT_EQ(x.target_color[3], 0);
  ASSERT_NE(x.colorReductionTable, nullptr);
  ASSERT_NE(x.whiteReductionTable, nullptr);
  EXPECT_EQ(x.colorReductionTable[7], (7u << 8) | 3u) << "row 2";
  EXPECT_EQ(x.whiteReductionTable[255], (255u << 8) | 1u) << "row 0";

  const std::vector<uint8_t> noRows = ReductionBlock(0);
  const std::vector<uint8_t> wideRows = ReductionBlock(1, 255);
  const std::vector<uint8_t> byteEntries = ReductionBlock(1, 256, 1);
  const std::vector<uint8_t> kind = ReductionBlock(1, 256, 2, 11);
  struct Bad {
    const char* what;
    EXTRA_INK_REDUCTION record;
  };
  const Bad bad[] = {
      {"dimension 4", {4, {}, {}, 0, 0, block.data()}},
      {"colour above 255", {3, {0, 256, 0}, {}, 0, 0, block.data()}},
      {"no table", {3, {}, {}, 0, 0, nullptr}},
      {"no rows", {3, {}, {}, 0, 0, noRows.data()}},
      {"255 entries", {3, {}, {}, 0, 0, wideRows.data()}},
      {"1-byte entries", {3, {}, {}, 0, 0, byteEntries.data()}},
      {"kind 11", {3, {}, {}, 0, 0, kind.data()}},
      {"colour row 3 of 3", {3, {}, {}, 3, 0, block.data()}},
      {"white row -1", {3, {}, {}, 0, -1, block.data()}},
  };
  for (const Bad& b : bad) EXPECT_EQ(RUK_SetValue(in_, 1026, &b.record), 20111u) << b.what;
  // An id that belongs to no setting has a code of its own.
  EXPECT_EQ(Set(99, 0), 20106u);
}

TEST(ExtraInkCheck, OutputAgainstFlags) {
  struct Case {
    int32_t flags, output;
    uint32_t rc;
    int32_t flagsAfter;
  };
  // Flag 1 marks amounts and flag 2 a reduction. Outputs 0 and 2 need flag 1, and output -1 is
  // refused once it is set. Output 1 is accepted without amounts and clears flag 1, so flags 3
  // become 2.
  const Case cases[] = {
      {0, -1, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 2, 1, 0},  {1, 0, 0, 1},
      {1, 1, 0, 0},  {1, 2, 0, 1}, {1, -1, 1, 1}, {2, 1, 0, 2}, {2, 0, 1, 2},
      {3, 1, 0, 2},  {3, 2, 0, 3}, {3, 0, 0, 3},  {4, 1, 1, 4},
  };
  for (const Case& c : cases) {
    EXTRA_INK_PARAMS p;
    InitExtraInkParams(&p);
    p.flags = c.flags;
    p.output = c.output;
    EXPECT_EQ(CheckExtraInkParams(&p), c.rc) << c.flags << " " << c.output;
    EXPECT_EQ(p.flags, c.flagsAfter) << c.flags << " " << c.output;
  }
}

TEST_F(RukSetValue, RefusedDerivedInkStopsTheJobStart) {
  Create();
  // RUK_SetValue checks only the range of the output. Output 0 with flags 0 is a pair that
  // CheckExtraInkParams refuses, and here it comes to light when the job starts.
  EXPECT_EQ(Set(1024, 0), 0u) << "only the derived ink, without amounts";
  SetErrorCode(0);
  EXPECT_EQ(RUK_StartJob(in_), 20217u);
}

TEST_F(RukSetValue, DirectSetRefusals) {
  r_.halftone.output_type = 1008;
  Create();
  // One word is far smaller than the records of ids 1025 and 1026, so the direct set has to be
  // refused before the record is read.
  const int32_t word = 1;
  EXPECT_EQ(Set(256, Levels{}), 20131u);
  EXPECT_EQ(Set(257, Levels{}), 20132u);
  EXPECT_EQ(Set(258, 0), 20133u);
  EXPECT_EQ(RUK_SetValue(in_, 1024, &word), 20128u);
  EXPECT_EQ(RUK_SetValue(in_, 1025, &word), 20129u);
  EXPECT_EQ(RUK_SetValue(in_, 1026, &word), 20130u);
  // Duty slots can still be set on a direct set.
  EXPECT_EQ(Set(768, DutyValues(1000)), 0u);
}

TEST_F(RukSetValue, StateChecksAndTheInkSetOfTheChecks) {
  EXPECT_EQ(Set(16, 0), 20101u) << "no instance";
  Create();
  EXPECT_EQ(RUK_SetValue(in_, 16, nullptr), 20102u);
  const int64_t live = host_.live();
  in_->state |= kRukStateReserved;
  EXPECT_EQ(Set(17, 0), 20103u);
  in_->state = 0;
  EXPECT_EQ(Set(17, 0), 20104u);
  in_->state = kRukStateCreated | kRukStateStarted;
  EXPECT_EQ(Set(17, 0), 20105u);
  // The checks build an ink set for the call, and it must be released on the refused paths as
  // well.
  EXPECT_EQ(host_.live(), live) << "the ink set of the checks is given back";
  in_->state = kRukStateCreated;
  // The count starts at this call, so the next allocation fails, which is the ink set of the
  // checks.
  host_.FailAllocation(1);
  SetErrorCode(0);
  EXPECT_EQ(Set(17, 0), 20116u);
  EXPECT_EQ(GetErrorCode(nullptr), kRukErrInkSet);
}

}  // namespace
}  // namespace vorn::testing
