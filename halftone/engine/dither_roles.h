// The ordered-dither kernel shared by both engine generations, with the
// routines the error-diffusion kernels reuse:
//   LocateInScreen  the position of a page pixel in a tiled screen;
//   ScreenWalk      stepping through the screen four pixels at a time
//                   along a line;
//   LevelBit        the level test of a sample's threshold against a
//                   screen entry (bit 12 of the difference);
//   EdgeMaskBits, FillTwoBitRun
//                   the repair of a run's first and last output byte.
// ScreenKernel is one template over the screen record of the generation
// (a policy that reads its geometry and cells), the output bits (1 or 2),
// the sample type (8 or 16 bits) and whether groups of four zero samples
// skip the level lookup. The kernel tables hold its instances.
//
// Where the level table rises with the sample, the kernel's test of a
// cell against a sample's thresholds turns around into a test of the sample
// against bounds fixed per cell: BuildCellPlan forms them once for a screen
// and a table (or refuses), and PlannedScreenKernel compares whole blocks of
// samples with them, giving the plain kernel's bytes.
//
// A kernel writes whole output bytes from the one holding pixel first to
// the one holding pixel first + count - 1, then puts the pixels before the
// run back from the byte it saved and clears the pixels after the run. It
// reads input samples over the same whole bytes and checks nothing: the
// callers have refused missing records and screens whose rows cannot be
// read four entries at a time.
#ifndef VORN_HALFTONE_ENGINE_DITHER_ROLES_H
#define VORN_HALFTONE_ENGINE_DITHER_ROLES_H

#include <immintrin.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "common/platform/force_inline.h"

#define VORN_DITHER_INLINE VORN_FORCE_INLINE

