// Packing a buffer into a PACKED_BLOB and unpacking it again (packed_blob.h
// for the format). A colour table (magic "KQ") is stored plane by plane
// under the planar signature; data that coding does not make smaller is
// stored as it stands. Both operations keep no state between calls: the
// compressor's state lives in each call, so packings may overlap.
#ifndef VORN_CODEC_BLOB_ENVELOPE_H
#define VORN_CODEC_BLOB_ENVELOPE_H

#include <cstdint>
#include <memory>

namespace vorn::codec {

// Codes of packing and unpacking.
inline constexpr uint32_t kBlobOk = 0;
inline constexpr uint32_t kBlobErrArgument = 0x20000;  // NULL data or size 0; packing: 8 bytes or fewer
inline constexpr uint32_t kBlobErrMemory = 0x10001;
inline constexpr uint32_t kBlobErrFormat = 0x80003;  // the decoder failed or the content is empty; a "KQ"
                                                     // table whose layout the reordering refuses

// An owned byte buffer.
class CByteBuffer {
 public:
  CByteBuffer() = default;
  CByteBuffer(const CByteBuffer&) = delete;
  CByteBuffer& operator=(const CByteBuffer&) = delete;

  // Frees the old bytes and allocates n uninitialised bytes: 1. 0 when n is
  // 0 (the buffer is left as it was) or the allocation fails (it is then empty).
  int Allocate(uint32_t n);
  void Free();
  uint8_t* GetData() const { return data_.get(); }
  uint32_t GetSize() const { return size_; }

 private:
  std::unique_ptr<uint8_t[]> data_;
  uint32_t size_ = 0;
};

// True when data begins with either signature.
bool HasBlobSignature(const uint8_t* data, uint32_t size);

// Reorders the node data of a colour table in place into planar order;
// false when the layout is not one the reordering accepts, or memory runs out.
bool SplitTablePlanes(uint8_t* data, uint32_t size);

// 0 with out holding the envelope, or an unchanged copy of the input when
// it already carries a signature or coding does not make it smaller. out is
// touched only in the last step. The input is not modified.
uint32_t PackBlob(const uint8_t* data, uint32_t size, CByteBuffer* out);

// 0 with out holding the content: the decoded bytes of an envelope, or a
// copy of plain data. out is emptied once the arguments are accepted. An
// envelope whose stream reaches past size, or that does not decode, or whose
// content is empty gives kBlobErrFormat.
uint32_t UnpackBlob(const uint8_t* data, uint32_t size, CByteBuffer* out);

}  // namespace vorn::codec

#endif
