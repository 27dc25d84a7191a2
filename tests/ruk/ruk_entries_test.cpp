// The entries after creation: the job start as far as the engine reaches,
// the colour-order queries, every entry's NULL and not-started codes, the
// band entries of a started job that has no band processor, the
// double-gamma checks, and the error state.
#include "halftone/ruk/job/ruk_entries.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "halftone/ruk/job/ruk_error.h"
#include "tests/ruk/engine_host.h"
#include "tests/ruk/ruk_records_fixture.h"

namespace vorn::testing {
namespace {

using namespace vorn::ht;
using Codes = std::vector<int32_t>;

// Tests here never get a successful RUK_StartJob; they set the state bits and fields of in_ by
// hand to reach the checks behind the job start.
class RukEntries : public RukInstanceTest {
 protected:
  // A started job as the job start leaves it, with the job's ink set but no
  // band processor.
  void Started() {
    Create();
    // Needs Create first, because the ink set is built from the instance's own pool.
    in_->inkSet = BuildInkSet(r_.halftone.output_type, r_.halftone.bit_per_color, 0, in_->pool);
    in_->state |= kRukStateStarted;
  }
};

TEST_F(RukEntries, StartJobReachesTheResources) {
  EXPECT_EQ(RUK_StartJob(nullptr), 20201u);
  Create();
  // The created bit is still set, so this shows that the reserved bit alone is enough to refuse
  // the start.
  in_->state |= kRukStateReserved;
  EXPECT_EQ(RUK_StartJob(in_), 20202u);
  in_->state = 0;
  EXPECT_EQ(RUK_StartJob(in_), 20203u);
  in_->state = kRukStateCreated | kRukStateStarted;
  EXPECT_EQ(RUK_StartJob(in_), 20204u);
  // Back to a plain created instance, so that the calls below get past the state checks and fail
  // at a later step.
  in_->state = kRukStateCreated;
  // Without resources the job has no information table: a step code, not
  // recorded.
  SetErrorCode(0);
  EXPECT_EQ(RUK_StartJob(in_), 20205u);
  const char* detail = nullptr;
  EXPECT_EQ(RUK_GetErrorInfo(&detail), 0u);
  ASSERT_NE(detail, nullptr);
  EXPECT_STREQ(detail, "");
  // No memory for the table set.
  host_.FailAllocation(1);
  // The step code is the same 20205 as above; the recorded 9023 is what tells a failed allocation
  // from missing resources.
  EXPECT_EQ(RUK_StartJob(in_), 20205u);
  EXPECT_EQ(RUK_GetErrorInfo(nullptr), 9023u);
  EXPECT_EQ(in_->state, kRukStateCreated) << "created, not started";
  EXPECT_EQ(RUK_StartJob(in_), 20205u) << "and may be started again";
}

TEST_F(RukEntries, DutySlotWithoutItsIntent) {
  // Slot 1 serves the interchange intent, which is -1 by default.
  Create();
  const DutySlot record = DutyRecord(2048);
  // Storing the record succeeds; the missing intent is reported when the job starts. Value 769
  // addresses slot 1, as 768 addresses slot 0 in the next test.
  ASSERT_EQ(RUK_SetValue(in_, 769, record.data()), 0u);
  EXPECT_EQ(RUK_StartJob(in_), 20220u);
}

TEST_F(RukEntries, DutySlotZeroWithoutAnIntent) {
  r_.halftone.intent_type = -1;
  Create();
  // An unchanged slot needs no intent, so the start goes on to the resource step and stops there
  // with 20205. With 1000 instead of 1024 the slot counts as set and the start ends with 20220,
  // which shows that the duty check comes before the resources.
  const DutySlot same = DutyValues(1024);
  ASSERT_EQ(RUK_SetValue(in_, 768, same.data()), 0u);
  EXPECT_EQ(RUK_StartJob(in_), 20205u) << "the slot still equals multi_duty";
  const DutySlot other = DutyValues(1000);
  ASSERT_EQ(RUK_SetValue(in_, 768, other.data()), 0u);
  EXPECT_EQ(RUK_StartJob(in_), 20220u);
}

Codes Rough(int32_t id, const ENGINE_CALLBACKS* callbacks) {
  uint8_t codes[32];
  // The fill makes a byte that is counted but not written show up as 238 in the comparison. A
  // count of zero or less becomes an empty list.
  std::memset(codes, 0xEE, sizeof codes);
  const int32_t n = RUK_GetOutputColorOrderRough(id, codes, callbacks);
  return Codes(codes, codes + (n > 0 ? n : 0));
}

TEST(RukColourOrder, RoughQueryWithoutAnInstance) {
  CountingHost host;
  const ENGINE_CALLBACKS* c = host.callbacks();
  EXPECT_EQ(Rough(1, c), (Codes{1, 2, 3, 0}));
  EXPECT_EQ(Rough(11, c), (Codes{1, 2, 3, 0, 4, 5})) << "bits 1 refused, bits 34 taken";
  EXPECT_EQ(Rough(1008, c), (Codes{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(Rough(55, c), (Codes{1, 2, 3, 12, 4, 5, 7, 13}));
  // The rough query has no instance to own its memory, so whatever it allocates must be gone when
  // it returns.
  EXPECT_EQ(host.live(), 0);
  EXPECT_EQ(Rough(21, c), Codes{});
  uint8_t codes[16];
  EXPECT_EQ(RUK_GetOutputColorOrderRough(1, nullptr, c), 0);
  EXPECT_EQ(RUK_GetOutputColorOrderRough(1, codes, nullptr), 0);
  // The argument picks which of the coming allocations fails: the first is the pool, the second
  // the ink set. The live and bad-free counts afterwards show that a half-built query is undone
  // without a leak or a wrong free.
  host.FailAllocation(1);
  EXPECT_EQ(RUK_GetOutputColorOrderRough(1, codes, c), 0) << "no pool";
  host.FailAllocation(2);
  EXPECT_EQ(RUK_GetOutputColorOrderRough(1, codes, c), 0) << "no ink set";
  EXPECT_EQ(host.live(), 0);
  EXPECT_EQ(host.bad_frees(), 0);
}

// An entry called on an instance: its code for NULL, before the job start,
// and when started without a band processor.
struct EntryCodes {
  std::string name;
  std::function<uint32_t(RUK_INSTANCE*)> call;
  // In the order of the three passes below: NULL instance, created instance, started instance
  // without a band processor.
  uint32_t null_code, not_started, without_processor;
};

TEST_F(RukEntries, CodesOfEveryEntry) {
  // Static storage lets the lambdas in the table use these without a capture.
  static int32_t word = 0;
  static uint32_t sizes[16], size;
  static void* data;
  static int32_t ends[4][16];
  static uint8_t buffer[64];
  static uint8_t* lines[4] = {buffer, buffer, buffer, buffer};
  static const uint8_t* in_lines[4] = {buffer, buffer, buffer, buffer};
  // This request gets as far as the processor check: the started job answers 2304, not the 2303
  // that QueriesOfAStartedJob sees for a refused mode.
  static const RUK_COLOR_REQUEST request{3, 0, 0, 1, 0};
  const std::vector<EntryCodes> entries = {
      {"RUK_EndJob", [](RUK_INSTANCE* i) { return RUK_EndJob(i); }, 20301, 0, 0},
      {"RUK_SetBRSFunc", [](RUK_INSTANCE* i) { return RUK_SetBRSFunc(i, &word); }, 301, 303, 302},
      {"RUK_SetDataShiftFunc", [](RUK_INSTANCE* i) { return RUK_SetDataShiftFunc(i, &word); }, 401,
       403, 402},
      {"RUK_SetABRFunc", [](RUK_INSTANCE* i) { return RUK_SetABRFunc(i, 1); }, 1601, 1603, 0},
      {"RUK_ResetSwitchingPos", [](RUK_INSTANCE* i) { return RUK_ResetSwitchingPos(i, nullptr); },
       501, 502, 502},
      {"RUK_StartPage", [](RUK_INSTANCE* i) { return RUK_StartPage(i, nullptr); }, 601, 603, 602},
      {"RUK_Halftone",
       [](RUK_INSTANCE* i) {
         return RUK_Halftone(i, lines, nullptr, in_lines, in_lines, 8, 0, 2, 0);
       },
       701, 702, 702},
      {"RUK_ConvertColor",
       [](RUK_INSTANCE* i) {
         int32_t first = 0, count = 0;
         return RUK_ConvertColor(i, lines, &first, &count, in_lines, in_lines, 8, 0, 2, 0);
       },
       801, 802, 802},
      {"RUK_EndPage", [](RUK_INSTANCE* i) { return RUK_EndPage(i); }, 901, 0, 0},
      {"RUK_GetOutputBufferSize", [](RUK_INSTANCE* i) { return RUK_GetOutputBufferSize(i, sizes); },
       1001, 1004, 1003},
      {"RUK_GetInkBufferSize", [](RUK_INSTANCE* i) { return RUK_GetInkBufferSize(i, &size); }, 1101,
       1103, 1102},
      {"RUK_GetDotCount", [](RUK_INSTANCE* i) { return RUK_GetDotCount(i, buffer, 1); }, 1205, 1205,
       1205},
      {"RUK_GetDotCount64", [](RUK_INSTANCE* i) { return RUK_GetDotCount64(i, buffer); }, 1303,
       1303, 1303},
      {"RUK_GetSlut", [](RUK_INSTANCE* i) { return RUK_GetSlut(i, &data, &size); }, 1401, 1403,
       1402},
      {"RUK_GetDoubleGamma",
       [](RUK_INSTANCE* i) {
         // The first two words of row 0 take the general ends; rows 2 and 3 take the per-ink ends,
         // up to 16 each.
         return RUK_GetDoubleGamma(i, &ends[0][0], &ends[0][1], ends[2], ends[3]);
       },
       1501, 1508, 1504},
      {"RUK_GetColorConvertData",
       [](RUK_INSTANCE* i) { return RUK_GetColorConvertData(i, buffer, buffer, &request); }, 2301,
       2301, 2304},
  };
  // The passes share one instance whose state only moves forward, so their order matters. Within a
  // pass RUK_EndJob runs first, and the entries after it still expect the codes of a started job
  // in the last pass.
  for (const EntryCodes& e : entries) EXPECT_EQ(e.call(nullptr), e.null_code) << e.name;
  Create();
  for (const EntryCodes& e : entries) EXPECT_EQ(e.call(in_), e.not_started) << e.name;
  // Without an ink set RUK_GetOutputBufferSize would stop at 1002 and RUK_GetDoubleGamma at 1503,
  // ahead of the codes in the last column.
  in_->inkSet = BuildInkSet(1, 2, 0, in_->pool);
  in_->state |= kRukStateStarted;
  // A general end of -1 means not set, which gives RUK_GetDoubleGamma its 1504.
  in_->gammaEnds[0] = in_->gammaEnds[1] = -1;
  for (const EntryCodes& e : entries) EXPECT_EQ(e.call(in_), e.without_processor) << e.name;
}

TEST_F(RukEntries, QueriesOfAStartedJob) {
  uint8_t codes[32] = {};
  Create();
  EXPECT_EQ(RUK_GetOutputColorOrder(in_, codes), 0) << "not started";
  // The started bit alone is not enough: the colour order also needs the ink set, and the buffer
  // size has its own code for that.
  in_->state |= kRukStateStarted;
  EXPECT_EQ(RUK_GetOutputColorOrder(in_, codes), 0) << "no ink set";
  uint32_t sizes[16];
  EXPECT_EQ(RUK_GetOutputBufferSize(in_, sizes), 1002u) << "no output inks";
  in_->inkSet = BuildInkSet(3, 1, 12, in_->pool);
  EXPECT_EQ(RUK_GetOutputColorOrder(in_, codes), 6);
  EXPECT_EQ(Codes(codes, codes + 6), (Codes{1, 2, 3, 12, 4, 5}));
  EXPECT_EQ(RUK_GetOutputColorOrder(in_, nullptr), 0);
  EXPECT_EQ(RUK_GetOutputColorOrder(nullptr, codes), 0);
  EXPECT_EQ(RUK_GetOutputBufferSize(in_, nullptr), 1001u);
  EXPECT_EQ(RUK_GetInkBufferSize(in_, nullptr), 1101u);

  uint8_t image[8] = {1, 2, 3};
  RUK_TABLE_IMAGE table{image, 8};
  in_->tableImage = &table;
  void* data = nullptr;
  uint32_t size = 0;
  EXPECT_EQ(RUK_GetSlut(in_, &data, nullptr), 1402u);
  EXPECT_EQ(RUK_GetSlut(in_, nullptr, &size), 1402u);
  ASSERT_EQ(RUK_GetSlut(in_, &data, &size), 0u);
  // The caller gets the image's own address, not a copy.
  EXPECT_EQ(data, image);
  EXPECT_EQ(size, 8u);
  // The table is a local of this test, so the instance must not keep pointing to it during
  // teardown.
  in_->tableImage = nullptr;

  uint8_t a[4], b[4];
  RUK_COLOR_REQUEST request{5, 0, 0, 0, 0};
  EXPECT_EQ(RUK_GetColorConvertData(in_, a, b, &request), 2303u);
  EXPECT_EQ(RUK_GetColorConvertData(in_, a, b, nullptr), 2302u);
  // Mode 4 passes the check that refused 5. The NULL buffer is then reported as 2302, and with
  // both buffers given the call stops at the absent processor with 2304.
  request.mode = 4;
  EXPECT_EQ(RUK_GetColorConvertData(in_, nullptr, b, &request), 2302u);
  EXPECT_EQ(RUK_GetColorConvertData(in_, a, b, &request), 2304u);
}

TEST_F(RukEntries, DoubleGammaEndsOfTheJob) {
  Started();  // four inks
  struct Case {
    const char* name;
    int32_t general[2];
    int32_t inks[4][2];
    uint32_t code;
  };
  // Each failing row breaks one rule and keeps the others, so each code is tied to its own check.
  // In the last row the inks agree with each other on 10 but not with the general 12.
  const Case cases[] = {
      {"one pair", {10, 240}, {{10, 240}, {10, 240}, {10, 240}, {10, 240}}, 0},
      {"no general end", {-1, 240}, {{10, 240}, {10, 240}, {10, 240}, {10, 240}}, 1504},
      {"no ink end", {10, 240}, {{10, 240}, {10, 240}, {10, -1}, {10, 240}}, 1505},
      {"inks differ", {10, 240}, {{10, 240}, {10, 240}, {10, 240}, {11, 240}}, 1506},
      {"general pair differs", {12, 240}, {{10, 240}, {10, 240}, {10, 240}, {10, 240}}, 1507},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::memcpy(in_->gammaEnds, c.general, sizeof c.general);
    std::memcpy(in_->inkGammaEnds, c.inks, sizeof c.inks);
    int32_t end0 = 0, end255 = 0, ink0[16] = {}, ink255[16] = {};
    EXPECT_EQ(RUK_GetDoubleGamma(in_, &end0, &end255, ink0, ink255), c.code);
    // Every output is written before the checks.
    EXPECT_EQ(end0, c.general[0]);
    EXPECT_EQ(end255, c.general[1]);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(ink0[i], c.inks[i][0]);
      EXPECT_EQ(ink255[i], c.inks[i][1]);
    }
    // The job has four inks, so the fifth entry must keep its initial zero.
    EXPECT_EQ(ink0[4], 0);
  }
  int32_t v[16];
  EXPECT_EQ(RUK_GetDoubleGamma(in_, v, v, nullptr, v), 1502u);
  // Removed last, since the cases above need the four inks. All outputs are given here, so the
  // missing ink set is what gets reported.
  in_->inkSet = nullptr;
  EXPECT_EQ(RUK_GetDoubleGamma(in_, v, v, v, v), 1503u);
}

TEST(RukErrorState, FirstCodeIsKeptUntilCleared) {
  SetErrorCode(0);
  EXPECT_EQ(RUK_GetErrorInfo(nullptr), 0u);
  // 4151 is first and 9012 comes too late to replace it; the 0 then clears the state. 6751 is the
  // first code after that, so it survives 4452 and is the one read back.
  SetErrorCode(4151);
  SetErrorCode(9012);
  SetErrorCode(0);
  SetErrorCode(6751);
  SetErrorCode(4452);
  const char* detail = nullptr;
  EXPECT_EQ(GetErrorCode(&detail), 6751u);
  EXPECT_STREQ(detail, "");
  SetErrorCode(0);
  EXPECT_EQ(GetErrorCode(nullptr), 0u);
}

}  // namespace
}  // namespace vorn::testing
