/*
 * Reads a print-mode resource held in doc_ and, in directory mode, writes its parameter
 * descriptions. Calls build a path of ids closed by an end mark and hand it to the document,
 * mostly inside PlaxGuard because PathId throws. Opening a document closes the previous one and
 * adopts its default mode mask, which decides the modes that GetModeId and CountModes show.
 * Selecting a mode keeps handles to its directory and linked records for later value reads;
 * description directories are kept too, and Close drops them all. Description queries load items
 * into entries first, then lay them out as records in the caller's buffer.
 */
#include "core/params/print_mode_reader.h"

#include <cstring>

#include "core/params/print_mode_records.h"

namespace vorn::core {

using namespace vorn::resfile;
using pmi_detail::FillRules;
using pmi_detail::LayRecords;
using pmi_detail::RecordCursor;

namespace {

constexpr uint32_t kEnd = kPlaxPathEnd;
// Document mode that saving, FindItem and the description writers insist on; in another mode they
// answer PLAX_ERR_NOTSUPPORT.
constexpr uint32_t kDirectoryMode = 1;

// An id placed into a path: the end mark cannot name an item.
uint32_t PathId(uint32_t id) {
  // An end mark in the middle would cut the path short, and the call would then address the parent
  // directory instead of an item. The exception means that PathId belongs inside a PlaxGuard body,
  // as do the helpers that call it.
  if (id == kEnd) throw PlaxException(PLAX_ERR_PARAM);
  return id;
}
// Signed mode and record ids keep their bit pattern, so the same end mark check covers them.
uint32_t PathId(int32_t id) { return PathId(static_cast<uint32_t>(id)); }

}  // namespace

CPmiReader::CPmiReader() = default;

CPmiReader::~CPmiReader() { CPmiReader::Close(); }

// ---- Reading helpers ---------------------------------------------------------------------

uint32_t CPmiReader::ReadU32(const uint32_t* path, const PlaxDirHandle* start, uint32_t* value) {
  // Room for one element of any type, so that the read cannot pass it
  // whatever the stored type is.
  alignas(8) uint8_t one[16] = {};
  uint32_t type = 0, count = 0;
  // A capacity of one element makes an item with more values fail here instead of being cut to its
  // first value.
  if (const uint32_t r = doc_.GetItemValue(path, &type, &count, one, 1, start); r != 0) return r;
  if (count == 0) return PLAX_ERR_NOTSUPPORT;  // an empty item holds no value
  // Only the element size is checked, so each 32-bit type is accepted and its bits are copied
  // unchanged.
  if (PlaxTypeSize(type) != 4) return PLAX_ERR_PARAM;
  std::memcpy(value, one, 4);
  return 0;
}

// Reads a list of 32-bit values in two steps: the first asks for type and count without a buffer,
// the second fetches the data. The count is stored before the capacity check, so a caller can pass
// a null buffer to learn the size. A list of 5 values with capacity 3 gives count 5 and
// PLAX_ERR_INSUFFICENT_BUFFER; an empty list succeeds without a buffer.
uint32_t CPmiReader::ReadU32List(const uint32_t* path, const PlaxDirHandle* start, uint32_t* buffer,
                                 uint32_t capacity, uint32_t* count) {
  if (count == nullptr) return PLAX_ERR_PARAM;
  uint32_t type = 0, n = 0;
  const uint32_t r = doc_.GetItemValue(path, &type, &n, nullptr, 0, start);
  // Being told that the buffer is too small is the expected answer to a size query, so only other
  // codes are failures.
  if (r != 0 && r != PLAX_ERR_INSUFFICENT_BUFFER) return r;
  if (n > 0 && PlaxTypeSize(type) != 4) return PLAX_ERR_PARAM;
  *count = n;
  if (n == 0) return 0;
  if (buffer == nullptr || capacity < n) return PLAX_ERR_INSUFFICENT_BUFFER;
  return doc_.GetItemValue(path, &type, &n, buffer, capacity, start);
}

// Loads each item of a directory into values, in child order. The list is cleared first, and a
// failure part way leaves it partly filled, so callers use it only after a 0 result.
uint32_t CPmiReader::ReadItems(const PlaxDirHandle& dir, PlaxValueList* values) {
  const uint32_t here[] = {kEnd};
  uint32_t n = 0;
  if (const uint32_t r = doc_.GetChildCount(here, &n, &dir); r != 0) return r;
  values->clear();
  values->resize(n);
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t id = 0;
    if (const uint32_t r = doc_.GetChildInfo(here, static_cast<int32_t>(i), &id, nullptr, nullptr, &dir); r != 0) {
      return r;
    }
    // The item is read by its id, so a repeated id reads its first entry;
    // the buffer is sized by what that read answers.
    const uint32_t item[] = {PathId(id), kEnd};
    uint32_t type = 0, count = 0;
    uint32_t r = doc_.GetItemValue(item, &type, &count, nullptr, 0, &dir);
    if (r != 0 && r != PLAX_ERR_INSUFFICENT_BUFFER) return r;
    // A type without a known element size gives no way to size the buffer, so it is refused before
    // anything is allocated.
    if (PlaxTypeSize(type) == 0) return PLAX_ERR_PARAM;
    CPlaxValueBuffer& v = (*values)[i];
    if ((r = v.AllocateValueBuffer(id, type, count)) != 0) return r;
    // An empty item keeps its place in the list but has no data to fetch.
    if (count == 0) continue;
    if ((r = doc_.GetItemValue(item, &type, &count, v.data(), count, &dir)) != 0) return r;
  }
  return 0;
}

