/*
 * Builds the screen object of a job and answers queries about it. CreateScreenObject checks the
 * halftone record, allocates a tagged wrapper and its data record, and fills in ink modes, kernel
 * selection, level tables and edge record. The other entry points reach the data through DataOf,
 * which yields NULL for a NULL screen or a foreign type tag, and turn that into their own refusal
 * value. StartScreenPage works on the dither states attached to the same data.
 */
#include "halftone/ruk_dvn/screen_object.h"

#include "halftone/ruk/band/halftoner.h"
#include "halftone/engine/ruk_helpers.h"
#include "halftone/ruk_dvn/kernel_tables.h"

namespace vorn::ht::dvn {

namespace {

constexpr int32_t kModeAllFull = 4;

bool IsKind4or6(int32_t kind) { return kind == 4 || kind == 6; }

// The screen's data when the object is one.
SCREEN_DATA* DataOf(const SCREEN_OBJECT* screen) {
  return screen != nullptr && screen->type == kScreenObjectType ? screen->data : nullptr;
}

template <typename T>
T* Alloc(RUK_MEM_POOL* pool) {
  return static_cast<T*>(PoolAlloc(pool, sizeof(T)));
}

}  // namespace

SCREEN_OBJECT* CreateScreenObject(const RUK_DVN_HALFTONE* halftone, int32_t kind,
                                  int32_t bandWidth, int32_t ditherMode,
                                  const RUK_DVN_INK_SET* inkSet, RUK_MEM_POOL* pool) {
  if (halftone == nullptr || inkSet == nullptr || bandWidth < 0) return nullptr;
  const int32_t type = halftone->ht_type;
  const int32_t key = halftone->bit_per_color;
  if (key == kBitPerColorSplit && (type != 3 || IsKind4or6(kind))) return nullptr;
  auto* screen = Alloc<SCREEN_OBJECT>(pool);
  if (screen == nullptr) return nullptr;
  SCREEN_DATA* data = Alloc<SCREEN_DATA>(pool);
  if (data == nullptr || IsNotType3or5or6(type) != 0) return nullptr;
  const int32_t channels = InkSetGetChannelCount(inkSet);
  for (int32_t k = 0; k < kDvnInkMax; ++k) {
    // Positions past the channel list get an explicit none, so the whole array is defined.
    data->inkModes[k] = k < channels ? GetInkKind(halftone->output_type, type, k) : kInkKindNone;
  }
  const RUK_DVN_KERNEL_TABLES& tables = KernelTables();
  data->ditherMode = static_cast<uint32_t>(ditherMode);
  data->selection =
      CreateDitherSelection(static_cast<uint32_t>(kind), static_cast<uint32_t>(ditherMode), key,
                            pool, tables.dither, tables.ditherKind46);
  if (data->selection == nullptr) return nullptr;
  data->levelPair = static_cast<uint32_t*>(PoolAlloc(pool, 2 * sizeof(uint32_t)));
  data->levelTables = Alloc<LEVEL_TABLE_SET>(pool);
  if (data->levelPair == nullptr || data->levelTables == nullptr) return nullptr;
  for (auto& pair : data->levelTables->presetPairs) pair[0] = pair[1] = 0xFFFFFFFFu;
  // Kept by pointer, not copied: the ink set must outlive the screen, as GetScreenFullState reads
  // its channel count later.
  data->inkSet = inkSet;
  data->edge = CreateLineMap(nullptr, inkSet, pool);
  if (data->edge == nullptr) return nullptr;
  screen->type = kScreenObjectType;
  screen->data = data;
  // The mask folds the split setting onto the plain two-bit key: 0x22 & 15 is 2.
  screen->kernelKey = static_cast<uint32_t>(key) & 15u;
  // Widened to 64 bits so that adding 7 cannot overflow; 100 becomes 107 / 8 * 8 = 104, and 104
  // stays 104.
  screen->bandWidth = static_cast<uint32_t>((int64_t{bandWidth} + 7) / 8 * 8);
  return screen;
}

int32_t ResetScreenLevelSources(SCREEN_OBJECT* screen, const int32_t* value) {
  SCREEN_DATA* data = DataOf(screen);
  if (data == nullptr) return 1;
  return ResetPair(data->levelTables->sourceWords, value) == 0 ? 0 : 1;
}

int32_t ResetScreenEdge(SCREEN_OBJECT* screen, const int32_t* value,
                        const RUK_DVN_INK_SET* inkSet) {
  SCREEN_DATA* data = DataOf(screen);
  if (data == nullptr) return 1;
  return ResetLineMapRecord(data->edge, value, inkSet) == 0 ? 0 : 1;
}

int32_t ScreenLevelCount(const SCREEN_OBJECT* screen) {
  return DataOf(screen) != nullptr ? kScreenLevelCount : 0;
}

int32_t GetScreenUnit(const SCREEN_OBJECT* screen) {
  const SCREEN_DATA* data = DataOf(screen);
  // The ht:: prefix picks the enclosing namespace's function for a selection, so this is no
  // recursion.
  return data != nullptr ? ht::GetScreenUnit(data->selection) : 0;
}

int32_t GetScreenFullState(const SCREEN_OBJECT* screen) {
  const SCREEN_DATA* data = DataOf(screen);
  if (data == nullptr) return 0;
  const int32_t channels = InkSetGetChannelCount(data->inkSet);
  for (int32_t k = 0; k < channels && k < kDvnInkMax; ++k) {
    // One ink of another mode settles the answer; an empty channel list falls through to 2.
    if (data->inkModes[k] != kModeAllFull) return 1;
  }
  return 2;
}

int32_t GetMethodFour(const SCREEN_OBJECT* screen) {
  return DataOf(screen) != nullptr ? kScreenMethodFour : 0;
}

int32_t StartScreenPage(SCREEN_OBJECT* screen, LINE_NOISE_STATE* noise) {
  SCREEN_DATA* data = DataOf(screen);
  if (data == nullptr) return 1;
  // Empty slots are skipped. A refusing state ends the loop, with the states before it already
  // re-seeded.
  for (DITHER_STATE* state : data->ditherStates) {
    if (state != nullptr && StartDitherStatePage(state, noise) != 0) return 1;
  }
  return 0;
}

}  // namespace vorn::ht::dvn
