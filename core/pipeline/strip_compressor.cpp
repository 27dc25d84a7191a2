#include "core/pipeline/strip_compressor.h"

#include <emmintrin.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <type_traits>
#include <vector>

#include "common/platform/force_inline.h"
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

// The A-run and B-run tokens at p: true, with *next the position behind
// the run, when pixel p starts one of them.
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
// The same bit stream as LineCoder, token for token, found another way. In
// the pixel-by-pixel walk the register A is always the pixel before a token
// and B the value of the run of equal pixels before A's run, so each token
// starts where a run of equal pixels starts, and what a token there would
// be follows from the pixels around it:
// - at the line's first pixel, an A-run for 0xFF and a B-run for 0x00;
// - a B-run where the pixel equals B and differs from A by 8 or more;
// - a literal run where the run there is one pixel long (not the last);
// - a single literal otherwise.
// A literal run covers every pixel up to the first pixel of the next run of
// three or more, and the rest of that run, so the token starts are the run
// starts outside literal runs. They are formed for the whole line as bit
// masks, 64 pixels to a word, literal runs by an addition whose carry runs
// from a literal start to the run of three that ends it. The tokens then
// become a list of code entries, a literal run's entries being its
// difference bytes, with no branch between a single literal and a literal
// run; the list is packed into the bit stream four codes to a store, in
// scratch room with slack, the overflow checked once per store.

// The bytes of slack the scratch room keeps past the line width: the
// writer checks its position after every four codes, and the last codes,
// at most three, move it at most five bytes on, from where it stores eight.
constexpr size_t kScratchSlack = 16;

class FastBits {
 public:
  explicit FastBits(uint8_t* out) : out_(out) {}

  // Up to 57 bits, the first in bit 0.
  VORN_CODER_INLINE void Put(uint64_t bits, uint32_t length) {
    acc_ |= bits << fill_;
    fill_ += length;
    std::memcpy(out_ + pos_, &acc_, sizeof(acc_));
    const uint32_t bytes = fill_ >> 3;  // at most 7: fill stays below 8
    pos_ += bytes;
    acc_ >>= 8 * bytes;
    fill_ &= 7;
  }
  // Whole bytes written so far.
  VORN_CODER_INLINE size_t Full() const { return pos_; }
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
  uint32_t fill_ = 0;
};

// Pixel masks of a line, a bit per pixel, each (width + 63) / 64 words and
// a zero word behind, and the differences to the left neighbours.
struct PixelMasks {
  uint64_t* eq;   // pixel q equals pixel q + 1 (clear for the last pixel)
  uint64_t* big;  // pixel q differs from pixel q - 1 by 8 or more (q >= 1)
  uint64_t* eq2;  // pixel q equals pixel q - 2
  uint64_t* eq3;  // pixel q equals pixel q - 3
  uint8_t* steps;  // pixel q - pixel q - 1 (pixel 0 itself), 16 bytes more behind
};

// The token masks of 64 pixels, side by side for the coder.
struct TokenWord {
  uint64_t runs;    // a run of equal pixels starts at q
  uint64_t lit;     // a token at q is a literal run
  uint64_t rare;    // a token at q is a B-run, or an A-run at the line's start
  uint64_t starts;  // a token starts at q
};

// The bytes a line's buffer must be readable before and behind the line
// for the fast coder, which reads 16 pixels a step with their neighbours.
constexpr size_t kLinePad = 16;

