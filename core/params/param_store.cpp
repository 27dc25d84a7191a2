/*
 * Keeps the settings as typed records in nine fixed groups and serves reads, checked writes,
 * defaults and limits for them. FindParamRecord splits an internal id into group and index, and
 * the other calls that take an id start there. SetValue has ValidateRecord test the new value
 * before StoreRecord touches the record, while ResetToDefault goes straight to StoreRecord and
 * AttachBuffer uses neither. Readers get either a pointer into the record or a copy.
 * AllocParamGroups has to run before a lookup can succeed, and Clear or the destructor releases
 * the records with the buffers they own.
 */
#include "core/params/param_store.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "common/resfile/base.h"
#include "common/resfile/file_handle.h"
#include "common/resfile/debug_logger.h"
#include "core/diag/core_trace_log.h"
#include "vorn_result.h"

namespace vorn::core {

namespace {

// One row of the group layout. first_id is the group number times 256, and records is the number
// of usable indexes: group 3 starts at 3 * 256 = 768 and has 83 records, so its ids run from 768
// to 850.
struct GroupLayout {
  uint32_t first_id;
  int32_t records;
};

// Groups 1 to 9; index 0 is the empty group 0.
constexpr GroupLayout kGroups[CParamStore::kGroupSlots] = {
    {0, 0},      {256, 59},  {512, 20},  {768, 83},  {1024, 68},
    {1280, 32},  {1536, 125}, {1792, 25}, {2048, 11}, {2304, 60},
};

// With check 0 the access rule is skipped. A zero-filled record has access 0, which is
// kAccessReadWrite, so it passes both this test and WriteAllowed until another rule is set.
bool ReadAllowed(const ParamRecord& rec, int check) {
  return check == 0 || rec.access == kAccessReadWrite || rec.access == kAccessReadOnly;
}

bool WriteAllowed(const ParamRecord& rec, int check) {
  return check == 0 || rec.access == kAccessReadWrite || rec.access == kAccessWriteOnly;
}

// Stored element count as readers see it: an array record that was never
// written holds nothing.
int32_t StoredCount(const ParamRecord& rec) {
  // A scalar counts as one element even before its first write; it then reads as the 0 left by the
  // zero-filled allocation.
  if (IsScalarType(rec.type)) return 1;
  return rec.count > 0 ? rec.count : 0;
}

// Widens one element to 32 bits so that the range and list checks work on a single type. The byte
// 0xFF becomes -1 in a text but 255 in a byte array, which matters when limits are chosen for
// either type.
int32_t ElementAt(int32_t type, const void* values, int32_t i) {
  const auto* bytes = static_cast<const unsigned char*>(values);
  switch (type) {
    case kTypeStr: return static_cast<signed char>(bytes[i]);
    case kTypeUint08Array: return bytes[i];
    default: {
      int32_t v;
      // memcpy is used because the values may come from a caller's buffer that is not aligned for
      // 32-bit access.
      std::memcpy(&v, bytes + static_cast<size_t>(i) * 4, 4);
      return v;
    }
  }
}

// Both bounds belong to a range, and one matching range is enough. A missing or empty list accepts
// nothing, so a record with check kind 1 and no ranges refuses every element.
bool InRanges(const ParamRange* ranges, int32_t n, int32_t v) {
  if (ranges == nullptr) return false;
  for (int32_t i = 0; i < n; ++i) {
    if (v >= ranges[i].min && v <= ranges[i].max) return true;
  }
  return false;
}

bool InList(const int32_t* list, int32_t n, int32_t v) {
  if (list == nullptr) return false;
  for (int32_t i = 0; i < n; ++i) {
    if (list[i] == v) return true;
  }
  return false;
}

// Value check of kinds 1 and 2 on count elements; kind 3 is the caller's.
uint32_t CheckElements(const ParamRecord& rec, const void* values, int32_t count) {
  // Other kinds pass here without a look at the values. The count of a text includes its end mark,
  // so the zero byte is checked like any other character and must itself be covered by the ranges
  // or the list.
  if (rec.value_check != kCheckRanges && rec.value_check != kCheckList) return VORN_OK;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t v = ElementAt(rec.type, values, i);
    const bool ok = rec.value_check == kCheckRanges ? InRanges(rec.ranges, rec.range_num, v)
                                                     : InList(rec.values_allowed, rec.values_allowed_num, v);
    if (!ok) return VORN_ERR_PARAM_OUTRANGE;
  }
  return VORN_OK;
}

}  // namespace