// Reads a link item of a mode. The kept directory handle serves only the fully selected mode;
// another mode is reached by its full path and leaves the selection alone. The id is written only
// on success.
uint32_t CPmiReader::ReadModeLink(int32_t mode, uint32_t item, int32_t* id) {
  if (id == nullptr) return PLAX_ERR_PARAM;
  return PlaxGuard([&]() -> uint32_t {
    uint32_t v = 0;
    uint32_t r;
    if (selected_mode_ >= 0 && mode == selected_mode_ && mode_dir_ != 0) {
      const uint32_t path[] = {item, kEnd};
      r = ReadU32(path, &mode_dir_, &v);
    } else {
      const uint32_t path[] = {pmi::kPrintModeSection, pmi::kModes, PathId(mode), item, kEnd};
      r = ReadU32(path, nullptr, &v);
    }
    if (r == 0) *id = static_cast<int32_t>(v);
    return r;
  });
}

// Makes a mode current by resolving its own directory and those of its linked second-level and
// third-level records. Selecting the current mode again costs nothing. A link item that cannot be
// read fails the selection, while a link of 0 or less means that the mode has no such record and
// leaves that handle 0.
uint32_t CPmiReader::SelectPrintMode(int32_t mode) {
  return PlaxGuard([&]() -> uint32_t {
    // The test for >= 0 keeps a request for mode -1 from matching the value that stands for
    // "nothing selected".
    if (selected_mode_ >= 0 && mode == selected_mode_) return 0;
    // Cleared before anything is read, so that a failure below cannot leave the old mode marked as
    // current with handles that no longer belong to it. It also makes the link reads below use the
    // full path.
    selected_mode_ = -1;
    mode_dir_ = second_dir_ = third_dir_ = 0;
    const uint32_t mode_path[] = {pmi::kPrintModeSection, pmi::kModes, PathId(mode), kEnd};
    if (const uint32_t r = doc_.GetSubDirectory(mode_path, &mode_dir_); r != 0) return r;
    int32_t link = 0;
    if (const uint32_t r = GetSecondLevelLink(mode, &link); r != 0) return r;
    if (link > 0) {
      const uint32_t path[] = {pmi::kPrintModeSection, pmi::kSecondLevel, PathId(link), kEnd};
      if (const uint32_t r = doc_.GetSubDirectory(path, &second_dir_); r != 0) return r;
    }
    if (const uint32_t r = GetThirdLevelLink(mode, &link); r != 0) return r;
    if (link > 0) {
      const uint32_t path[] = {pmi::kPrintModeSection, pmi::kThirdLevel, PathId(link), kEnd};
      if (const uint32_t r = doc_.GetSubDirectory(path, &third_dir_); r != 0) return r;
    }
    // Set last: only a mode whose directories were all resolved counts as selected, and after a
    // failure the next call starts over.
    selected_mode_ = mode;
    return 0;
  });
}

// Finds the description directory of a parameter, first among the handles already resolved, then
// in the document. Only successes are remembered, so a parameter without a description is looked
// up anew each time.
uint32_t CPmiReader::ParamDirectory(uint32_t param, PlaxDirHandle* dir) {
  for (const ParamHandle& h : param_dirs_) {
    if (h.param == param) {
      *dir = h.dir;
      return 0;
    }
  }
  const uint32_t path[] = {pmi::kParamSection, pmi::kParamInfos, PathId(param), kEnd};
  if (const uint32_t r = doc_.GetSubDirectory(path, dir); r != 0) return r;
  param_dirs_.push_back({param, *dir});
  return 0;
}

// Same scheme as ParamDirectory, but keyed by mode and parameter together, since one parameter can
// have a change directory in several modes.
uint32_t CPmiReader::ModeParamDirectory(int32_t mode, uint32_t param, PlaxDirHandle* dir) {
  for (const ModeParamHandle& h : mode_param_dirs_) {
    if (h.mode == mode && h.param == param) {
      *dir = h.dir;
      return 0;
    }
  }
  const uint32_t path[] = {pmi::kParamSection, pmi::kModeParamInfos, PathId(mode), PathId(param), kEnd};
  if (const uint32_t r = doc_.GetSubDirectory(path, dir); r != 0) return r;
  mode_param_dirs_.push_back({mode, param, *dir});
  return 0;
}

// Type for the default value in a mode's change record. This reader's own description is asked
// first; when it yields 0, the type source is asked, unless that is this same reader and would
// only repeat the answer. The result stays 0 when neither knows the parameter.
int32_t CPmiReader::ChangeDefaultType(uint32_t param) {
  int32_t type = DescribedParamType(param);
  if (type == 0 && type_source_ != nullptr && type_source_ != this) type = type_source_->DescribedParamType(param);
  return type;
}

// ---- Opening, saving, closing ---------------------------------------------------------

// Closes what is open, then open() opens the document; its default mode
// mask, when it has one, becomes the mask of visible modes.
template <class Open>
uint32_t CPmiReader::OpenDocument(Open&& open) {
  return PlaxGuard([&]() -> uint32_t {
    // Dropping the old document first also drops the kept handles, which refer to its directories.
    Close();
    uint32_t r = open();
    if (r == 0) r = doc_.CheckItemCounts();
    if (r != 0) {
      // A document that opened but failed the count check must not stay open behind an error code.
      doc_.ClosePlaxDocument();
      return r;
    }
    uint32_t mask = 0;
    const uint32_t item[] = {pmi::kDefaultModeMask, kEnd};
    // The mask item is optional: a document without a readable one still opens successfully and
    // the mask set earlier stays in force.
    return ReadU32(item, nullptr, &mask) == 0 ? SetModeMask(mask) : 0;
  });
}

uint32_t CPmiReader::OpenMemory(const void* data, size_t size, uint32_t doc_mode) {
  return OpenDocument([&] { return doc_.OpenPlaxDocumentFromMemory(data, size, doc_mode); });
}

uint32_t CPmiReader::OpenFile(const char* path, uint32_t doc_mode) {
  // The null path is refused inside the callback, thus after the previous document has been
  // closed.
  return OpenDocument([&] { return path == nullptr ? PLAX_ERR_PARAM : doc_.OpenPlaxDocument(path, doc_mode); });
}

uint32_t CPmiReader::SaveMemory(void* buffer, size_t buffer_size, uint32_t* needed, uint16_t mark) {
  if (doc_.mode() != kDirectoryMode) return PLAX_ERR_NOTSUPPORT;
  return doc_.SavePlaxDocumentToMemory(buffer, buffer_size, needed, mark);
}

