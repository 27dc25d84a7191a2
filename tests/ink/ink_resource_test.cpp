// The ink resource file: values in either byte order, the digest, and every
// refusal with its message and code.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "ink/param_dict.h"
#include "ink/resource_file.h"
#include "ink_test_support.h"
#include "tools/fixtures/ink_resource.h"
#include "zuif.h"

namespace {

using ink_test::Outcome;
using ink_test::Capture;
using ink_test::TempDir;
using korrin::LoadResourceToDict;
using korrin::ParamDict;
using vorn::fixtures::InkResourceBuilder;

constexpr uint32_t kInks = 0x2010002;
constexpr uint32_t kBytes = 0x2040001;
constexpr uint32_t kTable = 0x2060004;

// A file with one entry of every element type.
InkResourceBuilder EveryType() {
  // ExpectEveryType repeats these values and the entry count, so the two must be changed together.
  // The second entry uses the other integer tag, kInt32A, and must still read back as int32_t.
  InkResourceBuilder b;
  b.Ints(kInks, {1, -2, 0x7FFFFFFF})
      .Ints(0x2010003, {7}, InkResourceBuilder::kInt32A)
      .UBytes(0x2010020, {0, 200, 255})
      .SBytes(kBytes, {-128, 5, 127})
      .Floats(0x2050001, {1.5f, -0.25f})
      .Doubles(kTable, {3.25, -1e300, 0.1});
  return b;
}

void ExpectEveryType(const ParamDict& d) {
  EXPECT_EQ(d.GetVector<int32_t>(kInks), (std::vector<int32_t>{1, -2, 0x7FFFFFFF}));
  EXPECT_EQ(d.GetVector<int32_t>(0x2010003), (std::vector<int32_t>{7}));
  // 200 does not fit a signed byte and -128 does not fit an unsigned one, so these two checks
  // catch mixed-up signedness.
  EXPECT_EQ(d.GetVector<uint8_t>(0x2010020), (std::vector<uint8_t>{0, 200, 255}));
  EXPECT_EQ(d.GetVector<int8_t>(kBytes), (std::vector<int8_t>{-128, 5, 127}));
  EXPECT_EQ(d.GetVector<float>(0x2050001), (std::vector<float>{1.5f, -0.25f}));
  EXPECT_EQ(d.GetVector<double>(kTable), (std::vector<double>{3.25, -1e300, 0.1}));
  // Entries keep their file's element type whatever the id says.
  EXPECT_FALSE(d.Find<int32_t>(0x2010020));
  // Six entries were written, each under its own id, so a size of 6 rules out lost or additional
  // entries.
  EXPECT_EQ(d.size(), 6u);
}

Outcome LoadFile(const std::string& path, ParamDict& d) {
  return Capture([&] { LoadResourceToDict(path, d); });
}

// The folder is removed on return, but only after LoadFile has run. Callers therefore read d when
// the file is already gone.
Outcome LoadBytes(const std::vector<uint8_t>& bytes, ParamDict& d) {
  TempDir dir;
  const std::string path = dir / "ink.res";
  FILE* f = std::fopen(path.c_str(), "wb");
  // Empty input skips the write but still leaves a file of zero length, which the "empty file"
  // case relies on.
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  return LoadFile(path, d);
}

TEST(InkResource, BothByteOrdersLoadTheSameValues) {
  // Besides MM and II, two pairs that match neither mark are tried, and they must load the same
  // values too.
  for (auto [a, b] : {std::pair{'M', 'M'}, std::pair{'I', 'I'}, std::pair{'x', 'M'}, std::pair{'\0', '\0'}}) {
    // The braces build a string of exactly these two characters, so the pair of NULs is kept as
    // well.
    SCOPED_TRACE((std::string{a, b}));
    const auto bytes = EveryType().Mark(a, b).Build();
    ParamDict d;
    ASSERT_EQ(LoadBytes(bytes, d).code, 0);
    ExpectEveryType(d);
  }
  // The bytes really differ: the ink list's first value 1 is 00 00 00 01 in
  // big-endian order.
  const auto big = EveryType().BigEndian().Build();
  const auto little = EveryType().Build();
  // If both builds had the same bytes, equal values would prove nothing about byte order. The
  // sizes agree because only the order of bytes within values changes.
  EXPECT_NE(big, little);
  EXPECT_EQ(big.size(), little.size());
}

TEST(InkResource, DigestIsTheMd5OfEverythingBeforeIt) {
  TempDir dir;
  const std::string path = dir / "ink.res";
  EveryType().WriteTo(path);
  const auto bytes = EveryType().Build();
  // md5sum of the file without its last 16 bytes.
  const std::string cmd = "head -c " + std::to_string(bytes.size() - 16) + " '" + path + "' | md5sum";
  // md5sum serves as an independent implementation, so a mistake shared by the builder and
  // Md5Digest would still show.
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  char hex[64] = {};
  ASSERT_NE(fgets(hex, sizeof hex, p), nullptr);
  ASSERT_EQ(pclose(p), 0);
  std::string stored;
  for (size_t i = bytes.size() - 16; i < bytes.size(); ++i) {
    char b[3];
    std::snprintf(b, sizeof b, "%02x", bytes[i]);
    stored += b;
  }
  // md5sum prints a file name after the digest, so only the first 32 characters, two for each of
  // the 16 bytes, are compared.
  EXPECT_EQ(std::string(hex, 32), stored);
  const auto ours = korrin::Md5Digest(bytes.data(), bytes.size() - 16);
  EXPECT_EQ(0, std::memcmp(ours.data(), bytes.data() + bytes.size() - 16, 16));
  // MD5 of nothing (RFC 1321 test suite).
  const auto empty = korrin::Md5Digest(nullptr, 0);
  // A null pointer with length 0 must be accepted. Only the first and last byte of the known
  // digest are compared.
  EXPECT_EQ(empty[0], 0xd4);
  EXPECT_EQ(empty[15], 0x7e);
}

TEST(InkResource, RefusalsGiveTheirMessageAndCode) {
  const std::string checksum = "Resource checksum is mismuch.";
  auto bad_signature = EveryType().Build();
  // Each damaged copy starts from a fresh valid build, so it differs from a loadable file in one
  // respect only.
  bad_signature[3] = 'X';
  auto truncated = EveryType().Build();
  truncated.resize(40);
  auto short_signature = EveryType().Build();
  short_signature.resize(10);
  auto trailing = EveryType().Build();
  trailing.push_back(0);
  // Four bytes of data stand behind the raw entries below. In the case that claims 200 elements,
  // the count is therefore far more than the file holds.
  std::vector<uint8_t> four_bytes = {0, 0, 0, 1};

  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int32_t code;
    std::string text;
  } cases[] = {
      {"signature", bad_signature, 1, "File signature mismatch."},
      {"shorter than the signature", short_signature, 1, "File signature mismatch."},
      {"empty file", {}, 1, "File signature mismatch."},
      {"size field 8 too large", EveryType().SizeDelta(8).Build(), 1, checksum},
      {"size field 8 too small", EveryType().SizeDelta(-8).Build(), 1, checksum},
      {"bytes after the digest", trailing, 1, checksum},
      {"digest", EveryType().CorruptDigest().Build(), 1, checksum},
      {"cut inside the header", truncated, 1, checksum},
      {"unknown element type", EveryType().RawEntry(0x2010030, 6, 1, four_bytes).Build(), 1,
       "resource conteins uknown data type."},
      // Counts the file cannot hold are named: the file is damaged there.
      {"entry count beyond the file", EveryType().EntryCount(0xFFFFFFFFu).Build(), 1,
       "Resource entry count 4294967295 does not fit the file."},
      {"id table beyond the file", InkResourceBuilder().EntryCount(3).Build(), 1,
       "Resource entry count 3 does not fit the file."},
      {"elements beyond the file", InkResourceBuilder().RawEntry(kInks, 1, 200, four_bytes).Build(), 1,
       "Resource entry 0 (id 0x02010002): count 200 does not fit the file."},
      {"directory beyond the file", EveryType().DirectoryOffset(0x7FFFFFF0).Build(), 1, checksum},
      {"lowest version above ours", EveryType().LowestVersion(10110).Build(), 1,
       "Resource lowest versionn is 10110, but SDK vesion is 10109."},
      {"lowest version not of integers",
       InkResourceBuilder().Doubles(ZUIDS32_ZU_LOWEST_SDK_VERSION, {1.0}).Build(), -1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ParamDict d;
    const int32_t before = 42;
    // This id occurs in none of the cases. With an id they share, a refused file could replace the
    // value and the size would still be 1.
    d.SetVector(0x2010099, &before, 1);
    const Outcome o = LoadBytes(c.bytes, d);
    // The pair -1 and empty text is what Capture gives for anything that is not a korrin::Except,
    // so the last case expects a foreign exception.
    EXPECT_EQ(o.code, c.code);
    // Messages are compared in full, spelling included, so any change to their wording has to be
    // made here too.
    EXPECT_EQ(o.text, c.text);
    // A refused file stores nothing and keeps what was there.
    EXPECT_EQ(d.size(), 1u);
  }
}

TEST(InkResource, MissingFileOrFolderIsABadArgument) {
  TempDir dir;
  ParamDict d;
  const std::string missing = dir / "none.res";
  Outcome o = LoadFile(missing, d);
  EXPECT_EQ(o.code, 2);
  EXPECT_EQ(o.text, "Not exists resource file(" + missing + ").");
  // The folder exists but is not a file, and it gets the same code and message as a missing path.
  o = LoadFile(dir.path(), d);
  EXPECT_EQ(o.code, 2);
  EXPECT_EQ(o.text, "Not exists resource file(" + dir.path() + ").");
}

TEST(InkResource, UnreadableFileIsRefused) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
  TempDir dir;
  const std::string path = dir / "ink.res";
  EveryType().WriteTo(path);
  // The permissions go only after the file is written. The file still exists, so the answer is
  // code 1 and "Cannot read", not the code 2 of a missing file. The folder can still be cleaned
  // up, since removal depends on the folder's permissions.
  chmod(path.c_str(), 0);
  ParamDict d;
  const Outcome o = LoadFile(path, d);
  EXPECT_EQ(o.code, 1);
  EXPECT_EQ(o.text, "Cannot read resource file(" + path + ").");
}

