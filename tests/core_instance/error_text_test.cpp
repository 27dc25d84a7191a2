// With a log folder: each call's first message becomes its last-error text,
// every message goes to the error log, and the exports are traced.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "../core_diag/diag_env.h"
#include "../core_params/fake_print_mode.h"
#include "core/api/core_instance.h"
#include "core/api/instance_registry.h"
#include "fake_job_ctrl.h"
#include "tools/fixtures/ini_builder.h"
#include "vorn_result.h"
#include "tools/fixtures/temp_dir.h"

namespace {

using namespace vorn::core;
using namespace vorn_test;
using vorn::fixtures::IniBuilder;

// Drives the exports on an instance made from a copied print-mode description and a scripted page
// processor, then reads back what the diagnostics kept. The fixture creates the instance in its
// constructor, so a test starts with a live handle whose creation is already in the logs of run 1.
// A message shows up in two places: the last-error text, which the next value or job call replaces
// or empties, and ErrStrInfo.log, which keeps growing. API.log is compared whole, so the order and
// number of calls in a test matter.
uint32_t Spool(void*, const uint8_t*, uint32_t) { return 1; }

class ErrorTextTest : public DiagTest {
 protected:
  // gtest allows no ASSERT macros in a constructor, so a failed creation only records an error and
  // the test body still runs.
  ErrorTextTest() {
    source.AddCoreParams();
    // The array answers to two ids: 201 in VORN_SetValue and VORN_GetValue, 513 in the private
    // calls.
    source.params.push_back(IntArrayParam(513, {1, 2}, 201));
    ini = root / "job.ini";
    EXPECT_TRUE(IniBuilder().Key("PM", "/pm.plx").Key("LogLevel", "2").Write(ini));
    CoreInstanceParts parts;
    // The description is copied when creation runs, so later changes to source reach new instances
    // but not this one.
    parts.make_print_mode = [this] { return std::unique_ptr<CPrintModeSource>(new FakePrintModeSource(source)); };
    parts.create_job_ctrl = [this](int32_t, const int32_t*) -> std::unique_ptr<CJobCtrl> { return std::make_unique<FakeJobCtrl>(script); };
    EXPECT_EQ(CreateInstanceWith(parts, &handle, ini.c_str(), 0, &Spool, nullptr), VORN_OK);
  }
  ~ErrorTextTest() override { VORN_DeleteInstance(handle); }

  // Asks for the text alone by passing null for layer and code. A null text pointer becomes a
  // visible marker, which keeps it apart from an empty message.
  std::string Text() {
    char* text = nullptr;
    EXPECT_EQ(VORN_GetErrDetails(handle, nullptr, nullptr, &text), VORN_OK);
    return text != nullptr ? text : "<none>";
  }

