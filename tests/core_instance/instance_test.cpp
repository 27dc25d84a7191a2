// The core instance behind the exports, created from real INI files with a
// description provider and a page processor written in code.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../core_params/fake_print_mode.h"
#include "core/api/core_instance.h"
#include "core/api/instance_registry.h"
#include "fake_job_ctrl.h"
#include "tools/fixtures/ini_builder.h"
#include "tools/fixtures/temp_dir.h"
#include "vorn_result.h"
#include "vornkg.h"

namespace {

using namespace vorn::core;
using namespace vorn_test;
using vorn::fixtures::IniBuilder;
using vorn::fixtures::TempDir;

// Runs the exports against instances whose description and page processor are fakes, while the INI
// file is a real one on disk. Parts supplies two factories that read the fixture's source, script
// and no_job_ctrl at the moment creation calls them, so a test sets these up before Create.
// Results are checked from both ends: return codes, values and error details on the host side, and
// the calls listed in script on the page processor's side. A test that deletes its instance sets
// handle to 0, which tells the destructor that nothing is left to release.
uint32_t InstanceSpool(void*, const uint8_t*, uint32_t) { return 1; }

class InstanceTest : public testing::Test {
 protected:
  InstanceTest() {
    // No diagnostics folders unless a test makes them.
    setenv("VORN_DIAG_ROOT", dir.path().c_str(), 1);
    source.AddCoreParams();
    ini = dir / "job.ini";
    // The relative path is resolved against the folder of the INI file, as the creation test
    // checks through loaded_main.
    EXPECT_TRUE(IniBuilder().Key("PM", "./pm.plx").Key("HT_ThreadNum", "2").Write(ini));
  }
  ~InstanceTest() override {
    if (handle != 0) VORN_DeleteInstance(handle);
  }

  CoreInstanceParts Parts() {
    CoreInstanceParts parts;
    parts.make_print_mode = [this]() -> std::unique_ptr<CPrintModeSource> {
      auto fake = std::make_unique<FakePrintModeSource>(source);
      // Only borrowed: the fake is handed over to the instance, so made must not be used after the
      // instance is deleted.
      made = fake.get();
      return fake;
    };
    parts.create_job_ctrl = [this](int32_t spool, const int32_t* kind) -> std::unique_ptr<CJobCtrl> {
      std::string call = "CreateJobCtrl ";
      call += std::to_string(spool);
      if (kind != nullptr) call.append(" ").append(std::to_string(*kind));
      // Logged before the choice below, so even a factory that returns null leaves one entry.
      // Spool type 3 with a kind of 0 reads CreateJobCtrl 3 0.
      script->calls.push_back(call);
      return no_job_ctrl ? nullptr : std::make_unique<FakeJobCtrl>(script);
    };
    return parts;
  }
  // A spool type of -1 means the host names none and leaves the choice to creation.
  uint32_t Create(int32_t spool_type = -1, SPOOL_FUNC func = &InstanceSpool) {
    return CreateInstanceWith(Parts(), &handle, ini.c_str(), spool_type, func, &user);
  }
  // ASSERT in a helper leaves only the helper, so a failure here does not stop the calling test.
  void Details(uint32_t* layer, uint32_t* code) { ASSERT_EQ(VORN_GetErrDetails(handle, layer, code, nullptr), 0u); }
  std::vector<int32_t> Ints(int32_t id) {
    int32_t buf[32];
    uint32_t n = 32;
    EXPECT_EQ(VORN_PrvGetValue(handle, id, buf, &n), 0u) << id;
    return std::vector<int32_t>(buf, buf + n);
  }

  TempDir dir;
  std::string ini;
  FakePrintModeSource source;
  FakePrintModeSource* made = nullptr;
  std::shared_ptr<JobCtrlScript> script = std::make_shared<JobCtrlScript>();
  bool no_job_ctrl = false;
  VORN_HANDLE handle = 0;
  // Only its address matters: creation must hand it on to Initialize unchanged.
  int user = 0;
};

TEST_F(InstanceTest, CreationRunsItsStepsInOrder) {
  source.params.push_back(IntParam(1610, 0));
  ASSERT_EQ(Create(3), VORN_OK);
  ASSERT_NE(handle, 0u);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->loaded_main, (std::vector<std::string>{dir / "pm.plx"}));
  // Exactly six entries, ending with Initialize. The job test skips these six by number, so a new
  // creation step must be counted there as well.
  EXPECT_EQ(script->calls, (std::vector<std::string>{"CreateJobCtrl 3 0", "CreateHalftoneStage", "SetParamManager",
                                                     "SetLogger", "SetPrtInfoSet", "Initialize"}));
  EXPECT_EQ(script->spool_type, 3);
  EXPECT_EQ(script->spool_func, &InstanceSpool);
  EXPECT_EQ(script->user_data, &user);
  CCoreInstance* inst = FindInstance(handle);
  ASSERT_NE(inst, nullptr);
  EXPECT_EQ(script->param_manager, &inst->manager());
  EXPECT_EQ(script->logger, &inst->trace());
  EXPECT_EQ(inst->call_order().state(), CCallOrder::kCreated);

