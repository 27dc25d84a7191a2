#include "core/pipeline/strip_compressor.h"

#include <emmintrin.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <vector>

#include "vorn_result.h"

#define VORN_CODER_INLINE [[gnu::always_inline]] inline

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
// Token codes by coding state 2, 3, 4.
constexpr Code kTokenCodes[4][3] = {
    {Table(0b10, 2), Table(0b11110, 5), Table(0b11110, 5)},  // B-run
    {Table(0b110, 3), Table(0b1110, 4), Table(0b1110, 4)},   // A-run
    {Table(0b1110, 4), Table(0b10, 2), Table(0b10, 2)},      // single literal
    {Table(0b11110, 5), Table(0b0, 1), Table(0b111110, 6)},  // literal run
};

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

// The A-run and B-run tokens at p, alike in both line coders: true, with
// *next the position behind the run, when pixel p starts one of them.
template <class Coder>
VORN_CODER_INLINE bool RunToken(Coder& k, int32_t p, int32_t* next) {
  const uint8_t c = k.px_[p];
  int token;
  if (c == k.a_) {
    token = 1;
  } else if (c == k.b_ && std::abs(int32_t{c} - int32_t{k.a_}) >= 8) {
    k.b_ = k.a_;
    k.a_ = c;
    token = 0;
  } else {
    return false;
  }
  const int32_t n = k.RunFrom(p);
  k.TokenCode(token);
  k.RunLength(p, n);
  if (token == 0) k.s_ = 2;
  *next = p + n;
  return true;
}

class LineCoder {
 public:
  LineCoder(const uint8_t* line, int32_t width, BitWriter& w) : px_(line), width_(width), w_(w) {}

  void Run() {
    int32_t p = 0;
    while (p < width_ && !w_.overflow()) p = Token(p);
  }

  template <class Coder>
  friend bool RunToken(Coder& k, int32_t p, int32_t* next);

 private:
  void TokenCode(int token) { w_.Put(kTokenCodes[token][s_ - 2]); }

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
    if (int32_t next = 0; RunToken(*this, p, &next)) return next;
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

// ---- The fast coder -------------------------------------------------------
//
// The same bit stream as LineCoder, token for token. What differs is how it
// is found: the line's "pixel equals the next one" bits are formed once, so
// that a run's length, a literal run's end and the register pair behind it
// are bit searches; a literal run's codes go out four to a store (a short
// run's eight codes, the unused ones empty, without a loop); the choices of
// the single-literal token are selects; and the writer stores eight bytes
// at a time into scratch room with slack, the overflow checked once per
// token and per block of literal pixels.

// Pixels of a literal run coded between two overflow checks, and the bytes
// of slack the scratch room keeps past the line width for them (13 bits a
// code at most, runs included).
constexpr int32_t kLiteralBlock = 64;
constexpr size_t kScratchSlack = 256;

class FastBits {
 public:
  explicit FastBits(uint8_t* out) : out_(out) {}

  VORN_CODER_INLINE void Put(Code c) {
    acc_ |= uint64_t{c.bits} << fill_;
    fill_ += c.length;
    std::memcpy(out_ + pos_, &acc_, sizeof(acc_));
    const int bytes = fill_ >> 3;  // at most 2: fill_ stays below 8 + 13
    pos_ += static_cast<size_t>(bytes);
    acc_ >>= 8 * bytes;
    fill_ &= 7;
  }
  // Four codes with one store: 4 x 13 bits and the 7 left over fit the
  // accumulator.
  VORN_CODER_INLINE void Put4(Code c0, Code c1, Code c2, Code c3) {
    uint64_t acc = acc_ | uint64_t{c0.bits} << fill_;
    int fill = fill_ + c0.length;
    acc |= uint64_t{c1.bits} << fill;
    fill += c1.length;
    acc |= uint64_t{c2.bits} << fill;
    fill += c2.length;
    acc |= uint64_t{c3.bits} << fill;
    fill += c3.length;
    std::memcpy(out_ + pos_, &acc, sizeof(acc));
    const int bytes = fill >> 3;  // at most 7
    pos_ += static_cast<size_t>(bytes);
    acc_ = acc >> (8 * bytes);
    fill_ = fill & 7;
  }
  // Bytes the stream takes so far, the partial byte included.
  VORN_CODER_INLINE size_t Bytes() const { return pos_ + (fill_ != 0 ? 1 : 0); }
  VORN_CODER_INLINE size_t Finish() {
    if (fill_ != 0) out_[pos_] = static_cast<uint8_t>(acc_);
    return Bytes();
  }