// The pixel masks of a line (not the zero words) whose buffer holds kLinePad
// bytes on either side: 16 pixels a step, 64 at once where they and their
// neighbours are one tone, the bits of the neighbours outside the line
// cleared after.
void FormPixelMasks(const uint8_t* px, int32_t width, const PixelMasks& m) {
  const __m128i seven = _mm_set1_epi8(7);
  const __m128i zero = _mm_setzero_si128();
  const auto load = [px](int32_t at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(px + at)); };
  const auto bits = [](__m128i v) { return static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(v))); };
  for (int32_t block = 0; block < width; block += 64) {
    if (block > 0 && block + 64 <= width) {
      // Pixels block - 4 to block + 67 alike: each pixel of the block
      // equals its neighbours. The first 16 decide for most blocks.
      const __m128i tone = _mm_set1_epi8(static_cast<char>(px[block]));
      const auto alike = [&](int32_t at) { return _mm_movemask_epi8(_mm_cmpeq_epi8(load(at), tone)) == 0xFFFF; };
      if (alike(block - 4) && alike(block + 12) && alike(block + 28) && alike(block + 44) && alike(block + 52)) {
        const int32_t i = block >> 6;
        m.eq[i] = m.eq2[i] = m.eq3[i] = ~uint64_t{0};
        m.big[i] = 0;
        for (int32_t k = 0; k < 64; k += 16) _mm_storeu_si128(reinterpret_cast<__m128i*>(m.steps + block + k), zero);
        continue;
      }
    }
    const int32_t i = block >> 6;
    uint64_t eq = 0, big = 0, eq2 = 0, eq3 = 0;
    for (int32_t shift = 0; shift < 64 && block + shift < width; shift += 16) {
      const int32_t q = block + shift;
      const __m128i x = load(q), next = load(q + 1), p1 = load(q - 1), p2 = load(q - 2), p3 = load(q - 3);
      const __m128i apart = _mm_or_si128(_mm_subs_epu8(x, p1), _mm_subs_epu8(p1, x));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(m.steps + q), _mm_sub_epi8(x, p1));
      eq |= bits(_mm_cmpeq_epi8(x, next)) << shift;
      big |= (bits(_mm_cmpeq_epi8(_mm_subs_epu8(apart, seven), zero)) ^ 0xFFFFu) << shift;
      eq2 |= bits(_mm_cmpeq_epi8(x, p2)) << shift;
      eq3 |= bits(_mm_cmpeq_epi8(x, p3)) << shift;
    }
    m.eq[i] = eq;
    m.big[i] = big;
    m.eq2[i] = eq2;
    m.eq3[i] = eq3;
  }
  m.steps[0] = px[0];
  m.big[0] &= ~uint64_t{1};
  m.eq2[0] &= ~uint64_t{3};
  m.eq3[0] &= ~uint64_t{7};
  const int32_t last = width - 1;
  const uint64_t below = (uint64_t{2} << (last & 63)) - 1;  // pixels up to the last
  m.eq[last >> 6] &= below >> 1;
  m.big[last >> 6] &= below;
  m.eq2[last >> 6] &= below;
  m.eq3[last >> 6] &= below;
}

// The start of the run that holds pixel q.
VORN_CODER_INLINE int32_t RunStart(const TokenWord* t, int32_t q) {
  for (;;) {
    const uint64_t below = t[q >> 6].runs << (63 - (q & 63));  // bit 63 is q
    if (below != 0) [[likely]] return q - std::countl_zero(below);
    q -= (q & 63) + 1;  // the line's first pixel starts a run
  }
}

// The value B has at a token start q >= 1: the pixel before the run that
// holds pixel q - 1, or 0x00 behind a first run of 0xFF and 0xFF behind
// any other first run.
uint8_t RunBefore(const uint8_t* px, const TokenWord* t, int32_t q) {
  const int32_t s = RunStart(t, q - 1);
  if (s > 0) return px[s - 1];
  return px[0] == 0xFF ? 0x00 : 0xFF;
}

