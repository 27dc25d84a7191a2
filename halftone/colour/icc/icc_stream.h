// The profile reader's byte source: a small stream record over a memory
// block or a C stream file, and exact reads at an offset built on it.
#ifndef VORN_HALFTONE_COLOUR_ICC_ICC_STREAM_H
#define VORN_HALFTONE_COLOUR_ICC_ICC_STREAM_H

#include <cstdint>

#include "halftone/colour/icc/icc_types.h"

namespace vorn::colour {

// Seek origins of a stream. Note the order: 1 is the end, 2 the current
// position.
inline constexpr int32_t kStreamFromStart = 0;
inline constexpr int32_t kStreamFromEnd = 1;
inline constexpr int32_t kStreamFromCurrent = 2;

struct CMM_STREAM {
  void* context;
  // Releases the context and the stream record; 0.
  int32_t (*Close)(CMM_STREAM* stream);
  // Copies up to n bytes from the current position and advances it; the
  // number of bytes copied.
  uint32_t (*Read)(CMM_STREAM* stream, void* buffer, uint32_t n);
  // Copies up to n bytes to the current position and advances it; the
  // number of bytes copied.
  uint32_t (*Write)(CMM_STREAM* stream, const void* buffer, uint32_t n);
  // 0 on success, -1 on failure.
  int32_t (*Seek)(CMM_STREAM* stream, int64_t offset, int32_t origin);
  // The number of bytes the stream holds, -1 when it cannot be told. The
  // reader bounds the tag directory and every tag by it.
  int64_t (*Length)(CMM_STREAM* stream);
  void* reserved[3];
};

// A stream over a memory block of `size` bytes. NULL for a NULL block, a
// stream with neither flag, or when memory runs out. A writable stream
// writes into the block, which the caller then must own as writable memory.
CMM_STREAM* OpenMemoryStream(const void* data, uint64_t size, bool readable, bool writable);
// A stream over a file: "rb+" when readable and writable, "rb" readable
// only, "wb" writable only. NULL for neither flag or when the file cannot be
// opened.
CMM_STREAM* OpenFileStream(const char* path, bool readable, bool writable);
// The stream of a location: kind 1 the file it names, kinds 0 and 2 its
// memory block. NULL for any other kind, a NULL location or when the file or
// the memory cannot be obtained.
CMM_STREAM* OpenProfileStream(const PROFILE_LOCATION* location, bool readable, bool writable);
// Closes a stream; NULL is ignored.
void CloseStream(CMM_STREAM* stream);

// Reads exactly n bytes from offset; 0, or -1 when a seek fails or a read
// brings nothing.
int32_t StreamReadAt(CMM_STREAM* stream, void* buffer, uint64_t offset, uint32_t n);
// Big-endian numbers at an offset, converted to host order.
int32_t StreamReadU32(CMM_STREAM* stream, uint64_t offset, uint32_t* value);
int32_t StreamReadU16(CMM_STREAM* stream, uint64_t offset, uint16_t* value);
int32_t StreamReadFixed(CMM_STREAM* stream, uint64_t offset, CMM_FIXED* value);
int32_t StreamReadXyz(CMM_STREAM* stream, uint64_t offset, CMM_XYZ* value);

}  // namespace vorn::colour

#endif
