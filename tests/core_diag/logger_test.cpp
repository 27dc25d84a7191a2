// The diagnostics record: run numbers, level and settings bits, the first
// error of a call, folder prefixes and the small trace writers.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "common/resfile/base.h"
#include "common/resfile/debug_logger.h"
#include "core/diag/core_trace_log.h"
#include "diag_env.h"
#include "tools/fixtures/ini_builder.h"
#include "vorn_result.h"
#include "tools/fixtures/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace vorn::core;
using namespace vorn::resfile;
using namespace vorn_test;
using vorn::fixtures::IniBuilder;
using vorn::fixtures::WriteFileText;

class LoggerTest : public DiagTest {
 protected:
  LoggerTest() { ResetDebugLogger(&logger); }
  CDebugLogger logger;
};

TEST_F(LoggerTest, FirstFreeRunNumberOfTheHour) {
  ASSERT_TRUE(WriteFileText(Log(1, "API.log"), ""));
  ASSERT_TRUE(WriteFileText(Log(2, "API.log"), ""));
  ASSERT_TRUE(WriteFileText(log_dir + "/KDX7_0105_10h_3_API.log", ""));  // another hour
  fs::create_directory(Log(3, "API.log"));                                 // not a regular file
  ASSERT_TRUE(SetLogFolder(&logger, (log_dir + "/").c_str()));             // used without its separator
  EXPECT_EQ(std::string(logger.file_prefix), log_dir + "/" + kRun + "3_");
  EXPECT_EQ(std::string(logger.error_log_path), log_dir + "/" + kRun + "3_ErrStrInfo.log");
  EXPECT_EQ(logger.file_number, 3);
  EXPECT_EQ(logger.enabled, 1);
  EXPECT_EQ(logger.flags, 1u);  // a log folder always traces the exports

  ResetDebugLogger(&logger);
  EXPECT_FALSE(SetLogFolder(&logger, (root / "absent").c_str()));
  EXPECT_FALSE(SetLogFolder(&logger, nullptr));
  EXPECT_FALSE(SetLogFolder(&logger, Log(1, "API.log").c_str()));  // a file, not a folder
  EXPECT_EQ(logger.enabled, 0);
  EXPECT_STREQ(logger.error_log_path, "");
}

// A folder with room for the run's names but not for its error log is
// refused, and none of it is kept: nothing would be written there.
TEST_F(LoggerTest, FolderWithoutRoomForTheErrorLogIsRefused) {
  // 233 characters: folder + "/" + kRun + "1_" + "API.log" is 257, with
  // "ErrStrInfo.log" in place of "API.log" 264, beyond the 259 of a path.
  constexpr size_t length = 233;
  const std::string start = root.path() + "/";
  ASSERT_LT(start.size() + 1, length);
  const std::string folder = start + std::string(length - start.size(), 'f');
  ASSERT_EQ(folder.size(), length);
  ASSERT_TRUE(fs::create_directory(folder));
  EXPECT_FALSE(SetLogFolder(&logger, folder.c_str()));
  EXPECT_STREQ(logger.file_prefix, "");
  EXPECT_STREQ(logger.error_log_path, "");
  EXPECT_EQ(logger.enabled, 0);
}

