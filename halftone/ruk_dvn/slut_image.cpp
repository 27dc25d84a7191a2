// The SLUT image writers, the object's frame and the queries of the image
// and its summary.
#include "halftone/ruk_dvn/slut_image.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "halftone/engine/ruk_helpers.h"
#include "halftone/engine/table_blocks.h"
#include "halftone/ruk/job/setup_image.h"
#include "halftone/ruk_dvn/conversion.h"
#include "halftone/ruk_dvn/dvn_instance.h"

namespace vorn::ht::dvn {

namespace {

constexpr uint32_t kSlutIdColourLut3 = 0x1010;
constexpr uint32_t kSlutIdColourLut4 = 0x1030;
constexpr uint32_t kSlutIdCurveLut = 0x20;
constexpr uint32_t kSlutIdPreTables = 0x30001;
constexpr uint32_t kSlutIdGridTables = 0x30002;
constexpr uint32_t kSlutIdGridInfo = 0x20001;
constexpr uint32_t kSlutIdDitherHead = 0x40000;
constexpr uint32_t kSlutIdDitherTable = 0x40010;

// LUT kinds the writer accepts: plain kind copies byte rows padded to 4, packed kind unpacks
// 32-bit words, and the third writes curve tables. LutPart refuses any other value.
constexpr uint8_t kSlutLutPlain = 0;
constexpr uint8_t kSlutLutPacked = 1;
constexpr uint8_t kSlutLutCurves = 2;

constexpr size_t kSlutTableEntries = 256;
constexpr size_t kSlutSectionHead = 16;
// Payload offset of the CRC field in the curve LUT with one table, and in
// every other LUT block.
constexpr size_t kSlutCrcFieldShort = 8;
// SlutLutHead puts 4 + 4 + 2 + 2 bytes in front of the field, hence 12. A change to that head must
// move this constant too, or the checksum lands on other data.
constexpr size_t kSlutCrcFieldLong = 12;
// Size of a ramp section with one area: 16 head bytes, a 4-byte count, one 4-byte offset, the
// 4-byte area index and 256 ramp bytes.
constexpr uint32_t kSlutCurveRampSize = 284;
constexpr bool kSlutLittleEndian = std::endian::native == std::endian::little;

using SlutHead = std::array<uint8_t, kSlutSectionHead>;

// The two screen kinds carry no colour LUT. Their image starts with the level tables and gets no
// checksum, since the CRC field lives in the LUT head.
bool SlutHasLutPart(const SLUT_LUT_PART& lut) {
  return lut.methodKind != kDvnKindScreen && lut.methodKind != kDvnKindScreenDirect;
}

size_t RoundUp4(size_t n) { return n + PadTo4(n); }

// Head of the LUT blocks with a table list: u32 version, four bytes, u16
// 0xFFFF, u16 grid, the CRC field (0).
SlutHead SlutLutHead(uint32_t version, uint32_t b4, uint32_t b5, uint32_t b6, uint32_t b7,
                     uint32_t grid) {
  // Zero-initialised, so the four bytes behind the grid, the CRC field, stay 0 until SerializeSlut
  // has the whole image to sum.
  SlutHead h{};
  uint8_t* at = h.data();
  PutU32LE(&at, version);
  for (uint32_t b : {b4, b5, b6, b7}) PutU8(&at, b);
  PutU16LE(&at, 0xFFFF);
  PutU16LE(&at, grid);
  return h;
}

// Head of the table and grid sections: u32 version, u8, u16 entry count, 9
// zero bytes.
SlutHead SlutListHead(uint32_t version, uint32_t b4, uint32_t entries) {
  SlutHead h{};
  uint8_t* at = h.data();
  PutU32LE(&at, version);
  PutU8(&at, b4);
  PutU16LE(&at, entries);
  return h;
}

// A section of count tables behind its head: u32 count, the tables'
// offsets from the payload start, then the tables, which writeTable(out,
// k) writes (0 refuses). The head and the offsets are written last.
// *tableBytes: the bytes of all tables.
template <class WriteTable>
size_t WriteSlutSection(uint8_t** cursor, uint32_t id, const SlutHead& head, uint32_t count,
                        bool pad, size_t* tableBytes, WriteTable&& writeTable) {
  TableBlock b(cursor, id);
  // Remembered before anything is written, because the cursor moves on while the head and offsets
  // are filled in afterwards. It is null in a counting pass.
  uint8_t* front = b.At();
  // Bytes in front of the first table, reserved as zeros. With 3 tables this is 16 + 4 + 12 = 32,
  // so the first offset stored is 32; if each table takes 516 bytes, the second offset is 548.
  const size_t lead = kSlutSectionHead + 4 + 4 * size_t{count};
  b.payload += PutZeros(b.Out(), lead);
  for (uint32_t k = 0; k < count; ++k) {
    const size_t offset = b.payload;
    const size_t n = writeTable(b.Out(), k);
    // Leaves the block unclosed. Callers must pass the 0 on, as they do, so that the whole image
    // is refused and the partial bytes are not used.
    if (n == 0) return 0;
    b.payload += n;
    if (front != nullptr) {
      uint8_t* at = front + kSlutSectionHead + 4 + 4 * size_t{k};
      PutU32LE(&at, static_cast<uint32_t>(offset));
    }
  }
  // Taken before Close, so the block's padding is not counted, but the index word in front of each
  // table is.
  if (tableBytes != nullptr) *tableBytes = b.payload - lead;
  if (front != nullptr) {
    std::memcpy(front, head.data(), head.size());
    uint8_t* at = front + kSlutSectionHead;
    PutU32LE(&at, count);
  }
  return b.Close(pad);
}

// True in the counting pass, where there is no cursor or the cursor holds null. Code that touches
// the output directly must test this first; it still has to return the size that the writing pass
// will produce.
bool SlutCounting(uint8_t** out) { return out == nullptr || *out == nullptr; }

// Stores the low `bytes` bytes of word at p, little-endian.
void PutWordBytes(uint8_t* p, uint32_t word, size_t bytes) {
  for (size_t i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(word >> (8 * i));
}

// The writer of one serialisation pass.
struct SlutWriter {
  // Held by non-const reference because a pass also records results in the object: the positions
  // of the tables in the image and the sizes of the pre-tables and grid tables.
  SLUT_OBJECT& o;
  uint32_t areas;
  int32_t outputs;
  // Only the first `outputs` entries are filled, by SerializeSlut before any block is written.
  SLUT_INK_IDS ids[kDvnInkMax];
  size_t crcField;  // image offset of the CRC field, 0 without one

  const SLUT_LUT_PART& lut() const { return o.lut; }

  // ---- Colour LUT ----

  uint64_t Nodes() const {
    // Grid points to the power of the dimension: a grid of 17 in 4 dimensions gives 83521 nodes.
    // The product is 64-bit so that ColourLut can compare the table size with the 32-bit limit.
    uint64_t n = 1;
    for (uint32_t i = 0; i < lut().dimension; ++i) n *= lut().lutGrid;
    return n;
  }

  // The colour object of area k when it has the LUT part's shape.
  const SEP_LUT* ColourSource(uint32_t k) const {
    // The type 3 object is tried before type 4. ColourTable copies by the LUT part's numbers and
    // not by the source's own, so each shape check here keeps its reads in step with the source
    // rows; a mismatch returns null and refuses the image.
    if (lut().sources == nullptr) return nullptr;
    const RUK_DVN_COLOUR_PAIR* pair = lut().sources[k];
    const SEP_LUT* src = GetType3Object(pair);
    if (src == nullptr) src = GetType4Object(pair);
    const uint32_t outputs = lut().outputCount;
    const uint32_t elem = lut().lutElementSize;
    if (src == nullptr || src->dimension != lut().dimension ||
        src->elementSize != static_cast<int32_t>(elem)) {
      return nullptr;
    }
    if (lut().lutKind == kSlutLutPacked) {
      // A word holds four 8-bit or two 16-bit values, rounded up per node: 6 outputs need 2 words
      // at one byte each and 3 words at two bytes.
      const uint32_t words = elem == 1 ? (outputs + 3) / 4 : (outputs + 1) / 2;
      if (src->packedValues == nullptr || src->gridInfoCount != lut().lutGrid ||
          src->wordsPerNode != static_cast<int32_t>(words)) {
        return nullptr;
      }
    } else if (src->plainValues == nullptr ||
               src->plainGridPoints != static_cast<int32_t>(lut().lutGrid) ||
               src->plainRowBytes != static_cast<int32_t>(RoundUp4(size_t{outputs} * elem))) {
      return nullptr;
    }
    return src;
  }

  // u32 k, then per node the outputs' values in plane-list order.
  size_t ColourTable(uint8_t** out, uint32_t k) {
    // The source is looked up in the counting pass as well, so a missing or mismatched table is
    // refused before the image buffer is allocated.
    const SEP_LUT* src = ColourSource(k);
    if (src == nullptr) return 0;
    const size_t nodes = static_cast<size_t>(Nodes());
    const size_t outputs = lut().outputCount;
    const size_t elem = lut().lutElementSize;
    // Taken before the index word goes out, so the stored position points at that word and the
    // node values start 4 bytes later.
    uint8_t* table = SlutCounting(out) ? nullptr : *out;
    size_t n = PutU32LE(out, k);
    const size_t bytes = nodes * outputs * elem;
    if (table == nullptr) return n + bytes;
    uint8_t* p = *out;
    if (lut().lutKind == kSlutLutPacked && elem == 1) {
      // Identity order: the packed values already stand in plane-list order, and the helper is
      // used only to unpack them. Its byte count must equal the expected size or the table is
      // refused.
      uint8_t order[kDvnInkMax];
      for (size_t o = 0; o < outputs; ++o) order[o] = static_cast<uint8_t>(o);
      if (WriteOrderedNodes(p, nodes, static_cast<int32_t>(outputs), order, src->packedValues) !=
          bytes) {
        return 0;
      }
    } else if (lut().lutKind == kSlutLutPacked) {
      // Two halfwords a word, output o at word o / 2, shift 16 (o mod 2):
      // with an even output count the words' little-endian bytes.
      const size_t words = (outputs + 1) / 2;
      const uint32_t* w = src->packedValues;
      if (kSlutLittleEndian && outputs % 2 == 0) {
        std::memcpy(p, w, bytes);
      } else {
        // The source advances by whole words and the output by the values alone. With 5 outputs a
        // node takes 3 words (12 bytes) but writes 10 bytes, because the upper half of the last
        // word is dropped.
        for (size_t node = 0; node < nodes; ++node, w += words, p += 2 * outputs) {
          for (size_t i = 0; i < outputs / 2; ++i) PutWordBytes(p + 4 * i, w[i], 4);
          if (outputs % 2 != 0) PutWordBytes(p + 2 * (outputs - 1), w[outputs / 2], 2);
        }
      }
    } else {
      const size_t row = RoundUp4(outputs * elem);
      const uint8_t* r = src->plainValues;
      for (size_t node = 0; node < nodes; ++node, r += row, p += outputs * elem) {
        if (elem == 1) {
          std::memcpy(p, r, outputs);
        } else {
          // Each halfword is read in host order through memcpy, which needs no alignment, and
          // stored low byte first, so the image is the same on any host.
          for (size_t o = 0; o < outputs; ++o) {
            uint16_t v;
            std::memcpy(&v, r + 2 * o, 2);
            PutWordBytes(p + 2 * o, v, 2);
          }
        }
      }
    }
    *out += bytes;
    // A position that is already set is kept. The counting pass returns earlier and so leaves the
    // positions alone.
    if (o.lut.lutTablePositions[k] == nullptr) o.lut.lutTablePositions[k] = table;
    return n + bytes;
  }

  size_t ColourLut(uint8_t** cursor) {
    const SLUT_LUT_PART& l = lut();
    // The node stride has to equal outputs times element size, and one table has to fit in 32
    // bits, since offsets and sizes are stored as u32. The output limit also protects the order
    // array in ColourTable.
    if ((l.dimension != 3 && l.dimension != 4) || l.lutGrid < 1 || l.outputCount < 1 ||
        l.outputCount > kDvnInkMax || (l.lutElementSize != 1 && l.lutElementSize != 2) ||
        l.lutGridOffset != l.outputCount * l.lutElementSize ||
        Nodes() * l.lutGridOffset > UINT32_MAX) {
      return 0;
    }
    // The head has one byte for the ink set, so ids from 1000 up are stored less 1000: 1005
    // becomes 5.
    const uint32_t inkSetByte = l.inkSetId >= 1000 ? l.inkSetId - 1000 : l.inkSetId;
    const SlutHead head =
        SlutLutHead(1, l.outputCount, l.lutElementSize, inkSetByte, l.lutKind, l.lutGrid);
    const uint32_t id = l.dimension == 3 ? kSlutIdColourLut3 : kSlutIdColourLut4;
    // Counted from the image start, which holds because the LUT block is the first one that
    // SerializeSlut writes.
    crcField = kBlockHeaderBytes + kSlutCrcFieldLong;
    return WriteSlutSection(cursor, id, head, areas, true, nullptr,
                            [&](uint8_t** out, uint32_t k) { return ColourTable(out, k); });
  }

  // ---- Pre-tables, grid tables and grid positions ----

  bool Narrow() const { return lut().lutElementSize == 1; }

  // A value through the converter with the format's own widths.
  bool Requantise(uint32_t* v, int32_t format) const {
    // The widths passed match the fraction bits of each format (8 or 7 in the 16-bit container, 16
    // in the 32-bit one), so the shift is 0 and the value comes back unchanged. Changing a width
    // here would rescale every table entry.
    if (Narrow()) {
      return ConvertFixedPoint(v, kFixedContainer16, format, 8,
                               format == kFixedFormatPreTable ? 8 : 7) == 0;
    }
    return ConvertFixedPoint(v, kFixedContainer32, format, 16, 16) == 0;
  }

  // An 8-bit table's grid value with every bit from bit 7 up one place
  // higher.
  static uint32_t SpreadGridValue(uint32_t v) { return ((v & ~0x7Fu) << 1) | (v & 0x7Fu); }

  size_t PutEntry(uint8_t** out, uint32_t v) const {
    return Narrow() ? PutU16LE(out, v) : PutU32LE(out, v);
  }

  // One area's table behind its index word: 4 + 256 * 2 = 516 bytes with 8-bit elements, 4 + 256 *
  // 4 = 1028 with 16-bit ones. A null table refuses the section.
  size_t PreTable(uint8_t** out, uint32_t k) const {
    const uint32_t* t = lut().preTables[k];
    if (t == nullptr) return 0;
    size_t n = PutU32LE(out, k);
    for (size_t i = 0; i < kSlutTableEntries; ++i) {
      uint32_t v = t[i];
      if (!Requantise(&v, kFixedFormatPreTable)) return 0;
      n += PutEntry(out, v);
    }
    return n;
  }

  size_t GridTable(uint8_t** out, uint32_t k) const {
    const uint32_t* g = lut().gridTables[k];
    if (g == nullptr) return 0;
    size_t n = PutU32LE(out, k);
    // Flag 0 stores one value for each grid position, sampled from the 256-entry table; any other
    // flag stores the whole table. TableSections picks the entry count in the head by the same
    // test, so the two must change together.
    const bool sampled = lut().gridTableFlag == 0;
    const size_t entries = sampled ? lut().gridInformationCount : kSlutTableEntries;
    for (size_t i = 0; i < entries; ++i) {
      uint32_t v = 0;
      if (!sampled) {
        v = g[i];
      } else if (Narrow()) {
        // With 8-bit elements a position is a plain index into the table, and one past the last
        // entry refuses the section.
        const uint32_t p = lut().gridPositions[k][i];
        if (p >= kSlutTableEntries) return 0;
        v = g[p];
      } else {
        // The table interpolated at the 8.8 position.
        const uint32_t p = lut().gridPositions[k][i];
        const uint32_t at = p >> 8;
        // The high bits choose the entry and the low 8 bits the share of the step to the next one:
        // position 0x0A40 gives entry 10 plus 64/256 of the step to entry 11. From entry 255 on
        // the last value is used, so at + 1 stays inside the table.
        v = at >= 255 ? g[255] : g[at] + (((g[at + 1] - g[at]) * (p & 255)) >> 8);
      }
      if (!Requantise(&v, kFixedFormatGridTable)) return 0;
      // 8-bit grid values have 7 fraction bits; spreading them makes the integer part start at bit
      // 8, as in the pre-tables, and leaves bit 7 clear. For example 0x1FF becomes 0x37F.
      n += PutEntry(out, Narrow() ? SpreadGridValue(v) : v);
    }
    return n;
  }

  size_t GridInfoTable(uint8_t** out, uint32_t k) const {
    size_t n = PutU32LE(out, k);
    for (size_t i = 0; i < lut().gridInformationCount; ++i) {
      const uint32_t p = lut().gridPositions[k][i];
      n += Narrow() ? PutU8(out, p) : PutU16LE(out, p);
    }
    return n;
  }

  // The section's tables divided by the table count, plus its 24 head bytes.
  void StoreTableSizes(uint32_t* sizes, size_t tableBytes) const {
    // The size one table would have in a section of its own: 16 head bytes, the count and one
    // offset make 24. An 8-bit pre-table gives 516 + 24 = 540, whatever the number of areas. The
    // division is exact because the tables of a section are equally long.
    const uint32_t each = static_cast<uint32_t>(tableBytes / areas + 24);
    for (uint32_t k = 0; k < areas; ++k) sizes[k] = each;
  }

  size_t TableSections(uint8_t** cursor) {
    SLUT_LUT_PART& l = o.lut;
    // Positions are read up to this count for every area, and sampled grid tables have as many
    // entries, so the limit is checked before the three sections are written.
    if (l.gridInformationCount > kSlutTableEntries) return 0;
    const uint32_t width = Narrow() ? 2 : 4;
    size_t preBytes = 0;
    size_t gridBytes = 0;
    const size_t pre = WriteSlutSection(
        cursor, kSlutIdPreTables, SlutListHead(1, width, kSlutTableEntries), areas, false,
        &preBytes, [&](uint8_t** out, uint32_t k) { return PreTable(out, k); });
    if (pre == 0) return 0;
    StoreTableSizes(l.preTableSize, preBytes);
    const uint32_t gridEntries = l.gridTableFlag == 0 ? l.gridInformationCount : kSlutTableEntries;
    const size_t grid = WriteSlutSection(
        cursor, kSlutIdGridTables, SlutListHead(1, width, gridEntries), areas, false, &gridBytes,
        [&](uint8_t** out, uint32_t k) { return GridTable(out, k); });
    if (grid == 0) return 0;
    StoreTableSizes(l.gridTableSize, gridBytes);
    const size_t info = WriteSlutSection(
        cursor, kSlutIdGridInfo, SlutListHead(2, l.lutElementSize, l.gridInformationCount),
        areas, false, nullptr, [&](uint8_t** out, uint32_t k) { return GridInfoTable(out, k); });
    if (info == 0) return 0;
    return pre + grid + info;
  }

  // ---- Curve form ----

  // The direct object of area k.
  const DIRECT_COLOUR_OBJECT* CurveObject(uint32_t k) const {
    return lut().sources == nullptr ? nullptr : GetConvTableIf17(lut().sources[k]);
  }

  // The direct object of area k with a row of every output for each of
  // the 256 entries.
  const DIRECT_COLOUR_OBJECT* CurveSource(uint32_t k) const {
    const DIRECT_COLOUR_OBJECT* src = CurveObject(k);
    // CurveEntries reads 256 rows and two outputs from each word, so a source with fewer rows or
    // shorter rows is refused here. Longer rows are accepted, as the reader steps by the source's
    // own row length.
    if (src == nullptr || src->rows == nullptr ||
        src->rowCount < static_cast<int32_t>(kSlutTableEntries) ||
        src->wordsPerRow < static_cast<int32_t>((lut().outputCount + 1) / 2)) {
      return nullptr;
    }
    return src;
  }

  // 256 entries of the outputs' u16 values, entry-major.
  size_t CurveEntries(uint8_t** out, uint32_t k) {
    const DIRECT_COLOUR_OBJECT* src = CurveSource(k);
    if (src == nullptr) return 0;
    const size_t outputs = lut().outputCount;
    const size_t bytes = kSlutTableEntries * outputs * 2;
    if (SlutCounting(out)) return bytes;
    if (o.lut.curveTablePositions[k] == nullptr) o.lut.curveTablePositions[k] = *out;
    uint8_t* p = *out;
    for (size_t e = 0; e < kSlutTableEntries; ++e) {
      const uint32_t* row = src->rows + e * static_cast<size_t>(src->wordsPerRow);
      // Output v sits in word v / 2, the even ones in the low half: output 3 is the upper half of
      // word 1.
      for (size_t v = 0; v < outputs; ++v, p += 2) PutWordBytes(p, row[v / 2] >> (16 * (v % 2)), 2);
    }
    *out += bytes;
    return bytes;
  }

  size_t CurveLut(uint8_t** cursor) {
    const SLUT_LUT_PART& l = lut();
    if (l.outputCount < 1 || l.outputCount > kDvnInkMax) return 0;
    // Keeps the low byte only, unlike ColourLut, which subtracts 1000: id 1005 is stored here as
    // 237.
    const uint32_t inkSetByte = l.inkSetId & 0xFF;
    // This form has no table list and takes its entries from area 0's object alone. Its head is
    // shorter, so the CRC field moves as well.
    if (l.curveSubKind == kSlutCurveOneTable) {
      crcField = kBlockHeaderBytes + kSlutCrcFieldShort;
      TableBlock b(cursor, kSlutIdCurveLut);
      b.payload += PutShortLutHead(b.Out(), l.outputCount, inkSetByte, l.lutGrid);
      const size_t n = CurveEntries(b.Out(), 0);
      if (n == 0) return 0;
      b.payload += n;
      return b.Close();
    }
    if (l.curveSubKind != kSlutCurveTables) return 0;
    const bool narrow = l.lutElementSize == 1;
    crcField = kBlockHeaderBytes + kSlutCrcFieldLong;
    const SlutHead head = SlutLutHead(2, narrow ? 1 : l.outputCount, l.lutElementSize, inkSetByte,
                                      0, l.lutGrid);
    return WriteSlutSection(cursor, kSlutIdCurveLut, head, areas, true, nullptr,
                            [&](uint8_t** out, uint32_t k) -> size_t {
                              // The narrow form writes a ramp of 0..255 and reads no rows, so it
                              // needs only that the area has a direct object. The wide form checks
                              // the rows through CurveEntries.
                              if (CurveObject(k) == nullptr) return 0;
                              size_t n = PutU32LE(out, k);
                              if (!narrow) {
                                const size_t e = CurveEntries(out, k);
                                return e == 0 ? 0 : n + e;
                              }
                              for (uint32_t v = 0; v < kSlutTableEntries; ++v) n += PutU8(out, v);
                              return n;
                            });
  }

  size_t CurveRamp(uint8_t** cursor) const {
    // Every area gets the same identity ramp of 256 bytes, under the block id that the table form
    // uses for its grid positions.
    return WriteSlutSection(cursor, kSlutIdGridInfo,
                            SlutListHead(2, 1, lut().gridInformationCount), areas, true, nullptr,
                            [&](uint8_t** out, uint32_t k) {
                              size_t n = PutU32LE(out, k);
                              for (uint32_t v = 0; v < kSlutTableEntries; ++v) n += PutU8(out, v);
                              return n;
                            });
  }

  size_t LutPart(uint8_t** cursor) {
    // The curve form is the curve LUT followed by the ramp; the table form is the colour LUT
    // followed by its three side sections. A 0 from either half refuses the part, since a size of
    // 0 is the writers' only failure signal.
    if (lut().lutKind == kSlutLutCurves) {
      const size_t curves = CurveLut(cursor);
      const size_t ramp = curves == 0 ? 0 : CurveRamp(cursor);
      return ramp == 0 ? 0 : curves + ramp;
    }
    if (lut().lutKind != kSlutLutPlain && lut().lutKind != kSlutLutPacked) return 0;
    const size_t colour = ColourLut(cursor);
    const size_t sections = colour == 0 ? 0 : TableSections(cursor);
    return sections == 0 ? 0 : colour + sections;
  }

  // ---- Dither part ----

  size_t DitherPart(uint8_t** cursor) const {
    const SLUT_DITHER_PART& d = o.dither;
    if (d.ditherNum < 1 || d.ditherNum > kSlutDitherTablesMax || d.offsets == nullptr) return 0;
    size_t total = WriteByteBlock(cursor, kSlutIdDitherHead, d.ditherNum);
    for (uint32_t k = 0; k < d.ditherNum; ++k) {
      const size_t n = SlutDitherTableBlock(cursor, kSlutIdDitherTable + k, d.tables[k]);
      if (n == 0) return 0;
      total += n;
    }
    for (int32_t j = 0; j < outputs; ++j) {
      // An index must name one of the tables written above: with 3 tables, 0 to 2. Only area 0's
      // index map and offsets go into the image.
      if (d.indexMap[0][j] >= d.ditherNum) return 0;
      total += WriteByteBlock(cursor, ids[j].ditherIndex, d.indexMap[0][j]);
    }
    // A loop of its own, because the image holds the index blocks of all outputs before the first
    // offset block.
    for (int32_t j = 0; j < outputs; ++j) {
      total += WritePairBlock(cursor, ids[j].ditherOffset, d.offsets[0][j][0], d.offsets[0][j][1]);
    }
    return total;
  }

  // Static so that MeasureSlutBlocks can size a table without setting up a writer.
  static size_t SlutDitherTableBlock(uint8_t** cursor, uint32_t id, const DITHER_TABLE* t) {
    if (t == nullptr) return 0;
    THRESHOLD_BLOCK block{};
    block.width = t->width;
    block.height = t->height;
    block.order = t->orderType;
    block.rowShift = t->rowShift;
    block.columnShift = t->columnShift;
    block.zeroShiftField = true;
    block.values = t->values;
    return WriteThresholdBlock(cursor, id, block);
  }
};

// The level-table block of ink j of area a in record r: its distinct table
// and the area record's sections.
size_t WriteSlutSmlBlock(uint8_t** cursor, uint32_t id, const SLUT_SML_PART& sml, int32_t r,
                         uint32_t a, int32_t j) {
  const uint32_t index = sml.indexMap[r][a][j];
  // Only the low 16 bits of the table count are used, capped at the length of the table array, so
  // that a larger count cannot let an index run past it.
  const uint32_t distinct =
      std::min<uint32_t>(sml.tableCount & 0xFFFF, static_cast<uint32_t>(kSlutSmlTablesMax));
  if (index >= distinct || sml.tables[index] == nullptr || sml.areaRecords[r] == nullptr) return 0;
  const SML_TABLE& t = *sml.tables[index];
  const SML_EXTRA_RECORD& rec = sml.areaRecords[r][a];
  // The column count drives the loops over the fixed-size dot and point arrays below, so it is
  // limited before they are filled.
  if (t.columns < 1 || t.columns > kSlutLevelRecords) return 0;
  LEVEL_BLOCK block{};
  block.version = sml.smlBlockType;
  block.rows = t.rows;
  block.columns = t.columns;
  block.levelValues = t.levelValues;
  block.amounts = t.amounts;
  bool sections = true;
  // Type 3 takes its options from the table and carries the curve and dot sections only when
  // calibrate is 0. Type 2 carries the curve in every case and has no options; any other type
  // refuses the block.
  if (sml.smlBlockType == 3) {
    if (t.options == nullptr) return 0;
    block.rowOrder = t.options->rowOrder;
    block.calibrate = t.options->calibrate;
    block.cumulate = t.options->cumulate;
    block.firstPercentage = t.firstPercentage;
    block.secondPercentage = t.secondPercentage;
    block.word = rec.perInkWord[j];
    sections = t.options->calibrate == 0;
  } else if (sml.smlBlockType != 2) {
    return 0;
  }
  // Lives until the function returns, because the block keeps only a pointer to it and
  // WriteLevelBlock reads it in the last statement.
  LEVEL_BLOCK_DOTS dots{};
  if (sections && rec.extraTables == 1) {
    dots.width = rec.valueWidths[j];
    for (int32_t c = 0; c < t.columns; ++c) {
      // Element 0 of a dot record is its count and the values follow from element 1, hence the
      // shift by one in the copy.
      dots.counts[c] = rec.dotRecords[j][c][0];
      for (int32_t k = 0; k < kSlutDotValuesMax; ++k) dots.values[c][k] = rec.dotRecords[j][c][1 + k];
      for (int32_t k = 0; k < 4; ++k) dots.points[c][k] = rec.pointRecords[j][c][k];
    }
    block.dots = &dots;
  }
  if (sections) block.curve = rec.curves[j];
  return WriteLevelBlock(cursor, id, block);
}

// Areas index the object's fixed arrays and divide in StoreTableSizes, so both 0 and a count above
// the limit have to be refused before use.
bool SlutAreasValid(const SLUT_OBJECT& o) { return o.areaCount >= 1 && o.areaCount <= kSlutAreasMax; }

// The output list's count, 0 when it is not 1..32.
int32_t SlutOutputs(const RUK_DVN_INK_SET* inkSet) {
  const int32_t n = InkSetGetOutputCount(inkSet);
  return n >= 1 && n <= kDvnInkMax ? n : 0;
}

// The CRC-32 tables of the reflected polynomial for eight bytes at a time:
// table 0 steps one byte, table t the byte t places further back.
using SlutCrcTables = std::array<std::array<uint32_t, 256>, 8>;
constexpr SlutCrcTables kCrc32Tables = [] {
  SlutCrcTables t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[0][i] = c;
  }
  for (size_t k = 1; k < t.size(); ++k) {
    // Each table is the one before it advanced by one more zero byte, which is what lets Crc32
    // look up eight bytes independently and XOR the results.
    for (uint32_t i = 0; i < 256; ++i) t[k][i] = t[0][t[k - 1][i] & 0xFF] ^ (t[k - 1][i] >> 8);
  }
  return t;
}();

}  // namespace

int32_t GetSlutInkIds(int32_t code, int32_t inkSetKind, SLUT_INK_IDS* ids) {
  if (ids == nullptr) return 1;
  // Direct sets take the code itself as the number, other sets the slot of the ink. The middle id
  // steps by 16 and the outer two by 1: direct code 2 gives 0x11002, 0x41121 and 0x51002. On
  // failure the ids are left untouched.
  if (inkSetKind == kInkSetKindDirect) {
    if (code < 0 || code > 255) return 1;
    const uint32_t c = static_cast<uint32_t>(code);
    *ids = {0x11000u + c, 0x41101u + 16u * c, 0x51000u + c};
    return 0;
  }
  const int32_t slot = InkBlockSlot(code);
  if (slot < 0) return 1;
  const uint32_t s = static_cast<uint32_t>(slot);
  *ids = {0x10001u + s, 0x40111u + 16u * s, 0x50001u + s};
  return 0;
}

int32_t Crc32(const uint8_t* bytes, size_t length, uint32_t* crc) {
  // Returns 1 for success and 0 for null or empty input, the reverse of the 0-for-success
  // functions around it.
  if (bytes == nullptr || crc == nullptr || length == 0) return 0;
  const SlutCrcTables& t = kCrc32Tables;
  uint32_t c = 0xFFFFFFFFu;
  size_t i = 0;
  for (; i + 8 <= length; i += 8) {
    const uint8_t* b = bytes + i;
    const uint32_t lo = c ^ (b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24);
    // The first four bytes are merged with the running value. The earliest byte uses table 7, as
    // seven more bytes follow it in the group, and the last uses table 0.
    c = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^
        t[3][b[4]] ^ t[2][b[5]] ^ t[1][b[6]] ^ t[0][b[7]];
  }
  // The up to seven bytes left over go one at a time: 12 bytes are one group of eight and four
  // single steps.
  for (; i < length; ++i) c = t[0][(c ^ bytes[i]) & 0xFF] ^ (c >> 8);
  *crc = c ^ 0xFFFFFFFFu;
  return 1;
}

int32_t ConvertFixedPoint(uint32_t* value, int32_t container, int32_t format, int32_t intBits,
                          int32_t fracBits) {
  if (value == nullptr || intBits < 0 || fracBits < 0) return 1;
  int32_t bits = 0;
  int32_t fromFrac = 0;
  if (container == kFixedContainer16) {
    bits = 16;
    if (format == kFixedFormatPreTable) {
      fromFrac = 8;
    } else if (format == kFixedFormatGridTable) {
      fromFrac = 7;
    } else {
      return 1;
    }
  } else if (container == kFixedContainer32) {
    bits = 32;
    if (format != kFixedFormatPreTable && format != kFixedFormatGridTable) return 1;
    fromFrac = 16;
  } else {
    return 1;
  }
  // The integer width serves only this check; bits above it are not masked off. The shift then
  // moves between the format's own fraction width and the requested one: a 16-bit pre-table value
  // 0x180 asked for with 4 fraction bits becomes 0x18.
  if (intBits + fracBits > bits) return 1;
  if (fracBits >= fromFrac) {
    *value <<= fracBits - fromFrac;
  } else {
    *value >>= fromFrac - fracBits;
  }
  return 0;
}

int32_t ApplySlutSizeRules(SLUT_LUT_PART* lut, uint32_t smlDirectCalib) {
  if (lut == nullptr || (lut->lutElementSize != 1 && lut->lutElementSize != 2)) return 1;
  const uint64_t elem = lut->lutElementSize;
  const uint64_t outputs = lut->outputCount;
  // Defaults for the curve forms: 256 entries a table, and 28 bytes for the section head, count,
  // one offset and the area index. The table forms replace the node count and the grid information
  // size.
  uint64_t nodes = kSlutTableEntries;
  uint64_t head = 28;
  uint64_t gridInfo = kSlutCurveRampSize;
  if (lut->lutKind == kSlutLutCurves) {
    if (lut->curveSubKind == kSlutCurveOneTable) {
      head = 16;
    } else if (lut->curveSubKind != kSlutCurveTables) {
      return 1;
    }
  } else if (lut->lutKind == kSlutLutPlain || lut->lutKind == kSlutLutPacked) {
    if (lut->dimension > 4) return 1;
    nodes = 1;
    for (uint32_t i = 0; i < lut->dimension; ++i) nodes *= lut->lutGrid;
    gridInfo = uint64_t{lut->gridInformationCount} * elem + 28;
  } else {
    return 1;
  }
  // For a grid of 17 in 3 dimensions with 4 one-byte outputs there are 4913 nodes: one colour
  // takes 4916 + 28 = 4944 bytes and the whole table 19652 + 28 = 19680.
  const uint64_t perColor = RoundUp4(elem * nodes) + head;
  uint64_t size = RoundUp4(outputs * elem * nodes) + head;
  // In this case CurveLut's narrow form stores a single ramp in place of one column per output, so
  // the full size is that of one colour.
  if (lut->lutKind == kSlutLutCurves && lut->curveSubKind == kSlutCurveTables &&
      smlDirectCalib == 1) {
    size = perColor;
  }
  // The sums are 64-bit and checked before any field is assigned, so a refused size leaves the
  // part as it was.
  if (size > UINT32_MAX || perColor > UINT32_MAX) return 1;
  lut->lutSizePerColor = static_cast<uint32_t>(perColor);
  lut->lutSize = static_cast<uint32_t>(size);
  lut->gridInformationSize = static_cast<uint32_t>(gridInfo);
  return 0;
}

int32_t MeasureSlutBlocks(SLUT_OBJECT* object, int32_t records, const RUK_DVN_INK_SET* inkSet) {
  const int32_t outputs = SlutOutputs(inkSet);
  if (object == nullptr || outputs == 0 || records < 1 || records > kSlutSmlRecords ||
      !SlutAreasValid(*object)) {
    return 1;
  }
  SLUT_SML_PART& sml = object->sml;
  for (int32_t r = 0; r < records; ++r) {
    for (uint32_t a = 0; a < object->areaCount; ++a) {
      for (int32_t j = 0; j < outputs; ++j) {
        // Null cursor and no block header: the writers only count, and the stored sizes are
        // payload sizes. They are stored as they are found, so a failure can leave some already
        // set.
        const size_t n = WriteSlutSmlBlock(nullptr, kNoBlockHeader, sml, r, a, j);
        if (n == 0) return 1;
        sml.blockSizes[r][a][j] = static_cast<uint32_t>(n);
      }
    }
  }
  SLUT_DITHER_PART& d = object->dither;
  if (d.ditherNum < 1 || d.ditherNum > kSlutDitherTablesMax) return 1;
  for (uint32_t k = 0; k < d.ditherNum; ++k) {
    const size_t n = SlutWriter::SlutDitherTableBlock(nullptr, kNoBlockHeader, d.tables[k]);
    if (n == 0) return 1;
    d.tableSizes[k] = static_cast<uint32_t>(n);
  }
  // These blocks have a fixed length, so any value would do for measuring.
  d.indexBlockSize = static_cast<uint32_t>(WriteByteBlock(nullptr, kNoBlockHeader, 0));
  d.offsetBlockSize = static_cast<uint32_t>(WritePairBlock(nullptr, kNoBlockHeader, 0, 0));
  return 0;
}

size_t SerializeSlut(SLUT_OBJECT* object, uint8_t* buffer, const RUK_DVN_INK_SET* inkSet) {
  const int32_t outputs = SlutOutputs(inkSet);
  if (object == nullptr || outputs == 0 || !SlutAreasValid(*object)) return 0;
  SlutWriter w{*object, object->areaCount, outputs, {}, 0};
  for (int32_t j = 0; j < outputs; ++j) {
    if (GetSlutInkIds(InkSetGetOutputCode(inkSet, j), InkSetGetKind(inkSet), &w.ids[j]) != 0) {
      return 0;
    }
  }
  // Null when only the size is wanted. Both passes run the same code, which keeps the measured and
  // the written length equal.
  uint8_t* at = buffer;
  uint8_t** cursor = &at;
  size_t total = 0;
  const bool lutPart = SlutHasLutPart(object->lut);
  if (lutPart) {
    const size_t n = w.LutPart(cursor);
    if (n == 0) return 0;
    total += n;
  }
  for (int32_t j = 0; j < outputs; ++j) {
    // The image holds the level tables of record 0 and area 0 only; the rest stay reachable
    // through the object.
    const size_t n = WriteSlutSmlBlock(cursor, w.ids[j].sml, object->sml, 0, 0, j);
    if (n == 0) return 0;
    total += n;
  }
  const size_t dither = w.DitherPart(cursor);
  if (dither == 0) return 0;
  // An all-zero block header closes the image, and its bytes count towards the size and the
  // checksum.
  total += dither + PutZeros(cursor, kBlockHeaderBytes);
  if (total > UINT32_MAX) return 0;
  if (lutPart && buffer != nullptr && w.crcField != 0) {
    uint32_t crc = 0;
    // Has to come after the last block, because the sum covers the whole image from its first
    // byte. It is taken before the result is stored, so a check must first restore the field to
    // what it held then.
    if (Crc32(buffer, total, &crc) == 0) return 0;
    uint8_t* field = buffer + w.crcField;
    PutU32LE(&field, crc);
  }
  return total;
}

int32_t StoreSlutImage(SLUT_OBJECT* object, const RUK_DVN_INK_SET* inkSet, RUK_MEM_POOL* pool) {
  // The first pass measures and the second fills a pool block of exactly that size. The object
  // gets its image and size only when both passes agree; after a failure the block stays with the
  // pool.
  const size_t size = SerializeSlut(object, nullptr, inkSet);
  if (size == 0) return 1;
  auto* image = static_cast<uint8_t*>(PoolAlloc(pool, size));
  if (image == nullptr || SerializeSlut(object, image, inkSet) != size) return 1;
  object->image = image;
  object->imageSize = static_cast<uint32_t>(size);
  return 0;
}

SLUT_OBJECT* BuildSlutObject(RUK_DVN_AREA_TABLES* areaTables, RUK_DVN_TABLE_SET* tableSet,
                             RUK_DVN_CONVERSION* conversion, const RUK_DVN_HALFTONE* halftone,
                             const RUK_DVN_JOB_SETTING* setting, const ENGINE_CALLBACKS* callbacks,
                             const RUK_DVN_INK_SET* inkSet, RUK_MEM_POOL* pool) {
  auto* object = static_cast<SLUT_OBJECT*>(PoolAlloc(pool, sizeof(SLUT_OBJECT)));
  if (object == nullptr) return nullptr;
  // The object must be filled before it is serialised, since the writers read its tables, index
  // maps and counts. On failure the caller gets null and nothing is freed here.
  if (FillSlutObject(object, areaTables, tableSet, conversion, halftone, setting, callbacks,
                     inkSet, pool) != 0) {
    return nullptr;
  }
  return StoreSlutImage(object, inkSet, pool) == 0 ? object : nullptr;
}

uint32_t BuildJobSlutObject(RUK_DVN_JOB* job) {
  // The job and its instance are used without a null check, so both must be set. The object comes
  // from the instance's pool, and on failure the job's pointer is null as well as the code being
  // returned.
  RUK_DVN_INSTANCE* in = job->instance;
  job->slut = BuildSlutObject(job->areaTables, job->tableSet, job->conversion, &in->halftone,
                              job->setting, &in->callbacks, job->inkSet, in->pool);
  return job->slut == nullptr ? 60007 : 0;
}

uint32_t GetSlutImage(const RUK_DVN_INSTANCE* instance, void** image, uint32_t* size) {
  if (instance == nullptr || image == nullptr || size == nullptr) return 1160000;
  // The caller receives a pointer to the stored image, not a copy, so it must not outlive the pool
  // block behind it. On an error neither output is written.
  const SLUT_OBJECT* slut = instance->slut;
  if (slut == nullptr) return 1160001;
  *image = slut->image;
  *size = slut->imageSize;
  return 0;
}

uint32_t FillSlutGeneralValue(const RUK_DVN_INSTANCE* instance, slut_general_value* out) {
  if (instance == nullptr || out == nullptr) return 1150000;
  const SLUT_OBJECT* slut = instance->slut;
  if (slut == nullptr) return 1150001;
  const SLUT_LUT_PART& lut = slut->lut;
  // Collected in a zeroed local and copied out at the end, so fields that do not apply read 0 and
  // an error leaves the caller's record unchanged.
  slut_general_value v{};
  v.SlutTotalSize = slut->imageSize;
  if (SlutHasLutPart(lut)) {
    v.Dimension = lut.dimension;
    v.LutKind = lut.lutKind;
    v.LutGrid = lut.lutGrid;
    v.LutGridOffset = static_cast<uint16_t>(lut.lutGridOffset);
    v.LutElementSize = lut.lutElementSize;
    v.LutSize = lut.lutSize;
    v.LutSizePerColor = lut.lutSizePerColor;
    v.GridInformationSize = lut.gridInformationSize;
    // Area 0 stands for all areas, because StoreTableSizes gives each the same size.
    v.GridTableSize = lut.gridTableSize[0];
    v.PreTableSize = lut.preTableSize[0];
  } else {
    // Marks an image without a colour LUT; the writer's own kinds are 0 to 2, so the value cannot
    // be mistaken for one of them.
    v.LutKind = 3;
  }
  // Record 0 and area 0 are the level tables that SerializeSlut puts into the image. Sizes are
  // copied for every possible ink, though MeasureSlutBlocks sets only those of the output list.
  for (int32_t j = 0; j < kDvnInkMax; ++j) v.SmlSizePerColor[j] = slut->sml.blockSizes[0][0][j];
  v.DitherNum = static_cast<uint16_t>(slut->dither.ditherNum);
  v.DitherSize = slut->dither.tableSizes;
  v.DitherOffsetSizePerColor = slut->dither.offsetBlockSize;
  v.DitherIndexSizePerColor = slut->dither.indexBlockSize;
  *out = v;
  return 0;
}

}  // namespace vorn::ht::dvn
