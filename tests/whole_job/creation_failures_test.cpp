// VORN_CreateInstance over the whole job's files with one of them missing
// or wrong: the kind it returns, the handle left alone, and what the run's
// logs keep, since there is no instance to ask for details afterwards: the
// whole code in the API log and the message in the error log.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "whole_job_env.h"

namespace {

using namespace vorn_test;
using vorn::fixtures::JobFiles;

uint32_t Accept(void*, const uint8_t*, uint32_t) { return 1; }

struct Case {
  const char* what;
  std::function<void(JobFiles&)> edit;  // breaks the job's files
  uint32_t code;                        // the whole code
  std::function<std::string(const JobFiles&)> text;
};

class CreationFailures : public WholeJob {
 protected:
  void Run(const std::vector<Case>& cases) {
    int n = 0;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      JobFiles files = NewJob("case" + std::to_string(n++));
      c.edit(files);
      VORN_HANDLE h = 4711;
      EXPECT_EQ(core.VORN_CreateInstance(&h, files.ini.c_str(), &Accept, nullptr), c.code & 0xFF000000u);
      EXPECT_EQ(h, 4711u);
      EXPECT_EQ(RunLog("API.log"), CreateEntry(files.ini, c.code));
      EXPECT_EQ(RunLog("ErrStrInfo.log"), c.text(files));
    }
  }
};

// An edit of the INI file's keys.
std::function<void(JobFiles&)> Keys(std::function<void(JobFiles&)> change) {
  return [change](JobFiles& f) {
    change(f);
    ASSERT_TRUE(f.WriteIni());
  };
}

std::function<std::string(const JobFiles&)> Fixed(const char* text) {
  return [text](const JobFiles&) { return std::string(text); };
}

TEST_F(CreationFailures, ConfigurationAndPrintMode) {
  Run({
      {"INI file missing", [](JobFiles& f) { f.ini += ".gone"; }, 0x06500000,
       [](const JobFiles& f) { return "inifile not open ->" + f.ini + "\n"; }},
      {"no PM key", Keys([](JobFiles& f) { f.Remove("PM"); }), 0x06000000, Fixed("PMI path is not in the INI file\n")},
      {"print-mode file missing", Keys([](JobFiles& f) { f.Set("PM", "./none.plx"); }), 0x06000000,
       Fixed("PMI path or PMI file analysis error\n")},
      // A command resource is no resource document.
      {"print-mode file of another format", Keys([](JobFiles& f) { f.Set("PM", "./commands.res"); }), 0x07300000,
       Fixed("PMI path or PMI file analysis error\n")},
      // The weave resource is a resource document of another kind.
      {"print-mode file of another kind", Keys([](JobFiles& f) { f.Set("PM", "./weave.plx"); }), 0x07300000,
       Fixed("PMI path or PMI file analysis error\n")},
  });
}

// The spool type and the host's function are checked before any module is
// loaded.
TEST_F(CreationFailures, SpoolTypeAndFunction) {
  JobFiles files = NewJob("spool");
  VORN_HANDLE h = 9;
  EXPECT_EQ(core.VORN_CreateInstance2(&h, files.ini.c_str(), 4, &Accept, nullptr), 0x03000000u);
  EXPECT_EQ(core.VORN_CreateInstance(&h, files.ini.c_str(), nullptr, nullptr), 0x04000000u);
  EXPECT_EQ(h, 9u);
  EXPECT_EQ(RunLog("API.log"), "[CreateInstance2]\n\t p_ini_filepath = " + files.ini +
                                   "\n\t spool_func_type = 4\n\t return_code = " + Hex(0x03000000) + "\n\n");
  EXPECT_EQ(RunLog("ErrStrInfo.log"), "spool_func_type(4) is not support\n");
  EXPECT_EQ(ReadText(Log(2, "API.log")), CreateEntry(files.ini, 0x04000000));
  EXPECT_EQ(ReadText(Log(2, "ErrStrInfo.log")), "spool func is KQ_NULL");
  EXPECT_EQ(core.VORN_CreateInstance(nullptr, files.ini.c_str(), &Accept, nullptr), 0x04000000u);
}

}  // namespace
