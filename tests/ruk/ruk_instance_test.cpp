// Creation and deletion of an engine instance: the exact code of each
// refusal with what it records, the records and blocks the instance keeps,
// the job set-up it starts from, and a counting allocator balanced after
// every failed creation and every deletion.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "halftone/ruk/job/ruk_entries.h"
#include "halftone/ruk/job/ruk_error.h"
#include "tests/ruk/engine_host.h"
#include "tests/ruk/ruk_records_fixture.h"

namespace vorn::testing {
namespace {

using namespace vorn::ht;

// The error state is read without naming an instance, so a code left by an earlier call would
// still show here; tests that check it call SetErrorCode(0) first.
uint32_t RecordedCode() { return GetErrorCode(nullptr); }

TEST(RukDefaults, DefaultOptionRecord) {
  EXPECT_EQ(RUK_GetDefaultValue(nullptr), 101u);
  RUK_OPTION o;
  // A pattern other than zero goes in first, so a field the call leaves unwritten reads as
  // 0x77777777 and cannot pass for a default of 0.
  std::memset(&o, 0x77, sizeof o);
  ASSERT_EQ(RUK_GetDefaultValue(&o), 0u);
  EXPECT_EQ(o.color_adj.gamma, -1);
  // The OR of several integers is 0 only when each of them is 0, so one check covers the whole
  // group; a failure does not tell which field was set.
  EXPECT_EQ(o.color_adj.brightness | o.color_adj.contrast | o.color_adj.saturation |
                o.color_adj.r_strength | o.color_adj.g_strength | o.color_adj.b_strength,
            0);
  // The one non-zero default of this group is checked by itself and stays out of the OR below.
  EXPECT_EQ(o.abwp_adj.mono_gamma, 220);
  EXPECT_EQ(o.abwp_adj.circle_x | o.abwp_adj.circle_y | o.abwp_adj.mono_brightness |
                o.abwp_adj.mono_contrast | o.abwp_adj.shadow_tonality |
                o.abwp_adj.highlight_tonality | o.abwp_adj.max_od | o.abwp_adj.highlight_point,
            0);
  for (int32_t d : o.multi_duty) EXPECT_EQ(d, 1024);
  EXPECT_EQ(o.printer_id, nullptr);
  EXPECT_EQ(o.calib_table, nullptr);
  EXPECT_EQ(o.user_spec_color, nullptr);
  EXPECT_EQ(o.clear_flag, 0);
  // For these two fields the default is -1 and not 0. A creation without an option record carries
  // this -1 on into setup.intchgIntentType.
  EXPECT_EQ(o.intchg_intent_type, -1);
  EXPECT_EQ(o.intchg_clear_flag, -1);
}

// One refused creation: what is changed from the default records, the
// code and what the error state holds afterwards (0: nothing).
struct Refusal {
  std::string name;
  // It is a std::function and not a plain function pointer because the callback cases added in the
  // loop capture their entry number.
  std::function<void(RukRecords*, ENGINE_CALLBACKS*, CountingHost*)> change;
  // The value returned by the creation call, which is separate from the recorded code: 20005 and
  // 20004 come back with nothing recorded.
  uint32_t code;
  uint32_t recorded;
};

TEST(RukCreate, EachRefusalWithItsCodeLeavesNothing) {
  // The blocks are static so that the lambdas can use them without a capture, and so that the
  // pointers put into the option record stay valid while the creation call reads them.
  static const std::vector<uint8_t> printer_id = PrinterIdBlock("P1");
  // Laid out like PrinterIdBlock("a"), with length 1 and one byte of text; only the leading byte
  // differs from the accepted ' '.
  static const std::vector<uint8_t> bad_printer_id = {'x', 1, 'a'};
  static const std::vector<uint8_t> calib = SizedBlock(16);
  using Cb = ENGINE_CALLBACKS;
  // The refused allocations follow the order in which creation asks for memory: 1 is the pool
  // head, 2 the trial ink set, 3 the instance, 4 and later the copied blocks. A change to that
  // order shifts these numbers.
  std::vector<Refusal> cases = {
      {"no allocate entry", [](RukRecords*, Cb* c, CountingHost*) { c->EngineCalloc = nullptr; },
       20003, kRukErrPool},
      {"no free entry", [](RukRecords*, Cb* c, CountingHost*) { c->EngineFree = nullptr; }, 20003,
       kRukErrPool},
      {"pool head refused", [](RukRecords*, Cb*, CountingHost* h) { h->FailAllocation(1); }, 20003,
       kRukErrPool},
      {"ink set 21", [](RukRecords* r, Cb*, CountingHost*) { r->halftone.output_type = 21; }, 20006,
       kRukErrInkSet},
      {"ink set 1 with split bits",
       [](RukRecords* r, Cb*, CountingHost*) { r->halftone.bit_per_color = 34; }, 20006,
       kRukErrInkSet},
      {"trial ink set refused", [](RukRecords*, Cb*, CountingHost* h) { h->FailAllocation(2); },
       20006, kRukErrInkSet},
      {"instance refused", [](RukRecords*, Cb*, CountingHost* h) { h->FailAllocation(3); }, 20004,
       0},
      {"direct set with intent 7",
       [](RukRecords* r, Cb*, CountingHost*) {
         r->halftone.output_type = 1008;
         r->halftone.intent_type = 7;
       },
       20005, 0},
      {"direct set with clear_flag",
       [](RukRecords* r, Cb*, CountingHost*) {
         r->halftone.output_type = 1008;
         r->option.clear_flag = 1;
       },
       20005, 0},
      {"direct set with a printer_id",
       [](RukRecords* r, Cb*, CountingHost*) {
         r->halftone.output_type = 1008;
         r->option.printer_id = printer_id.data();
       },
       20005, 0},
      {"direct set with a calib_table",
       [](RukRecords* r, Cb*, CountingHost*) {
         r->halftone.output_type = 1016;
         r->option.calib_table = calib.data();
       },
       20005, 0},
      {"intent 7 with interchange intent 3",
       [](RukRecords* r, Cb*, CountingHost*) {
         // Intents 7 and 24 form one class and 0, 2 and 3 another. A pair across the classes is
         // refused in either direction, while 7 with 24 and 3 with 2 are accepted in
         // IntentClassAndDefaultOption.
         r->halftone.intent_type = 7;
         r->option.intchg_intent_type = 3;
       },
       20005, 0},
      {"intent 3 with interchange intent 24",
       [](RukRecords* r, Cb*, CountingHost*) {
         r->halftone.intent_type = 3;
         r->option.intchg_intent_type = 24;
       },
       20005, 0},
      {"printer_id starting 'x'",
       [](RukRecords* r, Cb*, CountingHost*) { r->option.printer_id = bad_printer_id.data(); },
       20005, 0},
      {"block copy refused",
       [](RukRecords* r, Cb*, CountingHost* h) {
         // With both blocks present the fifth allocation is the second copy. The first copy exists
         // by then, so the check for no live blocks also covers giving it back.
         r->option.printer_id = printer_id.data();
         r->option.calib_table = calib.data();
         h->FailAllocation(5);  // head, ink set, instance, printer_id, calib_table
       },
       20005, 0},
  };
  // A missing service entry returns 20002, whereas a missing allocate or free entry returns 20003,
  // so each service entry is cleared in a case of its own.
  for (int entry = kFirstServiceEntry; entry <= kLastServiceEntry; ++entry) {
    cases.push_back({"callback entry " + std::to_string(entry),
                     [entry](RukRecords*, Cb* c, CountingHost*) { ClearServiceEntry(c, entry); },
                     20002, kRukErrCallbacks});
  }
  for (const Refusal& r : cases) {
    SCOPED_TRACE(r.name);
    // Host and records are new for each case, so neither a changed field nor a pending allocation
    // failure carries over to the next one.
    CountingHost host;
    RukRecords records;
    r.change(&records, host.mutable_callbacks(), &host);
    SetErrorCode(0);
    // The output pointer starts out non-null, so finding it null afterwards proves that a refused
    // creation wrote to it.
    RUK_INSTANCE stale{};
    RUK_INSTANCE* instance = &stale;
    EXPECT_EQ(RUK_CreateInstanceEx(&instance, &records.image, &records.halftone, &records.option,
                                   host.callbacks(), records.mode),
              r.code);
    EXPECT_EQ(instance, nullptr);
    EXPECT_EQ(RecordedCode(), r.recorded);
    EXPECT_EQ(host.live(), 0);
    EXPECT_EQ(host.bad_frees(), 0);
  }
}

// Each call has a single null argument, so the code can come only from that one. The option is not
// among them because a null option is allowed and means the defaults.
TEST(RukCreate, NullArguments) {
  CountingHost host;
  RukRecords r;
  RUK_INSTANCE* instance = nullptr;
  const ENGINE_CALLBACKS* c = host.callbacks();
  EXPECT_EQ(RUK_CreateInstanceEx(nullptr, &r.image, &r.halftone, &r.option, c, 1), 20001u);
  EXPECT_EQ(RUK_CreateInstanceEx(&instance, nullptr, &r.halftone, &r.option, c, 1), 20001u);
  EXPECT_EQ(RUK_CreateInstanceEx(&instance, &r.image, nullptr, &r.option, c, 1), 20001u);
  EXPECT_EQ(RUK_CreateInstanceEx(&instance, &r.image, &r.halftone, &r.option, nullptr, 1), 20001u);
  // The arguments are checked before the allocate callback is first used.
  EXPECT_EQ(host.allocations(), 0);
}

TEST(RukCreate, InstanceKeepsCopiesOfItsRecordsAndBlocks) {
  CountingHost host;
  RukRecords r;
  // The '0' form has three bytes ahead of its text, where the ' ' form has two, so this block is 6
  // bytes long.
  const std::vector<uint8_t> printer_id = {'0', 3, 0, 'a', 'b', 'c'};
  const std::vector<uint8_t> calib = SizedBlock(40);
  // 260 entries need the high count byte: b[2] is 4 and b[3] is 1, giving 260 x 3 + 4 = 784. A
  // length taken from the low byte alone would be 4 x 3 + 4 = 16, and the comparison over
  // spot.size() would show it.
  const std::vector<uint8_t> spot = UserSpecColorBlock(3, 260);  // 784 bytes
  r.option.printer_id = printer_id.data();
  r.option.calib_table = calib.data();
  r.option.user_spec_color = spot.data();
  // One value differs from the default 1024, so the duty slots below can match only if they were
  // filled from this option record.
  r.option.multi_duty[2] = 900;
  // The two intents differ but belong to the same class, so creation accepts them and a mix-up of
  // the two set-up fields would be noticed.
  r.option.intchg_intent_type = 2;
  r.halftone.intent_type = 3;
  RUK_INSTANCE* in = nullptr;
  ASSERT_EQ(RUK_CreateInstanceEx(&in, &r.image, &r.halftone, &r.option, host.callbacks(),
                                 kRukModeSetupImage),
            0u);
  ASSERT_NE(in, nullptr);
  EXPECT_NE(in->pool, nullptr);
  EXPECT_EQ(in->pool->head.next->data, in) << "the instance is the pool's first block";
  EXPECT_EQ(in->state, kRukStateCreated);
  EXPECT_EQ(in->mode, kRukModeSetupImage);
  EXPECT_EQ(in->intentClass, 0);
  EXPECT_EQ(std::memcmp(&in->image, &r.image, sizeof r.image), 0);
  EXPECT_EQ(std::memcmp(&in->halftone, &r.halftone, sizeof r.halftone), 0);
  EXPECT_EQ(in->callbacks.EngineCalloc, host.callbacks()->EngineCalloc);
  // The ink set built during creation is only a trial; the new instance holds none.
  EXPECT_EQ(in->inkSet, nullptr);
  EXPECT_EQ(in->bandProcessor, nullptr);
  // The three blocks are pool copies of their own lengths.
  ASSERT_NE(in->option.printer_id, nullptr);
  // The pointers must differ because the instance keeps its own copy and not the caller's block.
  EXPECT_NE(in->option.printer_id, printer_id.data());
  EXPECT_EQ(std::memcmp(in->option.printer_id, printer_id.data(), 6), 0);
  EXPECT_EQ(std::memcmp(in->option.calib_table, calib.data(), 40), 0);
  EXPECT_EQ(std::memcmp(in->option.user_spec_color, spot.data(), spot.size()), 0);
  EXPECT_EQ(in->option.multi_duty[2], 900);
  // The job set-up starts from the option and the defaults.
  const RUK_JOB_SETUP& s = in->setup;
  // The loop variable is a reference to an array, so sizeof covers the whole slot and not just a
  // pointer.
  for (const auto& slot : s.dutySlot) {
    EXPECT_EQ(std::memcmp(slot, r.option.multi_duty, sizeof slot), 0);
  }
  // In this record -1 stands for a value not yet set, while flags is 0 until RUK_SetValue has
  // accepted amounts or a reduction.
  EXPECT_EQ(s.extraInk.output, -1);
  EXPECT_EQ(s.extraInk.flags, 0);
  EXPECT_EQ(s.extraInk.extraInkIndex, -1);
  EXPECT_EQ(s.extraInk.reduction_rate[15], -1);
  EXPECT_EQ(s.extraInk.reduction_w_min[0], -1);
  EXPECT_EQ(s.extraInk.w_max, -1);
  EXPECT_EQ(s.extraInk.w_min, -1);
  EXPECT_EQ(s.extraInk.maxExtra, 0);
  EXPECT_EQ(s.extraInk.minExtra, 0);
  EXPECT_EQ(s.extraInk.rate, -1);
  EXPECT_EQ(s.extraInk.target_color[3], -1);
  EXPECT_EQ(s.extraInk.range_color[0], -1);
  EXPECT_EQ(s.extraInk.rangeMax, -1);
  EXPECT_EQ(s.extraInk.colorReductionTable, nullptr);
  EXPECT_EQ(s.extraInk.whiteReductionTable, nullptr);
  for (const auto& levels : s.thresholdLevel) {
    for (int32_t v : levels) EXPECT_EQ(v, 0);
  }
  EXPECT_EQ(s.blankMode, 0);
  EXPECT_EQ(s.dutyData[0].data, nullptr);
  EXPECT_EQ(s.dutyData[1].byteCount, 0u);
  EXPECT_EQ(s.pairCombine, -1);
  EXPECT_EQ(s.edgeFixMode, 0);
  EXPECT_EQ(s.intentType, 3);
  EXPECT_EQ(s.intchgIntentType, 2);
  // Pool head, instance and the three blocks: the trial ink set was given back.
  EXPECT_EQ(host.live(), 5);
  RUK_DeleteInstance(in);
  EXPECT_EQ(host.live(), 0);
  EXPECT_EQ(host.bad_frees(), 0);
  // Deleting a null instance is allowed; the fixture's TearDown relies on it when creation has
  // failed.
  RUK_DeleteInstance(nullptr);
}

TEST(RukCreate, IntentClassAndDefaultOption) {
  // intentClass is -1 for intents 7 and 24 and 0 for 0 and 3. An interchange intent of -1 goes
  // with either class.
  const struct {
    int32_t intent, interchange, intent_class;
  } cases[] = {{7, 24, -1}, {24, -1, -1}, {7, 7, -1}, {0, -1, 0}, {3, 2, 0}};
  for (const auto& c : cases) {
    CountingHost host;
    RukRecords r;
    r.halftone.intent_type = c.intent;
    r.option.intchg_intent_type = c.interchange;
    RUK_INSTANCE* in = nullptr;
    ASSERT_EQ(RUK_CreateInstanceEx(&in, &r.image, &r.halftone, &r.option, host.callbacks(), 1), 0u)
        << c.intent << " " << c.interchange;
    EXPECT_EQ(in->intentClass, c.intent_class);
    RUK_DeleteInstance(in);
    EXPECT_EQ(host.live(), 0);
  }
  // No option record: the defaults.
  CountingHost host;
  RukRecords r;
  RUK_INSTANCE* in = nullptr;
  ASSERT_EQ(RUK_CreateInstanceEx(&in, &r.image, &r.halftone, nullptr, host.callbacks(), 1), 0u);
  // The RukRecords constructor filled r.option with the defaults and it was not passed to this
  // creation, so it serves as the expected record.
  EXPECT_EQ(std::memcmp(&in->option, &r.option, sizeof r.option), 0);
  EXPECT_EQ(in->setup.intchgIntentType, -1);
  RUK_DeleteInstance(in);
  EXPECT_EQ(host.live(), 0);
}

}  // namespace
}  // namespace vorn::testing