// The result 0 is also how the store recognises a record without a usable type, such as one that
// is still zero-filled; writes to it are then refused with VORN_ERR_INTERNAL.
int32_t ParamElementBytes(int32_t type) {
  switch (type) {
    case kTypeStr:
    case kTypeUint08Array: return 1;
    case kTypeSint32Array:
    case kTypeSint32:
    case kTypeBool: return 4;
    default: return 0;
  }
}

bool IsScalarType(int32_t type) { return type == kTypeSint32 || type == kTypeBool; }

bool IsArrayType(int32_t type) {
  return type == kTypeStr || type == kTypeUint08Array || type == kTypeSint32Array;
}

CParamStore::CParamStore() {
  for (int32_t g = 0; g < kGroupSlots; ++g) {
    groups_[g] = nullptr;
    counts_[g] = 0;
  }
}

CParamStore::~CParamStore() { Clear(); }

uint32_t CParamStore::GroupFirstId(int32_t g) {
  // A number outside 0 to 9 gives the same 0 as the empty group 0.
  return (g >= 0 && g < kGroupSlots) ? kGroups[g].first_id : 0;
}

int32_t CParamStore::GroupRecordCount(int32_t g) {
  return (g >= 0 && g < kGroupSlots) ? kGroups[g].records : 0;
}

// The low byte is the index and the next byte the group: id 1300 is 0x514, so group 5, index 20. A
// hit only means that the slot exists; its type may still be kTypeNone.
ParamRecord* CParamStore::FindParamRecord(uint32_t id) const {
  // Ids from outside (modules, private exports) may carry any high bits;
  // only ids below the limit name a record.
  if (id >= kIdLimit) return nullptr;
  const uint32_t group = (id >> 8) & 0xFF;
  const uint32_t index = id & 0xFF;
  if (group >= kGroupSlots) return nullptr;
  // The index is tested against the group's own size. Id 2364 is below kIdLimit, but it is index
  // 60 of group 9, which has 60 records, and so it finds nothing.
  if (groups_[group] == nullptr || static_cast<int32_t>(index) >= counts_[group]) return nullptr;
  return &groups_[group][index];
}

// Call this on a new or cleared store, because the group pointers are overwritten without being
// freed. The zero fill matters: it gives each record type kTypeNone, null pointers and zero
// counts, which the lookups, the writes and FreeRecord rely on.
uint32_t CParamStore::AllocParamGroups() {
  for (int32_t g = 1; g < kGroupSlots; ++g) {
    auto* recs = static_cast<ParamRecord*>(std::calloc(static_cast<size_t>(kGroups[g].records), sizeof(ParamRecord)));
    if (recs == nullptr) return VORN_ERR_MEMORY;
    groups_[g] = recs;
    counts_[g] = kGroups[g].records;
  }
  return VORN_OK;
}

// The value pointer of a scalar record points at the record's own scalar field, so it must not
// reach free; the type decides this and therefore has to be intact when the record is released.
// The limits and the default are separate allocations for each type.
void CParamStore::FreeRecord(ParamRecord& rec) {
  if (IsArrayType(rec.type)) std::free(rec.value);
  rec.value = nullptr;
  std::free(rec.ranges);
  rec.ranges = nullptr;
  std::free(rec.count_ranges);
  rec.count_ranges = nullptr;
  std::free(rec.values_allowed);
  rec.values_allowed = nullptr;
  std::free(rec.default_value);
  rec.default_value = nullptr;
}

// Pointers and counts are reset as well, so a second call does nothing and lookups return nullptr
// until the groups are allocated again. Pointers handed out earlier by GetValuePtr or Read are
// dead afterwards.
void CParamStore::Clear() {
  for (int32_t g = 0; g < kGroupSlots; ++g) {
    if (groups_[g] != nullptr) {
      for (int32_t i = 0; i < counts_[g]; ++i) FreeRecord(groups_[g][i]);
      std::free(groups_[g]);
    }
    groups_[g] = nullptr;
    counts_[g] = 0;
  }
}

// Hands out the storage itself, not a copy. The pointer is good until the value buffer is replaced
// by a longer write or AttachBuffer, or the store is cleared. An array record that holds nothing
// succeeds with a null pointer.
uint32_t CParamStore::GetValuePtr(uint32_t id, void** pointer, int check) const {
  if (pointer == nullptr) return VORN_ERR_PARAM;
  ParamRecord* rec = FindParamRecord(id);
  if (rec == nullptr || !ReadAllowed(*rec, check)) return VORN_ERR_PARAM_OUTRANGE;
  if (IsScalarType(rec->type)) {
    *pointer = &rec->scalar;
  } else {
    *pointer = StoredCount(*rec) >= 1 ? rec->value : nullptr;
  }
  return VORN_OK;
}

