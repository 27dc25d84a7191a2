// Phase cells: how N planes of a lower resolution share the dots of one
// plane at fx times the resolution across and fy times down. A cell of
// fx x fy dots takes one dot from each plane; plane k (1-based) supplies
// the dot at column offset dx and row offset dy of every cell.
//
// MergeLayerPlanes interleaves N layer planes into one plane of the higher
// resolution; CLineMapper does the reverse, splitting one plane band by band
// into N phase planes and holding the lines that do not fill a cell row
// until the next band.
//
// Both work on 2-bit pixels, four to a byte, pixel 0 in bits 7 and 6.
#ifndef VORN_CORE_PIPELINE_LINE_MAPPER_H
#define VORN_CORE_PIPELINE_LINE_MAPPER_H

#include <cstdint>
#include <vector>

namespace vorn::core {

struct PhaseCell {
  int32_t n;
  int32_t fx;
  int32_t fy;
  // (dx, dy) of planes 1 to n.
  struct Offset {
    int8_t dx;
    int8_t dy;
  } offsets[16];

  // Plane number (1 to n) of cell position (dx, dy); 0 outside the cell.
  int32_t PlaneAt(int32_t dx, int32_t dy) const;
};

// The row for (n, fx, fy); nullptr when the table has none.
const PhaseCell* FindPhaseCell(int32_t n, int32_t fx, int32_t fy);
// The row with this n whose fy / fx equals resY / resX (compared in floating
// point); nullptr when none does or a resolution is not positive.
const PhaseCell* FindPhaseCellByRatio(int32_t n, int32_t resX, int32_t resY);

// Interleaves layer planes[k] (plane number k + 1 of the row (n, fx, fy))
// into `out`: source pixel (x, y) of layer k lands at (fx * x + dx, fy * y +
// dy). The layers share one geometry: ink c's line y starts at planes[k] +
// c * inkOffset + y * lineBytes; in `out` ink c's plane starts at c *
// mappedPlaneBytes and its lines are mappedLineBytes = ceil(fx * W / 4)
// bytes, fy * H lines (W = x1 - x0, H = y1 - y0). `out` must hold inkNum *
// mappedPlaneBytes zero bytes (MergedPlaneBytes). area := the merged
// rectangle. 0x0A000000 unless bitsPerPixel is 2 and the row exists.
uint32_t MergeLayerPlanes(int32_t n, const uint8_t* const planes[], int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                          int32_t fx, int32_t fy, int32_t inkNum, int32_t bitsPerPixel, int32_t lineBytes,
                          int32_t inkOffset, uint8_t* out, int32_t outArea[4], int32_t* mappedLineBytes,
                          int32_t* mappedPlaneBytes);
// Bytes of one ink's merged plane (mappedPlaneBytes above); -1 when it does
// not fit in 31 bits.
int64_t MergedPlaneBytes(int32_t width, int32_t lines, int32_t fx, int32_t fy);

class CLineMapper {
 public:
  // Maps the band's lines y0 to y1 - 1 (columns x0 to x1 - 1) of inkNum 2-bit
  // planes at the print resolution (resX, resY) into n phase planes; line y
  // of ink c is at data + (y - y0) * lineBytes + c * inkOffset. planesOut[k]
  // and the area receive the mapped lines of this call (plane k + 1; ink c at
  // c * mappedPlaneBytes). Lines that do not complete a cell row wait for
  // the next call; `final` maps them with blank lines below. A call without
  // lines (y1 = 0) places its rows after the last mapped ones.
  // 0 (also when nothing could be mapped yet), 0x0A000000 when bitsPerPixel
  // is not 2, the table has no row for n and resY / resX, or the rectangle is
  // negative; 0x09000000 when memory runs out. The planes stay valid until the
  // next call.
  uint32_t MapLines(int32_t n, int32_t inkNum, int32_t resX, int32_t resY, int32_t bitsPerPixel, const uint8_t* data,
                    int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t lineBytes, int32_t inkOffset,
                    uint8_t* planesOut[], int32_t area[4], int32_t* mappedLineBytes, int32_t* mappedPlaneBytes,
                    int32_t final);
  int32_t GetPendingLines() const { return pendingLines_; }
  int32_t nextOutputLine() const { return nextOutputLine_; }
  // Copies `bytes` bytes of each ink of `lines` lines behind the pending
  // lines.
  uint32_t AppendPendingLines(const uint8_t* data, int32_t inkNum, int32_t bytes, int32_t lines, int32_t lineBytes,
                              int32_t inkOffset);
  // At least n plane buffers of at least `size` bytes, all zero.
  uint32_t EnsurePlanes(int32_t n, int64_t size);
  // Forgets pending lines and the output position (a new page).
  void Reset();

 private:
  // ORs source line `row` of a cell run (its cell row row % fy) of each ink
  // into output row r of the planes.
  void MapLine(const PhaseCell& cell, const uint8_t* line, int32_t inkNum, int32_t bytes, int64_t inkStride,
               int32_t row, int32_t r, int32_t outLineBytes, int64_t planeBytes);

  std::vector<uint8_t> pendingBuffer_;
  int32_t pendingLineBytes_ = 0;
  int32_t pendingLineStride_ = 0;
  int32_t nextOutputLine_ = 0;
  std::vector<std::vector<uint8_t>> planeBuffers_;
  int32_t pendingLines_ = 0;
};

}  // namespace vorn::core

#endif
