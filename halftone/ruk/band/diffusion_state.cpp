/*
 * Creates the error diffusion state of one ink and dithers runs with it. CreateDiffusionState
 * picks a kernel, seeds an error line and fills the decision tables; GetErrorLine then supplies
 * the error entries that RunDiffusionKernel hands to the kernel. The two error lines swap roles
 * through `current`, which AdaptErrorLines moves when a line drops from two outputs to one. The
 * last line must be recorded with SetDiffusionLastLine, because GetErrorLine re-seeds when the
 * requested line is not the one after it.
 */
#include "halftone/ruk/band/diffusion_state.h"

#include <algorithm>
#include <cstddef>

#include "halftone/ruk/band/dither_selection.h"

namespace vorn::ht {

namespace {

// A knot of a decision table: x is the table index, y the value before FillTable scales it by 64.
struct TablePoint {
  int32_t x;
  int32_t y;
};

// The points each decision table interpolates, in increasing x.
constexpr TablePoint kPointsA[] = {{0, 255},   {1, 0},     {16, 16},   {126, 159},
                                   {127, 160}, {160, 203}, {192, 245}, {200, 255},
                                   {224, 199}, {245, 214}, {254, 239}, {255, 0}};
constexpr TablePoint kPointsB[] = {{0, -255},  {1, -255},   {16, -255},  {126, -255},
                                   {127, -255}, {160, -255}, {192, -127}, {200, -95},
                                   {224, 0},   {245, 0},     {254, 0},    {255, 0}};
constexpr TablePoint kPointsC[] = {{0, 255},   {1, 0},     {126, 125}, {127, 127},
                                   {245, 214}, {254, 239}, {255, 0}};

// n / d (d > 0) rounded half away from zero.
int32_t RoundedQuotient(int32_t n, int32_t d) {
  // Doubling both terms adds the half in whole numbers, and negating first makes the truncating
  // division round away from zero: 5 / 2 gives 12 / 4 = 3, -5 / 2 gives -3.
  return n >= 0 ? (2 * n + d) / (2 * d) : -((-2 * n + d) / (2 * d));
}

// Interpolates linearly between knots. The last knot must reach the last table index, since the
// search for k has no bound of its own.
template <size_t N>
void FillTable(int32_t* table, const TablePoint (&points)[N]) {
  table[0] = points[0].y * 64;
  size_t k = 1;
  for (int32_t v = 1; v < dither::kDiffusionTableEntries; ++v) {
    while (points[k].x < v) ++k;
    const TablePoint& p0 = points[k - 1];
    const TablePoint& p1 = points[k];
    // For table A at v = 8 the knots are (1, 0) and (16, 16): n = 0 x 8 + 16 x 7 = 112, 112 / 15
    // rounds to 7, and the entry is 448.
    const int32_t n = p0.y * (p1.x - v) + p1.y * (v - p0.x);
    table[v] = RoundedQuotient(n, p1.x - p0.x) * 64;
  }
}

const DIFFUSION_KERNEL_ROW* KernelTable(const DIFFUSION_KERNEL_TABLES& tables,
                                        int32_t bitPerColor, int32_t htType) {
  if (bitPerColor == 1) return htType == 6 ? tables.oneBitType6 : tables.oneBit;
  if (bitPerColor == 2) return htType == 6 ? tables.twoBitType6 : tables.twoBit;
  return nullptr;
}

constexpr int32_t kDampNumerator = -20;
constexpr int32_t kDampDenominator = 100;

}  // namespace

// Only the whole part of the quotient counts: 600 by 1200 gives q = 2 and code 4, 1200 by 300
// gives q = 4 and code 3.
int32_t DiffusionRatioCode(int32_t hResolution, int32_t vResolution) {
  if (hResolution < 1 || vResolution < 1) return 0;
  if (hResolution <= vResolution) {
    const int32_t q = vResolution / hResolution;
    return q == 1 ? 1 : q == 2 ? 4 : 0;
  }
  const int32_t q = hResolution / vResolution;
  return q == 2 ? 2 : q == 4 ? 3 : 0;
}

int32_t GetFirstUsedLevel(const DOT_LEVEL_TABLE* table) {
  if (table == nullptr || table->amounts == nullptr || table->rows < 1) return -1;
  const int32_t columns = std::min(table->columns, 3);
  // Columns form the outer loop, so a non-zero amount in column 0 of the last row still wins over
  // one in column 1 of the first row.
  for (int32_t c = 0; c < columns; ++c) {
    for (int32_t r = 0; r < table->rows; ++r) {
      if (table->amounts[static_cast<size_t>(r) * table->columns + c] != 0) return c;
    }
  }
  return -1;
}

DIFFUSION_KERNEL SelectDiffusionKernel(const DIFFUSION_KERNEL_TABLES& tables, int32_t hResolution,
                                       int32_t vResolution, uint32_t conversionKind,
                                       int32_t bitPerColor, int32_t htType,
                                       const DOT_LEVEL_TABLE* const* levelDescs) {
  const int32_t ratio = DiffusionRatioCode(hResolution, vResolution);
  if (levelDescs == nullptr) return nullptr;
  // Starts at the highest possible set and only falls: first used levels 2, 1, 2, 1 give set 1.
  // One table without a used level refuses the ink, even at one bit, where the set does not choose
  // the row.
  int32_t levelSet = 2;
  for (int i = 0; i < 4; ++i) {
    const int32_t used = GetFirstUsedLevel(levelDescs[i]);
    if (used < 0) return nullptr;
    levelSet = std::min(levelSet, used);
  }
  if (conversionKind == 4 || conversionKind == 6) return nullptr;
  const DIFFUSION_KERNEL_ROW* row = KernelTable(tables, bitPerColor, htType);
  if (row == nullptr) return nullptr;
  // The one-bit tables have one row per ratio code, whatever the level set.
  const bool bySet = bitPerColor == 2;
  // Ratio code 0 marks the end of the table, so an unsupported aspect, also coded 0, matches no
  // row before it and yields NULL.
  for (; row->ratio != 0 && (row->ratio != ratio || (bySet && row->levelSet != levelSet)); ++row) {
  }
  return row->ratio != 0 ? row->kernel : nullptr;
}

DIFFUSION_STATE* CreateDiffusionState(int32_t /*outputType*/, int32_t hResolution,
                                      int32_t vResolution, uint32_t conversionKind,
                                      uint32_t sampleSize, int32_t bitPerColor, int32_t htType,
                                      uint32_t variantCode,
                                      const DOT_LEVEL_TABLE* const* levelDescs,
                                      const BAND_BUFFER* band, LINE_NOISE_STATE* noise,
                                      RUK_MEM_POOL* pool) {
  // Chosen before anything is allocated, so an ink without a kernel takes nothing from the pool.
  const DIFFUSION_KERNEL kernel =
      SelectDiffusionKernel(kDiffusionKernelTables, hResolution, vResolution, conversionKind,
                            bitPerColor, htType, levelDescs);
  if (kernel == nullptr) return nullptr;

  auto* state = static_cast<DIFFUSION_STATE*>(PoolAlloc(pool, sizeof(DIFFUSION_STATE)));
  if (state == nullptr) return nullptr;
  state->kernel = kernel;
  state->outputBits = static_cast<uint32_t>(bitPerColor);
  state->errorLines = CreateDitherState(state, band, noise, variantCode, pool);
  if (state->errorLines == nullptr) return nullptr;
  BuildDitherIndexTables(state);
  state->lastLine = -1;
  state->sampleSize = sampleSize;
  state->conversionKind = conversionKind;
  return state;
}

ERROR_LINES* CreateDitherState(DIFFUSION_STATE* state, const BAND_BUFFER* band,
                               LINE_NOISE_STATE* noise, uint32_t variantCode, RUK_MEM_POOL* pool) {
  if (state == nullptr || band == nullptr || noise == nullptr || pool == nullptr) return nullptr;
  // The upper limit keeps the length with both margins inside 32 bits; a width of 1000 gives 1060
  // entries.
  if (band->lineWidth < 1 || band->lineWidth > INT32_MAX - 2 * kErrorMargin) return nullptr;
  auto* lines = static_cast<ERROR_LINES*>(PoolAlloc(pool, sizeof(ERROR_LINES)));
  if (lines == nullptr) return nullptr;
  lines->length = band->lineWidth + 2 * kErrorMargin;
  const size_t bytes = static_cast<size_t>(lines->length) * sizeof(int32_t);
  for (int32_t*& l : lines->line) {
    l = static_cast<int32_t*>(PoolAlloc(pool, bytes));
    if (l == nullptr) return nullptr;
  }
  // SeedErrorLine reads current and seedKey, so they are set before the call. Only line[0] is
  // filled here; outputs starts at 1 so that the first change to two outputs fills the other line.
  lines->current = 0;
  lines->outputs = 1;
  lines->seedKey = variantCode;
  SeedErrorLine(lines, noise, 0);
  return lines;
}

void SeedErrorLine(ERROR_LINES* lines, LINE_NOISE_STATE* noise, int32_t line) {
  if (lines == nullptr) return;
  uint32_t s = SeedLineNoise(noise, lines->seedKey * 1031u + static_cast<uint32_t>(line));
  int32_t* e = lines->line[lines->current];
  for (int32_t i = 0; i < lines->length; ++i) {
    const int bit = i % 32;
    // Entries 0 to 31 use the seed word itself and the word first steps at entry 32. A word of 5
    // gives 16, -16, 16 and then -16 up to entry 31.
    if (i > 0 && bit == 0) s = s * 69069u + 62003u;
    e[i] = ((s >> bit) & 1u) != 0 ? 16 : -16;
  }
}

// Leaves lastLine alone, so a later GetErrorLine for a line that does not follow it seeds once
// more.
void ReseedErrorLines(DIFFUSION_STATE* state, LINE_NOISE_STATE* noise, int32_t line) {
  if (state != nullptr) SeedErrorLine(state->errorLines, noise, line);
}

void BuildDitherIndexTables(DIFFUSION_STATE* state) {
  if (state == nullptr) return;
  // The kernels receive one pointer to all three tables, so their order and spacing must stay
  // fixed.
  constexpr int32_t n = dither::kDiffusionTableEntries;
  FillTable(state->tables, kPointsA);
  FillTable(state->tables + n, kPointsB);
  FillTable(state->tables + 2 * n, kPointsC);
}

int32_t AdaptErrorLines(DIFFUSION_STATE* state, int32_t outputs) {
  if (state == nullptr || state->errorLines == nullptr || (outputs != 1 && outputs != 2)) return 1;
  ERROR_LINES* l = state->errorLines;
  if (outputs > l->outputs) {
    const int32_t* from = l->line[l->current];
    int32_t* to = l->line[1 - l->current];
    for (int32_t i = 0; i < l->length; ++i) {
      // The division truncates toward zero: an error of 16 becomes -320 / 100 = -3, while -16 is
      // copied as it is.
      to[i] = from[i] > 0 ? from[i] * kDampNumerator / kDampDenominator : from[i];
    }
  } else if (outputs < l->outputs) {
    // The other line served output 1, so the single output carries on from that output's errors.
    l->current = 1 - l->current;
  }
  l->outputs = outputs;
  return 0;
}

int32_t* GetErrorLine(DIFFUSION_STATE* state, LINE_NOISE_STATE* noise, int32_t line, int32_t j) {
  if (state == nullptr || state->errorLines == nullptr || j < 0 || j >= 2) return nullptr;
  // Compared in 64 bits so that lastLine + 1 cannot overflow. Only the current line is re-seeded,
  // even when j is 1; the line of output 1 keeps its entries.
  if (static_cast<int64_t>(line) != static_cast<int64_t>(state->lastLine) + 1) {
    SeedErrorLine(state->errorLines, noise, line);
  }
  ERROR_LINES* l = state->errorLines;
  // Output 0 uses the current line and output 1 the other: with current 1, j = 0 gives index 1 and
  // j = 1 gives index 0.
  const int32_t index = l->current == 0 ? j : 1 - j;
  return l->line[index] + kErrorMargin;
}

// Call this once the outputs of the line have fetched their error lines; set earlier, another
// GetErrorLine for the same line would re-seed the current one.
void SetDiffusionLastLine(DIFFUSION_STATE* state, int32_t line) {
  if (state != nullptr) state->lastLine = line;
}

int32_t RunDiffusionKernel(const DIFFUSION_STATE* state, uint8_t* out, uint32_t fill,
                           const uint8_t* in, const uint8_t* attr, int32_t* errors, int32_t first,
                           int32_t count, const SCREEN* screen, const SCREEN_PHASE* phase,
                           const DOT_LEVEL_TABLE* const* levelDescs, int32_t y) {
  if (state == nullptr) return 1;
  if (out == nullptr || in == nullptr || errors == nullptr) return 0;
  if (screen == nullptr || phase == nullptr || levelDescs == nullptr || levelDescs[0] == nullptr ||
      levelDescs[1] == nullptr) {
    return 1;
  }
  // Tested ahead of the kernel and run checks so that an empty run succeeds; a negative first goes
  // on to be refused by ScreenRunUsable.
  if (count == 0 && first >= 0) return 0;
  if (state->kernel == nullptr || state->errorLines == nullptr) return 1;
  if (!ScreenRunUsable(screen, phase, first, count, y)) return 1;
  // The kernel reaches 15 entries to either side of the run: it must lie
  // inside the band width the error lines were made for.
  const int64_t width = static_cast<int64_t>(state->errorLines->length) - 2 * kErrorMargin;
  // With a width of 1000, first 990 and count 10 pass, while count 11 is refused.
  if (static_cast<int64_t>(first) + count > width) return 1;
  if (!LevelTableCovers(levelDescs[0], 256, state->outputBits)) return 1;
  const uint32_t* levels[2] = {levelDescs[0]->amounts, levelDescs[1]->amounts};
  state->kernel(out, fill, in, attr, errors, levels, screen, phase, state->tables, first, count, y);
  return 0;
}

}  // namespace vorn::ht
