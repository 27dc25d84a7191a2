/*
 * Builds the core's parameter records from the print-mode resource, fills them, and adds the side
 * effects that certain ids need to plain reads and writes of the store. InitParamManager has to
 * run first: it empties the store, sets up one record per description, writes the INI items and
 * applies the default print mode. Later writes go through SetValueCore, which may switch the mode,
 * load an override folder or update ink densities before or after storing. Limits, defaults and
 * values live in the store's records, and selecting a print mode rewrites part of them.
 */
#include "core/params/param_manager.h"

#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "common/resfile/base.h"
#include "common/resfile/plax_document.h"
#include "core/params/param_ids.h"
#include "vorn_result.h"

namespace vorn::core {

// The pairs must stay in ascending order of internal id, because FindStaticPublicId searches them
// by halves. Most follow one pattern, public h*100+k to internal h*256+k, so 205 gives 2*256+5 =
// 517; 322 and 622 do not, which is why the pairs are listed and not computed.
const PublicIdPair StaticPublicIdTable[113] = {
    {100, 256}, {101, 257}, {102, 258}, {103, 259}, {200, 512}, {201, 513}, {202, 514}, {203, 515},
    {204, 516}, {205, 517}, {206, 518}, {207, 519}, {208, 520}, {300, 768}, {301, 769}, {302, 770},
    {303, 771}, {304, 772}, {305, 773}, {306, 774}, {307, 775}, {308, 776}, {309, 777}, {310, 778},
    {311, 779}, {312, 780}, {313, 781}, {314, 782}, {322, 796}, {400, 1024}, {401, 1025}, {402, 1026},
    {403, 1027}, {404, 1028}, {405, 1029}, {406, 1030}, {407, 1031}, {408, 1032}, {409, 1033}, {410, 1034},
    {411, 1035}, {412, 1036}, {413, 1037}, {414, 1038}, {415, 1039}, {416, 1040}, {417, 1041}, {418, 1042},
    {419, 1043}, {500, 1280}, {501, 1281}, {502, 1282}, {503, 1283}, {504, 1284}, {505, 1285}, {506, 1286},
    {507, 1287}, {508, 1288}, {509, 1289}, {510, 1290}, {511, 1291}, {600, 1536}, {601, 1537}, {602, 1538},
    {603, 1539}, {604, 1540}, {605, 1541}, {606, 1542}, {607, 1543}, {608, 1544}, {609, 1545}, {610, 1546},
    {611, 1547}, {612, 1548}, {613, 1549}, {614, 1550}, {615, 1551}, {616, 1552}, {617, 1553}, {618, 1554},
    {619, 1555}, {620, 1556}, {621, 1557}, {622, 1570}, {700, 1792}, {701, 1793}, {702, 1794}, {703, 1795},
    {704, 1796}, {705, 1797}, {706, 1798}, {707, 1799}, {708, 1800}, {709, 1801}, {710, 1802}, {711, 1803},
    {712, 1804}, {713, 1805}, {714, 1806}, {715, 1807}, {716, 1808}, {717, 1809}, {800, 2048}, {801, 2049},
    {802, 2050}, {803, 2051}, {804, 2052}, {805, 2053}, {806, 2054}, {807, 2055}, {808, 2056}, {809, 2057},
    {810, 2058},
};

namespace {

// The mode item that lists the spool types a print mode is meant for; EnumPmIndex filters by it.
constexpr uint32_t kItemModeSpoolTypes = 833;


// Parameters the core itself writes at creation, besides those of the INI
// file: the id limit, the interface version and the version text.
constexpr IniFilledParam kCoreWrittenParams[] = {
    {kParamIdLimit, false},
    {kParamInterfaceVersion, false},
    {kParamVersionText, true},
};

// A size query passes no buffer, so "buffer too small" is as good an answer as success: the count
// is usable after both. The mask ignores the detail bits of the code.
bool IsSizeAnswer(uint32_t r) { return r == VORN_OK || (r & VORN_ERR_KIND_MASK) == VORN_ERR_BUFFER_SMALL; }

// The buffers come from std::calloc, so they must go back through std::free and not through
// delete.
struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
using MallocBuffer = std::unique_ptr<void, FreeDeleter>;

// Owned copy of n elements of elem bytes from data the description points
// at (packed, so copied bytewise). NULL for none; *ok false when memory is
// short.
template <class T>
T* CopyElements(const void* data, uint32_t n, size_t elem, bool* ok) {
  // NULL with *ok untouched means there was nothing to copy. Since *ok is only ever set to false,
  // a caller can start it as true and test it once after several copies. The caller owns the
  // result and releases it with std::free.
  if (data == nullptr || n == 0) return nullptr;
  void* p = std::malloc(static_cast<size_t>(n) * elem);
  if (p == nullptr) {
    *ok = false;
    return nullptr;
  }
  std::memcpy(p, data, static_cast<size_t>(n) * elem);
  return static_cast<T*>(p);
}


// The ink list of id into list (*n entries) and how many of them are not
// negative (*kept). More entries than any ink list holds: no buffer of the
// caller helps, so that is a bad parameter, not "buffer too small".
uint32_t ReadInkList(const CParamStore& store, uint32_t id, int check, int32_t (&list)[kInkListMax], int32_t* n,
                     int32_t* kept) {
  *n = kInkListMax;
  uint32_t r = store.GetValueCopy(id, list, n, check);
  if (r == VORN_ERR_BUFFER_SMALL) r = VORN_ERR_PARAM;
  if (r != VORN_OK) return r;
  *kept = 0;
  // For the list {3, -1, 0, 7} *n is 4 and *kept is 3: zero is a valid entry, only negative ones
  // are left out.
  for (int32_t i = 0; i < *n; ++i) *kept += list[i] >= 0 ? 1 : 0;
  return VORN_OK;
}

}  // namespace

bool IsFilteredInkList(uint32_t id) {
  return id == kParamInkSetAllSrc || id == kParamInkSetColorSrc || id == kParamInkSetAll || id == kParamInkSetColor;
}

CParamManager::CParamManager() = default;

void CParamManager::Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  message_.FormatV(format, args);
  va_end(args);
}