uint32_t CPmiReader::SaveFile(const char* path, uint16_t mark) {
  if (doc_.mode() != kDirectoryMode) return PLAX_ERR_NOTSUPPORT;
  return doc_.SavePlaxDocument(path, mark);
}

// Handles are only meaningful for the document they came from, so the selection and both handle
// lists go with it. The mode mask is not reset here.
void CPmiReader::Close() {
  doc_.ClosePlaxDocument();
  selected_mode_ = -1;
  mode_dir_ = second_dir_ = third_dir_ = 0;
  param_dirs_.clear();
  mode_param_dirs_.clear();
}

// ---- Single items and lists -------------------------------------------------------------

uint32_t CPmiReader::GetKindTag(char* buffer, uint32_t* size) {
  if (size == nullptr) return PLAX_ERR_PARAM;
  return PlaxGuard([&]() -> uint32_t {
    const uint32_t path[] = {pmi::kKindTag, kEnd};
    uint32_t type = 0, count = 0;
    const uint32_t r = doc_.GetItemValue(path, &type, &count, nullptr, 0, nullptr);
    if (r != 0 && r != PLAX_ERR_INSUFFICENT_BUFFER) return r;
    // The type is checked before the count is reported, so the size written is always that of a
    // text.
    if (type != kPlaxTypeText) return PLAX_ERR_PARAM;
    // The size is both input and output, so the caller's capacity must be saved before the stored
    // length replaces it. The length includes the end mark: a four-letter tag needs 5 bytes, and a
    // capacity of 4 gives back size 5 with PLAX_ERR_INSUFFICENT_BUFFER.
    const uint32_t capacity = *size;
    *size = count;
    if (count == 0) return 0;
    if (buffer == nullptr || capacity < count) return PLAX_ERR_INSUFFICENT_BUFFER;
    if (const uint32_t e = doc_.GetItemValue(path, &type, &count, buffer, capacity, nullptr); e != 0) return e;
    // Callers treat the buffer as a C string, so a text stored without its end mark is refused
    // even though it was copied.
    return buffer[count - 1] == '\0' ? 0 : PLAX_ERR_PARAM;
  });
}

// Takes effect at once: mode indexes and counts obtained under the previous mask may no longer
// fit, as visibility is worked out on each call.
uint32_t CPmiReader::SetModeMask(uint32_t mask) {
  mode_mask_ = mask;
  return 0;
}

uint32_t CPmiReader::GetResourceId(uint32_t* id) {
  if (id == nullptr) return PLAX_ERR_PARAM;
  const uint32_t path[] = {pmi::kResourceId, kEnd};
  return PlaxGuard([&] { return ReadU32(path, nullptr, id); });
}

uint32_t CPmiReader::GetDefaultModeMask(uint32_t* mask) {
  if (mask == nullptr) return PLAX_ERR_PARAM;
  const uint32_t path[] = {pmi::kDefaultModeMask, kEnd};
  return PlaxGuard([&] { return ReadU32(path, nullptr, mask); });
}

// Reads a 12-byte record either from the root or from a mode directory. The item id decides which:
// the two mode records need a valid mode, the two root records ignore it, and other ids are
// refused.
uint32_t CPmiReader::GetRecord12Item(uint32_t item, PmiRecord12* value, int32_t mode) {
  if (value == nullptr) return PLAX_ERR_PARAM;
  return PlaxGuard([&]() -> uint32_t {
    uint32_t root_path[] = {item, kEnd};
    // The 0 holds the place of the mode id, which is filled in only when this path is chosen.
    uint32_t mode_path[] = {pmi::kPrintModeSection, pmi::kModes, 0, item, kEnd};
    const uint32_t* path = root_path;
    if (item == pmi::kModeRecord12A || item == pmi::kModeRecord12B) {
      mode_path[2] = PathId(mode);
      path = mode_path;
    } else if (item != pmi::kRootRecord12A && item != pmi::kRootRecord12B) {
      return PLAX_ERR_PARAM;
    }
    alignas(8) uint8_t one[16] = {};
    uint32_t type = 0, count = 0;
    if (const uint32_t r = doc_.GetItemValue(path, &type, &count, one, 1, nullptr); r != 0) return r;
    if (count == 0) return PLAX_ERR_NOTSUPPORT;
    // The type can be checked after the read because the local buffer has room for one element of
    // any type; the caller's record is touched only once the type fits.
    if (type != kPlaxTypeRecord12) return PLAX_ERR_PARAM;
    std::memcpy(value->field, one, sizeof value->field);
    return 0;
  });
}

uint32_t CPmiReader::GetPmInfoIds(uint32_t* buffer, uint32_t capacity, uint32_t* count) {
  const uint32_t path[] = {pmi::kPrintModeSection, pmi::kPmInfoIds, kEnd};
  return PlaxGuard([&] { return ReadU32List(path, nullptr, buffer, capacity, count); });
}

uint32_t CPmiReader::GetPmValueIds(uint32_t* buffer, uint32_t capacity, uint32_t* count) {
  const uint32_t path[] = {pmi::kPrintModeSection, pmi::kPmValueIds, kEnd};
  return PlaxGuard([&] { return ReadU32List(path, nullptr, buffer, capacity, count); });
}

uint32_t CPmiReader::GetIdListC(uint32_t* buffer, uint32_t capacity, uint32_t* count) {
  const uint32_t path[] = {pmi::kPrintModeSection, pmi::kIdListC, kEnd};
  return PlaxGuard([&] { return ReadU32List(path, nullptr, buffer, capacity, count); });
}

// Reads from the mode's own directory only, without falling back to its linked records and without
// changing the selection. GetModeValue does both.
uint32_t CPmiReader::GetModeItem(uint32_t item, int32_t mode, uint32_t* value) {
  if (value == nullptr) return PLAX_ERR_PARAM;
  return PlaxGuard([&]() -> uint32_t {
    const uint32_t path[] = {pmi::kPrintModeSection, pmi::kModes, PathId(mode), PathId(item), kEnd};
    return ReadU32(path, nullptr, value);
  });
}

