// Depth conversion of colour-table documents between the 8-bit and the
// 16-bit chunk families. Table values scale by 257 (widening) or are
// rounded back to the nearest byte (narrowing); grid values, tone entries,
// ink codes and geometry bytes are copied (a 16-bit element keeps its low
// byte when narrowed).
#include <algorithm>

#include "halftone/colour/lut_reader.h"

namespace vorn::colour {

namespace {

uint32_t WidenValue(uint32_t v) { return v * 257; }

// Round to nearest, halves up: 32767 -> 127, 32768 -> 128.
uint32_t NarrowValue(uint32_t v) { return static_cast<uint32_t>(v / 257.0 + 0.5); }

// Copies elements [0, n) of a field; SetElement keeps what fits the
// destination's width and nothing past its count.
void CopyElements(const CChunk& from, CChunk& to, int32_t field, uint64_t n, uint32_t (*map)(uint32_t)) {
  for (uint64_t i = 0; i < n; ++i) {
    const uint32_t v = from.GetElement(field, static_cast<uint32_t>(i));
    to.SetElement(field, static_cast<uint32_t>(i), map != nullptr ? map(v) : v);
  }
}

// The chunk of the other family, made under its own tag.
template <class T>
T* AddConverted(CChunkFile& doc, uint32_t tag) {
  return dynamic_cast<T*>(doc.AddChunk(tag, tag));
}

// Table layout A. `grey` sets only G(0) and converts the G(0) nodes of the
// first axis, and skips the check of I.
int ConvertTable(CChunkFile& doc, const char* from, const char* to, bool widen, bool grey) {
  CTableChunk* src = FindTypedChunk<CTableChunk>(doc, ChunkTag(from), widen ? 1 : 2);
  if (src == nullptr) return 0;
  CTableChunk* dst = AddConverted<CTableChunk>(doc, ChunkTag(to));
  if (dst == nullptr) return 0;
  const uint32_t inputs = src->GetInputCount();
  const uint32_t outputs = src->GetOutputCount();
  const uint32_t axes = grey ? std::min(inputs, 1u) : inputs;
  bool ok = dst->SetInputCount(inputs);
  ok = dst->SetOutputCount(outputs) && ok;
  ok = dst->SetCarriedByte(src->GetCarriedByte()) && ok;
  uint64_t gridValues = 0;
  for (uint32_t k = 0; k < axes; ++k) {
    ok = dst->SetGridSize(k, src->GetGridSize(k)) && ok;
    gridValues += src->GetGridSize(k);
  }
  if (!ok) return 0;
  CopyElements(*src, *dst, 5, outputs, nullptr);
  CopyElements(*src, *dst, 6, gridValues, nullptr);
  if (!grey && inputs != 3 && inputs != 4) {
    doc.RemoveChunk(ChunkTag(to));
    return 0;
  }
  const uint64_t values = grey ? uint64_t{outputs} * src->GetGridSize(0) : dst->GetFieldCount(7);
  CopyElements(*src, *dst, 7, values, widen ? WidenValue : NarrowValue);
  doc.RemoveChunk(ChunkTag(from));
  return 1;
}

// Curve layout B: only G is carried; the first G grid and table values.
int ConvertCurve(CChunkFile& doc, const char* from, const char* to, bool widen) {
  CCurveChunk* src = FindTypedChunk<CCurveChunk>(doc, ChunkTag(from), widen ? 1 : 2);
  if (src == nullptr) return 0;
  CCurveChunk* dst = AddConverted<CCurveChunk>(doc, ChunkTag(to));
  if (dst == nullptr) return 0;
  const uint32_t grid = src->GetGridSize();
  if (!dst->SetGridSize(grid)) return 0;
  CopyElements(*src, *dst, 5, grid, nullptr);
  CopyElements(*src, *dst, 6, grid, widen ? WidenValue : NarrowValue);
  doc.RemoveChunk(ChunkTag(from));
  return 1;
}

// Tone tables: entries 0 to 255; the rest of a new "wgcn" stays 0.
int ConvertTone(CChunkFile& doc, const char* from, const char* to, bool widen) {
  CToneChunk* src = FindTypedChunk<CToneChunk>(doc, ChunkTag(from), widen ? 1 : 2);
  if (src == nullptr) return 0;
  CToneChunk* dst = AddConverted<CToneChunk>(doc, ChunkTag(to));
  if (dst == nullptr) return 0;
  CopyElements(*src, *dst, 3, 256, nullptr);
  doc.RemoveChunk(ChunkTag(from));
  return 1;
}

using PairConversion = int (*)(CChunkFile&);

struct Family {
  const char* tags[4];  // table, curve, grey, tone
  PairConversion pairs[4];
};

constexpr Family kToWide = {{"clut", "mlut", "cgry", "gmcn"},
                            {ConvertClutToWlut, ConvertMlutToWmlt, ConvertCgryToWgry, ConvertGmcnToWgcn}};
constexpr Family kToNarrow = {{"wlut", "wmlt", "wgry", "wgcn"},
                              {ConvertWlutToClut, ConvertWmltToMlut, ConvertWgryToCgry, ConvertWgcnToGmcn}};

// Looks up every source before anything changes; the table chunk is
// required, the others are converted when present.
int ConvertFamily(CChunkFile& doc, const Family& f) {
  bool present[4];
  for (int i = 0; i < 4; ++i) present[i] = doc.GetChunk(ChunkTag(f.tags[i])) != nullptr;
  if (!present[0]) return 0;
  for (int i = 0; i < 4; ++i) {
    if (present[i] && f.pairs[i](doc) != 1) return 0;
  }
  return 1;
}

}  // namespace

int ConvertClutToWlut(CChunkFile& doc) { return ConvertTable(doc, "clut", "wlut", true, false); }
int ConvertMlutToWmlt(CChunkFile& doc) { return ConvertCurve(doc, "mlut", "wmlt", true); }
int ConvertCgryToWgry(CChunkFile& doc) { return ConvertTable(doc, "cgry", "wgry", true, true); }
int ConvertGmcnToWgcn(CChunkFile& doc) { return ConvertTone(doc, "gmcn", "wgcn", true); }
int ConvertWlutToClut(CChunkFile& doc) { return ConvertTable(doc, "wlut", "clut", false, false); }
int ConvertWmltToMlut(CChunkFile& doc) { return ConvertCurve(doc, "wmlt", "mlut", false); }
int ConvertWgryToCgry(CChunkFile& doc) { return ConvertTable(doc, "wgry", "cgry", false, true); }
int ConvertWgcnToGmcn(CChunkFile& doc) { return ConvertTone(doc, "wgcn", "gmcn", false); }

// A conversion changes the family of the values, so the cache goes with it.
int CLutReader::ConvertToWide() {
  DropCache();
  return ConvertFamily(doc_, kToWide) == 1 ? ReadKind() : 0;
}

int CLutReader::ConvertToNarrow() {
  DropCache();
  return ConvertFamily(doc_, kToNarrow) == 1 ? ReadKind() : 0;
}

}  // namespace vorn::colour