// ---- Initialisation -------------------------------------------------------

uint32_t CParamManager::InitParamManager(const std::vector<IniPathItem>* paths,
                                         const std::vector<IniNumericItem>* numbers) {
  // The caller must have attached the store and the resource before this. The paths are kept in
  // ini_paths_ so that a rebuild through parameter 257, which passes NULL, can write them again;
  // the numbers serve this one call only.
  message_.Clear();
  if (store_ == nullptr || resource_ == nullptr) return VORN_ERR_INTERNAL;
  if (paths != nullptr) ini_paths_ = *paths;

  // Everything from an earlier initialisation goes first. SetupParamRecord only appends to
  // id_table_, and ConvertParamID takes the first match, so old entries left here would win over
  // the new ones.
  resource_->CloseOverride();
  id_table_.clear();
  store_->Clear();
  if (const uint32_t r = store_->AllocParamGroups(); r != VORN_OK) {
    Format("Initialize Parameter Error! : SetupParamIDTable() failed.\n");
    return r;
  }

  // The resource is asked twice: first without a buffer to learn the size, then with one of that
  // size. Even VORN_OK counts as a failure of the first call, because only "buffer too small"
  // shows that there are records to fetch.
  int32_t count = 0;
  int32_t size = 0;
  uint32_t r = resource_->EnumParamIDInfo(nullptr, &count, &size);
  if ((r & VORN_ERR_KIND_MASK) != VORN_ERR_BUFFER_SMALL || size <= 0) {
    Format("Initialize Parameter Error! : EnumParamIDInfo() failed.\n");
    return VORN_ERR_PARAM_SETUP;
  }
  // Zero-filled: a field whose item is absent is not written.
  MallocBuffer buffer(std::calloc(1, static_cast<size_t>(size)));
  if (!buffer) return VORN_ERR_MEMORY;
  r = resource_->EnumParamIDInfo(buffer.get(), &count, &size);
  if (r != VORN_OK) {
    Format("Initialize Parameter Error! : EnumParamIDInfo() failed.\n");
    return r;
  }
  // The records must fit at the front of the buffer before the loop indexes them. The product is
  // formed in 64 bits so that a large count cannot wrap round and pass.
  if (count < 0 || static_cast<uint64_t>(count) * sizeof(ParamIDInfo) > static_cast<uint64_t>(size)) {
    Format("Initialize Parameter Error! : EnumParamIDInfo() failed.\n");
    return VORN_ERR_PARAM_SETUP;
  }
  const auto* records = static_cast<const ParamIDInfo*>(buffer.get());
  // The first record that fails ends the initialisation, with the records before it already set up
  // in the store. SetupParamRecord copies the arrays and the name, so the buffer may go when this
  // method returns.
  for (int32_t i = 0; i < count; ++i) {
    if (const uint32_t s = SetupParamRecord(records[i]); s != VORN_OK) return s;
  }
  // What the core writes into these records has a type of its own: a
  // description of another type would have its value copied by the wrong
  // element size.
  for (const IniFilledParam& p : IniFilledParams()) {
    if (const uint32_t s = CheckCoreValueType(p.id, p.text); s != VORN_OK) return s;
  }
  for (const IniFilledParam& p : kCoreWrittenParams) {
    if (const uint32_t s = CheckCoreValueType(p.id, p.text); s != VORN_OK) return s;
  }

  for (const IniPathItem& item : ini_paths_) {
    // An empty path leaves the default from the description in place.
    if (item.text.empty()) continue;
    // The count of a text includes its end mark, so "abc" is written with 4.
    const uint32_t s = store_->SetValue(item.id, item.text.c_str(), static_cast<int32_t>(item.text.size() + 1), 0);
    if (s != VORN_OK) {
      Format("Initialize Parameter Error! : SetValue(id=%Xh, path=%s) failed. id \n", item.id, item.text.c_str());
      return s;
    }
  }
  if (numbers != nullptr) {
    for (const IniNumericItem& item : *numbers) {
      const uint32_t s = store_->SetValue(item.id, &item.value, 1, 0);
      if (s != VORN_OK) {
        Format("Initialize Parameter Error! : SetValue(id=%Xh, value=%d) failed. id \n", item.id, item.value);
        return s;
      }
    }
  }

  const int32_t limit = static_cast<int32_t>(CParamStore::kIdLimit);
  // The limit is written after the records exist, and its result is not looked at.
  store_->SetValue(kParamIdLimit, &limit, 1, 0);
  int32_t modes = 0;
  // With no index buffer this only counts, but it also stores the count in parameter 259. It must
  // come after the INI numbers, because the filter reads the spool type from parameter 308.
  // Without a usable mode, or without a default for parameter 258, the records keep the plain
  // defaults.
  EnumPmIndex(nullptr, &modes);
  int32_t mode = 0;
  if (modes != 0 && FirstValue(kParamPrintMode, &mode)) return ApplyPrintMode(mode);
  return VORN_OK;
}

uint32_t CParamManager::CheckCoreValueType(uint32_t id, bool text) {
  const ParamRecord* rec = store_->FindParamRecord(id);
  if (rec == nullptr || rec->type == kTypeNone) return VORN_OK;  // not described: the write reports it
  // A number is written as one int32_t, which suits a scalar and an array of SINT32 alike; a text
  // fits only a STR parameter.
  const bool fits = text ? rec->type == kTypeStr : rec->type == kTypeSint32 || rec->type == kTypeSint32Array;
  if (fits) return VORN_OK;
  Format("Initialize Parameter Error! : parameter %u (%s) has value type %d in the PMI resource; it must be %s.\n",
         static_cast<unsigned>(id), rec->name, static_cast<int>(rec->type),
         text ? "text (STR*)" : "32-bit integers (SINT32 or SINT32*)");
  return VORN_ERR_RESOURCE;
}

