// "TableInfo.log": the whole parameter store as text.
#include <gtest/gtest.h>

#include <string>

#include "../core_params/fake_print_mode.h"
#include "core/diag/core_trace_log.h"
#include "core/params/param_manager.h"
#include "diag_env.h"
#include "vorn_result.h"
#include "tools/fixtures/temp_dir.h"

namespace {

using namespace vorn::core;
using namespace vorn_test;

// Checks the text dump of a parameter store against rows written out by hand. The fixture fills
// the fake source, and InitParamManager carries its parameters into the store; one value is then
// set directly on the store. Each test calls DumpParamTable with the trace, which supplies the
// file to write, and reads that file back. Successive dumps append to the same file, so
// expectations cover all dumps a test has made so far.
class TableDumpTest : public DiagTest {
 protected:
  // The store and the source must be attached before InitParamManager runs, because it reads one
  // and fills the other.
  TableDumpTest() {
    manager.SetStore(&store);
    manager.SetResource(&source);
    auto named = [](FakeParam p, const char* name) {
      p.name = name;
      return p;
    };
    // Ids are given in decimal but dumped in hex: 513 is 0x201 and appears as 201. The list is out
    // of id order on purpose, so a dump in source order would fail.
    source.params = {
        named(IntParam(256, -5), "KQIDS32_A"),
        named(IntArrayParam(513, {1, -2, 3}), "KQIDS32P_D"),
        named(TextParam(512, "hello"), "KQIDSTR_C"),
        named(IntArrayParam(515, {}), std::string(45, 'N').c_str()),
        named(BytesParam(514, {}), "KQIDU08P_E"),
        named(IntParam(768, 0), "KQIDBOOL_G"),
        named(IntParam(257, 1), "KQIDBOOL_B"),
        named(TextParam(2304), "KQIDSTR_H"),
    };
    // Entries 5 and 6 are ids 768 and 257, built as integers and retyped, so their values 0 and 1
    // must print as KQ_FALSE and KQ_TRUE.
    source.params[5].type = kTypeBool;
    source.params[6].type = kTypeBool;
    source.params[3].empty_allowed = 1;
    EXPECT_EQ(manager.InitParamManager(nullptr, nullptr), VORN_OK);
    uint8_t bytes[40];
    // The largest value is 39 * 3 = 117, so no byte wraps.
    for (int i = 0; i < 40; ++i) bytes[i] = static_cast<uint8_t>(i * 3);
    EXPECT_EQ(store.SetValue(514, bytes, 40, 0), VORN_OK);
    // Without a log folder a dump ends in VORN_ERR_FILE_OPEN.
    EXPECT_TRUE(trace.SetLogFolder(log_dir.c_str()));
  }
  FakePrintModeSource source;
  CParamStore store;
  CParamManager manager;
  CCoreTraceLog trace;
};

TEST_F(TableDumpTest, EveryTypeWithAndWithoutNames) {
  ASSERT_EQ(store.DumpParamTable(&trace, 0), VORN_OK);
  ASSERT_EQ(store.DumpParamTable(&trace, 1), VORN_OK);
  // Only the first 32 of the 40 bytes are shown, the last being 31 * 3 = 93 = 5d; the bracket
  // holds the full count.
  const std::string bytes_row =
      "00 03 06 09 0c 0f 12 15 18 1b 1e 21 24 27 2a 2d 30 33 36 39 3c 3f 42 45 48 4b 4e 51 54 57 5a 5d "
      "... more data exist* [40]";
  // Records in id order: group by group, index upwards.
  const std::string plain =
      "[ParamID]\n"
      " 100 [SINT32  ] -5 \n"
      " 101 [BOOL    ] KQ_TRUE\n"
      " 200 [STR*    ] hello\n"
      " 201 [SINT32* ] 1 -2 3 \n"
      " 202 [UINT08* ] " + bytes_row + "\n"
      " 203 [SINT32* ] NULL\n"
      " 300 [BOOL    ] KQ_FALSE\n"
      " 900 [STR*    ] NULL\n";
  // The padding is 41 less the name length plus one: 9 characters give 41 - 10 = 31 spaces, 10
  // give 30.
  const std::string named =
      "[ParamID]\n"
      " 100 KQIDS32_A" + std::string(31, ' ') + "[SINT32  ] -5 \n"
      " 101 KQIDBOOL_B" + std::string(30, ' ') + "[BOOL    ] KQ_TRUE\n"
      " 200 KQIDSTR_C" + std::string(31, ' ') + "[STR*    ] hello\n"
      " 201 KQIDS32P_D" + std::string(30, ' ') + "[SINT32* ] 1 -2 3 \n"
      " 202 KQIDU08P_E" + std::string(30, ' ') + "[UINT08* ] " + bytes_row + "\n"
      // A name of 45 characters: 41 - 46 is negative, so one space.
      " 203 " + std::string(45, 'N') + " [SINT32* ] NULL\n"
      " 300 KQIDBOOL_G" + std::string(30, ' ') + "[BOOL    ] KQ_FALSE\n"
      " 900 KQIDSTR_H" + std::string(31, ' ') + "[STR*    ] NULL\n";
  EXPECT_EQ(::vorn::fixtures::ReadFileText(trace.table_log_path()), plain + named);
}

TEST_F(TableDumpTest, FailuresAndTheIdColumns) {
  EXPECT_EQ(store.DumpParamTable(nullptr, 0), VORN_ERR_PARAM_NOT_SUPPORT);
  CCoreTraceLog off;  // no log folder: the file cannot be opened
  EXPECT_EQ(store.DumpParamTable(&off, 0), VORN_ERR_FILE_OPEN);
  // A record of a type outside the table ends the dump.
  ParamRecord* odd = store.FindParamRecord(1024);
  // No source parameter has this id; setting internal_id is what makes the dump visit the record.
  odd->internal_id = 1024;
  odd->type = 9;
  EXPECT_EQ(store.DumpParamTable(&trace, 0), VORN_ERR_INTERNAL);
  const std::string text = ::vorn::fixtures::ReadFileText(trace.table_log_path());
  // The id is written before the type is looked up, and group 900 is never reached.
  const std::string tail = " 300 [BOOL    ] KQ_FALSE\n 400 ";  // the odd record: its id only
  ASSERT_GE(text.size(), tail.size());
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
  // Ids are right-aligned in four columns.
  odd->type = kTypeSint32;
  odd->scalar = 7;
  ASSERT_EQ(store.DumpParamTable(&trace, 0), VORN_OK);
  // The file still holds the broken dump, so the complete row is searched for instead of comparing
  // the whole text.
  EXPECT_NE(::vorn::fixtures::ReadFileText(trace.table_log_path()).find("\n 400 [SINT32  ] 7 \n"), std::string::npos);
}

}  // namespace
