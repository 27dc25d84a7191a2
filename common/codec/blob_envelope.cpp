/*
 * Wraps a buffer in a signed, compressed envelope and opens it again. Packing works on a private
 * copy, which a colour table needs because its planes are reordered in place, then writes
 * signature, stream length and stream. Unpacking lets the decoder tell envelopes from plain data
 * and copies the content out before the decoder goes.
 */
#include "common/codec/blob_envelope.h"

#include <cstring>
#include <memory>

#include "common/codec/lz_codec.h"
#include "common/codec/packed_blob.h"
#include "common/platform/try_make.h"

namespace vorn::codec {

namespace {

using platform::TryMakeArray;

bool IsColourTable(const uint8_t* data, uint32_t size) { return size > 2 && data[0] == 'K' && data[1] == 'Q'; }

// Stores the low byte first whatever the host's byte order: 0x01020304 becomes 04 03 02 01.
void PutU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

int CByteBuffer::Allocate(uint32_t n) {
  if (n == 0) return 0;
  // The old block goes before the new one is requested, so pointers from an earlier GetData are
  // dead even when the allocation fails.
  Free();
  data_ = TryMakeArray<uint8_t>(n);
  if (data_ == nullptr) return 0;
  size_ = n;
  return 1;
}

void CByteBuffer::Free() {
  data_.reset();
  size_ = 0;
}

bool HasBlobSignature(const uint8_t* data, uint32_t size) {
  return BlobSignatureKind(data, size) != BlobKind::kNotPacked;
}

bool SplitTablePlanes(uint8_t* data, uint32_t size) { return SplitPlanarLut(data, size) == kLzOk; }

uint32_t PackBlob(const uint8_t* data, uint32_t size, CByteBuffer* out) {
  if (data == nullptr || size == 0 || out == nullptr) return kBlobErrArgument;
  if (size <= sizeof kPlainBlobSignature) return kBlobErrArgument;

  std::unique_ptr<uint8_t[]> work = TryMakeArray<uint8_t>(size);
  if (!work) return kBlobErrMemory;
  std::memcpy(work.get(), data, size);

  // Starts at the caller's bytes, not at work, whose planes may get reordered, so the fallback
  // copy is unchanged.
  const uint8_t* result = data;
  size_t result_size = size;
  std::unique_ptr<uint8_t[]> packed;
  if (!HasBlobSignature(work.get(), size)) {
    packed = TryMakeArray<uint8_t>(size_t{size} + kBlobStreamOffset);
    if (!packed) return kBlobErrMemory;
    const uint8_t* signature = kPlainBlobSignature;
    if (IsColourTable(work.get(), size)) {
      if (!SplitTablePlanes(work.get(), size)) return kBlobErrFormat;
      signature = kPlanarBlobSignature;
    }
    // The capacity is the input size: the compressor reports no gain when
    // the stream would not be shorter.
    const uint32_t n = LzCompress(work.get(), size, packed.get() + kBlobStreamOffset, size);
    if (n < size) {
      std::memcpy(packed.get(), signature, sizeof kPlainBlobSignature);
      // The stream length sits right behind the 8-byte signature.
      PutU32(packed.get() + 8, n);
      result = packed.get();
      result_size = kBlobStreamOffset + n;
    }
  }
  if (!out->Allocate(static_cast<uint32_t>(result_size))) return kBlobErrMemory;
  std::memcpy(out->GetData(), result, result_size);
  return kBlobOk;
}

uint32_t UnpackBlob(const uint8_t* data, uint32_t size, CByteBuffer* out) {
  if (data == nullptr || size == 0 || out == nullptr) return kBlobErrArgument;
  out->Free();

  LzDecoder* decoder = nullptr;
  if (LzDecoderCreate(&decoder) != kLzOk) return kBlobErrFormat;
  uint32_t rc = kBlobOk;
  const uint8_t* content = data;
  uint32_t content_size = size;
  // Shorter than a signature: plain without asking the decoder.
  if (size >= sizeof kPlainBlobSignature) {
    if (LzDecodeBlob(decoder, data, size, &content) != kLzOk) {
      rc = kBlobErrFormat;
    } else if (decoder->packed) {
      content_size = decoder->unpacked_size;
    }
  }
  // Caught here because Allocate also returns 0 for a size of 0, which would be reported as a
  // memory error.
  if (rc == kBlobOk && content_size == 0) rc = kBlobErrFormat;
  if (rc == kBlobOk) {
    if (out->Allocate(content_size)) {
      std::memcpy(out->GetData(), content, content_size);
    } else {
      rc = kBlobErrMemory;
    }
  }
  // A failed release overrides the earlier result: the copied content is dropped and the decoder's
  // own code is returned.
  const int32_t released = LzDecoderDestroy(decoder);
  if (released != kLzOk) {
    out->Free();
    return static_cast<uint32_t>(released);
  }
  return rc;
}

}  // namespace vorn::codec
