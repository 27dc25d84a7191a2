// Laying parameter descriptions and their per-mode changes into a caller's
// record buffer, shared by both print-mode readers. Internal to the readers.
#ifndef VORN_CORE_PARAMS_PRINT_MODE_RECORDS_H
#define VORN_CORE_PARAMS_PRINT_MODE_RECORDS_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>

#include "common/resfile/plax_format.h"
#include "common/resfile/plax_value.h"
#include "core/params/pmi_records.h"
#include "core/params/print_mode_reader.h"

namespace vorn::core::pmi_detail {

// How strictly a description is taken.
//  kCached: every item optional, range lists of odd length give count / 2
//           pairs, an absent name stays NULL.
//  kItemByItem: type, access and value check must be present, odd range
//           lists are PLAX_ERR_FILE, an absent name becomes an empty text
//           (one byte of the buffer, counted in the need).
enum class FillRules { kCached, kItemByItem };

// The variable data area behind the records: writes never pass its end.
class RecordCursor {
 public:
  RecordCursor(uint8_t* base, uint64_t size, uint64_t start) : base_(base), size_(size), pos_(start) {}
  // Copies n bytes to the cursor and returns where they went (NULL for 0).
  uint8_t* Put(const void* src, uint64_t n);

 private:
  uint8_t* base_;
  uint64_t size_;
  uint64_t pos_;
};

// Sum of the byte sizes of all values.
uint64_t ValueBytes(const resfile::PlaxValueList& values);
// Bytes the item-by-item rules add to a description: one for an empty name
// when it has none.
uint64_t ExtraItemByItemBytes(const PmiParamEntry& entry);

// The record must arrive cleared (all fields 0 and NULL).
uint32_t FillParamIDInfo(const PmiParamEntry& entry, FillRules rules, ParamIDInfo* record, RecordCursor* cursor);
// param_type: the parameter's value type for checking the default's
// element width (0: not known, then only 1- and 4-byte elements pass).
uint32_t FillPmParamIDInfo(const PmiParamEntry& entry, FillRules rules, int32_t param_type, PmParamIDInfo* record,
                           RecordCursor* cursor);

// The size rule of the record operations, then n records of type Record
// filled one by one by fill(i, &record, &cursor); the first failing record
// ends the walk and is answered.
template <class Record>
uint32_t LayRecords(size_t n, uint64_t data_bytes, void* buffer, int32_t* size,
                    const std::function<uint32_t(size_t, Record*, RecordCursor*)>& fill) {
  const uint64_t records = uint64_t{n} * sizeof(Record);
  const uint64_t needed = records + data_bytes;
  if (needed < records || needed > INT32_MAX) return resfile::PLAX_ERR_PARAM;
  const bool fits = buffer != nullptr && *size >= 0 && static_cast<uint64_t>(*size) >= needed;
  *size = static_cast<int32_t>(needed);
  if (!fits) return resfile::PLAX_ERR_INSUFFICENT_BUFFER;
  auto* bytes = static_cast<uint8_t*>(buffer);
  RecordCursor cursor(bytes, needed, records);
  for (size_t i = 0; i < n; ++i) {
    Record record;
    std::memset(&record, 0, sizeof record);  // every field and the padding
    if (const uint32_t r = fill(i, &record, &cursor); r != 0) return r;
    std::memcpy(bytes + i * sizeof(Record), &record, sizeof(Record));
  }
  return 0;
}

// Copies a 32-bit value list into int32 values (PLAX_ERR_PARAM for another
// element width).
uint32_t CopyInt32Values(const resfile::CPlaxValueBuffer& value, std::vector<int32_t>* out);

}  // namespace vorn::core::pmi_detail

#endif
