// The second-generation job's table set over arbitrary bytes, shared by the
// fuzz target and the writer of its seeds.
//
// Input: records {u32 id, u32 length, length bytes}, little-endian; a
// record that runs past the input ends the list. The records are the job's
// resources, whose table set is loaded for a job of intent 0 and one of
// intent 7 (direct-input tables), read through its accessors and released.
// Each class's colour table is read the way the job start reads it: through
// the colour-source readers of methods 1, 2 and 4, its LUT section as a
// chunk of three and of four inputs in both element sizes, and its mono
// section as a curve set, resampled onto the input levels and read at
// levels on and around its points. Each class's qorv table is read through
// its accessors for every ink and one on either side.
//
// The record of id kDirectInkBlockId is no resource: it is the option's
// user_spec_color block {ink count, element size, u16 entry count, values}.
// The job's method-1 direct-ink table is built from it for three conversion
// kinds in both value widths, and each colour table takes its bytes as the
// area's 1280 record (of the block's element size) in both InkElement
// layouts, without and with a duty factor.
//
// Every resource, and the block, stands in a block of its own size, so
// that a read past it is seen.
#ifndef VORN_FUZZ_RUK_DVN_TABLES_EXERCISE_H
#define VORN_FUZZ_RUK_DVN_TABLES_EXERCISE_H

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "fuzz/engine_memory.h"
#include "halftone/engine/duty_factor.h"
#include "halftone/ruk/job/colour_adjust.h"
#include "halftone/ruk/job/ruk_error.h"
#include "halftone/ruk_dvn/colour_source.h"
#include "halftone/ruk_dvn/colour_table_data.h"
#include "halftone/ruk_dvn/dvn_colour_table.h"
#include "halftone/ruk_dvn/dvn_error.h"
#include "halftone/ruk_dvn/dvn_tables.h"
#include "halftone/ruk_dvn/halftone_objects.h"
#include "halftone/ruk_dvn/method_four.h"

