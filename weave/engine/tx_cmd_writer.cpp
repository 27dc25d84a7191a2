#include "weave/engine/tx_cmd_writer.h"

#include <emmintrin.h>

#include <bit>
#include <cstddef>
#include <cstring>

namespace vorn::tx {

namespace {

constexpr uint8_t kEsc = 0x1B;
constexpr int32_t kMaxRun = 128;
constexpr int32_t kMaxLiteral = 127;
constexpr int32_t kShortLimit = kCmdMaxRowBytes;
constexpr int32_t kLongLimit = 65535;
constexpr int64_t kAllocLimit = INT32_MAX;  // the service allocates i32 sizes

void PutU16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

void PutU32(uint8_t* p, uint32_t v) {
  PutU16(p, v);
  PutU16(p + 2, v >> 16);
}

// One call of writeOutput; true when the low byte of its answer is non-zero.
bool Send(const TX_CMD_WRITER* w, const uint8_t* data, uint32_t size, uint32_t flag = 0) {
  return (w->service->writeOutput(w->service->outputCtx, data, size, flag) & 0xFF) != 0;
}

// ESC ( <letter> 04 00 followed by a 32-bit value.
bool SendWordCommand(const TX_CMD_WRITER* w, uint8_t letter, int32_t value) {
  uint8_t c[9] = {kEsc, 0x28, letter, 0x04, 0x00};
  PutU32(c + 5, static_cast<uint32_t>(value));
  return Send(w, c, sizeof c);
}

int32_t MinimumRun(int8_t minRun) { return minRun > 0 ? minRun : -int32_t{minRun}; }

// ---- Scanning, many bytes at a time -------------------------------------------
//
// SSE2 is part of every x86-64 processor, so this needs no dispatch.

__m128i Load16(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// The runs of a row as two bit arrays over a stretch of it. Pair k is set
// when p[k] == p[k + 1], both inside the row, so a run of n bytes from k is
// n - 1 set pairs from k on followed by a clear one; start k is set when a
// run of at least m bytes starts at k, that is when the m - 1 pairs from k on
// are set. The pairs are made with comparisons of sixteen bytes, the starts
// from them with a few shifted ANDs of whole words, and the packer reads both
// with bit operations only. The stretch holds kSpan positions from base_ on
// and is moved on before the packer would look past its end.
class RowBits {
 public:
  RowBits(const uint8_t* row, int32_t len, int32_t m) : row_(row), len_(len), m_(m) { Fill(0); }

  // Moves the stretch on to k when the packer, at k, could look past it.
  void Reach(int32_t k) {
    if (k > refillAt_) Fill(k);
  }

  // True when a run of at least m bytes starts at k.
  bool StartsRun(int32_t k) const {
    const int32_t i = k - base_;
    return (starts_[i >> 6] >> (i & 63) & 1) != 0;
  }

  // The pairs and the starts of the 64 positions from k on, as bit 0 up.
  uint64_t PairsFrom(int32_t k) const { return Bits(pairs_, k - base_); }
  uint64_t StartsFrom(int32_t k) const { return Bits(starts_, k - base_); }

  // Bytes from k on equal to p[k], at most 128.
  int32_t RunAt(int32_t k) const {
    const int32_t i = k - base_;
    const int32_t near = std::countr_one(Bits(pairs_, i));
    const int32_t far = std::countr_one(Bits(pairs_, i + 64));
    const int32_t run = 1 + (near < 64 ? near : 64 + far);
    return run < kMaxRun ? run : kMaxRun;
  }

  // The first start in [from, end), end when there is none; end - from is
  // at most 128.
  int32_t FirstStart(int32_t from, int32_t end) const {
    const int32_t i = from - base_;
    const int32_t near = std::countr_zero(Bits(starts_, i));
    const int32_t far = std::countr_zero(Bits(starts_, i + 64));
    const int32_t at = from + (near < 64 ? near : 64 + far);
    return at < end ? at : end;
  }

 private:
  static constexpr int32_t kWords = 64;
  static constexpr int32_t kSpan = 64 * kWords;
  // How far past k the packer reads at k: a run of at most 128 bytes that
  // starts up to 127 bytes on, and the m - 1 <= 127 pairs behind a start.
  static constexpr int32_t kReach = 320;
  // Zero words behind the stretch for the reads past the row's end.
  static constexpr int32_t kPad = 4;

  // The 64 bits of w from bit i on, as bit 0 up.
  static uint64_t Bits(const uint64_t* w, int32_t i) {
    const int32_t s = i & 63;
    return w[i >> 6] >> s | w[(i >> 6) + 1] << 1 << (63 - s);
  }

  // Sixteen pairs from q on whose second bytes are all inside the row.
  static uint64_t Pairs16(const uint8_t* q) {
    return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(Load16(q), Load16(q + 1))));
  }

