// The parameter store: record look-up, the five value types, access and
// size rules, defaults and the module callbacks.
#include "core/params/param_store.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "vorn_param_callbacks.h"
#include "vorn_result.h"

namespace {

using namespace vorn::core;

constexpr uint32_t OK = VORN_OK;
constexpr uint32_t SMALL = VORN_ERR_BUFFER_SMALL;
constexpr uint32_t RANGE = VORN_ERR_PARAM_OUTRANGE;
constexpr uint32_t NOTSUP = VORN_ERR_PARAM_NOT_SUPPORT;

// Copies the vector into one malloc block with memcpy, so T has to be trivially copyable, as
// ParamRange and int32_t are here. The caller receives a raw block that no test releases; Define
// hands it to the record, which holds it from then on.
template <class T>
T* Owned(std::vector<T> v) {
  // An empty vector gives a null pointer, so a null list and a count of 0 go together in the
  // record, with no dependence on what malloc(0) returns.
  if (v.empty()) return nullptr;
  T* p = static_cast<T*>(std::malloc(v.size() * sizeof(T)));
  std::memcpy(p, v.data(), v.size() * sizeof(T));
  return p;
}

// Describes one record for Define. The tests fill it by position, as in {kTypeSint32Array, 0, 0,
// {}, {}, 0, {}, true}, so a field added or moved anywhere but at the end shifts the meaning of
// those lists.
struct Def {
  int32_t type;
  // Cases that pass 0 here can still be written by a host call: "array empty allowed" does so and
  // expects OK.
  int32_t access = kAccessReadWrite;
  int32_t value_check = kCheckNone;
  std::vector<ParamRange> ranges = {};
  std::vector<int32_t> allowed = {};
  // A value of 1 makes the store test the number of values against count_ranges. Switched on with
  // no ranges given, it refuses a count of 1 in the case table.
  int32_t count_check = 0;
  std::vector<ParamRange> count_ranges = {};
  bool empty_allowed = false;
};

// Fills a record as the parameter manager does from a description.
ParamRecord* Define(CParamStore& s, uint32_t id, const Def& d) {
  // The record lives inside the store, so the store's groups must be allocated before Define is
  // called; Define only fills the record in place.
  ParamRecord* r = s.FindParamRecord(id);
  EXPECT_NE(r, nullptr) << id;
  r->internal_id = static_cast<int32_t>(id);
  r->public_id = -1;
  r->type = d.type;
  r->access = d.access;
  r->value_check = d.value_check;
  // Owned makes new blocks on each call, so records built from the same Def, such as list or
  // ranges, share no memory. Each test defines an id only once, because a second call would
  // overwrite these pointers and lose the first blocks.
  r->ranges = Owned(d.ranges);
  r->range_num = static_cast<int32_t>(d.ranges.size());
  r->values_allowed = Owned(d.allowed);
  r->values_allowed_num = static_cast<int32_t>(d.allowed.size());
  r->count_check = d.count_check;
  r->count_ranges = Owned(d.count_ranges);
  r->count_range_num = static_cast<int32_t>(d.count_ranges.size());
  r->empty_allowed = d.empty_allowed ? 1 : 0;
  if (IsScalarType(d.type)) {
    // A scalar's value pointer leads to storage inside the record itself. Its count is 1 from the
    // start, so it reads as one value even before the first write.
    r->value = &r->scalar;
    r->count = r->capacity = 1;
  } else {
    // An array or text starts with nothing stored. The -1 is internal: GetValueCount reports it as
    // 0, which the refused writes below rely on.
    r->count = r->capacity = -1;
  }
  return r;
}

class ParamStoreTest : public testing::Test {
 protected:
  // Without allocated groups FindParamRecord returns null for the ids used here, and Define could
  // fill nothing. A failed ASSERT in SetUp keeps the test body from running.
  void SetUp() override { ASSERT_EQ(store.AllocParamGroups(), OK); }
  CParamStore store;
};

TEST_F(ParamStoreTest, RecordLookUpFollowsTheGroupTable) {
  // The first and last id of every group has a record, the next id has none.
  const uint32_t firsts[] = {256, 512, 768, 1024, 1280, 1536, 1792, 2048, 2304};
  // Paired by index with firsts. Each pair gives the size of a group: 256 to 314 is 59 records,
  // 2304 to 2363 is 60.
  const uint32_t lasts[] = {314, 531, 850, 1091, 1311, 1660, 1816, 2058, 2363};
  for (int g = 0; g < 9; ++g) {
    EXPECT_NE(store.FindParamRecord(firsts[g]), nullptr) << firsts[g];
    EXPECT_NE(store.FindParamRecord(lasts[g]), nullptr) << lasts[g];
    EXPECT_EQ(store.FindParamRecord(lasts[g] + 1), nullptr) << lasts[g] + 1;
  }
  // 0x10100 and 0x1000100 both have 256 in their low 16 bits, so a look-up that cut the id short
  // would wrongly find the first record. 2364 is one past the last group, and 0, 18 and 255 lie
  // before the first.
  for (uint32_t id : {0u, 18u, 255u, 2364u, 2365u, 0x10100u, 0x1000100u, 0xFFFFFFFFu}) {
    EXPECT_EQ(store.FindParamRecord(id), nullptr) << id;
  }
  // Ids at or above the limit are refused by every operation.
  int32_t n = 0, t = 0;
  void* p = nullptr;
  // 255 and 315 are below the limit but fall outside the groups, 315 just behind the first one.
  // They get the same answer as ids that are too large.
  for (uint32_t id : {2364u, 2365u, 255u, 315u}) {
    EXPECT_EQ(store.GetValueCount(id, &n, 0), RANGE);
    EXPECT_EQ(store.GetValuePtr(id, &p, 0), RANGE);
    EXPECT_EQ(store.GetValueCopy(id, &t, &n, 0), RANGE);
    EXPECT_EQ(store.GetValueType(id, &t), RANGE);
    EXPECT_EQ(store.SetValue(id, &t, 1, 0), RANGE);
  }
  // Id 256 has a record, so these answers are about the missing output pointer. GetValueCopy
  // differs from the other three: a missing count gives NOTSUP, not VORN_ERR_PARAM.
  EXPECT_EQ(store.GetValuePtr(256, nullptr, 0), VORN_ERR_PARAM);
  EXPECT_EQ(store.GetValueCount(256, nullptr, 0), VORN_ERR_PARAM);
  EXPECT_EQ(store.GetValueType(256, nullptr), VORN_ERR_PARAM);
  EXPECT_EQ(store.GetValueCopy(256, &t, nullptr, 0), NOTSUP);
}

// One write with its expected result. The same code is expected from ValidateValue and from
// SetValue.
struct WriteCase {
  const char* what;
  Def def;
  std::vector<uint8_t> bytes;  // the values as they lie in memory
  // Kept apart from an empty bytes vector, whose data() may be null or not; this flag makes the
  // null pointer certain.
  bool null_values;
  // Counts elements, not bytes, and is independent of bytes so that a case can pass 0, -1 or a
  // count that does not suit the type.
  int32_t count;
  uint32_t expect;
};

// Lays the integers out in the machine's own byte order, four bytes each, as the store will read
// them through a void pointer.
std::vector<uint8_t> Ints(std::vector<int32_t> v) {
  std::vector<uint8_t> b(v.size() * 4);
  std::memcpy(b.data(), v.data(), b.size());
  return b;
}
// n decides whether the terminator is included: Text("abc", 3) leaves it out and Text("abc", 4)
// keeps it.
std::vector<uint8_t> Text(const char* s, size_t n) { return std::vector<uint8_t>(s, s + n); }

TEST_F(ParamStoreTest, WriteValidationByType) {
  const std::string existing = std::string(VORN_SOURCE_DIR) + "/README.md";
  std::vector<uint8_t> existing_text(existing.begin(), existing.end());
  // Text must end in a zero that is part of the count, as the two abc cases show. Without it this
  // case would be refused before the file mattered.
  existing_text.push_back(0);
  const Def ranges{kTypeSint32, kAccessReadWrite, kCheckRanges, {{0, 10}, {20, 30}}};
  // The empty braces fill the ranges, so that 3 and 7 land in the list of allowed values.
  const Def list{kTypeSint32Array, kAccessReadWrite, kCheckList, {}, {3, 7}};
  const Def counted{kTypeSint32Array, kAccessReadWrite, kCheckNone, {}, {}, 1, {{2, 3}, {5, 5}}};
  const Def file{kTypeStr, kAccessReadWrite, kCheckExistingFile};
  // The byte cases turn on sign. 0xC8 is 200 unsigned but -56 as a signed char, which lies in
  // {-60, -50}; 'a' and the closing 0 fall in {0, 127}, so that record needs both ranges. For a
  // scalar, count 0 or null values give NOTSUP, while a count of 2 or -1 gives RANGE.
  const WriteCase cases[] = {
      {"sint32 one value", {kTypeSint32}, Ints({5}), false, 1, OK},
      {"sint32 two values", {kTypeSint32}, Ints({5, 6}), false, 2, RANGE},
      {"sint32 count 0", {kTypeSint32}, Ints({5}), false, 0, NOTSUP},
      {"sint32 NULL values", {kTypeSint32}, {}, true, 1, NOTSUP},
      {"sint32 negative count", {kTypeSint32}, Ints({5}), false, -1, RANGE},
      {"bool NULL values", {kTypeBool}, {}, true, 1, NOTSUP},
      {"range: 15 between the ranges", ranges, Ints({15}), false, 1, RANGE},
      {"range: 25 in the second", ranges, Ints({25}), false, 1, OK},
      {"range: 10 inclusive", ranges, Ints({10}), false, 1, OK},
      {"range: no ranges refuse all", {kTypeSint32, 0, kCheckRanges}, Ints({0}), false, 1, RANGE},
      {"list: every element allowed", list, Ints({3, 7, 3}), false, 3, OK},
      {"list: one element not", list, Ints({3, 4}), false, 2, RANGE},
      {"list: empty list refuses", {kTypeSint32, 0, kCheckList}, Ints({0}), false, 1, RANGE},
      {"array empty not allowed", {kTypeSint32Array}, {}, true, 0, RANGE},
      {"array empty allowed", {kTypeSint32Array, 0, 0, {}, {}, 0, {}, true}, {}, true, 0, OK},
      {"array negative count", {kTypeSint32Array, 0, 0, {}, {}, 0, {}, true}, Ints({1}), false, -1, RANGE},
      {"count check: 3 in {2,3}", counted, Ints({1, 2, 3}), false, 3, OK},
      {"count check: 4 in neither", counted, Ints({1, 2, 3, 4}), false, 4, RANGE},
      {"count check: 5 in {5,5}", counted, Ints({1, 2, 3, 4, 5}), false, 5, OK},
      {"count check without ranges", {kTypeSint32Array, 0, 0, {}, {}, 1, {}}, Ints({1}), false, 1, RANGE},
      {"bytes read unsigned", {kTypeUint08Array, 0, kCheckRanges, {{200, 255}}}, {250, 200}, false, 2, OK},
      {"text bytes read signed", {kTypeStr, 0, kCheckRanges, {{-60, -50}, {0, 127}}}, {0xC8, 'a', 0}, false, 3, OK},
      {"text abc without zero", {kTypeStr}, Text("abc", 3), false, 3, RANGE},
      {"text abc with zero", {kTypeStr}, Text("abc", 4), false, 4, OK},
      {"text naming an existing file", file, existing_text, false, static_cast<int32_t>(existing_text.size()), OK},
      {"text naming a folder", file, Text(VORN_SOURCE_DIR, sizeof VORN_SOURCE_DIR), false,
       static_cast<int32_t>(sizeof VORN_SOURCE_DIR), VORN_ERR_FILE_OPEN},
      {"file check on an integer", {kTypeSint32, 0, kCheckExistingFile}, Ints({1}), false, 1, VORN_ERR_INTERNAL},
      {"file check on bytes", {kTypeUint08Array, 0, kCheckExistingFile}, {1}, false, 1, VORN_ERR_INTERNAL},
      {"type outside the table", {7}, Ints({1}), false, 1, VORN_ERR_INTERNAL},
      {"record no description filled", {kTypeNone}, Ints({1}), false, 1, VORN_ERR_INTERNAL},
  };
  // Every case gets a new id, so no write can affect the next case. The group runs from 768 to
  // 850, which bounds the number of cases at 83.
  uint32_t id = 768;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Define(store, id, c.def);
    const void* v = c.null_values ? nullptr : c.bytes.data();
    EXPECT_EQ(store.ValidateValue(id, v, c.count), c.expect);
    // The last argument 1 makes this a host call, so the access rule applies here in addition to
    // the validation above.
    EXPECT_EQ(store.SetValue(id, v, c.count, 1), c.expect);
    if (c.expect != OK) {
      // A refused write leaves the record as it was.
      int32_t n = -5;
      ASSERT_EQ(store.GetValueCount(id, &n, 0), OK);
      // The counts are those Define left behind: 1 for a scalar, and -1 reported as 0 for the
      // rest.
      EXPECT_EQ(n, IsScalarType(c.def.type) ? 1 : 0);
    }
    ++id;
  }
}

