// The object a conversion-method-4 job builds at its start: the colour LUT
// with its side tables, the dither tables and the level tables of every
// area, kept in memory rather than serialised, each table already in the
// byte layout its SLUT block would carry (little-endian 16-bit values, one
// column per ink of the ink list). With the direct-ink table an area's
// colour table takes from its 1280 record in the method's second colour
// step (colour_source.h).
#ifndef VORN_HALFTONE_RUK_DVN_METHOD_FOUR_H
#define VORN_HALFTONE_RUK_DVN_METHOD_FOUR_H

#include <cstdint>

#include "halftone/engine/ruk_pool.h"
#include "halftone/ruk_dvn/colour_objects.h"
#include "halftone/ruk_dvn/conversion.h"
#include "halftone/ruk_dvn/dither_source.h"
#include "halftone/ruk_dvn/dvn_ink_set.h"
#include "halftone/ruk_dvn/dvn_records.h"
#include "halftone/ruk_dvn/dvn_setup.h"
#include "halftone/ruk_dvn/dvn_tables.h"
#include "halftone/ruk_dvn/job_objects.h"
#include "halftone/ruk_dvn/slut_object.h"
#include "halftone/ruk_dvn/sml_tables.h"

namespace vorn::ht::dvn {

inline constexpr int kMethodFourAreas = kSlutAreasMax;  // 64
inline constexpr int kMethodFourDitherMax = 2048;
inline constexpr uint32_t kMethodFourDitherWidthMax = 1200;
inline constexpr uint32_t kMethodFourDitherHeightMax = 8192;

// ---- Codes ----
inline constexpr uint32_t kM4LutNull = 1220010;
inline constexpr uint32_t kM4LutHeader = 1220011;
inline constexpr uint32_t kM4LutPacked = 1220012;
inline constexpr uint32_t kM4LutPlain = 1220013;
inline constexpr uint32_t kM4LutValueBlock = 1220014;
inline constexpr uint32_t kM4LutGridTable = 1220015;
inline constexpr uint32_t kM4LutInverseTone = 1220016;
inline constexpr uint32_t kM4LutTone = 1220017;
inline constexpr uint32_t kM4LutPreTable = 1220018;
inline constexpr uint32_t kM4LutDirectInk = 1220019;
inline constexpr uint32_t kM4LutRamp = 1220020;
inline constexpr uint32_t kM4LutCurveBlock = 1220021;
inline constexpr uint32_t kM4LutCurvePreTable = 1220022;

inline constexpr uint32_t kM4SecondStepNull = 1220030;
inline constexpr uint32_t kM4SecondStepNoObject = 1220031;
inline constexpr uint32_t kM4SecondStepNo1280 = 1220032;

inline constexpr uint32_t kDirectInkAttachSize = 1220032;  // element size not the table's kind
inline constexpr uint32_t kDirectInkAttachPlanes = 1220033;
inline constexpr uint32_t kDirectInkAttachHolder = 1220034;
inline constexpr uint32_t kDirectInkAttachBytes = 1220035;
inline constexpr uint32_t kDirectInkAttachOdd = 1220036;
inline constexpr uint32_t kDirectInkAttachWiden = 1220037;
inline constexpr uint32_t kDirectInkAttachOther = 1220038;

inline constexpr uint32_t kM4DitherNull = 1210000;
inline constexpr uint32_t kM4DitherChannels = 1210001;
inline constexpr uint32_t kM4DitherValues = 1210002;  // a table's value block not allocated
inline constexpr uint32_t kM4DitherWork = 1210003;    // 1210003..1210005: work arrays
inline constexpr uint32_t kM4DitherSource = 1210006;
inline constexpr uint32_t kM4DitherDistinct = 1210007;
inline constexpr uint32_t kM4DitherShape = 1210008;
inline constexpr uint32_t kM4DitherOffsets = 1210009;
inline constexpr uint32_t kM4DitherFree = 1210010;  // 1210010..1210012: freeing them

inline constexpr uint32_t kM4SmlOutputs = 1230001;
inline constexpr uint32_t kM4SmlInks = 1230002;
inline constexpr uint32_t kM4SmlSlots = 1230003;  // 1230003, 1230004: per record
inline constexpr uint32_t kM4SmlDistinctList = 1230005;
inline constexpr uint32_t kM4SmlTables = 1230006;
inline constexpr uint32_t kM4SmlNoDistinct = 1230007;
inline constexpr uint32_t kM4SmlArrays = 1230008;
inline constexpr uint32_t kM4SmlData = 1230009;
inline constexpr uint32_t kM4SmlCurves = 1230010;
inline constexpr uint32_t kM4SmlFree = 1230011;  // 1230011..1230013

// ---- The object ----

struct METHOD_FOUR_LUT_PART {
  uint8_t dimension;  // 1 for the curve form, else 3 or 4
  uint8_t inkCount;   // of the ink list
  uint16_t grid;
  uint16_t gridInfoCount;
  uint32_t elementSize;      // 1 or 2
  uint32_t sampledLutBytes;  // node bytes x gridInfoCount ^ dimension
  uint32_t sampledPerInk;    // gridInfoCount ^ dimension x element size
  uint32_t nodeBytes;        // words per node x 4 (curve form: the element size)
  uint32_t fullLutBytes;     // node bytes x grid ^ dimension
  uint32_t fullPerInk;       // grid ^ dimension x element size
  uint32_t nodeBytesAgain;
  uint8_t inkCodes[kDvnInkMax];
  // Per area.
  uint32_t directInkSize[kMethodFourAreas];
  uint32_t directInkElementSize[kMethodFourAreas];
  uint8_t* directInk[kMethodFourAreas];
  uint32_t valueBlockSize[kMethodFourAreas];
  uint32_t valueElementSize[kMethodFourAreas];
  uint8_t* valueBlock[kMethodFourAreas];
  uint32_t inverseToneSize[kMethodFourAreas];
  uint8_t* inverseTone[kMethodFourAreas];
  uint32_t toneSize[kMethodFourAreas];
  uint8_t* tone[kMethodFourAreas];
  uint32_t gridTableSize[kMethodFourAreas];
  uint8_t* gridTable[kMethodFourAreas];
  uint32_t preTableSize[kMethodFourAreas];
  uint8_t* preTable[kMethodFourAreas];
  // grid ^ dimension nodes of inkCount values, no padding.
  uint8_t* plainLut[kMethodFourAreas];
  // gridInfoCount ^ dimension nodes of nodeBytes bytes.
  uint8_t* packedLut[kMethodFourAreas];
  uint8_t* gridRamp;  // gridInfoCount u16 entries (curve form)
  uint32_t methodKind;
  uint32_t jobParam10;      // curve form
  uint32_t directRowBytes;  // curve form with JobParam10 1
};

struct METHOD_FOUR_DITHER_PART {
  uint32_t distinctCount;  // at most 2048
  uint32_t indexMap[kMethodFourAreas][kDvnInkMax];
  uint8_t* values[kMethodFourDitherMax];  // w x h little-endian u16
  uint32_t valueBytes[kMethodFourDitherMax];
  uint32_t width[kMethodFourDitherMax];
  uint32_t height[kMethodFourDitherMax];
  uint32_t rowShift[kMethodFourDitherMax];
  uint32_t columnShift[kMethodFourDitherMax];
  uint32_t offsetX[kMethodFourAreas][kDvnInkMax];
  uint32_t offsetY[kMethodFourAreas][kDvnInkMax];
};

struct METHOD_FOUR_SML_PART {
  uint8_t** dataBlocks;  // per distinct table: rows x values per row little-endian u16
  uint32_t distinctCount;
  uint32_t* blockSizes;
  uint32_t* valuesPerRow;
  uint32_t* rowCounts;
  uint32_t indexMap[kSlutSmlRecords][kMethodFourAreas][kDvnInkMax];
  // Per record and area: 256 u16 entries per ink of the ink list.
  uint8_t* curveBlocks[kSlutSmlRecords][kMethodFourAreas];
  uint32_t curveSizes[kSlutSmlRecords][kMethodFourAreas];
  uint32_t channelClass[kDvnInkMax];
  uint32_t* rowOrder;
  uint32_t* firstPercentage;
  uint32_t* secondPercentage;
  uint32_t* firstBasePercentage;
  uint32_t* secondBasePercentage;
};

// Pool memory, zero-filled, kept by the instance.
struct METHOD_FOUR_OBJECT {
  METHOD_FOUR_LUT_PART lut;
  METHOD_FOUR_DITHER_PART dither;
  METHOD_FOUR_SML_PART sml;
};

// ---- Building ----

// The object of a job's area tables; NULL when the conversion has no kind,
// or a part refuses (the LUT part's code goes to the engine error slot).
METHOD_FOUR_OBJECT* BuildMethodFourObject(const RUK_DVN_AREA_TABLES* areaTables,
                                          const RUK_DVN_CONVERSION* conversion,
                                          const RUK_DVN_HALFTONE* halftone,
                                          const RUK_DVN_JOB_SETTING* setting,
                                          const RUK_DVN_INK_SET* inkSet, RUK_MEM_POOL* pool);

// The LUT part from the areas' colour objects: the curve form (intent 7
// or 24) from their direct objects, else the table form from their colour
// tables. 0 or 1220010..1220022.
uint32_t FillMethodFourLutPart(METHOD_FOUR_OBJECT* object, RUK_DVN_COLOUR_PAIR* const* colour,
                               int32_t areaCount, const RUK_DVN_HALFTONE* halftone,
                               const RUK_DVN_JOB_SETTING* setting, const RUK_DVN_INK_SET* inkSet,
                               RUK_MEM_POOL* pool);
// The dither part from the areas' dither sources (areaCount of them): 0 or
// 1210000..1210012.
uint32_t FillMethodFourDitherPart(METHOD_FOUR_DITHER_PART* part,
                                  const RUK_DVN_DITHER_SOURCE* sources, int32_t areaCount,
                                  const RUK_DVN_INK_SET* inkSet, RUK_MEM_POOL* pool);
// The SML part from the areas' level tables of records 0 .. records - 1:
// 0 or 1230001..1230013.
uint32_t FillMethodFourSmlPart(METHOD_FOUR_SML_PART* part, const RUK_DVN_SML_SOURCE* const* sources,
                               RUK_DVN_COLOUR_PAIR* const* colour, int32_t methodKind,
                               int32_t records, int32_t areaCount, const RUK_DVN_HALFTONE* halftone,
                               const RUK_DVN_JOB_SETTING* setting, const RUK_DVN_INK_SET* inkSet,
                               RUK_MEM_POOL* pool);

// Class of a level table: 1 with one column; with three, 1 when column 0
// sums above 0, else 2 when column 1 does, else 3 when column 2 does, else
// 0 (a cumulated table's columns count as their differences). 0, or 1 for
// NULL or another column count.
int32_t ClassifySmlTable(const SML_TABLE* table, uint32_t* out);
// rows x valuesPerRow little-endian u16 values of a table of 1 or 3
// columns: one per row the values in order; three per row from three
// columns row by row (row order 1) or column after column (row order 0),
// or a single column three times per row. 0, or 1 for NULL or a shape
// that does not fit.
int32_t WriteSmlRows(uint8_t* out, const uint32_t* values, int32_t rows, int32_t columns,
                     int32_t rowOrder, int32_t valuesPerRow);

// The direct-ink table of the area's 1280 record in the data record's
// InkElement layout, scaled by the duty factor of the first duty record.
// 0, or 1220032..1220038.
uint32_t AttachDirectInkTable(const RUK_DVN_1280_TABLE* record, SEP_LUT* data,
                              const RUK_DVN_COLOUR_TABLE* colourTable, int32_t inkElement,
                              const RUK_DVN_DUTY_RECORD* duty, const RUK_DVN_INK_SET* inkSet,
                              RUK_MEM_POOL* pool);

}  // namespace vorn::ht::dvn

#endif