  // The pairs of the 64 positions from pos on (pos < len_).
  uint64_t MakePairWord(int32_t pos) const {
    const uint8_t* q = row_ + pos;
    if (pos + 65 <= len_) return Pairs16(q) | Pairs16(q + 16) << 16 | Pairs16(q + 32) << 32 | Pairs16(q + 48) << 48;
    uint64_t bits = 0;
    int32_t i = 0;
    for (; pos + i + 17 <= len_; i += 16) bits |= Pairs16(q + i) << i;
    const int32_t left = len_ - 1 - pos - i;  // pairs still to make, 0 to 15
    if (left > 0 && len_ >= 17) {
      // The last sixteen pairs of the row, of which the last `left` are wanted.
      bits |= Pairs16(row_ + len_ - 17) >> (16 - left) << i;
    } else {
      for (; pos + i + 1 < len_; ++i) bits |= uint64_t{q[i] == q[i + 1]} << i;
    }
    return bits;
  }

  // ANDs every word of the starts with the starts s bits on (s < 64): a
  // start then also needs the s pairs behind it set.
  void AndShifted(int32_t words, int32_t s) {
    uint64_t word = runs_[0];
    for (int32_t w = 0; w < words; ++w) {
      const uint64_t next = runs_[w + 1];
      runs_[w] = word & (word >> s | next << 1 << (63 - s));
      word = next;
    }
  }

  void Fill(int32_t k) {
    base_ = k & ~63;
    const int32_t span = len_ - base_ < kSpan ? len_ - base_ : kSpan;
    const int32_t words = (span + 63) / 64;
    for (int32_t w = 0; w < words; ++w) pairs_[w] = MakePairWord(base_ + 64 * w);
    for (int32_t w = words; w < words + kPad; ++w) pairs_[w] = 0;
    refillAt_ = base_ + kSpan >= len_ ? INT32_MAX : base_ + kSpan - kReach;
    if (m_ == 2) {
      starts_ = pairs_;
      return;
    }
    starts_ = runs_;
    if (m_ < 2) {
      // Every position of the row starts a run of one byte.
      for (int32_t w = 0; w < words + kPad; ++w) {
        const int32_t inside = len_ - base_ - 64 * w;
        runs_[w] = inside >= 64 ? ~uint64_t{0} : inside > 0 ? ~(~uint64_t{0} << inside) : 0;
      }
      return;
    }
    // m - 1 set pairs in a row: doubled up from one, then the rest as one
    // more AND whose pairs overlap those already ANDed.
    for (int32_t w = 0; w < words + kPad; ++w) runs_[w] = pairs_[w];
    const int32_t need = m_ - 1;
    int32_t have = 1;
    for (; 2 * have <= need; have *= 2) AndShifted(words, have);
    if (have < need) AndShifted(words, need - have);
  }

