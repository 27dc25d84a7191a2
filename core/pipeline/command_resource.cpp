/*
 * Loads a binary command resource into records of elements of items, and on request assembles one
 * record's elements into bytes for the spool. Loading checks the signature and version, then
 * builds one item object per entry, charging declared lengths against size limits before keeping
 * them. Sending works in passes: every item of the record is asked for its size, one buffer is
 * made for the largest element, then each element is written, its computed fields are filled in
 * and it goes to the spool. Parameter items query the job's value store while sending, so the
 * store given at load must outlive the sends.
 */
#include "core/pipeline/command_resource.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string_view>

#include "common/resfile/file_handle.h"
#include "core/pipeline/spool.h"
#include "vorn_result.h"

namespace vorn::core {

namespace {

using codec::ByteCursor;
using codec::ByteOrder;

constexpr std::string_view kSignature = "COMRES_";
constexpr uint32_t kByteOrderMsbFirst = 2;
constexpr uint32_t kFormatString = 6;
constexpr int kReadMode = 6;  // "rb"

// Bytes of a numeric format code; 0 for the string format and unknown codes.
uint64_t FormatWidth(uint32_t format) {
  // A result of 0 travels far: an item with an unknown format reports size 0, and if it is
  // required SendCommand then drops its whole element.
  switch (format) {
    case 0:
    case 1: return 1;
    case 2:
    case 3: return 2;
    case 4:
    case 5: return 4;
    default: return 0;
  }
}

// Writes the low `width` bytes of v.
void PutValue(uint32_t v, uint64_t width, uint32_t byteOrder, uint8_t* dst) {
  for (uint64_t i = 0; i < width; ++i) {
    // With v = 0x1234 and width 2, the most-significant-first order puts 0x34 at dst[1] and 0x12
    // at dst[0]. Every other order value stores the low byte first, including the 0 that items get
    // from versions without a byte order field.
    const uint64_t at = byteOrder == kByteOrderMsbFirst ? width - 1 - i : i;
    dst[at] = static_cast<uint8_t>(v >> (8 * i));
  }
}

// A count word: signed, below 1 means none.
bool ReadCount(ByteCursor& in, uint64_t* count) {
  int32_t v = 0;
  if (!in.ReadI32(&v)) return false;
  *count = v < 1 ? 0 : static_cast<uint64_t>(v);
  return true;
}

// Kind 0: literal bytes.
class CBytesItem final : public CCommandItem {
 public:
  CBytesItem(uint32_t format, uint32_t optional, uint32_t byteOrder, const uint8_t* bytes, size_t n)
      : CCommandItem(0, format, optional, byteOrder), bytes_(bytes, bytes + n) {}
  uint64_t Size() const override { return bytes_.size(); }
  size_t Write(uint8_t* dst, size_t room) const override {
    if (bytes_.size() > room) return 0;
    std::memcpy(dst, bytes_.data(), bytes_.size());
    return bytes_.size();
  }

 private:
  std::vector<uint8_t> bytes_;
};

// Kind 3: a byte pattern repeated.
class CRepeatItem final : public CCommandItem {
 public:
  CRepeatItem(uint32_t format, uint32_t optional, uint32_t byteOrder, const uint8_t* bytes, size_t n,
              uint64_t count)
      : CCommandItem(3, format, optional, byteOrder), bytes_(bytes, bytes + n), count_(count) {}
  uint64_t Size() const override { return bytes_.size() * count_; }
  size_t Write(uint8_t* dst, size_t room) const override {
    // Cannot overflow for a loaded item: ParseItem refuses a product above the element limit
    // before it builds one.
    const uint64_t total = Size();
    if (total > room) return 0;
    for (uint64_t i = 0; i < count_; ++i) std::memcpy(dst + i * bytes_.size(), bytes_.data(), bytes_.size());
    return static_cast<size_t>(total);
  }

