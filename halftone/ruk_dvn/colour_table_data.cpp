#include "halftone/ruk_dvn/colour_table_data.h"

#include <algorithm>
#include <cstddef>
#include <iterator>

#include "halftone/engine/curves.h"
#include "halftone/engine/ruk_helpers.h"
#include "halftone/ruk/job/sep_lut.h"
#include "halftone/ruk/tables/colour_table.h"
#include "halftone/ruk_dvn/colour_adjust_dvn.h"
#include "halftone/ruk_dvn/dvn_error.h"

namespace vorn::ht::dvn {

namespace {

constexpr int32_t kGammaMin = 50;
constexpr int32_t kGammaMax = 300;
// Smallest grid the interpolation can use: one cell (a grid of 1 would step
// back to node -1 at its only node).
constexpr int32_t kGridMin = 2;

size_t GridNodes(int32_t grid, int32_t channels) {
  size_t nodes = 1;
  for (int32_t c = 0; c < channels; ++c) nodes *= static_cast<size_t>(grid);
  return nodes;
}

// The chunk's output codes are the plane list's, in order.
bool OutputsArePlanes(const RUK_COLOUR_TABLE* t, const RUK_DVN_INK_SET* inkSet) {
  const int32_t n = InkSetGetPlaneCount(inkSet);
  if (n < 1 || n > kRukInkMax || GetClutOutputCount(t) != n) return false;
  for (int32_t i = 0; i < n; ++i) {
    if (GetClutOutputCode(t, i) != InkSetGetPlaneCode(inkSet, i)) return false;
  }
  return true;
}

// The clut's node values in node order: its bytes, or each byte x 256 in a
// block of their own.
bool ReadNodes(const RUK_COLOUR_TABLE* t, CLUT_OUTPUT_CHOICE choice, int32_t whiteInk,
               RUK_MEM_POOL* pool, LUT_GRID_RECORD* grid) {
  const size_t values = GridNodes(grid->gridSize, grid->inputCount) * static_cast<size_t>(grid->inkCount);
  grid->nodes = static_cast<uint8_t*>(PoolAlloc(pool, values));
  return grid->nodes != nullptr && ReadClutNodes(t, choice.selector, whiteInk, grid->nodes) == 0;
}

bool ReadNodes(const RUK_COLOUR_TABLE* t, CLUT_OUTPUT_CHOICE choice, int32_t whiteInk,
               RUK_MEM_POOL* pool, LUT_GRID_RECORD16* grid) {
  const size_t values = GridNodes(grid->gridSize, grid->inputCount) * static_cast<size_t>(grid->inkCount);
  auto* bytes = static_cast<uint8_t*>(PoolAlloc(pool, values));
  grid->nodes = static_cast<uint16_t*>(PoolAlloc(pool, values * sizeof(uint16_t)));
  if (bytes == nullptr || grid->nodes == nullptr ||
      ReadClutNodes(t, choice.selector, whiteInk, bytes) != 0) {
    return false;
  }
  for (size_t i = 0; i < values; ++i) grid->nodes[i] = static_cast<uint16_t>(bytes[i] << 8);
  return PoolFree(pool, bytes) == 0;
}

template <class Value>
void FillGridFields(const RUK_COLOUR_TABLE* t, int32_t channels, CLUT_OUTPUT_CHOICE choice,
                    int32_t whiteInk, int32_t shift, LUT_GRID<Value>* grid) {
  *grid = LUT_GRID<Value>{};
  grid->gridSize = GetClutGridSize(t);
  for (int32_t i = 0; i < grid->gridSize; ++i) grid->positions[i] = GetClutCurveValue(t, i) << shift;
  grid->inkCount = GetClutOutputCount(t);
  grid->inputCount = channels;
  grid->referenceGamma = GetGamaValue(t);
  grid->clearFlag = choice.clearFlag;
  grid->clearInk = whiteInk;
  grid->positionScale = kDutyFactorUnit;
  grid->overRangeInks = kOverRangeFirstFour;
}

// The job grid's positions of the fixed map, 16-bit ones shifted left 8.
bool JobPositions(int32_t* positions, int32_t grid, int32_t channels, int32_t shift) {
  if (GetNodePositions(positions, grid, channels) != 0) return false;
  for (int32_t i = 0; i < grid; ++i) positions[i] <<= shift;
  return true;
}

int32_t WordsPerNode(int32_t outputs, int32_t elementSize) {
  return elementSize == 1 ? (outputs + 3) / 4 : HalfRoundUp(outputs);
}

}  // namespace

int32_t SourceDimension(const SEP_LUT_SOURCE* source) {
  if (source == nullptr) return 0;
  return source->elementSize == 2 ? source->wide.inputCount : source->narrow.inputCount;
}

int32_t ReadColourChunk(SEP_LUT_SOURCE* source, const RUK_DVN_COLOUR_TABLE* table,
                        int32_t channels, int32_t elementSize, int32_t wPrintOutput,
                        const RUK_DVN_INK_SET* inkSet, RUK_MEM_POOL* pool) {
  if (source == nullptr || table == nullptr || table->table == nullptr || inkSet == nullptr ||
      (elementSize != 1 && elementSize != 2)) {
    return 1;
  }
  const RUK_COLOUR_TABLE* t = table->table;
  if (!OutputsArePlanes(t, inkSet)) return 1;
  if (t->clut.channels != channels) {
    SetEngineError(kColourDataDimension, "colour table: its inputs are not the job's channels");
    return 1;
  }
  if (channels != 3 && channels != 4) return 1;
  const int32_t g = GetClutGridSize(t);
  const int32_t gamma = GetGamaValue(t);
  if (g < kGridMin || g > kClutGridMax || gamma < kGammaMin || gamma > kGammaMax) return 1;
  const CLUT_OUTPUT_CHOICE choice = ClutOutputChoice(wPrintOutput);
  const int32_t whiteInk = InkSetFindPlaneCode(inkSet, kClutVariantInkCode);
  *source = SEP_LUT_SOURCE{};
  source->elementSize = elementSize;
  source->chunkKind = table->kind;
  if (elementSize == 1) {
    FillGridFields(t, channels, choice, whiteInk, 0, &source->narrow);
    return ReadNodes(t, choice, whiteInk, pool, &source->narrow) ? 0 : 1;
  }
  FillGridFields(t, channels, choice, whiteInk, 8, &source->wide);
  return ReadNodes(t, choice, whiteInk, pool, &source->wide) ? 0 : 1;
}

uint32_t CopyPlainValues(SEP_LUT* lut, int32_t outputs, RUK_MEM_POOL* pool) {
  if (lut == nullptr || lut->packedValues == nullptr || outputs < 1 || outputs > kRukInkMax ||
      (lut->elementSize != 1 && lut->elementSize != 2)) {
    return 1;
  }
  if (lut->dimension != 3 && lut->dimension != 4) {
    SetEngineError(kColourDataPlainDimension, "plain copy: inputs not 3 or 4");
    return kColourDataPlainDimension;
  }
  const int32_t grid = static_cast<int32_t>(lut->gridInfoCount);
  int32_t positions[kNodeGridMax];
  if (grid > kNodeGridMax || GetNodePositions(positions, grid, lut->dimension) != 0) {
    SetEngineError(kColourDataPlainGrid, "plain copy: not a grid of the job");
    return kColourDataPlainGrid;
  }
  const int32_t words = WordsPerNode(outputs, lut->elementSize);
  const size_t rowBytes = static_cast<size_t>(words) * 4;
  const size_t nodes = GridNodes(grid, lut->dimension);
  auto* plain = static_cast<uint8_t*>(PoolAlloc(pool, nodes * rowBytes));
  if (plain == nullptr) return 1;
  for (size_t node = 0; node < nodes; ++node) {
    const uint32_t* packed = lut->packedValues + node * static_cast<size_t>(words);
    uint8_t* row = plain + node * rowBytes;
    for (int32_t k = 0; k < outputs; ++k) {
      if (lut->elementSize == 1) {
        row[k] = static_cast<uint8_t>(packed[k / 4] >> (8 * InkBytePosition(k % 4)));
      } else {
        PutU16Raw(row + 2 * k, packed[k / 2] >> (16 * (k % 2)));
      }
    }
  }
  lut->plainValues = plain;
  lut->plainGridPoints = grid;
  lut->plainRowBytes = static_cast<int32_t>(rowBytes);
  return 0;
}

SEP_LUT* BuildColourTableData(const RUK_DVN_COLOUR_TABLE* table, int32_t channels,
                              const COLOUR_WORK_RECORD* work, const RUK_DVN_CONVERSION*,
                              const RUK_DVN_HALFTONE* halftone, const RUK_DVN_OPTION* option,
                              const RUK_DVN_SETUP* setup, const RUK_DVN_JOB_SETTING* setting,
                              int32_t, int32_t area, const RUK_DVN_INK_SET* inkSet,
                              RUK_MEM_POOL* pool) {
  if (table == nullptr || table->table == nullptr || work == nullptr || halftone == nullptr ||
      option == nullptr || setup == nullptr || setup->dutyRecords == nullptr || area < 0 ||
      setting == nullptr || inkSet == nullptr || pool == nullptr) {
    return nullptr;
  }
  const int32_t elementSize = setting->InkElement;
  const int32_t shift = elementSize == 2 ? 8 : 0;
  const int32_t grid = work->gridSize;
  int32_t positions[kNodeGridMax];
  if ((elementSize != 1 && elementSize != 2) || grid > kNodeGridMax ||
      !JobPositions(positions, grid, channels, shift)) {
    return nullptr;
  }
  SEP_LUT_SOURCE source{};
  if (ReadColourChunk(&source, table, channels, elementSize, work->wPrintOutput, inkSet, pool) != 0) {
    return nullptr;
  }
  const RUK_COLOUR_TABLE* t = table->table;
  const int32_t percentage0 = GetCdbg(t, 0);
  const int32_t percentage255 = GetCdbg(t, 1);
  if (table->kind == 1 && percentage0 == -1) {
    SetEngineError(kColourDataNoPercentage0, "colour table: no cdbg percentage for input 0");
    return nullptr;
  }
  if (table->kind == 1 && percentage255 == -1) {
    SetEngineError(kColourDataNoPercentage255, "colour table: no cdbg percentage for input 255");
    return nullptr;
  }
  auto* lut = static_cast<SEP_LUT*>(PoolAlloc(pool, sizeof(SEP_LUT)));
  auto* tables = static_cast<COLOUR_ADJUST_TABLES*>(PoolAlloc(pool, sizeof(COLOUR_ADJUST_TABLES)));
  if (lut == nullptr || tables == nullptr) return nullptr;
  if (table->kind == 1 && (BuildToneTable(lut->toneTable, percentage0, percentage255) != 0 ||
                           BuildInverseCurve(lut->inverseToneTable, percentage0, percentage255) != 0)) {
    return nullptr;
  }
  if (AdjustColourTable(&source, tables, halftone, option, elementSize, work, pool) != 0 ||
      ScaleColourTable(&source, setup->dutyRecords[area].words, elementSize, inkSet) != 0) {
    return nullptr;
  }
  PoolFree(pool, tables);
  const int32_t outputs = elementSize == 1 ? source.narrow.inkCount : source.wide.inkCount;
  if (elementSize == 1) {
    const LUT_GRID_RECORD& g = source.narrow;
    if (BuildNodeMap(lut->gridTable, g.gridSize, g.positions) != 0) return nullptr;
    lut->packedValues = BuildLutNodes(&g, grid, nullptr, lut->toneTable, lut->inverseToneTable,
                                      positions, lut->gridTable, pool, nullptr);
  } else {
    const LUT_GRID_RECORD16& g = source.wide;
    if (BuildNodeMapWide(lut->gridTable, g.gridSize, g.positions) != 0) return nullptr;
    lut->packedValues = BuildLutNodesWide(&g, grid, positions, lut->gridTable, pool);
  }
  PoolFree(pool, elementSize == 1 ? static_cast<void*>(source.narrow.nodes)
                                  : static_cast<void*>(source.wide.nodes));
  if (lut->packedValues == nullptr) return nullptr;
  lut->dimension = channels;
  lut->gridInfoCount = static_cast<uint32_t>(grid);
  lut->wordsPerNode = WordsPerNode(outputs, elementSize);
  lut->elementSize = elementSize;
  if (BuildInputMap(lut->preTable, grid, channels, elementSize == 2 ? 16 : 8) != 0) return nullptr;
  std::fill(std::begin(lut->gridPositions), std::end(lut->gridPositions), -1);
  std::copy(positions, positions + grid, lut->gridPositions);
  lut->percentages[0] = percentage0;
  lut->percentages[1] = percentage255;
  if (CopyPlainValues(lut, outputs, pool) != 0) return nullptr;
  return lut;
}

}  // namespace vorn::ht::dvn