TEST_F(ParamStoreTest, ScalarsTextAndArraysReadBack) {
  Define(store, 256, {kTypeBool});
  Define(store, 257, {kTypeSint32});
  Define(store, 512, {kTypeStr});
  Define(store, 513, {kTypeSint32Array});
  Define(store, 514, {kTypeUint08Array});

  // Seven goes into the boolean record to show that a non-zero value is stored as 1.
  const int32_t seven = 7, minus = -12;
  ASSERT_EQ(store.SetValue(256, &seven, 1, 1), OK);
  ASSERT_EQ(store.SetValue(257, &minus, 1, 1), OK);
  ASSERT_EQ(store.SetValue(512, "abc", 4, 1), OK);
  const int32_t ten[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  ASSERT_EQ(store.SetValue(513, ten, 10, 1), OK);
  const uint8_t bytes[3] = {0xFF, 0, 0x80};
  ASSERT_EQ(store.SetValue(514, bytes, 3, 1), OK);

  // n goes in as the buffer's capacity in elements and comes back as the number of values stored.
  int32_t v = 0, n = 1;
  ASSERT_EQ(store.GetValueCopy(256, &v, &n, 1), OK);
  EXPECT_EQ(v, 1);  // a boolean holds 0 or 1
  EXPECT_EQ(n, 1);
  ASSERT_EQ(store.GetValueCopy(257, &v, &n, 1), OK);
  EXPECT_EQ(v, -12);
  char text[8] = {};
  n = 8;
  ASSERT_EQ(store.GetValueCopy(512, text, &n, 1), OK);
  EXPECT_EQ(n, 4);
  EXPECT_STREQ(text, "abc");

  // Buffer too small or missing: the needed count comes back.
  int32_t small[2];
  n = 2;
  EXPECT_EQ(store.GetValueCopy(513, small, &n, 1), SMALL);
  EXPECT_EQ(n, 10);
  // Capacity 0 with a null buffer is the way to ask for the size. A negative capacity is refused
  // as RANGE and is not treated as a small buffer.
  n = 0;
  EXPECT_EQ(store.GetValueCopy(513, nullptr, &n, 1), SMALL);
  EXPECT_EQ(n, 10);
  n = -1;
  EXPECT_EQ(store.GetValueCopy(513, small, &n, 1), RANGE);

  // A shorter write reuses the buffer; the pointer handed out stays put.
  void* before = nullptr;
  ASSERT_EQ(store.GetValuePtr(513, &before, 1), OK);
  // ten + 5 points at 6, 7, 8, so after the write three values are left and out[2] is 8.
  ASSERT_EQ(store.SetValue(513, ten + 5, 3, 1), OK);
  void* after = nullptr;
  ASSERT_EQ(store.GetValuePtr(513, &after, 1), OK);
  EXPECT_EQ(before, after);
  int32_t out[10] = {};
  n = 10;
  ASSERT_EQ(store.GetValueCopy(513, out, &n, 1), OK);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(out[0], 6);
  EXPECT_EQ(out[2], 8);

  uint8_t b[3] = {};
  n = 3;
  ASSERT_EQ(store.GetValueCopy(514, b, &n, 1), OK);
  EXPECT_EQ(std::memcmp(b, bytes, 3), 0);

  int32_t type = 0;
  ASSERT_EQ(store.GetValueType(512, &type), OK);
  EXPECT_EQ(type, kTypeStr);
}

TEST_F(ParamStoreTest, EmptyArraysAndNeverWrittenRecords) {
  Define(store, 513, {kTypeSint32Array, 0, 0, {}, {}, 0, {}, true});
  int32_t n = 0;
  // Never written: nothing stored, a NULL buffer is fine.
  EXPECT_EQ(store.GetValueCopy(513, nullptr, &n, 1), OK);
  EXPECT_EQ(n, 0);
  // Starts non-null, so the null found afterwards must have been written by GetValuePtr.
  void* p = &n;
  ASSERT_EQ(store.GetValuePtr(513, &p, 1), OK);
  EXPECT_EQ(p, nullptr);
  const int32_t v[2] = {4, 5};
  ASSERT_EQ(store.SetValue(513, v, 2, 1), OK);
  ASSERT_EQ(store.SetValue(513, nullptr, 0, 1), OK);  // emptied
  // n is still 0 here and serves as the capacity. Had the two values remained, the answer would be
  // SMALL.
  EXPECT_EQ(store.GetValueCopy(513, nullptr, &n, 1), OK);
  EXPECT_EQ(n, 0);
  ASSERT_EQ(store.GetValuePtr(513, &p, 1), OK);
  EXPECT_EQ(p, nullptr);
}

TEST_F(ParamStoreTest, AccessRulesApplyOnlyToHostCalls) {
  Define(store, 256, {kTypeSint32, kAccessWriteOnly});
  Define(store, 257, {kTypeSint32, kAccessReadOnly});
  Define(store, 258, {kTypeSint32, 3});  // internal: neither
  const int32_t one = 1;
  int32_t v = 0, n = 1;
  void* p = nullptr;
  EXPECT_EQ(store.GetValueCopy(256, &v, &n, 1), RANGE);
  EXPECT_EQ(store.GetValuePtr(256, &p, 1), RANGE);
  // Even the number of values is withheld from the host for a write-only record.
  EXPECT_EQ(store.GetValueCount(256, &n, 1), RANGE);
  EXPECT_EQ(store.SetValue(256, &one, 1, 1), OK);
  EXPECT_EQ(store.SetValue(257, &one, 1, 1), RANGE);
  EXPECT_EQ(store.GetValueCopy(257, &v, &n, 1), OK);
  EXPECT_EQ(store.SetValue(258, &one, 1, 1), RANGE);
  EXPECT_EQ(store.GetValueCopy(258, &v, &n, 1), RANGE);
  // With 0 as the last argument the call is internal, and all three access kinds allow both
  // writing and reading.
  for (uint32_t id : {256u, 257u, 258u}) {
    EXPECT_EQ(store.SetValue(id, &one, 1, 0), OK) << id;
    n = 1;
    EXPECT_EQ(store.GetValueCopy(id, &v, &n, 0), OK) << id;
    EXPECT_EQ(v, 1);
  }
}

TEST_F(ParamStoreTest, DefaultsRangesAndAttachedBuffers) {
  // The ranges are out of order on purpose of the look-up below: the lowest value is in the second
  // range and the highest in the first. The largest count, 8, is in the second count range.
  Define(store, 513, {kTypeSint32Array, 0, kCheckRanges, {{5, 9}, {-3, 2}}, {}, 1, {{1, 4}, {2, 8}}});
  Define(store, 256, {kTypeSint32});
  Define(store, 512, {kTypeStr});
  const int32_t def[2] = {100, 200};  // a default is stored without validation
  ASSERT_EQ(store.SetDefault(513, def, 2), OK);
  const int32_t v[1] = {6};
  ASSERT_EQ(store.SetValue(513, v, 1, 0), OK);
  ASSERT_EQ(store.ResetToDefault(513, 0), OK);
  int32_t out[2] = {}, n = 2;
  ASSERT_EQ(store.GetValueCopy(513, out, &n, 0), OK);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(out[1], 200);
  // Without a default an array is emptied, a scalar is refused and kept.
  ASSERT_EQ(store.SetDefault(513, nullptr, 0), OK);
  // The array is emptied although this record does not allow empty values and its counts start at
  // 1, so a reset is not held to the rules for SetValue.
  ASSERT_EQ(store.ResetToDefault(513, 0), OK);
  EXPECT_EQ(store.GetValueCopy(513, nullptr, &n, 0), OK);
  EXPECT_EQ(n, 0);
  const int32_t three = 3;
  ASSERT_EQ(store.SetValue(256, &three, 1, 0), OK);
  EXPECT_EQ(store.ResetToDefault(256, 0), NOTSUP);
  n = 1;
  ASSERT_EQ(store.GetValueCopy(256, out, &n, 0), OK);
  EXPECT_EQ(out[0], 3);

  int32_t lo = 0, hi = 0;
  // The result spans all ranges and hides the gaps between them: 3 lies between -3 and 9 but in
  // neither {-3, 2} nor {5, 9}.
  ASSERT_EQ(store.GetRange(513, &lo, &hi), OK);
  EXPECT_EQ(lo, -3);
  EXPECT_EQ(hi, 9);
  EXPECT_EQ(store.GetRange(256, &lo, &hi), NOTSUP);  // no ranges
  EXPECT_EQ(store.GetRange(512, &lo, &hi), NOTSUP);  // not an integer type
  EXPECT_EQ(store.GetRange(513, nullptr, &hi), VORN_ERR_PARAM);
  ASSERT_EQ(store.GetMaxCount(513, &hi), OK);
  EXPECT_EQ(hi, 8);
  EXPECT_EQ(store.GetMaxCount(256, &hi), NOTSUP);

  // The block comes from malloc because ownership passes to the store. The refused calls leave it
  // with the test, so the same block can be offered again until one call succeeds; after that the
  // test must not free it.
  char* buf = static_cast<char*>(std::malloc(6));
  std::memcpy(buf, "hello", 6);
  EXPECT_EQ(store.AttachBuffer(512, nullptr, 6), VORN_ERR_PARAM);
  EXPECT_EQ(store.AttachBuffer(512, buf, -1), VORN_ERR_PARAM);
  // A scalar keeps its value inside the record, so it cannot take a buffer from outside.
  EXPECT_EQ(store.AttachBuffer(256, buf, 6), VORN_ERR_RESOURCE);
  EXPECT_EQ(store.AttachBuffer(315, buf, 6), RANGE);
  ASSERT_EQ(store.AttachBuffer(512, buf, 6), OK);  // the store owns it now
  void* p = nullptr;
  ASSERT_EQ(store.GetValuePtr(512, &p, 0), OK);
  EXPECT_EQ(p, buf);
}

TEST_F(ParamStoreTest, ModuleCallbacks) {
  Define(store, 256, {kTypeBool});
  Define(store, 257, {kTypeSint32});
  Define(store, 512, {kTypeStr});
  Define(store, 513, {kTypeSint32Array});
  // Defined but never written, so that the last part of the test has a known record with no
  // values.
  Define(store, 514, {kTypeUint08Array, 0, 0, {}, {}, 0, {}, true});
  const int32_t seven = 7;
  // Assigning to the published pointer types makes the compiler check that both callbacks keep the
  // signature modules are built against.
  VORN_SET_VALUE_CALLBACK set = &SetValueCallback;
  VORN_GET_VALUE_CALLBACK get = &GetValueCallback;
  // The result is the number of values stored, with 0 for a refusal. Text counts its terminator,
  // hence 4 for "xyz".
  EXPECT_EQ(set(&store, 256, &seven, 1), 1u);
  EXPECT_EQ(set(&store, 257, &seven, 1), 1u);
  EXPECT_EQ(set(&store, 512, "xyz", 4), 4u);
  const int32_t arr[3] = {1, 2, 3};
  EXPECT_EQ(set(&store, 513, arr, 3), 3u);
  EXPECT_EQ(set(&store, 257, &seven, 2), 0u);  // refused
  EXPECT_EQ(set(nullptr, 257, &seven, 1), 0u);
  // The count is unsigned here but signed in the store; 0x80000000 does not fit a positive int32_t
  // and is refused.
  EXPECT_EQ(set(&store, 257, &seven, 0x80000000u), 0u);

  struct Expect {
    uint32_t id;
    // size is the width of one element in bytes, not of the whole value: three integers give count
    // 3 and size 4.
    uint32_t count, size;
    int32_t type;
  };
  for (const Expect& e : {Expect{256, 1, 1, kTypeBool}, Expect{257, 1, 4, kTypeSint32}, Expect{512, 4, 1, kTypeStr},
                          Expect{513, 3, 4, kTypeSint32Array}}) {
    void* v = nullptr;
    uint32_t size = 99, type = 99;
    EXPECT_EQ(get(&store, e.id, &v, &size, &type), e.count) << e.id;
    EXPECT_EQ(size, e.size) << e.id;
    EXPECT_EQ(static_cast<int32_t>(type), e.type) << e.id;
    ASSERT_NE(v, nullptr);
  }
  // The pointer is the stored value itself: a module writes through it.
  void* v = nullptr;
  uint32_t size = 0, type = 0;
  ASSERT_EQ(get(&store, 513, &v, &size, &type), 3u);
  // Writing through the pointer bypasses SetValue, and so its validation too; the copy below
  // already sees the 42.
  static_cast<int32_t*>(v)[1] = 42;
  int32_t out[3], n = 3;
  ASSERT_EQ(store.GetValueCopy(513, out, &n, 0), OK);
  EXPECT_EQ(out[1], 42);
  // A boolean's first byte is its value.
  ASSERT_EQ(get(&store, 256, &v, &size, &type), 1u);
  EXPECT_EQ(*static_cast<uint8_t*>(v), 1);

  // Absent, empty or unknown: 0 with the outputs cleared.
  for (uint32_t id : {514u, 515u, 2365u, 0x1000100u}) {
    v = &n;
    size = 9;
    EXPECT_EQ(get(&store, id, &v, &size, &type), 0u) << id;
    EXPECT_EQ(v, nullptr);
  }
  EXPECT_EQ(get(&store, 513, nullptr, &size, &type), 0u);
  EXPECT_EQ(get(&store, 513, &v, nullptr, &type), 0u);
  EXPECT_EQ(get(&store, 513, &v, &size, nullptr), 0u);
  EXPECT_EQ(get(nullptr, 513, &v, &size, &type), 0u);
}

TEST_F(ParamStoreTest, ClearFreesEverythingAndEmptiesTheStore) {
  // Gives the record ranges, an allowed list and count ranges, and a default and a value follow,
  // so Clear meets every kind of block. The value 2 is accepted although the list holds only 1,
  // because the check chosen is by ranges.
  Define(store, 513, {kTypeSint32Array, 0, kCheckRanges, {{0, 9}}, {1}, 1, {{1, 4}}});
  const int32_t v[2] = {1, 2};
  ASSERT_EQ(store.SetDefault(513, v, 2), OK);
  ASSERT_EQ(store.SetValue(513, v, 2, 0), OK);
  store.Clear();
  // Clear drops the groups as well as the values, so look-ups find nothing until AllocParamGroups
  // runs again.
  EXPECT_EQ(store.FindParamRecord(513), nullptr);
  ASSERT_EQ(store.AllocParamGroups(), OK);  // a rebuild starts from zeroed records
  const ParamRecord* r = store.FindParamRecord(513);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->type, 0);
  EXPECT_EQ(r->value, nullptr);
}

}  // namespace
