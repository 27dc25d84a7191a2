/*
 * Gives an engine its runtime services as a table of plain functions: memory, resources and
 * strings. FillCallbackTable stores the functions together with the resource manager, which the
 * engine hands back as the context of each resource call. The other functions keep no state and
 * forward to the resfile helpers or the C library.
 */
#include "halftone/engine/engine_callbacks.h"

#include <cstring>

#include "common/resfile/base.h"
#include "halftone/front/module_result.h"
#include "halftone/front/resource_manager.h"

namespace vorn::ht {

namespace {

void* EngineCalloc(uint32_t count, int32_t size) { return resfile::SafeCalloc(count, size); }

uint32_t EngineFree(void* block) { return static_cast<uint32_t>(resfile::SafeFree(block)); }

void* EngineResourceGet(void* context, uint32_t* pSize, uint32_t id, uint32_t extra) {
  (void)extra;
  // A table filled with a NULL manager still works: a resource request then answers nullptr and a
  // release does nothing.
  if (context == nullptr) return nullptr;
  return static_cast<CResourceBase*>(context)->GetResource(id, pSize);
}

void EngineResourceRelease(void* context, void* data) {
  if (context == nullptr) return;
  static_cast<CResourceBase*>(context)->ReleaseResource(data);
}

void* EngineMemcpy(void* dst, const void* src, int32_t n) {
  resfile::SafeMemCpy(dst, src, n);
  return dst;
}

void EngineMemset(void* dst, int32_t value, uint32_t n) { resfile::SafeMemFill(dst, value, n); }

// A negative n would turn into a huge size_t, so anything below 1 compares zero bytes.
int32_t EngineMemcmp(const void* a, const void* b, int32_t n) {
  return resfile::SafeMemCmp(a, b, n < 1 ? 0 : static_cast<size_t>(n));
}

// The bound passed on comes from src, so dst must have room for the source and its terminator.
char* EngineStrcpy(char* dst, const char* src) {
  if (dst == nullptr || src == nullptr) return nullptr;
  return resfile::SafeStrCopy(dst, std::strlen(src) + 1, src);
}

int32_t EngineStrcmp(const char* a, const char* b) { return resfile::SafeStrCmp(a, b); }

int32_t EngineStrncmp(const char* a, const char* b, uint32_t n) {
  return resfile::SafeStrNCmp(a, b, n);
}

uint32_t EngineStrlen(const char* s) {
  return s == nullptr ? 0 : static_cast<uint32_t>(std::strlen(s));
}

int32_t EngineAtoi(const char* s) { return resfile::SafeAtoi(s); }

}  // namespace

uint32_t FillCallbackTable(ENGINE_CALLBACKS* table, CResourceBase* manager) {
  if (table == nullptr) return kErrParam;
  table->EngineCalloc = &EngineCalloc;
  table->EngineFree = &EngineFree;
  table->EngineResourceGet = &EngineResourceGet;
  table->EngineResourceRelease = &EngineResourceRelease;
  // Stored as CResourceBase*, the type the resource functions cast the context back to; both sides
  // must name the same class.
  table->resource_context = manager;
  table->EngineMemcpy = &EngineMemcpy;
  table->EngineMemset = &EngineMemset;
  table->EngineMemcmp = &EngineMemcmp;
  table->EngineStrcpy = &EngineStrcpy;
  table->EngineStrcmp = &EngineStrcmp;
  table->EngineStrncmp = &EngineStrncmp;
  table->EngineStrlen = &EngineStrlen;
  table->EngineAtoi = &EngineAtoi;
  return kResultOk;
}

}  // namespace vorn::ht