// The path comes from the caller, runs from the root and has to close with the end mark itself.
uint32_t CPmiReader::GetItem(const uint32_t* path, uint32_t* type, uint32_t* count, void* buffer,
                             uint32_t capacity) {
  if (path == nullptr || type == nullptr || count == nullptr) return PLAX_ERR_PARAM;
  return doc_.GetItemValue(path, type, count, buffer, capacity, nullptr);
}

uint32_t CPmiReader::FindItem(const uint32_t* path, CPlaxValue** item) {
  if (doc_.mode() != kDirectoryMode) return PLAX_ERR_NOTSUPPORT;
  return doc_.FindItem(path, item);
}

// An id without a schema row also answers 0 and leaves both outputs as the caller set them, so
// preset them to recognise that case.
uint32_t CPmiReader::GetItemSchema(uint32_t item, uint32_t* type, uint32_t* count) {
  if (type == nullptr || count == nullptr) return PLAX_ERR_PARAM;
  pmi::LookupItemSchema(item, type, count);
  return 0;
}

// ---- Print modes --------------------------------------------------------------------------

int32_t CPmiReader::CountModes() {
  const uint32_t path[] = {pmi::kPrintModeSection, pmi::kModes, kEnd};
  uint32_t n = 0;
  if (doc_.GetChildCount(path, &n, nullptr) != 0) return -1;
  int32_t visible = 0;
  // The number of stored modes is only an upper limit here, as hidden ones are skipped inside
  // GetModeId.
  for (uint32_t i = 0; i < n && i <= INT32_MAX; ++i) {
    int32_t id = 0;
    if (GetModeId(static_cast<int32_t>(i), &id) != 0) break;
    ++visible;
  }
  return visible;
}

// Turns an index among the visible modes into a mode id. With mask 2 and four modes whose group
// bits are 1, 2, missing and 3, the first is hidden, so index 0 gives the second mode, 1 the third
// and 2 the fourth. An index that is negative or past the last visible mode gives PLAX_ERR_PARAM.
uint32_t CPmiReader::GetModeId(int32_t index, int32_t* id) {
  if (id == nullptr) return PLAX_ERR_PARAM;
  return PlaxGuard([&]() -> uint32_t {
    const uint32_t modes[] = {pmi::kPrintModeSection, pmi::kModes, kEnd};
    uint32_t n = 0;
    if (const uint32_t r = doc_.GetChildCount(modes, &n, nullptr); r != 0) return r;
    int32_t seen = 0;
    for (uint32_t i = 0; i < n; ++i) {
      uint32_t child = 0;
      if (const uint32_t r = doc_.GetChildInfo(modes, static_cast<int32_t>(i), &child, nullptr, nullptr, nullptr);
          r != 0) {
        return r;
      }
      // Callers handle mode ids as signed numbers with negative values reserved, so such an id
      // ends the walk with an error.
      if (static_cast<int32_t>(child) < 0) return PLAX_ERR_UNKNOWN;
      const uint32_t bits_path[] = {pmi::kPrintModeSection, pmi::kModes, child, pmi::kModeGroupBits, kEnd};
      uint32_t bits = 0;
      // A mode whose group bits cannot be read is visible under every mask. Bits that are present
      // but 0 match no mask and hide the mode.
      const bool visible = ReadU32(bits_path, nullptr, &bits) != 0 || (bits & mode_mask_) != 0;
      if (!visible) continue;
      if (seen == index) {
        *id = static_cast<int32_t>(child);
        return 0;
      }
      ++seen;
    }
    return PLAX_ERR_PARAM;
  });
}

// Looks an item up in the mode's own directory, then in its second-level and third-level records,
// so the more specific value hides the shared one. The mode becomes the selected one as a side
// effect, which makes further reads from it cheaper.
uint32_t CPmiReader::GetModeValue(int32_t mode, uint32_t item, uint32_t* type, uint32_t* count, void* buffer,
                                  uint32_t capacity) {
  if (type == nullptr || count == nullptr) return PLAX_ERR_PARAM;
  return PlaxGuard([&]() -> uint32_t {
    if (const uint32_t r = SelectPrintMode(mode); r != 0) return r;
    const uint32_t path[] = {PathId(item), kEnd};
    // A level the mode does not have is passed over, so that a mode without
    // a second-level record still answers from its third-level record.
    for (const PlaxDirHandle* dir : {&mode_dir_, &second_dir_, &third_dir_}) {
      if (*dir == 0) continue;
      const uint32_t r = doc_.GetItemValue(path, type, count, buffer, capacity, dir);
      // Only "not there" leads on to the next level. A too small buffer or another error is
      // returned at once, so a size query and the read that follows it are answered by the same
      // level.
      if (r != PLAX_ERR_NOTSUPPORT) return r;
    }
    return PLAX_ERR_NOTSUPPORT;
  });
}

uint32_t CPmiReader::GetSecondLevelValue(uint32_t item, int32_t record, uint32_t* type, uint32_t* count,
                                         void* buffer, uint32_t capacity) {
  if (type == nullptr || count == nullptr) return PLAX_ERR_PARAM;
  return PlaxGuard([&]() -> uint32_t {
    const uint32_t path[] = {pmi::kPrintModeSection, pmi::kSecondLevel, PathId(record), PathId(item), kEnd};
    return doc_.GetItemValue(path, type, count, buffer, capacity, nullptr);
  });
}

uint32_t CPmiReader::GetThirdLevelValue(uint32_t item, int32_t record, uint32_t* type, uint32_t* count,
                                        void* buffer, uint32_t capacity) {
  if (type == nullptr || count == nullptr) return PLAX_ERR_PARAM;
  return PlaxGuard([&]() -> uint32_t {
    const uint32_t path[] = {pmi::kPrintModeSection, pmi::kThirdLevel, PathId(record), PathId(item), kEnd};
    return doc_.GetItemValue(path, type, count, buffer, capacity, nullptr);
  });
}

