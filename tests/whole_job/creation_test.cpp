// VORN_CreateInstance over the whole job's files and the stand-in modules:
// every spool type the print mode allows creates an instance that loads
// what its stages need, and deleting it unloads and ends everything.
#include <gtest/gtest.h>

#include "tests/support/standin_control.h"
#include "whole_job_env.h"

namespace {

using namespace vorn_test;

uint32_t CreationAccept(void*, const uint8_t*, uint32_t) { return 1; }
uint32_t CreationAcceptTagged(void*, const uint8_t*, uint32_t, uint32_t) { return 1; }

// The host's callback has the type its spool type calls: the tagged spool
// (type 1) calls it with the record's tag.
SPOOL_FUNC CreationCallback(int32_t type) {
  if (type != 1) return &CreationAccept;
  return reinterpret_cast<SPOOL_FUNC>(reinterpret_cast<void (*)()>(&CreationAcceptTagged));
}

class Creation : public WholeJob {
 protected:
  int32_t SpoolType(VORN_HANDLE h) {
    int32_t type = -2;
    uint32_t n = 1;
    EXPECT_EQ(core.VORN_PrvGetValue(h, 308, &type, &n), VORN_OK);
    return type;
  }
};

TEST_F(Creation, EverySpoolTypeOfThePrintMode) {
  vorn::standin::StandinControl ht(StandinDir() + "/" + vorn::standin::kHt);
  vorn::standin::StandinControl tx(StandinDir() + "/" + vorn::standin::kTx);
  for (int32_t type : {0, 1, 2, 3, 7}) {
    SCOPED_TRACE(type);
    ht.Reset();
    tx.Reset();
    const vorn::fixtures::JobFiles files = NewJob("type" + std::to_string(type));
    VORN_HANDLE h = 0;
    ASSERT_EQ(core.VORN_CreateInstance2(&h, files.ini.c_str(), type, CreationCallback(type), nullptr), VORN_OK);
    EXPECT_NE(h, 0u);
    EXPECT_EQ(SpoolType(h), type);
    EXPECT_EQ(RunLog("ErrStrInfo.log"), "");
    // Spool type 7 has no output stage and so no weave module.
    EXPECT_EQ(tx.CallCount(), 0u);
    EXPECT_EQ(core.VORN_DeleteInstance(h), VORN_OK);
    EXPECT_EQ(ht.LiveCount(), 0u);
    EXPECT_EQ(tx.LiveCount(), 0u);
  }
}

// Stacked print modes (1610 = 3) get their page processor for the weave
// and the line-record spool types alike.
TEST_F(Creation, StackedPrintModes) {
  vorn::standin::StandinControl ht(StandinDir() + "/" + vorn::standin::kHt);
  for (int32_t type : {0, 6}) {
    SCOPED_TRACE(type);
    ht.Reset();
    vorn::fixtures::JobOptions options;
    options.edit_print_mode = [](vorn::fixtures::PrintModeBuilder& b) {
      b.Param(vorn::fixtures::IntListParam(303, {0, 6}));
      b.mode(0)->Ints(833, {0, 6});
      b.Param(vorn::fixtures::IntParam(1610, 3));
    };
    const vorn::fixtures::JobFiles files = NewJob("stacked" + std::to_string(type), options);
    VORN_HANDLE h = 0;
    ASSERT_EQ(core.VORN_CreateInstance2(&h, files.ini.c_str(), type, CreationCallback(type), nullptr), VORN_OK);
    EXPECT_EQ(SpoolType(h), type);
    EXPECT_EQ(RunLog("ErrStrInfo.log"), "");
    EXPECT_EQ(core.VORN_DeleteInstance(h), VORN_OK);
    EXPECT_EQ(ht.LiveCount(), 0u);
  }
}

// The host's create call without a type: DefSpoolType of the INI file, and
// without it the first of the print mode's types 5 to 7.
TEST_F(Creation, SpoolTypeFromTheIniFileOrThePrintMode) {
  VORN_HANDLE h = 0;
  vorn::fixtures::JobFiles files = NewJob("default");
  ASSERT_EQ(core.VORN_CreateInstance(&h, files.ini.c_str(), &CreationAccept, nullptr), VORN_OK);
  EXPECT_EQ(SpoolType(h), 0);
  EXPECT_EQ(core.VORN_DeleteInstance(h), VORN_OK);
  files.Remove("DefSpoolType");
  ASSERT_TRUE(files.WriteIni());
  ASSERT_EQ(core.VORN_CreateInstance(&h, files.ini.c_str(), &CreationAccept, nullptr), VORN_OK);
  EXPECT_EQ(SpoolType(h), 7);
  EXPECT_EQ(core.VORN_DeleteInstance(h), VORN_OK);
  // An explicit type stands whatever DefSpoolType says.
  files.Set("DefSpoolType", "3");
  ASSERT_TRUE(files.WriteIni());
  ASSERT_EQ(core.VORN_CreateInstance2(&h, files.ini.c_str(), 1, CreationCallback(1), nullptr), VORN_OK);
  EXPECT_EQ(SpoolType(h), 1);
  EXPECT_EQ(core.VORN_DeleteInstance(h), VORN_OK);
}

}  // namespace