namespace vorn::ht {

// ---- Screen position ------------------------------------------------------

struct SCREEN_PLACE {
  int32_t column;
  int32_t row;
};

// The screen position of the page position (x, y) in a W x H screen tiled
// so that each further tile row reads the screen xShift columns on and each
// further tile column yShift rows on. All values are non-negative in use;
// the products are formed in 64 bits.
VORN_DITHER_INLINE SCREEN_PLACE LocateInScreen(int32_t width, int32_t height, int32_t xShift,
                                               int32_t yShift, int32_t x, int32_t y) {
  const int64_t column = (static_cast<int64_t>(y / height) * xShift + x) % width;
  const int64_t row = (static_cast<int64_t>(x / width) * yShift + y) % height;
  return {static_cast<int32_t>(column), static_cast<int32_t>(row)};
}

// The screen position of (x, y) with the screen's origin at (xOffset,
// yOffset) on the page: LocateInScreen at (x + xOffset, y + yOffset) with the
// row shift as xShift and the column shift as yShift, into *out. Returns
// the quotient of the row's last division (the tile of the row's wrap),
// which no caller needs. Width and height are at least 1 (the screen
// loaders refuse others).
VORN_DITHER_INLINE int32_t TilePhase(SCREEN_PLACE* out, int32_t width, int32_t height,
                                     int32_t rowShift, int32_t columnShift, int32_t x, int32_t y,
                                     int32_t xOffset, int32_t yOffset) {
  const int64_t px = int64_t{x} + xOffset, py = int64_t{y} + yOffset;
  *out = LocateInScreen(width, height, rowShift, columnShift, static_cast<int32_t>(px),
                        static_cast<int32_t>(py));
  return static_cast<int32_t>(((px / width) * columnShift + py) / height);
}

// ---- Edge repair ----------------------------------------------------------

namespace dither {

// The repair of a run of Bits-bit codes: the codes before the run in its
// first byte come back from saved, the codes after the run in its last byte
// become 0; whole bytes of the run stay as written.
template <int Bits>
VORN_DITHER_INLINE void RepairRunEdges(uint8_t* line, uint8_t saved, int32_t first, int32_t count) {
  constexpr int32_t kPixels = 8 / Bits;
  const int32_t head = first % kPixels;
  if (head != 0) {
    const uint32_t keep = 0xFFu >> (Bits * head);
    uint8_t& b = line[first / kPixels];
    b = static_cast<uint8_t>((b & keep) | (saved & ~keep));
  }
  const int32_t end = first + count;
  const int32_t tail = end % kPixels;
  if (tail != 0) line[end / kPixels] &= static_cast<uint8_t>(0xFF00u >> (Bits * tail));
}

}  // namespace dither

// The repair of a 1-bit run (eight pixels a byte). fill is not read.
VORN_DITHER_INLINE void EdgeMaskBits(uint8_t* line, uint32_t /*fill*/, uint8_t saved, int32_t first,
                                     int32_t count) {
  dither::RepairRunEdges<1>(line, saved, first, count);
}

// The repair of a 2-bit run (four pixels a byte). fill is not read.
VORN_DITHER_INLINE void FillTwoBitRun(uint8_t* line, uint32_t /*fill*/, uint8_t saved,
                                      int32_t first, int32_t count) {
  dither::RepairRunEdges<2>(line, saved, first, count);
}

namespace dither {

// ---- Screen walk ----------------------------------------------------------

// What a kernel needs of a screen and the ink's offset into it: the cells
// as 16-bit entries (row after row, pitch entries a row, each row followed
// by at least three entries continuing into the tile to the right), the
// tile geometry, and the offset added to the pixel position and the row.
struct ScreenGeometry {
  const uint8_t* cells;  // 16-bit entries in the machine's byte order
  int32_t width;
  int32_t height;
  int32_t xShift;
  int32_t yShift;
  int32_t pitch;
  int32_t originX;
  int32_t originY;
};

// Steps through the screen along one line, four entries a group.
class ScreenWalk {
 public:
  // Placed at pixel x0 of screen row y (before the origin is added).
  VORN_DITHER_INLINE ScreenWalk(const ScreenGeometry& g, int32_t x0, int32_t y)
      : cells_(g.cells),
        width_(static_cast<size_t>(g.width)),
        step_(static_cast<size_t>(g.yShift) * static_cast<size_t>(g.pitch)),
        wrap_(static_cast<size_t>(g.height) * static_cast<size_t>(g.pitch)) {
    const SCREEN_PLACE p =
        LocateInScreen(g.width, g.height, g.xShift, g.yShift, g.originX + x0, g.originY + y);
    column_ = static_cast<size_t>(p.column);
    rowOffset_ = static_cast<size_t>(p.row) * static_cast<size_t>(g.pitch);
  }

  // The group's four entries, entry j in bits 16j .. 16j + 15.
  VORN_DITHER_INLINE uint64_t Cells() const {
    uint64_t q;
    std::memcpy(&q, cells_ + 2 * (rowOffset_ + column_), sizeof(q));
    return q;
  }

  // On to the next group: past the tile's right edge the row moves down by
  // yShift, once for each whole tile width crossed (once for screens of
  // four or more columns).
  VORN_DITHER_INLINE void Advance() {
    column_ += 4;
    while (column_ >= width_) {
      column_ -= width_;
      rowOffset_ += step_;
      if (rowOffset_ >= wrap_) rowOffset_ -= wrap_;
    }
  }

