/*
 * Wraps a halftoner in a tagged HALFTONER_BRIDGE and forwards calls to it. CreateHalftonerBridge
 * checks the job's halftone record, makes the halftoner and sets the tag; the forwarding functions
 * then pass their bridge through Live, which yields the halftoner or NULL. A bridge that is NULL
 * or wrongly tagged is thus answered with a failure or empty result and not dereferenced further.
 * The calls keep the halftoner's own order: tables first, then diffusion states, then lines.
 */
#include "halftone/ruk/band/halftoner_bridge.h"

#include "halftone/engine/duty_factor.h"
#include "halftone/ruk/job/ruk_error.h"

namespace vorn::ht {

namespace {

// The one place where the tag is tested. Callers that return a status turn NULL into 1; the
// queries hand NULL on to halftoner functions that accept it.
HALFTONER* Live(const HALFTONER_BRIDGE* b) {
  return b != nullptr && b->kind == kHalftonerBridgeKind ? b->halftoner : nullptr;
}

}  // namespace

HALFTONER_BRIDGE* CreateHalftonerBridge(const RUK_HALFTONE* halftone, uint32_t conversionKind,
                                        int32_t bandWidth, uint32_t sampleSize,
                                        const RUK_INK_SET* inkSet, RUK_MEM_POOL* pool) {
  // The upper limit keeps bandWidth + 7 below from overflowing. This and the following tests come
  // before PoolAlloc, so a refused job takes no pool memory.
  if (halftone == nullptr || bandWidth < 1 || bandWidth > INT32_MAX - 7) return nullptr;
  // The split bits code is accepted only for halftone type 3 and conversion kinds other than 4 and
  // 6. These two refusals record an error code here; the other NULL returns of this function set
  // none themselves.
  if (halftone->bit_per_color == kBitsSplit) {
    if (conversionKind == 4 || conversionKind == 6) {
      SetErrorCode(kBridgeErrSplitGrey);
      return nullptr;
    }
    if (halftone->ht_type != 3) {
      SetErrorCode(kBridgeErrSplitType);
      return nullptr;
    }
  }
  if (IsNotType3or5or6(halftone->ht_type) != 0) return nullptr;
  auto* b = static_cast<HALFTONER_BRIDGE*>(PoolAlloc(pool, sizeof(HALFTONER_BRIDGE)));
  if (b == nullptr) return nullptr;
  b->halftoner = CreateHalftoner(halftone->ht_type, halftone->output_type,
                                 halftone->h_resolution, halftone->v_resolution,
                                 halftone->bit_per_color, conversionKind, sampleSize, inkSet,
                                 pool);
  if (b->halftoner == nullptr) return nullptr;
  // Set only once the halftoner exists, so a bridge with this tag holds a non-NULL halftoner.
  b->kind = kHalftonerBridgeKind;
  // The low four bits are the output depth: 0x22 and 2 both give 2.
  b->outputBits = halftone->bit_per_color & 0x0F;
  // Rounds up to a multiple of 8: 17 gives 24 / 8 * 8 = 24, while 16 gives 23 / 8 * 8 = 16.
  b->paddedWidth = (bandWidth + 7) / 8 * 8;
  return b;
}

int32_t SetLevelCacheModeBridge(HALFTONER_BRIDGE* b, const int32_t* value) {
  HALFTONER* h = Live(b);
  return h != nullptr ? SetLevelCacheMode(h, value) : 1;
}

int32_t ResetLineMapBridge(HALFTONER_BRIDGE* b, const int32_t* description,
                           const RUK_INK_SET* inkSet) {
  HALFTONER* h = Live(b);
  return h != nullptr ? ResetLineMap(h, description, inkSet) : 1;
}

int32_t AttachDitherTablesBridge(HALFTONER_BRIDGE* b, const HALFTONER_TABLES* tables,
                                 const RUK_INK_SET* inkSet, RUK_MEM_POOL* pool) {
  HALFTONER* h = Live(b);
  return h != nullptr ? AttachDitherTables(h, tables, inkSet, pool) : 1;
}

int32_t SetSwitchingPositionsBridge(HALFTONER_BRIDGE* b, const HT_SWITCH* record, int32_t mode,
                                    RUK_MEM_POOL* pool) {
  HALFTONER* h = Live(b);
  return h != nullptr ? SetSwitchingPositions(h, record, mode, pool) : 1;
}

int32_t CreateDiffusionStatesBridge(HALFTONER_BRIDGE* b, const RUK_HALFTONE* halftone,
                                    uint32_t conversionKind, uint32_t sampleSize,
                                    const BAND_BUFFER* band, LINE_NOISE_STATE* noise,
                                    RUK_MEM_POOL* pool) {
  HALFTONER* h = Live(b);
  if (h == nullptr || halftone == nullptr) return 1;
  // The bridge keeps neither the resolutions nor the types, so they are read again from halftone.
  // The variants to build were fixed at creation, so the record should describe the same job.
  return CreateDiffusionStates(h, halftone->output_type, halftone->h_resolution,
                               halftone->v_resolution, conversionKind, sampleSize,
                               halftone->bit_per_color, halftone->ht_type, band, noise, pool);
}

int32_t ReseedDiffusionStatesBridge(HALFTONER_BRIDGE* b, LINE_NOISE_STATE* noise) {
  HALFTONER* h = Live(b);
  return h != nullptr ? ReseedDiffusionStates(h, noise) : 1;
}

int32_t DitherBandLinesBridge(HALFTONER_BRIDGE* b, const BAND_BUFFER* band,
                              LINE_NOISE_STATE* noise, uint8_t* const* out,
                              int32_t* generateFlag, int32_t lines, int32_t firstLine,
                              const HALFTONER_LINE_TABLES* lineTables) {
  HALFTONER* h = Live(b);
  return h != nullptr
             ? DitherBandLines(h, band, noise, out, generateFlag, lines, firstLine, lineTables)
             : 1;
}

int32_t GetScreenUnitBridge(const HALFTONER_BRIDGE* b) {
  // No NULL test is needed: GetHalftonerScreenUnit gives 0 for a bridge that is not live.
  return GetHalftonerScreenUnit(Live(b));
}

// The count is 2 for a live bridge whatever its outputBits.
int32_t GetBridgeLevelCount(const HALFTONER_BRIDGE* b) { return Live(b) != nullptr ? 2 : 0; }

int32_t GetHalftonerClassBridge(const HALFTONER_BRIDGE* b) { return GetHalftonerClass(Live(b)); }

int32_t AllInksKind4Bridge(const HALFTONER_BRIDGE* b) { return AllInksKind4(Live(b)); }

int32_t IsHalftonerBridge(const HALFTONER_BRIDGE* b) { return Live(b) != nullptr ? 1 : 0; }

int32_t GetBridgeZero(const HALFTONER_BRIDGE* /*b*/) { return 0; }

int32_t HalftonerFindInkBridge(const HALFTONER_BRIDGE* b, int32_t inkCode) {
  // For a bridge that is not live the result is -1, since 0 is a valid ink index.
  return HalftonerFindInk(Live(b), inkCode);
}

int32_t HalftonerInkCountBridge(const HALFTONER_BRIDGE* b) { return HalftonerInkCount(Live(b)); }

// Takes no bridge, so it can be called before one exists; the result of CheckDutyRecord is
// returned unchanged.
int32_t CheckDutyRecordForward(const int32_t* record, const char* referenceName) {
  return CheckDutyRecord(record, referenceName);
}

}  // namespace vorn::ht