// A missing record leaves found false. A record without elements still reports found, type and
// element size, so a caller can tell an unknown id from an empty value.
ParamValue CParamStore::Read(uint32_t id) const {
  ParamValue v;
  ParamRecord* rec = FindParamRecord(id);
  if (rec == nullptr) return v;
  v.found = true;
  v.type = rec->type;
  v.element_size = ParamElementBytes(rec->type);
  const int32_t n = StoredCount(*rec);
  void* data = IsScalarType(rec->type) ? &rec->scalar : rec->value;
  if (v.element_size == 0 || n < 1 || data == nullptr) return v;
  v.data = data;
  v.count = n;
  return v;
}

// Does no test of its own; data must be present and i below count, which is why First and Ints ask
// empty() beforehand.
int32_t ParamValue::At(int32_t i) const { return ElementAt(type, data, i); }

bool ParamValue::First(int32_t* value) const {
  if (empty()) return false;
  *value = At(0);
  return true;
}

std::vector<int32_t> ParamValue::Ints() const {
  std::vector<int32_t> out;
  if (empty()) return out;
  out.resize(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) out[static_cast<size_t>(i)] = At(i);
  return out;
}

bool ParamValue::Text(std::string* out) const {
  if (empty() || element_size != 1) return false;
  const auto* s = static_cast<const char*>(data);
  // strnlen stops at the stored size, so a value without an end mark is taken whole. Five stored
  // bytes 'a', 'b', 0, 'x', 'y' give "ab".
  out->assign(s, strnlen(s, bytes()));
  return true;
}

const char* ParamValue::CStr() const {
  // The caller will read up to a zero byte, so the pointer is only given out when one lies within
  // the stored bytes; Text also serves values without one.
  if (empty() || element_size != 1 || std::memchr(data, 0, bytes()) == nullptr) return nullptr;
  return static_cast<const char*>(data);
}

uint32_t CParamStore::GetValueCount(uint32_t id, int32_t* count, int check) const {
  if (count == nullptr) return VORN_ERR_PARAM;
  const ParamRecord* rec = FindParamRecord(id);
  if (rec == nullptr || !ReadAllowed(*rec, check)) return VORN_ERR_PARAM_OUTRANGE;
  *count = StoredCount(*rec);
  return VORN_OK;
}

// On entry *count is the room in buffer, in elements and not bytes; on return it is the stored
// count. With 3 elements stored, a null buffer or a room of 2 gives VORN_ERR_BUFFER_SMALL and sets
// *count to 3, so the caller can allocate and ask again. A negative room is refused even for such
// a size query.
uint32_t CParamStore::GetValueCopy(uint32_t id, void* buffer, int32_t* count, int check) const {
  if (count == nullptr) return VORN_ERR_PARAM_NOT_SUPPORT;
  const ParamRecord* rec = FindParamRecord(id);
  if (rec == nullptr || *count < 0 || !ReadAllowed(*rec, check)) return VORN_ERR_PARAM_OUTRANGE;
  const int32_t stored = StoredCount(*rec);
  if (buffer == nullptr) {
    *count = stored;
    return stored > 0 ? VORN_ERR_BUFFER_SMALL : VORN_OK;
  }
  if (*count < stored) {
    *count = stored;
    return VORN_ERR_BUFFER_SMALL;
  }
  const int32_t elem = ParamElementBytes(rec->type);
  if (elem == 0) return VORN_ERR_INTERNAL;
  if (IsScalarType(rec->type)) {
    std::memcpy(buffer, &rec->scalar, 4);
  } else if (stored > 0) {
    std::memcpy(buffer, rec->value, static_cast<size_t>(stored) * static_cast<size_t>(elem));
  }
  *count = stored;
  return VORN_OK;
}

uint32_t CParamStore::GetValueType(uint32_t id, int32_t* type) const {
  if (type == nullptr) return VORN_ERR_PARAM;
  const ParamRecord* rec = FindParamRecord(id);
  if (rec == nullptr) return VORN_ERR_PARAM_OUTRANGE;
  *type = rec->type;
  return VORN_OK;
}

