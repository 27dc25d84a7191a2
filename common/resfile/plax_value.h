// Values of in-memory PLAX directories, and detached value buffers.
//
// A value holds its elements in host byte order: inline when element size *
// count is 1 to 4 bytes, otherwise in an owned block; a type-71 value holds a
// whole sub-directory. Counts and capacities count elements, except for
// type 71, where they count bytes of the directory's block.
#ifndef VORN_RESFILE_PLAX_VALUE_H
#define VORN_RESFILE_PLAX_VALUE_H

#include <cstddef>
#include <cstdint>
#include <memory>

#include "common/resfile/plax_format.h"

namespace vorn::resfile {

class CPlaxDirectory;

class CPlaxValue {
 public:
  virtual ~CPlaxValue();
  CPlaxValue(const CPlaxValue&) = delete;
  CPlaxValue& operator=(const CPlaxValue&) = delete;

  virtual uint32_t GetCount();
  // Copies the elements into buffer (capacity in elements). A NULL buffer
  // with capacity 0 is the size query of the 1-byte classes
  // (PLAX_ERR_INSUFFICENT_BUFFER when there are elements) and succeeds at
  // once for the others; a NULL buffer with a capacity is PLAX_ERR_PARAM.
  virtual uint32_t GetData(void* buffer, uint32_t capacity) = 0;
  // Replaces the elements; the previous data stay when it fails.
  virtual uint32_t SetData(const void* data, uint32_t count) = 0;

  uint32_t GetItemId() const { return id_; }
  uint32_t GetItemType() const { return type_; }
  bool IsSubDirectory() const { return type_ == kPlaxTypeDirectory; }
  bool IsOutOfLine(uint32_t count) const { return uint64_t{element_size_} * count >= 5; }
  bool HasOutOfLineData() const { return IsOutOfLine(count_); }
  uint32_t element_size() const { return element_size_; }
  // Releases an out-of-line block (never a sub-directory) and clears the storage.
  void FreeValueData();
  // The address of the elements (the inline storage or the block), or for
  // type 71 the CPlaxDirectory. PLAX_ERR_PARAM for a NULL out.
  uint32_t GetDataPointer(void** out);
  uint32_t GetElementInfo(uint32_t* size, uint32_t* count) const;
  // element size * count (the value's own count when count is 0); 0 for type 71.
  uint64_t GetValueByteSize(uint32_t count = 0) const;

 protected:
  CPlaxValue(uint32_t id, uint32_t type);

  // Replaces the storage with count elements from data (element size bytes
  // each): inline or in a new block. PLAX_ERR_ALLOC_MEM keeps the old data.
  uint32_t StoreElements(const void* data, uint32_t count);
  // Copies the elements out after the capacity checks.
  uint32_t CopyElementsOut(void* buffer, uint32_t capacity, bool null_is_size_query) const;
  const uint8_t* elements() const { return block_ != nullptr ? block_ : inline_; }

  uint32_t id_;
  uint32_t type_;
  uint32_t count_ = 0;
  uint8_t inline_[4] = {0, 0, 0, 0};
  uint8_t* block_ = nullptr;  // from SafeMalloc, owned
  uint32_t element_size_;
};

// 1-byte elements: codes 1, 2 and 99.
class CPlaxValue1 : public CPlaxValue {
 public:
  explicit CPlaxValue1(uint32_t id, uint32_t type = kPlaxType8) : CPlaxValue(id, type) {}
  uint32_t GetData(void* buffer, uint32_t capacity) override;
  // NULL data with count 0 empties the value.
  uint32_t SetData(const void* data, uint32_t count) override;
};

// Text (code 51): count includes the end mark.
class CPlaxTextValue : public CPlaxValue1 {
 public:
  explicit CPlaxTextValue(uint32_t id) : CPlaxValue1(id, kPlaxTypeText) {}
  // Count 0 with a text takes the text's length plus its end mark.
  uint32_t SetData(const void* data, uint32_t count) override;
};

// Fixed-width elements: 2 bytes (codes 3, 4), 4 bytes (5, 6), 8 bytes
// (25, 26) and the 12-byte record (61).
class CPlaxValueN : public CPlaxValue {
 public:
  uint32_t GetData(void* buffer, uint32_t capacity) override;
  // NULL data: count 0 leaves the value as it was, a count is PLAX_ERR_PARAM.
  uint32_t SetData(const void* data, uint32_t count) override;