  EXPECT_EQ(Ints(301), (std::vector<int32_t>{300}));
  char version[32] = {};
  uint32_t n = sizeof version;
  ASSERT_EQ(VORN_PrvGetValue(handle, 302, version, &n), 0u);
  // Eleven characters and the terminator: the count is in bytes.
  EXPECT_EQ(n, 12u);
  EXPECT_STREQ(version, "2.0.1.14614");
  EXPECT_EQ(Ints(289), (std::vector<int32_t>{2}));
  EXPECT_EQ(Ints(308), (std::vector<int32_t>{3}));
  uint32_t layer = 9, code = 9;
  Details(&layer, &code);
  EXPECT_EQ(layer, 0u);
  EXPECT_EQ(code, 0u);

  ASSERT_EQ(VORN_DeleteInstance(handle), VORN_OK);
  EXPECT_EQ(script->calls.back(), "Terminate");
  EXPECT_TRUE(script->destroyed);
  EXPECT_EQ(FindInstance(handle), nullptr);
  handle = 0;
}

// Each row breaks one step of creation, so the code returned belongs to that step. The failures
// scripted in load_result and init_result are raw 32-bit values that reach the host as public
// codes: 0x0A123456 comes out as VORN_ERR_PARAM.
TEST_F(InstanceTest, CreationFailures) {
  struct Case {
    const char* what;
    std::string ini_text;
    int32_t spool;
    std::vector<FakeParam> extra;
    uint32_t load_result;
    bool no_job_ctrl;
    uint32_t init_result;
    SPOOL_FUNC func;
    uint32_t expect;
  };
  // A list that is present but empty is not the same as no list: without 303, spool type 0 is
  // accepted, with an empty 303 it is refused.
  FakeParam empty303 = IntArrayParam(303, {});
  const Case cases[] = {
      {"no PM key", "HT=/x.so\n", 0, {}, 0, false, 0, &InstanceSpool, VORN_ERR_FILE_OPEN},
      {"print-mode load fails", "PM=/pm.plx\n", 0, {}, 0x07300000, false, 0, &InstanceSpool, VORN_ERR_FILE_CONTENT},
      {"PM value too long", "PM=/" + std::string(300, 'p') + "\n", 0, {}, 0, false, 0, &InstanceSpool,
       VORN_ERR_PARAM_OUTRANGE},
      {"spool type 4 without 303", "PM=/pm.plx\n", 4, {}, 0, false, 0, &InstanceSpool, VORN_ERR_PARAM_OUTRANGE},
      {"spool type 5 without 303", "PM=/pm.plx\n", 5, {}, 0, false, 0, &InstanceSpool, VORN_ERR_PARAM_OUTRANGE},
      {"type not in 303", "PM=/pm.plx\n", 3, {IntArrayParam(303, {5, 6})}, 0, false, 0, &InstanceSpool,
       VORN_ERR_PARAM_OUTRANGE},
      {"empty 303 refuses all", "PM=/pm.plx\n", 0, {empty303}, 0, false, 0, &InstanceSpool, VORN_ERR_PARAM_OUTRANGE},
      {"no spool function", "PM=/pm.plx\n", 0, {}, 0, false, 0, nullptr, VORN_ERR_PARAM_NOT_SUPPORT},
      {"no page processor", "PM=/pm.plx\n", 0, {}, 0, true, 0, &InstanceSpool, VORN_ERR_MEMORY},
      {"page processor set-up fails", "PM=/pm.plx\n", 0, {}, 0, false, 0x0A123456, &InstanceSpool, VORN_ERR_PARAM},
      {"description without a record", "PM=/pm.plx\n", 0, {IntParam(315, 0)}, 0, false, 0, &InstanceSpool,
       VORN_ERR_PARAM_OUTRANGE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(vorn::fixtures::WriteFileText(ini, c.ini_text));
    FakePrintModeSource saved = source;
    for (const FakeParam& p : c.extra) source.params.push_back(p);
    source.load_result = c.load_result;
    no_job_ctrl = c.no_job_ctrl;
    script = std::make_shared<JobCtrlScript>();
    if (c.init_result != 0) script->results["Initialize"] = c.init_result;
    // A marker value: failed creation must leave the host's handle as it was.
    handle = 0xBEEF;
    EXPECT_EQ(CreateInstanceWith(Parts(), &handle, ini.c_str(), c.spool, c.func, nullptr), c.expect);
    EXPECT_EQ(handle, 0xBEEFu);
    // One entry is CreateJobCtrl itself, written by the factory. Only a second entry proves that a
    // fake existed and was called, and rows that fail earlier have nothing to release.
    if (!c.no_job_ctrl && !script->calls.empty() && script->calls.size() > 1) {
      EXPECT_TRUE(script->destroyed);  // what creation built is released
    }
    source = saved;
  }
  // The marker must not reach the destructor, which would try to delete it.
  handle = 0;
}

// Shows who decides the type. A host type other than -1 wins; next comes DefSpoolType, even over a
// preferred type in the list ({0, 1, 5} with a default of 1 gives 1); then the first of 5, 6 or 7
// in list order, so {0, 1, 6, 5} gives 6; and at last 0.
TEST_F(InstanceTest, SpoolTypeFromTheListAndTheIni) {
  struct Case {
    const char* ini_text;
    int32_t host;
    std::vector<int32_t> list;  // empty: no parameter 303
    int32_t expect;
  };
  const Case cases[] = {
      {"PM=/pm.plx\n", -1, {}, 0},
      {"PM=/pm.plx\n", 2, {}, 2},
      {"PM=/pm.plx\n", -1, {0, 1, 6, 5}, 6},  // the first of 5, 6, 7 in the list
      {"PM=/pm.plx\n", -1, {0, 1}, 0},
      {"PM=/pm.plx\nDefSpoolType=1\n", -1, {0, 1, 5}, 1},
      {"PM=/pm.plx\nDefSpoolType=5\n", 3, {3, 5}, 3},  // an explicit host type stands
      {"PM=/pm.plx\nDefSpoolType=5\n", -1, {3, 5}, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.ini_text) + " host " + std::to_string(c.host));
    ASSERT_TRUE(vorn::fixtures::WriteFileText(ini, c.ini_text));
    FakePrintModeSource saved = source;
    if (!c.list.empty()) source.params.push_back(IntArrayParam(303, c.list));
    script = std::make_shared<JobCtrlScript>();
    ASSERT_EQ(Create(c.host), VORN_OK);
    EXPECT_EQ(script->spool_type, c.expect);
    EXPECT_EQ(FindInstance(handle)->spool_type(), c.expect);
    ASSERT_EQ(VORN_DeleteInstance(handle), VORN_OK);
    handle = 0;
    source = saved;
  }
  // InstanceSpool type 6 runs without a ring buffer.
  ASSERT_TRUE(vorn::fixtures::WriteFileText(ini, "PM=/pm.plx\nTX_SpoolBufferSize=64\n"));
  source.params.push_back(IntArrayParam(303, {6}));
  // The INI file asks for a buffer size of 64, yet parameter 300 reads 0 for this type.
  ASSERT_EQ(Create(6), VORN_OK);
  EXPECT_EQ(Ints(300), (std::vector<int32_t>{0}));
}