// Tests a value without changing the record. For arrays the order is emptiness, element count,
// element values and finally the text rules, and the first failure decides the result.
uint32_t CParamStore::ValidateRecord(const ParamRecord& rec, const void* values, int32_t count) const {
  if (IsScalarType(rec.type)) {
    if (values == nullptr || count == 0) return VORN_ERR_PARAM_NOT_SUPPORT;
    if (count != 1) return VORN_ERR_PARAM_OUTRANGE;
    if (rec.value_check == kCheckExistingFile) return VORN_ERR_INTERNAL;
    return CheckElements(rec, values, 1);
  }
  if (!IsArrayType(rec.type)) return VORN_ERR_INTERNAL;
  if (count < 0) return VORN_ERR_PARAM_OUTRANGE;
  // An empty value is settled by empty_allowed alone; the count ranges and value checks below
  // never see it.
  if (values == nullptr || count == 0) return rec.empty_allowed ? VORN_OK : VORN_ERR_PARAM_OUTRANGE;
  if (rec.count_check == 1) {
    if (!InRanges(rec.count_ranges, rec.count_range_num, count)) return VORN_ERR_PARAM_OUTRANGE;
  }
  if (rec.value_check == kCheckExistingFile && rec.type != kTypeStr) return VORN_ERR_INTERNAL;
  if (const uint32_t r = CheckElements(rec, values, count); r != VORN_OK) return r;
  if (rec.type == kTypeStr) {
    const auto* text = static_cast<const char*>(values);
    // The end mark must lie within count, since FileExists and later readers treat the text as
    // zero-terminated. This test therefore has to come before the file test.
    if (std::memchr(text, 0, static_cast<size_t>(count)) == nullptr) return VORN_ERR_PARAM_OUTRANGE;
    if (rec.value_check == kCheckExistingFile && !resfile::CFileHandle::FileExists(text)) return VORN_ERR_FILE_OPEN;
  }
  return VORN_OK;
}

// Writes without any value check, so callers validate first where that is wanted. Array values are
// copied into a buffer owned by the record, and capacity, counted in elements, lets it be reused.
uint32_t CParamStore::StoreRecord(ParamRecord& rec, const void* values, int32_t count) {
  if (IsScalarType(rec.type)) {
    // Scalars are always written with exactly one value; a reset to a
    // missing default is refused like a write of no value.
    if (values == nullptr || count < 1) return VORN_ERR_PARAM_NOT_SUPPORT;
    int32_t v;
    std::memcpy(&v, values, 4);
    // Any nonzero boolean is stored as 1, so 7 becomes 1. The value check in SetValue has already
    // run on the raw number by then.
    rec.scalar = rec.type == kTypeBool ? (v != 0 ? 1 : 0) : v;
    rec.value = &rec.scalar;
    rec.count = 1;
    rec.capacity = 1;
    return VORN_OK;
  }
  if (!IsArrayType(rec.type)) return VORN_ERR_INTERNAL;
  if (values == nullptr || count <= 0) {
    // Only the count drops to 0; the buffer and its capacity stay for the next write.
    rec.count = 0;
    return VORN_OK;
  }
  const size_t bytes = static_cast<size_t>(count) * static_cast<size_t>(ParamElementBytes(rec.type));
  // A buffer of capacity 8 takes a write of 5 as it is, while a write of 9 replaces it. The old
  // buffer is freed before the new one is requested, so when memory is short the record ends up
  // empty, not with its former value.
  if (rec.value == nullptr || rec.capacity < count) {
    std::free(rec.value);
    rec.value = std::malloc(bytes);
    if (rec.value == nullptr) {
      rec.count = 0;
      rec.capacity = 0;
      return VORN_ERR_MEMORY;
    }
    rec.capacity = count;
  }
  std::memcpy(rec.value, values, bytes);
  rec.count = count;
  return VORN_OK;
}

// The value is validated completely before it is stored, so a refused write leaves the record as
// it was.
uint32_t CParamStore::SetValue(uint32_t id, const void* values, int32_t count, int check) {
  ParamRecord* rec = FindParamRecord(id);
  if (rec == nullptr || !WriteAllowed(*rec, check)) return VORN_ERR_PARAM_OUTRANGE;
  if (ParamElementBytes(rec->type) == 0) return VORN_ERR_INTERNAL;
  if (const uint32_t r = ValidateRecord(*rec, values, count); r != VORN_OK) return r;
  return StoreRecord(*rec, values, count);
}

