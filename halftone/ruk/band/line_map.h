// The line map: per page line and ink, how many outputs the ink's line has
// and, for each, the screen row and the level that scales its dot amounts.
// In its default state every line and ink reads one entry: one output at
// level 255 whose screen row is the line itself. A custom map (entries laid
// out by line and ink) is never enabled; its fields are kept.
#ifndef VORN_HALFTONE_RUK_BAND_LINE_MAP_H
#define VORN_HALFTONE_RUK_BAND_LINE_MAP_H

#include <cstdint>

#include "halftone/engine/ruk_ink_set.h"
#include "halftone/engine/ruk_pool.h"

namespace vorn::ht {

inline constexpr uint32_t kLineMapErrRange = 10105;  // line outside the map
inline constexpr int32_t kLineMapLastDefault = 0x7FFFFFFF;
inline constexpr uint16_t kLineMapNoOutput = 0xFFFF;

// One entry: per output 0|1 its screen row (0xFFFF: no such output) and
// level.
struct LINE_MAP_ENTRY {
  uint16_t row[2];
  uint8_t level[2];
};

struct LINE_MAP {
  uint32_t entryIndex[kRukInkMax];  // per ink-list index
  uint32_t entriesPerLine;
  int32_t lastLine;
  uint32_t entrySize;  // bytes; 0: every line and ink reads the default entry
  const LINE_MAP_ENTRY* data;
  LINE_MAP_ENTRY defaultEntry;  // {0, 0xFFFF}, {255, 0}
};

// A map in its default state; NULL when the reset refuses or the pool is
// exhausted.
LINE_MAP* CreateLineMap(const int32_t* description, const RUK_INK_SET* inkSet, RUK_MEM_POOL* pool);
// Restores every default: 0; 1 for a NULL map or a description whose first
// two words are both non-zero (a custom map).
int32_t ResetLineMapRecord(LINE_MAP* map, const int32_t* description, const RUK_INK_SET* inkSet);
// 1 for a NULL map or a line outside 0 .. last line, else 0.
int32_t CheckLineRange(const LINE_MAP* map, int32_t line);
// The line's first entry; NULL for a NULL map, and NULL with 10105 recorded
// for a line outside 0 .. last line.
const LINE_MAP_ENTRY* LineMapRow(const LINE_MAP* map, int32_t line);
// 0 without an entry or when output 0 is absent, 1 when output 1 is
// absent, else 2.
int32_t LineMapOutputCount(const LINE_MAP* map, int32_t line, int32_t ink);
// Level of output j; 0 without an entry or when output j is absent.
int32_t LineMapLevel(const LINE_MAP* map, int32_t line, int32_t ink, int32_t j);
// Screen row of output j: the stored row of a custom map, the line itself
// for the default map; -1 without an entry or when output j is absent.
int32_t LineMapScreenRow(const LINE_MAP* map, int32_t line, int32_t ink, int32_t j);
// 0 in the default state, 1 otherwise; -1 for a NULL map or NULL data, and
// -1 with 10105 recorded for a negative last line.
int32_t IsLineMapCustom(const LINE_MAP* map);

}  // namespace vorn::ht

#endif
