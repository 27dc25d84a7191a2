// The table image of a job: its colour tables, grid positions, dot level
// tables, screens and screen phases as a run of little-endian blocks
// {u32 id, u32 payload size, payload}, closed by a pair of zero words.
//
// Every writer takes a cursor: with a NULL byte pointer (or a NULL cursor)
// it only counts, otherwise it writes the block at the byte pointer and
// moves it on. Each returns the block's length, or 0 when it refuses.
#ifndef VORN_HALFTONE_RUK_JOB_TABLE_IMAGE_H
#define VORN_HALFTONE_RUK_JOB_TABLE_IMAGE_H

#include <cstddef>
#include <cstdint>

#include "halftone/engine/table_blocks.h"
#include "halftone/ruk/job/job_builders.h"

namespace vorn::ht {

inline constexpr uint32_t kTableImageErrDutyName = 7151;
inline constexpr uint32_t kTableImageErrDutyRange = 7152;

// Colour-table kinds of WriteLutBlock.
inline constexpr int32_t kLutBlockRgb = 3;
inline constexpr int32_t kLutBlockCmyk = 4;
inline constexpr int32_t kLutBlockGrey = 17;

// Block ids of an output ink code; 0 for a code without one.
uint32_t LevelTableBlockId(int32_t inkCode);
uint32_t ScreenIndexBlockId(int32_t inkCode, int32_t set);  // set 0..2
uint32_t PhaseBlockId(int32_t inkCode);

// The colour table of the wrapper (kind 3 RGB, 4 CMYK, 17 grey) on a grid
// of grid nodes per axis with inkCount bytes (grey: u16 values) per node.
size_t WriteLutBlock(uint8_t** cursor, const RUK_COLOUR_TABLE_WRAPPER* holder, int32_t grid,
                     int32_t inkCount, int32_t tableByte, int32_t kind, int32_t tableIndex);
// The input value of every grid node: grid at most 64 (RGB, CMYK) or 256
// (grey).
size_t WriteGridBlock(uint8_t** cursor, int32_t grid, int32_t kind);
// Where a dot level table block takes its dot sizes (the job's dot-value
// entry, entries of width bytes) and dot records (the ink segment table)
// from; both must be present for either part to be written.
struct LEVEL_BLOCK_SOURCES {
  RUK_RESOURCE dotEntry;
  int32_t width;
  const RUK_INK_SEGMENTS* segments;
  const RUK_INK_SET* inkSet;
};
// The dot sections of columns firstColumn .. firstColumn + columns - 1 of
// the ink (at positions 0 .. columns - 1): each column's dot sizes from the
// dot-value entry (the column is the level) and its four points from the
// ink segment table, {0, 128, 255, 128} where it has no segment. 0, or 1
// when a column's sizes cannot be read or columns is outside 0..6.
int32_t ReadLevelBlockDots(LEVEL_BLOCK_DOTS* dots, int32_t columns, int32_t firstColumn,
                           int32_t inkCode, const LEVEL_BLOCK_SOURCES& src);
// One dot level table block per output ink of the level object's main set
// with the ink's curve when it is not the identity.
size_t WriteLevelTableBlocks(uint8_t** cursor, const INK_LEVEL_OBJECT* levels,
                             const RUK_INK_SET* inkSet, const LEVEL_BLOCK_SOURCES* sources);
// The block of one dot level table; a curve (256 values) equal to v x 256
// everywhere, or NULL, gives no curve part; NULL sources no dot-size table
// and dot records.
size_t WriteLevelTableBlock(uint8_t** cursor, const DOT_LEVEL_TABLE& table, int32_t inkCode,
                            const int32_t* curve, const LEVEL_BLOCK_SOURCES* sources);
// The screen header, one block per distinct screen and three index blocks
// per output ink; 0 for more than 4 screens, more than 3 sets or an ink
// without a screen.
size_t WriteScreenBlocks(uint8_t** cursor, const SCREEN_SET* screens, const RUK_INK_SET* inkSet);
size_t WriteScreenBlock(uint8_t** cursor, const SCREEN& screen, int32_t k);
// The width x height thresholds of a screen (in 64 bits), or 0 when it has
// none, they do not lie within its stored rows (width above rowLength) or
// their 16-bit values would not fit an image block.
size_t ScreenCells(const SCREEN& screen);
// One phase block per output ink from the phase table of set 0.
size_t WritePhaseBlocks(uint8_t** cursor, const SCREEN_SET* screens, const RUK_INK_SET* inkSet);

// The whole image of a set-up's tables (size pass when the byte pointer is
// NULL); 0 on a refusal.
size_t WriteTableImage(uint8_t** cursor, const RUK_HALFTONE_SETUP* setup, int32_t channels,
                       int32_t grid, const RUK_INK_SET* inkSet,
                       const LEVEL_BLOCK_SOURCES* sources);

}  // namespace vorn::ht

#endif