TEST_F(InstanceTest, FailedDeleteStillFreesTheInstance) {
  ASSERT_EQ(Create(0), VORN_OK);
  // Makes Terminate fail; the raw value reaches the host as VORN_ERR_INTERNAL, and the release
  // must still go through.
  script->results["Terminate"] = 0x7F200001;
  EXPECT_EQ(VORN_DeleteInstance(handle), VORN_ERR_INTERNAL);  // the failure is reported
  EXPECT_TRUE(script->destroyed);                             // the page processor is gone
  // So is the instance.
  EXPECT_EQ(FindInstance(handle), nullptr);
  EXPECT_EQ(VORN_DeleteInstance(handle), VORN_ERR_PARAM_NOT_SUPPORT);
  EXPECT_EQ(VORN_StartJob(handle), VORN_ERR_PARAM_NOT_SUPPORT);
  handle = 0;
}

TEST_F(InstanceTest, JobAndRepeatCallsFollowTheCallOrder) {
  source.params.push_back(IntParam(288, 0));
  ASSERT_EQ(Create(0), VORN_OK);
  // The null arguments do not matter: the call order is checked first, so its code comes back and
  // not an argument error.
  EXPECT_EQ(VORN_StartPage(handle, nullptr, 0, nullptr, 0, nullptr), VORN_ERR_CALL_ORDER);
  EXPECT_EQ(VORN_EndJob(handle), VORN_ERR_CALL_ORDER);
  EXPECT_EQ(VORN_EndPage(handle, 0), VORN_ERR_CALL_ORDER);
  EXPECT_EQ(VORN_StartRepeatMode(handle), VORN_ERR_CALL_ORDER);

  // A page processor failure keeps the state; the layer reaches the details.
  script->results["StartJob"] = 0x09100005;
  // The raw result is split for the details: 0x09100005 gives layer 0x00100000 and code 5.
  EXPECT_EQ(VORN_StartJob(handle), VORN_ERR_MEMORY);
  uint32_t layer = 0, code = 0;
  Details(&layer, &code);
  EXPECT_EQ(layer, 0x00100000u);
  EXPECT_EQ(code, 5u);
  script->results.erase("StartJob");
  // The failed start did not move the state, so the same call is still allowed. Success also
  // clears the stored details.
  ASSERT_EQ(VORN_StartJob(handle), VORN_OK);
  Details(&layer, &code);
  EXPECT_EQ(layer, 0u);
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(Ints(795), (std::vector<int32_t>{0}));

  // Repeat mode needs parameter 288 to allow it.
  EXPECT_EQ(VORN_StartRepeatMode(handle), VORN_ERR_CALL_ORDER);
  const int32_t one = 1;
  ASSERT_EQ(VORN_PrvSetValue(handle, 288, &one, 1), VORN_OK);
  ASSERT_EQ(VORN_StartRepeatMode(handle), VORN_OK);
  EXPECT_EQ(Ints(795), (std::vector<int32_t>{1}));
  EXPECT_EQ(VORN_EndJob(handle), VORN_ERR_CALL_ORDER);
  EXPECT_EQ(VORN_EndRepeatMode(handle), VORN_ERR_CALL_ORDER);  // a page must come first
  EXPECT_EQ(VORN_DoRepeat(handle), VORN_ERR_CALL_ORDER);
  // The casts give non-null addresses of a single int, not real structures. This works only while
  // the order check refuses before either is read.
  EXPECT_EQ(VORN_BandOut2(handle, 0, reinterpret_cast<const AREA_INFO*>(&one), 0,
                          reinterpret_cast<const BANDBMP_INFO*>(&one), 0),
            VORN_ERR_CALL_ORDER);
  EXPECT_EQ(VORN_PrvSetValue(handle, 288, &one, 1), VORN_OK);  // values may change between repeat pages

  // Skips the six creation calls. What is left shows which calls got through: the failed StartJob,
  // the good one and one StartRepeatMode. The refused calls did not reach the page processor.
  std::vector<std::string> job_calls(script->calls.begin() + 6, script->calls.end());
  EXPECT_EQ(job_calls, (std::vector<std::string>{"StartJob", "StartJob", "StartRepeatMode"}));
}

