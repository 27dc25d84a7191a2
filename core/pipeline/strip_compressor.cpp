#include "core/pipeline/strip_compressor.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "vorn_result.h"

namespace vorn::core {

namespace {

constexpr uint8_t kRawLine = 0x7F;
constexpr size_t kHeaderBytes = 8;

// A bit string of the line code: `bits` holds its first bit in bit 0.
struct Code {
  uint16_t bits = 0;
  uint8_t length = 0;
};

// A table code written with its first bit as the highest of n, as the
// code tables list them, in the order the writer takes it.
constexpr Code Table(uint32_t code, int n) {
  Code c;
  for (int i = 0; i < n; ++i) c.bits = static_cast<uint16_t>(c.bits | (((code >> (n - 1 - i)) & 1u) << i));
  c.length = static_cast<uint8_t>(n);
  return c;
}

constexpr int BitLength(uint32_t v) {
  int n = 0;
  while (v != 0) {
    ++n;
    v >>= 1;
  }
  return n;
}

// The difference code of a byte taken as a signed value -128 to 127: a
// class prefix, the k - 1 low bits of v (of v - 1 when negative), lowest
// first, and the sign bit (1 for positive).
constexpr Code DifferenceCode(int32_t v) {
  if (v == 0) return Table(0b101, 3);
  if (v == -128) return Table(0b1111110, 7);
  constexpr uint32_t kPrefix[8] = {0, 0b00, 0b01, 0b100, 0b110, 0b1110, 0b11110, 0b111110};
  constexpr int kPrefixBits[8] = {0, 2, 2, 3, 3, 4, 5, 6};
  const int k = BitLength(static_cast<uint32_t>(v > 0 ? v : -v));
  Code c = Table(kPrefix[k], kPrefixBits[k]);
  const uint32_t magnitude = static_cast<uint32_t>(v > 0 ? v : v - 1) & ((1u << (k - 1)) - 1u);
  c.bits = static_cast<uint16_t>(c.bits | (magnitude << c.length));
  c.length = static_cast<uint8_t>(c.length + k - 1);
  c.bits = static_cast<uint16_t>(c.bits | ((v > 0 ? 1u : 0u) << c.length));
  c.length = static_cast<uint8_t>(c.length + 1);
  return c;
}

struct CodeTables {
  Code difference[256];  // by the byte of the difference
  Code run[256];         // by the run length 0 to 255
};

// Run lengths are sent as the difference code of a mapped value: 0 as
// -128, odd 2k + 1 as +k, even 2k as -k.
constexpr CodeTables MakeCodeTables() {
  CodeTables t;
  for (int32_t b = 0; b < 256; ++b) t.difference[b] = DifferenceCode(b < 128 ? b : b - 256);
  for (int32_t m = 0; m < 256; ++m) {
    const int32_t v = m == 0 ? -128 : (m & 1) ? (m - 1) / 2 : -(m / 2);
    t.run[m] = DifferenceCode(v);
  }
  return t;
}

constexpr CodeTables kCodes = MakeCodeTables();
constexpr Code kRunEnd = Table(0b1111111, 7);
constexpr Code kSingleRepeat = Table(0b0, 1);

// Bits go out first bit into the lowest bit of each byte. The writer never
// passes `limit` bytes: a line that would is marked as overflowing, and
// what comes after is dropped.
class BitWriter {
 public:
  BitWriter(uint8_t* out, size_t limit) : out_(out), limit_(limit) {}

  void Put(Code c) {
    acc_ |= uint64_t{c.bits} << fill_;
    fill_ += c.length;
    if (fill_ >= 32) Drain32();
  }
  // Writes the partial byte; the bytes written.
  size_t Finish() {
    while (fill_ > 0) EmitByte();
    return pos_;
  }
  bool overflow() const { return overflow_; }

 private:
  void Drain32() {
    if (pos_ + 4 <= limit_) {
      const uint32_t word = static_cast<uint32_t>(acc_);
      out_[pos_] = static_cast<uint8_t>(word);
      out_[pos_ + 1] = static_cast<uint8_t>(word >> 8);
      out_[pos_ + 2] = static_cast<uint8_t>(word >> 16);
      out_[pos_ + 3] = static_cast<uint8_t>(word >> 24);
      pos_ += 4;
      acc_ >>= 32;
      fill_ -= 32;
    } else {
      while (fill_ >= 8) EmitByte();
    }
  }
  void EmitByte() {
    if (pos_ >= limit_) {
      overflow_ = true;
    } else {
      out_[pos_++] = static_cast<uint8_t>(acc_);
    }
    acc_ >>= 8;
    fill_ = fill_ > 8 ? fill_ - 8 : 0;
  }

