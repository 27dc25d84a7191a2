/*
 * Moves 2-bit dots between one fine plane and the n coarser planes that share its cells, with a
 * table saying which plane owns which cell position. MergeLayerPlanes handles a whole rectangle in
 * one call. MapLines works band by band: it completes the cell row begun in pendingBuffer_, maps
 * further rows straight from the band and stores the rest. Both directions OR dots into place, so
 * their targets must start as zeros: the caller clears the merge buffer, EnsurePlanes the phase
 * planes. Pending lines and nextOutputLine_ carry over between calls, so a new page needs Reset
 * first.
 */
#include "core/pipeline/line_mapper.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <limits>

#include "vorn_result.h"

namespace vorn::core {

namespace {

// The eight cell shapes; their nominal resolutions are 300 x fx by 300 x fy.
constexpr PhaseCell kPhaseCells[] = {
    {2, 1, 2, {{0, 0}, {0, 1}}},
    {4, 1, 4, {{0, 0}, {0, 2}, {0, 1}, {0, 3}}},
    {4, 2, 2, {{0, 0}, {1, 0}, {1, 1}, {0, 1}}},
    {6, 3, 2, {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}, {2, 1}}},
    {8, 2, 4, {{0, 0}, {0, 2}, {1, 0}, {1, 2}, {0, 1}, {0, 3}, {1, 1}, {1, 3}}},
    {8, 4, 2, {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {2, 0}, {3, 0}, {3, 1}, {2, 1}}},
    {12, 3, 4, {{0, 0}, {0, 2}, {1, 0}, {1, 2}, {2, 0}, {2, 2}, {0, 1}, {0, 3}, {1, 1}, {1, 3}, {2, 1}, {2, 3}}},
    {16, 4, 4, {{0, 0}, {0, 2}, {1, 0}, {1, 2}, {2, 0}, {2, 2}, {3, 0}, {3, 2},
                {0, 1}, {0, 3}, {1, 1}, {1, 3}, {2, 1}, {2, 3}, {3, 1}, {3, 3}}},
};

// Sizes are computed in 64 bits and held to this limit because callers receive them as int32_t.
constexpr int64_t kMaxBytes = std::numeric_limits<int32_t>::max();

int64_t CeilDiv(int64_t a, int64_t b) { return (a + b - 1) / b; }

// The 2-bit pixel x of a line.
inline uint8_t Pixel2(const uint8_t* line, int64_t x) { return (line[x >> 2] >> (2 * (3 - (x & 3)))) & 3; }
// OR can only add bits: writing 2 over an existing 1 would give 3, so each target pixel must still
// be 0.
inline void OrPixel2(uint8_t* line, int64_t x, uint8_t v) {
  line[x >> 2] = static_cast<uint8_t>(line[x >> 2] | (v << (2 * (3 - (x & 3)))));
}

}  // namespace

// The result is one-based so that 0 can mean no plane. In the 2 x 2 cell, (1, 1) is entry 2 and
// gives plane 3; MapLine subtracts one to index its buffers.
int32_t PhaseCell::PlaneAt(int32_t dx, int32_t dy) const {
  for (int32_t k = 0; k < n; ++k) {
    if (offsets[k].dx == dx && offsets[k].dy == dy) return k + 1;
  }
  return 0;
}

const PhaseCell* FindPhaseCell(int32_t n, int32_t fx, int32_t fy) {
  for (const PhaseCell& c : kPhaseCells) {
    if (c.n == n && c.fx == fx && c.fy == fy) return &c;
  }
  return nullptr;
}

// Only the proportion of the resolutions counts. With n = 8, 600 x 1200 has ratio 2 and picks the
// 2 x 4 cell, while 1200 x 600 has ratio 0.5 and picks 4 x 2.
const PhaseCell* FindPhaseCellByRatio(int32_t n, int32_t resX, int32_t resY) {
  if (resX <= 0 || resY <= 0) return nullptr;
  const double ratio = static_cast<double>(resY) / static_cast<double>(resX);
  for (const PhaseCell& c : kPhaseCells) {
    // Both quotients are exact in a double for these small integers.
    if (c.n == n && static_cast<double>(c.fy) / static_cast<double>(c.fx) == ratio) return &c;
  }
  return nullptr;
}