// The token words of a line; true when the line ends inside a literal run.
bool FormTokenWords(const uint8_t* px, int32_t width, const PixelMasks& m, TokenWord* t) {
  const int32_t words = (width + 63) >> 6;
  const int32_t last = width - 1;
  uint64_t nePrev = uint64_t{1} << 63;  // the line's first pixel starts a run
  uint64_t eqPrev = 0;
  uint64_t carry = 0;
  bool openEnd = false;
  for (int32_t i = 0; i < words; ++i) {
    const uint64_t valid = 64 * i + 64 <= width ? ~uint64_t{0} : (uint64_t{1} << (width & 63)) - 1;
    const uint64_t eq = m.eq[i];
    const uint64_t ne = ~eq & valid;
    const uint64_t runs = ((ne << 1) | (nePrev >> 63)) & valid;
    t[i].runs = runs;
    // B is pixel q - 2 behind a one-pixel run and q - 3 behind a two-pixel
    // run; behind longer runs, and at the line's first pixels, it is
    // searched for.
    const uint64_t ne2 = (ne << 2) | (nePrev >> 62);
    const uint64_t ne3 = (ne << 3) | (nePrev >> 61);
    const uint64_t eq2Before = (eq << 2) | (eqPrev >> 62);
    uint64_t brun = m.big[i] & ((ne2 & m.eq2[i]) | (eq2Before & ne3 & m.eq3[i]));
    uint64_t search = m.big[i] & eq2Before & ~ne3;
    if (i == 0) {
      brun &= ~uint64_t{7};
      search = (search & ~uint64_t{7}) | (m.big[0] & 6);
    }
    for (; search != 0; search &= search - 1) {
      const int32_t q = 64 * i + std::countr_zero(search);
      if (px[q] == RunBefore(px, t, q)) brun |= uint64_t{1} << (q & 63);
    }
    uint64_t lit = runs & ne & ~brun;
    if (i == 0 && (px[0] == 0x00 || px[0] == 0xFF)) {
      brun |= 1;
      lit &= ~uint64_t{1};
    }
    if (i == words - 1) lit &= ~(uint64_t{1} << (last & 63));
    // From each literal start the carry runs through the pixels up to and
    // with the first pixel of the next run of three or more.
    const uint64_t three = eq & ((eq >> 1) | (m.eq[i + 1] << 63));
    const uint64_t pass = ~(three & runs);
    uint64_t sum = 0;
    const bool c1 = __builtin_add_overflow(lit, pass, &sum);
    const bool c2 = __builtin_add_overflow(sum, carry, &sum);
    carry = (c1 || c2) ? 1 : 0;
    const uint64_t covered = sum ^ lit ^ pass;
    t[i].lit = lit;
    t[i].rare = brun;
    t[i].starts = runs & ~covered;
    if (i == words - 1) openEnd = (covered >> (last & 63)) & 1u;
    nePrev = ne;
    eqPrev = eq;
  }
  return openEnd;
}

// The codes of a line as a list of entries, one per code in stream order:
// a byte's difference code by the byte, the other codes by their place in
// kEntries. The list is filled token by token and then packed into the
// bit stream, so that the token logic and the writer do not compete for
// registers, and a literal run's entries are its difference bytes.
constexpr uint16_t kRunEntry = 256;      // + the coded run length 0 to 255
constexpr uint16_t kRunEndEntry = 512;
constexpr uint16_t kRepeatEntry = 513;
constexpr uint16_t kTokenEntry = 514;    // + 3 x token (B-run, A-run, single, literal run) + state - 2
constexpr int32_t kEntryCount = kTokenEntry + 12;

// The codes of the entries, their bits (first bit in bit 0) and lengths
// apart, so that the writer takes each with one load.
struct EntryCodes {
  uint16_t bits[kEntryCount];
  uint8_t length[kEntryCount];

  constexpr void Set(int i, Code c) {
    bits[i] = c.bits;
    length[i] = c.length;
  }
};

constexpr EntryCodes MakeEntryCodes() {
  EntryCodes t{};
  for (int i = 0; i < 256; ++i) {
    t.Set(i, kCodes.difference[i]);
    t.Set(kRunEntry + i, kCodes.run[i]);
  }
  t.Set(kRunEndEntry, kRunEnd);
  t.Set(kRepeatEntry, kSingleRepeat);
  for (int token = 0; token < 4; ++token) {
    for (int s = 0; s < 3; ++s) t.Set(kTokenEntry + 3 * token + s, kTokenCodes[token][s]);
  }
  return t;
}

constexpr EntryCodes kEntries = MakeEntryCodes();

