/*
 * Answers queries on one class colour table without changing it. The LUT and mono reads first pick
 * the section by the table's kind, then treat it as missing when its marker field is -1, then
 * check the index and read bytes or 16-bit values by the section's own value width. The grey,
 * direct-input and single-value reads mostly guard against a NULL table and pass on to the shared
 * readers of the table inside. No state is kept between calls, so they may come in any order, and
 * results go only to the return value and the caller's buffers.
 */
#include "halftone/ruk_dvn/dvn_colour_table.h"

#include <cstddef>
#include <cstring>

#include "halftone/engine/ruk_helpers.h"

namespace vorn::ht::dvn {

namespace {

// A kind other than 2, not just kind 1, selects the clut and mlut sections.
bool Wide(const RUK_DVN_COLOUR_TABLE* t) { return t->kind == 2; }

// Value i of a curve or row of values of valueBytes bytes.
int32_t ValueAt(const uint8_t* p, int32_t valueBytes, size_t i) {
  // i counts values, not bytes, so value 3 of a 16-bit row starts at byte 6. A width other than 2
  // is read as single bytes.
  return valueBytes == 2 ? ReadU16LE(p + 2 * i) : p[i];
}

// The section is a member of the table, so its address is not NULL even when the section is
// missing; channels -1 is what tells. Returning NULL for both cases leaves callers a single test.
const RUK_CLUT_CHUNK* PresentLut(const RUK_DVN_COLOUR_TABLE* t) {
  const RUK_CLUT_CHUNK* lut = GetLutSection(t);
  return lut != nullptr && lut->channels != -1 ? lut : nullptr;
}

// Same as PresentLut, but the mono section is marked missing by its length, not by a channel
// count.
const RUK_MLUT_CHUNK* PresentMono(const RUK_DVN_COLOUR_TABLE* t) {
  const RUK_MLUT_CHUNK* mono = GetMonoSection(t);
  return mono != nullptr && mono->length != -1 ? mono : nullptr;
}

// The node at the inputs' indices of the LUT section as 16-bit values.
int32_t LutNode16(const RUK_DVN_COLOUR_TABLE* t, const int32_t* index, int32_t inputs,
                  int32_t mode, int32_t k, const uint16_t* to16, uint16_t* out) {
  const RUK_CLUT_CHUNK* lut = PresentLut(t);
  // The node number is built from exactly inputs indices, so a section with another channel count
  // is refused. to16 is required only for 1-byte values; 16-bit ones are copied as they are.
  if (lut == nullptr || lut->channels != inputs || (lut->valueBytes == 1 && to16 == nullptr)) {
    return -1;
  }
  size_t node = 0;
  for (int32_t i = 0; i < inputs; ++i) {
    if (index[i] < 0 || index[i] >= lut->grid) return -1;
    // The first input varies slowest. With grid 17 and indices 1, 2, 3 the node runs 1, 19, 326.
    // The range test above must come first, or an index past the grid would land in a neighbouring
    // node.
    node = node * static_cast<size_t>(lut->grid) + static_cast<size_t>(index[i]);
  }
  const int32_t e = lut->valueBytes;
  // nodeBytes counts values per node, so the value width multiplies it: node 326 of 4 values at 2
  // bytes starts at byte 2608. Unused slots take up room too, which is why the step is nodeBytes
  // and not the valid count below.
  const uint8_t* p = lut->nodes + node * static_cast<size_t>(lut->nodeBytes) * e;
  const int32_t count = CountBefore255(lut->codes, lut->nodeBytes);
  if (e == 1) return CopyWithMode(count, mode, k, [p, to16](int32_t j) { return to16[p[j]]; }, out);
  return CopyWithMode(count, mode, k, [p](int32_t j) { return ReadU16LE(p + 2 * j); }, out);
}

// The three sections share the one map of the table; they differ only in the presence test the
// caller passes in. A missing section still returns 0 and shows as *count -1, so callers must look
// at both.
int32_t ClassMap(const RUK_DVN_COLOUR_TABLE* t, bool present, int32_t* count, int32_t* values) {
  if (t == nullptr || count == nullptr) return -1;
  *count = present ? t->mapCount : -1;
  // values is left untouched when there is no map. A caller can pass NULL first to learn the
  // count, then call again with a buffer of that many entries.
  if (values != nullptr && *count > 0) {
    std::memcpy(values, t->map, sizeof(int32_t) * static_cast<size_t>(*count));
  }
  return 0;
}

}  // namespace

// Makes no presence test: a missing section still gives a pointer, with channels -1. The pointer
// leads into the table and is valid only as long as the table is.
const RUK_CLUT_CHUNK* GetLutSection(const RUK_DVN_COLOUR_TABLE* t) {
  if (t == nullptr || t->table == nullptr) return nullptr;
  return Wide(t) ? &t->table->wlut : &t->table->clut;
}

const RUK_MLUT_CHUNK* GetMonoSection(const RUK_DVN_COLOUR_TABLE* t) {
  if (t == nullptr || t->table == nullptr) return nullptr;
  return Wide(t) ? &t->table->wmlt : &t->table->mlut;
}

// ---- LUT section ----

int32_t GetLutInputs(const RUK_DVN_COLOUR_TABLE* t) {
  const RUK_CLUT_CHUNK* lut = PresentLut(t);
  return lut == nullptr ? -1 : lut->channels;
}

int32_t GetLutGridSize(const RUK_DVN_COLOUR_TABLE* t) {
  const RUK_CLUT_CHUNK* lut = PresentLut(t);
  return lut == nullptr ? -1 : lut->grid;
}

// Bounded by the slots, not by the valid outputs, so it can answer 255. With codes 1, 2, 255, 3
// index 3 answers 3, while GetLutValidOutputs gives 2.
int32_t GetLutOutputCode(const RUK_DVN_COLOUR_TABLE* t, int32_t i) {
  const RUK_CLUT_CHUNK* lut = PresentLut(t);
  return lut == nullptr || i < 0 || i >= lut->nodeBytes ? -1 : lut->codes[i];
}

int32_t GetLutValidOutputs(const RUK_DVN_COLOUR_TABLE* t) {
  const RUK_CLUT_CHUNK* lut = PresentLut(t);
  return lut == nullptr ? -1 : CountBefore255(lut->codes, lut->nodeBytes);
}

// The stored value is returned as it is, without the to16 mapping that the node reads apply to
// bytes.
int32_t GetLutCurveValue(const RUK_DVN_COLOUR_TABLE* t, int32_t i) {
  const RUK_CLUT_CHUNK* lut = PresentLut(t);
  if (lut == nullptr || i < 0 || i >= lut->grid) return -1;
  return ValueAt(lut->curve, lut->valueBytes, static_cast<size_t>(i));
}

int32_t GetClutNode3x8(const RUK_DVN_COLOUR_TABLE* t, int32_t i0, int32_t i1, int32_t i2,
                       int32_t mode, int32_t index, uint8_t* out) {
  return t == nullptr ? -1 : LookupClut3(t->table, i0, i1, i2, mode, index, out);
}

int32_t GetClutNode4x8(const RUK_DVN_COLOUR_TABLE* t, int32_t i0, int32_t i1, int32_t i2,
                       int32_t i3, int32_t mode, int32_t index, uint8_t* out) {
  return t == nullptr ? -1 : LookupClut4(t->table, i0, i1, i2, i3, mode, index, out);
}

int32_t GetLutNode3x16(const RUK_DVN_COLOUR_TABLE* t, int32_t i0, int32_t i1, int32_t i2,
                       int32_t mode, int32_t index, const uint16_t* to16, uint16_t* out) {
  // The order in this array makes i0 the slowest index, and the count 3 makes a 4-input section
  // answer -1.
  const int32_t at[3] = {i0, i1, i2};
  return LutNode16(t, at, 3, mode, index, to16, out);
}

int32_t GetLutNode4x16(const RUK_DVN_COLOUR_TABLE* t, int32_t i0, int32_t i1, int32_t i2,
                       int32_t i3, int32_t mode, int32_t index, const uint16_t* to16,
                       uint16_t* out) {
  const int32_t at[4] = {i0, i1, i2, i3};
  return LutNode16(t, at, 4, mode, index, to16, out);
}

// ---- Mono section ----

int32_t GetMonoInputs(const RUK_DVN_COLOUR_TABLE* t) {
  const RUK_MLUT_CHUNK* mono = PresentMono(t);
  // bytes[0] is the input count and bytes[1] the output slots, which GetMonoRow16 uses as the row
  // length.
  return mono == nullptr ? -1 : mono->bytes[0];
}

int32_t GetMonoLength(const RUK_DVN_COLOUR_TABLE* t) {
  const RUK_MLUT_CHUNK* mono = PresentMono(t);
  return mono == nullptr ? -1 : mono->length;
}

int32_t CheckMonoOutputIndex(const RUK_DVN_COLOUR_TABLE* t, int32_t i) {
  const RUK_MLUT_CHUNK* mono = PresentMono(t);
  return mono != nullptr && i >= 0 && i < mono->bytes[1] ? 0 : -1;
}

// The negative answer is -1, which counts as true in a condition, so compare the result with 1.
int32_t HasMonoOutputs(const RUK_DVN_COLOUR_TABLE* t) {
  const RUK_MLUT_CHUNK* mono = PresentMono(t);
  return mono != nullptr && mono->bytes[1] > 0 ? 1 : -1;
}

int32_t GetMonoCurveValue(const RUK_DVN_COLOUR_TABLE* t, int32_t i) {
  const RUK_MLUT_CHUNK* mono = PresentMono(t);
  if (mono == nullptr || i < 0 || i >= mono->length) return -1;
  return ValueAt(mono->curve, mono->valueBytes, static_cast<size_t>(i));
}

int32_t GetMonoRow8(const RUK_DVN_COLOUR_TABLE* t, int32_t i, uint8_t* out) {
  // A kind-2 table is refused because its values do not fit the byte buffer; GetMonoRow16 reads
  // those.
  return t == nullptr || Wide(t) ? -1 : CopyMlutRow(t->table, i, out);
}

int32_t GetMonoRow16(const RUK_DVN_COLOUR_TABLE* t, int32_t i, const uint16_t* to16,
                     uint16_t* out) {
  const RUK_MLUT_CHUNK* mono = PresentMono(t);
  if (mono == nullptr || out == nullptr || i < 0 || i >= mono->length ||
      (mono->valueBytes == 1 && to16 == nullptr)) {
    return -1;
  }
  const int32_t n = mono->bytes[1], e = mono->valueBytes;
  // Rows lie back to back: row 2 of 3 slots at 2 bytes starts at byte 12. All n slots are written,
  // with no lookup mode and no stop at code 255, so out needs room for bytes[1] values.
  const uint8_t* row = mono->data + static_cast<size_t>(i) * n * e;
  for (int32_t j = 0; j < n; ++j) {
    const int32_t v = ValueAt(row, e, static_cast<size_t>(j));
    out[j] = e == 1 ? to16[v] : static_cast<uint16_t>(v);
  }
  return 0;
}

// ---- Grey section ----

int32_t GetGreyInputs(const RUK_DVN_COLOUR_TABLE* t) {
  return t == nullptr ? -1 : t->table->egry.bytes[0];
}

int32_t GetGreySlots(const RUK_DVN_COLOUR_TABLE* t) {
  return t == nullptr ? -1 : t->table->egry.bytes[1];
}

int32_t GetGreyLength(const RUK_DVN_COLOUR_TABLE* t) {
  return t == nullptr ? -1 : t->table->egry.bytes[3];
}

int32_t GetGreyGamma(const RUK_DVN_COLOUR_TABLE* t) {
  return t == nullptr ? -1 : GetEgryValue(t->table);
}

int32_t GetGreyRange(const RUK_DVN_COLOUR_TABLE* t) {
  return t == nullptr ? -1 : GetEgryRange(t->table);
}

int32_t GetGreyOutputCode(const RUK_DVN_COLOUR_TABLE* t, int32_t i) {
  return t == nullptr ? -1 : GetEgryCode(t->table, i);
}

int32_t GetGreyValidOutputs(const RUK_DVN_COLOUR_TABLE* t) {
  return t == nullptr ? -1 : GetEgryCodeCount(t->table);
}

int32_t GetGreyCurveValue(const RUK_DVN_COLOUR_TABLE* t, int32_t i) {
  return t == nullptr ? -1 : GetEgryCurveValue(t->table, i);
}

int32_t GetGreyRow(const RUK_DVN_COLOUR_TABLE* t, int32_t i, int32_t mode, int32_t index,
                   uint16_t* out) {
  if (t == nullptr) return -1;
  const RUK_EGRY_CHUNK& g = t->table->egry;
  if (g.rows == nullptr || i < 0 || i >= g.bytes[3]) return -1;
  // Grey rows are 16-bit whatever the table's kind, hence the fixed 2: row 3 of 4 slots starts at
  // byte 24. The step covers all slots, though only the valid outputs are handed to CopyWithMode.
  const uint8_t* row = g.rows + static_cast<size_t>(i) * g.bytes[1] * 2;
  return CopyWithMode(GetEgryCodeCount(t->table), mode, index,
                      [row](int32_t j) { return ReadU16LE(row + 2 * j); }, out);
}

// ---- Single values ----

int32_t GetCdbg0(const RUK_DVN_COLOUR_TABLE* t) { return t == nullptr ? -1 : GetCdbg(t->table, 0); }
// The second argument is an entry index, 0 or 1, not the level 255; the mdbg pair below works the
// same way.
int32_t GetCdbg255(const RUK_DVN_COLOUR_TABLE* t) { return t == nullptr ? -1 : GetCdbg(t->table, 1); }
int32_t GetMdbg0(const RUK_DVN_COLOUR_TABLE* t) { return t == nullptr ? -1 : GetMdbg(t->table, 0); }
int32_t GetMdbg255(const RUK_DVN_COLOUR_TABLE* t) { return t == nullptr ? -1 : GetMdbg(t->table, 1); }
int32_t GetGamma(const RUK_DVN_COLOUR_TABLE* t) { return t == nullptr ? -1 : GetGamaValue(t->table); }

int32_t GetInkdValue(const RUK_DVN_COLOUR_TABLE* t) {
  // The ht:: prefix names the shared reader, not this function of the same name.
  return t == nullptr ? -1 : ht::GetInkdValue(t->table);
}

// ---- Direct-input section ----

int32_t GetAbwpFormat(const RUK_DVN_COLOUR_TABLE* t) {
  return t == nullptr ? -1 : t->table->abwp.format;
}

int32_t GetAbwpLength(const RUK_DVN_COLOUR_TABLE* t) {
  return t == nullptr ? -1 : t->table->abwp.rows;
}

int32_t GetAbwpCount(const RUK_DVN_COLOUR_TABLE* t) {
  return t == nullptr ? -1 : t->table->abwp.count;
}

int32_t GetAbwpRange(const RUK_DVN_COLOUR_TABLE* t) {
  return t == nullptr ? -1 : ht::GetAbwpRange(t->table);
}

int32_t GetAbwpOutputCode(const RUK_DVN_COLOUR_TABLE* t, int32_t i) {
  return t == nullptr ? -1 : GetAbwpCode(t->table, i);
}

int32_t GetAbwpDataByte(const RUK_DVN_COLOUR_TABLE* t, int32_t i) {
  return t == nullptr ? -1 : GetAbwpByte(t->table, i);
}

int32_t GetAbwpValidOutputs(const RUK_DVN_COLOUR_TABLE* t) {
  return t == nullptr ? -1 : GetAbwpCodeCount(t->table);
}

int32_t GetAbwpRow(const RUK_DVN_COLOUR_TABLE* t, int32_t i, uint16_t* out) {
  return t == nullptr ? -1 : CopyAbwpRow(t->table, i, out);
}

// ---- Colour correction ----

int32_t GetCtcnMode(const RUK_DVN_COLOUR_TABLE* t) {
  // 0 is a valid mode here, whereas GetCtcnWidth turns a 0 into -1.
  return t == nullptr || t->table->ctcn[0] < 0 ? -1 : t->table->ctcn[0];
}

int32_t GetCtcnWidth(const RUK_DVN_COLOUR_TABLE* t) {
  return t == nullptr || t->table->ctcn[1] <= 0 ? -1 : t->table->ctcn[1];
}

int32_t GetCtcnRecords(const RUK_DVN_COLOUR_TABLE* t, int32_t (*a)[6], int32_t (*b)[6]) {
  if (t == nullptr) return -1;
  // The scan runs before the vectors are read, so a refusal for code 4 or 5 leaves a and b
  // unwritten. An empty code list passes.
  for (int32_t i = 0; i < t->table->abwp.codeCount; ++i) {
    const int32_t code = t->table->abwp.codes[i];
    if (code == 4 || code == 5) return -1;
  }
  return GetConversionVectors(t->table, a, b);
}

// ---- Class maps ----

int32_t GetLutClassMap(const RUK_DVN_COLOUR_TABLE* t, int32_t* count, int32_t* values) {
  return ClassMap(t, PresentLut(t) != nullptr, count, values);
}

int32_t GetMonoClassMap(const RUK_DVN_COLOUR_TABLE* t, int32_t* count, int32_t* values) {
  return ClassMap(t, PresentMono(t) != nullptr, count, values);
}

int32_t GetAbwpClassMap(const RUK_DVN_COLOUR_TABLE* t, int32_t* count, int32_t* values) {
  // This section has a flag of its own in place of a -1 marker. The NULL tests are needed here
  // because the argument is evaluated before ClassMap makes its own check.
  return ClassMap(t, t != nullptr && t->table != nullptr && t->table->hasAbwp != 0, count, values);
}

}  // namespace vorn::ht::dvn
