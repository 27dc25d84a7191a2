// Small helpers of the codec tests: streams written out bit by bit from
// hand-derived codes, colour-table fixtures and allocators that count or fail.
#ifndef VORN_TESTS_CODEC_LZ_TEST_SUPPORT_H
#define VORN_TESTS_CODEC_LZ_TEST_SUPPORT_H

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/codec/lz_codec.h"

namespace vorn::codec::testing {

using Bytes = std::vector<uint8_t>;

// Collects bits most significant first; Finish pads the last byte with zeros.
class BitString {
 public:
  // A run of '0' and '1'; spaces are ignored.
  BitString& Add(const std::string& bits) {
    for (char c : bits) {
      if (c == '0' || c == '1') Push(c == '1');
    }
    return *this;
  }
  // value in n bits.
  BitString& Add(uint32_t value, int n) {
    for (int i = n - 1; i >= 0; --i) Push((value >> i) & 1);
    return *this;
  }
  Bytes Finish() const { return bytes_; }
  size_t bit_count() const { return count_; }

 private:
  void Push(bool bit) {
    if (count_ % 8 == 0) bytes_.push_back(0);
    if (bit) bytes_.back() |= static_cast<uint8_t>(0x80 >> (count_ % 8));
    ++count_;
  }
  Bytes bytes_;
  size_t count_ = 0;
};

// The code every stream starts with: all 392 symbols counted once give a
// tree with 120 leaves at depth 8 and 272 at depth 9, so symbols 0-119 are
// 8-bit codes equal to the symbol and 120-391 9-bit codes symbol + 120.
inline BitString& AddStartSymbol(BitString& b, int symbol) {
  return symbol < 120 ? b.Add(static_cast<uint32_t>(symbol), 8) : b.Add(static_cast<uint32_t>(symbol + 120), 9);
}

// Appends byte by byte (g++ 12 warns falsely on range inserts into small vectors).
inline void Append(Bytes* out, const Bytes& more) {
  for (uint8_t b : more) out->push_back(b);
}

inline Bytes CountPrefix(uint32_t count, const Bytes& bits) {
  Bytes out = {static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8), static_cast<uint8_t>(count >> 16),
               static_cast<uint8_t>(count >> 24)};
  Append(&out, bits);
  return out;
}

// A PACKED_BLOB around a count-prefixed stream; signature byte 7 given.
inline Bytes Envelope(const Bytes& stream, uint8_t last_signature_byte = 0xB9) {
  Bytes out = {0x7A, 0xCF, 0x86, 0x5C, 0x7D, 0x90, 0x3C, last_signature_byte};
  const uint32_t n = static_cast<uint32_t>(stream.size());
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(n >> (8 * i)));
  Append(&out, stream);
  return out;
}

// Deterministic pseudo-random bytes below `range` (1-256).
inline Bytes NoiseBytes(size_t n, uint32_t seed, unsigned range = 256) {
  Bytes out(n);
  uint32_t s = seed;
  for (auto& b : out) {
    s = s * 1664525u + 1013904223u;
    b = static_cast<uint8_t>((s >> 24) % range);
  }
  return out;
}

// A smooth g x g x g table of c channels, node-interleaved: what colour
// tables look like to the coder.
inline Bytes SmoothTable(int g, int c) {
  Bytes out;
  out.reserve(static_cast<size_t>(g) * g * g * c);
  for (int i = 0; i < g; ++i)
    for (int j = 0; j < g; ++j)
      for (int k = 0; k < g; ++k)
        for (int ch = 0; ch < c; ++ch) {
          const int v = (255 * ((ch % 3 == 0 ? i : ch % 3 == 1 ? j : k) + ch)) / (g + c);
          out.push_back(static_cast<uint8_t>(v));
        }
  return out;
}

// Table form of a "KQ" colour table: a 76-byte header (byte 14 ' ', byte 15
// '1', grid sizes at 72-74, planes at 75), the grid position bytes, then the
// node data.
inline Bytes TableFormLut(uint8_t g0, uint8_t g1, uint8_t g2, uint8_t planes, const Bytes& nodes) {
  Bytes out(76, 0);
  out[0] = 'K';
  out[1] = 'Q';
  out[14] = ' ';
  out[15] = '1';
  out[72] = g0;
  out[73] = g1;
  out[74] = g2;
  out[75] = planes;
  for (int i = 0; i < g0 + g1 + g2; ++i) out.push_back(static_cast<uint8_t>(0xF0 + i));
  Append(&out, nodes);
  return out;
}

// Chunk form: "KQ", byte 14 'C', bytes 15-16 "55", an entry count of 1 at
// 20, the directory entry {"clut", 32} at 24, and the chunk at 32: "clut",
// inputs, planes, a spare byte, the grid sizes, planes + grid bytes of
// positions, node data.
inline constexpr uint8_t kChunkAt = 32;
inline constexpr uint8_t kChunkEntryAt = 24;

inline Bytes ChunkFormLut(const std::vector<uint8_t>& grid, uint8_t planes, const Bytes& nodes) {
  Bytes out(24, 0);
  out[0] = 'K';
  out[1] = 'Q';
  out[14] = 'C';
  out[15] = '5';
  out[16] = '5';
  out[20] = 1;
  Append(&out, {'c', 'l', 'u', 't', kChunkAt, 0, 0, 0});
  Append(&out, {'c', 'l', 'u', 't', static_cast<uint8_t>(grid.size()), planes, 0});
  Append(&out, grid);
  size_t positions = planes;
  for (uint8_t g : grid) positions += g;
  for (size_t i = 0; i < positions; ++i) out.push_back(static_cast<uint8_t>(0xE0 + i));
  Append(&out, nodes);
  return out;
}

// An allocator over malloc that counts live blocks and can refuse the n-th
// request (counting from 1; 0 never refuses).
struct CountingHeap {
  int live = 0;
  int requests = 0;
  int fail_at = 0;
  size_t first_size = 0;

  LzAllocator allocator() {
    return LzAllocator{[](void* ctx, size_t n) -> void* {
                         auto* h = static_cast<CountingHeap*>(ctx);
                         if (++h->requests == 1) h->first_size = n;
                         if (h->fail_at != 0 && h->requests == h->fail_at) return nullptr;
                         void* p = std::malloc(n);
                         if (p != nullptr) ++h->live;
                         return p;
                       },
                       [](void* ctx, void* p) {
                         auto* h = static_cast<CountingHeap*>(ctx);
                         if (p != nullptr) --h->live;
                         std::free(p);
                       },
                       this};
  }
};

}  // namespace vorn::codec::testing

#endif
