// One plane line of the single-engine front: output columns taken from a
// band line through the front's column tables, with a fill outside the area
// to print and outside the band.
#ifndef VORN_HALFTONE_FRONT_SCALE_COLUMNS_H
#define VORN_HALFTONE_FRONT_SCALE_COLUMNS_H

#include <cstdint>

namespace vorn::ht {

struct ColumnScale {
  int64_t columns = 0;  // output columns of the line
  int64_t lo = 0;       // columns [lo, hi) lie inside the clip; 0 <= lo <= hi <= columns
  int64_t hi = 0;
  int64_t start = 0;    // the table entry of column lo is start + lo - first
  int64_t first = 0;
  // The column table (source byte offsets) and the source pixel of each
  // entry; an entry is taken only when its pixel is below `width` and its
  // whole pixel (pixel_bytes from the offset) lies inside the line of bpl
  // bytes.
  const int32_t* offsets = nullptr;
  const int32_t* pixels = nullptr;
  int64_t entries = 0;
  int64_t width = 0;
  int64_t bpl = 0;
  int64_t pixel_bytes = 1;
  // offsets[t] == t * linear for every entry (no scaling), or 0: the
  // columns that pass the test are then one run, copied without the table.
  int64_t linear = 0;
  int32_t step = 1;   // dst bytes from one column to the next
  int32_t bytes = 1;  // bytes of each column, 1 to min(pixel_bytes, 20)
  uint8_t fill = 0;
};

// Writes bytes 0 .. bytes - 1 of every column of dst; the other bytes of dst
// keep their values.
void ScaleColumns(uint8_t* dst, const uint8_t* src, const ColumnScale& scale);

// Whether every column of [first, first + count) takes its pixel from the
// band line unscaled (linear offsets at the column step, inside the clip
// and the line, no fill among them); *offset is then the line's byte of
// column `first`, and column c's pixel lies (c - first) x step bytes on.
bool ColumnsFromLine(const ColumnScale& scale, int64_t first, int64_t count, int64_t* offset);

// The most lines of one ScaleColumns call over several lines.
inline constexpr int32_t kMaxScaledLines = 20;

// ScaleColumns(dst[k], src[k], scale) for each of `lines` line pairs, in
// one pass over the columns where the layout allows (lines apart from each
// other, every channel's column at the same offsets).
void ScaleColumns(uint8_t* const* dst, const uint8_t* const* src, int32_t lines, const ColumnScale& scale);

}  // namespace vorn::ht

#endif
