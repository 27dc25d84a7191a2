/*
 * Packs a job's colour tables, dither tables and dot-level tables into one pool-allocated object,
 * rewriting values in ink-list order and mostly as little-endian bytes. BuildJobMethodFourObject
 * starts the work and BuildMethodFourObject fills the colour, dither and level parts in that
 * order, giving up at the first failure. Dither and level tables are stored once per distinct
 * content, with index maps leading from area and channel to the stored copy. ColourSecondStepM4
 * works on the colour records themselves, setting the grid flag and attaching the direct inks that
 * the colour part reads, so it has to run before the object is built.
 */
#include "halftone/ruk_dvn/method_four.h"

#include <algorithm>
#include <cstring>

#include "halftone/engine/ruk_helpers.h"
#include "halftone/ruk_dvn/area_access.h"
#include "halftone/ruk_dvn/colour_source.h"
#include "halftone/ruk_dvn/colour_table_data.h"
#include "halftone/ruk_dvn/dvn_error.h"
#include "halftone/ruk_dvn/dvn_instance.h"
#include "halftone/ruk_dvn/halftone_objects.h"

namespace vorn::ht::dvn {

namespace {

// The one status a job start gets for a failed build, whichever part failed.
constexpr uint32_t kMethodFourStepCode = 60008;
constexpr int kM4TableEntries = 256;
constexpr int kM4CurveRows = 256;
constexpr int kM4CurvePlanes = 4;

// Writes the low 16 bits byte by byte, so the stored order does not depend on the host; higher
// bits are dropped without a check.
void PutHalfLE(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void PutWordLE(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint8_t* PoolBytes(RUK_MEM_POOL* pool, size_t n) {
  return static_cast<uint8_t*>(PoolAlloc(pool, n));
}

bool IsCurveFormIntent(int32_t intent) {
  return intent == kDvnCurveIntentA || intent == kDvnCurveIntentB;
}

// Computes base to the power of exponent by repeated multiplication, in 64 bits because 256 points
// in 4 dimensions already make 2^32 nodes. An exponent of 0 gives 1.
uint64_t NodeCount(uint32_t base, uint32_t exponent) {
  uint64_t n = 1;
  for (uint32_t i = 0; i < exponent; ++i) n *= base;
  return n;
}

// For ink i of the ink list its plane-list column; i beyond the inks.
void BuildInkColumnMap(int32_t* map, const RUK_DVN_INK_SET* inkSet) {
  // A looked-up column may be negative, so both fill functions test the entries of the inks they
  // use before indexing with them.
  const int32_t n = InkSetGetCount(inkSet);
  for (int32_t i = 0; i < kDvnInkMax; ++i) {
    map[i] = i < n ? InkSetFindPlaneCode(inkSet, InkSetGetCode(inkSet, i)) : i;
  }
}

// Value of plane column c of a packed node.
uint32_t PackedNodeValue(const uint32_t* node, int32_t c, uint32_t elementSize) {
  // With 8-bit values the two middle bytes of a word are swapped: for the word 0x44332211, columns
  // 0 to 3 are 0x11, 0x33, 0x22 and 0x44. With 16-bit values the low half is the even column, so
  // column 5 is the high half of word 2.
  static constexpr int kShift[4] = {0, 16, 8, 24};
  if (elementSize == 1) return (node[c / 4] >> kShift[c % 4]) & 0xFFu;
  return (node[c / 2] >> (16 * (c % 2))) & 0xFFFFu;
}

uint32_t PlainNodeValue(const uint8_t* row, int32_t c, uint32_t elementSize) {
  if (elementSize == 1) return row[c];
  // The copy through memcpy allows a row at an odd address. The value is read in host order,
  // unlike the output, which is written low byte first.
  uint16_t v;
  std::memcpy(&v, row + 2 * c, 2);
  return v;
}

void PutNodeValue(uint8_t* p, uint32_t v, uint32_t elementSize) {
  if (elementSize == 1) {
    *p = static_cast<uint8_t>(v);
  } else {
    PutHalfLE(p, v);
  }
}

// Prefers the type 3 record and falls back to type 4. The result can be null, which callers have
// to handle.
const SEP_LUT* DataRecordOf(const RUK_DVN_COLOUR_PAIR* pair) {
  const SEP_LUT* lut = GetType3Object(pair);
  return lut != nullptr ? lut : GetType4Object(pair);
}

// ---- LUT part, table form ----

uint32_t FillTableArea(METHOD_FOUR_LUT_PART& l, const SEP_LUT& src, int32_t a, const int32_t* map,
                       RUK_MEM_POOL* pool) {
  // Copies one area's tables into slot a of the part. Each failure returns the code of the piece
  // being built, and pieces finished before it stay in place.
  const uint32_t elem = l.elementSize;
  const int32_t inks = l.inkCount;
  // Node sizes and counts are stored once for all areas, taken from area 0, so an area with
  // another geometry cannot be described and is refused.
  if (static_cast<uint32_t>(src.elementSize) != elem || src.dimension != l.dimension ||
      src.gridInfoCount != l.gridInfoCount) {
    return kM4LutPacked;
  }
  for (int32_t j = 0; j < inks; ++j) {
    // Keeps each column inside the packed node. With 2 words a node and 2-byte values, column 3
    // starts at byte 6 and passes, while column 4 starts at byte 8 and fails.
    if (map[j] < 0 || map[j] * static_cast<int32_t>(elem) >= src.wordsPerNode * 4) {
      return kM4LutPacked;
    }
  }
  // Packed LUT: each node's values in ink-list order, padded to whole words.
  const size_t sampled = static_cast<size_t>(NodeCount(l.gridInfoCount, l.dimension));
  const size_t words = static_cast<size_t>(src.wordsPerNode);
  if (src.packedValues == nullptr || l.nodeBytes != words * 4) return kM4LutPacked;
  l.packedLut[a] = PoolBytes(pool, sampled * l.nodeBytes);
  if (l.packedLut[a] == nullptr) return kM4LutPacked;
  for (size_t node = 0; node < sampled; ++node) {
    const uint32_t* w = src.packedValues + node * words;
    uint8_t* out = l.packedLut[a] + node * l.nodeBytes;
    for (int32_t j = 0; j < inks; ++j)
      PutNodeValue(out + j * elem, PackedNodeValue(w, map[j], elem), elem);
  }
  // Plain LUT: each node's values in ink-list order.
  const size_t full = static_cast<size_t>(NodeCount(l.grid, l.dimension));
  if (src.plainValues == nullptr || src.plainGridPoints != l.grid ||
      static_cast<size_t>(src.plainRowBytes) < static_cast<size_t>(inks) * elem) {
    return kM4LutPlain;
  }
  for (int32_t j = 0; j < inks; ++j) {
    // Passing the packed test is not enough, because packed nodes are padded. Six 8-bit inks take
    // 8 bytes packed but may take 6 in a plain row, where column 6 would lie past the end.
    if (static_cast<size_t>(map[j] + 1) * elem > static_cast<size_t>(src.plainRowBytes)) {
      return kM4LutPlain;
    }
  }
  // Plain rows are written without padding, so the output stride is inks times element size while
  // the source keeps its own plainRowBytes stride.
  const size_t rowBytes = static_cast<size_t>(inks) * elem;
  l.plainLut[a] = PoolBytes(pool, full * rowBytes);
  if (l.plainLut[a] == nullptr) return kM4LutPlain;
  for (size_t node = 0; node < full; ++node) {
    const uint8_t* row = src.plainValues + node * static_cast<size_t>(src.plainRowBytes);
    uint8_t* out = l.plainLut[a] + node * rowBytes;
    for (int32_t j = 0; j < inks; ++j)
      PutNodeValue(out + j * elem, PlainNodeValue(row, map[j], elem), elem);
  }
  // Value block.
  if (src.valueCopy != nullptr) {
    // The optional value block has one row per grid point, not one per node, and goes through the
    // same column map. Without a source the step is skipped and is no error.
    const size_t bytes = static_cast<size_t>(l.gridInfoCount) * rowBytes;
    l.valueBlock[a] = PoolBytes(pool, bytes);
    if (l.valueBlock[a] == nullptr) return kM4LutValueBlock;
    for (size_t r = 0; r < l.gridInfoCount; ++r) {
      const uint8_t* row = src.valueCopy + r * rowBytes;
      uint8_t* out = l.valueBlock[a] + r * rowBytes;
      for (int32_t j = 0; j < inks; ++j) {
        PutNodeValue(out + j * elem, PlainNodeValue(row, map[j], elem), elem);
      }
    }
    l.valueBlockSize[a] = static_cast<uint32_t>(bytes);
    l.valueElementSize[a] = elem;
  }
  // Grid table: 8-bit entries (7 fraction bits) with the integer part moved
  // up to bit 8.
  const bool fixed = src.gridTableFlag != 0;
  // A set flag copies the 256 entries as they stand; otherwise one entry is worked out for each
  // grid position. ColourSecondStepM4 sets this flag from the job setting.
  const uint32_t entries = fixed ? kM4TableEntries : l.gridInfoCount;
  l.gridTable[a] = PoolBytes(pool, size_t{entries} * 4);
  if (l.gridTable[a] == nullptr) return kM4LutGridTable;
  for (uint32_t i = 0; i < entries; ++i) {
    uint32_t v = 0;
    if (fixed) {
      v = src.gridTable[i];
    } else {
      const int32_t p = src.gridPositions[i];
      if (p < 0) return kM4LutGridTable;
      if (elem == 1) {
        if (p >= kM4TableEntries) return kM4LutGridTable;
        v = src.gridTable[p];
      } else {
        // A 16-bit position holds the table index in its high byte and a fraction in its low byte.
        // For 0x1280 the result is entry 18 plus 128/256 of the step to entry 19. From index 255
        // on, the last entry is taken whole, since there is no entry 256 to interpolate towards.
        const uint32_t at = static_cast<uint32_t>(p) >> 8;
        const uint32_t* g = src.gridTable;
        v = at >= 255 ? g[255]
                      : g[at] + (((g[at + 1] - g[at]) * (static_cast<uint32_t>(p) & 255)) >> 8);
      }
    }
    // For 8-bit elements v = 300 has integer part 2 and fraction 44, and is stored as 2 * 256 + 44
    // = 556. For 16-bit elements the value is stored unchanged.
    PutWordLE(l.gridTable[a] + 4 * i, elem == 1 ? ((v >> 7) << 8) + (v & 127) : v);
  }
  l.gridTableSize[a] = entries * 4;
  // Only 8-bit elements get the two tone tables; for 16-bit elements this function leaves their
  // pointers and sizes alone.
  if (elem == 1) {
    l.inverseTone[a] = PoolBytes(pool, kDvnCurveBEntries * 2);
    if (l.inverseTone[a] == nullptr) return kM4LutInverseTone;
    for (int i = 0; i < kDvnCurveBEntries; ++i)
      PutHalfLE(l.inverseTone[a] + 2 * i, src.inverseToneTable[i]);
    l.inverseToneSize[a] = kDvnCurveBEntries * 2;
    l.tone[a] = PoolBytes(pool, kM4TableEntries * 2);
    if (l.tone[a] == nullptr) return kM4LutTone;
    for (int i = 0; i < kM4TableEntries; ++i) PutHalfLE(l.tone[a] + 2 * i, src.toneTable[i]);
    l.toneSize[a] = kM4TableEntries * 2;
  }
  l.preTable[a] = PoolBytes(pool, kM4TableEntries * 4);
  if (l.preTable[a] == nullptr) return kM4LutPreTable;
  for (int i = 0; i < kM4TableEntries; ++i) PutWordLE(l.preTable[a] + 4 * i, src.preTable[i]);
  l.preTableSize[a] = kM4TableEntries * 4;
  // Present only if AttachDirectInkTable has hung a holder on this record. The bytes are copied as
  // they are, without the ink column map and without reordering bytes within a value.
  if (const RUK_DVN_1280_TABLE* d = src.directInk; d != nullptr && d->data != nullptr) {
    l.directInk[a] = PoolBytes(pool, d->byteCount);
    if (l.directInk[a] == nullptr) return kM4LutDirectInk;
    std::memcpy(l.directInk[a], d->data, d->byteCount);
    l.directInkSize[a] = d->byteCount;
    l.directInkElementSize[a] = elem;
  }
  return 0;
}

// ---- LUT part, curve form ----

uint32_t FillCurveArea(METHOD_FOUR_LUT_PART& l, const DIRECT_COLOUR_OBJECT& src, int32_t a,
                       const int32_t* map, RUK_MEM_POOL* pool) {
  // The ramp is shared by the areas: the first call finds a null pointer and builds it, later
  // calls reuse it. Entry 200 is 200 for 8-bit elements and 51200 for 16-bit ones.
  if (l.gridRamp == nullptr) {
    l.gridRamp = PoolBytes(pool, size_t{l.gridInfoCount} * 2);
    if (l.gridRamp == nullptr) return kM4LutRamp;
    for (uint32_t i = 0; i < l.gridInfoCount; ++i) {
      PutHalfLE(l.gridRamp + 2 * i, l.elementSize == 1 ? i : i << 8);
    }
  }
  // For other settings the ramp is the whole output of the curve form, and the area's value block
  // and pre-table are not written.
  if (l.jobParam10 != 1) return 0;
  const int32_t inks = l.inkCount;
  // Each ink takes two bytes and the row is rounded up to whole words: 5 inks need 10 bytes and
  // get 12.
  const size_t rowBytes = static_cast<size_t>((inks + 1) / 2) * 4;
  if (src.rows == nullptr || src.rowCount != kM4CurveRows) return kM4LutCurveBlock;
  for (int32_t j = 0; j < inks; ++j) {
    // Two 16-bit columns share a source word, hence the halved column in the bounds test.
    if (map[j] < 0 || map[j] / 2 >= src.wordsPerRow) return kM4LutCurveBlock;
  }
  const size_t bytes = rowBytes * kM4CurveRows;
  uint8_t* block = PoolBytes(pool, bytes);
  if (block == nullptr) return kM4LutCurveBlock;
  constexpr int32_t planeRows = kM4CurveRows / kM4CurvePlanes;
  for (int32_t r = 0; r < kM4CurveRows; ++r) {
    // Splits the 256 rows into four planes of 64 by their index modulo 4. Row 6 goes to plane 2,
    // place 1, which is output row 2 * 64 + 1 = 129.
    uint8_t* out =
        block +
        (static_cast<size_t>(r % kM4CurvePlanes) * planeRows + r / kM4CurvePlanes) * rowBytes;
    for (int32_t j = 0; j < inks; ++j) PutHalfLE(out + 2 * j, DirectColourValue(src, r, map[j]));
  }
  l.valueBlock[a] = block;
  l.valueBlockSize[a] = static_cast<uint32_t>(bytes);
  // Curve values are written as 16-bit halves whatever the part's elementSize is, so this size
  // must not be taken from there.
  l.valueElementSize[a] = 2;
  l.preTable[a] = PoolBytes(pool, kDirectGridMapEntries * 4);
  if (l.preTable[a] == nullptr) return kM4LutCurvePreTable;
  for (int i = 0; i < kDirectGridMapEntries; ++i) PutWordLE(l.preTable[a] + 4 * i, src.gridMap[i]);
  l.preTableSize[a] = kDirectGridMapEntries * 4;
  // Records the width of a source row, which can be larger than the rowBytes used for the block
  // above.
  l.directRowBytes = static_cast<uint32_t>(src.wordsPerRow) * 4;
  return 0;
}

// ---- SML part ----

// Sum of column c over the rows; a cumulated table's column less the next.
uint64_t SmlColumnSum(const SML_TABLE& t, int32_t c) {
  uint64_t sum = 0;
  const bool cumulated = t.options != nullptr && t.options->cumulate == 1;
  for (int32_t r = 0; r < t.rows; ++r) {
    const uint32_t* row = t.amounts + static_cast<size_t>(r) * t.columns;
    int64_t v = row[c];
    // Undoes the cumulation for a row such as {9, 5, 2}, giving 4, 3 and 2; the last column has no
    // successor and counts in full. Negative differences are left out of the sum, so they cannot
    // cancel positive amounts from other rows.
    if (cumulated && c + 1 < t.columns) v -= row[c + 1];
    if (v > 0) sum += static_cast<uint64_t>(v);
  }
  return sum;
}

}  // namespace

// ---- Level tables ----

int32_t ClassifySmlTable(const SML_TABLE* table, uint32_t* out) {
  // Gives a table's class: 1 for a single column, otherwise the number of the first of three
  // columns with a non-zero sum, counted from 1. A three-column table with no amounts at all is
  // class 0 and still a success. On failure out is not written.
  if (table == nullptr || out == nullptr || table->amounts == nullptr) return 1;
  if (table->columns == 1) {
    *out = 1;
    return 0;
  }
  if (table->columns != 3) return 1;
  *out = 0;
  for (int32_t c = 0; c < 3; ++c) {
    if (SmlColumnSum(*table, c) != 0) {
      *out = static_cast<uint32_t>(c + 1);
      break;
    }
  }
  return 0;
}

int32_t WriteSmlRows(uint8_t* out, const uint32_t* values, int32_t rows, int32_t columns,
                     int32_t rowOrder, int32_t valuesPerRow) {
  // The caller must provide rows * valuesPerRow * 2 bytes at out. Values are cut to 16 bits by
  // PutHalfLE.
  if (out == nullptr || values == nullptr || rows < 1) return 1;
  const size_t n = static_cast<size_t>(rows);
  if (valuesPerRow == 1) {
    // One value a row can come only from a one-column table, whereas the three-value form below
    // accepts one column and repeats it three times.
    if (columns != 1) return 1;
    for (size_t r = 0; r < n; ++r) PutHalfLE(out + 2 * r, values[r]);
    return 0;
  }
  if (valuesPerRow != 3 || (columns != 1 && columns != 3) || (rowOrder != 0 && rowOrder != 1)) {
    return 1;
  }
  // Value c of row r: column c, or the single column.
  const auto at = [&](size_t r, size_t c) { return columns == 1 ? values[r] : values[r * 3 + c]; };
  for (size_t r = 0; r < n; ++r) {
    for (size_t c = 0; c < 3; ++c) {
      // Order 1 keeps the three values of a row together, order 0 writes column after column. With
      // 4 rows, row 2 column 1 lands at index 7 in order 1 and at index 6 in order 0.
      const size_t i = rowOrder == 1 ? r * 3 + c : c * n + r;
      PutHalfLE(out + 2 * i, at(r, c));
    }
  }
  return 0;
}

uint32_t AttachDirectInkTable(const RUK_DVN_1280_TABLE* record, SEP_LUT* data,
                              const RUK_DVN_COLOUR_TABLE* colourTable, int32_t inkElement,
                              const RUK_DVN_DUTY_RECORD* duty, const RUK_DVN_INK_SET* inkSet,
                              RUK_MEM_POOL* pool) {
  // Makes a pool copy of an area's direct-ink values at the job's element size, scales it by the
  // duty factor and hangs it on the colour record. The source record is left unchanged. Its
  // element size has to match the colour table's kind, or the attachment is refused.
  if (record == nullptr || data == nullptr || colourTable == nullptr ||
      record->elementSize != colourTable->kind) {
    return kDirectInkAttachSize;
  }
  if (InkSetGetPlaneCount(inkSet) < 1) return kDirectInkAttachPlanes;
  auto* holder = static_cast<RUK_DVN_1280_TABLE*>(PoolAlloc(pool, sizeof(RUK_DVN_1280_TABLE)));
  if (holder == nullptr) return kDirectInkAttachHolder;
  const size_t bytes = record->byteCount;
  // An empty record may have a null data pointer; one with a byte count may not.
  if (bytes > 0 && record->data == nullptr) return kDirectInkAttachOther;
  size_t count = 0;
  uint8_t* values = nullptr;
  if (record->elementSize == inkElement && inkElement == 1) {
    count = bytes;
    values = PoolBytes(pool, count);
    if (values == nullptr) return kDirectInkAttachBytes;
    std::memcpy(values, record->data, count);
  } else if (record->elementSize == inkElement && inkElement == 2) {
    // Two-byte values need an even byte count, or the last value would be half a value.
    if (bytes % 2 != 0) return kDirectInkAttachOdd;
    count = bytes / 2;
    values = PoolBytes(pool, bytes);
    if (values == nullptr) return kDirectInkAttachBytes;
    std::memcpy(values, record->data, bytes);
  } else if (record->elementSize == 1 && inkElement == 2) {
    count = bytes;
    values = PoolBytes(pool, 2 * count);
    if (values == nullptr) return kDirectInkAttachWiden;
    for (size_t i = 0; i < count; ++i) {
      // Widening moves the byte to the high half, so 255 becomes 65280 rather than 65535. The
      // 16-bit cap in the scaling below is this same number.
      const uint16_t v = static_cast<uint16_t>(record->data[i] << 8);
      std::memcpy(values + 2 * i, &v, 2);
    }
  } else {
    // Narrowing from 2 bytes to 1 ends here too, as do element sizes other than 1 and 2.
    return kDirectInkAttachOther;
  }
  holder->byteCount = static_cast<uint32_t>(count * static_cast<size_t>(inkElement));
  holder->elementSize = inkElement;
  holder->data = values;
  // Attached before the scaling, which works in place on the same values, so the record sees the
  // scaled result.
  data->directInk = holder;
  const int32_t f = duty != nullptr ? GetDutyFactor(duty->words) : -1;
  // A factor of 1024 stands for one, and -1, also used when there is no duty record, for no
  // scaling; both leave the copy as it is.
  if (f == -1 || f == 1024) return 0;
  const uint64_t cap = inkElement == 1 ? 255 : 65280;
  for (size_t i = 0; i < count; ++i) {
    uint64_t v;
    if (inkElement == 1) {
      v = values[i];
    } else {
      uint16_t h;
      std::memcpy(&h, values + 2 * i, 2);
      v = h;
    }
    // Multiplies by f/1024 with rounding, then caps. For v = 201 and f = 512 the result is (102912
    // + 512) >> 10 = 101; for v = 255 and f = 2048 it is 510, cut to 255 at 8 bits.
    v = std::min<uint64_t>((v * static_cast<uint64_t>(f) + 512) >> 10, cap);
    if (inkElement == 1) {
      values[i] = static_cast<uint8_t>(v);
    } else {
      const uint16_t h = static_cast<uint16_t>(v);
      std::memcpy(values + 2 * i, &h, 2);
    }
  }
  return 0;
}

// ---- LUT part ----

uint32_t FillMethodFourLutPart(METHOD_FOUR_OBJECT* object, RUK_DVN_COLOUR_PAIR* const* colour,
                               int32_t areaCount, const RUK_DVN_HALFTONE* halftone,
                               const RUK_DVN_JOB_SETTING* setting, const RUK_DVN_INK_SET* inkSet,
                               RUK_MEM_POOL* pool) {
  // Writes the common header from area 0 and then fills every area, in the curve or table form
  // chosen by the halftone's intent. The header has to come first because the fill functions
  // compare against it and size their blocks from it.
  if (object == nullptr || halftone == nullptr || inkSet == nullptr || setting == nullptr) {
    return kM4LutNull;
  }
  METHOD_FOUR_LUT_PART& l = object->lut;
  const int32_t inks = InkSetGetCount(inkSet);
  if (colour == nullptr || areaCount < 1 || areaCount > kMethodFourAreas || inks < 1 ||
      inks > kDvnInkMax) {
    return kM4LutHeader;
  }
  const bool curve = IsCurveFormIntent(halftone->intent_type);
  int32_t map[kDvnInkMax];
  BuildInkColumnMap(map, inkSet);
  l.inkCount = static_cast<uint8_t>(inks);
  for (int32_t i = 0; i < inks; ++i) l.inkCodes[i] = static_cast<uint8_t>(InkSetGetCode(inkSet, i));
  if (curve) {
    // The curve form is described as a one-dimensional table of 256 points, so the size formulas
    // below serve both forms.
    const DIRECT_COLOUR_OBJECT* first = GetConvTableIf17(colour[0]);
    if (first == nullptr || (first->elementSize != 1 && first->elementSize != 2))
      return kM4LutHeader;
    l.dimension = 1;
    l.grid = kM4TableEntries;
    l.gridInfoCount = kM4TableEntries;
    l.elementSize = static_cast<uint32_t>(first->elementSize);
    l.nodeBytes = l.elementSize;
    l.jobParam10 = static_cast<uint32_t>(setting->JobParam10);
  } else {
    const SEP_LUT* first = DataRecordOf(colour[0]);
    const int32_t words = GetPositiveCount(first);
    // The word count is tested first, so the record's fields are not read when that count is below
    // 1. The limit of 256 grid points keeps the entry count within the 256-entry grid table.
    if (words < 1 || (first->dimension != 3 && first->dimension != 4) ||
        (first->elementSize != 1 && first->elementSize != 2) || first->gridInfoCount < 1 ||
        first->gridInfoCount > kM4TableEntries) {
      return kM4LutHeader;
    }
    l.dimension = static_cast<uint8_t>(first->dimension);
    l.grid = static_cast<uint16_t>(first->plainGridPoints);
    l.gridInfoCount = static_cast<uint16_t>(first->gridInfoCount);
    l.elementSize = static_cast<uint32_t>(first->elementSize);
    l.nodeBytes = static_cast<uint32_t>(words) * 4;
  }
  const uint64_t sampled = NodeCount(l.gridInfoCount, l.dimension);
  const uint64_t full = NodeCount(l.grid, l.dimension);
  // The sizes are kept in 32 bits, so larger tables are refused instead of being cut. A grid of 17
  // in 4 dimensions has 83521 nodes, which at 8 bytes a node is 668168 bytes.
  if (sampled * l.nodeBytes > UINT32_MAX || full * l.nodeBytes > UINT32_MAX) return kM4LutHeader;
  l.sampledLutBytes = static_cast<uint32_t>(sampled * l.nodeBytes);
  // Counts one ink's values without node padding, so multiplying it by the ink count can give less
  // than sampledLutBytes.
  l.sampledPerInk = static_cast<uint32_t>(sampled * l.elementSize);
  l.fullLutBytes = static_cast<uint32_t>(full * l.nodeBytes);
  l.fullPerInk = static_cast<uint32_t>(full * l.elementSize);
  l.nodeBytesAgain = l.nodeBytes;
  for (int32_t a = 0; a < areaCount; ++a) {
    uint32_t code = 0;
    if (curve) {
      const DIRECT_COLOUR_OBJECT* src = GetConvTableIf17(colour[a]);
      // An area without source data reports the code of the first piece its form would have built.
      code = src == nullptr ? kM4LutRamp : FillCurveArea(l, *src, a, map, pool);
    } else {
      const SEP_LUT* src = DataRecordOf(colour[a]);
      code = src == nullptr ? kM4LutPacked : FillTableArea(l, *src, a, map, pool);
    }
    if (code != 0) return code;
  }
  return 0;
}

// ---- Dither part ----

uint32_t FillMethodFourDitherPart(METHOD_FOUR_DITHER_PART* part,
                                  const RUK_DVN_DITHER_SOURCE* sources, int32_t areaCount,
                                  const RUK_DVN_INK_SET* inkSet, RUK_MEM_POOL* pool) {
  // Gathers the table of each area and channel, keeps one copy per distinct content, and records
  // which copy each pair uses. Offsets stay separate for each pair, so channels can share a table
  // at different positions.
  if (part == nullptr) return kM4DitherNull;
  const int32_t channels = InkSetGetChannelCount(inkSet);
  if (channels < 1 || channels > kDvnInkMax) return kM4DitherChannels;
  if (sources == nullptr || areaCount < 1 || areaCount > kMethodFourAreas) return kM4DitherSource;
  int32_t inkOf[kDvnInkMax];
  for (int32_t k = 0; k < channels; ++k) {
    // Several channels can belong to one ink, and tables are held per ink, so each channel is
    // first resolved to an ink index.
    inkOf[k] = InkSetChannelInkIndex(inkSet, k);
    if (inkOf[k] < 0 || inkOf[k] >= kDvnInkMax) return kM4DitherChannels;
  }
  const size_t slots = static_cast<size_t>(areaCount) * static_cast<size_t>(channels);
  auto* tables = static_cast<const DITHER_TABLE**>(PoolAlloc(pool, slots * sizeof(DITHER_TABLE*)));
  if (tables == nullptr) return kM4DitherWork;
  auto* offsets = static_cast<uint32_t*>(PoolAlloc(pool, slots * 2 * sizeof(uint32_t)));
  if (offsets == nullptr) return kM4DitherWork + 1;
  auto* kept = static_cast<const DITHER_TABLE**>(
      PoolAlloc(pool, kMethodFourDitherMax * sizeof(DITHER_TABLE*)));
  if (kept == nullptr) return kM4DitherWork + 2;
  for (int32_t a = 0; a < areaCount; ++a) {
    const RUK_DVN_DITHER_SOURCE& s = sources[a];
    if (s.tables == nullptr || s.offsets == nullptr) return kM4DitherSource;
    for (int32_t k = 0; k < channels; ++k) {
      const size_t at = static_cast<size_t>(a) * channels + k;
      // Tables are indexed by ink but offsets by channel; swapping the two indexes would still
      // compile.
      tables[at] = s.tables->tables[inkOf[k]];
      offsets[2 * at] = s.offsets->xy[k][0];
      offsets[2 * at + 1] = s.offsets->xy[k][1];
    }
  }
  uint32_t count = 0;
  for (int32_t a = 0; a < areaCount; ++a) {
    for (int32_t k = 0; k < channels; ++k) {
      const DITHER_TABLE* t = tables[static_cast<size_t>(a) * channels + k];
      if (t == nullptr) return kM4DitherDistinct;
      // Searches by content, not by pointer, and numbers tables in order of first appearance.
      uint32_t index = 0;
      while (index < count && !DitherTablesEqual(*kept[index], *t)) ++index;
      if (index == count) {
        // A table beyond the limit fails the build, since its index would have no slot in the
        // part's arrays.
        if (count == kMethodFourDitherMax) return kM4DitherDistinct;
        kept[count++] = t;
      }
      part->indexMap[a][k] = index;
    }
  }
  const DITHER_TABLE& first = *kept[0];
  // All kept tables must match the first in size and shifts, and each must really hold width times
  // height values, because the copy below reads that many.
  for (uint32_t i = 0; i < count; ++i) {
    const DITHER_TABLE& t = *kept[i];
    if (t.width < 1 || t.width > kMethodFourDitherWidthMax || t.height < 1 ||
        t.height > kMethodFourDitherHeightMax || t.width != first.width ||
        t.height != first.height || t.rowShift != first.rowShift ||
        t.columnShift != first.columnShift || t.values == nullptr ||
        DitherTableValues(t) < size_t{t.width} * t.height) {
      return kM4DitherShape;
    }
  }
  for (uint32_t i = 0; i < count; ++i) {
    const DITHER_TABLE& t = *kept[i];
    const size_t n = size_t{t.width} * t.height;
    // Each cell is stored as two bytes, so a 64 by 64 table takes 8192 bytes.
    part->values[i] = PoolBytes(pool, 2 * n);
    if (part->values[i] == nullptr) return kM4DitherValues;
    for (size_t v = 0; v < n; ++v) PutHalfLE(part->values[i] + 2 * v, t.values[v]);
    part->valueBytes[i] = static_cast<uint32_t>(2 * n);
    part->width[i] = t.width;
    part->height[i] = t.height;
    part->rowShift[i] = t.rowShift;
    part->columnShift[i] = t.columnShift;
  }
  for (int32_t a = 0; a < areaCount; ++a) {
    for (int32_t k = 0; k < channels; ++k) {
      const size_t at = static_cast<size_t>(a) * channels + k;
      part->offsetX[a][k] = offsets[2 * at];
      part->offsetY[a][k] = offsets[2 * at + 1];
    }
  }
  part->distinctCount = count;
  // Work arrays go back in reverse order of allocation, and only now that the values and offsets
  // have been copied out of them.
  if (PoolFree(pool, kept) != 0) return kM4DitherFree;
  if (PoolFree(pool, offsets) != 0) return kM4DitherFree + 1;
  if (PoolFree(pool, tables) != 0) return kM4DitherFree + 2;
  return 0;
}

// ---- SML part ----

uint32_t FillMethodFourSmlPart(METHOD_FOUR_SML_PART* part, const RUK_DVN_SML_SOURCE* const* sources,
                               RUK_DVN_COLOUR_PAIR* const* colour, int32_t methodKind,
                               int32_t records, int32_t areaCount, const RUK_DVN_HALFTONE* halftone,
                               const RUK_DVN_JOB_SETTING* setting, const RUK_DVN_INK_SET* inkSet,
                               RUK_MEM_POOL* pool) {
  // Prepares a level table for every record, area and channel, merges equal ones, then writes
  // their data blocks, channel classes and calibration curves. The later stages read only what the
  // first has prepared in slots.
  const int32_t outputs = InkSetGetOutputCount(inkSet);
  if (part == nullptr || outputs < 1 || outputs > kDvnInkMax) return kM4SmlOutputs;
  const int32_t inks = InkSetGetCount(inkSet);
  if (inks < 1 || inks > kDvnInkMax) return kM4SmlInks;
  if (sources == nullptr || halftone == nullptr || setting == nullptr || records < 1 ||
      records > kSlutSmlRecords || areaCount < 1 || areaCount > kMethodFourAreas) {
    return kM4SmlTables;
  }
  const int32_t channels = std::min(InkSetGetChannelCount(inkSet), kDvnInkMax);
  // Slots are spaced by the maximum ink count, not the channel count, so later loops must use the
  // same stride.
  const size_t perRecord = static_cast<size_t>(areaCount) * kDvnInkMax;
  SML_TABLE* slots[kSlutSmlRecords] = {};
  for (int32_t r = 0; r < records; ++r) {
    slots[r] = static_cast<SML_TABLE*>(PoolAlloc(pool, perRecord * sizeof(SML_TABLE)));
    if (slots[r] == nullptr) return kM4SmlSlots + static_cast<uint32_t>(r);
  }
  auto* distinct = static_cast<const SML_TABLE**>(
      PoolAlloc(pool, perRecord * static_cast<size_t>(records) * sizeof(SML_TABLE*)));
  if (distinct == nullptr) return kM4SmlDistinctList;
  const bool direct = IsCurveFormIntent(halftone->intent_type);
  // The level tables of every record, area and channel, calibrated,
  // resampled and cut as the job asks.
  for (int32_t r = 0; r < records; ++r) {
    for (int32_t a = 0; a < areaCount; ++a) {
      const RUK_DVN_SML_SOURCE* src = sources[r] != nullptr ? &sources[r][a] : nullptr;
      for (int32_t k = 0; k < channels; ++k) {
        const int32_t entry = InkSetGetChannel(inkSet, k);
        // The low byte of a channel entry is the ink code and bit 8 picks the column half: 0x103
        // means ink code 3, half 1.
        const int32_t code = entry & 0xFF;
        const int32_t b = InkSetChannelInkIndex(inkSet, k);
        SML_TABLE& slot = slots[r][static_cast<size_t>(a) * kDvnInkMax + k];
        if (src == nullptr || src->tables == nullptr || b < 0 || b >= kDvnInkMax ||
            src->tables[b].amounts == nullptr || src->tables[b].options == nullptr ||
            CopySmlTable(&slot, src->tables, b, pool) != 0) {
          return kM4SmlTables;
        }
        const SML_OPTIONS& options = *slot.options;
        // The steps run in a fixed order: calibrate, resample, cumulate, select half. Each one
        // changes the slot that the next one reads, so moving a step changes the resulting levels.
        if (options.calibrate == 1 &&
            CalibrateSmlTable(slot.amounts, src->calibration, src->tables, code, inkSet) != 0) {
          return kM4SmlTables;
        }
        // Resampling applies only to curve-form intents outside direct screen input. With
        // JobParam10 equal to 1 it is left out, and FillCurveArea writes the curve block instead.
        if (direct && methodKind != kDvnKindScreenDirect && setting->JobParam10 != 1) {
          const DIRECT_COLOUR_OBJECT* curveLut =
              colour != nullptr ? GetConvTableIf17(colour[a]) : nullptr;
          SML_TABLE* calibrated = src->calibrated;
          if (calibrated == nullptr) {
            calibrated = static_cast<SML_TABLE*>(PoolAlloc(pool, kDvnInkMax * sizeof(SML_TABLE)));
            // The stand-by array receives only entry b, the ink being resampled; the other entries
            // are not filled here.
            if (calibrated == nullptr || CopySmlTable(&calibrated[b], src->tables, b, pool) != 0) {
              return kM4SmlTables;
            }
          }
          if (ResampleThroughCurveLut(calibrated, &slot, curveLut, InkSetGetPlaneCount(inkSet), b,
                                      InkSetFindPlaneCode(inkSet, code)) != 0) {
            return kM4SmlTables;
          }
        }
        if (options.cumulate == 1 && CumulateRows(&slot) != 0) return kM4SmlTables;
        if (SelectColumnHalf(&slot, (entry >> 8) & 1) != 0) return kM4SmlTables;
      }
    }
  }
  // Distinct tables over the output slots of every area and record.
  const int32_t used = std::min(outputs, channels);
  uint32_t count = 0;
  for (int32_t r = 0; r < records; ++r) {
    for (int32_t a = 0; a < areaCount; ++a) {
      for (int32_t k = 0; k < used; ++k) {
        const SML_TABLE* t = &slots[r][static_cast<size_t>(a) * kDvnInkMax + k];
        // The list needs no limit test: it has room for every slot of every record, and each slot
        // adds at most one entry.
        uint32_t index = 0;
        while (index < count && TablesEqual(distinct[index], t) != 0) ++index;
        if (index == count) distinct[count++] = t;
        part->indexMap[r][a][k] = index;
      }
    }
  }
  // Nothing is collected when the ink set has no channels, and that is refused here before
  // zero-length arrays are requested.
  if (count == 0) return kM4SmlNoDistinct;
  // The part's arrays run in parallel, with one element per distinct table and the same index in
  // each.
  const auto words = [&]() {
    return static_cast<uint32_t*>(PoolAlloc(pool, count * sizeof(uint32_t)));
  };
  part->rowCounts = words();
  part->valuesPerRow = words();
  part->rowOrder = words();
  part->firstPercentage = words();
  part->secondPercentage = words();
  part->firstBasePercentage = words();
  part->secondBasePercentage = words();
  part->blockSizes = words();
  part->dataBlocks = static_cast<uint8_t**>(PoolAlloc(pool, count * sizeof(uint8_t*)));
  if (part->rowCounts == nullptr || part->valuesPerRow == nullptr || part->rowOrder == nullptr ||
      part->firstPercentage == nullptr || part->secondPercentage == nullptr ||
      part->firstBasePercentage == nullptr || part->secondBasePercentage == nullptr ||
      part->blockSizes == nullptr || part->dataBlocks == nullptr) {
    return kM4SmlArrays;
  }
  for (uint32_t i = 0; i < count; ++i) {
    const SML_TABLE& t = *distinct[i];
    part->rowCounts[i] = static_cast<uint32_t>(t.rows);
    part->valuesPerRow[i] = t.options->valuesPerRow;
    part->rowOrder[i] = t.options->rowOrder;
    part->firstPercentage[i] = t.firstPercentage;
    part->secondPercentage[i] = t.secondPercentage;
    part->firstBasePercentage[i] = t.firstBasePercentage;
    part->secondBasePercentage[i] = t.secondBasePercentage;
  }
  part->distinctCount = count;
  // Data blocks and the smallest class of each channel's tables.
  const bool classes = halftone->ht_type == 5 || halftone->ht_type == 6;
  // 3 is the largest class, so the minimum taken below can only lower it. For halftone types other
  // than 5 and 6 it stays 3.
  for (uint32_t& c : part->channelClass) c = 3;
  for (uint32_t i = 0; i < count; ++i) {
    const SML_TABLE& t = *distinct[i];
    uint32_t cls = 0;
    // Runs for every halftone type, so a table with a column count other than 1 or 3 fails the
    // build even when classes are not wanted.
    if (ClassifySmlTable(&t, &cls) != 0) return kM4SmlData;
    // Has to equal what WriteSmlRows puts out: rows times values per row, two bytes each.
    const size_t bytes = static_cast<size_t>(t.rows) * part->valuesPerRow[i] * 2;
    part->dataBlocks[i] = PoolBytes(pool, bytes);
    if (part->dataBlocks[i] == nullptr ||
        WriteSmlRows(part->dataBlocks[i], t.amounts, t.rows, t.columns,
                     static_cast<int32_t>(part->rowOrder[i]),
                     static_cast<int32_t>(part->valuesPerRow[i])) != 0) {
      return kM4SmlData;
    }
    part->blockSizes[i] = static_cast<uint32_t>(bytes);
    if (!classes) continue;
    for (int32_t r = 0; r < records; ++r) {
      for (int32_t a = 0; a < areaCount; ++a) {
        for (int32_t k = 0; k < used; ++k) {
          // Lowers the class of each channel that uses table i in some area or record. An all-zero
          // table, class 0, therefore decides its channel's result.
          if (part->indexMap[r][a][k] == i)
            part->channelClass[k] = std::min(part->channelClass[k], cls);
        }
      }
    }
  }
  // Curve blocks: per ink a 256-entry calibration curve in 12-bit steps.
  for (int32_t r = 0; r < records; ++r) {
    for (int32_t a = 0; a < areaCount; ++a) {
      // The source can be used without a null test: the first loop has checked each record and
      // area, and a run without channels has already ended at the empty count.
      const RUK_DVN_SML_SOURCE& src = sources[r][a];
      uint8_t* block = PoolBytes(pool, static_cast<size_t>(inks) * kM4TableEntries * 2);
      if (block == nullptr) return kM4SmlCurves;
      for (int32_t i = 0; i < inks; ++i) {
        const SML_TABLE& t = src.tables[i];
        uint32_t curve[kM4TableEntries];
        // With calibrate set, the calibration already went into the level tables above, so the
        // curve is an identity here and does not apply it again. Curve-form intents with
        // JobParam10 of 0 get the identity too.
        const bool identity = (t.options != nullptr && t.options->calibrate == 1) ||
                              (direct && setting->JobParam10 == 0);
        if (identity) {
          for (int v = 0; v < kM4TableEntries; ++v) curve[v] = static_cast<uint32_t>(v) << 8;
        } else if (t.rows != kSmlRows ||
                   BuildCalibrationCurve256(curve, src.calibration, InkSetGetCode(inkSet, i),
                                            inkSet) != 0) {
          return kM4SmlCurves;
        }
        for (int v = 0; v < kM4TableEntries; ++v) {
          // Rounds from 16-bit to 12-bit steps. The identity entry for 255 is 65280 and becomes
          // 4080, which is 255 * 16; a curve value of 1000 becomes 1008 >> 4 = 63.
          PutHalfLE(block + (static_cast<size_t>(i) * kM4TableEntries + v) * 2,
                    (curve[v] + 8) >> 4);
        }
      }
      part->curveBlocks[r][a] = block;
      part->curveSizes[r][a] = static_cast<uint32_t>(inks) * kM4TableEntries * 2;
    }
  }
  // The distinct list points into the slots, so it is released before them, after the last read
  // through it.
  if (PoolFree(pool, distinct) != 0) return kM4SmlFree;
  for (int32_t r = 0; r < records; ++r) {
    if (PoolFree(pool, slots[r]) != 0) return kM4SmlFree + 1 + static_cast<uint32_t>(r);
  }
  return 0;
}

// ---- The object ----

METHOD_FOUR_OBJECT* BuildMethodFourObject(const RUK_DVN_AREA_TABLES* areaTables,
                                          const RUK_DVN_CONVERSION* conversion,
                                          const RUK_DVN_HALFTONE* halftone,
                                          const RUK_DVN_JOB_SETTING* setting,
                                          const RUK_DVN_INK_SET* inkSet, RUK_MEM_POOL* pool) {
  // Returns a complete object or null. The part codes are not passed on; only a colour-part
  // failure is also recorded through SetEngineError.
  if (areaTables == nullptr) return nullptr;
  auto* object = static_cast<METHOD_FOUR_OBJECT*>(PoolAlloc(pool, sizeof(METHOD_FOUR_OBJECT)));
  if (object == nullptr) return nullptr;
  const int32_t kind = GetConversionMethodKind(conversion);
  if (kind == -1) return nullptr;
  object->lut.methodKind = static_cast<uint32_t>(kind);
  const int32_t areas = areaTables->areaCount;
  // The two screen kinds skip the colour part, leaving methodKind as the only field of it set
  // here.
  if (kind != kDvnKindScreen && kind != kDvnKindScreenDirect) {
    const uint32_t code = FillMethodFourLutPart(object, areaTables->colourObjects, areas, halftone,
                                                setting, inkSet, pool);
    if (code != 0) {
      SetEngineError(code);
      return nullptr;
    }
  }
  if (FillMethodFourDitherPart(&object->dither, areaTables->ditherSources, areas, inkSet, pool) !=
      0) {
    return nullptr;
  }
  // Area 0 alone decides whether a second record exists. If it does, the level part requires a
  // source for that record in every area.
  const int32_t records = AreaSmlSource(areaTables, 1, 0) != nullptr ? 2 : 1;
  const RUK_DVN_SML_SOURCE* sources[kSlutSmlRecords] = {areaTables->smlSources[0],
                                                        areaTables->smlSources[1]};
  if (FillMethodFourSmlPart(&object->sml, sources, areaTables->colourObjects, kind, records, areas,
                            halftone, setting, inkSet, pool) != 0) {
    return nullptr;
  }
  return object;
}

uint32_t BuildJobMethodFourObject(RUK_DVN_JOB* job) {
  if (job == nullptr || job->instance == nullptr) return kMethodFourStepCode;
  RUK_DVN_INSTANCE* in = job->instance;
  // The result is stored even when it is null, so a failed build replaces whatever pointer the job
  // held.
  job->methodFour = BuildMethodFourObject(job->areaTables, job->conversion, &in->halftone,
                                          job->setting, job->inkSet, in->pool);
  return job->methodFour != nullptr ? 0 : kMethodFourStepCode;
}

// ---- Second colour step of method 4 ----

uint32_t ColourSecondStepM4(RUK_DVN_COLOUR_PAIR* pair, const COLOUR_WORK_RECORD* work,
                            const COLOUR_STEP_ARGS& a) {
  // Finishes one area's colour record for this method: it sets the grid table form and, if the
  // area has direct inks, attaches them.
  if (pair == nullptr || work == nullptr || a.colourTable == nullptr || a.conversion == nullptr ||
      a.halftone == nullptr || a.option == nullptr || a.setup == nullptr || a.setting == nullptr ||
      a.inkSet == nullptr || a.pool == nullptr || a.area < 0) {
    return kM4SecondStepNull;
  }
  if (pair->object == nullptr) return kM4SecondStepNoObject;
  if (a.setup->area1280Tables == nullptr) return kM4SecondStepNo1280;
  // Direct colour objects have neither grid flag nor direct-ink slot to fill here. The test
  // follows the null checks, so even for them a setup without the area tables is an error.
  if (pair->type == kColourObjectDirect) return 0;
  SEP_LUT* data = GetType3Object(pair);
  if (data == nullptr) data = GetType4Object(pair);
  if (data == nullptr) return kM4SecondStepNoObject;
  // Set before the early return below, because FillTableArea needs the flag for areas without
  // direct inks as well.
  data->gridTableFlag = a.setting->GridTableType;
  const RUK_DVN_1280_TABLE& record = a.setup->area1280Tables[a.area];
  // An empty record means the area has no direct inks, which counts as success and leaves the
  // colour record's directInk as it was.
  if (record.byteCount < 1) return 0;
  return AttachDirectInkTable(&record, data, a.colourTable, a.setting->InkElement,
                              a.setup->dutyRecords, a.inkSet, a.pool);
}

}  // namespace vorn::ht::dvn