TEST_F(InstanceTest, HostValueCalls) {
  source.params.push_back(IntArrayParam(513, {4, 5, 6}, 201));
  // Public ids 201 to 203 stand for 513 to 515; the access kinds below bind the public calls and
  // not the private ones.
  FakeParam write_only = IntParam(514, 9, 202);
  write_only.access = kAccessWriteOnly;
  source.params.push_back(write_only);
  FakeParam read_only = IntParam(515, 9, 203);
  read_only.access = kAccessReadOnly;
  source.params.push_back(read_only);
  ASSERT_EQ(Create(0), VORN_OK);
  script->calls.clear();

  int32_t buf[8] = {};
  uint32_t n = 0;
  // n carries the capacity in and the needed count out, so a call with 0 asks for the size. It
  // must be set again before a read that needs the full buffer.
  EXPECT_EQ(VORN_GetValue(handle, 201, buf, &n), VORN_ERR_BUFFER_SMALL);
  EXPECT_EQ(n, 3u);
  n = 8;
  ASSERT_EQ(VORN_GetValue(handle, 201, buf, &n), VORN_OK);
  EXPECT_EQ(n, 3u);
  EXPECT_EQ(buf[2], 6);
  EXPECT_EQ(VORN_GetValue(handle, 201, buf, nullptr), VORN_ERR_PARAM_NOT_SUPPORT);
  EXPECT_EQ(VORN_GetValue(handle, 999, buf, &n), VORN_ERR_PARAM_OUTRANGE);
  n = 8;
  EXPECT_EQ(VORN_GetValue(handle, 202, buf, &n), VORN_ERR_PARAM_OUTRANGE);  // write only
  n = 8;
  EXPECT_EQ(VORN_PrvGetValue(handle, 514, buf, &n), VORN_OK);
  n = 0xFFFFFFFFu;  // a capacity the store cannot take
  EXPECT_EQ(VORN_GetValue(handle, 201, buf, &n), VORN_ERR_PARAM_OUTRANGE);

  const int32_t seven = 7;
  EXPECT_EQ(VORN_SetValue(handle, 201, &seven, -1), VORN_ERR_PARAM_OUTRANGE);
  // This write reaches the store and is refused there, so it accounts for one of the two
  // SetValueChanged entries. The negative count and the unknown id 999 are turned away earlier and
  // add none.
  EXPECT_EQ(VORN_SetValue(handle, 203, &seven, 1), VORN_ERR_PARAM_OUTRANGE);  // read only
  EXPECT_EQ(VORN_SetValue(handle, 999, &seven, 1), VORN_ERR_PARAM_OUTRANGE);
  ASSERT_EQ(VORN_SetValue(handle, 201, &seven, 1), VORN_OK);
  // The page processor hears of every write that reached the store, refused
  // or not.
  EXPECT_EQ(script->calls, (std::vector<std::string>{"SetValueChanged 1", "SetValueChanged 1"}));
  // Writing one value replaces the array of three; the old tail is not kept.
  EXPECT_EQ(Ints(513), (std::vector<int32_t>{7}));

  EXPECT_EQ(VORN_PrvSetValue(handle, 513, &seven, -1), VORN_ERR_PARAM_OUTRANGE);
  EXPECT_EQ(VORN_PrvSetValue(handle, 513, nullptr, 1), VORN_ERR_PARAM_NOT_SUPPORT);
  ASSERT_EQ(VORN_PrvSetValue(handle, 513, &seven, 0), VORN_OK);  // empties the array
  EXPECT_TRUE(Ints(513).empty());
  EXPECT_EQ(VORN_PrvSetValue(handle, 515, &seven, 1), VORN_OK);  // no access check
  EXPECT_EQ(VORN_PrvSetValue(handle, -5, &seven, 1), VORN_ERR_PARAM_OUTRANGE);
  EXPECT_EQ(script->calls.size(), 2u);  // private writes do not tell the page processor
}