// Each line is rounded up to whole bytes before the lines are multiplied in. Width 5 and 3 lines
// with a 2 x 4 cell give ceil(10 / 4) = 3 bytes times 12 lines, 36 bytes.
int64_t MergedPlaneBytes(int32_t width, int32_t lines, int32_t fx, int32_t fy) {
  if (width < 0 || lines < 0 || fx < 1 || fy < 1) return -1;
  const int64_t bytes = CeilDiv(int64_t{fx} * width, 4) * (int64_t{fy} * lines);
  return bytes > kMaxBytes ? -1 : bytes;
}

uint32_t MergeLayerPlanes(int32_t n, const uint8_t* const planes[], int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                          int32_t fx, int32_t fy, int32_t inkNum, int32_t bitsPerPixel, int32_t lineBytes,
                          int32_t inkOffset, uint8_t* out, int32_t outArea[4], int32_t* mappedLineBytes,
                          int32_t* mappedPlaneBytes) {
  const PhaseCell* cell = FindPhaseCell(n, fx, fy);
  if (bitsPerPixel != 2 || cell == nullptr) return VORN_ERR_PARAM;
  if (planes == nullptr || out == nullptr || outArea == nullptr || mappedLineBytes == nullptr ||
      mappedPlaneBytes == nullptr || x1 < x0 || y1 < y0 || inkNum < 0) {
    return VORN_ERR_PARAM;
  }
  const int32_t w = x1 - x0;
  const int32_t h = y1 - y0;
  const int64_t planeBytes = MergedPlaneBytes(w, h, fx, fy);
  if (planeBytes < 0 || planeBytes * std::max(inkNum, 1) > kMaxBytes) return VORN_ERR_PARAM;
  const int64_t outLine = CeilDiv(int64_t{fx} * w, 4);
  // Every layer pointer is checked before the first dot is written, so a refused call leaves `out`
  // untouched.
  for (int32_t k = 0; k < n; ++k) {
    if (planes[k] == nullptr) return VORN_ERR_PARAM;
  }
  for (int32_t k = 0; k < n; ++k) {
    const int32_t dx = cell->offsets[k].dx;
    const int32_t dy = cell->offsets[k].dy;
    for (int32_t c = 0; c < inkNum; ++c) {
      uint8_t* plane = out + c * planeBytes;
      for (int32_t y = 0; y < h; ++y) {
        const uint8_t* src = planes[k] + int64_t{c} * inkOffset + int64_t{y} * lineBytes;
        // For plane 3 of the 2 x 2 cell, dx and dy are both 1, so source pixel (3, 5) lands at (7,
        // 11).
        uint8_t* dst = plane + (int64_t{fy} * y + dy) * outLine;
        for (int32_t x = 0; x < w; ++x) {
          const uint8_t v = Pixel2(src, x);
          if (v != 0) OrPixel2(dst, int64_t{fx} * x + dx, v);
        }
      }
    }
  }
  outArea[0] = fx * x0;
  outArea[1] = fy * y0;
  outArea[2] = fx * x1;
  outArea[3] = fy * y1;
  *mappedLineBytes = static_cast<int32_t>(outLine);
  *mappedPlaneBytes = static_cast<int32_t>(planeBytes);
  return VORN_OK;
}

// ---- CLineMapper ----------------------------------------------------------------

void CLineMapper::Reset() {
  // pendingLineBytes_ may keep its old value, since MapLines compares widths only while lines are
  // pending.
  std::fill(pendingBuffer_.begin(), pendingBuffer_.end(), 0);
  pendingLines_ = 0;
  nextOutputLine_ = 0;
}

uint32_t CLineMapper::AppendPendingLines(const uint8_t* data, int32_t inkNum, int32_t bytes, int32_t lines,
                                         int32_t lineBytes, int32_t inkOffset) {
  if (lines <= 0) return VORN_OK;
  pendingLineBytes_ = bytes;
  pendingLineStride_ = inkNum * bytes;
  const int64_t need = int64_t{pendingLines_ + lines} * pendingLineStride_;
  if (need > static_cast<int64_t>(pendingBuffer_.size())) {
    try {
      pendingBuffer_.resize(static_cast<size_t>(need), 0);
    } catch (const std::exception&) {
      return VORN_ERR_MEMORY;
    }
  }
  for (int32_t l = 0; l < lines; ++l) {
    for (int32_t c = 0; c < inkNum; ++c) {
      std::memcpy(pendingBuffer_.data() + int64_t{pendingLines_ + l} * pendingLineStride_ + int64_t{c} * bytes,
                  data + int64_t{l} * lineBytes + int64_t{c} * inkOffset, static_cast<size_t>(bytes));
    }
  }
  pendingLines_ += lines;
  return VORN_OK;
}

