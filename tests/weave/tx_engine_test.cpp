// The engine entry and the simple-transform mode's job states, value kinds
// and layered ink codes.
#include <gtest/gtest.h>

#include <functional>

#include "tests/weave/engine_service.h"
#include "weave/engine/simple_mode.h"
#include "weave/engine/weave_mode.h"

namespace vorn::testing {
namespace {

using namespace vorn::tx;

// The cast is unchecked, so the engine must have been started in simple mode. Where a test runs a
// weave-mode engine, it stays with the public entries.
TX_SIMPLE_ENGINE* SimpleOf(TX_ENGINE* e) { return reinterpret_cast<TX_SIMPLE_ENGINE*>(e); }

// Tests leave their job in engine, and TearDown aborts it and checks that the memory and the
// fetched resources went back. A test that ends a job itself must set engine to null afterwards,
// or the same job would be freed twice; aborting null does nothing.
class SimpleJob : public ::testing::Test {
 protected:
  void TearDown() override {
    TX_AbortJob(engine);
    EXPECT_EQ(service.live, 0);
    EXPECT_EQ(service.fetched, 0);
  }
  // A job with its bit length set, ready for a page.
  void Start() {
    // A failed ASSERT returns from Start but not from the calling test, which then runs on with
    // whatever engine holds.
    ASSERT_EQ(job.Start(&engine, &service.table), 0);
    int32_t bits = 2;
    ASSERT_EQ(TX_SetValue(engine, TX_KIND_BITLEN, &bits), 0);
  }
  uint8_t state() const { return SimpleOf(engine)->state; }

