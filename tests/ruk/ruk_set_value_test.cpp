// RUK_SetValue on an instance of ink set 1 (inks 1 2 3 0) and of the direct
// set 1008: each id's refusals in their order, what a refusal keeps, and
// the state checks in front of them.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "halftone/ruk/ruk_entries.h"
#include "halftone/ruk/ruk_error.h"
#include "tests/ruk/engine_host.h"
#include "tests/ruk/ruk_records_fixture.h"

namespace vorn::testing {
namespace {

using namespace vorn::ht;
using Levels = std::array<int32_t, 16>;

class RukSetValue : public RukInstanceTest {
 protected:
  uint32_t Set(uint32_t id, int32_t value) { return RUK_SetValue(in_, id, &value); }
  // Threshold levels and duty slots: 16 words.
  uint32_t Set(uint32_t id, const Levels& words) { return RUK_SetValue(in_, id, words.data()); }
};

TEST_F(RukSetValue, PairCombineAndEdgeFix) {
  Create();
  EXPECT_EQ(Set(16, 2), 20123u);
  EXPECT_EQ(Set(16, -1), 20123u) << "above 1 unsigned";
  EXPECT_EQ(Set(16, 1), 20124u) << "h_expansion 1";
  EXPECT_EQ(Set(16, 0), 20124u);
  EXPECT_EQ(Set(17, 1), 20121u);
  EXPECT_EQ(Set(17, 3), 20122u) << "h_expansion 1";
  EXPECT_EQ(Set(17, 0), 0u);
  EXPECT_EQ(in_->state, kRukStateCreated | kRukStateValueSet);
  EXPECT_EQ(in_->setup.pairCombine, -1);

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

TEST_F(RukSetValue, ThresholdLevelsOnlyForInkCodesOneAndTwo) {
  Create();
  EXPECT_EQ(Set(256, Levels{0, 0, 5}), 20117u) << "index 2 holds ink code 3";
  EXPECT_EQ(Set(256, Levels{300}), 20112u);
  EXPECT_EQ(Set(256, Levels{-1}), 20112u);
  EXPECT_EQ(Set(256, Levels{10, 0, 7}), 20117u);
  EXPECT_EQ(in_->setup.thresholdLevel[0][0], 10) << "stored before the refusal";
  EXPECT_EQ(in_->setup.thresholdLevel[0][2], 0);
  EXPECT_EQ(Set(256, Levels{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}), 20117u);
  EXPECT_EQ(Set(257, Levels{1, 255}), 0u);
  EXPECT_EQ(in_->setup.thresholdLevel[1][1], 255);
  EXPECT_EQ(Set(257, Levels{0, 256}), 20113u);
  EXPECT_EQ(Set(257, Levels{0, 0, 0, 4}), 20118u);
}

TEST_F(RukSetValue, BlankModeIsStoredBeforeItsInputCheck) {
  Create();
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
  EXPECT_EQ(RUK_SetValue(in_, 1280, &data), 20119u);
  EXPECT_EQ(GetErrorCode(nullptr), kRukErrDutyDataMode);

  in_->mode |= kRukModeSetupImage;
  SetErrorCode(0);
  EXPECT_EQ(RUK_SetValue(in_, 1281, &data), 20120u);
  EXPECT_EQ(GetErrorCode(nullptr), kRukErrDutyDataRecord);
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
  EXPECT_EQ(host_.live(), live);
}

TEST_F(RukSetValue, DerivedInkValuesAreRefusedForNow) {
  Create();
  const int32_t word = 1;
  const EXTRA_INK_AMOUNTS amounts{};
  const EXTRA_INK_REDUCTION reduction{};
  EXPECT_EQ(RUK_SetValue(in_, 1024, &word), 20109u);
  EXPECT_EQ(RUK_SetValue(in_, 1025, &amounts), 20110u);
  EXPECT_EQ(RUK_SetValue(in_, 1026, &reduction), 20111u);
  EXPECT_EQ(in_->setup.extraInk.output, -1);
  EXPECT_EQ(in_->state, kRukStateCreated) << "no value was set";
  EXPECT_EQ(Set(99, 0), 20106u);
}

TEST_F(RukSetValue, DirectSetRefusals) {
  r_.halftone.output_type = 1008;
  Create();
  const int32_t word = 1;
  EXPECT_EQ(Set(256, Levels{}), 20131u);
  EXPECT_EQ(Set(257, Levels{}), 20132u);
  EXPECT_EQ(Set(258, 0), 20133u);
  EXPECT_EQ(RUK_SetValue(in_, 1024, &word), 20128u);
  EXPECT_EQ(RUK_SetValue(in_, 1025, &word), 20129u);
  EXPECT_EQ(RUK_SetValue(in_, 1026, &word), 20130u);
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
  EXPECT_EQ(host_.live(), live) << "the ink set of the checks is given back";
  in_->state = kRukStateCreated;
  host_.FailAllocation(1);
  SetErrorCode(0);
  EXPECT_EQ(Set(17, 0), 20116u);
  EXPECT_EQ(GetErrorCode(nullptr), kRukErrInkSet);
}

}  // namespace
}  // namespace vorn::testing
