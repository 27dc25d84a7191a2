// The SLUT object of a conversion-method-2 job: the colour LUT, dither and
// level-table parts its table image is written from, the records of those
// parts, and the summary the engine hands the front beside the image.
#ifndef VORN_HALFTONE_RUK_DVN_SLUT_OBJECT_H
#define VORN_HALFTONE_RUK_DVN_SLUT_OBJECT_H

#include <cstdint>

#include "halftone/ruk/tables/dot_level_table.h"
#include "halftone/ruk_dvn/colour_objects.h"
#include "halftone/ruk_dvn/dvn_records.h"

namespace vorn::ht::dvn {

inline constexpr int kSlutAreasMax = 64;
inline constexpr int kSlutDitherTablesMax = 16;
inline constexpr int kSlutSmlTablesMax = 4096;
// Level-table records: variant 0 (SMB) and variant 1 (bSMB).
inline constexpr int kSlutSmlRecords = 2;
// Dot records and point records of an ink (one per level-table column).
inline constexpr int kSlutLevelRecords = 6;
inline constexpr int kSlutDotValuesMax = 4;

// ---- Level tables ----

// Shared by all inks of an area.
struct SML_OPTIONS {
  uint32_t cumulate;      // 1: rows hold suffix sums
  uint32_t rowOrder;      // SmlOrderType; 1 = row-major output
  uint32_t valuesPerRow;  // SmlOutdot: 1 or 3
  uint32_t calibrate;     // SmlDirectCalib
};

// One ink's level table: the first generation's level table (rows, columns
// of at most six dot sizes, their level values, row-major amounts), with the
// options of its area and its two pairs of percentages (100 and 100: no
// change).
struct SML_TABLE : DOT_LEVEL_TABLE {
  SML_OPTIONS* options;
  uint32_t firstPercentage;
  uint32_t secondPercentage;
  uint32_t firstBasePercentage;
  uint32_t secondBasePercentage;
};

// The dot and point sections of an area's level-table blocks.
struct SML_EXTRA_RECORD {
  uint8_t extraTables;  // 1: write the dot and point sections
  // Per ink and column: a count (at most 4) and four values.
  uint32_t dotRecords[kDvnInkMax][kSlutLevelRecords][1 + kSlutDotValuesMax];
  uint32_t valueWidths[kDvnInkMax];  // 2: 16-bit dot values, else 8-bit
  uint32_t pointRecords[kDvnInkMax][kSlutLevelRecords][4];
  uint32_t perInkWord[kDvnInkMax];
  const uint32_t* curves[kDvnInkMax];  // 256 entries each
};

// ---- Dither tables ----

struct DITHER_TABLE {
  uint32_t width;
  uint32_t height;
  uint32_t rowShift;     // horizontal shift from one tile row to the next
  uint32_t columnShift;  // vertical shift from one tile column to the next
  uint16_t* values;      // thresholds in stored order
  uint32_t storedRowLength;
  uint32_t orderType;  // the job's DitherOrderType; its low byte is written
};

// ---- The object ----

struct SLUT_LUT_PART {
  uint8_t dimension;    // 3 or 4 inputs; 1 for the curve form
  uint8_t outputCount;  // inks of the plane list
  uint8_t lutKind;      // 0 plain values, 1 packed values, 2 curve form
  uint16_t lutGrid;     // grid points per input (256 for the curve form)
  uint16_t gridInformationCount;
  uint32_t gridPositions[kSlutAreasMax][256];
  uint32_t gridTableFlag;  // 0: grid tables sampled at the grid positions
  uint32_t gridInformationSize;
  uint32_t lutElementSize;  // 1 or 2 bytes a value
  uint32_t lutSize;
  uint32_t lutSizePerColor;
  uint32_t lutGridOffset;  // bytes a grid node
  uint32_t inkSetId;       // output_type of the halftone record
  uint8_t outputCodes[kDvnInkMax];
  uint32_t gridTableSize[kSlutAreasMax];
  uint32_t* gridTables[kSlutAreasMax];  // 256 entries each
  uint32_t preTableSize[kSlutAreasMax];
  uint32_t* preTables[kSlutAreasMax];  // 256 entries each
  // Where the first serialisation wrote each table in the image.
  uint8_t* lutTablePositions[kSlutAreasMax];
  uint8_t* curveTablePositions[kSlutAreasMax];
  uint32_t methodKind;
  RUK_DVN_COLOUR_PAIR* const* sources;  // the areas' colour objects
  uint32_t curveSubKind;                // 1 or 2
};

struct SLUT_DITHER_PART {
  uint32_t ditherNum;  // distinct tables, 1..16
  uint32_t indexMap[kSlutAreasMax][kDvnInkMax];
  DITHER_TABLE* tables[kSlutDitherTablesMax];
  uint32_t tableSizes[kSlutDitherTablesMax];  // payload bytes of each block
  uint32_t indexBlockSize;                    // 8
  uint32_t offsetBlockSize;                   // 8
  uint32_t (*offsets)[kDvnInkMax][2];         // per area and ink: x, y
};

struct SLUT_SML_PART {
  uint32_t tableCount;  // distinct tables (the low 16 bits)
  uint32_t indexMap[kSlutSmlRecords][kSlutAreasMax][kDvnInkMax];
  SML_TABLE* tables[kSlutSmlTablesMax];
  uint32_t blockSizes[kSlutSmlRecords][kSlutAreasMax][kDvnInkMax];
  uint32_t smlDirectCalib;
  uint32_t smlOrderType;
  uint32_t smlBlockType;  // 2 or 3
  SML_EXTRA_RECORD* areaRecords[kSlutSmlRecords];  // area_num records each
};

// Pool memory, zero-filled at allocation, freed with the instance.
struct SLUT_OBJECT {
  uint32_t imageSize;  // 0 until serialised
  uint8_t* image;
  SLUT_LUT_PART lut;
  SLUT_DITHER_PART dither;
  SLUT_SML_PART sml;
  uint32_t areaCount;  // area_num, at most 64
};

// The summary of a SLUT image.
struct slut_general_value {
  uint32_t SlutTotalSize;
  uint8_t Dimension;
  uint8_t LutKind;
  uint16_t LutGrid;
  uint16_t LutGridOffset;
  uint32_t LutElementSize;
  uint32_t LutSize;
  uint32_t LutSizePerColor;
  uint32_t GridInformationSize;
  uint32_t GridTableSize;
  uint32_t PreTableSize;
  uint32_t SmlSizePerColor[kDvnInkMax];
  uint16_t DitherNum;
  const uint32_t* DitherSize;  // the dither part's 16 table sizes
  uint32_t DitherOffsetSizePerColor;
  uint32_t DitherIndexSizePerColor;
};

}  // namespace vorn::ht::dvn

#endif
