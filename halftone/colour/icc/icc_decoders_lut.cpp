// Decoders of the colour-table types: lut16Type, lut8Type, lutAtoBType and
// lutBtoAType.
#include <cstring>

#include "halftone/colour/icc/icc_decode_support.h"
#include "halftone/colour/icc/icc_decoder_bodies.h"
#include "halftone/colour/icc/icc_tag_decoders.h"

namespace vorn::colour::detail {

namespace {

using codec::CheckedAdd;
using codec::CheckedMul;

// g^i in 64 bits (1 when i is 0); false when it overflows.
bool GridNodes(uint64_t g, uint32_t i, uint64_t* out) {
  // Callers pass a byte for i, so there are at most 255 rounds, and with g of 2 or more an
  // overflow ends the loop by the 64th. On failure *out stays unset. A grid of 33 points and 4
  // inputs gives 1185921 nodes.
  uint64_t r = 1;
  for (uint32_t k = 0; k < i; ++k) {
    if (!CheckedMul(r, g, &r)) return false;
  }
  *out = r;
  return true;
}

// The sizes of the three tables of a lut8 or lut16 tag, in entries.
struct LutCounts {
  uint64_t input;   // i x n
  uint64_t clut;    // g^i x o
  uint64_t output;  // o x m
  uint64_t total;
};

// Turns the header counts into table sizes and fails on overflow. Only the grid power, its product
// with o and the sums need checking, since i x n and o x m are small factors widened to 64 bits.
// With i = o = 3, g = 17 and n = m = 256 the sizes are 768, 14739 and 768, in total 16275.
bool CountLut(uint32_t i, uint32_t o, uint32_t g, uint32_t n, uint32_t m, LutCounts* c) {
  uint64_t nodes;
  if (!GridNodes(g, i, &nodes) || !CheckedMul<uint64_t>(nodes, o, &c->clut)) return false;
  c->input = uint64_t{i} * n;
  c->output = uint64_t{o} * m;
  return CheckedAdd(c->input, c->clut, &c->total) && CheckedAdd(c->total, c->output, &c->total);
}

// Copies the header fields of both lut types: i, o, g, byte 11, the matrix.
template <class Rec>
void PutLutHeader(const TagInput& in, RecordOut& out, uint64_t rec) {
  PutHead(in, out, rec);
  // One copy fills four fields, so inputs and the three bytes after it must stay adjacent in both
  // record types, in the stored order.
  out.PutBytes(rec + offsetof(Rec, inputs), in.At(8), 4);
  CopyFixed(in, out, 12, rec + offsetof(Rec, matrix), 9);
}

}  // namespace

// ---- "mft2" ----------------------------------------------------------------------

int64_t Mft2Body(const TagInput& in, RecordOut& out) {
  uint8_t i, o, g;
  uint16_t n, m;
  // Reading m at byte 50 proves that the tag has 52 bytes, which also covers the matrix that
  // PutLutHeader copies later.
  if (!in.Read(8, &i) || !in.Read(9, &o) || !in.Read(10, &g) || !in.Read(48, &n) || !in.Read(50, &m)) return -1;
  LutCounts c;
  uint64_t stored;
  // The tables must fit into the tag before anything is placed, so the counts in a short tag
  // cannot ask for a huge record. It also means that the doubled sizes below cannot overflow.
  if (!CountLut(i, o, g, n, m, &c) || !CheckedMul<uint64_t>(c.total, 2, &stored) || !in.Inside(52, stored)) {
    return -1;
  }
  const uint64_t rec = out.PlaceRecord<CMM_TAG_MFT2>();
  const uint64_t input = out.Place(2 * c.input, 2);
  const uint64_t clut = out.Place(2 * c.clut, 2);
  const uint64_t output = out.Place(2 * c.output, 2);
  if (!out.ok()) return -1;

  PutLutHeader<CMM_TAG_MFT2>(in, out, rec);
  out.Put(rec + offsetof(CMM_TAG_MFT2, inputEntries), n);
  out.Put(rec + offsetof(CMM_TAG_MFT2, outputEntries), m);
  out.PutPointer(rec + offsetof(CMM_TAG_MFT2, inputTables), input);
  out.PutPointer(rec + offsetof(CMM_TAG_MFT2, clut), clut);
  out.PutPointer(rec + offsetof(CMM_TAG_MFT2, outputTables), output);
  if (out.writing()) {
    // The stored tables lie channel after channel; the record interleaves
    // them by channel.
    const uint64_t in_at = 52;
    for (uint64_t ch = 0; ch < i; ++ch) {
      for (uint64_t k = 0; k < n; ++k) {
        uint16_t v = 0;
        in.Read(in_at + 2 * (ch * n + k), &v);
        // Entry k of channel ch moves to place k * i + ch. With i = 3 and n = 256, entry 2 of
        // channel 1 is read at byte 52 + 2 * 258 = 568 and becomes element 7 of the table.
        out.Put(input + 2 * (k * i + ch), v);
      }
    }
    const uint64_t clut_at = in_at + 2 * c.input;
    CopyU16(in, out, clut_at, clut, c.clut);
    const uint64_t out_at = clut_at + 2 * c.clut;
    for (uint64_t ch = 0; ch < o; ++ch) {
      for (uint64_t k = 0; k < m; ++k) {
        uint16_t v = 0;
        in.Read(out_at + 2 * (ch * m + k), &v);
        out.Put(output + 2 * (k * o + ch), v);
      }
    }
  }
  return static_cast<int64_t>(rec);
}

// ---- "mft1" ----------------------------------------------------------------------

int64_t Mft1Body(const TagInput& in, RecordOut& out) {
  uint8_t i, o, g;
  if (!in.Read(8, &i) || !in.Read(9, &o) || !in.Read(10, &g)) return -1;
  LutCounts c;
  // This type stores no entry counts: both curve tables have 256 entries per channel. Entries are
  // single bytes, so the total is also the byte count, and this check covers the unchecked At
  // reads below.
  if (!CountLut(i, o, g, 256, 256, &c) || !in.Inside(48, c.total)) return -1;
  const uint64_t rec = out.PlaceRecord<CMM_TAG_MFT1>();
  const uint64_t input = out.Place(c.input, 1);
  const uint64_t clut = out.Place(c.clut, 1);
  const uint64_t output = out.Place(c.output, 1);
  if (!out.ok()) return -1;

  PutLutHeader<CMM_TAG_MFT1>(in, out, rec);
  out.PutPointer(rec + offsetof(CMM_TAG_MFT1, inputTables), input);
  out.PutPointer(rec + offsetof(CMM_TAG_MFT1, clut), clut);
  out.PutPointer(rec + offsetof(CMM_TAG_MFT1, outputTables), output);
  if (out.writing()) {
    const uint64_t in_at = 48;
    for (uint64_t ch = 0; ch < i; ++ch) {
      for (uint64_t k = 0; k < 256; ++k) out.Put(input + k * i + ch, *in.At(in_at + ch * 256 + k));
    }
    const uint64_t clut_at = in_at + c.input;
    out.PutBytes(clut, in.At(clut_at), c.clut);
    const uint64_t out_at = clut_at + c.clut;
    for (uint64_t ch = 0; ch < o; ++ch) {
      for (uint64_t k = 0; k < 256; ++k) out.Put(output + k * o + ch, *in.At(out_at + ch * 256 + k));
    }
  }
  return static_cast<int64_t>(rec);
}

// ---- "mAB ", "mBA " ------------------------------------------------------------

namespace {

// A curve set of `count` curves from `offset` on: the pointer array, then the
// decoded curves; the array's offset in the record, or -1.
int64_t CurveSet(const TagInput& in, RecordOut& out, uint64_t offset, uint32_t count) {
  // The array is placed ahead of the curves and filled in as each curve is decoded, because a
  // curve's place is known only after its body has run.
  const uint64_t pointers = out.Place(uint64_t{8} * count, 8);
  uint64_t at = offset;
  for (uint32_t j = 0; j < count; ++j) {
    // Keeps in.size() - at from wrapping round when the padding of the previous curve leads past
    // the end of the tag.
    if (!in.Inside(at, 0)) return -1;
    const int64_t length = CurveElementLength(in.At(at), in.size() - at);
    TagInput curve;
    if (length < 0 || !in.Element(at, static_cast<uint64_t>(length), &curve)) return -1;
    int64_t sub = -1;
    // A curve of another type leaves sub at -1, which fails the whole set.
    if (curve.HasSignature("curv")) sub = CurvBody(curve, out);
    else if (curve.HasSignature("para")) sub = ParaBody(curve, out);
    if (sub < 0 || !out.ok()) return -1;
    out.PutPointer(pointers + 8 * j, static_cast<uint64_t>(sub));
    // The next curve starts at the next multiple of 4 in the tag. A curve of 14 bytes at 32 ends
    // at 46, so the next one is looked for at 48. Padding missing after the last curve does no
    // harm, as the position is checked only when another curve is due.
    at = RoundUp4(at + static_cast<uint64_t>(length));
  }
  return static_cast<int64_t>(pointers);
}

// Reads the twelve matrix numbers at `offset`. It leaves the out.ok() check to LutAbBody, which
// makes it once all elements are placed.
int64_t Matrix(const TagInput& in, RecordOut& out, uint64_t offset) {
  if (!in.Inside(offset, sizeof(CMM_LUT_MATRIX))) return -1;
  const uint64_t rec = out.PlaceRecord<CMM_LUT_MATRIX>();
  CopyFixed(in, out, offset, rec, 12);
  return static_cast<int64_t>(rec);
}

// Copies the table header and puts the values right behind it in the same block. The size is the
// product of the nonzero grid bytes, the outputs and the precision: a 17 x 17 x 17 grid with 3
// outputs and precision 2 takes 29478 bytes.
int64_t Clut(const TagInput& in, RecordOut& out, uint64_t offset, uint32_t outputs) {
  uint8_t precision;
  if (!in.Inside(offset, sizeof(CMM_LUT_CLUT)) || !in.Read(offset + 16, &precision)) return -1;
  uint64_t nodes = 1;
  for (int d = 0; d < 16; ++d) {
    const uint8_t g = *in.At(offset + d);
    // A zero grid byte marks an unused dimension. Multiplying by it would make the table empty.
    if (g != 0 && !CheckedMul<uint64_t>(nodes, g, &nodes)) return -1;
  }
  uint64_t bytes;
  if (!CheckedMul<uint64_t>(nodes, outputs, &bytes) || !CheckedMul<uint64_t>(bytes, precision, &bytes) ||
      !in.Inside(offset + sizeof(CMM_LUT_CLUT), bytes)) {
    return -1;
  }
  const bool wide = precision > 1;
  // Values wider than a byte are copied as 16-bit units, so an odd last byte is dropped: 9 bytes
  // keep 8.
  const uint64_t kept = wide ? bytes / 2 * 2 : bytes;
  const uint64_t rec = out.Place(sizeof(CMM_LUT_CLUT) + kept, 8);
  if (!out.ok()) return -1;
  out.PutBytes(rec, in.At(offset), sizeof(CMM_LUT_CLUT));
  const uint64_t from = offset + sizeof(CMM_LUT_CLUT);
  const uint64_t to = rec + sizeof(CMM_LUT_CLUT);
  if (wide) CopyU16(in, out, from, to, bytes / 2);
  else out.PutBytes(to, in.At(from), bytes);
  return static_cast<int64_t>(rec);
}

int64_t LutAbBody(const TagInput& in, RecordOut& out, bool a_to_b) {
  uint8_t i, o;
  uint32_t off_b, off_matrix, off_m, off_clut, off_a;
  if (!in.Read(8, &i) || !in.Read(9, &o) || !in.Read(12, &off_b) || !in.Read(16, &off_matrix) ||
      !in.Read(20, &off_m) || !in.Read(24, &off_clut) || !in.Read(28, &off_a)) {
    return -1;
  }
  // The A curves belong to the device side and the B and M curves to the connection side, in both
  // directions. With 4 inputs and 3 outputs, A to B has 4 A, 3 M and 3 B curves; B to A with 3
  // inputs and 4 outputs has the same numbers.
  const uint32_t a_count = a_to_b ? i : o;
  const uint32_t b_count = a_to_b ? o : i;
  const uint32_t m_count = a_to_b ? o : i;

  const uint64_t rec = out.PlaceRecord<CMM_TAG_LUTAB>();
  // The elements lie in the order A curves, matrix, M curves, CLUT, B curves.
  int64_t a = 0, matrix = 0, m = 0, clut = 0, b = 0;
  // An offset of 0 means that the element is absent, and its position then stays 0. The order of
  // these calls fixes the order in the record, so it must not depend on where the tag stores the
  // elements.
  if (off_a != 0 && (a = CurveSet(in, out, off_a, a_count)) < 0) return -1;
  if (off_matrix != 0 && (matrix = Matrix(in, out, off_matrix)) < 0) return -1;
  if (off_m != 0 && (m = CurveSet(in, out, off_m, m_count)) < 0) return -1;
  if (off_clut != 0 && (clut = Clut(in, out, off_clut, o)) < 0) return -1;
  if (off_b != 0 && (b = CurveSet(in, out, off_b, b_count)) < 0) return -1;
  if (!out.ok()) return -1;

  PutHead(in, out, rec);
  out.Put(rec + offsetof(CMM_TAG_LUTAB, inputs), i);
  out.Put(rec + offsetof(CMM_TAG_LUTAB, outputs), o);
  uint16_t padding = 0;
  in.Read(10, &padding);
  out.Put(rec + offsetof(CMM_TAG_LUTAB, padding), padding);
  out.Put(rec + offsetof(CMM_TAG_LUTAB, offsetB), off_b);
  out.Put(rec + offsetof(CMM_TAG_LUTAB, offsetMatrix), off_matrix);
  out.Put(rec + offsetof(CMM_TAG_LUTAB, offsetM), off_m);
  out.Put(rec + offsetof(CMM_TAG_LUTAB, offsetClut), off_clut);
  out.Put(rec + offsetof(CMM_TAG_LUTAB, offsetA), off_a);

  struct Part {
    bool present;
    int64_t at;
  };
  // The slots follow the order of processing, which is reversed for B to A. An absent element
  // keeps its slot as a null pointer, so the later ones do not move up.
  const Part parts_ab[5] = {{off_a != 0, a}, {off_clut != 0, clut}, {off_m != 0, m}, {off_matrix != 0, matrix},
                            {off_b != 0, b}};
  const Part parts_ba[5] = {{off_b != 0, b}, {off_matrix != 0, matrix}, {off_m != 0, m}, {off_clut != 0, clut},
                            {off_a != 0, a}};
  const Part* parts = a_to_b ? parts_ab : parts_ba;
  for (int k = 0; k < 5; ++k) {
    const uint64_t field = rec + offsetof(CMM_TAG_LUTAB, elements) + 8 * static_cast<uint64_t>(k);
    if (parts[k].present) out.PutPointer(field, static_cast<uint64_t>(parts[k].at));
    else out.PutNull(field);
  }
  return static_cast<int64_t>(rec);
}

}  // namespace

int64_t MabBody(const TagInput& in, RecordOut& out) { return LutAbBody(in, out, true); }
int64_t MbaBody(const TagInput& in, RecordOut& out) { return LutAbBody(in, out, false); }

}  // namespace vorn::colour::detail