  const uint8_t* row_;
  int32_t len_;
  int32_t m_;
  int32_t base_ = 0;
  int32_t refillAt_ = 0;
  const uint64_t* starts_ = nullptr;
  uint64_t pairs_[kWords + kPad];
  uint64_t runs_[kWords + kPad];
};

// Copies n bytes (1 to 127): the first and the last 64, 32, 16, 8 or 4
// bytes, or three single bytes, the two copies overlapping; no byte outside
// either range is touched.
template <int32_t kSize>
[[gnu::always_inline]] inline void CopyEnds(uint8_t* dst, const uint8_t* src, int32_t n) {
  uint8_t head[kSize], tail[kSize];
  std::memcpy(head, src, kSize);
  std::memcpy(tail, src + n - kSize, kSize);
  std::memcpy(dst, head, kSize);
  std::memcpy(dst + n - kSize, tail, kSize);
}

[[gnu::always_inline]] inline void CopyLiteral(uint8_t* dst, const uint8_t* src, int32_t n) {
  if (n >= 16) {
    if (n > 64) {
      CopyEnds<64>(dst, src, n);
    } else if (n > 32) {
      CopyEnds<32>(dst, src, n);
    } else {
      CopyEnds<16>(dst, src, n);
    }
  } else if (n >= 8) {
    CopyEnds<8>(dst, src, n);
  } else if (n >= 4) {
    CopyEnds<4>(dst, src, n);
  } else {
    dst[0] = src[0];
    dst[n / 2] = src[n / 2];
    dst[n - 1] = src[n - 1];
  }
}

// The packer of both variants; kWrite false only counts.
//
// Each step looks at the run r that starts at the input position. A run of
// at least m bytes goes out as a run. Otherwise a literal starts with m bytes
// (variant A) or with that run (variant B) and takes in the runs after it
// until a run of at least m bytes starts or it holds 127 bytes; the bytes a
// full literal leaves of its last run open the next step. A literal therefore
// ends at the first run of at least m bytes that starts past its opening
// bytes, or after 127 bytes, or at the end of the row, and the run at its end
// is counted afresh. (So a literal never holds more than 127 bytes, even
// when variant A is asked to open it with 128.)
//
// Here a step at k is a run when a run of at least m bytes starts at k, and
// otherwise a literal up to the first such start at or past its opening
// bytes, of at most 127 bytes and at most the rest of the row. Variant B's
// opening run is shorter than m, so no start lies inside it and the search
// may begin one byte on; a row's last bytes, fewer than m, are such a
// literal too, as no run of m starts among them.
//
// The steps that end within 64 positions of the last window's start (most
// steps between scattered dots) are found from that window's pairs and
// starts alone; only a longer step reads the bits ahead of it afresh.
template <bool kVariantA, bool kWrite, bool kMinTwo>
int32_t Pack(const uint8_t* in, int32_t len, int32_t m, uint8_t* out) {
  RowBits bits(in, len, m);
  const int32_t opening = kVariantA ? (m < kMaxLiteral ? m : kMaxLiteral) : 1;
  int32_t k = 0;
  int32_t size = 0;
  const auto run = [&](int32_t r) {
    if constexpr (kWrite) {
      out[size] = static_cast<uint8_t>(1 - r);
      out[size + 1] = in[k];
    }
    size += 2;
    k += r;
  };
  const auto literal = [&](int32_t length) {
    if constexpr (kWrite) {
      const int32_t rest = len - k;
      out[size] = static_cast<uint8_t>(length - 1);
      uint8_t* to = out + size + 1;
      const uint8_t* from = in + k;
      // 32 or 128 bytes at once when the row has them: out has room for
      // them (it holds 2 x len bytes and at most 2 x k are used), and the
      // bytes past the literal are written over or left unused. Most
      // literals between scattered dots are short.
      if (length <= 32 && rest >= 32) {
        std::memcpy(to, from, 32);
      } else if (rest >= kMaxRun) {
        CopyEnds<64>(to, from, kMaxRun);
      } else {
        CopyLiteral(to, from, length);
      }
    }
    size += length + 1;
    k += length;
  };
  // The steps from k on that end inside the 64 positions from k: those
  // positions' pairs and starts tell them with no cap to apply. The
  // positions passed; 0 when the step at k is longer.
  const auto stepsInWindow = [&] {
    const uint64_t pairs = bits.PairsFrom(k);
    const uint64_t starts = kMinTwo ? pairs : bits.StartsFrom(k);
    // The last bytes of runs of two or more: clear pairs behind set ones.
    const uint64_t lastBytes = ~pairs & pairs << 1;
    int32_t s = 0;
    if constexpr (kMinTwo) {
      // With m = 2 every step but a literal ends with the run up to the next
      // last byte, a literal with the run after it; so the last bytes that
      // end steps are known at once and each step between two of them is
      // worked out apart from the others. Variant B's steps end at every last
      // byte. A variant A literal takes in a run of two bytes that follows its
      // first byte (a last byte 3 past the one before, with a clear pair
      // between), whose last byte then ends no step; the literal goes on to
      // the next run. A byte before the window counts as such a last byte,
      // as the window begins a step. When two such runs follow each other,
      // only every other one is taken in: that is left to the steps below.
      const uint64_t takenIn = kVariantA ? lastBytes & (lastBytes << 3 | 4) & ~(pairs << 2) : 0;
      if ((takenIn & takenIn << 3) == 0) {
        for (uint64_t ends = lastBytes & ~takenIn; ends != 0; ends &= ends - 1) {
          const int32_t end = std::countr_zero(ends) + 1;
          int32_t at = s;
          if ((pairs >> s & 1) == 0) {
            // The literal's run ends past s + 2, so s + opening < 64.
            at = std::countr_zero(pairs & ~uint64_t{0} << (s + opening));
            literal(at - s);
          }
          run(end - at);
          s = end;
        }
        return s;
      }
    }
    for (;;) {
      int32_t at = s;
      uint64_t ends = ~pairs & ~uint64_t{0} << s;
      if ((starts >> s & 1) == 0) {
        const int32_t from = s + opening;
        const uint64_t ahead = from < 64 ? starts & ~uint64_t{0} << from : 0;
        if (ahead == 0) return s;
        at = std::countr_zero(ahead);
        // The run that ends the literal ends at the first clear pair from
        // `at` on. With m = 2 the pairs from `from` to `at` are clear, so that
        // is the first last byte past `from`, found without waiting for `at`.
        ends = kMinTwo ? lastBytes & ~uint64_t{1} << from : ~pairs & ~uint64_t{0} << at;
        literal(at - s);
      }
      if (ends == 0) return at;
      const int32_t end = std::countr_zero(ends) + 1;
      run(end - at);
      if (end == 64) return end;
      s = end;
    }
  };
  // With no pair of equal bytes in the next 32 the step (for m >= 2) is a
  // literal of 32 bytes or more, most often longer than the window (random
  // bytes, dense tones): it is then found across words at once.
  while (k < len) {
    bits.Reach(k);
    if (static_cast<uint32_t>(bits.PairsFrom(k)) != 0 && (stepsInWindow() != 0 || k >= len)) continue;
    if (bits.StartsRun(k)) {
      run(bits.RunAt(k));
      continue;
    }
    const int32_t rest = len - k;
    const int32_t limit = rest < kMaxLiteral ? rest : kMaxLiteral;
    const int32_t length = bits.FirstStart(k + (opening < limit ? opening : limit), k + limit) - k;
    literal(length);
    // The literal ends where a run starts; that run is within the reach of
    // the bits read for the literal.
    if (length < limit) run(bits.RunAt(k));
  }
  return size;
}

// Pack made for the form asked for; m = 2 is the common printer setting.
template <bool kVariantA>
int32_t PackAs(const uint8_t* in, int32_t len, int32_t m, uint8_t* out) {
  if (out == nullptr) {
    return m == 2 ? Pack<kVariantA, false, true>(in, len, m, nullptr) : Pack<kVariantA, false, false>(in, len, m, nullptr);
  }
  return m == 2 ? Pack<kVariantA, true, true>(in, len, m, out) : Pack<kVariantA, true, false>(in, len, m, out);
}

// The packed form of n zero bytes: full runs of 128, then the remainder as a
// run (at least m bytes) or a literal.
int32_t PackZeros(int32_t n, int32_t m, uint8_t* out) {
  int32_t size = 0;
  for (int32_t i = 0; i < n / kMaxRun; ++i) {
    if (out != nullptr) {
      out[size] = 0x81;
      out[size + 1] = 0x00;
    }
    size += 2;
  }
  const int32_t q = n % kMaxRun;
  if (q >= m) {
    if (out != nullptr) {
      out[size] = static_cast<uint8_t>(1 - q);
      out[size + 1] = 0x00;
    }
    size += 2;
  } else if (q > 0) {
    if (out != nullptr) {
      out[size] = static_cast<uint8_t>(q - 1);
      for (int32_t i = 0; i < q; ++i) out[size + 1 + i] = 0x00;
    }
    size += q + 1;
  }
  return size;
}

int64_t BlockCapacity(const TX_CMD_WRITER* w) {
  return w->blockBuffer == nullptr ? 0 : int64_t{w->bufferRows} * w->rowCapacity;
}

// True when a row of rowBytes bytes may be packed at blockBuffer + at: its
// packed form is never more than twice its length.
bool PackedRowFits(const TX_CMD_WRITER* w, int64_t at, int32_t rowBytes) {
  return w->compressor != nullptr && rowBytes >= 0 && at >= 0 && at + 2 * int64_t{rowBytes} <= BlockCapacity(w);
}

// Makes the buffers for rows rows of width bytes; false when they cannot be
// made (nothing is then left allocated).
bool MakeBuffers(TX_CMD_WRITER* w, int32_t width, int32_t rows, bool blankRow) {
  const TX_SERVICE& s = *w->service;
  const int64_t capacity = 2 * int64_t{width};
  const int64_t block = capacity * rows;
  // The staged rows' sizes follow the rows, on a 4-byte boundary.
  const int64_t sizesAt = (block + 3) / 4 * 4;
  const int64_t total = sizesAt + int64_t{rows} * static_cast<int64_t>(sizeof(int32_t));
  if (width < 1 || rows < 1 || rows > UINT16_MAX || capacity > kAllocLimit || total > kAllocLimit) return false;
  uint8_t* blank = nullptr;
  if (blankRow) {
    blank = static_cast<uint8_t*>(s.alloc(static_cast<int32_t>(capacity)));
    if (blank == nullptr) return false;
  }
  auto* buffer = static_cast<uint8_t*>(s.alloc(static_cast<int32_t>(total)));
  if (buffer == nullptr) {
    s.free(blank);
    return false;
  }
  w->rowCapacity = static_cast<int32_t>(capacity);
  w->bufferRows = static_cast<uint16_t>(rows);
  w->blankRowBuffer = blank;
  w->blockBuffer = buffer;
  w->blockFill = 0;
  w->stagedSizes = reinterpret_cast<int32_t*>(buffer + sizesAt);
  w->stagedRows = 0;
  return true;
}

TX_PACKBITS_FUNC CompressorFor(int8_t minRun) { return minRun > 0 ? &TX_PackBitsA : &TX_PackBitsB; }

TX_CMD_WRITER* NewWriter(const TX_SERVICE* service) {
  auto* w = static_cast<TX_CMD_WRITER*>(service->alloc(sizeof(TX_CMD_WRITER)));
  if (w == nullptr) return nullptr;
  service->set(w, 0, sizeof(TX_CMD_WRITER));
  w->service = service;
  return w;
}

// The colour and bit depth of a row-by-row header after the colour map.
void MapColour(const TX_CMD_SETTINGS& s, int16_t* colour, uint8_t* bits) {
  *bits = s.bitsPerDot;
  if ((s.flags & kCmdSettingColourMap) == 0 || s.colourMap == nullptr) return;
  const TX_COLOUR_MAP& map = *s.colourMap;
  const int16_t key = *colour;
  for (int16_t i = 0; i < map.count; ++i) {
    if (static_cast<int8_t>(map.keys[i]) == key) {
      *colour = static_cast<int8_t>(map.values[i]);
      *bits = 3;
    }
  }
}

// ESC i c m b nL nH rL rH, and h s0..s3 for the long form.
bool SendRasterHeader(const TX_CMD_WRITER* w, uint8_t colour, uint8_t mode, uint8_t bits, int32_t rowBytes,
                      int32_t rows, bool longForm, uint8_t head, uint32_t size) {
  uint8_t c[14] = {kEsc, 0x69, colour, mode, bits};
  PutU16(c + 5, static_cast<uint32_t>(rowBytes));
  PutU16(c + 7, static_cast<uint32_t>(rows));
  c[9] = head;
  PutU32(c + 10, size);
  return Send(w, c, longForm ? 14 : 9);
}

}  // namespace

