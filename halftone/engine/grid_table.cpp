/*
 * Opens a threshold grid held in a resource and answers lookups in it. CreateGridTable picks one
 * of two layouts by the signature at byte 4: a plain matrix of 12-bit or 16-bit values, or small
 * cells of 16-bit entries. The loaders check every offset and size they use, so the lookups need
 * only test their coordinates. The table points into the resource instead of copying it, so the
 * resource must stay in memory as long as the table is used.
 */
#include "halftone/engine/grid_table.h"

#include <cstring>

#include "common/codec/byte_cursor.h"
#include "halftone/engine/ruk_helpers.h"

namespace vorn::ht {

namespace {

using codec::ByteCursor;
using codec::RangeInside;

constexpr uint8_t kPlainSignature[4] = {0xCF, 0xF9, 0x2E, 0x47};
constexpr uint8_t kCellSignature[4] = {0xE7, 0xCB, 0x0D, 0x1E};
constexpr uint32_t kMaximum = 4080;

// Bytes that a matrix of n values of the given bits needs: a 12-bit value i
// is read as the u16 at 3i / 2.
uint64_t MatrixBytes(uint64_t n, int32_t bits) {
  // The last value is read as a whole u16, so three 12-bit values need 3 x 2 / 2 + 2 = 5 bytes.
  // Zero is handled apart because n - 1 would wrap.
  if (n == 0) return 0;
  return bits == 16 ? 2 * n : 3 * (n - 1) / 2 + 2;
}

uint32_t LoadPlain(const ByteCursor& in, GRID_TABLE* g) {
  uint8_t v8, v9, valueBytes, extraBits, shiftKind, byte27;
  uint16_t offset, width, height, shift;
  uint32_t maximum;
  if (!in.ReadAt(8, &v8) || !in.ReadAt(9, &v9) || v8 != 3 || v9 != 3) return kGridErrVersion;
  if (!in.ReadAt(16, &maximum) || maximum != kMaximum) return 53;
  if (!in.ReadAt(12, &width) || !in.ReadAt(14, &height) || width < 1 || height < 1) return 54;
  if (!in.ReadAt(26, &shiftKind) || shiftKind > 1) return 55;
  if (!in.ReadAt(22, &valueBytes) || !in.ReadAt(23, &extraBits)) return 56;
  // Two whole bytes make 16 bits, one byte and 4 extra bits make 12; no other pairing is accepted.
  const bool bits16 = valueBytes == 2 && extraBits == 0;
  if (!bits16 && !(valueBytes == 1 && extraBits == 4)) return 56;
  if (!in.ReadAt(27, &byte27) || byte27 != 0) return 57;
  g->valueBits = 8 * valueBytes + extraBits;
  // A matrix whose values or shift lie outside the resource is refused as
  // one of a size the data cannot hold.
  if (!in.ReadAt(10, &offset) || !in.ReadAt(24, &shift) ||
      !RangeInside(offset, MatrixBytes(uint64_t{width} * height, g->valueBits), in.size())) {
    return 54;
  }
  g->data = in.data() + offset;
  g->maximum = static_cast<int32_t>(maximum);
  g->width = width;
  g->height = height;
  (shiftKind == 1 ? g->rowShift : g->columnShift) = shift;
  g->type = kGridPlain;
  g->shiftKind = shiftKind;
  return 0;
}

uint32_t LoadCells(const ByteCursor& in, GRID_TABLE* g) {
  uint32_t f[16];  // the u32 fields at 8, 12, ..., 68
  for (int i = 0; i < 16; ++i) {
    // A field past the end of the resource is refused here, so the checks below work on complete
    // data.
    if (!in.ReadAt(8 + 4 * static_cast<size_t>(i), &f[i])) return i == 0 ? kGridErrVersion : 80;
  }
  auto at = [&f](size_t offset) { return f[(offset - 8) / 4]; };
  if (at(8) != 2) return kGridErrVersion;
  const uint32_t dataOffset = at(12), length = at(16), columns = at(20), rows = at(24);
  const uint32_t count = at(28), width = at(32), height = at(36);
  const uint32_t rowShift = at(52), columnShift = at(56);
  // The data must start right after the 72-byte head and the number of bytes given at 68. The sum
  // is 64-bit so that a large field cannot wrap into a match.
  if (uint64_t{at(68)} + 72 != dataOffset) return 80;
  if (at(40) != kMaximum) return 81;
  if (width < 1 || height < 1 || width > INT32_MAX || height > INT32_MAX) return 82;
  // Has to precede the remainders and the division below, which would otherwise divide by zero.
  if (columns < 1 || columns > 4 || rows < 1 || rows > 4) return 83;
  if (length != 8 && length != 16) return 84;
  // Each accepted shape has columns x rows equal to length: 4 x 2 or 2 x 4 for 8, 4 x 4 for 16.
  // Length is thus the number of entries in a cell.
  const bool cellsFit = length == 8 ? (columns == 4 && rows == 2) || (columns == 2 && rows == 4)
                                    : columns == 4 && rows == 4;
  if (!cellsFit) return 83;
  if (width % columns != 0) return 85;
  if (height % rows != 0) return 86;
  // Exact, since both remainders are zero by now: a 64 x 32 grid of 4 x 2 cells must declare 2048
  // / 8 = 256 cells.
  if (uint64_t{count} != uint64_t{width} * height / (columns * rows)) return 87;
  if (static_cast<int32_t>(rowShift) > 0 && static_cast<int32_t>(columnShift) > 0) return 88;
  if (rowShift % columns != 0) return 89;
  if (columnShift % rows != 0) return 90;
  if (at(60) != 0) return 91;
  if (!RangeInside(dataOffset, uint64_t{count} * length * 2, in.size())) return 80;
  g->data = in.data() + dataOffset;
  g->maximum = static_cast<int32_t>(kMaximum);
  g->width = static_cast<int32_t>(width);
  g->height = static_cast<int32_t>(height);
  g->rowShift = static_cast<int32_t>(rowShift);
  g->columnShift = static_cast<int32_t>(columnShift);
  g->type = kGridCells;
  // Holds the entries per cell, not a bit width; GetGridCellEntry uses it as index limit and
  // stride.
  g->cellValueBits = static_cast<int32_t>(length);
  g->cellColumns = static_cast<int32_t>(columns);
  g->cellRows = static_cast<int32_t>(rows);
  g->cellCount = static_cast<int32_t>(count);
  return 0;
}

}  // namespace

// On NULL, detail tells the cause: 0 when the pool gave no memory, otherwise the code of the first
// failed check. On success it is 0 as well, so test the pointer first.
GRID_TABLE* CreateGridTable(RUK_RESOURCE resource, RUK_MEM_POOL* pool, uint32_t* detail) {
  uint32_t unused;
  if (detail == nullptr) detail = &unused;
  *detail = kGridErrSignature;
  const ByteCursor in(resource.data, resource.size);
  const bool plain = RangeInside(4, 4, in.size()) && std::memcmp(in.data() + 4, kPlainSignature, 4) == 0;
  const bool cells = RangeInside(4, 4, in.size()) && std::memcmp(in.data() + 4, kCellSignature, 4) == 0;
  if (!plain && !cells) return nullptr;
  auto* g = static_cast<GRID_TABLE*>(PoolAlloc(pool, sizeof(GRID_TABLE)));
  if (g == nullptr) {
    *detail = 0;
    return nullptr;
  }
  *detail = plain ? LoadPlain(in, g) : LoadCells(in, g);
  if (*detail != 0) {
    PoolFree(pool, g);
    return nullptr;
  }
  return g;
}

int32_t GetGridValue(const GRID_TABLE* g, int32_t x, int32_t y) {
  if (g == nullptr || g->type != kGridPlain || x < 0 || x >= g->width || y < 0 || y >= g->height) {
    return -1;
  }
  const size_t i = static_cast<size_t>(g->width) * y + x;
  if (g->valueBits == 16) return ReadU16LE(g->data + 2 * i);
  if (g->valueBits != 12) return -1;
  // Two values share three bytes. With bytes 34 12 AB (hex), value 0 is the low 12 bits of 0x1234,
  // 0x234, and value 1 the high 12 bits of 0xAB12, 0xAB1.
  const int32_t window = ReadU16LE(g->data + 3 * i / 2);
  return ((i & 1) != 0 ? window >> 4 : window) & 0xFFF;
}

int32_t GetGridCellEntry(const GRID_TABLE* g, int32_t cell, int32_t index) {
  if (g == nullptr || g->type != kGridCells || cell < 0 || cell >= g->cellCount || index < 0 ||
      index >= g->cellValueBits) {
    return -1;
  }
  return ReadU16LE(g->data + (static_cast<size_t>(g->cellValueBits) * cell + index) * 2);
}

int32_t GetGridCell(const GRID_TABLE* g, int32_t row, int32_t column) {
  // A plain table has a row count of -1 and stops here or, for a row below that, in
  // GetGridCellEntry.
  if (g == nullptr || row >= GetGridRowCount(g)) return -1;
  const int32_t entry = GetGridCellEntry(g, row, column);
  return entry < 0 ? -1 : entry & 0xFFF;
}

int32_t GetGridRowCount(const GRID_TABLE* g) {
  // The number of cells side by side across the width, which is also the step from one line of
  // cells to the next in GetGridThreshold.
  return g == nullptr || g->type != kGridCells ? -1 : g->width / g->cellColumns;
}

int32_t GetGridThreshold(const GRID_TABLE* g, int32_t x, int32_t y) {
  if (g == nullptr || x < 0 || y < 0) return -1;
  if (g->type == kGridPlain) return GetGridValue(g, x, y);
  const int32_t w = g->cellColumns, h = g->cellRows, n = GetGridRowCount(g);
  if (g->type != kGridCells || w < 1 || h < 1 || n < 1) return -1;
  // x wraps round at the grid's width, while a y past the height gives a cell number that
  // GetGridCellEntry refuses. With 4 x 2 cells and n = 16, x = 70 and y = 5 give cell 17 % 16 + 2
  // x 16 = 33 and entry 1 x 4 + 2 = 6.
  const int32_t entry = GetGridCellEntry(g, (x / w) % n + (y / h) * n, (y % h) * w + x % w);
  return entry < 0 ? -1 : entry & 0xFFF;
}

int32_t GetGridKind(const GRID_TABLE* g) { return g == nullptr ? -1 : g->columnShift; }

int32_t GetGridType(const GRID_TABLE* g) { return g == nullptr ? -1 : g->type; }

}  // namespace vorn::ht
