/*
 * Parses the screen resources of a job into small pool records and reads values from them. Each
 * loader checks signature, form and ranges before it allocates, so the getters can index the bytes
 * with only slot and row checks. The screen information and id records hold pointers into the
 * resource bytes instead of copies, so those bytes must stay alive as long as the record is read.
 * Failures go to the shared error code, and the caller sees only NULL or -1.
 */
#include "halftone/ruk/tables/screen_tables.h"

#include <cstring>

#include "common/codec/byte_cursor.h"
#include "halftone/ruk/job/ruk_error.h"

namespace vorn::ht {

namespace {

using codec::ByteCursor;
using codec::RangeInside;

constexpr uint8_t kInfoSignature[4] = {0xE7, 0xCB, 0x0D, 0xFF};
constexpr uint8_t kIdSignature[4] = {0xFC, 0xF9, 0x2E, 0xB8};

bool HasSignature(const ByteCursor& in, const uint8_t* signature) {
  return RangeInside(4, 4, in.size()) && std::memcmp(in.data() + 4, signature, 4) == 0;
}

template <class T>
T* Fail(uint32_t code) {
  SetErrorCode(code);
  return nullptr;
}

bool IsCellTable(const GRID_TABLE* s) { return s != nullptr && s->type == kGridCells; }

int32_t RuleValue(const RUK_SCREEN_INFO* info, int32_t slot, int32_t row, int32_t x, int rule) {
  if (info == nullptr || slot < 0 || slot >= kScreenSetsMax) return -1;
  if (row < 0 || row >= info->rows) {
    SetErrorCode(5053);
    return -1;
  }
  // A row is 6 bytes, rule 0 in the first three and rule 1 in the last three. The product is taken
  // in 64 bits and the division drops the fraction: rule {3, 2, 5} with x = 7 gives 21 / 2 = 10,
  // plus 5, so 15.
  const uint8_t* r = info->table[slot] + 6 * static_cast<size_t>(row) + 3 * rule;
  if (r[1] == 0) {
    SetErrorCode(5054);
    return -1;
  }
  return static_cast<int32_t>((int64_t{r[0]} * x) / r[1] + r[2]);
}

}  // namespace

GRID_TABLE* LoadScreenResource(RUK_RESOURCE resource, RUK_MEM_POOL* pool) {
  uint32_t detail;
  GRID_TABLE* screen = CreateGridTable(resource, pool, &detail);
  // A failure with detail 0 records nothing, so the error code keeps its earlier value.
  if (screen == nullptr && detail != 0) SetErrorCode(kScreenCodeBase + detail);
  return screen;
}

uint32_t ReleaseScreenResource(GRID_TABLE* screen, RUK_MEM_POOL* pool) {
  return screen == nullptr ? 4901 : PoolFree(pool, screen);
}

int32_t GetRecordWord4(const GRID_TABLE* s) { return s == nullptr ? -1 : s->rowShift; }

int32_t GetNibbleEntry(const GRID_TABLE* s, int32_t cell, int32_t index) {
  const int32_t entry = GetGridCellEntry(s, cell, index);
  return entry < 0 ? -1 : entry >> 12;
}

int32_t GetScreenCellCount(const GRID_TABLE* s) { return IsCellTable(s) ? s->cellCount : -1; }

int32_t GetScreenCellColumns(const GRID_TABLE* s) { return GetGridRowCount(s); }

int32_t GetRecordWord10(const GRID_TABLE* s) { return IsCellTable(s) ? s->cellColumns : -1; }

int32_t GetRecordWord11(const GRID_TABLE* s) { return IsCellTable(s) ? s->cellRows : -1; }

RUK_SCREEN_INFO* LoadScreenInfo(RUK_RESOURCE resource, const RUK_INK_SET* inkSet,
                                RUK_MEM_POOL* pool) {
  const ByteCursor in(resource.data, resource.size);
  if (!HasSignature(in, kInfoSignature)) return Fail<RUK_SCREEN_INFO>(5051);
  uint32_t form, offset, rows;
  if (!in.ReadAt(8, &form) || (form != 1 && form != 2)) return Fail<RUK_SCREEN_INFO>(5052);
  if (static_cast<int32_t>(form) != InkSetGetKind(inkSet)) return Fail<RUK_SCREEN_INFO>(5055);
  // The table size is computed in 64 bits because a 32-bit product could wrap and pass: 715827883
  // rows x 6 would become 2 bytes. The INT32_MAX limit keeps the later cast of rows from turning
  // negative.
  if (!in.ReadAt(12, &offset) || !in.ReadAt(16, &rows) || rows > INT32_MAX ||
      !RangeInside(offset, uint64_t{rows} * 6, in.size())) {
    return Fail<RUK_SCREEN_INFO>(5052);
  }
  auto* info = static_cast<RUK_SCREEN_INFO*>(PoolAlloc(pool, sizeof(RUK_SCREEN_INFO)));
  if (info == nullptr) return nullptr;
  info->form = 1;
  info->rows = static_cast<int32_t>(rows);
  // Every slot gets the same table, so the set number passed to the value getters does not change
  // the result as long as it is in range.
  for (const uint8_t*& t : info->table) t = in.data() + offset;
  return info;
}

uint32_t ReleaseScreenInfo(RUK_SCREEN_INFO* info, RUK_MEM_POOL* pool) {
  return info == nullptr ? 5001 : PoolFree(pool, info);
}

int32_t GetScreenInfoValueA(const RUK_SCREEN_INFO* info, int32_t slot, int32_t row, int32_t x) {
  return RuleValue(info, slot, row, x, 0);
}

int32_t GetScreenInfoValueB(const RUK_SCREEN_INFO* info, int32_t slot, int32_t row, int32_t x) {
  return RuleValue(info, slot, row, x, 1);
}

RUK_SCREEN_ID_TABLE* LoadScreenIdTable(RUK_RESOURCE resource, RUK_MEM_POOL* pool) {
  return LoadScreenIdTableEx(resource, RUK_SCREEN_ID_FORMAT{16, 0}, pool);
}

RUK_SCREEN_ID_TABLE* LoadScreenIdTableEx(RUK_RESOURCE resource, const RUK_SCREEN_ID_FORMAT& format,
                                         RUK_MEM_POOL* pool) {
  const ByteCursor in(resource.data, resource.size);
  if (!HasSignature(in, kIdSignature)) return Fail<RUK_SCREEN_ID_TABLE>(5151);
  uint8_t form, entries, sets = 1;
  if (!in.ReadAt(8, &form) || (form != 1 && form != 2)) return Fail<RUK_SCREEN_ID_TABLE>(5152);
  // The limit belongs to the reader's format, not to the resource: LoadScreenIdTable passes 16 and
  // refuses a table of 17 entries.
  if (!in.ReadAt(9, &entries) || entries > format.maxEntries) return Fail<RUK_SCREEN_ID_TABLE>(5155);
  const uint64_t setBytes = uint64_t{entries} * 2;
  const uint8_t* set[kScreenSetsMax] = {};
  if (form == 1) {
    if (!RangeInside(16, setBytes, in.size())) return Fail<RUK_SCREEN_ID_TABLE>(5155);
    set[0] = in.data() + 16;
  } else if (format.oneOffset != 0) {
    // The set count is stored without a limit here, up to 255, yet only set 0 gets a pointer.
    // GetScreenId therefore tests the set against kScreenSetsMax and the pointer against NULL as
    // well as against the count.
    uint32_t offset;
    if (!in.ReadAt(10, &sets) || !in.ReadAt(16, &offset) ||
        !RangeInside(offset, setBytes, in.size())) {
      return Fail<RUK_SCREEN_ID_TABLE>(5155);
    }
    set[0] = in.data() + offset;
  } else {
    // One offset per set follows from byte 16, so set 2 has its offset at byte 24. The bound of 6
    // also keeps k inside the local array.
    if (!in.ReadAt(10, &sets) || sets < 1 || sets >= 7) return Fail<RUK_SCREEN_ID_TABLE>(5156);
    for (int k = 0; k < sets; ++k) {
      uint32_t offset;
      if (!in.ReadAt(16 + 4 * static_cast<size_t>(k), &offset) ||
          !RangeInside(offset, setBytes, in.size())) {
        return Fail<RUK_SCREEN_ID_TABLE>(5156);
      }
      set[k] = in.data() + offset;
    }
  }
  auto* t = static_cast<RUK_SCREEN_ID_TABLE*>(PoolAlloc(pool, sizeof(RUK_SCREEN_ID_TABLE)));
  if (t == nullptr) return nullptr;
  t->entries = entries;
  t->sets = sets;
  // Copies all six pointers, including the NULLs of unused sets that GetScreenId depends on.
  std::memcpy(t->set, set, sizeof set);
  return t;
}

uint32_t ReleaseScreenIdTable(RUK_SCREEN_ID_TABLE* t, RUK_MEM_POOL* pool) {
  return t == nullptr ? 5101 : PoolFree(pool, t);
}

int32_t GetScreenId(const RUK_SCREEN_ID_TABLE* t, int32_t set, int32_t index) {
  if (t == nullptr) return -1;
  // A table read with one offset holds only set 0, whatever its set count.
  if (set < 0 || set >= t->sets || set >= kScreenSetsMax || t->set[set] == nullptr) {
    SetErrorCode(5154);
    return -1;
  }
  if (index < 0 || index >= t->entries) {
    SetErrorCode(5153);
    return -1;
  }
  // Ids are stored low byte first and read bytewise, so alignment does not matter: bytes 2C 01
  // give 300.
  const uint8_t* p = t->set[set] + 2 * static_cast<size_t>(index);
  return p[0] | (p[1] << 8);
}

int32_t GetRecordWord1(const RUK_SCREEN_ID_TABLE* t) { return t == nullptr ? -1 : t->sets; }

}  // namespace vorn::ht
