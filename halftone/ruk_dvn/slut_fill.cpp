// Filling a SLUT object from the job's area tables.
#include "halftone/ruk_dvn/slut_fill.h"

#include <algorithm>
#include <cstring>

#include "halftone/ruk/job/table_image.h"
#include "halftone/ruk_dvn/conversion.h"
#include "halftone/ruk_dvn/dither_source.h"
#include "halftone/ruk_dvn/dvn_error.h"
#include "halftone/ruk_dvn/reader_codes.h"
#include "halftone/ruk_dvn/slut_image.h"
#include "halftone/ruk_dvn/sml_tables.h"

namespace vorn::ht::dvn {

namespace {

constexpr uint8_t kLutPlain = 0;
constexpr uint8_t kLutPacked = 1;
constexpr uint8_t kLutCurves = 2;
constexpr uint32_t kCurveEntries = 256;
// 256 + 28, which is what the size formula in FillTableForm gives for 256 one-byte positions. The
// curve form stores it for both of its element sizes.
constexpr uint32_t kCurveGridInformationSize = 284;
constexpr int32_t kHalfColumns = 3;

// Records the error and hands the same code back, so a failing step can record and return in one
// statement.
uint32_t Fail(uint32_t code, const char* text) {
  SetEngineError(code, text);
  return code;
}

bool IsCurveForm(const RUK_DVN_HALFTONE& halftone) {
  return halftone.intent_type == 7 || halftone.intent_type == 24;
}

// Tries the type 3 object first and then type 4; callers treat NULL as an area without
// colour-table data.
const SEP_LUT* TableObject(const RUK_DVN_COLOUR_PAIR* pair) {
  const SEP_LUT* lut = GetType3Object(pair);
  return lut != nullptr ? lut : GetType4Object(pair);
}

// A pool copy of 256 words.
uint32_t* CopyTable(const uint32_t* from, RUK_MEM_POOL* pool) {
  auto* to = static_cast<uint32_t*>(PoolAlloc(pool, kCurveEntries * sizeof(uint32_t)));
  if (to != nullptr) std::memcpy(to, from, kCurveEntries * sizeof(uint32_t));
  return to;
}

// The channel position whose table stands for output k: the channel of
// the output's code, else the same position (the callers refuse one beyond
// the channel list).
int32_t ChannelOfOutput(const RUK_DVN_INK_SET* inkSet, int32_t k) {
  // With no match for output 2, position 2 is used, which is valid only if the list has at least
  // three channels.
  const int32_t j = InkSetFindChannel(inkSet, InkSetGetOutputCode(inkSet, k));
  return j >= 0 ? j : k;
}

// Takes the layout fields from area 0 and lets them stand for the whole part; each area then adds
// its own grid positions. outputCount must already be set, because the node size is derived from
// it.
uint32_t FillTableForm(SLUT_LUT_PART& lut, RUK_DVN_COLOUR_PAIR* const* colourObjects,
                       uint32_t areas) {
  const SEP_LUT* first = colourObjects == nullptr ? nullptr : TableObject(colourObjects[0]);
  // The source holds 256 grid positions, so a larger count would make the copy loop below read
  // past them.
  if (first == nullptr || (first->elementSize != 1 && first->elementSize != 2) ||
      first->gridInfoCount > kCurveEntries) {
    return Fail(1110001, "SLUT LUT part: area 0 has no colour-table data");
  }
  lut.dimension = static_cast<uint8_t>(first->dimension);
  lut.gridTableFlag = static_cast<uint32_t>(first->gridTableFlag);
  lut.lutElementSize = static_cast<uint32_t>(first->elementSize);
  // Bytes per grid node: 6 outputs of 2 bytes give 12.
  lut.lutGridOffset = lut.outputCount * lut.lutElementSize;
  if (first->packedFlag != 0) {
    lut.lutKind = kLutPacked;
    lut.lutGrid = static_cast<uint16_t>(first->gridInfoCount);
  } else {
    lut.lutKind = kLutPlain;
    lut.lutGrid = static_cast<uint16_t>(first->plainGridPoints);
  }
  lut.gridInformationCount = static_cast<uint16_t>(first->gridInfoCount);
  lut.gridInformationSize = lut.gridInformationCount * lut.lutElementSize + 28;
  for (uint32_t k = 0; k < areas; ++k) {
    const SEP_LUT* src = TableObject(colourObjects[k]);
    if (src == nullptr) return Fail(1110001, "SLUT LUT part: an area has no colour-table data");
    for (uint32_t i = 0; i < lut.gridInformationCount; ++i) {
      lut.gridPositions[k][i] = static_cast<uint32_t>(src->gridPositions[i]);
    }
  }
  return 0;
}

}  // namespace

// Fills the part in two stages: first the layout, from fixed curve values or from area 0's table,
// then a grid table and a pre-table for each area that has colour-table data. object->areaCount
// must be set before the call.
uint32_t FillSlutLutPart(SLUT_OBJECT* object, RUK_DVN_COLOUR_PAIR* const* colourObjects,
                         const RUK_DVN_HALFTONE* halftone, const RUK_DVN_JOB_SETTING* setting,
                         const RUK_DVN_INK_SET* inkSet, RUK_MEM_POOL* pool) {
  if (object == nullptr || halftone == nullptr || setting == nullptr) {
    return Fail(1110000, "SLUT LUT part: no records");
  }
  SLUT_LUT_PART& lut = object->lut;
  const uint32_t areas = object->areaCount;
  const int32_t outputs = InkSetGetPlaneCount(inkSet);
  if (outputs < 1 || outputs > kDvnInkMax || areas < 1 || areas > kSlutAreasMax ||
      colourObjects == nullptr) {
    return Fail(1110001, "SLUT LUT part: no plane list or colour objects");
  }
  lut.inkSetId = static_cast<uint32_t>(halftone->output_type);
  lut.outputCount = static_cast<uint8_t>(outputs);
  lut.curveSubKind = static_cast<uint32_t>(setting->CurveSubKind);
  const bool curves = IsCurveForm(*halftone);
  if (curves) {
    lut.dimension = 1;
    lut.lutKind = kLutCurves;
    lut.lutGrid = kCurveEntries;
    lut.gridInformationCount = kCurveEntries;
    lut.gridInformationSize = kCurveGridInformationSize;
    // One byte per level in this setting; otherwise two bytes for each output, so 4 outputs give 8
    // bytes per level.
    if (setting->CurveSubKind == 2 && setting->SmlDirectCalib == 1) {
      lut.lutElementSize = 1;
      lut.lutGridOffset = 1;
    } else {
      lut.lutElementSize = 2;
      lut.lutGridOffset = 2 * lut.outputCount;
    }
  } else if (const uint32_t rc = FillTableForm(lut, colourObjects, areas); rc != 0) {
    return rc;
  }
  for (int32_t p = 0; p < outputs; ++p) {
    lut.outputCodes[p] = static_cast<uint8_t>(InkSetGetPlaneCode(inkSet, p));
  }
  if (ApplySlutSizeRules(&lut, static_cast<uint32_t>(setting->SmlDirectCalib)) != 0) {
    return Fail(1110001, "SLUT LUT part: sizes beyond the image");
  }
  // Only the pointer is kept, so the caller's array must live as long as the object.
  lut.sources = colourObjects;
  for (uint32_t k = 0; k < areas; ++k) {
    const RUK_DVN_COLOUR_PAIR* pair = colourObjects[k];
    if (pair == nullptr || pair->object == nullptr) {
      return Fail(1110001, "SLUT LUT part: an area has no colour object");
    }
    // A direct object holds packed ink rows and no SEP_LUT, so there is no grid table or pre-table
    // to copy for this area.
    if (pair->type == kColourObjectDirect) continue;
    const SEP_LUT* src = TableObject(pair);
    if (src == nullptr) return Fail(1110001, "SLUT LUT part: an area has no colour-table data");
    lut.gridTables[k] = CopyTable(src->gridTable, pool);
    if (lut.gridTables[k] == nullptr) return Fail(1110002, "SLUT LUT part: grid table not copied");
    lut.gridTableSize[k] = kCurveEntries * 4;
    lut.preTables[k] = CopyTable(src->preTable, pool);
    if (lut.preTables[k] == nullptr) return Fail(1110003, "SLUT LUT part: pre-table not copied");
    lut.preTableSize[k] = kCurveEntries * 4;
  }
  return 0;
}

namespace {

// What the level-table steps of one job read.
struct SmlFill {
  SLUT_OBJECT& object;
  const RUK_DVN_AREA_TABLES& areaTables;
  const RUK_DVN_TABLE_SET* tableSet;
  const RUK_DVN_HALFTONE& halftone;
  const RUK_DVN_INK_SET* inkSet;
  RUK_MEM_POOL* pool;
  int32_t channels;
  int32_t outputs;
  SML_TABLE* slots[kSlutSmlRecords];  // areas x 32 each