// ---- PackBits ------------------------------------------------------------------

int32_t TX_CountRun(const uint8_t* p, int32_t limit) {
  const int32_t n = limit < kMaxRun ? limit : kMaxRun;
  if (n <= 0) return 0;
  return RowBits(p, n, 2).RunAt(0);
}

int32_t TX_PackBitsA(const uint8_t* in, int32_t len, int32_t m, uint8_t* out) {
  return PackAs<true>(in, len, m, out);
}

int32_t TX_PackBitsB(const uint8_t* in, int32_t len, int32_t m, uint8_t* out) {
  return PackAs<false>(in, len, m, out);
}

// ---- Creation -------------------------------------------------------------

int32_t TX_CreateCmdWriter(TX_CMD_WRITER** out, const TX_SERVICE* service, TX_CMD_SETTINGS* settings,
                           int32_t width, int32_t rows) {
  if (out == nullptr || service == nullptr || settings == nullptr) return kCmdErrAlloc;
  TX_CMD_WRITER* w = NewWriter(service);
  if (w == nullptr) return kCmdErrAlloc;
  w->settings = settings;
  w->rowBytes = width;
  if (width > 0) {
    w->compressor = CompressorFor(settings->minRun);
    if (!MakeBuffers(w, width, rows, (settings->flags & kCmdSettingLongRaw) == 0)) {
      service->free(w);
      return kCmdErrAllocBuffers;
    }
  }
  *out = w;
  return 0;
}