// Buffers grow but do not shrink. Each is cleared over its full length because GatherColumn ORs
// into it; this also wipes the planes handed out by the previous call.
uint32_t CLineMapper::EnsurePlanes(int32_t n, int64_t size) {
  if (n < 0 || size < 0 || size > kMaxBytes) return VORN_ERR_PARAM;
  try {
    if (static_cast<int32_t>(planeBuffers_.size()) < n) planeBuffers_.resize(static_cast<size_t>(n));
    for (std::vector<uint8_t>& b : planeBuffers_) {
      if (static_cast<int64_t>(b.size()) < size) b.resize(static_cast<size_t>(size));
      std::fill(b.begin(), b.end(), 0);
    }
  } catch (const std::exception&) {
    return VORN_ERR_MEMORY;
  }
  return VORN_OK;
}

namespace {

// The two pixels dx and dx + 2 of each byte, side by side in 4 bits (dx 0
// or 1): a column split of the 2-pixel-wide cells.
struct HalfTables {
  // Example: byte 0xC8 holds pixels 3, 0, 2, 0. For dx 0 the entry is 3 << 2 | 2 = 14, for dx 1 it
  // is 0.
  uint8_t pixels[2][256];
  constexpr HalfTables() : pixels() {
    for (int dx = 0; dx < 2; ++dx) {
      for (int v = 0; v < 256; ++v) {
        const int a = (v >> (6 - 2 * dx)) & 3;
        const int b = (v >> (2 - 2 * dx)) & 3;
        pixels[dx][v] = static_cast<uint8_t>(a << 2 | b);
      }
    }
  }
};
constexpr HalfTables kHalves;

// ORs source pixels fx * t + dx of src (2-bit pixels) into pixels t = 0 ..
// n - 1 of out.
template <int kFx>
void GatherColumn(const uint8_t* src, int32_t dx, int64_t n, uint8_t* out) {
  // Whole output bytes go through the fast loops, and the loop at the end places the remaining
  // pixels singly. For n = 10 that is two bytes, then pixels 8 and 9.
  const int64_t full = n / 4;
  int64_t j = 0;
  if constexpr (kFx == 1) {
    for (; j < full; ++j) out[j] |= src[j];
  } else if constexpr (kFx == 2) {
    // Eight output bytes from sixteen source bytes: in each byte pixels dx
    // and dx + 2 are moved to bits 7-6 and 3-2, then side by side into its
    // high nibble; the nibbles of source bytes 2j and 2j + 1 make output
    // byte j.
    const __m128i pick = _mm_set1_epi8(static_cast<char>(0xCC));
    // In a little-endian 16-bit lane, source byte 2j is the low half. Its high nibble stays in
    // bits 7-4, and that of byte 2j + 1 comes down from bits 15-12 to bits 3-0.
    const __m128i high = _mm_set1_epi16(0x00F0);
    const __m128i low = _mm_set1_epi16(0x000F);
    for (; j + 8 <= full; j += 8) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 2 * j));
      // The shift crosses byte borders within a lane, but the stray bits land in bits 1-0 of the
      // upper byte, which `pick` clears.
      if (dx != 0) v = _mm_slli_epi16(v, 2);
      v = _mm_and_si128(v, pick);
      v = _mm_or_si128(v, _mm_slli_epi16(v, 2));
      const __m128i bytes = _mm_or_si128(_mm_and_si128(v, high), _mm_and_si128(_mm_srli_epi16(v, 12), low));
      __m128i o = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(out + j));
      // Each lane holds at most 0xFF, so the saturating pack keeps its value.
      o = _mm_or_si128(o, _mm_packus_epi16(bytes, bytes));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + j), o);
    }
    const uint8_t* half = kHalves.pixels[dx];
    for (; j < full; ++j) out[j] |= static_cast<uint8_t>(half[src[2 * j]] << 4 | half[src[2 * j + 1]]);
  } else {
    for (; j < full; ++j) {
      uint32_t byte = 0;
      for (int q = 0; q < 4; ++q) {
        // With kFx 3 and dx 1, output byte 0 collects source pixels 1, 4, 7 and 10.
        const int64_t x = kFx * (4 * j + q) + dx;
        byte |= ((src[x >> 2] >> (6 - 2 * (x & 3))) & 3u) << (6 - 2 * q);
      }
      out[j] |= static_cast<uint8_t>(byte);
    }
  }
  for (int64_t t = 4 * full; t < n; ++t) {
    const int64_t x = int64_t{kFx} * t + dx;
    out[t >> 2] = static_cast<uint8_t>(out[t >> 2] | ((src[x >> 2] >> (6 - 2 * (x & 3))) & 3) << (6 - 2 * (t & 3)));
  }
}

