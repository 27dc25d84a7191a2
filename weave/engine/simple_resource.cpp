/*
 * Loads the simple mode's resource block into a record that the query functions at the end then
 * read. Creation makes the holder, fetches the block, parses it into a zero-filled record and
 * gives the block back to the service whether parsing worked or not. The record keeps its own
 * copies of the two table arrays, so nothing in it points into the block afterwards. The queries
 * accept a NULL holder and then answer 0, NULL or the ink-code error.
 */
#include "weave/engine/simple_resource.h"

#include "common/codec/byte_cursor.h"

namespace vorn::tx {

namespace {

using codec::ByteCursor;

void FreeResource(TX_SIMPLE_RESOURCE* r, const TX_SERVICE& s) {
  if (r == nullptr) return;
  s.free(r->colour_table.keys);
  s.free(r->colour_table.values);
  s.free(r);
}

// Reads the fields of the block into r (zero-filled); its arrays come from
// the service.
int32_t Parse(const uint8_t* block, uint32_t size, TX_SIMPLE_RESOURCE* r, const TX_SERVICE& s) {
  ByteCursor in(block, size);
  uint8_t major = 0, minor = 0;
  if (!in.ReadU8(&major) || !in.ReadU8(&minor)) return kSimpleResErrShort;
  if (major != 1 || minor != 0) return kSimpleResErrVersion;
  int16_t n = 0;
  if (!in.Skip(3) || !in.ReadU32(&r->rows_per_block) || !in.ReadI8(&r->min_run) || !in.ReadI16(&n)) {
    return kSimpleResErrShort;
  }
  // The sign of n is checked before the casts to size_t below, which would turn a negative count
  // into a huge length.
  if (r->rows_per_block == 0 || n < 0) return kSimpleResErrValue;
  const uint8_t* codes = nullptr;
  const uint8_t* colours = nullptr;
  // With n = 3 the block needs 12 + 3 + 3 = 18 bytes; one of 17 fails at the second view.
  if (!in.View(static_cast<size_t>(n), &codes) || !in.View(static_cast<size_t>(n), &colours)) {
    return kSimpleResErrShort;
  }
  if (n == 0) return kSimpleResOk;
  r->colour_table.keys = static_cast<uint8_t*>(s.alloc(n));
  r->colour_table.values = static_cast<uint8_t*>(s.alloc(n));
  // One array may already be allocated here; it stays in r, and the caller frees it with the
  // record.
  if (r->colour_table.keys == nullptr || r->colour_table.values == nullptr) return kSimpleResErrAlloc;
  s.copy(r->colour_table.keys, codes, n);
  s.copy(r->colour_table.values, colours, n);
  r->colour_table.count = n;
  return kSimpleResOk;
}

}  // namespace

int32_t TX_CreateSimpleResource(TX_SIMPLE_RESOURCE_HOLDER** out, const TX_SERVICE* service) {
  if (out == nullptr || service == nullptr) return kSimpleResErrMissing;
  *out = nullptr;
  const TX_SERVICE& s = *service;
  auto* holder = static_cast<TX_SIMPLE_RESOURCE_HOLDER*>(s.alloc(sizeof(TX_SIMPLE_RESOURCE_HOLDER)));
  if (holder == nullptr) return kSimpleResErrAlloc;
  holder->service = service;
  holder->resource = nullptr;

  uint32_t size = 0;
  const uint8_t* block = s.getResource(s.resource_context, kSimpleResourceId, &size);
  if (block == nullptr) {
    s.free(holder);
    return kSimpleResErrMissing;
  }
  auto* r = static_cast<TX_SIMPLE_RESOURCE*>(s.alloc(sizeof(TX_SIMPLE_RESOURCE)));
  if (r == nullptr) {
    s.releaseResource(s.resource_context, block);
    s.free(holder);
    return kSimpleResErrAlloc;
  }
  // A parse that stops early leaves the array pointers NULL, not indeterminate, for FreeResource.
  s.set(r, 0, sizeof(TX_SIMPLE_RESOURCE));
  const int32_t rc = Parse(block, size, r, s);
  s.releaseResource(s.resource_context, block);
  if (rc != kSimpleResOk) {
    FreeResource(r, s);
    s.free(holder);
    return rc;
  }
  holder->resource = r;
  *out = holder;
  return kSimpleResOk;
}

// The service passed here does the freeing, not the one kept in the holder, so it must match the
// one given at creation.
void TX_DeleteSimpleResource(TX_SIMPLE_RESOURCE_HOLDER* holder, const TX_SERVICE* service) {
  if (holder == nullptr || service == nullptr) return;
  FreeResource(holder->resource, *service);
  service->free(holder);
}

// 0 can only mean that there is no record, since parsing refuses a block with 0 rows.
uint32_t TX_SimpleResourceRows(const TX_SIMPLE_RESOURCE_HOLDER* holder) {
  return holder != nullptr && holder->resource != nullptr ? holder->resource->rows_per_block : 0;
}

int8_t TX_SimpleResourceMinRun(const TX_SIMPLE_RESOURCE_HOLDER* holder) {
  return holder != nullptr && holder->resource != nullptr ? holder->resource->min_run : 0;
}

// The pointer leads into the holder's record and is valid only until the holder is deleted.
const TX_COLOUR_MAP* TX_SimpleResourceColourTable(const TX_SIMPLE_RESOURCE_HOLDER* holder) {
  return holder != nullptr && holder->resource != nullptr ? &holder->resource->colour_table : nullptr;
}

int32_t TX_SimpleResourceHasInk(const TX_SIMPLE_RESOURCE_HOLDER* holder, uint8_t ink_code) {
  const TX_COLOUR_MAP* table = TX_SimpleResourceColourTable(holder);
  if (table == nullptr) return kSimpleResErrInkCode;
  for (int16_t i = 0; i < table->count; ++i) {
    if (table->keys[i] == ink_code) return kSimpleResOk;
  }
  return kSimpleResErrInkCode;
}

}  // namespace vorn::tx
