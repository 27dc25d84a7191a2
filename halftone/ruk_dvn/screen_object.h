// The screen object every second-generation conversion object carries: per
// ink its dither mode (1 threshold kernel, 2 error diffusion, 0 none), the
// job's threshold-kernel selection, the per-ink dither states, the level
// tables of the screen and the edge record, with the queries and the page
// start that reach them. The engine has no band path: the objects are built
// and checked at job start.
#ifndef VORN_HALFTONE_RUK_DVN_SCREEN_OBJECT_H
#define VORN_HALFTONE_RUK_DVN_SCREEN_OBJECT_H

#include <cstdint>

#include "halftone/engine/band_buffer.h"
#include "halftone/ruk/band/dither_selection.h"
#include "halftone/ruk/band/line_map.h"
#include "halftone/engine/ruk_pool.h"
#include "halftone/ruk_dvn/dvn_ink_set.h"
#include "halftone/ruk_dvn/dvn_records.h"

namespace vorn::ht::dvn {

struct DITHER_STATE;  // per ink of dither mode 2
struct SML_TABLE;

inline constexpr uint32_t kScreenObjectType = 1;
inline constexpr int32_t kScreenLevelCount = 256;
inline constexpr int32_t kScreenMethodFour = 4;
// The bit_per_color of the second two-bit setting.
inline constexpr int32_t kBitPerColorSplit = 0x22;

// The screen's level tables; at creation every slot empty and every preset
// pair -1.
struct LEVEL_TABLE_SET {
  int32_t sourceWords[2];
  const SML_TABLE* sourceLists[2][2];   // [record][half]: kDvnInkMax tables each
  SML_TABLE* working[2][kDvnInkMax];    // [record][ink]
  SML_TABLE* sourceCopies[2][kDvnInkMax];
  uint32_t presetPairs[64][2];
};

struct SCREEN_DATA {
  // Per channel-list position; 0 after the last channel.
  uint32_t inkModes[kDvnInkMax];
  uint32_t ditherMode;  // 1: 1-byte band samples, 2: 2-byte samples
  DITHER_SELECTION* selection;
  DITHER_STATE* ditherStates[kDvnInkMax];  // NULL where the ink's mode is not 2
  uint32_t* levelPair;                     // two words
  LEVEL_TABLE_SET* levelTables;
  const RUK_DVN_INK_SET* inkSet;
  // The edge record: a line map in its default state.
  LINE_MAP* edge;
};

// Pool memory, never freed on its own.
struct SCREEN_OBJECT {
  uint32_t type;  // kScreenObjectType
  SCREEN_DATA* data;
  uint32_t kernelKey;  // bit_per_color & 15
  uint32_t bandWidth;  // rounded up to a multiple of 8
};

// The screen of a job for conversion kind kind and a band of bandWidth
// samples; ditherMode 1 takes the threshold kernels' 8-bit cells, 2 their
// 16-bit cells. NULL for a NULL halftone record or ink set, an ht_type
// other than 3, 5 and 6, bit_per_color 0x22 with another ht_type than 3 or
// with kind 4 or 6, no kernel in the tables' row of bit_per_color for the
// dither mode, a negative width, or an exhausted pool.
SCREEN_OBJECT* CreateScreenObject(const RUK_DVN_HALFTONE* halftone, int32_t kind,
                                  int32_t bandWidth, int32_t ditherMode,
                                  const RUK_DVN_INK_SET* inkSet, RUK_MEM_POOL* pool);

// Each accessor refuses (1, or 0 for the counts) a NULL screen or one whose
// type is not kScreenObjectType.
// The level sources: a NULL value or a value of 0 clears both source words
// (0); another value changes nothing (1).
int32_t ResetScreenLevelSources(SCREEN_OBJECT* screen, const int32_t* value);
// The edge record back to its default state: 0; 1 for a description whose
// first two words are both non-zero.
int32_t ResetScreenEdge(SCREEN_OBJECT* screen, const int32_t* value,
                        const RUK_DVN_INK_SET* inkSet);
int32_t ScreenLevelCount(const SCREEN_OBJECT* screen);  // kScreenLevelCount
// The screen unit of the threshold kernels (8192) with a kernel selection.
int32_t GetScreenUnit(const SCREEN_OBJECT* screen);
// 1 when some ink's mode is not 4, 2 when every ink's is.
int32_t GetScreenFullState(const SCREEN_OBJECT* screen);
int32_t GetMethodFour(const SCREEN_OBJECT* screen);  // kScreenMethodFour
// Page start: every ink's dither state is re-seeded from the line noise
// (StartDitherStatePage): 0, or 1 when the screen or a state refuses.
int32_t StartScreenPage(SCREEN_OBJECT* screen, LINE_NOISE_STATE* noise);

// The dither states of the inks of mode 2, for halftone types 5 and 6: 0
// when at least one ink got one, else 1.
int32_t SetScreenDitherStates(SCREEN_OBJECT* screen, const RUK_DVN_HALFTONE* halftone,
                              int32_t kind, int32_t elementSize, const RUK_DVN_INK_SET* inkSet,
                              BAND_BUFFER* band, LINE_NOISE_STATE* noise, RUK_MEM_POOL* pool);
// Re-seeds one ink's dither state at a page start: 0, or 1 when refused.
int32_t StartDitherStatePage(DITHER_STATE* state, LINE_NOISE_STATE* noise);

}  // namespace vorn::ht::dvn

#endif
