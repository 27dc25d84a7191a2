/*
 * ANDs rows of bytes with cyclic masks and builds the mask tables of a job or page from the items
 * of a core block. TX_LayerJobStart must run first, since it makes the layer map without which
 * TX_LayerPageStart does nothing. Both go through BuildAll, which maps layers and inks to record
 * numbers, allocates the records, merges equal switching masks and then fills each record by the
 * kind its item's flags select. TX_MASK_SET holds the shared state: it owns the records, map and
 * default shift lists until TX_FreeMaskSet, and TX_GetMaskValues reads from it. The apply calls
 * use only mask_a, mask_b and their lengths and positions, which must be in place beforehand.
 */
#include "weave/engine/tx_mask_set.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <numeric>

#include "weave/engine/tx_res_read.h"

namespace vorn::tx {

namespace {

// Goes through memcpy because rows and masks may start at an address that is not a multiple of 4.
// Byte order does not matter to Apply: both operands are loaded and the result stored the same
// way, so the AND stays byte by byte.
inline uint32_t Load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

inline void Store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// Clears the pointers after freeing, because a record whose build failed stays in the set and
// passes through here again when the set is freed.
void FreeRecordBuffers(const TX_SERVICE& s, TX_MASK_RECORD& r) {
  TxFreeBlock(s, r.masks);
  TxFreeBlock(s, r.inverted);
  TxFreeBlock(s, r.values);
  r.masks = r.inverted = nullptr;
  r.values = nullptr;
}

// An array with count 0 is still freed, since TX_AllocMaskRecords allocates at least one element
// even when there are no records.
void FreeRecords(const TX_SERVICE& s, TX_MASK_RECORD* records, int32_t count) {
  if (records == nullptr) return;
  for (int32_t i = 0; i < count; ++i) FreeRecordBuffers(s, records[i]);
  s.free(records);
}

// Needs m > 0. C++ gives a remainder the sign of the dividend, so -3 with m = 64 goes -3, then 61,
// then 61, where a plain % would yield a negative index or rotation.
int32_t PositiveMod(int32_t a, int32_t m) { return ((a % m) + m) % m; }

// The byte cursor of mask B, which runs cyclically over its own length
// whatever phase mask A is in.
struct CyclicMask {
  const uint8_t* mask;
  int32_t length;
  int32_t pos;
  // Expects pos in 0..length-1 and leaves it there, so the wrap is done right after the read and
  // not before the next one.
  uint8_t Next() {
    const uint8_t v = mask[pos];
    if (++pos == length) pos = 0;
    return v;
  }
  // Delivers the same four bytes as four calls of Next. The fast path needs the word to end inside
  // the mask; otherwise the bytes are gathered across the wrap. With length 3 and pos 0 that gives
  // bytes 0, 1, 2, 0.
  uint32_t NextWord() {
    if (pos + 4 <= length) {
      const uint32_t v = Load32(mask + pos);
      pos += 4;
      if (pos == length) pos = 0;
      return v;
    }
    uint8_t b[4];
    for (uint8_t& x : b) x = Next();
    return Load32(b);
  }
};

// Mask A's walk: bytes until its position is a multiple of 4, whole words
// (wrapping at length / 4 words), then the rest byte by byte (wrapping at
// 4 x (length / 4)). A mask shorter than a word is applied byte by byte.
template <bool kTwo>
void Apply(const uint8_t* src, int32_t length, const TX_MASK_SET* set, uint8_t* dst) {
  // An empty row or a missing mask A leaves dst untouched instead of copying src. The set is
  // const, so the positions are not advanced: the caller moves them between rows. Each position is
  // read before it is written, so src and dst may be the same buffer.
  const uint8_t* a = set->mask_a;
  const int32_t la = set->length_a;
  if (length <= 0 || a == nullptr || la <= 0) return;
  CyclicMask b{set->mask_b, set->length_b, 0};
  if constexpr (kTwo) {
    // Without mask B nothing is written at all; the call does not fall back to mask A alone.
    if (b.mask == nullptr || b.length <= 0) return;
    b.pos = PositiveMod(set->position_b, b.length);
  }
  int32_t p = PositiveMod(set->position_a, la);
  int32_t i = 0;
  const int32_t words = la / 4;
  if (words == 0) {
    for (; i < length; ++i) {
      uint8_t v = src[i] & a[p];
      if constexpr (kTwo) v &= b.Next();
      dst[i] = v;
      if (++p == la) p = 0;
    }
    return;
  }
  // Lead-in up to a word boundary of the mask, not of the buffer. With la = 10 and position 9,
  // byte 9 is used, p wraps to 0, and from then on only bytes 0 to 7 repeat; bytes 8 and 9 are not
  // reached again in this row.
  for (; i < length && (p & 3) != 0; ++i) {
    uint8_t v = src[i] & a[p];
    if constexpr (kTwo) v &= b.Next();
    dst[i] = v;
    if (++p == la) p = 0;
  }
  int32_t w = p / 4 % words;  // a position in the last, partial word wraps to word 0
  // Runs of words up to the mask's end, so that a run has no wrap inside.
  while (length - i >= 4) {
    // Here w < words and at least four bytes remain, so run is at least 1 and the outer loop
    // always advances.
    const int32_t run = std::min((length - i) / 4, words - w);
    const uint8_t* aw = a + 4 * w;
    for (int32_t k = 0; k < run; ++k) {
      uint32_t v = Load32(src + i + 4 * k) & Load32(aw + 4 * k);
      if constexpr (kTwo) v &= b.NextWord();
      Store32(dst + i + 4 * k, v);
    }
    i += 4 * run;
    w += run;
    if (w == words) w = 0;
  }
  // At most three bytes are left, and they continue in the word after the last one used. Mask B
  // needs no adjustment, having moved one byte for each source byte in all of the loops.
  p = 4 * w;
  for (; i < length; ++i) {
    uint8_t v = src[i] & a[p];
    if constexpr (kTwo) v &= b.Next();
    dst[i] = v;
    if (++p == 4 * words) p = 0;
  }
}

// x := (13x + 7) mod m, 64 or 32 times from seed, keeping zeros or not.
int32_t ShiftList(uint8_t* out, int32_t seed, int32_t m, int32_t steps, bool keep_zero) {
  // With m = 64 or 32 this recurrence visits each residue once before repeating, so 64 or 32 steps
  // give a permutation, and dropping the zero leaves exactly 63 or 31 entries. The callers size
  // their buffers by that. Seed 63 with m = 64 starts 13 * 63 + 7 = 826, giving 58, then 761,
  // giving 57.
  int32_t x = seed, n = 0;
  for (int32_t i = 0; i < steps; ++i) {
    x = (13 * x + 7) % m;
    if (x != 0 || keep_zero) out[n++] = static_cast<uint8_t>(x);
  }
  return n;
}

// Patterns are stored as pairs of words, high half first, so pattern 3 is words 6 and 7. The
// caller checks the index.
uint64_t Pattern(const uint32_t* array, int32_t index) {
  return (uint64_t{array[2 * index]} << 32) | array[2 * index + 1];
}

// Writes the most significant byte first whatever the host's byte order, so a right rotation of v
// moves dots towards the end of the eight bytes. Both arrays are filled in the same step, which
// keeps them exact complements.
void Put64(uint8_t* masks, uint8_t* inverted, int64_t at, uint64_t v) {
  for (int b = 0; b < 8; ++b) {
    masks[at + b] = static_cast<uint8_t>(v >> (56 - 8 * b));
    inverted[at + b] = static_cast<uint8_t>(~masks[at + b]);
  }
}

// The selector or threshold e for mask m (1-based) of n from record B's
// first and last: at least 1.
int32_t Selector(const TX_ITEM_RECORD_B& rb, int32_t m, int32_t n) {
  // Spreads the n masks over first..last, and the t == span case makes the final mask land on last
  // instead of one past it. With first 0, last 9 and n = 4, span is 10 and m = 1..4 gives t = 2,
  // 5, 7, 10 and so the results 2, 5, 7, 9. With first 0, last 3 and n = 8, m = 1 gives 0, which
  // is raised to 1.
  const int32_t first = rb.b, span = int32_t{rb.c} - rb.b + 1;
  const int32_t t = span * m / n;
  int32_t e = t > span ? span + first : t == span ? t + first - 1 : t + first;
  return std::max(e, 1);
}

// A borrowed view: the list belongs to the core block or to the mask set, so the builders do not
// free it.
struct ShiftSource {
  const uint8_t* list;
  int32_t count;
};

// List D (s = 1) or E (s = 2), or its default.
int32_t Shifts(TX_MASK_SET* set, const TX_CORE_BLOCK& c, int32_t s, const TX_SERVICE& sv, ShiftSource* out) {
  if (s == 1 ? c.count_d > 0 && c.array_d != nullptr : c.count_e > 0 && c.array_e != nullptr) {
    *out = s == 1 ? ShiftSource{c.array_d, c.count_d} : ShiftSource{c.array_e, c.count_e};
    return kMaskOk;
  }
  uint8_t*& made = s == 1 ? set->shifts63 : set->shifts31;
  const int32_t n = s == 1 ? 63 : 31;
  // The default list is made on first need and kept in the set, so later records and pages share
  // it until TX_FreeMaskSet. It has no zero entry, so by itself each of its shifts moves the
  // pattern.
  if (made == nullptr) {
    made = TxAllocArray<uint8_t>(sv, n);
    if (made == nullptr) return s == 1 ? kMaskErrShifts63 : kMaskErrShifts31;
    s == 1 ? TX_DefaultShifts63(made) : TX_DefaultShifts31(made);
  }
  *out = {made, n};
  return kMaskOk;
}

// If only one of the two allocations succeeds, it stays in the record; TX_BuildMaskRecords frees
// it when it sees the error code.
int32_t AllocPair(TX_MASK_RECORD& r, int64_t bytes, const TX_SERVICE& sv, int32_t code) {
  r.masks = TxAllocArray<uint8_t>(sv, bytes);
  r.inverted = TxAllocArray<uint8_t>(sv, bytes);
  return r.masks == nullptr || r.inverted == nullptr ? code : kMaskOk;
}

int32_t BuildRotated(TX_MASK_SET* set, const TX_CORE_BLOCK& c, const TX_CORE_ITEM& it, int32_t n, TX_MASK_RECORD& r,
                     const TX_SERVICE& sv) {
  // s scales the rotations as well as choosing the list. With s = 2 the pattern moves by an even
  // number of bits, so pairs of bits stay together.
  const int32_t s = (it.flags & 0x1) ? 1 : 2;
  if (c.count_h < 1 || c.array_h == nullptr || (it.values == nullptr && it.record_b == nullptr)) return kMaskErrItem;
  // Every pattern index is checked before anything is made.
  const int32_t patterns = c.array_a != nullptr ? c.count_a / 2 : 0;
  // Explicit values are pattern indices from 0, while Selector counts from 1, hence the - 1 on
  // that side only.
  auto index = [&](int32_t m) {  // m from 1
    return it.values != nullptr ? int32_t{it.values[m - 1]} : Selector(*it.record_b, m, n) - 1;
  };
  for (int32_t m = 1; m <= n; ++m) {
    if (index(m) < 0 || index(m) >= patterns) return kMaskErrItem;
  }
  ShiftSource list{};
  if (const int32_t rc = Shifts(set, c, s, sv, &list); rc != kMaskOk) return rc;
  r.mask_count = n;
  r.unit = 64;
  // size covers one variant of n masks with 64 bytes each, while the buffer holds count_h such
  // variants one after another. Variant h therefore starts at h * size.
  r.size = n * 64;
  if (const int32_t rc = AllocPair(r, int64_t{c.count_h} * n * 64, sv, kMaskErrRotated); rc != kMaskOk) return rc;
  int64_t at = 0;
  for (int32_t h = 0; h < c.count_h; ++h) {
    // The list restarts for each variant, so variants differ only by the constant array_h[h] added
    // to each shift.
    int32_t li = 0;
    for (int32_t m = 0; m < n; ++m) {
      const uint64_t pattern = Pattern(c.array_a, index(m + 1));
      for (int32_t j = 0; j < 8; ++j, at += 8) {
        const int32_t rot = ((list.list[li] + c.array_h[h]) * s) % 64;
        Put64(r.masks, r.inverted, at, std::rotr(pattern, rot));
        li = (li + 1) % list.count;
      }
      // Skips one more entry between masks, so a mask takes up nine: mask 0 uses entries 0 to 7
      // and mask 1 starts at 9. With the 63-entry default list, mask 7 starts at entry 0 again.
      li = (li + 1) % list.count;
    }
  }
  return kMaskOk;
}

int32_t BuildStepped(TX_MASK_SET* set, const TX_CORE_BLOCK& c, const TX_CORE_ITEM& it, int32_t n, TX_MASK_RECORD& r,
                     const TX_SERVICE& sv) {
  // Of the item only flags and the mask count matter here; the pattern and shifts come from the
  // core block. SameParameters relies on this when it treats two such items with equal flags as
  // equal.
  const int32_t s = (it.flags & 0x4) ? 1 : 2;
  const uint32_t* array = s == 1 ? c.array_b : c.array_c;
  const int32_t count = s == 1 ? c.count_b : c.count_c;
  if (array == nullptr || count < 2) return kMaskErrItem;
  ShiftSource list{};
  if (const int32_t rc = Shifts(set, c, s, sv, &list); rc != kMaskOk) return rc;
  // The count is cut to the length after which both the list position and the accumulated rotation
  // are back at their start. Masks beyond it would repeat earlier ones.
  const int32_t masks = TX_MaskCycleLength(list.list, s, n, list.count);
  r.mask_count = masks;
  r.unit = 64;
  r.size = masks * 64;
  if (const int32_t rc = AllocPair(r, int64_t{masks} * 64, sv, kMaskErrStepped); rc != kMaskOk) return rc;
  uint64_t pattern = Pattern(array, 0);
  int32_t li = 0;
  // One running pattern is rotated further at each step, and row j of mask m is its state at step
  // m + 180 * j. A single pass thus fills all rows: step 180 serves row 1 of mask 0 and, if there
  // are more than 180 masks, row 0 of mask 180. The last state needed is row 7 of the last mask,
  // at masks - 1 + 1260 = masks + 1259.
  for (int32_t k = 0; k <= masks + 1259; ++k) {
    // The rotation comes before the store, so even row 0 of mask 0 is already turned by the first
    // list entry. Entries count as signed, and PositiveMod turns a step back into the equal step
    // forward: -1 becomes 63.
    pattern = std::rotr(pattern, PositiveMod(static_cast<int8_t>(list.list[li]) * s, 64));
    li = (li + 1) % list.count;
    for (int32_t j = 0; j < 8; ++j) {
      const int32_t m = k - 180 * j;
      if (m >= 0 && m < masks) Put64(r.masks, r.inverted, int64_t{8} * (8 * m + j), pattern);
    }
  }
  return kMaskOk;
}

int32_t BuildThreshold(const TX_CORE_BLOCK& c, const TX_CORE_ITEM& it, int32_t n, TX_MASK_RECORD& r,
                       const TX_SERVICE& sv) {
  if (it.record_a == nullptr || (it.values == nullptr && it.record_b == nullptr)) return kMaskErrItem;
  const int32_t w = it.record_a->a;
  if (w < 1 || it.record_a->b >= c.count_v || c.v_records == nullptr) return kMaskErrItem;
  const TX_V_RECORD& f = c.v_records[it.record_a->b];
  if (f.width < 1 || f.height < 1 || f.data == nullptr) return kMaskErrItem;
  // Each mask is a single row of w bytes, cut from the V record's value field by comparing it with
  // the mask's threshold.
  r.mask_count = n;
  r.unit = w;
  r.size = w * n;
  if (const int32_t rc = AllocPair(r, int64_t{w} * n, sv, kMaskErrThreshold); rc != kMaskOk) return rc;
  const int32_t b = c.dot_bits == 1 ? 1 : 2;
  const uint32_t dot = b == 1 ? 1 : 3;
  const int32_t dots = (8 / b) * w;
  const int32_t total = f.width * f.height;
  // After width dots pos already stands at the start of the next field row, so adding c - 1 rows
  // moves it c rows on in total. With width 4 and c = 3, a mask starting at 0 reads positions 0 to
  // 3, then 4 + 8 = 12, the start of row 3. With c = 0 it repeats the same row.
  const int32_t jump = (int32_t{it.record_a->c} - 1) * f.width;
  for (int32_t m = 0; m < n; ++m) {
    int32_t threshold = it.values != nullptr ? (it.values[m] & 0xFF) : Selector(*it.record_b, m + 1, n);
    int32_t row = m;
    // Masks past the middle pair up with those before it: m starts on the same field row as n - m
    // but takes the opposite end of the values. With n = 4 and both thresholds 64, mask 1 sets
    // dots where v < 64 and mask 3, also on row 1, where v >= 191.
    const bool mirrored = m > n / 2;
    if (mirrored) {
      threshold = 255 - threshold;
      row = n - m;
    }
    int32_t pos = (row % f.height) * f.width;
    uint32_t acc = 0;
    int32_t bits = 0, out = m * w;
    for (int32_t d = 0; d < dots; ++d) {
      const int32_t v = f.data[pos];
      const bool set = mirrored ? v >= threshold : v < threshold;
      // The first dot ends up in the highest bits of the byte. As dots * b equals 8 * w, the last
      // byte is always completed and no bits are left over in acc.
      acc = (acc << b) | (set ? dot : 0);
      bits += b;
      if (bits == 8) {
        r.masks[out] = static_cast<uint8_t>(acc);
        r.inverted[out] = static_cast<uint8_t>(~acc);
        ++out;
        acc = 0;
        bits = 0;
      }
      ++pos;
      if ((d + 1) % f.width == 0) pos += jump;
      // Brings pos back into the field after the step and the jump, including a negative jump when
      // c is 0.
      pos = PositiveMod(pos, total);
    }
  }
  return kMaskOk;
}

// Doubles each bit so that one table bit covers a two-bit dot: 1010 becomes 11001100, and the row
// byte 0xA5 turns into the mask bytes 0xCC and 0x33.
uint8_t ExpandNibble(uint32_t nibble) {
  uint8_t v = 0;
  for (int i = 0; i < 4; ++i) {
    if (nibble & (1u << i)) v |= static_cast<uint8_t>(3u << (2 * i));
  }
  return v;
}

int32_t BuildTable(const TX_CORE_BLOCK& c, const TX_CORE_ITEM& it, int32_t n, TX_MASK_RECORD& r,
                   const TX_SERVICE& sv) {
  if (it.record_c == nullptr || it.record_c->b >= c.count_w || c.w_records == nullptr) return kMaskErrItem;
  const TX_W_RECORD& g = c.w_records[it.record_c->b];
  // A width from 128 to 255 becomes negative here and is refused by the check below.
  const int32_t gw = static_cast<int8_t>(g.width);  // the parser reads the data with a signed width
  const int32_t w = it.record_c->a;
  if (gw < 1 || g.length < 1 || w < 1 || g.data == nullptr) return kMaskErrItem;
  // The table holds the masks in its first half and the inverted masks in its second, so n may not
  // exceed half the rows. Unlike the other builders, this one takes the inverted bytes as stored
  // and does not compute them.
  if (n > g.length / 2) return kMaskErrTableRows;
  r.mask_count = n;
  r.unit = w;
  r.size = w * n;
  if (AllocPair(r, int64_t{w} * n, sv, kMaskErrTable) != kMaskOk) return kMaskErrTable;
  if (g.value_count > 0 && g.values != nullptr) {
    // The values are copied so that the record owns them like its masks and can be handed on whole
    // to the next page's records.
    r.values = TxAllocArray<uint32_t>(sv, g.value_count);
    if (r.values == nullptr) return kMaskErrTable;
    std::copy(g.values, g.values + g.value_count, r.values);
    r.value_count = g.value_count;
  }
  const int32_t half = g.length / 2;
  for (int32_t m = 0; m < n; ++m) {
    for (int32_t part = 0; part < 2; ++part) {
      // A row narrower than the mask is repeated by k % gw: with gw = 3 and w = 8 at one bit per
      // dot, the row bytes run 0, 1, 2, 0, 1, 2, 0, 1.
      const uint8_t* row = g.data + static_cast<ptrdiff_t>(part == 0 ? m : half + m) * gw;
      uint8_t* out = (part == 0 ? r.masks : r.inverted) + static_cast<ptrdiff_t>(m) * w;
      if (c.dot_bits == 1) {
        for (int32_t k = 0; k < w; ++k) out[k] = row[k % gw];
      } else {
        // Two mask bytes per row byte; an odd width keeps only the high nibble of the last.
        for (int32_t k = 0; 2 * k < w; ++k) {
          const uint8_t v = row[k % gw];
          out[2 * k] = ExpandNibble(v >> 4);
          if (2 * k + 1 < w) out[2 * k + 1] = ExpandNibble(v & 0xF);
        }
      }
    }
  }
  return kMaskOk;
}

// Rows are mask numbers and columns are inks. There is no bounds check, so callers keep both
// within the map.
uint16_t Entry(const TX_LAYER_MAP* map, int32_t row, int32_t column) {
  return map->table[row * map->columns + column];
}

// Tells whether two items would yield the same masks for the same count. The counts themselves are
// not compared; TX_MergeSwitchMasks checks them apart. The flags are tested in the order
// TX_BuildMaskRecords uses to pick a builder, and the two must stay in step.
bool SameParameters(const TX_CORE_ITEM& a, const TX_CORE_ITEM& b) {
  if (a.flags != b.flags) return false;
  auto same_b = [&] {
    if (a.record_b == nullptr || b.record_b == nullptr) return a.record_b == b.record_b;
    return a.record_b->b == b.record_b->b && a.record_b->c == b.record_b->c;
  };
  if (a.flags & 0x3) return same_b();
  if (a.flags & 0xC) return true;
  if (a.flags & 0x40) {
    if (!same_b()) return false;
    if (a.record_a == nullptr || b.record_a == nullptr) return a.record_a == b.record_a;
    return a.record_a->b == b.record_a->b && a.record_a->c == b.record_a->c;
  }
  if (a.flags & 0x200) {
    if (a.record_c == nullptr || b.record_c == nullptr) return a.record_c == b.record_c;
    return a.record_c->a == b.record_c->a && a.record_c->b == b.record_c->b;
  }
  return true;
}

// The layer whose mask number gives the mask count of record r when its
// item has count 0: the first switching layer, else the first extra row
// naming r; -1 when no row names it.
int32_t SwitchLayerOf(const TX_MASK_SET* set, const TX_LOGIC* logic, int32_t r, int32_t layers) {
  const TX_LAYER_MAP* map = set->layer_map;
  const int32_t f = TX_LogicGetFirstSwitchCode(logic);
  if (map == nullptr || f < 0) return -1;
  if (f < map->rows) {
    for (int32_t i = 0; i < map->columns; ++i) {
      if (Entry(map, f, i) == r) return f;
    }
  }
  // Only the extra rows are searched here; ordinary layers other than the first switching one do
  // not give a count.
  for (int32_t row = layers; row < map->rows; ++row) {
    for (int32_t i = 0; i < map->columns; ++i) {
      if (Entry(map, row, i) == r) return row;
    }
  }
  return -1;
}

// The code list of the layer map and the ink map.
void CodeList(const TX_LAYER_ENGINE* e, const uint8_t** codes, int32_t* count) {
  // A missing list comes back with count 0, so IndexOf finds nothing in it. The count also serves
  // TX_BuildLayerMap as the row length of j_values.
  const TX_RECORD_I* ri = e->logic_block != nullptr ? e->logic_block->record_i : nullptr;
  if (e->record_i_codes && ri != nullptr) {
    *codes = ri->list2;
    *count = ri->list2 != nullptr ? ri->n : 0;
  } else {
    *codes = e->core->chip_inks;
    *count = e->core->chip_inks != nullptr ? e->core->ink_count : 0;
  }
}

int32_t IndexOf(const uint8_t* codes, int32_t count, uint8_t code) {
  for (int32_t j = 0; j < count; ++j) {
    if (codes[j] == code) return j;
  }
  return -1;
}

int32_t BuildAll(TX_LAYER_ENGINE* engine, TX_LOGIC* logic, const TX_SERVICE& sv, TX_MASK_RECORD* previous,
                 int32_t previous_count) {
  TX_MASK_SET* set = &engine->masks;
  // The order matters. The records take their items from the finished map, and merging needs to
  // see which records are in use. Merging must also follow the allocation because it rewrites the
  // first switching row, from which the extra records have by then copied their original items.
  if (const int32_t rc = TX_BuildLayerMap(engine, set->layer_map, engine->core, logic, &sv); rc != kMaskOk) return rc;
  if (const int32_t rc = TX_AllocMaskRecords(set, set->layer_map, engine->core, logic, &sv); rc != kMaskOk) return rc;
  TX_MergeSwitchMasks(set, engine->core, logic);
  return TX_BuildMaskRecords(&sv, engine->core, logic, set, previous, previous_count);
}

}  // namespace

// ---- Application ----------------------------------------------------------------

void TX_ApplyMask(const uint8_t* source, int32_t length, const TX_MASK_SET* set, uint8_t* destination) {
  Apply<false>(source, length, set, destination);
}

void TX_ApplyTwoMasks(const uint8_t* source, int32_t length, const TX_MASK_SET* set, uint8_t* destination) {
  Apply<true>(source, length, set, destination);
}

// ---- Shift lists -----------------------------------------------------------------

void TX_DefaultShifts63(uint8_t* out) { ShiftList(out, 63, 64, 64, false); }
void TX_DefaultShifts31(uint8_t* out) { ShiftList(out, 31, 32, 32, false); }
void TX_DefaultShifts32(uint8_t* out) { ShiftList(out, 31, 32, 32, true); }

int32_t TX_MaskCycleLength(const uint8_t* list, int32_t s, int32_t n, int32_t count) {
  const int32_t q = 64 / s;
  // The 16-bit sum may wrap without harm, as 65536 is a multiple of 64 and the remainder stays the
  // same.
  int16_t sum = 0;
  for (int32_t i = 0; i < count; ++i) sum = static_cast<int16_t>(sum + static_cast<int8_t>(list[i]));
  const int32_t rest = PositiveMod(sum, q);
  // k is the fewest passes through the list that bring the total rotation back to a multiple of 64
  // bits. The default 63-entry list sums to 2016, which leaves 32, so k = 64 / 32 = 2 and the
  // cycle is 126 masks, or n if that is smaller.
  const int32_t k = rest == 0 ? 1 : q / std::gcd(q, rest);
  return static_cast<int32_t>(std::min<int64_t>(n, int64_t{k} * count));
}

// ---- Base mask --------------------------------------------------------------------

int32_t TX_SetupBaseMask(TX_MASK_SET* set, int16_t item_count, const TX_CORE_ITEM* items, int16_t width,
                         const TX_SERVICE* service) {
  const TX_SERVICE& sv = *service;
  for (int32_t i = 0; i < item_count; ++i) {
    const TX_CORE_ITEM& it = items[i];
    // The first item with one of these flags settles the outcome, and later ones are not looked
    // at.
    if ((it.flags & 0x30) == 0) continue;
    if (it.count >= 2) return kMaskErrBaseCount;
    if (it.count < 1) return kMaskOk;
    if (it.values == nullptr) return kMaskErrItem;
    set->base_count = 1;
    // Points into the core block's item, so the core block must outlive the set's use of it;
    // TX_FreeMaskSet does not free it.
    set->base_values = it.values;
    set->base_masks = TxAllocArray<uint32_t>(sv, width);
    set->inverted_base_masks = TxAllocArray<uint32_t>(sv, width);
    set->inverted_base = TxAllocArray<uint16_t>(sv, 1);
    if (set->base_masks == nullptr || set->inverted_base_masks == nullptr || set->inverted_base == nullptr) {
      return kMaskErrBase;
    }
    set->base_width = width;
    set->inverted_base[0] = static_cast<uint16_t>(~it.values[0]);
    // Repeats the low byte of the value in all four bytes of the word: 0xA5 gives 0xA5A5A5A5.
    // inverted_base above keeps the complement of the full 16 bits instead.
    const uint32_t word = 0x01010101u * (static_cast<uint32_t>(it.values[0]) & 0xFF);
    for (int32_t k = 0; k < width; ++k) {
      set->base_masks[k] = word;
      set->inverted_base_masks[k] = ~word;
    }
    return kMaskOk;
  }
  return kMaskOk;
}

void TX_RotateBaseMask(TX_MASK_SET* set, int32_t count, int32_t bits, int32_t divisor, int32_t value) {
  if (set->base_masks == nullptr || divisor <= 0) return;
  // Starts again from the base value on each call, so rotations do not add up from one call to the
  // next.
  const uint32_t word = 0x01010101u * (static_cast<uint32_t>(set->base_values[0]) & 0xFF);
  const int32_t n = std::min(count, set->base_width);
  for (int32_t i = 0; i < n; ++i) {
    // Shares value among divisor columns, the first ones taking the remainder. With value 10 and
    // divisor 4, columns 0 and 1 get 3 steps and the rest 2.
    const int32_t steps = value / divisor + (i < value % divisor ? 1 : 0);
    set->base_masks[i] = std::rotr(word, (steps * bits) & 31);
    set->inverted_base_masks[i] = ~set->base_masks[i];
  }
}

// ---- Ink map ------------------------------------------------------------------------

int32_t TX_AllocInkMap(TX_LAYER_ENGINE* engine, const TX_SERVICE* service) {
  TX_MASK_SET* set = &engine->masks;
  const TX_CORE_BLOCK& c = *engine->core;
  for (int32_t i = 0; i < c.item_count; ++i) {
    if (c.items[i].flags & 0xA000) set->ink_map_wanted = 1;
  }
  // With record_i_codes the map is left to TX_FillInkMap, which makes it anew for each page;
  // ink_map_wanted tells it that one is needed.
  if (!set->ink_map_wanted || engine->record_i_codes) return kMaskOk;
  set->ink_map = TxAllocArray<uint8_t>(*service, int64_t{engine->chip_count} * engine->ink_count);
  if (set->ink_map == nullptr) return kMaskErrInkMap;
  set->chips = engine->chip_count;
  set->inks = engine->ink_count;
  return kMaskOk;
}

int32_t TX_FillInkMap(TX_LAYER_ENGINE* engine, const TX_SERVICE* service, TX_LOGIC*) {
  TX_MASK_SET* set = &engine->masks;
  if (!set->ink_map_wanted) return kMaskOk;
  const TX_SERVICE& sv = *service;
  if (engine->record_i_codes) {
    TxFreeBlock(sv, set->ink_map);
    set->ink_map = TxAllocArray<uint8_t>(sv, int64_t{engine->chip_count} * engine->ink_count);
    if (set->ink_map == nullptr) return kMaskErrInkMap;
    set->chips = engine->chip_count;
    set->inks = engine->ink_count;
  }
  if (set->ink_map == nullptr) return kMaskOk;
  // Cleared first because inks not found among the chip inks are skipped below and must read as 0,
  // not as the previous page's entry.
  sv.set(set->ink_map, 0, static_cast<uint32_t>(set->chips * set->inks));
  const TX_CORE_BLOCK& c = *engine->core;
  const int32_t per = c.ink_count > 0 ? c.list_r_length / c.ink_count : 0;
  if (per < 1 || c.list_r == nullptr || c.chip_inks == nullptr) return kMaskOk;
  for (int32_t i = 0; i < set->inks; ++i) {
    const int32_t j = IndexOf(c.chip_inks, c.ink_count, engine->ink_codes[i]);
    if (j < 0) continue;
    for (int32_t chip = 0; chip < set->chips; ++chip) {
      // list_r holds one row of ink_count entries per chip. Chips beyond its last row share that
      // row: with two rows, chip 3 uses row 1.
      const int32_t k = std::min(chip, per - 1);
      const int32_t at = k * c.ink_count + j;
      if (at < c.list_r_length) set->ink_map[chip * set->inks + i] = c.list_r[at];
    }
  }
  return kMaskOk;
}

// ---- Layer map and records -------------------------------------------------------------

int32_t TX_BuildLayerMap(TX_LAYER_ENGINE* engine, TX_LAYER_MAP* map, const TX_CORE_BLOCK* core, TX_LOGIC* logic,
                         const TX_SERVICE* service) {
  const TX_SERVICE& sv = *service;
  const int32_t layers = std::max<int32_t>(core->j_factor, 0);
  const int32_t n = engine->per_ink_layers ? engine->page_ink_count : 1;
  const int32_t switches = TX_LogicGetSwitchCount(logic);
  // The first switching code keeps its own layer row f, so only the further ones need extra rows,
  // placed after the ordinary layers.
  const int32_t extra = switches > 0 ? switches - 1 : 0;
  const int32_t f = TX_LogicGetFirstSwitchCode(logic);
  const int32_t rows = layers + extra;
  uint16_t* table = TxAllocArray<uint16_t>(sv, int64_t{rows} * n);
  if (table == nullptr) return kMaskErrLayerTable;
  std::fill(table, table + rows * n, kNoItem);
  // An entry that names no item of the core block names nothing.
  auto item_or_none = [&](int32_t at) -> uint16_t {
    if (at < 0 || at >= core->j_count || core->j_values == nullptr) return kNoItem;
    const int32_t v = core->j_values[at];
    return v >= 0 && v < core->item_count ? static_cast<uint16_t>(v) : kNoItem;
  };
  if (!engine->per_ink_layers) {
    for (int32_t l = 0; l < layers; ++l) table[l] = item_or_none(l);
  } else {
    const uint8_t* codes = nullptr;
    int32_t count = 0;
    CodeList(engine, &codes, &count);
    for (int32_t i = 0; i < n; ++i) {
      const int32_t j = IndexOf(codes, count, engine->page_codes[i]);
      if (j < 0) continue;  // a page ink without a code keeps no masks
      for (int32_t l = 0; l < layers; ++l) table[l * n + i] = item_or_none(l * count + j);
    }
  }
  int32_t extra_records = 0;
  if (extra > 0) {
    // Distinct entries of the first switching row, each with its rank.
    if (n > kLogicMaxInks) {
      sv.free(table);
      return kMaskErrLayerTable;
    }
    int32_t rank[kLogicMaxInks] = {};
    int32_t distinct = 0;
    for (int32_t i = 0; i < n; ++i) {
      const uint16_t e = f >= 0 && f < layers ? table[f * n + i] : kNoItem;
      int32_t r = -1;
      for (int32_t q = 0; q < i && r < 0; ++q) {
        if ((f >= 0 && f < layers ? table[f * n + q] : kNoItem) == e) r = rank[q];
      }
      // Equal items share a rank: the row 3, 5, 3, 7 gives ranks 0, 1, 0, 2 and distinct = 3. An
      // empty entry takes a rank too, so its record number is reserved but stays unnamed.
      rank[i] = r >= 0 ? r : distinct++;
    }
    TX_LogicNumberSwitchCodes(logic, static_cast<uint16_t>(layers));
    extra_records = switches >= 2 ? distinct * extra : 0;
    // Extra row e (mask number layers + e) names its own record for each
    // distinct item of the first switching row.
    for (int32_t e = 0; e < extra && f >= 0 && f < layers; ++e) {
      for (int32_t i = 0; i < n; ++i) {
        if (table[f * n + i] == kNoItem) continue;
        // Record numbers past the core items are dealt out in blocks of distinct. With 8 items and
        // ranks 0, 1, 0, 2, extra row 0 names records 8, 9, 8, 10 and row 1 names 11, 12, 11, 13.
        table[(layers + e) * n + i] = static_cast<uint16_t>(core->item_count + e * distinct + rank[i]);
      }
    }
  }
  // The old table is replaced only now, so a failure above leaves the map as it was.
  TxFreeBlock(sv, map->table);
  map->table = table;
  map->rows = static_cast<int16_t>(rows);
  map->columns = static_cast<int16_t>(n);
  map->extra_records = static_cast<int16_t>(extra_records);
  return kMaskOk;
}

int32_t TX_AllocMaskRecords(TX_MASK_SET* set, const TX_LAYER_MAP* map, const TX_CORE_BLOCK* core,
                            const TX_LOGIC* logic, const TX_SERVICE* service) {
  // Records 0 to item_count - 1 stand for the core items of the same number; those of the extra
  // switching rows follow.
  const int32_t count = core->item_count + map->extra_records;
  auto* records = TxAllocArray<TX_MASK_RECORD>(*service, std::max(count, 1));
  if (records == nullptr) return kMaskErrRecords;
  for (int32_t r = 0; r < count; ++r) {
    // Marks the record as unused. The item checks compare with item_count, so kNoItem has to lie
    // above every valid item number.
    records[r].item = kNoItem;
    records[r].mask_count = -1;
  }
  // Overwrites the pointer without freeing, so older records must have been detached first, as
  // TX_LayerPageStart does.
  set->records = records;
  set->record_count = count;
  const int32_t layers = std::max<int32_t>(core->j_factor, 0);
  for (int32_t k = 0; k < std::min<int32_t>(layers, map->rows); ++k) {
    // Items named only by layers the logic does not use keep kNoItem, and no masks are built for
    // them.
    if (!TX_LogicUsesMaskNo(logic, static_cast<uint16_t>(k))) continue;
    for (int32_t i = 0; i < map->columns; ++i) {
      const uint16_t e = Entry(map, k, i);
      if (e < core->item_count) records[e].item = e;
    }
  }
  // The extra switching rows' records mask with the first switching row's items.
  const int32_t f = TX_LogicGetFirstSwitchCode(logic);
  for (int32_t row = layers; row < map->rows && f >= 0 && f < layers; ++row) {
    for (int32_t i = 0; i < map->columns; ++i) {
      const uint16_t e = Entry(map, row, i);
      if (e < count) records[e].item = Entry(map, f, i);
    }
  }
  return kMaskOk;
}

void TX_MergeSwitchMasks(TX_MASK_SET* set, const TX_CORE_BLOCK* core, const TX_LOGIC* logic) {
  TX_LAYER_MAP* map = set->layer_map;
  const int32_t f = TX_LogicGetFirstSwitchCode(logic);
  if (TX_LogicGetSwitchCount(logic) <= 0 || map == nullptr || f < 0 ||
      f >= std::min<int32_t>(core->j_factor, map->rows)) {
    return;
  }
  // When another item in use has the same parameters and a fixed count equal to the first
  // switching span, the row is pointed at it, so the same masks are not built twice.
  const int32_t span = TX_LogicGetSwitchSpan(logic, static_cast<int16_t>(f));
  uint16_t* row = map->table + f * map->columns;
  for (int32_t i = 0; i < map->columns; ++i) {
    const uint16_t t = row[i];
    // Each distinct item is handled at its first column only; the replacement below covers its
    // later columns.
    if (t >= core->item_count || std::find(row, row + i, t) != row + i) continue;
    int32_t m = -1;
    for (int32_t q = 0; q < core->item_count && m < 0; ++q) {
      if (q != t && set->records[q].item == q && core->items[q].count == span &&
          SameParameters(core->items[q], core->items[t])) {
        m = q;
      }
    }
    if (m < 0) continue;
    for (int32_t q = i; q < map->columns; ++q) {
      if (row[q] == t) row[q] = static_cast<uint16_t>(m);
    }
    // Record t goes only when no layer names it any more.
    bool named = false;
    for (int32_t e = 0; e < map->rows * map->columns && !named; ++e) named = map->table[e] == t;
    if (!named) set->records[t].item = kNoItem;
  }
}

int32_t TX_BuildMaskRecords(const TX_SERVICE* service, const TX_CORE_BLOCK* core, const TX_LOGIC* logic,
                            TX_MASK_SET* set, TX_MASK_RECORD* previous, int32_t previous_count) {
  const TX_SERVICE& sv = *service;
  const int32_t layers = std::max<int32_t>(core->j_factor, 0);
  // The default list of 32 is made only if the core block has no list of its own and a record in
  // use has an item that asks for it.
  if (core->count_i < 1 || core->array_i == nullptr) {
    bool wanted = false;
    for (int32_t r = 0; r < set->record_count; ++r) {
      const uint16_t it = set->records[r].item;
      if (it < core->item_count && (core->items[it].flags & 0xA000)) wanted = true;
    }
    if (wanted && set->shifts32 == nullptr) {
      set->shifts32 = TxAllocArray<uint8_t>(sv, 32);
      if (set->shifts32 == nullptr) return kMaskErrShifts32;
      TX_DefaultShifts32(set->shifts32);
    }
  }
  for (int32_t r = 0; r < set->record_count; ++r) {
    TX_MASK_RECORD& rec = set->records[r];
    if (rec.item >= core->item_count) continue;
    const TX_CORE_ITEM& it = core->items[rec.item];
    int32_t n = it.count;
    if (n == 0) {
      const int32_t layer = SwitchLayerOf(set, logic, r, layers);
      n = layer >= 0 ? TX_LogicGetSwitchSpan(logic, static_cast<int16_t>(layer)) : 0;
    }
    // An item without a usable count is not an error: its record keeps mask_count -1, which
    // TX_GetMaskValues reports as 0 masks.
    if (n <= 0) continue;
    bool reused = false;
    for (int32_t p = 0; p < previous_count && !reused; ++p) {
      TX_MASK_RECORD& old = previous[p];
      // An item with count 0 takes its mask number from the logic, which can change between pages,
      // so an old record fits only if its mask count matches. For items with a fixed count the
      // item number is enough.
      if (old.item != rec.item || old.masks == nullptr || (it.count == 0 && old.mask_count != n)) continue;
      rec = old;
      // Ownership moves to the new record. The old pointers must be cleared, or FreeRecords on the
      // previous array would free buffers now in use, and kNoItem keeps a second record of the
      // same item from taking the emptied one.
      old.masks = old.inverted = nullptr;
      old.values = nullptr;
      old.item = kNoItem;
      reused = true;
    }
    if (reused) continue;
    rec.flags = it.flags;
    int32_t rc = kMaskOk;
    // The first matching flag group decides. An item with none of these flags passes without masks
    // and without an error.
    if (it.flags & 0x3) {
      rc = BuildRotated(set, *core, it, n, rec, sv);
    } else if (it.flags & 0xC) {
      rc = BuildStepped(set, *core, it, n, rec, sv);
    } else if (it.flags & 0x40) {
      rc = BuildThreshold(*core, it, n, rec, sv);
    } else if (it.flags & 0x200) {
      rc = BuildTable(*core, it, n, rec, sv);
    }
    if (rc != kMaskOk) {
      // A half-made record keeps nothing.
      FreeRecordBuffers(sv, rec);
      rec.mask_count = -1;
      rec.size = 0;
      return rc;
    }
  }
  return kMaskOk;
}

// ---- Job and page start ----------------------------------------------------------------

int32_t TX_LayerJobStart(TX_LAYER_ENGINE* engine, TX_LOGIC* logic, const TX_SERVICE* service) {
  if (engine->core->j_factor <= 0) return kMaskOk;
  if (const int32_t rc = TX_AllocInkMap(engine, service); rc != kMaskOk) return rc;
  engine->masks.layer_map = TxAllocArray<TX_LAYER_MAP>(*service, 1);
  if (engine->masks.layer_map == nullptr) return kMaskErrLayerMap;
  // Per-ink maps depend on the inks of the page, so their masks are first built in
  // TX_LayerPageStart.
  if (engine->per_ink_layers) return kMaskOk;
  return BuildAll(engine, logic, *service, nullptr, 0);
}

int32_t TX_LayerPageStart(TX_LAYER_ENGINE* engine, TX_LOGIC* logic, const TX_SERVICE* service) {
  if (engine->core->j_factor <= 0 || engine->masks.layer_map == nullptr) return kMaskOk;
  if (const int32_t rc = TX_FillInkMap(engine, service, logic); rc != kMaskOk) return rc;
  // Without per-ink layers or switching codes nothing depends on the page, and the masks built at
  // job start stay in place.
  if (!engine->per_ink_layers && TX_LogicGetSwitchCount(logic) == 0) return kMaskOk;
  TX_MASK_SET* set = &engine->masks;
  TX_MASK_RECORD* previous = set->records;
  const int32_t previous_count = set->record_count;
  // Detached before the rebuild so that a failure before the new array exists does not leave the
  // set pointing at records freed below.
  set->records = nullptr;
  set->record_count = 0;
  const int32_t rc = BuildAll(engine, logic, *service, previous, previous_count);
  // Frees what the new records did not take over, and runs on failure too, since the set no longer
  // refers to the old array.
  FreeRecords(*service, previous, previous_count);
  return rc;
}

void TX_FreeMaskSet(TX_MASK_SET* set, const TX_SERVICE* service) {
  const TX_SERVICE& sv = *service;
  // mask_a, mask_b and base_values are not freed here; the set only points at them. The final
  // reset clears those pointers as well and leaves an empty set.
  FreeRecords(sv, set->records, set->record_count);
  if (set->layer_map != nullptr) {
    TxFreeBlock(sv, set->layer_map->table);
    sv.free(set->layer_map);
  }
  for (void* p : {static_cast<void*>(set->inverted_base), static_cast<void*>(set->ink_map),
                  static_cast<void*>(set->base_masks), static_cast<void*>(set->inverted_base_masks),
                  static_cast<void*>(set->shifts63), static_cast<void*>(set->shifts31),
                  static_cast<void*>(set->shifts32)}) {
    TxFreeBlock(sv, p);
  }
  *set = TX_MASK_SET{};
}

// ---- Lookup ---------------------------------------------------------------------------

int32_t TX_GetMaskValues(const TX_MASK_SET* set, int32_t kind, TX_MASK_REQUEST* request) {
  if (kind != 0) return kMaskErrKind;
  // Cleared first, because a layer or record that does not exist still returns kMaskOk. Callers
  // tell that case by mask_count 0, not by the return code.
  request->mask_count = 0;
  request->value_count = 0;
  request->values = nullptr;
  const TX_LAYER_MAP* map = set->layer_map;
  if (map == nullptr || map->table == nullptr || map->columns < 1 || request->layer < 0 ||
      request->layer >= map->rows) {
    return kMaskOk;
  }
  // The ink wraps over the columns, so a map with a single column answers for every ink.
  const uint16_t e = Entry(map, request->layer, PositiveMod(request->ink, map->columns));
  if (e >= set->record_count) return kMaskOk;
  const TX_MASK_RECORD& r = set->records[e];
  request->mask_count = std::max(r.mask_count, 0);
  request->value_count = r.value_count;
  // Lent, not copied: the pointer holds only until the record is freed, by a rebuild at page start
  // or by TX_FreeMaskSet. Only records made by BuildTable from a table with values have one.
  request->values = r.values;
  return kMaskOk;
}

}  // namespace vorn::tx