  // With 32 slots per area, area 2 and channel 5 meet at index 2 * 32 + 5 = 69.
  SML_TABLE& Slot(int32_t r, uint32_t a, int32_t j) {
    return slots[r][a * static_cast<uint32_t>(kDvnInkMax) + static_cast<uint32_t>(j)];
  }

  // Step 2 for the slot of record r, area a and channel j.
  uint32_t Prepare(int32_t r, uint32_t a, int32_t j) {
    const RUK_DVN_SML_SOURCE& source = areaTables.smlSources[r][a];
    // The channel word carries the ink code in its low byte and the column half in bit 8: 0x0104
    // is code 4 with the bit set. b indexes the source tables by ink, while j is the place in the
    // channel list.
    const int32_t channel = InkSetGetChannel(inkSet, j);
    const int32_t code = channel & 0xFF;
    const int32_t b = InkSetChannelInkIndex(inkSet, j);
    if (source.tables == nullptr || b < 0 || b >= kDvnInkMax) return 1130004;
    SML_TABLE& slot = Slot(r, a, j);
    // The later steps change this copy, so channels that draw on the same ink table can each take
    // a different half.
    if (CopySmlTable(&slot, source.tables, b, pool) != 0 || slot.options == nullptr) return 1130004;
    if (slot.options->calibrate == 1) {
      if (CalibrateSmlTable(slot.amounts, source.calibration, source.tables, code, inkSet) != 0) {
        return 1130004;
      }
      // Resampling follows calibration and reads methodKind, which FillSlutObject must have stored
      // earlier. curve stays NULL without colour objects.
      if (IsCurveForm(halftone) && object.lut.methodKind != kDvnKindScreenDirect) {
        const DIRECT_COLOUR_OBJECT* curve =
            areaTables.colourObjects == nullptr ? nullptr
                                                : GetConvTableIf17(areaTables.colourObjects[a]);
        if (ResampleThroughCurveLut(source.calibrated, &slot, curve, InkSetGetPlaneCount(inkSet),
                                    b, InkSetFindPlaneCode(inkSet, code)) != 0) {
          return 1130004;
        }
      }
    }
    // Cumulation runs after any calibration and while the slot still has its full set of columns;
    // selecting the half first would change its input.
    if (slot.options->cumulate == 1 && CumulateRows(&slot) != 0) return 1130004;
    if (SelectColumnHalf(&slot, (channel >> 8) & 1) != 0) return 1130004;
    return 0;
  }