// Turns one description into a store record: releases what the record held, copies the limits,
// sets up the value's storage, writes the default and registers the public id. The store must
// already have a record for the id; an id it does not know ends the whole initialisation.
uint32_t CParamManager::SetupParamRecord(const ParamIDInfo& info) {
  ParamRecord* rec = store_->FindParamRecord(info.internal_id);
  if (rec == nullptr) {
    Format("Initialize ParameterID Error! : Not found parameter id information in PMI resource. (id = %d) \n",
           static_cast<int>(info.internal_id));
    return VORN_ERR_PARAM_OUTRANGE;
  }
  // A second description of the same id replaces the first.
  if (IsArrayType(rec->type)) std::free(rec->value);
  std::free(rec->ranges);
  std::free(rec->values_allowed);
  std::free(rec->count_ranges);
  std::free(rec->default_value);
  // Clearing the record after the frees leaves NULL pointers, so a return further down cannot
  // leave a pointer to released memory behind.
  std::memset(rec, 0, sizeof *rec);

  rec->internal_id = static_cast<int32_t>(info.internal_id);
  rec->public_id = info.public_id;
  // An id missing from the table comes back as -1, and the record then gets no entry in id_table_.
  if (info.public_id == PMI_PUBLIC_ID_FROM_TABLE) FindStaticPublicId(info.internal_id, &rec->public_id);
  rec->type = info.type;
  rec->access = static_cast<int32_t>(info.access);
  rec->value_check = static_cast<int32_t>(info.value_check);
  rec->count_check = static_cast<int32_t>(info.count_check);
  rec->empty_allowed = static_cast<uint8_t>(info.empty_allowed & 0xFF);

  // Counts that no record of the store can hold are refused.
  const uint32_t kMaxCount = INT32_MAX / sizeof(ParamRange);
  if (info.range_num > kMaxCount || info.values_allowed_num > kMaxCount || info.count_range_num > kMaxCount) {
    return VORN_ERR_PARAM_SETUP;
  }
  bool ok = true;
  rec->ranges = CopyElements<ParamRange>(info.ranges, info.range_num, sizeof(ParamRange), &ok);
  // The count follows the copied pointer and not the description, so a count without an array
  // becomes 0 and later code cannot walk a NULL list.
  rec->range_num = rec->ranges != nullptr ? static_cast<int32_t>(info.range_num) : 0;
  rec->values_allowed = CopyElements<int32_t>(info.values_allowed, info.values_allowed_num, sizeof(int32_t), &ok);
  rec->values_allowed_num = rec->values_allowed != nullptr ? static_cast<int32_t>(info.values_allowed_num) : 0;
  rec->count_ranges = CopyElements<ParamRange>(info.count_ranges, info.count_range_num, sizeof(ParamRange), &ok);
  rec->count_range_num = rec->count_ranges != nullptr ? static_cast<int32_t>(info.count_range_num) : 0;
  // Copies that did succeed stay owned by the record and are freed when it is next set up.
  if (!ok) return VORN_ERR_MEMORY;

  // The name is cut to fit the record with its end mark, and strnlen stops the search there too.
  // name_size counts the end mark, so "DpiX" gives 5.
  const size_t name_len = info.name != nullptr ? strnlen(info.name, sizeof rec->name - 1) : 0;
  if (name_len > 0) std::memcpy(rec->name, info.name, name_len);
  rec->name[name_len] = '\0';
  rec->name_size = static_cast<int32_t>(name_len + 1);

  rec->scalar = 0;
  // A scalar lives inside the record and has one value from the start. Because value then points
  // into the record itself, a record moved in memory would need this pointer set again. An array
  // starts without memory, and -1 marks it as empty.
  if (IsScalarType(rec->type)) {
    rec->value = &rec->scalar;
    rec->count = rec->capacity = 1;
  } else {
    rec->value = nullptr;
    rec->count = rec->capacity = -1;
  }

  // A default count beyond the int32_t range is turned into -1, so the cast cannot produce some
  // other number.
  const int32_t default_count = info.default_count > INT32_MAX ? -1 : static_cast<int32_t>(info.default_count);
  uint32_t r = VORN_OK;
  // Two results come back: a failed SetDefault ends the setup here, while the outcome of SetValue
  // is held in r and returned only after the public id is registered.
  if (const uint32_t d = WriteDefault(info.internal_id, info.default_value, default_count,
                                      "Initialize ParameterID Error!", rec->name, "", &r);
      d != VORN_OK) {
    return d;
  }
  // Zero and negative public ids are not registered, so the host cannot reach such a parameter
  // through ConvertParamID, apart from the fallback there.
  if (rec->public_id >= 1) id_table_.push_back({rec->public_id, info.internal_id});
  return r;
}

// ---- Ids ------------------------------------------------------------------

uint32_t CParamManager::WriteDefault(uint32_t internal_id, const void* value, int32_t count, const char* what,
                                     const char* name, const char* value_tail, uint32_t* value_result) {
  // The default is stored first and then written as the current value. A failed default is the
  // return value and leaves *value_result untouched; a refused value goes into *value_result, so
  // the caller chooses when to act on it. An out-of-range value is reported as a setup error, with
  // a message; other codes pass unchanged.
  if (const uint32_t r = store_->SetDefault(internal_id, value, count); r != VORN_OK) {
    Format("%s : Set default value(id = %s) failed.\n", what, name);
    return r;
  }
  *value_result = store_->SetValue(internal_id, value, count, 0);
  if (*value_result == VORN_ERR_PARAM_OUTRANGE) {
    Format("%s : Set value(id = %s) failed.%s\n", what, name, value_tail);
    *value_result = VORN_ERR_PARAM_SETUP;
  }
  return VORN_OK;
}

