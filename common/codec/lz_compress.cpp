#include <memory>
#include <new>

#include "common/codec/lz_code.h"
#include "common/codec/lz_codec.h"

namespace vorn::codec {

namespace {

constexpr uint32_t kMask = lz::kHistoryMask;
constexpr int kLookahead = 256;      // bytes read ahead of the position
constexpr uint32_t kMaxDistance = 16127;  // keeps the source clear of the look-ahead
constexpr int kBuckets = 1024;
constexpr int kSlots = 30;           // earlier positions remembered per bucket
constexpr int kMaxScan = 256;        // bytes compared per candidate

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
  uint8_t window[lz::kHistorySize];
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

int Hash(const Encoder* e, uint32_t p) {
  return ((At(e, p + 1) * 2) ^ (At(e, p) * 3) ^ At(e, p + 2)) & (kBuckets - 1);
}

void Insert(Encoder* e, int h, uint32_t p) {
  e->bucket[h][e->bucket_next[h]] = static_cast<uint16_t>(p);
  if (++e->bucket_next[h] == kSlots) e->bucket_next[h] = 0;
}

// Reads the next input byte into the window, kLookahead ahead of p, or
// shortens the look-ahead once the input is exhausted; then moves on.
void Advance(Encoder* e, uint32_t* p, int* r) {
  if (e->in_pos < e->in_length) {
    e->window[(*p + kLookahead) & kMask] = e->in[e->in_pos++];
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
  int best = 0;
  for (int s = 0; s < kSlots; ++s) {
    const uint32_t q = e->bucket[h][s];
    const uint32_t d = (p - q) & kMask;
    if (d < 1 || d > kMaxDistance) continue;
    int k = 0;
    while (k < kMaxScan && k - static_cast<int>(d) < r && At(e, q + k) == At(e, p + k)) ++k;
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
    const uint32_t c = e->candidate[i];
    int j = 0;
    while (j < r && At(e, p + j - c) == At(e, p + j)) ++j;
    reach[i] = j;
    if (j > end) end = j;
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
  while (e->in_pos < e->in_length && r < kLookahead) e->window[r++] = e->in[e->in_pos++];
  uint32_t p = 0;
  uint32_t prev_distance = 1;
  uint32_t prev_value = 1;

  for (;;) {
    if (e->failed) return input_length;
    if (r < 3) {
      for (int i = 0; i < r; ++i) EmitSymbol(e, At(e, p + i));
      break;
    }
    const uint8_t b0 = At(e, p), b1 = At(e, p + 1), b2 = At(e, p + 2);
    const int h = Hash(e, p);
    e->candidates = 0;
    for (int s = 0; s < kSlots; ++s) {
      const uint32_t q = e->bucket[h][s];
      const uint32_t d = (p - q) & kMask;
      if (d >= 1 && d <= kMaxDistance && At(e, q) == b0 && At(e, q + 1) == b1 && At(e, q + 2) == b2) {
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
  std::unique_ptr<Encoder> e(new (std::nothrow) Encoder());
  if (!e) return input_length;
  e->in = input;
  e->in_length = input_length;
  e->out = output;
  e->out_capacity = capacity;
  return Compress(e.get());
}

}  // namespace vorn::codec
