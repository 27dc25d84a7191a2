/*
 * Puts memory blocks and files behind one set of function slots, so that profile code reads by
 * position without knowing the source. An opener creates the context, a MemoryContext or a FILE,
 * and fills the slots with functions that expect exactly that kind. The StreamRead helpers seek,
 * read and decode big-endian values on top of the slots. They move the stream's single position,
 * so a caller that reads in sequence must seek again after using them.
 */
#include "halftone/colour/icc/icc_stream.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <sys/types.h>

#include "common/codec/byte_cursor.h"
#include "common/codec/cmm_system.h"
#include "common/platform/platform.h"

namespace vorn::colour {

namespace {

using codec::ByteCursor;
using codec::ByteOrder;
using codec::CmmAlloc;
using codec::CmmFree;

// The data block is borrowed: closing frees this context but not the block. The position may lie
// beyond the size, in which case reads and writes transfer nothing.
struct MemoryContext {
  const uint8_t* data;
  uint8_t* writable_data;  // the same block when the stream may write, else NULL
  uint64_t size;
  uint64_t position;
  bool readable;
  bool writable;
};

// On failure the context stays with the caller, which must release it; both openers do so.
CMM_STREAM* NewStream(void* context) {
  auto* s = static_cast<CMM_STREAM*>(CmmAlloc(1, sizeof(CMM_STREAM)));
  if (s == nullptr) return nullptr;
  std::memset(s, 0, sizeof *s);
  s->context = context;
  return s;
}

// ---- Memory ------------------------------------------------------------------

MemoryContext* Memory(CMM_STREAM* s) { return static_cast<MemoryContext*>(s->context); }

int32_t MemoryClose(CMM_STREAM* s) {
  CmmFree(s->context);
  CmmFree(s);
  return 0;
}

// Gives fewer bytes than asked for near the end: with size 10 and position 8, a request for 4
// returns 2 and the next one returns 0.
uint32_t MemoryRead(CMM_STREAM* s, void* buffer, uint32_t n) {
  MemoryContext* m = Memory(s);
  if (!m->readable || m->position >= m->size || buffer == nullptr) return 0;
  ByteCursor cursor(m->data, m->size, ByteOrder::kBig);
  const uint64_t count = std::min<uint64_t>(n, m->size - m->position);
  if (!cursor.Seek(m->position) || !cursor.ReadBytes(buffer, count)) return 0;
  m->position += count;
  return static_cast<uint32_t>(count);
}

// Never grows the block; bytes past its end are left out and the smaller count is returned.
uint32_t MemoryWrite(CMM_STREAM* s, const void* buffer, uint32_t n) {
  MemoryContext* m = Memory(s);
  if (!m->writable || m->position >= m->size || buffer == nullptr) return 0;
  const uint64_t count = std::min<uint64_t>(n, m->size - m->position);
  std::memcpy(m->writable_data + m->position, buffer, count);
  m->position += count;
  return static_cast<uint32_t>(count);
}

int32_t MemorySeek(CMM_STREAM* s, int64_t offset, int32_t origin) {
  MemoryContext* m = Memory(s);
  // The conversions keep the value because OpenMemoryStream refuses sizes above the int64_t
  // maximum.
  const auto size = static_cast<int64_t>(m->size);
  const auto position = static_cast<int64_t>(m->position);
  int64_t target;
  switch (origin) {
    case kStreamFromStart:
      if (offset < 0) return -1;
      target = offset;
      break;
    case kStreamFromEnd:
      // With size 10, an offset of -10 reaches position 0 and -11 is refused. Positive offsets
      // lead past the end and are accepted. A refused seek leaves the position unchanged.
      if (offset < -size || !codec::CheckedAdd(size, offset, &target)) return -1;
      break;
    case kStreamFromCurrent:
      if (offset < 0 && -offset > position) return -1;
      if (!codec::CheckedAdd(position, offset, &target)) return -1;
      break;
    default:
      return -1;
  }
  m->position = static_cast<uint64_t>(target);
  return 0;
}

int64_t MemoryLength(CMM_STREAM* s) { return static_cast<int64_t>(Memory(s)->size); }

// ---- Files -------------------------------------------------------------------

FILE* File(CMM_STREAM* s) { return static_cast<FILE*>(s->context); }

int32_t FileClose(CMM_STREAM* s) {
  std::fclose(File(s));
  CmmFree(s);
  return 0;
}

uint32_t FileRead(CMM_STREAM* s, void* buffer, uint32_t n) {
  if (buffer == nullptr) return 0;
  return static_cast<uint32_t>(std::fread(buffer, 1, n, File(s)));
}

uint32_t FileWrite(CMM_STREAM* s, const void* buffer, uint32_t n) {
  if (buffer == nullptr) return 0;
  return static_cast<uint32_t>(std::fwrite(buffer, 1, n, File(s)));
}

int32_t FileSeek(CMM_STREAM* s, int64_t offset, int32_t origin) {
  int whence;
  switch (origin) {
    case kStreamFromStart: whence = SEEK_SET; break;
    case kStreamFromEnd: whence = SEEK_END; break;
    case kStreamFromCurrent: whence = SEEK_CUR; break;
    default: return -1;
  }
  // Where off_t is narrower than 64 bits, the cast below would cut a large offset and seek to a
  // wrong place.
  if (offset > std::numeric_limits<off_t>::max()) return -1;
  return fseeko(File(s), static_cast<off_t>(offset), whence) == 0 ? 0 : -1;
}

// Measures by moving to the end and back. If the old position cannot be restored the call fails,
// even though the length is known.
int64_t FileLength(CMM_STREAM* s) {
  FILE* f = File(s);
  const off_t here = ftello(f);
  if (here < 0 || fseeko(f, 0, SEEK_END) != 0) return -1;
  const off_t end = ftello(f);
  if (fseeko(f, here, SEEK_SET) != 0) return -1;
  return end;
}

}  // namespace

CMM_STREAM* OpenMemoryStream(const void* data, uint64_t size, bool readable, bool writable) {
  if (data == nullptr || (!readable && !writable) ||
      size > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
    return nullptr;
  }
  auto* m = static_cast<MemoryContext*>(CmmAlloc(1, sizeof(MemoryContext)));
  if (m == nullptr) return nullptr;
  m->data = static_cast<const uint8_t*>(data);
  // Constness is cast away only for a writing stream, so the caller must then pass a block that
  // may really be modified.
  m->writable_data = writable ? const_cast<uint8_t*>(m->data) : nullptr;
  m->size = size;
  m->position = 0;
  m->readable = readable;
  m->writable = writable;
  CMM_STREAM* s = NewStream(m);
  if (s == nullptr) {
    CmmFree(m);
    return nullptr;
  }
  s->Close = MemoryClose;
  s->Read = MemoryRead;
  s->Write = MemoryWrite;
  s->Seek = MemorySeek;
  s->Length = MemoryLength;
  return s;
}

CMM_STREAM* OpenFileStream(const char* path, bool readable, bool writable) {
  if (path == nullptr) return nullptr;
  // Reading and writing needs an existing file and keeps its content; writing alone creates the
  // file or empties an existing one.
  const char* mode = readable ? (writable ? "rb+" : "rb") : (writable ? "wb" : nullptr);
  if (mode == nullptr) return nullptr;
  FILE* f = platform::OpenStream(path, mode);
  if (f == nullptr) return nullptr;
  CMM_STREAM* s = NewStream(f);
  if (s == nullptr) {
    std::fclose(f);
    return nullptr;
  }
  s->Close = FileClose;
  s->Read = FileRead;
  s->Write = FileWrite;
  s->Seek = FileSeek;
  s->Length = FileLength;
  return s;
}

CMM_STREAM* OpenProfileStream(const PROFILE_LOCATION* location, bool readable, bool writable) {
  if (location == nullptr) return nullptr;
  switch (location->kind) {
    case kProfileInFile:
      return OpenFileStream(static_cast<const char*>(location->data), readable, writable);
    case kProfileInMemory:
    case kProfileInMemoryAlt:
      // Tested before the cast, which would turn -1 into a huge unsigned size.
      if (location->size < 0) return nullptr;
      return OpenMemoryStream(location->data, static_cast<uint64_t>(location->size), readable, writable);
    default:
      return nullptr;
  }
}

void CloseStream(CMM_STREAM* stream) {
  if (stream != nullptr) stream->Close(stream);
}

// Read may deliver less than asked, so the loop continues from the bytes already received and
// gives up when a call brings none. A failure can leave the buffer partly filled. With n = 0 it
// succeeds without touching the stream.
int32_t StreamReadAt(CMM_STREAM* stream, void* buffer, uint64_t offset, uint32_t n) {
  if (stream == nullptr || (buffer == nullptr && n != 0)) return -1;
  // Keeps offset + n within int64_t, the type Seek takes; subtracting n from the maximum cannot
  // wrap.
  if (offset > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) - n) return -1;
  auto* out = static_cast<uint8_t*>(buffer);
  uint32_t done = 0;
  while (done < n) {
    if (stream->Seek(stream, static_cast<int64_t>(offset + done), kStreamFromStart) != 0) return -1;
    const uint32_t got = stream->Read(stream, out + done, n - done);
    if (got < 1) return -1;
    done += got;
  }
  return 0;
}

