// Setting and reading values: element types chosen by the id, capacity and
// size queries, erasing, refused ids and the reset that reloads the file.
#include <gtest/gtest.h>

#include <cstring>

#include "ink/korrin.h"
#include "ink/resource_file.h"
#include "ink_test_support.h"
#include "tools/fixtures/ink_resource.h"
#include "zuif.h"

namespace {

using namespace korrin;
using ink_test::Capture;
using vorn::fixtures::InkResourceBuilder;

template <class T>
std::vector<T> Get(const KorrinImpl& impl, uint32_t id, uint32_t capacity, uint32_t* count_out = nullptr) {
  std::vector<T> buf(capacity);
  uint32_t n = capacity;
  EXPECT_EQ(GetValueWork(impl, id, buf.data(), &n), 0);
  if (count_out) *count_out = n;
  buf.resize(std::min(n, capacity));
  return buf;
}

TEST(InkParams, EveryValueTypeRoundTrips) {
  KorrinImpl impl;
  const int32_t i32[] = {1, -2, 3};
  const int8_t i8[] = {-5, 6};
  const float f[] = {0.5f};
  const double d[] = {1.25, -3.5};
  const int64_t i64[] = {INT64_MIN, 7};
  for (uint32_t id : {0x1010100u, 0x2020100u, 0x3030100u}) {
    ASSERT_EQ(SetValueWork(impl, id, i32, 3), 0);
    EXPECT_EQ(Get<int32_t>(impl, id, 3), (std::vector<int32_t>(i32, i32 + 3)));
  }
  ASSERT_EQ(SetValueWork(impl, 0x1040000, i8, 2), 0);
  EXPECT_EQ(Get<int8_t>(impl, 0x1040000, 2), (std::vector<int8_t>(i8, i8 + 2)));
  ASSERT_EQ(SetValueWork(impl, 0x1050000, f, 1), 0);
  EXPECT_EQ(Get<float>(impl, 0x1050000, 1), (std::vector<float>{0.5f}));
  ASSERT_EQ(SetValueWork(impl, 0x1060000, d, 2), 0);
  // Two doubles are 16 bytes; the buffer's bytes beyond them stay untouched.
  unsigned char raw[24];
  std::memset(raw, 0xAB, sizeof raw);
  uint32_t n = 2;
  ASSERT_EQ(GetValueWork(impl, 0x1060000, raw, &n), 0);
  EXPECT_EQ(n, 2u);
  EXPECT_EQ(0, std::memcmp(raw, d, 16));
  EXPECT_EQ(raw[16], 0xAB);
  ASSERT_EQ(SetValueWork(impl, 0x1070000, i64, 2), 0);
  EXPECT_EQ(Get<int64_t>(impl, 0x1070000, 2), (std::vector<int64_t>(i64, i64 + 2)));
  // A value replaced by another element type reads as that type only.
  ASSERT_EQ(SetValueWork(impl, 0x1010200, i32, 1), 0);
  impl.dict.SetVector<double>(0x1010200, d, 1);
  uint32_t count = 5;
  EXPECT_EQ(GetValueWork(impl, 0x1010200, nullptr, &count), 0);
  EXPECT_EQ(count, 0u);
}

TEST(InkParams, CapacityAndSizeQueries) {
  KorrinImpl impl;
  const int32_t one = 640, five[] = {1, 2, 3, 4, 5};
  ASSERT_EQ(SetValueWork(impl, ZUIDS32_ZU_IMAGE_SIZE_X, &one, 1), 0);
  uint32_t n = 0;
  EXPECT_EQ(Get<int32_t>(impl, ZUIDS32_ZU_IMAGE_SIZE_X, 4, &n), (std::vector<int32_t>{640}));
  EXPECT_EQ(n, 1u);
  ASSERT_EQ(SetValueWork(impl, ZUIDS32_ZU_INK_ORDER, five, 5), 0);
  int32_t two[3] = {0, 0, -9};
  n = 2;
  EXPECT_EQ(GetValueWork(impl, ZUIDS32_ZU_INK_ORDER, two, &n), 0);
  EXPECT_EQ(n, 5u);  // the stored count, beyond the capacity
  EXPECT_EQ(two[0], 1);
  EXPECT_EQ(two[1], 2);
  EXPECT_EQ(two[2], -9);
  n = 0;
  EXPECT_EQ(GetValueWork(impl, ZUIDS32_ZU_INK_ORDER, nullptr, &n), 0);
  EXPECT_EQ(n, 5u);
  // Erasing: a null pointer or a count of 0.
  ASSERT_EQ(SetValueWork(impl, ZUIDS32_ZU_INK_ORDER, nullptr, 5), 0);
  n = 4;
  EXPECT_EQ(GetValueWork(impl, ZUIDS32_ZU_INK_ORDER, two, &n), 0);
  EXPECT_EQ(n, 0u);
  ASSERT_EQ(SetValueWork(impl, ZUIDS32_ZU_IMAGE_SIZE_X, &one, 0), 0);
  EXPECT_FALSE(impl.dict.Contains(ZUIDS32_ZU_IMAGE_SIZE_X));
  EXPECT_EQ(SetValueWork(impl, ZUIDS32_ZU_IMAGE_SIZE_X, nullptr, 0), 0);  // erasing an absent id
}

TEST(InkParams, VersionIsAnsweredAndNeverStored) {
  KorrinImpl impl;
  int32_t v = 0;
  uint32_t n = 1;
  EXPECT_EQ(GetValueWork(impl, ZUIDS32_ZU_VERSION, &v, &n), 0);
  EXPECT_EQ(v, 10109);
  EXPECT_EQ(n, 1u);
  v = 0;
  n = 0;
  EXPECT_EQ(GetValueWork(impl, ZUIDS32_ZU_VERSION, &v, &n), 0);
  EXPECT_EQ(v, 0);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(GetValueWork(impl, ZUIDS32_ZU_VERSION, &v, nullptr), 0);
  EXPECT_EQ(GetValueWork(impl, ZUIDS32_ZU_VERSION, nullptr, &n), 0);
  EXPECT_EQ(impl.dict.size(), 0u);
}

TEST(InkParams, RefusedIdsPointersAndCounts) {
  KorrinImpl impl;
  const int32_t x = 1;
  uint32_t n = 1;
  int32_t out = 0;
  for (uint32_t id : {0x1000001u, 0x1080001u, 0x10FF0001u}) {
    SCOPED_TRACE(id);
    auto set = Capture([&] { SetValueWork(impl, id, &x, 1); });
    EXPECT_EQ(set.code, 2);
    EXPECT_EQ(set.text, "unknown paramid " + std::to_string(id) + ".");
    EXPECT_EQ(Capture([&] { GetValueWork(impl, id, &out, &n); }).code, 2);
  }
  EXPECT_EQ(impl.dict.size(), 0u);
  // A null count pointer is refused, not followed.
  EXPECT_EQ(Capture([&] { GetValueWork(impl, ZUIDS32_ZU_INK_ORDER, &out, nullptr); }).code, 2);
  // A negative count stores and erases nothing.
  ASSERT_EQ(SetValueWork(impl, ZUIDS32_ZU_PRINT_PASS, &x, 1), 0);
  EXPECT_EQ(SetValueWork(impl, ZUIDS32_ZU_PRINT_PASS, &x, -1), -1);
  EXPECT_EQ(SetValueWork(impl, ZUIDS32_ZU_PRINT_PASS, nullptr, -1), -1);
  EXPECT_TRUE(impl.dict.Contains(ZUIDS32_ZU_PRINT_PASS));
}

TEST(InkParams, ResetReloadsTheFileAndDropsTheCallersValues) {
  ink_test::TempDir dir;
  KorrinImpl impl;
  impl.resource_path = dir / "ink.res";
  InkResourceBuilder().Ints(0x2010002, {1, 2}).UBytes(0x1010020, {9}).WriteTo(impl.resource_path);
  ASSERT_EQ(LoadResourceToDict(impl.resource_path, impl.dict), 0);
  const int32_t order[] = {2, 1};
  ASSERT_EQ(SetValueWork(impl, ZUIDS32_ZU_INK_ORDER, order, 2), 0);
  const int32_t changed[] = {5};
  ASSERT_EQ(SetValueWork(impl, 0x1010002 + 0, nullptr, 0), 0);  // reset; data and count ignored
  EXPECT_FALSE(impl.dict.Contains(ZUIDS32_ZU_INK_ORDER));
  EXPECT_EQ(impl.dict.GetVector<int32_t>(0x2010002), (std::vector<int32_t>{1, 2}));
  // An entry of unsigned bytes is stored but never read back.
  uint32_t n = 4;
  uint8_t bytes[4];
  EXPECT_EQ(GetValueWork(impl, 0x1010020, bytes, &n), 0);
  EXPECT_EQ(n, 0u);
  EXPECT_TRUE(impl.dict.Contains(0x1010020));
  // The caller's values go with a reset even when the reload fails; then
  // the dictionary is empty.
  ASSERT_EQ(SetValueWork(impl, 0x2010002, changed, 1), 0);
  InkResourceBuilder().Ints(0x2010002, {1}).CorruptDigest().WriteTo(impl.resource_path);
  const auto failed = Capture([&] { SetValueWork(impl, ZUIDS32_ZU_PARAM_RESET, changed, 1); });
  EXPECT_EQ(failed.code, 1);
  EXPECT_EQ(failed.text, "Resource checksum is mismuch.");
  EXPECT_EQ(impl.dict.size(), 0u);
}

}  // namespace
