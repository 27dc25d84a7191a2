// The set-up image of creation-mode bit 2: a 368-byte header with the
// job's counts, the job's screens and level tables, and an information
// record of the job's inks. Its writers count with a NULL destination and
// write with a real one.
#ifndef VORN_HALFTONE_RUK_SETUP_IMAGE_H
#define VORN_HALFTONE_RUK_SETUP_IMAGE_H

#include <cstddef>
#include <cstdint>

#include "halftone/ruk/job_builders.h"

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
// Like DedupScreens for level tables (TablesEqual), room for 8 (7901).
int32_t DedupLevelTables(uint8_t index[2][kSetupInksMax], int32_t* count,
                         const DOT_LEVEL_TABLE** distinct, const DOT_LEVEL_TABLE* const* tables,
                         int32_t inkCount, int32_t setCount);

// A diffusion record as the set-up writers read it.
struct SETUP_DIFFUSION_RECORD {
  int32_t words[12];          // 4 height, 5 cell entries, 6 width, 7, 8, 10 pairs, 11
  const uint16_t* pairs;      // the third data block: words[10] pairs
};
// words[10] pairs of u16 when words[5] x words[4] is 8 with 256 pairs or 16
// with 1024 pairs: 4 x words[10]; else nothing and 0.
size_t WriteDiffusionPairs(uint8_t* dest, const SETUP_DIFFUSION_RECORD* record);

}  // namespace vorn::ht

#endif