  EngineService service;
  JobRecords job;
  TX_ENGINE* engine = nullptr;
  uint8_t inks[4] = {1, 2, 3, 4};
};

// All these refusals come before the first allocation and leave the caller's engine pointer alone,
// which the two checks at the end confirm.
TEST_F(SimpleJob, StartJobRefusals) {
  TX_ENGINE* e = nullptr;
  EXPECT_EQ(TX_StartJob(nullptr, &job.identifier, &job.printdata, &job.option, &job.value, &service.table), 1001);
  EXPECT_EQ(TX_StartJob(&e, nullptr, &job.printdata, &job.option, &job.value, &service.table), 1001);
  EXPECT_EQ(TX_StartJob(&e, &job.identifier, nullptr, &job.option, &job.value, &service.table), 1001);
  EXPECT_EQ(TX_StartJob(&e, &job.identifier, &job.printdata, nullptr, &job.value, &service.table), 1001);
  EXPECT_EQ(TX_StartJob(&e, &job.identifier, &job.printdata, &job.option, nullptr, &service.table), 1001);
  EXPECT_EQ(TX_StartJob(&e, &job.identifier, &job.printdata, &job.option, &job.value, nullptr), 1001);
  JobRecords v16;
  v16.identifier.version_minor = 6;
  EXPECT_EQ(v16.Start(&e, &service.table), 1029);
  // The major version counts on its own: with major 0, even a minor of 0xFFFF does not pass as new
  // enough.
  JobRecords v0ffff;
  v0ffff.identifier.version_major = 0;
  v0ffff.identifier.version_minor = 0xFFFF;
  EXPECT_EQ(v0ffff.Start(&e, &service.table), 1029);
  JobRecords bit4;
  // 0xC is 8 + 4, and the bit of value 4 is enough to have the job refused with the same code as a
  // null argument.
  bit4.option.instruction = 0xC;
  EXPECT_EQ(bit4.Start(&e, &service.table), 1001);
  EXPECT_EQ(e, nullptr);
  EXPECT_EQ(service.allocations, 0);
}

TEST_F(SimpleJob, SimpleModeEngineAndItsUnitNumber) {
  // With version 1.3 the unit number comes from the low byte of the first field, 0x1234 & 0xFF =
  // 0x34, and the 99 is ignored. From the same records with version 1.4, further down, the 99 is
  // taken as it stands.
  job.identifier = {0x1234, 0, 1, 3, 99};
  ASSERT_EQ(job.Start(&engine, &service.table), 0);
  EXPECT_EQ(engine->mode, kTxModeSimple);
  EXPECT_EQ(SimpleOf(engine)->identifier.unit_no, 0x34u);
  EXPECT_EQ(job.value.offarea_top, 0);
  EXPECT_EQ(job.value.offarea_bottom, 0);
  EXPECT_EQ(state(), TX_SIMPLE_JOB);
  EXPECT_EQ(SimpleOf(engine)->headerForm, 1);
  // The engine's copy of the services keeps the resource context and clears
  // the reserved fields.
  EXPECT_EQ(SimpleOf(engine)->service.resource_context, &service);
  EXPECT_EQ(SimpleOf(engine)->service.reserved19, nullptr);
  TX_AbortJob(engine);
  // The abort gets the pointer by value and cannot clear it, so it is reset here before the next
  // start.
  engine = nullptr;

  job.identifier = {0x1234, 0, 1, 4, 99};
  ASSERT_EQ(job.Start(&engine, &service.table), 0);
  EXPECT_EQ(SimpleOf(engine)->identifier.unit_no, 99u);
}

TEST_F(SimpleJob, WeaveModeChecksItsJobRecords) {
  TX_ENGINE* e = nullptr;
  // Instruction 0 selects the weave mode. The null service has to go to the mode's own entry to
  // produce 1007, because TX_StartJob refuses it earlier with 1001.
  job.option.instruction = 0;
  EXPECT_EQ(TX_WeaveStartJob(&e, &job.identifier, &job.printdata, &job.option, &job.value, nullptr), 1007);
  TX_SERVICE no_move = service.table;
  no_move.move = nullptr;
  EXPECT_EQ(job.Start(&e, &no_move), 1009);
  JobRecords inks33 = job;
  // Copying JobRecords copies the pointer too, so p_shift would still point at the shift array
  // inside job. It is moved to the copy's own array; without that, the 17 written to shift17 below
  // would not be seen by the engine.
  inks33.option.p_shift = inks33.shift;
  inks33.printdata.ink_num = 33;
  EXPECT_EQ(inks33.Start(&e, &service.table), 1011);
  JobRecords source5 = job;
  source5.option.p_shift = source5.shift;
  source5.identifier.paper_source = 5;
  EXPECT_EQ(source5.Start(&e, &service.table), 1011);
  JobRecords shift17 = job;
  shift17.option.p_shift = shift17.shift;
  shift17.shift[3] = 17;
  EXPECT_EQ(shift17.Start(&e, &service.table), 1012);
  // Without resource 256 the parser's code comes back and nothing stays.
  EXPECT_EQ(job.Start(&e, &service.table), 2007);
  EXPECT_EQ(e, nullptr);
  EXPECT_EQ(service.live, 0);
}

TEST_F(SimpleJob, EntriesRefuseANullEngineOrValue) {
  TX_RASTERDATA data{};
  int32_t v = 0;
  EXPECT_EQ(TX_StartPage(nullptr, 0, inks), 1002);
  EXPECT_EQ(TX_EndPage(nullptr), 1003);
  EXPECT_EQ(TX_DrawData(nullptr, &data), 1004);
  EXPECT_EQ(TX_GetValue(nullptr, 512, &v), 1005);
  EXPECT_EQ(TX_SetValue(nullptr, 2, &v), 1006);
  // Job end and abort return no code and must accept null. TearDown relies on this in tests that
  // start no job.
  TX_EndJob(nullptr);
  TX_AbortJob(nullptr);
  Start();
  // A null value on a live engine gives the same code as a null engine, so a caller cannot tell
  // the two apart by the code.
  EXPECT_EQ(TX_GetValue(engine, 512, nullptr), 1005);
  EXPECT_EQ(TX_SetValue(engine, 2, nullptr), 1006);
}

TEST_F(SimpleJob, JobRecordsOutOfRange) {
  struct Case {
    const char* name;
    std::function<void(JobRecords&)> change;
    int32_t code;
  };
  const std::vector<Case> cases = {
      {"no shifts", [](JobRecords& j) { j.option.p_shift = nullptr; }, 7202},
      {"h_size 0", [](JobRecords& j) { j.printdata.h_size = 0; }, 7203},
      {"length 0", [](JobRecords& j) { j.printdata.length = 0; }, 7203},
      {"length negative as i32", [](JobRecords& j) { j.printdata.length = 0x80000000u; }, 7203},
      {"no inks", [](JobRecords& j) { j.printdata.ink_num = 0; }, 7203},
      {"33 inks", [](JobRecords& j) { j.printdata.ink_num = 33; }, 7203},
      {"a correction", [](JobRecords& j) { j.option.correction = 1; }, 7203},
      {"a shift", [](JobRecords& j) { j.shift[2] = 1; }, 7203},
      {"paper source 1", [](JobRecords& j) { j.identifier.paper_source = 1; }, 7203},
      {"paper source 5 with tables", [](JobRecords& j) {
         j.identifier.paper_source = 5;
         j.option.instruction = 0x18;
       }, 7203},
      {"paper source 4 with tables", [](JobRecords& j) {
         j.identifier.paper_source = 4;
         j.option.instruction = 0x18;
       }, 0},
  };
  // Weave tables for paper source 4.
  fixtures::WeaveDescription source4 = fixtures::WeaveSchemeTwoPass({1}, 1);
  // 0x10 is 1 << 4, the bit for paper source 4. It lets the last case start, while source 5 stays
  // refused even with the tables present.
  source4.units[0].source_mask = 0x10;
  service.resources[256] = source4.Plain();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh records for every case keep a change from leaking into the next one, so a code can be
    // traced to a single cause.
    JobRecords j;
    c.change(j);
    TX_ENGINE* e = nullptr;
    EXPECT_EQ(j.Start(&e, &service.table), c.code);
    // When the start was refused, e is still null and the abort does nothing; in the accepted case
    // it frees the job, so the live count must be zero either way.
    TX_AbortJob(e);
    EXPECT_EQ(service.live, 0);
  }
}

TEST_F(SimpleJob, FailedJobStartsLeaveNothing) {
  service.resources.erase(768);
  EXPECT_EQ(job.Start(&engine, &service.table), 7304);
  service.resources[768] = fixtures::SimpleResource().Bytes();
  // Every allocation of a job start failing in turn: engine, resource
  // holder, record, table arrays, command writer and its settings, colours,
  // row extents, row masks.
  const std::vector<int32_t> codes = {7201, 7301, 7301, 7301, 7301, 4009, 4009, 7204, 7205, 7205, 7206};
  for (size_t n = 0; n < codes.size(); ++n) {
    SCOPED_TRACE(n + 1);
    service.fail_at = static_cast<int>(n + 1);
    EXPECT_EQ(job.Start(&engine, &service.table), codes[n]);
    EXPECT_EQ(engine, nullptr);
    EXPECT_EQ(service.live, 0);
    EXPECT_EQ(service.fetched, 0);
  }
  service.fail_at = 0;
}

TEST_F(SimpleJob, StateMachine) {
  Start();
  TX_RASTERDATA data{};
  const uint8_t line[200] = {};
  const uint8_t* lines[1] = {line};
  data.p_buffers = lines;
  data.v_size = 1;
  // 1 -> 2 -> 1
  EXPECT_EQ(TX_StartPage(engine, 0, inks), 0);
  EXPECT_EQ(state(), TX_SIMPLE_PAGE);
  EXPECT_EQ(TX_DrawData(engine, &data), 0);
  EXPECT_EQ(TX_EndPage(engine), 0);
  EXPECT_EQ(state(), TX_SIMPLE_JOB);
  // A band outside a page: 7218, page failed; its end is quiet and fails the job.
  EXPECT_EQ(TX_DrawData(engine, &data), 7218);
  EXPECT_EQ(state(), TX_SIMPLE_PAGE_FAILED);
  EXPECT_EQ(TX_DrawData(engine, &data), 7218);
  EXPECT_EQ(state(), TX_SIMPLE_PAGE_FAILED);
  // Starting a page on top of a failed one does not recover it: the start is refused and the whole
  // job is now failed. A second attempt from that state gives the same code.
  EXPECT_EQ(TX_StartPage(engine, 0, inks), 7221);
  EXPECT_EQ(state(), TX_SIMPLE_FAILED);
  EXPECT_EQ(TX_StartPage(engine, 0, inks), 7221);
  EXPECT_EQ(TX_EndPage(engine), 7223);
  EXPECT_EQ(state(), TX_SIMPLE_FAILED);
  // A failed job is not a fixed end state. A band moves it back to a failed page, and the page end
  // then returns 0 and fails the job again, so a 0 from TX_EndPage does not mean that the page was
  // good.
  EXPECT_EQ(TX_DrawData(engine, &data), 7218);
  EXPECT_EQ(state(), TX_SIMPLE_PAGE_FAILED);
  EXPECT_EQ(TX_EndPage(engine), 0);
  EXPECT_EQ(state(), TX_SIMPLE_FAILED);
  // Job end frees a failed job.
  const int before = service.live;
  // The failed job must still hold memory here, or the zero after the job end would show nothing.
  ASSERT_GT(before, 0);
  TX_EndJob(engine);
  engine = nullptr;
  EXPECT_EQ(service.live, 0);
}

TEST_F(SimpleJob, JobEndWithAPageOpen) {
  Start();
  ASSERT_EQ(TX_StartPage(engine, 0, inks), 0);
  const int live = service.live;
  // The public job end keeps its rule: nothing is freed while a page is open.
  TX_EndJob(engine);
  EXPECT_EQ(service.live, live);
  EXPECT_EQ(state(), TX_SIMPLE_PAGE);
  // The abort frees it all (checked in TearDown), as it does for a failed page.
  TX_RASTERDATA bad{};
  EXPECT_EQ(TX_DrawData(engine, &bad), 7216);
  EXPECT_EQ(state(), TX_SIMPLE_PAGE_FAILED);
}

TEST_F(SimpleJob, PageStartArgumentsAndColours) {
  // The fixture's own Start is bypassed because it would set the bit length.
  ASSERT_EQ(job.Start(&engine, &service.table), 0);
  EXPECT_EQ(TX_StartPage(engine, 0, inks), 7209);  // no bit length yet
  TX_AbortJob(engine);
  engine = nullptr;

  struct Case {
    const char* name;
    int32_t leftoffset;
    std::vector<uint8_t> inks;
    bool null_inks;
    int32_t code;
  };
  const std::vector<Case> cases = {
      {"negative left offset", -1, {1, 2, 3, 4}, false, 7209},
      {"no ink codes", 0, {}, true, 7209},
      {"ink 5 not in the table", 0, {1, 2, 5, 4}, false, 7211},
      {"layered codes", 37, {0x81, 0x02, 0x83, 0x04}, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start();
    EXPECT_EQ(TX_StartPage(engine, c.leftoffset, c.null_inks ? nullptr : c.inks.data()), c.code);
    // A refused page start fails the job, not just the page, so every case needs a job of its own.
    EXPECT_EQ(state(), c.code == 0 ? TX_SIMPLE_PAGE : TX_SIMPLE_FAILED);
    if (c.code == 0) {
      const uint8_t* colours = SimpleOf(engine)->colours;
      // The low digit is the ink number and the high digit depends on the top bit of the code:
      // 0x81 becomes 0x21, while 0x02, without that bit, becomes 0x12.
      EXPECT_EQ(std::vector<uint8_t>(colours, colours + 4), (std::vector<uint8_t>{0x21, 0x12, 0x23, 0x14}));
    }
    TX_AbortJob(engine);
    engine = nullptr;
  }
  // More inks than colour-table entries.
  fixtures::SimpleResource two;
  two.ink_codes = {1, 2};
  two.colours = {5, 6};
  // The resource has to be replaced before the job starts, because the start already reads it.
  // Four ink codes then meet a table of two, which gives the same code as an unknown ink.
  service.resources[768] = two.Bytes();
  Start();
  EXPECT_EQ(TX_StartPage(engine, 0, inks), 7211);
}

TEST_F(SimpleJob, DrawDataRecordsAndBlocks) {
  Start();
  ASSERT_EQ(TX_StartPage(engine, 0, inks), 0);
  const uint8_t line[200] = {};
  const uint8_t* lines[2] = {line, line};
  // The ink offset of 50 bytes times the four inks is exactly the 200 bytes of a line. Two lines
  // at position 10 follow.
  const TX_RASTERDATA good{lines, 50, 2, 10};
  struct Case {
    const char* name;
    std::function<void(TX_RASTERDATA&)> change;
  };
  const std::vector<Case> refused = {
      {"no line pointers", [](TX_RASTERDATA& d) { d.p_buffers = nullptr; }},
      {"negative ink offset", [](TX_RASTERDATA& d) { d.next_ink_offset = -1; }},
      {"no lines", [](TX_RASTERDATA& d) { d.v_size = 0; }},
      {"negative position", [](TX_RASTERDATA& d) { d.v_position = -1; }},
      {"rows beyond a signed 32-bit line", [](TX_RASTERDATA& d) { d.v_position = INT32_MAX; }},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    // The previous refusal left the page failed, and from there a band gives 7218 whatever its
    // record holds. The state is put back by hand so that the record itself is judged.
    SimpleOf(engine)->state = TX_SIMPLE_PAGE;
    TX_RASTERDATA d = good;
    c.change(d);
    EXPECT_EQ(TX_DrawData(engine, &d), 7216);
    EXPECT_EQ(state(), TX_SIMPLE_PAGE_FAILED);
  }
  SimpleOf(engine)->state = TX_SIMPLE_PAGE;
  EXPECT_EQ(TX_DrawData(engine, nullptr), 7215);

  // Eight rows per block: two lines at 10 make rows 0-9 blank and fill rows
  // 10 and 11; the first block (rows 0-7) is done.
  SimpleOf(engine)->state = TX_SIMPLE_PAGE;
  EXPECT_EQ(TX_DrawData(engine, &good), 0);
  // 10 blank rows and 2 lines make 12 rows received. The open block starts at 12 - 12 % 8 = 8, so
  // rows 8 to 11 are waiting for the rest of their block.
  EXPECT_EQ(SimpleOf(engine)->rowCount, 12);
  EXPECT_EQ(SimpleOf(engine)->blockStart, 8);
  // A position behind the rows received but inside the open block: the line
  // is the next row.
  TX_RASTERDATA back = good;
  // Position 9 lies in the open block that starts at row 8, so it is accepted, but the line
  // becomes row 12 rather than replacing row 9.
  back.v_position = 9;
  back.v_size = 1;
  EXPECT_EQ(TX_DrawData(engine, &back), 0);
  EXPECT_EQ(SimpleOf(engine)->rowCount, 13);
  // Before the open block: refused.
  back.v_position = 7;
  EXPECT_EQ(TX_DrawData(engine, &back), 7216);
}

TEST_F(SimpleJob, SetValueKinds) {
  Start();
  struct Case {
    uint32_t kind;
    int32_t value;
    uint8_t state;
    int32_t code;
  };
  // The order matters, since the checks after the loop read what the accepted rows left behind.
  // 1064 means a known kind in the wrong state, 1006 a kind this mode does not take, and the
  // remaining codes a bad value.
  const std::vector<Case> cases = {
      {TX_KIND_UNITRASTER, 4, TX_SIMPLE_JOB, 0},
      {TX_KIND_UNITRASTER, 0, TX_SIMPLE_JOB, 1025},
      {TX_KIND_UNITRASTER, 4, TX_SIMPLE_PAGE, 0},
      {TX_KIND_UNITRASTER, 4, TX_SIMPLE_FAILED, 1064},
      {TX_KIND_PAGE_LENGTH, 100, TX_SIMPLE_PAGE, 0},
      {TX_KIND_PAGE_LENGTH, 100, TX_SIMPLE_JOB, 1064},
      {TX_KIND_BITLEN, 1, TX_SIMPLE_JOB, 0},
      {TX_KIND_BITLEN, 3, TX_SIMPLE_JOB, 7210},
      {TX_KIND_BITLEN, 0, TX_SIMPLE_JOB, 7210},
      {TX_KIND_BITLEN, 2, TX_SIMPLE_PAGE, 1064},
      {TX_KIND_ESCI_FORM, 0, TX_SIMPLE_JOB, 0},
      {TX_KIND_ESCI_FORM, 2, TX_SIMPLE_JOB, 7232},
      {TX_KIND_INSTANCE_NUMBER, 3, TX_SIMPLE_JOB, 0},
      {TX_KIND_INSTANCE_NUMBER, 3, TX_SIMPLE_PAGE, 1064},
      {TX_KIND_CMD_FLAGS, 1, TX_SIMPLE_JOB, 0},
      {TX_KIND_ESCI_HEADNO, 1, TX_SIMPLE_JOB, 1006},
      {TX_KIND_OFFSETS, 1, TX_SIMPLE_JOB, 1006},
      {TX_KIND_HEAD_SHIFTS, 1, TX_SIMPLE_JOB, 1006},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "kind " << c.kind << " value " << c.value);
    SimpleOf(engine)->state = c.state;
    TX_CMD_FLAGS flags{static_cast<uint32_t>(c.value), 0};
    int32_t word = c.value;
    uint8_t byte = static_cast<uint8_t>(c.value);
    // The pointer must match the kind: a flags record, a single byte or a 32-bit word. The engine
    // gets an untyped pointer and cannot check the size behind it.
    void* arg = c.kind == TX_KIND_CMD_FLAGS ? static_cast<void*>(&flags)
                : (c.kind == TX_KIND_ESCI_FORM || c.kind == TX_KIND_INSTANCE_NUMBER) ? static_cast<void*>(&byte)
                                                                                        : static_cast<void*>(&word);
    EXPECT_EQ(TX_SetValue(engine, c.kind, arg), c.code);
  }
  SimpleOf(engine)->state = TX_SIMPLE_JOB;
  // Refused values must leave the stored ones alone: the bit length is still 1 after 3, 0 and a
  // late 2 were turned down, and the header form is still 0 after 2.
  EXPECT_EQ(SimpleOf(engine)->headNumber, 3);
  EXPECT_EQ(TX_GetCmdFlags(SimpleOf(engine)->writer)->bits, 1u);
  EXPECT_EQ(SimpleOf(engine)->headerForm, 0);
  EXPECT_EQ(SimpleOf(engine)->bitLength, 1);
  EXPECT_EQ(SimpleOf(engine)->unitRaster, 4u);
  // Kinds 513 and 514 need version 1.5; 512 too.
  SimpleOf(engine)->identifier.version_minor = 4;
  uint8_t head = 1;
  TX_CMD_FLAGS flags{};
  uint32_t rows = 0;
  EXPECT_EQ(TX_SetValue(engine, TX_KIND_INSTANCE_NUMBER, &head), 1006);
  EXPECT_EQ(TX_SetValue(engine, TX_KIND_CMD_FLAGS, &flags), 1006);
  EXPECT_EQ(TX_GetValue(engine, TX_KIND_RESOURCE_VALUE, &rows), 1005);
}

TEST_F(SimpleJob, GetValueKinds) {
  Start();
  struct Case {
    uint32_t kind;
    uint8_t state;
    int32_t code;
  };
  // The state is checked before the tables: the unit raster query gives 7227 in a job without
  // weave tables, but 1063 once the job has failed.
  const std::vector<Case> cases = {
      {TX_KIND_RESOURCE_VALUE, TX_SIMPLE_JOB, 0},
      {TX_KIND_RESOURCE_VALUE, TX_SIMPLE_PAGE, 1063},
      {TX_KIND_UNITRASTER, TX_SIMPLE_JOB, 7227},
      {TX_KIND_UNITRASTER, TX_SIMPLE_FAILED, 1063},
      {TX_KIND_PAGE_LENGTH, TX_SIMPLE_PAGE, 7227},
      {TX_KIND_PAGE_LENGTH, TX_SIMPLE_JOB, 1063},
      {TX_KIND_MINIMUM_LENGTH, TX_SIMPLE_PAGE, 7227},
      {TX_KIND_SWITCHING_POSITION, TX_SIMPLE_PAGE, 7227},
      {TX_KIND_USE_HEAD, TX_SIMPLE_JOB, 7226},
      {TX_KIND_HEAD_SELECT, TX_SIMPLE_JOB, 1005},
      {TX_KIND_BITLEN, TX_SIMPLE_JOB, 1005},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "kind " << c.kind << " state " << int{c.state});
    SimpleOf(engine)->state = c.state;
    uint8_t out[64] = {};
    EXPECT_EQ(TX_GetValue(engine, c.kind, out), c.code);
  }
  SimpleOf(engine)->state = TX_SIMPLE_JOB;
  uint32_t rows = 0;
  ASSERT_EQ(TX_GetValue(engine, TX_KIND_RESOURCE_VALUE, &rows), 0);
  // These are the same eight rows per block that the band test counts with.
  EXPECT_EQ(rows, 8u);
}

