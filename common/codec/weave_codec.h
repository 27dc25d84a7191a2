// The compressed weave resource: the packed-blob LZ stream (lz_codec.h) in
// an envelope of its own, with the weave module's result codes. The weave
// module's TX_GetResourceDataSize and TX_DecompressResource check their own
// arguments (the ID-code pointer, the service table) and call these.
//
//   bytes 0-3   resource header, copied unchanged
//   byte 4      1 = compressed; the expanded copy carries 0 here
//   bytes 5-8   unpacked size U = b7 x 2^24 + b5 x 2^16 + b8 x 2^8 + b6
//   bytes 9..   the bit stream: unlike a packed blob, no count field first
// The expanded resource is the 9 header bytes followed by U bytes that start
// with AB B0 A0.
#ifndef VORN_CODEC_WEAVE_CODEC_H
#define VORN_CODEC_WEAVE_CODEC_H

#include <cstddef>
#include <cstdint>

#include "common/codec/lz_codec.h"

namespace vorn::codec {

inline constexpr int32_t kWeaveOk = 0;
inline constexpr int32_t kWeaveErrNullArgument = 7101;   // source, destination or service missing
inline constexpr int32_t kWeaveErrUnpackedSize = 7103;   // U below 3, or above kMaxWeaveUnpackedSize
inline constexpr int32_t kWeaveErrDestination = 7104;    // destination smaller than U + 9
inline constexpr int32_t kWeaveErrNotCompressed = 7105;  // byte 4 not 1 (expansion)
inline constexpr int32_t kWeaveErrCount = 7106;          // the stream does not hold U bytes
inline constexpr int32_t kWeaveErrMagic = 7107;          // expanded data does not begin AB B0 A0
inline constexpr int32_t kWeaveErrIdCode = 7109;         // the ID-code pointer is not NULL (weave module's check)
inline constexpr int32_t kWeaveErrSymbol = 7111;         // symbol 256
inline constexpr int32_t kWeaveErrOutputFull = 7112;     // output would pass the room for U bytes
inline constexpr int32_t kWeaveErrNothing = 7113;        // nothing decoded
inline constexpr int32_t kWeaveErrWorkArea = 7114;       // work area not allocated
inline constexpr int32_t kWeaveErrShortSource = 7115;    // source shorter than 10 bytes
inline constexpr int32_t kWeaveErrNoSource = 7117;       // source (or the size's out pointer) NULL
inline constexpr int32_t kWeaveErrSizeFlag = 7118;       // byte 4 not 1 (size query)

inline constexpr size_t kWeaveHeaderSize = 9;
// The largest unpacked size a weave resource may claim; real ones are a few
// kilobytes, and U + 9 must never wrap.
inline constexpr uint32_t kMaxWeaveUnpackedSize = 64u << 20;

// 0 with *dest_size = U + 9, the size of the expanded resource.
int32_t WeaveResourceDataSize(const uint8_t* src, size_t src_size, size_t* dest_size);

// Expands src into dest (dest_size bytes, at least U + 9); the work area
// comes from the allocator and is released before return. On failure dest
// may hold partial output and its byte 4 still reads 1.
int32_t WeaveDecompressResource(const uint8_t* src, size_t src_size, uint8_t* dest, size_t dest_size,
                                const LzAllocator& allocator);

}  // namespace vorn::codec

#endif