class EntryList {
 public:
  explicit EntryList(uint16_t* at) : at_(at) {}
  VORN_CODER_INLINE void Push(uint32_t entry) { *at_++ = static_cast<uint16_t>(entry); }
  // Pushes entry when keep is 1, nothing when 0.
  VORN_CODER_INLINE void PushIf(uint32_t entry, uint32_t keep) {
    *at_ = static_cast<uint16_t>(entry);
    at_ += keep;
  }
  // The n difference bytes from steps on, 16 at a time (all but the
  // longest literal runs in one step); up to 15 entries behind the last are
  // written and left.
  VORN_CODER_INLINE void Bytes(const uint8_t* steps, int32_t n) {
    const __m128i zero = _mm_setzero_si128();
    int32_t i = 0;
    do {
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(steps + i));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(at_ + i), _mm_unpacklo_epi8(b, zero));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(at_ + i + 8), _mm_unpackhi_epi8(b, zero));
      i += 16;
    } while (i < n);
    at_ += n;
  }
  uint16_t* end() const { return at_; }

 private:
  uint16_t* at_;
};

// The registers of the last two run lengths, and the entries of a run
// length n, m being n or 0 for a run to the line's end.
struct RunRegisters {
  int32_t r1 = 1;
  int32_t r2 = 1;

  VORN_CODER_INLINE void Send(EntryList& list, int32_t n, int32_t m) {
    r2 = n == r1 ? n : r2;
    r1 = n;
    for (; m >= 255; m -= 255) list.Push(kRunEntry + 255);
    list.Push(kRunEntry + static_cast<uint32_t>(m));
  }
};

// The entries of a line's tokens into at; the end of the entries.
uint16_t* TokenEntries(const uint8_t* px, int32_t width, const TokenWord* t, const uint8_t* steps, bool openEnd, uint16_t* at) {
  EntryList list(at);
  RunRegisters r;
  uint32_t s = 2;
  // An A-run (the line's first pixel only) or a B-run from p to next.
  const auto rare = [&](int32_t p, int32_t next) VORN_FORCE_INLINE_LAMBDA {
    const bool aRun = p == 0 && px[0] == 0xFF;
    list.Push(kTokenEntry + (aRun ? 3 : 0) + s - 2);
    if (!aRun) s = 2;
    r.Send(list, next - p, next == width ? 0 : next - p);
  };
  // The token from p to next, below the line's end, of the kind given
  // (bit 0 a literal run, bit 1 a B-run or A-run).
  const auto token = [&](int32_t p, int32_t next, uint32_t kind) VORN_FORCE_INLINE_LAMBDA {
    if (kind & 2u) [[unlikely]] {
      rare(p, next);
      return;
    }
    // Whether a literal run or a single literal, as a number: the two are
    // coded with arithmetic on it, never with a branch, which the compiler
    // would otherwise be free to make of a choice.
    uint32_t literal = kind;
    asm("" : "+r"(literal));
    // The last literal: p for a single literal, for a literal run the
    // first pixel of the run that ends it; either way the start of the run
    // that ends at next, which below the line's end is never empty behind
    // a literal run.
    const int32_t e = RunStart(t, next - 1);
    const int32_t n = next - e - 1;
    // The one-bit token when the run behind a single literal repeats the
    // last but one length.
    const uint32_t repeat = ((s ^ 4u) | static_cast<uint32_t>(n ^ r.r2) | literal) == 0 ? 1u : 0u;
    list.Push(repeat != 0 ? kRepeatEntry : kTokenEntry + 6 + 3 * literal + s - 2);
    list.Bytes(steps + p, e - p + 1);
    s = 4 - literal;
    // A literal run's run end, and the run's length unless the one-bit
    // token said it.
    list.PushIf(kRunEndEntry, literal);
    if (n >= 255) [[unlikely]] {
      if (repeat == 0) r.Send(list, n, n);
      r.r1 = n;
      return;
    }
    r.r2 = (repeat | static_cast<uint32_t>(n ^ r.r1)) == 0 ? n : r.r2;
    r.r1 = n;
    list.PushIf(kRunEntry + static_cast<uint32_t>(n), repeat ^ 1u);
  };
  const auto kindAt = [t](int32_t q) VORN_FORCE_INLINE_LAMBDA {
    const TokenWord& w = t[q >> 6];
    return static_cast<uint32_t>(((w.lit >> (q & 63)) & 1u) | (((w.rare >> (q & 63)) & 1u) << 1));
  };
  // Each token is coded when the next one's start is found; words without
  // B-runs take the kind from the literal bits alone.
  int32_t p = 0;
  uint32_t kind = kindAt(0);
  const auto walk = [&](uint64_t word, int32_t base, uint64_t lit, uint64_t rareBits, auto withRare) VORN_FORCE_INLINE_LAMBDA {
    while (word != 0) {
      const int b = std::countr_zero(word);
      word &= word - 1;
      token(p, base + b, kind);
      p = base + b;
      kind = static_cast<uint32_t>(((lit >> b) & 1u) | (withRare ? ((rareBits >> b) & 1u) << 1 : 0u));
    }
  };
  const int32_t words = (width + 63) >> 6;
  for (int32_t i = 0; i < words; ++i) {
    const uint64_t word = t[i].starts & (i == 0 ? ~uint64_t{1} : ~uint64_t{0});
    if (t[i].rare == 0) [[likely]] {
      walk(word, 64 * i, t[i].lit, 0, std::false_type{});
    } else {
      walk(word, 64 * i, t[i].lit, t[i].rare, std::true_type{});
    }
  }
  // The line's last token, from p to its end.
  if (kind & 2u) {
    rare(p, width);
    return list.end();
  }
  const bool literal = kind != 0;
  const int32_t e = literal && openEnd ? width - 1 : RunStart(t, width - 1);
  const int32_t n = width - e - 1;
  const bool repeat = !literal && s == 4 && n == r.r2;
  list.Push(repeat ? kRepeatEntry : kTokenEntry + (literal ? 9 : 6) + s - 2);
  list.Bytes(steps + p, e - p + 1);
  if (n > 0 && !repeat) {
    if (literal) list.Push(kRunEndEntry);
    r.Send(list, n, 0);
  }
  return list.end();
}