 private:
  const uint8_t* cells_;
  size_t width_;
  size_t step_;
  size_t wrap_;
  size_t column_ = 0;
  size_t rowOffset_ = 0;
};

static_assert(std::endian::native == std::endian::little,
              "screen entries are read as the little-endian halves of their words");

// ---- Level test -----------------------------------------------------------

// Bit 12 of the 32-bit two's-complement difference m - t: for entries of
// 0..4095 and thresholds of 0..4096 set exactly when m < t.
VORN_DITHER_INLINE uint32_t LevelBit(uint32_t m, uint32_t t) { return ((m - t) >> 12) & 1u; }

// The four samples of a group, and whether all are zero (one comparison).
struct SampleGroup {
  uint32_t s[4];
  bool zero;
};

template <class Sample>
VORN_DITHER_INLINE SampleGroup LoadGroup(const Sample* in) {
  SampleGroup g;
  if constexpr (sizeof(Sample) == 1) {
    uint32_t w;
    std::memcpy(&w, in, sizeof(w));
    g.zero = w == 0;
    for (int j = 0; j < 4; ++j) g.s[j] = (w >> (8 * j)) & 0xFFu;
  } else {
    uint64_t w;
    std::memcpy(&w, in, sizeof(w));
    g.zero = w == 0;
    for (int j = 0; j < 4; ++j) g.s[j] = static_cast<uint32_t>(w >> (16 * j)) & 0xFFFFu;
  }
  return g;
}

// The codes of a group of four pixels, pixel 0 in the highest bits: four
// bits (1-bit output) or eight (2-bit output, three thresholds a level).
template <int Bits>
VORN_DITHER_INLINE uint32_t GroupCodes(const uint32_t* levels, const uint32_t* s, uint64_t m4) {
  uint32_t codes = 0;
  for (int j = 0; j < 4; ++j) {
    const uint32_t m = static_cast<uint32_t>(m4 >> (16 * j)) & 0xFFFFu;
    if constexpr (Bits == 2) {
      const uint32_t* t = levels + 3 * static_cast<size_t>(s[j]);
      codes = (codes << 2) | (LevelBit(m, t[0]) + LevelBit(m, t[1]) + LevelBit(m, t[2]));
    } else {
      codes = (codes << 1) | LevelBit(m, levels[s[j]]);
    }
  }
  return codes;
}

// ---- The kernel -----------------------------------------------------------

// Place is the generation's screen access:
//   Place::Screen, Place::Origin  the records the kernel receives;
//   Place::Geometry(screen, origin) -> ScreenGeometry.
// The kernel's arguments are those of the generation's DITHER_KERNEL; attr
// is not read, levels[1] is not read, fill is passed on to the edge repair.
template <class Place, int Bits, class Sample, bool SkipZero>
void ScreenKernel(uint8_t* out, uint32_t fill, const void* input, const uint8_t* /*attr*/,
                  const uint32_t* const* levels, const typename Place::Screen* screen,
                  const typename Place::Origin* origin, int32_t first, int32_t count, int32_t y) {
  static_assert(Bits == 1 || Bits == 2);
  static_assert(std::is_same_v<Sample, uint8_t> || std::is_same_v<Sample, uint16_t>);
  constexpr int32_t kPixels = 8 / Bits;
  constexpr int kGroups = kPixels / 4;

  const Sample* in = static_cast<const Sample*>(input);
  const uint32_t* table = levels[0];
  const int32_t firstByte = first / kPixels;
  const int32_t endByte = (first + count + kPixels - 1) / kPixels;
  const uint8_t saved = out[firstByte];
  ScreenWalk walk(Place::Geometry(screen, origin), firstByte * kPixels, y);

  const Sample* s = in + static_cast<size_t>(firstByte) * kPixels;
  for (int32_t b = firstByte; b < endByte; ++b) {
    uint32_t byte = 0;
    for (int g = 0; g < kGroups; ++g, s += 4) {
      const SampleGroup group = LoadGroup(s);
      uint32_t codes = 0;
      if (!SkipZero || !group.zero) codes = GroupCodes<Bits>(table, group.s, walk.Cells());
      byte = (byte << (4 * Bits)) | codes;
      walk.Advance();
    }
    out[b] = static_cast<uint8_t>(byte);
  }
  if constexpr (Bits == 2) {
    FillTwoBitRun(out, fill, saved, first, count);
  } else {
    EdgeMaskBits(out, fill, saved, first, count);
  }
}

// ---- Prepared cells -------------------------------------------------------
//
// For a screen entry m with bit 12 clear (the matrix value r = m & 0xFFF
// plus a multiple of 8192) and a threshold t of 0..4096, LevelBit(m, t) is
// r < t. When each of a table's threshold columns never falls as the sample
// rises, r < t(s) holds exactly from the first sample S(r) whose threshold
// exceeds r on, so the code of a pixel is the number of its cell's bounds
// S - 1 that the sample exceeds. A bound fits the sample type when no cell
// takes a dot at sample 0 (S >= 1); S - 1 = the largest sample stands for
// "never".

// Pixels a block of the prepared kernel reads, and how far each prepared
// row runs past the tile's right edge.
inline constexpr int32_t kPlanBlock = 32;

// The prepared bounds of a screen: per screen row, one plane per threshold
// column of width + kPlanBlock cells of the sample type, each bound with its
// top bit flipped (the cells past width continue into the tiles to the
// right, as the walk meets them).
struct CellPlan {
  const uint8_t* bounds;
  int32_t width;
  int32_t height;
  int32_t yShift;
  size_t planeStride;  // bytes
  size_t rowStride;    // bytes
};

// The most bytes a plan may take; larger screens keep the plain kernel.
inline constexpr size_t kCellPlanMaxBytes = size_t{8} << 20;

// Bytes of the plan of a width x height screen (0 when the screen is empty
// or the plan would take more than kCellPlanMaxBytes).
template <int Bits, class Sample>
size_t CellPlanBytes(int32_t width, int32_t height) {
  constexpr int64_t kPlanes = Bits == 2 ? 3 : 1;
  if (width < 1 || height < 1 || width > (1 << 20) || height > (1 << 20)) return 0;
  const int64_t bytes = static_cast<int64_t>(height) * kPlanes * (width + kPlanBlock) *
                        static_cast<int64_t>(sizeof(Sample));
  return bytes <= static_cast<int64_t>(kCellPlanMaxBytes) ? static_cast<size_t>(bytes) : 0;
}

// Forms the plan of screen g (its origin is not read) and the class 0 level
// table (one row a sample value, three thresholds for 2-bit output) in
// storage of room bytes. False, with *plan untouched, when the plan does not
// give the plain kernel's bytes or does not fit: a threshold column that
// falls somewhere or exceeds 4096, an entry the walk reads with bit 12 set,
// a cell that takes a dot at sample 0, a stored row whose extension is not
// the tile to its right, or room below CellPlanBytes. The screen is one the
// plain kernel may walk (ScreenRunUsable).
template <int Bits, class Sample>
bool BuildCellPlan(const ScreenGeometry& g, const uint32_t* table, uint8_t* storage, size_t room,
                   CellPlan* plan) {
  static_assert(Bits == 1 || Bits == 2);
  static_assert(std::is_same_v<Sample, uint8_t> || std::is_same_v<Sample, uint16_t>);
  constexpr int kPlanes = Bits == 2 ? 3 : 1;
  constexpr uint32_t kSamples = uint32_t{1} << (8 * sizeof(Sample));
  constexpr uint32_t kMatrixValues = 4096;
  constexpr uint32_t kFlip = kSamples >> 1;  // the stored bounds' top bit flipped
  const size_t bytes = CellPlanBytes<Bits, Sample>(g.width, g.height);
  if (bytes == 0 || room < bytes || storage == nullptr) return false;
  if (g.yShift < 0 || g.yShift >= g.height || g.pitch < g.width + 3) return false;

  const auto entry = [&g](int32_t row, int32_t column) {
    uint16_t m;
    std::memcpy(&m, g.cells + 2 * (static_cast<size_t>(row) * static_cast<size_t>(g.pitch) +
                                   static_cast<size_t>(column)),
                sizeof(m));
    return m;
  };
  // The entry the walk meets at column c >= 0 of row r's unrolled tiles.
  const auto tiled = [&g, &entry](int32_t r, int64_t c) {
    const int64_t row = (r + static_cast<int64_t>(g.yShift) * (c / g.width)) % g.height;
    return entry(static_cast<int32_t>(row), static_cast<int32_t>(c % g.width));
  };
  // The plain walk reads each stored row three entries past its width.
  for (int32_t r = 0; r < g.height; ++r) {
    for (int32_t e = 0; e < 3; ++e) {
      if (entry(r, g.width + e) != tiled(r, g.width + e)) return false;
    }
  }

  const size_t cells = static_cast<size_t>(g.width) + kPlanBlock;
  const size_t planeStride = cells * sizeof(Sample);
  const size_t rowStride = kPlanes * planeStride;
  // first[r]: the first sample whose threshold exceeds r, kSamples if none.
  uint32_t first[kMatrixValues];
  for (int k = 0; k < kPlanes; ++k) {
    uint32_t previous = 0;
    uint32_t s = 0;
    for (uint32_t v = 0; v < kSamples; ++v) {
      const uint32_t t = table[static_cast<size_t>(kPlanes) * v + k];
      if (t < previous || t > kMatrixValues) return false;
      previous = t;
    }
    for (uint32_t r = 0; r < kMatrixValues; ++r) {
      while (s < kSamples && table[static_cast<size_t>(kPlanes) * s + k] <= r) ++s;
      first[r] = s;
    }
    for (int32_t row = 0; row < g.height; ++row) {
      uint8_t* plane = storage + static_cast<size_t>(row) * rowStride + k * planeStride;
      for (size_t c = 0; c < cells; ++c) {
        const uint16_t m = tiled(row, static_cast<int64_t>(c));
        if ((m & 0x1000u) != 0) return false;
        const uint32_t bound = first[m & 0xFFFu];
        if (bound == 0) return false;
        const auto b = static_cast<Sample>((bound - 1) ^ kFlip);
        std::memcpy(plane + c * sizeof(Sample), &b, sizeof(b));
      }
    }
  }
  *plan = CellPlan{storage, g.width, g.height, g.yShift, planeStride, rowStride};
  return true;
}

// The byte loops: for the base machine, and for machines with AVX2.
namespace plan_base {
#define VORN_PLAN_WIDE 0
#include "halftone/engine/dither_plan_rows.inc"
#undef VORN_PLAN_WIDE
}  // namespace plan_base

namespace plan_wide {
#define VORN_PLAN_WIDE 1
#include "halftone/engine/dither_plan_rows.inc"
#undef VORN_PLAN_WIDE
}  // namespace plan_wide

// Which byte loop a prepared kernel runs.
enum class PlanRows { kBest, kBase, kWide };

inline bool PlanWideRows() {
  static const bool wide = __builtin_cpu_supports("avx2");
  return wide;
}

// The kernel over a plan that BuildCellPlan formed from the screen the
// plain kernel would read and its level table: the plain kernel's arguments
// with plan in place of attr and levels, and the same bytes. Rows kWide
// needs AVX2.
template <class Place, int Bits, class Sample, PlanRows Rows = PlanRows::kBest>
void PlannedScreenKernel(uint8_t* out, uint32_t fill, const void* input, const CellPlan* plan,
                         const typename Place::Screen* screen,
                         const typename Place::Origin* origin, int32_t first, int32_t count,
                         int32_t y) {
  static_assert(Bits == 1 || Bits == 2);
  constexpr int32_t kPixels = 8 / Bits;
  const Sample* in = static_cast<const Sample*>(input);
  const int32_t firstByte = first / kPixels;
  const int32_t endByte = (first + count + kPixels - 1) / kPixels;
  const uint8_t saved = out[firstByte];
  const ScreenGeometry g = Place::Geometry(screen, origin);
  const SCREEN_PLACE p = LocateInScreen(g.width, g.height, g.xShift, g.yShift,
                                        g.originX + firstByte * kPixels, g.originY + y);
  uint8_t* o = out + firstByte;
  const Sample* s = in + static_cast<size_t>(firstByte) * kPixels;
  const int32_t pixels = (endByte - firstByte) * kPixels;
  const bool wide = Rows == PlanRows::kWide || (Rows == PlanRows::kBest && PlanWideRows());
  if (wide) {
    plan_wide::PlannedBytes<Bits>(o, s, pixels, *plan, p.column, p.row);
  } else {
    plan_base::PlannedBytes<Bits>(o, s, pixels, *plan, p.column, p.row);
  }
  if constexpr (Bits == 2) {
    FillTwoBitRun(out, fill, saved, first, count);
  } else {
    EdgeMaskBits(out, fill, saved, first, count);
  }
}

}  // namespace dither
}  // namespace vorn::ht

#endif
