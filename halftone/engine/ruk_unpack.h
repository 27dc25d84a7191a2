// Unpacking of fetched engine resources: a resource in the packed-blob
// envelope is decoded into a pool block of its unpacked size plus 24 zero
// bytes (the planar variant has its colour table's node data put back in
// node order); any other resource is used as it stands. The stream decoder
// and the planar restore are the codec's (common/codec/packed_blob.h); the
// decoder state is what they allocate from, the engine's pool.
#ifndef VORN_HALFTONE_ENGINE_RUK_UNPACK_H
#define VORN_HALFTONE_ENGINE_RUK_UNPACK_H

#include <cstddef>
#include <cstdint>

#include "common/codec/lz_codec.h"
#include "halftone/engine/ruk_pool.h"

namespace vorn::ht {

// Bytes of an engine resource with their count; parsers read no further.
struct RUK_RESOURCE {
  const uint8_t* data;
  size_t size;
};

// Zero bytes that follow every unpacked or copied resource.
inline constexpr size_t kRukResourceTail = 24;

inline constexpr int32_t kRukUnpackStream = -200;  // NULL argument, bad envelope or stream
inline constexpr int32_t kRukUnpackTable = -300;   // planar colour table refused
inline constexpr int32_t kRukUnpackMemory = 3201;  // pool exhausted
inline constexpr int32_t kRukDecoderArgument = 3202;

struct RUK_DECODER_STATE {
  codec::LzAllocator allocator;  // over the pool
  RUK_MEM_POOL* pool;
};

// 0 with *out set; 3202 for a NULL argument, 3201 (with *out NULL) when the
// pool is exhausted.
int32_t CreateDecoderState(RUK_DECODER_STATE** out, RUK_MEM_POOL* pool);
// 0, 3202 for NULL arguments, or the pool's code.
int32_t FreeDecoderState(RUK_DECODER_STATE* state, RUK_MEM_POOL* pool);

// 0 with *out the resource's content: a pool block of U + 24 bytes of which
// the first U are the content, or {data, size} itself when data is not
// packed. -200 for a NULL argument, an envelope whose stream does not lie
// inside size, or a stream that does not decode to exactly U bytes; -300
// for a planar table the restore refuses; 3201 when the pool is exhausted.
// Nothing stays allocated after a failure.
int32_t UnpackResource(RUK_DECODER_STATE* state, const uint8_t* data, size_t size,
                       RUK_RESOURCE* out);

// The count-prefixed stream [in, in + inSize) decoded into out: the bytes
// written, 0 on failure, inSize when the stored count is 0.
size_t DecompressResource(const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize,
                          RUK_DECODER_STATE* state);

// A planar colour table of size bytes put back into node order: 0, -300,
// or 3201 when the pool cannot hold the scratch copy.
int32_t TransposeClutPlanar(uint8_t* buffer, size_t size, RUK_MEM_POOL* pool);

}  // namespace vorn::ht

#endif
