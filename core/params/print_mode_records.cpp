/*
 * Turns the stored items of one description entry into a fixed record plus the variable-length
 * data it points to. Each fill function walks the entry's values in directory order, writes
 * scalars straight into the record and places lists, defaults and names through a shared
 * RecordCursor, whose position moves on with each copy. Callers can bound the space for that data
 * with ValueBytes and ExtraItemByItemBytes before filling. The first item that fails ends the fill
 * with its error code, leaving the record partly written.
 */
#include "core/params/print_mode_records.h"

#include <bit>

#include "common/codec/byte_cursor.h"
#include "core/params/param_store.h"

namespace vorn::core::pmi_detail {

using namespace vorn::resfile;

// CopyScalar decodes little-endian bytes while the lists are copied raw; the two agree only on a
// little-endian host.
static_assert(std::endian::native == std::endian::little, "value buffers hold host-order elements");

namespace {

// Preset in count_check before the walk, so that a stored 0 can be told from an item that is
// absent or empty.
constexpr uint32_t kCountCheckMarker = 0xFFFFFFFF;

uint32_t ElementWidth(const CPlaxValueBuffer& v) { return PlaxTypeSize(v.type()); }

// The one 32-bit value of a scalar item into *field. An empty item leaves
// the field as it is; more than one element is PLAX_ERR_INSUFFICENT_BUFFER.
uint32_t CopyScalar(const CPlaxValueBuffer& v, uint32_t* field) {
  if (v.count() == 0) return 0;
  if (v.count() > 1) return PLAX_ERR_INSUFFICENT_BUFFER;
  if (ElementWidth(v) != 4) return PLAX_ERR_PARAM;
  codec::ByteCursor c(v.data(), v.GetValueBufferSize(), codec::ByteOrder::kLittle);
  return c.ReadU32(field) ? 0 : PLAX_ERR_PARAM;
}

// A list of 32-bit values copied to the cursor; NULL for an empty item.
uint32_t CopyInt32List(const CPlaxValueBuffer& v, RecordCursor* cursor, int32_t** out) {
  *out = nullptr;
  if (v.count() == 0) return 0;
  if (ElementWidth(v) != 4) return PLAX_ERR_PARAM;
  *out = reinterpret_cast<int32_t*>(cursor->Put(v.data(), v.GetValueBufferSize()));
  return 0;
}

// A list of {lowest, highest} pairs.
uint32_t CopyPairs(const CPlaxValueBuffer& v, FillRules rules, RecordCursor* cursor, int32_t** out,
                   uint32_t* pairs) {
  // With the other rules an odd list is accepted: 5 elements are all copied, but 5 / 2 gives 2
  // pairs, so the last element is not counted.
  if (rules == FillRules::kItemByItem && v.count() % 2 != 0) return PLAX_ERR_FILE;
  if (const uint32_t r = CopyInt32List(v, cursor, out); r != 0) return r;
  if (*out != nullptr) *pairs = v.count() / 2;
  return 0;
}

// A default value: elements of one or four bytes, and of the parameter's
// element size when its type is known.
uint32_t CopyDefault(const CPlaxValueBuffer& v, int32_t param_type, RecordCursor* cursor, void** out,
                     uint32_t* count) {
  *out = nullptr;
  if (v.count() == 0) return 0;
  const uint32_t width = ElementWidth(v);
  if (width != 1 && width != 4) return PLAX_ERR_PARAM;
  // An expected size of 0 skips the comparison, leaving only the check for one or four bytes.
  const int32_t expected = ParamElementBytes(param_type);
  if (expected != 0 && static_cast<uint32_t>(expected) != width) return PLAX_ERR_PARAM;
  *out = cursor->Put(v.data(), v.GetValueBufferSize());
  *count = v.count();
  return 0;
}

// A text with its end mark.
uint32_t CopyName(const CPlaxValueBuffer& v, RecordCursor* cursor, char** out) {
  *out = nullptr;
  if (v.count() == 0) return 0;
  // The empty item has already returned, so count() - 1 cannot wrap.
  if (v.type() != kPlaxTypeText || v.data()[v.count() - 1] != '\0') return PLAX_ERR_PARAM;
  *out = reinterpret_cast<char*>(cursor->Put(v.data(), v.GetValueBufferSize()));
  return 0;
}

// A name item with no elements does not count, in line with CopyName, which gives NULL for it.
bool HasName(const PmiParamEntry& entry) {
  for (const CPlaxValueBuffer& v : entry.values) {
    if (v.id() == pmi::kInfoName && v.count() > 0) return true;
  }
  return false;
}

// The check items that both kinds of description record take alike: true
// when v is one of them (*e the copy's result), false for any other item.
template <class Record>
bool CopyCheckItem(const CPlaxValueBuffer& v, FillRules rules, RecordCursor* cursor, Record* r, uint32_t* e) {
  switch (v.id()) {
    case pmi::kInfoCountCheck:
      *e = CopyScalar(v, &r->count_check);
      return true;
    case pmi::kInfoEmptyAllowed:
      *e = CopyScalar(v, &r->empty_allowed);
      return true;
    case pmi::kInfoRanges:
      *e = CopyPairs(v, rules, cursor, &r->ranges, &r->range_num);
      return true;
    case pmi::kInfoCountRanges:
      *e = CopyPairs(v, rules, cursor, &r->count_ranges, &r->count_range_num);
      return true;
    case pmi::kInfoValuesAllowed:
      *e = CopyInt32List(v, cursor, &r->values_allowed);
      // The number is set only along with a copied list, so a NULL pointer is not paired with a
      // count taken from this item.
      if (r->values_allowed != nullptr) r->values_allowed_num = v.count();
      return true;
    default:
      return false;
  }
}

}  // namespace

// Copies n bytes to the current position and returns where they landed; nothing is aligned. Zero
// bytes give NULL and leave the position alone. Lack of room is thrown, not returned, so the
// caller must turn the exception into a result code.
uint8_t* RecordCursor::Put(const void* src, uint64_t n) {
  if (n == 0) return nullptr;
  // Testing pos_ first keeps size_ - pos_ from wrapping, and no sum is formed that could overflow.
  // With size_ 10 and pos_ 8, n = 4 exceeds the 2 bytes left and throws.
  if (pos_ > size_ || n > size_ - pos_) throw PlaxException(PLAX_ERR_INSUFFICENT_BUFFER);
  uint8_t* at = base_ + pos_;
  std::memcpy(at, src, static_cast<size_t>(n));
  pos_ += n;
  return at;
}

// An upper bound for the data area: scalar items are counted too, although their values go into
// the record itself.
uint64_t ValueBytes(const PlaxValueList& values) {
  uint64_t total = 0;
  for (const CPlaxValueBuffer& v : values) total += v.GetValueBufferSize();
  return total;
}

// Room for the one-byte empty text that FillParamIDInfo adds under kItemByItem when no name is
// stored.
uint64_t ExtraItemByItemBytes(const PmiParamEntry& entry) { return HasName(entry) ? 0 : 1; }

// Presets the fields whose absence has a meaning, walks the items, then settles what depends on
// several items, since directory order does not promise the type before the default. The record
// must arrive cleared, because absent items leave their fields untouched.
uint32_t FillParamIDInfo(const PmiParamEntry& entry, FillRules rules, ParamIDInfo* record, RecordCursor* cursor) {
  ParamIDInfo& r = *record;  // arrives cleared
  r.internal_id = entry.id;
  r.public_id = pmi::kPublicIdFromTable;
  r.count_check = kCountCheckMarker;
  bool has_type = false, has_access = false, has_value_check = false;
  const CPlaxValueBuffer* default_item = nullptr;
  for (const CPlaxValueBuffer& v : entry.values) {
    uint32_t e = 0;
    switch (v.id()) {
      case pmi::kInfoType:
        e = CopyScalar(v, reinterpret_cast<uint32_t*>(&r.type));
        // Notes that the item is present, even if it is empty and r.type stays 0.
        has_type = true;
        break;
      case pmi::kInfoAccess:
        e = CopyScalar(v, &r.access);
        has_access = true;
        break;
      case pmi::kInfoValueCheck:
        e = CopyScalar(v, &r.value_check);
        has_value_check = true;
        break;
      case pmi::kInfoPublicId:
        e = CopyScalar(v, reinterpret_cast<uint32_t*>(&r.public_id));
        break;
      case pmi::kInfoDefault:
        // Placed in directory order; its element size is checked against
        // the type once the walk has seen it.
        e = CopyDefault(v, 0, cursor, &r.default_value, &r.default_count);
        default_item = &v;
        break;
      case pmi::kInfoName:
        e = CopyName(v, cursor, &r.name);
        break;
      default:
        // The answer is ignored on purpose: an unknown item leaves e at 0 and is skipped.
        CopyCheckItem(v, rules, cursor, &r, &e);
        break;
    }
    if (e != 0) return e;
  }
  // For example, a default of one-byte elements is refused when the type calls for 4 bytes. An
  // empty default is not checked.
  if (default_item != nullptr && r.default_count > 0) {
    const int32_t expected = ParamElementBytes(r.type);
    if (expected != 0 && static_cast<uint32_t>(expected) != PlaxTypeSize(default_item->type())) {
      return PLAX_ERR_PARAM;
    }
  }
  // Without a count check, the sign of the type decides whether empty is allowed, replacing a
  // stored empty_allowed: type -3 gives 1, type 3 or a missing type gives 0. This needs the
  // finished walk, as the type may come last.
  if (r.count_check == kCountCheckMarker) {
    r.count_check = 0;
    r.empty_allowed = r.type < 0 ? 1 : 0;
  }
  // Only these rules insist on the three items; the others leave the missing fields at 0.
  if (rules == FillRules::kItemByItem) {
    if (!has_type || !has_access || !has_value_check) return PLAX_ERR_NOTSUPPORT;
    if (r.name == nullptr) r.name = reinterpret_cast<char*>(cursor->Put("", 1));
  }
  return 0;
}

// Fills a per-mode change. It has no type item of its own, so the caller passes param_type and the
// default's width is checked as it is copied. No item is mandatory here.
uint32_t FillPmParamIDInfo(const PmiParamEntry& entry, FillRules rules, int32_t param_type, PmParamIDInfo* record,
                           RecordCursor* cursor) {
  PmParamIDInfo& r = *record;  // arrives cleared
  r.internal_id = entry.id;
  for (const CPlaxValueBuffer& v : entry.values) {
    uint32_t e = 0;
    switch (v.id()) {
      case pmi::kInfoValueCheck:
        e = CopyScalar(v, &r.value_check);
        break;
      case pmi::kInfoDefault:
        e = CopyDefault(v, param_type, cursor, &r.default_value, &r.default_count);
        break;
      default:
        CopyCheckItem(v, rules, cursor, &r, &e);
        break;
    }
    if (e != 0) return e;
    // The flags follow the values, not the presence of items: a stored value_check of 0 leaves
    // has_value_check at 0. An entry without items keeps the cleared flags.
    r.has_default = r.default_count != 0 ? 1 : 0;
    r.has_value_check = r.value_check != 0 ? 1 : 0;
    r.has_count_check = r.count_check != 0 ? 1 : 0;
  }
  return 0;
}

// Replaces the contents of *out. An empty value succeeds with an empty vector, and a wrong element
// width also leaves it empty.
uint32_t CopyInt32Values(const CPlaxValueBuffer& value, std::vector<int32_t>* out) {
  out->clear();
  if (value.count() == 0) return 0;
  if (ElementWidth(value) != 4) return PLAX_ERR_PARAM;
  codec::ByteCursor c(value.data(), value.GetValueBufferSize(), codec::ByteOrder::kLittle);
  out->resize(value.count());
  for (int32_t& x : *out) {
    if (!c.ReadI32(&x)) return PLAX_ERR_PARAM;
  }
  return 0;
}

}  // namespace vorn::core::pmi_detail
