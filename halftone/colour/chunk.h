// Field-described chunks: one contiguous byte buffer holding exactly the
// bytes a piece of a colour-table document occupies, plus a table of field
// descriptors (offset, element width, element count, optional count rule).
//
// A chunk sizes itself while it reads: a count rule computes a field's
// element count from fields before it, so a chunk read from the middle of a
// document needs no length. Every read is told how many source bytes it may
// use and fails when a field would pass them. Counts are evaluated in 64 bits;
// a chunk whose laid-out size does not fit 32 bits is refused.
//
// Nothing here throws: every operation reports failure by its result (false
// or NULL), memory exhaustion included. Multi-byte elements stay little-endian
// in the buffer, exactly as in the document.
#ifndef VORN_HALFTONE_COLOUR_CHUNK_H
#define VORN_HALFTONE_COLOUR_CHUNK_H

#include <cstddef>
#include <cstdint>

namespace vorn::colour {

class CChunk;

// Computes the element count of one field from the fields before it; false
// when the count cannot be formed (an overflowing product).
using FieldCountRule = bool (*)(const CChunk& chunk, uint64_t* count);

// The u32 of a four-character code: its characters in reading order, the
// first one in the lowest byte.
constexpr uint32_t ChunkTag(const char* s) {
  return static_cast<uint32_t>(static_cast<uint8_t>(s[0])) |
         static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(s[3])) << 24;
}

struct FieldDescriptor {
  uint32_t offset;
  uint32_t width;  // bytes per element; 0 marks an empty field
  uint32_t count;
  FieldCountRule rule;
};

class CChunk {
 public:
  CChunk() = default;
  virtual ~CChunk();
  CChunk(const CChunk&) = delete;
  // Clear followed by CopyFrom; on failure the target is left cleared.
  CChunk& operator=(const CChunk& other);

  // Frees buffer and descriptor table; the chunk has no fields afterwards.
  void Clear();
  // The smaller size orders first; equal sizes compare as unsigned bytes.
  int Compare(const CChunk& other) const;
  uint32_t GetSize() const { return size_; }
  uint32_t GetCapacity() const { return capacity_; }
  // Growing past the capacity reallocates to exactly n bytes (new bytes 0);
  // shrinking keeps the capacity and the bytes beyond n.
  bool SetSize(uint32_t n);
  bool Compact();
  void ZeroFill();
  // data + stride x index + base, or NULL past the capacity (the capacity
  // itself gives the end pointer).
  uint8_t* GetElementPointer(uint32_t stride, uint32_t index, uint32_t base);
  const uint8_t* GetElementPointer(uint32_t stride, uint32_t index, uint32_t base) const;
  uint8_t* GetDataPointer(uint32_t offset) { return GetElementPointer(0, 0, offset); }
  const uint8_t* GetDataPointer(uint32_t offset) const { return GetElementPointer(0, 0, offset); }

  // size 0: self-sizing read; size > 0: takes size bytes and parses the count
  // rules over them. Either way no field may pass `available` source bytes.
  bool Read(const void* source, uint32_t size, size_t available);
  // Copies GetSize() bytes; false for a NULL destination or too little room.
  bool Write(void* destination, size_t room) const;

  // Descriptor getters: 0 for an index outside the field table.
  uint32_t GetFieldElementSize(int32_t field) const;
  uint32_t GetFieldCount(int32_t field) const;
  uint32_t GetFieldOffset(int32_t field) const;
  // offset + width x count; a negative index counts from the end, so -1 is
  // the last field and its end is the laid-out size. 0 outside the table.
  uint32_t GetFieldEnd(int32_t field) const;
  uint32_t GetFieldTableSize() const { return fieldCount_; }

  bool ParseFields(uint32_t first);
  bool SetFieldDescriptor(int32_t field, uint32_t width, uint32_t count, FieldCountRule rule);
  // Re-evaluates the field's rule; the later fields move with their bytes.
  bool UpdateFieldCount(int32_t field);
  bool SetFieldTableSize(uint32_t n);
  bool LayoutFields(uint32_t first);
  bool ResetCounts(uint32_t first);
  // The document's byte order is the buffer's: only checks the destination.
  bool FixByteOrder(void* destination, uint32_t first) const;
  bool CopyFrom(const CChunk& other);

  // Element k of a field, read as an unsigned little-endian value of the
  // field's width; 0 when the field or the element does not exist.
  uint32_t GetElement(int32_t field, uint32_t k) const;
  // Writes element k of a field (truncated to its width); false when absent.
  bool SetElement(int32_t field, uint32_t k, uint32_t value);
  // Pointer to element k of a field, NULL when the field does not exist or
  // the element lies past the capacity.
  uint8_t* GetFieldPointer(int32_t field, uint32_t k = 0);
  const uint8_t* GetFieldPointer(int32_t field, uint32_t k = 0) const;

  // False when a constructor ran out of memory while setting its fields;
  // such a chunk is not a usable layout.
  bool IsBuilt() const { return built_; }

 protected:
  // The constructors' pattern: size the field table and set each descriptor;
  // a failure marks the chunk as not built.
  void BuildField(int32_t field, uint32_t width, uint32_t count, FieldCountRule rule = nullptr);
  void BuildTable(uint32_t fields);
  void BuildLayout(uint32_t first);
  void MarkBroken() { built_ = false; }

 private:
  // The end of field i when it would hold `count` elements.
  bool EndWithCount(uint32_t field, uint64_t count, uint64_t* end) const;
  bool ReadSelfSizing(const uint8_t* source, size_t available);
  bool ParseBounded(uint32_t first, uint64_t limit);

  uint32_t capacity_ = 0;
  uint32_t size_ = 0;
  uint8_t* data_ = nullptr;
  uint32_t descriptorCapacity_ = 0;
  uint32_t fieldCount_ = 0;
  FieldDescriptor* fields_ = nullptr;
  bool built_ = true;
};

// A chunk whose field 0 is its u32 tag. Used as-is for tags the chunk
// factory does not know.
class CTaggedChunk : public CChunk {
 public:
  CTaggedChunk();
  uint32_t GetTag() const { return GetElement(0, 0); }
  void SetTag(uint32_t tag) { SetElement(0, 0, tag); }
};

}  // namespace vorn::colour

#endif