uint32_t CParamManager::ConvertParamID(uint32_t public_id, uint32_t* internal_id) const {
  if (internal_id == nullptr) return VORN_ERR_PARAM;
  // The first match wins when two descriptions share a public id. The cast is lossless, since only
  // ids from 1 are in the table.
  for (const PublicIdPair& p : id_table_) {
    if (static_cast<uint32_t>(p.public_id) == public_id) {
      *internal_id = p.internal_id;
      return VORN_OK;
    }
  }
  // Reached only when no description claims 528, so a resource that gives this number to another
  // parameter has priority.
  if (public_id == kPublicInkFallback) {
    *internal_id = kParamInkSetAll;
    return VORN_OK;
  }
  return VORN_ERR_PARAM_OUTRANGE;
}

uint32_t CParamManager::ParamIdToPublic(uint32_t internal_id, int32_t* public_id) const {
  if (public_id == nullptr) return VORN_ERR_PARAM;
  if (store_ == nullptr) return VORN_ERR_INTERNAL;
  const ParamRecord* rec = store_->FindParamRecord(internal_id);
  if (rec == nullptr || rec->public_id < 0) return VORN_ERR_PARAM_OUTRANGE;
  *public_id = rec->public_id;
  return VORN_OK;
}

// Finds the first entry whose internal id is not below the one sought, then tests it for equality.
// For 517 the search ends at index 9 and gives 205; for 790 it ends at the entry for 796, which
// differs, so the answer is -1. The result code is VORN_OK in both cases, and callers must look at
// *public_id.
uint32_t CParamManager::FindStaticPublicId(uint32_t internal_id, int32_t* public_id) {
  if (public_id == nullptr) return VORN_ERR_PARAM;
  size_t lo = 0, hi = std::size(StaticPublicIdTable);
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    if (StaticPublicIdTable[mid].internal_id < internal_id) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  *public_id = (lo < std::size(StaticPublicIdTable) && StaticPublicIdTable[lo].internal_id == internal_id)
                   ? StaticPublicIdTable[lo].public_id
                   : -1;
  return VORN_OK;
}

// ---- Reading --------------------------------------------------------------

uint32_t CParamManager::FilteredCount(uint32_t id, int32_t* count, int check) const {
  // The list is read into a local array because the store only knows the full count, not the
  // number of entries that are left once negative ones are dropped.
  int32_t list[kInkListMax];
  int32_t n = 0, c = 0;
  if (const uint32_t r = ReadInkList(*store_, id, check, list, &n, &c); r != VORN_OK) return r;
  if (count == nullptr) return VORN_ERR_PARAM;
  *count = c;
  return VORN_OK;
}

uint32_t CParamManager::FilteredCopy(uint32_t id, void* buffer, int32_t* count, int check) const {
  int32_t list[kInkListMax];
  int32_t n = 0, c = 0;
  if (const uint32_t r = ReadInkList(*store_, id, check, list, &n, &c); r != VORN_OK) return r;
  if (count == nullptr) return VORN_ERR_PARAM;
  // The size test uses the filtered count, so a buffer for 2 is enough for {5, -1, 8}. On a short
  // or NULL buffer nothing is written and *count tells the size needed.
  if (buffer == nullptr || *count < c) {
    *count = c;
    return VORN_ERR_BUFFER_SMALL;
  }
  auto* out = static_cast<int32_t*>(buffer);
  int32_t k = 0;
  for (int32_t i = 0; i < n; ++i) {
    // Closes the gaps and keeps the order: {5, -1, 8} becomes {5, 8}.
    if (list[i] >= 0) out[k++] = list[i];
  }
  *count = c;
  return VORN_OK;
}

// The pointer leads to the stored list as it is, so an ink list read this way still holds its
// negative entries, and its length may differ from the one GetValueCopy gives.
uint32_t CParamManager::GetValuePtr(uint32_t id, void** pointer, int check) const {
  if (store_ == nullptr) return VORN_ERR_INTERNAL;
  return store_->GetValuePtr(id, pointer, check);
}

uint32_t CParamManager::GetValueCount(uint32_t id, int32_t* count, int check) const {
  if (store_ == nullptr) return VORN_ERR_INTERNAL;
  // With check 0 the raw count is returned even for an ink list, which suits a caller of
  // GetValuePtr. GetValueCopy filters whatever check is, so a buffer sized by the raw count is
  // large enough for it.
  if (check != 0) {
    if (IsFilteredInkList(id)) return FilteredCount(id, count, check);
    if (id == kPublicInkFallback) {
      const uint32_t r = store_->GetValueCount(id, count, check);
      if (r == VORN_OK || r == VORN_ERR_BUFFER_SMALL) return r;
      return FilteredCount(id, count, check);
    }
  }
  return store_->GetValueCount(id, count, check);
}

uint32_t CParamManager::GetValueCopy(uint32_t id, void* buffer, int32_t* count, int check) const {
  if (store_ == nullptr) return VORN_ERR_INTERNAL;
  if (IsFilteredInkList(id)) return FilteredCopy(id, buffer, count, check);
  // 528 is also an internal id, kParamMarginTop, so the store's own answer is taken first, be it a
  // value or a size.
  if (id == kPublicInkFallback) {
    const uint32_t r = store_->GetValueCopy(id, buffer, count, check);
    if (r == VORN_OK || r == VORN_ERR_BUFFER_SMALL) return r;
    return FilteredCopy(id, buffer, count, check);
  }
  return store_->GetValueCopy(id, buffer, count, check);
}

