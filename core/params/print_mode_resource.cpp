/*
 * Serves print modes from a main and an override document as if they were one resource. Loading
 * reads files into memory, checks each image's kind tag on a scratch reader, and only then opens
 * the images in the object's own pair, where the resource ids must agree. Queries for a mode pass
 * through ResolveMode, or a similar fallback for parameter tables, which picks the override reader
 * or the base mode in the main reader. Reader codes become core codes in MapPlaxError. Most
 * queries work in two passes: a null buffer yields the count, a second call the data.
 */
#include "core/params/print_mode_resource.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "common/platform/guarded.h"
#include "common/resfile/file_handle.h"
#include "common/resfile/plax_format.h"
#include "core/params/print_mode_layout.h"
#include "vorn_result.h"

namespace vorn::core {

using resfile::PLAX_ERR_FILE;
using resfile::PLAX_ERR_FILE_READ;
using resfile::PLAX_ERR_INSUFFICENT_BUFFER;
using resfile::PLAX_ERR_NOTSUPPORT;
using resfile::PLAX_ERR_UNKNOWN;

namespace {

// Strips layer and detail from a core code. The size queries below compare only this part, since a
// "buffer too small" that came through MapPlaxError also carries layer and detail bits.
constexpr uint32_t kKindOnly = VORN_ERR_KIND_MASK;

using platform::Guarded;

bool IsOverrideMode(int32_t mode) { return mode >= pmi::kOverrideModeIdBase; }

// The answer of a value size query that says the item is there.
bool HoldsItem(uint32_t plax) { return plax == 0 || plax == PLAX_ERR_INSUFFICENT_BUFFER; }

// Reads a whole file; 0x06000000 when it is no regular file or does not
// open, 0x07000000 when it cannot be read whole or is larger than a
// document may be; *fault says which.
uint32_t ReadWholeFile(const char* path, std::vector<uint8_t>* out, std::string* fault) {
  // Sets the fault text and the code together, so no refusal leaves *fault empty.
  const auto refuse = [fault](uint32_t code, const char* why) {
    *fault = why;
    return code;
  };
  if (resfile::CFileHandle::GetPathType(path) != 1) return refuse(VORN_ERR_FILE_OPEN, "cannot be opened");
  resfile::CFileHandle file(path, 6);
  if (file.Open() == 0) return refuse(VORN_ERR_FILE_OPEN, "cannot be opened");
  // The size is the position at the end of the file. The second seek back to the start is needed
  // before the read loop, which would otherwise find nothing left.
  if (file.Seek(0, SEEK_END) != 0) return refuse(VORN_ERR_FILE_CONTENT, "cannot be read");
  const int64_t size = file.Tell();
  if (size < 0 || file.Seek(0, SEEK_SET) != 0) return refuse(VORN_ERR_FILE_CONTENT, "cannot be read");
  // Tested before the allocation, so an oversized file costs no memory.
  if (static_cast<uint64_t>(size) > resfile::kPlaxMaxDocumentSize) {
    return refuse(VORN_ERR_FILE_CONTENT, "is larger than a resource document may be");
  }
  // One byte more than the file, so that an empty file still has a buffer.
  out->assign(static_cast<size_t>(size) + 1, 0);
  // Shrinking keeps the vector's storage, so data() stays non-null for an empty file.
  // OpenPrintModeImages takes a null pointer as "document not given" and would skip the kind check
  // for such a file.
  out->resize(static_cast<size_t>(size));
  size_t done = 0;
  // A read may deliver fewer bytes than asked for, so it is repeated from where the last one
  // ended. Zero bytes before the expected size, as when the file shrank meanwhile, is a failure.
  // An empty file never enters the loop.
  while (done < out->size()) {
    const size_t n = file.Read(out->data() + done, out->size() - done);
    if (n == 0) return refuse(VORN_ERR_FILE_CONTENT, "cannot be read");
    done += n;
  }
  return VORN_OK;
}

// Steps 2 to 5 of a kind check on a reader that is open.
uint32_t CheckOpenedKind(CPmiReader& reader, int32_t kind, std::string* reason) {
  const char* tag = ResourceKindTag(kind);
  if (tag == nullptr) return VORN_OK;
  const auto refuse = [&](uint32_t code) {
    *reason = std::string("kind tag is not ") + tag;
    return code;
  };
  uint32_t size = 0;
  // With a null buffer the expected answer is "insufficient buffer" together with the size. Any
  // other answer, success included, means there is no usable tag.
  if (reader.GetKindTag(nullptr, &size) != PLAX_ERR_INSUFFICENT_BUFFER || size == 0) {
    return refuse(VORN_ERR_FILE_CONTENT);
  }
  std::vector<char> text(size);
  // Goes in as the capacity and comes back as the length actually read, which is what the
  // comparison below uses.
  uint32_t got = size;
  if (const uint32_t r = reader.GetKindTag(text.data(), &got); r != 0) return refuse(MapPlaxError(r) & kKindOnly);
  // The end mark counts as part of the tag: for "PMID" length is 4 and got must be 5. A stored
  // "PMIDX" gives 6 and is refused, though its first four characters match.
  const size_t length = std::strlen(tag);
  // Exactly the tag: nothing before it, nothing after its end mark.
  if (got != length + 1 || std::memcmp(text.data(), tag, length + 1) != 0) return refuse(VORN_ERR_FILE_CONTENT);
  return VORN_OK;
}

}  // namespace

const char* ResourceKindTag(int32_t kind) {
  switch (kind) {
    case kResourceKindPrintMode: return "PMID";
    case kResourceKindPrintModeOverride: return "KQMI";
    case kResourceKindHalftone: return "QAR";
    case kResourceKindHalftoneOverride: return "KRSP";
    case kResourceKindWeave: return "TXR";
    // CheckOpenedKind reads NULL as "nothing to compare" and accepts the document.
    default: return nullptr;
  }
}

uint32_t MapPlaxError(uint32_t plax_code) {
  if (plax_code == 0) return VORN_OK;
  uint32_t kind;
  // Only bits 8-15 choose the kind: 0x31 there becomes VORN_ERR_BUFFER_SMALL, and a value not
  // listed becomes VORN_ERR_INTERNAL. The two-pass queries in this class depend on the 0x31 case
  // to tell a size answer from a real failure.
  switch ((plax_code >> 8) & 0xFF) {
    case 0x10: kind = VORN_ERR_PARAM_SETUP; break;
    case 0x11: kind = VORN_ERR_FILE_OPEN; break;
    case 0x12: kind = VORN_ERR_FILE_CONTENT; break;
    case 0x13: kind = VORN_ERR_FILE_WRITE; break;
    case 0x20: kind = VORN_ERR_MEMORY; break;
    case 0x30: kind = VORN_ERR_PARAM; break;
    case 0x31: kind = VORN_ERR_BUFFER_SMALL; break;
    case 0x32: kind = VORN_ERR_PARAM_OUTRANGE; break;
    default: kind = VORN_ERR_INTERNAL; break;
  }
  return (plax_code & VORN_ERR_DETAIL_MASK) | VORN_LAYER_RESFILE | kind;
}

// ---- Reader pair ---------------------------------------------------------------------------

CPmiReaderPair::CPmiReaderPair() { override_.SetTypeSource(&main_); }

// Runs once the override is open. The main id comes from whatever main_ holds, so an override
// opened without a new main is matched against the main document opened earlier. On failure only
// the override is closed.
uint32_t CPmiReaderPair::MatchResourceIds() {
  uint32_t main_id = 0, override_id = 0;
  uint32_t r = 0;
  if (main_.GetResourceId(&main_id) != 0 || override_.GetResourceId(&override_id) != 0) {
    r = PLAX_ERR_FILE_READ;
    fault_ = "resource id cannot be read";
  } else if (main_id != override_id) {
    r = PLAX_ERR_FILE;
    fault_ = "resource id " + std::to_string(override_id) + " is not the main resource's " + std::to_string(main_id);
  }
  // An override of another resource is never left open.
  if (r != 0) override_.Close();
  return r;
}

// open(reader, which) opens the main document (which 0) or the override
// (which 1) in the given reader.
template <class Open>
uint32_t CPmiReaderPair::OpenBoth(bool has_main, bool has_override, Open&& open) {
  // Anything thrown here, such as a failed string allocation, becomes PLAX_ERR_UNKNOWN. The
  // override is closed in that case because its id may not have been matched yet.
  try {
    fault_.clear();
    if (has_main) {
      if (const uint32_t r = open(main_, 0); r != 0) {
        fault_ = main_.fault();
        return r;
      }
    }
    // Ids are compared only when an override was opened by this call.
    if (!has_override) return 0;
    if (const uint32_t r = open(override_, 1); r != 0) {
      fault_ = override_.fault();
      override_.Close();
      return r;
    }
    return MatchResourceIds();
  } catch (...) {
    override_.Close();
    return PLAX_ERR_UNKNOWN;
  }
}

// A null path means "not given" and its reader is not opened. The lambda sees which as 0 only for
// a main path and 1 only for an override path, so it never passes a null path on.
uint32_t CPmiReaderPair::OpenResourceFiles(const char* main_path, const char* override_path) {
  return OpenBoth(main_path != nullptr, override_path != nullptr, [&](CPmiReader& reader, int which) {
    return reader.OpenFile(which == 0 ? main_path : override_path, 0);
  });
}

uint32_t CPmiReaderPair::OpenResourceImages(const void* main_data, size_t main_size, const void* override_data,
                                            size_t override_size) {
  return OpenBoth(main_data != nullptr, override_data != nullptr, [&](CPmiReader& reader, int which) {
    return which == 0 ? reader.OpenMemory(main_data, main_size, 0)
                      : reader.OpenMemory(override_data, override_size, 0);
  });
}

// ---- Kind checks ---------------------------------------------------------------------------

uint32_t CPrintModeResource::CheckResourceFileKind(const char* path, int32_t kind, std::string* reason) {
  // Stands in for a missing reason, so the code below can write through why without testing it.
  std::string local;
  std::string* why = reason != nullptr ? reason : &local;
  return Guarded([&]() -> uint32_t {
    why->clear();
    if (path == nullptr) return VORN_ERR_PARAM_NOT_SUPPORT;
    // Only a regular file is opened: a FIFO would block, a folder or device
    // is no resource.
    if (resfile::CFileHandle::GetPathType(path) != 1) {
      *why = "cannot be opened";
      return VORN_ERR_FILE_OPEN;
    }
    // The document goes into the main slot whatever its kind. An override file can thus be checked
    // alone, with no resource id to match.
    CPmiReaderPair scratch;
    if (const uint32_t r = scratch.OpenResourceFiles(path, nullptr); r != 0) {
      *why = scratch.fault();
      return MapPlaxError(r) & kKindOnly;
    }
    return CheckOpenedKind(scratch.main(), kind, why);
  });
}

uint32_t CPrintModeResource::CheckResourceImageKind(const void* data, size_t size, int32_t kind,
                                                    std::string* reason) {
  std::string local;
  std::string* why = reason != nullptr ? reason : &local;
  return Guarded([&]() -> uint32_t {
    why->clear();
    // Must be refused here: the pair would take null data as "no document", open nothing and
    // answer 0.
    if (data == nullptr) return VORN_ERR_PARAM_NOT_SUPPORT;
    CPmiReaderPair scratch;
    if (const uint32_t r = scratch.OpenResourceImages(data, size, nullptr, 0); r != 0) {
      *why = scratch.fault();
      return MapPlaxError(r) & kKindOnly;
    }
    return CheckOpenedKind(scratch.main(), kind, why);
  });
}

// ---- Loading -------------------------------------------------------------------------------

uint32_t CPrintModeResource::LoadPrintModeResource(const char* main_path, const char* override_path) {
  load_fault_.clear();
  return Guarded([&]() -> uint32_t {
    // Both files are read before either is opened, so an unreadable override leaves the documents
    // already open in readers_ as they were.
    std::vector<uint8_t> main_bytes, override_bytes;
    if (main_path != nullptr) {
      if (const uint32_t r = ReadWholeFile(main_path, &main_bytes, &load_fault_); r != VORN_OK) return r;
    }
    if (override_path != nullptr) {
      if (const uint32_t r = ReadWholeFile(override_path, &override_bytes, &load_fault_); r != VORN_OK) return r;
    }
    // The pointers are chosen by path, not by vector: data() of a vector that was never filled may
    // or may not be null, while the callee decides by null whether a document was given.
    return OpenPrintModeImages(main_path != nullptr ? main_bytes.data() : nullptr, main_bytes.size(),
                               override_path != nullptr ? override_bytes.data() : nullptr, override_bytes.size());
  });
}

uint32_t CPrintModeResource::OpenPrintModeImages(const void* main_data, size_t main_size, const void* override_data,
                                                 size_t override_size) {
  load_fault_.clear();
  return Guarded([&]() -> uint32_t {
    if (main_data != nullptr) {
      // Both images pass their kind check on scratch readers before readers_ is touched, so a
      // document of the wrong kind does not disturb what is open. The price is that each accepted
      // image is opened twice.
      if (const uint32_t r = CheckResourceImageKind(main_data, main_size, kResourceKindPrintMode, &load_fault_);
          r != VORN_OK) {
        // The layer can simply be ORed in because the check strips the one set by MapPlaxError.
        // Left in place, 0x60 and 0x30 would merge into 0x70.
        return r | VORN_LAYER_PM_KIND;
      }
    }
    if (override_data != nullptr) {
      if (const uint32_t r = CheckResourceImageKind(override_data, override_size, kResourceKindPrintModeOverride,
                                                    &load_fault_);
          r != VORN_OK) {
        return r | VORN_LAYER_PM_KIND;
      }
    }
    const uint32_t r = readers_.OpenResourceImages(main_data, main_size, override_data, override_size);
    if (r != 0) load_fault_ = readers_.fault();
    return MapPlaxError(r);
  });
}

void CPrintModeResource::CloseOverride() { readers_.override_reader().Close(); }

// ---- Print modes ---------------------------------------------------------------------------

int32_t CPrintModeResource::CountPrintModes() {
  // A negative count is taken as 0, so that one reader's failure does not reduce the other's
  // share: 12 and -1 give 12, not 11.
  const int32_t m = readers_.main().CountModes();
  const int32_t o = readers_.override_reader().CountModes();
  return (m > 0 ? m : 0) + (o > 0 ? o : 0);
}

uint32_t CPrintModeResource::GetPrintModeIdAt(int32_t index, int32_t* id) {
  if (id == nullptr) return VORN_ERR_PARAM_NOT_SUPPORT;
  // Indexes run through the main modes first, then the override modes: with 12 main modes, index
  // 14 is override index 2. The clamp keeps a negative count from shifting that: with -1, index 0
  // would ask the override for index 1.
  int32_t m = readers_.main().CountModes();
  if (m < 0) m = 0;
  if (index < m) return MapPlaxError(readers_.main().GetModeId(index, id));
  return MapPlaxError(readers_.override_reader().GetModeId(index - m, id));
}

uint32_t CPrintModeResource::EnumPrintModeIds(int32_t* buffer, int32_t capacity, int32_t* count) {
  if (count == nullptr) return VORN_ERR_PARAM_NOT_SUPPORT;
  if (capacity < 0) return VORN_ERR_PARAM_OUTRANGE;
  return Guarded([&]() -> uint32_t {
    const int32_t n = CountPrintModes();
    *count = n;
    // Having no modes at all is an error here, although *count has been set to 0.
    if (n < 1) return VORN_ERR_INTERNAL;
    // *count already holds the number needed, so the caller can size a buffer and call again. A
    // buffer that is too small is not partly filled.
    if (buffer == nullptr || capacity < n) return MapPlaxError(PLAX_ERR_INSUFFICENT_BUFFER);
    for (int32_t i = 0; i < n; ++i) {
      if (const uint32_t r = GetPrintModeIdAt(i, &buffer[i]); r != VORN_OK) return r;
    }
    return VORN_OK;
  });
}

namespace {

// Shared by both id lists; info_ids picks which. *count is written on success and on "insufficient
// buffer" but left alone on other failures, which is why callers that size a vector from it start
// it at 0.
uint32_t ReadIdList(CPmiCachedReader& reader, bool info_ids, uint32_t* buffer, int32_t capacity, int32_t* count) {
  if (count == nullptr) return VORN_ERR_PARAM_NOT_SUPPORT;
  if (capacity < 0) return VORN_ERR_PARAM_OUTRANGE;
  uint32_t n = 0;
  const uint32_t cap = static_cast<uint32_t>(capacity);
  const uint32_t r = info_ids ? reader.GetPmInfoIds(buffer, cap, &n) : reader.GetPmValueIds(buffer, cap, &n);
  if (r == 0 || r == PLAX_ERR_INSUFFICENT_BUFFER) {
    if (n > static_cast<uint32_t>(INT32_MAX)) return VORN_ERR_INTERNAL;
    *count = static_cast<int32_t>(n);
  }
  return MapPlaxError(r);
}

}  // namespace

uint32_t CPrintModeResource::GetPmInfoIds(uint32_t* buffer, int32_t capacity, int32_t* count) {
  return Guarded([&] { return ReadIdList(readers_.main(), true, buffer, capacity, count); });
}

uint32_t CPrintModeResource::GetPmValueIds(uint32_t* buffer, int32_t capacity, int32_t* count) {
  return Guarded([&] { return ReadIdList(readers_.main(), false, buffer, capacity, count); });
}

// Defaults to the main reader and the mode itself, then looks further only for override modes. For
// an override mode whose base link is 12, an item it holds is answered by the override reader
// under its own id, any other by the main reader under 12. The link is followed once and not
// resolved again.
uint32_t CPrintModeResource::ResolveMode(int32_t mode, uint32_t item, CPmiCachedReader** reader,
                                         int32_t* answering_mode) {
  *reader = &readers_.main();
  *answering_mode = mode;
  if (!IsOverrideMode(mode)) return 0;
  CPmiCachedReader& over = readers_.override_reader();
  uint32_t type = 0, n = 0;
  // Sizing query only: nothing is copied, and "insufficient buffer" counts as held.
  if (HoldsItem(over.GetModeValue(mode, item, &type, &n, nullptr, 0))) {
    *reader = &over;
    return 0;
  }
  uint32_t base = 0;
  // An override mode whose link cannot be read fails with the reader's code; callers must not use
  // *reader then.
  if (const uint32_t r = over.GetModeItem(pmi::kBaseModeLink, mode, &base); r != 0) return r;
  // The base is a mode of the main resource; a link into the override
  // range is answered by the main reader too, which does not know it.
  *answering_mode = static_cast<int32_t>(base);
  return 0;
}

uint32_t CPrintModeResource::GetPrintModeValue(int32_t mode, uint32_t item, void* buffer, int32_t capacity,
                                               int32_t* count) {
  if (count == nullptr) return VORN_ERR_PARAM_NOT_SUPPORT;
  if (capacity < 0) return VORN_ERR_PARAM_OUTRANGE;
  return Guarded([&]() -> uint32_t {
    CPmiCachedReader* reader = nullptr;
    int32_t at = mode;
    if (const uint32_t r = ResolveMode(mode, item, &reader, &at); r != 0) return MapPlaxError(r);
    uint32_t type = 0, n = 0;
    // First pass, for type and element count. The caller's buffer is not handed to the reader
    // until both have been accepted.
    const uint32_t query = reader->GetModeValue(at, item, &type, &n, nullptr, 0);
    // Tested before the query's own code. type starts at 0, which is none of the three, so a query
    // that fails without setting it answers PLAX_ERR_NOTSUPPORT rather than its own error.
    if (type != resfile::kPlaxType32 && type != resfile::kPlaxType32Alt && type != resfile::kPlaxTypeText) {
      return MapPlaxError(PLAX_ERR_NOTSUPPORT);
    }
    if (n > static_cast<uint32_t>(INT32_MAX)) return VORN_ERR_INTERNAL;
    // Success with a null buffer and no capacity means there is nothing to copy, so the count
    // alone is the answer. Other failures leave *count as it was.
    if (query != PLAX_ERR_INSUFFICENT_BUFFER) {
      if (query == 0) *count = static_cast<int32_t>(n);
      return MapPlaxError(query);
    }
    *count = static_cast<int32_t>(n);
    if (buffer == nullptr || static_cast<uint32_t>(capacity) < n) return MapPlaxError(PLAX_ERR_INSUFFICENT_BUFFER);
    const uint32_t r = reader->GetModeValue(at, item, &type, &n, buffer, static_cast<uint32_t>(capacity));
    if (r == 0) *count = static_cast<int32_t>(n);
    return MapPlaxError(r);
  });
}

// Like GetPrintModeValue, but only for ids in the main document's info list. That list decides for
// override modes too; the value itself may still come from the override.
uint32_t CPrintModeResource::GetPmInfoValue(int32_t mode, uint32_t param, void* buffer, int32_t capacity,
                                            int32_t* count) {
  if (count == nullptr) return VORN_ERR_PARAM_NOT_SUPPORT;
  if (capacity < 0) return VORN_ERR_PARAM_OUTRANGE;
  return Guarded([&]() -> uint32_t {
    int32_t n = 0;
    // A list that cannot be read answers with the reader's code; an empty
    // one names no parameter.
    const uint32_t r = GetPmInfoIds(nullptr, 0, &n);
    // "Buffer too small" is the normal answer to this sizing call, so only other kinds end the
    // query.
    if (r != VORN_OK && (r & kKindOnly) != VORN_ERR_BUFFER_SMALL) return r;
    if (n <= 0) return MapPlaxError(PLAX_ERR_NOTSUPPORT);
    std::vector<uint32_t> ids(static_cast<size_t>(n));
    int32_t got = 0;
    if (const uint32_t e = GetPmInfoIds(ids.data(), n, &got); e != VORN_OK) return e;
    bool listed = false;
    // Bounded by both numbers: got says how many ids were delivered, n how many the vector holds.
    for (int32_t i = 0; i < got && i < n; ++i) listed = listed || ids[static_cast<size_t>(i)] == param;
    if (!listed) return MapPlaxError(PLAX_ERR_NOTSUPPORT);
    return GetPrintModeValue(mode, param, buffer, capacity, count);
  });
}

// Builds the whole table in memory first, then lays it into the buffer as n PmInfoValue records
// followed by all values. The ids come from GetPmValueIds, not from the info list that
// GetPmInfoValue tests against.
uint32_t CPrintModeResource::EnumPmInfoValue(int32_t mode, void* buffer, int32_t* count, int32_t* size) {
  return Guarded([&]() -> uint32_t {
    int32_t n = 0;
    const uint32_t query = GetPmValueIds(nullptr, 0, &n);
    // An empty list returns the query's own code at once, with *count and *size untouched. The
    // null test on both pointers comes later, so a failure of the list is answered before a
    // missing pointer.
    if (n == 0 || (query != VORN_OK && (query & kKindOnly) != VORN_ERR_BUFFER_SMALL)) return query;
    std::vector<uint32_t> ids(static_cast<size_t>(n));
    int32_t got = 0;
    if (const uint32_t r = GetPmValueIds(ids.data(), n, &got); r != VORN_OK) return r;
    if (got != n) return VORN_ERR_INTERNAL;
    if (count == nullptr || size == nullptr) return VORN_ERR_PARAM;
    *count = n;

    struct Entry {
      uint32_t id;
      std::vector<int32_t> slots;  // 4 bytes per value, whatever its type
    };
    std::vector<Entry> entries(static_cast<size_t>(n));
    uint64_t total = 0;
    // The first failure is kept rather than returned at once, because *size is still written below
    // before the walk's code is answered.
    uint32_t walk = VORN_OK;
    for (size_t i = 0; i < entries.size(); ++i) {
      entries[i].id = ids[i];
      int32_t c = 0;
      const uint32_t r = GetPrintModeValue(mode, ids[i], nullptr, 0, &c);
      if (r != VORN_OK && (r & kKindOnly) != VORN_ERR_BUFFER_SMALL) {
        walk = r;
        break;
      }
      // A parameter without values keeps empty slots and ends up as a record with count 0 and a
      // null values pointer.
      if (c > 0) {
        entries[i].slots.assign(static_cast<size_t>(c), 0);
        int32_t read = 0;
        if (const uint32_t e = GetPrintModeValue(mode, ids[i], entries[i].slots.data(), c, &read); e != VORN_OK) {
          walk = e;
          break;
        }
        total += static_cast<uint64_t>(c);
      }
    }
    // Three parameters with 2, 0 and 5 values need three records plus 7 * 4 = 28 bytes. After a
    // broken walk the sum covers only the values read so far.
    const uint64_t needed = uint64_t{entries.size()} * sizeof(PmInfoValue) + total * 4;
    // Checked before the narrowing to int32 below; an error from the walk takes precedence over
    // the size.
    if (needed > static_cast<uint64_t>(INT32_MAX)) return walk != VORN_OK ? walk : VORN_ERR_MEMORY;
    // *size is both input and output, so the caller's capacity has to be saved before the need
    // overwrites it.
    const int32_t capacity = *size;
    *size = static_cast<int32_t>(needed);
    if (walk != VORN_OK) return walk;
    // The sign is tested first because a negative capacity cast to uint64_t would look huge and
    // pass.
    if (buffer == nullptr || capacity < 0 || static_cast<uint64_t>(capacity) < needed) {
      return MapPlaxError(PLAX_ERR_INSUFFICENT_BUFFER);
    }
    auto* bytes = static_cast<uint8_t*>(buffer);
    // Values start right behind the last record, and each record points into this same buffer. The
    // pointers hold only while the buffer stays where it is; a copy of the table would still point
    // into the old one.
    uint8_t* values = bytes + entries.size() * sizeof(PmInfoValue);
    for (size_t i = 0; i < entries.size(); ++i) {
      PmInfoValue v{};
      v.id = entries[i].id;
      v.count = static_cast<uint32_t>(entries[i].slots.size());
      if (v.count > 0) {
        v.values = reinterpret_cast<int32_t*>(values);
        std::memcpy(values, entries[i].slots.data(), entries[i].slots.size() * 4);
        // Moves on by what was just copied: with 2, 0 and 5 values the first record points to
        // offset 0 of the area, the second to nothing, the third to offset 8.
        values += entries[i].slots.size() * 4;
      }
      // A byte copy makes no demand on the alignment of the caller's buffer.
      std::memcpy(bytes + i * sizeof(PmInfoValue), &v, sizeof v);
    }
    return VORN_OK;
  });
}

uint32_t CPrintModeResource::GetColorReproductions(int32_t mode, int32_t* buffer, int32_t capacity,
                                                   int32_t* count) {
  if (count == nullptr) return VORN_ERR_PARAM_NOT_SUPPORT;
  if (capacity < 0) return VORN_ERR_PARAM_OUTRANGE;
  return Guarded([&]() -> uint32_t {
    CPmiCachedReader* reader = nullptr;
    int32_t at = mode;
    if (const uint32_t r = ResolveMode(mode, pmi::kColorReproductions, &reader, &at); r != 0) {
      return MapPlaxError(r);
    }
    uint32_t n = 0;
    // One call both sizes and reads, since the reader gets the caller's buffer directly. *count is
    // set on "insufficient buffer" too, so the caller can retry with enough room.
    const uint32_t r = reader->GetColorReproductions(at, buffer, static_cast<uint32_t>(capacity), &n);
    if (r == 0 || r == PLAX_ERR_INSUFFICENT_BUFFER) {
      if (n > static_cast<uint32_t>(INT32_MAX)) return VORN_ERR_INTERNAL;
      *count = static_cast<int32_t>(n);
    }
    return MapPlaxError(r);
  });
}

uint32_t CPrintModeResource::EnumParamIDInfo(void* buffer, int32_t* count, int32_t* size) {
  return Guarded([&] { return MapPlaxError(readers_.main().EnumParamIDInfo(buffer, count, size)); });
}

uint32_t CPrintModeResource::EnumModeParamIDInfo(int32_t mode, void* buffer, int32_t* count, int32_t* size) {
  return Guarded([&]() -> uint32_t {
    if (!IsOverrideMode(mode)) return MapPlaxError(readers_.main().EnumModeParamIDInfo(mode, buffer, count, size));
    CPmiCachedReader& over = readers_.override_reader();
    const uint32_t r = over.EnumModeParamIDInfo(mode, buffer, count, size);
    // Only "not supported" leads on to the base mode. Any other answer is final, including
    // "insufficient buffer", where the caller is expected to come back with a larger one. The
    // fallback covers the whole table: records of the override and its base are not merged.
    if (r != PLAX_ERR_NOTSUPPORT) return MapPlaxError(r);
    uint32_t base = 0;
    if (const uint32_t e = over.GetModeItem(pmi::kBaseModeLink, mode, &base); e != 0) return MapPlaxError(e);
    return MapPlaxError(readers_.main().EnumModeParamIDInfo(static_cast<int32_t>(base), buffer, count, size));
  });
}

uint32_t CPrintModeResource::GetRuleGroups(ParamRuleGroups* groups) {
  return Guarded([&] { return MapPlaxError(readers_.main().GetRuleGroups(groups)); });
}

}  // namespace vorn::core
