/*
 * Keeps a byte buffer and its table of field descriptors in step. Building goes in order: size the
 * table, set the descriptors, lay them out. Reading then walks the fields in table order: a count
 * rule looks at bytes already in the buffer, its count is checked against the limit, and a new
 * layout shifts the later fields and resizes the buffer before the next field is handled. Both
 * arrays belong to the chunk, come from the C allocator and are released with free.
 */
#include "halftone/colour/chunk.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

#include "common/codec/byte_cursor.h"

namespace vorn::colour {

namespace {

using codec::ByteCursor;
using codec::ByteOrder;
using codec::CheckedAdd;
using codec::CheckedMul;

// Offsets and sizes are stored in 32 bits, so a larger end could not be represented.
constexpr uint64_t kMaxChunkBytes = std::numeric_limits<uint32_t>::max();

bool FieldBytes(const FieldDescriptor& f, uint64_t* bytes) {
  return CheckedMul<uint64_t>(f.width, f.count, bytes);
}

}  // namespace

CChunk::~CChunk() { Clear(); }

CChunk& CChunk::operator=(const CChunk& other) {
  if (this != &other) {
    Clear();
    CopyFrom(other);
  }
  return *this;
}

void CChunk::Clear() {
  std::free(data_);
  std::free(fields_);
  data_ = nullptr;
  fields_ = nullptr;
  capacity_ = size_ = descriptorCapacity_ = fieldCount_ = 0;
}

// Both new arrays are allocated before the old ones are released, but a failed allocation clears
// the target as well. The whole capacity is copied, so bytes kept beyond the size survive.
bool CChunk::CopyFrom(const CChunk& other) {
  if (this == &other) return true;
  uint8_t* data = nullptr;
  FieldDescriptor* fields = nullptr;
  if (other.capacity_ > 0) {
    data = static_cast<uint8_t*>(std::malloc(other.capacity_));
    if (data == nullptr) {
      Clear();
      return false;
    }
    std::memcpy(data, other.data_, other.capacity_);
  }
  if (other.fieldCount_ > 0) {
    fields = static_cast<FieldDescriptor*>(std::malloc(sizeof(FieldDescriptor) * other.fieldCount_));
    if (fields == nullptr) {
      std::free(data);
      Clear();
      return false;
    }
    std::memcpy(fields, other.fields_, sizeof(FieldDescriptor) * other.fieldCount_);
  }
  Clear();
  data_ = data;
  fields_ = fields;
  capacity_ = other.capacity_;
  size_ = other.size_;
  // The new table has room for just the copied fields, so the other chunk's larger descriptor
  // capacity must not be taken over.
  descriptorCapacity_ = fieldCount_ = other.fieldCount_;
  return true;
}

int CChunk::Compare(const CChunk& other) const {
  if (size_ != other.size_) return size_ < other.size_ ? -1 : 1;
  if (size_ == 0) return 0;
  const int c = std::memcmp(data_, other.data_, size_);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Growing within the capacity brings back whatever bytes were there, not zeros. Past the capacity
// only the first size_ bytes are carried over. On failure the chunk is unchanged.
bool CChunk::SetSize(uint32_t n) {
  if (n > capacity_) {
    auto* grown = static_cast<uint8_t*>(std::calloc(n, 1));
    if (grown == nullptr) return false;
    if (size_ > 0) std::memcpy(grown, data_, size_);
    std::free(data_);
    data_ = grown;
    capacity_ = n;
  }
  size_ = n;
  return true;
}

bool CChunk::Compact() {
  if (size_ >= capacity_) return true;
  // An empty chunk is freed here because realloc with size 0 has no portable result.
  if (size_ == 0) {
    std::free(data_);
    data_ = nullptr;
    capacity_ = 0;
    return true;
  }
  auto* shrunk = static_cast<uint8_t*>(std::realloc(data_, size_));
  // A failed realloc leaves the old block valid, so the chunk stays usable at its old capacity.
  if (shrunk == nullptr) return false;
  data_ = shrunk;
  capacity_ = size_;
  return true;
}

void CChunk::ZeroFill() {
  if (capacity_ > 0) std::memset(data_, 0, capacity_);
}

const uint8_t* CChunk::GetElementPointer(uint32_t stride, uint32_t index, uint32_t base) const {
  if (data_ == nullptr) return nullptr;
  // The largest 32-bit stride, index and base still fit in 64 bits, so this sum cannot wrap.
  const uint64_t offset = uint64_t{stride} * index + base;
  if (offset > capacity_) return nullptr;
  return data_ + offset;
}

uint8_t* CChunk::GetElementPointer(uint32_t stride, uint32_t index, uint32_t base) {
  return const_cast<uint8_t*>(std::as_const(*this).GetElementPointer(stride, index, base));
}

bool CChunk::Read(const void* source, uint32_t size, size_t available) {
  if (source == nullptr) return false;
  const auto* src = static_cast<const uint8_t*>(source);
  if (size == 0) return ReadSelfSizing(src, available);
  if (size > available || !SetSize(size)) return false;
  std::memcpy(data_, src, size);
  if (!ParseBounded(0, available)) return false;
  // Parsing sets the size to the end of the fields. If one layout ends at 60 of 100 given bytes,
  // this restores 100, with the last 40 bytes still in the buffer.
  return SetSize(size);
}

bool CChunk::ReadSelfSizing(const uint8_t* source, size_t available) {
  // Counts left by an earlier read are dropped first, so the chunk starts from its fixed fields
  // and grows as the rules run.
  if (!ResetCounts(0)) return false;
  for (uint32_t i = 0; i < fieldCount_; ++i) {
    FieldDescriptor& f = fields_[i];
    if (f.rule != nullptr) {
      uint64_t count = 0;
      uint64_t end = 0;
      // The end is tested before the layout, so a huge count is refused without allocating for it.
      // Take a 4-byte count holding 3, followed by 2-byte elements: the second field ends at 4 + 3
      // x 2 = 10, and fewer than 10 available bytes fail the read.
      if (!f.rule(*this, &count) || !EndWithCount(i, count, &end) || end > available) return false;
      f.count = static_cast<uint32_t>(count);
      if (!LayoutFields(i)) return false;
    }
    uint64_t bytes = 0;
    // Testing the offset first keeps the subtraction from wrapping.
    if (!FieldBytes(f, &bytes) || f.offset > available || bytes > available - f.offset) return false;
    // The layout may have moved the buffer, so the address is formed from data_ anew for each
    // field.
    if (bytes > 0) std::memcpy(data_ + f.offset, source + f.offset, bytes);
  }
  return true;
}

bool CChunk::Write(void* destination, size_t room) const {
  if (destination == nullptr || size_ > room) return false;
  if (size_ > 0) std::memcpy(destination, data_, size_);
  return FixByteOrder(destination, 0);
}

uint32_t CChunk::GetFieldElementSize(int32_t field) const {
  return field >= 0 && static_cast<uint32_t>(field) < fieldCount_ ? fields_[field].width : 0;
}

uint32_t CChunk::GetFieldCount(int32_t field) const {
  return field >= 0 && static_cast<uint32_t>(field) < fieldCount_ ? fields_[field].count : 0;
}

uint32_t CChunk::GetFieldOffset(int32_t field) const {
  return field >= 0 && static_cast<uint32_t>(field) < fieldCount_ ? fields_[field].offset : 0;
}

// In a table of 3 fields, -1 becomes 2 and -4 yields 0. Descriptors set but not yet laid out can
// end past 32 bits; such an end is clamped instead of wrapping.
uint32_t CChunk::GetFieldEnd(int32_t field) const {
  int64_t i = field;
  if (i < 0) i += fieldCount_;
  if (i < 0 || i >= fieldCount_) return 0;
  const FieldDescriptor& f = fields_[i];
  const uint64_t end = f.offset + uint64_t{f.width} * f.count;
  return static_cast<uint32_t>(std::min(end, kMaxChunkBytes));
}

bool CChunk::EndWithCount(uint32_t field, uint64_t count, uint64_t* end) const {
  const FieldDescriptor& f = fields_[field];
  uint64_t bytes = 0;
  // The count needs its own limit: with width 0 the product is 0 for any count, yet the count must
  // still fit the 32-bit descriptor.
  if (count > std::numeric_limits<uint32_t>::max() || !CheckedMul<uint64_t>(f.width, count, &bytes) ||
      !CheckedAdd<uint64_t>(f.offset, bytes, end)) {
    return false;
  }
  return *end <= kMaxChunkBytes;
}

bool CChunk::ParseFields(uint32_t first) { return ParseBounded(first, kMaxChunkBytes); }

// Expects the bytes to be in the buffer already. Each layout moves the later offsets before the
// next rule reads through them. A failure part way keeps the counts settled so far.
bool CChunk::ParseBounded(uint32_t first, uint64_t limit) {
  for (uint32_t i = first; i < fieldCount_; ++i) {
    FieldDescriptor& f = fields_[i];
    if (f.rule == nullptr) continue;
    uint64_t count = 0;
    uint64_t end = 0;
    if (!f.rule(*this, &count) || !EndWithCount(i, count, &end) || end > limit) return false;
    f.count = static_cast<uint32_t>(count);
    if (!LayoutFields(i)) return false;
  }
  return true;
}

// Only stores the description; offsets and buffer size stay as they were until LayoutFields runs.
bool CChunk::SetFieldDescriptor(int32_t field, uint32_t width, uint32_t count, FieldCountRule rule) {
  if (field < 0 || static_cast<uint32_t>(field) >= fieldCount_) return false;
  FieldDescriptor& f = fields_[field];
  f.width = width;
  f.count = count;
  f.rule = rule;
  return true;
}

bool CChunk::UpdateFieldCount(int32_t field) {
  if (field < 0 || static_cast<uint32_t>(field) >= fieldCount_) return false;
  FieldDescriptor& f = fields_[field];
  if (f.rule == nullptr) return true;
  // The old end has to be taken before the count changes, since it marks where the later fields'
  // bytes still lie.
  const uint64_t oldEnd = f.offset + uint64_t{f.width} * f.count;
  uint64_t count = 0;
  uint64_t newEnd = 0;
  if (!f.rule(*this, &count) || !EndWithCount(static_cast<uint32_t>(field), count, &newEnd)) return false;
  const uint32_t oldCount = f.count;
  f.count = static_cast<uint32_t>(count);
  if (newEnd == oldEnd) return true;
  if (!LayoutFields(static_cast<uint32_t>(field))) {
    // The failed layout left offsets and size alone, so restoring the count undoes the whole
    // update.
    f.count = oldCount;
    return false;
  }
  // The bytes after the field's old end follow its new end.
  const uint64_t moved = capacity_ - std::max(oldEnd, newEnd);
  // Growing from end 8 to 12 in a 20-byte chunk makes it 24 bytes, and 12 bytes move from 8 to 12.
  // When shrinking, the source reaches past the new size, which is why the length is counted from
  // the capacity.
  if (moved > 0) std::memmove(data_ + newEnd, data_ + oldEnd, moved);
  return true;
}

bool CChunk::SetFieldTableSize(uint32_t n) {
  if (n > descriptorCapacity_) {
    auto* table = static_cast<FieldDescriptor*>(std::calloc(n, sizeof(FieldDescriptor)));
    if (table == nullptr) {
      // Failure drops the old table too, leaving a chunk with no fields but with its data buffer.
      std::free(fields_);
      fields_ = nullptr;
      fieldCount_ = descriptorCapacity_ = 0;
      return false;
    }
    if (fieldCount_ > 0) std::memcpy(table, fields_, sizeof(FieldDescriptor) * fieldCount_);
    std::free(fields_);
    fields_ = table;
    descriptorCapacity_ = n;
  } else if (n > fieldCount_) {
    // Entries left from a larger table would otherwise reappear with their old rules and counts.
    std::memset(fields_ + fieldCount_, 0, sizeof(FieldDescriptor) * (n - fieldCount_));
  }
  fieldCount_ = n;
  return true;
}

// Fields of 4 x 1, 2 x 3 and 1 x 5 bytes get offsets 0, 4 and 10 and size 15. With a later start,
// the field before it must already have a correct offset.
bool CChunk::LayoutFields(uint32_t first) {
  if (fieldCount_ == 0) return true;
  // Offsets are worked out first, so a layout that fails changes nothing.
  const uint32_t from = std::min(first, fieldCount_);
  uint64_t start = 0;
  if (from > 0) {
    const FieldDescriptor& prev = fields_[from - 1];
    start = prev.offset + uint64_t{prev.width} * prev.count;
  }
  uint64_t end = start;
  for (uint32_t i = from; i < fieldCount_; ++i) {
    uint64_t bytes = 0;
    if (!FieldBytes(fields_[i], &bytes) || !CheckedAdd(end, bytes, &end) || end > kMaxChunkBytes) return false;
  }
  // Resizing is the last step that can fail, so it comes before any offset is written.
  if (!SetSize(static_cast<uint32_t>(end))) return false;
  for (uint32_t i = from; i < fieldCount_; ++i) {
    fields_[i].offset = static_cast<uint32_t>(start);
    start += uint64_t{fields_[i].width} * fields_[i].count;
  }
  return true;
}

bool CChunk::ResetCounts(uint32_t first) {
  for (uint32_t i = first; i < fieldCount_; ++i) {
    if (fields_[i].rule != nullptr) fields_[i].count = 0;
  }
  // The layout starts at field 0 whatever the first reset field was, so it does not depend on
  // earlier offsets.
  return LayoutFields(0);
}

bool CChunk::FixByteOrder(void* destination, uint32_t /*first*/) const { return destination != nullptr; }

const uint8_t* CChunk::GetFieldPointer(int32_t field, uint32_t k) const {
  if (field < 0 || static_cast<uint32_t>(field) >= fieldCount_) return nullptr;
  return GetElementPointer(fields_[field].width, k, fields_[field].offset);
}

uint8_t* CChunk::GetFieldPointer(int32_t field, uint32_t k) {
  return const_cast<uint8_t*>(std::as_const(*this).GetFieldPointer(field, k));
}

uint32_t CChunk::GetElement(int32_t field, uint32_t k) const {
  if (field < 0 || static_cast<uint32_t>(field) >= fieldCount_ || k >= fields_[field].count) return 0;
  const FieldDescriptor& f = fields_[field];
  const uint64_t end = f.offset + uint64_t{f.width} * (uint64_t{k} + 1);
  // The bound is the size, not the capacity as in GetFieldPointer, so leftover bytes past the size
  // are not read as elements.
  if (end > size_) return 0;
  const uint8_t* p = data_ + f.offset + uint64_t{f.width} * k;
  switch (f.width) {
    case 1: return *p;
    case 2: return ByteCursor::Decode<uint16_t>(p, ByteOrder::kLittle);
    case 4: return ByteCursor::Decode<uint32_t>(p, ByteOrder::kLittle);
    default: return 0;
  }
}

// Storing 0x1234 in a 1-byte field writes 0x34. No count rule runs here: after changing an element
// that a rule reads, UpdateFieldCount must be called for the field that depends on it.
bool CChunk::SetElement(int32_t field, uint32_t k, uint32_t value) {
  if (field < 0 || static_cast<uint32_t>(field) >= fieldCount_ || k >= fields_[field].count) return false;
  const FieldDescriptor& f = fields_[field];
  const uint64_t end = f.offset + uint64_t{f.width} * (uint64_t{k} + 1);
  if (end > size_) return false;
  uint8_t* p = data_ + f.offset + uint64_t{f.width} * k;
  switch (f.width) {
    case 1: *p = static_cast<uint8_t>(value); return true;
    case 2: ByteCursor::Encode(static_cast<uint16_t>(value), p, ByteOrder::kLittle); return true;
    case 4: ByteCursor::Encode(value, p, ByteOrder::kLittle); return true;
    default: return false;
  }
}

// A constructor cannot return a result, so failure is kept in a flag that later successful steps
// do not reset.
void CChunk::BuildTable(uint32_t fields) {
  if (!SetFieldTableSize(fields)) MarkBroken();
}

void CChunk::BuildField(int32_t field, uint32_t width, uint32_t count, FieldCountRule rule) {
  if (!SetFieldDescriptor(field, width, count, rule)) MarkBroken();
}

void CChunk::BuildLayout(uint32_t first) {
  if (!LayoutFields(first)) MarkBroken();
}

// Lays out a single 4-byte field at offset 0. The new buffer is zeroed, so the tag reads 0 until
// it is set or read.
CTaggedChunk::CTaggedChunk() {
  BuildTable(1);
  BuildField(0, 4, 1);
  BuildLayout(0);
}

}  // namespace vorn::colour