// Follows the mode's second-level link and reads the list from that record. It uses the full path
// and leaves the selected mode as it is. The buffer may be null to ask for the count.
uint32_t CPmiReader::GetColorReproductions(int32_t mode, int32_t* buffer, uint32_t capacity, uint32_t* count) {
  if (count == nullptr) return PLAX_ERR_PARAM;
  return PlaxGuard([&]() -> uint32_t {
    int32_t link = 0;
    if (const uint32_t r = GetSecondLevelLink(mode, &link); r != 0) return r;
    // A link of 0 or less names no record, the same rule that SelectPrintMode follows.
    if (link <= 0) return PLAX_ERR_NOTSUPPORT;
    const uint32_t path[] = {pmi::kPrintModeSection, pmi::kSecondLevel, PathId(link), pmi::kColorReproductions,
                             kEnd};
    return ReadU32List(path, nullptr, reinterpret_cast<uint32_t*>(buffer), capacity, count);
  });
}

uint32_t CPmiReader::GetSecondLevelLink(int32_t mode, int32_t* id) {
  return ReadModeLink(mode, pmi::kSecondLevelLink, id);
}

uint32_t CPmiReader::GetThresholdLink(int32_t mode, int32_t* id) {
  return ReadModeLink(mode, pmi::kThresholdLink, id);
}

uint32_t CPmiReader::GetThirdLevelLink(int32_t mode, int32_t* id) {
  return ReadModeLink(mode, pmi::kThirdLevelLink, id);
}

// Maps a value to a result through the threshold table linked to the mode. The key picks a
// directory in the table, whose entries are numbered from 1, each holding a bound followed by its
// result.
uint32_t CPmiReader::LookupThreshold(int32_t mode, uint32_t key, uint32_t value, uint32_t* result) {
  if (result == nullptr) return PLAX_ERR_PARAM;
  return PlaxGuard([&]() -> uint32_t {
    int32_t link = 0;
    if (const uint32_t r = GetThresholdLink(mode, &link); r != 0) return r;
    // Unlike the record links, 0 is accepted as a table id here; only a negative link means that
    // the mode has no table.
    if (link < 0) return PLAX_ERR_NOTSUPPORT;
    const uint32_t table[] = {pmi::kPrintModeSection, pmi::kThresholds, PathId(link), PathId(key), kEnd};
    uint32_t n = 0;
    if (const uint32_t r = doc_.GetChildCount(table, &n, nullptr); r != 0) return r;
    uint32_t last = PLAX_ERR_NOTSUPPORT;  // a key without entries
    // Entries are addressed by their number, not by child position, so they are tried as 1, 2, 3
    // whatever order they are stored in. The end mark is kept out because the number becomes part
    // of a path.
    for (uint32_t i = 1; i <= n && i != kEnd; ++i) {
      const uint32_t entry[] = {pmi::kPrintModeSection, pmi::kThresholds, PathId(link), key, i, kEnd};
      // An entry is read only when it is what the table holds: 32-bit
      // values, a bound and a result, at most eight of them.
      uint32_t type = 0, count = 0;
      last = doc_.GetItemValue(entry, &type, &count, nullptr, 0, nullptr);
      // An entry that cannot be read is skipped and its status kept; a later entry may still
      // match.
      if (last != 0 && last != PLAX_ERR_INSUFFICENT_BUFFER) continue;
      if (PlaxTypeSize(type) != 4 || count < 2) {
        last = PLAX_ERR_PARAM;
        continue;
      }
      // Tested from the size query, before the fixed array on the stack is filled.
      if (count > pmi::kThresholdEntryValues) {
        last = PLAX_ERR_INSUFFICENT_BUFFER;
        continue;
      }
      uint32_t values[pmi::kThresholdEntryValues] = {};
      last = doc_.GetItemValue(entry, &type, &count, values, pmi::kThresholdEntryValues, nullptr);
      if (last != 0) continue;
      // The first bound not above the value wins, so entries have to run from the highest bound
      // down. With {100, 3}, {50, 2}, {0, 1} and value 60, entry 1 is passed over and entry 2
      // yields 2. In rising order the bound 0 would match first for every value.
      if (values[0] <= value) {
        *result = values[1];
        return 0;
      }
    }
    return last;
  });
}

// ---- Rule groups -----------------------------------------------------------------------------

uint32_t CPmiReader::CountRuleGroups(uint32_t* count) {
  if (count == nullptr) return PLAX_ERR_PARAM;
  const uint32_t path[] = {pmi::kRuleGroups, kEnd};
  return doc_.GetChildCount(path, count, nullptr);
}

// Takes the id of a group, not its position; GetRuleGroupId turns a position into the id.
uint32_t CPmiReader::CountRules(uint32_t group_id, uint32_t* count) {
  if (count == nullptr) return PLAX_ERR_PARAM;
  return PlaxGuard([&]() -> uint32_t {
    const uint32_t path[] = {pmi::kRuleGroups, PathId(group_id), kEnd};
    return doc_.GetChildCount(path, count, nullptr);
  });
}

uint32_t CPmiReader::GetRuleGroupId(int32_t index, uint32_t* id) {
  if (id == nullptr) return PLAX_ERR_PARAM;
  const uint32_t path[] = {pmi::kRuleGroups, kEnd};
  return doc_.GetChildInfo(path, index, id, nullptr, nullptr, nullptr);
}

uint32_t CPmiReader::GetRuleId(uint32_t group_id, int32_t index, uint32_t* id) {
  if (id == nullptr) return PLAX_ERR_PARAM;
  return PlaxGuard([&]() -> uint32_t {
    const uint32_t path[] = {pmi::kRuleGroups, PathId(group_id), kEnd};
    return doc_.GetChildInfo(path, index, id, nullptr, nullptr, nullptr);
  });
}

