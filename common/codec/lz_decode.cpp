/*
 * Turns a coded bit stream back into bytes. LzDecode reads the count in front of the stream and
 * passes the rest to LzDecodeBits, which takes a work area from the allocator, starts the adaptive
 * code, fills the lookup table and runs Decode. Decode looks up each symbol by the next 12 bits,
 * counts it exactly as the compressor did, and writes a literal or copies a match out of the
 * output itself. Table and code must stay in step, so every rebuild of the code is followed by a
 * refill of the table before the next lookup.
 */
#include <cstdlib>
#include <cstring>
#include <new>

#include "common/codec/byte_cursor.h"
#include "common/codec/lz_code.h"
#include "common/codec/lz_codec.h"

namespace vorn::codec {

namespace {

void* HeapAllocate(void*, size_t bytes) { return std::malloc(bytes); }
void HeapRelease(void*, void* block) { std::free(block); }

constexpr LzAllocator kHeapAllocator{&HeapAllocate, &HeapRelease, nullptr};

struct DecoderWork {
  lz::AdaptiveCode code;
  uint16_t table[lz::kDecodeTableSize];
};

// Every symbol of code length l owns the 2^(12 - l) table entries that start
// with its code; a complete code fills the table exactly.
void FillDecodeTable(DecoderWork* w) {
  for (int sym = 0; sym < lz::kSymbolCount; ++sym) {
    const int shift = lz::kMaxCodeLength - w->code.length[sym];
    // A code of length 9 and value 5 has shift 3, so it owns entries 40 to 47: whatever the three
    // bits after the code are, the lookup finds the same symbol.
    const uint32_t first = uint32_t{w->code.code[sym]} << shift;
    const uint32_t n = 1u << shift;
    for (uint32_t i = 0; i < n; ++i) w->table[first + i] = static_cast<uint16_t>(sym);
  }
}

// Reads the bit stream most significant bit first. Bytes past the end read
// as zero, but every bit taken is counted, and the decoder fails as soon as
// it has taken more bits than the stream holds.
class BitReader {
 public:
  BitReader(const uint8_t* bits, size_t size) : bits_(bits), size_(size), available_(uint64_t{size} * 8) {}

  uint32_t Peek12() {
    if (held_ < 12) Refill();
    return static_cast<uint32_t>(buffer_ >> (held_ - 12)) & 0xFFF;
  }
  void Consume(unsigned n) {
    held_ -= n;
    taken_ += n;
  }
  // Match fields need at most 13 bits here (distance class 14), and classes 0 and 1 need none.
  uint32_t Take(unsigned n) {
    if (n == 0) return 0;
    if (held_ < n) Refill();
    const uint32_t v = static_cast<uint32_t>(buffer_ >> (held_ - n)) & ((1u << n) - 1);
    Consume(n);
    return v;
  }
  bool overrun() const { return taken_ > available_; }

 private:
  void Refill() {
    // Loads whole bytes until 57 to 64 bits are held. At 56 or fewer held bits the top byte of the
    // buffer is already used up, so the shift loses nothing.
    while (held_ <= 56) {
      buffer_ = (buffer_ << 8) | (pos_ < size_ ? bits_[pos_] : 0u);
      ++pos_;
      held_ += 8;
    }
  }

