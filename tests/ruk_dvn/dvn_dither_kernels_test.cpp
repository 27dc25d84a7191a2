// The second generation's dither tables and the kernels in their cells:
// threshold-kernel outputs worked by hand, every cell of the two threshold
// tables against the per-pixel model over spans, origins, rows and matrix
// widths; the printed diffusion filters against the shared banks, single
// shares, one-pixel runs worked by hand, the filter choice at its bounds and
// every cell of the four diffusion tables against the in-place model, with
// error lines of exactly the kernel's reach and sentinels beyond it; the
// choice of both kinds of kernel over these tables, each chosen cell told
// from its neighbours by a fixture; the ratio codes and the walkable
// matrices.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "halftone/engine/dither_roles.h"
#include "halftone/ruk/band/diffusion_state.h"
#include "halftone/ruk/band/dither_selection.h"
#include "halftone/ruk/kernels/diffusion_kernels.h"
#include "halftone/ruk/kernels/screen_kernels.h"
#include "halftone/ruk_dvn/kernel_tables.h"
#include "tests/ruk/diffusion_model.h"
#include "tests/ruk/engine_host.h"
#include "tests/ruk/screen_model.h"
#include "tests/support/sweep_share.h"

namespace vorn::testing {
namespace {

using namespace vorn::ht;
using namespace vorn::ht::dvn;
using screen_model::Matrix;

// ---- Fixtures ---------------------------------------------------------------

// A uniform integer of lo .. hi.
int32_t Pick(std::mt19937& rng, int32_t lo, int32_t hi) {
  return std::uniform_int_distribution<int32_t>(lo, hi)(rng);
}

// The kernels' view of a matrix: its cells are read through the word
// pointer as 16-bit entries, exactly height x pitch of them.
SCREEN ScreenOf(const Matrix& m) {
  return SCREEN{m.width, m.height, m.shiftX, m.shiftY,
                reinterpret_cast<uint32_t*>(const_cast<uint16_t*>(m.cells.data())), m.pitch};
}

// A matrix of cells cell(x, y) in rows of width + 3 cells, each row
// continued by the first three cells of row (y + shiftY) mod height.
Matrix MakeMatrix(int32_t w, int32_t h, int32_t shiftX, int32_t shiftY,
                  const std::function<uint16_t(int32_t, int32_t)>& cell) {
  Matrix m{w, h, shiftX, shiftY, w + 3, {}};
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w + 3; ++x) {
      m.cells.push_back(x < w ? cell(x, y) : cell(x - w, (y + shiftY) % h));
    }
  }
  return m;
}

// M8x2: row 0 holds 0, 512, .., 3584 and row 1 256, 768, .., 3840, each
// continued by three cells of the other row.
Matrix M8x2() {
  Matrix m = MakeMatrix(8, 2, 0, 1, [](int32_t x, int32_t y) {
    return static_cast<uint16_t>(512 * x + 256 * y);
  });
  m.shiftY = 0;
  return m;
}

// Level tables 16v (one threshold) and {16v, 8v, 4v} (three) of the 8-bit
// samples.
std::vector<uint32_t> Linear(int planes) {
  std::vector<uint32_t> t(static_cast<size_t>(256) * planes);
  for (uint32_t v = 0; v < 256; ++v) {
    for (int k = 0; k < planes; ++k) t[static_cast<size_t>(v) * planes + k] = (16u >> k) * v;
  }
  return t;
}

// The cell of a threshold table for a key and sample width.
DITHER_KERNEL CellOf(const DITHER_KERNEL_ROW* table, int32_t key, bool wide) {
  for (; table->code != -1; ++table) {
    if (table->code == key) return wide ? table->kernel16 : table->kernel8;
  }
  return nullptr;
}

// One span of a threshold kernel: samples (by pixel, 8- or 16-bit by wide)
// and level table handed over as they are.
std::vector<uint8_t> RunSmall(DITHER_KERNEL k, bool wide, const Matrix& m, SCREEN_PHASE origin,
                              const std::vector<uint32_t>& samples,
                              const std::vector<uint32_t>& table, int32_t first, int32_t count,
                              int32_t row, std::vector<uint8_t> line) {
  const SCREEN s = ScreenOf(m);
  const std::vector<uint8_t> in8(samples.begin(), samples.end());
  const std::vector<uint16_t> in16(samples.begin(), samples.end());
  const uint32_t* levels[2] = {table.data(), table.data()};
  k(line.data(), 0, wide ? static_cast<const void*>(in16.data()) : in8.data(), nullptr, levels, &s,
    &origin, first, count, row);
  return line;
}

// ---- Threshold kernels by hand ----------------------------------------------

