// Resource 768 of the simple-transform mode: rows per print-head block, the
// PackBits threshold, and the colour table that maps layered ink codes to
// the colour bytes of the raster header. Stored plain, little-endian:
//
//   0   u8   version major, must be 1
//   1   u8   version minor, must be 0
//   2   3    not used
//   5   u32  rows_per_block, at least 1
//   9   i8   min_run (0: no compression)
//   10  i16  n, entries of the colour table, not negative
//   12  n    ink codes
//   12+n n   colour bytes
//
// The block is read through a bounded cursor over the size the service
// reports: a block shorter than its fields say is refused (7306), never
// read past. Bytes after the colour bytes are not read.
#ifndef VORN_WEAVE_ENGINE_SIMPLE_RESOURCE_H
#define VORN_WEAVE_ENGINE_SIMPLE_RESOURCE_H

#include <cstdint>

#include "weave/engine/tx_cmd_writer.h"
#include "weave/engine/tx_service.h"

namespace vorn::tx {

inline constexpr uint32_t kSimpleResourceId = 768;

inline constexpr int32_t kSimpleResOk = 0;
inline constexpr int32_t kSimpleResErrAlloc = 7301;     // holder, record or table not allocated
inline constexpr int32_t kSimpleResErrVersion = 7303;   // version not 1.0
inline constexpr int32_t kSimpleResErrMissing = 7304;   // the service returns no resource 768
inline constexpr int32_t kSimpleResErrInkCode = 7305;   // ink code not in the colour table
inline constexpr int32_t kSimpleResErrShort = 7306;     // the block ends before its fields do
inline constexpr int32_t kSimpleResErrValue = 7307;     // rows_per_block 0 or a negative table count

// The colour table is a TX_COLOUR_MAP of ink codes to colour bytes.
struct TX_SIMPLE_RESOURCE {
  uint32_t rows_per_block;
  int8_t min_run;
  TX_COLOUR_MAP colour_table;
};

// Owns the parsed record; keeps the service that frees it.
struct TX_SIMPLE_RESOURCE_HOLDER {
  const TX_SERVICE* service;
  TX_SIMPLE_RESOURCE* resource;
};

// Fetches resource 768 through the service, parses it and hands it back.
// On failure *out stays NULL and nothing is left allocated.
int32_t TX_CreateSimpleResource(TX_SIMPLE_RESOURCE_HOLDER** out, const TX_SERVICE* service);
void TX_DeleteSimpleResource(TX_SIMPLE_RESOURCE_HOLDER* holder, const TX_SERVICE* service);

uint32_t TX_SimpleResourceRows(const TX_SIMPLE_RESOURCE_HOLDER* holder);
int8_t TX_SimpleResourceMinRun(const TX_SIMPLE_RESOURCE_HOLDER* holder);
const TX_COLOUR_MAP* TX_SimpleResourceColourTable(const TX_SIMPLE_RESOURCE_HOLDER* holder);
// 0 when the code is in the colour table, else 7305.
int32_t TX_SimpleResourceHasInk(const TX_SIMPLE_RESOURCE_HOLDER* holder, uint8_t ink_code);

}  // namespace vorn::tx

#endif
