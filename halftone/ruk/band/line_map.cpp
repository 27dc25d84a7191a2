/*
 * Answers, for a page line and an ink, which outputs exist and which screen row and level they
 * use. The queries go through one path: the line is range checked, the line's first entry is
 * located, then the ink's entry within it, and last the output is tested for presence. In the
 * default state the entry size is 0, so these offsets collapse to the single entry stored inside
 * the map itself.
 */
#include "halftone/ruk/band/line_map.h"

#include <cstddef>
#include <cstring>

#include "halftone/ruk/job/ruk_error.h"

namespace vorn::ht {

namespace {

// The entry of (line, ink), NULL without one.
const LINE_MAP_ENTRY* InkEntry(const LINE_MAP* map, int32_t line, int32_t ink) {
  if (ink < 0 || ink >= kRukInkMax) return nullptr;
  const LINE_MAP_ENTRY* row = LineMapRow(map, line);
  if (row == nullptr) return nullptr;
  const auto* bytes = reinterpret_cast<const uint8_t*>(row);
  // The index counts entries and the size is in bytes: index 3 with 6-byte entries lies 18 bytes
  // into the row.
  return reinterpret_cast<const LINE_MAP_ENTRY*>(bytes + static_cast<size_t>(map->entryIndex[ink]) *
                                                             map->entrySize);
}

bool HasOutput(const LINE_MAP_ENTRY* e, int32_t j) {
  // Accepts a NULL entry and checks j before indexing, so callers can pass InkEntry's result
  // straight in.
  return e != nullptr && (j == 0 || j == 1) && e->row[j] != kLineMapNoOutput;
}

}  // namespace

LINE_MAP* CreateLineMap(const int32_t* description, const RUK_INK_SET* inkSet, RUK_MEM_POOL* pool) {
  auto* map = static_cast<LINE_MAP*>(PoolAlloc(pool, sizeof(LINE_MAP)));
  if (map == nullptr) return nullptr;
  return ResetLineMapRecord(map, description, inkSet) == 0 ? map : nullptr;
}

int32_t ResetLineMapRecord(LINE_MAP* map, const int32_t* description,
                           const RUK_INK_SET* /*inkSet*/) {
  if (map == nullptr) return 1;
  // Tested before the first write, so a refused description leaves the map unchanged.
  if (description != nullptr && description[0] != 0 && description[1] != 0) return 1;
  std::memset(map->entryIndex, 0, sizeof(map->entryIndex));
  map->entriesPerLine = 0;
  map->lastLine = kLineMapLastDefault;
  map->entrySize = 0;
  map->defaultEntry = LINE_MAP_ENTRY{{0, kLineMapNoOutput}, {255, 0}};
  // Points into the record itself; a map copied by value would still refer to the first record's
  // entry, and IsLineMapCustom would report 1 for it.
  map->data = &map->defaultEntry;
  return 0;
}

int32_t CheckLineRange(const LINE_MAP* map, int32_t line) {
  return map == nullptr || line < 0 || line > map->lastLine ? 1 : 0;
}

const LINE_MAP_ENTRY* LineMapRow(const LINE_MAP* map, int32_t line) {
  if (map == nullptr) return nullptr;
  if (CheckLineRange(map, line) != 0) {
    SetErrorCode(kLineMapErrRange);
    return nullptr;
  }
  const auto* bytes = reinterpret_cast<const uint8_t*>(map->data);
  return reinterpret_cast<const LINE_MAP_ENTRY*>(bytes + static_cast<size_t>(map->entrySize) *
                                                             map->entriesPerLine *
                                                             static_cast<size_t>(line));
}

int32_t LineMapOutputCount(const LINE_MAP* map, int32_t line, int32_t ink) {
  const LINE_MAP_ENTRY* e = InkEntry(map, line, ink);
  // Output 0 decides first: an entry holding just output 1 counts as 0.
  if (!HasOutput(e, 0)) return 0;
  return HasOutput(e, 1) ? 2 : 1;
}

int32_t LineMapLevel(const LINE_MAP* map, int32_t line, int32_t ink, int32_t j) {
  const LINE_MAP_ENTRY* e = InkEntry(map, line, ink);
  return HasOutput(e, j) ? e->level[j] : 0;
}

int32_t LineMapScreenRow(const LINE_MAP* map, int32_t line, int32_t ink, int32_t j) {
  const LINE_MAP_ENTRY* e = InkEntry(map, line, ink);
  if (!HasOutput(e, j)) return -1;
  return map->entrySize != 0 ? e->row[j] : line;
}

int32_t IsLineMapCustom(const LINE_MAP* map) {
  if (map == nullptr || map->data == nullptr) return -1;
  if (map->lastLine < 0) {
    SetErrorCode(kLineMapErrRange);
    return -1;
  }
  // Both tests must hold for the default state; a zero entry size with foreign data still counts
  // as custom.
  return map->entrySize == 0 && map->data == &map->defaultEntry ? 0 : 1;
}

}  // namespace vorn::ht