int32_t TX_CreateSimpleCmdWriter(TX_CMD_WRITER** out, const TX_SERVICE* service, int8_t minRun) {
  if (out == nullptr || service == nullptr) return kCmdErrAlloc;
  TX_CMD_WRITER* w = NewWriter(service);
  if (w == nullptr) return kCmdErrAlloc;
  auto* settings = static_cast<TX_CMD_SETTINGS*>(service->alloc(sizeof(TX_CMD_SETTINGS)));
  if (settings == nullptr) {
    service->free(w);
    return kCmdErrAlloc;
  }
  service->set(settings, 0, sizeof(TX_CMD_SETTINGS));
  settings->minRun = minRun;
  w->settings = settings;
  w->compressor = CompressorFor(minRun);
  *out = w;
  return 0;
}

void TX_DeleteCmdWriter(TX_CMD_WRITER* w) {
  if (w == nullptr) return;
  const TX_SERVICE& s = *w->service;
  s.free(w->blockBuffer);
  s.free(w->blankRowBuffer);
  s.free(w);
}

void TX_DeleteSimpleCmdWriter(TX_CMD_WRITER* w) {
  if (w == nullptr) return;
  w->service->free(w->settings);
  TX_DeleteCmdWriter(w);
}

int32_t TX_AllocBlockBuffer(TX_CMD_WRITER* w, int32_t width, int32_t rows) {
  w->position = 0;
  if (w->blockBuffer != nullptr) return 0;
  return MakeBuffers(w, width, rows, true) ? 0 : kCmdErrAlloc;
}

// ---- Position and feed bookkeeping ----------------------------------------

void TX_SetCmdPosition(TX_CMD_WRITER* w, int32_t position) { w->position = position; }

