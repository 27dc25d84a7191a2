// The packed-blob LZ codec: one compressor and one decoder for every module.
//
// The stream. A bit stream, most significant bit of each byte first, the
// last byte filled up with zero bits, of LZ77 literals and matches coded
// with an adaptive canonical prefix code of 392 symbols (lz_code.h). A match
// names a distance (1-16383 bytes back, class 0 repeating the previous
// distance) and a length value (1-255, class 0 repeating the previous value)
// and copies value + 2 bytes; bytes before the start of the output read as
// zero. Both "previous" values start at 1.
//
// Who reads it, and where they differ (the differences stay here):
//   * The halftone module's packed blobs (PACKED_BLOB, see packed_blob.h):
//     the stream starts with the u32 little-endian unpacked count
//     (LzDecode); decoded by the colour-table editor (LzDecodeBlob,
//     UnpackBlob) and by both engines' resource unpacking
//     (UnpackPackedResource), which report a failure as -200.
//   * The weave resource (weave_codec.h): the same bit stream without the
//     count field; the count comes from the resource's 9-byte header in a
//     byte order of its own, and failures have their own codes (71xx).
// All of them decode through LzDecodeBits, which keeps no state between
// calls and takes its work area from the caller's allocator.
//
// Every decoder refuses a stream that needs more bits than it holds: the
// compressor writes every bit it codes, so only a truncated or damaged
// stream runs past its end.
#ifndef VORN_CODEC_LZ_CODEC_H
#define VORN_CODEC_LZ_CODEC_H

#include <cstddef>
#include <cstdint>

namespace vorn::codec {

// Result codes of the packed-blob codec.
inline constexpr int32_t kLzOk = 0;
inline constexpr int32_t kLzErrStream = -200;  // NULL argument, or a stream that does not decode
inline constexpr int32_t kLzErrTable = -300;   // planar restore: not a recognisable colour table
inline constexpr int32_t kLzErrMemory = 257;   // memory could not be allocated
inline constexpr int32_t kLzErrLock = 258;     // memory could not be locked
inline constexpr int32_t kLzErrUnlock = 259;   // a buffer could not be unlocked
inline constexpr int32_t kLzErrFree = 260;     // a buffer could not be freed; NULL decoder

// Where a decoder takes its memory from: the C heap, an engine's pool, the
// weave module's service table. Blocks must be aligned as malloc aligns.
struct LzAllocator {
  void* (*allocate)(void* context, size_t bytes);  // nullptr when out of memory
  void (*release)(void* context, void* block);
  void* context;
};

// malloc and free.
const LzAllocator& LzHeapAllocator();

// ---- Compressor ----------------------------------------------------------------

// Writes the u32 little-endian input length and the coded stream into
// output and returns the bytes written. Returns input_length unchanged when
// input or output is NULL, when the output space runs out, or when it meets
// a match it cannot code: the caller keeps the data unpacked whenever the
// result is not smaller than the input length. Its state lives in the call,
// so compressions may run at the same time.
uint32_t LzCompress(const uint8_t* input, uint32_t input_length, uint8_t* output, uint32_t capacity);

// ---- Decoder -------------------------------------------------------------------

enum class LzDecodeStatus {
  kOk,
  kNoMemory,    // the work area could not be allocated
  kBadSymbol,   // symbol 256
  kOutputFull,  // a byte would pass the output's capacity
  kTruncated,   // the stream needs more bits than it holds
};

struct LzDecodeOutcome {
  LzDecodeStatus status;
  size_t produced;  // bytes written to the output
};

// Decodes the bit stream [bits, bits + bits_size) until count bytes are
// produced (a match is cut at the count). Nothing is read past bits_size and
// nothing written past capacity. On failure the output holds whatever was
// written; no partial result is reported as success.
LzDecodeOutcome LzDecodeBits(const uint8_t* bits, size_t bits_size, uint64_t count, uint8_t* output, size_t capacity,
                             const LzAllocator& allocator);

// The count-prefixed stream of a packed blob: the number of bytes written;
// 0 on any failure (NULL argument, a stream shorter than its 4-byte count, a
// decoding failure); the stream length itself when the stored count is 0.
size_t LzDecode(const uint8_t* stream, size_t stream_length, uint8_t* output, size_t capacity,
                const LzAllocator& allocator = LzHeapAllocator());

}  // namespace vorn::codec

#endif