  FakePrintModeSource source;
  std::shared_ptr<JobCtrlScript> script = std::make_shared<JobCtrlScript>();
  std::string ini;
  VORN_HANDLE handle = 0;
};

// The rows share one handle and run in order, so each also checks what the row before left behind:
// the order refusal follows a row with a message and must still read empty.
TEST_F(ErrorTextTest, EachCallKeepsItsFirstMessage) {
  const int32_t v = 1;
  uint32_t n = 4;
  int32_t buf[4];
  const struct {
    const char* what;
    std::function<uint32_t()> call;
    uint32_t result;
    const char* text;
  } cases[] = {
      {"negative count", [&] { return VORN_SetValue(handle, 201, &v, -1); }, VORN_ERR_PARAM_OUTRANGE,
       "SetValue num(-1) < 0\n"},
      {"refused by the call order", [&] { return VORN_EndJob(handle); }, VORN_ERR_CALL_ORDER, ""},
      {"private negative count", [&] { return VORN_PrvSetValue(handle, 513, &v, -1); }, VORN_ERR_PARAM_OUTRANGE,
       "num(-1) < 0\n"},
      {"private NULL value", [&] { return VORN_PrvSetValue(handle, 513, nullptr, 1); }, VORN_ERR_PARAM_NOT_SUPPORT,
       "the_value = NULL\n"},
      {"no count", [&] { return VORN_GetValue(handle, 201, buf, nullptr); }, VORN_ERR_PARAM_NOT_SUPPORT,
       "pNum = KQ_NULL\n"},
      {"unknown public id", [&] { return VORN_GetValue(handle, 4242, buf, &n); }, VORN_ERR_PARAM_OUTRANGE,
       "ParamID convert error -> ConvertParamID()\n"},
      {"print-mode count missing", [&] { return VORN_EnumPmIndex(handle, buf, nullptr); },
       VORN_ERR_PARAM_NOT_SUPPORT, "p_data_num = NULL\n"},
      {"success clears it", [&] { return VORN_GetValue(handle, 201, buf, &n); }, VORN_OK, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.call(), c.result) << c.what;
    EXPECT_EQ(Text(), c.text) << c.what;
  }
  // The job is started so that the next call gets as far as the parameter check. That refusal has
  // the same code as one by the call order; only the text tells them apart.
  ASSERT_EQ(VORN_StartJob(handle), VORN_OK);
  EXPECT_EQ(VORN_StartRepeatMode(handle), VORN_ERR_CALL_ORDER);  // 288 is 0
  EXPECT_EQ(Text(), "Repeatitive Print Mode is not supported in this model.\n");

  const std::string errors = ::vorn::fixtures::ReadFileText(Log(1, "ErrStrInfo.log"));
  EXPECT_EQ(errors,
            "SetValue num(-1) < 0\n"
            "num(-1) < 0\n"
            "the_value = NULL\n"
            "pNum = KQ_NULL\n"
            "ParamID convert error -> ConvertParamID()\n"
            "p_data_num = NULL\n"
            "Repeatitive Print Mode is not supported in this model.\n");
}

TEST_F(ErrorTextTest, ExportsAreTracedWithTheirValues) {
  const int32_t v = 7;
  EXPECT_EQ(VORN_SetValue(handle, 4242, &v, 1), VORN_ERR_PARAM_OUTRANGE);
  EXPECT_EQ(VORN_SetValue(handle, 201, &v, 1), VORN_OK);
  int32_t buf[4] = {};
  // Goes in as a capacity of 4 and comes back as 1, the count left by the write above; the trace
  // shows the value after the call.
  uint32_t n = 4;
  EXPECT_EQ(VORN_GetValue(handle, 201, buf, &n), VORN_OK);
  EXPECT_EQ(VORN_PrvSetValue(handle, 513, &v, 1), VORN_OK);  // private calls are not traced
  const std::string api = ::vorn::fixtures::ReadFileText(Log(1, "API.log"));
  // The refused write has no p_value line, while the accepted one prints its 7. The return code
  // appears in hex and then decimal: 3000000h is 3 x 16777216 = 50331648.
  const std::string expect =
      "[CreateInstance2]\n"
      "\t p_ini_filepath = " + ini + "\n"
      "\t spool_func_type = 0\n"
      "\t return_code = 0h(0)\n\n"
      "[VORN_SetValue]\n"
      "\t param_id = 4242\n"
      "\t value_num = 1\n"
      "\t return_code = 3000000h(50331648)\n\n"
      "[VORN_SetValue]\n"
      "\t param_id = 201\n"
      "\t value_num = 1\n"
      "\t p_value = 7 \n"
      "\t return_code = 0h(0)\n\n"
      "[VORN_GetValue]\n"
      "\t param_id = 201\n"
      "\t p_value_num = 1\n"
      "\t p_value = 7 \n"
      "\t return_code = 0h(0)\n\n";
  EXPECT_EQ(api, expect);
  // LogLevel 2 of the INI file adds its bit to the log folder's level 1.
  EXPECT_EQ(FindInstance(handle)->trace().GetDebugLogger()->flags, 0x3u);
}

// A failed creation gives no handle to ask for details, so the message is looked up in the log of
// its own run.
TEST_F(ErrorTextTest, ManagerMessagesBecomeTheCreationError) {
  source.params.push_back(IntParam(315, 0));  // no such record
  CoreInstanceParts parts;
  parts.make_print_mode = [this] { return std::unique_ptr<CPrintModeSource>(new FakePrintModeSource(source)); };
  parts.create_job_ctrl = [this](int32_t, const int32_t*) -> std::unique_ptr<CJobCtrl> { return std::make_unique<FakeJobCtrl>(script); };
  VORN_HANDLE h = 0;
  // Run 1 belongs to the fixture's instance; a file in folder 2 marks that number as taken.
  ASSERT_TRUE(vorn::fixtures::WriteFileText(Log(2, "API.log"), ""));  // the next run is number 3
  EXPECT_EQ(CreateInstanceWith(parts, &h, ini.c_str(), 0, &Spool, nullptr), VORN_ERR_PARAM_OUTRANGE);
  EXPECT_EQ(::vorn::fixtures::ReadFileText(Log(3, "ErrStrInfo.log")),
            "Initialize ParameterID Error! : Not found parameter id information in PMI resource. (id = 315) \n");
}

}  // namespace
