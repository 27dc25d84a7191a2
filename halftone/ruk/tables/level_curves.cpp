/*
 * Keeps three curves per ink, indexed by table row, and uses them to remap dot-level tables. Curve
 * 0 is the table's total with all weights at 1.0; curve 1 is the target, first a copy of curve 0
 * and then perhaps replaced from a resource or by weighting; curve 2 is a work curve. The current
 * and next states pick the curve to read and the one to write, and a correction or scaling ends by
 * making next current. Resampling finds where the current curve's value lies on curve 0 and reads
 * the table there, so curve 0 must not decrease.
 */
#include "halftone/ruk/tables/level_curves.h"

#include <algorithm>
#include <limits>

#include "common/codec/byte_cursor.h"
#include "halftone/ruk/job/ruk_error.h"

namespace vorn::ht {

namespace {

using codec::ByteCursor;

constexpr uint32_t kWeightOne = 0x10000;  // 1.0 in 16.16
// The factor bounds are 0.5 and 98048 / 65536, about 1.496. InterpolateSegment gives them for y =
// 0 and y = 255: 255 * 256 + 32768 = 98048.
constexpr int32_t kFactorMin = 32768;
constexpr int32_t kFactorMax = 0x17F00;
constexpr uint16_t kCurveFormat = 400;
constexpr uint32_t kCurveEntryCount = 256;
constexpr uint32_t kCurveThirdWord = 12;
constexpr uint32_t kCurveCountMax = 12;
// Directory entries of 8 bytes start at byte 32, so the largest count, 12, ends exactly at 32 + 96
// = 128.
constexpr uint32_t kCurveHeaderBytes = 128;

int32_t Saturate(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

// Curve arithmetic is signed but curves are stored unsigned; without this a negative result would
// turn into a huge value.
uint32_t NonNegative(int32_t v) { return v < 0 ? 0u : static_cast<uint32_t>(v); }

// Curve 0 has no state, so no state can select it for writing.
int32_t CurveOfState(int32_t state) {
  if (state == kCurveStateTarget) return 1;
  if (state == kCurveStateWork) return 2;
  return -1;
}

// Flags of curve 0: decreasing somewhere, or above the largest value.
int32_t CheckCurve(const uint32_t* c, int32_t n) {
  int32_t flags = 0;
  for (int32_t r = 0; r < n; ++r) {
    if (r > 0 && c[r] < c[r - 1]) flags |= kCurveFlagDecreasing;
    if (c[r] > kCurveValueMax) flags |= kCurveFlagTooHigh;
  }
  return flags;
}

// The ink-list index of a code of the curve object's ink set, -1 if none.
int32_t InkOf(const LEVEL_CURVES* curves, int32_t code) {
  if (curves == nullptr || InkSetBoundedCount(curves->inkSet) == 0) return -1;
  return InkSetFindCode(curves->inkSet, code);
}

}  // namespace

// ---- Small operations ----

int32_t FracBits(int32_t n) {
  // A position holds the row number above F fraction bits, 16 bits in all: 256 rows give F = 8,
  // 512 rows give 7. Position 65280 is thus row 255 of 256 and row 510 of 512, which lets
  // positions pass between curves of different length.
  if (n <= 1) return 16;
  int32_t b = 0;
  for (uint32_t v = static_cast<uint32_t>(n - 1); v != 0; v >>= 1) ++b;
  return 16 - b;
}

int32_t DivRoundUp4(int32_t n) { return (n + 3) / 4; }

int32_t GetScaledCurveEntry(const uint8_t* curve, int32_t i) {
  if (curve == nullptr || i < 0 || i > 255) return -1;
  // Entries are signed, low byte first. Times 16 they become positions: 1600 gives 25600, which is
  // row 100 of 256. Failure gives -1, which no multiple of 16 equals.
  const auto e = static_cast<int16_t>(curve[2 * i] | curve[2 * i + 1] << 8);
  return e * 16;
}

int32_t ParseCountedHeader(const uint8_t* block, size_t blockBytes, RUK_COUNTED_BYTES* out) {
  const ByteCursor in(block, blockBytes);
  uint8_t kind = 0;
  if (out != nullptr && in.ReadAt(0, &kind)) {
    size_t count = 0, start = 0;
    if (uint8_t c; kind == ' ' && in.ReadAt(1, &c)) {
      // The stored count includes one byte that precedes the data, so 5 after ' ' means 4 bytes
      // from offset 3. A stored 0 or 1 leaves nothing and ends as an error.
      count = c >= 2 ? c - 1u : 0;
      start = 3;
    } else if (uint16_t w; kind == '0' && in.ReadAt(1, &w)) {
      count = w >= 2 ? w - 1u : 0;
      start = 4;
    }
    if (count != 0 && codec::RangeInside(start, count, in.size())) {
      *out = RUK_COUNTED_BYTES{static_cast<int32_t>(count), block + start};
      return 0;
    }
  }
  SetErrorCode(kCountedErrHeader);
  return 1;
}

int32_t GetByteEntry(const RUK_COUNTED_BYTES* table, int32_t i) {
  if (table == nullptr || table->bytes == nullptr || i < 0 || i >= table->count) return -1;
  return table->bytes[i];
}

void ParseByteTableHeader(RUK_BYTE_TABLE* out, const uint8_t* block, size_t blockBytes) {
  // The output is cleared before the checks, so a refused block leaves data null and CopyTableRow
  // then returns 0. A bad row count records a code; a bad value count, or data running past the
  // block, does not.
  if (out == nullptr) return;
  *out = RUK_BYTE_TABLE{};
  const ByteCursor in(block, blockBytes);
  uint8_t values = 0;
  uint16_t rows = 0;
  if (!in.ReadAt(0, &values) || values < 1 || values > 16) return;
  if (!in.ReadAt(2, &rows) || rows < 1 || rows > 256) {
    SetErrorCode(kByteTableErrRows);
    return;
  }
  if (!codec::RangeInside(4, uint64_t{values} * rows, in.size())) return;
  *out = RUK_BYTE_TABLE{values, rows, block + 4};
}

int32_t CopyTableRow(const RUK_BYTE_TABLE* table, int32_t row, int32_t* out) {
  if (table == nullptr || table->data == nullptr || out == nullptr || row < 0 ||
      row >= table->rows) {
    return 0;
  }
  // out must have room for table->values numbers, which ParseByteTableHeader limits to 16.
  const uint8_t* p = table->data + static_cast<size_t>(row) * table->values;
  std::copy(p, p + table->values, out);
  return table->values;
}

// ---- Curve arithmetic ----

int32_t EndSlope(const uint32_t* c, int32_t n) {
  if (c == nullptr || n < 1) return 0;
  // Steps back over a flat tail so that the slope is taken where the curve still changes. Fewer
  // than 9 rows up to that point give 0, since c[e - 8] is needed.
  int32_t e = n - 1;
  while (e > 0 && c[e] == c[e - 1]) --e;
  if (e < 8) return 0;
  // On a straight line rising by m per row the weights give (64 + 24 + 8) m = 96 m, so the result
  // is eight times the slope: 10 per row gives 80. The users of the slope allow for this factor of
  // 8.
  const int64_t s = 39 * int64_t{c[e]} - 32 * int64_t{c[e - 2]} - 6 * int64_t{c[e - 4]} -
                    int64_t{c[e - 8]};
  return Saturate(s / 12);
}

int32_t CurveValueAt(const uint32_t* curve, int32_t n, int32_t p) {
  if (curve == nullptr || n < 1) return 0;
  const int32_t F = FracBits(n);
  const int32_t i = p >> F;
  const int64_t f = p & ((1 << F) - 1);
  if (i < 0) return 0;
  if (i >= n - 1) {
    // Extends the curve past its last row. With 256 rows, a last value of 1000 and S = 80,
    // position 65664 is 1.5 rows beyond, which adds 5 + 10 and gives 1015.
    const int64_t S = EndSlope(curve, n);
    return Saturate(((S * f) >> (F + 3)) + ((int64_t{i} - n + 1) * S >> 3) + curve[n - 1]);
  }
  const int64_t d = int64_t{curve[i + 1]} - curve[i];
  // Rounds to nearest; at F = 0 there is no fraction, and the guard avoids a shift by -1.
  const int64_t half = F > 0 ? int64_t{1} << (F - 1) : 0;
  return Saturate(curve[i] + ((d * f + half) >> F));
}

int32_t InverseCurvePosition(uint32_t value, const uint32_t* curve, int32_t n, int32_t hint) {
  if (curve == nullptr || n < 1) return 0;
  const int32_t F = FracBits(n);
  // The search starts at the hint, so callers pass the previous row to keep the walk short. It
  // also affects the answer: a value above the whole curve is extrapolated when the hint is the
  // last row, and otherwise stops at that row.
  int32_t i = std::clamp(hint, 0, n - 1);
  if (value <= curve[0]) return 0;
  if (i == n - 1 && value >= curve[n - 1]) {
    const int64_t S = EndSlope(curve, n);
    if (S <= 0) return (n - 1) << F;
    // Undoes the extension in CurveValueAt: 1015 over a last value of 1000 with S = 80 gives d =
    // 120, q = 1 and a remainder of 40, half a row more, hence position 65664 again.
    const int64_t d = (int64_t{value} - curve[n - 1]) * 8;
    const int64_t q = d / S;
    return Saturate(((d - q * S) << F) / S + ((q + n - 1) << F));
  }
  while (i < n - 1 && value > curve[i]) ++i;
  if (value > curve[i]) return (n - 1) << F;
  while (i > 0 && value <= curve[i - 1]) --i;
  // Here curve[i - 1] < value <= curve[i], and i >= 1 since value > curve[0].
  const int64_t step = int64_t{curve[i]} - curve[i - 1];
  return Saturate((int64_t{i} << F) - ((int64_t{curve[i]} - value) << F) / step);
}

// ---- The curve object ----

uint32_t* InkCurve(const LEVEL_CURVES* curves, int32_t p, int32_t k) {
  if (curves == nullptr || curves->curves == nullptr || p < 0 || p >= kRukInkMax || k < 0 ||
      k > 2) {
    return nullptr;
  }
  // The three curves of an ink lie next to each other: with 256 rows, curve 1 of ink 2 starts at
  // (2 * 3 + 1) * 256 = 1792.
  return curves->curves + (static_cast<size_t>(p) * 3 + static_cast<size_t>(k)) *
                              static_cast<size_t>(curves->rows);
}

LEVEL_CURVES* CreateTotalCurves(const DOT_LEVEL_TABLE* const* tables, const RUK_INK_SET* inkSet,
                                RUK_MEM_POOL* pool) {
  const int32_t n = InkSetBoundedCount(inkSet);
  if (tables == nullptr || n == 0) return nullptr;
  for (int32_t p = 0; p < n; ++p) {
    if (tables[p] == nullptr) return nullptr;
  }
  // One row count sizes the array and serves all curves, so tables that differ in it are refused.
  const int32_t rows = tables[0]->rows;
  if (rows < 1 || rows > kLevelRows16) return nullptr;
  for (int32_t p = 0; p < n; ++p) {
    if (tables[p]->rows != rows) return nullptr;
  }
  auto* obj = static_cast<LEVEL_CURVES*>(PoolAlloc(pool, sizeof(LEVEL_CURVES)));
  if (obj == nullptr) return nullptr;
  obj->rows = rows;
  // Just the pointer is kept, so the ink set must outlive the object.
  obj->inkSet = inkSet;
  obj->curves = static_cast<uint32_t*>(
      PoolAlloc(pool, static_cast<size_t>(kRukInkMax) * 3 * rows * sizeof(uint32_t)));
  if (obj->curves == nullptr) return nullptr;
  const uint32_t weights[kLevelColumnsMax] = {kWeightOne, kWeightOne, kWeightOne,
                                              kWeightOne, kWeightOne, kWeightOne};
  for (int32_t p = 0; p < n; ++p) {
    uint32_t* c0 = InkCurve(obj, p, 0);
    if (WeightedTotalCurve(tables[p], c0, weights) != 0) return nullptr;
    std::copy(c0, c0 + rows, InkCurve(obj, p, 1));
    obj->checkFlags |= CheckCurve(c0, rows);
    // With both states on the target, a correction or scaling would overwrite curve 1 in place;
    // ResetCurveStates directs it to curve 2 instead.
    obj->current[p] = obj->next[p] = kCurveStateTarget;
  }
  return obj;
}

LEVEL_CURVES* CreateCurveObject(const DOT_LEVEL_SET* mainSet, const uint8_t* curveResource,
                                size_t resourceBytes, const TARGET_CURVE_INPUTS* inputs,
                                const RUK_INK_SET* inkSet, RUK_MEM_POOL* pool) {
  if (mainSet == nullptr) return nullptr;
  const DOT_LEVEL_TABLE* tables[kRukInkMax];
  for (int32_t p = 0; p < kRukInkMax; ++p) tables[p] = &mainSet->tables[p];
  LEVEL_CURVES* obj = CreateTotalCurves(tables, inkSet, pool);
  if (obj == nullptr) return nullptr;
  obj->mainSet = mainSet;
  // The inverse lookups need a curve 0 that does not decrease, so a flagged object is refused
  // before any target is derived from it.
  if (obj->checkFlags != 0) {
    SetErrorCode(kCurveErrCheck);
    return nullptr;
  }
  // The resource takes precedence over computed targets; with neither, curve 1 stays equal to
  // curve 0. It also stays so when ComputeTargetCurves returns 1, which is accepted here.
  if (curveResource != nullptr) {
    if (LoadTargetCurves(obj, curveResource, resourceBytes, inkSet) != 0) return nullptr;
  } else if (inputs != nullptr && inputs->byteTable != nullptr) {
    if (ComputeTargetCurves(obj, tables, inputs, inkSet) < 0) return nullptr;
  }
  return obj;
}

namespace {

// Whether the curve directory (count entries {u32 offset, u32 ink code} from
// byte 32) names the ink code; the header checks keep it inside the resource.
bool NamesInkCode(const uint8_t* resource, uint32_t count, int32_t code) {
  for (uint32_t i = 0; i < count; ++i) {
    if (GetU32LE(resource + 32 + 8 * size_t{i} + 4) == static_cast<uint32_t>(code)) return true;
  }
  return false;
}

}  // namespace

int32_t LoadTargetCurves(LEVEL_CURVES* curves, const uint8_t* resource, size_t resourceBytes,
                         const RUK_INK_SET* inkSet) {
  const int32_t n = InkSetBoundedCount(inkSet);
  if (curves == nullptr || resource == nullptr || n == 0) return -1;
  const ByteCursor in(resource, resourceBytes);
  uint32_t total = 0, entries = 0, word = 0, count = 0;
  uint16_t format = 0;
  uint32_t code = 0;
  // The fields are tested in order, and a resource too short to hold one is reported as a size
  // error rather than a wrong value. count is bounded before the size sum uses it.
  if (!in.ReadAt(8, &format) || format != kCurveFormat) {
    code = in.size() < 10 ? kCurveErrSize : kCurveErrFormat;
  } else if (!in.ReadAt(16, &entries) || entries != kCurveEntryCount) {
    code = in.size() < 20 ? kCurveErrSize : kCurveErrEntries;
  } else if (!in.ReadAt(20, &word) || word != kCurveThirdWord) {
    code = in.size() < 24 ? kCurveErrSize : kCurveErrWord;
  } else if (!in.ReadAt(24, &count) || count < 1 || count > kCurveCountMax) {
    code = in.size() < 28 ? kCurveErrSize : kCurveErrCount;
  } else if (!in.ReadAt(0, &total) || total < kCurveHeaderBytes + count * kInkCurveBytes ||
             total > in.size()) {
    // The size field must cover the curves and lie inside what was fetched.
    code = kCurveErrSize;
  }
  if (code != 0) {
    SetErrorCode(code);
    return -1;
  }
  const int32_t rows = curves->rows;
  for (int32_t p = 0; p < n; ++p) {
    const int32_t ink = InkSetGetCode(inkSet, p);
    const uint8_t* e = FindInkCurve(resource, total, static_cast<int32_t>(count), ink);
    if (e == nullptr) {
      // A curve the directory names but the resource does not hold is
      // damage, not an ink without a curve.
      if (NamesInkCode(resource, count, ink)) {
        SetErrorCode(kCurveErrSize);
        return -1;
      }
      // This ink keeps the curve 1 it already has.
      continue;
    }
    const uint32_t* c0 = InkCurve(curves, p, 0);
    uint32_t* c1 = InkCurve(curves, p, 1);
    if (rows == kLevelRows8) {
      for (int32_t i = 0; i < 256; ++i) {
        // An entry names a position on curve 0, and the value there becomes the target. With 256
        // rows, entries of 16 * i would reproduce curve 0.
        c1[i] = NonNegative(CurveValueAt(c0, rows, GetScaledCurveEntry(e, i)));
      }
    } else if (rows == kLevelRows512) {
      for (int32_t i = 0; i < 256; ++i) {
        // Even rows take an entry, odd rows the mean of two neighbouring positions: entries 1600
        // and 1616 give 25600 and 25856, so the odd row reads 25728, which is row 201 at F = 7.
        // The last entry has no neighbour, so row 511 repeats row 510.
        const int32_t s = GetScaledCurveEntry(e, i);
        c1[2 * i] = NonNegative(CurveValueAt(c0, rows, s));
        c1[2 * i + 1] = i == 255 ? c1[2 * i]
                                 : NonNegative(CurveValueAt(
                                       c0, rows, (s + GetScaledCurveEntry(e, i + 1)) / 2));
      }
    }
  }
  return 0;
}

int32_t ComputeTargetCurves(LEVEL_CURVES* curves, const DOT_LEVEL_TABLE* const* tables,
                            const TARGET_CURVE_INPUTS* inputs, const RUK_INK_SET* inkSet) {
  const int32_t n = InkSetBoundedCount(inkSet);
  if (curves == nullptr || tables == nullptr || inputs == nullptr || n == 0) return -1;
  RUK_COUNTED_BYTES bytes{};
  if (ParseCountedHeader(inputs->byteTable, inputs->byteTableBytes, &bytes) != 0) return -1;
  // Returns 1 with the curves untouched, so that callers can tell this from success and from
  // failure.
  if (AllZeroBytes(&bytes) != 0) return 1;
  if (bytes.count >= 255 && inputs->modeValue == 1) {
    SetErrorCode(kCurveErrByteCount);
    return -1;
  }
  for (int32_t p = 0; p < n; ++p) {
    if (tables[p] == nullptr) return -1;
    const DOT_LEVEL_TABLE& t = *tables[p];
    const int32_t code = InkSetGetCode(inkSet, p);
    // A column keeps 1.0 unless both dot values and a factor are found for it.
    uint32_t weights[kLevelColumnsMax] = {kWeightOne, kWeightOne, kWeightOne,
                                          kWeightOne, kWeightOne, kWeightOne};
    for (int32_t c = 0; c < t.columns && c < kLevelColumnsMax; ++c) {
      RUK_DOT_VALUE_LIST list{};
      // The column number serves as the level, so a column at or above the ink set's value for
      // this ink makes ReadDotValues fail, and the whole computation with it.
      if (inputs->dotValues.data != nullptr &&
          ReadDotValues(&list, inputs->dotValues, code, c, inputs->elementSize, inkSet) != 0) {
        return -1;
      }
      if (list.count == 0) continue;
      int64_t sum = 0;
      for (int32_t k = 0; k < list.count; ++k) {
        const int32_t b = GetByteEntry(&bytes, list.values[k]);
        if (b < 0) {
          SetErrorCode(kCurveErrByteIndex);
          return -1;
        }
        sum += b;
      }
      // The mean of byte entries, cut to a whole number, stays within the 0 to 255 that the
      // segment lookup demands: 100 and 103 give 203 / 2 = 101.
      const int32_t factor =
          GetInkSegmentValue(inputs->factors, code, c, static_cast<int32_t>(sum / list.count));
      // A result of -1 stands for no factor, also when the factor table is null, and must be
      // caught before the clamp, which would turn it into 0.5.
      weights[c] =
          factor == -1 ? kWeightOne : static_cast<uint32_t>(std::clamp(factor, kFactorMin, kFactorMax));
    }
    if (WeightedTotalCurve(&t, InkCurve(curves, p, 1), weights) != 0) return -1;
  }
  return 0;
}

int32_t ResetCurveStates(LEVEL_CURVES* curves) {
  const int32_t n = curves == nullptr ? 0 : InkSetBoundedCount(curves->inkSet);
  if (n == 0) return 1;
  for (int32_t p = 0; p < n; ++p) {
    // Points the next write at curve 2, so the target in curve 1 survives later corrections and
    // scalings.
    curves->current[p] = kCurveStateTarget;
    curves->next[p] = kCurveStateWork;
  }
  return 0;
}

int32_t ResampleByInverse(uint32_t* out, const DOT_LEVEL_TABLE& source, const uint32_t* target,
                          const uint32_t* reference, int32_t rows) {
  // out needs rows * columns entries and must not be source.amounts, because later output rows may
  // still read source rows that lie at or before row r.
  if (out == nullptr || target == nullptr || reference == nullptr || source.amounts == nullptr ||
      rows < 1 || source.rows != rows || source.columns < 1 ||
      source.columns > kLevelColumnsMax) {
    return 1;
  }
  const int32_t F = FracBits(rows);
  const int64_t one = int64_t{1} << F;
  const int64_t half = F > 0 ? int64_t{1} << (F - 1) : 0;
  const size_t cols = static_cast<size_t>(source.columns);
  int32_t hint = 0;
  for (int32_t r = 0; r < rows; ++r) {
    // Finds where reference reaches target[r]: if target[50] equals reference[60] on a rising
    // curve, output row 50 is source row 60. Capping at the last row drops any extrapolated
    // position, so i stays inside the table.
    const int32_t pos =
        std::min(InverseCurvePosition(target[r], reference, rows, hint), (rows - 1) << F);
    const int32_t i = pos >> F;
    const int64_t f = pos & (one - 1);
    hint = i;
    uint32_t* row = out + static_cast<size_t>(r) * cols;
    const uint32_t* a = source.amounts + static_cast<size_t>(i) * cols;
    // The last row has no successor to blend with.
    if (i >= rows - 1) {
      std::copy(a, a + cols, row);
      continue;
    }
    for (size_t c = 0; c < cols; ++c) {
      // The two weights add up to one, so the result stays between the two amounts, rounded to
      // nearest.
      row[c] = static_cast<uint32_t>((a[c] * (one - f) + a[cols + c] * f + half) >> F);
    }
  }
  return 0;
}

int32_t ResampleInkRows(uint32_t* amounts, const LEVEL_CURVES* curves, int32_t p,
                        const DOT_LEVEL_TABLE& source) {
  if (curves == nullptr || p < 0 || p >= kRukInkMax) return 1;
  // The current state picks the target, so this resamples towards curve 1 after a reset and
  // towards curve 2 once a correction has been applied.
  const int32_t k = CurveOfState(curves->current[p]);
  if (k < 0) return 1;
  return ResampleByInverse(amounts, source, InkCurve(curves, p, k), InkCurve(curves, p, 0),
                           curves->rows);
}

int32_t ResampleLevelRows(uint32_t* amounts, const LEVEL_CURVES* curves, int32_t inkCode) {
  const int32_t p = InkOf(curves, inkCode);
  // CreateTotalCurves assigns no main set; CreateCurveObject does, and without one there is no
  // source table to read.
  if (p < 0 || curves->mainSet == nullptr) return 1;
  return ResampleInkRows(amounts, curves, p, curves->mainSet->tables[p]);
}

void SampleInverseCurve(int32_t* out, const uint32_t* current, const uint32_t* curve0,
                        int32_t rows) {
  if (out == nullptr || current == nullptr || curve0 == nullptr || rows < 1) return;
  const int32_t F = FracBits(rows);
  // Gives 256 samples for any row count: 512 rows are read at 0, 2 and so on up to 510, while a
  // shorter curve repeats its last row.
  const int32_t step = std::max(rows / 256, 1);
  int32_t hint = 0;
  for (int32_t i = 0; i < 256; ++i) {
    out[i] = InverseCurvePosition(current[std::min(i * step, rows - 1)], curve0, rows, hint);
    hint = out[i] >> F;
    if (hint >= 255) out[i] = 255 << F;
  }
}

int32_t InkInverseCurve(int32_t* out, const LEVEL_CURVES* curves, int32_t p) {
  if (out == nullptr || curves == nullptr || p < 0 || p >= kRukInkMax) return 1;
  const int32_t k = CurveOfState(curves->current[p]);
  if (k < 0) return 1;
  SampleInverseCurve(out, InkCurve(curves, p, k), InkCurve(curves, p, 0), curves->rows);
  return 0;
}

int32_t GetInverseCurve(int32_t* out, const LEVEL_CURVES* curves, int32_t inkCode) {
  const int32_t p = InkOf(curves, inkCode);
  return p < 0 ? 1 : InkInverseCurve(out, curves, p);
}

int32_t ApplyCorrectionCurve(LEVEL_CURVES* curves, const uint32_t* correction, int32_t inkCode) {
  const int32_t p = InkOf(curves, inkCode);
  if (correction == nullptr || p < 0) return 1;
  const int32_t k = CurveOfState(curves->current[p]);
  const int32_t kn = CurveOfState(curves->next[p]);
  if (k < 0 || kn < 0) return 1;
  const int32_t rows = curves->rows;
  const int32_t F = FracBits(rows);
  const uint32_t* cur = InkCurve(curves, p, k);
  const uint32_t* c0 = InkCurve(curves, p, 0);
  uint32_t* next = InkCurve(curves, p, kn);
  int32_t hint = 0;
  for (int32_t r = 0; r < rows; ++r) {
    const int32_t pos = InverseCurvePosition(cur[r], c0, rows, hint);
    hint = pos >> F;
    // correction maps positions to positions on a 256-entry scale; entries of 256 * i leave the
    // curve as it was, apart from rounding. With 512 rows, row 201 is position 25728, which is
    // read at 100.5 in correction, and the result is a position on curve 0 again.
    next[r] = NonNegative(CurveValueAt(c0, rows, CurveValueAt(correction, 256, pos)));
  }
  // If next already equals current, the loop above reads and writes the same curve; row r is read
  // before it is written, so no separate buffer is needed.
  curves->current[p] = curves->next[p];
  return 0;
}

int32_t CheckedApplyCorrection(LEVEL_CURVES* curves, const uint32_t* correction,
                               int32_t inkCode) {
  const int32_t p = InkOf(curves, inkCode);
  // Passes in the state that ResetCurveStates sets. A successful correction makes the work curve
  // current, so a second call is refused until the next reset.
  if (p < 0 || curves->current[p] != kCurveStateTarget || curves->next[p] != kCurveStateWork) {
    return 1;
  }
  return ApplyCorrectionCurve(curves, correction, inkCode);
}

int32_t ScaleCurves(LEVEL_CURVES* curves, const int32_t* factors) {
  const int32_t n = curves == nullptr ? 0 : InkSetBoundedCount(curves->inkSet);
  if (n == 0 || factors == nullptr) return 1;
  for (int32_t p = 0; p < n; ++p) {
    // All inks are checked before the first is changed, so a refusal leaves the curves and states
    // as they were.
    if (factors[p] < 0 || CurveOfState(curves->current[p]) < 0 ||
        CurveOfState(curves->next[p]) < 0) {
      return 1;
    }
  }
  for (int32_t p = 0; p < n; ++p) {
    const uint32_t* cur = InkCurve(curves, p, CurveOfState(curves->current[p]));
    uint32_t* next = InkCurve(curves, p, CurveOfState(curves->next[p]));
    const uint64_t v = static_cast<uint32_t>(factors[p]);
    for (int32_t i = 0; i < curves->rows; ++i) {
      const uint64_t c = cur[i];
      // Computes c * v / 1024 rounded, so a factor of 1024 is 1.0. For c = 1000 and v = 1100 the
      // parts are 76000 >> 8 = 296 and 4000, and (4296 + 2) >> 2 = 1074.
      next[i] = static_cast<uint32_t>(((c * (v & 255) >> 8) + c * (v >> 8) + 2) >> 2);
    }
    curves->current[p] = curves->next[p];
  }
  return 0;
}

uint32_t FreeCurveObject(LEVEL_CURVES* curves, RUK_MEM_POOL* pool) {
  if (curves == nullptr) return 6801;
  // The object is released even when this first release fails, and the first nonzero code is
  // returned. The ink set and main set are borrowed and stay untouched.
  const uint32_t rc = PoolFree(pool, curves->curves);
  curves->curves = nullptr;
  const uint32_t last = PoolFree(pool, curves);
  return rc != 0 ? rc : last;
}

}  // namespace vorn::ht
