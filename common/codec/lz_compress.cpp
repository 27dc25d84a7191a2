#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <new>

#include "common/codec/lz_code.h"
#include "common/codec/lz_codec.h"
#include "common/platform/try_make.h"

namespace vorn::codec {

namespace {

constexpr uint32_t kMask = lz::kHistoryMask;
constexpr int kLookahead = 256;           // bytes read ahead of the position
constexpr uint32_t kMaxDistance = 16127;  // keeps the source clear of the look-ahead
constexpr int kBuckets = 1024;
constexpr int kSlots = 30;     // earlier positions remembered per bucket
constexpr int kMaxScan = 256;  // bytes compared per candidate
// The window's first bytes are mirrored behind its end, so that every read
// of up to 256 bytes (plus a word) from a position below 16384 is one run.
constexpr uint32_t kMirror = kLookahead + 16;

// The whole compressor state, cleared at every call and owned by the call.
struct Encoder {
  lz::AdaptiveCode code;
  uint32_t bits;
  int bit_count;
  const uint8_t* in;
  uint32_t in_pos;
  uint32_t in_length;
  uint8_t* out;
  uint32_t out_pos;
  uint32_t out_capacity;
  bool failed;  // output space ran out, or the code could not be built
  uint8_t window[lz::kHistorySize + kMirror];
  uint16_t candidate[kSlots];
  int candidates;
  uint16_t bucket[kBuckets][kSlots];
  uint8_t bucket_next[kBuckets];
};

void PutByte(Encoder* e, uint8_t b) {
  if (e->out_pos == e->out_capacity) {
    e->failed = true;
    return;
  }
  e->out[e->out_pos++] = b;
}

void EmitBits(Encoder* e, uint32_t value, int count) {
  e->bits = (e->bits << count) | value;
  e->bit_count += count;
  while (e->bit_count >= 8) {
    e->bit_count -= 8;
    PutByte(e, static_cast<uint8_t>(e->bits >> e->bit_count));
  }
}

void EmitSymbol(Encoder* e, int sym) {
  EmitBits(e, e->code.code[sym], e->code.length[sym]);
  if (lz::CountLzSymbol(&e->code, sym) < 0) e->failed = true;
}

uint8_t At(const Encoder* e, uint32_t pos) { return e->window[pos & kMask]; }

void Store(Encoder* e, uint32_t pos, uint8_t b) {
  pos &= kMask;
  e->window[pos] = b;
  if (pos < kMirror) e->window[pos + lz::kHistorySize] = b;
}

// How many of the first `limit` bytes at a and b are equal.
int EqualBytes(const uint8_t* a, const uint8_t* b, int limit) {
  int n = 0;
  if constexpr (std::endian::native == std::endian::little) {
    while (n + 8 <= limit) {
      uint64_t x, y;
      std::memcpy(&x, a + n, 8);
      std::memcpy(&y, b + n, 8);
      if (x != y) return n + std::countr_zero(x ^ y) / 8;
      n += 8;
    }
  }
  while (n < limit && a[n] == b[n]) ++n;
  return n;
}

// p is a window position (below 16384): its three bytes are one run.
int Hash(const Encoder* e, uint32_t p) {
  const uint8_t* w = e->window + p;
  return ((w[1] * 2) ^ (w[0] * 3) ^ w[2]) & (kBuckets - 1);
}

void Insert(Encoder* e, int h, uint32_t p) {
  e->bucket[h][e->bucket_next[h]] = static_cast<uint16_t>(p);
  if (++e->bucket_next[h] == kSlots) e->bucket_next[h] = 0;
}

// Reads the next input byte into the window, kLookahead ahead of p, or
// shortens the look-ahead once the input is exhausted; then moves on.
void Advance(Encoder* e, uint32_t* p, int* r) {
  if (e->in_pos < e->in_length) {
    Store(e, *p + kLookahead, e->in[e->in_pos++]);
  } else {
    --*r;
  }
  *p = (*p + 1) & kMask;
}

// Binary digits of v (1 for v <= 1).
int Digits(uint32_t v) {
  int n = 1;
  while (v > 1) {
    v >>= 1;
    ++n;
  }
  return n;
}

// The longest count among the bucket's earlier positions for the bytes at p:
// the comparison stops at 256 bytes or where the earlier position reaches
// the end of the look-ahead; a count below 3 counts as 1.
int BestLength(const Encoder* e, uint32_t p, int r) {
  const int h = Hash(e, p);
  const uint16_t* slots = e->bucket[h];
  int best = 0;
  for (int s = 0; s < kSlots; ++s) {
    const uint32_t q = slots[s];
    const uint32_t d = (p - q) & kMask;
    if (d < 1 || d > kMaxDistance) continue;
    int limit = r + static_cast<int>(d);
    if (limit > kMaxScan) limit = kMaxScan;
    const int k = EqualBytes(e->window + q, e->window + p, limit);
    const int count = k < 3 ? 1 : k;
    if (count > best) best = count;
    if (best >= kMaxScan) break;
  }
  return best;
}

// Extends the candidates (distances from p - 1, whose three bytes match)
// byte by byte from p. The walk ends at the first step no candidate matches,
// or at the end of the look-ahead; the look-ahead never exceeds 256 bytes,
// which is what limits a match to 257. The match's distance is the smallest
// among the candidates still matching when the walk ended (all of them when
// none matched the first step).
void ExtendCandidates(const Encoder* e, uint32_t p, int r, int* length, uint32_t* distance) {
  int reach[kSlots];
  int end = 0;
  for (int i = 0; i < e->candidates; ++i) {
    const uint16_t* same = std::find(e->candidate, e->candidate + i, e->candidate[i]);
    if (same != e->candidate + i) {
      reach[i] = reach[same - e->candidate];
      continue;
    }
    const uint32_t source = (p - e->candidate[i]) & kMask;
    reach[i] = EqualBytes(e->window + source, e->window + p, r);
    if (reach[i] > end) end = reach[i];
  }
  uint32_t best = UINT32_MAX;
  for (int i = 0; i < e->candidates; ++i) {
    if (reach[i] == end && e->candidate[i] < best) best = e->candidate[i];
  }
  *length = end + 1;
  *distance = best;
}

uint32_t Compress(Encoder* e) {
  const uint32_t input_length = e->in_length;
  for (int i = 0; i < 4; ++i) PutByte(e, static_cast<uint8_t>(input_length >> (8 * i)));
  if (!lz::StartLzCode(&e->code)) e->failed = true;
  if (e->failed) return input_length;

  int r = 0;
  while (e->in_pos < e->in_length && r < kLookahead) {
    Store(e, static_cast<uint32_t>(r), e->in[e->in_pos]);
    ++e->in_pos;
    ++r;
  }
  uint32_t p = 0;
  uint32_t prev_distance = 1;
  uint32_t prev_value = 1;

  for (;;) {
    if (e->failed) return input_length;
    if (r < 3) {
      for (int i = 0; i < r; ++i) EmitSymbol(e, At(e, p + i));
      break;
    }
    const uint8_t* w = e->window;
    const uint8_t b0 = w[p], b1 = w[p + 1], b2 = w[p + 2];
    const int h = Hash(e, p);
    e->candidates = 0;
    for (int s = 0; s < kSlots; ++s) {
      const uint32_t q = e->bucket[h][s];
      const uint32_t d = (p - q) & kMask;
      if (w[q] == b0 && w[q + 1] == b1 && w[q + 2] == b2 && d >= 1 && d <= kMaxDistance) {
        e->candidate[e->candidates++] = static_cast<uint16_t>(d);
      }
    }
    if (e->candidates == 0) EmitSymbol(e, b0);
    Insert(e, h, p);
    Advance(e, &p, &r);
    if (e->candidates == 0) continue;

    // Lazy evaluation: a longer match one byte on beats this one.
    const int next_best = BestLength(e, p, r);
    int length;
    uint32_t distance;
    ExtendCandidates(e, p, r, &length, &distance);
    if (length < next_best || (distance >= 256 && length == next_best)) {
      EmitSymbol(e, At(e, p - 1));
      continue;
    }
    if (length < 3) return input_length;

    const uint32_t value = static_cast<uint32_t>(length - lz::kMatchBias);
    int dc = Digits(distance);
    int lc = Digits(value);
    if (dc > lz::kMaxDistanceClass || lc > lz::kMaxLengthClass) return input_length;
    if (distance == prev_distance) dc = 0;
    if (value == prev_value) lc = 0;
    EmitSymbol(e, lz::kFirstMatchSymbol + lz::kLengthClasses * dc + lc);
    if (dc > 1) EmitBits(e, distance & ((1u << (dc - 1)) - 1), dc - 1);
    if (lc > 1) EmitBits(e, value & ((1u << (lc - 1)) - 1), lc - 1);
    prev_distance = distance;
    prev_value = value;

    for (int i = 0; i < length - 1; ++i) {
      Insert(e, Hash(e, p), p);
      Advance(e, &p, &r);
    }
  }
  if (e->bit_count > 0) PutByte(e, static_cast<uint8_t>(e->bits << (8 - e->bit_count)));
  return e->failed ? input_length : e->out_pos;
}

}  // namespace

uint32_t LzCompress(const uint8_t* input, uint32_t input_length, uint8_t* output, uint32_t capacity) {
  if (input == nullptr || output == nullptr) return input_length;
  auto e = platform::TryMake<Encoder>();
  if (!e) return input_length;
  e->in = input;
  e->in_length = input_length;
  e->out = output;
  e->out_capacity = capacity;
  return Compress(e.get());
}

}  // namespace vorn::codec
