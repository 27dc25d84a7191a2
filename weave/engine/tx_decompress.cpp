/*
 * Adapts the host's service table to the shared decoder. The size query narrows the decoder's
 * result to 32 bits. The expand call passes the service itself as the allocator's context, so the
 * two callbacks reach its alloc and free without any global state.
 */
#include "weave/engine/tx_decompress.h"

#include <limits>

namespace vorn::tx {

namespace {

void* ServiceAllocate(void* context, size_t bytes) {
  // The service takes a signed 32-bit size, so 0x80000000 bytes would turn negative in the cast;
  // such a request yields a null block instead.
  if (bytes > static_cast<size_t>(std::numeric_limits<int32_t>::max())) return nullptr;
  return static_cast<const TX_SERVICE*>(context)->alloc(static_cast<int32_t>(bytes));
}

void ServiceRelease(void* context, void* block) { static_cast<const TX_SERVICE*>(context)->free(block); }

}  // namespace

int32_t TX_GetResourceDataSize(const uint8_t* p_src, uint32_t src_size, uint32_t* dest_size) {
  if (dest_size == nullptr) return codec::kWeaveErrNoSource;
  size_t size = 0;
  const int32_t rc = codec::WeaveResourceDataSize(p_src, src_size, &size);
  if (rc == codec::kWeaveOk) *dest_size = static_cast<uint32_t>(size);  // at most the decoder's cap + 9
  return rc;
}

int32_t TX_DecompressResource(const uint8_t* p_src, uint32_t src_size, uint8_t* p_dest, uint32_t dest_size,
                              const void* p_IDCode, const TX_SERVICE* service) {
  if (p_IDCode != nullptr) return codec::kWeaveErrIdCode;
  if (service == nullptr || service->alloc == nullptr || service->free == nullptr) {
    return codec::kWeaveErrNullArgument;
  }
  // The const_cast only fits the context's type; both callbacks cast back to const.
  const codec::LzAllocator allocator{&ServiceAllocate, &ServiceRelease,
                                     const_cast<TX_SERVICE*>(service)};
  return codec::WeaveDecompressResource(p_src, src_size, p_dest, dest_size, allocator);
}

}  // namespace vorn::tx
