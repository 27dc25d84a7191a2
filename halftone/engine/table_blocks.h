// The blocks of the engines' table images: a run of little-endian blocks
// {u32 id, u32 payload size, payload}, each payload zero-padded to a
// multiple of 4 unless its writer says otherwise. Both generations write
// their images through these writers: the block frame, the block slot of
// an ink code, the level-table block (version 2, and version 3 with its
// longer head), the threshold (screen, dither) block, the one-byte and
// pair blocks, and the head of a short colour-table block.
//
// Every writer takes a cursor: with a NULL cursor or byte pointer it only
// counts, otherwise it writes at the byte pointer and moves it on. Each
// returns the bytes it stands for, or 0 when it refuses. A writer given
// the id kNoBlockHeader writes and counts the payload alone, which
// measures a block's payload size.
#ifndef VORN_HALFTONE_ENGINE_TABLE_BLOCKS_H
#define VORN_HALFTONE_ENGINE_TABLE_BLOCKS_H

#include <cstddef>
#include <cstdint>

namespace vorn::ht {

inline constexpr uint32_t kNoBlockHeader = 0xFFFFFFFFu;
inline constexpr size_t kBlockHeaderBytes = 8;
// Columns of a level-table block.
inline constexpr int kLevelBlockColumnsMax = 6;
// Dot values of one column that a level-table block holds.
inline constexpr int kLevelBlockDotsMax = 4;
inline constexpr int kCurveBlockEntries = 256;

// Writes id and size little-endian at `at`, which does not move: 8; with
// id kNoBlockHeader only the size: 4. Nothing is written for a NULL `at`.
size_t PutBlockHeader(uint8_t* at, uint32_t id, uint32_t size);

// A block in progress. Its payload goes behind the 8 header bytes (at the
// cursor itself for kNoBlockHeader); writers add what they write to
// payload through Out(), and Close finishes the block.
class TableBlock {
 public:
  TableBlock(uint8_t** cursor, uint32_t id);
  // The payload's cursor: NULL while counting.
  uint8_t** Out() { return at_ != nullptr ? &at_ : nullptr; }
  // Where the payload goes on, or NULL while counting.
  uint8_t* At() const { return at_; }
  // Pads the payload with zeros to a multiple of 4 when pad is set, writes
  // the header and moves the caller's cursor past the block. Header plus
  // payload; 0 when the payload does not fit a 32-bit size.
  size_t Close(bool pad = true);

  size_t payload = 0;

 private:
  uint8_t** cursor_;
  uint8_t* start_;
  uint8_t* at_;
  uint32_t id_;
};

// The block slot of an ink code (0 to 15; codes 0 and 12 share slot 3),
// or -1 for a code without blocks.
int32_t InkBlockSlot(int32_t code);

// Entry i equal to i << 8 for all 256 entries; NULL counts as the identity.
bool IsIdentityCurve256(const uint32_t* curve);

// The dot sections of a level-table block: per column its dot values and
// its four point values.
struct LEVEL_BLOCK_DOTS {
  uint32_t width;  // written as it is; 2: 16-bit dot values, else 8-bit
  uint32_t counts[kLevelBlockColumnsMax];  // values beyond 4 are not written
  uint32_t values[kLevelBlockColumnsMax][kLevelBlockDotsMax];
  uint32_t points[kLevelBlockColumnsMax][4];
};

// One ink's level table as a block. Version 2: u32 2, u8 columns, u8 2, u8
// 0, u8 0, u16 4080, u16 rows, the four section offsets, the column values
// x 10, the amounts row by row, then the optional sections. Version 3: u32
// 3, u8 columns, u8 2, u8 0, u8 row order, u8 calibrate, u8 cumulate, u16
// first and second percentage, u16 word, 8 zero bytes, u16 4080, u16 rows,
// the four offsets, the column values x 10 and the amounts: row by row with
// row order 1, else column by column; then the optional sections.
struct LEVEL_BLOCK {
  uint32_t version;  // 2 or 3
  int32_t rows;      // 1..65535
  int32_t columns;   // 1..6
  const int32_t* levelValues;
  const uint32_t* amounts;  // rows x columns, row-major
  uint32_t rowOrder, calibrate, cumulate, firstPercentage, secondPercentage, word;  // version 3
  // The dot sizes (u8 the largest count, u8 width, each column's values
  // padded with 0xFF or 0xFFFF to that count, a zero byte to an even
  // offset) and the point records (u8 1, u8 0, four u16 per column); NULL
  // leaves both out.
  const LEVEL_BLOCK_DOTS* dots;
  // u16 256, u8 16, u8 0 and the 256 entries as u16; left out for NULL or
  // the identity.
  const uint32_t* curve;
};
size_t WriteLevelBlock(uint8_t** cursor, uint32_t id, const LEVEL_BLOCK& block);

// A threshold matrix as a block: u32 1, u16 width, u16 height, u8 order,
// the shift field ({1, u16 column shift} when the row shift is 0, {2, u16
// row shift} when the column shift is 0; with both set three zero bytes,
// or no field at all without zeroShiftField), 4 zero bytes and the width x
// height thresholds as u16. 0 for a width or height outside 1..65535 or no
// values.
struct THRESHOLD_BLOCK {
  uint32_t width;
  uint32_t height;
  uint32_t order;  // its low byte is written
  uint32_t rowShift;
  uint32_t columnShift;
  bool zeroShiftField;
  const uint16_t* values;        // the thresholds in stored order, or
  const uint32_t* packedValues;  // two to a word, low half first
};
size_t WriteThresholdBlock(uint8_t** cursor, uint32_t id, const THRESHOLD_BLOCK& block);

// u32 1, u8 value, 3 zero bytes (a count or an index).
size_t WriteByteBlock(uint8_t** cursor, uint32_t id, uint32_t value);
// u32 1, u16 a, u16 b (a phase or an offset).
size_t WritePairBlock(uint8_t** cursor, uint32_t id, uint32_t a, uint32_t b);

// The 16 head bytes of a short colour-table block: u32 1, u8 count, u8
// byte5, u16 grid and 8 zero bytes.
size_t PutShortLutHead(uint8_t** cursor, uint32_t count, uint32_t byte5, uint32_t grid);

}  // namespace vorn::ht

#endif