  uint8_t* out_;
  size_t limit_;
  size_t pos_ = 0;
  uint64_t acc_ = 0;
  int fill_ = 0;
  bool overflow_ = false;
};

class LineCoder {
 public:
  LineCoder(const uint8_t* line, int32_t width, BitWriter& w) : px_(line), width_(width), w_(w) {}

  void Run() {
    int32_t p = 0;
    while (p < width_ && !w_.overflow()) p = Token(p);
  }

 private:
  // Token codes by coding state 2, 3, 4.
  void TokenCode(int token) {
    static constexpr Code kCode[4][3] = {
        {Table(0b10, 2), Table(0b11110, 5), Table(0b11110, 5)},     // B-run
        {Table(0b110, 3), Table(0b1110, 4), Table(0b1110, 4)},      // A-run
        {Table(0b1110, 4), Table(0b10, 2), Table(0b10, 2)},         // single literal
        {Table(0b11110, 5), Table(0b0, 1), Table(0b111110, 6)},     // literal run
    };
    w_.Put(kCode[token][s_ - 2]);
  }

  int32_t RunFrom(int32_t p) const {
    int32_t q = p;
    while (q < width_ && px_[q] == px_[p]) ++q;
    return q - p;
  }

  // The difference code of pixel q: to its left neighbour, or of the
  // pixel itself at the start of the line.
  Code Difference(int32_t q) const {
    return kCodes.difference[q == 0 ? px_[0] : static_cast<uint8_t>(px_[q] - px_[q - 1])];
  }

  void RunLength(int32_t start, int32_t n) {
    if (n == r1_) {
      r2_ = n;
    } else {
      r1_ = n;
    }
    int32_t m = start + n == width_ ? 0 : n;
    while (m >= 255) {
      w_.Put(kCodes.run[255]);
      m -= 255;
    }
    w_.Put(kCodes.run[m]);
  }

  // Codes the token at p; the position behind it.
  int32_t Token(int32_t p) {
    const uint8_t c = px_[p];
    const bool last = p + 1 == width_;
    if (c == a_) {
      const int32_t n = RunFrom(p);
      TokenCode(1);
      RunLength(p, n);
      return p + n;
    }
    if (c == b_ && std::abs(int32_t{c} - int32_t{a_}) >= 8) {
      b_ = a_;
      a_ = c;
      const int32_t n = RunFrom(p);
      TokenCode(0);
      RunLength(p, n);
      s_ = 2;
      return p + n;
    }
    if (!last && px_[p + 1] != c) {
      TokenCode(3);
      s_ = 3;
      for (int32_t q = p;; ++q) {
        const uint8_t v = px_[q];
        if (v != a_) {
          b_ = a_;
          a_ = v;
        }
        w_.Put(Difference(q));
        // A line that no longer fits is stored raw: the rest is not coded.
        if (q + 1 == width_ || w_.overflow()) return width_;
        if (q + 2 < width_ && px_[q + 1] == px_[q] && px_[q + 1] == px_[q + 2]) {
          w_.Put(kRunEnd);
          const int32_t n = RunFrom(q + 1);
          RunLength(q + 1, n);
          return q + 1 + n;
        }
      }
    }
    b_ = a_;
    a_ = c;
    const int32_t n = last ? 0 : RunFrom(p + 1);
    if (s_ == 4 && n == r2_) {
      w_.Put(kSingleRepeat);
      w_.Put(Difference(p));
      r1_ = n;
    } else {
      TokenCode(2);
      w_.Put(Difference(p));
      if (n > 0) RunLength(p + 1, n);
    }
    s_ = 4;
    return p + 1 + n;
  }

