// Diagnostics of a failed creation through the exports: the API log, the
// error log and the folders they may be written to.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core_api.h"
#include "tools/fixtures/ini_builder.h"
#include "tools/fixtures/temp_dir.h"
#include "vorn_result.h"

namespace {

namespace fs = std::filesystem;
using vorn::fixtures::IniBuilder;
using vorn::fixtures::ReadFileBytes;
using vorn::fixtures::TempDir;

// Makes instance creation fail on purpose and checks which diagnostics are left on disk. The
// fixture points VORN_DIAG_ROOT at a temporary folder, fixes the clock through SOURCE_DATE_EPOCH
// so that log names are predictable, and writes an INI file without a PMI path. Tests then call
// the creation exports, read the logs back or check that none were written. Some replace the log
// folder or the INI file first, so that must happen before the creation call.
uint32_t Spool(void*, const uint8_t*, uint32_t) { return 1; }

// 5 January 2025, 09:00:00 UTC.
constexpr char kEpoch[] = "1736067600";
// The month, day and hour in this prefix follow from kEpoch.
constexpr char kRun[] = "KDX7_0105_09h_";

class CreateDiagnosticsTest : public testing::Test {
 protected:
  CreateDiagnosticsTest() {
    setenv("VORN_DIAG_ROOT", root.path().c_str(), 1);
    setenv("SOURCE_DATE_EPOCH", kEpoch, 1);
    log_dir = root / "vornlog";
    fs::create_directory(log_dir);
    // The mode is set explicitly because the one given by create_directory depends on the umask,
    // and a folder writable by group or others is not used for logs.
    chmod(log_dir.c_str(), 0700);
    ini = cfg / "job.ini";
    EXPECT_TRUE(IniBuilder().Key("HT", "/x.so").Write(ini));
  }
  ~CreateDiagnosticsTest() override {
    // The environment belongs to the whole process, so it is cleared for the tests that run after
    // this one.
    unsetenv("VORN_DIAG_ROOT");
    unsetenv("SOURCE_DATE_EPOCH");
  }
  // Run 2 of API.log, for example, ends in KDX7_0105_09h_2_API.log.
  std::string Log(int run, const char* name) const { return log_dir + "/" + kRun + std::to_string(run) + "_" + name; }