  const uint8_t* bits_;
  size_t size_;
  size_t pos_ = 0;
  uint64_t buffer_ = 0;
  unsigned held_ = 0;
  // Counts bits consumed, not bits loaded, so zero bytes that Refill fetched ahead do not count as
  // an overrun by themselves.
  uint64_t taken_ = 0;
  uint64_t available_;
};

LzDecodeStatus Decode(DecoderWork* w, BitReader* in, uint64_t count, uint8_t* out, size_t capacity,
                      size_t* produced_out) {
  size_t produced = 0;
  uint64_t remaining = count;
  uint32_t distance = 1;
  uint32_t value = 1;
  LzDecodeStatus status = LzDecodeStatus::kOk;
  while (remaining > 0) {
    const int sym = w->table[in->Peek12()];
    // The length must be read before the symbol is counted, because a rebuild replaces the
    // lengths.
    in->Consume(w->code.length[sym]);
    if (in->overrun()) {
      status = LzDecodeStatus::kTruncated;
      break;
    }
    const int rebuilt = lz::CountLzSymbol(&w->code, sym);
    if (rebuilt < 0) {
      status = LzDecodeStatus::kBadSymbol;
      break;
    }
    if (rebuilt > 0) FillDecodeTable(w);

    if (sym < lz::kInvalidSymbol) {
      if (produced == capacity) {
        status = LzDecodeStatus::kOutputFull;
        break;
      }
      out[produced++] = static_cast<uint8_t>(sym);
      --remaining;
      continue;
    }
    if (sym == lz::kInvalidSymbol) {
      status = LzDecodeStatus::kBadSymbol;
      break;
    }
    const int k = sym - lz::kFirstMatchSymbol;
    const unsigned dc = static_cast<unsigned>(k / lz::kLengthClasses);
    const unsigned lc = static_cast<unsigned>(k % lz::kLengthClasses);
    // Class c above 0 stands for 2^(c-1) plus c-1 extra bits; class 0 keeps the previous value.
    // Symbol 305 gives k = 48, dc = 5 and lc = 3: extra bits 0011 make the distance 16 + 3 = 19,
    // and 01 make the value 4 + 1 = 5, so 7 bytes are copied.
    if (dc != 0) distance = (1u << (dc - 1)) + in->Take(dc - 1);
    if (lc != 0) value = (1u << (lc - 1)) + in->Take(lc - 1);
    if (in->overrun()) {
      status = LzDecodeStatus::kTruncated;
      break;
    }
    uint64_t n = value + lz::kMatchBias;
    if (n > remaining) n = remaining;
    if (n > capacity - produced) {
      status = LzDecodeStatus::kOutputFull;
      break;
    }
    uint8_t* dst = out + produced;
    const size_t len = static_cast<size_t>(n);
    if (distance > produced) {
      // Reaches back before the first byte: the history starts cleared.
      for (size_t i = 0; i < len; ++i) {
        // With 2 bytes produced and distance 5, the first three bytes become zero and the fourth
        // is out[0].
        dst[i] = produced + i >= distance ? out[produced + i - distance] : 0;
      }
    } else if (distance >= len) {
      std::memcpy(dst, dst - distance, len);
    } else {
      // Source and target overlap, so the copy must run upwards byte by byte: with distance 1 it
      // repeats the last byte, which memcpy would not guarantee.
      const uint8_t* src = dst - distance;
      for (size_t i = 0; i < len; ++i) dst[i] = src[i];
    }
    produced += len;
    remaining -= n;
  }
  *produced_out = produced;
  return status;
}

}  // namespace

const LzAllocator& LzHeapAllocator() { return kHeapAllocator; }

LzDecodeOutcome LzDecodeBits(const uint8_t* bits, size_t bits_size, uint64_t count, uint8_t* output, size_t capacity,
                             const LzAllocator& allocator) {
  if (count == 0) return {LzDecodeStatus::kOk, 0};
  if (output == nullptr) return {LzDecodeStatus::kOutputFull, 0};
  // A NULL stream counts as an empty one, so the first symbol taken ends it as kTruncated.
  if (bits == nullptr) bits_size = 0;
  if (allocator.allocate == nullptr || allocator.release == nullptr) return {LzDecodeStatus::kNoMemory, 0};
  void* block = allocator.allocate(allocator.context, sizeof(DecoderWork));
  if (block == nullptr) return {LzDecodeStatus::kNoMemory, 0};
  auto* w = new (block) DecoderWork;
  LzDecodeOutcome result{LzDecodeStatus::kOk, 0};
  if (!lz::StartLzCode(&w->code)) {
    result.status = LzDecodeStatus::kBadSymbol;
  } else {
    FillDecodeTable(w);
    BitReader in(bits, bits_size);
    result.status = Decode(w, &in, count, output, capacity, &result.produced);
  }
  allocator.release(allocator.context, block);
  return result;
}

size_t LzDecode(const uint8_t* stream, size_t stream_length, uint8_t* output, size_t capacity,
                const LzAllocator& allocator) {
  if (stream == nullptr || output == nullptr) return 0;
  ByteCursor in(stream, stream_length, ByteOrder::kLittle);
  uint32_t count;
  if (!in.ReadU32(&count)) return 0;
  if (count == 0) return stream_length;
  const LzDecodeOutcome r = LzDecodeBits(stream + 4, stream_length - 4, count, output, capacity, allocator);
  return r.status == LzDecodeStatus::kOk ? r.produced : 0;
}

}  // namespace vorn::codec
