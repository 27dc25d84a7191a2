// The shared block writers of the table images.
#include "halftone/engine/table_blocks.h"

#include <algorithm>
#include <array>

#include "halftone/engine/ruk_helpers.h"

namespace vorn::ht {

namespace {

constexpr uint32_t kBlockVersion1 = 1;
constexpr uint32_t kLevelFullScale = 4080;
constexpr uint32_t kMaxField16 = 0xFFFF;

// Ink codes with their block slot; code 0 shares the slot of code 12.
constexpr std::array<std::array<int32_t, 2>, 17> kInkBlockSlots{{{1, 0},
                                                                 {2, 1},
                                                                 {3, 2},
                                                                 {12, 3},
                                                                 {4, 4},
                                                                 {5, 5},
                                                                 {7, 6},
                                                                 {11, 7},
                                                                 {14, 8},
                                                                 {15, 9},
                                                                 {9, 10},
                                                                 {13, 11},
                                                                 {0, 3},
                                                                 {21, 12},
                                                                 {23, 13},
                                                                 {24, 14},
                                                                 {25, 15}}};

// The dot sizes of a level-table block: u8 n, u8 width, each column's
// values padded to n.
size_t PutDotSizes(uint8_t** out, const LEVEL_BLOCK_DOTS& dots, int32_t columns) {
  // The longest column sets n, capped at kLevelBlockDotsMax. Counts of 3 and 5 give n = 5, and the
  // first column ends with two filler values.
  uint32_t n = 0;
  for (int32_t c = 0; c < columns; ++c) {
    n = std::max(n, std::min<uint32_t>(dots.counts[c], kLevelBlockDotsMax));
  }
  const bool wide = dots.width == 2;
  // The filler is all ones in the chosen width, not zero, so a reader can tell it from a stored 0.
  const uint32_t empty = wide ? 0xFFFF : 0xFF;
  size_t bytes = PutU8(out, n);
  bytes += PutU8(out, dots.width);
  for (int32_t c = 0; c < columns; ++c) {
    for (uint32_t k = 0; k < n; ++k) {
      const uint32_t v = k < dots.counts[c] ? dots.values[c][k] : empty;
      bytes += wide ? PutU16LE(out, v) : PutU8(out, v);
    }
  }
  return bytes;
}

// Two lead bytes, 1 and 0, then each column's points as 16-bit values. The lead is two bytes long,
// so the points stay on even offsets when the section starts on one.
size_t PutPoints(uint8_t** out, const LEVEL_BLOCK_DOTS& dots, int32_t columns) {
  size_t bytes = PutU8(out, 1);
  bytes += PutU8(out, 0);
  for (int32_t c = 0; c < columns; ++c) {
    for (uint32_t v : dots.points[c]) bytes += PutU16LE(out, v);
  }
  return bytes;
}

}  // namespace

// Writes through its own copy of at, so the caller's position does not move. With a NULL at it
// only reports the length, which lets the same code measure and write.
size_t PutBlockHeader(uint8_t* at, uint32_t id, uint32_t size) {
  if (id == kNoBlockHeader) return PutU32LE(at != nullptr ? &at : nullptr, size);
  if (at != nullptr) PutU32PairAt(at, id, size);
  return kBlockHeaderBytes;
}

// Leaves room for the header and starts the payload behind it, since the size is known only at
// Close. Without an output position start_ and at_ stay NULL and the block only measures. start_
// has to be declared ahead of at_, because members are initialised in declaration order and at_
// reads it.
TableBlock::TableBlock(uint8_t** cursor, uint32_t id)
    : cursor_(cursor),
      start_(cursor != nullptr ? *cursor : nullptr),
      at_(start_ == nullptr ? nullptr
                            : start_ + (id == kNoBlockHeader ? 0 : kBlockHeaderBytes)),
      id_(id) {}

// Padding is added to payload first, so the size stored in the header includes it. The caller's
// cursor moves only here, which means a block never closed leaves it where it was.
size_t TableBlock::Close(bool pad) {
  if (pad) payload += PutZeros(Out(), PadTo4(payload));
  // The size field has 32 bits; a longer payload answers 0, with no header written and the cursor
  // unmoved.
  if (payload > UINT32_MAX) return 0;
  const size_t header = id_ == kNoBlockHeader ? 0 : kBlockHeaderBytes;
  if (start_ != nullptr) {
    if (header != 0) PutBlockHeader(start_, id_, static_cast<uint32_t>(payload));
    *cursor_ = start_ + header + payload;
  }
  return header + payload;
}

// Compares the whole code, so a variant code such as 257 finds no slot although its base ink 1 has
// slot 0. Codes absent from the table, 10 and 16 among them, give -1 as well.
int32_t InkBlockSlot(int32_t code) {
  for (const auto& [c, slot] : kInkBlockSlots) {
    if (c == code) return slot;
  }
  return -1;
}

// Identity means entry v equals v * 256, so entry 3 must be 768. NULL counts as identity, which
// lets WriteLevelBlock drop the curve section in both cases.
bool IsIdentityCurve256(const uint32_t* curve) {
  if (curve == nullptr) return true;
  for (uint32_t v = 0; v < kCurveBlockEntries; ++v) {
    if (curve[v] != v << 8) return false;
  }
  return true;
}

// Writes fixed fields, a table of four offset words, the level values and then up to four
// sections: amounts, dot sizes, points and curve. Bad arguments answer 0 before anything is
// written.
size_t WriteLevelBlock(uint8_t** cursor, uint32_t id, const LEVEL_BLOCK& t) {
  if ((t.version != 2 && t.version != 3) || t.columns < 1 || t.columns > kLevelBlockColumnsMax ||
      t.rows < 1 || static_cast<uint32_t>(t.rows) > kMaxField16 || t.levelValues == nullptr ||
      t.amounts == nullptr) {
    return 0;
  }
  const bool v3 = t.version == 3;
  TableBlock b(cursor, id);
  b.payload += PutU32LE(b.Out(), t.version);
  b.payload += PutU8(b.Out(), static_cast<uint32_t>(t.columns));
  b.payload += PutU8(b.Out(), 2);
  b.payload += PutU8(b.Out(), 0);
  // The fields up to the full-scale word take 24 bytes in version 3 and 8 in version 2, so the
  // offset table starts at payload byte 28 or 12.
  if (v3) {
    b.payload += PutU8(b.Out(), t.rowOrder);
    b.payload += PutU8(b.Out(), t.calibrate);
    b.payload += PutU8(b.Out(), t.cumulate);
    b.payload += PutU16LE(b.Out(), t.firstPercentage);
    b.payload += PutU16LE(b.Out(), t.secondPercentage);
    b.payload += PutU16LE(b.Out(), t.word);
    b.payload += PutZeros(b.Out(), 8);
  } else {
    b.payload += PutU8(b.Out(), 0);
  }
  b.payload += PutU16LE(b.Out(), kLevelFullScale);
  b.payload += PutU16LE(b.Out(), static_cast<uint32_t>(t.rows));
  // Offset word w takes the payload length reached where its section begins.
  uint8_t* offsets = b.At();
  // offsets was taken before these zeros advance the write position. A word left at 0 marks an
  // absent section; no real section can start at 0, since all of them lie behind this table.
  b.payload += PutZeros(b.Out(), 16);
  // Offsets count from the start of the payload, not from the block header. The write goes through
  // a local pointer, so patching a word does not disturb the position where the next section goes.
  const auto markSection = [&](int32_t w) {
    if (offsets == nullptr) return;
    uint8_t* at = offsets + 4 * w;
    PutU32LE(&at, static_cast<uint32_t>(b.payload));
  };
  // These values precede section 0 and have no offset word; a reader finds them directly behind
  // the table. A value of 255 is stored as 2550.
  for (int32_t c = 0; c < t.columns; ++c) {
    b.payload += PutU16LE(b.Out(), static_cast<uint32_t>(t.levelValues[c]) * 10u);
  }
  markSection(0);
  const size_t rows = static_cast<size_t>(t.rows);
  const size_t columns = static_cast<size_t>(t.columns);
  if (!v3 || t.rowOrder == 1) {
    for (size_t i = 0; i < rows * columns; ++i) b.payload += PutU16LE(b.Out(), t.amounts[i]);
  } else {
    // amounts is held row by row, and this branch writes it column by column. With 2 rows and 3
    // columns the entries go out in the order 0, 3, 1, 4, 2, 5.
    for (size_t c = 0; c < columns; ++c) {
      for (size_t r = 0; r < rows; ++r) b.payload += PutU16LE(b.Out(), t.amounts[r * columns + c]);
    }
  }
  if (t.dots != nullptr) {
    markSection(1);
    b.payload += PutDotSizes(b.Out(), *t.dots, t.columns);
    // Narrow dot sizes can take an odd number of bytes: 3 columns of 3 make 2 + 9 = 11. One zero
    // then puts the points on an even offset.
    b.payload += PutZeros(b.Out(), b.payload % 2);
    markSection(2);
    b.payload += PutPoints(b.Out(), *t.dots, t.columns);
  }
  if (!IsIdentityCurve256(t.curve)) {
    markSection(3);
    b.payload += PutU16LE(b.Out(), kCurveBlockEntries);
    b.payload += PutU8(b.Out(), 16);
    b.payload += PutU8(b.Out(), 0);
    for (int32_t v = 0; v < kCurveBlockEntries; ++v) b.payload += PutU16LE(b.Out(), t.curve[v]);
  }
  return b.Close();
}

size_t WriteThresholdBlock(uint8_t** cursor, uint32_t id, const THRESHOLD_BLOCK& t) {
  if (t.width < 1 || t.width > kMaxField16 || t.height < 1 || t.height > kMaxField16 ||
      (t.values == nullptr && t.packedValues == nullptr)) {
    return 0;
  }
  TableBlock b(cursor, id);
  b.payload += PutU32LE(b.Out(), kBlockVersion1);
  b.payload += PutU16LE(b.Out(), t.width);
  b.payload += PutU16LE(b.Out(), t.height);
  b.payload += PutU8(b.Out(), t.order);
  // A zero rowShift selects kind 1 even when both shifts are zero. If both are non-zero neither is
  // stored, and zeroShiftField decides whether three zero bytes hold the field's place. The cells
  // therefore start at payload byte 16, or at 13 without those bytes.
  if (t.rowShift == 0) {
    b.payload += PutU8(b.Out(), 1);
    b.payload += PutU16LE(b.Out(), t.columnShift);
  } else if (t.columnShift == 0) {
    b.payload += PutU8(b.Out(), 2);
    b.payload += PutU16LE(b.Out(), t.rowShift);
  } else if (t.zeroShiftField) {
    b.payload += PutZeros(b.Out(), 3);
  }
  b.payload += PutZeros(b.Out(), 4);
  const size_t cells = size_t{t.width} * t.height;
  for (size_t i = 0; i < cells; ++i) {
    // values wins when both sources are given. packedValues holds two cells per word, low half
    // first: cell 5 is the upper half of word 2. For even cells the upper half is still in v and
    // is dropped by the 16-bit write.
    const uint32_t v = t.values != nullptr ? t.values[i] : t.packedValues[i / 2] >> (16 * (i % 2));
    b.payload += PutU16LE(b.Out(), v);
  }
  return b.Close();
}

size_t WriteByteBlock(uint8_t** cursor, uint32_t id, uint32_t value) {
  TableBlock b(cursor, id);
  b.payload += PutU32LE(b.Out(), kBlockVersion1);
  b.payload += PutU8(b.Out(), value);
  b.payload += PutZeros(b.Out(), 3);
  return b.Close();
}

// The payload is 4 + 2 + 2 = 8 bytes, already a multiple of four.
size_t WritePairBlock(uint8_t** cursor, uint32_t id, uint32_t a, uint32_t b2) {
  TableBlock b(cursor, id);
  b.payload += PutU32LE(b.Out(), kBlockVersion1);
  b.payload += PutU16LE(b.Out(), a);
  b.payload += PutU16LE(b.Out(), b2);
  return b.Close();
}

// Writes 16 bytes straight through cursor with no block header, so the caller has to count the
// returned length in its own block.
size_t PutShortLutHead(uint8_t** cursor, uint32_t count, uint32_t byte5, uint32_t grid) {
  // One statement a field: the cursor moves in field order.
  size_t n = PutU32LE(cursor, kBlockVersion1);
  n += PutU8(cursor, count);
  n += PutU8(cursor, byte5);
  n += PutU16LE(cursor, grid);
  return n + PutZeros(cursor, 8);
}

}  // namespace vorn::ht