// Asks the store whether the values would be accepted; it has none of the side effects of
// SetValueCore.
uint32_t CParamManager::ValidateValue(uint32_t id, const void* values, int32_t count) const {
  if (store_ == nullptr) return VORN_ERR_INTERNAL;
  return store_->ValidateValue(id, values, count);
}

// ---- Writing --------------------------------------------------------------

uint32_t CParamManager::StoreWrite(uint32_t id, const void* values, int32_t count, int check) {
  return store_->SetValue(id, values, count, check);
}

// The write path for ids with side effects; an id without a case goes straight to the store. Some
// cases act first and store only on success, others store first, and the order matters in each.
// The message of the previous write is cleared on entry, so a caller must fetch it before the next
// write.
uint32_t CParamManager::SetValueCore(uint32_t id, const void* values, int32_t count, int check) {
  message_.Clear();
  if (store_ == nullptr) return VORN_ERR_INTERNAL;
  const bool has_values = values != nullptr && count != 0;
  int32_t first = 0;
  if (values != nullptr && count >= 1) {
    // The first value in the width of the parameter's type.
    const ParamRecord* rec = store_->FindParamRecord(id);
    const int32_t elem = rec != nullptr ? ParamElementBytes(rec->type) : 4;
    // A byte parameter may be given a single byte, so reading four would run past the caller's
    // data. The other types are read with memcpy, which needs no alignment.
    if (elem == 1) {
      first = *static_cast<const uint8_t*>(values);
    } else {
      std::memcpy(&first, values, sizeof first);
    }
  }

  switch (id) {
    // A command rather than a setting: the value itself is not stored. 0 does nothing; any other
    // single value starts the initialisation again with the remembered INI paths.
    case kParamRebuild:
      if (!has_values) return VORN_ERR_PARAM_NOT_SUPPORT;
      if (count != 1) return VORN_ERR_PARAM_OUTRANGE;
      if (first == 0) return VORN_OK;
      return InitParamManager(nullptr, nullptr);

    case kParamPrintMode: {
      if (!has_values) return VORN_ERR_PARAM_NOT_SUPPORT;
      // The mode is applied before parameter 258 is written, because ApplyPrintMode reads the old
      // mode from there when it has to go back.
      if (const uint32_t r = ApplyPrintMode(first); r != VORN_OK) return r;
      return StoreWrite(id, values, count, check);
    }

    case kParamOverrideFolder: {
      const char* folder = nullptr;
      if (has_values) {
        // The folder is later used as a C string, so an end mark must lie within the count given.
        // An empty write leaves folder NULL, which closes the override.
        if (count < 0 || std::memchr(values, 0, static_cast<size_t>(count)) == nullptr) {
          return VORN_ERR_PARAM_OUTRANGE;
        }
        folder = static_cast<const char*>(values);
      }
      if (const uint32_t r = LoadPrintModeByFolder(folder); r != VORN_OK) return r;
      return StoreWrite(id, values, count, check);
    }

    case kParamConversionOn:
      // Switching on is refused until parameter 835 is set and not 0; a zero or an empty write
      // goes to the store without that condition.
      if (values != nullptr && count >= 1 && first != 0) {
        int32_t spot = 0;
        if (!FirstValue(kParamSpotCleared, &spot) || spot == 0) return VORN_ERR_PARAM_OUTRANGE;
      }
      return StoreWrite(id, values, count, check);

    case 1280: case 1281: case 1282: case 1283: case 1284: case 1285:
      return SetStringParam(id, values, count);

    case kParamInkAmountMode: {
      // Both parameters get the same value, 1295 first. If the second write fails, 1295 is put
      // back to 0 so that it does not hold a mode that 1299 refused.
      if (const uint32_t r = StoreWrite(kParamDotCount, values, count, check); r != VORN_OK) return r;
      const uint32_t r = StoreWrite(id, values, count, check);
      if (r != VORN_OK) {
        const int32_t zero = 0;
        store_->SetValue(kParamDotCount, &zero, 1, 0);
      }
      return r;
    }

    case kParamHostText: {
      if (StoreWrite(id, values, count, check) == VORN_OK && count > 0) {
        // The count includes the end mark, so the text "abc", written with 4, stores 3 in
        // parameter 2344. The result returned is that of SetStringParam, not of this first write.
        const int32_t n = count - 1;
        store_->SetValue(kParamHostTextCount, &n, 1, 0);
      }
      return SetStringParam(id, values, count);
    }

    case kParamHeaderBytes:
      if (values != nullptr && count > 5) {
        const auto* b = static_cast<const uint8_t*>(values);
        // Two leading bytes are dropped when the pattern repeats: 20 08 20 06 01 fits because 8 -
        // 6 = 2, and storing starts at the second 20 with the count less 2. Data that misses one
        // of the conditions is stored whole. The test for more than 5 bytes keeps b[4] inside the
        // data.
        if (b[0] == 0x20 && b[2] == 0x20 && b[4] == 0x01 && static_cast<int>(b[1]) - static_cast<int>(b[3]) == 2) {
          return StoreWrite(id, b + 2, count - 2, check);
        }
      }
      return StoreWrite(id, values, count, check);

    case kParamInkDensityQ10: {
      // Only the result of the write is returned here, and the density of code 224 is set even
      // when that write failed.
      UpdateInkDensities(values, count, 2);
      const uint32_t r = StoreWrite(id, values, count, check);
      if (values != nullptr) SetInkDensityForCode(100, 224);
      return r;
    }

    case kParamInkDensity: {
      // Unlike 1555, a failed update keeps the value out of the store. Code 224 is still handled,
      // and the first error is the one returned.
      uint32_t r = UpdateInkDensities(values, count, 1);
      if (r == VORN_OK) r = StoreWrite(id, values, count, check);
      if (values != nullptr) {
        const uint32_t s = SetInkDensityForCode(100, 224);
        if (r == VORN_OK) r = s;
      }
      return r;
    }

    case kParamColorDensity:
    case kParamInk218Density:
    case kParamInk219Density: {
      if (!has_values) return VORN_ERR_PARAM_NOT_SUPPORT;
      // The densities are changed first, and the value is stored only when that worked, so the
      // parameter does not hold a density that was refused.
      const uint32_t r = id == kParamColorDensity    ? SetInkDensityForColorSet(first)
                         : id == kParamInk218Density ? SetInkDensityForCode(first, 218)
                                                     : SetInkDensityForCode(first, 219);
      if (r != VORN_OK) return r;
      return StoreWrite(id, values, count, check);
    }

    case kParamCalibration:
    case kParamMediaProfile: {
      // The check is handed only the id, so the new value has to be in the store before it runs.
      const uint32_t r = StoreWrite(id, values, count, check);
      if (r != VORN_OK) return r;
      return CheckProfileParams(id);
    }

    default:
      return StoreWrite(id, values, count, check);
  }
}

