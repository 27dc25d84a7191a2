// The module log: its folder, file name, line format and threshold, and the
// lines the exceptions write.
#include <gtest/gtest.h>

#include <filesystem>

#include "ink/log.h"
#include "ink_test_support.h"
#include "tools/fixtures/temp_dir.h"

namespace {

using namespace korrin;
using ink_test::LogRoot;
using ink_test::Lines;

// The second value lies one second before 2000-01-01 00:00:00 UTC, so it catches a result in local
// time or a wrong year. It also shows that the variable is read on each Timestamp call, not kept
// from the first.
TEST(InkLog, TimestampPattern) {
  ink_test::EnvOverride clock("SOURCE_DATE_EPOCH", "1704164645");
  EXPECT_EQ(Timestamp(), "2024-01-02 03:04:05");
  ink_test::EnvOverride clock2("SOURCE_DATE_EPOCH", "946684799");
  EXPECT_EQ(Timestamp(), "1999-12-31 23:59:59");
}

// LogRoot fixes the clock, which makes the file name and every line's stamp predictable. The three
// kinds of exception log when they are constructed, so declaring e, r, a and blank is what writes
// the four error lines.
TEST(InkLog, LinesOfTheThresholdAndAboveReachTheDatedFile) {
  LogRoot root;
  InitLogger();
  ASSERT_TRUE(LogIsOpen());
  // The unsigned argument is printed in decimal: 0x101000D becomes 16842765 in the first expected
  // line.
  LogWrite(kLogWarn, "{} is not set. consider as 0.", 0x101000Du);
  // Trace and debug lie below the threshold, so neither line appears in the expected list, while
  // info is let through.
  LogWrite(kLogTrace, "id: {}, value: {}, num: {}", 1, static_cast<const void*>(nullptr), 0);
  LogWrite(kLogDebug, "debug {}", 1);
  LogWrite(kLogInfo, "{0}:{1} is invalid. Regard as {0}.", 7, -3);
  const Except e(-1, "{148E4225-D4F0-4B6C-9D43-699EABA38C65}");
  const InvalidResource r("{0} is empty.", 33619970u);
  const InvalidArgument a("unknown paramid {0}.", 0x1080000u);
  const InvalidResource blank(ReadyText{}, "");
  // Copying into the base type keeps the code, 1 here, which is checked below. A copy that logged
  // would add a seventh line to the file.
  const Except copy = r;  // copies do not log

  EXPECT_STREQ(e.what(), "{148E4225-D4F0-4B6C-9D43-699EABA38C65}");
  EXPECT_EQ(e.code(), -1);
  EXPECT_STREQ(r.what(), "33619970 is empty.");
  EXPECT_EQ(r.code(), 1);
  EXPECT_EQ(copy.code(), 1);
  EXPECT_EQ(a.code(), 2);

  const std::string file = root.folder() + "/korrin_log_20240102_030405.log";
  const std::vector<std::string> expected = {
      "[2024-01-02 03:04:05] [warn] 16842765 is not set. consider as 0.",
      "[2024-01-02 03:04:05] [info] 7:-3 is invalid. Regard as 7.",
      "[2024-01-02 03:04:05] [error] Error Code:-1, What:{148E4225-D4F0-4B6C-9D43-699EABA38C65}",
      "[2024-01-02 03:04:05] [error] Error Code:1, What:33619970 is empty.",
      "[2024-01-02 03:04:05] [error] Error Code:2, What:unknown paramid 17301504.",
      "[2024-01-02 03:04:05] [error] Error Code:1, What:",
  };
  // The whole file is compared, so a missing, extra or reordered line fails as well as a wrong
  // one.
  EXPECT_EQ(Lines(::vorn::fixtures::ReadFileText(file)), expected);
}

TEST(InkLog, ALaterInitSwitchesToTheNewFileAndAppends) {
  LogRoot root;
  InitLogger();
  LogWrite(kLogError, "first");
  {
    // One second later gives another file name, ending in 030406. The override ends with this
    // block, so the InitLogger after it sees the first second again.
    ink_test::EnvOverride later("SOURCE_DATE_EPOCH", "1704164646");
    InitLogger();
    LogWrite(kLogError, "second");
  }
  InitLogger();  // the first second again: appended to, not truncated
  LogWrite(kLogError, "third");
  EXPECT_EQ(Lines(::vorn::fixtures::ReadFileText(root.folder() + "/korrin_log_20240102_030405.log")),
            (std::vector<std::string>{"[2024-01-02 03:04:05] [error] first", "[2024-01-02 03:04:05] [error] third"}));
  EXPECT_EQ(Lines(::vorn::fixtures::ReadFileText(root.folder() + "/korrin_log_20240102_030406.log")),
            (std::vector<std::string>{"[2024-01-02 03:04:06] [error] second"}));
}

TEST(InkLog, NoFolderNoFile) {
  ink_test::TempDir dir;
  ink_test::EnvOverride env("VORN_DIAG_ROOT", dir.path());
  InitLogger();
  (void)InvalidArgument("Not exists resource file({0}).", std::string("x"));
  // Neither InitLogger nor the exception just constructed may create the folder: without it,
  // logging stays silent and the exception still works.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  // A folder others may write to counts as absent.
  mkdir((dir / "korrin_log").c_str(), 0777);
  // mkdir's mode is cut by the umask (0777 with umask 022 gives 0755), so chmod is needed to
  // really set the write bits for group and others.
  chmod((dir / "korrin_log").c_str(), 0777);
  InitLogger();
  EXPECT_TRUE(std::filesystem::is_empty(dir / "korrin_log"));
}

TEST(InkLog, BadTemplateIsAFormatError) {
  LogRoot root;
  InitLogger();
  // The template asks for argument 1, but 5 is argument 0 and the only one. The error reaches the
  // caller instead of being swallowed by the logger.
  EXPECT_THROW(LogWrite(kLogError, "{1}", 5), fmt::format_error);
  // The text is formatted during construction, so the format error comes out in place of the
  // InvalidResource.
  EXPECT_THROW(InvalidResource("{0} and {1}", 5), fmt::format_error);
}

}  // namespace