 private:
  uint8_t* out_;
  size_t pos_ = 0;
  uint64_t acc_ = 0;
  int fill_ = 0;
};

class FastLineCoder {
 public:
  // eq bit q: pixel q equals pixel q + 1 (clear for the last pixel).
  // The writer is the coder's own, so that its state stays in registers:
  // nothing the coder stores through can reach it.
  FastLineCoder(const uint8_t* line, int32_t width, const uint64_t* eq, uint8_t* out, size_t limit)
      : px_(line), width_(width), eq_(eq), w_(out), limit_(limit) {}

  // The bytes of the stream written.
  VORN_CODER_INLINE size_t Finish() { return w_.Finish(); }

  // False when the stream would take more than limit bytes.
  VORN_CODER_INLINE bool Run() {
    int32_t p = 0;
    while (p < width_) {
      p = Token(p);
      if (w_.Bytes() > limit_) return false;
    }
    return true;
  }

  template <class Coder>
  friend bool RunToken(Coder& k, int32_t p, int32_t* next);

 private:
  VORN_CODER_INLINE bool Eq(int32_t q) const { return (eq_[q >> 6] >> (q & 63)) & 1u; }

  // The length of the run of equal pixels from p.
  VORN_CODER_INLINE int32_t RunFrom(int32_t p) const {
    int32_t q = p;
    for (;;) {
      const int shift = q & 63;
      const uint64_t stops = ~eq_[q >> 6] >> shift;
      if (stops != 0) {
        q += std::countr_zero(stops);
        break;
      }
      q += 64 - shift;
    }
    return std::min(q, width_ - 1) - p + 1;
  }

  // The first q at or after p (and below width - 1) where pixels q, q + 1
  // and q + 2 are equal, width - 1 if none.
  VORN_CODER_INLINE int32_t LiteralEnd(int32_t p) const {
    int32_t q = p;
    const int32_t words = (width_ + 63) >> 6;
    for (;;) {
      const int32_t i = q >> 6;
      if (i >= words) return width_ - 1;
      const uint64_t next = i + 1 < words ? eq_[i + 1] : 0;
      const uint64_t three = eq_[i] & ((eq_[i] >> 1) | (next << 63));
      const uint64_t from = three & (~uint64_t{0} << (q & 63));
      if (from != 0) return std::min(64 * i + std::countr_zero(from), width_ - 1);
      q = 64 * (i + 1);
    }
  }

  VORN_CODER_INLINE Code Difference(int32_t q) const {
    return kCodes.difference[q == 0 ? px_[0] : static_cast<uint8_t>(px_[q] - px_[q - 1])];
  }

  VORN_CODER_INLINE void TokenCode(int token) { w_.Put(kTokenCodes[token][s_ - 2]); }

  // The run length n of the run from start, when send is set; the
  // registers of the last two lengths follow it. Without a branch on the
  // length's value for the usual lengths below 255.
  VORN_CODER_INLINE void RunLength(int32_t start, int32_t n, bool send = true) {
    r2_ = send && n == r1_ ? n : r2_;
    r1_ = send ? n : r1_;
    int32_t m = start + n == width_ ? 0 : n;
    if (m >= 255) [[unlikely]] {
      if (!send) return;
      while (m >= 255) {
        w_.Put(kCodes.run[255]);
        m -= 255;
        if (w_.Bytes() > limit_) return;  // a long run may not outgrow the slack
      }
    }
    Code c = kCodes.run[m];
    const uint16_t keep = send ? 0xFFFFu : 0u;
    c.bits &= keep;
    c.length &= static_cast<uint8_t>(keep);
    w_.Put(c);
  }