TEST_F(LoggerTest, LevelFromMarkersAndSettings) {
  struct Case {
    const char* what;
    std::vector<std::string> markers;  // file names in the log folder
    std::string settings;              // vornlog.ini in the default log folder
    uint32_t expect;
  };
  const Case cases[] = {
      {"no marker", {}, "", 0x1},
      {"highest marker wins", {"4", "16"}, "", 0x10},
      {"255 switches every bit on", {"255"}, "", 0xFF},
      {"256 is the highest looked for", {"256", "257"}, "", 0x100},
      {"1 is no marker", {"1"}, "", 0x1},
      {"settings bits", {}, "InputImage=1\nCMC_C=0\n", 0x1 | 0x2},
      {"every settings key", {}, "InputImage=1\nInternalAPI=2\nInternalImage=1\nInternalData=9\nCMC_C=1\n",
       0x1 | 0x2 | 0x4 | 0x8 | 0x10 | 0x20},
      {"markers and settings OR", {"64"}, "InternalAPI=1\n", 0x40 | 0x4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string folder = root / (std::string("logs-") + std::to_string(&c - cases));
    fs::create_directory(folder);
    for (const auto& m : c.markers) ASSERT_TRUE(WriteFileText(folder + "/" + m, ""));
    fs::remove(log_dir + "/vornlog.ini");
    if (!c.settings.empty()) {
      ASSERT_TRUE(WriteFileText(log_dir + "/vornlog.ini", c.settings));
    }
    ResetDebugLogger(&logger);
    ASSERT_TRUE(SetLogFolder(&logger, folder.c_str()));
    EXPECT_EQ(logger.flags, c.expect);
  }
  // A marker that is a folder does not count.
  const std::string folder = root / "logs-dir";
  fs::create_directories(folder + "/8");
  ResetDebugLogger(&logger);
  fs::remove(log_dir + "/vornlog.ini");
  ASSERT_TRUE(SetLogFolder(&logger, folder.c_str()));
  EXPECT_EQ(logger.flags, 1u);
  // SetLevel adds the INI file's log level; a later folder starts afresh.
  SetLevel(&logger, 0x80);
  EXPECT_EQ(logger.flags, 0x81u);
  ASSERT_TRUE(SetLogFolder(&logger, folder.c_str()));
  EXPECT_EQ(logger.flags, 1u);
}

TEST_F(LoggerTest, SettingsFileInAnUntrustedDefaultFolderIsIgnored) {
  ASSERT_TRUE(WriteFileText(log_dir + "/vornlog.ini", "InputImage=1\n"));
  chmod(log_dir.c_str(), 0777);
  const std::string folder = root / "logs";
  fs::create_directory(folder);
  ASSERT_TRUE(SetLogFolder(&logger, folder.c_str()));
  EXPECT_EQ(logger.flags, 1u);
}

TEST_F(LoggerTest, FirstErrorOfACallWins) {
  // Without a log folder nothing is kept.
  vorn::resfile::WriteErrorText(&logger, "lost\n", nullptr);
  EXPECT_STREQ(logger.error_text, "");

  ASSERT_TRUE(SetLogFolder(&logger, log_dir.c_str()));
  vorn::platform::CriticalSection lock;
  vorn::resfile::WriteErrorText(&logger, "first\n", nullptr);
  vorn::resfile::WriteErrorText(&logger, "second\n", &lock);
  vorn::resfile::WriteErrorText(&logger, "", nullptr);
  vorn::resfile::WriteErrorText(&logger, nullptr, nullptr);
  EXPECT_STREQ(logger.error_text, "first\n");
  EXPECT_EQ(::vorn::fixtures::ReadFileText(Log(1, "ErrStrInfo.log")), "first\nsecond\n");

  // A text that does not fit the error text is logged but not kept.
  ASSERT_TRUE(WriteFileText(Log(1, "API.log"), ""));  // the next run takes number 2
  CCoreTraceLog trace;
  ASSERT_TRUE(trace.SetLogFolder(log_dir.c_str()));
  const std::string huge(2048, 'h');
  trace.WriteErrorText(huge.c_str());
  EXPECT_STREQ(trace.GetErrorText(), "");
  trace.WriteErrorText("after\n");
  EXPECT_STREQ(trace.GetErrorText(), "after\n");
  trace.ClearErrorText();
  EXPECT_STREQ(trace.GetErrorText(), "");
  EXPECT_EQ(::vorn::fixtures::ReadFileText(Log(2, "ErrStrInfo.log")), huge + "after\n");

  EXPECT_EQ(vorn::resfile::IsEnabled(&logger), 1);
  EXPECT_EQ(vorn::resfile::IsEnabled(nullptr), 0);
  EXPECT_TRUE(vorn::resfile::DebugFlagBits(&logger, 0x3));
  EXPECT_FALSE(vorn::resfile::DebugFlagBits(&logger, 0x2));
  EXPECT_FALSE(vorn::resfile::DebugFlagBits(nullptr, 0xFF));
}

// A caller's lock that cannot be entered loses neither the kept text nor
// the log line. The lock here is one this thread holds as often as it can
// be entered (glibc refuses one entry more).
TEST_F(LoggerTest, ALockThatCannotBeEnteredLosesNothing) {
#ifndef __GLIBC__
  GTEST_SKIP() << "needs glibc's count of a recursive lock";
#else
  ASSERT_TRUE(SetLogFolder(&logger, log_dir.c_str()));
  vorn::platform::CriticalSection lock;
  lock.lock();
  pthread_mutex_t* native = lock.native_handle();
  const unsigned int held = native->__data.__count;
  native->__data.__count = ~0u;
  EXPECT_EQ(vorn::resfile::EnterLock(&lock), 0);
  vorn::resfile::WriteErrorText(&logger, "kept\n", &lock);
  native->__data.__count = held;
  lock.unlock();
  EXPECT_STREQ(logger.error_text, "kept\n");
  EXPECT_EQ(::vorn::fixtures::ReadFileText(Log(1, "ErrStrInfo.log")), "kept\n");
#endif
}

TEST_F(LoggerTest, ImageFolderPrefixesCarryTheRunNumber) {
  const std::string images = root / "vornimg";
  fs::create_directory(images);
  EXPECT_TRUE(SetImageFolder(&logger, (images + "/").c_str()));
  EXPECT_EQ(std::string(logger.dump_prefix), images + "//KDX7_0105_09h_0_");  // no log folder yet: run 0
  ASSERT_TRUE(WriteFileText(Log(1, "API.log"), ""));
  ASSERT_TRUE(SetLogFolder(&logger, log_dir.c_str()));
  ASSERT_TRUE(SetImageFolder(&logger, images.c_str()));
  EXPECT_EQ(std::string(logger.dump_prefix), images + "//KDX7_0105_09h_2_");
  EXPECT_EQ(std::string(logger.img_prefix), images + "//Img_0105_09h_2_");
  EXPECT_EQ(std::string(logger.hto_prefix), images + "//Hto_0105_09h_2_");
  EXPECT_FALSE(SetImageFolder(&logger, (root / "absent").c_str()));
  EXPECT_EQ(std::string(logger.dump_prefix), images + "//KDX7_0105_09h_2_");  // unchanged
  EXPECT_STREQ(GetDumpPrefix(&logger), logger.dump_prefix);
}

TEST_F(LoggerTest, DateAndTimeFromTheClock) {
  int32_t y = 0, m = 0, d = 0, hh = 0, mm = 0, ss = 0;
  ASSERT_EQ(GetDate(&y, &m, &d), VORN_OK);
  ASSERT_EQ(GetTime(&hh, &mm, &ss), VORN_OK);
  EXPECT_EQ(y, 2025);
  EXPECT_EQ(m, 1);
  EXPECT_EQ(d, 5);
  EXPECT_EQ(hh, 9);
  EXPECT_EQ(mm, 0);
  EXPECT_EQ(ss, 0);
  EXPECT_EQ(GetDate(&y, nullptr, &d), VORN_ERR_PARAM_NOT_SUPPORT);
  EXPECT_EQ(GetTime(nullptr, &mm, &ss), VORN_ERR_PARAM_NOT_SUPPORT);
}

TEST_F(LoggerTest, SmallTraceWriters) {
  const std::string path = root / "writers.txt";
  {
    vorn::resfile::CFileHandle file(path.c_str(), 15);
    ASSERT_EQ(file.Open(), 1);
    uint8_t bytes[40];
    for (int i = 0; i < 40; ++i) bytes[i] = static_cast<uint8_t>(i * 7);
    TraceHexBytes(bytes, 40, &file);
    WriteNewline(&file);
    TraceHexBytes(bytes, 3, &file);
    TraceHexBytes(nullptr, 3, &file);
    WriteNewline(&file);
    const int32_t ints[3] = {-1, 0, 255};
    TraceIntArray(ints, 3, &file);
    TraceHexArray(ints, 3, &file);
    TraceIntArray(nullptr, 3, &file);
    WriteNewline(&file);
    TraceIntArray(ints, 3, nullptr);  // no file: nothing
  }
  AppendNewline(path.c_str());
  EXPECT_EQ(::vorn::fixtures::ReadFileText(path),
            "00 07 0e 15 1c 23 2a 31 38 3f 46 4d 54 5b 62 69 70 77 7e 85 8c 93 9a a1 a8 af b6 bd c4 cb d2 d9 "
            "... more data exist* [40]\n"
            "00 07 0e NULL\n"
            "-1 0 255 ffffffff 0 ff NULL\n"
            "\n");
}

}  // namespace