// Loads one rule by position: the group index and the rule index are turned into ids, then both
// lists are read relative to the rule's directory. The rule is emptied first, and an error part
// way leaves what was read so far, so use it only after a 0 result.
uint32_t CPmiReader::GetRule(int32_t group_index, int32_t rule_index, ParamRule* rule) {
  if (rule == nullptr) return PLAX_ERR_PARAM;
  return PlaxGuard([&]() -> uint32_t {
    rule->conditions.clear();
    rule->settings.clear();
    uint32_t group = 0, id = 0;
    if (const uint32_t r = GetRuleGroupId(group_index, &group); r != 0) return r;
    if (const uint32_t r = GetRuleId(group, rule_index, &id); r != 0) return r;
    const uint32_t path[] = {pmi::kRuleGroups, PathId(group), PathId(id), kEnd};
    PlaxDirHandle dir = 0;
    if (const uint32_t r = doc_.GetSubDirectory(path, &dir); r != 0) return r;
    for (const uint32_t list : {pmi::kRuleConditions, pmi::kRuleSettings}) {
      std::vector<ParamRuleItem>& out = list == pmi::kRuleConditions ? rule->conditions : rule->settings;
      const uint32_t list_path[] = {list, kEnd};
      uint32_t n = 0;
      // Both list directories have to exist; a rule with no conditions needs an empty directory,
      // not a missing one.
      if (const uint32_t r = doc_.GetChildCount(list_path, &n, &dir); r != 0) return r;
      for (uint32_t j = 0; j < n; ++j) {
        ParamRuleItem item;
        if (const uint32_t r = doc_.GetChildInfo(list_path, static_cast<int32_t>(j), &item.id, nullptr, nullptr, &dir);
            r != 0) {
          return r;
        }
        // The value list is found by parameter id, not by position, so if an id stood twice in a
        // list both entries would read the same item.
        const uint32_t item_path[] = {list, PathId(item.id), kEnd};
        uint32_t count = 0;
        uint32_t r = ReadU32List(item_path, &dir, nullptr, 0, &count);
        if (r != 0 && r != PLAX_ERR_INSUFFICENT_BUFFER) return r;
        // A parameter without values is kept with an empty list, since its presence is itself part
        // of the rule.
        if (count > 0) {
          item.values.resize(count);
          r = ReadU32List(item_path, &dir, reinterpret_cast<uint32_t*>(item.values.data()), count, &count);
          if (r != 0) return r;
        }
        out.push_back(std::move(item));
      }
    }
    return 0;
  });
}

// ---- Parameter descriptions ---------------------------------------------------------------

uint32_t CPmiReader::ListChildIds(const uint32_t* path, uint32_t* buffer, uint32_t capacity, uint32_t* count) {
  uint32_t n = 0;
  if (const uint32_t r = doc_.GetChildCount(path, &n, nullptr); r != 0) return r;
  *count = n;
  if (buffer == nullptr || capacity < n) return PLAX_ERR_INSUFFICENT_BUFFER;
  for (uint32_t i = 0; i < n; ++i) {
    if (const uint32_t r = doc_.GetChildInfo(path, static_cast<int32_t>(i), &buffer[i], nullptr, nullptr, nullptr);
        r != 0) {
      return r;
    }
  }
  return 0;
}

uint32_t CPmiReader::EnumModelParamIds(uint32_t* buffer, uint32_t capacity, uint32_t* count) {
  if (count == nullptr) return PLAX_ERR_PARAM;
  const uint32_t path[] = {pmi::kParamSection, pmi::kParamInfos, kEnd};
  return ListChildIds(path, buffer, capacity, count);
}

uint32_t CPmiReader::EnumModeParamIds(int32_t mode, uint32_t* buffer, uint32_t capacity, uint32_t* count) {
  if (count == nullptr) return PLAX_ERR_PARAM;
  return PlaxGuard([&]() -> uint32_t {
    const uint32_t path[] = {pmi::kParamSection, pmi::kModeParamInfos, PathId(mode), kEnd};
    return ListChildIds(path, buffer, capacity, count);
  });
}

namespace {

// enumerate(buffer, capacity, &count) asked for the count, then for the ids.
template <class Enumerate>
uint32_t CollectIds(Enumerate enumerate, std::vector<uint32_t>* ids) {
  uint32_t n = 0;
  uint32_t r = enumerate(nullptr, 0, &n);
  // The first call passes no buffer, so "too small" is its only good answer. A plain 0 would break
  // that contract and is turned into an error.
  if (r != PLAX_ERR_INSUFFICENT_BUFFER) return r == 0 ? PLAX_ERR_UNKNOWN : r;
  ids->assign(n, 0);
  // An empty directory needs no second call, which would pass the null data pointer of an empty
  // vector and fail as too small.
  if (n > 0 && (r = enumerate(ids->data(), n, &n)) != 0) return r;
  ids->resize(n);
  return 0;
}

}  // namespace

uint32_t CPmiReader::ModelParamIds(std::vector<uint32_t>* ids) {
  return CollectIds([&](uint32_t* b, uint32_t c, uint32_t* n) { return EnumModelParamIds(b, c, n); }, ids);
}

uint32_t CPmiReader::ModeParamIds(int32_t mode, std::vector<uint32_t>* ids) {
  return CollectIds([&](uint32_t* b, uint32_t c, uint32_t* n) { return EnumModeParamIds(mode, b, c, n); }, ids);
}

// Returns 0 for every failure, whether the description, its type item or a fitting 32-bit value is
// missing, so 0 stands for "type not known".
int32_t CPmiReader::DescribedParamType(uint32_t param) {
  uint32_t type = 0;
  const uint32_t r = PlaxGuard([&]() -> uint32_t {
    PlaxDirHandle dir = 0;
    if (const uint32_t e = ParamDirectory(param, &dir); e != 0) return e;
    const uint32_t path[] = {pmi::kInfoType, kEnd};
    return ReadU32(path, &dir, &type);
  });
  return r == 0 ? static_cast<int32_t>(type) : 0;
}

