#include "common/resfile/plax_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/resfile/plax_internal.h"
#include "tools/fixtures/temp_dir.h"

using namespace vorn::resfile;
using vorn::fixtures::TempDir;

namespace {

TEST(PlaxMemoryStream, ReadsAndSeeksStayInsideTheBlock) {
  const uint8_t block[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  auto s = CreateMemoryStream(block, sizeof block, 0);
  ASSERT_TRUE(s);
  uint8_t out[9] = {};
  ASSERT_EQ(s->Seek(3), 0u);
  EXPECT_EQ(s->Read(out, 5), 0u);  // ends exactly at the end
  EXPECT_EQ(out[4], 8);
  ASSERT_EQ(s->Seek(3), 0u);
  EXPECT_EQ(s->Read(out, 6), PLAX_ERR_MEMORY_ACCESS);  // one byte more
  EXPECT_EQ(s->Tell(), 3);                             // position unchanged
  EXPECT_EQ(s->Read(out, 0xFFFFFFFFu), PLAX_ERR_MEMORY_ACCESS);  // position + n beyond 32 bits
  EXPECT_EQ(s->Read(out, 0), 0u);
  EXPECT_EQ(s->Seek(8), 0u);  // exactly the size
  EXPECT_EQ(s->Seek(9), PLAX_ERR_MEMORY_ACCESS);
  EXPECT_EQ(s->Write(out, 1), PLAX_ERR_MEMORY_ACCESS);  // a read-only block

  uint8_t target[4] = {};
  auto w = CreateMemoryStream(target, sizeof target, 7, 0);
  ASSERT_TRUE(w);
  EXPECT_EQ(w->Write(block, 4), 0u);
  EXPECT_EQ(w->Write(block, 1), PLAX_ERR_MEMORY_ACCESS);
  EXPECT_EQ(target[3], 4);
  EXPECT_FALSE(CreateMemoryStream(static_cast<void*>(nullptr), 4, 7, 0));
  EXPECT_FALSE(CreateMemoryStream(target, 0, 7, 0));
}

TEST(PlaxFileStream, ReadsMustBeComplete) {
  TempDir dir;
  const std::string path = dir / "ten";
  ASSERT_TRUE(vorn::fixtures::WriteFileText(path, "0123456789"));
  auto s = CreateFileStream(path.c_str(), 6, 0);
  ASSERT_TRUE(s && s->IsOpen());
  EXPECT_EQ(s->Size(), 10u);
  char buf[8];
  ASSERT_EQ(s->Seek(7), 0u);
  EXPECT_EQ(s->Read(buf, 8), PLAX_ERR_FILE_READ);  // only 3 bytes left: a short read fails
  ASSERT_EQ(s->Seek(2), 0u);
  EXPECT_EQ(s->Read(buf, 8), 0u);
  EXPECT_EQ(std::string(buf, 8), "23456789");
  EXPECT_EQ(s->Read(buf, 0), PLAX_ERR_FILE_READ);  // a read of nothing delivers no byte
  EXPECT_EQ(s->Seek(0x80000000u), PLAX_ERR_FILE);  // beyond 32-bit signed positions

  // A file that cannot be opened still gives a stream, which refuses everything.
  auto missing = CreateFileStream((dir / "missing").c_str(), 6, 0);
  ASSERT_TRUE(missing);
  EXPECT_FALSE(missing->IsOpen());
  EXPECT_EQ(missing->Read(buf, 1), PLAX_ERR_FILE_OPEN);
  EXPECT_EQ(missing->Write(buf, 1), PLAX_ERR_FILE_OPEN);
  EXPECT_EQ(missing->Seek(0), PLAX_ERR_FILE_OPEN);
  EXPECT_EQ(missing->Tell(), -1);
  EXPECT_FALSE(CreateFileStream(nullptr, 6, 0));
}

TEST(PlaxFileStream, RefusesFilesLargerThanADocumentMayBe) {
  TempDir dir;
  const std::string path = dir / "big";
  ASSERT_TRUE(vorn::fixtures::WriteFileText(path, ""));
  ASSERT_EQ(truncate(path.c_str(), off_t{INT32_MAX} + 1), 0);  // sparse
  CPlaxFileStream s;
  EXPECT_EQ(s.Open(path.c_str(), 6), PLAX_ERR_FILE_OPEN);
  EXPECT_EQ(s.Open(nullptr, 6), PLAX_ERR_PARAM);
}

// Reads `bytes` with the primitive under the mark; returns the primitive's result.
template <class F>
uint32_t ReadWith(const std::vector<uint8_t>& bytes, uint16_t mark, F&& read) {
  auto s = CreateMemoryStream(bytes.data(), static_cast<uint32_t>(bytes.size()), mark);
  return read(s.get());
}

TEST(PlaxPrimitives, ElementByteOrder) {
  const std::vector<uint8_t> pair = {0x12, 0x34, 0x56, 0x78};
  for (uint16_t mark : {uint16_t{0x1111}, uint16_t{0}, uint16_t{0x2222}, uint16_t{0x0001}}) {
    uint16_t v[2] = {};
    ASSERT_EQ(ReadWith(pair, mark, [&](CPlaxStream* s) { return ReadU16Array(s, v, 2); }), 0u);
    if (mark == 0x1111) {
      EXPECT_EQ(v[0], 0x1234);
      EXPECT_EQ(v[1], 0x5678);
    } else {
      EXPECT_EQ(v[0], 0x3412) << mark;
      EXPECT_EQ(v[1], 0x7856) << mark;
    }
  }
  // An 8-byte element in a big-endian document: each 32-bit half reversed on
  // its own, the halves kept in their order.
  const uint64_t v64 = 0x0102030405060708ull;
  uint8_t out[8];
  auto w = CreateMemoryStream(out, 8, 7, 0x1111);
  ASSERT_EQ(WriteU64Array(w.get(), &v64, 1), 0u);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 8), (std::vector<uint8_t>{5, 6, 7, 8, 1, 2, 3, 4}));
  uint64_t back = 0;
  ASSERT_EQ(ReadWith(std::vector<uint8_t>(out, out + 8), 0x1111, [&](CPlaxStream* s) { return ReadU64Array(s, &back, 1); }),
            0u);
  EXPECT_EQ(back, v64);
  // Little-endian: as in memory.
  auto wl = CreateMemoryStream(out, 8, 7, 0);
  ASSERT_EQ(WriteU64Array(wl.get(), &v64, 1), 0u);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 8), (std::vector<uint8_t>{8, 7, 6, 5, 4, 3, 2, 1}));
}