// The bit stream of the entries [entries, end) into out, with the bytes
// written in *bytes; false, when it would take more than limit bytes, as
// soon as that is known.
bool PackEntries(const uint16_t* entries, const uint16_t* end, uint8_t* out, size_t limit, size_t* bytes) {
  FastBits w(out);
  for (; entries + 4 <= end; entries += 4) {
    const uint32_t e0 = entries[0], e1 = entries[1], e2 = entries[2], e3 = entries[3];
    uint64_t b = kEntries.bits[e0];
    uint32_t length = kEntries.length[e0];
    b |= uint64_t{kEntries.bits[e1]} << length;
    length += kEntries.length[e1];
    b |= uint64_t{kEntries.bits[e2]} << length;
    length += kEntries.length[e2];
    b |= uint64_t{kEntries.bits[e3]} << length;
    length += kEntries.length[e3];
    w.Put(b, length);
    if (w.Full() > limit) return false;
  }
  for (; entries < end; ++entries) w.Put(kEntries.bits[*entries], kEntries.length[*entries]);
  *bytes = w.Finish();
  return *bytes <= limit;
}

size_t StoreRaw(const uint8_t* line, int32_t width, uint8_t* out) {
  out[0] = kRawLine;
  std::memcpy(out + 1, line, static_cast<size_t>(width));
  return static_cast<size_t>(width) + 1;
}

// The fast coder's work room for lines of up to a width.
struct LineScratch {
  // The four pixel masks side by side, each a zero word longer than the
  // line's words.
  std::vector<uint64_t> masks;
  std::vector<TokenWord> tokens;
  std::vector<uint8_t> steps;
  std::vector<uint16_t> entries;
  std::vector<uint8_t> coded;
  size_t words = 0;

  bool Fit(int32_t width) {
    const size_t w = static_cast<size_t>(width);
    words = (w + 63) / 64 + 1;
    try {
      masks.resize(4 * words);
      tokens.resize(words);
      steps.resize(w + 16);
      // A pixel takes at most four entries (a token, a literal, a run end
      // and a run length), a run one more per 255 pixels, and 15 more are
      // written behind the last literals.
      entries.resize(5 * w + 16);
      coded.resize(w + kScratchSlack);
    } catch (const std::bad_alloc&) {
      return false;
    }
    return true;
  }
};

