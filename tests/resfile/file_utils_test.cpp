#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/resfile/base.h"
#include "common/resfile/file_handle.h"
#include "tools/fixtures/temp_dir.h"

using namespace vorn::resfile;
using vorn::fixtures::TempDir;
using vorn::fixtures::WriteFileText;

namespace {

// A sparse file of the given size (takes no disk space).
bool MakeSparse(const std::string& path, int64_t size) {
  const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
  if (fd < 0) return false;
  const bool ok = ::ftruncate(fd, static_cast<off_t>(size)) == 0;
  ::close(fd);
  return ok;
}

TEST(GetFileSizeOf, SizesAndRefusals) {
  TempDir dir;
  ASSERT_TRUE(WriteFileText(dir / "empty", ""));
  ASSERT_TRUE(WriteFileText(dir / "five", "12345"));
  EXPECT_EQ(GetFileSizeOf((dir / "missing").c_str()), 0u);
  EXPECT_EQ(GetFileSizeOf((dir / "empty").c_str()), 0u);
  EXPECT_EQ(GetFileSizeOf((dir / "five").c_str()), 5u);
  EXPECT_EQ(GetFileSizeOf(nullptr), 0u);
  EXPECT_EQ(GetFileSizeOf(dir.path().c_str()), 0u);

  // The largest size that is reported, and the first that is refused.
  ASSERT_TRUE(MakeSparse(dir / "max", INT32_MAX));
  ASSERT_TRUE(MakeSparse(dir / "over", int64_t{INT32_MAX} + 1));
  ASSERT_TRUE(MakeSparse(dir / "wrap", (int64_t{1} << 32) + 5));  // low 32 bits would say 5
  EXPECT_EQ(GetFileSizeOf((dir / "max").c_str()), static_cast<uint32_t>(INT32_MAX));
  EXPECT_EQ(GetFileSizeOf((dir / "over").c_str()), 0u);
  EXPECT_EQ(GetFileSizeOf((dir / "wrap").c_str()), 0u);
}

TEST(IsDirectory, OnlyExistingFolders) {
  TempDir dir;
  ASSERT_TRUE(WriteFileText(dir / "file", "x"));
  EXPECT_TRUE(IsDirectory(dir.path().c_str()));
  EXPECT_FALSE(IsDirectory((dir / "file").c_str()));
  EXPECT_FALSE(IsDirectory((dir / "missing").c_str()));
  EXPECT_FALSE(IsDirectory(nullptr));
}

TEST(Utf8ToUtf16, Vectors) {
  struct Case {
    std::string in;
    bool ok;
    std::vector<uint16_t> out;
  } const cases[] = {
      {"\xF0\x9F\x98\x80", true, {0xD83D, 0xDE00}},  // U+1F600: surrogate pair
      {"\xC3\xA9", true, {0x00E9}},
      {"\x80", false, {}},                // a lone continuation byte
      {"A\x80\x80", false, {0x41}},       // stray continuation bytes run to the end
      {"\x80" "A", true, {0x41}},         // a stray byte before a character is skipped
      {"Az", true, {0x41, 0x7A}},
      {"", true, {}},
      {"\xE2\x82\xAC", true, {0x20AC}},   // three bytes
      {"\xF4\x8F\xBF\xBF", true, {0xDBFF, 0xDFFF}},  // U+10FFFF, the last pair
      {"\xF4\x90\x80\x80", true, {0x0000}},          // 0x110000: its low 16 bits
      {"\xC3" "A", true, {0x0003}},       // ended early; the 'A' is consumed with it
      {"\xE2\x82", true, {0x0082}},       // truncated at the end: what was gathered
      {"\xFE" "A", true, {0x41}},         // 0xFE has no code point: skipped
      {"\xFF", false, {}},
      {"\xFC\x81\x80\x80\x80\x80", true, {0x0000}},  // six bytes: 0x1000000, its low 16 bits
  };
  for (const auto& c : cases) {
    std::vector<uint16_t> out = {0x1234};  // appended to, not replaced
    EXPECT_EQ(Utf8ToUtf16(c.in, &out), c.ok) << testing::PrintToString(c.in);
    std::vector<uint16_t> expect = {0x1234};
    expect.insert(expect.end(), c.out.begin(), c.out.end());
    EXPECT_EQ(out, expect) << testing::PrintToString(c.in);
  }
  EXPECT_FALSE(Utf8ToUtf16("a", nullptr));
}

}  // namespace