// Resetting a value in the store is not enough for parameters 258 and 1042, whose values stand for
// a selected mode and a loaded file, so their effects are applied again here.
uint32_t CParamManager::ResetParam(uint32_t id, int check) {
  if (store_ == nullptr) return VORN_ERR_INTERNAL;
  if (const uint32_t r = store_->ResetToDefault(id, check); r != VORN_OK) return r;
  if (id == kParamPrintMode) {
    int32_t mode = 0;
    // Parameter 258 already holds the default at this point, so ApplyPrintMode has no other mode
    // to return to if the selection fails.
    if (FirstValue(id, &mode)) return ApplyPrintMode(mode);
  } else if (id == kParamOverrideFolder) {
    const ParamValue folder = Read(id);
    return LoadPrintModeByFolder(folder.empty() ? nullptr : static_cast<const char*>(folder.data));
  }
  return VORN_OK;
}

// ---- Print modes ----------------------------------------------------------

uint32_t CParamManager::EnumPmIndex(int32_t* indices, int32_t* count) {
  // *count is the capacity on entry and the number of matching modes on return. Parameter 259
  // changes as well: it first gets the number of all modes, then, when a spool type is set, the
  // filtered number.
  if (count == nullptr) return VORN_ERR_PARAM_NOT_SUPPORT;
  if (store_ == nullptr || resource_ == nullptr) return VORN_ERR_INTERNAL;
  const int32_t modes = resource_->CountPrintModes();
  store_->SetValue(kParamModeCount, &modes, 1, 0);

  int32_t spool_type = 0;
  if (!FirstValue(kParamSpoolType, &spool_type)) return resource_->EnumPrintModeIds(indices, *count, count);

  // Every mode id, then those whose spool-type list is empty or names ours.
  uint32_t result = VORN_OK;
  int32_t n = 0;
  uint32_t r = resource_->EnumPrintModeIds(nullptr, 0, &n);
  if (!IsSizeAnswer(r) || n < 0) {
    result = r == VORN_OK ? VORN_ERR_INTERNAL : r;
  } else {
    std::vector<int32_t> ids(static_cast<size_t>(n));
    r = resource_->EnumPrintModeIds(ids.data(), n, &n);
    if (r != VORN_OK || n < 0 || static_cast<size_t>(n) > ids.size()) {
      result = r == VORN_OK ? VORN_ERR_INTERNAL : r;
    } else {
      std::vector<int32_t> kept;
      for (int32_t i = 0; i < n; ++i) {
        int32_t c = 0;
        bool take = true;
        // A mode is dropped only when its list was read and does not name the spool type; a
        // missing, empty or unreadable list keeps it. For spool type 5 the lists {}, {5, 6} and
        // {7} keep the first two modes.
        if (IsSizeAnswer(resource_->GetPrintModeValue(ids[i], kItemModeSpoolTypes, nullptr, 0, &c)) && c > 0) {
          std::vector<int32_t> types(static_cast<size_t>(c));
          int32_t got = c;
          if (resource_->GetPrintModeValue(ids[i], kItemModeSpoolTypes, types.data(), c, &got) == VORN_OK) {
            take = false;
            for (int32_t k = 0; k < got && k < c; ++k) take = take || types[static_cast<size_t>(k)] == spool_type;
          }
        }
        if (take) kept.push_back(ids[i]);
      }
      const int32_t nkept = static_cast<int32_t>(kept.size());
      // A size query answers "buffer too small" even when no mode matches, so the caller must go
      // by *count.
      if (indices == nullptr) {
        result = VORN_ERR_BUFFER_SMALL;
      } else if (*count < 0) {
        result = VORN_ERR_PARAM_OUTRANGE;
      } else {
        // A short buffer is filled as far as it goes: with room for 2 and 3 matches, two ids are
        // written, *count becomes 3 and the result is "buffer too small".
        for (int32_t i = 0; i < nkept && i < *count; ++i) indices[i] = kept[static_cast<size_t>(i)];
        result = nkept > *count ? VORN_ERR_BUFFER_SMALL : VORN_OK;
      }
      *count = nkept;
    }
  }
  if (result != VORN_OK && result != VORN_ERR_BUFFER_SMALL && result != VORN_ERR_PARAM_OUTRANGE) {
    // The resource failed while filtering: answer unfiltered.
    result = resource_->EnumPrintModeIds(indices, *count, count);
  }
  // SetValueCore clears message_, so a text set before this call is lost.
  SetValueCore(kParamModeCount, count, 1, 0);
  return result;
}