// Describes all parameters of the model in one buffer. The items of every parameter are loaded
// first, because the total of their data bytes must be known before LayRecords can place the
// records and what they point to.
uint32_t CPmiReader::EnumParamIDInfo(void* buffer, int32_t* count, int32_t* size) {
  if (count == nullptr || size == nullptr) return PLAX_ERR_PARAM;
  return PlaxGuard([&]() -> uint32_t {
    std::vector<uint32_t> ids;
    uint32_t r = ModelParamIds(&ids);
    if (r != 0) return r;
    const auto n = static_cast<uint32_t>(ids.size());
    std::vector<PmiParamEntry> entries(n);
    // Summed in 64 bits so that many large items cannot wrap the total.
    uint64_t data = 0;
    for (uint32_t i = 0; i < n; ++i) {
      PlaxDirHandle dir = 0;
      if ((r = ParamDirectory(ids[i], &dir)) != 0) return r;
      entries[i].id = ids[i];
      if ((r = ReadItems(dir, &entries[i].values)) != 0) return r;
      data += pmi_detail::ValueBytes(entries[i].values) + pmi_detail::ExtraItemByItemBytes(entries[i]);
    }
    // The count is handed out as a signed 32-bit number, so a larger one is refused. It is stored
    // before the records are laid and is therefore known even if that step reports an error.
    if (n > INT32_MAX) return PLAX_ERR_PARAM;
    *count = static_cast<int32_t>(n);
    return LayRecords<ParamIDInfo>(n, data, buffer, size, [&](size_t i, ParamIDInfo* rec, RecordCursor* c) {
      return pmi_detail::FillParamIDInfo(entries[i], FillRules::kItemByItem, rec, c);
    });
  });
}

uint32_t CPmiReader::GetParamIDInfo(uint32_t param, void* buffer, int32_t* size) {
  if (size == nullptr) return PLAX_ERR_PARAM;
  return PlaxGuard([&]() -> uint32_t {
    PlaxDirHandle dir = 0;
    uint32_t r = ParamDirectory(param, &dir);
    // A parameter without a description is laid out as zero records instead of passing on the
    // lookup code; other errors are returned as they are.
    if (r == PLAX_ERR_NOTSUPPORT) {
      return LayRecords<ParamIDInfo>(0, 0, buffer, size, [](size_t, ParamIDInfo*, RecordCursor*) { return 0u; });
    }
    if (r != 0) return r;
    PmiParamEntry entry;
    entry.id = param;
    if ((r = ReadItems(dir, &entry.values)) != 0) return r;
    const uint64_t data = pmi_detail::ValueBytes(entry.values) + pmi_detail::ExtraItemByItemBytes(entry);
    return LayRecords<ParamIDInfo>(1, data, buffer, size, [&](size_t, ParamIDInfo* rec, RecordCursor* c) {
      return pmi_detail::FillParamIDInfo(entry, FillRules::kItemByItem, rec, c);
    });
  });
}

// Works like EnumParamIDInfo on the change directories of one mode, with a type fetched for each
// parameter, because the record's default value is interpreted by the parameter's general
// description.
uint32_t CPmiReader::EnumModeParamIDInfo(int32_t mode, void* buffer, int32_t* count, int32_t* size) {
  if (count == nullptr || size == nullptr) return PLAX_ERR_PARAM;
  return PlaxGuard([&]() -> uint32_t {
    std::vector<uint32_t> ids;
    uint32_t r = ModeParamIds(mode, &ids);
    if (r != 0) return r;
    const auto n = static_cast<uint32_t>(ids.size());
    std::vector<PmiParamEntry> entries(n);
    std::vector<int32_t> types(n);
    uint64_t data = 0;
    for (uint32_t i = 0; i < n; ++i) {
      PlaxDirHandle dir = 0;
      if ((r = ModeParamDirectory(mode, ids[i], &dir)) != 0) return r;
      entries[i].id = ids[i];
      if ((r = ReadItems(dir, &entries[i].values)) != 0) return r;
      // Looked up while the items are gathered, so the fill step below works from memory alone. A
      // type of 0 is passed on and does not end the call.
      types[i] = ChangeDefaultType(ids[i]);
      data += pmi_detail::ValueBytes(entries[i].values);
    }
    if (n > INT32_MAX) return PLAX_ERR_PARAM;
    *count = static_cast<int32_t>(n);
    return LayRecords<PmParamIDInfo>(n, data, buffer, size, [&](size_t i, PmParamIDInfo* rec, RecordCursor* c) {
      return pmi_detail::FillPmParamIDInfo(entries[i], FillRules::kItemByItem, types[i], rec, c);
    });
  });
}

uint32_t CPmiReader::GetModeParamIDInfo(int32_t mode, uint32_t param, void* buffer, int32_t* size) {
  if (size == nullptr) return PLAX_ERR_PARAM;
  return PlaxGuard([&]() -> uint32_t {
    PlaxDirHandle dir = 0;
    uint32_t r = ModeParamDirectory(mode, param, &dir);
    // No change directory means that this mode leaves the parameter alone, which is answered with
    // zero records.
    if (r == PLAX_ERR_NOTSUPPORT) {
      return LayRecords<PmParamIDInfo>(0, 0, buffer, size, [](size_t, PmParamIDInfo*, RecordCursor*) { return 0u; });
    }
    if (r != 0) return r;
    PmiParamEntry entry;
    entry.id = param;
    if ((r = ReadItems(dir, &entry.values)) != 0) return r;
    const int32_t type = ChangeDefaultType(param);
    return LayRecords<PmParamIDInfo>(1, pmi_detail::ValueBytes(entry.values), buffer, size,
                                     [&](size_t, PmParamIDInfo* rec, RecordCursor* c) {
                                       return pmi_detail::FillPmParamIDInfo(entry, FillRules::kItemByItem, type,
                                                                            rec, c);
                                     });
  });
}

// ---- Writing descriptions (document mode 1) ---------------------------------------------