  // The highest i in [p, e) where pixel i differs from pixel i + 1, -1 if none.
  VORN_CODER_INLINE int32_t LastChange(int32_t p, int32_t e) const {
    int32_t q = e - 1;
    while (q >= p) {
      const int shift = q & 63;
      const uint64_t changes = ~eq_[q >> 6] << (63 - shift);  // bit 63 is pixel q
      if (changes != 0) {
        q -= std::countl_zero(changes);
        return q >= p ? q : -1;
      }
      q -= shift + 1;
    }
    return -1;
  }

  // The difference codes of pixels q to e, checking the room every block.
  // False when the room ran out.
  VORN_CODER_INLINE bool Literals(int32_t q, int32_t e) {
    if (q == 0) w_.Put(Difference(q++));
    if (q > e) return true;
    const auto code = [this](int32_t i) { return kCodes.difference[static_cast<uint8_t>(px_[i] - px_[i - 1])]; };
    if (e - q < 8) {
      // Up to eight codes in two stores; the codes past e go out empty.
      const auto masked = [&](int32_t i) {
        Code c = code(std::min(i, e));
        const uint16_t keep = i <= e ? 0xFFFFu : 0u;
        c.bits &= keep;
        c.length &= static_cast<uint8_t>(keep);
        return c;
      };
      w_.Put4(masked(q), masked(q + 1), masked(q + 2), masked(q + 3));
      w_.Put4(masked(q + 4), masked(q + 5), masked(q + 6), masked(q + 7));
      return w_.Bytes() <= limit_;
    }
    while (q <= e) {
      const int32_t stop = std::min(e, q + kLiteralBlock - 1);
      for (; q + 3 <= stop; q += 4) w_.Put4(code(q), code(q + 1), code(q + 2), code(q + 3));
      for (; q <= stop; ++q) w_.Put(code(q));
      if (w_.Bytes() > limit_) return false;
    }
    return true;
  }

  VORN_CODER_INLINE int32_t Token(int32_t p) {
    const uint8_t c = px_[p];
    const bool last = p + 1 == width_;
    if (int32_t next = 0; RunToken(*this, p, &next)) return next;
    if (!last && !Eq(p)) {
      TokenCode(3);
      s_ = 3;
      const int32_t e = LiteralEnd(p);
      // The register pair as the pixel-by-pixel walk leaves it: a is the
      // last pixel, b the value before the last change (pixel p changes a).
      const int32_t change = LastChange(p, e);
      b_ = change >= 0 ? px_[change] : a_;
      a_ = px_[e];
      if (!Literals(p, e)) return width_;
      if (e + 1 == width_) return width_;
      w_.Put(kRunEnd);
      const int32_t n = RunFrom(e + 1);
      RunLength(e + 1, n);
      return e + 1 + n;
    }
    b_ = a_;
    a_ = c;
    const int32_t n = last ? 0 : RunFrom(p + 1);
    // The one-bit token when the run behind repeats the last but one length.
    const bool repeat = s_ == 4 && n == r2_;
    w_.Put(repeat ? kSingleRepeat : kTokenCodes[2][s_ - 2]);
    w_.Put(Difference(p));
    r1_ = repeat ? n : r1_;
    RunLength(p + 1, n, !repeat && n > 0);
    s_ = 4;
    return p + 1 + n;
  }

  const uint8_t* px_;
  int32_t width_;
  const uint64_t* eq_;
  FastBits w_;
  size_t limit_;
  uint8_t a_ = 0xFF;
  uint8_t b_ = 0x00;
  int s_ = 2;
  int32_t r1_ = 1;
  int32_t r2_ = 1;
};

// The eq bits of a line (FastLineCoder), into (width + 63) / 64 words.
void EqualNextBits(const uint8_t* line, int32_t width, uint64_t* eq) {
  const int32_t words = (width + 63) >> 6;
  std::fill(eq, eq + words, uint64_t{0});
  int32_t q = 0;
  for (; q + 17 <= width; q += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + q));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + q + 1));
    const auto bits = static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, b))));
    eq[q >> 6] |= bits << (q & 63);
  }
  for (; q + 1 < width; ++q) {
    if (line[q] == line[q + 1]) eq[q >> 6] |= uint64_t{1} << (q & 63);
  }
}