uint32_t CParamManager::CheckColorReproduction(int32_t value) {
  if (store_ == nullptr || resource_ == nullptr) return VORN_ERR_INTERNAL;
  int32_t mode = 0;
  // The allowed values depend on the mode, so without a selected mode there is nothing to compare
  // with.
  if (!FirstValue(kParamPrintMode, &mode)) return VORN_ERR_PARAM;  // no print mode selected
  int32_t n = 0;
  uint32_t r = resource_->GetColorReproductions(mode, nullptr, 0, &n);
  if (!IsSizeAnswer(r)) return r;
  if (n <= 0) return VORN_ERR_PARAM_OUTRANGE;
  std::vector<int32_t> values;
  // The size comes from the resource, so a failed allocation is turned into a result code here and
  // does not leave the method as an exception.
  try {
    values.resize(static_cast<size_t>(n));
  } catch (const std::bad_alloc&) {
    return VORN_ERR_MEMORY;
  }
  int32_t got = n;
  r = resource_->GetColorReproductions(mode, values.data(), n, &got);
  if (r != VORN_OK) return r;
  // Both bounds are needed: the second call may report fewer values than the first, and a larger
  // number must not lead past the vector.
  for (int32_t i = 0; i < got && i < n; ++i) {
    if (values[static_cast<size_t>(i)] == value) return VORN_OK;
  }
  return VORN_ERR_PARAM_OUTRANGE;
}

// ---- Print-mode selection ------------------------------------------------

const char* CParamManager::RecordName(uint32_t id) const {
  // NULL means the id has no record; ApplyModeValues then prints the number in hexadecimal, for
  // example 102h for 258.
  const ParamRecord* rec = store_ != nullptr ? store_->FindParamRecord(id) : nullptr;
  return rec != nullptr ? rec->name : nullptr;
}

// Selects a mode in two steps: first the limits and defaults it changes, then its values, which
// thus meet the mode's own limits. It does not write parameter 258 itself; SetValueCore does that
// after success.
uint32_t CParamManager::ApplyPrintMode(int32_t index) {
  if (index < 0) return VORN_ERR_PARAM_OUTRANGE;
  if (store_ == nullptr || resource_ == nullptr) return VORN_ERR_INTERNAL;
  if (const uint32_t r = ApplyModeParamInfo(index); r != VORN_OK) return r;
  const uint32_t r = ApplyModeValues(index);
  if (r == VORN_OK) return VORN_OK;
  // Back to the mode that was selected before, whose values the failed
  // selection may have partly replaced.
  int32_t previous = 0;
  // The call back cannot go on for ever: parameter 258 still names the previous mode, so the inner
  // call finds previous equal to its index. Its result is dropped, since the caller needs the
  // first error.
  if (FirstValue(kParamPrintMode, &previous) && previous != index) ApplyPrintMode(previous);
  return r;
}

uint32_t CParamManager::ApplyModeParamInfo(int32_t index) {
  int32_t count = 0;
  int32_t size = 0;
  uint32_t r = resource_->EnumModeParamIDInfo(index, nullptr, &count, &size);
  if (r == VORN_OK || (r & VORN_ERR_DETAIL_MASK) == 0x3200) return VORN_OK;  // the mode changes nothing
  if ((r & VORN_ERR_KIND_MASK) != VORN_ERR_BUFFER_SMALL || size <= 0) return r;
  MallocBuffer buffer(std::calloc(1, static_cast<size_t>(size)));
  if (!buffer) return VORN_ERR_MEMORY;
  if ((r = resource_->EnumModeParamIDInfo(index, buffer.get(), &count, &size)) != VORN_OK) return r;
  if (count < 0 || static_cast<uint64_t>(count) * sizeof(PmParamIDInfo) > static_cast<uint64_t>(size)) {
    return VORN_ERR_PARAM_SETUP;
  }
  const auto* bytes = static_cast<const uint8_t*>(buffer.get());
  for (int32_t i = 0; i < count; ++i) {
    PmParamIDInfo change;
    // Each record is copied out of the buffer, so the code does not depend on how the records are
    // aligned.
    std::memcpy(&change, bytes + static_cast<size_t>(i) * sizeof change, sizeof change);
    if (ApplyParamInfo(change) != VORN_OK) return VORN_ERR_PARAM_SETUP;
  }
  return VORN_OK;
}

// Three flags decide which parts of the record change: the value limits, the count limits and the
// default. A part whose flag is 0 keeps what the record already had.
uint32_t CParamManager::ApplyParamInfo(const PmParamIDInfo& change) {
  ParamRecord* rec = store_->FindParamRecord(change.internal_id);
  if (rec == nullptr) return VORN_ERR_PARAM_OUTRANGE;
  const uint32_t kMaxCount = INT32_MAX / sizeof(ParamRange);
  if (change.has_value_check != 0) {
    if (change.range_num > kMaxCount || change.values_allowed_num > kMaxCount) return VORN_ERR_PARAM_SETUP;
    bool ok = true;
    // Both copies are made before the old lists are freed, so a shortage of memory leaves the
    // record's value limits as they were.
    auto* ranges = CopyElements<ParamRange>(change.ranges, change.range_num, sizeof(ParamRange), &ok);
    auto* allowed = CopyElements<int32_t>(change.values_allowed, change.values_allowed_num, sizeof(int32_t), &ok);
    if (!ok) {
      std::free(ranges);
      std::free(allowed);
      return VORN_ERR_MEMORY;
    }
    std::free(rec->ranges);
    std::free(rec->values_allowed);
    rec->value_check = static_cast<int32_t>(change.value_check);
    rec->ranges = ranges;
    rec->range_num = ranges != nullptr ? static_cast<int32_t>(change.range_num) : 0;
    rec->values_allowed = allowed;
    rec->values_allowed_num = allowed != nullptr ? static_cast<int32_t>(change.values_allowed_num) : 0;
  }
  if (change.has_count_check != 0) {
    if (change.count_range_num > kMaxCount) return VORN_ERR_PARAM_SETUP;
    bool ok = true;
    auto* ranges = CopyElements<ParamRange>(change.count_ranges, change.count_range_num, sizeof(ParamRange), &ok);
    if (!ok) return VORN_ERR_MEMORY;
    std::free(rec->count_ranges);
    rec->count_check = static_cast<int32_t>(change.count_check);
    rec->count_ranges = ranges;
    rec->count_range_num = ranges != nullptr ? static_cast<int32_t>(change.count_range_num) : 0;
    rec->empty_allowed = static_cast<uint8_t>(change.empty_allowed & 0xFF);
  }
  if (change.has_default == 0) return VORN_OK;
  // The mode's default replaces the value, which starts out empty.
  rec->scalar = 0;
  if (IsScalarType(rec->type)) {
    rec->value = &rec->scalar;
    rec->count = 1;
  } else {
    // Only the count is reset for an array. The pointer and the capacity stay, so the block is
    // still known to the record and is not leaked.
    rec->count = -1;
  }
  // A default that is flagged but NULL leaves the parameter empty: 0 for a scalar, count -1 for an
  // array.
  if (change.default_value == nullptr) return VORN_OK;
  if (change.default_count > INT32_MAX) return VORN_ERR_PARAM_SETUP;
  const auto n = static_cast<int32_t>(change.default_count);
  uint32_t r = VORN_OK;
  if (const uint32_t d = WriteDefault(change.internal_id, change.default_value, n,
                                      "Initialize Custom Parameter Error!", rec->name, " ", &r);
      d != VORN_OK) {
    return d;
  }
  return r;
}