  // Step 3: the first equal distinct table of each slot of the output list.
  uint32_t Deduplicate(int32_t records) {
    // Numbers tables in order of first appearance over records, areas and outputs: slots holding
    // A, A, B, A give the list A, B and the indexes 0, 0, 1, 0. Slots must be fully prepared,
    // since the comparison is by content.
    SLUT_SML_PART& sml = object.sml;
    uint32_t count = 0;
    for (int32_t r = 0; r < records; ++r) {
      for (uint32_t a = 0; a < object.areaCount; ++a) {
        for (int32_t k = 0; k < outputs; ++k) {
          const int32_t j = ChannelOfOutput(inkSet, k);
          // Slots from channels upward were not prepared, so they must not be compared.
          if (j >= channels) return 1130005;
          SML_TABLE* slot = &Slot(r, a, j);
          uint32_t index = 0;
          while (index < count && TablesEqual(sml.tables[index], slot) != 0) ++index;
          if (index == count) {
            if (count == static_cast<uint32_t>(kSlutSmlTablesMax)) return 1130005;
            // The list points into the slot arrays, so those arrays have to stay allocated as long
            // as the object is used.
            sml.tables[count++] = slot;
          }
          sml.indexMap[r][a][k] = index;
        }
      }
    }
    if (count == 0) return 1130005;
    sml.tableCount = count & 0xFFFF;
    return 0;
  }

