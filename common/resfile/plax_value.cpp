/*
 * Stores directory values in host order and gives them out by copy or by pointer. CreatePlaxValue
 * picks the class from the type code; the element classes differ in how they treat null data, then
 * share StoreElements and CopyElementsOut. A sub-directory value instead runs its bytes through a
 * memory stream into or out of its CPlaxDirectory. For element values count_ has to match the
 * storage, and a set block_ takes precedence over inline_. CPlaxValueBuffer stands apart, with a
 * heap block of its own and no inline storage.
 */
#include "common/resfile/plax_value.h"

#include <cstring>
#include <new>

#include "common/resfile/base.h"
#include "common/resfile/plax_container.h"
#include "common/resfile/plax_internal.h"
#include "common/resfile/plax_stream.h"

namespace vorn::resfile {


// ---- CPlaxValue -----------------------------------------------------------------------

CPlaxValue::CPlaxValue(uint32_t id, uint32_t type) : id_(id), type_(type), element_size_(PlaxTypeSize(type)) {}

// A sub-directory has already been destroyed with the derived class by now; only block_ is left to
// free.
CPlaxValue::~CPlaxValue() { FreeValueData(); }

uint32_t CPlaxValue::GetCount() { return count_; }

// Leaves count_ alone, so a caller that keeps the value sets it afterwards: SetData to 0,
// StoreElements to the new count.
void CPlaxValue::FreeValueData() {
  SafeFree(block_);
  block_ = nullptr;
  std::memset(inline_, 0, sizeof inline_);
}

// The address is borrowed: a later SetData can free the block behind it or move the elements
// between block and inline storage.
uint32_t CPlaxValue::GetDataPointer(void** out) {
  if (out == nullptr) return PLAX_ERR_PARAM;
  // The cast relies on the directory type code being paired with CPlaxDirectoryValue, as
  // CreatePlaxValue does.
  if (IsSubDirectory()) {
    *out = static_cast<CPlaxDirectoryValue*>(this)->directory();
  } else {
    *out = block_ != nullptr ? static_cast<void*>(block_) : static_cast<void*>(inline_);
  }
  return 0;
}

uint32_t CPlaxValue::GetElementInfo(uint32_t* size, uint32_t* count) const {
  if (size == nullptr || count == nullptr) return PLAX_ERR_PARAM;
  if (IsSubDirectory()) return PLAX_ERR_NOTSUPPORT;
  *size = element_size_;
  *count = count_;
  return 0;
}

uint64_t CPlaxValue::GetValueByteSize(uint32_t count) const {
  if (IsSubDirectory()) return 0;
  return uint64_t{element_size_} * (count == 0 ? count_ : count);
}

uint32_t CPlaxValue::StoreElements(const void* data, uint32_t count) {
  const uint64_t bytes = uint64_t{element_size_} * count;
  // The same limit as in IsOutOfLine, since inline_ holds four bytes. Two 16-bit elements stay
  // inline, three (6 bytes) take a block.
  if (bytes >= 5) {
    if (bytes > UINT32_MAX) return PLAX_ERR_ALLOC_MEM;
    auto* block = static_cast<uint8_t*>(SafeMalloc(static_cast<int64_t>(bytes)));
    if (block == nullptr) return PLAX_ERR_ALLOC_MEM;
    std::memcpy(block, data, static_cast<size_t>(bytes));
    // The old storage goes only after the copy, because data may point into it and a failed
    // allocation must leave the value unchanged.
    FreeValueData();
    block_ = block;
  } else {
    uint8_t tmp[4] = {0, 0, 0, 0};
    if (bytes != 0) std::memcpy(tmp, data, static_cast<size_t>(bytes));  // data may alias the storage
    FreeValueData();
    // Copies all four bytes, so those after a short value are 0.
    std::memcpy(inline_, tmp, sizeof tmp);
  }
  count_ = count;
  return 0;
}

uint32_t CPlaxValue::CopyElementsOut(void* buffer, uint32_t capacity, bool null_is_size_query) const {
  if (buffer == nullptr) {
    if (capacity > 0) return PLAX_ERR_PARAM;
    if (!null_is_size_query) return 0;
  }
  // A null buffer gets here only with capacity 0, so it is turned away unless count_ is 0, and
  // then there is nothing to copy. Either way memcpy never sees the null.
  if (capacity < count_) return PLAX_ERR_INSUFFICENT_BUFFER;
  const uint64_t bytes = uint64_t{element_size_} * count_;
  if (bytes != 0) std::memcpy(buffer, elements(), static_cast<size_t>(bytes));
  return 0;
}

// ---- Element classes -------------------------------------------------------------------

uint32_t CPlaxValue1::GetData(void* buffer, uint32_t capacity) {
  return PlaxGuard([&] { return CopyElementsOut(buffer, capacity, true); });
}

uint32_t CPlaxValue1::SetData(const void* data, uint32_t count) {
  return PlaxGuard([&]() -> uint32_t {
    if (data == nullptr) {
      if (count > 0) return PLAX_ERR_PARAM;
      FreeValueData();
      count_ = 0;
      return 0;
    }
    return StoreElements(data, count);
  });
}

uint32_t CPlaxTextValue::SetData(const void* data, uint32_t count) {
  if (count == 0) {
    // Leaves the text as it was, whereas CPlaxValue1 would empty the value for the same arguments.
    if (data == nullptr) return 0;
    const size_t n = std::strlen(static_cast<const char*>(data));
    // n + 1 has to fit in 32 bits, or the count would wrap to 0. For "abc" n is 3 and the count
    // becomes 4.
    if (n >= UINT32_MAX) return PLAX_ERR_PARAM;
    count = static_cast<uint32_t>(n + 1);
  }
  return CPlaxValue1::SetData(data, count);
}

uint32_t CPlaxValueN::GetData(void* buffer, uint32_t capacity) {
  return PlaxGuard([&] { return CopyElementsOut(buffer, capacity, false); });
}

uint32_t CPlaxValueN::SetData(const void* data, uint32_t count) {
  return PlaxGuard([&]() -> uint32_t {
    if (data == nullptr) return count > 0 ? PLAX_ERR_PARAM : 0;
    // Data that is not null with count 0 empties the value: StoreElements then copies no bytes and
    // sets count_ to 0.
    return StoreElements(data, count);
  });
}

// ---- Sub-directory value ------------------------------------------------------------------

CPlaxDirectoryValue::CPlaxDirectoryValue(uint32_t id)
    : CPlaxValue(id, kPlaxTypeDirectory), directory_(std::make_unique<CPlaxDirectory>()) {
  count_ = 4;  // an empty block: its count
}

// Defined here and not in the header, where CPlaxDirectory is only declared: unique_ptr needs the
// complete type to delete it.
CPlaxDirectoryValue::~CPlaxDirectoryValue() = default;

uint32_t CPlaxDirectoryValue::GetCount() {
  uint32_t size = 0;
  // Measured anew on each call, because the directory can be changed through directory() without
  // this value noticing. If measuring fails, the length of an empty block stands in.
  count_ = directory_->GetWriteSize(&size) == 0 ? size : 4;
  return count_;
}

uint32_t CPlaxDirectoryValue::GetData(void* buffer, uint32_t capacity) {
  return PlaxGuard([&]() -> uint32_t {
    if (buffer == nullptr) return PLAX_ERR_PARAM;
    uint32_t size = 0;
    if (uint32_t r = directory_->GetWriteSize(&size); r != 0) return r;
    count_ = size;
    if (capacity < count_) return PLAX_ERR_INSUFFICENT_BUFFER;
    // The stream ends at capacity, so a write beyond the caller's buffer fails instead of
    // overrunning it.
    auto stream = CreateMemoryStream(buffer, capacity, 7, 0);
    if (!stream) return PLAX_ERR_ALLOC_MEM;
    return directory_->Write(stream.get());
  });
}

uint32_t CPlaxDirectoryValue::SetData(const void* data, uint32_t count) {
  return PlaxGuard([&]() -> uint32_t {
    if (data == nullptr) return PLAX_ERR_PARAM;
    auto stream = CreateMemoryStream(data, count, 0);
    if (!stream) return PLAX_ERR_PARAM;  // an empty block is not a directory
    if (uint32_t r = directory_->Parse(stream.get()); r != 0) return r;
    // Holds the length of the parsed block only. After a merge with existing entries the directory
    // may need more, which GetCount works out.
    count_ = count;
    return 0;
  });
}

// ---- Factory --------------------------------------------------------------------------------

std::unique_ptr<CPlaxValue> CreatePlaxValue(uint32_t id, uint32_t type) {
  // make_unique throws when memory runs out, also for the directory made inside
  // CPlaxDirectoryValue's constructor. The catch turns that into null, so null has two meanings
  // for the caller.
  try {
    switch (type) {
      case kPlaxType8:
      case kPlaxType8Alt:
      case kPlaxTypeRaw:
        return std::make_unique<CPlaxValue1>(id, type);
      case kPlaxTypeText:
        return std::make_unique<CPlaxTextValue>(id);
      case kPlaxType16:
      case kPlaxType16Alt:
        return std::make_unique<CPlaxValue2>(id, type);
      case kPlaxType32:
      case kPlaxType32Alt:
        return std::make_unique<CPlaxValue4>(id, type);
      case kPlaxType64:
      case kPlaxType64Alt:
        return std::make_unique<CPlaxValue8>(id, type);
      case kPlaxTypeRecord12:
        return std::make_unique<CPlaxValue12>(id);
      case kPlaxTypeDirectory:
        return std::make_unique<CPlaxDirectoryValue>(id);
      default:
        return nullptr;
    }
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// ---- Value buffers ------------------------------------------------------------------------

CPlaxValueBuffer::~CPlaxValueBuffer() { Release(); }

// Frees the block only; callers that go on using the buffer have to set the id, type, count and
// size themselves.
void CPlaxValueBuffer::Release() {
  SafeFree(data_);
  data_ = nullptr;
}

uint32_t CPlaxValueBuffer::AllocateValueBuffer(uint32_t id, uint32_t type, uint32_t count) {
  const uint64_t size = uint64_t{PlaxTypeSize(type)} * count;
  if (size > UINT32_MAX) return PLAX_ERR_ALLOC_MEM;
  uint8_t* block = nullptr;
  if (size > 0) {
    block = static_cast<uint8_t*>(SafeMalloc(static_cast<int64_t>(size)));
    if (block == nullptr) return PLAX_ERR_ALLOC_MEM;
  }
  // The old block is freed only once the new one is at hand. For size 0 block is null, and data_
  // becomes null with it.
  Release();
  id_ = id;
  type_ = type;
  count_ = count;
  byte_size_ = static_cast<uint32_t>(size);
  data_ = block;
  return 0;
}

// The member initialisers run first, so the assignment starts with a null data_ and not an
// indeterminate pointer.
CPlaxValueBuffer::CPlaxValueBuffer(const CPlaxValueBuffer& other) { *this = other; }

CPlaxValueBuffer& CPlaxValueBuffer::operator=(const CPlaxValueBuffer& other) {
  // Without this test, Release would free the very bytes that are to be copied.
  if (this == &other) return *this;
  Release();
  if (AllocateValueBuffer(other.id_, other.type_, other.count_) == 0) {
    if (byte_size_ != 0) std::memcpy(data_, other.data_, byte_size_);
  } else {
    // No data: an empty buffer of the source's id and type.
    id_ = other.id_;
    type_ = other.type_;
    count_ = 0;
    byte_size_ = 0;
  }
  return *this;
}

CPlaxValueBuffer::CPlaxValueBuffer(CPlaxValueBuffer&& other) noexcept { *this = std::move(other); }

CPlaxValueBuffer& CPlaxValueBuffer::operator=(CPlaxValueBuffer&& other) noexcept {
  if (this == &other) return *this;
  Release();
  id_ = other.id_;
  type_ = other.type_;
  count_ = other.count_;
  byte_size_ = other.byte_size_;
  data_ = other.data_;
  // Ownership has moved, so the source must forget the block, or both destructors would free it.
  // The other fields return to their defaults, leaving an empty buffer that can be used again.
  other.data_ = nullptr;
  other.byte_size_ = 0;
  other.count_ = 0;
  other.type_ = kPlaxTypeRaw;
  other.id_ = 0;
  return *this;
}

uint32_t CPlaxValueBuffer::CopyValueBufferData(void* dst, uint32_t capacity) const {
  if (capacity == 0) return 0;
  // The capacity is compared in elements, but byte_size_ bytes are copied: for three 4-byte
  // elements, capacity 3 promises room for 12 bytes.
  if (dst == nullptr || capacity < count_) return PLAX_ERR_INSUFFICENT_BUFFER;
  if (byte_size_ != 0) std::memcpy(dst, data_, byte_size_);
  return 0;
}

}  // namespace vorn::resfile