// Writes the values of a mode into the store, and makes each the new default too, so that
// ResetParam later returns to the mode's value and not to the one from the general description.
uint32_t CParamManager::ApplyModeValues(int32_t index) {
  int32_t count = 0;
  int32_t size = 0;
  uint32_t r = resource_->EnumPmInfoValue(index, nullptr, &count, &size);
  if (r != VORN_OK && (r & VORN_ERR_KIND_MASK) != VORN_ERR_BUFFER_SMALL) {
    Format("PMI Error! : EnumPmInfoValue() failed.\n");
    return r;
  }
  if (size <= 0) return r;
  MallocBuffer buffer(std::calloc(1, static_cast<size_t>(size)));
  if (!buffer) return VORN_ERR_MEMORY;
  if ((r = resource_->EnumPmInfoValue(index, buffer.get(), &count, &size)) != VORN_OK) {
    Format("PMI Error! : EnumPmInfoValue() failed.\n");
    return r;
  }
  if (count < 0 || static_cast<uint64_t>(count) * sizeof(PmInfoValue) > static_cast<uint64_t>(size)) {
    return VORN_ERR_PARAM_SETUP;
  }
  const auto* bytes = static_cast<const uint8_t*>(buffer.get());
  for (int32_t i = 0; i < count; ++i) {
    PmInfoValue v;
    std::memcpy(&v, bytes + static_cast<size_t>(i) * sizeof v, sizeof v);
    // Counts above the int32_t range are held at its maximum, so the cast cannot turn them
    // negative.
    const auto n = static_cast<int32_t>(v.count > INT32_MAX ? INT32_MAX : v.count);
    const char* name = RecordName(v.id);
    // The value goes in before the default, so one that the store refuses leaves that parameter's
    // default alone. Entries already handled stay changed, which is why ApplyPrintMode goes back
    // to the previous mode on failure.
    r = store_->SetValue(v.id, v.values, n, 0);
    if (r == VORN_ERR_PARAM_OUTRANGE) {
      if (name != nullptr) {
        Format("PMI Error! : Set value(id = %s) failed.\n", name);
      } else {
        Format("PMI Error! : Set value(id = %Xh) failed.\n", v.id);
      }
      return VORN_ERR_PARAM_SETUP;
    }
    if (r != VORN_OK) return r;
    if ((r = store_->SetDefault(v.id, v.values, n)) != VORN_OK) {
      if (name != nullptr) {
        Format("PMI Error! : Set default value(id = %s) failed.\n", name);
      } else {
        Format("PMI Error! : Set default value(id = %Xh) failed.\n", v.id);
      }
      return r;
    }
  }
  return VORN_OK;
}

uint32_t CParamManager::LoadPrintModeByFolder(const char* folder) {
  if (store_ == nullptr || resource_ == nullptr) return VORN_ERR_INTERNAL;
  // NULL means no override: the file loaded earlier is closed.
  if (folder == nullptr) {
    resource_->CloseOverride();
  } else {
    std::string path;
    if (resfile::CPlaxDocument::BuildPrintModeFileName(0, folder, &path) != 1) return VORN_ERR_FILE_OPEN;
    if (const uint32_t r = resource_->LoadPrintModeResource(nullptr, path.c_str()); r != VORN_OK) {
      // A text is set only when the resource names a fault; otherwise the result code alone tells
      // what happened.
      if (resource_->LoadFault()[0] != '\0') {
        Format("PMI override file error [%s]: %s\n", path.c_str(), resource_->LoadFault());
      }
      return r;
    }
  }
  // The set of modes may have changed with the file, so the count in parameter 259 is renewed.
  // This is the number of all modes, not filtered by spool type as in EnumPmIndex.
  const int32_t modes = resource_->CountPrintModes();
  return store_->SetValue(kParamModeCount, &modes, 1, 0);
}

uint32_t GetManagerValueCallback(void* manager, uint32_t id, void** value, uint32_t* element_size, uint32_t* type) {
  // The pointer must have been made from a CParamManager*, since the cast back from void* cannot
  // check it. The store answers directly, so ink lists are not filtered on this path.
  if (manager == nullptr) return 0;
  CParamStore* store = static_cast<CParamManager*>(manager)->GetStore();
  if (store == nullptr) return 0;
  return GetValueCallback(store, id, value, element_size, type);
}

}  // namespace vorn::core
