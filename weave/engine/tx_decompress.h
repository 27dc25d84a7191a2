// The weave resource's decompressor entries. The compressed resource 256 is
// a 9-byte envelope and an LZ stream with an adaptive code; both entries
// hand the work to the shared decoder (common/codec/weave_codec.h) and return
// its 71xx codes.
#ifndef VORN_WEAVE_ENGINE_TX_DECOMPRESS_H
#define VORN_WEAVE_ENGINE_TX_DECOMPRESS_H

#include <cstdint>

#include "common/codec/weave_codec.h"
#include "weave/engine/tx_service.h"

namespace vorn::tx {

// 0 with *dest_size = the expanded size (unpacked size + 9); 7117 for a NULL
// source, 7115 below 10 bytes, 7118 when byte 4 is not 1, 7103 for an
// unpacked size above the decoder's limit.
int32_t TX_GetResourceDataSize(const uint8_t* p_src, uint32_t src_size, uint32_t* dest_size);

// Expands p_src into p_dest (dest_size bytes). p_IDCode must be NULL (7109);
// a NULL service gives 7101. The decoder's work area comes from the
// service's alloc and is given back through its free before return.
int32_t TX_DecompressResource(const uint8_t* p_src, uint32_t src_size, uint8_t* p_dest, uint32_t dest_size,
                              const void* p_IDCode, const TX_SERVICE* service);

}  // namespace vorn::tx

#endif
