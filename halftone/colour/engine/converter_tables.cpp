#include "halftone/colour/engine/converter_tables.h"

#include <cmath>
#include <cstring>

#include "common/codec/cmm_system.h"
#include "halftone/colour/engine/engine_codes.h"
#include "halftone/colour/tables/step_chain.h"
#include "halftone/colour/tables/table_memory.h"

namespace vorn::colour {

namespace {

constexpr int32_t kTableGridBits = 16;

// Grid point k of an input: the given point, or the uniform point over
// 2^gridBits.
uint64_t GridPoint(const TABLE_RECORD& t, int32_t input, int32_t k) {
  const int32_t size = t.gridSizes[input];
  if (t.gridPoints == nullptr) return static_cast<uint64_t>(std::ldexp(1.0, t.gridBits) / (size - 1) * k);
  const void* points = t.gridPoints[input];
  switch (t.elementWidth) {
    case kStageData8: return static_cast<const uint8_t*>(points)[k];
    case kStageData16: return static_cast<const uint16_t*>(points)[k];
    default: return static_cast<const uint32_t*>(points)[k];
  }
}

// The index-table position of grid point k: its point scaled to the
// table, the first at 0 and the last at max.
int64_t GridPosition(const TABLE_RECORD& t, int32_t input, int32_t k, double scale, int64_t max) {
  if (k == 0) return 0;
  if (k == t.gridSizes[input] - 1) return max;
  const auto p = static_cast<int64_t>(static_cast<double>(GridPoint(t, input, k)) * scale + 0.5);
  return p < 0 ? 0 : (p > max ? max : p);
}

// One index table: layout 0 u32 entries of 256 x cell + the fraction in
// 1/256 (rounded, 0..255), so that adding a noise byte and shifting down
// by 8 gives the cell's lower or upper node and nothing else: a value on a
// node keeps it (white stays white, black black), and a value between two
// nodes lands on the upper one for exactly `fraction` of the 256 noise
// bytes. (Entries of 255 per step would let the noise carry a value in
// cell j one node down and take j/256 off its chance of the upper node: a
// bias towards the low nodes that grows along the grid.) Layouts 1 and 2
// {cell, weight} with an 8-bit weight in two bytes or a 16-bit weight in
// four (cell in the first byte, weight in the last two); their last
// position is the last cell at full weight, layout 0's the last node.
void FillIndexTable(const TABLE_RECORD& t, int32_t input, double scale, int64_t max, bool wide, uint8_t* table) {
  const int32_t size = t.gridSizes[input];
  const bool nearest = t.layout == kLayoutNearest;
  const double full = wide ? 65535.0 : 255.0;
  auto put = [&](int64_t x, int64_t cell, int64_t offset, int64_t span) {
    if (nearest) {
      const auto e = static_cast<uint32_t>(256 * cell + (offset * 256 + span / 2) / span);
      std::memcpy(table + 4 * x, &e, 4);
      return;
    }
    const auto weight = static_cast<uint32_t>(full * static_cast<double>(offset) / static_cast<double>(span) + 0.5);
    if (wide) {
      const auto w = static_cast<uint16_t>(weight);
      table[4 * x] = static_cast<uint8_t>(cell);
      table[4 * x + 1] = 0;
      std::memcpy(table + 4 * x + 2, &w, 2);
    } else {
      table[2 * x] = static_cast<uint8_t>(cell);
      table[2 * x + 1] = static_cast<uint8_t>(weight);
    }
  };
  int64_t p0 = 0;
  for (int32_t j = 0; j + 1 < size; ++j) {
    const int64_t p1 = GridPosition(t, input, j + 1, scale, max);
    for (int64_t x = p0; x < p1; ++x) put(x, j, x - p0, p1 - p0);
    if (p1 > p0) p0 = p1;
  }
  if (nearest) {
    put(max, size - 1, 0, 1);
  } else {
    put(max, size - 2, 1, 1);
  }
}

// Value of output o of a one-input table at x on 0..65535: linear between
// the nodes around it, rounded.
int32_t ResampleOneInput(const CMM_LUT& lut, const uint32_t* points, int32_t o, double x) {
  const int32_t size = lut.gridSizes[0];
  const auto* v = static_cast<const int32_t*>(lut.clutData);
  const int32_t m = lut.outputChannels;
  int32_t j = 0;
  double f = 0;
  if (points == nullptr) {
    const double u = x / 65535.0 * (size - 1);
    j = static_cast<int32_t>(u);
    if (j > size - 2) j = size - 2;
    f = u - j;
  } else {
    while (j + 2 < size && points[j + 1] <= x) ++j;
    const double span = static_cast<double>(points[j + 1]) - points[j];
    f = span > 0 ? (x - points[j]) / span : 0;
  }
  const double a = v[int64_t{j} * m + o];
  const double b = v[int64_t{j + 1} * m + o];
  return static_cast<int32_t>(std::floor(a + (b - a) * f + 0.5));
}

}  // namespace

uint32_t ChooseTableLayout(int32_t intent, uint32_t flagWord, int32_t inputs, uint32_t inSpace) {
  switch (intent) {
    case 0: return inputs == 3 || inputs == 4 ? kLayoutNearest : kLayoutMultilinear;
    case 1: return inSpace == kSpaceRgb ? kLayoutTetrahedral : kLayoutMultilinear;
    case 2:
    case 4:
      return (flagWord & kTransformCellRgb) != 0 && inSpace == kSpaceRgb ? kLayoutTetrahedral : kLayoutMultilinear;
    default: return kLayoutMultilinear;
  }
}

int32_t FillTableParams(const CMM_LUT* table, const CMM_GRID_TABLE* gridChoice, const CMM_LUT* aux, int32_t intent,
                        uint32_t flagWord, const STEP_FORMAT* format, CONVERTER_PARAMS* params, void** tableMemory) {
  *tableMemory = nullptr;
  const CMM_LUT& lut = *table;
  const bool pointsGiven = gridChoice != nullptr && gridChoice->gridPositions != nullptr;
  if (pointsGiven && gridChoice->dataType != lut.dataType) return kEngineErrTableForm;
  params->kind = kConverterTable;
  TABLE_RECORD& t = params->table;
  t.elementWidth = lut.dataType;
  t.inputCurves = {};
  t.outputCurves = {};
  t.gridBits = kTableGridBits;
  t.inputChannels = lut.inputChannels;
  t.gridSizes = lut.gridSizes;
  t.outputChannels = lut.outputChannels;
  t.gridPoints = pointsGiven ? gridChoice->gridPositions : nullptr;
  t.tableValues = static_cast<int32_t*>(lut.clutData);
  t.layout = ChooseTableLayout(intent, flagWord, lut.inputChannels, lut.inSpace);
  if (aux != nullptr) {
    std::memcpy(t.auxWords, lut.blackRamps, sizeof t.auxWords);
    t.auxValues = static_cast<int32_t*>(aux->clutData);
  } else {
    std::memset(t.auxWords, 0, sizeof t.auxWords);
    t.auxValues = nullptr;
  }

  // The one-input kernels take the sample as the node: one node for every
  // sample value, sampled from the table on a uniform grid.
  const int64_t n = int64_t{1} << (format->inBits >= 1 && format->inBits <= 16 ? format->inBits : 8);
  if (lut.inputChannels != 1 || lut.dataType != kCmmData32 || lut.gridSizes[0] == n) return kEngineOk;
  const int32_t m = lut.outputChannels;
  void* block = AllocTableBlock(static_cast<uint64_t>(n * m + 1) * sizeof(int32_t));
  if (block == nullptr) return kEngineErrMemory;
  auto* sizes = static_cast<int32_t*>(block);
  int32_t* values = sizes + 1;
  sizes[0] = static_cast<int32_t>(n);
  const auto* points = pointsGiven ? static_cast<const uint32_t*>(gridChoice->gridPositions[0]) : nullptr;
  for (int64_t k = 0; k < n; ++k) {
    const double x = 65535.0 * static_cast<double>(k) / static_cast<double>(n - 1);
    for (int32_t o = 0; o < m; ++o) values[k * m + o] = ResampleOneInput(lut, points, o, x);
  }
  t.gridSizes = sizes;
  t.gridPoints = nullptr;
  t.tableValues = values;
  *tableMemory = block;
  return kEngineOk;
}

int32_t BuildIndexTables(PIXEL_CONVERTER* conv) {
  const TABLE_RECORD& t = conv->params.table;
  if (t.elementWidth > kStageData32) return kConvErrArgument;
  const bool nearest = t.layout == kLayoutNearest;
  const int32_t bits = conv->format.inBits;
  const bool wide = bits > 8 && !nearest;
  const int64_t entries = wide ? 65536 : 256;
  const int64_t entryBytes = nearest || wide ? 4 : 2;
  const double scale = std::ldexp(1.0, (nearest ? 8 : bits) - t.gridBits);
  const int32_t inputs = t.inputChannels;
  const uint64_t pointerBytes = sizeof(void*) * static_cast<uint64_t>(inputs);
  void* block = AllocTableBlock(pointerBytes + static_cast<uint64_t>(inputs * entries * entryBytes));
  if (block == nullptr) return kConvErrMemory;
  auto** tables = static_cast<void**>(block);
  auto* base = static_cast<uint8_t*>(block) + pointerBytes;
  for (int32_t c = 0; c < inputs; ++c) {
    tables[c] = base + c * entries * entryBytes;
    FillIndexTable(t, c, scale, entries - 1, wide, static_cast<uint8_t*>(tables[c]));
  }
  conv->indexBlock = block;
  conv->inputCurves = tables;
  return kConvOk;
}

int32_t BuildMatrixShaper(PIXEL_CONVERTER* conv) {
  const MATRIX_RECORD& m = conv->params.matrix;
  const int32_t rows = m.rows;
  const int32_t columns = m.columns;
  const uint64_t pointerBytes = sizeof(int32_t*) * static_cast<uint64_t>(rows);
  void* block = codec::CmmAllocRaw(1, static_cast<uint32_t>(pointerBytes + sizeof(int32_t) * rows * columns));
  if (block == nullptr) return kConvErrMemory;
  double largest = 0;
  for (int32_t r = 0; r < rows; ++r) {
    for (int32_t c = 0; c < columns; ++c) {
      const CMM_RATIONAL& e = m.matrix[r][c];
      largest = std::fmax(largest, std::fabs(static_cast<double>(e.numerator) / e.denominator));
    }
  }
  const int32_t shift = largest < 2 ? 0 : (largest < 4 ? 1 : 2);
  const double bias = shift == 2 ? 2.0 : 0.0;
  auto** fixed = static_cast<int32_t**>(block);
  auto* entries = reinterpret_cast<int32_t*>(static_cast<uint8_t*>(block) + pointerBytes);
  for (int32_t r = 0; r < rows; ++r) {
    fixed[r] = entries + int64_t{r} * columns;
    for (int32_t c = 0; c < columns; ++c) {
      const CMM_RATIONAL& e = m.matrix[r][c];
      const double v = static_cast<double>(e.numerator) / e.denominator;
      fixed[r][c] = TruncateToI32(v * 16384 + (v >= 0 ? 0.5 : -0.5) + bias) >> shift;
    }
  }
  conv->matrixBlock = block;
  auto** in = reinterpret_cast<uint16_t**>(m.inputCurves.tables);
  auto** out = reinterpret_cast<uint16_t**>(m.outputCurves.tables);
  conv->matrixPrep = {in, fixed, static_cast<uint32_t>(14 - shift), out};
  // The matrix members read three 16-bit tables on each side and a 3 x 3
  // matrix; any other record keeps no channels and finds no member.
  const auto fits = [](const CURVE_RECORD& r) {
    return r.kind == kCurvesGiven && r.elementWidth == kStageData16 && r.channels >= 3;
  };
  const bool shaper = rows == 3 && columns == 3 && fits(m.inputCurves) && fits(m.outputCurves);
  conv->matrixStage = {1, in, nullptr, shaper ? 3 : 0, shaper ? 3 : 0, out};
  return kConvOk;
}

}  // namespace vorn::colour