namespace {

// Stores items into one fixed directory. Failures are thrown, so that the writers can list their
// items without testing each call; it must therefore be used inside PlaxGuard. It refers to the
// document without owning it.
class ItemWriter {
 public:
  ItemWriter(CPlaxDocument& doc, std::vector<uint32_t> dir) : doc_(doc), path_(std::move(dir)) {
    // Reserves the place of the item id just before the end mark. A directory path of 3 ids
    // becomes 5 entries, and Put overwrites the one at index 3 for each item.
    path_.push_back(0);
    path_.push_back(kEnd);
  }
  void Put(uint32_t item, uint32_t type, const void* data, uint64_t count) {
    // The count arrives in 64 bits so that it can be checked here before it is narrowed. A null
    // pointer is fine only for an empty item.
    if (count > UINT32_MAX || (data == nullptr && count > 0)) throw PlaxException(PLAX_ERR_PARAM);
    path_[path_.size() - 2] = item;
    const uint32_t r = doc_.SetItemValue(path_.data(), type, count == 0 ? nullptr : data, static_cast<uint32_t>(count));
    if (r != 0) throw PlaxException(r);
  }
  void PutOne(uint32_t item, uint32_t value) { Put(item, kPlaxType32Alt, &value, 1); }
  void PutName(const char* name) {
    // A record without a name writes no name item at all, which differs from an empty name, stored
    // as a single end mark.
    if (name == nullptr) return;
    char text[pmi::kMaxWrittenNameLength + 1] = {};
    // Longer names are cut to 128 bytes. The zeroed array has one byte more, so the end mark is
    // always there: a name of 200 bytes is stored as 129.
    const size_t n = strnlen(name, pmi::kMaxWrittenNameLength);
    std::memcpy(text, name, n);
    Put(pmi::kInfoName, kPlaxTypeText, text, n + 1);
  }
  void PutDefault(uint32_t type, const void* data, uint32_t count) {
    // A type of unknown size is tolerated only when there are no values to store.
    if (count > 0 && PlaxTypeSize(type) == 0) throw PlaxException(PLAX_ERR_PARAM);
    Put(pmi::kInfoDefault, type, data, count);
  }

 private:
  CPlaxDocument& doc_;
  std::vector<uint32_t> path_;
};

}  // namespace

// Stores a full description, including empty lists, under the parameter's directory. The records
// carry no type for their default value, so the caller supplies it. An error ends the writing, and
// nothing here takes back the items stored before it.
uint32_t CPmiReader::WriteParamIDInfo(uint32_t param, const ParamIDInfo* records, int32_t record_count,
                                      uint32_t default_type) {
  if (doc_.mode() != kDirectoryMode) return PLAX_ERR_NOTSUPPORT;
  if (record_count < 0 || (records == nullptr && record_count > 0)) return PLAX_ERR_PARAM;
  return PlaxGuard([&]() -> uint32_t {
    ItemWriter w(doc_, {pmi::kParamSection, pmi::kParamInfos, PathId(param)});
    for (int32_t i = 0; i < record_count; ++i) {
      const ParamIDInfo& r = records[i];
      w.PutOne(pmi::kInfoType, static_cast<uint32_t>(r.type));
      w.PutOne(pmi::kInfoAccess, r.access);
      w.PutOne(pmi::kInfoValueCheck, r.value_check);
      // Ranges are stored flat as pairs, so 3 ranges become 6 values. Widening before the
      // multiplication matters: 0x80000000 ranges give 0x100000000 values, which Put refuses,
      // where 32-bit arithmetic would wrap to 0.
      w.Put(pmi::kInfoRanges, kPlaxType32Alt, r.ranges, uint64_t{r.range_num} * 2);
      w.Put(pmi::kInfoValuesAllowed, kPlaxType32Alt, r.values_allowed, r.values_allowed_num);
      w.PutDefault(default_type, r.default_value, r.default_count);
      w.PutName(r.name);
      w.PutOne(pmi::kInfoCountCheck, r.count_check);
      w.Put(pmi::kInfoCountRanges, kPlaxType32Alt, r.count_ranges, uint64_t{r.count_range_num} * 2);
      w.PutOne(pmi::kInfoEmptyAllowed, r.empty_allowed);
      w.PutOne(pmi::kInfoPublicId, static_cast<uint32_t>(r.public_id));
    }
    return 0;
  });
}

// Stores only what the mode changes. Each has_ flag guards its group of items, and a group whose
// flag is 0 is not written, so that readers can tell "unchanged" from a value of 0 or an empty
// list.
uint32_t CPmiReader::WriteModeParamIDInfo(int32_t mode, uint32_t param, const PmParamIDInfo* records,
                                          int32_t record_count, uint32_t default_type) {
  if (doc_.mode() != kDirectoryMode) return PLAX_ERR_NOTSUPPORT;
  if (record_count < 0 || (records == nullptr && record_count > 0)) return PLAX_ERR_PARAM;
  return PlaxGuard([&]() -> uint32_t {
    ItemWriter w(doc_, {pmi::kParamSection, pmi::kModeParamInfos, PathId(mode), PathId(param)});
    for (int32_t i = 0; i < record_count; ++i) {
      const PmParamIDInfo& r = records[i];
      // The check, its ranges and its allowed values are written together, as one replaces the
      // other only as a set.
      if (r.has_value_check != 0) {
        w.PutOne(pmi::kInfoValueCheck, r.value_check);
        w.Put(pmi::kInfoRanges, kPlaxType32Alt, r.ranges, uint64_t{r.range_num} * 2);
        w.Put(pmi::kInfoValuesAllowed, kPlaxType32Alt, r.values_allowed, r.values_allowed_num);
      }
      // With the flag set and a count of 0, an empty default item is stored, which is a change in
      // its own right.
      if (r.has_default != 0) w.PutDefault(default_type, r.default_value, r.default_count);
      if (r.has_count_check != 0) {
        w.PutOne(pmi::kInfoCountCheck, r.count_check);
        w.Put(pmi::kInfoCountRanges, kPlaxType32Alt, r.count_ranges, uint64_t{r.count_range_num} * 2);
        w.PutOne(pmi::kInfoEmptyAllowed, r.empty_allowed);
      }
    }
    return 0;
  });
}

}  // namespace vorn::core
