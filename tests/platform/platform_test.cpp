/*
 * Exercises the platform layer against the real system: module loading, stream opening, paths,
 * counted memory locks, the clock and the diagnostics folders. Tests that need files build them in
 * a temporary folder of their own, and those that depend on the environment override a variable
 * for a scope. Much of the checking is about refusals, which come back as null, -1, false or an
 * empty string depending on the function.
 */
#include "common/platform/platform.h"
#include "tools/fixtures/temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;
using namespace vorn::platform;

namespace {

class TempDir {
 public:
  TempDir() {
    // mkdtemp replaces the X's in place, so it needs a writable buffer and not a literal; path_
    // then takes the finished name.
    std::string tmpl = (fs::temp_directory_path() / "vorn-platform-XXXXXX").string();
    path_ = mkdtemp(tmpl.data());
  }
  // remove_all deletes a symbolic link itself and does not follow it, so links made by a test
  // can't lead the cleanup elsewhere.
  ~TempDir() { fs::remove_all(path_); }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

const std::string kPlatformTestModule = std::string(VORN_LIB_DIR) + "/test/libplatform_test_module.so";

TEST(ModuleLoader, LoadsByAbsolutePathOnly) {
  std::string err;
  void* m = LoadModule(kPlatformTestModule.c_str(), &err);
  ASSERT_NE(m, nullptr) << err;
  auto fn = reinterpret_cast<int (*)()>(FindModuleSymbol(m, "platform_test_answer"));
  ASSERT_NE(fn, nullptr);
  // fn points into the module's code, so it has to be called before the unload.
  EXPECT_EQ(fn(), 42);
  EXPECT_EQ(FindModuleSymbol(m, "no_such_function"), nullptr);
  UnloadModule(m);

  // A bare name or a relative path is never searched for.
  for (const char* p : {"libplatform_test_module.so", "test/libplatform_test_module.so", "libc.so.6", ""}) {
    err.clear();
    EXPECT_EQ(LoadModule(p, &err), nullptr) << p;
    EXPECT_FALSE(err.empty());
  }
  // Also shows that the error argument can be left out.
  EXPECT_EQ(LoadModule(nullptr), nullptr);
  // A file that is not a library.
  TempDir dir;
  std::ofstream(dir / "junk.so") << "not a library";
  EXPECT_EQ(LoadModule((dir / "junk.so").c_str(), &err), nullptr);
  // A folder, a FIFO (opening it would wait for a writer) and a device are
  // refused before anything opens them.
  ASSERT_EQ(mkfifo((dir / "fifo.so").c_str(), 0600), 0);
  for (const std::string& p : {dir.path(), dir / "fifo.so", std::string("/dev/null")}) {
    err.clear();
    EXPECT_EQ(LoadModule(p.c_str(), &err), nullptr) << p;
    EXPECT_EQ(err, p + ": not a regular file");
  }
}

TEST(StreamMode, TextLettersAreDropped) {
  // Pairs of given mode and expected result. A t is dropped and a b moves ahead of the plus, so
  // "r+b" gives "rb+"; an unknown letter, a second plus or an empty mode gives an empty string.
  const std::pair<const char*, const char*> cases[] = {
      {"r", "r"},     {"w", "w"},     {"r+", "r+"},   {"w+", "w+"},   {"a+", "a+"},
      {"rb", "rb"},   {"wb", "wb"},   {"rb+", "rb+"}, {"wb+", "wb+"}, {"ab+", "ab+"},
      {"rt", "r"},    {"wt", "w"},    {"rt+", "r+"},  {"wt+", "w+"},  {"at+", "a+"},
      {"r+b", "rb+"}, {"x", ""},      {"", ""},       {"rq", ""},     {"r++", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(PosixStreamMode(in), out) << in;
}

TEST(OpenStream, PoliciesRefuseLinksAndExistingFiles) {
  TempDir dir;
  const std::string target = dir / "target", link = dir / "link", fresh = dir / "fresh";
  std::ofstream(target) << "keep";
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);

  // Append mode creates or extends but never truncates, so the four bytes of "keep" survive this
  // open and the size check below stays valid.
  FILE* f = OpenStream(link.c_str(), "at+", OpenPolicy::kPlain);
  ASSERT_NE(f, nullptr);  // plain follows the link
  fclose(f);
  EXPECT_EQ(OpenStream(link.c_str(), "at+", OpenPolicy::kNoFollow), nullptr);
  EXPECT_EQ(OpenStream(link.c_str(), "wb", OpenPolicy::kCreateExclusive), nullptr);
  EXPECT_EQ(OpenStream(target.c_str(), "wb", OpenPolicy::kCreateExclusive), nullptr);
  EXPECT_EQ(fs::file_size(target), 4u);  // nothing truncated

  f = OpenStream(fresh.c_str(), "wb", OpenPolicy::kCreateExclusive);
  ASSERT_NE(f, nullptr);
  fputs("x", f);
  fclose(f);
  struct stat st;
  ASSERT_EQ(stat(fresh.c_str(), &st), 0);
  // A plain fopen asks for 0666, which a umask of 022 would leave as 0644; the exclusive policy
  // keeps group and others out.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  f = OpenStream(target.c_str(), "at+", OpenPolicy::kNoFollow);
  ASSERT_NE(f, nullptr);
  fputs("!", f);
  fclose(f);
  EXPECT_EQ(fs::file_size(target), 5u);
  EXPECT_EQ(OpenStream(dir.path().c_str(), "rb", OpenPolicy::kNoFollow), nullptr);  // a folder
  EXPECT_EQ(OpenStream((dir / "missing").c_str(), "rb", OpenPolicy::kNoFollow), nullptr);
  EXPECT_EQ(OpenStream(target.c_str(), "q", OpenPolicy::kPlain), nullptr);
}

TEST(Paths, KindsSizesAndSeparators) {
  TempDir dir;
  std::ofstream(dir / "five") << "12345";
  EXPECT_EQ(PathKind((dir / "five").c_str()), 1);
  EXPECT_EQ(PathKind(dir.path().c_str()), 2);
  EXPECT_EQ(PathKind((dir / "missing").c_str()), 0);
  EXPECT_EQ(PathKind(nullptr), 0);
  EXPECT_EQ(FileSize((dir / "five").c_str()), 5);
  EXPECT_EQ(FileSize((dir / "missing").c_str()), -1);
  EXPECT_EQ(FileSize(dir.path().c_str()), -1);

  // Both kinds of slash count and the last one wins: the backslashes are at 2 and 6, the slash at
  // 10.
  EXPECT_EQ(FindLastSeparator("C:\\drv\\cfg/x.ini"), 10u);
  EXPECT_EQ(FindLastSeparator("x.ini"), std::string_view::npos);
  EXPECT_EQ(JoinPath("/a/b/", "c"), "/a/b/c");
  // A separator on either side of the joint is absorbed, so exactly one forward slash remains.
  EXPECT_EQ(JoinPath("/a\\", "\\c"), "/a/c");
  EXPECT_TRUE(IsAbsolutePath("/x"));
  EXPECT_FALSE(IsAbsolutePath("x/y"));
  EXPECT_FALSE(IsAbsolutePath(""));
}

TEST(GlobalMemory, LockCountsAndZeroFill) {
  EXPECT_EQ(GlobalMemAlloc(0, true), nullptr);
  GlobalHandle h = GlobalMemAlloc(64, true);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(GlobalMemSize(h), 64u);
  auto* p = static_cast<unsigned char*>(GlobalMemLock(h));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 64; ++i) ASSERT_EQ(p[i], 0);
  // The second lock returns the same address and brings the count to 2. Unlock tells whether the
  // block is still locked: 2 to 1 gives true, 1 to 0 gives false, and so does a call with nothing
  // left to undo.
  EXPECT_EQ(GlobalMemLock(h), p);
  EXPECT_TRUE(GlobalMemUnlock(h));   // still locked once
  EXPECT_FALSE(GlobalMemUnlock(h));  // now unlocked
  EXPECT_FALSE(GlobalMemUnlock(h));  // not locked at all
  EXPECT_EQ(GlobalMemFree(h), nullptr);
  EXPECT_EQ(GlobalMemLock(nullptr), nullptr);
  EXPECT_EQ(GlobalMemFree(nullptr), nullptr);
}

using ScopedEnv = vorn::fixtures::EnvOverride;

TEST(Clock, SourceDateEpochFixesTheTime) {
  {
    ScopedEnv env("SOURCE_DATE_EPOCH", "1700000000");  // 2023-11-14 22:13:20 UTC
    EXPECT_EQ(CurrentTime(), 1700000000);
    const std::tm t = CurrentCalendarTime();
    // tm_year counts from 1900 and tm_mon from 0, so 2023 reads 123 and November 10. The hour is
    // the UTC one, whatever the host's time zone.
    EXPECT_EQ(t.tm_year, 123);
    EXPECT_EQ(t.tm_mon, 10);
    EXPECT_EQ(t.tm_mday, 14);
    EXPECT_EQ(t.tm_hour, 22);
  }
  // Values that are not wholly a non-negative number are ignored and the real clock is used. The
  // two seconds allow for a tick between the two readings.
  for (const char* bad : {"", "abc", "12x", "-5"}) {
    ScopedEnv env("SOURCE_DATE_EPOCH", bad);
    const time_t now = std::time(nullptr);
    EXPECT_LE(std::abs(CurrentTime() - now), 2) << bad;
  }
}

TEST(DiagnosticsFolders, OnlyTrustedFoldersCount) {
  TempDir root;
  ScopedEnv env("VORN_DIAG_ROOT", root.path().c_str());
  EXPECT_EQ(DiagnosticsRoot(), root.path());
  EXPECT_EQ(DefaultDiagnosticsFolder("vornlog"), "");  // absent

  ASSERT_EQ(mkdir((root / "vornlog").c_str(), 0700), 0);
  EXPECT_EQ(DefaultDiagnosticsFolder("vornlog"), root / "vornlog");

  ASSERT_EQ(mkdir((root / "open").c_str(), 0700), 0);
  // mkdir's mode is cut by the umask, 0777 becoming 0755 under 022, so only a separate chmod makes
  // the folder really writable by others.
  ASSERT_EQ(chmod((root / "open").c_str(), 0777), 0);
  EXPECT_EQ(DefaultDiagnosticsFolder("open"), "");  // writable by others
  ASSERT_EQ(chmod((root / "open").c_str(), 0770), 0);
  EXPECT_EQ(DefaultDiagnosticsFolder("open"), "");  // writable by group

  // The link points at the folder accepted above, so the link itself is the only reason left for
  // the refusal.
  ASSERT_EQ(symlink((root / "vornlog").c_str(), (root / "vornimg").c_str()), 0);
  EXPECT_EQ(DefaultDiagnosticsFolder("vornimg"), "");  // a symbolic link

  std::ofstream(root / "file") << "x";
  EXPECT_EQ(DefaultDiagnosticsFolder("file"), "");  // not a folder
}

TEST(DiagnosticsFolders, FolderOfAnotherOwnerIsAbsent) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to create a folder of another owner";
  TempDir root;
  ScopedEnv env("VORN_DIAG_ROOT", root.path().c_str());
  ASSERT_EQ(mkdir((root / "korrin_log").c_str(), 0700), 0);
  // Mode 0700 would pass the permission checks, which leaves the owner, different from the
  // caller's id 0, as the cause of the refusal.
  ASSERT_EQ(chown((root / "korrin_log").c_str(), 65534, 65534), 0);
  EXPECT_EQ(DefaultDiagnosticsFolder("korrin_log"), "");
  EXPECT_EQ(DiagnosticsRoot(), root.path());
  {
    ScopedEnv unset("VORN_DIAG_ROOT", nullptr);
    EXPECT_EQ(DiagnosticsRoot(), "/tmp");
  }
}

}  // namespace
