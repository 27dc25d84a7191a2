// Byte streams of the PLAX library (a file or a caller's memory block) and
// the primitives that read and write elements in the stream's byte order.
#ifndef VORN_RESFILE_PLAX_STREAM_H
#define VORN_RESFILE_PLAX_STREAM_H

#include <cstddef>
#include <cstdint>
#include <memory>

#include "common/resfile/file_handle.h"
#include "common/resfile/plax_format.h"

namespace vorn::resfile {

class CPlaxStream {
 public:
  virtual ~CPlaxStream() = default;
  virtual void Close() = 0;
  virtual int IsOpen() const = 0;
  // Reads or writes exactly n bytes, or fails.
  virtual uint32_t Read(void* buffer, uint32_t n) = 0;
  virtual uint32_t Write(const void* buffer, uint32_t n) = 0;
  // Absolute position from the start of the file or block.
  virtual uint32_t Seek(uint32_t position) = 0;
  // The position, negative when it cannot be obtained.
  virtual int32_t Tell() = 0;
  // How many bytes there are to read (the file's size when it was opened, or
  // the block's size); nothing at or beyond it can be read.
  virtual uint64_t Size() const = 0;
  // The code a read beyond Size() gives.
  virtual uint32_t ReadPastEndError() const = 0;

  uint16_t mark() const { return mark_; }
  void set_mark(uint16_t mark) { mark_ = mark; }
  uint16_t host_mark() const { return host_mark_; }
  codec::ByteOrder order() const { return PlaxByteOrder(mark_); }

 protected:
  uint16_t mark_ = 0;
  uint16_t host_mark_ = 0;
};

class CPlaxFileStream : public CPlaxStream {
 public:
  ~CPlaxFileStream() override { Close(); }
  // PLAX_ERR_PARAM for a NULL path, PLAX_ERR_FILE_OPEN when the file cannot
  // be opened with the CFileHandle mode, or is larger than a document may be.
  uint32_t Open(const char* path, int mode);
  void Close() override;
  int IsOpen() const override;
  uint32_t Read(void* buffer, uint32_t n) override;
  uint32_t Write(const void* buffer, uint32_t n) override;
  uint32_t Seek(uint32_t position) override;
  int32_t Tell() override;
  uint64_t Size() const override { return size_; }
  uint32_t ReadPastEndError() const override { return PLAX_ERR_FILE_READ; }

 private:
  std::unique_ptr<CFileHandle> file_;
  uint64_t size_ = 0;
};

// Over a caller's block; never allocates, grows or frees it.
class CPlaxMemoryStream : public CPlaxStream {
 public:
  explicit CPlaxMemoryStream(uint8_t access) : access_(access) {}
  // PLAX_ERR_PARAM for NULL data or size 0. Read-only streams take a const
  // block; writes to them fail.
  uint32_t Open(void* data, uint32_t size);
  uint32_t Open(const void* data, uint32_t size);
  void Close() override;
  int IsOpen() const override { return data_ != nullptr ? 1 : 0; }
  uint32_t Read(void* buffer, uint32_t n) override;
  uint32_t Write(const void* buffer, uint32_t n) override;
  uint32_t Seek(uint32_t position) override;
  int32_t Tell() override { return static_cast<int32_t>(position_); }
  uint64_t Size() const override { return size_; }
  uint32_t ReadPastEndError() const override { return PLAX_ERR_MEMORY_ACCESS; }
  uint8_t access() const { return access_; }

 private:
  uint8_t access_;
  const uint8_t* data_ = nullptr;
  uint8_t* writable_ = nullptr;
  uint32_t size_ = 0;
  uint32_t position_ = 0;
};

// A file stream opened with the CFileHandle mode (6 reads, 7 creates); NULL
// for a NULL path. A stream whose file could not be opened is still returned,
// not open: every operation on it gives PLAX_ERR_FILE_OPEN.
std::unique_ptr<CPlaxStream> CreateFileStream(const char* path, int mode, uint16_t mark);
// A memory stream over the block; NULL for NULL data (or size 0). Access 6
// reads, 7 writes.
std::unique_ptr<CPlaxStream> CreateMemoryStream(void* data, uint32_t size, uint8_t access, uint16_t mark);
std::unique_ptr<CPlaxStream> CreateMemoryStream(const void* data, uint32_t size, uint16_t mark);
void SetStreamByteOrder(CPlaxStream* stream, uint16_t mark);

// ---- Element primitives -------------------------------------------------------
// Counts are element counts. Readers convert from the stream's byte order to
// the host's; writers the other way. Each returns 0 or the first failure.

uint32_t ReadBytes(CPlaxStream* s, void* dst, uint32_t n);
uint32_t ReadU16Array(CPlaxStream* s, uint16_t* dst, uint32_t n);
uint32_t ReadU32Array(CPlaxStream* s, uint32_t* dst, uint32_t n);
// 8-byte elements: two 32-bit words each, each word converted, the words kept
// in their stored order. dst holds n * 8 bytes.
uint32_t ReadU64Array(CPlaxStream* s, void* dst, uint32_t n);
// Exactly one record of six 16-bit fields (count 1), else PLAX_ERR_PARAM.
uint32_t ReadRecord12(CPlaxStream* s, void* dst, uint32_t count);
// n stored text bytes: all but the last are complemented. The last byte is
// the end mark and must be 0 (PLAX_ERR_PARAM otherwise), so what is read is
// always a terminated text.
uint32_t ReadText(CPlaxStream* s, char* dst, uint32_t n);
// count elements of the type; count 0 reads nothing.
uint32_t ReadTypedArray(CPlaxStream* s, void* dst, uint32_t type, uint32_t count);
// Reads one u32 for each pointer that is set, in order.
uint32_t ReadEntryHeader(CPlaxStream* s, uint32_t* id, uint32_t* type, uint32_t* count, uint32_t* value);

uint32_t WriteBytes(CPlaxStream* s, const void* src, uint32_t n);
uint32_t WriteU16Array(CPlaxStream* s, const uint16_t* src, uint32_t n);
uint32_t WriteU32Array(CPlaxStream* s, const uint32_t* src, uint32_t n);
uint32_t WriteU64Array(CPlaxStream* s, const void* src, uint32_t n);
uint32_t WriteRecord12(CPlaxStream* s, const void* src, uint32_t count);
// Writes n bytes: all but the last complemented, the last as 0.
uint32_t WriteText(CPlaxStream* s, const char* src, uint32_t n);
uint32_t WriteTypedArray(CPlaxStream* s, const void* src, uint32_t type, uint32_t count);
uint32_t WriteEntryHeader(CPlaxStream* s, uint32_t id, uint32_t type, uint32_t count, const uint32_t* value);

}  // namespace vorn::resfile

#endif