uint32_t CParamStore::ValidateValue(uint32_t id, const void* values, int32_t count) const {
  const ParamRecord* rec = FindParamRecord(id);
  if (rec == nullptr) return VORN_ERR_PARAM_OUTRANGE;
  if (ParamElementBytes(rec->type) == 0) return VORN_ERR_INTERNAL;
  return ValidateRecord(*rec, values, count);
}

// The type must be set beforehand, because it gives the byte size of the copy. The old default is
// dropped first, and null or no elements simply leaves the record without one. The values are not
// checked against the record's limits.
uint32_t CParamStore::SetDefault(uint32_t id, const void* values, int32_t count) {
  ParamRecord* rec = FindParamRecord(id);
  if (rec == nullptr) return VORN_ERR_PARAM_OUTRANGE;
  std::free(rec->default_value);
  rec->default_value = nullptr;
  rec->default_count = 0;
  if (values == nullptr || count <= 0) return VORN_OK;
  const int32_t elem = ParamElementBytes(rec->type);
  if (elem == 0) return VORN_ERR_INTERNAL;
  const size_t bytes = static_cast<size_t>(count) * static_cast<size_t>(elem);
  void* copy = std::malloc(bytes);
  if (copy == nullptr) return VORN_ERR_MEMORY;
  std::memcpy(copy, values, bytes);
  rec->default_value = copy;
  rec->default_count = count;
  return VORN_OK;
}

// The default is copied into the value and stays available for further resets. Without a default
// an array record becomes empty, whereas a scalar record is refused by StoreRecord and keeps its
// value.
uint32_t CParamStore::ResetToDefault(uint32_t id, int check) {
  ParamRecord* rec = FindParamRecord(id);
  if (rec == nullptr || !WriteAllowed(*rec, check)) return VORN_ERR_PARAM_OUTRANGE;
  if (ParamElementBytes(rec->type) == 0) return VORN_ERR_INTERNAL;
  return StoreRecord(*rec, rec->default_value, rec->default_count);
}

// Gives the outer bounds over the ranges and hides gaps between them: {1, 5} and {10, 20} yield 1
// and 20, although a write of 7 would fail the range check.
uint32_t CParamStore::GetRange(uint32_t id, int32_t* min, int32_t* max) const {
  if (min == nullptr || max == nullptr) return VORN_ERR_PARAM;
  const ParamRecord* rec = FindParamRecord(id);
  if (rec == nullptr) return VORN_ERR_PARAM_OUTRANGE;
  if ((rec->type != kTypeSint32 && rec->type != kTypeSint32Array) || rec->ranges == nullptr || rec->range_num < 1) {
    return VORN_ERR_PARAM_NOT_SUPPORT;
  }
  int32_t lo = rec->ranges[0].min, hi = rec->ranges[0].max;
  for (int32_t i = 1; i < rec->range_num; ++i) {
    if (rec->ranges[i].min < lo) lo = rec->ranges[i].min;
    if (rec->ranges[i].max > hi) hi = rec->ranges[i].max;
  }
  *min = lo;
  *max = hi;
  return VORN_OK;
}

// Answers from the count ranges even if count_check is off, so the result is a limit on writes
// only for records with count_check 1.
uint32_t CParamStore::GetMaxCount(uint32_t id, int32_t* max) const {
  if (max == nullptr) return VORN_ERR_PARAM;
  const ParamRecord* rec = FindParamRecord(id);
  if (rec == nullptr) return VORN_ERR_PARAM_OUTRANGE;
  if (rec->count_ranges == nullptr || rec->count_range_num < 1) return VORN_ERR_PARAM_NOT_SUPPORT;
  int32_t hi = rec->count_ranges[0].max;
  for (int32_t i = 1; i < rec->count_range_num; ++i) {
    if (rec->count_ranges[i].max > hi) hi = rec->count_ranges[i].max;
  }
  *max = hi;
  return VORN_OK;
}

// On success the record owns the buffer and later releases it with free; on an error it still
// belongs to the caller. The content is taken over without validation, and size counts elements.
uint32_t CParamStore::AttachBuffer(uint32_t id, void* buffer, int32_t size) {
  if (size < 0 || buffer == nullptr) return VORN_ERR_PARAM;
  ParamRecord* rec = FindParamRecord(id);
  if (rec == nullptr) return VORN_ERR_PARAM_OUTRANGE;
  // Only records whose buffer the store owns and frees can take one.
  if (!IsArrayType(rec->type)) return VORN_ERR_RESOURCE;
  std::free(rec->value);
  rec->value = buffer;
  rec->count = size;
  rec->capacity = size;
  return VORN_OK;
}