namespace vorn::fuzzing {

inline constexpr uint32_t kDirectInkBlockId = 0xFFFFFF00u;

// What the readers accepted, summed over both intents.
struct DvnTablesOutcome {
  int32_t tableSets = 0;           // table sets loaded
  int32_t colourSources = 0;       // colour-source reads answered 0
  int32_t lutChunks[2] = {};       // LUT sections read as three- and four-input chunks
  int32_t curveSets = 0;           // mono sections read as curve sets
  int32_t resampledCurveSets = 0;  // curve sets resampled onto the input levels
  int32_t curveSetValues = 0;      // levels a curve set answered
  int32_t qorvThresholds = 0;      // thresholds the qorv accessor answered
  int32_t directInkTables = 0;     // method-1 direct-ink tables built
  int32_t attachedDirectInk = 0;   // method-4 direct-ink tables attached
};

namespace dvn_tables {

using namespace vorn::ht;
using namespace vorn::ht::dvn;

using ResourceMap = std::map<uint32_t, std::vector<uint8_t>>;

// LUT sections of more nodes are not read as chunks: a packed resource can
// hold a large grid in few bytes, and every node is read per chunk.
inline constexpr size_t kChunkNodesMax = 8192;

// The (element size, 1024-word) pairs each chunk and curve set is read with:
// every output; every output with ink 10 cleared at the paper-white node;
// only ink 10; only ink 10, cleared there.
inline constexpr int32_t kChunkReads[][2] = {{1, 0}, {2, 3}, {1, 4}, {2, 5}};

inline void* Copy(void* dst, const void* src, int32_t n) {
  if (dst != nullptr && src != nullptr && n > 0) std::memcpy(dst, src, static_cast<size_t>(n));
  return dst;
}
inline int32_t ToInt(const char* s) { return s == nullptr ? 0 : std::atoi(s); }

inline ResourceMap ReadResources(const uint8_t* data, size_t size) {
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

inline void* Get(void* context, uint32_t* size, uint32_t id, uint32_t) {
  const auto* m = static_cast<const ResourceMap*>(context);
  const auto it = m->find(id);
  if (it == m->end()) return nullptr;
  // An exact copy, so that a read past the resource is caught.
  void* block = std::malloc(it->second.empty() ? 1 : it->second.size());
  if (!it->second.empty()) std::memcpy(block, it->second.data(), it->second.size());
  *size = static_cast<uint32_t>(it->second.size());
  return block;
}
inline void Put(void*, void* data) { std::free(data); }

// The direct-ink block in a block of its own size; empty without one.
struct Block {
  std::unique_ptr<uint8_t[]> bytes;
  size_t size = 0;
};

// What the colour-source readers take besides the tables: a conversion
// whose method kind the caller sets, and zeroed records with a 1024-word
// for every area (they point into the record, which is not copied).
struct JobRecords {
  RUK_DVN_METHOD method{kDvnKindRgb, 1, nullptr, nullptr, nullptr};
  RUK_DVN_CONVERSION conversion{nullptr, nullptr, &method, nullptr};
  RUK_DVN_OPTION option{};
  RUK_DVN_SETUP setup{};
  RUK_DVN_JOB_SETTING setting{};
  int32_t wPrintOutput[kDvnClassMax] = {};
  JobRecords() {
    for (int32_t a = 0; a < kDvnClassMax; ++a) wPrintOutput[a] = a % 6;
    setup.wPrintOutput = wPrintOutput;
  }
  JobRecords(const JobRecords&) = delete;
  JobRecords& operator=(const JobRecords&) = delete;
};

inline void ReadAccessors(const RUK_DVN_TABLE_SET* set, int32_t c) {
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
}

// Class c's tables through each method's colour-source reader, for a
// conversion of every method kind.
inline void ReadColourSources(const RUK_DVN_TABLE_SET* set, int32_t c,
                              const RUK_DVN_HALFTONE& halftone, const RUK_DVN_INK_SET* inkSet,
                              JobRecords& job, RUK_MEM_POOL* pool, DvnTablesOutcome& out) {
  using Reader = uint32_t (*)(COLOUR_WORK_RECORD*, const COLOUR_STEP_ARGS&);
  const COLOUR_STEP_ARGS args{GetColourTable(set, c), GetInkSideTable(set, c), &job.conversion,
                              &halftone, &job.option, &job.setup, &job.setting, c, inkSet, pool};
  for (const int32_t kind : {kDvnKindRgb, kDvnKindCmyk, kDvnKindDirect, kDvnKindScreen}) {
    job.method.kind = kind;
    for (const Reader read : {&ReadColourSourceM1, &ReadColourSourceM2, &ReadColourSourceM4}) {
      COLOUR_WORK_RECORD work{};
      if (read(&work, args) == 0) ++out.colourSources;
    }
  }
  job.method.kind = kDvnKindRgb;
}

inline size_t NodeCount(int32_t grid, int32_t inputs) {
  if (grid < 1 || inputs < 1) return 0;
  size_t nodes = 1;
  for (int32_t i = 0; i < inputs; ++i) {
    nodes *= static_cast<size_t>(grid);
    if (nodes > kChunkNodesMax) return nodes;
  }
  return nodes;
}

// The LUT section as a chunk of three and of four inputs (the one that is
// not the section's is refused before any node is read).
inline void ReadChunks(const RUK_DVN_COLOUR_TABLE* t, const RUK_DVN_INK_SET* inkSet,
                       RUK_MEM_POOL* pool, DvnTablesOutcome& out) {
  if (NodeCount(GetLutGridSize(t), GetLutInputs(t)) > kChunkNodesMax) return;
  for (const int32_t channels : {3, 4}) {
    for (const auto& [size, w] : kChunkReads) {
      SEP_LUT_SOURCE source{};
      if (ReadColourChunk(&source, t, channels, size, w, inkSet, pool) != 0) continue;
      ++out.lutChunks[channels - 3];
      PoolFree(pool, size == 1 ? static_cast<void*>(source.narrow.nodes)
                               : static_cast<void*>(source.wide.nodes));
    }
  }
}

// The mono section as a curve set: its values at levels before, on, just
// after and past its points and at the full scale, and resampled.
inline void ReadCurveSets(const RUK_DVN_COLOUR_TABLE* t, const RUK_DVN_INK_SET* inkSet,
                          RUK_MEM_POOL* pool, DvnTablesOutcome& out) {
  for (const auto& [size, w] : kChunkReads) {
    SEP_LUT_SOURCE source{};
    if (ReadCurveSetChunk(&source, t, size, w, inkSet, pool) != 0) continue;
    ++out.curveSets;
    const CURVE_SET& c = source.curves;
    const int64_t full = size == 2 ? kWideValueMax : 255;
    std::vector<int64_t> levels{-1, full, full + 1};
    for (int32_t i = 0; i < c.entryCount && i < kCurveSetPointsMax; ++i) {
      levels.push_back(c.positions[i]);
      levels.push_back(int64_t{c.positions[i]} + 1);
    }
    uint32_t values[kRukInkMax];
    for (const int64_t x : levels) {
      if (CurveSetValuesAt(c, x, values)) ++out.curveSetValues;
    }
    if (uint32_t* packed = ResampleCurveSet(&source, pool); packed != nullptr) {
      ++out.resampledCurveSets;
      PoolFree(pool, packed);
    }
    PoolFree(pool, c.values);
  }
}

// The block as the area's 1280 record of a table, in both InkElement
// layouts, without and with a duty factor of 2.
inline void AttachDirectInk(const RUK_DVN_COLOUR_TABLE* t, const Block& block,
                            const RUK_DVN_INK_SET* inkSet, RUK_MEM_POOL* pool,
                            DvnTablesOutcome& out) {
  if (block.size < 2) return;
  RUK_DVN_DUTY_RECORD doubled{};
  dvn::DUTY_FACTOR_MODE factor{};
  std::memcpy(factor.name, kDutyFactorModeName, sizeof(factor.name));
  factor.factor = 2048;
  for (int32_t& r : factor.reserved) r = -1;
  std::memcpy(doubled.words, &factor, sizeof(doubled.words));
  const RUK_DVN_1280_TABLE record{static_cast<uint32_t>(block.size), block.bytes[1] == 2 ? 2 : 1,
                                  block.bytes.get()};
  for (const int32_t inkElement : {1, 2}) {
    for (const RUK_DVN_DUTY_RECORD* duty : {static_cast<const RUK_DVN_DUTY_RECORD*>(nullptr),
                                            static_cast<const RUK_DVN_DUTY_RECORD*>(&doubled)}) {
      SEP_LUT data{};
      if (AttachDirectInkTable(&record, &data, t, inkElement, duty, inkSet, pool) != 0) continue;
      ++out.attachedDirectInk;
      PoolFree(pool, data.directInk->data);
      PoolFree(pool, data.directInk);
    }
  }
}

// The job's method-1 direct-ink table of the block for conversion kinds 0,
// 2 (ink 10 cleared) and 4 (every ink but 10 cleared), in both value widths.
inline void BuildDirectInk(const Block& block, const RUK_DVN_INK_SET* inkSet, RUK_MEM_POOL* pool,
                           DvnTablesOutcome& out) {
  if (block.size == 0) return;
  for (const int32_t kind : {0, 2, 4}) {
    for (const int32_t valueBytes : {1, 2}) {
      int32_t words = 0;
      uint32_t code = 0;
      uint32_t* table = BuildDvnDirectInkTable(block.bytes.get(), block.size, kind, valueBytes,
                                               inkSet, &words, &code, pool);
      if (table == nullptr) continue;
      ++out.directInkTables;
      PoolFree(pool, table);
    }
  }
}

inline void ReadQorv(const RUK_DVN_QORV_TABLE* q, DvnTablesOutcome& out) {
  if (q == nullptr) return;
  for (const GRID_TABLE* g : q->dither) {
    if (g != nullptr) GetGridValue(g, g->width - 1, g->height - 1);
  }
  GetDitherOffsetX(q->vinfo, q->vinfo->rows - 1, 64);
  const int32_t inks = InkSetGetCount(q->inkSet);
  for (int32_t ink = -1; ink <= inks; ++ink) {
    const int32_t w = GetQorvDitherWidth(q, ink), h = GetQorvDitherHeight(q, ink);
    GetQorvDitherWord4(q, ink);
    GetQorvDitherWord5(q, ink);
    GetQorvVinfoA(q, ink);
    GetQorvVinfoB(q, ink);
    QorvInksShareDither(q, ink, 0);
    const int32_t points[][2] = {{0, 0}, {w - 1, h - 1}, {w, h - 1}, {w - 1, h}, {-1, 0}};
    for (const auto& [x, y] : points) {
      if (GetQorvThreshold(q, ink, x, y) >= 0) ++out.qorvThresholds;
    }
  }
}

inline void ReadBack(const RUK_DVN_TABLE_SET* set, const RUK_DVN_HALFTONE& halftone,
                     const RUK_DVN_INK_SET* inkSet, const Block& block, RUK_MEM_POOL* pool,
                     DvnTablesOutcome& out) {
  JobRecords job;
  BuildDirectInk(block, inkSet, pool, out);
  std::vector<const RUK_DVN_COLOUR_TABLE*> read;
  for (int32_t c : {0, 1, 2, 63}) {
    ReadAccessors(set, c);
    ReadColourSources(set, c, halftone, inkSet, job, pool, out);
    // A table several classes share is read once.
    const RUK_DVN_COLOUR_TABLE* t = GetColourTable(set, c);
    if (t != nullptr && std::find(read.begin(), read.end(), t) == read.end()) {
      read.push_back(t);
      ReadChunks(t, inkSet, pool, out);
      ReadCurveSets(t, inkSet, pool, out);
      AttachDirectInk(t, block, inkSet, pool, out);
    }
    ReadQorv(GetQorvTable(set, c), out);
  }
}

}  // namespace dvn_tables

inline DvnTablesOutcome ExerciseDvnTables(const uint8_t* data, size_t size) {
  using namespace dvn_tables;
  DvnTablesOutcome out;
  ResourceMap resources = ReadResources(data, size);
  Block block;
  if (const auto it = resources.find(kDirectInkBlockId); it != resources.end()) {
    block.size = it->second.size();
    block.bytes = std::make_unique<uint8_t[]>(block.size == 0 ? 1 : block.size);
    if (block.size != 0) std::memcpy(block.bytes.get(), it->second.data(), block.size);
    resources.erase(it);
  }
  ENGINE_CALLBACKS cb{};
  cb.EngineCalloc = &Allocate;
  cb.EngineFree = &Release;
  cb.EngineResourceGet = &Get;
  cb.EngineResourceRelease = &Put;
  cb.resource_context = &resources;
  cb.EngineMemcpy = &Copy;
  cb.EngineAtoi = &ToInt;
  RUK_MEM_POOL* pool = PoolCreate(&Allocate, &Release, nullptr);
  if (pool == nullptr) return out;
  for (const int32_t intent : {0, 7}) {
    const RUK_DVN_HALFTONE halftone{1, 0, intent, 0, 3, 360, 360, 2, 0, 1, 1};
    RUK_DVN_INK_SET* inkSet = nullptr;
    if (RUK_DVN_TABLE_SET* set = LoadJobTables(&inkSet, &halftone, &cb, pool); set != nullptr) {
      ++out.tableSets;
      ReadBack(set, halftone, inkSet, block, pool, out);
      ReleaseTableSet(set);
    }
  }
  PoolDestroy(pool);
  SetEngineError(0);
  SetErrorCode(0);
  return out;
}

}  // namespace vorn::fuzzing

#endif
