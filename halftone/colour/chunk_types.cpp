/*
 * Defines the chunk layouts and the factory that picks one by tag. A constructor describes its
 * fields in order, giving each either a fixed count or a count rule, a function that works out the
 * length from fields with lower numbers. Setters go through SetAndUpdate, which writes one element
 * and re-counts the fields depending on it. The factory creates chunks without exceptions and
 * passes each through Built, which discards one whose field table failed and stamps the tag on the
 * rest.
 */
#include "halftone/colour/chunk_types.h"

#include <initializer_list>
#include <new>

#include "common/codec/byte_cursor.h"

namespace vorn::colour {

namespace {

using codec::CheckedAdd;
using codec::CheckedMul;

// ---- Count rules ----------------------------------------------------------------

// The byte of field F.
template <int F>
bool ByteOf(const CChunk& c, uint64_t* n) {
  *n = c.GetElement(F, 0);
  return true;
}

// The sum of the elements of field F.
template <int F>
bool SumOf(const CChunk& c, uint64_t* n) {
  uint64_t sum = 0;
  for (uint32_t k = 0; k < c.GetFieldCount(F); ++k) {
    if (!CheckedAdd<uint64_t>(sum, c.GetElement(F, k), &sum)) return false;
  }
  *n = sum;
  return true;
}

// The byte of field O times the product of the elements of field F; an
// empty field F gives 0.
template <int O, int F>
bool OutputsTimesNodes(const CChunk& c, uint64_t* n) {
  const uint32_t axes = c.GetFieldCount(F);
  // Starting from the output count gives O x G(0) x G(1) and so on: 3 outputs and grids 9, 9, 9
  // make 2187. A zero factor ends the loop early.
  uint64_t product = axes == 0 ? 0 : c.GetElement(O, 0);
  for (uint32_t k = 0; k < axes && product != 0; ++k) {
    if (!CheckedMul<uint64_t>(product, c.GetElement(F, k), &product)) return false;
  }
  *n = product;
  return true;
}

// Byte A times (byte B + Add).
template <int A, int B, int Add>
bool ProductOf(const CChunk& c, uint64_t* n) {
  // The sum is formed in 64 bits, so a B of 255 with an Add of 2 gives 257 instead of wrapping as
  // a byte.
  return CheckedMul<uint64_t>(c.GetElement(A, 0), uint64_t{c.GetElement(B, 0)} + Add, n);
}

// Curve layout: I x G, and O x G to the power I (0 for an I of 0).
bool CurveGridValues(const CChunk& c, uint64_t* n) { return ProductOf<1, 4, 0>(c, n); }

bool CurveTableValues(const CChunk& c, uint64_t* n) {
  const uint32_t inputs = c.GetElement(1, 0);
  const uint64_t grid = c.GetElement(4, 0);
  // With I = 3, O = 4 and G = 17 the count is 4 x 17 x 17 x 17 = 19652.
  uint64_t product = inputs == 0 ? 0 : c.GetElement(2, 0);
  for (uint32_t k = 0; k < inputs && product != 0; ++k) {
    if (!CheckedMul<uint64_t>(product, grid, &product)) return false;
  }
  *n = product;
  return true;
}

// The cast holds only for a CInkdChunk, so no other layout may use this rule.
bool InkdCount(const CChunk& c, uint64_t* n) {
  *n = static_cast<const CInkdChunk&>(c).GetInkCount();
  return true;
}

// Writes element k of a field, then re-counts each field of `updates` in
// order; true only when the write and every update succeeded.
bool SetAndUpdate(CChunk& c, int32_t field, uint32_t k, uint32_t value, std::initializer_list<int32_t> updates) {
  if (!c.SetElement(field, k, value)) return false;
  bool ok = true;
  // The update stands left of the && so that it still runs after an earlier one has failed.
  for (int32_t f : updates) ok = c.UpdateFieldCount(f) && ok;
  return ok;
}

// Takes ownership of a fresh chunk. NULL from the non-throwing new passes through, and a chunk
// that is not built is deleted, so callers have a single failure value to test.
template <class T>
CTaggedChunk* Built(T* chunk, uint32_t tag) {
  if (chunk == nullptr) return nullptr;
  if (!chunk->IsBuilt()) {
    delete chunk;
    return nullptr;
  }
  chunk->SetTag(tag);
  return chunk;
}

// Each pair is element width in bytes, then element count: {2, 9} is nine 16-bit values, 18 bytes.
constexpr FixedField kOneByte[] = {{1, 1}};
constexpr FixedField kThreeBytes[] = {{1, 3}};
constexpr FixedField kSevenBytes[] = {{1, 7}};
constexpr FixedField kEncd[] = {{1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 3}};
constexpr FixedField kTwoWords[] = {{2, 2}};
constexpr FixedField kOneWord[] = {{2, 1}};
constexpr FixedField kNineWords[] = {{2, 9}};
constexpr FixedField kOneLong[] = {{4, 1}};

template <size_t N>
CTaggedChunk* Fixed(const FixedField (&fields)[N], uint32_t tag) {
  return Built(new (std::nothrow) CFixedChunk(fields, N), tag);
}

}  // namespace

uint32_t ParseChunkVersion(const uint8_t chars[4]) {
  uint32_t v = 0;
  // Four digits at most keep the value at or below 9999, so it cannot overflow.
  for (int i = 0; i < 4 && chars[i] >= '0' && chars[i] <= '9'; ++i) v = v * 10 + (chars[i] - '0');
  return v;
}

// ---- Table layout A -------------------------------------------------------------

CTableChunk::CTableChunk(bool wide) {
  // Only the grid values and the table widen to 16 bits; the counts, grid sizes and ink codes stay
  // bytes.
  const uint32_t e = wide ? 2 : 1;
  BuildTable(8);
  BuildField(1, 1, 1);
  BuildField(2, 1, 1);
  BuildField(3, 1, 1);
  BuildField(4, 1, 0, ByteOf<1>);
  BuildField(5, 1, 0, ByteOf<2>);
  BuildField(6, e, 0, SumOf<4>);
  BuildField(7, e, 0, OutputsTimesNodes<2, 4>);
  BuildLayout(1);
}

// Field 4 must be re-counted before 6 and 7, because their rules run over its elements and would
// otherwise use the old number of axes.
bool CTableChunk::SetInputCount(uint32_t i) { return SetAndUpdate(*this, 1, 0, i, {4, 6, 7}); }
bool CTableChunk::SetOutputCount(uint32_t o) { return SetAndUpdate(*this, 2, 0, o, {5, 7}); }
bool CTableChunk::SetGridSize(uint32_t k, uint32_t g) { return SetAndUpdate(*this, 4, k, g, {6, 7}); }

uint8_t* CTableChunk::GetGridValues(uint32_t k) {
  uint32_t before = 0;
  // The axes lie end to end in field 6, so axis k starts after the sizes of the earlier ones: with
  // grids 9, 17 and 5, axis 2 starts at value 26.
  for (uint32_t a = 0; a < k && a < GetFieldCount(4); ++a) before += GetGridSize(a);
  return GetFieldPointer(6, before);
}

uint8_t* CTableChunk::GetNodeRow(uint32_t n) {
  // A whole row is addressed as one element. With 16-bit values and 4 outputs a row is 8 bytes, so
  // node 10 starts 80 bytes into field 7.
  return GetElementPointer(GetFieldElementSize(7) * GetOutputCount(), n, GetFieldOffset(7));
}

// ---- Curve layout B -------------------------------------------------------------

CCurveChunk::CCurveChunk(bool wide) {
  const uint32_t e = wide ? 2 : 1;
  BuildTable(7);
  BuildField(1, 1, 1);
  BuildField(2, 1, 1);
  BuildField(3, 1, 1);
  BuildField(4, 1, 1);
  BuildField(5, e, 0, CurveGridValues);
  BuildField(6, e, 0, CurveTableValues);
  BuildLayout(1);
  // Plain SetElement does no re-count. While the grid size is 0 none is needed, since both
  // dependent counts are 0 for one input and one output.
  SetElement(1, 0, 1);
  SetElement(2, 0, 1);
}

bool CCurveChunk::SetInputCount(uint32_t i) { return SetAndUpdate(*this, 1, 0, i, {5, 6}); }
bool CCurveChunk::SetOutputCount(uint32_t o) { return SetAndUpdate(*this, 2, 0, o, {6}); }
bool CCurveChunk::SetGridSize(uint32_t g) { return SetAndUpdate(*this, 4, 0, g, {5, 6}); }

// ---- Tone tables ----------------------------------------------------------------

CToneChunk::CToneChunk(bool wide) {
  BuildTable(4);
  BuildField(1, 1, 1);
  BuildField(2, 1, 1);
  BuildField(3, wide ? 2 : 1, wide ? 65536 : 256);
  BuildLayout(1);
  SetElement(1, 0, 1);
  SetElement(2, 0, 1);
}

// ---- Extended tables ------------------------------------------------------------

CExtTableChunk::CExtTableChunk(bool wideGrid) {
  BuildTable(12);
  BuildField(1, 1, 1);
  BuildField(2, 1, 1);
  BuildField(3, 1, 1);
  // Here the flag widens the grid sizes alone; fields 10 and 11 keep 8-bit and 16-bit elements in
  // both variants.
  BuildField(4, wideGrid ? 2 : 1, 0, ByteOf<1>);
  BuildField(5, 2, 1);
  BuildField(6, 1, 1);
  BuildField(7, 1, 1);
  BuildField(8, 1, 2);
  BuildField(9, 1, 0, ByteOf<2>);
  BuildField(10, 1, 0, SumOf<4>);
  // With 16-bit grid sizes the product can pass 64 bits, for example 2 outputs and four axes of
  // 65535; the rule then reports failure.
  BuildField(11, 2, 0, OutputsTimesNodes<2, 4>);
  BuildLayout(1);
}

bool CExtTableChunk::SetInputCount(uint32_t i) { return SetAndUpdate(*this, 1, 0, i, {4, 10, 11}); }
bool CExtTableChunk::SetOutputCount(uint32_t o) { return SetAndUpdate(*this, 2, 0, o, {9, 11}); }
bool CExtTableChunk::SetGridSize(uint32_t k, uint32_t g) { return SetAndUpdate(*this, 4, k, g, {10, 11}); }

// ---- ctcn, inkd, fixed layouts --------------------------------------------------

CCtcnChunk::CCtcnChunk() {
  BuildTable(9);
  BuildField(1, 1, 1);
  BuildField(2, 1, 1);
  BuildField(3, 1, 1);
  BuildField(4, 1, 1);
  BuildField(5, 1, 0, ByteOf<1>);
  BuildField(6, 2, 6);
  BuildField(7, 2, 0, ProductOf<1, 3, 0>);
  // For A = 4 and B = 10, field 7 holds 40 words and field 8 holds 4 x 12 = 48.
  BuildField(8, 2, 0, ProductOf<1, 3, 2>);
  BuildLayout(1);
}

// The version is stored before any field is built because InkdCount reads it through GetInkCount.
CInkdChunk::CInkdChunk(uint32_t version) : version_(version) {
  BuildTable(5);
  if (version >= kChunkVersionCurrent) {
    BuildField(1, 1, 1);
    BuildField(2, 1, 1);
    BuildField(3, 1, 0, InkdCount);
    BuildField(4, 2, 0, InkdCount);
  } else {
    // Empty placeholders keep the word array at field 4 in both versions.
    BuildField(1, 0, 0);
    BuildField(2, 0, 0);
    BuildField(3, 0, 0);
    BuildField(4, 2, 19);
  }
  BuildLayout(1);
}

bool CInkdChunk::SetInkCount(uint32_t n) {
  // The older layout has no count field to write, and its 19 words are fixed.
  if (version_ < kChunkVersionCurrent) return false;
  return SetAndUpdate(*this, 2, 0, n, {3, 4});
}

CFixedChunk::CFixedChunk(const FixedField* fields, uint32_t count) {
  // One more than the given fields, because field 0 is left for the tag.
  BuildTable(count + 1);
  for (uint32_t i = 0; i < count; ++i) BuildField(static_cast<int32_t>(i + 1), fields[i].width, fields[i].count);
  BuildLayout(1);
}

// ---- Factory --------------------------------------------------------------------

CTaggedChunk* CreateChunkOfVersion(uint32_t tag, uint32_t version) {
  switch (tag) {
    case ChunkTag("clut"):
    case ChunkTag("cgry"): return Built(new (std::nothrow) CTableChunk(false), tag);
    case ChunkTag("wlut"):
    case ChunkTag("wgry"): return Built(new (std::nothrow) CTableChunk(true), tag);
    case ChunkTag("mlut"): return Built(new (std::nothrow) CCurveChunk(false), tag);
    case ChunkTag("wmlt"): return Built(new (std::nothrow) CCurveChunk(true), tag);
    case ChunkTag("gmcn"): return Built(new (std::nothrow) CToneChunk(false), tag);
    case ChunkTag("wgcn"): return Built(new (std::nothrow) CToneChunk(true), tag);
    case ChunkTag("egry"): return Built(new (std::nothrow) CExtTableChunk(false), tag);
    case ChunkTag("abwp"): return Built(new (std::nothrow) CExtTableChunk(true), tag);
    case ChunkTag("ctcn"): return Built(new (std::nothrow) CCtcnChunk(), tag);
    case ChunkTag("inkd"): return Built(new (std::nothrow) CInkdChunk(version), tag);
    case ChunkTag("rstp"):
    case ChunkTag("chcn"): return Fixed(kOneByte, tag);
    case ChunkTag("hucn"): return Fixed(kThreeBytes, tag);
    case ChunkTag("dncn"): return Fixed(kSevenBytes, tag);
    case ChunkTag("encd"): return Fixed(kEncd, tag);
    case ChunkTag("reso"):
    case ChunkTag("mdbg"):
    case ChunkTag("cdbg"): return Fixed(kTwoWords, tag);
    case ChunkTag("mdia"):
    case ChunkTag("gama"): return Fixed(kOneWord, tag);
    case ChunkTag("csin"):
    case ChunkTag("cspc"): return Fixed(kNineWords, tag);
    case ChunkTag("modl"): return Fixed(kOneLong, tag);
    // An unknown tag still gets a chunk, so it does not make Load refuse the document.
    default: return Built(new (std::nothrow) CTaggedChunk(), tag);
  }
}

}  // namespace vorn::colour
