// The tagged colour table (resource kind 1) and the SMB table (kind 2).
//
// Colour table: "KQ" at bytes 0-1, the version as four ASCII digits "5100"
// at 16-19, a u32 entry count at 20 and from 24 directory entries {tag,
// u32 offset}. An entry names a chunk when its tag is one the table knows
// and its target starts with the same tag; the last such entry of a tag
// wins. Chunks have no length of their own: everything a chunk's fields
// name must lie inside the table.
//
// The second generation also reads the 16-bit tables: "wlut" is the "clut"
// layout with input curves and nodes of u16 values (curves from 0 to
// 0xFF00), "wmlt" the "mlut" layout with a curve and rows of u16 values.
//
// SMB table: signature FB 69 F7 DC at 4-7, u32 version 5 at 8, u32 offset of
// the block list at 12, u16 row length R at 16. Per ink c <= 6 columns of R
// elements, element (row r, column j) at data + (R x j + r) x element size;
// the first generation takes up to 16 inks, the second up to 32.
#ifndef VORN_HALFTONE_RUK_TABLES_COLOUR_TABLE_H
#define VORN_HALFTONE_RUK_TABLES_COLOUR_TABLE_H

#include <cstddef>
#include <cstdint>

#include "halftone/engine/channel_table.h"
#include "halftone/engine/ruk_ink_set.h"
#include "halftone/engine/ruk_pool.h"
#include "halftone/engine/ruk_unpack.h"