// With instruction bit 0x10 the position queries answer from the logic
// engine, as the weave mode answers them for the same tables and page.
TEST_F(SimpleJob, WeaveTablesAnswerThePositionQueriesAsTheWeaveMode) {
  fixtures::WeaveDescription d = fixtures::WeaveSchemeTwoPass({1, 2, 3, 4}, 1);
  d.modes[0].value_b = -1;  // a negative mode sign: the queries are ready
  service.resources[256] = d.Plain();
  struct Answers {
    TX_POSITION_RECORD job{}, page{};
    int32_t minimum = 0;
    int32_t positions[2] = {};
    TX_USE_HEAD use{};
  };
  // The same calls run in the same order on both engines. The unit raster is set first, while no
  // page is open, and the later queries need the open page. A failed ASSERT leaves the lambda
  // only, so the comparisons below would still run.
  const auto ask = [&](TX_ENGINE* e, Answers* a) {
    uint32_t unit = 4;
    ASSERT_EQ(TX_SetValue(e, TX_KIND_UNITRASTER, &unit), 0);
    ASSERT_EQ(TX_GetValue(e, TX_KIND_UNITRASTER, &a->job), 0);
    ASSERT_EQ(TX_GetValue(e, TX_KIND_USE_HEAD, &a->use), 0);
    ASSERT_EQ(TX_StartPage(e, 0, inks), 0);
    ASSERT_EQ(TX_GetValue(e, TX_KIND_PAGE_LENGTH, &a->page), 0);
    ASSERT_EQ(TX_GetValue(e, TX_KIND_MINIMUM_LENGTH, &a->minimum), 0);
    TX_SWITCHING_POSITION sw{};
    ASSERT_EQ(TX_GetValue(e, TX_KIND_SWITCHING_POSITION, &sw), 0);
    ASSERT_EQ(sw.num, 2);
    // The positions are copied out while the page is open, because the comparison happens after
    // the first engine is gone and must not follow its pointer.
    a->positions[0] = sw.p_switching_position[0];
    a->positions[1] = sw.p_switching_position[1];
    int32_t zero = 0;
    EXPECT_EQ(TX_SetValue(e, TX_KIND_PAGE_LENGTH, &zero), 1026);
    ASSERT_EQ(TX_EndPage(e), 0);
  };
  // 0x18 is 0x10 + 8: the simple mode with weave tables. The later 0 selects the weave mode, which
  // is started without a bit length and still opens its page.
  job.option.instruction = 0x18;
  Answers simple, weave;
  Start();
  ask(engine, &simple);
  TX_AbortJob(engine);
  engine = nullptr;
  job.option.instruction = 0;
  ASSERT_EQ(job.Start(&engine, &service.table), 0);
  ask(engine, &weave);
  // Fixing the value at 1 matters because both answers begin at 0 and would also agree if neither
  // query had run.
  EXPECT_EQ(simple.minimum, 1);
  EXPECT_EQ(simple.minimum, weave.minimum);
  for (auto [a, b] : {std::pair{simple.job, weave.job}, std::pair{simple.page, weave.page}}) {
    EXPECT_EQ(a.CorrectLowerPosition, b.CorrectLowerPosition);
    EXPECT_EQ(a.StartRaster, b.StartRaster);
    EXPECT_EQ(a.PositioningGap, b.PositioningGap);
    EXPECT_EQ(a.Upper, b.Upper);
    EXPECT_EQ(a.Lower, b.Lower);
    EXPECT_EQ(a.AutoLower, b.AutoLower);
  }
  // The position must be a multiple of the unit raster of 4 that ask set.
  EXPECT_EQ(simple.page.CorrectLowerPosition % 4, 0);
  EXPECT_EQ(simple.positions[0], weave.positions[0]);
  EXPECT_EQ(simple.positions[1], weave.positions[1]);
  EXPECT_EQ(simple.use.num, 1);
  EXPECT_EQ(simple.use.num, weave.use.num);
}

