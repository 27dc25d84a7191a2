// The set-up image of creation-mode bit 2: a 368-byte header with the
// job's counts, the job's screens and level tables, and an information
// record of the job's inks. Its writers count with a NULL destination and
// write with a real one.
#ifndef VORN_HALFTONE_RUK_JOB_SETUP_IMAGE_H
#define VORN_HALFTONE_RUK_JOB_SETUP_IMAGE_H

#include <cstddef>
#include <cstdint>

#include "halftone/ruk/job/job_builders.h"

namespace vorn::ht {

inline constexpr uint32_t kSetupImageErrInks = 7201;      // more than 8 inks, a plane outside
inline constexpr uint32_t kSetupImageErrCount = 7211;     // ink count not 1, 4..8
inline constexpr uint32_t kSetupImageErrEntries = 7212;   // more than 2 table entries
inline constexpr uint32_t kSetupImageErrIntent = 7213;    // intent class -1 needs 6 or 8 inks
inline constexpr uint32_t kSetupImageErrDutyName = 7251;
inline constexpr uint32_t kSetupImageErrDutyRange = 7253;
inline constexpr uint32_t kSetupImageErrDutyMixed = 7254;
inline constexpr uint32_t kSetupImageErrEntryCount = 7255;
inline constexpr uint32_t kSetupScreenErrCount = 7702;    // a fifth distinct screen
inline constexpr uint32_t kSetupScreenErrWidth = 7703;
inline constexpr uint32_t kSetupScreenErrHeight = 7704;
inline constexpr uint32_t kSetupScreenErrFirstShift = 7705;
inline constexpr uint32_t kSetupScreenErrShift = 7706;
inline constexpr uint32_t kSetupLevelErrCount = 7901;     // a ninth distinct level table
inline constexpr uint32_t kSetupPhaseErrY = 7701;         // a phase with a y offset
inline constexpr uint32_t kSetupLutErrNone = 7801;        // a holder without an RGB LUT
inline constexpr uint32_t kSetupGreyErrNone = 7802;       // a holder without a grey table
inline constexpr uint32_t kSetupDiffusionErrCount = 8501; // a fifth distinct record
inline constexpr uint32_t kSetupDiffusionErrCells = 8502; // width x height not 8, 16 .. 512
inline constexpr uint32_t kSetupDiffusionErrEntries = 8503;  // more than 256 cell entries

inline constexpr int32_t kSetupInksMax = 8;
inline constexpr int32_t kSetupScreensMax = 4;
inline constexpr size_t kSetupHeaderBytes = 368;

// What the set-up image tells of the job's inks.
struct RUK_SETUP_INFO {
  uint32_t reserved;
  uint8_t inkCodes[kSetupInksMax];  // ink-list order, 0 beyond the ink count
  int32_t gammaEnds[2];             // of the first colour table, inputs 0 and 255
  int32_t channels;                 // input channels of the first colour table
  int32_t gridWord;                 // 64
  uint8_t planeCodes[kSetupInksMax];  // by plane index, 0 beyond the ink count
  uint8_t inkCount;
  int32_t duty[kSetupInksMax];  // multi_duty per ink, 1024 beyond the ink count
};

struct RUK_SETUP_IMAGE {
  uint8_t* image;
  RUK_SETUP_INFO* info;
  uint32_t size;
};

// 0 when a set-up image can be laid out for the inks and entries, else the
// refusal's code (recorded).
uint32_t CheckSetupImageLayout(const RUK_INK_SET* inkSet, int32_t intentClass, int32_t entries);
// The information record of the job (the ink set passed the layout check).
void FillSetupInfo(RUK_SETUP_INFO* info, const RUK_INK_SET* inkSet, const int32_t* gammaEnds,
                   int32_t channels, const int32_t* multiDuty);

// ---- Colour-table parts ----
// Each writer counts with a NULL destination; 0 when it refuses.

// The holder's RGB LUT with kind 3: 0, or 1 with 7801 recorded.
int32_t GetHolderRgbLut(const RUK_COLOUR_TABLE_WRAPPER* holder, int32_t* kind,
                        const SEP_LUT** lut);
// For each of nodes nodes of (n + 3) / 4 packed words, n bytes: byte k the
// ink byte order[k] of the node. nodes x n; 0 when order[k] lies outside
// the node's words.
size_t WriteOrderedNodes(uint8_t* dest, size_t nodes, int32_t n, const uint8_t* order,
                         const uint32_t* data);
// The LUT nodes of the holder's RGB LUT (grid its nodes per axis, inkCount
// its inks, n bytes per node: the ink count rounded up to 4) through
// WriteOrderedNodes: grid^3 x n.
size_t WriteLutImage(uint8_t* dest, const RUK_COLOUR_TABLE_WRAPPER* holder, int32_t grid,
                     int32_t inkCount, int32_t n, const uint8_t* order);
// The aligned node table of the RGB LUT (the colour table's grid, grid^3
// nodes) and its secondary table (grid rows), nodes of stride bytes, byte k
// the table byte positions[k] of the node.
size_t WriteAlignedNodesImage(uint8_t* dest, const RUK_COLOUR_TABLE_WRAPPER* holder,
                              int32_t grid, int32_t stride, const uint8_t* positions);
size_t WriteSecondaryImage(uint8_t* dest, const RUK_COLOUR_TABLE_WRAPPER* holder, int32_t grid,
                           int32_t stride, const uint8_t* positions);
// Bytes 0 .. n - 1 when write is set (n at most 256), else nothing; 7802
// and 0 for a holder without a grey table.
size_t WriteGreyIndexImage(uint8_t* dest, const RUK_COLOUR_TABLE_WRAPPER* holder, int32_t n,
                           bool write);
// The first n input-map words (n at most 256), curve B (257 values) and
// curve A (256 values) of the RGB LUT as u16.
size_t WriteInputMapImage(uint8_t* dest, int32_t n, const RUK_COLOUR_TABLE_WRAPPER* holder);
size_t WriteCurveBImage(uint8_t* dest, const RUK_COLOUR_TABLE_WRAPPER* holder);
size_t WriteCurveAImage(uint8_t* dest, const RUK_COLOUR_TABLE_WRAPPER* holder);
// For each RGB node position p of a grid of grid nodes the colour table's
// map word of p, node x 128 + fraction, as node x 256 + fraction: 2 x grid.
size_t WriteNodeMapImage(uint8_t* dest, const RUK_COLOUR_TABLE_WRAPPER* holder, int32_t grid);
// The duty converter's bytes; 0 without one.
size_t WriteDutyImage(uint8_t* dest, const RUK_COLOUR_TABLE_WRAPPER* holder);

// ---- Screen parts ----

// out[i] = the low 16 bits of the x offset of phase entry index[i]: 0, or 1
// (7701 recorded for a non-zero y offset).
int32_t GetPhaseOffset(uint16_t* out, PHASE_TABLE* phases, const uint8_t* index, int32_t i);

// ---- Level-table parts ----

// A level record as the set-up writers read it: count triples in mode 3,
// count values in mode 1.
struct SETUP_LEVEL_RECORD {
  int32_t count;
  int32_t mode;
  const uint32_t* values;
  size_t valueCount;  // what values holds
};
// WriteLevelTriples of the record; 0 when its values do not hold count
// entries of its mode.
size_t WriteLevelRecordTriples(uint8_t* dest, int32_t* kind, const SETUP_LEVEL_RECORD* record);

// Each value v as u16 (v + 8) >> 4; 2 x count.
size_t WriteRounded12(uint8_t* dest, const uint32_t* values, int32_t count);
// Mode 3: count triples (a, b, c) as u16, *kind 1 when the sum of a - b is
// non-zero, else 2 for b - c, else 3 for c, else 0. Mode 1: each value
// three times, kind 0. 6 x count; other modes write nothing (0).
size_t WriteLevelTriples(uint8_t* dest, int32_t* kind, const uint32_t* values, int32_t mode,
                         int32_t count);

// 0 when the screens are equal in size, shifts, row length and thresholds.
int32_t CompareScreens(const SCREEN* a, const SCREEN* b);
// The screen of (set j, ink map[i]) of every set and ink into distinct[]
// (at most 4, else 7702) with its index at index[j][i]; one set copies its
// row into row 1. 0, or 1.
int32_t DedupScreens(const SCREEN** distinct, int32_t* count, uint8_t index[2][kRukInkMax],
                     const int32_t* inkMap, const SCREEN_TABLE* const* sets, int32_t setCount,
                     int32_t inkCount);
// Widths, heights and x shifts of the screens, zeros up to 4 entries; the
// first screen's width x height x 2, or 0 (7703 to 7706).
size_t WriteScreenGeometry(uint16_t* widths, uint16_t* heights, uint16_t* shifts,
                           const SCREEN* const* screens, int32_t count);
// Per set j and ink-list index i the level table of the ink from level
// object j into tables[j][position of the ink's code among the outputs]
// (CopyLevelTable), cumulated when it has 3 or 5 columns and reduced to the
// ink's variant. 0, or 1.
int32_t BuildInkLevelTables(const INK_LEVEL_OBJECT* const* levels, DOT_LEVEL_TABLE* tables,
                            int32_t inkCount, int32_t setCount, const RUK_INK_SET* inkSet,
                            RUK_MEM_POOL* pool);
// As BuildInkLevelTables, each copy first re-sampled through the ink's
// current curve of curves[j] (ResampleLevelRows; the curve object's table of
// the ink must have the copy's rows and columns), passed through the grey
// line table of greyLineBytes bytes into the work table of level object j
// (ApplyGreyLineTable, at the ink's band plane) and its amounts copied back
// (CopyLevelData). 0, or 1.
int32_t BuildInkLevelTablesResampled(const INK_LEVEL_OBJECT* const* levels,
                                     DOT_LEVEL_TABLE* tables, int32_t inkCount,
                                     const uint8_t* greyLine, size_t greyLineBytes,
                                     int32_t setCount, const RUK_INK_SET* inkSet,
                                     const LEVEL_CURVES* const* curves, RUK_MEM_POOL* pool);
// The curve of the output ink at position (its inverse curve) as 256
// rounded u16, when its table has 256 rows: 512, else 0.
size_t WriteInkCurveImage(uint8_t* dest, const INK_LEVEL_OBJECT* levels,
                          const RUK_INK_SET* inkSet, int32_t position);
// v x 16 for v = 0 .. 255 when table position has 256 rows: 512, else 0.
size_t WriteIdentityCurveImage(uint8_t* dest, const DOT_LEVEL_TABLE* tables, int32_t count,
                               int32_t position);
// Like DedupScreens for level tables (TablesEqual), room for 8 (7901).
int32_t DedupLevelTables(uint8_t index[2][kSetupInksMax], int32_t* count,
                         const DOT_LEVEL_TABLE** distinct, const DOT_LEVEL_TABLE* const* tables,
                         int32_t inkCount, int32_t setCount);

// A diffusion record as the set-up writers read it: twelve words (4
// height, 5 cell entries, 6 width, 7 rows, 8, 10 pairs, 11 depth) and four
// data blocks with what each holds.
struct SETUP_DIFFUSION_RECORD {
  int32_t words[12];
  const uint16_t* pairs;      // the third block: u16 values
  size_t pairValues;
  const uint8_t* bytes;       // the first block
  size_t byteCount;
  const uint16_t* values16;   // the second block
  size_t valueCount;
  const uint8_t* bytes8;      // the fourth block
  size_t bytes8Count;
};
inline constexpr int32_t kSetupDiffusionMax = 4;
// records[inkMap[i]] for i < count into distinct[] (the same record, the
// same index; a fifth: 8501) with its index at index[i]. 0, or 1.
int32_t DedupDiffusionRecords(const SETUP_DIFFUSION_RECORD** distinct, int32_t* distinctCount,
                              uint8_t* index, const int32_t* inkMap,
                              const SETUP_DIFFUSION_RECORD* const* records, int32_t count);
// Per record (at most 4) words 6, 7, 8 as u16 and the low bytes of words 4
// and 5, zeros up to 4 entries: 0; 1 when width x height is not a power of
// two from 8 to 512 (8502) or word 5 is above 256 (8503).
int32_t WriteDiffusionParams(uint16_t* widths, uint16_t* rows, uint16_t* word8, uint8_t* heights,
                             uint8_t* entries, const SETUP_DIFFUSION_RECORD* const* records,
                             int32_t count);
// When word 11 is 32: word 7 x word 6 x 32 bytes of the first block, or 2 x
// word 11 x word 7 x word 6 bytes of u16 from the second. Word 7 x word 6 x
// 8 bytes of the fourth block. words[10] pairs of u16 of the third block
// when words[5] x words[4] is 8 with 256 pairs or 16 with 1024 pairs: 4 x
// words[10]. Products in 64 bits; 0 and nothing written when a block does
// not hold what the words ask.
size_t WriteDiffusionBytes(uint8_t* dest, const SETUP_DIFFUSION_RECORD* record);
size_t WriteDiffusionWords(uint8_t* dest, const SETUP_DIFFUSION_RECORD* record);
size_t WriteDiffusionBytes8(uint8_t* dest, const SETUP_DIFFUSION_RECORD* record);
size_t WriteDiffusionPairs(uint8_t* dest, const SETUP_DIFFUSION_RECORD* record);

}  // namespace vorn::ht

#endif
