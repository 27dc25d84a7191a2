// The parameter store of one core instance: every setting of a job as a
// typed record addressed by its internal id (group << 8 | index).
#ifndef VORN_CORE_PARAMS_PARAM_STORE_H
#define VORN_CORE_PARAMS_PARAM_STORE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vorn::core {

class CCoreTraceLog;

// Value types of a record.
enum ParamType : int32_t {
  kTypeNone = 0,  // record that no parameter description filled
  kTypeStr = -4,
  kTypeUint08Array = -3,
  kTypeSint32Array = -1,
  kTypeSint32 = 1,
  kTypeBool = 2,
};

// Access rules.
enum ParamAccess : int32_t {
  kAccessReadWrite = 0,
  kAccessReadOnly = 1,
  kAccessWriteOnly = 2,
};

// Value checks.
enum ParamValueCheck : int32_t {
  kCheckNone = 0,
  kCheckRanges = 1,
  kCheckList = 2,
  kCheckExistingFile = 3,
};

struct ParamRange {
  int32_t min;
  int32_t max;
};

struct ParamRecord {
  int32_t type;
  int32_t access;
  int32_t internal_id;
  int32_t public_id;
  char name[50];
  int32_t name_size;
  int32_t value_check;
  ParamRange* ranges;
  int32_t range_num;
  int32_t* values_allowed;
  int32_t values_allowed_num;
  int32_t count_check;
  ParamRange* count_ranges;
  int32_t count_range_num;
  uint8_t empty_allowed;
  int32_t scalar;
  void* value;  // &scalar for the scalar types, else the owned buffer or NULL
  int32_t count;
  int32_t capacity;
  void* default_value;
  int32_t default_count;
};

// Bytes of one element of a value type; 0 for a type outside the table.
int32_t ParamElementBytes(int32_t type);
bool IsScalarType(int32_t type);
bool IsArrayType(int32_t type);  // text and the two array types

// A stored value as its record holds it: the storage, the element count and
// the element size of the record's own type. Every typed read of a value
// goes through it, so no read reaches past the stored bytes.
struct ParamValue {
  bool found = false;  // the parameter has a record (type and element size are then set)
  void* data = nullptr;  // the stored elements (writes change the value in place)
  int32_t count = 0;  // elements; 0 when the parameter is absent or holds none
  int32_t type = kTypeNone;
  int32_t element_size = 0;  // 1 or 4; 0 for a record without a known type

  bool empty() const { return count < 1 || data == nullptr; }
  size_t bytes() const { return empty() ? 0 : static_cast<size_t>(count) * static_cast<size_t>(element_size); }
  // Element i (0 <= i < count): text bytes signed, byte-array bytes
  // unsigned, the others 32-bit.
  int32_t At(int32_t i) const;
  // The first element; false (value untouched) when empty.
  bool First(int32_t* value) const;
  // The first element, or fallback when empty.
  int32_t FirstOr(int32_t fallback) const {
    int32_t v = fallback;
    First(&v);
    return v;
  }
  // Every element as an integer.
  std::vector<int32_t> Ints() const;
  // The bytes up to the first zero within the stored bytes (all of them
  // when there is none); false when empty or not of one-byte elements.
  bool Text(std::string* out) const;
  // The text when its end mark lies inside the stored bytes, else NULL.
  const char* CStr() const;
};

class CParamStore {
 public:
  static constexpr int32_t kGroupSlots = 10;  // groups 0 to 9; group 0 holds nothing
  static constexpr uint32_t kIdLimit = 2365;  // every id at or above it is refused

  CParamStore();
  ~CParamStore();
  CParamStore(const CParamStore&) = delete;
  CParamStore& operator=(const CParamStore&) = delete;

  // Record of an internal id, or nullptr.
  ParamRecord* FindParamRecord(uint32_t id) const;
  // Allocates the nine groups zero-filled; 0x09000000 when memory is short
  // (the groups allocated so far stay).
  uint32_t AllocParamGroups();
  // Frees every record's buffers and the groups.
  void Clear();

  // check: 1 for the host's value functions (access rules apply), 0 for the
  // core's own use.
  uint32_t GetValuePtr(uint32_t id, void** pointer, int check) const;
  uint32_t GetValueCount(uint32_t id, int32_t* count, int check) const;
  uint32_t GetValueCopy(uint32_t id, void* buffer, int32_t* count, int check) const;
  uint32_t GetValueType(uint32_t id, int32_t* type) const;
  // The stored value without access check; empty when there is no record or
  // no value.
  ParamValue Read(uint32_t id) const;
  uint32_t SetValue(uint32_t id, const void* values, int32_t count, int check);
  uint32_t ValidateValue(uint32_t id, const void* values, int32_t count) const;
  uint32_t SetDefault(uint32_t id, const void* values, int32_t count);
  uint32_t ResetToDefault(uint32_t id, int check);
  uint32_t GetRange(uint32_t id, int32_t* min, int32_t* max) const;
  uint32_t GetMaxCount(uint32_t id, int32_t* max) const;
  // Hands a malloc'ed buffer of size elements to an array or text record.
  uint32_t AttachBuffer(uint32_t id, void* buffer, int32_t size);

  // Writes every filled record, with or without its name, to the trace
  // log's "TableInfo.log".
  uint32_t DumpParamTable(CCoreTraceLog* trace, int with_names) const;


  // Group layout: first internal id and number of records of group g (1-9).
  static uint32_t GroupFirstId(int32_t g);
  static int32_t GroupRecordCount(int32_t g);

 private:
  uint32_t ValidateRecord(const ParamRecord& rec, const void* values, int32_t count) const;
  uint32_t StoreRecord(ParamRecord& rec, const void* values, int32_t count);
  static void FreeRecord(ParamRecord& rec);

  ParamRecord* groups_[kGroupSlots];
  int32_t counts_[kGroupSlots];
};

// The read callback handed to the modules (VORN_GET_VALUE_CALLBACK): points
// *value at the stored elements (no copy) and returns their count, 0 when
// the parameter is absent or holds nothing.
uint32_t GetValueCallback(void* store, uint32_t id, void** value, uint32_t* element_size, uint32_t* type);
// The write callback handed to the halftone module (VORN_SET_VALUE_CALLBACK):
// a store write without access check; count on success, 0 on failure.
uint32_t SetValueCallback(void* store, uint32_t id, const void* values, uint32_t count);

}  // namespace vorn::core

#endif