 protected:
  CPlaxValueN(uint32_t id, uint32_t type) : CPlaxValue(id, type) {}
};

class CPlaxValue2 : public CPlaxValueN {
 public:
  explicit CPlaxValue2(uint32_t id, uint32_t type = kPlaxType16) : CPlaxValueN(id, type) {}
};
class CPlaxValue4 : public CPlaxValueN {
 public:
  explicit CPlaxValue4(uint32_t id, uint32_t type = kPlaxType32) : CPlaxValueN(id, type) {}
};
class CPlaxValue8 : public CPlaxValueN {
 public:
  explicit CPlaxValue8(uint32_t id, uint32_t type = kPlaxType64) : CPlaxValueN(id, type) {}
};
class CPlaxValue12 : public CPlaxValueN {
 public:
  explicit CPlaxValue12(uint32_t id) : CPlaxValueN(id, kPlaxTypeRecord12) {}
};

// A sub-directory (code 71). Its count is the length of its block.
class CPlaxDirectoryValue : public CPlaxValue {
 public:
  explicit CPlaxDirectoryValue(uint32_t id);
  ~CPlaxDirectoryValue() override;
  uint32_t GetCount() override;
  // Writes the directory's block (little-endian, offsets relative to the
  // buffer's start) into buffer of capacity bytes.
  uint32_t GetData(void* buffer, uint32_t capacity) override;
  // Parses count bytes of a directory block into the directory, merging by id.
  uint32_t SetData(const void* data, uint32_t count) override;

  CPlaxDirectory* directory() const { return directory_.get(); }

 private:
  std::unique_ptr<CPlaxDirectory> directory_;
};

// A new value of the class for the type; NULL for a code that is not a type
// or when memory runs out.
std::unique_ptr<CPlaxValue> CreatePlaxValue(uint32_t id, uint32_t type);

// One value detached from any directory, as the bulk reads return them.
class CPlaxValueBuffer {
 public:
  CPlaxValueBuffer() = default;
  virtual ~CPlaxValueBuffer();
  // Copies allocate for the source's id, type and count and copy its bytes;
  // when that allocation fails the target holds no data.
  CPlaxValueBuffer(const CPlaxValueBuffer& other);
  CPlaxValueBuffer& operator=(const CPlaxValueBuffer& other);
  CPlaxValueBuffer(CPlaxValueBuffer&& other) noexcept;
  CPlaxValueBuffer& operator=(CPlaxValueBuffer&& other) noexcept;

  // A block of PlaxTypeSize(type) * count bytes (none for 0; content not
  // initialised). PLAX_ERR_ALLOC_MEM leaves the buffer as it was.
  uint32_t AllocateValueBuffer(uint32_t id, uint32_t type, uint32_t count);
  uint32_t GetValueBufferSize() const { return byte_size_; }
  // Copies the data into dst (capacity in elements). Capacity 0: 0 and
  // nothing copied; NULL dst or a capacity below the count:
  // PLAX_ERR_INSUFFICENT_BUFFER.
  uint32_t CopyValueBufferData(void* dst, uint32_t capacity) const;

  uint32_t id() const { return id_; }
  uint32_t type() const { return type_; }
  uint32_t count() const { return count_; }
  const uint8_t* data() const { return data_; }
  uint8_t* data() { return data_; }

 private:
  void Release();

  uint32_t id_ = 0;
  uint32_t type_ = kPlaxTypeRaw;
  uint32_t count_ = 0;
  uint32_t byte_size_ = 0;
  uint8_t* data_ = nullptr;  // from SafeMalloc, owned
};

}  // namespace vorn::resfile

#endif