  // Step 4: the area record of record r and area a.
  uint32_t AreaRecord(SML_EXTRA_RECORD& rec, int32_t r, uint32_t a) {
    const RUK_DVN_SML_SOURCE& source = areaTables.smlSources[r][a];
    const RUK_DOT_VALUES* dots = GetTable991(tableSet);
    // -1 stands for a table set without dot values and gives width 0; forms 1 and 2 are taken as
    // the value width, and other forms are refused in the loop.
    const int32_t dotMode = dots != nullptr ? dots->form : -1;
    LEVEL_BLOCK_SOURCES from{};
    if (dots != nullptr) {
      from.dotEntry = FindDotEntry(dots, halftone.output_type, halftone.bit_per_color,
                                   GetMicroText(tableSet), GetInkSetText(tableSet));
      from.width = dotMode;
    }
    from.segments = GetInkTable(tableSet, static_cast<int32_t>(a));
    from.inkSet = inkSet;
    // A dot table without a matching entry still yields value widths, but its dot records are left
    // unread.
    rec.extraTables = from.dotEntry.data != nullptr ? 1 : 0;
    for (int32_t k = 0; k < outputs; ++k) {
      const int32_t j = ChannelOfOutput(inkSet, k);
      if (j >= channels) return 1130006;
      const int32_t channel = InkSetGetChannel(inkSet, j);
      const int32_t code = channel & 0xFF;
      const int32_t b = InkSetChannelInkIndex(inkSet, j);
      if (b < 0 || b >= kDvnInkMax || source.tables == nullptr || source.calibration == nullptr) {
        return 1130006;
      }
      if (dotMode == 1 || dotMode == 2) {
        rec.valueWidths[k] = static_cast<uint32_t>(dotMode);
        const int32_t m = source.tables[b].columns;
        // With bit 8 clear, a table wider than three columns gives its columns from 3 on; with it
        // set, its first three. For m = 5 that is columns 3 and 4, or 0 to 2. A table of 2 columns
        // is read whole either way.
        const bool upper = m > kHalfColumns && ((channel >> 8) & 1) == 0;
        const int32_t firstColumn = upper ? kHalfColumns : 0;
        const int32_t columns = upper ? m - kHalfColumns : std::min(m, kHalfColumns);
        if (rec.extraTables == 1) {
          LEVEL_BLOCK_DOTS read{};
          const int32_t rc = WithReaderCodes(
              [&] { return ReadLevelBlockDots(&read, columns, firstColumn, code, from); },
              "SLUT level tables: dot records not read");
          if (rc != 0) return 1130006;
          for (int32_t c = 0; c < columns; ++c) {
            // Word 0 is the count and the values follow from word 1. The count is clamped to the
            // values the record has room for, so it cannot point past them.
            rec.dotRecords[k][c][0] = std::min<uint32_t>(read.counts[c], kSlutDotValuesMax);
            for (int32_t v = 0; v < kSlutDotValuesMax; ++v) rec.dotRecords[k][c][1 + v] = read.values[c][v];
            for (int32_t v = 0; v < 4; ++v) rec.pointRecords[k][c][v] = read.points[c][v];
          }
        }
      } else if (dotMode == -1) {
        rec.valueWidths[k] = 0;
      } else {
        return 1130006;
      }
      auto* curve = static_cast<uint32_t*>(PoolAlloc(pool, kCurveEntries * sizeof(uint32_t)));
      if (curve == nullptr ||
          BuildCalibrationCurve256(curve, source.calibration, code, inkSet) != 0) {
        return 1130006;
      }
      rec.curves[k] = curve;
      // The factor is looked up by ink index b but stored by output position k.
      rec.perInkWord[k] = source.calibration->factors[b];
    }
    return 0;
  }
};

}  // namespace

// Prepares a working table for each record, area and channel, reduces them to the distinct ones
// and then writes the area records. The loops are separate because Deduplicate compares finished
// tables across all areas. The object's areaCount and methodKind must be set before the call.
uint32_t FillSlutSmlPart(SLUT_OBJECT* object, const RUK_DVN_AREA_TABLES* areaTables,
                         int32_t records, const RUK_DVN_TABLE_SET* tableSet,
                         const RUK_DVN_HALFTONE* halftone, const RUK_DVN_JOB_SETTING* setting,
                         const RUK_DVN_INK_SET* inkSet, RUK_MEM_POOL* pool) {
  if (object == nullptr || areaTables == nullptr || halftone == nullptr || setting == nullptr ||
      records < 1 || records > kSlutSmlRecords) {
    return Fail(1130000, "SLUT level tables: no part or records");
  }
  const int32_t outputs = InkSetGetOutputCount(inkSet);
  const int32_t channels = InkSetGetChannelCount(inkSet);
  if (outputs < 1 || outputs > kDvnInkMax || channels < 1 || channels > kDvnInkMax) {
    return Fail(1130001, "SLUT level tables: output list not 1..32");
  }
  const uint32_t areas = object->areaCount;
  // The area count also indexes the caller's sources, so it may not exceed what they hold.
  if (areas < 1 || areas > kSlutAreasMax ||
      static_cast<int32_t>(areas) > areaTables->areaCount) {
    return Fail(1130000, "SLUT level tables: area count");
  }
  for (int32_t r = 0; r < records; ++r) {
    if (areaTables->smlSources[r] == nullptr) return Fail(1130004, "SLUT level tables: no source");
  }
  // Initialised by position, so the order of SmlFill's members matters. It holds references to the
  // arguments and lives only for this call.
  SmlFill fill{*object, *areaTables, tableSet, *halftone, inkSet, pool, channels, outputs, {}};
  for (int32_t r = 0; r < records; ++r) {
    fill.slots[r] = static_cast<SML_TABLE*>(
        PoolAlloc(pool, sizeof(SML_TABLE) * areas * static_cast<size_t>(kDvnInkMax)));
    if (fill.slots[r] == nullptr) {
      return Fail(r == 0 ? 1130002 : 1130003, "SLUT level tables: no work area");
    }
  }
  for (int32_t r = 0; r < records; ++r) {
    for (uint32_t a = 0; a < areas; ++a) {
      for (int32_t j = 0; j < channels; ++j) {
        if (const uint32_t rc = fill.Prepare(r, a, j); rc != 0) {
          return Fail(rc, "SLUT level tables: table not prepared");
        }
      }
    }
  }
  if (const uint32_t rc = fill.Deduplicate(records); rc != 0) {
    return Fail(rc, "SLUT level tables: no distinct table");
  }
  SLUT_SML_PART& sml = object->sml;
  for (int32_t r = 0; r < records; ++r) {
    sml.areaRecords[r] =
        static_cast<SML_EXTRA_RECORD*>(PoolAlloc(pool, sizeof(SML_EXTRA_RECORD) * areas));
    if (sml.areaRecords[r] == nullptr) return Fail(1130006, "SLUT level tables: no area records");
    for (uint32_t a = 0; a < areas; ++a) {
      if (const uint32_t rc = fill.AreaRecord(sml.areaRecords[r][a], r, a); rc != 0) {
        return Fail(rc, "SLUT level tables: area record not filled");
      }
    }
  }
  sml.smlDirectCalib = static_cast<uint32_t>(setting->SmlDirectCalib);
  sml.smlOrderType = static_cast<uint32_t>(setting->SmlOrderType);
  sml.smlBlockType = static_cast<uint32_t>(setting->SmlBlockType);
  return 0;
}

// Works in two passes: the first gathers the table pointer and offsets of each area and channel,
// the second numbers the distinct tables. The part keeps pointers to the source tables, not
// copies, so those tables must outlive it.
uint32_t FillSlutDitherPart(SLUT_DITHER_PART* part, const RUK_DVN_DITHER_SOURCE* sources,
                            int32_t areaCount, const RUK_DVN_INK_SET* inkSet, RUK_MEM_POOL* pool) {
  if (part == nullptr || sources == nullptr || areaCount < 1 || areaCount > kSlutAreasMax) {
    return Fail(1120000, "SLUT dither part: no part or source");
  }
  const int32_t channels = InkSetGetChannelCount(inkSet);
  if (channels < 1 || channels > kDvnInkMax) {
    return Fail(1120001, "SLUT dither part: channel list not 1..32");
  }
  const size_t areas = static_cast<size_t>(areaCount);
  // Each area gets 64 entries although at most 32 are used; area 1, channel 3 sits at 67.
  auto* tables = static_cast<DITHER_TABLE**>(PoolAlloc(pool, sizeof(DITHER_TABLE*) * 64 * areas));
  if (tables == nullptr) return Fail(1120002, "SLUT dither part: no work array");
  using Pairs = uint32_t[kDvnInkMax][2];
  // Unlike the work array, this one becomes part of the result and is not freed here.
  auto* offsets = static_cast<Pairs*>(PoolAlloc(pool, sizeof(Pairs) * areas));
  if (offsets == nullptr) return Fail(1120003, "SLUT dither part: no offset array");
  for (size_t a = 0; a < areas; ++a) {
    const RUK_DVN_DITHER_SOURCE& s = sources[a];
    if (s.tables == nullptr || s.offsets == nullptr) {
      return Fail(1120004, "SLUT dither part: an area has no dither source");
    }
    for (int32_t j = 0; j < channels; ++j) {
      // Source tables and offsets are ordered by ink index, the arrays built here by channel
      // position.
      const int32_t b = InkSetChannelInkIndex(inkSet, j);
      if (b < 0 || b >= kDvnInkMax || s.tables->tables[b] == nullptr) {
        return Fail(1120004, "SLUT dither part: an ink has no dither table");
      }
      tables[a * 64 + static_cast<size_t>(j)] = s.tables->tables[b];
      offsets[a][j][0] = s.offsets->xy[b][0];
      offsets[a][j][1] = s.offsets->xy[b][1];
    }
  }
  uint32_t count = 0;
  for (size_t a = 0; a < areas; ++a) {
    for (int32_t j = 0; j < channels; ++j) {
      DITHER_TABLE* t = tables[a * 64 + static_cast<size_t>(j)];
      uint32_t index = 0;
      while (index < count && !DitherTablesEqual(*part->tables[index], *t)) ++index;
      // index reaches count only when no stored table equals this one. Two areas of four inks with
      // equal tables thus need one entry, and ditherNum is 1.
      if (index == count) {
        if (count == static_cast<uint32_t>(kSlutDitherTablesMax)) {
          return Fail(1120005, "SLUT dither part: more than 16 distinct dither tables");
        }
        part->tables[count++] = t;
      }
      part->indexMap[a][j] = index;
    }
  }
  part->ditherNum = count;
  part->offsets = offsets;
  // Frees the pointer array alone; the tables it named remain in use.
  if (PoolFree(pool, tables) != 0) return Fail(1120009, "SLUT dither part: work array not freed");
  return 0;
}

// Fills the object part by part and ends at the first failure, whose code it returns. areaCount
// and methodKind come first because the LUT and level-table steps read them, and the blocks are
// measured last, once the parts are filled.
uint32_t FillSlutObject(SLUT_OBJECT* object, RUK_DVN_AREA_TABLES* areaTables,
                        RUK_DVN_TABLE_SET* tableSet, RUK_DVN_CONVERSION* conversion,
                        const RUK_DVN_HALFTONE* halftone, const RUK_DVN_JOB_SETTING* setting,
                        const ENGINE_CALLBACKS*, const RUK_DVN_INK_SET* inkSet,
                        RUK_MEM_POOL* pool) {
  if (object == nullptr || areaTables == nullptr) return Fail(1100000, "SLUT object: no object");
  if (areaTables->areaCount < 1 || areaTables->areaCount > kSlutAreasMax) {
    return Fail(1100000, "SLUT object: area count outside 1..64");
  }
  object->areaCount = static_cast<uint32_t>(areaTables->areaCount);
  const int32_t kind = GetConversionMethodKind(conversion);
  if (kind <= 0) return Fail(1100001, "SLUT object: no method kind");
  object->lut.methodKind = static_cast<uint32_t>(kind);
  // The two screen kinds get no LUT part, so they need no colour objects at this point.
  if (kind != kDvnKindScreen && kind != kDvnKindScreenDirect) {
    if (const uint32_t rc = FillSlutLutPart(object, areaTables->colourObjects, halftone, setting,
                                            inkSet, pool);
        rc != 0) {
      return rc;
    }
  }
  // The second record counts only if its area 0 has tables; Prepare then requires tables for each
  // further area too.
  const int32_t records =
      areaTables->smlSources[1] != nullptr && areaTables->smlSources[1][0].tables != nullptr ? 2 : 1;
  if (const uint32_t rc =
          FillSlutSmlPart(object, areaTables, records, tableSet, halftone, setting, inkSet, pool);
      rc != 0) {
    return rc;
  }
  if (const uint32_t rc = FillSlutDitherPart(&object->dither, areaTables->ditherSources,
                                             areaTables->areaCount, inkSet, pool);
      rc != 0) {
    return rc;
  }
  if (MeasureSlutBlocks(object, records, inkSet) != 0) {
    return Fail(1130007, "SLUT object: a block size not measured");
  }
  return 0;
}

}  // namespace vorn::ht::dvn