using GatherFunc = void (*)(const uint8_t* src, int32_t dx, int64_t n, uint8_t* out);

GatherFunc GatherFor(int32_t fx) {
  switch (fx) {
    case 1:
      return &GatherColumn<1>;
    case 2:
      return &GatherColumn<2>;
    case 3:
      return &GatherColumn<3>;
    default:
      return &GatherColumn<4>;
  }
}

}  // namespace

// `row` selects the cell row and `r` the output row. One line feeds fx of the planes: in the 2 x 2
// cell, row 5 has dy 1, so its even pixels go to plane 4 and its odd ones to plane 3.
void CLineMapper::MapLine(const PhaseCell& cell, const uint8_t* line, int32_t inkNum, int32_t bytes,
                          int64_t inkStride, int32_t row, int32_t r, int32_t outLineBytes, int64_t planeBytes) {
  // Source pixel x of cell row dy goes to pixel x / fx of the plane of
  // (x % fx, dy): plane by plane, output byte by output byte. Every source
  // pixel of the line's bytes (those past the width too) is placed while
  // it lands inside the plane's line.
  const int32_t fx = cell.fx;
  const int32_t dy = row % cell.fy;
  const int64_t pixels = int64_t{bytes} * 4;
  const GatherFunc gather = GatherFor(fx);
  for (int32_t dx = 0; dx < fx; ++dx) {
    const int32_t plane = cell.PlaneAt(dx, dy) - 1;
    if (plane < 0 || dx >= pixels) continue;
    // Counts the source pixels at column dx, capped at the output line's capacity. Two bytes hold
    // 8 pixels; with fx 3 and dx 1 that gives (8 - 1 + 2) / 3 = 3, namely pixels 1, 4 and 7.
    const int64_t n = std::min<int64_t>(int64_t{outLineBytes} * 4, (pixels - dx + fx - 1) / fx);
    uint8_t* base = planeBuffers_[static_cast<size_t>(plane)].data() + int64_t{r} * outLineBytes;
    for (int32_t c = 0; c < inkNum; ++c) gather(line + c * inkStride, dx, n, base + c * planeBytes);
  }
}

