/*
 * Moves bytes between the host and either a file or a caller's memory block, and converts stored
 * elements to host values and back. ReadTypedArray and WriteTypedArray choose a helper by type
 * code; the helpers end in the stream's virtual Read and Write, with ReadArray and WriteArray
 * doing the byte swapping for 16-bit and 32-bit words. The stream's mark decides the byte order,
 * so it has to be set before the first multi-byte element is moved. Successful transfers advance
 * the position, so consecutive calls take consecutive fields. Results are 0 or an error code.
 */
#include "common/resfile/plax_stream.h"

#include <bit>
#include <cstdio>
#include <cstring>
#include <new>

#include "common/codec/byte_cursor.h"
#include "common/platform/try_make.h"
#include "common/resfile/plax_internal.h"

namespace vorn::resfile {

using codec::ByteCursor;
using codec::ByteOrder;

// ConvertElements and WriteArray treat little-endian data as already in host order and skip the
// conversion. On a big-endian host that shortcut would give swapped values, so the build stops
// here.
static_assert(std::endian::native == std::endian::little, "the element conversion assumes a little-endian host");

// ---- File stream ------------------------------------------------------------------

uint32_t CPlaxFileStream::Open(const char* path, int mode) {
  // The earlier file is dropped first, so a failed Open leaves the stream closed with size 0, not
  // still on the old file.
  Close();
  if (path == nullptr) return PLAX_ERR_PARAM;
  auto file = platform::TryMake<CFileHandle>(path, mode);
  if (!file) return PLAX_ERR_ALLOC_MEM;
  if (file->Open() == 0) return PLAX_ERR_FILE_OPEN;
  // The size bounds every read; a file too large for 32-bit positions is refused.
  int64_t size = 0;
  // The position at the end of the file is its size. The second seek goes back to the start, so
  // that the first Read begins at byte 0.
  if (file->Seek(0, SEEK_END) != 0 || (size = file->Tell()) < 0 || file->Seek(0, SEEK_SET) != 0) {
    return PLAX_ERR_FILE_OPEN;
  }
  if (static_cast<uint64_t>(size) > kPlaxMaxDocumentSize) return PLAX_ERR_FILE_OPEN;
  size_ = static_cast<uint64_t>(size);
  // The handle becomes a member only after the checks have passed. On the earlier returns the
  // local pointer destroys it and IsOpen stays 0.
  file_ = std::move(file);
  return 0;
}

void CPlaxFileStream::Close() {
  file_.reset();
  size_ = 0;
}

int CPlaxFileStream::IsOpen() const { return file_ && file_->IsOpen() ? 1 : 0; }

uint32_t CPlaxFileStream::Read(void* buffer, uint32_t n) {
  if (!IsOpen()) return PLAX_ERR_FILE_OPEN;
  // A short read is a failure: the rest of the destination would hold stale bytes.
  if (n == 0 || buffer == nullptr || file_->Read(buffer, n) != n) return PLAX_ERR_FILE_READ;
  return 0;
}

uint32_t CPlaxFileStream::Write(const void* buffer, uint32_t n) {
  if (!IsOpen()) return PLAX_ERR_FILE_OPEN;
  // Zero bytes count as a failure here, so callers with nothing to write have to return earlier,
  // as WriteArray does.
  if (n == 0 || buffer == nullptr || file_->Write(buffer, n) != n) return PLAX_ERR_FILE_WRITE;
  return 0;
}

uint32_t CPlaxFileStream::Seek(uint32_t position) {
  if (!IsOpen()) return PLAX_ERR_FILE_OPEN;
  if (position > kPlaxMaxDocumentSize || file_->Seek(position, SEEK_SET) != 0) return PLAX_ERR_FILE;
  return 0;
}

int32_t CPlaxFileStream::Tell() {
  if (!IsOpen()) return -1;
  const int64_t p = file_->Tell();
  // The limit is checked on the 64-bit value, before the narrowing cast could cut off high bits.
  return p < 0 || static_cast<uint64_t>(p) > kPlaxMaxDocumentSize ? -1 : static_cast<int32_t>(p);
}

// ---- Memory stream ----------------------------------------------------------------

uint32_t CPlaxMemoryStream::Open(void* data, uint32_t size) {
  // The cast selects the const overload, which does the checks; without it this method would call
  // itself endlessly.
  const uint32_t r = Open(static_cast<const void*>(data), size);
  // Has to follow the shared Open, which sets writable_ to null.
  if (r == 0) writable_ = static_cast<uint8_t*>(data);
  return r;
}

uint32_t CPlaxMemoryStream::Open(const void* data, uint32_t size) {
  if (data == nullptr || size == 0) return PLAX_ERR_PARAM;
  data_ = static_cast<const uint8_t*>(data);
  // A null writable_ is what makes the block read-only: Write tests this pointer, not access_.
  writable_ = nullptr;
  size_ = size;
  return 0;
}

void CPlaxMemoryStream::Close() {
  data_ = nullptr;
  writable_ = nullptr;
  size_ = 0;
  position_ = 0;
}

uint32_t CPlaxMemoryStream::Read(void* buffer, uint32_t n) {
  if (n == 0) return 0;
  ByteCursor cursor(data_, size_);
  // The cursor checks the bounds, and position_ moves only after the whole read has succeeded.
  // With size 10 and position 8, a read of 4 bytes fails and the position stays 8.
  if (buffer == nullptr || !cursor.Seek(position_) || !cursor.ReadBytes(buffer, n)) return PLAX_ERR_MEMORY_ACCESS;
  position_ = static_cast<uint32_t>(cursor.position());
  return 0;
}

uint32_t CPlaxMemoryStream::Write(const void* buffer, uint32_t n) {
  // The range is checked even for n 0, while a null buffer or a read-only block matters only when
  // there are bytes to move.
  if (!codec::RangeInside(position_, n, size_) || (n != 0 && (buffer == nullptr || writable_ == nullptr))) {
    return PLAX_ERR_MEMORY_ACCESS;
  }
  // The source may overlap the block under the stream, which memcpy would not allow.
  if (n != 0) std::memmove(writable_ + position_, buffer, n);
  position_ += n;
  return 0;
}

uint32_t CPlaxMemoryStream::Seek(uint32_t position) {
  // A position equal to size_ is accepted: it stands just after the last byte, where reading even
  // one byte fails.
  if (position > size_) return PLAX_ERR_MEMORY_ACCESS;
  position_ = position;
  return 0;
}

// ---- Creation ---------------------------------------------------------------------

std::unique_ptr<CPlaxStream> CreateFileStream(const char* path, int mode, uint16_t mark) {
  if (path == nullptr) return nullptr;
  auto s = platform::TryMake<CPlaxFileStream>();
  if (!s) return nullptr;
  // A stream whose file did not open is returned with its mark still 0, so a non-null result does
  // not mean success; IsOpen tells.
  if (s->Open(path, mode) == 0) s->set_mark(mark);
  return s;
}

std::unique_ptr<CPlaxStream> CreateMemoryStream(void* data, uint32_t size, uint8_t access, uint16_t mark) {
  if (data == nullptr) return nullptr;
  auto s = platform::TryMake<CPlaxMemoryStream>(access);
  if (!s) return nullptr;
  // Size 0 ends here with null, whereas CreateFileStream returns a closed stream when its Open
  // fails.
  if (s->Open(data, size) != 0) return nullptr;
  s->set_mark(mark);
  return s;
}

std::unique_ptr<CPlaxStream> CreateMemoryStream(const void* data, uint32_t size, uint16_t mark) {
  if (data == nullptr) return nullptr;
  auto s = platform::TryMake<CPlaxMemoryStream>(6);
  if (!s) return nullptr;
  if (s->Open(data, size) != 0) return nullptr;
  s->set_mark(mark);
  return s;
}

// Affects later transfers only; elements already read are not converted again.
void SetStreamByteOrder(CPlaxStream* stream, uint16_t mark) {
  if (stream != nullptr) stream->set_mark(mark);
}

// ---- Element primitives -------------------------------------------------------------

namespace {

// Converts n elements of `width` bytes between stored and host order, in place.
template <class T>
void ConvertElements(uint8_t* p, uint64_t n, ByteOrder order) {
  if (order == ByteOrder::kLittle) return;  // stored order is the host's
  for (uint64_t i = 0; i < n; ++i, p += sizeof(T)) {
    const T v = ByteCursor::Decode<T>(p, order);
    // Copying by bytes avoids access through a T pointer, as p need not be aligned for T.
    // Big-endian bytes 12 34 decode to 0x1234 and are put back as 34 12.
    std::memcpy(p, &v, sizeof(T));
  }
}

template <class T>
uint32_t ReadArray(CPlaxStream* s, void* dst, uint32_t n) {
  if (s == nullptr || dst == nullptr) return PLAX_ERR_PARAM;
  uint64_t bytes = uint64_t{n} * sizeof(T);
  // The product is formed in 64 bits because 0x40000000 elements of 4 bytes are 0x100000000 bytes,
  // which would wrap to 0 in 32 bits and pass for an empty array.
  if (bytes > UINT32_MAX) return PLAX_ERR_PARAM;
  if (bytes == 0) return 0;
  if (uint32_t r = s->Read(dst, static_cast<uint32_t>(bytes)); r != 0) return r;
  // Conversion happens inside dst, so no second buffer is needed. After a failed read this is not
  // reached and dst must not be used.
  ConvertElements<T>(static_cast<uint8_t*>(dst), n, s->order());
  return 0;
}

// Writes in chunks, converting a copy; stops at the first failing write.
template <class T>
uint32_t WriteArray(CPlaxStream* s, const void* src, uint32_t n) {
  if (s == nullptr || src == nullptr) return PLAX_ERR_PARAM;
  const uint64_t bytes = uint64_t{n} * sizeof(T);
  if (bytes > UINT32_MAX) return PLAX_ERR_PARAM;
  if (bytes == 0) return 0;
  // Nothing needs swapping, so the source goes out in one write without a copy.
  if (s->order() == ByteOrder::kLittle) return s->Write(src, static_cast<uint32_t>(bytes));
  const auto* in = static_cast<const uint8_t*>(src);
  uint8_t chunk[4096];
  constexpr uint64_t kPerChunk = sizeof chunk / sizeof(T);
  for (uint64_t done = 0; done < n;) {
    // The source is const, so swapped elements pass through the stack buffer, 2048 of 16 bits or
    // 1024 of 32 bits at a time. An array of 2500 32-bit elements gives writes of 1024, 1024 and
    // 452. When a later write fails, the earlier chunks stay written.
    const uint64_t k = n - done < kPerChunk ? n - done : kPerChunk;
    for (uint64_t i = 0; i < k; ++i) {
      T v;
      std::memcpy(&v, in + (done + i) * sizeof(T), sizeof(T));
      ByteCursor::Encode<T>(v, chunk + i * sizeof(T), s->order());
    }
    if (uint32_t r = s->Write(chunk, static_cast<uint32_t>(k * sizeof(T))); r != 0) return r;
    done += k;
  }
  return 0;
}

}  // namespace

uint32_t ReadBytes(CPlaxStream* s, void* dst, uint32_t n) {
  if (s == nullptr || dst == nullptr) return PLAX_ERR_PARAM;
  return s->Read(dst, n);
}

uint32_t ReadU16Array(CPlaxStream* s, uint16_t* dst, uint32_t n) { return ReadArray<uint16_t>(s, dst, n); }
uint32_t ReadU32Array(CPlaxStream* s, uint32_t* dst, uint32_t n) { return ReadArray<uint32_t>(s, dst, n); }

uint32_t ReadU64Array(CPlaxStream* s, void* dst, uint32_t n) {
  // The doubled count has to fit in 32 bits before n * 2 is computed: 0x80000000 would become 0.
  // ReadArray then checks the byte total.
  if (uint64_t{n} * 2 > UINT32_MAX) return PLAX_ERR_PARAM;
  return ReadArray<uint32_t>(s, dst, n * 2);
}

uint32_t ReadRecord12(CPlaxStream* s, void* dst, uint32_t count) {
  if (count != 1) return PLAX_ERR_PARAM;
  return ReadArray<uint16_t>(s, dst, 6);
}

uint32_t ReadText(CPlaxStream* s, char* dst, uint32_t n) {
  if (uint32_t r = ReadBytes(s, dst, n); r != 0) return r;
  if (n == 0) return 0;
  // The end mark is stored as a plain 0, not complemented, so it is tested as read. The text "A"
  // is stored as BE 00.
  if (dst[n - 1] != '\0') return PLAX_ERR_PARAM;  // a text without its end mark
  // The loop stops before the end mark. A stored FF turns into 0, so the text can end before n - 1
  // characters.
  for (uint32_t i = 0; i + 1 < n; ++i) dst[i] = static_cast<char>(~static_cast<uint8_t>(dst[i]));
  return 0;
}

uint32_t ReadTypedArray(CPlaxStream* s, void* dst, uint32_t type, uint32_t count) {
  // An empty value returns before dst is looked at and before the stream is called; the file
  // stream would report a read of zero bytes as a failure.
  if (count == 0) return 0;
  if (dst == nullptr) return PLAX_ERR_PARAM;
  switch (type) {
    case kPlaxType8:
    case kPlaxType8Alt:
    case kPlaxTypeDirectory:
    case kPlaxTypeRaw:
      return ReadBytes(s, dst, count);
    case kPlaxType16:
    case kPlaxType16Alt:
      return ReadU16Array(s, static_cast<uint16_t*>(dst), count);
    case kPlaxType32:
    case kPlaxType32Alt:
      return ReadU32Array(s, static_cast<uint32_t*>(dst), count);
    case kPlaxType64:
    case kPlaxType64Alt:
      return ReadU64Array(s, dst, count);
    case kPlaxTypeText:
      return ReadText(s, static_cast<char*>(dst), count);
    case kPlaxTypeRecord12:
      return ReadRecord12(s, dst, count);
    default:
      return PLAX_ERR_PARAM;
  }
}

uint32_t ReadEntryHeader(CPlaxStream* s, uint32_t* id, uint32_t* type, uint32_t* count, uint32_t* value) {
  for (uint32_t* p : {id, type, count, value}) {
    // A null pointer does not skip a word in the stream: the next set pointer takes the next word.
    // With type null, the second word read goes to count.
    if (p == nullptr) continue;
    if (uint32_t r = ReadU32Array(s, p, 1); r != 0) return r;
  }
  return 0;
}

uint32_t WriteBytes(CPlaxStream* s, const void* src, uint32_t n) {
  if (s == nullptr || src == nullptr) return PLAX_ERR_PARAM;
  return s->Write(src, n);
}

uint32_t WriteU16Array(CPlaxStream* s, const uint16_t* src, uint32_t n) { return WriteArray<uint16_t>(s, src, n); }
uint32_t WriteU32Array(CPlaxStream* s, const uint32_t* src, uint32_t n) { return WriteArray<uint32_t>(s, src, n); }

uint32_t WriteU64Array(CPlaxStream* s, const void* src, uint32_t n) {
  if (uint64_t{n} * 2 > UINT32_MAX) return PLAX_ERR_PARAM;
  return WriteArray<uint32_t>(s, src, n * 2);
}

uint32_t WriteRecord12(CPlaxStream* s, const void* src, uint32_t count) {
  if (count != 1) return PLAX_ERR_PARAM;
  return WriteArray<uint16_t>(s, src, 6);
}

uint32_t WriteText(CPlaxStream* s, const char* src, uint32_t n) {
  if (s == nullptr || src == nullptr) return PLAX_ERR_PARAM;
  if (n == 0) return s->Write(src, 0);
  // The source is const, so the complement is built in a scratch copy, which also lets the text go
  // out in a single write.
  auto tmp = platform::TryMakeArray<uint8_t>(n);
  if (!tmp) return PLAX_ERR_ALLOC_MEM;
  for (uint32_t i = 0; i + 1 < n; ++i) tmp[i] = static_cast<uint8_t>(~static_cast<uint8_t>(src[i]));
  // Written as 0 whatever src holds there, so n has to include the end mark. "AB" with n 3 is
  // stored as BE BD 00, but with n 2 as BE 00.
  tmp[n - 1] = 0;
  return s->Write(tmp.get(), n);
}

// Has to map type codes to layouts exactly as ReadTypedArray does, or values written here could
// not be read back.
uint32_t WriteTypedArray(CPlaxStream* s, const void* src, uint32_t type, uint32_t count) {
  if (count == 0) return 0;
  if (src == nullptr) return PLAX_ERR_PARAM;
  switch (type) {
    case kPlaxType8:
    case kPlaxType8Alt:
    case kPlaxTypeDirectory:
    case kPlaxTypeRaw:
      return WriteBytes(s, src, count);
    case kPlaxType16:
    case kPlaxType16Alt:
      return WriteU16Array(s, static_cast<const uint16_t*>(src), count);
    case kPlaxType32:
    case kPlaxType32Alt:
      return WriteU32Array(s, static_cast<const uint32_t*>(src), count);
    case kPlaxType64:
    case kPlaxType64Alt:
      return WriteU64Array(s, src, count);
    case kPlaxTypeText:
      return WriteText(s, static_cast<const char*>(src), count);
    case kPlaxTypeRecord12:
      return WriteRecord12(s, src, count);
    default:
      return PLAX_ERR_PARAM;
  }
}

uint32_t WriteEntryHeader(CPlaxStream* s, uint32_t id, uint32_t type, uint32_t count, const uint32_t* value) {
  const uint32_t words[4] = {id, type, count, value != nullptr ? *value : 0};
  // Without a value only 12 bytes go out, and the position is left at the value field for the
  // caller to write next.
  return WriteU32Array(s, words, value != nullptr ? 4 : 3);
}

}  // namespace vorn::resfile

