// The strip compressor of the page-command output: a chunk of at most 64
// lines of a continuous-tone image becomes strip blocks of at most 8 lines.
//
// Strip block (big-endian numbers), for L lines of W pixels and P components,
// G = ceil(P / 4) groups of 4 components:
//   0  FF
//   1  mode byte: 0 (mode 0), 1 (mode 1), 2 or, with the encoder flag, 3
//      (modes 101 to 199)
//   2  4 x G
//   3  80 for modes 101 to 199, else 00
//   4  L (32 bits)
//   8  the byte length of every coded line (32 bits each), for group g,
//      line y, component c (0 to 3) in that nesting order
//      then the coded lines in the same order, without padding
// A component at or above P is a line of zeros. A coded line is the line
// coder's bit stream (at most W bytes) or 0x7F and the W raw bytes.
#ifndef VORN_CORE_PIPELINE_STRIP_COMPRESSOR_H
#define VORN_CORE_PIPELINE_STRIP_COMPRESSOR_H

#include <cstddef>
#include <cstdint>
#include <memory>

#include "common/platform/worker_pool.h"
#include "core/pipeline/raster_plane.h"

namespace vorn::core {

inline constexpr int32_t kStripLines = 8;
inline constexpr int32_t kChunkLines = 64;
inline constexpr int32_t kMaxStrips = kChunkLines / kStripLines;
inline constexpr int32_t kMaxStripThreads = kMaxStrips;

// Codes one component line of `width` bytes into out. At most `width` bytes
// of bit stream are written; a line that would need more is stored raw
// (0x7F and the bytes, width + 1 bytes), so out must hold width + 1 bytes.
// Returns the bytes written.
size_t EncodeLine(const uint8_t* line, int32_t width, uint8_t* out);
// The same bytes from the first coder, bit by bit: the reference the fast
// one is held to in tests and benchmarks.
size_t EncodeLinePlain(const uint8_t* line, int32_t width, uint8_t* out);

struct CStripEncoder {
  uint8_t encoderFlag = 0;  // set: mode byte 3 instead of 2 for modes 101 to 199
};

// The buffer size of a strip's block: 8 + 16GL + ((W + 1) x 13 >> 3) x L x 4G.
uint64_t EstimateBlockSize(const CRasterPlane& strip);

// Writes one strip block (1 to 8 lines) to out, which holds
// EstimateBlockSize(strip) bytes, and its size to *outSize. 0x0A000000 for
// NULL pointers, no pixels, more than 8 lines, a mode other than 0, 1 and
// 101 to 199, or a view whose lines do not hold W pixels; 0x09000000 when
// the work memory cannot be had.
uint32_t EncodeStrip(const CStripEncoder& encoder, const CRasterPlane& strip, uint8_t* out, uint32_t* outSize);

// The strip slots of one chunk, filled by CompressBand. The blocks are
// owned; the caller frees them (Free) after sending.
struct StripSlots {
  std::unique_ptr<uint8_t[]> blocks[kMaxStrips];
  uint32_t sizes[kMaxStrips] = {};
  uint32_t results[kMaxStrips] = {};
  int32_t stripCount = 0;
  int32_t threadCount = 1;  // at least 1
  uint8_t encoderFlag = 0;  // once set it stays set

  void Free(int32_t i) {
    blocks[i].reset();
    sizes[i] = 0;
  }
};

// Compresses the first min(chunk lines, 64) lines of chunk into slots,
// strip i (lines 8i on) into slot i, on up to min(threadCount, 8) threads of
// pool. *lines receives the lines compressed, 0 on failure. The result is
// that of the first failing strip in strip order, or the pool's when its
// threads cannot start; on failure every block of the chunk is freed.
uint32_t CompressBand(platform::WorkerPool& pool, StripSlots& slots, const CRasterPlane& chunk, int32_t* lines);

}  // namespace vorn::core

#endif
