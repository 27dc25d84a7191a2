/*
 * Keeps dot-level tables ready for dithering and rebuilds one when a request names another slot or
 * level than it was built for. Registration comes first: it stores the level object and makes the
 * pool copies that fix how many amounts a rebuild may write. A request then finds the ink's table
 * index and variant index, compares the key, and on a miss runs the amounts through copying,
 * resampling, scaling, spreading and column selection. Both slots of a class share one descriptor
 * per variant, so alternating between slots forces rebuilds.
 */
#include "halftone/ruk/band/level_cache.h"

#include <algorithm>

#include "halftone/engine/ruk_helpers.h"

namespace vorn::ht {

namespace {

constexpr uint32_t kKindGrey = 4;
constexpr uint32_t kKindInk16 = 6;

bool ClassSlotValid(int32_t m, int32_t o) {
  return m >= 0 && m < kLevelClasses && o >= 0 && o < kLevelSlots;
}

INK_LEVEL_OBJECT* ObjectOf(const LEVEL_TABLE_CACHE* cache, int32_t m, int32_t o) {
  return cache->objects[kLevelSlots * m + o];
}

// A pool copy of table i of set, with the amounts it has room for.
bool CopyWithRoom(const DOT_LEVEL_SET* set, int32_t i, DOT_LEVEL_TABLE* out, size_t* room,
                  RUK_MEM_POOL* pool) {
  *room = 0;
  // Room is still 0 when the copy fails, so Fits then refuses a table that has amounts.
  if (CopyLevelTable(set, out, i, pool) != 0) return false;
  *room = static_cast<size_t>(std::max(out->rows, out->capacityRows)) *
          static_cast<size_t>(out->columns);
  return true;
}

// The table's rows x columns amounts lie within room.
bool Fits(const DOT_LEVEL_TABLE& t, size_t room) {
  // The sign tests come first because a negative count cast to size_t would turn into a huge one.
  return t.rows >= 0 && t.columns >= 0 &&
         static_cast<size_t>(t.rows) * static_cast<size_t>(t.columns) <= room;
}

// Every amount of the table x level / 255, truncated.
void ScaleAmounts(DOT_LEVEL_TABLE* t, int32_t level) {
  const size_t n = static_cast<size_t>(t->rows) * static_cast<size_t>(t->columns);
  for (size_t k = 0; k < n; ++k) {
    // The product is formed in 64 bits so that a large amount cannot wrap before the division;
    // 1000 at level 128 gives 128000 / 255 = 501.
    t->amounts[k] = static_cast<uint32_t>(static_cast<uint64_t>(t->amounts[k]) *
                                          static_cast<uint32_t>(level) / 255u);
  }
}

}  // namespace

LEVEL_TABLE_CACHE* CreateLevelTableCache(const int32_t* modeValue, RUK_MEM_POOL* pool) {
  auto* cache = static_cast<LEVEL_TABLE_CACHE*>(PoolAlloc(pool, sizeof(LEVEL_TABLE_CACHE)));
  if (cache == nullptr || ResetPair(cache->externalMode, modeValue) != 0) return nullptr;
  // Requests carry slots 0..1 and levels 0..255, so a key of -1 cannot match and the first request
  // builds the table.
  for (auto& perClass : cache->key) {
    for (LEVEL_CACHE_KEY& k : perClass) k = LEVEL_CACHE_KEY{-1, -1};
  }
  return cache;
}

int32_t RegisterLevelObject(LEVEL_TABLE_CACHE* cache, INK_LEVEL_OBJECT* object, int32_t m,
                            int32_t o, uint32_t conversionKind, const RUK_INK_SET* inkSet,
                            RUK_MEM_POOL* pool) {
  const int32_t variants = InkSetGetVariantCount(inkSet);
  if (cache == nullptr || object == nullptr || !ClassSlotValid(m, o) || variants < 1 ||
      variants > kRukInkMax) {
    return 1;
  }
  cache->objects[kLevelSlots * m + o] = object;
  for (int32_t p = 0; p < variants; ++p) {
    const int32_t i = InkSetGetVariantBase(inkSet, p);
    // Kind 6 takes the work set here because its rebuild ends by copying the work set's table into
    // the descriptor, which therefore needs that table's room.
    const DOT_LEVEL_SET* descSource =
        conversionKind == kKindInk16 ? object->workSet : object->mainSet;
    // Stamped before the copy, so a copy that fails halfway also changes the stamp.
    cache->stamp[m][p] = ++cache->writes;
    if (!CopyWithRoom(descSource, i, &cache->desc[m][p], &cache->descRoom[m][p], pool)) return 1;
    if (conversionKind == kKindInk16 &&
        !CopyWithRoom(object->mainSet, i, &cache->src16[m][p], &cache->src16Room[m][p], pool)) {
      return 1;
    }
  }
  return 0;
}

int32_t PrepareLevelObject(LEVEL_TABLE_CACHE* cache, int32_t m, int32_t o) {
  if (cache == nullptr || !ClassSlotValid(m, o)) return 1;
  const INK_LEVEL_OBJECT* object = ObjectOf(cache, m, o);
  return object == nullptr ? 1 : ResetCurveStates(object->curves);
}

DOT_LEVEL_TABLE* GetLevelTable(LEVEL_TABLE_CACHE* cache, int32_t inkCode, int32_t m, int32_t o,
                               int32_t level, uint32_t conversionKind, const uint8_t* greyLine,
                               size_t greyLineBytes, const RUK_INK_SET* inkSet) {
  if (cache == nullptr || !ClassSlotValid(m, o) || level < 0 || level > 255) return nullptr;
  // i selects the ink's table within a level set, p the variant's place in the cache arrays; the
  // two are not interchangeable.
  const int32_t i = InkSetFindCode(inkSet, inkCode);
  const int32_t p = InkSetFindVariant(inkSet, inkCode);
  if (i < 0 || i >= kRukInkMax || p < 0 || p >= kRukInkMax) return nullptr;
  DOT_LEVEL_TABLE* desc = &cache->desc[m][p];
  LEVEL_CACHE_KEY& key = cache->key[m][p];
  // A hit returns the descriptor untouched and leaves its stamp as it was.
  if (cache->externalMode[0] == 0 && key.slot == o && key.level == level) return desc;

  // A table left half rebuilt is never served.
  key = LEVEL_CACHE_KEY{-1, -1};
  cache->stamp[m][p] = ++cache->writes;
  const INK_LEVEL_OBJECT* object = ObjectOf(cache, m, o);
  if (object == nullptr || object->mainSet == nullptr || desc->amounts == nullptr) return nullptr;
  if (CopyLevelValues(object->mainSet, desc, i) != 0) return nullptr;
  const bool wide = conversionKind == kKindInk16;
  // Kind 6 resamples and scales in its separate source copy and fills the descriptor from the work
  // set afterwards; the other kinds work in the descriptor itself.
  DOT_LEVEL_TABLE* source = wide ? &cache->src16[m][p] : desc;
  const size_t sourceRoom = wide ? cache->src16Room[m][p] : cache->descRoom[m][p];
  // The copies were made from another object's tables when a later
  // registration replaced them: nothing may be written past them.
  if (!Fits(*desc, cache->descRoom[m][p]) || !Fits(*source, sourceRoom) ||
      !Fits(object->mainSet->tables[i], sourceRoom)) {
    return nullptr;
  }
  if (source->amounts == nullptr ||
      ResampleLevelRows(source->amounts, object->curves, inkCode) != 0) {
    return nullptr;
  }
  // Level 255 would multiply and divide by the same number, so skipping it changes nothing.
  // Scaling precedes the spread, which takes the scaled source.
  if (level != 255) ScaleAmounts(source, level);
  if (conversionKind == kKindGrey || wide) {
    const bool spread = wide
                            ? ExpandLevelTable16(source, i, object->workSet) == 0
                            : ApplyGreyLineTable(desc, i, greyLine, greyLineBytes,
                                                 InkSetFindPlaneCode(inkSet, inkCode),
                                                 InkSetGetPlaneCount(inkSet), object->workSet) == 0;
    // The spread result sits in the object's work set, so its size is checked against the
    // descriptor's room before it is copied over.
    if (!spread || !Fits(object->workSet->tables[i], cache->descRoom[m][p]) ||
        CopyLevelData(&object->workSet->tables[i], desc) != 0) {
      return nullptr;
    }
  }
  // Summed before the split, because the split selects columns and this test needs the full column
  // count.
  if ((desc->columns == 3 || desc->columns == 5) && CumulateRows(desc) != 0) return nullptr;
  // Bit 8 of the ink code picks the variant's columns: code 0x105 gives 1, code 0x005 gives 0.
  if (SplitVariantColumns(desc, (inkCode >> 8) & 1) != 0) return nullptr;
  // Set after the last step, so a failure above leaves the key at -1 and the next request
  // rebuilds.
  key = LEVEL_CACHE_KEY{o, level};
  return desc;
}

uint64_t GetLevelTableStamp(const LEVEL_TABLE_CACHE* cache, int32_t inkCode, int32_t m,
                            const RUK_INK_SET* inkSet) {
  if (cache == nullptr || m < 0 || m >= kLevelClasses) return 0;
  const int32_t p = InkSetFindVariant(inkSet, inkCode);
  return p >= 0 && p < kRukInkMax ? cache->stamp[m][p] : 0;
}

const DOT_LEVEL_TABLE* GetLevelTableForInk(const LEVEL_TABLE_CACHE* cache, int32_t inkCode,
                                           int32_t m, int32_t o, const RUK_INK_SET* inkSet) {
  if (cache == nullptr || !ClassSlotValid(m, o)) return nullptr;
  const INK_LEVEL_OBJECT* object = ObjectOf(cache, m, o);
  const int32_t i = InkSetFindCode(inkSet, inkCode);
  if (object == nullptr || object->mainSet == nullptr || i < 0 || i >= kRukInkMax) return nullptr;
  // Points into the object's own main set, not into a cached copy, so the level scaling done above
  // does not show here.
  return &object->mainSet->tables[i];
}

}  // namespace vorn::ht