void TX_AdvanceCmdPosition(TX_CMD_WRITER* w, int32_t delta) {
  w->position = static_cast<int32_t>(static_cast<uint32_t>(w->position) + static_cast<uint32_t>(delta));
}

void TX_AddPendingFeed(TX_CMD_WRITER* w, int32_t amount) {
  w->pendingFeed = static_cast<int32_t>(static_cast<uint32_t>(w->pendingFeed) + static_cast<uint32_t>(amount));
}

namespace {

// The feed to target: the pending feed when there is one (cleared), else the
// distance from the position. Two's complement, as the command carries it.
int32_t NextFeed(TX_CMD_WRITER* w, int32_t target) {
  if (w->pendingFeed != 0) {
    const int32_t amount = w->pendingFeed;
    w->pendingFeed = 0;
    return amount;
  }
  return static_cast<int32_t>(static_cast<uint32_t>(target) - static_cast<uint32_t>(w->position));
}

}  // namespace

int32_t TX_TakeFeedAmount(TX_CMD_WRITER* w, int32_t target) {
  const int32_t amount = NextFeed(w, target);
  w->position = target;
  return amount;
}

int32_t TX_SetCmdFlags(TX_CMD_WRITER* w, const TX_CMD_FLAGS* flags) {
  w->flags = *flags;
  return 0;
}

const TX_CMD_FLAGS* TX_GetCmdFlags(const TX_CMD_WRITER* w) { return &w->flags; }

bool TX_IsCompressionOn(const TX_CMD_WRITER* w) { return w->settings->minRun != 0; }

// ---- Commands ---------------------------------------------------------------

int32_t TX_WriteVerticalFeed(TX_CMD_WRITER* w, int32_t target) {
  const int32_t amount = NextFeed(w, target);
  if (amount != 0 && (w->flags.bits & kCmdNoVerticalFeed) == 0 && !SendWordCommand(w, 0x76, amount)) {
    return kCmdErrVerticalFeed;
  }
  w->position = target;
  return 0;
}

int32_t TX_WriteZeroFeed(TX_CMD_WRITER* w) {
  if ((w->flags.bits & kCmdNoVerticalFeed) != 0) return 0;
  return SendWordCommand(w, 0x76, 0) ? 0 : kCmdErrZeroFeed;
}

int32_t TX_WriteHorizontalPosition(TX_CMD_WRITER* w, int32_t x) {
  if (x < 0) return kCmdErrNegativePosition;
  if (x == 0) return 0;
  return SendWordCommand(w, 0x24, x) ? 0 : kCmdErrHorizontalPosition;
}

int32_t TX_WriteRasterHeader(TX_CMD_WRITER* w, int16_t colour, int32_t rowBytes, int32_t rows, bool compress,
                             const uint8_t* blankRow) {
  if (rowBytes < 0 || rowBytes > kShortLimit || rows < 0 || rows > kShortLimit) return kCmdErrShortHeaderRange;
  uint8_t bits = 0;
  MapColour(*w->settings, &colour, &bits);
  const bool packed = compress && TX_IsCompressionOn(w);
  if (packed) {
    // The packed blank row goes to its own buffer of rowCapacity bytes.
    if (w->blankRowBuffer == nullptr || blankRow == nullptr || 2 * int64_t{rowBytes} > w->rowCapacity) {
      return kCmdErrBuffer;
    }
    w->blankRowSize = w->compressor(blankRow, rowBytes, MinimumRun(w->settings->minRun), w->blankRowBuffer);
  }
  w->compressOn = packed ? 1 : 0;
  w->rowBytes = rowBytes;
  if (!SendRasterHeader(w, static_cast<uint8_t>(colour), packed ? 1 : 0, bits, rowBytes, rows, false, 0, 0)) {
    return kCmdErrRasterHeader;
  }
  return 0;
}

int32_t TX_WriteRasterHeaderLong(TX_CMD_WRITER* w, uint8_t head, int16_t colour, int32_t rowBytes, uint32_t size,
                                 int32_t rows, bool compress) {
  if (rowBytes < 0 || rowBytes > kLongLimit || rows < 0 || rows > kLongLimit) return kCmdErrLongHeaderRange;
  uint8_t bits = 0;
  MapColour(*w->settings, &colour, &bits);
  const bool packed = compress && TX_IsCompressionOn(w);
  w->compressOn = packed ? 1 : 0;
  w->rowBytes = rowBytes;
  w->blockSize = size;
  if (!SendRasterHeader(w, static_cast<uint8_t>(colour), packed ? 5 : 4, bits, rowBytes, rows, true, head, size)) {
    return kCmdErrBlockHeader;
  }
  return 0;
}