  const uint8_t* px_;
  int32_t width_;
  BitWriter& w_;
  uint8_t a_ = 0xFF;
  uint8_t b_ = 0x00;
  int s_ = 2;
  int32_t r1_ = 1;
  int32_t r2_ = 1;
};

void PutBE32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

bool StripMode(int32_t mode) { return mode == 0 || mode == 1 || (mode >= 101 && mode <= 199); }

int32_t Groups(const CRasterPlane& strip) { return ((strip.planes & 0xFF) + 3) / 4; }

}  // namespace

size_t EncodeLine(const uint8_t* line, int32_t width, uint8_t* out) {
  BitWriter w(out, static_cast<size_t>(width));
  LineCoder(line, width, w).Run();
  const size_t n = w.Finish();
  if (!w.overflow()) return n;
  out[0] = kRawLine;
  std::memcpy(out + 1, line, static_cast<size_t>(width));
  return static_cast<size_t>(width) + 1;
}

uint64_t EstimateBlockSize(const CRasterPlane& strip) {
  const uint64_t lines = static_cast<uint64_t>(std::max(strip.lines, 0));
  const uint64_t width = static_cast<uint64_t>(std::max(strip.width, 0));
  const uint64_t groups = static_cast<uint64_t>(std::max(Groups(strip), 0));
  return kHeaderBytes + 16 * groups * lines + (((width + 1) * 13) >> 3) * lines * 4 * groups;
}

uint32_t EncodeStrip(const CStripEncoder& encoder, const CRasterPlane& strip, uint8_t* out, uint32_t* outSize) {
  if (out == nullptr || outSize == nullptr || strip.data == nullptr) return VORN_ERR_PARAM;
  if (strip.lines < 1 || strip.width < 1 || strip.lines > kStripLines || !StripMode(strip.mode)) return VORN_ERR_PARAM;
  if (strip.planes < 1 || (strip.mode > 100 && strip.planes != strip.mode - 100)) return VORN_ERR_PARAM;
  const int64_t pixelBytes = strip.PixelBytes();
  const int64_t lineBytes = pixelBytes * strip.width;
  if (strip.stride < lineBytes || strip.size < int64_t{strip.stride} * (strip.lines - 1) + lineBytes) return VORN_ERR_PARAM;

  const int32_t lines = strip.lines;
  const int32_t width = strip.width;
  const int32_t groups = Groups(strip);
  out[0] = 0xFF;
  const bool multi = strip.mode > 100;
  out[1] = multi ? (encoder.encoderFlag != 0 ? 3 : 2) : static_cast<uint8_t>(strip.mode);
  out[2] = static_cast<uint8_t>(4 * groups);
  out[3] = multi ? 0x80 : 0x00;
  PutBE32(out + 4, static_cast<uint32_t>(lines));

  std::vector<uint8_t> component;
  try {
    component.resize(static_cast<size_t>(width));
  } catch (const std::bad_alloc&) {
    return VORN_ERR_MEMORY;
  }
  uint8_t* table = out + kHeaderBytes;
  uint8_t* coded = table + size_t{16} * groups * lines;
  uint64_t total = 0;
  for (int32_t g = 0; g < groups; ++g) {
    for (int32_t y = 0; y < lines; ++y) {
      const uint8_t* src = strip.data + int64_t{y} * strip.stride;
      for (int32_t c = 0; c < 4; ++c) {
        const int32_t k = 4 * g + c;
        if (k < strip.planes) {
          for (int32_t x = 0; x < width; ++x) component[static_cast<size_t>(x)] = src[x * pixelBytes + k];
        } else {
          std::fill(component.begin(), component.end(), uint8_t{0});
        }
        const size_t n = EncodeLine(component.data(), width, coded + total);
        PutBE32(table, static_cast<uint32_t>(n));
        table += 4;
        total += n;
      }
    }
  }
  const uint64_t size = kHeaderBytes + uint64_t{16} * groups * lines + total;
  if (size > UINT32_MAX) return VORN_ERR_INTERNAL;
  *outSize = static_cast<uint32_t>(size);
  return VORN_OK;
}

uint32_t CompressBand(platform::WorkerPool& pool, StripSlots& slots, const CRasterPlane& chunk, int32_t* lines) {
  if (lines == nullptr) return VORN_ERR_PARAM;
  *lines = 0;
  const int32_t m = std::min(chunk.lines, kChunkLines);
  if (m < 1) return VORN_ERR_PARAM;
  const int32_t strips = (m + kStripLines - 1) / kStripLines;
  slots.stripCount = strips;
  for (int32_t i = 0; i < strips; ++i) slots.results[i] = VORN_OK;
  const CStripEncoder encoder{slots.encoderFlag};
  auto work = [&](platform::WorkerPool::ThreadState*, int32_t i) -> uint32_t {
    slots.Free(i);
    CRasterPlane strip;
    try {
      strip = chunk.SubPlane(i * kStripLines, std::min(kStripLines, m - i * kStripLines));
    } catch (const kdx7::Exception&) {
      return slots.results[i] = VORN_ERR_PARAM;
    }
    const uint64_t estimate = EstimateBlockSize(strip);
    if (estimate > UINT32_MAX) return slots.results[i] = VORN_ERR_PARAM_OUTRANGE;
    slots.blocks[i].reset(new (std::nothrow) uint8_t[estimate]);
    if (!slots.blocks[i]) return slots.results[i] = VORN_ERR_MEMORY;
    uint32_t size = 0;
    slots.results[i] = EncodeStrip(encoder, strip, slots.blocks[i].get(), &size);
    slots.sizes[i] = size;
    return slots.results[i];
  };
  const int32_t threads = std::clamp(slots.threadCount, 1, kMaxStripThreads);
  uint32_t result = pool.Run(strips, std::min(threads, strips), work);
  for (int32_t i = 0; i < strips && result == VORN_OK; ++i) result = slots.results[i];
  if (result != VORN_OK) {
    for (int32_t i = 0; i < strips; ++i) slots.Free(i);
    return result;
  }
  *lines = m;
  return VORN_OK;
}

}  // namespace vorn::core
