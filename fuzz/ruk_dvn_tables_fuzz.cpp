// The second-generation job's table set over arbitrary bytes: the input is
// a job's resources, whose table set is loaded for a job of intent 0 and
// one of intent 7 (direct-input tables), read through its accessors and
// released. The corpus holds complete jobs with every directory form, 8-
// and 16-bit and direct-input colour tables and both per-ink value kinds.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "fuzz/engine_memory.h"
#include "halftone/ruk/job/ruk_error.h"
#include "halftone/ruk_dvn/dvn_colour_table.h"
#include "halftone/ruk_dvn/dvn_error.h"
#include "halftone/ruk_dvn/dvn_tables.h"

using namespace vorn::ht;
using namespace vorn::ht::dvn;

namespace {

using vorn::fuzzing::Allocate;
using vorn::fuzzing::Release;

void* Copy(void* dst, const void* src, int32_t n) {
  if (dst != nullptr && src != nullptr && n > 0) std::memcpy(dst, src, static_cast<size_t>(n));
  return dst;
}
int32_t ToInt(const char* s) { return s == nullptr ? 0 : std::atoi(s); }

using ResourceMap = std::map<uint32_t, std::vector<uint8_t>>;

// The input as the job's resources: records {u32 id, u32 length, length
// bytes}, little-endian; a record that runs past the input ends the list.
ResourceMap ReadResources(const uint8_t* data, size_t size) {
  ResourceMap m;
  size_t at = 0;
  auto u32 = [&](size_t p) {
    return uint32_t{data[p]} | uint32_t{data[p + 1]} << 8 | uint32_t{data[p + 2]} << 16 |
           uint32_t{data[p + 3]} << 24;
  };
  while (size - at >= 8) {
    const uint32_t id = u32(at), length = u32(at + 4);
    at += 8;
    if (length > size - at) break;
    m[id].assign(data + at, data + at + length);
    at += length;
  }
  return m;
}

void* Get(void* context, uint32_t* size, uint32_t id, uint32_t) {
  const auto* m = static_cast<const ResourceMap*>(context);
  const auto it = m->find(id);
  if (it == m->end()) return nullptr;
  // An exact copy, so that a read past the resource is caught.
  void* block = std::malloc(it->second.empty() ? 1 : it->second.size());
  if (!it->second.empty()) std::memcpy(block, it->second.data(), it->second.size());
  *size = static_cast<uint32_t>(it->second.size());
  return block;
}
void Put(void*, void* data) { std::free(data); }

void ReadBack(const RUK_DVN_TABLE_SET* set) {
  for (int32_t c : {0, 1, 2, 63}) {
    if (const RUK_DVN_COLOUR_TABLE* t = GetColourTable(set, c); t != nullptr) {
      uint8_t node[256];
      uint16_t words[256], to16[256] = {};
      int32_t a[3][6], b[3][6], map[kDvnClassMapSize], count;
      const int32_t g = GetLutGridSize(t);
      for (int32_t i = 0; i < g; ++i) {
        GetClutNode3x8(t, i, i, i, kClutAll, 0, node);
        GetClutNode4x8(t, i, i, i, i, kClutAllBut, 1, node);
        GetLutNode3x16(t, i, 0, i, kClutOnly, 0, to16, words);
        GetLutNode4x16(t, i, i, 0, i, kClutAll, 0, to16, words);
        GetLutCurveValue(t, i);
      }
      const int32_t monoRows = GetMonoLength(t);
      for (int32_t i = 0; i < monoRows; ++i) {
        GetMonoCurveValue(t, i);
        GetMonoRow8(t, i, node);
        GetMonoRow16(t, i, to16, words);
      }
      for (int32_t i = 0; i < GetGreyLength(t); ++i) GetGreyRow(t, i, kClutAll, 0, words);
      for (int32_t i = 0; i < GetAbwpLength(t); ++i) GetAbwpRow(t, i, words);
      GetCtcnRecords(t, a, b);
      GetLutClassMap(t, &count, map);
      GetMonoClassMap(t, &count, map);
      GetAbwpClassMap(t, &count, map);
    }
    if (const RUK_SMB_TABLE* t = GetSmbTable(set, 0, c); t != nullptr) {
      for (int32_t i = 0; i < t->inkCount; ++i) {
        const int32_t code = t->codes[i];
        GetSmbEntry(t, code, GetSmbRowLength(t, code) - 1, GetSmbColumnCount(t, code) - 1);
      }
    }
    GetInkCorrection(GetInkTable(set, c), 1, 0, 128);
    if (const RUK_DVN_QORV_TABLE* q = GetQorvTable(set, c); q != nullptr) {
      for (const GRID_TABLE* g : q->dither) {
        if (g != nullptr) GetGridValue(g, g->width - 1, g->height - 1);
      }
      GetDitherOffsetX(q->vinfo, q->vinfo->rows - 1, 64);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ResourceMap resources = ReadResources(data, size);
  ENGINE_CALLBACKS cb{};
  cb.EngineCalloc = &Allocate;
  cb.EngineFree = &Release;
  cb.EngineResourceGet = &Get;
  cb.EngineResourceRelease = &Put;
  cb.resource_context = &resources;
  cb.EngineMemcpy = &Copy;
  cb.EngineAtoi = &ToInt;
  RUK_MEM_POOL* pool = PoolCreate(&Allocate, &Release, nullptr);
  if (pool == nullptr) return 0;
  for (const int32_t intent : {0, 7}) {
    const RUK_DVN_HALFTONE halftone{1, 0, intent, 0, 3, 360, 360, 2, 0, 1, 1};
    RUK_DVN_INK_SET* inkSet = nullptr;
    if (RUK_DVN_TABLE_SET* set = LoadJobTables(&inkSet, &halftone, &cb, pool); set != nullptr) {
      ReadBack(set);
      ReleaseTableSet(set);
    }
  }
  PoolDestroy(pool);
  SetEngineError(0);
  SetErrorCode(0);
  return 0;
}
