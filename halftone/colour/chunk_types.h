// The tagged chunk layouts of a colour-table document and the factory that
// picks one by tag. Each layout is a set of field descriptors with count
// rules, so a chunk reads itself from a document without a length field and
// writes back unchanged. Only the table chunks carry values this module
// interprets; every other layout is carried byte for byte.
//
// Setters of count-giving fields write the new value and then re-count the
// fields that depend on it, in field order; they return false when one of
// those updates failed (the new value stays written).
#ifndef VORN_HALFTONE_COLOUR_CHUNK_TYPES_H
#define VORN_HALFTONE_COLOUR_CHUNK_TYPES_H

#include <cstdint>

#include "halftone/colour/chunk.h"

namespace vorn::colour {

// The version of documents this module creates.
inline constexpr uint32_t kChunkVersionCurrent = 5100;

// The decimal number of the header's four version characters; the first
// non-digit ends it ("51x0" is 51, "abcd" is 0).
uint32_t ParseChunkVersion(const uint8_t chars[4]);

// Table layout A: "clut" and "cgry" (8-bit values), "wlut" and "wgry"
// (16-bit values).
//   1 I, 2 O, 3 carried byte, 4 G(k) x I, 5 ink codes x O,
//   6 grid values x (G(0) + ... + G(I-1)), 7 table x O x G(0) x ... x G(I-1)
class CTableChunk : public CTaggedChunk {
 public:
  explicit CTableChunk(bool wide);
  uint32_t GetValueBytes() const { return GetFieldElementSize(6); }
  uint32_t GetInputCount() const { return GetElement(1, 0); }
  bool SetInputCount(uint32_t i);
  uint32_t GetOutputCount() const { return GetElement(2, 0); }
  bool SetOutputCount(uint32_t o);
  uint32_t GetCarriedByte() const { return GetElement(3, 0); }
  bool SetCarriedByte(uint32_t b) { return SetElement(3, 0, b); }
  uint32_t GetGridSize(uint32_t k) const { return GetElement(4, k); }
  bool SetGridSize(uint32_t k, uint32_t g);
  uint8_t* GetInkCodes() { return GetFieldPointer(5); }
  // The grid values of input axis k.
  uint8_t* GetGridValues(uint32_t k);
  uint8_t* GetTable() { return GetFieldPointer(7); }
  // The O output values of node n.
  uint8_t* GetNodeRow(uint32_t n);
};

// Curve layout B: "mlut" (8-bit) and "wmlt" (16-bit).
//   1 I, 2 O, 3 carried byte, 4 G, 5 grid values x (I x G),
//   6 table x (O x G to the power I)
class CCurveChunk : public CTaggedChunk {
 public:
  explicit CCurveChunk(bool wide);
  uint32_t GetValueBytes() const { return GetFieldElementSize(5); }
  uint32_t GetInputCount() const { return GetElement(1, 0); }
  bool SetInputCount(uint32_t i);
  uint32_t GetOutputCount() const { return GetElement(2, 0); }
  bool SetOutputCount(uint32_t o);
  uint32_t GetCarriedByte() const { return GetElement(3, 0); }
  bool SetCarriedByte(uint32_t b) { return SetElement(3, 0, b); }
  uint32_t GetGridSize() const { return GetElement(4, 0); }
  bool SetGridSize(uint32_t g);
  uint8_t* GetGridValues() { return GetFieldPointer(5); }
  uint8_t* GetTable() { return GetFieldPointer(6); }
};

// Tone tables: "gmcn" (256 bytes) and "wgcn" (65536 words).
//   1 byte, 2 byte, 3 the table
class CToneChunk : public CTaggedChunk {
 public:
  explicit CToneChunk(bool wide);
  uint32_t GetValueBytes() const { return GetFieldElementSize(3); }
  uint8_t* GetToneTable() { return GetFieldPointer(3); }
};

// Extended tables: "egry" (8-bit grid sizes) and "abwp" (16-bit grid sizes).
//   1 I, 2 O, 3 B, 4 G(k) x I, 5 u16, 6 u8, 7 u8, 8 u8 x 2, 9 u8 x O,
//   10 u8 x (G(0) + ... + G(I-1)), 11 u16 x O x G(0) x ... x G(I-1)
class CExtTableChunk : public CTaggedChunk {
 public:
  explicit CExtTableChunk(bool wideGrid);
  uint32_t GetInputCount() const { return GetElement(1, 0); }
  bool SetInputCount(uint32_t i);
  uint32_t GetOutputCount() const { return GetElement(2, 0); }
  bool SetOutputCount(uint32_t o);
  uint32_t GetGridSize(uint32_t k) const { return GetElement(4, k); }
  bool SetGridSize(uint32_t k, uint32_t g);
};

// "ctcn": 1 A, 2, 3 B, 4 (u8 each), 5 u8 x A, 6 u16 x 6, 7 u16 x (A x B),
// 8 u16 x ((B + 2) x A).
class CCtcnChunk : public CTaggedChunk {
 public:
  CCtcnChunk();
};

// "inkd", by the document version V fixed at creation. V >= 5100: 1 u8,
// 2 N, 3 u8 x N, 4 u16 x N. Below: fields 1 to 3 empty, 4 u16 x 19.
class CInkdChunk : public CTaggedChunk {
 public:
  explicit CInkdChunk(uint32_t version);
  uint32_t GetVersion() const { return version_; }
  uint32_t GetInkCount() const { return version_ >= kChunkVersionCurrent ? GetElement(2, 0) : 0; }
  bool SetInkCount(uint32_t n);

 private:
  uint32_t version_;
};

// A layout of fixed fields after the tag.
struct FixedField {
  uint32_t width;
  uint32_t count;
};
class CFixedChunk : public CTaggedChunk {
 public:
  CFixedChunk(const FixedField* fields, uint32_t count);
};

// A new chunk of the layout that `tag` names (a bare tagged chunk for tags it
// does not know), carrying `tag`; "inkd" takes its layout from `version`.
// NULL only when memory runs out. The caller owns the chunk.
CTaggedChunk* CreateChunkOfVersion(uint32_t tag, uint32_t version);

}  // namespace vorn::colour

#endif