int32_t TX_WriteBlockHeader(TX_CMD_WRITER* w, uint8_t head, int16_t colour, int32_t rowBytes, uint32_t size,
                            int32_t rows, bool compress, uint8_t bits, bool longForm) {
  if (rowBytes < 0 || rowBytes > kShortLimit || rows < 0 || rows > kShortLimit) return kCmdErrLongHeaderRange;
  const bool packed = compress && TX_IsCompressionOn(w);
  const uint8_t mode = static_cast<uint8_t>((packed ? 1 : 0) + (longForm ? 4 : 0));
  // The data that follow are packed exactly when the header says so.
  w->compressOn = mode & 1;
  w->rowBytes = packed ? rowBytes * rows : rowBytes;
  w->blockSize = size;
  if (!SendRasterHeader(w, static_cast<uint8_t>(colour), mode, bits, rowBytes, rows, longForm, head, size)) {
    return kCmdErrBlockHeader;
  }
  return 0;
}

int32_t TX_WriteRasterLine(TX_CMD_WRITER* w, const uint8_t* row, bool useBlankRow) {
  if (w->compressOn == 0) {
    return Send(w, row, static_cast<uint32_t>(w->rowBytes)) ? 0 : kCmdErrRasterLine;
  }
  if (useBlankRow) {
    return Send(w, w->blankRowBuffer, static_cast<uint32_t>(w->blankRowSize)) ? 0 : kCmdErrRasterLine;
  }
  if (!PackedRowFits(w, 0, w->rowBytes)) return kCmdErrBuffer;
  const int32_t n = w->compressor(row, w->rowBytes, MinimumRun(w->settings->minRun), w->blockBuffer);
  return Send(w, w->blockBuffer, static_cast<uint32_t>(n)) ? 0 : kCmdErrRasterLine;
}

int32_t TX_WriteRasterBlock(TX_CMD_WRITER* w, const uint8_t* data) {
  bool sent = false;
  if (w->compressOn != 0) {
    // Only bytes that were packed into the buffer are sent.
    if (int64_t{w->blockSize} > w->blockFill) return kCmdErrBuffer;
    sent = Send(w, w->blockBuffer, w->blockSize);
  } else {
    sent = Send(w, data, static_cast<uint32_t>(w->rowBytes));
  }
  w->blockFill = 0;
  return sent ? 0 : kCmdErrRasterBlock;
}

int32_t TX_WriteCarriageReturn(TX_CMD_WRITER* w) {
  const uint8_t c[1] = {0x0D};
  return Send(w, c, 1, 1) ? 0 : kCmdErrCarriageReturn;
}

int32_t TX_WriteModeSelect(TX_CMD_WRITER* w, uint8_t mode) {
  const uint8_t c[7] = {kEsc, 0x28, 0x4B, 0x02, 0x00, 0x00, mode};
  return Send(w, c, sizeof c) ? 0 : kCmdErrModeSelect;
}

int32_t TX_WriteRasterUnit(TX_CMD_WRITER* w) {
  const TX_CMD_SETTINGS& s = *w->settings;
  if (s.unitDivisor1 == 0 || s.unitDivisor2 == 0) return kCmdErrSetting;
  uint8_t c[9] = {kEsc, 0x28, 0x44, 0x04, 0x00};
  PutU16(c + 5, static_cast<uint16_t>(s.unitBase));
  c[7] = static_cast<uint8_t>(int32_t{s.unitBase} / s.unitDivisor2);
  c[8] = static_cast<uint8_t>(int32_t{s.unitBase} / s.unitDivisor1);
  return Send(w, c, sizeof c) ? 0 : kCmdErrRasterUnit;
}

int32_t TX_WriteSetupM(TX_CMD_WRITER* w) {
  if ((w->flags.bits & kCmdNoSetupM) != 0) return 0;
  const TX_CMD_SETTINGS& s = *w->settings;
  uint8_t c[9] = {kEsc, 0x28, 0x6D};
  bool sent = false;
  if ((s.flags & kCmdSettingShortM) != 0) {
    c[3] = 0x01;
    c[4] = 0x00;
    c[5] = static_cast<uint8_t>(s.setupM);
    sent = Send(w, c, 6);
  } else {
    c[3] = 0x04;
    c[4] = 0x00;
    PutU32(c + 5, s.setupM);
    sent = Send(w, c, 9);
  }
  return sent ? 0 : kCmdErrSetupM;
}

int32_t TX_WriteSetupF(TX_CMD_WRITER* w) {
  const TX_CMD_SETTINGS& s = *w->settings;
  if (s.setupFCount <= 0) return 0;
  // The data live in a field of 256 bytes.
  if (s.setupFCount > kCmdSetupFCapacity) return kCmdErrSetting;
  uint8_t c[6] = {kEsc, 0x28, 0x66, 0, 0, 0x01};
  PutU16(c + 3, static_cast<uint32_t>(s.setupFCount + 1));
  if (!Send(w, c, sizeof c)) return kCmdErrSetupFHeader;
  return Send(w, s.setupFData, static_cast<uint32_t>(s.setupFCount)) ? 0 : kCmdErrSetupFData;
}