// Our version is 10109 and equality passes; the refusal of 10110, one above, is checked in the
// table of refusals. The last two cases swap a low and a high entry to show that the first one in
// the file decides.
TEST(InkResource, LowestVersionGate) {
  struct Case {
    const char* name;
    InkResourceBuilder b;
    int32_t code;
  } cases[] = {
      {"equal to ours", EveryType().LowestVersion(10109), 0},
      {"older", EveryType().LowestVersion(1), 0},
      {"count 0 is not compared", EveryType().RawEntry(ZUIDS32_ZU_LOWEST_SDK_VERSION, 1, 0, {}), 0},
      {"only the first entry counts",
       EveryType().LowestVersion(10000).LowestVersion(20000), 0},
      {"the first entry refuses", EveryType().LowestVersion(20000).LowestVersion(1), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ParamDict d;
    EXPECT_EQ(LoadBytes(c.b.Build(), d).code, c.code);
  }
}

TEST(InkResource, LaterEntriesReplaceOrEraseEarlierOnes) {
  ParamDict d;
  const auto bytes = InkResourceBuilder()
                         .Ints(kInks, {1, 2})
                         .Ints(kInks, {3, 4, 5})
                         .Doubles(kTable, {1.0})
                         .RawEntry(kTable, 5, 0, {})
                         .Build();
  ASSERT_EQ(LoadBytes(bytes, d).code, 0);
  // Entries apply in file order and replace the whole vector: {1, 2} gives way to {3, 4, 5}, with
  // nothing merged.
  EXPECT_EQ(d.GetVector<int32_t>(kInks), (std::vector<int32_t>{3, 4, 5}));
  // The second kTable entry has count 0, which removes the {1.0} stored just before instead of
  // leaving an empty vector.
  EXPECT_FALSE(d.Contains(kTable));
}

}  // namespace
