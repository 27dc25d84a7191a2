// Helpers of the print-mode reader tests: opening builder documents and
// checking record buffers.
#ifndef VORN_TESTS_CORE_PMI_PMI_TEST_UTIL_H
#define VORN_TESTS_CORE_PMI_PMI_TEST_UTIL_H

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/params/param_store.h"
#include "core/params/print_mode_reader.h"
#include "tools/fixtures/print_mode_builder.h"

namespace vorn_test {

using vorn::core::CPmiCachedReader;
using vorn::core::CPmiReader;
using vorn::fixtures::PrintModeBuilder;

// Opens the builder's document in document mode 0, as the core does.
template <class Reader = CPmiCachedReader>
std::unique_ptr<Reader> Open(const PrintModeBuilder& b) {
  auto r = std::make_unique<Reader>();
  const std::vector<uint8_t> image = b.Image();
  EXPECT_EQ(r->OpenMemory(image.data(), image.size(), 0), 0u);
  return r;
}

// A heap block of exactly the size asked for, so that the sanitizer sees
// every byte written past it.
struct ExactBuffer {
  explicit ExactBuffer(int32_t n, uint8_t fill = 0)
      : size(n), bytes(new uint8_t[static_cast<size_t>(n > 0 ? n : 1)]) {
    std::memset(bytes.get(), fill, static_cast<size_t>(n > 0 ? n : 1));
  }
  uint8_t* data() { return bytes.get(); }
  int32_t size;
  std::unique_ptr<uint8_t[]> bytes;
};

// Whether [p, p + n) lies inside the variable data behind `records` bytes
// of the buffer (a NULL pointer must come with no elements).
inline bool InsideData(const uint8_t* buffer, size_t records, size_t size, const void* p, uint64_t n) {
  if (p == nullptr) return n == 0;
  const auto* q = static_cast<const uint8_t*>(p);
  return q >= buffer + records && q <= buffer + size && n <= static_cast<uint64_t>(buffer + size - q);
}

inline bool NameInside(const uint8_t* buffer, size_t records, size_t size, const char* name) {
  if (name == nullptr) return true;
  const auto* q = reinterpret_cast<const uint8_t*>(name);
  if (!InsideData(buffer, records, size, q, 1)) return false;
  return std::memchr(q, 0, static_cast<size_t>(buffer + size - q)) != nullptr;
}

inline ParamIDInfo RecordAt(const uint8_t* buffer, size_t i) {
  ParamIDInfo r;
  std::memcpy(&r, buffer + i * sizeof r, sizeof r);
  return r;
}

inline PmParamIDInfo ChangeAt(const uint8_t* buffer, size_t i) {
  PmParamIDInfo r;
  std::memcpy(&r, buffer + i * sizeof r, sizeof r);
  return r;
}

// Every pointer of n ParamIDInfo records points inside the buffer's data,
// with all the elements it stands for.
inline void ExpectParamInfosInside(const uint8_t* buffer, size_t n, size_t size) {
  const size_t records = n * sizeof(ParamIDInfo);
  ASSERT_LE(records, size);
  for (size_t i = 0; i < n; ++i) {
    const ParamIDInfo r = RecordAt(buffer, i);
    SCOPED_TRACE("parameter " + std::to_string(r.internal_id));
    EXPECT_TRUE(InsideData(buffer, records, size, r.ranges, uint64_t{r.range_num} * 8));
    EXPECT_TRUE(InsideData(buffer, records, size, r.values_allowed, uint64_t{r.values_allowed_num} * 4));
    EXPECT_TRUE(InsideData(buffer, records, size, r.count_ranges, uint64_t{r.count_range_num} * 8));
    EXPECT_TRUE(NameInside(buffer, records, size, r.name));
    const int32_t elem = vorn::core::ParamElementBytes(r.type);
    EXPECT_TRUE(InsideData(buffer, records, size, r.default_value, uint64_t{r.default_count} * (elem > 0 ? elem : 1)));
  }
}

inline void ExpectModeChangesInside(const uint8_t* buffer, size_t n, size_t size) {
  const size_t records = n * sizeof(PmParamIDInfo);
  ASSERT_LE(records, size);
  for (size_t i = 0; i < n; ++i) {
    const PmParamIDInfo r = ChangeAt(buffer, i);
    SCOPED_TRACE("change of " + std::to_string(r.internal_id));
    EXPECT_TRUE(InsideData(buffer, records, size, r.ranges, uint64_t{r.range_num} * 8));
    EXPECT_TRUE(InsideData(buffer, records, size, r.values_allowed, uint64_t{r.values_allowed_num} * 4));
    EXPECT_TRUE(InsideData(buffer, records, size, r.count_ranges, uint64_t{r.count_range_num} * 8));
    // The element size is the parameter's: at most 4 bytes.
    EXPECT_TRUE(InsideData(buffer, records, size, r.default_value, uint64_t{r.default_count}));
  }
}

inline std::vector<int32_t> IntsAt(const void* p, uint32_t n) {
  std::vector<int32_t> v(n);
  if (n > 0) std::memcpy(v.data(), p, n * 4u);
  return v;
}

}  // namespace vorn_test

#endif
