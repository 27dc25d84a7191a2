// RUK_DVN_SetValue and its setters: the area and ink-set checks in front of
// every id, the codes of each refusal, and what each accepted value leaves
// in the set-up block (refusals keep what was stored before).
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "halftone/ruk_dvn/dvn_entries.h"
#include "tests/ruk_dvn/dvn_fixture.h"

namespace vorn::testing {
namespace {

using namespace vorn::ht::dvn;

// A weights record: every weight and cap as given, then limit, floor and
// factor.
RUK_DVN_EXTRA_INK_WEIGHTS Weights(int32_t weight, int32_t cap, int32_t limit, int32_t floor,
                                  int32_t factor) {
  // Value initialisation zeroes the record before the members below are filled.
  RUK_DVN_EXTRA_INK_WEIGHTS w{};
  std::fill(std::begin(w.inkWeight), std::end(w.inkWeight), weight);
  std::fill(std::begin(w.inkCap), std::end(w.inkCap), cap);
  w.totalLimit = limit;
  w.remainderFloor = floor;
  w.extraFactor = factor;
  return w;
}

// The byte table of id 4128: {columns, u16 entries, element size, bit
// depth}, then columns x entries u16 values; column k entry i holds
// 1000 k + i.
std::vector<uint8_t> BrightTable(uint8_t columns, uint16_t entries = 256, uint8_t bits = 12) {
  // Five header bytes, then two per value: two columns of 256 entries take 5 + 1024 = 1029 bytes.
  std::vector<uint8_t> t(5 + size_t{columns} * entries * 2);
  t[0] = columns;
  t[1] = static_cast<uint8_t>(entries & 0xFF);
  t[2] = static_cast<uint8_t>(entries >> 8);
  t[3] = 2;
  t[4] = bits;
  for (size_t k = 0; k < columns; ++k) {
    for (size_t i = 0; i < entries; ++i) {
      const size_t v = 1000 * k + i;
      // Values are stored column after column, low byte first. With 256 entries, column 1 entry 7
      // is 1007 (0x3EF), so 0xEF goes to byte 531 and 0x03 to byte 532.
      t[5 + 2 * (entries * k + i)] = static_cast<uint8_t>(v & 0xFF);
      t[6 + 2 * (entries * k + i)] = static_cast<uint8_t>(v >> 8);
    }
  }
  return t;
}

// The record points into the caller's vector, so that vector must outlive it; a temporary table
// would leave the pointer dangling. The 99 in each group's fourth place lies beyond the dimension
// of 3 and must not turn up in the stored values.
RUK_DVN_EXTRA_INK_BRIGHT Bright(const std::vector<uint8_t>& table, int32_t scaleColumn = 1,
                                int32_t extraColumn = 0) {
  return {3, {1, 2, 3, 99}, {10, 200, 30, 99}, scaleColumn, extraColumn, table.data()};
}

const int32_t kZeros[kDvnInkMax] = {};

class DvnSetValueTest : public DvnInstanceTest {};

// Every id on an instance of two areas where each of them accepts its
// value: areas -1 and 0 reach the setter, area_num and -2 never do.
TEST_F(DvnSetValueTest, EveryIdByArea) {
  // Id 1280 is refused with 50020 on an instance that was not created with this mode.
  r_.mode = kDvnModeMethod4;
  // With two areas, area 2 is the first index past the end.
  r_.areaNum = 2;
  r_.halftone.output_type = 7;  // its outputs hold ink code 10
  // Without the halving scale, the pair-combine id would be refused with 50019.
  r_.halftone.h_expansion = kDvnHalveScale;
  // Input type 3 would make the blank flag fail with 50018, as a later test shows.
  r_.image.input_type = 4;
  const DvnDutyRecord plain = DvnDutyValues(500);
  const DvnDutyRecord factor = DvnDutyFactorRecord(2048);
  const uint8_t bytes[4] = {1, 2, 3, 4};
  const RUK_DVN_1280_TABLE table{4, 1, bytes};
  const int32_t one = 1, two = 2, zero = 0;
  const RUK_DVN_EXTRA_INK_WEIGHTS weights = Weights(4096, 100, 200, 50, 2);
  const std::vector<uint8_t> brightTable = BrightTable(2);
  const RUK_DVN_EXTRA_INK_BRIGHT bright = Bright(brightTable);
  struct Row {
    uint32_t id;
    const void* value;
    uint32_t accepted;  // the code for areas -1 and 0
  };
  // The last row is an unknown id: it gets its own code in a valid area but the area code in a bad
  // one, which shows that the area is checked before the id.
  const Row rows[] = {
      {kDvnValueCalibMdf, plain.data(), 0},  {kDvnValueWPrintOutput, &one, 0},
      {kDvnValueArea1280, &table, 0},        {kDvnValueExtraInkOutput, &two, 0},
      {kDvnValueExtraInkWeights, &weights, 0}, {kDvnValueExtraInkBright, &bright, 0},
      {kDvnValueClassThresholds, kZeros, 0}, {kDvnValueBlankFlag, &one, 0},
      {kDvnValuePairCombine, &one, 0},       {kDvnValue5120Mode, &zero, 0},
      {9999, &zero, 50005},
  };
  for (const Row& row : rows) {
    for (const int32_t area : {-1, 0, 2, -2}) {
      SCOPED_TRACE(::testing::Message() << "id " << row.id << " area " << area);
      // A new instance for each pair of id and area, because stored values affect later calls: a
      // duty-factor record, once set, refuses its replacement.
      RUK_DVN_INSTANCE* in = nullptr;
      ASSERT_EQ(RUK_DVN_CreateInstanceEx(&in, &r_.image, &r_.halftone, &r_.option,
                                         host_.callbacks(), r_.mode, r_.areaNum),
                0u);
      // id 1280 needs a duty-factor record in area 0.
      if (row.id == kDvnValueArea1280) {
        ASSERT_EQ(RUK_DVN_SetValue(in, kDvnValueCalibMdf, 0, factor.data()), 0u);
      }
      const uint32_t expected = area == -1 || area == 0 ? row.accepted : 50003;
      EXPECT_EQ(RUK_DVN_SetValue(in, row.id, area, row.value), expected);
      RUK_DVN_DeleteInstance(in);
    }
  }
}

TEST_F(DvnSetValueTest, ArgumentAndInkSetChecksComeFirst) {
  Create();
  const int32_t zero = 0;
  EXPECT_EQ(RUK_DVN_SetValue(nullptr, kDvnValueBlankFlag, 0, &zero), 50001u);
  EXPECT_EQ(Set(kDvnValueBlankFlag, 0, nullptr), 50002u);
  EXPECT_EQ(SetWord(9999, 0, 0), 50005u);
  // The change is made in the instance's own copy after creation, and the next call already sees
  // it: the ink set is looked up at each call, not once at creation.
  in_->halftone.output_type = 21;
  EXPECT_EQ(SetWord(9999, 0, 0), 50004u) << "the ink set is checked before the id";
  in_->halftone.output_type = 1;
}

TEST_F(DvnSetValueTest, DirectInkSetsRefuseTheInkIds) {
  r_.halftone.output_type = 1008;
  Create();
  const RUK_DVN_EXTRA_INK_WEIGHTS weights = Weights(0, 0, 0, 0, 0);
  const std::vector<uint8_t> brightTable = BrightTable(2);
  const RUK_DVN_EXTRA_INK_BRIGHT bright = Bright(brightTable);
  const int32_t zero = 0;
  // Ordered like codes below, which is matched by index; a new id needs its code at the same
  // place.
  const std::pair<uint32_t, const void*> ids[] = {
      {kDvnValueWPrintOutput, &zero},   {kDvnValueExtraInkOutput, &zero},
      {kDvnValueExtraInkWeights, &weights}, {kDvnValueExtraInkBright, &bright},
      {kDvnValueClassThresholds, kZeros}, {kDvnValueBlankFlag, &zero},
  };
  // These codes refuse the ink set, not the value: weights give 50010 here but 50011 for a bad
  // record. Codes are not unique across ids, as 50010 is also the answer for a duty record that is
  // already fixed, so read a code together with its id.
  const uint32_t codes[] = {50006, 50007, 50010, 50012, 50014, 50017};
  for (size_t k = 0; k < std::size(ids); ++k) {
    SCOPED_TRACE(ids[k].first);
    EXPECT_EQ(Set(ids[k].first, 0, ids[k].second), codes[k]);
  }
}

TEST_F(DvnSetValueTest, DutyRecordIsFixedOnceItIsADutyFactorRecord) {
  r_.areaNum = 2;
  Create();
  const DvnDutyRecord first = DvnDutyFactorRecord(2048);
  const DvnDutyRecord second = DvnDutyFactorRecord(512);
  EXPECT_EQ(Set(kDvnValueCalibMdf, 0, first.data()), 0u);
  EXPECT_EQ(Set(kDvnValueCalibMdf, 0, second.data()), 50010u);
  // The factor is still the first one, so the refused call wrote nothing.
  EXPECT_EQ(GetDutyFactor(in_->setup.dutyRecords[0].words), 2048);
  // Area -1 is refused while any area holds one; the other area is kept.
  const DvnDutyRecord plain = DvnDutyValues(700);
  EXPECT_EQ(Set(kDvnValueCalibMdf, -1, plain.data()), 50010u);
  // Area 1 could have taken the plain record, but the call for both areas is refused as a whole.
  // The word is still the 1024 that creation left there, not 700.
  EXPECT_EQ(in_->setup.dutyRecords[1].words[0], 1024);
  // Plain duty arrays may be replaced any number of times.
  const DvnDutyRecord other = DvnDutyValues(300);
  // Area 1 never received a duty-factor record, so it stays open although area 0 is fixed.
  EXPECT_EQ(Set(kDvnValueCalibMdf, 1, plain.data()), 0u);
  EXPECT_EQ(Set(kDvnValueCalibMdf, 1, other.data()), 0u);
  EXPECT_EQ(in_->setup.dutyRecords[1].words[31], 300);
}

TEST_F(DvnSetValueTest, DutyRecordForEveryArea) {
  r_.areaNum = 2;
  Create();
  const DvnDutyRecord plain = DvnDutyValues(700);
  EXPECT_EQ(Set(kDvnValueCalibMdf, -1, plain.data()), 0u);
  EXPECT_EQ(in_->setup.dutyRecords[0].words[5], 700);
  EXPECT_EQ(in_->setup.dutyRecords[1].words[31], 700);
}

TEST(DvnDutyRecords, JudgementFactorAndValues) {
  DvnDutyRecord r = DvnDutyFactorRecord(8192);
  // The judgement has three results, and GetDutyFactor follows them: 0 is a usable factor record
  // and gives its factor, 1 is not a factor record and gives 1024, 2 is a factor record with a
  // factor out of range and gives -1.
  EXPECT_EQ(CheckDutyFactorMode(r.data()), 0);
  EXPECT_EQ(GetDutyFactor(r.data()), 8192);
  r[31] = 0;  // a word the 16-word record of the first generation does not have
  EXPECT_EQ(CheckDutyFactorMode(r.data()), 1);
  EXPECT_EQ(GetDutyFactor(r.data()), 1024);
  // 127 is too low to be a factor, yet the record is still recognised as a factor record, hence 2
  // and not 1.
  r = DvnDutyFactorRecord(127);
  EXPECT_EQ(CheckDutyFactorMode(r.data()), 2);
  EXPECT_EQ(GetDutyFactor(r.data()), -1);
  EXPECT_EQ(CheckDutyFactorMode(nullptr), 1);
  const DvnDutyRecord values = DvnDutyValues(4096);
  // Here 1 means good, the reverse of CheckDutyFactorMode. The count may be at most 32 and not 0;
  // a value of 4096 still passes, while 4097 and -1 do not.
  EXPECT_EQ(CheckDutyValues(values.data(), 32), 1);
  EXPECT_EQ(CheckDutyValues(values.data(), 33), 0);
  EXPECT_EQ(CheckDutyValues(values.data(), 0), 0);
  EXPECT_EQ(CheckDutyValues(DvnDutyValues(4097).data(), 1), 0);
  EXPECT_EQ(CheckDutyValues(DvnDutyValues(-1).data(), 1), 0);
}

TEST_F(DvnSetValueTest, WPrintOutputNeedsInkCodeTen) {
  Create();  // ink set 1: outputs 1 2 3 0
  // The ink code is needed for switching the output on; 0 is accepted without it.
  EXPECT_EQ(SetWord(kDvnValueWPrintOutput, 0, 1), 50031u);
  EXPECT_EQ(SetWord(kDvnValueWPrintOutput, 0, 0), 0u);
  // The new output_type goes into r_, which is used at creation, so the old instance is deleted
  // first. Clearing in_ leaves no pointer to the deleted instance.
  ht::dvn::RUK_DVN_DeleteInstance(in_);
  in_ = nullptr;
  r_.halftone.output_type = 7;
  Create();
  EXPECT_EQ(SetWord(kDvnValueWPrintOutput, 0, 1), 0u);
  EXPECT_EQ(in_->setup.wPrintOutput[0], 1);
}

TEST_F(DvnSetValueTest, Area1280Tables) {
  r_.mode = kDvnModeMethod4;
  r_.areaNum = 2;
  Create();
  const uint8_t bytes[5] = {1, 2, 3, 4, 5};
  RUK_DVN_1280_TABLE table{5, 2, bytes};
  EXPECT_EQ(Set(kDvnValueArea1280, 0, &table), 50022u) << "area 0 holds multi_duty";
  const DvnDutyRecord factor = DvnDutyFactorRecord(1024);
  ASSERT_EQ(Set(kDvnValueCalibMdf, 0, factor.data()), 0u);
  // Now that the duty record is in order, the element size is what gets refused, with a code of
  // its own.
  table.elementSize = 3;
  EXPECT_EQ(Set(kDvnValueArea1280, 0, &table), 50023u);
  table.elementSize = 2;
  // Area 1 still holds plain duty values, yet its table is accepted: the factor record in area 0
  // decides for area 1 too.
  ASSERT_EQ(Set(kDvnValueArea1280, 1, &table), 0u);
  const RUK_DVN_1280_TABLE& kept = in_->setup.area1280Tables[1];
  EXPECT_EQ(kept.byteCount, 5u);
  EXPECT_EQ(kept.elementSize, 2);
  ASSERT_NE(kept.data, nullptr);
  // The setter copies the bytes, so the caller's buffer need not outlive the call.
  EXPECT_NE(kept.data, bytes);
  // Two 2-byte elements fit in 5 bytes; the fifth byte stays 0.
  EXPECT_EQ(std::vector<uint8_t>(kept.data, kept.data + 5), (std::vector<uint8_t>{1, 2, 3, 4, 0}));
  EXPECT_EQ(in_->setup.area1280Tables[0].data, nullptr);

  ASSERT_EQ(Set(kDvnValueArea1280, -1, &table), 0u);
  EXPECT_NE(in_->setup.area1280Tables[0].data, in_->setup.area1280Tables[1].data)
      << "each area its own copy";

  // Allocations: the checks' ink set, then the copies.
  const uint8_t* before = in_->setup.area1280Tables[0].data;
  // Allocation 1 is the ink set, so 2 is the copy for area 0. The old pointer is still there
  // afterwards: an area's table is replaced only once its new copy exists.
  host_.FailAllocation(2);
  EXPECT_EQ(Set(kDvnValueArea1280, 0, &table), 50025u);
  EXPECT_EQ(in_->setup.area1280Tables[0].data, before);
  // For area -1, allocation 2 is area 0's copy and succeeds; allocation 3 is area 1's and fails.
  // The call is not all or nothing, and it reports 50024 where a single area reports 50025.
  host_.FailAllocation(3);
  EXPECT_EQ(Set(kDvnValueArea1280, -1, &table), 50024u);
  EXPECT_NE(in_->setup.area1280Tables[0].data, before) << "area 0 keeps its new copy";
  host_.FailAllocation(0);
}

TEST_F(DvnSetValueTest, Area1280NeedsMethod4) {
  Create();
  const RUK_DVN_1280_TABLE table{0, 1, nullptr};
  // Area 0 holds no duty-factor record either, which would give 50022, so the mode is checked
  // first.
  EXPECT_EQ(Set(kDvnValueArea1280, 0, &table), 50020u);
}

TEST_F(DvnSetValueTest, ExtraInkOutputMode) {
  Create();
  EXPECT_EQ(SetWord(kDvnValueExtraInkOutput, 0, 3), 50008u);
  EXPECT_EQ(SetWord(kDvnValueExtraInkOutput, 0, -1), 50008u);
  // -1 is the value before the first accepted call. As the setter refuses -1, a caller cannot
  // return to that state.
  EXPECT_EQ(in_->setup.extraInk.outputMode, -1);
  EXPECT_EQ(SetWord(kDvnValueExtraInkOutput, 0, 2), 0u);
  EXPECT_EQ(in_->setup.extraInk.outputMode, 2);
}

TEST_F(DvnSetValueTest, ExtraInkWeightsAndClamps) {
  Create();
  // A reference into the set-up block, so the checks below see what the call stores.
  const EXTRA_INK_PARAMS& e = in_->setup.extraInk;
  RUK_DVN_EXTRA_INK_WEIGHTS w = Weights(4096, 0x100, 0xFF000, 0x1000, 16);
  ASSERT_EQ(Set(kDvnValueExtraInkWeights, 0, &w), 0u);
  EXPECT_EQ(e.inkWeight[31], 4096u);
  // Caps, limit and floor are stored times 256 (0x100 becomes 0x10000), while weights and the
  // factor are stored as given.
  EXPECT_EQ(e.inkCap[0], 0x10000u);
  EXPECT_EQ(e.totalLimit, 0xFF00000u);
  EXPECT_EQ(e.remainderFloor, 0x100000u);
  EXPECT_EQ(e.extraFactor, 16u);
  // 0xFF00000 x 16 needs more than 32 bits; the clamp holds it.
  EXPECT_EQ(e.upperClamp, 0xFF00000u);
  // The scaled floor times the factor: 0x1000 x 256 = 0x100000, and x 16 = 0x1000000.
  EXPECT_EQ(e.lowerClamp, 0x1000000u);
  // Bit 0 marks accepted weights; the bright record sets bit 1 in the same word.
  EXPECT_EQ(e.extraFlags & 1, 1);
}

TEST_F(DvnSetValueTest, ExtraInkWeightsRefusals) {
  Create();
  const EXTRA_INK_PARAMS& e = in_->setup.extraInk;
  struct Case {
    const char* name;
    RUK_DVN_EXTRA_INK_WEIGHTS value;
    uint32_t weightAfter;  // what inkWeight[0] holds after the refusal
  };
  // The order of the rows matters. The two bad weights come first, while inkWeight[0] still holds
  // its initial 0xFFFFFFFF; each later row has its own weight, 7 to 10, so the value left behind
  // shows which call wrote it.
  const Case cases[] = {
      {"negative weight", Weights(-1, 0, 10, 5, 1), 0xFFFFFFFF},
      {"weight above 32768", Weights(32769, 0, 10, 5, 1), 0xFFFFFFFF},
      {"cap above 0xFF000", Weights(7, 0xFF001, 10, 5, 1), 7},
      {"negative limit", Weights(8, 0, -1, -2, 1), 8},
      {"floor above limit", Weights(9, 0, 10, 11, 1), 9},
      {"factor 17", Weights(10, 0, 10, 5, 17), 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Set(kDvnValueExtraInkWeights, 0, &c.value), 50011u);
    EXPECT_EQ(e.inkWeight[0], c.weightAfter) << "weights stored before a later refusal stay";
    EXPECT_EQ(e.extraFlags & 1, 0);
  }
  // The clamps are derived after the last check, so six refused calls leave this one at 0 even
  // though weights were stored.
  EXPECT_EQ(e.upperClamp, 0u);
}

TEST_F(DvnSetValueTest, ExtraInkBrightScaling) {
  Create();
  const EXTRA_INK_PARAMS& e = in_->setup.extraInk;
  const std::vector<uint8_t> table = BrightTable(3);
  RUK_DVN_EXTRA_INK_BRIGHT bright = Bright(table, 2, 1);
  const std::vector<uint8_t> entries255 = BrightTable(3, 255);
  const std::vector<uint8_t> bits10 = BrightTable(3, 256, 10);
  struct Case {
    const char* name;
    // std::function, because the last two changes capture the local tables by reference.
    std::function<void(RUK_DVN_EXTRA_INK_BRIGHT*)> change;
  };
  // Each change breaks one field of an otherwise valid record. Columns count from 0, so with three
  // columns index 3 is the first past the end.
  const Case refused[] = {
      {"dimension 4", [](RUK_DVN_EXTRA_INK_BRIGHT* b) { b->dimension = 4; }},
      {"a triple value of 256", [](RUK_DVN_EXTRA_INK_BRIGHT* b) { b->range_color[2] = 256; }},
      {"column 3 of 3", [](RUK_DVN_EXTRA_INK_BRIGHT* b) { b->reduction_white_idx = 3; }},
      {"255 entries", [&](RUK_DVN_EXTRA_INK_BRIGHT* b) { b->reduction_table = entries255.data(); }},
      {"bit depth 10", [&](RUK_DVN_EXTRA_INK_BRIGHT* b) { b->reduction_table = bits10.data(); }},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    // A fresh copy for each case, so one change does not leak into the next.
    RUK_DVN_EXTRA_INK_BRIGHT v = bright;
    c.change(&v);
    EXPECT_EQ(Set(kDvnValueExtraInkBright, 0, &v), 50013u);
    EXPECT_EQ(e.brightThreshold, -1) << "nothing stored";
    EXPECT_EQ(e.reservedWords[0], -1);
  }
  ASSERT_EQ(Set(kDvnValueExtraInkBright, 0, &bright), 0u);
  // The fourth value of each group is stored as 0, not as the 99 that was passed in.
  EXPECT_EQ(std::vector<int32_t>(std::begin(e.reservedWords), std::end(e.reservedWords)),
            (std::vector<int32_t>{1, 2, 3, 0, 10, 200, 30, 0}));
  EXPECT_EQ(e.brightThreshold, 200);
  ASSERT_NE(e.scaleTable, nullptr);
  ASSERT_NE(e.extraScaleTable, nullptr);
  // Column k entry i is 1000 k + i, so 2000 and 2255 prove that scaleTable was read from column 2,
  // and 1007 that extraScaleTable was read from column 1.
  EXPECT_EQ(e.scaleTable[0], 2000u);
  EXPECT_EQ(e.scaleTable[255], 2255u);
  EXPECT_EQ(e.extraScaleTable[7], 1007u);
  EXPECT_EQ(e.extraFlags & 2, 2);
}

TEST_F(DvnSetValueTest, ClassThresholds) {
  r_.areaNum = 3;  // lets class 2 reach the class check
  Create();
  const auto& t = in_->setup.classThresholds;
  int32_t v[kDvnInkMax] = {};
  v[0] = 7;  // ink code 1
  v[1] = 9;  // ink code 2
  // For this id the area argument picks the class: 1 fills t[1] and leaves t[0] alone.
  EXPECT_EQ(Set(kDvnValueClassThresholds, 1, v), 0u);
  EXPECT_EQ(t[1][0], 7);
  EXPECT_EQ(t[1][1], 9);
  EXPECT_EQ(t[0][0], 0);
  EXPECT_EQ(Set(kDvnValueClassThresholds, -1, v), 0u);
  EXPECT_EQ(t[0][1], 9);
  // With three areas, 2 passes the area check, which would give 50003, and then fails the class
  // check: the table has classes 0 and 1.
  EXPECT_EQ(Set(kDvnValueClassThresholds, 2, v), 50015u);
  int32_t third[kDvnInkMax] = {};
  third[2] = 5;  // ink code 3
  // Zeros for ink code 3 passed in the calls above, so it is the nonzero threshold that is
  // refused.
  EXPECT_EQ(Set(kDvnValueClassThresholds, 0, third), 50016u);
  int32_t high[kDvnInkMax] = {};
  // One above 255; the code is the same as for a nonzero value at an ink that takes none.
  high[0] = 256;
  EXPECT_EQ(Set(kDvnValueClassThresholds, 0, high), 50016u);
  EXPECT_EQ(t[0][0], 7) << "a refusal stores nothing";
  EXPECT_EQ(t[0][2], 0);
}

TEST_F(DvnSetValueTest, BlankFlagIsStoredBeforeTheInputTest) {
  Create();  // input_type 3
  EXPECT_EQ(SetWord(kDvnValueBlankFlag, 0, 2), 50018u);
  EXPECT_EQ(in_->setup.blankFlag, 0);
  // The code is the same as for 2, but the value itself is valid and is stored before input type 3
  // refuses the call. A caller cannot take 50018 to mean that the flag is unchanged.
  EXPECT_EQ(SetWord(kDvnValueBlankFlag, 0, 1), 50018u);
  EXPECT_EQ(in_->setup.blankFlag, 1);
}

TEST_F(DvnSetValueTest, PairCombineAnd5120ModeNeedTheHalvingScale) {
  r_.halftone.h_expansion = 2;
  Create();
  // Pair combine needs the halving scale even for the value 0, whereas the 5120 mode accepts 0
  // without it.
  EXPECT_EQ(SetWord(kDvnValuePairCombine, 0, 0), 50019u);
  EXPECT_EQ(SetWord(kDvnValue5120Mode, 0, 3), 50020u);
  EXPECT_EQ(SetWord(kDvnValue5120Mode, 0, 0), 0u);
  // The scale is read from the instance at each call, so the same value is now accepted without a
  // new instance.
  in_->halftone.h_expansion = kDvnHalveScale;
  EXPECT_EQ(SetWord(kDvnValuePairCombine, 0, 0), 0u);
  EXPECT_EQ(in_->setup.pairCombine, 0);
  EXPECT_EQ(SetWord(kDvnValuePairCombine, 0, 2), 50019u);
  // Ink set 1 has 4 inks, bits 2.
  EXPECT_EQ(SetWord(kDvnValue5120Mode, 0, 3), 0u);
  EXPECT_EQ(in_->setup.mode5120, 3);
  EXPECT_EQ(SetWord(kDvnValue5120Mode, 0, 1), 50020u);
  // Mode 3 was accepted with 2 bits per colour; with 1 bit it is refused, though scale and ink set
  // are the same.
  in_->halftone.bit_per_color = 1;
  EXPECT_EQ(SetWord(kDvnValue5120Mode, 0, 3), 50020u);
}

}  // namespace
}  // namespace vorn::testing