// EncodeLine with the fast coder in scratch fitted to width, for a line
// whose buffer holds kLinePad bytes on either side.
size_t CodeLine(const uint8_t* line, int32_t width, LineScratch& scratch, uint8_t* out) {
  uint64_t* w = scratch.masks.data();
  const size_t words = scratch.words;
  const PixelMasks masks{w, w + words, w + 2 * words, w + 3 * words, scratch.steps.data()};
  for (uint64_t* mask : {masks.eq, masks.big, masks.eq2, masks.eq3}) mask[(width + 63) >> 6] = 0;
  FormPixelMasks(line, width, masks);
  TokenWord* tokens = scratch.tokens.data();
  const bool openEnd = FormTokenWords(line, width, masks, tokens);
  uint16_t* end = TokenEntries(line, width, tokens, scratch.steps.data(), openEnd, scratch.entries.data());
  size_t n = 0;
  if (!PackEntries(scratch.entries.data(), end, scratch.coded.data(), static_cast<size_t>(width), &n)) return StoreRaw(line, width, out);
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
// four lines of width bytes, pitch bytes apart; the lines of absent
// components are zeros. Pixels of four bytes are split 16 at a time.
void GatherGroup(const uint8_t* src, int32_t width, int64_t pixelBytes, int32_t present, uint8_t* lines, size_t pitch) {
  const size_t w = static_cast<size_t>(width);
  size_t x = 0;
  if (present == 4 && pixelBytes == 4) {
    for (; x + 16 <= w; x += 16) {
      const auto* from = reinterpret_cast<const __m128i*>(src + 4 * x);
      __m128i v0 = _mm_loadu_si128(from), v1 = _mm_loadu_si128(from + 1);
      __m128i v2 = _mm_loadu_si128(from + 2), v3 = _mm_loadu_si128(from + 3);
      // Three rounds of byte interleaving leave each eight bytes one
      // component of eight pixels.
      for (int round = 0; round < 3; ++round) {
        const __m128i t0 = _mm_unpacklo_epi8(v0, v1), t1 = _mm_unpackhi_epi8(v0, v1);
        const __m128i t2 = _mm_unpacklo_epi8(v2, v3), t3 = _mm_unpackhi_epi8(v2, v3);
        v0 = t0, v1 = t1, v2 = t2, v3 = t3;
      }
      _mm_storeu_si128(reinterpret_cast<__m128i*>(lines + x), _mm_unpacklo_epi64(v0, v2));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(lines + pitch + x), _mm_unpackhi_epi64(v0, v2));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(lines + 2 * pitch + x), _mm_unpacklo_epi64(v1, v3));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(lines + 3 * pitch + x), _mm_unpackhi_epi64(v1, v3));
    }
  }
  for (int32_t c = 0; c < present; ++c) {
    for (size_t i = x; i < w; ++i) lines[c * pitch + i] = src[static_cast<int64_t>(i) * pixelBytes + c];
  }
  for (int32_t c = present; c < 4; ++c) std::fill(lines + c * pitch, lines + c * pitch + w, uint8_t{0});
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
  std::vector<uint8_t> padded;
  try {
    padded.resize(static_cast<size_t>(width) + 2 * kLinePad);
  } catch (const std::bad_alloc&) {
    return EncodeLinePlain(line, width, out);
  }
  if (!scratch.Fit(width)) return EncodeLinePlain(line, width, out);
  std::memcpy(padded.data() + kLinePad, line, static_cast<size_t>(width));
  return CodeLine(padded.data() + kLinePad, width, scratch, out);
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

  // The group's four component lines, gathered in one pass over the
  // pixels, with the coder's padding around each.
  const size_t pitch = static_cast<size_t>(width) + kLinePad;
  std::vector<uint8_t> components;
  LineScratch scratch;
  try {
    components.resize(4 * pitch + kLinePad);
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
      GatherGroup(strip.data + int64_t{y} * strip.stride + 4 * g, width, pixelBytes, present, components.data() + kLinePad, pitch);
      for (int32_t c = 0; c < 4; ++c) {
        const size_t n = CodeLine(components.data() + kLinePad + c * pitch, width, scratch, coded + total);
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
