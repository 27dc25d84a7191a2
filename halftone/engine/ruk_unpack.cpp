/*
 * Connects the codec's unpacking functions to the engine's pool: they allocate and release through
 * two callbacks whose context is the pool. UnpackResource and DecompressResource need a state from
 * CreateDecoderState, while TransposeClutPlanar builds its allocator from the pool it is given.
 * The state is a pool block itself, so destroying the pool ends it too.
 */
#include "halftone/engine/ruk_unpack.h"

#include "common/codec/packed_blob.h"

namespace vorn::ht {

namespace {

void* PoolAllocate(void* context, size_t bytes) {
  return PoolAlloc(static_cast<RUK_MEM_POOL*>(context), bytes);
}

// The callback has no result, so PoolFree's code for an unknown block is dropped here.
void PoolRelease(void* context, void* block) {
  PoolFree(static_cast<RUK_MEM_POOL*>(context), block);
}

codec::LzAllocator PoolAllocator(RUK_MEM_POOL* pool) {
  return codec::LzAllocator{&PoolAllocate, &PoolRelease, pool};
}

// Only the codec's memory error is translated; its other codes reach the caller unchanged.
int32_t EngineCode(int32_t rc) { return rc == codec::kLzErrMemory ? kRukUnpackMemory : rc; }

}  // namespace

int32_t CreateDecoderState(RUK_DECODER_STATE** out, RUK_MEM_POOL* pool) {
  if (out == nullptr || pool == nullptr) return kRukDecoderArgument;
  auto* state = static_cast<RUK_DECODER_STATE*>(PoolAlloc(pool, sizeof(RUK_DECODER_STATE)));
  *out = state;
  if (state == nullptr) return kRukUnpackMemory;
  state->allocator = PoolAllocator(pool);
  state->pool = pool;
  return 0;
}

int32_t FreeDecoderState(RUK_DECODER_STATE* state, RUK_MEM_POOL* pool) {
  if (state == nullptr || pool == nullptr) return kRukDecoderArgument;
  return static_cast<int32_t>(PoolFree(pool, state));
}

int32_t UnpackResource(RUK_DECODER_STATE* state, const uint8_t* data, size_t size,
                       RUK_RESOURCE* out) {
  // This return leaves *out untouched, whereas a codec failure below clears it to {nullptr, 0}.
  if (state == nullptr || data == nullptr || out == nullptr) return kRukUnpackStream;
  codec::UnpackedResource unpacked;
  const int32_t rc =
      codec::UnpackPackedResource(data, size, state->allocator, kRukResourceTail, &unpacked);
  *out = rc == 0 ? RUK_RESOURCE{unpacked.data, unpacked.size} : RUK_RESOURCE{nullptr, 0};
  return EngineCode(rc);
}

size_t DecompressResource(const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize,
                          RUK_DECODER_STATE* state) {
  // 0 is also the decoder's failure answer, so a caller cannot tell a missing state from a bad
  // stream.
  if (state == nullptr) return 0;
  return codec::LzDecode(in, inSize, out, outSize, state->allocator);
}

int32_t TransposeClutPlanar(uint8_t* buffer, size_t size, RUK_MEM_POOL* pool) {
  if (buffer == nullptr || pool == nullptr) return kRukUnpackTable;
  return EngineCode(codec::RestorePlanarLut(buffer, size, PoolAllocator(pool)));
}

}  // namespace vorn::ht