TEST_F(InstanceTest, PrintModeQueries) {
  source.params.push_back(IntParam(512, 0, 9001));
  source.params.push_back(IntParam(796, 0, PMI_PUBLIC_ID_FROM_TABLE));
  source.params.push_back(IntParam(300 + 470, 0));  // 770, no public id
  source.params.push_back(IntArrayParam(786, {}, 304));
  source.params.push_back(IntArrayParam(518, {}, 206));
  source.params.push_back(BytesParam(835, {}, 333));
  std::vector<int32_t> many(21, 1);
  source.modes = {{7, {{786, {3, -1, 4, -1}}, {518, many}, {512, {42}}, {835, {9, 8}}}}};
  source.pm_info_ids = {512, 796, 786, 518, 835};
  ASSERT_EQ(Create(0), VORN_OK);

  uint32_t ids[8] = {};
  int32_t n = 8;
  ASSERT_EQ(VORN_EnumPmInfoID(handle, ids, &n), VORN_OK);
  // Public ids come back in the order of pm_info_ids: 512 as 9001, 796 as 322, 786 as 304, 518 as
  // 206 and 835 as 333.
  EXPECT_EQ(std::vector<uint32_t>(ids, ids + n), (std::vector<uint32_t>{9001, 322, 304, 206, 333}));
  n = 8;
  EXPECT_EQ(VORN_EnumPmInfoID(handle, nullptr, &n), VORN_ERR_BUFFER_SMALL);
  EXPECT_EQ(n, 5);
  EXPECT_EQ(VORN_EnumPmInfoID(handle, ids, nullptr), VORN_ERR_PARAM_NOT_SUPPORT);

  int32_t v[8] = {};
  n = 8;
  ASSERT_EQ(VORN_GetPmInfoValue(handle, 7, 9001, v, &n), VORN_OK);
  EXPECT_EQ(n, 1);
  EXPECT_EQ(v[0], 42);
  n = 8;
  // {3, -1, 4, -1} loses its -1 entries, and the count given back, also when the buffer is too
  // small, is the 2 that remain.
  ASSERT_EQ(VORN_GetPmInfoValue(handle, 7, 304, v, &n), VORN_OK);  // ink lists are filtered
  EXPECT_EQ(std::vector<int32_t>(v, v + n), (std::vector<int32_t>{3, 4}));
  n = 1;
  EXPECT_EQ(VORN_GetPmInfoValue(handle, 7, 304, v, &n), VORN_ERR_BUFFER_SMALL);
  EXPECT_EQ(n, 2);
  n = 8;
  EXPECT_EQ(VORN_GetPmInfoValue(handle, 7, 206, v, &n), VORN_ERR_PARAM);  // 21 entries: never fits
  n = 8;
  EXPECT_EQ(VORN_GetPmInfoValue(handle, 8, 9001, v, &n), VORN_ERR_PARAM_OUTRANGE);  // unknown mode
  uint32_t layer = 0, code = 0;
  Details(&layer, &code);
  EXPECT_EQ(layer, 0x00600000u);
  EXPECT_EQ(code, 0x3200u);
  EXPECT_EQ(VORN_GetPmInfoValue(handle, 7, 4242, v, &n), VORN_ERR_PARAM_OUTRANGE);  // unknown public id
  EXPECT_EQ(VORN_GetPmInfoValue(handle, 7, 9001, v, nullptr), VORN_ERR_PARAM_NOT_SUPPORT);
  n = 8;
  ASSERT_EQ(VORN_GetPmInfoValue(handle, 7, 333, v, &n), VORN_OK);
  EXPECT_EQ(v[0], 9);  // only spool type 5 clears it

  // An id without a public id spoils the whole list.
  ASSERT_EQ(VORN_DeleteInstance(handle), VORN_OK);
  handle = 0;
  // The fake copied pm_info_ids when the instance was created, so a changed list needs a new
  // instance.
  source.pm_info_ids = {512, 770};
  ASSERT_EQ(Create(0), VORN_OK);
  n = 8;
  EXPECT_EQ(VORN_EnumPmInfoID(handle, ids, &n), VORN_ERR_INTERNAL);
  EXPECT_EQ(n, 0);
}