int32_t TX_WriteSetupE(TX_CMD_WRITER* w) {
  if ((w->flags.bits & kCmdNoSetupE) != 0) return 0;
  const uint8_t c[7] = {kEsc, 0x28, 0x65, 0x02, 0x00, 0x00, w->settings->setupE};
  return Send(w, c, sizeof c) ? 0 : kCmdErrSetupE;
}

int32_t TX_WriteSetupD(TX_CMD_WRITER* w) {
  const uint8_t c[6] = {kEsc, 0x28, 0x64, 0x01, 0x00, 0x00};
  return Send(w, c, sizeof c, 1) ? 0 : kCmdErrSetupD;
}

int32_t TX_WriteInitialFeed(TX_CMD_WRITER* w, int32_t target) {
  if (int32_t rc = TX_WriteVerticalFeed(w, target); rc != 0) return rc;
  return TX_WriteSetupD(w);
}

int32_t TX_WritePageSetup(TX_CMD_WRITER* w, int32_t initialTarget, bool withFeed) {
  if (int32_t rc = TX_WriteRasterUnit(w); rc != 0) return rc;
  if (int32_t rc = TX_WriteSetupM(w); rc != 0) return rc;
  if (int32_t rc = TX_WriteSetupF(w); rc != 0) return rc;
  if (int32_t rc = TX_WriteSetupE(w); rc != 0) return rc;
  return withFeed ? TX_WriteInitialFeed(w, initialTarget) : 0;
}

// ---- Packing of block commands ---------------------------------------------

int32_t TX_AppendPackedRow(TX_CMD_WRITER* w, const uint8_t* row, int32_t rowBytes) {
  if (w->settings->minRun == 0) return rowBytes;
  if (!PackedRowFits(w, w->blockFill, rowBytes)) return -1;
  const int32_t n = w->compressor(row, rowBytes, MinimumRun(w->settings->minRun), w->blockBuffer + w->blockFill);
  w->blockFill += n;
  return n;
}

int32_t TX_AppendBlankRow(TX_CMD_WRITER* w, int32_t rowBytes) {
  if (w->settings->minRun == 0) return -1;
  if (!PackedRowFits(w, w->blockFill, rowBytes)) return -1;
  const int32_t n = PackZeros(rowBytes, MinimumRun(w->settings->minRun), w->blockBuffer + w->blockFill);
  w->blockFill += n;
  return n;
}

int32_t TX_PackedSize(const TX_CMD_WRITER* w, const uint8_t* row, int32_t rowBytes) {
  const int8_t minRun = w->settings->minRun;
  if (minRun == 0) return INT32_MAX;
  if (rowBytes <= 0) return 0;
  return CompressorFor(minRun)(row, rowBytes, MinimumRun(minRun), nullptr);
}

// ---- Staged rows ------------------------------------------------------------

void TX_ResetStagedRows(TX_CMD_WRITER* w) {
  w->stagedRows = 0;
  w->blockFill = 0;
}

int32_t TX_StageRow(TX_CMD_WRITER* w, const uint8_t* row, int32_t rowBytes) {
  const int8_t minRun = w->settings->minRun;
  if (minRun == 0 || w->stagedSizes == nullptr || w->stagedRows >= w->bufferRows) return -1;
  if (row == nullptr) {
    // The compressor packs a zero row exactly as PackZeros does.
    w->stagedSizes[w->stagedRows++] = kStagedBlank;
    return rowBytes > 0 ? PackZeros(rowBytes, MinimumRun(minRun), nullptr) : 0;
  }
  if (!PackedRowFits(w, w->blockFill, rowBytes)) return -1;
  const int32_t n = rowBytes > 0 ? w->compressor(row, rowBytes, MinimumRun(minRun), w->blockBuffer + w->blockFill) : 0;
  w->stagedSizes[w->stagedRows++] = n;
  w->blockFill += n;
  return n;
}

int32_t TX_WriteStagedRows(TX_CMD_WRITER* w) {
  const int32_t rows = w->stagedRows;
  TX_ResetStagedRows(w);
  if (w->compressOn == 0) return kCmdErrBuffer;
  int64_t at = 0;
  for (int32_t i = 0; i < rows; ++i) {
    const int32_t n = w->stagedSizes[i];
    const bool sent = n == kStagedBlank ? Send(w, w->blankRowBuffer, static_cast<uint32_t>(w->blankRowSize))
                                        : Send(w, w->blockBuffer + at, static_cast<uint32_t>(n));
    if (!sent) return kCmdErrRasterLine;
    if (n != kStagedBlank) at += n;
  }
  return 0;
}

}  // namespace vorn::tx
