/*
 * Checks the file wrapper and the log routines on real files in a temporary folder. CFileHandle
 * takes a path and a numeric mode, and its reads, writes and seeks work only between Open and
 * Close. OpenLogWithRetry hands back such a handle for WriteIndentedLine to use, while
 * WriteLogLine and WriteBlobFile take a path on every call. The log routines are judged by what
 * the file holds afterwards.
 */
#include "common/resfile/file_handle.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "tools/fixtures/temp_dir.h"

using namespace vorn::resfile;
using vorn::fixtures::ReadFileBytes;
using vorn::fixtures::TempDir;
using vorn::fixtures::WriteFileText;

namespace {

// Every numeric mode on a real file that holds "hello": whether the open
// succeeds, what Read and Write deliver, and what the file holds afterwards.
TEST(CFileHandle, FifteenModesOnRealFiles) {
  // The kinds repeat every five modes: read, replace, read and write in place, neither, and append
  // with reading. Modes 4, 9 and 14 open successfully and leave the file empty although they allow
  // no access.
  struct Case {
    int mode;
    bool read, write;
    const char* after;  // file content after writing "XY" (when allowed) and closing
  } const cases[] = {
      {1, true, false, "hello"},  {2, false, true, "XY"},     {3, true, true, "XYllo"},
      {4, false, false, ""},      {5, true, true, "helloXY"}, {6, true, false, "hello"},
      {7, false, true, "XY"},     {8, true, true, "XYllo"},   {9, false, false, ""},
      {10, true, true, "helloXY"}, {11, true, false, "hello"}, {12, false, true, "XY"},
      {13, true, true, "XYllo"},  {14, false, false, ""},     {15, true, true, "helloXY"},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    const std::string path = dir / std::to_string(c.mode);
    // Each mode gets a file of its own, so one that empties its file cannot affect the next case.
    ASSERT_TRUE(WriteFileText(path, "hello"));
    CFileHandle f(path.c_str(), c.mode);
    ASSERT_EQ(f.Open(), 1);
    EXPECT_TRUE(f.IsOpen());
    EXPECT_EQ(CFileHandle::ModeAllowsRead(c.mode), c.read);
    EXPECT_EQ(CFileHandle::ModeAllowsWrite(c.mode), c.write);
    char buf[8] = {};
    EXPECT_EQ(f.Write("XY", 2), c.write ? 2u : 0u);
    if (c.read) {
      // Going back to the start lets the read see the whole content. Standard C streams opened for
      // update also need a positioning call between a write and a read.
      EXPECT_EQ(f.Seek(0, SEEK_SET), 0);
      const std::string expect = c.after;
      // The longest content is 7 bytes and 8 are asked for, so a full read ends short and returns
      // the content's length.
      EXPECT_EQ(f.Read(buf, sizeof buf), expect.size());
    } else {
      EXPECT_EQ(f.Read(buf, sizeof buf), 0u);
    }
    f.Close();
    EXPECT_FALSE(f.IsOpen());
    EXPECT_EQ(::vorn::fixtures::ReadFileText(path), c.after);
  }
}

TEST(CFileHandle, RefusedOpensAndClosedOperations) {
  TempDir dir;
  const std::string path = dir / "x";
  ASSERT_TRUE(WriteFileText(path, "abc"));
  // The nearest values on both sides of the valid range 1 to 15, and two others outside it.
  for (int mode : {0, 16, -1, 255}) {
    CFileHandle f(path.c_str(), mode);
    EXPECT_EQ(f.Open(), 0) << mode;
  }
  CFileHandle no_path(nullptr, 6);
  EXPECT_EQ(no_path.Open(), 0);
  const std::string missing = dir / "missing";
  for (int mode : {1, 3, 6, 8, 11, 13}) {  // read modes do not create
    CFileHandle f(missing.c_str(), mode);
    EXPECT_EQ(f.Open(), 0) << mode;
  }
  // Before the first Open, transfers report 0 and position calls report -1.
  CFileHandle closed(path.c_str(), 6);
  char buf[4];
  EXPECT_EQ(closed.Read(buf, 4), 0u);
  EXPECT_EQ(closed.Write("a", 1), 0u);
  EXPECT_EQ(closed.PutString("a"), 0);
  EXPECT_EQ(closed.Seek(0, SEEK_SET), -1);
  EXPECT_EQ(closed.Tell(), -1);
  // Opening again closes the open stream first and starts over.
  ASSERT_EQ(closed.Open(), 1);
  ASSERT_EQ(closed.Read(buf, 2), 2u);
  EXPECT_EQ(closed.Tell(), 2);
  ASSERT_EQ(closed.Open(), 1);
  EXPECT_EQ(closed.Tell(), 0);
  // The stream is open at this point, so the 0 is due to the null buffer alone.
  EXPECT_EQ(closed.Read(nullptr, 2), 0u);
}

TEST(CFileHandle, PathTypes) {
  TempDir dir;
  const std::string file = dir / "file", link = dir / "link";
  ASSERT_TRUE(WriteFileText(file, "x"));
  ASSERT_EQ(symlink(file.c_str(), link.c_str()), 0);
  EXPECT_EQ(CFileHandle::GetPathType(file.c_str()), 1);
  EXPECT_EQ(CFileHandle::GetPathType(dir.path().c_str()), 2);
  EXPECT_EQ(CFileHandle::GetPathType((dir / "none").c_str()), 0);
  EXPECT_EQ(CFileHandle::GetPathType(nullptr), 0);
  // A device exists but is neither a regular file nor a folder, so it gets the same 0 as a missing
  // path.
  EXPECT_EQ(CFileHandle::GetPathType("/dev/null"), 0);
  EXPECT_TRUE(CFileHandle::FileExists(file.c_str()));
  // The link is followed and its target decides, unlike in the log routines, which do not write
  // through links.
  EXPECT_TRUE(CFileHandle::FileExists(link.c_str()));
  EXPECT_FALSE(CFileHandle::FileExists(dir.path().c_str()));
}

TEST(LogRoutines, AppendLinesAndBlobs) {
  TempDir dir;
  const std::string log = dir / "a.log";
  WriteLogLine(log.c_str(), "first\n", 0);
  WriteLogLine(log.c_str(), "second\n", 2);
  WriteLogLine(log.c_str(), "", 1);       // empty text: nothing
  WriteLogLine(log.c_str(), nullptr, 1);  // no text: nothing
  WriteLogLine("", "lost\n", 0);
  WriteLogLine(nullptr, "lost\n", 0);
  // The number passed with each line is the count of tabs put before it; the line end has to be
  // part of the text.
  EXPECT_EQ(::vorn::fixtures::ReadFileText(log), "first\n\t\tsecond\n");

  const std::string blob = dir / "b.bin";
  const unsigned char bytes[3] = {0, 0xFF, 7};
  WriteBlobFile(blob.c_str(), bytes, 3);
  // The second call adds to the file, giving 3 + 1 bytes. The leading zero byte shows that the
  // length comes from the count, not from an end mark.
  WriteBlobFile(blob.c_str(), bytes, 1);
  WriteBlobFile((dir / "no/such/dir").c_str(), bytes, 3);  // cannot be opened: nothing
  EXPECT_EQ(ReadFileBytes(blob), (std::vector<uint8_t>{0, 0xFF, 7, 0}));
}

TEST(LogRoutines, LogsDoNotFollowSymbolicLinks) {
  TempDir dir;
  const std::string target = dir / "target", link = dir / "link.log";
  ASSERT_TRUE(WriteFileText(target, "keep"));
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  WriteLogLine(link.c_str(), "planted\n", 0);
  const unsigned char b = 1;
  WriteBlobFile(link.c_str(), &b, 1);
  EXPECT_EQ(::vorn::fixtures::ReadFileText(target), "keep");
}

TEST(LogRoutines, OpenLogWithRetry) {
  std::string no_mark(260, 'a');  // 260 characters and no end mark within them
  no_mark += "/more";
  EXPECT_EQ(OpenLogWithRetry(no_mark.c_str()), nullptr);
  EXPECT_EQ(OpenLogWithRetry(""), nullptr);
  EXPECT_EQ(OpenLogWithRetry(nullptr), nullptr);

  TempDir dir;
  const std::string log = dir / "r.log";
  std::unique_ptr<CFileHandle> h = OpenLogWithRetry(log.c_str());
  ASSERT_NE(h, nullptr);
  // Mode 15 appends, so lines already in a log are kept.
  EXPECT_EQ(h->mode(), 15);
  WriteIndentedLine("line\n", h.get(), 1);
  WriteIndentedLine("x", nullptr, 1);
  // The handle owns the open stream, and text still buffered there may be missing from the file
  // until it is closed.
  h.reset();  // closes the log
  EXPECT_EQ(::vorn::fixtures::ReadFileText(log), "\tline\n");
}

TEST(LogRoutines, OpenLogWithRetryGivesUpOnAPathThatCannotBeOpened) {
  TempDir dir;
  // Opening a log can create the file but not its folder, so every attempt fails and the call has
  // to end with null instead of trying for ever.
  EXPECT_EQ(OpenLogWithRetry((dir / "missing/x.log").c_str()), nullptr);  // about one second of retries
}

}  // namespace