  CoreApi api;
  TempDir root;
  TempDir cfg;
  std::string log_dir;
  std::string ini;
};

TEST_F(CreateDiagnosticsTest, FailedCreationsAreTracedOnePerRun) {
  ASSERT_TRUE(api.module.loaded());
  VORN_HANDLE h = 0;
  EXPECT_EQ(api.VORN_CreateInstance(&h, ini.c_str(), &Spool, nullptr), VORN_ERR_FILE_OPEN);
  EXPECT_EQ(::vorn::fixtures::ReadFileText(Log(1, "API.log")),
            "[VORN_CreateInstance]\n"
            "\t p_ini_filepath = " + ini + "\n"
            "\t return_code = 6000000h(100663296)\n"
            "\n");
  EXPECT_EQ(::vorn::fixtures::ReadFileText(Log(1, "ErrStrInfo.log")), "PMI path is not in the INI file\n");

  // The next run of the same hour takes the next number.
  EXPECT_EQ(api.VORN_CreateInstance2(&h, ini.c_str(), 3, &Spool, nullptr), VORN_ERR_FILE_OPEN);
  // This header has no VORN_ prefix, unlike that of the first export, and the block has an extra
  // line for the spool function type.
  EXPECT_EQ(::vorn::fixtures::ReadFileText(Log(2, "API.log")),
            "[CreateInstance2]\n"
            "\t p_ini_filepath = " + ini + "\n"
            "\t spool_func_type = 3\n"
            "\t return_code = 6000000h(100663296)\n"
            "\n");

  const std::string missing = cfg / "missing.ini";
  EXPECT_EQ(api.VORN_CreateInstance(&h, missing.c_str(), &Spool, nullptr), VORN_ERR_FILE_OPEN);
  // The caller gets the same VORN_ERR_FILE_OPEN as before, but the log shows 6500000h for an INI
  // file that cannot be opened and 6000000h for one that lacks the PMI path.
  EXPECT_EQ(::vorn::fixtures::ReadFileText(Log(3, "API.log")),
            "[VORN_CreateInstance]\n"
            "\t p_ini_filepath = " + missing + "\n"
            "\t return_code = 6500000h(105906176)\n"
            "\n");
  EXPECT_EQ(::vorn::fixtures::ReadFileText(Log(3, "ErrStrInfo.log")), "inifile not open ->" + missing + "\n");
  EXPECT_EQ(h, 0u);
}

TEST_F(CreateDiagnosticsTest, ConfiguredLogFolderWhenTheDefaultIsAbsent) {
  ASSERT_TRUE(api.module.loaded());
  // The folder is still empty at this point, which fs::remove requires of a directory.
  fs::remove(log_dir);
  TempDir configured;
  // The OR key names the folder to use instead; the PMI path is still left out, so creation fails
  // as before.
  ASSERT_TRUE(IniBuilder().Key("OR", configured.path() + "/").Write(ini));
  VORN_HANDLE h = 0;
  EXPECT_EQ(api.VORN_CreateInstance(&h, ini.c_str(), &Spool, nullptr), VORN_ERR_FILE_OPEN);
  EXPECT_EQ(::vorn::fixtures::ReadFileText(configured / (std::string(kRun) + "1_ErrStrInfo.log")), "PMI path is not in the INI file\n");
  EXPECT_TRUE(fs::exists(configured / (std::string(kRun) + "1_API.log")));
}

// A default folder that another user could have planted is not written.
TEST_F(CreateDiagnosticsTest, UntrustedDefaultFoldersAreNotWritten) {
  ASSERT_TRUE(api.module.loaded());
  TempDir elsewhere;
  struct Case {
    const char* what;
    // Giving a folder to another user needs root, so such a case is skipped for ordinary users.
    bool root_only;
    void (*plant)(const std::string& log_dir, const std::string& target);
  };
  const Case cases[] = {
      {"symbolic link", false,
       [](const std::string& d, const std::string& target) {
         fs::remove(d);
         fs::create_directory_symlink(target, d);
       }},
      {"writable by others", false, [](const std::string& d, const std::string&) { chmod(d.c_str(), 0777); }},
      {"writable by the group", false, [](const std::string& d, const std::string&) { chmod(d.c_str(), 0770); }},
      {"owned by another user", true,
       [](const std::string& d, const std::string&) { EXPECT_EQ(chown(d.c_str(), 65534, 65534), 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.root_only && geteuid() != 0) {
      std::cout << "skipped (needs root): " << c.what << "\n";
      continue;
    }
    // Undoes the previous case. For a symbolic link, remove_all deletes the link and not the
    // folder it points to.
    fs::remove_all(log_dir);
    fs::create_directory(log_dir);
    chmod(log_dir.c_str(), 0700);
    c.plant(log_dir, elsewhere.path());
    VORN_HANDLE h = 0;
    // Having nowhere to log does not change the code the caller receives.
    EXPECT_EQ(api.VORN_CreateInstance(&h, ini.c_str(), &Spool, nullptr), VORN_ERR_FILE_OPEN);
    EXPECT_TRUE(fs::is_empty(elsewhere.path()));
    // In the link case this path leads to the other folder, so both checks look at the same place.
    EXPECT_TRUE(fs::is_empty(log_dir));
  }
}

// A log file planted as a link at this run's name is not written through.
TEST_F(CreateDiagnosticsTest, LinksAtLogNamesAreNotFollowed) {
  ASSERT_TRUE(api.module.loaded());
  TempDir elsewhere;
  const std::string target = elsewhere / "victim";
  // The target does not exist, so opening a log through either link with creation allowed would
  // make it appear; its absence afterwards is the proof.
  fs::create_symlink(target, Log(1, "API.log"));
  fs::create_symlink(target, Log(1, "ErrStrInfo.log"));
  VORN_HANDLE h = 0;
  EXPECT_EQ(api.VORN_CreateInstance(&h, ini.c_str(), &Spool, nullptr), VORN_ERR_FILE_OPEN);
  EXPECT_FALSE(fs::exists(target));
}

}  // namespace