 private:
  std::vector<uint8_t> bytes_;
  uint64_t count_;
};

// Kind 1: the value of a job parameter, read when the record is sent.
class CParamItem final : public CCommandItem {
 public:
  CParamItem(uint32_t format, uint32_t optional, uint32_t byteOrder, void* store, VORN_GET_VALUE_CALLBACK get,
             uint32_t id, uint32_t fixedLength, uint8_t padFlag, uint8_t padByte)
      : CCommandItem(1, format, optional, byteOrder),
        store_(store),
        get_(get),
        id_(id),
        fixedLength_(fixedLength),
        padFlag_(padFlag),
        padByte_(padByte) {}

  // Size and Write each run Plan, so the store is queried twice per send. If the value changes
  // length in between, Write returns another count than the one promised and BuildElement drops
  // the element.
  uint64_t Size() const override { return Plan().size; }

  size_t Write(uint8_t* dst, size_t room) const override {
    const Layout p = Plan();
    if (p.size == kCancel || p.size > room) return 0;
    if (format_ == kFormatString) {
      // A 3-byte value in a 5-byte field copies 3 bytes and adds 2 pad bytes; in a 2-byte field it
      // is cut to 2. Without a value, length is 0 and the whole field becomes padding.
      const uint64_t copied = std::min(p.size, p.length);
      if (copied > 0) std::memcpy(dst, p.value, static_cast<size_t>(copied));
      std::memset(dst + copied, padByte_, static_cast<size_t>(p.size - copied));
      return static_cast<size_t>(p.size);
    }
    if (!p.writable) return 0;
    PutValue(p.number, p.size, byteOrder_, dst);
    return static_cast<size_t>(p.size);
  }

 private:
  struct Layout {
    uint64_t size = 0;
    const uint8_t* value = nullptr;  // string bytes (format 6)
    uint64_t length = 0;             // string length (format 6)
    uint32_t number = 0;             // value of a numeric format
    bool writable = true;            // false: a value type that writes nothing
  };

  // Decides size and content together so that Size and Write follow the same rules. Size 0 means
  // nothing to send, which a required item turns into a dropped element; kCancel drops the element
  // even when the item is optional.
  Layout Plan() const {
    Layout p;
    void* value = nullptr;
    uint32_t elem = 0, type = 0;
    const uint32_t count = get_ != nullptr ? get_(store_, id_, &value, &elem, &type) : 0;
    const auto vtype = static_cast<int32_t>(type);
    const uint64_t width = FormatWidth(format_);

    if (count == 0 || value == nullptr) {
      // Padding stands in for a missing value only when the optional word is exactly 1 and a pad
      // flag is set. Version 100 has no optional word, so there a missing value is always empty.
      if (optional_ != 1 || padFlag_ == 0) return p;  // empty
      if (format_ == kFormatString) {
        if (padFlag_ == 1) p.size = fixedLength_;
        return p;
      }
      if (width == 0) return p;
      if (vtype == 0) {
        // The store does not know the id at all.
        p.size = kCancel;
        return p;
      }
      // The store gave a type but no value: number is still 0, so the item sends width zero bytes
      // and the fields after it keep their positions.
      p.size = width;
      return p;
    }

    if (format_ == kFormatString) {
      uint64_t length = uint64_t{count} * elem;
      const auto* bytes = static_cast<const uint8_t*>(value);
      // Just one terminating zero is dropped: "abc" stored with its terminator as 4 elements of 1
      // byte gives length 3.
      if (vtype == VORN_VALUE_TYPE_STR && length > 0 && bytes[length - 1] == 0) --length;
      p.value = bytes;
      p.length = length;
      // The fixed length cuts a longer value whatever the pad flag, but extends a shorter one only
      // when the flag is 1. For a 3-byte value, fixed length 8 gives 8 with flag 1 and 3 with flag
      // 0; fixed length 2 gives 2 either way; 0 means no fixed length.
      p.size = fixedLength_ > 0 && (padFlag_ == 1 || fixedLength_ <= length) ? fixedLength_ : length;
      return p;
    }

    p.size = width;
    // The size is already promised here, so a type or element size that cannot be converted clears
    // writable; Write then returns 0 and BuildElement drops the element. An array contributes its
    // first element only, and PutValue keeps just the low bytes when the format is narrower.
    switch (vtype) {
      case VORN_VALUE_TYPE_SINT32_ARRAY:
      case VORN_VALUE_TYPE_SINT32:
      case VORN_VALUE_TYPE_BOOL:
        if (elem == 4) {
          int32_t v = 0;
          std::memcpy(&v, value, sizeof v);
          p.number = static_cast<uint32_t>(v);
        } else if (elem == 1) {
          p.number = *static_cast<const uint8_t*>(value);
        } else {
          p.writable = false;
        }
        break;
      // Text and byte arrays in a numeric format send zeros instead of cancelling the element.
      case VORN_VALUE_TYPE_STR:
      case VORN_VALUE_TYPE_UINT08_ARRAY: p.number = 0; break;
      default: p.writable = false; break;
    }
    return p;
  }

