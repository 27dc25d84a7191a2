/*
 * Sizes and expands compressed weave resources. Both functions read the unpacked count U from the
 * 9-byte header and refuse sources under 10 bytes. A caller sizes the destination with the query,
 * then expansion checks U again, copies the header, decodes the stream behind it and tests the
 * result's first bytes.
 */
#include "common/codec/weave_codec.h"

#include <cstring>

#include "common/codec/byte_cursor.h"

namespace vorn::codec {

namespace {

// The header plus at least one byte of stream.
constexpr size_t kMinSource = kWeaveHeaderSize + 1;
constexpr uint8_t kCompressed = 1;
constexpr uint8_t kMagic[3] = {0xAB, 0xB0, 0xA0};

// U is stored as b5 b6 b7 b8 with b7 the most significant byte, then b5, b8, b6.
uint32_t UnpackedSize(const uint8_t* src) {
  // Example: 5000 is 0x1388, so b8 = 0x13, b6 = 0x88, and b5 and b7 are 0.
  return uint32_t{src[7]} << 24 | uint32_t{src[5]} << 16 | uint32_t{src[8]} << 8 | src[6];
}

}  // namespace

int32_t WeaveResourceDataSize(const uint8_t* src, size_t src_size, size_t* dest_size) {
  if (src == nullptr || dest_size == nullptr) return kWeaveErrNoSource;
  if (src_size < kMinSource) return kWeaveErrShortSource;
  if (src[4] != kCompressed) return kWeaveErrSizeFlag;
  const uint32_t unpacked = UnpackedSize(src);
  if (unpacked > kMaxWeaveUnpackedSize) return kWeaveErrUnpackedSize;
  *dest_size = size_t{unpacked} + kWeaveHeaderSize;
  return kWeaveOk;
}

int32_t WeaveDecompressResource(const uint8_t* src, size_t src_size, uint8_t* dest, size_t dest_size,
                                const LzAllocator& allocator) {
  if (src == nullptr || dest == nullptr || allocator.allocate == nullptr || allocator.release == nullptr) {
    return kWeaveErrNullArgument;
  }
  if (src_size < kMinSource) return kWeaveErrShortSource;
  const uint32_t unpacked = UnpackedSize(src);
  // U of at least 3 also keeps the magic comparison below within decoded bytes.
  if (unpacked < sizeof kMagic || unpacked > kMaxWeaveUnpackedSize) return kWeaveErrUnpackedSize;
  if (!RangeInside(kWeaveHeaderSize, unpacked, dest_size)) return kWeaveErrDestination;
  if (src[4] != kCompressed) return kWeaveErrNotCompressed;

  std::memcpy(dest, src, kWeaveHeaderSize);
  const LzDecodeOutcome r = LzDecodeBits(src + kWeaveHeaderSize, src_size - kWeaveHeaderSize, unpacked,
                                         dest + kWeaveHeaderSize, unpacked, allocator);
  switch (r.status) {
    case LzDecodeStatus::kOk:
      break;
    case LzDecodeStatus::kNoMemory:
      return kWeaveErrWorkArea;
    case LzDecodeStatus::kBadSymbol:
      return kWeaveErrSymbol;
    case LzDecodeStatus::kOutputFull:
      return kWeaveErrOutputFull;
    // A stream that ends before U bytes: it does not hold the count it claims.
    case LzDecodeStatus::kTruncated:
      return kWeaveErrCount;
  }
  // Tested before the count comparison, which would also catch 0 but report it as kWeaveErrCount.
  if (r.produced == 0) return kWeaveErrNothing;
  if (r.produced != unpacked) return kWeaveErrCount;
  if (std::memcmp(dest + kWeaveHeaderSize, kMagic, sizeof kMagic) != 0) return kWeaveErrMagic;
  // The flag came over with the header copy; clearing it last marks only fully checked output as
  // expanded.
  dest[4] = 0;
  return kWeaveOk;
}

}  // namespace vorn::codec
