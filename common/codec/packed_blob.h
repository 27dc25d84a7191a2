// PACKED_BLOB: the halftone module's compressed envelope for colour tables
// and other resources, and its decoders.
//
//   offset 0   8 bytes  signature 7A CF 86 5C 7D 90 3C B9 (plain) or
//                       7A CF 86 5C 7D 90 3C BA (planar: a colour table
//                       whose node data is stored plane by plane)
//   offset 8   u32 LE   stream length S: the bytes of the stream from offset 12
//   offset 12  u32 LE   unpacked size U: the stream's own first field
//   offset 16           the coded bit stream (lz_codec.h)
// Data that begins with neither signature is not packed and is used as it
// stands.
//
// Decoders here never trust the envelope's fields: the blob's byte count is
// always passed, the stream must lie inside it, and U must be one the stream
// can hold (at most 257 bytes per coded bit, and kMaxBlobUnpackedSize).
#ifndef VORN_CODEC_PACKED_BLOB_H
#define VORN_CODEC_PACKED_BLOB_H

#include <cstddef>
#include <cstdint>

#include "common/codec/lz_codec.h"

namespace vorn::codec {

inline constexpr uint8_t kPlainBlobSignature[8] = {0x7A, 0xCF, 0x86, 0x5C, 0x7D, 0x90, 0x3C, 0xB9};
inline constexpr uint8_t kPlanarBlobSignature[8] = {0x7A, 0xCF, 0x86, 0x5C, 0x7D, 0x90, 0x3C, 0xBA};
// Both signatures share their first seven bytes; only the last one tells the
// variant apart.
inline constexpr size_t kBlobSignaturePrefixSize = 7;
inline constexpr size_t kBlobHeaderSize = 16;
// Offset of the stream (its count field first) in the envelope.
inline constexpr size_t kBlobStreamOffset = 12;
// The largest unpacked size a blob may claim; colour tables stay far below.
inline constexpr uint32_t kMaxBlobUnpackedSize = 256u << 20;

enum class BlobKind { kNotPacked, kPlain, kPlanar };

// By the first 8 bytes; data shorter than 8 bytes is not packed.
BlobKind BlobSignatureKind(const uint8_t* data, size_t size);

// The block of `size` bytes begins with the seven bytes both signatures
// share, whatever its eighth byte (readers that hand a packed block on to be
// unpacked elsewhere recognise it by these alone).
bool HasBlobSignaturePrefix(const uint8_t* data, size_t size);

struct PackedBlobHeader {
  BlobKind kind;
  uint32_t stream_length;  // S
  uint32_t unpacked_size;  // U
  const uint8_t* stream;   // data + 12, stream_length bytes
};

// Reads and checks the envelope of a signed blob: at least 16 bytes, S >= 4
// and 12 + S within size, U within the bounds above. kLzErrStream otherwise.
int32_t ReadPackedBlobHeader(const uint8_t* data, size_t size, PackedBlobHeader* out);

// ---- The decoder object of the colour-table editor ----------------------------

// It keeps its output buffer between decodes, growing it when a blob needs
// more. The caller reads packed and unpacked_size after a decode.
struct LzDecoder {
  void* output_block;  // the allocation
  uint8_t* output;     // its locked address
  size_t capacity;
  uint32_t unpacked_size;  // of the last decoded envelope
  uint8_t packed;          // 1 when the last data carried a signature, 0 when used as it stands
};

// 0 and a new decoder in *out; kLzErrMemory for a NULL out or no memory.
int32_t LzDecoderCreate(LzDecoder** out);
// 0 with *out the decoded bytes (the decoder's buffer, valid until its next
// decode or destruction; unpacked_size of them), or the blob itself when it
// is not packed. kLzErrStream for a NULL argument, a malformed envelope or a
// stream that does not decode; the planar restore's code for a planar blob
// whose table it refuses; kLzErrMemory when the buffer or the decoding work
// area cannot be allocated. After a failure the decoder stays usable.
int32_t LzDecodeBlob(LzDecoder* decoder, const uint8_t* blob, size_t blob_size, const uint8_t** out);
// Frees the buffer and the decoder: 0, or kLzErrFree for NULL.
int32_t LzDecoderDestroy(LzDecoder* decoder);

// ---- Planar colour tables -------------------------------------------------------

// Where the node data of a colour table lies ("KQ" magic). Table form (byte
// 14 ' ' or '2', byte 15 '1'-'3'): grid sizes at bytes 72-74, planes at 75,
// data from 76 + the three grid sizes. Chunk form (bytes 15 and 16 '5'): the
// "clut" entry of the directory (searched from offset 16 in steps of 4) gives
// the chunk's offset; chunk byte 4 is the input count (3 or 4), byte 5 the
// planes, bytes 7.. the grid sizes, data from 10 (3 inputs) or 11 (4 inputs)
// + planes + the grid sizes. Every field read lies inside size, the planes
// count is at least 1 and the data (grid product x planes) ends inside size;
// false otherwise.
struct PlanarTable {
  size_t start;
  size_t length;
  size_t planes;
};
bool FindPlanarTable(const uint8_t* data, size_t size, PlanarTable* out);

// Node-interleaved to planar order (the packer) and back (the decoders):
// byte k of node p sits at p x planes + k interleaved, at k x nodes + p
// planar. Scratch memory from the allocator.
int32_t SplitPlanarLut(uint8_t* data, size_t size, const LzAllocator& allocator = LzHeapAllocator());
// 0, kLzErrTable when the data is not a colour table this layout accepts,
// kLzErrMemory when the scratch copy cannot be allocated.
int32_t RestorePlanarLut(uint8_t* data, size_t size, const LzAllocator& allocator = LzHeapAllocator());

// ---- The engines' resource unpacking --------------------------------------------

// Both halftone engines unpack fetched resources without a decoder object:
// the decoded bytes go into a block of U + extra bytes from their pool. A
// plain resource is handed out as it stands, without a copy. The engines
// report kLzErrMemory with their own pool code; their stream decoder is
// LzDecode and their planar restore RestorePlanarLut, both over the pool.
struct UnpackedResource {
  const uint8_t* data;  // the content
  size_t size;
  void* block;  // the allocator's block holding it; nullptr for a plain resource
};
// 0, kLzErrStream (NULL argument, malformed envelope, a stream that does not
// decode to exactly U bytes, also U = 0), kLzErrTable (planar restore) or
// kLzErrMemory. On failure nothing stays allocated and *out is cleared.
int32_t UnpackPackedResource(const uint8_t* data, size_t size, const LzAllocator& allocator, size_t extra,
                             UnpackedResource* out);

}  // namespace vorn::codec

#endif