TEST(DvnScreenKernels, OutputsWorkedByHand) {
  const std::vector<uint32_t> in{0, 32, 64, 96, 128, 160, 192, 224, 255, 255, 0, 0, 0, 0, 1, 1};
  std::vector<uint32_t> full = Linear(1);
  full[0] = 4095;
  const Matrix m6 = MakeMatrix(6, 4, 0, 1, [](int32_t x, int32_t y) {
    return static_cast<uint16_t>(100 * (6 * y + x));
  });
  struct Case {
    const char* name;
    const DITHER_KERNEL_ROW* table;
    int32_t key;
    Matrix matrix;
    std::vector<uint32_t> samples;
    std::vector<uint32_t> levels;
    int32_t row, first, count;
    std::vector<uint8_t> before, after;
  };
  const Case cases[] = {
      {"1-bit, row 0", RukDvnDitherTable, 1, M8x2(), in, Linear(1), 0, 0, 16,
       {0xAA, 0xAA, 0xAA}, {0x00, 0xC0, 0xAA}},
      {"1-bit, row 1", RukDvnDitherTable, 1, M8x2(), in, Linear(1), 1, 0, 16,
       {0xAA, 0xAA, 0xAA}, {0x00, 0xC0, 0xAA}},
      {"1-bit, 3 + 10", RukDvnDitherTable, 1, M8x2(), in, Linear(1), 0, 3, 10,
       {0xAA, 0xAA, 0xAA}, {0xA0, 0xC0, 0xAA}},
      {"1-bit, every group, level 0 at 4095", RukDvnDitherTableKind46, 1, M8x2(), in, full, 0, 0,
       16, {0x00, 0x00}, {0x80, 0xFC}},
      {"2-bit, row 0", RukDvnDitherTable, 2, M8x2(), in, Linear(3), 0, 0, 16,
       {0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, {0x00, 0x00, 0xF0, 0x00, 0xFF}},
      {"2-bit, 6 + 5", RukDvnDitherTable, 2, M8x2(), in, Linear(3), 0, 6, 5,
       {0xFF, 0xFF, 0xFF, 0xFF}, {0xFF, 0xF0, 0xF0, 0xFF}},
      // Row 3 cells 1800 .. 2300, then row 0 (the shifted tile) from its
      // continuation cells and from column 2 on, then row 1.
      {"width 6, row 3", RukDvnDitherTable, 1, m6, std::vector<uint32_t>(16, 128), Linear(1), 3,
       0, 16, {0x00, 0x00}, {0xE3, 0xFF}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DITHER_KERNEL k = CellOf(c.table, c.key, false);
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(RunSmall(k, false, c.matrix, {0, 0}, c.samples, c.levels, c.first, c.count, c.row,
                       c.before),
              c.after);
  }
}

// The tile phase takes the origin with the pixel and the row: x0 + originX
// = 10, row + originY = 5 in an 8 x 4 tile shifted by (3, 1) is cell (5, 2).
TEST(DvnScreenKernels, TilePhaseOfTheFirstByte) {
  const SCREEN_PLACE p = LocateInScreen(8, 4, 3, 1, 2 + 8, 0 + 5);
  EXPECT_EQ(p.column, 5);
  EXPECT_EQ(p.row, 2);
  // Only cell (5, 2) lies below threshold 1: the first pixel of the span
  // reads it, the others cells after it.
  const Matrix m = MakeMatrix(8, 4, 3, 1, [](int32_t x, int32_t y) {
    return static_cast<uint16_t>(x == 5 && y == 2 ? 0 : 4095);
  });
  const std::vector<uint32_t> levels(256, 1);
  EXPECT_EQ(RunSmall(CellOf(RukDvnDitherTable, 1, false), false, m, {2, 0},
                     std::vector<uint32_t>(16, 7), levels, 8, 8, 5, {0x11, 0x22}),
            (std::vector<uint8_t>{0x11, 0x80}));
}

// The kernels' edge cases, one table: the thresholds above a cell, the
// 12-bit test, spans of no pixels and spans inside bytes, a group crossing
// the tile's right edge, the zero-group skip, the 16-bit index.
TEST(DvnScreenKernels, EdgeCases) {
  using Level = std::function<uint32_t(uint32_t sample, int column)>;
  const Level linear = [](uint32_t v, int k) { return (16u >> k) * v; };
  const Level full = [](uint32_t, int) { return 4095u; };
  const Level at4096 = [](uint32_t, int) { return 4096u; };
  const auto flat = [](uint16_t v) {
    return MakeMatrix(4, 1, 0, 0, [v](int32_t, int32_t) { return v; });
  };
  const std::vector<uint16_t> four{150, 50, 300, 4095};
  const Matrix mixed = MakeMatrix(4, 1, 0, 0, [&](int32_t x, int32_t) { return four[x]; });
  const Matrix some = MakeMatrix(4, 1, 0, 0, [](int32_t x, int32_t) {
    return static_cast<uint16_t>(std::vector<int>{0, 4095, 100, 4094}[x]);
  });
  // Cells 100y + 10x + 1 of an 8 x 3 tile shifted down by 2; sample j + 1
  // gives code 1 exactly on the cell the walk should reach for pixel j:
  // columns 4 .. 7 of row 0, then columns 0 .. 3 of row 2.
  const auto cellAt = [](int32_t x, int32_t y) {
    return static_cast<uint16_t>(100 * y + 10 * x + 1);
  };
  const Matrix shifted = MakeMatrix(8, 3, 0, 2, cellAt);
  const Level oneCell = [&](uint32_t v, int k) -> uint32_t {
    if (v == 0 || v > 8) return 0;
    const int32_t j = static_cast<int32_t>(v) - 1;
    const uint32_t m = j < 4 ? cellAt(4 + j, 0) : cellAt(j - 4, 2);
    return k == 0 ? m + 1 : k == 1 ? m : 0;
  };
  const Level at256 = [](uint32_t v, int) { return v == 256 ? 4096u : 0u; };
  struct Case {
    const char* name;
    const DITHER_KERNEL_ROW* table;
    int32_t key;
    bool wide;
    Matrix matrix;
    SCREEN_PHASE origin;
    std::vector<uint32_t> samples;
    Level level;
    int32_t first, count;
    std::vector<uint8_t> before, after;
  };
  const Case cases[] = {
      // {100, 200, 300}: cell 150 code 2, 50 code 3, 300 code 0, 4095 code 0.
      {"thresholds above the cell", RukDvnDitherTable, 2, false, mixed, {0, 0}, {7, 7, 7, 7},
       [](uint32_t, int k) { return 100u * (k + 1); }, 0, 4, {0x00}, {0xB0}},
      {"4097 against cell 0", RukDvnDitherTable, 1, false, flat(0), {0, 0},
       std::vector<uint32_t>(8, 1), [](uint32_t, int) { return 4097u; }, 0, 8, {0x5A}, {0x00}},
      {"4096 against cell 0", RukDvnDitherTable, 1, false, flat(0), {0, 0},
       std::vector<uint32_t>(8, 1), at4096, 0, 8, {0x5A}, {0xFF}},
      {"8 + 0", RukDvnDitherTable, 1, false, flat(0), {0, 0}, std::vector<uint32_t>(16, 255),
       linear, 8, 0, {0xAA, 0xAA}, {0xAA, 0xAA}},
      // Byte 1 is dithered (all codes 3), then pixel 4 comes back from
      // saved and pixels 5 .. 7 are cleared.
      {"2-bit 5 + 0", RukDvnDitherTable, 2, false, flat(0), {0, 0}, std::vector<uint32_t>(8, 255),
       linear, 5, 0, {0xFF, 0x5A}, {0xFF, 0x40}},
      // Pixels 4, 5 from saved (01 01), 6, 7 against cells 3072, 3584
      // (code 1), 8, 9 against 0, 512 (3), 10 against 1024 (2), 11 cleared.
      {"2-bit 6 + 5", RukDvnDitherTable, 2, false, M8x2(), {0, 0}, std::vector<uint32_t>(16, 255),
       linear, 6, 5, {0xFF, 0x5A, 0x5A, 0xFF}, {0xFF, 0x55, 0xF8, 0xFF}},
      {"a group across the tile's right edge", RukDvnDitherTable, 2, false, shifted, {4, 0},
       {1, 2, 3, 4, 5, 6, 7, 8}, oneCell, 0, 8, {0x00, 0x00}, {0x55, 0x55}},
      {"zero samples skipped", RukDvnDitherTable, 2, true, some, {0, 0}, {0, 0, 0, 0}, full, 0, 4,
       {0x5A}, {0x00}},
      {"zero samples looked up", RukDvnDitherTableKind46, 2, true, some, {0, 0}, {0, 0, 0, 0}, full,
       0, 4, {0x5A}, {0xCF}},
      {"16-bit sample 0x0100", RukDvnDitherTable, 1, true, flat(0), {0, 0},
       {0x0100, 0x0001, 0x0100, 0x0001, 0, 0, 0, 0}, at256, 0, 8, {0x00}, {0xA0}},
      // One non-zero sample: its group is looked up whole (the zeros
      // through entry 0), the other group of the byte is not.
      {"one group of a byte looked up", RukDvnDitherTable, 1, false, flat(0), {0, 0},
       {1, 0, 0, 0, 0, 0, 0, 0}, at4096, 0, 8, {0x00}, {0xF0}},
      {"both groups of a byte looked up", RukDvnDitherTableKind46, 1, false, flat(0), {0, 0},
       {1, 0, 0, 0, 0, 0, 0, 0}, at4096, 0, 8, {0x00}, {0xFF}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DITHER_KERNEL k = CellOf(c.table, c.key, c.wide);
    ASSERT_NE(k, nullptr);
    const int planes = c.key == 2 ? 3 : 1;
    const uint32_t rows = c.wide ? 65536 : 256;
    std::vector<uint32_t> table(static_cast<size_t>(rows) * planes);
    for (uint32_t v = 0; v < rows; ++v) {
      for (int p = 0; p < planes; ++p) table[static_cast<size_t>(v) * planes + p] = c.level(v, p);
    }
    EXPECT_EQ(RunSmall(k, c.wide, c.matrix, c.origin, c.samples, table, c.first, c.count, 0,
                       c.before),
              c.after);
  }
}

// ---- Threshold kernels against the model -----------------------------------

// Random cells below 4096 in rows of width + 3 with their continuation.
Matrix RandomMatrix(std::mt19937& rng, int32_t w, int32_t h) {
  auto uni = [&](int32_t lo, int32_t hi) { return Pick(rng, lo, hi); };
  std::vector<uint16_t> v(static_cast<size_t>(w * h));
  for (uint16_t& c : v) c = static_cast<uint16_t>(uni(0, 4095));
  return MakeMatrix(w, h, uni(0, 2 * w), uni(0, h - 1), [&](int32_t x, int32_t y) {
    return v[static_cast<size_t>(y * w + x)];
  });
}

// The matrices a sweep draws from: widths 4, 6, 8 and 64 with their shifts.
constexpr int32_t kSweepMatrices = 12;
std::vector<Matrix> SweepMatrices(std::mt19937& rng) {
  std::vector<Matrix> ms;
  for (int32_t w : {4, 6, 8, 64}) {
    for (int32_t h : {1, 3, 5}) ms.push_back(RandomMatrix(rng, w, h));
  }
  return ms;
}

struct SmallCell {
  std::string name;
  DITHER_KERNEL kernel;
  int bits;
  bool wide;
  bool skip;
};

// Every cell of the two tables, with what its place says it does.
std::vector<SmallCell> SmallCells() {
  std::vector<SmallCell> cells;
  for (const bool skip : {true, false}) {
    for (const DITHER_KERNEL_ROW* r = skip ? RukDvnDitherTable : RukDvnDitherTableKind46;
         r->code != -1; ++r) {
      for (const bool wide : {false, true}) {
        cells.push_back({std::string(skip ? "skipping" : "kinds 4 and 6") + " key " +
                             std::to_string(r->code) + (wide ? " 16-bit" : " 8-bit"),
                         wide ? r->kernel16 : r->kernel8, r->code & 15, wide, skip});
      }
    }
  }
  return cells;
}

// Spans with first 0..15 and count 0..40 over random rows, origins and
// matrices, on random samples with runs of zeros: each cell of the tables
// writes the model's bytes into a line of exactly the bytes the span
// touches from input of exactly the samples it reads, and leaves the bytes
// after them as they were.
TEST(DvnScreenKernels, EveryCellMatchesTheModel) {
  std::mt19937 rng(97);
  auto uni = [&](int32_t lo, int32_t hi) { return Pick(rng, lo, hi); };
  const std::vector<Matrix> matrices = SweepMatrices(rng);
  for (const SmallCell& c : SmallCells()) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(c.kernel, nullptr);
    const uint32_t rows = c.wide ? 65536 : 256;
    const int planes = c.bits == 2 ? 3 : 1;
    std::vector<uint32_t> table(static_cast<size_t>(rows) * planes);
    for (uint32_t& t : table) t = static_cast<uint32_t>(uni(0, 4096));
    int visit = 0;
    for (int32_t first = 0; first <= 15; ++first) {
      for (int32_t count = 0; count <= 40; ++count) {
        if (!SweepVisits(visit++, 15 * 41 + 40)) continue;
        const Matrix& m = matrices[static_cast<size_t>(uni(0, kSweepMatrices - 1))];
        const SCREEN_PHASE origin{uni(0, 70), uni(0, 70)};
        const int32_t row = uni(0, 20);
        const int32_t per = 8 / c.bits;
        const int32_t b0 = first / per, b1 = (first + count + per - 1) / per;
        // Groups of zeros and of random samples.
        std::vector<uint32_t> samples(static_cast<size_t>(std::max(b1 * per, 4)));
        for (size_t x = 0; x < samples.size(); x += 4) {
          const bool zeros = uni(0, 2) == 0;
          for (size_t j = 0; j < 4; ++j) {
            samples[x + j] = zeros || uni(0, 4) == 0 ? 0 : static_cast<uint32_t>(uni(1, rows - 1));
          }
        }
        const size_t exact = static_cast<size_t>(std::max(b1, b0 + 1));
        std::vector<uint8_t> line(exact + 2);
        for (uint8_t& b : line) b = static_cast<uint8_t>(uni(0, 255));
        const std::vector<uint32_t> cells = screen_model::WalkCells(
            m, origin.x, origin.y, b0 * per, row, (b1 - b0) * per);
        const std::vector<uint8_t> want =
            screen_model::DitherSpan(c.bits, c.skip, cells, samples, table, first, count, line);
        // The line with bytes after the span's, and the exact buffers.
        ASSERT_EQ(RunSmall(c.kernel, c.wide, m, origin, samples, table, first, count, row, line),
                  want)
            << "W " << m.width << " H " << m.height << " shifts " << m.shiftX << ", " << m.shiftY
            << " origin " << origin.x << ", " << origin.y << " span " << first << " + " << count
            << " row " << row;
        const std::vector<uint8_t> shortLine(line.begin(),
                                             line.begin() + static_cast<ptrdiff_t>(exact));
        const std::vector<uint32_t> exactSamples(samples.begin(), samples.begin() + b1 * per);
        ASSERT_EQ(RunSmall(c.kernel, c.wide, m, origin, exactSamples, table, first, count, row,
                           shortLine),
                  std::vector<uint8_t>(want.begin(), want.begin() + static_cast<ptrdiff_t>(exact)));
      }
    }
  }
}

// ---- Diffusion filters and shares -------------------------------------------

using diffusion_model::ShiftFilter;

// The printed filters, in 32nds: share k weighs 2^(5 - k), and the banks'
// weights are spread as the sum of their bits, so equal weights are equal
// shares.
TEST(DvnDiffusionFilters, PrintedFiltersAreTheBanks) {
  const dither::DiffusionFilter* banks[5] = {
      dither::DiffusionBankA::kFilters, dither::DiffusionBankB::kFilters,
      dither::DiffusionBankC::kFilters, dither::DiffusionBankD::kFilters,
      dither::DiffusionBankE::kFilters};
  // The banks' classes of the printed names.
  const int classOf[] = {dither::kClassFlat,      dither::kClassMidTone,
                         dither::kClassMajority,  dither::kClassMinority3,
                         dither::kClassMinority2, dither::kClassMinority1};
  for (int set = 0; set < 5; ++set) {
    const std::vector<ShiftFilter> printed = diffusion_model::ShiftFilterSet(set);
    for (int f = 0; f < diffusion_model::kFilterNames; ++f) {
      SCOPED_TRACE(::testing::Message() << "set " << set << " filter " << f);
      // Without a majority filter the standard filter serves.
      const ShiftFilter& p = printed[f].empty() ? printed[diffusion_model::kStandard] : printed[f];
      dither::DiffusionFilter want{};
      for (const auto& s : p.current) {
        for (int k : s.shifts) want.same[s.dx] = static_cast<int8_t>(want.same[s.dx] + (32 >> k));
      }
      for (const auto& s : p.next) {
        for (int k : s.shifts) {
          want.next[s.dx + dither::kNextBack] =
              static_cast<int8_t>(want.next[s.dx + dither::kNextBack] + (32 >> k));
        }
      }
      const dither::DiffusionFilter& got = banks[set][classOf[f]];
      EXPECT_EQ(std::vector<int>(got.same, got.same + dither::kSameReach + 1),
                std::vector<int>(want.same, want.same + dither::kSameReach + 1));
      EXPECT_EQ(std::vector<int>(got.next, got.next + dither::kNextTaps),
                std::vector<int>(want.next, want.next + dither::kNextTaps));
    }
  }
}

using SpreadFn = void (*)(dither::ErrorWindow&, int32_t);
template <class Bank, int Class>
void SpreadAt32(dither::ErrorWindow& w, int32_t e) {
  dither::SpreadError<Bank, Class>(w, 32, e);
}

// What a filter gives an error E, "dx:share" for each column that gets a
// non-zero share, next line and current line.
TEST(DvnDiffusionFilters, SharesOfSingleErrors) {
  using namespace dither;
  struct Case {
    const char* name;
    SpreadFn spread;
    int32_t e;
    const char* next;
    const char* current;
  };
  const Case cases[] = {
      {"ratio 1 flat", &SpreadAt32<DiffusionBankB, kClassFlat>, -1, "-2:-1, -1:-2, 0:-1",
       "1:-1, 2:-2"},
      {"ratio 1 type 6 flat", &SpreadAt32<DiffusionBankA, kClassFlat>, -1, "-2:-1, -1:-2, 0:-1",
       "1:-1, 2:-2"},
      {"ratio 1 flat", &SpreadAt32<DiffusionBankB, kClassFlat>, 31, "-2:3, -1:4, 0:7", "1:7, 2:1"},
      {"ratio 4 flat", &SpreadAt32<DiffusionBankE, kClassFlat>, 32, "-2:4, -1:4, 0:8, 1:4",
       "1:5, 2:4"},
      {"ratio 2 flat", &SpreadAt32<DiffusionBankC, kClassFlat>, 1000,
       "-4:62, -3:62, -2:93, -1:125, 0:125, 1:93", "1:125, 2:93, 3:62, 4:62"},
      {"ratio 2 standard", &SpreadAt32<DiffusionBankC, kClassMidTone>, -1, "-4..-1:-2, 0:-1, 1:-2",
       "1:-1, 2..4:-2"},
      {"ratio 2 minority C", &SpreadAt32<DiffusionBankC, kClassMinority1>, -1000, "-15..0:-32",
       "1..15:-32"},
      {"ratio 2 minority A", &SpreadAt32<DiffusionBankC, kClassMinority3>, 1000,
       "-10..-5:31, -4..1:62", "1..4:62, 5..10:31"},
      {"ratio 3 flat", &SpreadAt32<DiffusionBankD, kClassFlat>, 1000, "-2:31, -1:62, 0:125, 1:62",
       "1:250, 2..4:125"},
      {"ratio 3 standard", &SpreadAt32<DiffusionBankD, kClassMidTone>, 1000,
       "-4..-2:31, -1:125, 0:218, 1:62", "1:187, 2:125, 3:125, 4:62"},
      {"ratio 3 majority", &SpreadAt32<DiffusionBankD, kClassMajority>, -1000,
       "-2:-63, -1:-63, 0:-188, 1:-63", "1:-250, 2..4:-125"},
      {"ratio 3 standard", &SpreadAt32<DiffusionBankD, kClassMidTone>, -1,
       "-4..-1:-1, 0:-3, 1:-1", "1:-2, 2..4:-1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.name << ", E = " << c.e);
    std::vector<int32_t> line(64, 0);
    ErrorWindow w{line.data(), 0, 0, 0, 0, 0, 0, 0, 0};
    c.spread(w, c.e);
    // By dx -15 .. +15: the far shares on the line, the near ones in the
    // window.
    std::vector<int32_t> next(31, 0), current(31, 0);
    for (int dx = -15; dx <= -3; ++dx) next[dx + 15] = line[32 + dx];
    for (int dx = 3; dx <= 15; ++dx) current[dx + 15] = line[32 + dx];
    next[13] = w.n2, next[14] = w.n1, next[15] = w.n0, next[16] = w.np;
    current[16] = w.e1, current[17] = w.e2;
    std::vector<int32_t> wantNext(31, 0), wantCurrent(31, 0);
    for (auto [dx, v] : diffusion_model::ParseTaps(c.next)) wantNext[dx + 15] = v;
    for (auto [dx, v] : diffusion_model::ParseTaps(c.current)) wantCurrent[dx + 15] = v;
    EXPECT_EQ(next, wantNext);
    EXPECT_EQ(current, wantCurrent);
  }
}

// ---- Diffusion kernels by hand ----------------------------------------------

std::vector<int32_t> DecisionRows() {
  DIFFUSION_STATE st{};
  BuildDitherIndexTables(&st);
  return std::vector<int32_t>(st.tables, st.tables + 3 * dither::kDiffusionTableEntries);
}

// The kernel of a diffusion table's row.
DIFFUSION_KERNEL RowKernel(const DIFFUSION_KERNEL_ROW* table, int32_t set, int32_t ratio) {
  for (; table->ratio != 0; ++table) {
    if (table->ratio == ratio && table->levelSet == set) return table->kernel;
  }
  return nullptr;
}

// A one-pixel span (or none) at `first` of a matrix of one cell value, on an
// error line of pixels -16 .. 47 that is zero but for the given incoming
// error of pixel first; out of 4 bytes of 0xFF.
struct OnePixel {
  std::vector<uint8_t> out = std::vector<uint8_t>(4, 0xFF);
  std::vector<int32_t> line = std::vector<int32_t>(64, 0);
  int32_t* errors = line.data() + 16;
  void Run(DIFFUSION_KERNEL k, uint16_t cell, const std::vector<uint32_t>& level,
           const std::vector<int32_t>& rows, int32_t first, int32_t count) {
    const Matrix m = MakeMatrix(4, 1, 0, 0, [cell](int32_t, int32_t) { return cell; });
    const SCREEN s = ScreenOf(m);
    const SCREEN_PHASE origin{0, 0};
    const std::vector<uint8_t> in(48, 1);
    const uint32_t* levels[2] = {level.data(), level.data()};
    k(out.data(), 0, in.data(), nullptr, errors, levels, &s, &origin, rows.data(), first, count, 0);
  }
  std::vector<int32_t> At(std::initializer_list<int32_t> xs) const {
    std::vector<int32_t> v;
    for (int32_t x : xs) v.push_back(errors[x]);
    return v;
  }
};

// Level 1024 (tone 4096, row index 64: row 0 4992, row 1 -16320), a zero
// error line: cell 2000 is not below the level and row 0 places no dot;
// cell 0 is, and row 1 places one. Tone 4096 takes the standard filter.
TEST(DvnDiffusionKernels, OnePixelWorkedByHand) {
  const std::vector<int32_t> rows = DecisionRows();
  const std::vector<uint32_t> level(256, 1024);
  struct Case {
    const char* name;
    DIFFUSION_KERNEL kernel;
    uint16_t cell;
    int32_t incoming;
    uint8_t byte;
    std::vector<int32_t> errors;  // -3, -2, -1, 0, 3, 4
  };
  const Case cases[] = {
      {"other types", RowKernel(RukDvnDiffusionTable, 0, 1), 2000, 0, 0x00,
       {128, 256, 512, 1024, 128, 0}},
      {"type 6", RowKernel(RukDvnDiffusionTableType6, 0, 1), 2000, 0, 0x00,
       {128, 256, 384, 768, 384, 384}},
      {"cell 0", RowKernel(RukDvnDiffusionTable, 0, 1), 0, 0, 0x80,
       {-382, -764, -1528, -3056, -382, 0}},
      // 4096 + 896 = 4992 is no more than row 0's threshold: no dot.
      {"val at the threshold", RowKernel(RukDvnDiffusionTable, 0, 1), 2000, 896, 0x00,
       {156, 312, 624, 1248, 156, 0}},
      {"val above the threshold", RowKernel(RukDvnDiffusionTable, 0, 1), 2000, 897, 0x80,
       {-354, -708, -1416, -2832, -354, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(c.kernel, nullptr);
    OnePixel r;
    r.errors[0] = c.incoming;
    r.Run(c.kernel, c.cell, level, rows, 0, 1);
    EXPECT_EQ(r.out[0], c.byte);
    EXPECT_EQ(r.At({-3, -2, -1, 0, 3, 4}), c.errors);
  }
}

// A span of no pixels stores 0 into the byte of pixel first and the errors
// of the three pixels before it, and nothing else.
TEST(DvnDiffusionKernels, EmptySpansClearTheirByteAndThreeErrors) {
  const std::vector<int32_t> rows = DecisionRows();
  for (const int32_t count : {0, -1}) {
    OnePixel r;
    for (size_t i = 0; i < r.line.size(); ++i) r.line[i] = static_cast<int32_t>(i) + 1;
    std::vector<int32_t> want = r.line;
    want[16 + 2] = want[16 + 3] = want[16 + 4] = 0;
    r.Run(RowKernel(RukDvnDiffusionTable, 0, 2), 0, std::vector<uint32_t>(256, 2000), rows, 5,
          count);
    EXPECT_EQ(r.out, (std::vector<uint8_t>{0x00, 0xFF, 0xFF, 0xFF})) << count;
    EXPECT_EQ(r.line, want) << count;
  }
  OnePixel two;
  two.Run(RowKernel(RukDvnDiffusionSetTable, 1, 1), 0, std::vector<uint32_t>(768, 2000), rows, 9,
          0);
  EXPECT_EQ(two.out, (std::vector<uint8_t>{0xFF, 0xFF, 0x00, 0xFF}));
}

// ---- Diffusion kernels against the model -----------------------------------

struct LargeCell {
  std::string name;
  DIFFUSION_KERNEL kernel;
  int bits;
  int set;
  int filters;  // the filter set: 0 ratio 1 type 6, 1 ratio 1, 2, 3, 4 ratio 2, 3, 4
  int32_t reach;
};

// Every cell of the four tables, with what its row says it does.
std::vector<LargeCell> LargeCells() {
  std::vector<LargeCell> cells;
  const struct {
    const char* name;
    const DIFFUSION_KERNEL_ROW* table;
    int bits;
    bool type6;
  } tables[] = {{"one bit", RukDvnDiffusionTable, 1, false},
                {"one bit, type 6", RukDvnDiffusionTableType6, 1, true},
                {"two bits", RukDvnDiffusionSetTable, 2, false},
                {"two bits, type 6", RukDvnDiffusionSetTableType6, 2, true}};
  for (const auto& t : tables) {
    for (const DIFFUSION_KERNEL_ROW* r = t.table; r->ratio != 0; ++r) {
      const int filters = r->ratio == 1 ? (t.type6 ? 0 : 1) : r->ratio == 4 ? 4 : r->ratio;
      const int32_t reach = r->ratio == 1 ? 10 : r->ratio == 4 ? 8 : 15;
      cells.push_back({std::string(t.name) + " set " + std::to_string(r->levelSet) + " ratio " +
                           std::to_string(r->ratio),
                       r->kernel, t.bits, r->levelSet, filters, reach});
    }
  }
  return cells;
}

// Level tables of random 12-bit levels up to a full dot, some below 8.
std::vector<uint32_t> RandomLevels(std::mt19937& rng, int planes) {
  std::vector<uint32_t> t(static_cast<size_t>(256) * planes);
  for (uint32_t& v : t) {
    const int kind = std::uniform_int_distribution<int>(0, 5)(rng);
    v = static_cast<uint32_t>(std::uniform_int_distribution<int>(0, kind == 0 ? 7 : 4080)(rng));
  }
  return t;
}

// The line's pixels -kLow .. kHigh - 1 on the error lines of the sweep.
constexpr int32_t kLow = 32;
constexpr int32_t kHigh = 96;

// One span through cell c on the whole error line (every cell outside the
// kernel's reach a sentinel that must survive) and on an error line of
// exactly the reach (as low as pixel 0 allows), against the model.
void ExpectLargeSpan(const LargeCell& c, const std::vector<ShiftFilter>& filters,
                     const diffusion_model::LargeCall& call, const std::vector<int32_t>& errors,
                     const std::vector<uint8_t>& line) {
  const int32_t per = 8 / c.bits;
  const int32_t first = call.first, count = call.count;
  const int32_t end = first + std::max(count, 0);
  std::vector<uint8_t> wantOut = line;
  std::vector<int32_t> wantErrors = errors;
  diffusion_model::ModelLargeCall(c.bits, c.set, filters, call, &wantOut, &wantErrors, kLow);

  const SCREEN s = ScreenOf(*call.matrix);
  const SCREEN_PHASE origin{call.originX, call.originY};
  const uint32_t* levels[2] = {call.level, call.level};
  const std::vector<uint8_t> in(call.in, call.in + std::max(end, 1));
  std::vector<uint8_t> out = line;
  std::vector<int32_t> all = errors;
  c.kernel(out.data(), 0, in.data(), nullptr, all.data() + kLow, levels, &s, &origin, call.rows,
           first, count, call.row);
  ASSERT_EQ(out, wantOut) << "span " << first << " + " << count << " row " << call.row;
  ASSERT_EQ(all, wantErrors) << "span " << first << " + " << count << " row " << call.row;

  const int32_t lo = std::min(0, first - c.reach), hi = end + c.reach;
  const size_t bytes = static_cast<size_t>(count > 0 ? (end - 1) / per + 1 : first / per + 1);
  std::vector<uint8_t> exactOut(line.begin(), line.begin() + static_cast<ptrdiff_t>(bytes));
  std::vector<int32_t> exact(errors.begin() + (kLow + lo), errors.begin() + (kLow + hi));
  c.kernel(exactOut.data(), 0, in.data(), nullptr, exact.data() - lo, levels, &s, &origin,
           call.rows, first, count, call.row);
  ASSERT_EQ(exactOut,
            std::vector<uint8_t>(wantOut.begin(), wantOut.begin() + static_cast<ptrdiff_t>(bytes)));
  ASSERT_EQ(exact, std::vector<int32_t>(wantErrors.begin() + (kLow + lo),
                                        wantErrors.begin() + (kLow + hi)));
}

// Spans with first 0..15 and count -2..40 over random rows, origins and
// matrices, random 8-bit lines, levels and incoming errors: every cell of
// the four tables gives the model's bytes and error line. Each cell takes a
// quarter of the spans, in turn, so that the cells of each code width
// together take every span several times.
TEST(DvnDiffusionKernels, EveryCellMatchesTheModel) {
  std::mt19937 rng(9797);
  auto uni = [&](int32_t lo, int32_t hi) { return Pick(rng, lo, hi); };
  const std::vector<Matrix> matrices = SweepMatrices(rng);
  const std::vector<int32_t> rows = DecisionRows();
  int turn = 0;
  for (const LargeCell& c : LargeCells()) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(c.kernel, nullptr);
    const std::vector<ShiftFilter> filters = diffusion_model::ShiftFilterSet(c.filters);
    const std::vector<uint32_t> level = RandomLevels(rng, c.bits == 2 ? 3 : 1);
    int visit = 0;
    ++turn;
    for (int32_t first = 0; first <= 15; ++first) {
      for (int32_t count = -2; count <= 40; ++count) {
        if ((first * 43 + count + turn) % 4 != 0) continue;
        if (!SweepVisits(visit++, 15 * 43 / 4 + 10)) continue;
        const Matrix& m = matrices[static_cast<size_t>(uni(0, kSweepMatrices - 1))];
        std::vector<uint8_t> in(64);
        for (uint8_t& v : in) v = static_cast<uint8_t>(uni(0, 3) == 0 ? 0 : uni(0, 255));
        std::vector<int32_t> errors(kLow + kHigh);
        for (int32_t& e : errors) e = uni(-20000, 20000);
        std::vector<uint8_t> line(16);
        for (uint8_t& b : line) b = static_cast<uint8_t>(uni(0, 255));
        const diffusion_model::LargeCall call{&m, uni(0, 70), uni(0, 70), in.data(), level.data(),
                                              rows.data(), first, count, uni(0, 20)};
        ExpectLargeSpan(c, filters, call, errors, line);
        if (::testing::Test::HasFatalFailure()) return;
      }
    }
  }
}

// The filter a pixel takes at the bounds of d, for every filter set, with
// its dot forced on (a large incoming error) or off (a large negative one);
// the kernel's bytes and errors are the model's.
TEST(DvnDiffusionKernels, FilterChoiceAtItsBounds) {
  using diffusion_model::kFlat;
  using diffusion_model::kMajority;
  using diffusion_model::kMinorityA;
  using diffusion_model::kMinorityB;
  using diffusion_model::kMinorityC;
  using diffusion_model::kStandard;
  struct Case {
    uint32_t level;  // d = 4 x level, or 16320 - 4 x level from 2048 on
    bool dot;
    int filter;
  };
  const Case cases[] = {
      {5, true, kFlat},          {5, false, kFlat},          {4080, true, kFlat},
      {4080, false, kFlat},      {8, true, kMinorityC},      {32, true, kMinorityC},
      {32, false, kMajority},    {33, true, kMinorityB},     {80, true, kMinorityB},
      {81, true, kMinorityA},    {144, true, kMinorityA},    {144, false, kMajority},
      {145, true, kStandard},    {145, false, kStandard},    {2047, true, kStandard},
      {2048, false, kStandard},  {4048, false, kMinorityC},  {4048, true, kMajority},
      {4047, false, kMinorityB}, {4000, false, kMinorityB},  {3999, false, kMinorityA},
      {3936, false, kMinorityA}, {3935, false, kStandard},   {3936, true, kMajority},
  };
  const Matrix m = MakeMatrix(4, 1, 0, 0, [](int32_t, int32_t) { return uint16_t{4095}; });
  const std::vector<int32_t> rows = DecisionRows();
  const std::vector<uint8_t> in(8, 1);
  const DIFFUSION_KERNEL_ROW* tables[5] = {RukDvnDiffusionTableType6, RukDvnDiffusionTable,
                                           RukDvnDiffusionTable, RukDvnDiffusionTable,
                                           RukDvnDiffusionTable};
  for (int set = 0; set < 5; ++set) {
    const int32_t ratio = set <= 1 ? 1 : set;
    const int32_t reach = ratio == 1 ? 10 : ratio == 4 ? 8 : 15;
    const LargeCell c{"", RowKernel(tables[set], 0, ratio), 1, 0, set, reach};
    const std::vector<ShiftFilter> filters = diffusion_model::ShiftFilterSet(set);
    for (const Case& k : cases) {
      SCOPED_TRACE(::testing::Message()
                   << "set " << set << " level " << k.level << " dot " << k.dot);
      const std::vector<uint32_t> level(256, k.level);
      std::vector<int32_t> errors(kLow + kHigh, 0);
      errors[kLow + 4] = k.dot ? 30000 : -30000;
      const diffusion_model::LargeCall call{
          &m, 0, 0, in.data(), level.data(), rows.data(), 4, 1, 0};
      std::vector<int> taken;
      std::vector<uint8_t> out(1);
      std::vector<int32_t> e = errors;
      diffusion_model::ModelLargeCall(1, 0, filters, call, &out, &e, kLow, &taken);
      ASSERT_EQ(taken.size(), 1u);
      const int want = set == 0 && k.filter == kMajority ? kStandard : k.filter;
      EXPECT_EQ(taken[0], want);
      EXPECT_EQ(out[0] != 0, k.dot);
      ExpectLargeSpan(c, filters, call, errors, std::vector<uint8_t>(2, 0x5A));
    }
  }
}

// ---- Selection --------------------------------------------------------------

class DvnDitherSelection : public RukPoolTest {};

// Bytes of samples that read differently as 8- and as 16-bit samples, with
// groups of zeros; a level table of 65536 rows of three columns whose
// entry 0 puts dots on most cells; random cells. Every threshold kernel
// writes its own bytes over them.
struct SmallFixture {
  Matrix matrix;
  std::vector<uint32_t> words16, bytes8;
  std::vector<uint32_t> table;
  explicit SmallFixture(std::mt19937& rng) : matrix(RandomMatrix(rng, 8, 3)) {
    for (int32_t x = 0; x < 32; ++x) {
      const uint32_t w = x % 8 < 4 ? 0 : static_cast<uint32_t>(rng() % 65536);
      words16.push_back(w);
    }
    for (uint32_t w : words16) {
      bytes8.push_back(w & 0xFF);
      bytes8.push_back(w >> 8);
    }
    table.resize(65536 * 3);
    for (uint32_t& t : table) t = static_cast<uint32_t>(rng() % 4097);
    table[0] = table[1] = table[2] = 4000;
  }
  std::vector<uint8_t> Run(DITHER_KERNEL k, bool wide) const {
    return RunSmall(k, wide, matrix, {3, 1}, wide ? words16 : bytes8, table, 0, 32, 2,
                    std::vector<uint8_t>(8, 0xA5));
  }
  std::vector<uint8_t> Model(int bits, bool wide, bool skip) const {
    const std::vector<uint32_t> cells = screen_model::WalkCells(matrix, 3, 1, 0, 2, 32);
    return screen_model::DitherSpan(bits, skip, cells, wide ? words16 : bytes8, table, 0, 32,
                                    std::vector<uint8_t>(8, 0xA5));
  }
};

TEST_F(DvnDitherSelection, ThresholdKernelsByKeySampleWidthAndKind) {
  std::mt19937 rng(197);
  const SmallFixture fixture(rng);
  // The fixture tells all eight kernels apart.
  std::vector<std::vector<uint8_t>> outs;
  for (int bits : {1, 2}) {
    for (bool wide : {false, true}) {
      for (bool skip : {false, true}) outs.push_back(fixture.Model(bits, wide, skip));
    }
  }
  for (size_t i = 0; i < outs.size(); ++i) {
    for (size_t j = i + 1; j < outs.size(); ++j) EXPECT_NE(outs[i], outs[j]) << i << " " << j;
  }
  // [bits - 1][wide][kinds 4 and 6]
  const DITHER_KERNEL expected[2][2][2] = {
      {{ScreenKernel1Bit, ScreenKernel1BitGrey}, {ScreenKernel1Bit16, ScreenKernel1Bit16Grey}},
      {{ScreenKernel2Bit, ScreenKernel2BitGrey}, {ScreenKernel2Bit16, ScreenKernel2Bit16Grey}}};
  for (const int32_t key : {1, 2, 0x22, 3}) {
    for (const uint32_t bytes : {1u, 2u, 3u}) {
      for (const uint32_t kind : {1u, 2u, 4u, 5u, 6u}) {
        SCOPED_TRACE(::testing::Message()
                     << "key " << key << " bytes " << bytes << " kind " << kind);
        const DITHER_SELECTION* sel = CreateDitherSelection(kind, bytes, key, pool_,
                                                            RukDvnDitherTable,
                                                            RukDvnDitherTableKind46);
        const int bits = key & 15;
        if (key == 3 || bytes == 3) {
          EXPECT_EQ(sel, nullptr);
          continue;
        }
        ASSERT_NE(sel, nullptr);
        const bool wide = bytes == 2;
        const bool grey = kind == 4 || kind == 6;
        const DITHER_KERNEL want = expected[bits - 1][wide][grey];
        EXPECT_EQ(wide ? sel->kernel16 : sel->kernel8, want);
        EXPECT_EQ(wide ? sel->kernel8 : sel->kernel16, nullptr);
        EXPECT_EQ(sel->outputBits, static_cast<uint32_t>(bits));
        EXPECT_EQ(fixture.Run(wide ? sel->kernel16 : sel->kernel8, wide),
                  fixture.Model(bits, wide, !grey));
      }
    }
  }
}

// A 40-pixel line of random samples, levels, errors and cells on which the
// twenty diffusion kernels all leave different bytes or errors.
struct LargeFixture {
  Matrix matrix;
  std::vector<uint8_t> in;
  std::vector<uint32_t> level;  // three columns, read as one by one-bit kernels
  std::vector<int32_t> errors;
  std::vector<int32_t> rows = DecisionRows();
  explicit LargeFixture(std::mt19937& rng) : matrix(RandomMatrix(rng, 8, 2)) {
    for (int x = 0; x < 40; ++x) in.push_back(static_cast<uint8_t>(rng() % 256));
    level = RandomLevels(rng, 3);
    for (int32_t i = 0; i < kLow + kHigh; ++i) errors.push_back(Pick(rng, -2000, 2000));
  }
  diffusion_model::LargeCall Call() const {
    return {&matrix, 1, 2, in.data(), level.data(), rows.data(), 0, 40, 3};
  }
  using Result = std::pair<std::vector<uint8_t>, std::vector<int32_t>>;
  Result Model(int bits, int set, int filters) const {
    std::vector<uint8_t> out(12, 0xA5);
    std::vector<int32_t> e = errors;
    diffusion_model::ModelLargeCall(bits, set, diffusion_model::ShiftFilterSet(filters), Call(),
                                    &out, &e, kLow);
    return {out, e};
  }
  Result Run(DIFFUSION_KERNEL k) const {
    std::vector<uint8_t> out(12, 0xA5);
    std::vector<int32_t> e = errors;
    const SCREEN s = ScreenOf(matrix);
    const SCREEN_PHASE origin{1, 2};
    const uint32_t* levels[2] = {level.data(), level.data()};
    k(out.data(), 0, in.data(), nullptr, e.data() + kLow, levels, &s, &origin, rows.data(), 0, 40,
      3);
    return {out, e};
  }
};

TEST_F(DvnDitherSelection, DiffusionKernelsByTypeBitsRatioLevelSetAndKind) {
  std::mt19937 rng(297);
  const LargeFixture fixture(rng);
  // The members by [bits - 1][level set][ratio code], ratio 1 of type 6
  // apart, with their filter sets.
  struct Member {
    DIFFUSION_KERNEL kernel;
    int filters;
  };
  const Member oneBit[5] = {{nullptr, 0},
                            {DiffusionKernel1BitR1, 1},
                            {DiffusionKernel1BitR2, 2},
                            {DiffusionKernel1BitR3, 3},
                            {DiffusionKernel1BitR4, 4}};
  const Member twoBits[3][5] = {
      {{nullptr, 0}, {DiffusionKernel2BitS0R1, 1}, {DiffusionKernel2BitS0R2, 2},
       {DiffusionKernel2BitS0R3, 3}, {DiffusionKernel2BitS0R4, 4}},
      {{nullptr, 0}, {DiffusionKernel2BitS1R1, 1}, {DiffusionKernel2BitS1R2, 2},
       {DiffusionKernel2BitS1R3, 3}, {DiffusionKernel2BitS1R4, 4}},
      {{nullptr, 0}, {DiffusionKernel2BitS2R1, 1}, {DiffusionKernel2BitS2R2, 2},
       {DiffusionKernel2BitS2R3, 3}, {DiffusionKernel2BitS2R4, 4}}};
  const DIFFUSION_KERNEL type6[2][3] = {
      {DiffusionKernel1BitR1Type6, nullptr, nullptr},
      {DiffusionKernel2BitS0R1Type6, DiffusionKernel2BitS1R1Type6, DiffusionKernel2BitS2R1Type6}};
  // The fixture tells the twenty apart.
  std::vector<LargeFixture::Result> outs;
  for (int f = 0; f < 5; ++f) {
    outs.push_back(fixture.Model(1, 0, f));
    for (int s = 0; s < 3; ++s) outs.push_back(fixture.Model(2, s, f));
  }
  for (size_t i = 0; i < outs.size(); ++i) {
    for (size_t j = i + 1; j < outs.size(); ++j) EXPECT_NE(outs[i], outs[j]) << i << " " << j;
  }
  // Resolutions of ratio codes 0 .. 4, first used columns of sets 0, 1, 2
  // and of none (a table without a non-zero entry).
  const int32_t resolutions[5][2] = {
      {720, 2160}, {720, 720}, {1440, 720}, {2880, 720}, {720, 1440}};
  const std::vector<int> used[4] = {{2, 0, 1, 2}, {2, 1, 2, 2}, {2, 2, 2, 2}, {0, -1, 0, 0}};
  for (const int32_t htType : {5, 6}) {
    for (const int32_t bits : {1, 2, 0x22, 4}) {
      for (int32_t ratio = 0; ratio <= 4; ++ratio) {
        for (int set = 0; set < 4; ++set) {
          std::vector<diffusion_model::LevelTable> tables;
          for (int u : used[set]) tables.emplace_back(u);
          const DOT_LEVEL_TABLE* descs[4] = {&tables[0].desc, &tables[1].desc, &tables[2].desc,
                                             &tables[3].desc};
          for (const uint32_t kind : {1u, 2u, 4u, 6u}) {
            SCOPED_TRACE(::testing::Message() << "ht_type " << htType << " bits " << bits
                                              << " ratio " << ratio << " set " << set << " kind "
                                              << kind);
            const DIFFUSION_KERNEL k =
                SelectDiffusionKernel(kRukDvnDiffusionTables, resolutions[ratio][0],
                                      resolutions[ratio][1], kind, bits, htType, descs);
            if (ratio == 0 || set == 3 || kind == 4 || kind == 6 || (bits != 1 && bits != 2)) {
              EXPECT_EQ(k, nullptr);
              continue;
            }
            const int s = bits == 1 ? 0 : set;
            Member want = bits == 1 ? oneBit[ratio] : twoBits[s][ratio];
            if (htType == 6 && ratio == 1) want = {type6[bits - 1][s], 0};
            ASSERT_EQ(k, want.kernel);
            EXPECT_EQ(fixture.Run(k), fixture.Model(bits, s, want.filters));
          }
        }
      }
    }
  }
}

// The first generation's tables give the same kernels through the same
// rule.
TEST_F(DvnDitherSelection, BothGenerationsDrawTheSameDiffusionKernels) {
  const diffusion_model::LevelTable set1(1), set2(2);
  const DOT_LEVEL_TABLE* descs[4] = {&set2.desc, &set1.desc, &set2.desc, &set2.desc};
  for (const int32_t htType : {5, 6}) {
    for (const int32_t bits : {1, 2}) {
      for (const int32_t h : {720, 1440, 2880, 360}) {
        EXPECT_EQ(SelectDiffusionKernel(kRukDvnDiffusionTables, h, 720, 1, bits, htType, descs),
                  SelectDiffusionKernel(kDiffusionKernelTables, h, 720, 1, bits, htType, descs));
      }
    }
  }
}

TEST(DvnDiffusionSelection, RatioCodes) {
  const struct {
    int32_t h, v, code;
  } cases[] = {{720, 720, 1},  {600, 1000, 1}, {720, 1440, 4}, {600, 1200, 4},
               {720, 2000, 4}, {1440, 720, 2}, {2880, 720, 3}, {2160, 720, 0},
               {720, 2160, 0}, {1000, 600, 0}, {0, 720, 0},    {720, 0, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(DiffusionRatioCode(c.h, c.v), c.code) << c.h << " x " << c.v;
  }
}

// What a kernel may walk: rows of width + 3 cells, a tile of at least one
// cell, 0 <= shiftY < height, shiftX >= 0, no negative origin.
TEST(DvnDiffusionSelection, WalkableMatrices) {
  std::vector<uint32_t> words(16);
  const SCREEN good{8, 2, 3, 1, words.data(), 11};
  const SCREEN_PHASE origin{0, 0};
  EXPECT_TRUE(ScreenRunUsable(&good, &origin, 0, 16, 0));
  const struct {
    const char* name;
    std::function<void(SCREEN&, SCREEN_PHASE&)> spoil;
  } cases[] = {
      {"no cells", [](SCREEN& s, SCREEN_PHASE&) { s.thresholds = nullptr; }},
      {"width 0", [](SCREEN& s, SCREEN_PHASE&) { s.width = 0; }},
      {"height 0", [](SCREEN& s, SCREEN_PHASE&) { s.height = 0; }},
      {"shiftY at the height", [](SCREEN& s, SCREEN_PHASE&) { s.yShift = 2; }},
      {"negative shiftY", [](SCREEN& s, SCREEN_PHASE&) { s.yShift = -1; }},
      {"negative shiftX", [](SCREEN& s, SCREEN_PHASE&) { s.xShift = -1; }},
      {"rows of width + 2", [](SCREEN& s, SCREEN_PHASE&) { s.rowLength = 10; }},
      {"negative originX", [](SCREEN&, SCREEN_PHASE& p) { p.x = -1; }},
      {"negative originY", [](SCREEN&, SCREEN_PHASE& p) { p.y = -1; }},
  };
  for (const auto& c : cases) {
    SCREEN s = good;
    SCREEN_PHASE p = origin;
    c.spoil(s, p);
    EXPECT_FALSE(ScreenRunUsable(&s, &p, 0, 16, 0)) << c.name;
  }
}

}  // namespace
}  // namespace vorn::testing
