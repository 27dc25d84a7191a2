/*
 * Selects a screen dither kernel for a conversion kind, sample size and depth, and runs it over
 * parts of ink lines. The 8-bit and 16-bit entries share one template, which validates its
 * arguments and then uses either a planned kernel or the selection's plain one. PlanFor keeps the
 * plan in the caller's cell cache, which therefore changes from run to run and must stay with the
 * pool its storage came from. Any obstacle to a plan falls back to the plain kernel rather than
 * failing the run.
 */
#include "halftone/ruk/band/dither_selection.h"

#include <limits>

namespace vorn::ht {

namespace {

bool IsGreyKind(uint32_t kind) { return kind == 4 || kind == 6; }

// The plan of cells for this run's key, formed when the key changed: NULL
// when the key keeps the plain kernel.
const dither::CellPlan* PlanFor(SCREEN_CELL_CACHE* cells, const PLANNED_DITHER_ROW& row,
                                uint32_t bits, uint32_t sampleSize, const SCREEN* screen,
                                const SCREEN_PHASE* phase, const DOT_LEVEL_TABLE* table,
                                uint64_t stamp, RUK_MEM_POOL* pool) {
  // Counts every request, cache hits included, because the build limit below weighs builds against
  // runs.
  ++cells->runs;
  // The screen and table are compared by address, so a table rewritten in place is noticed only
  // through a new stamp. A key already marked plain returns NULL here without another attempt.
  if (cells->state != kCellPlanNone && cells->screen == screen && cells->table == table &&
      cells->stamp == stamp && cells->outputBits == bits && cells->sampleSize == sampleSize) {
    return cells->state == kCellPlanReady ? &cells->plan : nullptr;
  }
  cells->screen = screen;
  cells->table = table;
  cells->stamp = stamp;
  cells->outputBits = bits;
  cells->sampleSize = sampleSize;
  // Set before the attempts below, so each early return leaves this key marked plain and later
  // runs with it skip straight to the plain kernel.
  cells->state = kCellPlanPlain;
  // Once the free builds are used up, a further build after b builds needs at least
  // kCellPlanRunsPerBuild x b runs, so keys that change often do not rebuild a plan each time.
  if (cells->builds >= kCellPlanFreeBuilds &&
      cells->runs < kCellPlanRunsPerBuild * cells->builds) {
    return nullptr;
  }
  const size_t bytes = row.bytes(screen->width, screen->height);
  if (bytes == 0) return nullptr;
  if (cells->room < bytes) {
    // The new storage is obtained before the old is released; if the pool is exhausted, storage
    // and room still describe the old block. The block is replaced only when a larger one is
    // needed.
    auto* storage = static_cast<uint8_t*>(PoolAlloc(pool, bytes));
    if (storage == nullptr) return nullptr;
    if (cells->storage != nullptr) PoolFree(pool, cells->storage);
    cells->storage = storage;
    cells->room = bytes;
  }
  // Counted before the build, so a failed one also uses up the allowance.
  ++cells->builds;
  if (!row.build(dither::FirstGenScreen::Geometry(screen, phase), table->amounts, cells->storage,
                 cells->room, &cells->plan)) {
    return nullptr;
  }
  cells->state = kCellPlanReady;
  return &cells->plan;
}

template <class Sample>
int32_t RunScreenKernel(const DITHER_SELECTION* selection, uint8_t* out, uint32_t fill,
                        const Sample* in, const uint8_t* attr, int32_t first, int32_t count,
                        const SCREEN* screen, const SCREEN_PHASE* phase,
                        const DOT_LEVEL_TABLE* const* levelDescs, int32_t y,
                        SCREEN_CELL_CACHE* cells, uint64_t stamp, RUK_MEM_POOL* pool) {
  // The order of the tests decides the result: a missing selection gives 1, but a missing output
  // or input line is success with nothing written, whatever the other arguments.
  if (selection == nullptr) return 1;
  if (out == nullptr || in == nullptr) return 0;
  if (screen == nullptr || phase == nullptr || levelDescs == nullptr || levelDescs[0] == nullptr ||
      levelDescs[1] == nullptr) {
    return 1;
  }
  constexpr bool kWide = sizeof(Sample) == 2;
  // A selection holds a kernel for its own sample size only, so calling the entry of the other
  // width returns 1.
  const DITHER_KERNEL kernel = kWide ? selection->kernel16 : selection->kernel8;
  if (kernel == nullptr) return 1;
  // A run of no pixels writes nothing (the kernel would clear the pixels
  // after it in its byte).
  if (count == 0 && first >= 0) return 0;
  if (!ScreenRunUsable(screen, phase, first, count, y)) return 1;
  // One table row for each value a sample can take.
  constexpr int64_t kRows = kWide ? 65536 : 256;
  if (!LevelTableCovers(levelDescs[0], kRows, selection->outputBits)) return 1;
  const uint32_t bits = selection->outputBits;
  // NULL cells or a stamp of 0 keep the plain kernel.
  if (cells != nullptr && stamp != 0 && (bits == 1 || bits == 2)) {
    const PLANNED_DITHER_ROW row = PlannedDitherRow(bits, kWide);
    const dither::CellPlan* plan =
        PlanFor(cells, row, bits, sizeof(Sample), screen, phase, levelDescs[0], stamp, pool);
    if (plan != nullptr) {
      // The plan was built from the class 0 amounts, so this path reads neither attr nor
      // levelDescs[1]; the plain kernel below gets both.
      row.kernel(out, fill, in, plan, screen, phase, first, count, y);
      return 0;
    }
  }
  const uint32_t* levels[2] = {levelDescs[0]->amounts, levelDescs[1]->amounts};
  kernel(out, fill, in, attr, levels, screen, phase, first, count, y);
  return 0;
}

}  // namespace

// Two-bit output needs three amounts per sample value: 256 values need 768 amounts, so 256 rows of
// 3 columns pass and 256 rows of 1 do not. The product is formed in 64 bits to avoid overflow.
bool LevelTableCovers(const DOT_LEVEL_TABLE* t, int64_t rows, uint32_t outputBits) {
  const int64_t perEntry = outputBits == 2 ? 3 : 1;
  return t->amounts != nullptr && t->rows >= rows && t->columns >= 1 &&
         static_cast<int64_t>(t->rows) * t->columns >= rows * perEntry;
}

DITHER_SELECTION* CreateDitherSelection(uint32_t conversionKind, uint32_t sampleSize,
                                        int32_t bitPerColor, RUK_MEM_POOL* pool) {
  return CreateDitherSelection(conversionKind, sampleSize, bitPerColor, pool, DitherKernelTable,
                               DitherKernelTableGrey);
}

DITHER_SELECTION* CreateDitherSelection(uint32_t conversionKind, uint32_t sampleSize,
                                        int32_t bitPerColor, RUK_MEM_POOL* pool,
                                        const DITHER_KERNEL_ROW* table,
                                        const DITHER_KERNEL_ROW* tableKind46) {
  const DITHER_KERNEL_ROW* row = IsGreyKind(conversionKind) ? tableKind46 : table;
  if (row == nullptr) return nullptr;
  // An unknown depth stops at the row with code -1, whose kernels are then read; they must be NULL
  // for the depth to be refused.
  for (; row->code != -1 && row->code != bitPerColor; ++row) {
  }
  const DITHER_KERNEL kernel8 = sampleSize == 1 ? row->kernel8 : nullptr;
  const DITHER_KERNEL kernel16 = sampleSize == 2 ? row->kernel16 : nullptr;
  if (kernel8 == nullptr && kernel16 == nullptr) return nullptr;
  auto* s = static_cast<DITHER_SELECTION*>(PoolAlloc(pool, sizeof(DITHER_SELECTION)));
  if (s == nullptr) return nullptr;
  *s = DITHER_SELECTION{conversionKind, sampleSize, kernel8, kernel16,
                        static_cast<uint32_t>(bitPerColor) & 0x0Fu};
  return s;
}

bool ScreenRunUsable(const SCREEN* screen, const SCREEN_PHASE* phase, int32_t first, int32_t count,
                     int32_t y) {
  // Each threshold row must hold at least three entries more than the width: a width of 16 needs a
  // rowLength of 19.
  if (screen->thresholds == nullptr || screen->width < 1 || screen->height < 1 ||
      screen->yShift < 0 || screen->yShift >= screen->height || screen->xShift < 0 ||
      static_cast<int64_t>(screen->rowLength) < static_cast<int64_t>(screen->width) + 3) {
    return false;
  }
  if (phase->x < 0 || phase->y < 0 || first < 0 || count < 0 || y < 0) return false;
  // The positions the walk forms stay inside 32 bits.
  constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
  // Summed in 64 bits so the test itself cannot overflow. The spare 8 limits first + count to
  // 2147483639.
  return static_cast<int64_t>(first) + count + 8 <= kMax &&
         static_cast<int64_t>(phase->x) + first + count <= kMax &&
         static_cast<int64_t>(phase->y) + y <= kMax;
}

int32_t RunScreenKernel8(const DITHER_SELECTION* selection, uint8_t* out, uint32_t fill,
                         const uint8_t* in, const uint8_t* attr, int32_t first, int32_t count,
                         const SCREEN* screen, const SCREEN_PHASE* phase,
                         const DOT_LEVEL_TABLE* const* levelDescs, int32_t y,
                         SCREEN_CELL_CACHE* cells, uint64_t stamp, RUK_MEM_POOL* pool) {
  return RunScreenKernel(selection, out, fill, in, attr, first, count, screen, phase, levelDescs,
                         y, cells, stamp, pool);
}

// The level table of class 0 must have at least 65536 rows here, against 256 for the 8-bit entry.
int32_t RunScreenKernel16(const DITHER_SELECTION* selection, uint8_t* out, uint32_t fill,
                          const uint16_t* in, const uint8_t* attr, int32_t first, int32_t count,
                          const SCREEN* screen, const SCREEN_PHASE* phase,
                          const DOT_LEVEL_TABLE* const* levelDescs, int32_t y,
                          SCREEN_CELL_CACHE* cells, uint64_t stamp, RUK_MEM_POOL* pool) {
  return RunScreenKernel(selection, out, fill, in, attr, first, count, screen, phase, levelDescs,
                         y, cells, stamp, pool);
}

}  // namespace vorn::ht