TEST_F(InstanceTest, PrivateFunctions) {
  source.params.push_back(IntArrayParam(1596, {1, 2, 3, 4}));
  ASSERT_EQ(Create(0), VORN_OK);
  EXPECT_EQ(VORN_PrvPrepareReqResource(handle), VORN_ERR_PARAM);  // no print mode (258)
  int32_t a = 0, b = 0, c = 0, d = 0;
  int x = 0;
  // The three refusals each spoil one argument of the accepted call after them: the pointer, the
  // first number, then the second.
  EXPECT_EQ(VORN_PrvReqResourece(handle, 0, 1, nullptr), VORN_ERR_PARAM_NOT_SUPPORT);
  EXPECT_EQ(VORN_PrvReqResourece(handle, -1, 1, &x), VORN_ERR_PARAM_OUTRANGE);
  EXPECT_EQ(VORN_PrvReqResourece(handle, 0, 0, &x), VORN_ERR_BUFFER_SMALL);
  EXPECT_EQ(VORN_PrvReqResourece(handle, 0, 1, &x), VORN_OK);
  // The logged name includes the argument the fake receives, 4, so the script must use it too.
  script->results["GetIDFData2 4"] = 0x0A100002;
  EXPECT_EQ(VORN_PrvGetIDFData2(handle, &a, &b, &c, &d), VORN_ERR_PARAM);
  EXPECT_EQ(script->calls.back(), "GetIDFData2 4");
  EXPECT_EQ(VORN_PrvGetIDFData2(handle, &a, nullptr, &c, &d), VORN_ERR_INTERNAL);
  // Outside a page the call order refuses it; the refusal is not stored.
  void* data = &x;
  int32_t info[2] = {0, 4};
  EXPECT_EQ(VORN_PrvGetIDFData1(handle, &data, info), VORN_ERR_CALL_ORDER);
  uint32_t layer = 0, code = 0;
  // Reads layer 0x00100000 and code 2, the split of 0x0A100002; the null output refused in between
  // has not replaced it either.
  Details(&layer, &code);
  EXPECT_EQ(layer, 0x00100000u);  // still the details of the call before
  EXPECT_EQ(code, 2u);
}

}  // namespace