size_t StoreRaw(const uint8_t* line, int32_t width, uint8_t* out) {
  out[0] = kRawLine;
  std::memcpy(out + 1, line, static_cast<size_t>(width));
  return static_cast<size_t>(width) + 1;
}

// The fast coder's work room for lines of up to a width.
struct LineScratch {
  std::vector<uint64_t> eq;
  std::vector<uint8_t> coded;

  bool Fit(int32_t width) {
    try {
      eq.resize((static_cast<size_t>(width) + 63) / 64);
      coded.resize(static_cast<size_t>(width) + kScratchSlack);
    } catch (const std::bad_alloc&) {
      return false;
    }
    return true;
  }
};

// EncodeLine with the fast coder in scratch fitted to width.
size_t CodeLine(const uint8_t* line, int32_t width, LineScratch& scratch, uint8_t* out) {
  EqualNextBits(line, width, scratch.eq.data());
  const size_t limit = static_cast<size_t>(width);
  FastLineCoder coder(line, width, scratch.eq.data(), scratch.coded.data(), limit);
  const bool fits = coder.Run();
  const size_t n = coder.Finish();
  if (!fits || n > limit) return StoreRaw(line, width, out);
  std::memcpy(out, scratch.coded.data(), n);
  return n;
}

void PutBE32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

// Components 0 to present - 1 of a group (from src, pixelBytes apart) into
// four lines of width bytes; the lines of absent components are zeros.
void GatherGroup(const uint8_t* src, int32_t width, int64_t pixelBytes, int32_t present, uint8_t* lines) {
  const size_t w = static_cast<size_t>(width);
  if (present == 4) {
    for (size_t x = 0; x < w; ++x) {
      const uint8_t* px = src + static_cast<int64_t>(x) * pixelBytes;
      lines[x] = px[0];
      lines[w + x] = px[1];
      lines[2 * w + x] = px[2];
      lines[3 * w + x] = px[3];
    }
  } else {
    for (int32_t c = 0; c < present; ++c) {
      for (size_t x = 0; x < w; ++x) lines[c * w + x] = src[static_cast<int64_t>(x) * pixelBytes + c];
    }
  }
  std::fill(lines + present * w, lines + 4 * w, uint8_t{0});
}

bool StripMode(int32_t mode) { return mode == 0 || mode == 1 || (mode >= 101 && mode <= 199); }

int32_t Groups(const CRasterPlane& strip) { return ((strip.planes & 0xFF) + 3) / 4; }

}  // namespace

size_t EncodeLinePlain(const uint8_t* line, int32_t width, uint8_t* out) {
  BitWriter w(out, static_cast<size_t>(width));
  LineCoder(line, width, w).Run();
  const size_t n = w.Finish();
  if (!w.overflow()) return n;
  return StoreRaw(line, width, out);
}

size_t EncodeLine(const uint8_t* line, int32_t width, uint8_t* out) {
  LineScratch scratch;
  if (!scratch.Fit(width)) return EncodeLinePlain(line, width, out);
  return CodeLine(line, width, scratch, out);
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

  // The group's four component lines, gathered in one pass over the pixels.
  std::vector<uint8_t> components;
  LineScratch scratch;
  try {
    components.resize(4 * static_cast<size_t>(width));
  } catch (const std::bad_alloc&) {
    return VORN_ERR_MEMORY;
  }
  if (!scratch.Fit(width)) return VORN_ERR_MEMORY;
  uint8_t* table = out + kHeaderBytes;
  uint8_t* coded = table + size_t{16} * groups * lines;
  uint64_t total = 0;
  for (int32_t g = 0; g < groups; ++g) {
    const int32_t present = std::clamp(strip.planes - 4 * g, 0, 4);
    for (int32_t y = 0; y < lines; ++y) {
      GatherGroup(strip.data + int64_t{y} * strip.stride + 4 * g, width, pixelBytes, present, components.data());
      for (int32_t c = 0; c < 4; ++c) {
        const size_t n = CodeLine(components.data() + static_cast<size_t>(c) * width, width, scratch, coded + total);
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
