// Dot masks of the weave mode. A raster line that several passes print has
// its dots split among them: each pass prints the dots its mask lets
// through. The core block's mask items describe the masks (rotated and
// stepped 64-bit patterns, threshold matrices, stored tables); a layer map
// says which item serves each layer (a pass's mask number) and, with the
// per-ink layer feature, each page ink. The switching region adds layers of
// its own. Beside the masks the set keeps a base mask (one byte pattern
// rotated per page) and an ink map (one byte per chip and ink).
//
// Masks are built at job start (again at page start only when the layer
// map depends on the page) and read-only afterwards; the band drawing
// points mask A and B into them and calls TX_ApplyMask or TX_ApplyTwoMasks.
//
// Results: 0 or a decimal code of the 10xx family; 7007 from the lookup.
#ifndef VORN_WEAVE_ENGINE_TX_MASK_SET_H
#define VORN_WEAVE_ENGINE_TX_MASK_SET_H

#include <cstdint>

#include "weave/engine/tx_logic.h"
#include "weave/engine/tx_resource.h"
#include "weave/engine/tx_service.h"

namespace vorn::tx {

inline constexpr int32_t kMaskOk = 0;
inline constexpr int32_t kMaskErrTableRows = 1028;  // more masks than half the stored table's rows
inline constexpr int32_t kMaskErrRotated = 1033;
inline constexpr int32_t kMaskErrStepped = 1035;
inline constexpr int32_t kMaskErrLayerMap = 1036;
inline constexpr int32_t kMaskErrLayerTable = 1037;
inline constexpr int32_t kMaskErrThreshold = 1038;
inline constexpr int32_t kMaskErrBase = 1042;
inline constexpr int32_t kMaskErrShifts63 = 1053;
inline constexpr int32_t kMaskErrShifts31 = 1054;
inline constexpr int32_t kMaskErrShifts32 = 1055;
inline constexpr int32_t kMaskErrTable = 1056;
inline constexpr int32_t kMaskErrInkMap = 1057;
inline constexpr int32_t kMaskErrRecords = 1058;
// An item names a pattern, matrix or stored table that the core block does
// not hold, one of width or height 0, or lacks the parameters of its kind.
inline constexpr int32_t kMaskErrItem = 1059;
inline constexpr int32_t kMaskErrBaseCount = 1084;
inline constexpr int32_t kMaskErrKind = 7007;

inline constexpr uint16_t kNoItem = 0xFFFF;

struct TX_LAYER_MAP {
  int16_t rows;     // layers plus the extra switching rows
  int16_t columns;  // page inks with the per-ink layer feature, else 1
  int16_t extra_records;
  uint16_t* table;  // rows x columns, row-major; kNoItem = none
};

struct TX_MASK_RECORD {
  uint16_t item;  // kNoItem: free
  uint16_t flags;
  int32_t unit;        // bytes of one mask
  int32_t mask_count;  // -1 until built
  int32_t size;        // mask_count x unit
  uint8_t* masks;
  uint8_t* inverted;  // the complement; the table kind's second half
  uint8_t value_count;
  uint32_t* values;  // table kind only
};

struct TX_MASK_SET {
  int16_t base_count;
  const int16_t* base_values;  // the base item's, not owned
  uint16_t* inverted_base;     // [base_count]
  int32_t record_count;
  TX_MASK_RECORD* records;
  TX_LAYER_MAP* layer_map;
  int16_t chips;
  int16_t inks;
  uint8_t* ink_map;  // chips x inks, chip-major
  uint8_t ink_map_wanted;
  // Set by the band drawing before each application.
  const uint8_t* mask_a;
  const uint8_t* mask_b;
  int32_t length_a;
  int32_t length_b;
  int16_t position_a;
  int16_t position_b;
  int32_t base_width;
  uint32_t* base_masks;           // [base_width]
  uint32_t* inverted_base_masks;  // [base_width]
  // Shift lists made for a core block that holds none.
  uint8_t* shifts63;
  uint8_t* shifts31;
  uint8_t* shifts32;
};

// What the layer code needs of the engine: its core block, its inks, the
// page's inks and the two feature bits of source_flags.
struct TX_LAYER_ENGINE {
  const TX_CORE_BLOCK* core;
  const TX_LOGIC_BLOCK* logic_block;  // record I
  int16_t chip_count;
  int16_t ink_count;
  const uint8_t* ink_codes;  // [ink_count]
  int16_t page_ink_count;
  const uint8_t* page_codes;  // [page_ink_count]
  uint8_t record_i_codes;  // source_flags bit 6
  uint8_t per_ink_layers;  // source_flags bit 7
  TX_MASK_SET masks;
};

struct TX_MASK_REQUEST {
  int16_t ink;
  int16_t layer;
  int32_t mask_count;
  uint8_t value_count;
  uint32_t* values;
};

int32_t TX_LayerJobStart(TX_LAYER_ENGINE* engine, TX_LOGIC* logic, const TX_SERVICE* service);
int32_t TX_LayerPageStart(TX_LAYER_ENGINE* engine, TX_LOGIC* logic, const TX_SERVICE* service);
// Frees everything the set owns and zeroes it.
void TX_FreeMaskSet(TX_MASK_SET* set, const TX_SERVICE* service);

int32_t TX_SetupBaseMask(TX_MASK_SET* set, int16_t item_count, const TX_CORE_ITEM* items, int16_t width,
                         const TX_SERVICE* service);
void TX_RotateBaseMask(TX_MASK_SET* set, int32_t count, int32_t bits, int32_t divisor, int32_t value);

int32_t TX_AllocInkMap(TX_LAYER_ENGINE* engine, const TX_SERVICE* service);
int32_t TX_FillInkMap(TX_LAYER_ENGINE* engine, const TX_SERVICE* service, TX_LOGIC* logic);
int32_t TX_BuildLayerMap(TX_LAYER_ENGINE* engine, TX_LAYER_MAP* map, const TX_CORE_BLOCK* core, TX_LOGIC* logic,
                         const TX_SERVICE* service);
int32_t TX_AllocMaskRecords(TX_MASK_SET* set, const TX_LAYER_MAP* map, const TX_CORE_BLOCK* core,
                            const TX_LOGIC* logic, const TX_SERVICE* service);
void TX_MergeSwitchMasks(TX_MASK_SET* set, const TX_CORE_BLOCK* core, const TX_LOGIC* logic);
int32_t TX_BuildMaskRecords(const TX_SERVICE* service, const TX_CORE_BLOCK* core, const TX_LOGIC* logic,
                            TX_MASK_SET* set, TX_MASK_RECORD* previous, int32_t previous_count);

int32_t TX_GetMaskValues(const TX_MASK_SET* set, int32_t kind, TX_MASK_REQUEST* request);

// destination = source & mask A (and mask B), the masks read cyclically
// from their positions.
void TX_ApplyMask(const uint8_t* source, int32_t length, const TX_MASK_SET* set, uint8_t* destination);
void TX_ApplyTwoMasks(const uint8_t* source, int32_t length, const TX_MASK_SET* set, uint8_t* destination);

// The default shift lists: 63, 31 and 32 values into out.
void TX_DefaultShifts63(uint8_t* out);
void TX_DefaultShifts31(uint8_t* out);
void TX_DefaultShifts32(uint8_t* out);
// The number of distinct stepped masks for n wanted, list of count bytes, step s.
int32_t TX_MaskCycleLength(const uint8_t* list, int32_t s, int32_t n, int32_t count);

}  // namespace vorn::tx

#endif