  void* store_;
  VORN_GET_VALUE_CALLBACK get_;
  uint32_t id_;
  uint32_t fixedLength_;
  uint8_t padFlag_;
  uint8_t padByte_;
};

}  // namespace

// ---- Computed fields ------------------------------------------------------

uint64_t CCommandComputedField::Size() const { return FormatWidth(format_); }

// Writes a zero placeholder in BuildElement's first pass; the real value can be computed only once
// the other items are in the buffer.
size_t CCommandComputedField::Write(uint8_t* dst, size_t room) const { return WriteValue(0, dst, room); }

size_t CCommandComputedField::WriteValue(uint32_t value, uint8_t* dst, size_t room) const {
  const uint64_t width = FormatWidth(format_);
  if (width == 0 || width > room) return 0;
  PutValue(value, width, byteOrder_, dst);
  return static_cast<size_t>(width);
}

// Function 0 adds up the sizes of items first_ to last_ inclusive, function 1 their bytes. With
// sizes {2, 4, 3}, range 0 to 1 and self 2, function 0 gives 6. The field itself is left out, a
// range past the last item is cut off, and first_ above last_ gives 0. The sum wraps at 32 bits,
// and WriteValue then keeps the low bytes that fit the format.
uint32_t CCommandComputedField::Compute(const CommandElementLayout& layout, size_t self) const {
  uint64_t sum = 0;
  for (uint64_t i = first_; i <= last_ && i < layout.itemCount; ++i) {
    if (i == self) continue;
    const uint64_t size = layout.sizes[i];
    if (function_ == 0) {
      sum += size;
    } else {
      const uint8_t* p = layout.data + layout.offsets[i];
      for (uint64_t k = 0; k < size; ++k) sum += p[k];
    }
  }
  return static_cast<uint32_t>(sum);
}

// ---- Loading --------------------------------------------------------------

int CCommandResource::LoadCommandResource(const char* path, void* paramStore, VORN_GET_VALUE_CALLBACK getValue) {
  recognised_ = 1;
  damaged_ = false;
  // Set ahead of the checks because both early returns below report this reason. recognised_ stays
  // 1 for them, since nothing has been learnt about the content.
  failure_ = "cannot be opened";
  // Only a regular file can be a command resource; a folder or a device is
  // a wrong path.
  if (path == nullptr || resfile::CFileHandle::GetPathType(path) != 1) return 0;
  resfile::CFileHandle file(path, kReadMode);
  if (file.Open() != 1) return 0;
  std::vector<uint8_t> bytes;
  try {
    uint8_t chunk[65536];
    for (;;) {
      const size_t n = file.Read(chunk, sizeof chunk);
      if (n == 0) break;
      // Checked before the chunk is added, so the vector never grows past the limit.
      if (bytes.size() + n > kMaxFileBytes) {
        failure_ = "is larger than a command resource may be";
        return 0;
      }
      bytes.insert(bytes.end(), chunk, chunk + n);
    }
  } catch (const std::bad_alloc&) {
    failure_ = "cannot be read into memory";
    return 0;
  }
  return LoadFromMemory(bytes.data(), bytes.size(), paramStore, getValue);
}

int CCommandResource::LoadFromMemory(const uint8_t* data, size_t size, void* paramStore,
                                     VORN_GET_VALUE_CALLBACK getValue) {
  recognised_ = 1;
  damaged_ = false;
  failure_.clear();
  ByteCursor in(data, size, ByteOrder::kLittle);
  try {
    return Parse(in, paramStore, getValue) ? 1 : 0;
  } catch (const std::bad_alloc&) {
    failure_ = "cannot be read into memory";
    return 0;
  }
}

bool CCommandResource::Parse(ByteCursor& in, void* paramStore, VORN_GET_VALUE_CALLBACK getValue) {
  // Used for a wrong signature or version: clears recognised_, so callers can tell a foreign file
  // from a damaged resource.
  const auto refuse = [this](const std::string& why) {
    recognised_ = 0;
    failure_ = why;
    return false;
  };
  char signature[7];
  if (!in.ReadBytes(signature, sizeof signature) ||
      std::string_view(signature, sizeof signature) != kSignature) {
    return refuse("signature is not COMRES_");
  }
  char digits[3];
  if (!in.ReadBytes(digits, sizeof digits)) return refuse("ends inside its version");
  int version = 0;
  bool negative = false;
  // Stops at the first character that is neither a digit nor a minus, so "10x" reads as 10 and is
  // refused below. The accepted versions need all three characters to be digits.
  for (char c : digits) {
    if (c >= '0' && c <= '9') {
      version = version * 10 + (c - '0');
    } else if (c == '-') {
      negative = true;
    } else {
      break;
    }
  }
  version_ = negative ? -version : version;
  sentBytesLeft_ = kMaxSentBytes;
  if (version_ != 100 && version_ != 101 && version_ != 110) {
    return refuse("version " + std::string(digits, sizeof digits) + " unknown");
  }

  // A damaged record keeps recognised() at 1 and says where it is.
  std::string where;
  const auto damaged = [&](const char* why) {
    damaged_ = true;
    failure_ = where + ": " + why;
    return false;
  };
  uint64_t recordCount = 0;
  where = "in its header";
  if (!ReadCount(in, &recordCount)) return damaged("ends before its record count");
  // Counts come from the file and are never used to reserve memory. Each record, element and item
  // must first read a word of its own, so an inflated count fails at the end of the data.
  for (uint64_t r = 0; r < recordCount; ++r) {
    where = "at record " + std::to_string(r) + " of " + std::to_string(recordCount);
    uint32_t id = 0;
    if (!in.ReadU32(&id)) return damaged("ends before the record");
    if (id == 0xFFFFFFFFu) return damaged("record id 0xFFFFFFFF");
    records_.emplace_back();
    records_.back().id = id;
    where = "at record " + std::to_string(r) + " (id " + std::to_string(id) + ")";
    uint64_t elementCount = 0;
    if (!ReadCount(in, &elementCount)) return damaged("ends before its element count");
    const std::string record = where;
    for (uint64_t e = 0; e < elementCount; ++e) {
      where = record + ", element " + std::to_string(e) + " of " + std::to_string(elementCount);
      records_.back().elements.emplace_back();
      Element& element = records_.back().elements.back();
      uint64_t itemCount = 0;
      if (!ReadCount(in, &itemCount)) return damaged("ends before its item count");
      const std::string at_element = record + ", element " + std::to_string(e);
      uint64_t fixedBytes = 0;  // what the literal and repeated items hold
      for (uint64_t i = 0; i < itemCount; ++i) {
        where = at_element + ", item " + std::to_string(i) + " of " + std::to_string(itemCount);
        std::unique_ptr<CCommandItem> item;
        // The reason for a plain short read; ParseItem replaces it when it finds something more
        // specific.
        const char* why = "ends inside the item";
        if (!ParseItem(in, paramStore, getValue, &item, &fixedBytes, &why)) return damaged(why);
        element.items.push_back(std::move(item));
      }
    }
  }
  return true;
}

bool CCommandResource::ParseItem(ByteCursor& in, void* paramStore, VORN_GET_VALUE_CALLBACK getValue,
                                 std::unique_ptr<CCommandItem>* out, uint64_t* fixedBytes, const char** why) {
  uint32_t kind = 0xFFFFFFFFu;  // an unreadable kind counts as an unknown one
  uint32_t format = 0, optional = 0, byteOrder = 0;
  if (!in.ReadU32(&kind)) return false;
  if (kind > 3) {
    *why = "unknown item kind";
    return false;
  }
  if (!in.ReadU32(&format)) return false;
  // The item header grows with the version: 100 has kind and format, 101 adds the optional word,
  // 110 also the byte order. Fields a version lacks stay 0.
  if (version_ == 101 || version_ == 110) {
    if (!in.ReadU32(&optional)) return false;
  }
  if (version_ == 110) {
    if (!in.ReadU32(&byteOrder)) return false;
  }
  constexpr const char* kTooMany = "more bytes than an element or the resource may send";

  switch (kind) {
    case 0: {
      uint64_t length = 0;
      const uint8_t* bytes = nullptr;
      if (!ReadCount(in, &length)) return false;
      if (length > kMaxElementBytes) {
        *why = kTooMany;
        return false;
      }
      // The view points into the input; CBytesItem copies the bytes, so the file's memory can go
      // once loading ends.
      if (!in.View(static_cast<size_t>(length), &bytes)) {
        *why = "byte count beyond the file";
        return false;
      }
      *fixedBytes += length;
      if (*fixedBytes > kMaxElementBytes || !TakeSentBytes(length)) {
        *why = kTooMany;
        return false;
      }
      *out = std::make_unique<CBytesItem>(format, optional, byteOrder, bytes, static_cast<size_t>(length));
      return true;
    }
    case 1: {
      uint32_t id = 0, fixedLength = 0;
      uint8_t padFlag = 0, padByte = 0;
      if (!in.ReadU32(&id) || !in.ReadU32(&fixedLength) || !in.ReadU8(&padFlag) || !in.ReadU8(&padByte)) {
        return false;
      }
      // Only the resource-wide budget is charged, because the real size is unknown until the value
      // is read. SendCommand applies the element limit again with the actual sizes.
      if (fixedLength > kMaxElementBytes || !TakeSentBytes(fixedLength)) {
        *why = kTooMany;
        return false;
      }
      *out = std::make_unique<CParamItem>(format, optional, byteOrder, paramStore, getValue, id, fixedLength, padFlag,
                                          padByte);
      return true;
    }
    case 2: {
      uint32_t function = 0, first = 0, last = 0;
      // The item range is not checked here, as later items are still unread; Compute cuts it to
      // the items that exist.
      if (!in.ReadU32(&function) || !in.ReadU32(&first) || !in.ReadU32(&last)) return false;
      if (function > 1) {
        *why = "unknown computed function";
        return false;
      }
      *out = std::make_unique<CCommandComputedField>(format, optional, byteOrder, function, first, last);
      return true;
    }
    default: {
      uint64_t length = 0, count = 0;
      const uint8_t* bytes = nullptr;
      if (!ReadCount(in, &length) || !ReadCount(in, &count)) return false;
      if (length > kMaxElementBytes) {
        *why = kTooMany;
        return false;
      }
      // Only the pattern lies in the file, while the limits below apply to the expanded size: 2
      // bytes repeated 1000 times count as 2000.
      if (!in.View(static_cast<size_t>(length), &bytes)) {
        *why = "byte count beyond the file";
        return false;
      }
      // length and count are each below 2^31, so the product fits 64 bits.
      const uint64_t total = length * count;
      *fixedBytes += total;
      if (total > kMaxElementBytes || *fixedBytes > kMaxElementBytes || !TakeSentBytes(total)) {
        *why = kTooMany;
        return false;
      }
      *out = std::make_unique<CRepeatItem>(format, optional, byteOrder, bytes, static_cast<size_t>(length), count);
      return true;
    }
  }
}

// Compares before subtracting, as the unsigned budget would otherwise wrap; a refused request
// leaves it unchanged.
bool CCommandResource::TakeSentBytes(uint64_t n) {
  if (n > sentBytesLeft_) return false;
  sentBytesLeft_ -= n;
  return true;
}

// ---- Sending ----------------------------------------------------------------

size_t CCommandResource::BuildElement(const Element& e, const std::vector<uint64_t>& sizes) {
  const size_t n = e.items.size();
  std::vector<uint64_t> offsets(n, 0);
  uint64_t at = 0;
  for (size_t i = 0; i < n; ++i) {
    // Skipped items take no room but keep an index, so computed ranges still count them: sizes {2,
    // 0, 4} give offsets 0, 2, 2 and length 6.
    offsets[i] = at;
    at += sizes[i];
  }
  uint8_t* buffer = outputBuffer_.data();
  const size_t room = outputBuffer_.size();
  if (at > room) return 0;
  for (size_t i = 0; i < n; ++i) {
    if (sizes[i] == 0) continue;
    const size_t written = e.items[i]->Write(buffer + offsets[i], static_cast<size_t>(room - offsets[i]));
    if (written != sizes[i]) return 0;  // an item that cannot write what it promised cancels the element
  }
  const CommandElementLayout layout{sizes.data(), offsets.data(), buffer, n};
  // A second pass, because a field may cover items behind it. Fields are filled in item order, so
  // one that sums the bytes of a later computed field sees its zero placeholder, and of an earlier
  // one its final value. The cast relies on ParseItem creating this class for kind 2.
  for (size_t i = 0; i < n; ++i) {
    if (sizes[i] == 0 || e.items[i]->kind() != 2) continue;
    const auto& field = static_cast<const CCommandComputedField&>(*e.items[i]);
    field.WriteValue(field.Compute(layout, i), buffer + offsets[i], static_cast<size_t>(room - offsets[i]));
  }
  return static_cast<size_t>(at);
}

uint32_t CCommandResource::SendCommand(uint32_t recordId, CSpool* spool) {
  outputBuffer_.clear();
  outputBuffer_.shrink_to_fit();
  const Record* record = nullptr;
  // The first record with the id wins. An unknown id sends nothing and counts as success, even
  // without a spool.
  for (const Record& r : records_) {
    if (r.id == recordId) {
      record = &r;
      break;
    }
  }
  if (record == nullptr) return VORN_OK;
  if (spool == nullptr) return VORN_ERR_INTERNAL;

  // Item sizes of every element (0 = skipped). An element with a required
  // item that is empty, or with an item that cancels it, is not sent.
  std::vector<std::vector<uint64_t>> sizes(record->elements.size());
  std::vector<char> send(record->elements.size(), 0);
  uint64_t largest = 0;
  for (size_t k = 0; k < record->elements.size(); ++k) {
    const Element& e = record->elements[k];
    std::vector<uint64_t> s(e.items.size(), 0);
    uint64_t total = 0;
    bool cancelled = false;
    for (size_t i = 0; i < e.items.size() && !cancelled; ++i) {
      const uint64_t size = e.items[i]->Size();
      if (size == CCommandItem::kCancel || (size == 0 && !e.items[i]->optional())) {
        cancelled = true;
      } else {
        s[i] = size;
        total += size;
        // All sizing is done before the first send, so an oversized element fails the call with
        // nothing sent.
        if (total > kMaxElementBytes) return VORN_ERR_MEMORY;
      }
    }
    if (cancelled) continue;
    largest = std::max(largest, total);
    sizes[k] = std::move(s);
    send[k] = 1;
  }

  try {
    // One buffer serves every element in turn. BuildElement takes its room from the buffer's size,
    // so it must be allocated before the loop.
    outputBuffer_.assign(static_cast<size_t>(largest), 0);
  } catch (const std::bad_alloc&) {
    return VORN_ERR_MEMORY;
  }
  uint32_t result = VORN_OK;
  for (size_t k = 0; k < record->elements.size(); ++k) {
    if (send[k] == 0) continue;
    const size_t length = BuildElement(record->elements[k], sizes[k]);
    // A dropped element does not stop the ones after it or change the result.
    if (length == 0) continue;
    // A spool failure ends the record at once; elements already handed over are not taken back.
    if (spool->SendHostData(outputBuffer_.data(), static_cast<uint32_t>(length)) == 0) {
      result = VORN_ERR_SPOOL;
      break;
    }
  }
  outputBuffer_.clear();
  outputBuffer_.shrink_to_fit();
  return result;
}

}  // namespace vorn::core