uint32_t CLineMapper::MapLines(int32_t n, int32_t inkNum, int32_t resX, int32_t resY, int32_t bitsPerPixel,
                               const uint8_t* data, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t lineBytes,
                               int32_t inkOffset, uint8_t* planesOut[], int32_t area[4], int32_t* mappedLineBytes,
                               int32_t* mappedPlaneBytes, int32_t final) {
  if (bitsPerPixel != 2) return VORN_ERR_PARAM;
  const PhaseCell* cell = FindPhaseCellByRatio(n, resX, resY);
  if (cell == nullptr) return VORN_ERR_PARAM;
  if (planesOut == nullptr || area == nullptr || mappedLineBytes == nullptr || mappedPlaneBytes == nullptr ||
      inkNum < 1 || x1 < x0 || y1 < y0) {
    return VORN_ERR_PARAM;
  }
  const int32_t fx = cell->fx;
  const int32_t fy = cell->fy;
  const int32_t w = x1 - x0;
  int32_t h = y1 - y0;
  if (h > 0 && data == nullptr) return VORN_ERR_PARAM;
  const int32_t b = static_cast<int32_t>(CeilDiv(w, 4));
  const int32_t p = pendingLines_;
  // A pending run of another width cannot share a cell row with this band.
  const bool otherWidth = p > 0 && b != pendingLineBytes_;
  // Example: fy 4 with 3 pending and 10 new lines gives 13 / 4 = 3 rows, or 4 when final. Without
  // final, `take` becomes 9: one line completes the pending row, eight fill two more, and one is
  // left to wait.
  const int32_t g = static_cast<int32_t>(final != 0 ? CeilDiv(int64_t{p} + h, fy) : (int64_t{p} + h) / fy);
  const int32_t wout = static_cast<int32_t>(CeilDiv(w, fx));
  const int64_t outLine = CeilDiv(wout, 4);
  const int64_t planeBytes = outLine * g;
  if (planeBytes * inkNum > kMaxBytes || int64_t{fy} * b * inkNum > kMaxBytes) return VORN_ERR_PARAM;
  int32_t take = std::clamp(fy * g - p, 0, h);
  *mappedLineBytes = static_cast<int32_t>(outLine);
  *mappedPlaneBytes = static_cast<int32_t>(planeBytes);

  // Room for a full cell row is made before any line moves, so running out of memory here leaves
  // the pending lines as they were.
  const size_t pendingSize = static_cast<size_t>(fy) * static_cast<size_t>(b) * static_cast<size_t>(inkNum);
  if (pendingBuffer_.size() < pendingSize) {
    try {
      pendingBuffer_.resize(pendingSize, 0);
    } catch (const std::exception&) {
      return VORN_ERR_MEMORY;
    }
  }
  if (planeBytes == 0) {
    // Lines of no width carry no dots and are not kept.
    if (b > 0 && h > 0) {
      if (otherWidth) return VORN_ERR_PARAM;
      if (const uint32_t r = AppendPendingLines(data, inkNum, b, h, lineBytes, inkOffset); r != VORN_OK) return r;
    }
    // planesOut and nextOutputLine_ stay as they are, and the caller sees a mapped plane size of
    // 0.
    area[0] = area[1] = area[2] = area[3] = 0;
    return VORN_OK;
  }
  // A closing call must repeat the band's columns too: another byte width is refused here, and
  // width 0 has already returned above with nothing mapped.
  if (otherWidth) return VORN_ERR_PARAM;
  if (const uint32_t r = EnsurePlanes(n, planeBytes * inkNum); r != VORN_OK) return r;
  for (int32_t k = 0; k < n; ++k) planesOut[k] = planeBuffers_[static_cast<size_t>(k)].data();
  if (y1 > 0) {
    area[0] = x0 / fx;
    area[2] = area[0] + wout;
    // Pending lines lie directly above y0. With fy 4, y0 11 and 3 of them, the first row is 8 / 4
    // = 2.
    area[1] = (y0 - p) / fy;
    area[3] = area[1] + g;
    nextOutputLine_ = area[3];
  } else {
    // Only the rows are set here; area[0] and area[2] keep what the caller put in.
    area[1] = nextOutputLine_;
    area[3] = area[1] + g;
  }

  const uint8_t* band = data;
  int32_t firstRow = 0;
  if (p > 0) {
    const int32_t joined = std::min(fy - p, h);
    if (const uint32_t r = AppendPendingLines(band, inkNum, b, joined, lineBytes, inkOffset); r != VORN_OK) return r;
    // Without new lines `data` may be null, so the pointer moves only when lines were joined.
    if (joined > 0) band += int64_t{joined} * lineBytes;
    h -= joined;
    take = std::max(take - joined, 0);
    // These lines share output row 0. If a final call leaves the cell row short, the missing dots
    // stay zero from EnsurePlanes.
    for (int32_t y = 0; y < pendingLines_; ++y) {
      MapLine(*cell, pendingBuffer_.data() + int64_t{y} * pendingLineStride_, inkNum, pendingLineBytes_,
              pendingLineBytes_, y, 0, static_cast<int32_t>(outLine), planeBytes);
    }
    std::fill(pendingBuffer_.begin(), pendingBuffer_.end(), 0);
    pendingLines_ = 0;
    // Row 0 is now taken, so the band's own rows start at 1.
    firstRow = 1;
  }
  // The joined lines are gone from `band`, so y = 0 is the top of a cell row and also serves as
  // the cell row counter.
  for (int32_t y = 0; y < take; ++y) {
    MapLine(*cell, band + int64_t{y} * lineBytes, inkNum, b, inkOffset, y, y / fy + firstRow,
            static_cast<int32_t>(outLine), planeBytes);
  }
  // Reached with less than a cell row left over; a final call has taken every line by now.
  if (h > take) {
    if (const uint32_t r = AppendPendingLines(band + int64_t{take} * lineBytes, inkNum, b, h - take, lineBytes,
                                              inkOffset);
        r != VORN_OK) {
      return r;
    }
  }
  return VORN_OK;
}

}  // namespace vorn::core
