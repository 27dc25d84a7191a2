/*
 * Turns a colour table into the lookup data of one area. A LUT section is read into a source
 * record in the job's element scale, adjusted, scaled by the duty factor, resampled onto the job
 * grid, and finally unpacked into a plain copy. A mono section takes a separate route: it is read
 * as a curve set and interpolated at 256 input levels. Both routes share SEP_LUT_SOURCE, whose
 * curves.values tells them apart, and take their blocks from the caller's pool. In the LUT route
 * each step reads fields set by the one before, so the order matters.
 */
#include "halftone/ruk_dvn/colour_table_data.h"

#include <algorithm>
#include <cstddef>
#include <iterator>

#include "halftone/engine/curves.h"
#include "halftone/engine/ruk_helpers.h"
#include "halftone/ruk/job/colour_adjust.h"
#include "halftone/ruk/job/sep_lut.h"
#include "halftone/ruk/tables/colour_table.h"
#include "halftone/ruk_dvn/colour_adjust_dvn.h"
#include "halftone/ruk_dvn/dvn_colour_table.h"
#include "halftone/ruk_dvn/dvn_error.h"

namespace vorn::ht::dvn {

namespace {

constexpr int32_t kGammaMin = 50;
constexpr int32_t kGammaMax = 300;
// Smallest grid the interpolation can use: one cell (a grid of 1 would step
// back to node -1 at its only node).
constexpr int32_t kGridMin = 2;
// The tone percentages of the identity pair of tone tables.
constexpr int32_t kLinearPercentage = 100;

// The grid size to the power of the inputs: 64 nodes on 3 axes give 262144, 32 nodes on 4 axes
// give 1048576. The product is formed in size_t because it feeds allocation sizes.
size_t GridNodes(int32_t grid, int32_t channels) {
  size_t nodes = 1;
  for (int32_t c = 0; c < channels; ++c) nodes *= static_cast<size_t>(grid);
  return nodes;
}

// The LUT section's output codes are the plane list's, in order.
bool OutputsArePlanes(const RUK_DVN_COLOUR_TABLE* table, const RUK_DVN_INK_SET* inkSet) {
  // The upper limit also protects the callers' fixed arrays of kRukInkMax values. Order counts as
  // well as content, since later steps address an output by its plane index.
  const int32_t n = InkSetGetPlaneCount(inkSet);
  if (n < 1 || n > kRukInkMax || GetLutValidOutputs(table) != n) return false;
  for (int32_t i = 0; i < n; ++i) {
    if (GetLutOutputCode(table, i) != InkSetGetPlaneCode(inkSet, i)) return false;
  }
  return true;
}

// The 8-to-16 table of a kind-1 table's bytes: v x 256 (0..65280).
struct ByteToWide {
  uint16_t v[256];
  constexpr ByteToWide() : v() {
    for (int i = 0; i < 256; ++i) v[i] = static_cast<uint16_t>(i << 8);
  }
};
constexpr ByteToWide kByteToWide;

// A 16-bit value in the record's scale: as it is, or its high byte.
inline void Store(uint16_t v, uint16_t* out) { *out = v; }
// Keeps the high byte without rounding. A byte widened by kByteToWide comes back exactly: 200
// becomes 51200, and 51200 >> 8 is 200.
inline void Store(uint16_t v, uint8_t* out) { *out = static_cast<uint8_t>(v >> 8); }

// The LUT section's node values in node order, each node read as 16-bit
// values (a kind-1 table's bytes x 256) with the choice's outputs and
// stored in the record's scale, into a block of their own.
template <class Value>
bool ReadNodes(const RUK_DVN_COLOUR_TABLE* table, CLUT_OUTPUT_CHOICE choice, int32_t whiteInk,
               RUK_MEM_POOL* pool, LUT_GRID<Value>* grid) {
  // Ink count, grid size and input count come from the grid record, so FillGridFields must have
  // run first.
  const int32_t n = grid->inkCount;
  const size_t values = GridNodes(grid->gridSize, grid->inputCount) * static_cast<size_t>(n);
  grid->nodes = static_cast<Value*>(PoolAlloc(pool, values * sizeof(Value)));
  if (grid->nodes == nullptr) return false;
  Value* out = grid->nodes;
  const int32_t inputs = grid->inputCount;
  // The output pointer advances by n values per visited node, so the block's layout is the
  // visiting order of ForEachGridNode. A node that cannot be read makes the whole read fail.
  return ForEachGridNode(inputs, grid->gridSize, [&](const int32_t* idx) {
    uint16_t node[kRukInkMax];
    const int32_t rc =
        inputs == 3 ? GetLutNode3x16(table, idx[0], idx[1], idx[2], choice.selector, whiteInk,
                                     kByteToWide.v, node)
                    : GetLutNode4x16(table, idx[0], idx[1], idx[2], idx[3], choice.selector,
                                     whiteInk, kByteToWide.v, node);
    if (rc != 0) return rc;
    for (int32_t k = 0; k < n; ++k) Store(node[k], out++);
    return 0;
  }) == 0;
}

// A value of the table's scale (8-bit for kind 1, 16-bit for kind 2) in the
// record's scale.
int32_t InRecordScale(int32_t v, bool wideTable, bool wideRecord) {
  // Full scale maps to full scale both ways: 255 << 8 is 65280 and 65280 >> 8 is 255. Narrowing
  // drops the low byte, so 511 becomes 1.
  return wideTable == wideRecord ? v : wideRecord ? v << 8 : v >> 8;
}

// The LUT section's curve as the grid's positions in the record's scale:
// 0..255 for 8-bit records, 0..65280 for 16-bit ones, whichever scale the
// table holds.
template <class Value>
void FillGridFields(const RUK_DVN_COLOUR_TABLE* table, int32_t channels, CLUT_OUTPUT_CHOICE choice,
                    int32_t whiteInk, LUT_GRID<Value>* grid) {
  const bool wideTable = table->kind == 2;
  const bool wideRecord = sizeof(Value) == 2;
  *grid = LUT_GRID<Value>{};
  // ReadColourChunk has already limited the grid size to kClutGridMax, which bounds the writes to
  // positions below.
  grid->gridSize = GetLutGridSize(table);
  for (int32_t i = 0; i < grid->gridSize; ++i) {
    grid->positions[i] = InRecordScale(GetLutCurveValue(table, i), wideTable, wideRecord);
  }
  grid->inkCount = GetLutValidOutputs(table);
  grid->inputCount = channels;
  grid->referenceGamma = GetGamma(table);
  grid->clearFlag = choice.clearFlag;
  grid->clearInk = whiteInk;
  // The neutral scale; ScaleColourTable replaces it when a four-input table has a duty factor to
  // apply.
  grid->positionScale = kDutyFactorUnit;
  grid->overRangeInks = kOverRangeFirstFour;
}

// The job grid's positions of the fixed map, 16-bit ones shifted left 8.
bool JobPositions(int32_t* positions, int32_t grid, int32_t channels, int32_t shift) {
  // A grid that is not one of the job's fixed grids is refused here. With a shift of 8 the last
  // position 255 becomes 65280, the same full scale the 16-bit source positions use.
  if (GetNodePositions(positions, grid, channels) != 0) return false;
  for (int32_t i = 0; i < grid; ++i) positions[i] <<= shift;
  return true;
}

// Four 8-bit or two 16-bit values share a word, and a partly filled word counts whole: 6 outputs
// of 8 bits take (6 + 3) / 4 = 2 words.
int32_t WordsPerNode(int32_t outputs, int32_t elementSize) {
  return elementSize == 1 ? (outputs + 3) / 4 : HalfRoundUp(outputs);
}

}  // namespace

int32_t SourceDimension(const SEP_LUT_SOURCE* source) {
  if (source == nullptr) return 0;
  // Tested first because a curve set leaves both grid records zeroed, and their input count would
  // answer 0.
  if (IsCurveSet(source)) return 3;
  return source->elementSize == 2 ? source->wide.inputCount : source->narrow.inputCount;
}

int32_t ReadCurveSetChunk(SEP_LUT_SOURCE* source, const RUK_DVN_COLOUR_TABLE* table,
                          int32_t elementSize, int32_t wPrintOutput, const RUK_DVN_INK_SET* inkSet,
                          RUK_MEM_POOL* pool) {
  if (source == nullptr || table == nullptr || table->table == nullptr || inkSet == nullptr ||
      (elementSize != 1 && elementSize != 2) || !OutputsArePlanes(table, inkSet)) {
    return 1;
  }
  const int32_t n = InkSetGetPlaneCount(inkSet);
  const int32_t points = GetMonoLength(table);
  const bool wideTable = table->kind == 2;
  const bool wideRecord = elementSize == 2;
  const int32_t gamma = GetGamma(table);
  // The last plane needs a column in the section, which must therefore hold at least n. The curve
  // has to end at full scale so that the top input level has a point at its upper side when the
  // set is resampled.
  if (CheckMonoOutputIndex(table, n - 1) != 0 || points < 1 || points > kCurveSetPointsMax ||
      GetMonoCurveValue(table, points - 1) != (wideTable ? kWideValueMax : 255) ||
      gamma < kGammaMin || gamma > kGammaMax) {
    return 1;
  }
  const CLUT_OUTPUT_CHOICE choice = ClutOutputChoice(wPrintOutput);
  const int32_t whiteInk = InkSetFindPlaneCode(inkSet, kClutVariantInkCode);
  auto* values = static_cast<uint32_t*>(
      PoolAlloc(pool, static_cast<size_t>(points) * static_cast<size_t>(n) * sizeof(uint32_t)));
  // An exhausted pool returns before the source is reset, so the caller's record is still
  // unchanged here.
  if (values == nullptr) return 1;
  *source = SEP_LUT_SOURCE{};
  source->elementSize = elementSize;
  source->chunkKind = table->kind;
  CURVE_SET& c = source->curves;
  for (int32_t i = 0; i < points; ++i) {
    uint16_t row[256];  // every column of the section (at most 255)
    uint32_t* out = values + static_cast<size_t>(i) * static_cast<size_t>(n);
    // The row's columns as 16-bit values with the choice's outputs, then
    // in the record's scale.
    if (GetMonoRow16(table, i, kByteToWide.v, row) != 0 ||
        CopyWithMode(n, choice.selector, whiteInk, [&row](int32_t j) { return row[j]; }, out) !=
            0) {
      // The source has been reset but does not point to this block yet, so it can be freed without
      // leaving a stale pointer, and IsCurveSet answers false.
      PoolFree(pool, values);
      return 1;
    }
    for (int32_t k = 0; k < n; ++k) {
      // The table is passed as wide whatever its kind, because the row was already widened to 16
      // bits. The curve value below comes straight from the table and so needs the table's real
      // scale.
      out[k] = static_cast<uint32_t>(InRecordScale(static_cast<int32_t>(out[k]), true, wideRecord));
    }
    c.positions[i] = InRecordScale(GetMonoCurveValue(table, i), wideTable, wideRecord);
  }
  // Attached after the last row is read: a non-NULL pointer is what marks the source as a curve
  // set.
  c.values = values;
  c.entryCount = points;
  c.inkCount = n;
  c.referenceGamma = gamma;
  c.clearFlag = choice.clearFlag;
  c.clearInk = whiteInk;
  return 0;
}

bool CurveSetValuesAt(const CURVE_SET& c, int64_t x, uint32_t* out) {
  const int32_t points = c.entryCount;
  if (c.values == nullptr || out == nullptr || points > kCurveSetPointsMax || c.inkCount < 1) {
    return false;
  }
  // The only cell of no width x can fall in is a repeated first point: x
  // on it takes that point's values.
  if (points >= 2 && x == c.positions[0] && c.positions[1] == c.positions[0]) {
    std::copy(c.values, c.values + c.inkCount, out);
    return true;
  }
  // For example, with points 0 and 100 holding 10 and 20, x = 25 gives (20 x 25 + 10 x 75) / 100 =
  // 12, the fraction being dropped.
  return GreyAxisValuesAt(c.values, c.positions, points, c.inkCount, x, out);
}

uint32_t* ResampleCurveSet(const SEP_LUT_SOURCE* source, RUK_MEM_POOL* pool) {
  if (!IsCurveSet(source) || (source->elementSize != 1 && source->elementSize != 2)) {
    return nullptr;
  }
  const CURVE_SET& c = source->curves;
  const int32_t n = c.inkCount;
  if (n < 1 || n > kRukInkMax || c.entryCount < 1 || c.entryCount > kCurveSetPointsMax) {
    return nullptr;
  }
  // Levels are scaled to match the curve's positions: level 255 is looked up at 65280 in a 16-bit
  // record.
  const int32_t shift = source->elementSize == 2 ? 8 : 0;
  const size_t words = static_cast<size_t>(WordsPerNode(n, source->elementSize));
  auto* packed =
      static_cast<uint32_t*>(PoolAlloc(pool, kCurveSetEntries * words * sizeof(uint32_t)));
  if (packed == nullptr) return nullptr;
  for (int32_t e = 0; e < kCurveSetEntries; ++e) {
    uint32_t entry[kRukInkMax];
    // One level without a value discards the whole result, so a caller gets either 256 complete
    // entries or NULL. A curve that starts above 0 already fails at level 0.
    if (!CurveSetValuesAt(c, int64_t{e} << shift, entry)) {
      PoolFree(pool, packed);
      return nullptr;
    }
    // The ink is cleared after interpolation and at the last level alone, so level 254 keeps its
    // interpolated value. An index outside the inks leaves the entry untouched.
    if (e == kCurveSetEntries - 1 && c.clearFlag == 1 && c.clearInk >= 0 && c.clearInk < n) {
      entry[c.clearInk] = 0;
    }
    uint32_t* node = packed + static_cast<size_t>(e) * words;
    if (source->elementSize == 1) {
      PackBytesToWords(node, entry, n);
    } else {
      PackHalvesToWords(node, entry, n);
    }
  }
  return packed;
}

int32_t ReadColourChunk(SEP_LUT_SOURCE* source, const RUK_DVN_COLOUR_TABLE* table,
                        int32_t channels, int32_t elementSize, int32_t wPrintOutput,
                        const RUK_DVN_INK_SET* inkSet, RUK_MEM_POOL* pool) {
  if (source == nullptr || table == nullptr || table->table == nullptr || inkSet == nullptr ||
      (elementSize != 1 && elementSize != 2)) {
    return 1;
  }
  if (!OutputsArePlanes(table, inkSet)) return 1;
  // Checked after the output codes, so this error code is recorded for a table whose outputs
  // already match the plane list. The remaining refusals return 1 without recording a code.
  if (GetLutInputs(table) != channels) {
    SetEngineError(kColourDataDimension, "colour table: its inputs are not the job's channels");
    return 1;
  }
  if (channels != 3 && channels != 4) return 1;
  const int32_t g = GetLutGridSize(table);
  const int32_t gamma = GetGamma(table);
  if (g < kGridMin || g > kClutGridMax || gamma < kGammaMin || gamma > kGammaMax) return 1;
  const CLUT_OUTPUT_CHOICE choice = ClutOutputChoice(wPrintOutput);
  const int32_t whiteInk = InkSetFindPlaneCode(inkSet, kClutVariantInkCode);
  *source = SEP_LUT_SOURCE{};
  source->elementSize = elementSize;
  source->chunkKind = table->kind;
  // One of the two grid records is filled and the other stays zeroed; later steps pick the record
  // by elementSize. The fields go in before the nodes because ReadNodes sizes its block from them.
  if (elementSize == 1) {
    FillGridFields(table, channels, choice, whiteInk, &source->narrow);
    return ReadNodes(table, choice, whiteInk, pool, &source->narrow) ? 0 : 1;
  }
  FillGridFields(table, channels, choice, whiteInk, &source->wide);
  return ReadNodes(table, choice, whiteInk, pool, &source->wide) ? 0 : 1;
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
  // The size test has to come first, since GetNodePositions writes into an array of kNodeGridMax
  // entries. The positions themselves are not used; the call serves to confirm the grid.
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
        // Undoes the byte order used inside packed words, so output k lands at byte k of the row.
        // Output 5 is taken from word 1, at the byte position InkBytePosition gives for 1.
        row[k] = static_cast<uint8_t>(packed[k / 4] >> (8 * InkBytePosition(k % 4)));
      } else {
        // The even output of a pair is the low half of its word, the odd one the high half: output
        // 5 is the high half of word 2 and goes to byte 10 of the row.
        PutU16Raw(row + 2 * k, packed[k / 2] >> (16 * (k % 2)));
      }
    }
  }
  // The record gets the copy once it is complete, so a refused call leaves its plain fields as
  // they were.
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
  // The grid is compared with kNodeGridMax before JobPositions fills the fixed array. The caller
  // keeps area within the setup's duty records.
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
  // A value of -1 means the table has no such percentage. That refuses a kind-1 table, whose tone
  // tables depend on it, but not a kind-2 table, which uses the linear pair instead.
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
  // A kind-2 table's values are linear: its 8-bit record gets the identity
  // pair of tone tables, through which it is resampled and which the
  // kernels read.
  const bool tones = table->kind == 1 || elementSize == 1;
  const int32_t tone0 = table->kind == 1 ? percentage0 : kLinearPercentage;
  const int32_t tone255 = table->kind == 1 ? percentage255 : kLinearPercentage;
  // Skipped just for a kind-2 table with 16-bit output. A kind-1 table gets its tone tables at 16
  // bits too, although the wide resampling below does not take them.
  if (tones && (BuildToneTable(lut->toneTable, tone0, tone255) != 0 ||
                BuildInverseCurve(lut->inverseToneTable, tone0, tone255) != 0)) {
    return nullptr;
  }
  // The adjustment goes first, so the duty factor scales the adjusted values. It may also replace
  // the source's node block, so the nodes must be taken from source after this point.
  if (AdjustColourTable(&source, tables, halftone, option, elementSize, work, pool) != 0 ||
      ScaleColourTable(&source, setup->dutyRecords[area].words, elementSize, inkSet) != 0) {
    return nullptr;
  }
  PoolFree(pool, tables);
  const int32_t outputs = elementSize == 1 ? source.narrow.inkCount : source.wide.inkCount;
  if (elementSize == 1) {
    const LUT_GRID_RECORD& g = source.narrow;
    // The map places grid inputs between the source's own positions. It is built first because the
    // resampling reads it.
    if (BuildNodeMap(lut->gridTable, g.gridSize, g.positions) != 0) return nullptr;
    lut->packedValues = BuildLutNodes(&g, grid, nullptr, lut->toneTable, lut->inverseToneTable,
                                      positions, lut->gridTable, pool, nullptr);
  } else {
    const LUT_GRID_RECORD16& g = source.wide;
    if (BuildNodeMapWide(lut->gridTable, g.gridSize, g.positions) != 0) return nullptr;
    lut->packedValues = BuildLutNodesWide(&g, grid, positions, lut->gridTable, pool);
  }
  // The resampled values have a block of their own, so the source nodes are released here, before
  // the result is tested, and go back to the pool even if the resampling failed.
  PoolFree(pool, elementSize == 1 ? static_cast<void*>(source.narrow.nodes)
                                  : static_cast<void*>(source.wide.nodes));
  if (lut->packedValues == nullptr) return nullptr;
  lut->dimension = channels;
  lut->gridInfoCount = static_cast<uint32_t>(grid);
  lut->wordsPerNode = WordsPerNode(outputs, elementSize);
  lut->elementSize = elementSize;
  if (BuildInputMap(lut->preTable, grid, channels, elementSize == 2 ? 16 : 8) != 0) return nullptr;
  // Slots past the job grid hold -1, which is not a valid position, so they cannot be mistaken for
  // nodes.
  std::fill(std::begin(lut->gridPositions), std::end(lut->gridPositions), -1);
  std::copy(positions, positions + grid, lut->gridPositions);
  // These are the table's own percentages, so a kind-2 table without them stores -1 here even when
  // its tone tables were built from the linear pair.
  lut->percentages[0] = percentage0;
  lut->percentages[1] = percentage255;
  // Must stay last: it reads the packed values, dimension, grid count and element size set above
  // and refuses a record in which they are not filled in.
  if (CopyPlainValues(lut, outputs, pool) != 0) return nullptr;
  return lut;
}

}  // namespace vorn::ht::dvn
