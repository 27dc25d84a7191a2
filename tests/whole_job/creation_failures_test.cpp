// VORN_CreateInstance over the whole job's files with one of them missing
// or wrong: the kind it returns, the handle left alone, and what the run's
// logs keep, since there is no instance to ask for details afterwards: the
// whole code in the API log and the message in the error log.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "whole_job_env.h"
#include "tools/fixtures/plax_builder.h"
#include "tools/fixtures/temp_dir.h"

namespace {

using namespace vorn_test;
using vorn::fixtures::JobFiles;

uint32_t FailureAccept(void*, const uint8_t*, uint32_t) { return 1; }

struct Case {
  const char* what;
  std::function<void(JobFiles&)> edit;  // breaks the job's files
  uint32_t code;                        // the whole code
  std::function<std::string(const JobFiles&)> text;
};

class CreationFailures : public WholeJob {
 protected:
  void Run(const std::vector<Case>& cases, const vorn::fixtures::JobOptions& options = {}) {
    int n = 0;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      JobFiles files = NewJob("case" + std::to_string(n++), options);
      c.edit(files);
      VORN_HANDLE h = 4711;
      EXPECT_EQ(core.VORN_CreateInstance(&h, files.ini.c_str(), &FailureAccept, nullptr), c.code & 0xFF000000u);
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

// The message with the path of a key in it, as the core completed it from
// the INI file's folder.
std::function<std::string(const JobFiles&)> WithPath(const char* before, const char* key) {
  return [before, key](const JobFiles& f) {
    std::string path = f.Get(key);
    if (path.rfind("./", 0) == 0) path = f.folder + path.substr(1);
    return std::string(before) + path + "]\n";
  };
}

// The message with the completed path of a key and what follows it.
std::function<std::string(const JobFiles&)> WithPath(const char* before, const char* key, std::string after) {
  return [before, key, after](const JobFiles& f) {
    const std::string text = WithPath(before, key)(f);
    return text.substr(0, text.size() - 1) + after + "\n";
  };
}

// An edit of one resource document of the job: its bytes read, changed by
// change, written back.
std::function<void(JobFiles&)> Document(std::string JobFiles::*file,
                                        std::function<void(std::vector<uint8_t>&)> change) {
  return [file, change](JobFiles& f) {
    std::vector<uint8_t> bytes = vorn::fixtures::ReadFileBytes(f.*file);
    change(bytes);
    ASSERT_TRUE(vorn::fixtures::WriteFileBytes(f.*file, bytes));
  };
}

// A document with the count field of the entry at path set to count.
std::function<void(JobFiles&)> DamagedCount(std::string JobFiles::*file, vorn::fixtures::PlaxPath path,
                                            uint32_t count) {
  return Document(file, [path, count](std::vector<uint8_t>& b) {
    ASSERT_TRUE(vorn::fixtures::PatchEntryField(b, path, 2, count));
  });
}

// A document whose header bytes 4 to 7 (mark and version) are these.
std::function<void(JobFiles&)> Header(std::string JobFiles::*file, std::vector<uint8_t> bytes) {
  return Document(file, [bytes](std::vector<uint8_t>& b) { std::copy(bytes.begin(), bytes.end(), b.begin() + 4); });
}

// A FIFO in the job's folder (opening it would wait for a writer).
std::string Fifo(const JobFiles& f) {
  const std::string path = f.folder + "/fifo";
  EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
  return path;
}

TEST_F(CreationFailures, ConfigurationAndPrintMode) {
  Run({
      {"INI file missing", [](JobFiles& f) { f.ini += ".gone"; }, 0x06500000,
       [](const JobFiles& f) { return "inifile not open ->" + f.ini + "\n"; }},
      {"INI file is a FIFO", [](JobFiles& f) { f.ini = Fifo(f); }, 0x06500000,
       [](const JobFiles& f) { return "inifile not open ->" + f.ini + "\n"; }},
      {"thread count is no number", Keys([](JobFiles& f) { f.Set("HT_ThreadNum", "four"); }), 0x03500000,
       Fixed("ini value of HT_ThreadNum is not a number: four\n")},
      {"default spool type out of range", Keys([](JobFiles& f) { f.Set("DefSpoolType", "12"); }), 0x03500000,
       Fixed("ini value of DefSpoolType is out of range (0 to 7): 12\n")},
      {"no PM key", Keys([](JobFiles& f) { f.Remove("PM"); }), 0x06000000, Fixed("PMI path is not in the INI file\n")},
      {"print-mode file missing", Keys([](JobFiles& f) { f.Set("PM", "./none.plx"); }), 0x06000000,
       WithPath("PMI path or PMI file analysis error [", "PM", ": cannot be opened")},
      // A command resource is no resource document.
      {"print-mode file of another format", Keys([](JobFiles& f) { f.Set("PM", "./commands.res"); }), 0x07300000,
       WithPath("PMI path or PMI file analysis error [", "PM", ": is no PLAX document")},
      // The weave resource is a resource document of another kind.
      {"print-mode file of another kind", Keys([](JobFiles& f) { f.Set("PM", "./weave.plx"); }), 0x07300000,
       WithPath("PMI path or PMI file analysis error [", "PM", ": kind tag is not PMID")},
      // Counts that their blocks cannot hold are damage, not absent items.
      {"print-mode section count beyond its block",
       DamagedCount(&JobFiles::print_mode, {0x40000007}, 0x7FFFFFFF), 0x07300000,
       WithPath("PMI path or PMI file analysis error [", "PM",
                ": item 0x40000007: count 2147483647 does not fit its block")},
      {"print-mode id list count beyond its block",
       DamagedCount(&JobFiles::print_mode, {0x40000007, 0x4000100A}, 0x7FFFFFFF), 0x07300000,
       WithPath("PMI path or PMI file analysis error [", "PM",
                ": item 0x40000007/0x4000100A: count 2147483647 does not fit its block")},
      {"print-mode byte-order mark unknown", Header(&JobFiles::print_mode, {0x22, 0x22, 0x00, 0x01}), 0x07300000,
       WithPath("PMI path or PMI file analysis error [", "PM", ": byte-order mark 0x2222 unknown")},
      {"print-mode version unknown", Header(&JobFiles::print_mode, {0x00, 0x00, 0x00, 0x02}), 0x07300000,
       WithPath("PMI path or PMI file analysis error [", "PM", ": version 2.0 unknown")},
  });
}

// The modules and the resources the stages load, in the order the page
// processor's set-up meets them: halftone module and resource, command
// resource, ink-consumption module and resource, weave module and resource.
TEST_F(CreationFailures, ModulesAndStageResources) {
  const std::string standin = StandinDir() + "/";
  Run({
      {"no HT key", Keys([](JobFiles& f) { f.Remove("HT"); }), 0x06100000, Fixed("HalftoneModule path = KQ_NULL\n")},
      {"halftone module missing", Keys([](JobFiles& f) { f.Set("HT", f.folder + "/none.so"); }), 0x06100000,
       WithPath("Halftone module path wrong [", "HT")},
      {"halftone module without HTIF_GetSlut",
       Keys([standin](JobFiles& f) { f.Set("HT", standin + "libvornht_standin_no_slut.so"); }), 0x07100000,
       WithPath("Halftone module wrong [", "HT")},
      {"no HR key", Keys([](JobFiles& f) { f.Remove("HR"); }), 0x06100000,
       Fixed("Halftone resource path = KQ_NULL\n")},
      {"halftone resource missing", Keys([](JobFiles& f) { f.Set("HR", "./none.plx"); }), 0x06100000,
       WithPath("Halftone resource file or path wrong [", "HR", ": cannot be opened")},
      {"halftone resource of another kind", Keys([](JobFiles& f) { f.Set("HR", "./weave.plx"); }), 0x07100000,
       WithPath("Halftone resource file or path wrong [", "HR", ": kind tag is not QAR")},
      {"halftone resource count beyond its block",
       DamagedCount(&JobFiles::halftone, {0x40000015}, 0x7FFFFFFF), 0x07100000,
       WithPath("Halftone resource file or path wrong [", "HR",
                ": item 0x40000015: count 2147483647 does not fit its block")},
      {"halftone resource byte-order mark unknown", Header(&JobFiles::halftone, {0x01, 0x00, 0x00, 0x01}),
       0x07100000, WithPath("Halftone resource file or path wrong [", "HR", ": byte-order mark 0x0001 unknown")},
      // Names that are no regular file are refused before anything opens them.
      {"halftone module is a FIFO", Keys([](JobFiles& f) { f.Set("HT", Fifo(f)); }), 0x06100000,
       WithPath("Halftone module path wrong [", "HT")},
      {"halftone resource is a FIFO", Keys([](JobFiles& f) { f.Set("HR", Fifo(f)); }), 0x06100000,
       WithPath("Halftone resource file or path wrong [", "HR", ": cannot be opened")},
      {"halftone resource is a folder", Keys([](JobFiles& f) { f.Set("HR", "./vornlog"); }), 0x06100000,
       WithPath("Halftone resource file or path wrong [", "HR", ": cannot be opened")},
      {"no CR key", Keys([](JobFiles& f) { f.Remove("CR"); }), 0x06400000,
       Fixed("Command Resource path = KQ_NULL\n")},
      {"command resource missing", Keys([](JobFiles& f) { f.Set("CR", "./none.res"); }), 0x06400000,
       WithPath("Command resource path wrong [", "CR", ": cannot be opened")},
      {"command resource of another signature",
       [](JobFiles& f) { vorn::fixtures::JobCommandResource().Signature("COMRAS_").WriteTo(f.commands); },
       0x07400000, WithPath("Command resource file wrong [", "CR", ": signature is not COMRES_")},
      // Readable but damaged: the code of a file that cannot be read, the
      // message where it breaks.
      {"command resource record count beyond the file",
       [](JobFiles& f) { vorn::fixtures::JobCommandResource().RecordCount(0x7FFFFFFF).WriteTo(f.commands); },
       0x06400000,
       WithPath("Command resource file damaged [", "CR", ": at record 14 of 2147483647: ends before the record")},
      {"no TX key", Keys([](JobFiles& f) { f.Remove("TX"); }), 0x06200000, Fixed("TravexModule path = KQ_NULL\n")},
      {"weave module missing", Keys([](JobFiles& f) { f.Set("TX", f.folder + "/none.so"); }), 0x06200000,
       WithPath("Travex module path wrong [", "TX")},
      {"weave module without TXIF_Flush",
       Keys([standin](JobFiles& f) { f.Set("TX", standin + "libpeldapi_standin_no_flush.so"); }), 0x07200000,
       WithPath("Travex module wrong [", "TX")},
      // The weave resource's failures carry the halftone layer bits, as the
      // weave stage's set-up gives them.
      {"weave resource missing", Keys([](JobFiles& f) { f.Set("XR", "./none.plx"); }), 0x06100000,
       WithPath("Travex resource file or path wrong [", "XR", ": cannot be opened")},
      {"weave resource of another kind", Keys([](JobFiles& f) { f.Set("XR", "./halftone.plx"); }), 0x07100000,
       WithPath("Travex resource file or path wrong [", "XR", ": kind tag is not TXR")},
      {"weave resource count beyond its block", DamagedCount(&JobFiles::weave, {0x40000016}, 0x7FFFFFFF),
       0x07100000,
       WithPath("Travex resource file or path wrong [", "XR",
                ": item 0x40000016: count 2147483647 does not fit its block")},
      {"weave resource version unknown", Header(&JobFiles::weave, {0x11, 0x11, 0x03, 0x00}), 0x07100000,
       WithPath("Travex resource file or path wrong [", "XR", ": version 3.0 unknown")},
      {"weave module is a folder", Keys([](JobFiles& f) { f.Set("TX", f.folder + "/vornlog"); }), 0x06200000,
       WithPath("Travex module path wrong [", "TX")},
      {"weave module is a device", Keys([](JobFiles& f) { f.Set("TX", "/dev/zero"); }), 0x06200000,
       WithPath("Travex module path wrong [", "TX")},
      {"weave resource is a FIFO", Keys([](JobFiles& f) { f.Set("XR", Fifo(f)); }), 0x06100000,
       WithPath("Travex resource file or path wrong [", "XR", ": cannot be opened")},
  });
}

TEST_F(CreationFailures, InkConsumptionModule) {
  const std::string standin = StandinDir() + "/";
  vorn::fixtures::JobOptions ink;
  ink.ink = true;
  Run(
      {
          {"ink module missing", Keys([](JobFiles& f) { f.Set("ZM", f.folder + "/none.so"); }), 0x06C00000,
           WithPath("Ink consumption calculation module path wrong [", "ZM")},
          {"ink module without ZuAddDotCount",
           Keys([standin](JobFiles& f) { f.Set("ZM", standin + "libzumod_standin_no_adddotcount.so"); }),
           0x07C00000, WithPath("Ink consumption calculation module wrong [", "ZM")},
          {"ink module is a FIFO", Keys([](JobFiles& f) { f.Set("ZM", Fifo(f)); }), 0x06C00000,
           WithPath("Ink consumption calculation module path wrong [", "ZM")},
          {"no ZR key", Keys([](JobFiles& f) { f.Remove("ZR"); }), 0x0A000000,
           Fixed("Ink consumption calculation resoource path is NULL\n")},
          {"ink resource is a folder", Keys([](JobFiles& f) { f.Set("ZR", "./vornlog"); }), 0x0CC00000,
           WithPath("Ink consumption calculation resoource path wrong [", "ZR")},
      },
      ink);
}

// The spool type and the host's function are checked before any module is
// loaded.
TEST_F(CreationFailures, SpoolTypeAndFunction) {
  JobFiles files = NewJob("spool");
  VORN_HANDLE h = 9;
  EXPECT_EQ(core.VORN_CreateInstance2(&h, files.ini.c_str(), 4, &FailureAccept, nullptr), 0x03000000u);
  EXPECT_EQ(core.VORN_CreateInstance(&h, files.ini.c_str(), nullptr, nullptr), 0x04000000u);
  EXPECT_EQ(h, 9u);
  EXPECT_EQ(RunLog("API.log"), "[CreateInstance2]\n\t p_ini_filepath = " + files.ini +
                                   "\n\t spool_func_type = 4\n\t return_code = " + Hex(0x03000000) + "\n\n");
  EXPECT_EQ(RunLog("ErrStrInfo.log"), "spool_func_type(4) is not support\n");
  EXPECT_EQ(::vorn::fixtures::ReadFileText(Log(2, "API.log")), CreateEntry(files.ini, 0x04000000));
  EXPECT_EQ(::vorn::fixtures::ReadFileText(Log(2, "ErrStrInfo.log")), "spool func is KQ_NULL");
  EXPECT_EQ(core.VORN_CreateInstance(nullptr, files.ini.c_str(), &FailureAccept, nullptr), 0x04000000u);
}

}  // namespace