uint32_t CParamStore::DumpParamTable(CCoreTraceLog* trace, int with_names) const {
  if (trace == nullptr) return VORN_ERR_PARAM_NOT_SUPPORT;
  const std::unique_ptr<resfile::CFileHandle> log = trace->OpenTableLog();
  if (log == nullptr) return VORN_ERR_FILE_OPEN;
  resfile::CFileHandle* file = log.get();
  trace->WriteTableText("[ParamID]", file);
  trace->WriteTableNewline(file);
  char text[160];
  for (int32_t g = 0; g < kGroupSlots; ++g) {
    for (int32_t i = 0; i < counts_[g]; ++i) {
      const ParamRecord& rec = groups_[g][i];
      // An internal id of 0 marks a record that was never filled in.
      if (rec.internal_id == 0) continue;
      resfile::SafeSnprintf(text, sizeof text, "%4x ", static_cast<unsigned>(rec.internal_id));
      trace->WriteTableText(text, file);
      if (with_names == 1) {
        trace->WriteTableText(rec.name, file);
        // Fills the name column up to 41 characters: a name_size of 30 is followed by 11 spaces,
        // and one above 41 still gets a single space.
        const int32_t pad = 41 - rec.name_size;
        for (int32_t k = 0; k < (pad < 0 ? 1 : pad); ++k) trace->WriteTableText(" ", file);
      }
      const int32_t count = rec.count > 0 ? rec.count : 0;
      switch (rec.type) {
        case kTypeStr:
          trace->WriteTableText("[STR*    ] ", file);
          if (rec.value == nullptr) {
            trace->WriteTableText("NULL", file);
          } else {
            // A stored text always holds its zero within its count.
            const auto* t = static_cast<const char*>(rec.value);
            if (count > 0 && std::memchr(t, 0, static_cast<size_t>(count)) != nullptr) trace->WriteTableText(t, file);
          }
          break;
        case kTypeUint08Array:
          trace->WriteTableText("[UINT08* ] ", file);
          resfile::TraceHexBytes(static_cast<const uint8_t*>(rec.value), count, file);
          break;
        case kTypeSint32Array:
          trace->WriteTableText("[SINT32* ] ", file);
          resfile::TraceIntArray(static_cast<const int32_t*>(rec.value), count, file);
          break;
        case kTypeSint32:
          resfile::SafeSnprintf(text, sizeof text, "[SINT32  ] %i ", rec.scalar);
          trace->WriteTableText(text, file);
          break;
        case kTypeBool:
          trace->WriteTableText(rec.scalar == 1 ? "[BOOL    ] KQ_TRUE" : "[BOOL    ] KQ_FALSE", file);
          break;
        default:
          // A filled record of unknown type ends the whole dump, not just its line. The log handle
          // is released on this path too, through the unique_ptr.
          return VORN_ERR_INTERNAL;
      }
      trace->WriteTableNewline(file);
    }
  }
  return VORN_OK;
}

// The outputs are reset before the lookup, so a return of 0 never leaves old values in them. For a
// record that exists but holds nothing, type is still reported.
uint32_t GetValueCallback(void* store, uint32_t id, void** value, uint32_t* element_size, uint32_t* type) {
  if (store == nullptr || value == nullptr || element_size == nullptr || type == nullptr) return 0;
  *value = nullptr;
  *element_size = 0;
  *type = 0;
  const ParamValue v = static_cast<const CParamStore*>(store)->Read(id);
  if (!v.found) return 0;
  *type = static_cast<uint32_t>(v.type);
  if (v.element_size == 0) return 0;
  // A boolean is read through its low byte.
  *element_size = v.type == kTypeBool ? 1 : static_cast<uint32_t>(v.element_size);
  if (v.empty()) return 0;
  *value = v.data;
  return static_cast<uint32_t>(v.count);
}

uint32_t SetValueCallback(void* store, uint32_t id, const void* values, uint32_t count) {
  // SetValue takes a signed count, so anything above INT32_MAX is refused before the cast could
  // turn it negative. A successful write of no elements also returns 0.
  if (store == nullptr || count > static_cast<uint32_t>(INT32_MAX)) return 0;
  auto* s = static_cast<CParamStore*>(store);
  return s->SetValue(id, values, static_cast<int32_t>(count), 0) == VORN_OK ? count : 0;
}

}  // namespace vorn::core
