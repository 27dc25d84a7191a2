// The services table every engine instance receives at creation. The engines
// have no allocator, string routine or resource reader of their own: they
// reach the C runtime's primitives (guarded against NULL and empty
// arguments) and the front's halftone resources through these entries.
#ifndef VORN_HALFTONE_ENGINE_ENGINE_CALLBACKS_H
#define VORN_HALFTONE_ENGINE_ENGINE_CALLBACKS_H

#include <cstdint>

namespace vorn::ht {

class CResourceBase;

struct ENGINE_CALLBACKS {
  // Zero-filled block of count * size bytes; NULL when size < 1 or memory is short.
  void* (*EngineCalloc)(uint32_t count, int32_t size);
  // Releases a block of EngineCalloc: 1 when something was released, 0 for NULL.
  uint32_t (*EngineFree)(void* block);
  // Resource id of the halftone resources: the data (owned by the resource
  // manager until released) with its byte size in *pSize, or NULL when there
  // is none (then *pSize is not written). extra is not used.
  void* (*EngineResourceGet)(void* context, uint32_t* pSize, uint32_t id, uint32_t extra);
  // Hands data of EngineResourceGet back.
  void (*EngineResourceRelease)(void* context, void* data);
  // The front's resource manager, first argument of the two entries above.
  void* resource_context;
  // Copies n bytes when dst and src are set and n >= 1; returns dst.
  void* (*EngineMemcpy)(void* dst, const void* src, int32_t n);
  // Fills n bytes with the low byte of value when dst is set and n is not 0.
  void (*EngineMemset)(void* dst, int32_t value, uint32_t n);
  // -1, 0 or 1 over n bytes; 0 for n < 1; a NULL block sorts first.
  int32_t (*EngineMemcmp)(const void* a, const void* b, int32_t n);
  // Copies src with its end mark into dst; NULL when either is NULL.
  char* (*EngineStrcpy)(char* dst, const char* src);
  int32_t (*EngineStrcmp)(const char* a, const char* b);
  int32_t (*EngineStrncmp)(const char* a, const char* b, uint32_t n);
  // Bytes before the end mark; 0 for NULL.
  uint32_t (*EngineStrlen)(const char* s);
  // Decimal value of the text; 0 for NULL.
  int32_t (*EngineAtoi)(const char* s);
};

// Writes the 13 entries with manager as the resource context. table NULL:
// 0x0A000000.
uint32_t FillCallbackTable(ENGINE_CALLBACKS* table, CResourceBase* manager);

}  // namespace vorn::ht

#endif
