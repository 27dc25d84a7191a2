/*
 * Turns a tagged colour table into the separation LUT that the kernels read, and converts single
 * colours through a finished LUT. BuildSepLut copies the table into work records, adjusts and
 * scales those, and only then derives the curves, node tables and resampled LUT data from them.
 * The records return to the pool when the build ends, while the LUT and its blocks stay until
 * FreeSepLut. ConvertColour treats the finished LUT as a node table of its own, so it needs a
 * kernel set whose LUTs are already attached. The duty converter is a separate scaled copy of the
 * duty bytes.
 */
#include "halftone/ruk/job/sep_lut.h"

#include <cstring>
#include <initializer_list>

#include "halftone/ruk/job/colour_adjust.h"
#include "halftone/engine/curves.h"
#include "halftone/engine/duty_factor.h"
#include "halftone/engine/lut_build.h"
#include "halftone/ruk/job/ruk_error.h"

namespace vorn::ht {

namespace {

// Both ends are accepted; the clut, mlut and egry readers share this range.
constexpr int32_t kGammaMin = 50;
constexpr int32_t kGammaMax = 300;
// Smallest grid the interpolation can use: one cell.
constexpr int32_t kGridMin = 2;
constexpr int32_t kEgryRange = 255;

// Records code and answers it.
uint32_t Fail(uint32_t code) {
  SetErrorCode(code);
  return code;
}

bool GammaInRange(int32_t gamma) { return gamma >= kGammaMin && gamma <= kGammaMax; }

// count equals the ink set's and code(i) is the ink set's code i for every
// ink.
template <typename CodeOf>
bool InksMatch(int32_t count, CodeOf codeOf, const RUK_INK_SET *inkSet) {
  // The counts are compared first, so codeOf is called only with indices below both. Order counts
  // as well: codes 1, 2 against 2, 1 fail, because ink values are stored by position.
  const int32_t n = InkSetGetCount(inkSet);
  if (count != n) return false;
  for (int32_t i = 0; i < n; ++i) {
    if (codeOf(i) != InkSetGetCode(inkSet, i)) return false;
  }
  return true;
}

// Answers grid to the power of channels, for example 32 nodes on 4 inputs give 1048576. The
// callers check the grid and channel limits first, which keeps the product small.
size_t GridNodes(int32_t grid, int32_t channels) {
  size_t nodes = 1;
  for (int32_t c = 0; c < channels; ++c) nodes *= static_cast<size_t>(grid);
  return nodes;
}

// The clut chunk as a work record: inkCount bytes per node, read with the
// variant's selector.
uint32_t ReadClutGrid(const RUK_COLOUR_TABLE *t, CLUT_OUTPUT_CHOICE choice, const RUK_INK_SET *inkSet,
                      RUK_MEM_POOL *pool, LUT_GRID_RECORD *rec) {
  const int32_t n = GetClutOutputCount(t);
  if (!InksMatch(
          n, [t](int32_t i) { return GetClutOutputCode(t, i); }, inkSet)) {
    // The match fails for two reasons; comparing the counts again tells which code to record.
    return Fail(n == InkSetGetCount(inkSet) ? kSepLutErrClutCodes : kSepLutErrClutInks);
  }
  const int32_t channels = t->clut.channels;
  if (channels != 3 && channels != 4) return Fail(kSepLutErrChannels);
  const int32_t g = GetClutGridSize(t);
  if (g < kGridMin || g > kClutGridMax) return Fail(kSepLutErrClutGrid);
  if (!GammaInRange(GetGamaValue(t))) return Fail(kSepLutErrGamma);
  // A set without this ink is not refused: the index goes as it is to the clut reader and into
  // clearInk.
  const int32_t k10 = InkSetFindCode(inkSet, kClutVariantInkCode);
  const size_t nodes = GridNodes(g, channels);
  auto *data = static_cast<uint8_t *>(PoolAlloc(pool, nodes * static_cast<size_t>(n)));
  if (data == nullptr) return 1;
  // Until rec->nodes is set, the record does not own the block, so a failed read must free it
  // here. After that, WorkRecords frees it.
  if (ReadClutNodes(t, choice.selector, k10, data) != 0) {
    PoolFree(pool, data);
    return Fail(kSepLutErrChannels);
  }
  *rec = LUT_GRID_RECORD{};
  rec->nodes = data;
  rec->gridSize = g;
  // Only the first g positions are filled; the rest stay zero from the reset above.
  for (int32_t i = 0; i < g; ++i) rec->positions[i] = GetClutCurveValue(t, i);
  rec->inkCount = n;
  rec->inputCount = channels;
  rec->referenceGamma = GetGamaValue(t);
  rec->clearFlag = choice.clearFlag;
  rec->clearInk = k10;
  rec->positionScale = kDutyFactorUnit;
  return 0;
}

// The mlut chunk as a three-input work record: row i at node (i, i, i).
uint32_t ReadMlutGrid(const RUK_COLOUR_TABLE *t, const RUK_INK_SET *inkSet, RUK_MEM_POOL *pool,
                      LUT_GRID_RECORD *rec) {
  const int32_t n = GetMlutByte(t, 5);
  if (n != InkSetGetCount(inkSet)) return Fail(kSepLutErrMlutInks);
  // The mlut rows hold the table's output inks, named by the clut's list.
  if (!InksMatch(
          n, [t](int32_t i) { return GetClutOutputCode(t, i); }, inkSet)) {
    return Fail(kSepLutErrMlutCodes);
  }
  if (GetMlutByte(t, 4) != 1) return Fail(kSepLutErrMlutKind);
  const int32_t g = GetMlutByte(t, 7);
  if (g < kGridMin || g > kClutGridMax) return Fail(kSepLutErrMlutGrid);
  if (!GammaInRange(GetGamaValue(t))) return Fail(kSepLutErrGamma);
  const size_t gs = static_cast<size_t>(g);
  // The whole cube is allocated although only its g diagonal nodes are written below. The other
  // nodes keep what PoolAlloc hands out, and the build counts on that being 0.
  auto *data = static_cast<uint8_t *>(PoolAlloc(pool, gs * gs * gs * static_cast<size_t>(n)));
  if (data == nullptr) return 1;
  for (int32_t i = 0; i < g; ++i) {
    // The index of node (i, i, i) with the last input fastest: for g 17 and i 2 it is (2 x 17 + 2)
    // x 17 + 2 = 614.
    const size_t node = (static_cast<size_t>(i) * gs + i) * gs + i;
    if (CopyMlutRow(t, i, data + node * static_cast<size_t>(n)) != 0) {
      PoolFree(pool, data);
      return Fail(kSepLutErrMlutGrid);
    }
  }
  *rec = LUT_GRID_RECORD{};
  rec->nodes = data;
  rec->gridSize = g;
  for (int32_t i = 0; i < g; ++i) rec->positions[i] = GetMlutCurveValue(t, i);
  rec->inkCount = n;
  rec->inputCount = 3;
  rec->referenceGamma = GetGamaValue(t);
  // The variant plays no part for this source: no ink is cleared, and -1 names none.
  rec->clearFlag = 0;
  rec->clearInk = -1;
  rec->positionScale = kDutyFactorUnit;
  return 0;
}

// The egry chunk as the grey axis: 0 read, 2 absent, else the code.
constexpr uint32_t kEgryAbsent = 2;
// The value 2 cannot be mistaken for a failure, since an exhausted pool gives 1 and the recorded
// codes are all far higher.
uint32_t ReadEgryAxis(const RUK_COLOUR_TABLE *t, CLUT_OUTPUT_CHOICE choice, const RUK_INK_SET *inkSet,
                      RUK_MEM_POOL *pool, GREY_AXIS_TABLE *axis) {
  const int32_t n = GetEgryCodeCount(t);
  // A table without the chunk is a normal case, so no error is recorded.
  if (n == -1) return kEgryAbsent;
  if (!InksMatch(
          n, [t](int32_t i) { return GetEgryCode(t, i); }, inkSet)) {
    return Fail(n == InkSetGetCount(inkSet) ? kSepLutErrEgryCodes : kSepLutErrEgryInks);
  }
  if (t->egry.bytes[0] != 1) return Fail(kSepLutErrEgryKind);
  // The header counts the kind byte as byte 4 of the chunk, and it is bytes[0] here; bytes[3] is
  // therefore byte 7, the length.
  const int32_t entries = t->egry.bytes[3];
  if (entries < kGridMin || entries > kGreyAxisEntriesMax) return Fail(kSepLutErrEgryEntries);
  if (GetEgryRange(t) != kEgryRange) return Fail(kSepLutErrEgryRange);
  if (!GammaInRange(GetEgryValue(t))) return Fail(kSepLutErrEgryGamma);
  const int32_t k10 = InkSetFindCode(inkSet, kClutVariantInkCode);
  auto *values = static_cast<uint32_t *>(
      PoolAlloc(pool, static_cast<size_t>(entries) * static_cast<size_t>(n) * sizeof(uint32_t)));
  if (values == nullptr) return 1;
  uint16_t row[kRukInkMax];
  for (int32_t i = 0; i < entries; ++i) {
    if (CopyEgryRow(t, i, choice.selector, k10, row) != 0) {
      PoolFree(pool, values);
      return Fail(kSepLutErrEgryInks);
    }
    // Rows are read as 16-bit values and widened here, because the axis table holds 32-bit ones.
    // Entry i starts at i x n, without padding.
    for (int32_t k = 0; k < n; ++k) values[static_cast<size_t>(i) * n + k] = row[k];
  }
  *axis = GREY_AXIS_TABLE{};
  axis->values = values;
  axis->entryCount = entries;
  for (int32_t i = 0; i < entries; ++i) axis->positions[i] = GetEgryCurveValue(t, i);
  axis->inkCount = n;
  axis->referenceGamma = GetEgryValue(t);
  axis->clearFlag = choice.clearFlag;
  axis->clearInk = k10;
  return 0;
}

// Each node's ink bytes followed by zero bytes up to a multiple of 4.
uint8_t *BuildAlignedNodeTable(const LUT_GRID_RECORD &rec, RUK_MEM_POOL *pool) {
  if (rec.inputCount != 3 && rec.inputCount != 4) {
    SetErrorCode(kSepLutErrChannels);
    return nullptr;
  }
  if (rec.gridSize < kGridMin || rec.gridSize > kClutGridMax) {
    SetErrorCode(kSepLutErrClutGrid);
    return nullptr;
  }
  const size_t n = static_cast<size_t>(rec.inkCount);
  // Rounds the node width up to a multiple of 4: 6 inks take 8 bytes, 4 take 4 and 1 takes 4.
  const size_t stride = (n + 3) / 4 * 4;
  const size_t nodes = GridNodes(rec.gridSize, rec.inputCount);
  auto *table = static_cast<uint8_t *>(PoolAlloc(pool, nodes * stride));
  if (table == nullptr) return nullptr;
  // The source nodes are packed at n bytes and the copies lie stride bytes apart; the padding
  // bytes are not written here.
  for (size_t i = 0; i < nodes; ++i) std::memcpy(table + i * stride, rec.nodes + i * n, n);
  return table;
}

// The work records' blocks go back to the pool when the build ends.
struct WorkRecords {
  RUK_MEM_POOL *pool;
  LUT_GRID_RECORD grid{};
  GREY_AXIS_TABLE axis{};
  bool hasAxis = false;
  // Runs on every return of BuildSepLut, early ones included. A record that was never filled
  // passes a null pointer, such as the axis of a mono build.
  ~WorkRecords() {
    PoolFree(pool, grid.nodes);
    PoolFree(pool, axis.values);
  }
};

}  // namespace

// A variant changes only the values read, not the node width: an ink left out keeps its byte, so
// the inks still line up with the ink set.
CLUT_OUTPUT_CHOICE ClutOutputChoice(int32_t variant) {
  switch (variant) {
    case 1:
    case 2:
      return {kClutAllBut, 0};
    case 3:
      return {kClutAll, 1};
    case 4:
      return {kClutOnly, 0};
    case 5:
      return {kClutOnly, 1};
    default:
      return {kClutAll, 0};
  }
}

int32_t ReadClutNodes(const RUK_COLOUR_TABLE *t, int32_t selector, int32_t k, uint8_t *out) {
  if (t == nullptr || out == nullptr) return 1;
  const int32_t channels = t->clut.channels;
  const int32_t n = GetClutOutputCount(t);
  if (n < 0) return 1;
  // The lambda moves out forward by n bytes per node, so the output is in order only because
  // ForEachGridNode visits the nodes in order. That function also refuses channel counts other
  // than 3 and 4 before the lookup choice runs.
  return ForEachGridNode(channels, t->clut.grid, [&](const int32_t *idx) {
    const int32_t rc = channels == 3 ? LookupClut3(t, idx[0], idx[1], idx[2], selector, k, out)
                                     : LookupClut4(t, idx[0], idx[1], idx[2], idx[3], selector, k, out);
    out += n;
    return rc;
  });
}

int32_t GetRgbGridSize() { return kRgbLutGrid; }
int32_t GetCmykGridSize() { return kCmykLutGrid; }
int32_t GetRgbGridSizeChecked(const void *object) { return object == nullptr ? 0 : kRgbLutGrid; }
int32_t GetCmykGridSizeChecked(const void *object) { return object == nullptr ? 0 : kCmykLutGrid; }

SEP_LUT *BuildSepLut(const RUK_COLOUR_TABLE *table, int32_t channels, int32_t grid, int32_t source,
                     int32_t secondaryOff, const RUK_OPTION *option, const int32_t *multiDuty,
                     int32_t variant, const RUK_INK_SET *inkSet, RUK_MEM_POOL *pool) {
  if (table == nullptr || option == nullptr || inkSet == nullptr || pool == nullptr) return nullptr;
  // Owns the work blocks from here on, so the returns below need no clean-up for them.
  WorkRecords work{pool};
  const bool mono = source == kSepLutSourceMono;
  const CLUT_OUTPUT_CHOICE choice = ClutOutputChoice(variant);
  if (mono) {
    if (ReadMlutGrid(table, inkSet, pool, &work.grid) != 0) return nullptr;
  } else {
    if (ReadClutGrid(table, choice, inkSet, pool, &work.grid) != 0) return nullptr;
    const RUK_COLOR_ADJ &adj = option->color_adj;
    // The grey axis is read only when all three channel strengths are 0; one non-zero strength
    // leaves the LUT without an axis.
    if (secondaryOff != kSepLutNoSecondary && adj.r_strength == 0 && adj.g_strength == 0 &&
        adj.b_strength == 0) {
      const uint32_t rc = ReadEgryAxis(table, choice, inkSet, pool, &work.axis);
      // An absent chunk lets the build go on without an axis; a damaged one or an exhausted pool
      // ends it.
      if (rc != 0 && rc != kEgryAbsent) return nullptr;
      work.hasAxis = rc == 0;
    }
  }
  // ReadMlutGrid always gives 3 inputs, so a mono source asked for 4 channels is refused here.
  if (work.grid.inputCount != channels) {
    SetErrorCode(kSepLutErrTableChannels);
    return nullptr;
  }
  GREY_AXIS_TABLE *axis = work.hasAxis ? &work.axis : nullptr;
  // Grid and axis go through both steps together so that they stay consistent. The duty factor
  // works on the adjusted values and is not applied when the adjustment is refused.
  if (ApplyColourAdjust(&work.grid, axis, &option->color_adj, mono ? 1 : 0, pool) != 0 ||
      ApplyDutyFactor(&work.grid, axis, multiDuty, inkSet) != 0) {
    return nullptr;
  }

  auto *lut = static_cast<SEP_LUT *>(PoolAlloc(pool, sizeof(SEP_LUT)));
  if (lut == nullptr) return nullptr;
  const int32_t a = mono ? GetMdbg(table, 0) : GetCdbg(table, 0);
  const int32_t b = mono ? GetMdbg(table, 1) : GetCdbg(table, 1);
  // For input 0 only -1 (no end point) is refused, so an end point of 0 is valid here, unlike the
  // one for 255.
  if (a == -1) {
    SetErrorCode(kSepLutErrEnd0);
    return nullptr;
  }
  // Curve A divides by the end point for 255: it must be at least 1.
  if (b < 1) {
    SetErrorCode(kSepLutErrEnd255);
    return nullptr;
  }
  if (BuildToneTable(lut->curveA, a, b) != 0 || BuildInverseCurve(lut->curveB, a, b) != 0) {
    return nullptr;
  }
  // Taken after the adjustment and duty factor, so the aligned nodes hold the final values on the
  // table's own grid.
  lut->alignedNodes = BuildAlignedNodeTable(work.grid, pool);
  if (lut->alignedNodes == nullptr) return nullptr;
  if (BuildNodeMap(lut->nodeMap, work.grid.gridSize, work.grid.positions) != 0) return nullptr;
  if (axis != nullptr) {
    // One padded row per LUT grid node: 6 inks on a grid of 64 need 8 x 64 = 512 bytes. A negative
    // grid counts as 0.
    const size_t rowBytes = (static_cast<size_t>(axis->inkCount) + 3) / 4 * 4;
    lut->secondaryNodes = static_cast<uint8_t *>(
        PoolAlloc(pool, rowBytes * static_cast<size_t>(grid > 0 ? grid : 0)));
    if (lut->secondaryNodes == nullptr) return nullptr;
  }
  // Needs both curves and the node map, so it must come after them.
  lut->lutData = BuildLutData(&work.grid, axis, lut->curveA, lut->curveB, lut->nodeMap, grid, pool,
                              lut->secondaryNodes);
  if (lut->lutData == nullptr) return nullptr;
  // This map is for the LUT grid, while nodeMap above is for the table's grid. A table of 17 nodes
  // and an RGB LUT of 64 give nodeGrid 17 and lutGrid 64.
  if (BuildInputMap(lut->inputMap, grid, channels) != 0) return nullptr;
  lut->inkCount = work.grid.inkCount;
  lut->inputs = channels;
  lut->lutGrid = grid;
  lut->nodeGrid = work.grid.gridSize;
  lut->secondaryRowBytes =
      axis != nullptr ? (axis->inkCount + 3) / 4 * 4 : 0;
  return lut;
}

uint32_t FreeSepLut(SEP_LUT *lut, RUK_MEM_POOL *pool) {
  if (lut == nullptr) {
    SetErrorCode(kSepLutErrFreeNull);
    return kSepLutErrFreeNull;
  }
  uint32_t rc = 0;
  // The blocks go before the LUT, because their pointers are stored in it. A failed free does not
  // stop the others; only the first non-zero code is kept.
  for (const void *block :
       {static_cast<const void *>(lut->lutData), static_cast<const void *>(lut->alignedNodes),
        static_cast<const void *>(lut->secondaryNodes)}) {
    const uint32_t freed = PoolFree(pool, block);
    if (rc == 0) rc = freed;
  }
  const uint32_t freed = PoolFree(pool, lut);
  return rc != 0 ? rc : freed;
}

RUK_DUTY_CONVERTER *CreateDutyConverter(const RUK_DUTY_DATA *dutyData, int32_t entries,
                                        const int32_t *dutyRecord, const RUK_INK_SET *inkSet,
                                        RUK_MEM_POOL *pool) {
  if (dutyData == nullptr || dutyData->data == nullptr || inkSet == nullptr) return nullptr;
  const int32_t k = InkSetGetCount(inkSet);
  // Sets of 1 or 4 inks store that many bytes per entry, all others 8: 6 inks with 256 entries
  // need 2048 bytes. The 64-bit product cannot overflow for large entry counts.
  const int64_t m = k == 1 || k == 4 ? k : 8;
  if (entries < 0 || int64_t{dutyData->byteCount} != m * entries) {
    SetErrorCode(kRukErrDutyDataBytes);
    return nullptr;
  }
  auto *converter = static_cast<RUK_DUTY_CONVERTER *>(PoolAlloc(pool, sizeof(RUK_DUTY_CONVERTER)));
  if (converter == nullptr) return nullptr;
  converter->bytes = KeyTableAlloc(pool, dutyData->byteCount);
  if (converter->bytes.data == nullptr) return nullptr;
  std::memcpy(converter->bytes.data, dutyData->data, dutyData->byteCount);
  // The factor is applied to the pool copy, so the caller's duty data stays unchanged.
  if (ApplyDutyFactorToBlock(&converter->bytes, dutyRecord) != 0) return nullptr;
  return converter;
}

namespace {

// The colour's inputs through the class's LUT, taken as a node table of the
// LUT grid.
int32_t ConvertColour(const SEP_KERNEL_SET *set, uint8_t *inks, const uint8_t *colour,
                      int32_t count, int32_t useAttribute, int32_t inkCount, int32_t inputs) {
  if (set == nullptr || inks == nullptr || colour == nullptr || count != 1) return 1;
  const int32_t grid = inputs == 3 ? GetRgbGridSize() : GetCmykGridSize();
  // Sized for the RGB grid, the larger of the two, so the CMYK positions fit as well.
  int32_t positions[kRgbLutGrid];
  uint32_t nodeMap[kInputMapEntries];
  if (GetNodePositions(positions, grid, inputs) != 0 ||
      BuildNodeMap(nodeMap, grid, positions) != 0) {
    return 1;
  }
  // The attribute byte follows the inputs, at index 3 for RGB and 4 for CMYK, and is read only
  // when useAttribute is 1. A value of 5 (low bits 01) selects class 1, while 3 (low bits 11)
  // stays in class 0.
  const bool class1 = useAttribute == 1 && (colour[inputs] & 3) == 1;
  const SEP_LUT *lut = class1 ? set->luts.lutClass1 : set->luts.lutClass0;
  // The LUT's own ink count is checked against kRukInkMax because the evaluation fills the fixed
  // array all at that width.
  if (lut == nullptr || lut->lutData == nullptr || inkCount < 1 || inkCount > lut->inkCount ||
      lut->inkCount > kRukInkMax) {
    return 1;
  }
  // The nodes are read at the LUT's own width; the caller gets its first
  // inkCount inks.
  const auto *nodes = reinterpret_cast<const uint8_t *>(lut->lutData);
  uint8_t all[kRukInkMax];
  const int32_t rc =
      inputs == 3 ? EvaluateColour3(all, colour[0], colour[1], colour[2], lut->curveA, lut->curveB,
                                    nodes, grid, lut->inkCount, nodeMap)
                  : EvaluateColour4(all, colour[0], colour[1], colour[2], colour[3], lut->curveA,
                                    lut->curveB, nodes, grid, lut->inkCount, nodeMap);
  if (rc != 0) return 1;
  // Copied only after a successful evaluation, so inks is untouched on failure.
  std::memcpy(inks, all, static_cast<size_t>(inkCount));
  return 0;
}

}  // namespace

int32_t ConvertRgbColour(const SEP_KERNEL_SET *set, uint8_t *inks, const uint8_t *colour,
                         int32_t count, int32_t useAttribute, int32_t inkCount) {
  return ConvertColour(set, inks, colour, count, useAttribute, inkCount, 3);
}

int32_t ConvertCmykColour(const SEP_KERNEL_SET *set, uint8_t *inks, const uint8_t *colour,
                          int32_t count, int32_t useAttribute, int32_t inkCount) {
  return ConvertColour(set, inks, colour, count, useAttribute, inkCount, 4);
}

}  // namespace vorn::ht
