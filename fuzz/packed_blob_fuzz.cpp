// PACKED_BLOB decoders on outside bytes: the editor's decoder object (twice,
// so that its buffer is reused), UnpackBlob and the engines' unpacking.
#include <cstdint>
#include <cstdlib>

#include "common/codec/blob_envelope.h"
#include "common/codec/packed_blob.h"

using namespace vorn::codec;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  LzDecoder* d = nullptr;
  if (LzDecoderCreate(&d) != kLzOk) std::abort();
  for (int i = 0; i < 2; ++i) {
    const uint8_t* out = nullptr;
    if (LzDecodeBlob(d, data, size, &out) == kLzOk && d->packed && d->unpacked_size > 0) {
      volatile uint8_t last = out[d->unpacked_size - 1];
      (void)last;
    }
  }
  if (LzDecoderDestroy(d) != kLzOk) std::abort();

  CByteBuffer buffer;
  if (UnpackBlob(data, static_cast<uint32_t>(size), &buffer) == kBlobOk && buffer.GetSize() == 0) std::abort();

  UnpackedResource r;
  if (UnpackPackedResource(data, size, LzHeapAllocator(), 24, &r) == kLzOk && r.block != nullptr) {
    LzHeapAllocator().release(nullptr, r.block);
  }
  return 0;
}
