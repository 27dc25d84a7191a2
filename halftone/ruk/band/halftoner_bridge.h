// The halftoner as a band processor holds it: a small record of kind 1
// around the HALFTONER with the job's output bits and padded band width,
// and the forwards the band processor calls. Each forward answers its
// failure value (1 for operations, 0 or -1 for queries) for a NULL bridge
// or one of another kind.
#ifndef VORN_HALFTONE_RUK_BAND_HALFTONER_BRIDGE_H
#define VORN_HALFTONE_RUK_BAND_HALFTONER_BRIDGE_H

#include <cstdint>

#include "halftone/ruk/band/halftoner.h"
#include "halftone/engine/ruk_records.h"

namespace vorn::ht {

inline constexpr uint32_t kBridgeErrSplitGrey = 8401;  // split inks with a grey conversion
inline constexpr uint32_t kBridgeErrSplitType = 8402;  // split inks with ht_type other than 3

inline constexpr int32_t kHalftonerBridgeKind = 1;

struct HALFTONER_BRIDGE {
  int32_t kind;
  HALFTONER* halftoner;
  int32_t outputBits;   // low 4 bits of bit_per_color
  int32_t paddedWidth;  // band width rounded up to a multiple of 8
};

// The bridge of a job: halftone types 3, 5 and 6 only (others NULL without
// a code); split inks (bit_per_color 34) refused with conversion kinds 4
// and 6 (8401) and with a halftone type other than 3 (8402). NULL also for
// a NULL record, a band width below 1, or when the halftoner cannot be
// made.
HALFTONER_BRIDGE* CreateHalftonerBridge(const RUK_HALFTONE* halftone, uint32_t conversionKind,
                                        int32_t bandWidth, uint32_t sampleSize,
                                        const RUK_INK_SET* inkSet, RUK_MEM_POOL* pool);

int32_t SetLevelCacheModeBridge(HALFTONER_BRIDGE* b, const int32_t* value);
int32_t ResetLineMapBridge(HALFTONER_BRIDGE* b, const int32_t* description,
                           const RUK_INK_SET* inkSet);
int32_t AttachDitherTablesBridge(HALFTONER_BRIDGE* b, const HALFTONER_TABLES* tables,
                                 const RUK_INK_SET* inkSet, RUK_MEM_POOL* pool);
int32_t SetSwitchingPositionsBridge(HALFTONER_BRIDGE* b, const HT_SWITCH* record, int32_t mode,
                                    RUK_MEM_POOL* pool);
// CreateDiffusionStates with the job's halftone set-up; 1 for a NULL
// record or a bridge without a halftoner.
int32_t CreateDiffusionStatesBridge(HALFTONER_BRIDGE* b, const RUK_HALFTONE* halftone,
                                    uint32_t conversionKind, uint32_t sampleSize,
                                    const BAND_BUFFER* band, LINE_NOISE_STATE* noise,
                                    RUK_MEM_POOL* pool);
int32_t ReseedDiffusionStatesBridge(HALFTONER_BRIDGE* b, LINE_NOISE_STATE* noise);
int32_t DitherBandLinesBridge(HALFTONER_BRIDGE* b, const BAND_BUFFER* band,
                              LINE_NOISE_STATE* noise, uint8_t* const* out,
                              int32_t* generateFlag, int32_t lines, int32_t firstLine,
                              const HALFTONER_LINE_TABLES* lineTables);
int32_t GetScreenUnitBridge(const HALFTONER_BRIDGE* b);      // 0
int32_t GetBridgeLevelCount(const HALFTONER_BRIDGE* b);      // 2 for kind 1, else 0
int32_t GetHalftonerClassBridge(const HALFTONER_BRIDGE* b);  // 0
int32_t AllInksKind4Bridge(const HALFTONER_BRIDGE* b);       // 0
int32_t IsHalftonerBridge(const HALFTONER_BRIDGE* b);        // 1 for kind 1, else 0
int32_t GetBridgeZero(const HALFTONER_BRIDGE* b);            // always 0
int32_t HalftonerFindInkBridge(const HALFTONER_BRIDGE* b, int32_t inkCode);  // -1
int32_t HalftonerInkCountBridge(const HALFTONER_BRIDGE* b);                  // 0

// CheckDutyRecord's answer.
int32_t CheckDutyRecordForward(const int32_t* record, const char* referenceName);

}  // namespace vorn::ht

#endif