TEST(PlaxPrimitives, TextsAreComplementedAndMustEndWithTheirMark) {
  uint8_t out[4];
  auto w = CreateMemoryStream(out, 4, 7, 0);
  ASSERT_EQ(WriteText(w.get(), "abcX", 4), 0u);  // the last byte is written as 0 whatever it holds
  EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{0x9E, 0x9D, 0x9C, 0x00}));
  char text[4];
  ASSERT_EQ(ReadWith({0x9E, 0x9D, 0x9C, 0x00}, 0, [&](CPlaxStream* s) { return ReadText(s, text, 4); }), 0u);
  EXPECT_STREQ(text, "abc");
  EXPECT_EQ(ReadWith({0x9E, 0x9D, 0x9C, 0x9B}, 0, [&](CPlaxStream* s) { return ReadText(s, text, 4); }),
            PLAX_ERR_PARAM);
  // A text of count 1 is a lone end mark, not complemented.
  ASSERT_EQ(ReadWith({0x00}, 0, [&](CPlaxStream* s) { return ReadText(s, text, 1); }), 0u);
  EXPECT_EQ(text[0], '\0');
}

TEST(PlaxPrimitives, TypedDispatchAndArguments) {
  const std::vector<uint8_t> twelve = {0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6};
  uint16_t rec[6] = {};
  ASSERT_EQ(ReadWith(twelve, 0x1111, [&](CPlaxStream* s) { return ReadTypedArray(s, rec, kPlaxTypeRecord12, 1); }), 0u);
  EXPECT_EQ(rec[5], 6);
  EXPECT_EQ(ReadWith(twelve, 0, [&](CPlaxStream* s) { return ReadTypedArray(s, rec, kPlaxTypeRecord12, 2); }),
            PLAX_ERR_PARAM);
  EXPECT_EQ(ReadWith(twelve, 0, [&](CPlaxStream* s) { return ReadTypedArray(s, rec, 7, 1); }), PLAX_ERR_PARAM);
  EXPECT_EQ(ReadWith(twelve, 0, [&](CPlaxStream* s) { return ReadTypedArray(s, nullptr, kPlaxType8, 0); }), 0u);
  EXPECT_EQ(ReadWith(twelve, 0, [&](CPlaxStream* s) { return ReadTypedArray(s, nullptr, kPlaxType8, 1); }),
            PLAX_ERR_PARAM);
  uint32_t id = 0, count = 0;
  ASSERT_EQ(ReadWith(twelve, 0x1111, [&](CPlaxStream* s) { return ReadEntryHeader(s, &id, nullptr, &count, nullptr); }),
            0u);
  EXPECT_EQ(id, 0x00010002u);     // a missing pointer does not advance the stream
  EXPECT_EQ(count, 0x00030004u);
  EXPECT_EQ(PlaxTypeSize(61), 12u);
  EXPECT_EQ(PlaxTypeSize(100), 0u);
  EXPECT_EQ(PlaxTypeSize(7), 0u);
}

TEST(PlaxTypes, ElementSizesAndTheClassesThatMayShareAnItem) {
  // Every type code with its element size and the class it merges with.
  struct Type {
    uint32_t code;
    uint32_t size;
    char cls;  // 'b' bytes, 'h' 16-bit, 'w' 32-bit, 'q' 64-bit, 'r' record, 't' text, 'd' directory
  } const types[] = {{1, 1, 'b'},  {2, 1, 'b'},  {99, 1, 'b'}, {3, 2, 'h'},  {4, 2, 'h'},  {5, 4, 'w'},
                     {6, 4, 'w'},  {25, 8, 'q'}, {26, 8, 'q'}, {61, 12, 'r'}, {51, 1, 't'}, {71, 1, 'd'}};
  for (const Type& a : types) {
    EXPECT_EQ(PlaxTypeSize(a.code), a.size) << a.code;
    for (const Type& b : types) {
      EXPECT_EQ(plax_detail::SameValueClass(a.code, b.code), a.cls == b.cls) << a.code << " " << b.code;
    }
    EXPECT_FALSE(plax_detail::SameValueClass(a.code, 0)) << a.code;
    EXPECT_FALSE(plax_detail::SameValueClass(a.code, 7)) << a.code;
  }
  EXPECT_FALSE(plax_detail::SameValueClass(0, 0));  // not types
  EXPECT_FALSE(plax_detail::SameValueClass(7, 7));
}

}  // namespace
