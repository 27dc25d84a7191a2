// Creation and deletion of a second-generation instance: the default
// records, what the instance keeps, each refusal with its code and the
// internal code in the error slot, and a counting allocator balanced after
// every failed creation, also when any one allocation fails.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "halftone/ruk_dvn/dvn_entries.h"
#include "halftone/ruk_dvn/dvn_error.h"
#include "tests/ruk_dvn/dvn_fixture.h"

namespace vorn::testing {
namespace {

using namespace vorn::ht::dvn;
using ht::ENGINE_CALLBACKS;

TEST(DvnDefaults, OptionRecordAndJobSetting) {
  EXPECT_EQ(RUK_DVN_GetDefaultValue(nullptr), 10001u);
  RUK_DVN_OPTION o;
  std::memset(&o, 0x77, sizeof o);
  ASSERT_EQ(RUK_DVN_GetDefaultValue(&o), 0u);
  const int32_t colour[] = {o.color_adj.gamma,      o.color_adj.brightness, o.color_adj.contrast,
                            o.color_adj.saturation, o.color_adj.r_strength, o.color_adj.g_strength,
                            o.color_adj.b_strength};
  const int32_t abwp[] = {o.abwp_adj.circle_x,        o.abwp_adj.circle_y,
                          o.abwp_adj.mono_gamma,      o.abwp_adj.mono_brightness,
                          o.abwp_adj.mono_contrast,   o.abwp_adj.shadow_tonality,
                          o.abwp_adj.highlight_tonality, o.abwp_adj.max_od,
                          o.abwp_adj.highlight_point};
  EXPECT_EQ(std::vector<int32_t>(std::begin(colour), std::end(colour)),
            (std::vector<int32_t>{-1, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(std::vector<int32_t>(std::begin(abwp), std::end(abwp)),
            (std::vector<int32_t>{0, 0, 220, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(o.printer_id, nullptr);
  EXPECT_EQ(o.calib_table, nullptr);
  EXPECT_EQ(o.user_spec_color, nullptr);
  for (int32_t d : o.multi_duty) EXPECT_EQ(d, 1024);

  EXPECT_EQ(InitJobSetting(nullptr), 40001u);
  RUK_DVN_JOB_SETTING s;
  std::memset(&s, 0x77, sizeof s);
  ASSERT_EQ(InitJobSetting(&s), 0u);
  const int32_t words[] = {s.InkElement,      s.SlutTableType,  s.CurveSubKind, s.SmlBlockType,
                           s.GridTableType,   s.DitherOrderType, s.DitherOutbit, s.SmlDirectCalib,
                           s.SmlOrderType,    s.SmlOutdot,      s.JobParam10};
  EXPECT_EQ(std::vector<int32_t>(std::begin(words), std::end(words)),
            (std::vector<int32_t>{1, 0, 2, 3, 0, 0, 12, 1, 1, 3, 0}));
}

TEST(DvnErrorSlot, KeepsTheFirstCodeUntilCleared) {
  SetEngineError(0);
  SetEngineError(21001);
  SetEngineError(2060002);
  EXPECT_EQ(GetEngineError(), 21001u);
  SetEngineError(0);
  EXPECT_EQ(GetEngineError(), 0u);
}

TEST_F(DvnInstanceTest, NullOptionStoresTheDefaults) {
  ASSERT_EQ(RUK_DVN_CreateInstanceEx(&in_, &r_.image, &r_.halftone, nullptr, host_.callbacks(),
                                     r_.mode, r_.areaNum),
            0u);
  RUK_DVN_OPTION defaults;
  RUK_DVN_GetDefaultValue(&defaults);
  EXPECT_EQ(std::memcmp(&in_->option, &defaults, sizeof defaults), 0);
}

TEST_F(DvnInstanceTest, KeepsCopiesOfItsRecordsBlocksAndSetUp) {
  const std::vector<uint8_t> printer_id = {'0', 3, 0, 'a', 'b', 'c'};
  const std::vector<uint8_t> calib = SizedBlock(40);
  // 16-bit entries: 3 x 5 x 2 + 4 bytes, not the 3 x 5 + 4 of one-byte ones.
  const std::vector<uint8_t> colour = UserColorBlock(3, 2, 5);
  r_.option.printer_id = printer_id.data();
  r_.option.calib_table = calib.data();
  r_.option.user_spec_color = colour.data();
  r_.option.multi_duty[31] = 900;
  r_.mode = kDvnModeMethod4;
  r_.areaNum = 3;
  Create();
  ASSERT_NE(in_, nullptr);
  EXPECT_EQ(in_->pool->head.next->data, in_) << "the instance is the pool's first block";
  EXPECT_EQ(in_->mode, kDvnModeMethod4);
  EXPECT_EQ(in_->area_num, 3);
  EXPECT_EQ(std::memcmp(&in_->image, &r_.image, sizeof r_.image), 0);
  EXPECT_EQ(std::memcmp(&in_->halftone, &r_.halftone, sizeof r_.halftone), 0);
  EXPECT_EQ(std::memcmp(&in_->callbacks, host_.callbacks(), sizeof(ENGINE_CALLBACKS)), 0);
  EXPECT_EQ(in_->inkSet, nullptr);
  EXPECT_EQ(in_->conversion, nullptr);
  EXPECT_EQ(in_->slut, nullptr);
  ASSERT_NE(in_->areaTables, nullptr);
  const RUK_DVN_AREA_TABLES zero{};
  EXPECT_EQ(std::memcmp(in_->areaTables, &zero, sizeof zero), 0);

  ASSERT_NE(in_->option.printer_id, nullptr);
  EXPECT_NE(in_->option.printer_id, printer_id.data());
  EXPECT_EQ(std::memcmp(in_->option.printer_id, printer_id.data(), printer_id.size()), 0);
  EXPECT_EQ(std::memcmp(in_->option.calib_table, calib.data(), calib.size()), 0);
  ASSERT_NE(in_->option.user_spec_color, nullptr);
  EXPECT_EQ(std::memcmp(in_->option.user_spec_color, colour.data(), colour.size()), 0);
  // Each copy is a pool block of exactly the declared length.
  for (const auto& [copy, bytes] :
       {std::pair{static_cast<const void*>(in_->option.printer_id), printer_id.size()},
        std::pair{static_cast<const void*>(in_->option.calib_table), calib.size()},
        std::pair{static_cast<const void*>(in_->option.user_spec_color), size_t{34}}}) {
    const auto* block = reinterpret_cast<const ht::RUK_POOL_BLOCK*>(
        static_cast<const uint8_t*>(copy) - ht::kPoolHeaderBytes);
    EXPECT_EQ(block->size, bytes);
  }

  const RUK_DVN_SETUP& s = in_->setup;
  for (int a = 0; a < 3; ++a) {
    SCOPED_TRACE(a);
    EXPECT_EQ(std::memcmp(s.dutyRecords[a].words, r_.option.multi_duty,
                          sizeof r_.option.multi_duty),
              0);
    EXPECT_EQ(s.area1280Tables[a].byteCount, 0u);
    EXPECT_EQ(s.area1280Tables[a].data, nullptr);
    EXPECT_EQ(s.wPrintOutput[a], 0);
  }
  const EXTRA_INK_PARAMS& e = s.extraInk;
  EXPECT_EQ(e.outputMode, -1);
  EXPECT_EQ(e.extraFlags, 0);
  EXPECT_EQ(e.extraInkIndex, -1);
  for (int i = 0; i < kDvnInkMax; ++i) {
    EXPECT_EQ(e.inkWeight[i], 0xFFFFFFFFu);
    EXPECT_EQ(e.inkCap[i], 0xFFFFFFFFu);
  }
  EXPECT_EQ(e.totalLimit, 0xFFFFFFFFu);
  EXPECT_EQ(e.remainderFloor, 0xFFFFFFFFu);
  EXPECT_EQ(e.upperClamp, 0u);
  EXPECT_EQ(e.lowerClamp, 0u);
  EXPECT_EQ(e.extraFactor, 0xFFFFFFFFu);
  for (int32_t w : e.reservedWords) EXPECT_EQ(w, -1);
  EXPECT_EQ(e.brightThreshold, -1);
  EXPECT_EQ(e.scaleTable, nullptr);
  EXPECT_EQ(e.extraScaleTable, nullptr);
  for (const auto& cls : s.classThresholds) {
    for (int32_t t : cls) EXPECT_EQ(t, 0);
  }
  EXPECT_EQ(s.blankFlag, 0);
  EXPECT_EQ(s.pairCombine, -1);
  EXPECT_EQ(s.mode5120, 0);
}

TEST_F(DvnInstanceTest, HalftoneModeTakesTwoAreas) {
  r_.mode = kDvnModeHalftone;
  r_.areaNum = 2;
  Create();
  EXPECT_EQ(in_->area_num, 2);
}

// One refused creation: the change to the default records, the code, the
// internal code left in the error slot (0: none) and whether the host saw
// any allocation.
struct Refusal {
  std::string name;
  std::function<void(DvnRecords*, ENGINE_CALLBACKS*)> change;
  uint32_t code;
  uint32_t internal;
  bool allocates;
};

TEST(DvnCreate, EachRefusalWithItsCodeLeavesNothing) {
  static const std::vector<uint8_t> printer_id = PrinterIdBlock("P1");
  static const std::vector<uint8_t> bad_printer_id = {'x', 1, 'a'};
  static const std::vector<uint8_t> calib = SizedBlock(16);
  static const std::vector<uint8_t> short_calib = {2, 0, 0, 0};
  using Cb = ENGINE_CALLBACKS;
  auto direct = [](DvnRecords* r) { r->halftone.output_type = 1008; };
  std::vector<Refusal> cases = {
      {"no allocate entry", [](DvnRecords*, Cb* c) { c->EngineCalloc = nullptr; }, 20003, 0, false},
      {"no free entry", [](DvnRecords*, Cb* c) { c->EngineFree = nullptr; }, 20003, 0, false},
      {"ink set 21", [](DvnRecords* r, Cb*) { r->halftone.output_type = 21; }, 20008, 0, true},
      {"direct set with intent 7",
       [&](DvnRecords* r, Cb*) {
         direct(r);
         r->halftone.intent_type = 7;
       },
       20005, kDvnErrDirectIntent, true},
      {"direct set with intent 24",
       [&](DvnRecords* r, Cb*) {
         direct(r);
         r->halftone.intent_type = 24;
       },
       20005, kDvnErrDirectIntent, true},
      {"direct set with a printer_id",
       [&](DvnRecords* r, Cb*) {
         direct(r);
         r->option.printer_id = printer_id.data();
       },
       20005, kDvnErrDirectBlocks, true},
      {"direct set with a calib_table",
       [&](DvnRecords* r, Cb*) {
         direct(r);
         r->option.calib_table = calib.data();
       },
       20005, kDvnErrDirectBlocks, true},
      {"mode 1 with three areas",
       [](DvnRecords* r, Cb*) {
         r->mode = kDvnModeHalftone;
         r->areaNum = 3;
       },
       20005, kDvnErrAreaCount, true},
      {"no area", [](DvnRecords* r, Cb*) { r->areaNum = 0; }, 20005, kDvnErrAreaCount, true},
      {"printer_id starting 'x'",
       [](DvnRecords* r, Cb*) { r->option.printer_id = bad_printer_id.data(); }, 20005,
       kDvnErrCopyPrinterId, true},
      {"calib_table declaring 2 bytes",
       [](DvnRecords* r, Cb*) {
         r->option.printer_id = printer_id.data();
         r->option.calib_table = short_calib.data();
       },
       20005, kDvnErrCopyCalibTable, true},
  };
  for (int entry = kFirstServiceEntry; entry <= kLastServiceEntry; ++entry) {
    cases.push_back({"callback entry " + std::to_string(entry),
                     [entry](DvnRecords*, Cb* c) { ClearServiceEntry(c, entry); }, 20002, 0,
                     false});
  }
  for (const Refusal& r : cases) {
    SCOPED_TRACE(r.name);
    CountingHost host;
    DvnRecords records;
    r.change(&records, host.mutable_callbacks());
    SetEngineError(0);
    RUK_DVN_INSTANCE stale{};
    RUK_DVN_INSTANCE* instance = &stale;
    EXPECT_EQ(RUK_DVN_CreateInstanceEx(&instance, &records.image, &records.halftone,
                                       &records.option, host.callbacks(), records.mode,
                                       records.areaNum),
              r.code);
    EXPECT_EQ(instance, nullptr);
    EXPECT_EQ(GetEngineError(), r.internal);
    EXPECT_EQ(host.allocations() > 0, r.allocates);
    ExpectBalanced(host);
  }
}

TEST(DvnCreate, NullArgumentsAllocateNothing) {
  CountingHost host;
  DvnRecords r;
  RUK_DVN_INSTANCE* in = nullptr;
  const ENGINE_CALLBACKS* c = host.callbacks();
  EXPECT_EQ(RUK_DVN_CreateInstanceEx(nullptr, &r.image, &r.halftone, &r.option, c, 2, 1), 20001u);
  EXPECT_EQ(RUK_DVN_CreateInstanceEx(&in, nullptr, &r.halftone, &r.option, c, 2, 1), 20001u);
  EXPECT_EQ(RUK_DVN_CreateInstanceEx(&in, &r.image, nullptr, &r.option, c, 2, 1), 20001u);
  EXPECT_EQ(RUK_DVN_CreateInstanceEx(&in, &r.image, &r.halftone, &r.option, nullptr, 2, 1),
            20001u);
  EXPECT_EQ(host.allocations(), 0);
  RUK_DVN_DeleteInstance(nullptr);
}

// A creation with all three option blocks allocates, in order: the pool
// head, the trial ink set, the instance, the three block copies, the three
// per-area records and the area-tables placeholder. Failing any one of
// them gives that step's code and leaves nothing.
TEST(DvnCreate, EachFailedAllocationGivesItsStepsCode) {
  const std::vector<uint8_t> printer_id = PrinterIdBlock("P1");
  const std::vector<uint8_t> calib = SizedBlock(16);
  const std::vector<uint8_t> colour = UserColorBlock(2, 1, 3);
  struct Step {
    uint32_t code;
    uint32_t internal;
  };
  const Step steps[] = {
      {20003, 0},
      {20008, 0},
      {20004, 0},
      {20005, kDvnErrCopyPrinterId},
      {20005, kDvnErrCopyCalibTable},
      {20005, kDvnErrCopyUserColor},
      {20006, 0},
      {20006, 0},
      {20006, 0},
      {20007, 0},
  };
  DvnRecords r;
  r.option.printer_id = printer_id.data();
  r.option.calib_table = calib.data();
  r.option.user_spec_color = colour.data();
  {
    CountingHost host;
    RUK_DVN_INSTANCE* in = nullptr;
    ASSERT_EQ(RUK_DVN_CreateInstanceEx(&in, &r.image, &r.halftone, &r.option, host.callbacks(),
                                       r.mode, r.areaNum),
              0u);
    EXPECT_EQ(host.allocations(), static_cast<int64_t>(std::size(steps)));
    RUK_DVN_DeleteInstance(in);
    ExpectBalanced(host);
  }
  for (size_t n = 1; n <= std::size(steps); ++n) {
    SCOPED_TRACE(n);
    CountingHost host;
    host.FailAllocation(static_cast<int64_t>(n));
    SetEngineError(0);
    RUK_DVN_INSTANCE* in = nullptr;
    EXPECT_EQ(RUK_DVN_CreateInstanceEx(&in, &r.image, &r.halftone, &r.option, host.callbacks(),
                                       r.mode, r.areaNum),
              steps[n - 1].code);
    EXPECT_EQ(in, nullptr);
    EXPECT_EQ(GetEngineError(), steps[n - 1].internal);
    ExpectBalanced(host);
  }
}

}  // namespace
}  // namespace vorn::testing
