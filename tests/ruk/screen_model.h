// A per-pixel model of the screen dither kernels for tests: a matrix as the
// kernels read it (cells row after row, pitch cells a row, each row carrying
// the cells that continue it), the walk through it four cells at a time
// from the phase of the span's first byte, and one span dithered pixel by
// pixel: the bit-12 test of each cell against the sample's thresholds,
// groups of four zero samples skipped or not, the pixels before the span in
// its first byte kept and those after it in its last byte cleared.
#ifndef VORN_TESTS_RUK_SCREEN_MODEL_H
#define VORN_TESTS_RUK_SCREEN_MODEL_H

#include <cstdint>
#include <vector>

namespace vorn::testing::screen_model {

// Pixel x of a line of bits-bit codes, the first pixel of a byte in its
// highest bits.
inline uint32_t PixelOf(const uint8_t* line, int bits, int32_t x) {
  const int32_t per = 8 / bits;
  const int shift = 8 - bits * (x % per + 1);
  return (line[x / per] >> shift) & ((1u << bits) - 1);
}

// A tiled threshold matrix as stored: cells[y * pitch + x].
struct Matrix {
  int32_t width;
  int32_t height;
  int32_t shiftX;
  int32_t shiftY;
  int32_t pitch;
  std::vector<uint16_t> cells;
};

// The phase of pixel x of row `row` with the origin (ox, oy): px
// from the whole tiles above, py from the whole tiles to the left, with
// signed division and remainder.
struct Phase {
  int32_t px;
  int32_t py;
};
inline Phase TilePhase(const Matrix& m, int32_t ox, int32_t oy, int32_t x, int32_t row) {
  return {((oy + row) / m.height * m.shiftX + ox + x) % m.width,
          ((ox + x) / m.width * m.shiftY + oy + row) % m.height};
}

// The cells of the pixels x0 .. x0 + n - 1 (n a multiple of 4) as the walk
// meets them: from the phase of x0, four consecutive stored cells a group;
// after a group the column moves on by 4, and past the tile's right edge it
// goes back by the width once while the row moves down by shiftY (once back
// by the height when it leaves the tile).
inline std::vector<uint32_t> WalkCells(const Matrix& m, int32_t ox, int32_t oy, int32_t x0,
                                       int32_t row, int32_t n) {
  const Phase p = TilePhase(m, ox, oy, x0, row);
  int64_t px = p.px;
  int64_t base = static_cast<int64_t>(p.py) * m.pitch;
  const int64_t step = static_cast<int64_t>(m.shiftY) * m.pitch;
  const int64_t tile = static_cast<int64_t>(m.height) * m.pitch;
  std::vector<uint32_t> cells;
  for (int32_t g = 0; g < n; g += 4) {
    for (int j = 0; j < 4; ++j) cells.push_back(m.cells[static_cast<size_t>(base + px + j)]);
    px += 4;
    if (px >= m.width) {
      px -= m.width;
      base += step;
      if (base >= tile) base -= tile;
    }
  }
  return cells;
}

// Bit 12 of the 32-bit difference cell - threshold: for 12-bit values on
// both sides, cell < threshold.
inline uint32_t Below(uint32_t cell, uint32_t threshold) { return ((cell - threshold) >> 12) & 1u; }

// The line a kernel of bits-bit codes leaves after dithering pixels first ..
// first + count - 1 (count >= 0): cells[k] is the cell of pixel x0 + k, x0
// the first pixel of the byte holding first; table holds one threshold a
// sample (1-bit) or three (2-bit); skip leaves groups of four zero samples
// at code 0 without a lookup.
inline std::vector<uint8_t> DitherSpan(int bits, bool skip, const std::vector<uint32_t>& cells,
                                       const std::vector<uint32_t>& samples,
                                       const std::vector<uint32_t>& table, int32_t first,
                                       int32_t count, std::vector<uint8_t> line) {
  const int32_t per = 8 / bits;
  const int32_t b0 = first / per, b1 = (first + count + per - 1) / per;
  const uint8_t saved = line[b0];
  for (int32_t x = b0 * per; x < b1 * per; ++x) {
    const uint32_t m = cells[static_cast<size_t>(x - b0 * per)];
    const int32_t g = x - x % 4;
    const bool zero =
        samples[g] == 0 && samples[g + 1] == 0 && samples[g + 2] == 0 && samples[g + 3] == 0;
    uint32_t code = 0;
    if (!(skip && zero)) {
      const uint32_t v = samples[x];
      if (bits == 1) {
        code = Below(m, table[v]);
      } else {
        for (int t = 0; t < 3; ++t) code += Below(m, table[3 * static_cast<size_t>(v) + t]);
      }
    }
    if (x < first) code = PixelOf(&saved, bits, x % per);
    if (x >= first + count) code = 0;
    const int shift = 8 - bits * (x % per + 1);
    line[x / per] =
        static_cast<uint8_t>((line[x / per] & ~(((1u << bits) - 1) << shift)) | (code << shift));
  }
  return line;
}

}  // namespace vorn::testing::screen_model

#endif