TEST_F(SimpleJob, LayeredInkCodes) {
  Start();
  const uint8_t base[2] = {0x01, 0x02};
  uint8_t out[8] = {};
  // Two layers of two base inks need 2 * 2 = 4 output codes. The first layer repeats the base
  // codes and the second adds 0x80, so 0x01 becomes 0x81.
  TX_LAYER_INK_REQUEST r{2, 2, base, 4, out};
  // This kind carries a layer request when read, but a single header form byte when set.
  ASSERT_EQ(TX_GetValue(engine, TX_KIND_ESCI_FORM, &r), 0);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{0x01, 0x02, 0x81, 0x82}));

  const uint8_t high[2] = {0x01, 0x20};
  const uint8_t absent[2] = {0x01, 0x05};
  struct Case {
    const char* name;
    TX_LAYER_INK_REQUEST request;
    int32_t code;
  };
  // In the case of 33 inks the counts agree, 1 * 33 = 33, so the ink limit is what refuses it.
  // That must happen before any code is read, as base holds just two. Code 0x05 is in range but
  // unknown to the table, while 0x20 is refused as a value. With three layers the first two are
  // found and the third is not.
  const std::vector<Case> cases = {
      {"no layers", {0, 2, base, 0, out}, 7228},
      {"five layers", {5, 1, base, 5, out}, 7228},
      {"counts disagree", {2, 2, base, 3, out}, 7229},
      {"33 base inks", {1, 33, base, 33, out}, 7229},
      {"no base inks", {1, 2, nullptr, 2, out}, 7230},
      {"no output", {1, 2, base, 2, nullptr}, 7230},
      {"base code 0x20", {1, 2, high, 2, out}, 7231},
      {"code not in the table", {1, 2, absent, 2, out}, 7305},
      {"layer 2 codes not in the table", {3, 2, base, 6, out}, 7305},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TX_LAYER_INK_REQUEST q = c.request;
    EXPECT_EQ(TX_GetValue(engine, TX_KIND_ESCI_FORM, &q), c.code);
  }
}

}  // namespace
}  // namespace vorn::testing
