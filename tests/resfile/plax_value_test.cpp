/*
 * Checks how values keep their elements: up to four bytes inside the object, longer arrays in a
 * separate block, and a sub-directory as a nested directory that reads and writes as one byte
 * block. Values are built by CreatePlaxValue from an id and a type code, filled through SetData
 * or, for a directory, through its inner directory, and read back through GetData, whose capacity
 * must cover the stored count. The last test covers CPlaxValueBuffer, which sizes its block from
 * type and count and gives a copy a block of its own.
 */
#include "common/resfile/plax_value.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "common/resfile/plax_container.h"
#include "plax_test_support.h"

using namespace vorn::resfile;
using plax_test::P;

namespace {

// Tells by address where the elements are: a pointer from the start of the object up to, but not
// including, its end means inline storage. The end is excluded because a separate block could
// begin directly behind the object.
bool IsInline(CPlaxValue& v) {
  void* p = nullptr;
  EXPECT_EQ(v.GetDataPointer(&p), 0u);
  // Inline elements live inside the value object itself.
  const auto* obj = reinterpret_cast<const uint8_t*>(&v);
  return p >= obj && p < obj + sizeof(CPlaxValue);
}

TEST(PlaxValue, InlineUpToFourBytes) {
  auto v1 = CreatePlaxValue(1, kPlaxType8);
  const uint8_t five[5] = {1, 2, 3, 4, 5};
  ASSERT_EQ(v1->SetData(five, 4), 0u);
  EXPECT_TRUE(IsInline(*v1));
  ASSERT_EQ(v1->SetData(five, 5), 0u);
  EXPECT_FALSE(IsInline(*v1));
  EXPECT_TRUE(v1->HasOutOfLineData());

  auto v2 = CreatePlaxValue(2, kPlaxType16);
  const uint16_t three[3] = {1, 2, 3};
  ASSERT_EQ(v2->SetData(three, 2), 0u);
  EXPECT_TRUE(IsInline(*v2));
  // Two 16-bit elements fill the four inline bytes (2 x 2); a third makes 6 bytes and moves the
  // value to a block of its own.
  ASSERT_EQ(v2->SetData(three, 3), 0u);
  EXPECT_FALSE(IsInline(*v2));
  uint16_t out[3];
  ASSERT_EQ(v2->GetData(out, 3), 0u);
  EXPECT_EQ(out[2], 3);
}

TEST(PlaxValue, SetDataNullRulesPerClass) {
  auto v1 = CreatePlaxValue(1, kPlaxType8);
  const uint8_t b[2] = {1, 2};
  ASSERT_EQ(v1->SetData(b, 2), 0u);
  EXPECT_EQ(v1->SetData(nullptr, 1), PLAX_ERR_PARAM);
  EXPECT_EQ(v1->SetData(nullptr, 0), 0u);  // empties a 1-byte value
  EXPECT_EQ(v1->GetCount(), 0u);

  auto v3 = CreatePlaxValue(3, kPlaxType16);
  const uint16_t w[1] = {9};
  ASSERT_EQ(v3->SetData(w, 1), 0u);
  EXPECT_EQ(v3->SetData(nullptr, 0), 0u);  // leaves a 16-bit value as it was
  EXPECT_EQ(v3->GetCount(), 1u);
  EXPECT_EQ(v3->SetData(nullptr, 2), PLAX_ERR_PARAM);

  auto t = CreatePlaxValue(4, kPlaxTypeText);
  ASSERT_EQ(t->SetData("abc", 0), 0u);  // count from the text, with its end mark
  EXPECT_EQ(t->GetCount(), 4u);
  char text[4];
  ASSERT_EQ(t->GetData(text, 4), 0u);
  EXPECT_STREQ(text, "abc");
  // Null with count 0 leaves a text as it was, as it does a 16-bit value, so the count stays 4:
  // three letters and the end mark.
  EXPECT_EQ(t->SetData(nullptr, 0), 0u);
  EXPECT_EQ(t->GetCount(), 4u);
}

TEST(PlaxValue, GetDataCapacities) {
  auto v = CreatePlaxValue(1, kPlaxType32);
  const uint32_t e[5] = {1, 2, 3, 4, 5};
  ASSERT_EQ(v->SetData(e, 5), 0u);
  uint32_t out[5];
  EXPECT_EQ(v->GetData(out, 5), 0u);
  // Capacity counts elements, not bytes: room for 4 is refused when 5 are stored, rather than
  // cutting the copy short.
  EXPECT_EQ(v->GetData(out, 4), PLAX_ERR_INSUFFICENT_BUFFER);
  EXPECT_EQ(v->GetData(nullptr, 5), PLAX_ERR_PARAM);
  EXPECT_EQ(v->GetData(nullptr, 0), 0u);  // not a size query for 4-byte values

  auto b = CreatePlaxValue(2, kPlaxType8);
  const uint8_t bytes[3] = {1, 2, 3};
  ASSERT_EQ(b->SetData(bytes, 3), 0u);
  EXPECT_EQ(b->GetData(nullptr, 0), PLAX_ERR_INSUFFICENT_BUFFER);  // the 1-byte size query
  EXPECT_FALSE(CreatePlaxValue(1, 7));
  EXPECT_FALSE(CreatePlaxValue(1, 100));
}

TEST(PlaxValue, SubDirectoryBlockRoundTrip) {
  auto dir = CreatePlaxValue(9, kPlaxTypeDirectory);
  EXPECT_EQ(dir->GetCount(), 4u);  // an empty block
  auto* d = static_cast<CPlaxDirectoryValue*>(dir.get())->directory();
  const uint8_t one = 1, two = 2;
  ASSERT_EQ(d->SetValue(P({1}).data(), kPlaxType8, &one, 1), 0u);
  ASSERT_EQ(d->SetValue(P({2}).data(), kPlaxType8, &two, 1), 0u);
  EXPECT_EQ(dir->GetCount(), 4u + 2 * 16);
  std::vector<uint8_t> block(36, 0xAA);
  EXPECT_EQ(dir->GetData(block.data(), 35), PLAX_ERR_INSUFFICENT_BUFFER);
  ASSERT_EQ(dir->GetData(block.data(), 36), 0u);
  // An entry count of 2, then 16 bytes per entry as four little-endian words. The first word is
  // the id and the last the value field, where a single byte leaves three bytes of padding.
  const std::vector<uint8_t> expect = {2, 0, 0, 0,                                   //
                                       1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0,  //
                                       2, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0};
  EXPECT_EQ(block, expect);  // unused value-field bytes are zero, not what the buffer held

  auto copy = CreatePlaxValue(9, kPlaxTypeDirectory);
  ASSERT_EQ(copy->SetData(block.data(), 36), 0u);
  EXPECT_EQ(copy->GetCount(), 36u);
  std::vector<uint8_t> again(36);
  ASSERT_EQ(copy->GetData(again.data(), 36), 0u);
  EXPECT_EQ(again, expect);
  EXPECT_EQ(copy->SetData(nullptr, 4), PLAX_ERR_PARAM);
  uint32_t size, count;
  EXPECT_EQ(copy->GetElementInfo(&size, &count), PLAX_ERR_NOTSUPPORT);
  EXPECT_EQ(copy->GetValueByteSize(), 0u);
}

TEST(PlaxValueBuffer, AllocateCopyAndCopyOut) {
  CPlaxValueBuffer b;
  EXPECT_EQ(b.type(), kPlaxTypeRaw);
  ASSERT_EQ(b.AllocateValueBuffer(5, kPlaxTypeRecord12, 2), 0u);
  EXPECT_EQ(b.GetValueBufferSize(), 24u);
  // An unknown type code is not an error here: its element size is 0, so 3 elements need no block,
  // while id and count are still recorded.
  ASSERT_EQ(b.AllocateValueBuffer(6, 7, 3), 0u);  // a code outside the table
  EXPECT_EQ(b.GetValueBufferSize(), 0u);
  EXPECT_EQ(b.data(), nullptr);
  EXPECT_EQ(b.id(), 6u);
  EXPECT_EQ(b.count(), 3u);
  EXPECT_EQ(b.AllocateValueBuffer(1, kPlaxType64, 0x40000000), PLAX_ERR_ALLOC_MEM);  // 8 GiB: does not fit 32 bits
  EXPECT_EQ(b.id(), 6u);

  ASSERT_EQ(b.AllocateValueBuffer(1, kPlaxType16, 2), 0u);
  const uint16_t v[2] = {7, 8};
  std::memcpy(b.data(), v, 4);
  CPlaxValueBuffer c = b;
  CPlaxValueBuffer& same = b;
  b = same;  // assigning a buffer to itself keeps its value
  ASSERT_NE(b.data(), nullptr);
  EXPECT_EQ(std::memcmp(b.data(), v, 4), 0);
  uint16_t out[2] = {0, 0};
  EXPECT_EQ(c.CopyValueBufferData(out, 0), 0u);  // capacity 0: nothing copied
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(c.CopyValueBufferData(out, 1), PLAX_ERR_INSUFFICENT_BUFFER);
  EXPECT_EQ(c.CopyValueBufferData(nullptr, 2), PLAX_ERR_INSUFFICENT_BUFFER);
  ASSERT_EQ(c.CopyValueBufferData(out, 2), 0u);
  EXPECT_EQ(out[1], 8);
  // The copy has its own block, so changing or releasing one buffer leaves the other's data alone.
  EXPECT_NE(c.data(), b.data());
}

}  // namespace