int32_t StreamReadU32(CMM_STREAM* stream, uint64_t offset, uint32_t* value) {
  uint8_t b[4];
  if (value == nullptr || StreamReadAt(stream, b, offset, 4) != 0) return -1;
  *value = ByteCursor::Decode<uint32_t>(b, ByteOrder::kBig);
  return 0;
}

int32_t StreamReadU16(CMM_STREAM* stream, uint64_t offset, uint16_t* value) {
  uint8_t b[2];
  if (value == nullptr || StreamReadAt(stream, b, offset, 2) != 0) return -1;
  *value = ByteCursor::Decode<uint16_t>(b, ByteOrder::kBig);
  return 0;
}

int32_t StreamReadFixed(CMM_STREAM* stream, uint64_t offset, CMM_FIXED* value) {
  uint16_t integer, fraction;
  if (value == nullptr || StreamReadU16(stream, offset, &integer) != 0 ||
      StreamReadU16(stream, offset + 2, &fraction) != 0) {
    return -1;
  }
  // The integer half carries the sign and the fraction is always added: the bytes FF FF 80 00 give
  // -1 + 32768 / 65536 = -0.5. The value is written only after both halves were read.
  value->integer = static_cast<int16_t>(integer);
  value->fraction = fraction;
  return 0;
}

// Unlike StreamReadFixed, a failure here can leave the leading components already overwritten.
int32_t StreamReadXyz(CMM_STREAM* stream, uint64_t offset, CMM_XYZ* value) {
  if (value == nullptr || StreamReadFixed(stream, offset, &value->X) != 0 ||
      StreamReadFixed(stream, offset + 4, &value->Y) != 0 ||
      StreamReadFixed(stream, offset + 8, &value->Z) != 0) {
    return -1;
  }
  return 0;
}

}  // namespace vorn::colour