namespace vorn::ht {

// Codes recorded in the error state.
inline constexpr uint32_t kClutErrMagic = 4451;    // no "KQ"; directory or a chunk outside the table
inline constexpr uint32_t kClutErrVersion = 4452;  // bytes 16-19 are not "5100"
inline constexpr uint32_t kClutErrGamma = 4453;    // egry value and gama value differ
inline constexpr uint32_t kClutErrChannels = 4454; // clut: c not 3 or 4, or the chunk does not fit
inline constexpr uint32_t kClutErrGrid = 4455;     // clut: grid sizes differ
inline constexpr uint32_t kClutErrCurves = 4456;   // clut: input curves differ
inline constexpr uint32_t kClutErrCurve = 4457;    // clut: first curve not monotonic 0..255
inline constexpr uint32_t kClutErrMlut = 4458;     // mlut: curve invalid or chunk does not fit
inline constexpr uint32_t kClutErrRange = 4459;    // egry range code, abwp format, or a short chunk
inline constexpr uint32_t kClutErrEgryCurve = 4460;
inline constexpr uint32_t kSmbErrSignature = 4551;
inline constexpr uint32_t kSmbErrVersion = 4552;
inline constexpr uint32_t kSmbErrInkRecord = 4553;  // record byte 1 not 255, or record outside
inline constexpr uint32_t kSmbErrColumns = 4554;    // column counts differ or above 6
inline constexpr uint32_t kSmbErrBlock3 = 4555;     // block-3 item missing, or its data outside
inline constexpr uint32_t kSmbErrBlock1 = 4556;     // block-1 item missing or bad element size
inline constexpr uint32_t kSmbErrBlock2 = 4557;

// A "clut" chunk, or a "wlut" chunk with valueBytes 2.
struct RUK_CLUT_CHUNK {
  int32_t channels;     // c, -1 without a clut chunk
  int32_t nodeBytes;    // m: the output slots
  int32_t byte6;
  int32_t grid;         // g
  const uint8_t* codes;  // m output ink codes
  const uint8_t* curve;  // the first input curve, g values
  const uint8_t* nodes;  // g^c nodes of m values
  int32_t valueBytes;    // 1, or 2 for little-endian u16 curves and nodes
};

// An "mlut" chunk, or a "wmlt" chunk with valueBytes 2.
struct RUK_MLUT_CHUNK {
  int32_t bytes[3];  // bytes 4 to 6; byte 5 is the row length
  int32_t length;    // curve length n, -1 without an mlut chunk
  const uint8_t* curve;
  const uint8_t* data;  // n rows of byte 5 values
  int32_t valueBytes;   // 1 or 2, as for the clut
};

struct RUK_EGRY_CHUNK {
  int32_t bytes[4];  // bytes 4 to 7; byte 5 the code count k, byte 7 the curve length q
  int32_t value;     // bytes 8-9, -1 without an egry chunk
  int32_t rangeValue;
  const uint8_t* codes;  // k bytes
  const uint8_t* curve;  // q bytes
  const uint8_t* rows;   // q rows of k u16
};

struct RUK_ABWP_CHUNK {
  int32_t format;      // byte 4, -1 without an abwp chunk
  int32_t codeCount;   // n
  int32_t rows;        // r
  int32_t count;
  int32_t rangeValue;
  const uint8_t* codes;  // n codes, 255 an empty slot
  const uint8_t* bytes;  // r bytes
  const uint8_t* values; // r rows of n u16
};

struct RUK_COLOUR_TABLE {
  RUK_CLUT_CHUNK clut;
  RUK_MLUT_CHUNK mlut;
  RUK_EGRY_CHUNK egry;
  int32_t cdbg[2];  // end points for 0 and 255, -1 when absent
  int32_t mdbg[2];
  int32_t gama;
  // Read only for a table with an abwp chunk; 0 otherwise.
  int32_t inkdValue;  // the inkd value of ink code 20, -1 without an inkd chunk
  RUK_ABWP_CHUNK abwp;
  int32_t ctcn[kCtcnWords];
  int32_t hasAbwp;
  // Read only with kColourTableWide; channels and length -1 otherwise.
  RUK_CLUT_CHUNK wlut;
  RUK_MLUT_CHUNK wmlt;
};

// The parsed table in pool memory, or NULL with the cause recorded (a table
// refused for its inkd, abwp or ctcn content records no code).
RUK_COLOUR_TABLE* ParseColourTable(RUK_RESOURCE table, RUK_MEM_POOL* pool);
// Forms beyond the first generation's chunks.
inline constexpr uint32_t kColourTableWide = 1;  // "wlut" and "wmlt" as well
// ParseColourTable reading the forms too; a wlut or wmlt chunk fails with
// the code of its 8-bit twin.
RUK_COLOUR_TABLE* ParseColourTableEx(RUK_RESOURCE table, uint32_t forms, RUK_MEM_POOL* pool);
// The pool's result; 4401 for NULL.
uint32_t FreeColourTable(RUK_COLOUR_TABLE* table, RUK_MEM_POOL* pool);

// 1 when the s16 values at p and p + 2 are 75 and -75 (p inside size bytes).
int32_t CheckTableSignature(const uint8_t* p, size_t size);
// Index of value in a list {count, words}, or -1.
int32_t FindWordIndex(const int32_t* list, int32_t value);
// The number of the first n codes before the first 255.
int32_t CountBefore255(const uint8_t* codes, int32_t n);

// Accessors: -1 for a NULL table, an index out of range or a missing chunk.
int32_t GetClutGridSize(const RUK_COLOUR_TABLE* t);
int32_t GetClutOutputCode(const RUK_COLOUR_TABLE* t, int32_t i);
int32_t GetClutOutputCount(const RUK_COLOUR_TABLE* t);  // codes before the first 255
int32_t GetClutCurveValue(const RUK_COLOUR_TABLE* t, int32_t i);
// Lookup modes: all outputs, all but output k (0 there), only output k.
inline constexpr int32_t kClutAll = 0;
inline constexpr int32_t kClutAllBut = 1;
inline constexpr int32_t kClutOnly = 2;
// The output count's first bytes of the node into out: 0, or -1 (c must be
// 3, respectively 4, each index below g, mode 0..2).
int32_t LookupClut3(const RUK_COLOUR_TABLE* t, int32_t i0, int32_t i1, int32_t i2, int32_t mode,
                    int32_t k, uint8_t* out);
int32_t LookupClut4(const RUK_COLOUR_TABLE* t, int32_t c0, int32_t c1, int32_t c2, int32_t c3,
                    int32_t mode, int32_t k, uint8_t* out);
int32_t GetMlutByte(const RUK_COLOUR_TABLE* t, int32_t byte);  // bytes 4 to 7
int32_t GetMlutCurveValue(const RUK_COLOUR_TABLE* t, int32_t i);
int32_t IsBelowMlutWidth(const RUK_COLOUR_TABLE* t, int32_t i);  // 1, 0, or -1
// Row i (below the curve length) of byte-5 bytes into out: 0 or -1.
int32_t CopyMlutRow(const RUK_COLOUR_TABLE* t, int32_t i, uint8_t* out);
int32_t GetEgryValue(const RUK_COLOUR_TABLE* t);
int32_t GetEgryRange(const RUK_COLOUR_TABLE* t);
int32_t GetEgryCode(const RUK_COLOUR_TABLE* t, int32_t i);
int32_t GetEgryCodeCount(const RUK_COLOUR_TABLE* t);  // codes before the first 255
int32_t GetEgryCurveValue(const RUK_COLOUR_TABLE* t, int32_t i);
// Row i as 16-bit values, modes as for the clut: 0 or -1 (the code count
// may not exceed the clut's node bytes).
int32_t CopyEgryRow(const RUK_COLOUR_TABLE* t, int32_t i, int32_t mode, int32_t k,
                    uint16_t* out);
// The first count values of a node or row into out with a lookup mode's
// rule (0 where the mode drops one), the values read by value(i): 0, or -1
// for a NULL out or an unknown mode.
template <class Out, class Value>
int32_t CopyWithMode(int32_t count, int32_t mode, int32_t k, Value value, Out* out) {
  if (out == nullptr || mode < kClutAll || mode > kClutOnly) return -1;
  for (int32_t j = 0; j < count; ++j) {
    const bool keep = mode == kClutAll || (mode == kClutAllBut ? j != k : j == k);
    out[j] = keep ? static_cast<Out>(value(j)) : Out{0};
  }
  return 0;
}
int32_t GetCdbg(const RUK_COLOUR_TABLE* t, int32_t end);  // end 0: input 0, 1: input 255
int32_t GetMdbg(const RUK_COLOUR_TABLE* t, int32_t end);
int32_t GetGamaValue(const RUK_COLOUR_TABLE* t);
int32_t GetAbwpCode(const RUK_COLOUR_TABLE* t, int32_t i);
int32_t GetAbwpByte(const RUK_COLOUR_TABLE* t, int32_t i);
int32_t GetAbwpCodeCount(const RUK_COLOUR_TABLE* t);  // codes other than 255
int32_t CopyAbwpRow(const RUK_COLOUR_TABLE* t, int32_t i, uint16_t* out);
int32_t GetInkdValue(const RUK_COLOUR_TABLE* t);   // positive, else -1
int32_t GetAbwpRange(const RUK_COLOUR_TABLE* t);   // positive, else -1
int32_t GetCtcnWord(const RUK_COLOUR_TABLE* t, int32_t i);  // non-negative, else -1
// Three 6-word vectors A and B from the ctcn data: with no abwp code 4 or 5
// those of entry kinds 1, 2, 3; with exactly two such codes those of kinds
// 4, 5, 3. A = {r2, r0, r3, r1, limit minimum, limit maximum}, B = {q4, q2,
// q5, q3, q1, q0} of each kind's range r and parameters q. 0, or -1.
int32_t GetConversionVectors(const RUK_COLOUR_TABLE* t, int32_t (*a)[6], int32_t (*b)[6]);

// ---- SMB table ----

struct RUK_SMB_INK {
  const uint8_t* data;
  int32_t value1;       // the block-1 value
  int32_t elementSize;  // 1 or 2
  int32_t rowLength;    // R, from the header
  int32_t columnCount;  // c, at most 6
  int32_t columnValue[6];  // the records' s16 divided by 10; 0 beyond c
  int32_t end0;
  int32_t end255;
};

inline constexpr int kSmbInkMax = 32;

struct RUK_SMB_TABLE {
  int32_t inkCount;
  int32_t codes[kSmbInkMax];  // -1 beyond the ink count
  RUK_SMB_INK inks[kSmbInkMax];
};

// The parsed table in pool memory, or NULL with the cause recorded (a block
// list without its ink block or with an ink count outside 1..16 records no
// code).
RUK_SMB_TABLE* ParseSmbTable(RUK_RESOURCE table, RUK_MEM_POOL* pool);
// The same with ink counts 1..inkLimit (at most kSmbInkMax).
RUK_SMB_TABLE* ParseSmbTableEx(RUK_RESOURCE table, int32_t inkLimit, RUK_MEM_POOL* pool);
// The pool's result; 4501 for NULL.
uint32_t FreeSmbTable(RUK_SMB_TABLE* table, RUK_MEM_POOL* pool);

// Accessors by ink code: -1 when the table or the code is absent or an
// index is out of range.
int32_t GetSmbColumnCount(const RUK_SMB_TABLE* t, int32_t code);
int32_t GetSmbRowLength(const RUK_SMB_TABLE* t, int32_t code);
int32_t GetSmbValue1(const RUK_SMB_TABLE* t, int32_t code);
int32_t GetSmbColumnValue(const RUK_SMB_TABLE* t, int32_t code, int32_t j);
int32_t GetSmbEntry(const RUK_SMB_TABLE* t, int32_t code, int32_t row, int32_t column);
int32_t GetSmbElementSize(const RUK_SMB_TABLE* t, int32_t code);  // 1 or 2
int32_t GetSmbEnd0(const RUK_SMB_TABLE* t, int32_t code);
int32_t GetSmbEnd255(const RUK_SMB_TABLE* t, int32_t code);

}  // namespace vorn::ht

#endif
