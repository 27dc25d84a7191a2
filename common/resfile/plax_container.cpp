/*
 * Keeps a tree of typed values, keyed by 32-bit ids, in two forms: CPlaxDirectory holds it as
 * objects that can be edited, parsed and written, while CPlaxFileIndex answers queries from stored
 * bytes without building objects. Both share one block layout: a four-byte entry count, a table of
 * 16-byte entries, then a data area, with offsets counted from the block's own start. The tree
 * code throws PlaxException inside and turns it into a return code at its public methods through
 * PlaxGuard; the stored-document helpers mostly pass codes back directly. Every offset and count
 * read from a document is checked against its enclosing block before it is followed.
 */
#include "common/resfile/plax_container.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "common/resfile/plax_internal.h"

namespace vorn::resfile {

using plax_detail::Check;
using plax_detail::CheckPlacement;
using plax_detail::DecodeInline;
using plax_detail::RawEntry;
using plax_detail::ReadRawEntry;
using plax_detail::SameValueClass;

namespace {

// An entry is its id, type and count, then a four-byte value field. The field holds the elements
// themselves when they fit, otherwise their offset from the start of the block.
constexpr uint64_t kEntrySize = 16;

// Computed in 64 bits so that a large count cannot wrap. Three entries at position 100 end at 100
// + 4 + 48 = 152; with p = 0 the result is the table's size.
uint64_t TableEnd(uint64_t p, uint64_t n) { return p + 4 + kEntrySize * n; }

// A count of elements (or entries) whose bytes fit the 32-bit sizes of the format.
bool CountFits(uint32_t count, uint64_t element_size) { return count * element_size <= UINT32_MAX - 4; }

// A position the stream can be put at; beyond the document limit it is refused.
uint32_t ToPosition(uint64_t pos) {
  // The limit is tested on the 64-bit sum, before the cast, so a sum past 32 bits cannot turn into
  // a small position that looks valid.
  if (pos > kPlaxMaxDocumentSize) throw PlaxException(PLAX_ERR_PARAM);
  return static_cast<uint32_t>(pos);
}

// Tell reports failure as a negative number. The result is widened so that callers can add offsets
// to it in 64 bits.
uint64_t TellOrThrow(CPlaxStream* s) {
  const int32_t p = s->Tell();
  if (p < 0) throw PlaxException(PLAX_ERR_UNKNOWN);
  return static_cast<uint64_t>(p);
}

}  // namespace

// ---- CPlaxDirectory ----------------------------------------------------------------------

CPlaxDirectory::~CPlaxDirectory() = default;

// Destroys the children and everything below them, so item pointers and handles given out earlier
// no longer name anything.
void CPlaxDirectory::Clear() { children_.clear(); }

// Linear search in list order. *index is written only on a hit, and the returned pointer stays
// owned by this directory.
CPlaxValue* CPlaxDirectory::FindChild(uint32_t id, size_t* index) const {
  for (size_t i = 0; i < children_.size(); ++i) {
    if (children_[i]->GetItemId() == id) {
      if (index != nullptr) *index = i;
      return children_[i].get();
    }
  }
  return nullptr;
}

// Depth-first search by address. dir is only compared, never read through, which lets ResolveStart
// test a handle before it is known to name a live directory.
bool CPlaxDirectory::Contains(const CPlaxDirectory* dir) const {
  for (const auto& c : children_) {
    if (!c->IsSubDirectory()) continue;
    const CPlaxDirectory* sub = static_cast<const CPlaxDirectoryValue*>(c.get())->directory();
    if (sub == dir || sub->Contains(dir)) return true;
  }
  return false;
}

// A handle must name this directory or one below it; anything else is
// refused rather than followed.
CPlaxDirectory* CPlaxDirectory::ResolveStart(const PlaxDirHandle* start) {
  if (start == nullptr) return this;
  // In the tree a handle is the address of a directory object. It must not be used through this
  // pointer until the test below has found it in the tree.
  auto* dir = reinterpret_cast<CPlaxDirectory*>(*start);
  if (dir == this || (dir != nullptr && Contains(dir))) return dir;
  throw PlaxException(PLAX_ERR_PARAM);
}

// Follows a list of ids ended by kPlaxPathEnd. An empty path yields the starting directory itself.
// A missing id and an id that names a plain value are told apart: PLAX_ERR_NOTSUPPORT for the
// first, PLAX_ERR_PARAM for the second.
CPlaxDirectory* CPlaxDirectory::WalkDirectory(const uint32_t* path, const PlaxDirHandle* start) {
  if (path == nullptr) throw PlaxException(PLAX_ERR_PARAM);
  CPlaxDirectory* dir = ResolveStart(start);
  for (; *path != kPlaxPathEnd; ++path) {
    CPlaxValue* child = dir->FindChild(*path, nullptr);
    if (child == nullptr) throw PlaxException(PLAX_ERR_NOTSUPPORT);
    if (!child->IsSubDirectory()) throw PlaxException(PLAX_ERR_PARAM);
    dir = static_cast<CPlaxDirectoryValue*>(child)->directory();
  }
  return dir;
}

// Returns the directory that holds the item and sets *index to its place there, because DeleteItem
// needs the list as well as the item. An empty path is refused, since the starting directory has
// no place in a list.
CPlaxDirectory* CPlaxDirectory::LocateItem(const uint32_t* path, const PlaxDirHandle* start, size_t* index) {
  if (path == nullptr || path[0] == kPlaxPathEnd) throw PlaxException(PLAX_ERR_PARAM);
  CPlaxDirectory* dir = ResolveStart(start);
  for (;; ++path) {
    CPlaxValue* child = dir->FindChild(*path, index);
    if (child == nullptr) throw PlaxException(PLAX_ERR_NOTSUPPORT);
    // Looking one id ahead stops the walk at the parent. For {5, 9, end}, 5 is found and 9
    // follows, so the walk descends; then 9 is found and the end follows, so directory 5 is
    // returned with the index of 9.
    if (path[1] == kPlaxPathEnd) return dir;
    if (!child->IsSubDirectory()) throw PlaxException(PLAX_ERR_PARAM);
    dir = static_cast<CPlaxDirectoryValue*>(child)->directory();
  }
}

// The pointer is borrowed from the tree and holds until the item is deleted or its directory
// cleared. *item is left as it was on failure.
uint32_t CPlaxDirectory::FindItem(const uint32_t* path, CPlaxValue** item, const PlaxDirHandle* start) {
  return PlaxGuard([&]() -> uint32_t {
    if (item == nullptr) return PLAX_ERR_PARAM;
    size_t index = 0;
    CPlaxDirectory* dir = LocateItem(path, start, &index);
    *item = dir->children_[index].get();
    return 0;
  });
}

// Can be called twice: first without a buffer to learn type and count, which are filled in even
// when PLAX_ERR_INSUFFICENT_BUFFER is returned, then with room for the data. A failed lookup
// leaves both at 0.
uint32_t CPlaxDirectory::GetValue(const uint32_t* path, uint32_t* type, uint32_t* count, void* buffer,
                                  uint32_t capacity, const PlaxDirHandle* start) {
  return PlaxGuard([&]() -> uint32_t {
    if (path == nullptr || type == nullptr || count == nullptr) return PLAX_ERR_PARAM;
    *type = 0;
    *count = 0;
    size_t index = 0;
    CPlaxValue* item = LocateItem(path, start, &index)->children_[index].get();
    *type = item->GetItemType();
    *count = item->GetCount();
    // An empty item succeeds without a buffer, so this test has to come before the buffer test.
    if (*count == 0) return 0;
    if (buffer == nullptr || capacity == 0) return PLAX_ERR_INSUFFICENT_BUFFER;
    // capacity is a number of elements, not bytes, just as AddItem passes a count to GetData.
    return item->GetData(buffer, capacity);
  });
}

// Walks the path from this directory, creating what is missing. Items made
// here join their directory only once everything below them succeeded.
void CPlaxDirectory::SetValueAt(const uint32_t* path, uint32_t type, const void* data, uint32_t count) {
  // Reading path[1] requires that path[0] is not the end mark. SetValue checks this for the first
  // call, and the recursion only goes on when path[1] is a real id.
  const bool last = path[1] == kPlaxPathEnd;
  CPlaxValue* existing = FindChild(path[0], nullptr);
  if (existing != nullptr) {
    if (last) {
      // An existing item never changes type here; to store another type under the same id, the
      // item has to be deleted first.
      if (existing->GetItemType() != type) throw PlaxException(PLAX_ERR_PARAM);
      Check(existing->SetData(data, count));
      return;
    }
    if (!existing->IsSubDirectory()) throw PlaxException(PLAX_ERR_PARAM);
    static_cast<CPlaxDirectoryValue*>(existing)->directory()->SetValueAt(path + 1, type, data, count);
    return;
  }
  // Ids before the last one become directories; the caller's type applies to the last id alone.
  std::unique_ptr<CPlaxValue> fresh = CreatePlaxValue(path[0], last ? type : kPlaxTypeDirectory);
  if (!fresh) throw PlaxException(PLAX_ERR_UNKNOWN);
  if (last) {
    Check(fresh->SetData(data, count));
  } else {
    // For {5, 9, end} in an empty directory, 5 is made, then 9 is made, filled and appended to 5,
    // and only then does 5 join this directory. If filling 9 throws, the unwinding destroys 5 and
    // this directory is unchanged.
    static_cast<CPlaxDirectoryValue*>(fresh.get())->directory()->SetValueAt(path + 1, type, data, count);
  }
  children_.push_back(std::move(fresh));
}

uint32_t CPlaxDirectory::SetValue(const uint32_t* path, uint32_t type, const void* data, uint32_t count) {
  return PlaxGuard([&]() -> uint32_t {
    // Data without a count is refused. Null data is passed on to the item's SetData whatever the
    // count.
    if (path == nullptr || (data != nullptr && count == 0) || path[0] == kPlaxPathEnd) return PLAX_ERR_PARAM;
    SetValueAt(path, type, data, count);
    return 0;
  });
}

// Copies source into the directory that path names, under the source's own id, so unlike SetValue
// the path does not include the item. An empty path means this directory, and source stays the
// caller's.
uint32_t CPlaxDirectory::AddItem(const uint32_t* path, CPlaxValue* source) {
  return PlaxGuard([&]() -> uint32_t {
    if (path == nullptr || source == nullptr) return PLAX_ERR_PARAM;
    CPlaxDirectory* dir = this;
    for (; *path != kPlaxPathEnd; ++path) {
      CPlaxValue* child = dir->FindChild(*path, nullptr);
      if (child == nullptr) {  // a sub-directory made on the way stays
        std::unique_ptr<CPlaxValue> sub = CreatePlaxValue(*path, kPlaxTypeDirectory);
        if (!sub) return PLAX_ERR_ALLOC_MEM;
        child = sub.get();
        dir->children_.push_back(std::move(sub));
      } else if (!child->IsSubDirectory()) {
        return PLAX_ERR_PARAM;
      }
      dir = static_cast<CPlaxDirectoryValue*>(child)->directory();
    }
    const uint32_t count = source->GetCount();
    const uint64_t bytes = uint64_t{count} * PlaxTypeSize(source->GetItemType());
    // Bounds the 64-bit product before the buffer is allocated.
    if (bytes > UINT32_MAX) return PLAX_ERR_ALLOC_MEM;
    std::vector<uint8_t> buffer(static_cast<size_t>(bytes));
    // An empty source is handed on as null data, because data() of an empty vector need not be
    // null.
    void* data = bytes != 0 ? buffer.data() : nullptr;
    // The elements are taken out before the target is touched, so source may itself be an item of
    // this tree.
    Check(source->GetData(data, count));
    CPlaxValue* existing = dir->FindChild(source->GetItemId(), nullptr);
    if (existing != nullptr) {
      // The existing item keeps its type; bytes of another width do not fit it.
      if (!SameValueClass(existing->GetItemType(), source->GetItemType())) return PLAX_ERR_PARAM;
      return existing->SetData(data, count);
    }
    std::unique_ptr<CPlaxValue> fresh = CreatePlaxValue(source->GetItemId(), source->GetItemType());
    if (!fresh) return PLAX_ERR_ALLOC_MEM;
    Check(fresh->SetData(data, count));
    dir->children_.push_back(std::move(fresh));
    return 0;
  });
}

// Erasing the entry destroys the item and, for a sub-directory, everything under it; pointers and
// handles to any of these end with it.
uint32_t CPlaxDirectory::DeleteItem(const uint32_t* path) {
  return PlaxGuard([&]() -> uint32_t {
    size_t index = 0;
    CPlaxDirectory* dir = LocateItem(path, nullptr, &index);
    dir->children_.erase(dir->children_.begin() + static_cast<std::ptrdiff_t>(index));
    return 0;
  });
}

// The path names the directory whose children are reordered; from and to are places in its list.
uint32_t CPlaxDirectory::MoveChild(const uint32_t* path, int32_t from, int32_t to) {
  return PlaxGuard([&]() -> uint32_t {
    CPlaxDirectory* dir = WalkDirectory(path, nullptr);
    auto& list = dir->children_;
    const auto n = static_cast<int64_t>(list.size());
    // to is tested first, so when both places are out of range the answer is PLAX_ERR_PARAM.
    if (to < 0 || to >= n) return PLAX_ERR_PARAM;
    if (from < 0 || from >= n) return PLAX_ERR_UNKNOWN;
    std::unique_ptr<CPlaxValue> moved = std::move(list[static_cast<size_t>(from)]);
    list.erase(list.begin() + from);
    // to counts places after the removal, so the child ends up exactly there: moving 0 to 2 in A B
    // C D leaves B C D, then gives B C A D. The erase just freed a slot, so the insert needs no
    // new memory.
    list.insert(list.begin() + to, std::move(moved));
    return 0;
  });
}

uint32_t CPlaxDirectory::SortChildren(const uint32_t* path, int descending) {
  return PlaxGuard([&]() -> uint32_t {
    CPlaxDirectory* dir = WalkDirectory(path, nullptr);
    // Ids are ordered as signed numbers, so 0xFFFFFFF0 counts as -16 and comes before 1 in
    // ascending order.
    auto key = [](const std::unique_ptr<CPlaxValue>& v) { return static_cast<int32_t>(v->GetItemId()); };
    std::stable_sort(dir->children_.begin(), dir->children_.end(), [&](const auto& a, const auto& b) {
      // Descending uses > rather than the negation of <, because the sort requires that equal keys
      // compare false in both directions.
      return descending != 0 ? key(a) > key(b) : key(a) < key(b);
    });
    return 0;
  });
}

// A negative index and one past the end give different codes, so a loop counting up from 0 can
// take PLAX_ERR_NOTSUPPORT as the end of the list. The item stays owned by the directory.
uint32_t CPlaxDirectory::GetChildAt(int32_t index, CPlaxValue** item) {
  if (item == nullptr) return PLAX_ERR_PARAM;
  if (index < 0) return PLAX_ERR_UNKNOWN;
  if (static_cast<size_t>(index) >= children_.size()) return PLAX_ERR_NOTSUPPORT;
  *item = children_[static_cast<size_t>(index)].get();
  return 0;
}

uint32_t CPlaxDirectory::GetChildInfo(const uint32_t* path, int32_t index, uint32_t* id, uint32_t* type,
                                      uint32_t* count, const PlaxDirHandle* start) {
  return PlaxGuard([&]() -> uint32_t {
    if (path == nullptr || id == nullptr) return PLAX_ERR_PARAM;
    CPlaxValue* child = nullptr;
    // Codes from GetChildAt are raised through Check and so come back to the caller unchanged. id
    // is required; type and count may be null.
    Check(WalkDirectory(path, start)->GetChildAt(index, &child));
    *id = child->GetItemId();
    if (type != nullptr) *type = child->GetItemType();
    if (count != nullptr) *count = child->GetCount();
    return 0;
  });
}

// Counts direct children only, not those of sub-directories.
uint32_t CPlaxDirectory::GetChildCount(const uint32_t* path, uint32_t* count, const PlaxDirHandle* start) {
  return PlaxGuard([&]() -> uint32_t {
    if (path == nullptr || count == nullptr) return PLAX_ERR_PARAM;
    *count = static_cast<uint32_t>(WalkDirectory(path, start)->children_.size());
    return 0;
  });
}

// The handle is the address of the directory object and holds while that object stays in the tree.
// CPlaxFileIndex hands out byte positions under the same type, so a handle from one class means
// nothing to the other.
uint32_t CPlaxDirectory::GetSubDirectory(const uint32_t* path, PlaxDirHandle* handle) {
  return PlaxGuard([&]() -> uint32_t {
    if (handle == nullptr) return PLAX_ERR_PARAM;
    size_t index = 0;
    CPlaxValue* item = LocateItem(path, nullptr, &index)->children_[index].get();
    if (!item->IsSubDirectory()) return PLAX_ERR_PARAM;
    *handle = reinterpret_cast<PlaxDirHandle>(static_cast<CPlaxDirectoryValue*>(item)->directory());
    return 0;
  });
}

// Adds up the count field and table, all sub-blocks and all out-of-line data; inline values are
// already paid for by their entry. One inline value and one of 10 bytes give 4 + 32 + 10 = 46.
// WriteBlock places data by this sum, so the two must change together.
uint64_t CPlaxDirectory::WriteSize() const {
  uint64_t size = TableEnd(0, children_.size());
  for (const auto& c : children_) {
    if (c->IsSubDirectory()) {
      size += static_cast<const CPlaxDirectoryValue*>(c.get())->directory()->WriteSize();
    } else if (c->HasOutOfLineData()) {
      size += c->GetValueByteSize();
    }
  }
  return size;
}

uint32_t CPlaxDirectory::GetWriteSize(uint32_t* size) {
  return PlaxGuard([&]() -> uint32_t {
    if (size == nullptr) return PLAX_ERR_PARAM;
    const uint64_t s = WriteSize();
    // The reported size excludes the document header, so the header's room is taken off the limit.
    if (s > kPlaxMaxDocumentSize - kPlaxHeaderSize) return PLAX_ERR_PARAM;
    *size = static_cast<uint32_t>(s);
    return 0;
  });
}

// ---- Reading a block ---------------------------------------------------------------------

// The block's table and every value and sub-block it names must lie within
// [p, end); values and sub-blocks within its data area behind the table.
// Nesting deeper than kPlaxMaxDepth is refused.
void CPlaxDirectory::ParseBlock(CPlaxStream* s, uint64_t p, uint64_t end, int depth) {
  // The root is at depth 0. Without this limit, the document would decide how deep the recursion
  // goes.
  if (depth > kPlaxMaxDepth) throw PlaxException(PLAX_ERR_PARAM);
  // The count field itself must lie in the block before it can be read.
  Check(CheckPlacement(*s, p, 4, p, end));
  Check(s->Seek(ToPosition(p)));
  uint32_t n = 0;
  Check(ReadU32Array(s, &n, 1));
  // Keeps the table's size within 32 bits: at most 268435455 entries pass, since 16 times that is
  // 4294967280.
  if (!CountFits(n, kEntrySize)) throw PlaxException(PLAX_ERR_PARAM);
  const uint64_t table_end = TableEnd(p, n);
  Check(CheckPlacement(*s, p, table_end - p, p, end));

  for (uint32_t i = 0; i < n; ++i) {
    // Each entry is sought afresh because reading the previous entry's data or sub-block moved the
    // stream.
    Check(s->Seek(ToPosition(p + 4 + kEntrySize * i)));
    RawEntry e;
    Check(ReadRawEntry(s, &e));
    if (e.id == kPlaxPathEnd) throw PlaxException(PLAX_ERR_PARAM);  // no path can name it

    // Ids stay unique within a directory. A repeated directory entry is parsed into the one
    // already there, which merges the children of both blocks.
    CPlaxValue* item = FindChild(e.id, nullptr);
    std::unique_ptr<CPlaxValue> fresh;
    if (item != nullptr) {
      // A repeated id: the item keeps its type, so the entry must be of its kind.
      if (!SameValueClass(item->GetItemType(), e.type)) throw PlaxException(PLAX_ERR_PARAM);
    } else {
      fresh = CreatePlaxValue(e.id, e.type);
      if (!fresh) throw PlaxException(PLAX_ERR_ALLOC_MEM);
      item = fresh.get();
    }

    if (item->IsSubDirectory()) {
      const uint64_t at = p + e.value;
      // Offsets count from this block's start and must land behind its table. The entry's count is
      // the sub-block's length in bytes and becomes its end, so a nested block cannot reach past
      // what its parent granted it.
      Check(CheckPlacement(*s, at, e.count, table_end, end));
      static_cast<CPlaxDirectoryValue*>(item)->directory()->ParseBlock(s, at, at + e.count, depth + 1);
    } else if (e.type == kPlaxTypeRecord12 && e.count > 1) {
      throw PlaxException(PLAX_ERR_PARAM);
    } else if (item->IsOutOfLine(e.count)) {
      // Checked before the multiplication is used as a size, then the placement check ties that
      // size to bytes the block really has.
      if (!CountFits(e.count, item->element_size())) throw PlaxException(PLAX_ERR_PARAM);
      const uint64_t size = uint64_t{item->element_size()} * e.count;
      const uint64_t at = p + e.value;
      Check(CheckPlacement(*s, at, size, table_end, end));  // bounds the buffer below
      std::vector<uint8_t> buffer(static_cast<size_t>(size));
      Check(s->Seek(ToPosition(at)));
      Check(ReadTypedArray(s, buffer.data(), e.type, e.count));
      Check(item->SetData(buffer.data(), e.count));
    } else if (e.count != 0) {
      uint8_t area[4] = {0, 0, 0, 0};
      // The stream's mark selects the byte order in which the four-byte field is decoded.
      Check(DecodeInline(e, s->mark(), area));
      Check(item->SetData(area, e.count));
    }
    // The item joins the list once its data is in. If a later entry fails, this one is dropped or
    // kept by that point alone: items finished earlier stay in the directory.
    if (fresh) children_.push_back(std::move(fresh));
  }
}

uint32_t CPlaxDirectory::Parse(CPlaxStream* stream) {
  return PlaxGuard([&]() -> uint32_t {
    if (stream == nullptr) return PLAX_ERR_PARAM;
    // Reading starts where the stream stands, and the root block may use everything up to the
    // stream's end. The directory is not cleared first, so entries merge by id with children
    // already present.
    ParseBlock(stream, TellOrThrow(stream), stream->Size(), 0);
    return 0;
  });
}

// ---- Writing a block ---------------------------------------------------------------------

void CPlaxDirectory::WriteBlock(CPlaxStream* s) {
  const uint64_t p = TellOrThrow(s);
  const uint64_t n = children_.size();
  // Also covers the cast below, since a count too large for 32 bits would put the table's end far
  // past the limit.
  if (TableEnd(p, n) > kPlaxMaxDocumentSize) throw PlaxException(PLAX_ERR_PARAM);
  const uint32_t n32 = static_cast<uint32_t>(n);
  Check(WriteU32Array(s, &n32, 1));
  // An empty directory is its count field alone, which agrees with the 4 bytes WriteSize gives for
  // it.
  if (n == 0) return;
  // Offsets are relative to the block, so the data area starts at the table's size. With two
  // children that is 36: a first value of 10 bytes gets offset 36, and the second gets 46.
  const uint64_t table = TableEnd(0, n);
  uint64_t next = 0;  // data bytes placed so far
  for (const auto& child : children_) {
    const uint32_t count = child->GetCount();
    // Leaves the stream at the entry's value field. Each branch below must end with exactly four
    // bytes written there, or the next header would land in the wrong place.
    Check(WriteEntryHeader(s, child->GetItemId(), child->GetItemType(), count, nullptr));
    if (child->IsSubDirectory()) {
      const uint64_t here = TellOrThrow(s);
      CPlaxDirectory* sub = static_cast<CPlaxDirectoryValue*>(child.get())->directory();
      // Measured before writing, because next has to advance by the length of the whole sub-block,
      // nested blocks included.
      const uint64_t size = sub->WriteSize();
      if (size == 0) throw PlaxException(PLAX_ERR_UNKNOWN);
      // Data goes down while the table is still incomplete, so this seek may pass over bytes not
      // written yet.
      Check(s->Seek(ToPosition(p + table + next)));
      sub->WriteBlock(s);
      // Back to the value field, so that writing the offset leaves the stream at the next entry.
      Check(s->Seek(ToPosition(here)));
      const uint32_t offset = ToPosition(table + next);
      Check(WriteU32Array(s, &offset, 1));
      next += size;
    } else if (child->HasOutOfLineData()) {
      const uint64_t here = TellOrThrow(s);
      void* data = nullptr;
      // The pointer is borrowed from the item, so the elements are written without a copy.
      Check(child->GetDataPointer(&data));
      Check(s->Seek(ToPosition(p + table + next)));
      Check(WriteTypedArray(s, data, child->GetItemType(), count));
      Check(s->Seek(ToPosition(here)));
      const uint32_t offset = ToPosition(table + next);
      Check(WriteU32Array(s, &offset, 1));
      next += child->GetValueByteSize();
    } else if (count == 0) {
      const uint32_t zero = 0;
      Check(WriteU32Array(s, &zero, 1));
    } else {
      // The elements take the first bytes of the field. The rest is written as
      // zeros, so that a file ending in such a field has its full length and a
      // memory image carries nothing of what its buffer held.
      uint8_t area[4] = {0, 0, 0, 0};
      uint8_t field[4] = {0, 0, 0, 0};
      Check(child->GetData(area, count));
      CPlaxMemoryStream encoder(7);
      Check(encoder.Open(static_cast<void*>(field), 4));
      // The small stream takes over the target's byte order, so the field is encoded just as
      // DecodeInline will read it.
      encoder.set_mark(s->mark());
      Check(WriteTypedArray(&encoder, area, child->GetItemType(), count));
      Check(s->Write(field, 4));
    }
  }
  // The last write was in the table, so the stream is moved behind the block's data, where a
  // caller can continue.
  Check(s->Seek(ToPosition(p + table + next)));
}

// The block starts at the stream's current position; the document header is not written here.
// After a failure, bytes already written stay in the stream.
uint32_t CPlaxDirectory::Write(CPlaxStream* stream) {
  return PlaxGuard([&]() -> uint32_t {
    if (stream == nullptr) return PLAX_ERR_PARAM;
    WriteBlock(stream);
    return 0;
  });
}

// ---- CPlaxFileIndex ---------------------------------------------------------------------

namespace {

// A directory block of the stored document: its position, the end of the
// bytes it may use, and its entry count.
struct StoredBlock {
  // Absolute position in the stream, the base for the offsets in this block's entries.
  uint64_t p = 0;
  // Exclusive: the first position that no longer belongs to the block.
  uint64_t end = 0;
  uint32_t n = 0;
  // The lowest position where this block's data may lie; an offset below it would point into the
  // table.
  uint64_t table_end() const { return TableEnd(p, n); }
};

// Makes the same checks as the start of ParseBlock, but returns codes. *b is written only once the
// count and the whole table are known to fit, so a filled StoredBlock can be indexed up to n.
uint32_t OpenBlock(CPlaxStream* s, uint64_t p, uint64_t end, StoredBlock* b) {
  if (uint32_t r = CheckPlacement(*s, p, 4, p, end); r != 0) return r;
  if (uint32_t r = s->Seek(static_cast<uint32_t>(p)); r != 0) return r;
  uint32_t n = 0;
  if (uint32_t r = ReadU32Array(s, &n, 1); r != 0) return r;
  if (!CountFits(n, kEntrySize)) return PLAX_ERR_PARAM;
  if (uint32_t r = CheckPlacement(*s, p, TableEnd(p, n) - p, p, end); r != 0) return r;
  *b = StoredBlock{p, end, n};
  return 0;
}

// i must be below b.n. The seek is absolute, so entries can be read in any order and between other
// reads.
uint32_t ReadEntryAt(CPlaxStream* s, const StoredBlock& b, uint32_t i, RawEntry* e) {
  if (uint32_t r = s->Seek(static_cast<uint32_t>(b.p + 4 + kEntrySize * i)); r != 0) return r;
  return ReadRawEntry(s, e);
}

// The first entry with the id; later entries with the same id are never seen.
uint32_t FindEntry(CPlaxStream* s, const StoredBlock& b, uint32_t id, RawEntry* e, bool keep_read_error) {
  for (uint32_t i = 0; i < b.n; ++i) {
    // GetChildInfo keeps the stream's own code; the other callers see a failed read as an id that
    // was not found.
    if (uint32_t r = ReadEntryAt(s, b, i, e); r != 0) return keep_read_error ? r : PLAX_ERR_NOTSUPPORT;
    if (e->id == id) return 0;
  }
  // After a miss, *e holds the last entry read, not a match, and must not be used.
  return PLAX_ERR_NOTSUPPORT;
}

// The walkers pass the same block as parent and child. That works because all of parent is read
// before OpenBlock writes *child, an order to keep.
uint32_t EnterSubBlock(CPlaxStream* s, const StoredBlock& parent, const RawEntry& e, StoredBlock* child) {
  if (e.type != kPlaxTypeDirectory) return PLAX_ERR_PARAM;
  const uint64_t at = parent.p + e.value;
  if (uint32_t r = CheckPlacement(*s, at, e.count, parent.table_end(), parent.end); r != 0) return r;
  return OpenBlock(s, at, at + e.count, child);
}

// b is a private copy that moves down one level per id; an empty path returns the starting block.
// *out is written only when the whole path was found.
uint32_t WalkToDirectory(CPlaxStream* s, StoredBlock b, const uint32_t* path, StoredBlock* out,
                         bool keep_read_error) {
  for (; *path != kPlaxPathEnd; ++path) {
    RawEntry e;
    if (uint32_t r = FindEntry(s, b, *path, &e, keep_read_error); r != 0) return r;
    if (uint32_t r = EnterSubBlock(s, b, e, &b); r != 0) return r;
  }
  *out = b;
  return 0;
}

// Returns the entry together with its parent block, because the entry's offset can only be
// resolved against that block's start and limits.
uint32_t WalkToItem(CPlaxStream* s, StoredBlock b, const uint32_t* path, StoredBlock* parent, RawEntry* e) {
  if (path[0] == kPlaxPathEnd) return PLAX_ERR_PARAM;
  for (;; ++path) {
    if (uint32_t r = FindEntry(s, b, *path, e, false); r != 0) return r;
    if (path[1] == kPlaxPathEnd) {
      *parent = b;
      return 0;
    }
    if (uint32_t r = EnterSubBlock(s, b, *e, &b); r != 0) return r;
  }
}

// Whether the entry's elements can be read: a known type, a count whose
// bytes fit, and out-of-line bytes inside the block's data area. Checked
// before anything is allocated for them.
uint32_t CheckEntryData(const CPlaxStream& s, const StoredBlock& b, const RawEntry& e) {
  const uint32_t width = PlaxTypeSize(e.type);
  if (width == 0) return PLAX_ERR_PARAM;
  if (!CountFits(e.count, width)) return PLAX_ERR_PARAM;
  if (e.type == kPlaxTypeRecord12 && e.count > 1) return PLAX_ERR_PARAM;
  const uint64_t size = uint64_t{width} * e.count;
  // Up to four bytes sit in the entry itself and need no placement check. With elements two bytes
  // wide, two are inline, while three take 6 bytes and lie in the data area.
  if (size <= 4) return 0;
  return CheckPlacement(s, b.p + e.value, size, b.table_end(), b.end);
}

// The entry's elements in host order: inline from the value field, or from
// the data area of its block.
uint32_t ReadEntryData(CPlaxStream* s, const StoredBlock& b, const RawEntry& e, void* dst) {
  // dst must have room for the type's width times e.count bytes; nothing here can check that.
  if (uint32_t r = CheckEntryData(*s, b, e); r != 0) return r;
  const uint64_t size = uint64_t{PlaxTypeSize(e.type)} * e.count;
  if (size == 0) return 0;
  if (size <= 4) return DecodeInline(e, s->mark(), dst);
  if (uint32_t r = s->Seek(static_cast<uint32_t>(b.p + e.value)); r != 0) return r;
  return ReadTypedArray(s, dst, e.type, e.count);
}

// The list has one buffer per table entry, in stored order. A failing entry ends the run and
// leaves the list resized but only partly filled.
uint32_t FillValues(CPlaxStream* s, const StoredBlock& b, PlaxValueList* values) {
  values->resize(b.n);
  for (uint32_t i = 0; i < b.n; ++i) {
    RawEntry e;
    if (uint32_t r = ReadEntryAt(s, b, i, &e); r != 0) return r;
    // Comes before the allocation, so that a count the block cannot hold does not decide how much
    // memory is requested.
    if (uint32_t r = CheckEntryData(*s, b, e); r != 0) return r;
    CPlaxValueBuffer& v = (*values)[i];
    if (uint32_t r = v.AllocateValueBuffer(e.id, e.type, e.count); r != 0) return r;
    if (e.count == 0) continue;
    if (uint32_t r = ReadEntryData(s, b, e, v.data()); r != 0) return r;
  }
  return 0;
}

// Opens the stored document and finds the starting block (the root, or the
// block at *start). Failures while finding it are PLAX_ERR_UNKNOWN.
struct StoredDocument {
  std::unique_ptr<CPlaxStream> stream;
  StoredBlock top;  // the root, or the block a start handle names
};

// Opens the stream of the stored document and finds where its starting
// block lies (the root, or *start).
uint32_t OpenStoredStream(bool from_memory, const std::vector<uint8_t>& copy, const std::string& path,
                          const PlaxDirHandle* start, StoredDocument* doc, uint64_t* pos) {
  std::unique_ptr<CPlaxStream>* stream = &doc->stream;
  if (from_memory && !copy.empty()) {
    *stream = CreateMemoryStream(copy.data(), static_cast<uint32_t>(copy.size()), 0);
  } else if (!path.empty()) {
    *stream = CreateFileStream(path.c_str(), 6, 0);
  } else {
    return PLAX_ERR_PARAM;
  }
  if (!*stream) return PLAX_ERR_ALLOC_MEM;
  CPlaxStream* s = stream->get();
  // The mark is read as two raw bytes, because the byte order is not known until it has been read.
  // Low byte first, 0x34 0x12 gives 0x1234.
  uint8_t mark[2];
  if (s->Seek(4) != 0 || ReadBytes(s, mark, 2) != 0) return PLAX_ERR_UNKNOWN;
  const auto stored_mark = static_cast<uint16_t>(mark[0] | (mark[1] << 8));
  // The open checked the header; a file changed since then is not read in a
  // byte order it may not have.
  if (!IsKnownPlaxMark(stored_mark)) return PLAX_ERR_FILE_READ;
  // Must precede the first multi-byte read; the root offset below already depends on it.
  s->set_mark(stored_mark);
  // For a stored document, a handle is the position of a directory block. Without one, the
  // position comes from the root offset in the header.
  if (start != nullptr) {
    *pos = *start;
  } else {
    uint32_t root_offset = 0;
    if (s->Seek(8) != 0 || ReadU32Array(s, &root_offset, 1) != 0) return PLAX_ERR_UNKNOWN;
    *pos = root_offset;
  }
  // The limit is tested before the handle or offset is narrowed to 32 bits.
  if (*pos > kPlaxMaxDocumentSize || s->Seek(static_cast<uint32_t>(*pos)) != 0) return PLAX_ERR_UNKNOWN;
  return 0;
}

uint32_t OpenStoredDocument(bool from_memory, const std::vector<uint8_t>& copy, const std::string& path,
                            const PlaxDirHandle* start, StoredDocument* doc) {
  uint64_t pos = 0;
  if (uint32_t r = OpenStoredStream(from_memory, copy, path, start, doc, &pos); r != 0) return r;
  // A handle carries no length, so the starting block is bounded by the end of the stream.
  return OpenBlock(doc->stream.get(), pos, doc->stream->Size(), &doc->top);
}

// Where a count does not fit: its item path and what is wrong there.
std::string CountFault(const std::vector<uint32_t>& path, const std::string& what) {
  const std::string where = path.empty() ? std::string("root directory")
                                         : "item " + PlaxPathText(path.data(), path.size());
  return where + ": " + what;
}

// With "count" and 12 this gives "count 12 does not fit its block"; CountFault puts the place in
// front.
std::string DoesNotFit(const char* what, uint32_t count) {
  return std::string(what) + " " + std::to_string(count) + " does not fit its block";
}

// Checks the entries of block b (the item at *path) and everything below
// them, depth levels below the root.
uint32_t CheckBlockCounts(CPlaxStream* s, const StoredBlock& b, std::vector<uint32_t>* path, int depth,
                          std::string* fault) {
  for (uint32_t i = 0; i < b.n; ++i) {
    RawEntry e;
    if (uint32_t r = ReadEntryAt(s, b, i, &e); r != 0) return r;
    // Pushed before the checks so that a fault names this entry. It is popped only when the entry
    // passes, so on failure the path still leads to the fault.
    path->push_back(e.id);
    if (e.type == kPlaxTypeDirectory) {
      const uint64_t at = b.p + e.value;
      StoredBlock sub;
      if (CheckPlacement(*s, at, e.count, b.table_end(), b.end) != 0) {
        *fault = CountFault(*path, DoesNotFit("count", e.count));
        return PLAX_ERR_FILE_READ;
      }
      if (OpenBlock(s, at, at + e.count, &sub) != 0) {
        // A block too short for its entry count, or an entry count its
        // block cannot hold.
        uint32_t count = 0;
        // Decides which number to blame. Under 4 bytes there is no room for a count field, so the
        // entry's count is named. A 20-byte block claiming 2 entries needs 36, so its entry count
        // is named instead.
        if (e.count < 4 || s->Seek(static_cast<uint32_t>(at)) != 0 || ReadU32Array(s, &count, 1) != 0) {
          *fault = CountFault(*path, DoesNotFit("count", e.count));
        } else {
          *fault = CountFault(*path, DoesNotFit("entry count", count));
        }
        return PLAX_ERR_FILE_READ;
      }
      // The same limit as in ParseBlock: a sub-block at depth + 1 is refused here exactly when
      // Parse would refuse it for depth.
      if (depth + 1 > kPlaxMaxDepth) {
        *fault = CountFault(*path, "nested deeper than " + std::to_string(kPlaxMaxDepth) + " directories");
        return PLAX_ERR_FILE_READ;
      }
      if (uint32_t r = CheckBlockCounts(s, sub, path, depth + 1, fault); r != 0) return r;
    } else if (PlaxTypeSize(e.type) != 0 && CheckEntryData(*s, b, e) != 0) {
      // A type without elements claims no bytes; only counts are checked.
      *fault = CountFault(*path, DoesNotFit("count", e.count));
      return PLAX_ERR_FILE_READ;
    }
    path->pop_back();
  }
  return 0;
}

}  // namespace

// Walks the whole stored document and describes the first count that does not fit. fault may be
// null; the text then goes into a local string, so the helpers need no null test.
uint32_t CPlaxFileIndex::CheckCounts(std::string* fault) {
  std::string local;
  std::string* out = fault != nullptr ? fault : &local;
  return PlaxGuard([&]() -> uint32_t {
    StoredDocument doc;
    uint64_t pos = 0;
    if (const uint32_t r = OpenStoredStream(from_memory_, copy_, path_, nullptr, &doc, &pos); r != 0) {
      // PLAX_ERR_UNKNOWN with an open stream means that the header fields or the root position
      // could not be reached, so it is reported as a fault of the document. Other codes are
      // returned without any text.
      if (r == PLAX_ERR_UNKNOWN && doc.stream && doc.stream->IsOpen()) {
        *out = "root directory lies outside the document";
        return PLAX_ERR_FILE_READ;
      }
      return r;
    }
    CPlaxStream* s = doc.stream.get();
    if (OpenBlock(s, pos, s->Size(), &doc.top) != 0) {
      uint32_t count = 0;
      // Tells a root whose count field cannot be read from one whose count is readable but too
      // large for the document.
      if (s->Seek(static_cast<uint32_t>(pos)) != 0 || ReadU32Array(s, &count, 1) != 0) {
        *out = "root directory lies outside the document";
      } else {
        *out = "root directory: " + DoesNotFit("entry count", count);
      }
      return PLAX_ERR_FILE_READ;
    }
    std::vector<uint32_t> path;
    return CheckBlockCounts(s, doc.top, &path, 0, out);
  });
}

// Only notes the path. The file is opened by each query, so a missing file shows up there and not
// here.
uint32_t CPlaxFileIndex::OpenFile(const char* path) {
  return PlaxGuard([&]() -> uint32_t {
    from_memory_ = false;
    if (path == nullptr) return PLAX_ERR_PARAM;
    path_ = path;
    return 0;
  });
}

// Copies the bytes, so the caller's buffer may be released afterwards. The switch to memory comes
// before the checks and stays in force even when the arguments are refused.
uint32_t CPlaxFileIndex::OpenMemory(const void* data, size_t size) {
  return PlaxGuard([&]() -> uint32_t {
    from_memory_ = true;
    if (data == nullptr || size == 0 || size > kPlaxMaxDocumentSize) return PLAX_ERR_PARAM;
    copy_.clear();
    const auto* bytes = static_cast<const uint8_t*>(data);
    copy_.assign(bytes, bytes + size);
    return 0;
  });
}

void CPlaxFileIndex::Clear() {
  copy_.clear();
  // clear() alone keeps the capacity; this asks for the memory to be given back. The path and the
  // chosen source are left as they are.
  copy_.shrink_to_fit();
}

// Opens the stored document at its starting block (the root, or the block
// *start names) and runs query(stream, block) on it; anything thrown on the
// way becomes a code.
template <class Query>
uint32_t CPlaxFileIndex::QueryStored(const PlaxDirHandle* start, Query&& query) {
  return PlaxGuard([&]() -> uint32_t {
    StoredDocument doc;
    // The document is opened anew for each query and closed when doc goes out of scope, so no file
    // stays open between calls and a query sees the file as it is then.
    if (uint32_t r = OpenStoredDocument(from_memory_, copy_, path_, start, &doc); r != 0) return r;
    return query(doc.stream.get(), doc.top);
  });
}

// Like the tree's GetValue, it can be called without a buffer to learn type and count. Here,
// however, a failed lookup leaves both untouched instead of setting them to 0.
uint32_t CPlaxFileIndex::GetValue(const uint32_t* path, uint32_t* type, uint32_t* count, void* buffer,
                                  uint32_t capacity, const PlaxDirHandle* start) {
  if (path == nullptr || type == nullptr || count == nullptr) return PLAX_ERR_PARAM;
  return QueryStored(start, [&](CPlaxStream* s, const StoredBlock& top) -> uint32_t {
    StoredBlock parent;
    RawEntry e;
    if (uint32_t r = WalkToItem(s, top, path, &parent, &e); r != 0) return r;
    // A count is only answered when the block holds its elements, so that
    // nobody sizes a buffer by a count the document cannot fill.
    if (uint32_t r = CheckEntryData(*s, parent, e); r != 0) return r;
    *type = e.type;
    *count = e.count;
    if (e.count == 0) return 0;
    // capacity is compared with the count, so it is in elements; the caller works out the bytes
    // from the type.
    if (buffer == nullptr || capacity < e.count) return PLAX_ERR_INSUFFICENT_BUFFER;
    return ReadEntryData(s, parent, e, buffer);
  });
}

uint32_t CPlaxFileIndex::GetChildInfo(const uint32_t* path, int32_t index, uint32_t* id, uint32_t* type,
                                      uint32_t* count, const PlaxDirHandle* start) {
  if (path == nullptr || id == nullptr) return PLAX_ERR_PARAM;
  return QueryStored(start, [&](CPlaxStream* s, const StoredBlock& top) -> uint32_t {
    StoredBlock dir;
    if (uint32_t r = WalkToDirectory(s, top, path, &dir, true); r != 0) return r;
    // A negative index gets the same code as one past the end, whereas the tree answers
    // PLAX_ERR_UNKNOWN for it. The count given below is the stored number, not checked against the
    // block.
    if (index < 0 || static_cast<uint32_t>(index) >= dir.n) return PLAX_ERR_NOTSUPPORT;
    RawEntry e;
    if (uint32_t r = ReadEntryAt(s, dir, static_cast<uint32_t>(index), &e); r != 0) return r;
    *id = e.id;
    if (type != nullptr) *type = e.type;
    if (count != nullptr) *count = e.count;
    return 0;
  });
}

// Gives the table's entry count, so repeated ids are counted separately, while a parsed tree
// merges them into one child.
uint32_t CPlaxFileIndex::GetChildCount(const uint32_t* path, uint32_t* count, const PlaxDirHandle* start) {
  if (path == nullptr || count == nullptr) return PLAX_ERR_PARAM;
  return QueryStored(start, [&](CPlaxStream* s, const StoredBlock& top) -> uint32_t {
    StoredBlock dir;
    if (uint32_t r = WalkToDirectory(s, top, path, &dir, false); r != 0) return r;
    *count = dir.n;
    return 0;
  });
}

uint32_t CPlaxFileIndex::GetSubDirectory(const uint32_t* path, PlaxDirHandle* handle) {
  if (path == nullptr || handle == nullptr) return PLAX_ERR_PARAM;
  return QueryStored(nullptr, [&](CPlaxStream* s, const StoredBlock& top) -> uint32_t {
    StoredBlock parent, sub;
    RawEntry e;
    if (uint32_t r = WalkToItem(s, top, path, &parent, &e); r != 0) return r;
    // Opening the sub-block checks its count and table, so a handle is given out only for a block
    // that could be read.
    if (uint32_t r = EnterSubBlock(s, parent, e, &sub); r != 0) return r;
    *handle = static_cast<PlaxDirHandle>(sub.p);
    return 0;
  });
}

// Reads the elements of every entry in the named directory in one pass, using one opened stream
// instead of one per value.
uint32_t CPlaxFileIndex::GetAllValues(const uint32_t* path, PlaxValueList* values, const PlaxDirHandle* start) {
  if (path == nullptr || values == nullptr) return PLAX_ERR_PARAM;
  return QueryStored(start, [&](CPlaxStream* s, const StoredBlock& top) -> uint32_t {
    StoredBlock dir;
    if (uint32_t r = WalkToDirectory(s, top, path, &dir, false); r != 0) return r;
    return FillValues(s, dir, values);
  });
}

// Picks the directory by its place in the starting block rather than by id, which also reaches
// entries with a repeated id that a path lookup would pass over.
uint32_t CPlaxFileIndex::GetAllValuesAt(int32_t index, PlaxValueList* values, const PlaxDirHandle* start) {
  if (values == nullptr) return PLAX_ERR_PARAM;
  return QueryStored(start, [&](CPlaxStream* s, const StoredBlock& top) -> uint32_t {
    if (index < 0 || static_cast<uint32_t>(index) >= top.n) return PLAX_ERR_PARAM;
    RawEntry e;
    if (uint32_t r = ReadEntryAt(s, top, static_cast<uint32_t>(index), &e); r != 0) return r;
    StoredBlock sub;
    // Refuses an entry that is not a directory with PLAX_ERR_PARAM, the same code as an index out
    // of range.
    if (uint32_t r = EnterSubBlock(s, top, e, &sub); r != 0) return r;
    return FillValues(s, sub, values);
  });
}

}  // namespace vorn::resfile