namespace vorn::resfile::plax_detail {

uint32_t ReadRawEntry(CPlaxStream* s, RawEntry* e) {
  uint8_t raw[16];
  // The entry is fetched in one read, so a failure leaves *e untouched.
  if (uint32_t r = ReadBytes(s, raw, sizeof raw); r != 0) return r;
  const ByteOrder order = s->order();
  e->id = ByteCursor::Decode<uint32_t>(raw, order);
  e->type = ByteCursor::Decode<uint32_t>(raw + 4, order);
  e->count = ByteCursor::Decode<uint32_t>(raw + 8, order);
  e->value = ByteCursor::Decode<uint32_t>(raw + 12, order);
  // The last four bytes are kept as stored too, since their layout depends on the type. Big-endian
  // 00 07 00 00 is the 16-bit element 7, while value decodes to 0x00070000.
  std::memcpy(e->field, raw + 12, 4);
  return 0;
}

uint32_t DecodeInline(const RawEntry& e, uint16_t mark, void* dst) {
  // Inline elements go through the same conversion as those stored elsewhere, by way of a stream
  // over the four field bytes. That stream also sets the limit: two 16-bit elements fit, three
  // give PLAX_ERR_MEMORY_ACCESS.
  CPlaxMemoryStream field(6);
  if (uint32_t r = field.Open(static_cast<const void*>(e.field), 4); r != 0) return r;
  field.set_mark(mark);
  return ReadTypedArray(&field, dst, e.type, e.count);
}

}  // namespace vorn::resfile::plax_detail
