/*
 * Checks the envelope of a packed blob, decodes its stream and, for the planar kind, puts the
 * colour table back into interleaved order. Two entries share these steps: LzDecodeBlob decodes
 * into a buffer that the decoder object keeps and reuses, while UnpackPackedResource hands the
 * caller a new block from the caller's allocator. Both pass data without a known signature through
 * as it is, without copying. ReadPackedBlobHeader must succeed before DecodeStream runs, since the
 * latter relies on the lengths checked there.
 */
#include "common/codec/packed_blob.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "common/codec/byte_cursor.h"
#include "common/codec/cmm_system.h"

namespace vorn::codec {

namespace {

// A coded symbol takes at least one bit and produces at most 257 bytes.
constexpr uint64_t kMaxBytesPerBit = 257;

// The check LzDecodeBlob and the engines make on the decoder's count: a
// result of 0, or one equal to the stream length - 12, is refused.
bool RefusedCount(size_t n, uint32_t stream_length) {
  // Compared as signed 64-bit numbers, so that a stream length below 12 gives a negative value
  // instead of wrapping. A stream length of 100 refuses a result of 88.
  return n == 0 || static_cast<int64_t>(n) == static_cast<int64_t>(stream_length) - 12;
}

// Decodes the stream of a checked envelope into room for its unpacked size.
// A stored count of 0 decodes to nothing.
int32_t DecodeStream(const PackedBlobHeader& h, uint8_t* out, const LzAllocator& allocator) {
  if (h.unpacked_size == 0) return kLzOk;
  // The first 4 stream bytes, the stream's own count, are skipped; the envelope's unpacked size
  // serves as both count and capacity. The header check guarantees at least 4 bytes, so the
  // subtraction cannot wrap.
  const LzDecodeOutcome r =
      LzDecodeBits(h.stream + 4, h.stream_length - 4, h.unpacked_size, out, h.unpacked_size, allocator);
  if (r.status == LzDecodeStatus::kNoMemory) return kLzErrMemory;
  if (r.status != LzDecodeStatus::kOk || RefusedCount(r.produced, h.stream_length) || r.produced != h.unpacked_size) {
    return kLzErrStream;
  }
  return kLzOk;
}

bool Tag(const uint8_t* p, const char (&tag)[5]) { return std::memcmp(p, tag, 4) == 0; }

// Reorders the table between node order (all planes of one node together) and plane order (one
// plane for all nodes). With 2 nodes and 3 planes, plane 0 of node 1 sits at index 3 in node order
// and at index 1 in plane order. The work goes through a scratch copy, so a failed allocation
// leaves the data unchanged.
int32_t Transpose(uint8_t* data, size_t size, const LzAllocator& allocator, bool to_planar) {
  if (data == nullptr || size < 1) return kLzErrTable;
  PlanarTable t;
  if (!FindPlanarTable(data, size, &t)) return kLzErrTable;
  if (t.length == 0) return kLzOk;
  if (allocator.allocate == nullptr || allocator.release == nullptr) return kLzErrMemory;
  auto* scratch = static_cast<uint8_t*>(allocator.allocate(allocator.context, t.length));
  if (scratch == nullptr) return kLzErrMemory;
  uint8_t* table = data + t.start;
  // Divides without remainder, because the plane count is a factor of the length, and
  // FindPlanarTable refuses a plane count of 0.
  const size_t nodes = t.length / t.planes;
  for (size_t p = 0; p < nodes; ++p) {
    for (size_t k = 0; k < t.planes; ++k) {
      if (to_planar) {
        scratch[k * nodes + p] = table[p * t.planes + k];
      } else {
        scratch[p * t.planes + k] = table[k * nodes + p];
      }
    }
  }
  std::memcpy(table, scratch, t.length);
  allocator.release(allocator.context, scratch);
  return kLzOk;
}

void ReleaseOutput(LzDecoder* d) {
  if (d->output_block != nullptr) {
    // Unlock before freeing: the lock layer forgets the address with its last lock, whereas a
    // count left behind would stick to an address that malloc may hand out again.
    CmmUnlock(d->output);
    std::free(d->output_block);
  }
  d->output_block = nullptr;
  d->output = nullptr;
  d->capacity = 0;
}

}  // namespace

static_assert(std::equal(kPlainBlobSignature, kPlainBlobSignature + kBlobSignaturePrefixSize, kPlanarBlobSignature),
              "the two signatures differ only in their last byte");

// Comparing with the plain signature alone covers both kinds, which the assertion above ensures.
bool HasBlobSignaturePrefix(const uint8_t* data, size_t size) {
  return data != nullptr && size >= kBlobSignaturePrefixSize &&
         std::memcmp(data, kPlainBlobSignature, kBlobSignaturePrefixSize) == 0;
}

BlobKind BlobSignatureKind(const uint8_t* data, size_t size) {
  if (size < sizeof kPlainBlobSignature || !HasBlobSignaturePrefix(data, size)) return BlobKind::kNotPacked;
  if (data[7] == kPlainBlobSignature[7]) return BlobKind::kPlain;
  if (data[7] == kPlanarBlobSignature[7]) return BlobKind::kPlanar;
  return BlobKind::kNotPacked;
}

int32_t ReadPackedBlobHeader(const uint8_t* data, size_t size, PackedBlobHeader* out) {
  if (out == nullptr) return kLzErrStream;
  *out = PackedBlobHeader{BlobSignatureKind(data, size), 0, 0, nullptr};
  if (out->kind == BlobKind::kNotPacked) return kLzErrStream;
  ByteCursor in(data, size, ByteOrder::kLittle);
  uint32_t stream_length, unpacked;
  if (!in.Skip(8) || !in.ReadU32(&stream_length) || !in.ReadU32(&unpacked)) return kLzErrStream;
  if (stream_length < 4 || !RangeInside(kBlobStreamOffset, stream_length, size)) return kLzErrStream;
  if (unpacked > kMaxBlobUnpackedSize) return kLzErrStream;
  // Bounds the claimed size by what the stream could yield, before anyone allocates for it. A
  // stream length of 5 leaves one coded byte, so at most 257 * 8 = 2056 bytes; a length of 4
  // allows only 0.
  if (unpacked > kMaxBytesPerBit * 8 * (uint64_t{stream_length} - 4)) return kLzErrStream;
  out->stream_length = stream_length;
  out->unpacked_size = unpacked;
  out->stream = data + kBlobStreamOffset;
  return kLzOk;
}

int32_t LzDecoderCreate(LzDecoder** out) {
  if (out == nullptr) return kLzErrMemory;
  *out = nullptr;
  void* block = std::malloc(sizeof(LzDecoder));
  if (block == nullptr) return kLzErrMemory;
  // This lock is the one that LzDecoderDestroy drops.
  auto* d = static_cast<LzDecoder*>(CmmLock(block));
  if (d == nullptr) {
    std::free(block);
    return kLzErrLock;
  }
  *d = LzDecoder{nullptr, nullptr, 0, 0, 0};
  *out = d;
  return kLzOk;
}

// For a packed blob the result lies in the decoder's buffer and holds until the next packed blob
// is decoded or the decoder is destroyed. For other data the result is the caller's own blob and
// lives as long as that does. *out is written only on success.
int32_t LzDecodeBlob(LzDecoder* decoder, const uint8_t* blob, size_t blob_size, const uint8_t** out) {
  if (decoder == nullptr || blob == nullptr || out == nullptr) return kLzErrStream;
  if (BlobSignatureKind(blob, blob_size) == BlobKind::kNotPacked) {
    *out = blob;
    decoder->packed = 0;
    return kLzOk;
  }
  PackedBlobHeader h;
  if (ReadPackedBlobHeader(blob, blob_size, &h) != kLzOk) return kLzErrStream;

  // The buffer holds at least one byte, so that an empty result still has
  // an address.
  const size_t need = h.unpacked_size > 0 ? h.unpacked_size : 1;
  // The buffer is replaced only when it is too small. The old one goes first, so if malloc then
  // fails the decoder holds no buffer and a capacity of 0, and a later call allocates afresh.
  if (need > decoder->capacity || decoder->output == nullptr) {
    ReleaseOutput(decoder);
    void* block = std::malloc(need);
    if (block == nullptr) return kLzErrMemory;
    auto* locked = static_cast<uint8_t*>(CmmLock(block));
    if (locked == nullptr) {
      std::free(block);
      return kLzErrLock;
    }
    decoder->output_block = block;
    decoder->output = locked;
    decoder->capacity = need;
  }
  decoder->unpacked_size = h.unpacked_size;

  const int32_t rc = DecodeStream(h, decoder->output, LzHeapAllocator());
  if (rc != kLzOk) return rc;
  if (h.kind == BlobKind::kPlanar) {
    // An empty planar blob ends here with kLzErrTable, since there is no table to find in 0 bytes.
    const int32_t planar = RestorePlanarLut(decoder->output, h.unpacked_size);
    if (planar != kLzOk) return planar;
  }
  *out = decoder->output;
  decoder->packed = 1;
  return kLzOk;
}

int32_t LzDecoderDestroy(LzDecoder* decoder) {
  if (decoder == nullptr) return kLzErrFree;
  ReleaseOutput(decoder);
  CmmUnlock(decoder);
  std::free(decoder);
  return kLzOk;
}

// Finds the colour table from the header bytes and gives its start, length and plane count.
// Success means that the whole table lies inside the data and has at least one plane, so Transpose
// indexes it without further checks. A grid size of 0 is accepted and gives length 0.
bool FindPlanarTable(const uint8_t* data, size_t size, PlanarTable* out) {
  if (data == nullptr || out == nullptr) return false;
  const ByteCursor in(data, size, ByteOrder::kLittle);
  auto byte = [&](uint64_t offset, uint8_t* v) { return in.ReadAt(static_cast<size_t>(offset), v); };
  uint8_t m0, m1, form;
  if (!byte(0, &m0) || !byte(1, &m1) || m0 != 'K' || m1 != 'Q' || !byte(14, &form)) return false;

  uint64_t start, length, planes;
  if (form == ' ' || form == '2') {
    uint8_t version, g0, g1, g2, n;
    if (!byte(15, &version) || version < '1' || version > '3') return false;
    if (!byte(72, &g0) || !byte(73, &g1) || !byte(74, &g2) || !byte(75, &n)) return false;
    planes = n;
    // Three runs of g0, g1 and g2 bytes lie between the header and the table. Grids of 9, 9 and 9
    // with 4 planes give start 76 + 27 = 103 and length 729 * 4 = 2916.
    start = 76u + g0 + g1 + g2;
    length = uint64_t{g0} * g1 * g2 * n;
  } else {
    uint8_t v15, v16;
    if (!byte(15, &v15) || !byte(16, &v16) || v15 != '5' || v16 != '5') return false;
    // The search begins at 16, so 0 can mean that no entry was found.
    size_t entry = 0;
    for (size_t o = 16; RangeInside(o, 4, size); o += 4) {
      if (Tag(data + o, "clut")) {
        entry = o;
        break;
      }
    }
    uint32_t chunk;
    if (entry == 0 || !in.ReadAt(entry + 4, &chunk)) return false;
    if (!RangeInside(chunk, 4, size) || !Tag(data + chunk, "clut")) return false;
    uint8_t inputs, n;
    if (!byte(uint64_t{chunk} + 4, &inputs) || (inputs != 3 && inputs != 4)) return false;
    if (!byte(uint64_t{chunk} + 5, &n)) return false;
    planes = n;
    // The loop below adds the grid sizes to this start. A chunk at 200 with 3 inputs, 4 planes and
    // grids of 9 starts its table at 200 + 10 + 4 + 27 = 241.
    start = uint64_t{chunk} + (inputs == 3 ? 10 : 11) + n;
    length = n;
    for (uint8_t i = 0; i < inputs; ++i) {
      uint8_t g;
      if (!byte(uint64_t{chunk} + 7 + i, &g)) return false;
      start += g;
      length *= g;
    }
  }
  if (planes < 1 || !RangeInside(start, length, size)) return false;
  *out = PlanarTable{static_cast<size_t>(start), static_cast<size_t>(length), static_cast<size_t>(planes)};
  return true;
}

int32_t SplitPlanarLut(uint8_t* data, size_t size, const LzAllocator& allocator) {
  return Transpose(data, size, allocator, true);
}

int32_t RestorePlanarLut(uint8_t* data, size_t size, const LzAllocator& allocator) {
  return Transpose(data, size, allocator, false);
}

// For packed data the caller owns the block in the third field and releases it through the same
// allocator; NULL there means that the result points into the caller's data. The extra bytes
// follow the unpacked ones, are not filled here and are not part of the reported size.
int32_t UnpackPackedResource(const uint8_t* data, size_t size, const LzAllocator& allocator, size_t extra,
                             UnpackedResource* out) {
  if (data == nullptr || out == nullptr) return kLzErrStream;
  *out = UnpackedResource{nullptr, 0, nullptr};
  if (BlobSignatureKind(data, size) == BlobKind::kNotPacked) {
    *out = UnpackedResource{data, size, nullptr};
    return kLzOk;
  }
  PackedBlobHeader h;
  // Unlike LzDecodeBlob, this entry treats an unpacked size of 0 as an error.
  if (ReadPackedBlobHeader(data, size, &h) != kLzOk || h.unpacked_size == 0) return kLzErrStream;
  size_t bytes;
  if (!CheckedAdd<size_t>(h.unpacked_size, extra, &bytes)) return kLzErrMemory;
  if (allocator.allocate == nullptr || allocator.release == nullptr) return kLzErrMemory;
  auto* block = static_cast<uint8_t*>(allocator.allocate(allocator.context, bytes));
  if (block == nullptr) return kLzErrMemory;

  // The allocator must serve a second block while this one is live: first the decoder's work area,
  // then, after its release, the scratch copy of the planar restore.
  int32_t rc = DecodeStream(h, block, allocator);
  if (rc == kLzOk && h.kind == BlobKind::kPlanar) rc = RestorePlanarLut(block, h.unpacked_size, allocator);
  if (rc != kLzOk) {
    allocator.release(allocator.context, block);
    return rc;
  }
  *out = UnpackedResource{block, h.unpacked_size, block};
  return kLzOk;
}

}  // namespace vorn::codec
