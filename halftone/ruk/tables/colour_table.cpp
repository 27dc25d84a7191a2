/*
 * Parses two kinds of binary resource, the KQ colour table and the SMB table, into pool records
 * and answers lookups on them. The records point straight into the resource bytes instead of
 * copying the table bodies, so the resource must stay in memory as long as the record is used. The
 * parsers check offsets and lengths against the resource size first, which is why the lookups test
 * only for NULL and for their index range. Absent parts are marked with -1 and NULL, and the
 * lookups answer -1 for them. Inside the parsers a result of 1 means a refusal without an error
 * code, and larger values are codes to record.
 */
#include "halftone/ruk/tables/colour_table.h"

#include <cstring>
#include <initializer_list>

#include "common/codec/byte_cursor.h"
#include "halftone/ruk/job/ruk_error.h"
#include "halftone/engine/ruk_helpers.h"

namespace vorn::ht {

namespace {

using codec::ByteCursor;
using codec::RangeInside;

// Largest value of a row for each range code.
constexpr int32_t kRangeValues[4] = {4080, 4095, 255, 65280};

// The 16-bit tables last: only the wide form knows them.
enum Chunk {
  // The values index kTags, so both lists must change together. ReadDirectory stops before kWlut
  // for the narrow form, so a new chunk known to both forms belongs in front of it.
  kClut, kMlut, kEgry, kCdbg, kMdbg, kGama, kEncd, kInkd, kAbwp, kCtcn, kWlut, kWmlt, kChunkCount
};
constexpr const char* kTags[kChunkCount] = {"clut", "mlut", "egry", "cdbg", "mdbg", "gama",
                                            "encd", "inkd", "abwp", "ctcn", "wlut", "wmlt"};

struct Directory {
  int64_t at[kChunkCount];  // chunk offsets, -1 when absent
};

// The entry count is at byte 20 and the 8-byte entries, a tag and an offset, start at 24: 3
// entries need bytes 24 to 47. Unknown tags are passed over, while a known tag whose offset lies
// outside the table fails the whole directory.
bool ReadDirectory(const ByteCursor& in, bool wide, Directory* dir) {
  const int tags = wide ? kChunkCount : kWlut;
  for (int64_t& at : dir->at) at = -1;
  uint32_t n;
  if (!in.ReadAt(20, &n) || !RangeInside(24, uint64_t{n} * 8, in.size())) return false;
  const uint8_t* data = in.data();
  for (uint32_t e = 0; e < n; ++e) {
    const size_t entry = 24 + size_t{e} * 8;
    uint32_t offset = 0;
    // The result needs no test because the range check above already covers every entry.
    in.ReadAt(entry + 4, &offset);
    for (int t = 0; t < tags; ++t) {
      if (std::memcmp(data + entry, kTags[t], 4) != 0) continue;
      // A chunk of the table cannot lie outside it.
      if (!RangeInside(offset, 4, in.size())) return false;
      // The chunk must repeat its tag at the target, otherwise the entry is ignored. When a tag
      // occurs in several valid entries, the last one wins.
      if (std::memcmp(data + offset, kTags[t], 4) == 0) {
        dir->at[t] = offset;
        break;
      }
    }
  }
  return true;
}

// Exactly the four ASCII digits 5100.
bool VersionIs5100(const ByteCursor& in) {
  return RangeInside(16, 4, in.size()) && std::memcmp(in.data() + 16, "5100", 4) == 0;
}

// A cursor over a chunk: from its tag to the end of the table.
ByteCursor ChunkCursor(const ByteCursor& in, int64_t at) {
  // The directory holds no chunk lengths, so the chunk parsers can refuse data that runs past the
  // table but not data that runs into the next chunk.
  ByteCursor c;
  in.Sub(static_cast<size_t>(at), in.size() - static_cast<size_t>(at), &c);
  return c;
}

// The pointer at offset inside a chunk when length bytes from it fit.
const uint8_t* Span(const ByteCursor& c, uint64_t offset, uint64_t length) {
  return RangeInside(offset, length, c.size()) ? c.data() + offset : nullptr;
}

// A clut chunk of values of valueBytes bytes (1, or 2 for a wlut).
uint32_t ParseClut(const ByteCursor& c, int32_t valueBytes, RUK_CLUT_CHUNK* out) {
  // The layout is channel count, m, byte6, one grid size per channel, m codes, one curve per
  // channel, then the nodes. With 3 channels, grid 17, m 8 and 1-byte values the codes start at
  // 10, the curves at 18 and the nodes at 69, and the nodes take 17 x 17 x 17 x 8 = 39304 bytes.
  uint8_t channels, m, byte6;
  if (!c.ReadAt(4, &channels) || !c.ReadAt(5, &m) || !c.ReadAt(6, &byte6)) return kClutErrChannels;
  if (channels != 3 && channels != 4) return kClutErrChannels;
  const uint8_t* grids = Span(c, 7, channels);
  if (grids == nullptr) return kClutErrChannels;
  // One grid size is stored for all channels, and the lookups use it for each index, so unequal
  // sizes cannot be represented.
  for (int i = 1; i < channels; ++i) {
    if (grids[i] != grids[0]) return kClutErrGrid;
  }
  const uint64_t g = grids[0];
  const uint64_t curveBytes = g * static_cast<uint64_t>(valueBytes);
  const uint64_t codesAt = 7 + uint64_t{channels};
  const uint64_t curvesAt = codesAt + m;
  uint64_t nodes = uint64_t{m} * static_cast<uint64_t>(valueBytes);
  for (int i = 0; i < channels; ++i) nodes *= g;
  const uint64_t nodesAt = curvesAt + curveBytes * channels;
  // One check covers codes, curves and nodes together, and it must come before the curves are
  // compared. The 64-bit sums cannot overflow, as each factor comes from a single byte or is at
  // most 4.
  if (Span(c, codesAt, nodesAt + nodes - codesAt) == nullptr) return kClutErrChannels;
  const uint8_t* first = c.data() + curvesAt;
  // All channels must have the same curve, because only a pointer to the first is kept.
  for (int i = 1; i < channels; ++i) {
    if (std::memcmp(first, first + curveBytes * static_cast<uint64_t>(i), curveBytes) != 0) {
      return kClutErrCurves;
    }
  }
  const int32_t n = static_cast<int32_t>(g);
  if ((valueBytes == 1 ? IsMonotonic8(first, n) : IsMonotonic16(first, n)) != 0) return kClutErrCurve;
  *out = RUK_CLUT_CHUNK{channels, m, byte6, n, c.data() + codesAt, first, c.data() + nodesAt,
                        valueBytes};
  return 0;
}

// An mlut chunk of values of valueBytes bytes (1, or 2 for a wmlt).
uint32_t ParseMlut(const ByteCursor& c, int32_t valueBytes, RUK_MLUT_CHUNK* out) {
  // Byte 7 is the curve length n and byte 5 the row width. The curve starts at byte 8 and n rows
  // follow it: with n 17, width 4 and 1-byte values the rows start at 25 and take 68 bytes.
  uint8_t b[4];
  for (int i = 0; i < 4; ++i) {
    if (!c.ReadAt(4 + i, &b[i])) return kClutErrMlut;
  }
  const uint64_t n = b[3], e = static_cast<uint64_t>(valueBytes);
  if (Span(c, 8, (n + n * b[1]) * e) == nullptr) return kClutErrMlut;
  const uint8_t* curve = c.data() + 8;
  const int32_t length = static_cast<int32_t>(n);
  if ((valueBytes == 1 ? IsMonotonic8(curve, length) : IsMonotonic16(curve, length)) != 0) {
    return kClutErrMlut;
  }
  *out = RUK_MLUT_CHUNK{{b[0], b[1], b[2]}, length, curve, curve + n * e, valueBytes};
  return 0;
}

// k codes start at byte 14, followed by a curve of q points and q rows of k 16-bit values. With k
// 4 and q 17 the curve is at 18, the rows are at 35 and the body takes 4 + 17 + 136 = 157 bytes.
// The range code at byte 11 is checked here because it indexes kRangeValues.
uint32_t ParseEgry(const ByteCursor& c, RUK_EGRY_CHUNK* out) {
  uint8_t b[4], range;
  int16_t value;
  for (int i = 0; i < 4; ++i) {
    if (!c.ReadAt(4 + i, &b[i])) return kClutErrRange;
  }
  if (!c.ReadAt(8, &value) || !c.ReadAt(11, &range) || range > 3) return kClutErrRange;
  const uint64_t k = b[1], q = b[3];
  if (Span(c, 14, k + q + q * k * 2) == nullptr) return kClutErrRange;
  const uint8_t* curve = c.data() + 14 + k;
  if (IsMonotonic8(curve, static_cast<int32_t>(q)) != 0) return kClutErrEgryCurve;
  *out = RUK_EGRY_CHUNK{{b[0], b[1], b[2], b[3]}, value,       kRangeValues[range],
                        c.data() + 14,            curve,       curve + q};
  return 0;
}

// An s16 pair at bytes 4 and 6 of a chunk.
bool ReadPair(const ByteCursor& c, int32_t* pair) {
  // Both values are read into locals first, so a chunk that is too short leaves the pair
  // unchanged.
  int16_t a = 0, b = 0;
  if (!c.ReadAt(4, &a) || !c.ReadAt(6, &b)) return false;
  pair[0] = a;
  pair[1] = b;
  return true;
}

// The value of ink code 20: true with *value, false when the chunk holds no
// code 20 or does not fit.
bool ReadInkd(const ByteCursor& c, int32_t* value) {
  uint8_t n;
  // Each ink takes three bytes, one for its code and two for its value, and all the codes come
  // before all the values.
  if (!c.ReadAt(5, &n) || n == 0 || Span(c, 6, uint64_t{n} * 3) == nullptr) return false;
  for (int i = 0; i < n; ++i) {
    if (c.data()[6 + i] != 20) continue;
    int16_t v = 0;
    // With 3 inks and code 20 in place 1 the value is at 6 + 3 + 2 = 11, inside the span checked
    // above. The first code 20 wins.
    c.ReadAt(6 + n + 2 * i, &v);
    *value = v;
    return true;
  }
  return false;
}

// 0, kClutErrRange for a format other than 1, or 1 for a refusal without code.
uint32_t ParseAbwp(const ByteCursor& c, RUK_ABWP_CHUNK* out) {
  uint8_t format, n, range;
  int16_t rows, count;
  if (!c.ReadAt(4, &format) || format != 1) return kClutErrRange;
  if (!c.ReadAt(5, &n) || !c.ReadAt(7, &rows) || !c.ReadAt(9, &count) || !c.ReadAt(12, &range)) {
    return 1;
  }
  // Negative rows must be refused before the cast below, which would turn them into a huge
  // unsigned number. Zero rows are accepted.
  if (n > 12 || count <= 0 || range > 3 || rows < 0) return 1;
  const uint64_t r = static_cast<uint64_t>(rows);
  // From byte 15 come n codes, one byte per row, then the rows of n 16-bit values: 4 codes and 256
  // rows take 4 + 256 + 2048 = 2308 bytes.
  if (Span(c, 15, n + r + r * n * 2) == nullptr) return 1;
  *out = RUK_ABWP_CHUNK{format, n, rows, count, kRangeValues[range], c.data() + 15,
                        c.data() + 15 + n, c.data() + 15 + n + r};
  return 0;
}

// Copies the first count bytes of a node with the mode's rule.
int32_t CopyNode(const uint8_t* node, int32_t count, int32_t mode, int32_t k, uint8_t* out) {
  return CopyWithMode(count, mode, k, [node](int32_t i) { return node[i]; }, out);
}

}  // namespace

// Form 0 is the narrow form: wlut and wmlt entries are not looked up, and their records stay
// marked as absent.
RUK_COLOUR_TABLE* ParseColourTable(RUK_RESOURCE table, RUK_MEM_POOL* pool) {
  return ParseColourTableEx(table, 0, pool);
}

// Each part is first set to its absent marks and then parsed when the directory has it, so a
// missing chunk is no error while a malformed one fails the whole table. A wrong signature and a
// bad directory share one error code.
RUK_COLOUR_TABLE* ParseColourTableEx(RUK_RESOURCE table, uint32_t forms, RUK_MEM_POOL* pool) {
  const ByteCursor in(table.data, table.size);
  Directory dir;
  if (!RangeInside(0, 2, in.size()) || std::memcmp(in.data(), "KQ", 2) != 0 ||
      !ReadDirectory(in, (forms & kColourTableWide) != 0, &dir)) {
    SetErrorCode(kClutErrMagic);
    return nullptr;
  }
  auto* t = static_cast<RUK_COLOUR_TABLE*>(PoolAlloc(pool, sizeof(RUK_COLOUR_TABLE)));
  if (t == nullptr) return nullptr;
  auto fail = [](uint32_t code) -> RUK_COLOUR_TABLE* {
    // Code 1 stands for a refusal without a code, so it is not recorded.
    if (code > 1) SetErrorCode(code);
    return nullptr;
  };
  if (!VersionIs5100(in)) return fail(kClutErrVersion);

  // The lookup tables; an absent one keeps channels and length -1.
  struct Lut {
    // Exactly one of grid and mono is set in each row of luts, and that choice decides which
    // parser runs.
    Chunk chunk;
    int32_t valueBytes;
    RUK_CLUT_CHUNK* grid;
    RUK_MLUT_CHUNK* mono;
  };
  const Lut luts[4] = {{kClut, 1, &t->clut, nullptr},
                       {kMlut, 1, nullptr, &t->mlut},
                       {kWlut, 2, &t->wlut, nullptr},
                       {kWmlt, 2, nullptr, &t->wmlt}};
  for (const Lut& lut : luts) {
    const int64_t at = dir.at[lut.chunk];
    uint32_t rc = 0;
    if (lut.grid != nullptr) {
      *lut.grid = RUK_CLUT_CHUNK{-1, -1, -1, -1, nullptr, nullptr, nullptr, lut.valueBytes};
      if (at >= 0) rc = ParseClut(ChunkCursor(in, at), lut.valueBytes, lut.grid);
    } else {
      *lut.mono = RUK_MLUT_CHUNK{{-1, -1, -1}, -1, nullptr, nullptr, lut.valueBytes};
      if (at >= 0) rc = ParseMlut(ChunkCursor(in, at), lut.valueBytes, lut.mono);
    }
    if (rc != 0) return fail(rc);
  }
  t->egry = RUK_EGRY_CHUNK{{-1, -1, -1, -1}, -1, -1, nullptr, nullptr, nullptr};
  if (dir.at[kEgry] >= 0) {
    if (const uint32_t rc = ParseEgry(ChunkCursor(in, dir.at[kEgry]), &t->egry); rc != 0) return fail(rc);
  }
  // -1 marks a value as not given, which the gamma comparison at the end relies on.
  t->cdbg[0] = t->cdbg[1] = t->mdbg[0] = t->mdbg[1] = t->gama = -1;
  if (dir.at[kCdbg] >= 0 && !ReadPair(ChunkCursor(in, dir.at[kCdbg]), t->cdbg)) {
    return fail(kClutErrRange);
  }
  if (dir.at[kMdbg] >= 0 && !ReadPair(ChunkCursor(in, dir.at[kMdbg]), t->mdbg)) {
    return fail(kClutErrRange);
  }
  if (dir.at[kGama] >= 0) {
    int16_t g;
    if (!ChunkCursor(in, dir.at[kGama]).ReadAt(4, &g)) return fail(kClutErrRange);
    t->gama = g;
  }
  t->abwp = RUK_ABWP_CHUNK{-1, -1, -1, -1, -1, nullptr, nullptr, nullptr};
  if (dir.at[kAbwp] >= 0) {
    t->hasAbwp = 1;
    t->inkdValue = -1;
    // The inkd and ctcn chunks are read only together with an abwp chunk; without one they are
    // ignored even if malformed. An inkd chunk that is present but has no code 20 fails the table.
    if (dir.at[kInkd] >= 0 && !ReadInkd(ChunkCursor(in, dir.at[kInkd]), &t->inkdValue)) {
      return fail(1);
    }
    if (const uint32_t rc = ParseAbwp(ChunkCursor(in, dir.at[kAbwp]), &t->abwp); rc != 0) return fail(rc);
    if (dir.at[kCtcn] >= 0) {
      const ByteCursor c = ChunkCursor(in, dir.at[kCtcn]);
      if (ParseChannelTable(c.data(), c.size(), t->ctcn) != 1) return fail(1);
    }
  }
  // The gamma can be given in two places, and they must agree when both are present. A stored -1
  // counts as not given.
  if (t->egry.value != -1 && t->gama != -1 && t->egry.value != t->gama) return fail(kClutErrGamma);
  return t;
}

uint32_t FreeColourTable(RUK_COLOUR_TABLE* table, RUK_MEM_POOL* pool) {
  // Only the record goes back to the pool; the resource bytes it points to are left alone. A NULL
  // table answers 4401.
  return table == nullptr ? 4401 : PoolFree(pool, table);
}

int32_t CheckTableSignature(const uint8_t* p, size_t size) {
  const ByteCursor in(p, size);
  int16_t a = 0, b = 0;
  // Data too short for both values answers 0, the same as a wrong signature.
  return in.ReadAt(0, &a) && in.ReadAt(2, &b) && a == 75 && b == -75 ? 1 : 0;
}

// 255 ends the list, so codes behind it do not count: 1, 2, 255, 4 gives 2.
int32_t CountBefore255(const uint8_t* codes, int32_t n) {
  int32_t count = 0;
  while (count < n && codes[count] != 255) ++count;
  return count;
}

// Word 0 of the list is its length and the result counts from the word after it: searching 20 in
// 3, 10, 20, 30 gives 1.
int32_t FindWordIndex(const int32_t* list, int32_t value) {
  if (list == nullptr) return -1;
  for (int32_t i = 0; i < list[0]; ++i) {
    if (list[1 + i] == value) return i;
  }
  return -1;
}

int32_t GetClutGridSize(const RUK_COLOUR_TABLE* t) { return t == nullptr ? -1 : t->clut.grid; }

int32_t GetClutOutputCode(const RUK_COLOUR_TABLE* t, int32_t i) {
  // nodeBytes is both the number of codes and the number of values in a node, so i also names a
  // place within a node.
  if (t == nullptr || t->clut.codes == nullptr || i < 0 || i >= t->clut.nodeBytes) return -1;
  return t->clut.codes[i];
}

int32_t GetClutOutputCount(const RUK_COLOUR_TABLE* t) {
  if (t == nullptr || t->clut.codes == nullptr) return -1;
  return CountBefore255(t->clut.codes, t->clut.nodeBytes);
}

int32_t GetClutCurveValue(const RUK_COLOUR_TABLE* t, int32_t i) {
  if (t == nullptr || t->clut.curve == nullptr || i < 0 || i >= t->clut.grid) return -1;
  return t->clut.curve[i];
}

// The last index runs fastest: with grid 17, the indexes 1, 2, 3 give node (1 x 17 + 2) x 17 + 3 =
// 326. An absent table has -1 channels and is refused by the first test.
int32_t LookupClut3(const RUK_COLOUR_TABLE* t, int32_t i0, int32_t i1, int32_t i2, int32_t mode,
                    int32_t k, uint8_t* out) {
  if (t == nullptr || t->clut.channels != 3) return -1;
  const int32_t g = t->clut.grid;
  for (const int32_t i : {i0, i1, i2}) {
    if (i < 0 || i >= g) return -1;
  }
  const size_t node = (static_cast<size_t>(i0) * g + i1) * g + i2;
  // The step between nodes is the full node width, although only the values whose codes come
  // before the first 255 are handed to the copy.
  return CopyNode(t->clut.nodes + node * t->clut.nodeBytes, GetClutOutputCount(t), mode, k, out);
}

int32_t LookupClut4(const RUK_COLOUR_TABLE* t, int32_t c0, int32_t c1, int32_t c2, int32_t c3,
                    int32_t mode, int32_t k, uint8_t* out) {
  if (t == nullptr || t->clut.channels != 4) return -1;
  const int32_t g = t->clut.grid;
  for (const int32_t i : {c0, c1, c2, c3}) {
    if (i < 0 || i >= g) return -1;
  }
  // The same order with one more channel: with grid 9, the indexes 1, 0, 2, 3 give node 750. The
  // cast keeps the whole product in size_t, since int32_t is too small for the largest grids.
  const size_t node = ((static_cast<size_t>(c0) * g + c1) * g + c2) * g + c3;
  return CopyNode(t->clut.nodes + node * t->clut.nodeBytes, GetClutOutputCount(t), mode, k, out);
}

// The argument is the byte's position in the chunk, 4 to 7, not an index from 0; position 7 is the
// curve length.
int32_t GetMlutByte(const RUK_COLOUR_TABLE* t, int32_t byte) {
  if (t == nullptr || t->mlut.curve == nullptr || byte < 4 || byte > 7) return -1;
  return byte == 7 ? t->mlut.length : t->mlut.bytes[byte - 4];
}

int32_t GetMlutCurveValue(const RUK_COLOUR_TABLE* t, int32_t i) {
  if (t == nullptr || t->mlut.curve == nullptr || i < 0 || i >= t->mlut.length) return -1;
  return t->mlut.curve[i];
}

// There are three answers: 1 inside the row width, 0 outside it and -1 without an mlut chunk, so
// the result must not be used as a plain truth value.
int32_t IsBelowMlutWidth(const RUK_COLOUR_TABLE* t, int32_t i) {
  if (t == nullptr || t->mlut.curve == nullptr) return -1;
  return i >= 0 && i < t->mlut.bytes[1] ? 1 : 0;
}

// Copies the whole row without a mode, so out needs room for the full width that GetMlutByte gives
// for position 5.
int32_t CopyMlutRow(const RUK_COLOUR_TABLE* t, int32_t i, uint8_t* out) {
  if (t == nullptr || t->mlut.curve == nullptr || out == nullptr || i < 0 || i >= t->mlut.length) {
    return -1;
  }
  const int32_t width = t->mlut.bytes[1];
  std::memcpy(out, t->mlut.data + static_cast<size_t>(i) * width, static_cast<size_t>(width));
  return 0;
}

int32_t GetEgryValue(const RUK_COLOUR_TABLE* t) { return t == nullptr ? -1 : t->egry.value; }

int32_t GetEgryRange(const RUK_COLOUR_TABLE* t) { return t == nullptr ? -1 : t->egry.rangeValue; }

int32_t GetEgryCode(const RUK_COLOUR_TABLE* t, int32_t i) {
  if (t == nullptr || t->egry.codes == nullptr || i < 0 || i >= t->egry.bytes[1]) return -1;
  return t->egry.codes[i];
}

int32_t GetEgryCodeCount(const RUK_COLOUR_TABLE* t) {
  if (t == nullptr || t->egry.codes == nullptr) return -1;
  return CountBefore255(t->egry.codes, t->egry.bytes[1]);
}

int32_t GetEgryCurveValue(const RUK_COLOUR_TABLE* t, int32_t i) {
  if (t == nullptr || t->egry.curve == nullptr || i < 0 || i >= t->egry.bytes[3]) return -1;
  return t->egry.curve[i];
}

int32_t CopyEgryRow(const RUK_COLOUR_TABLE* t, int32_t i, int32_t mode, int32_t k,
                    uint16_t* out) {
  if (t == nullptr || t->egry.rows == nullptr || out == nullptr || i < 0 ||
      i >= t->egry.bytes[3] || mode < kClutAll || mode > kClutOnly) {
    return -1;
  }
  const int32_t count = GetEgryCodeCount(t);
  // The row may not have more values than a clut node. Without a clut chunk nodeBytes is -1, so
  // the copy is refused then even if the egry chunk is complete.
  if (count > t->clut.nodeBytes) return -1;
  // Rows are spaced by all the codes, including those from the first 255 on: with 4 codes, row 3
  // starts at byte 24.
  const uint8_t* row = t->egry.rows + static_cast<size_t>(i) * t->egry.bytes[1] * 2;
  return CopyWithMode(count, mode, k, [row](int32_t j) { return ReadU16LE(row + 2 * j); }, out);
}

int32_t GetCdbg(const RUK_COLOUR_TABLE* t, int32_t end) {
  return t == nullptr || end < 0 || end > 1 ? -1 : t->cdbg[end];
}

int32_t GetMdbg(const RUK_COLOUR_TABLE* t, int32_t end) {
  return t == nullptr || end < 0 || end > 1 ? -1 : t->mdbg[end];
}

int32_t GetGamaValue(const RUK_COLOUR_TABLE* t) { return t == nullptr ? -1 : t->gama; }

int32_t GetAbwpCode(const RUK_COLOUR_TABLE* t, int32_t i) {
  if (t == nullptr || t->abwp.codes == nullptr || i < 0 || i >= t->abwp.codeCount) return -1;
  return t->abwp.codes[i];
}

int32_t GetAbwpByte(const RUK_COLOUR_TABLE* t, int32_t i) {
  if (t == nullptr || t->abwp.bytes == nullptr || i < 0 || i >= t->abwp.rows) return -1;
  return t->abwp.bytes[i];
}

// Counts every code other than 255 wherever it stands, unlike CountBefore255: 1, 255, 4 gives 2
// here and 1 there.
int32_t GetAbwpCodeCount(const RUK_COLOUR_TABLE* t) {
  if (t == nullptr || t->abwp.codes == nullptr) return -1;
  int32_t count = 0;
  for (int32_t i = 0; i < t->abwp.codeCount; ++i) count += t->abwp.codes[i] != 255 ? 1 : 0;
  return count;
}

int32_t CopyAbwpRow(const RUK_COLOUR_TABLE* t, int32_t i, uint16_t* out) {
  // The format test also catches an absent chunk, whose format is -1. The row is copied in full,
  // including the places whose code is 255.
  if (t == nullptr || t->abwp.format != 1 || out == nullptr || i < 0 || i >= t->abwp.rows) {
    return -1;
  }
  const uint8_t* row = t->abwp.values + static_cast<size_t>(i) * t->abwp.codeCount * 2;
  for (int32_t j = 0; j < t->abwp.codeCount; ++j) out[j] = ReadU16LE(row + 2 * j);
  return 0;
}

int32_t GetInkdValue(const RUK_COLOUR_TABLE* t) {
  // A stored value of 0 or below is reported as -1, just like a missing one.
  return t != nullptr && t->inkdValue > 0 ? t->inkdValue : -1;
}

int32_t GetAbwpRange(const RUK_COLOUR_TABLE* t) {
  return t != nullptr && t->abwp.rangeValue > 0 ? t->abwp.rangeValue : -1;
}

int32_t GetCtcnWord(const RUK_COLOUR_TABLE* t, int32_t i) {
  // Negative words are all reported as -1, so a caller cannot tell them from an index out of
  // range.
  if (t == nullptr || i < 0 || i >= kCtcnWords || t->ctcn[i] < 0) return -1;
  return t->ctcn[i];
}

// Fills three rows of six values in both a and b, picking the ranges and parameters by the slot of
// each kind and putting them into a new order. The table must have an abwp chunk, because its
// codes decide which kinds are used.
int32_t GetConversionVectors(const RUK_COLOUR_TABLE* t, int32_t (*a)[6], int32_t (*b)[6]) {
  if (t == nullptr || a == nullptr || b == nullptr || t->abwp.codes == nullptr) return -1;
  int32_t blackCodes = 0;
  for (int32_t i = 0; i < t->abwp.codeCount; ++i) {
    blackCodes += t->abwp.codes[i] == 4 || t->abwp.codes[i] == 5 ? 1 : 0;
  }
  // Codes 4 and 5 must occur twice in total or not at all; a single one is refused. Codes 1, 2, 4,
  // 5 select the kinds 4, 5, 3, and without 4 and 5 the kinds are 1, 2, 3.
  if (blackCodes != 0 && blackCodes != 2) return -1;
  const int kinds[3] = {blackCodes == 0 ? 1 : 4, blackCodes == 0 ? 2 : 5, 3};
  for (int s = 0; s < 3; ++s) {
    const int slot = CtcnSlotOfKind(kinds[s]);
    const int32_t* r = t->ctcn + kCtcnRanges + 4 * slot;
    const int32_t* q = t->ctcn + kCtcnParams + 6 * slot;
    // The limits go by the output row s and not by the slot, unlike the ranges and parameters
    // above.
    const int32_t* limit = t->ctcn + kCtcnLimits + 2 * s;
    const int32_t va[6] = {r[2], r[0], r[3], r[1], limit[0], limit[1]};
    const int32_t vb[6] = {q[4], q[2], q[5], q[3], q[1], q[0]};
    std::memcpy(a[s], va, sizeof va);
    std::memcpy(b[s], vb, sizeof vb);
  }
  return 0;
}

// ---- SMB table ----

namespace {

constexpr uint8_t kSmbSignature[4] = {0xFB, 0x69, 0xF7, 0xDC};

struct SmbBlocks {
  const uint8_t* block[4];  // types 0 to 3, NULL when absent
  size_t bytes[4];          // from each block to the end of the table
};

// A count byte is followed by blocks of a 3-byte head, type, items and item size, and then the
// items: 10 items of 5 bytes make a block of 53. Each block must fit before the next one is
// located from its length.
bool ReadBlockList(const ByteCursor& in, uint32_t offset, SmbBlocks* out) {
  *out = SmbBlocks{};
  uint8_t count;
  if (!in.ReadAt(offset, &count)) return false;
  uint64_t at = uint64_t{offset} + 1;
  for (int k = 0; k < count; ++k) {
    uint8_t type, items, size;
    if (!in.ReadAt(at, &type) || !in.ReadAt(at + 1, &items) || !in.ReadAt(at + 2, &size)) return false;
    if (type > 5) return false;
    const uint64_t length = 3 + uint64_t{items} * size;
    if (!RangeInside(at, length, in.size())) return false;
    // The first block of a type is kept and later ones are passed over. Types 4 and 5 are valid
    // but not stored, and a higher type fails the list.
    if (type <= 3 && out->block[type] == nullptr) {
      out->block[type] = in.data() + at;
      out->bytes[type] = in.size() - static_cast<size_t>(at);
    }
    at += length;
  }
  return true;
}

// The target of item i of a block of u32 offsets: a position inside the table.
bool ItemTarget(const ByteCursor& in, const SmbBlocks& b, int type, int32_t i, size_t* out) {
  // The item must exist and be at least 4 bytes long to hold the offset. The order matters, since
  // the block's size byte may be read only once the entry is known to exist.
  if (GetTableEntry(b.block[type], b.bytes[type], i) == nullptr || b.block[type][2] < 4) {
    return false;
  }
  const uint32_t offset = GetTableEntryWord(b.block[type], b.bytes[type], i);
  if (offset >= in.size()) return false;
  *out = offset;
  return true;
}

// Follows a chain of offsets: the ink item leads to its record, the record to an item of block 3,
// and that target names the items of blocks 1 and 2. The result is written only after every link
// and the data length have been checked, but the ink code is set earlier, even for an ink that
// then fails.
uint32_t ParseSmbInk(const ByteCursor& in, const SmbBlocks& b, int32_t ink, uint16_t rowLength,
                     RUK_SMB_INK* out, int32_t* code) {
  // Ink items are {ink code, u32 offset of the ink's record}.
  const uint8_t* item = GetTableEntry(b.block[0], b.bytes[0], ink);
  if (item == nullptr || b.block[0][2] < 5) return 1;
  *code = item[0];
  const uint32_t record = GetU32LE(item + 1);
  if (record == 0) return 1;
  uint8_t index3, mark;
  if (!in.ReadAt(record, &index3) || !in.ReadAt(uint64_t{record} + 1, &mark) || mark != 255) {
    return kSmbErrInkRecord;
  }
  size_t t3, t1, t2;
  uint8_t index1, columns3, index2;
  if (!ItemTarget(in, b, 3, index3, &t3) || !in.ReadAt(t3 + 2, &index1) ||
      !in.ReadAt(t3 + 3, &columns3) || !in.ReadAt(t3 + 4, &index2)) {
    return kSmbErrBlock3;
  }
  uint8_t elementSize, columns1;
  uint16_t value1;
  if (!ItemTarget(in, b, 1, index1, &t1) || !in.ReadAt(t1, &elementSize) ||
      !in.ReadAt(t1 + 1, &value1) || !in.ReadAt(t1 + 3, &columns1) ||
      (elementSize != 1 && elementSize != 2)) {
    return kSmbErrBlock1;
  }
  // The column count is stored in two places, which must agree, and it is limited to 6 before it
  // serves as a loop bound for columnValue.
  if (columns1 != columns3 || columns1 > 6) return kSmbErrColumns;
  if (!RangeInside(t1 + 4, uint64_t{columns1} * 6, in.size())) return kSmbErrBlock1;
  uint16_t end0, end255;
  if (!ItemTarget(in, b, 2, index2, &t2) || !in.ReadAt(t2 + 1, &end0) ||
      !in.ReadAt(t2 + 3, &end255)) {
    return kSmbErrBlock2;
  }
  // The data starts 6 bytes into the block 3 target and holds one run of rowLength elements per
  // column: 256 rows, 3 columns and 2-byte elements take 1536 bytes.
  const uint64_t dataBytes = uint64_t{rowLength} * columns1 * elementSize;
  if (!RangeInside(t3 + 6, dataBytes, in.size())) return kSmbErrBlock3;
  *out = RUK_SMB_INK{in.data() + t3 + 6, value1, elementSize, rowLength, columns1, {}, end0, end255};
  for (int j = 0; j < columns1; ++j) {
    int16_t v = 0;
    in.ReadAt(t1 + 4 + 6 * static_cast<size_t>(j), &v);
    // Integer division cuts towards zero, so 125 becomes 12 and -125 becomes -12.
    out->columnValue[j] = v / 10;
  }
  return 0;
}

// Returns the first ink with the code, or NULL for an unknown code or a NULL table, which the
// lookups below turn into -1.
const RUK_SMB_INK* FindSmbInk(const RUK_SMB_TABLE* t, int32_t code) {
  if (t == nullptr) return nullptr;
  for (int32_t i = 0; i < t->inkCount; ++i) {
    if (t->codes[i] == code) return &t->inks[i];
  }
  return nullptr;
}

}  // namespace

RUK_SMB_TABLE* ParseSmbTable(RUK_RESOURCE table, RUK_MEM_POOL* pool) {
  return ParseSmbTableEx(table, kRukInkMax, pool);
}

RUK_SMB_TABLE* ParseSmbTableEx(RUK_RESOURCE table, int32_t inkLimit, RUK_MEM_POOL* pool) {
  const ByteCursor in(table.data, table.size);
  if (!RangeInside(4, 4, in.size()) || std::memcmp(in.data() + 4, kSmbSignature, 4) != 0) {
    SetErrorCode(kSmbErrSignature);
    return nullptr;
  }
  auto* t = static_cast<RUK_SMB_TABLE*>(PoolAlloc(pool, sizeof(RUK_SMB_TABLE)));
  if (t == nullptr) return nullptr;
  uint32_t version, listOffset;
  uint16_t rowLength;
  if (!in.ReadAt(8, &version) || version != 5) {
    SetErrorCode(kSmbErrVersion);
    return nullptr;
  }
  SmbBlocks blocks;
  // These refusals, and a bad ink count below, return NULL without recording a code in this
  // function, unlike a wrong signature or version.
  if (!in.ReadAt(12, &listOffset) || !in.ReadAt(16, &rowLength) ||
      !ReadBlockList(in, listOffset, &blocks) || blocks.block[0] == nullptr) {
    return nullptr;
  }
  const int32_t inks = blocks.block[0][1];
  // kSmbInkMax applies whatever limit the caller passes, so a larger inkLimit cannot raise it.
  if (inks < 1 || inks > inkLimit || inks > kSmbInkMax) return nullptr;
  for (int32_t& code : t->codes) code = -1;
  for (int32_t i = 0; i < inks; ++i) {
    const uint32_t rc = ParseSmbInk(in, blocks, i, rowLength, &t->inks[i], &t->codes[i]);
    if (rc != 0) {
      if (rc > 1) SetErrorCode(rc);
      return nullptr;
    }
  }
  // The count is set last, when every ink has been parsed; one bad ink refuses the whole table.
  t->inkCount = inks;
  return t;
}

uint32_t FreeSmbTable(RUK_SMB_TABLE* table, RUK_MEM_POOL* pool) {
  // As with the colour table, only the record is released; a NULL table answers 4501.
  return table == nullptr ? 4501 : PoolFree(pool, table);
}

int32_t GetSmbColumnCount(const RUK_SMB_TABLE* t, int32_t code) {
  const RUK_SMB_INK* ink = FindSmbInk(t, code);
  return ink == nullptr ? -1 : ink->columnCount;
}

int32_t GetSmbRowLength(const RUK_SMB_TABLE* t, int32_t code) {
  const RUK_SMB_INK* ink = FindSmbInk(t, code);
  return ink == nullptr ? -1 : ink->rowLength;
}

int32_t GetSmbValue1(const RUK_SMB_TABLE* t, int32_t code) {
  const RUK_SMB_INK* ink = FindSmbInk(t, code);
  return ink == nullptr ? -1 : ink->value1;
}

// The value is the one already divided by 10 in ParseSmbInk, so a stored 125 comes back as 12.
int32_t GetSmbColumnValue(const RUK_SMB_TABLE* t, int32_t code, int32_t j) {
  const RUK_SMB_INK* ink = FindSmbInk(t, code);
  return ink == nullptr || j < 0 || j >= ink->columnCount ? -1 : ink->columnValue[j];
}

int32_t GetSmbEntry(const RUK_SMB_TABLE* t, int32_t code, int32_t row, int32_t column) {
  const RUK_SMB_INK* ink = FindSmbInk(t, code);
  if (ink == nullptr || row < 0 || row >= ink->rowLength || column < 0 ||
      column >= ink->columnCount) {
    return -1;
  }
  const uint8_t* p =
      ink->data + (static_cast<size_t>(ink->rowLength) * column + row) * ink->elementSize;
  return ink->elementSize == 1 ? p[0] : ReadU16LE(p);
}

int32_t GetSmbElementSize(const RUK_SMB_TABLE* t, int32_t code) {
  const RUK_SMB_INK* ink = FindSmbInk(t, code);
  return ink == nullptr ? -1 : ink->elementSize;
}

// A stored 0 is passed on as 0, unlike in GetInkdValue; -1 is the answer for a code that the table
// does not have.
int32_t GetSmbEnd0(const RUK_SMB_TABLE* t, int32_t code) {
  const RUK_SMB_INK* ink = FindSmbInk(t, code);
  return ink == nullptr ? -1 : ink->end0;
}

int32_t GetSmbEnd255(const RUK_SMB_TABLE* t, int32_t code) {
  const RUK_SMB_INK* ink = FindSmbInk(t, code);
  return ink == nullptr ? -1 : ink->end255;
}

}  // namespace vorn::ht
