/*
 * Builds one dot level table per output ink from an SMB resource and reshapes its rows by
 * calibration data. BuildSmlTables loads the tables, CreateCalibrationRecord derives total curves
 * from them, LinearizeSmlTables straightens tables whose percentages differ from 100, and
 * BuildCalibrationTargets loads or computes the target curves that CalibrateSmlTable and
 * BuildCalibrationCurve256 then work through. Straightening rewrites an ink's rows together with
 * its curves 0 and 1, so it belongs before the targets are set. Tables, curves and factors share
 * one index, the ink's position in the ink set. Blocks come from the pool, and the early returns
 * here free nothing.
 */
#include "halftone/ruk_dvn/sml_tables.h"

#include <algorithm>
#include <cstddef>

#include "halftone/engine/ruk_helpers.h"
#include "halftone/ruk/tables/ink_tables.h"
#include "halftone/ruk_dvn/reader_codes.h"

namespace vorn::ht::dvn {

namespace {

constexpr uint32_t kWeightOne = 0x10000;  // 1.0 in 16.16
// One weight per possible column. If kLevelColumnsMax grew without new entries here, the added
// weights would be 0 and those columns would drop out of the mixed total.
constexpr uint32_t kWeightsOne[kLevelColumnsMax] = {kWeightOne, kWeightOne, kWeightOne,
                                                    kWeightOne, kWeightOne, kWeightOne};
// Counted byte tables of dot mode 1 hold at most this many bytes.
constexpr int32_t kDotMode1Bytes = 254;

// Allocates the full kDvnInkMax slots whatever the ink count, because CopySmlTable and
// SmlTablesMatch index up to that limit.
SML_TABLE* AllocSlots(RUK_MEM_POOL* pool) {
  return static_cast<SML_TABLE*>(PoolAlloc(pool, kDvnInkMax * sizeof(SML_TABLE)));
}

// The ink-list tables as the first generation's curve routines take them.
void TablePointers(const SML_TABLE* tables, const DOT_LEVEL_TABLE* (&out)[kRukInkMax]) {
  // SML_TABLE is larger than its base DOT_LEVEL_TABLE, so the array cannot be walked through a
  // base pointer; each element needs its own pointer. The array must hold at least kRukInkMax
  // tables, even when fewer inks are in use.
  for (int32_t p = 0; p < kRukInkMax; ++p) out[p] = &tables[p];
}

// The last column that holds a non-zero amount, -1 for none.
int32_t LastUsedColumn(const SML_TABLE& t) {
  // The scan covers every row, since a column may be empty in the light rows and used only further
  // down.
  const size_t cols = static_cast<size_t>(t.columns);
  int32_t last = -1;
  for (size_t r = 0; r < static_cast<size_t>(t.rows); ++r) {
    for (size_t c = 0; c < cols; ++c) {
      if (t.amounts[r * cols + c] != 0) last = std::max(last, static_cast<int32_t>(c));
    }
  }
  return last;
}

// Clamps before the cast; a negative extrapolation would otherwise wrap to a huge unsigned amount.
uint32_t NonNegative(int64_t v) { return v < 0 ? 0u : static_cast<uint32_t>(v); }

// New data for table t whose total ref (N rows) follows the straight line
// to column h's value x 4080: each row interpolated between the two rows
// whose totals enclose the line's value, the last row bent towards a full
// column h. A value below 0 (from below row 0's total) is 0.
void LinearRows(const SML_TABLE& t, const uint32_t* ref, int32_t h, uint32_t* line, uint32_t* out) {
  // Needs at least two rows, as the line is divided by n - 1; LinearizeSmlTables refuses shorter
  // tables.
  const int32_t n = t.rows;
  const int32_t s = FracBits(n);
  const size_t cols = static_cast<size_t>(t.columns);
  // The product is formed in 64 bits because top is multiplied by the row number before the
  // division. With 256 rows and a level value of 255, the line rises by 4080 a row.
  const int64_t top = int64_t{kLevelAmountMax} * t.levelValues[h];
  for (int32_t r = 0; r < n; ++r) line[r] = static_cast<uint32_t>(top * r / (n - 1));
  const uint32_t* T = t.amounts;
  const size_t last = static_cast<size_t>(n - 1);
  int32_t hint = 0;
  for (int32_t r = 0; r < n; ++r) {
    // The inverse position carries s fraction bits, and the shift leaves the row at or below the
    // line's value. The line never falls, so each search can start from the row found before.
    const int32_t i = InversePosition(line[r], ref, n, hint) >> s;
    hint = i;
    uint32_t* row = out + static_cast<size_t>(r) * cols;
    const int64_t a = line[r];
    if (i < n - 1) {
      const size_t k = static_cast<size_t>(i);
      // The same share of the way is applied to every column. With totals 1000 and 1400 around a
      // line value of 1100, the share is a quarter, so a column going from 200 to 600 gets 300.
      // Two equal totals give span 0, and the lower row is taken as it is.
      const int64_t span = int64_t{ref[k + 1]} - ref[k];
      for (size_t c = 0; c < cols; ++c) {
        const int64_t lo = T[k * cols + c], hi = T[(k + 1) * cols + c];
        row[c] = span == 0 ? T[k * cols + c] : NonNegative(lo + (a - ref[k]) * (hi - lo) / span);
      }
      continue;
    }
    // Reached when the line runs past the last measured total. Column h moves towards
    // kLevelAmountMax and the others towards 0, arriving there in the final row. With a last total
    // of 900, a line end of 1000 and a line value of 950, a column at 200 becomes 100.
    const int64_t span = int64_t{line[last]} - ref[last];
    for (size_t c = 0; c < cols; ++c) {
      const int64_t v = T[last * cols + c];
      const int64_t end = static_cast<int32_t>(c) == h ? kLevelAmountMax : 0;
      row[c] = span == 0 ? T[last * cols + c] : NonNegative(v + (end - v) * (a - ref[last]) / span);
    }
  }
}

}  // namespace

// ---- Building ----

SML_TABLE* BuildSmlTables(const RUK_SMB_TABLE* smb, int32_t directoryFlag,
                          const RUK_DVN_CONVERSION* conversion, int32_t mode,
                          const RUK_DVN_JOB_SETTING* setting, const RUK_DVN_INK_SET* inkSet,
                          RUK_MEM_POOL* pool) {
  const int32_t n = InkSetBoundedCount(inkSet);
  if (smb == nullptr || setting == nullptr || n == 0) return nullptr;
  const int32_t levels = GetScreenLevelCount(conversion);
  // A level count of 0 is accepted like kSmlRows; any other count is refused, because the tables
  // built here have kSmlRows rows.
  if (levels != 0 && levels != kSmlRows) return nullptr;
  auto* options = static_cast<SML_OPTIONS*>(PoolAlloc(pool, sizeof(SML_OPTIONS)));
  SML_TABLE* tables = AllocSlots(pool);
  if (options == nullptr || tables == nullptr) return nullptr;
  // A directory flag of 0 or 1 decides the cumulate option directly; only for other values does
  // the mode decide.
  const bool fromDirectory = directoryFlag == 0 || directoryFlag == 1;
  const bool cumulateByMode = mode == kDvnModeHalftone || mode == kDvnModeMethod4;
  options->cumulate = static_cast<uint32_t>(fromDirectory ? directoryFlag : cumulateByMode ? 1 : 0);
  options->rowOrder = static_cast<uint32_t>(setting->SmlOrderType);
  options->valuesPerRow = static_cast<uint32_t>(setting->SmlOutdot);
  options->calibrate = static_cast<uint32_t>(setting->SmlDirectCalib);
  for (int32_t p = 0; p < n; ++p) {
    const int32_t code = InkSetGetCode(inkSet, p);
    if (GetSmbRowLength(smb, code) != kSmlRows) return nullptr;
    SML_TABLE& t = tables[p];
    if (LoadLevelTable(smb, code, InkSetGetValue(inkSet, p), &t, pool) != 0) return nullptr;
    const int32_t first = GetSmbEnd0(smb, code), second = GetSmbEnd255(smb, code);
    if (first < 0 || second < 0) return nullptr;
    // Percentages other than 100 are for 8-bit colour tables, which the
    // linearisation bakes into the data.
    if (GetSmbElementSize(smb, code) == 2 && setting->InkElement == 2 &&
        (first != static_cast<int32_t>(kSmlPercentOne) ||
         second != static_cast<int32_t>(kSmlPercentOne))) {
      return nullptr;
    }
    // All inks point to the same options record, so a change made through one table reaches every
    // other.
    t.options = options;
    // The base percentages keep the loaded values, while LinearizeSmlTables later resets the
    // working pair to 100.
    t.firstPercentage = t.firstBasePercentage = static_cast<uint32_t>(first);
    t.secondPercentage = t.secondBasePercentage = static_cast<uint32_t>(second);
  }
  return tables;
}

SML_CALIBRATION* CreateCalibrationRecord(const SML_TABLE* tables, const RUK_DVN_INK_SET* inkSet,
                                         RUK_MEM_POOL* pool) {
  if (tables == nullptr || InkSetBoundedCount(inkSet) == 0) return nullptr;
  auto* record = static_cast<SML_CALIBRATION*>(PoolAlloc(pool, sizeof(SML_CALIBRATION)));
  if (record == nullptr) return nullptr;
  const DOT_LEVEL_TABLE* list[kRukInkMax];
  TablePointers(tables, list);
  record->curves = CreateTotalCurves(list, inkSet, pool);
  if (record->curves == nullptr || record->curves->checkFlags != 0) return nullptr;
  // Neutral factors, which BuildCalibrationTargets replaces only when it applies duty records.
  std::fill(record->factors, record->factors + kDvnInkMax, kSmlFactorOne);
  return record;
}

int32_t LinearizeSmlTables(SML_TABLE* tables, SML_CALIBRATION* record,
                           const RUK_DVN_COLOUR_TABLE* colourTable,
                           const RUK_DVN_JOB_SETTING* setting, const RUK_DVN_INK_SET* inkSet,
                           RUK_MEM_POOL* pool) {
  const int32_t n = InkSetBoundedCount(inkSet);
  if (tables == nullptr || record == nullptr || record->curves == nullptr ||
      colourTable == nullptr || setting == nullptr || n == 0) {
    return 1;
  }
  // Nothing to bake in for these jobs: the call succeeds and the percentages stay in the tables as
  // loaded.
  if (GetColourTableKind(colourTable) != 1 || setting->InkElement != 2) return 0;
  LEVEL_CURVES* curves = record->curves;
  for (int32_t p = 0; p < n; ++p) {
    SML_TABLE& t = tables[p];
    // Also makes a repeated call harmless, since a straightened table has both percentages at 100.
    // After a failure the inks handled earlier stay straightened.
    if (t.firstPercentage == kSmlPercentOne && t.secondPercentage == kSmlPercentOne) continue;
    if (t.amounts == nullptr || t.rows != curves->rows || t.rows < 2 || t.columns < 1 ||
        t.columns > kLevelColumnsMax) {
      return 1;
    }
    // The reference curve supplies the old totals, while the target curve serves as scratch space
    // for the straight line until the copy at the end of the loop.
    uint32_t* reference = InkCurve(curves, p, 0);
    uint32_t* targetA = InkCurve(curves, p, 1);
    // A table without amounts has nothing to straighten.
    const int32_t h = LastUsedColumn(t);
    if (h >= 0) {
      const size_t values = static_cast<size_t>(t.rows) * static_cast<size_t>(t.columns);
      // The new rows need their own block: each is interpolated from old rows that must still be
      // intact, so the old block is freed only after LinearRows is done.
      auto* data = static_cast<uint32_t*>(PoolAlloc(pool, values * sizeof(uint32_t)));
      if (data == nullptr) return 1;
      LinearRows(t, reference, h, targetA, data);
      PoolFree(pool, t.amounts, kRukDvnPoolCodes);
      t.amounts = data;
      // With capacityRows at 0, CopySmlTablesEmpty falls back on the row count, which is exactly
      // what the new block holds.
      t.capacityRows = 0;
    }
    t.firstPercentage = t.secondPercentage = kSmlPercentOne;
    // The reference must describe the new amounts, so it is mixed again at weight 1.0 per column
    // and then copied over the scratch line. Reference and target thus start out equal.
    if (MixChannels(&t, reference, kWeightsOne) != 0) return 1;
    std::copy(reference, reference + t.rows, targetA);
  }
  return 0;
}

int32_t BuildCalibrationTargets(SML_CALIBRATION* record, const SML_TABLE* tables,
                                const RUK_DVN_TABLE_SET* tableSet, int32_t area, int32_t dutyMode,
                                const RUK_DVN_HALFTONE* halftone, const RUK_DVN_OPTION* option,
                                const RUK_DVN_SETUP* setup, const RUK_DVN_INK_SET* inkSet) {
  const int32_t n = InkSetBoundedCount(inkSet);
  if (record == nullptr || record->curves == nullptr || tables == nullptr ||
      tableSet == nullptr || halftone == nullptr || option == nullptr || setup == nullptr ||
      n == 0 || area < 0) {
    return 1;
  }
  LEVEL_CURVES* curves = record->curves;
  const uint8_t* calib = option->calib_table;
  const RUK_DOT_VALUES* dots = GetTable991(tableSet);
  // A calibration table takes precedence over the dot values. With neither source the curves stay
  // as they are and the call still goes on to the duty factors.
  if (calib != nullptr) {
    const int32_t rc = WithReaderCodes(
        [&] { return LoadTargetCurves(curves, calib, GetU32LE(calib), inkSet); },
        "curve resource refused");
    if (rc != 0) return 1;
  } else if (option->printer_id != nullptr && dots != nullptr &&
             (dots->form == 1 || dots->form == 2)) {
    // The dot mode is the form of resource 991: 1 or 2 bytes a dot value.
    TARGET_CURVE_INPUTS inputs{};
    inputs.dotValues = FindDotEntry(dots, halftone->output_type, halftone->bit_per_color,
                                    GetMicroText(tableSet), GetInkSetText(tableSet));
    inputs.elementSize = dots->form;
    inputs.byteTable = option->printer_id;
    inputs.byteTableBytes = LengthPrefixedBytes(option->printer_id);
    inputs.modeValue = dots->form;
    inputs.factors = GetInkTable(tableSet, area);
    // A missing dot entry is no error; the target computation is just skipped.
    if (inputs.dotValues.data != nullptr) {
      const int32_t rc = WithReaderCodes(
          [&] {
            RUK_COUNTED_BYTES bytes{};
            if (ParseCountedHeader(inputs.byteTable, inputs.byteTableBytes, &bytes) != 0) {
              return -1;
            }
            // Dot mode 1 takes no byte table of more than 254 bytes.
            if (inputs.modeValue == 1 && bytes.count > kDotMode1Bytes) return 1;
            const DOT_LEVEL_TABLE* list[kRukInkMax];
            TablePointers(tables, list);
            return ComputeTargetCurves(curves, list, &inputs, inkSet);
          },
          "dot weights refused");
      // Only a negative result fails the call. The oversized byte table of dot mode 1 yields 1
      // before ComputeTargetCurves runs, so that job continues without computed targets.
      if (rc < 0) return 1;
    }
  }
  // Runs last because the factors scale the curves left by the steps above. The record keeps them
  // only once the scaling has succeeded. The caller must keep area within the duty records, as
  // only negative values are refused here.
  if (dutyMode == 1 && setup->dutyRecords != nullptr) {
    const int32_t* factors = setup->dutyRecords[area].words;
    if (ScaleCurves(curves, factors) != 0) return 1;
    for (int32_t p = 0; p < n; ++p) record->factors[p] = static_cast<uint32_t>(factors[p]);
  }
  return 0;
}

// ---- Copies ----

SML_TABLE* CopySmlTablesEmpty(const SML_TABLE* tables, const RUK_DVN_INK_SET* inkSet,
                              RUK_MEM_POOL* pool) {
  const int32_t n = InkSetBoundedCount(inkSet);
  if (tables == nullptr || n == 0) return nullptr;
  SML_TABLE* out = AllocSlots(pool);
  if (out == nullptr) return nullptr;
  for (int32_t p = 0; p < n; ++p) {
    const SML_TABLE& t = tables[p];
    // Carries over the level values and percentages and also the options pointer, so the copy
    // shares its options record with the source.
    out[p] = t;
    // Keeps any spare row capacity of the source; a capacity of 0 becomes the row count.
    if (AllocLevelTableLike(&out[p], t, t.rows, std::max(t.rows, t.capacityRows), pool) != 0) {
      return nullptr;
    }
  }
  return out;
}

int32_t CopySmlTable(SML_TABLE* slot, const SML_TABLE* tables, int32_t index, RUK_MEM_POOL* pool) {
  if (slot == nullptr || tables == nullptr || index < 0 || index >= kDvnInkMax) return 1;
  *slot = tables[index];
  // Detaches the slot from the source's block before it gets its own. The slot must not be the
  // source element itself, whose amounts would be lost here.
  slot->amounts = nullptr;
  return CopyLevelTableOf(tables[index], slot, pool);
}

int32_t AllocWideSmlTable(SML_TABLE* slot, const SML_TABLE* tables, int32_t index,
                          RUK_MEM_POOL* pool) {
  if (slot == nullptr || tables == nullptr || index < 0 || index >= kDvnInkMax) return 1;
  *slot = tables[index];
  slot->amounts = nullptr;
  // Takes the header from the source but makes room for kSmlWideRows rows.
  return AllocLevelTableLike(slot, tables[index], kSmlWideRows, kSmlWideRows, pool);
}

int32_t SmlTablesMatch(const SML_TABLE* a, const SML_TABLE* b) {
  if (a == nullptr || b == nullptr) return 1;
  // Compares all slots, including those past the ink count, so unused slots must agree too. As
  // with the status codes, 0 means a match.
  for (int32_t p = 0; p < kDvnInkMax; ++p) {
    if (!SameLevelHeader(a[p], b[p])) return 1;
  }
  return 0;
}

// ---- Table operations ----

int32_t SelectColumnHalf(SML_TABLE* table, int32_t flag) {
  if (flag != 0 && flag != 1) return 1;
  // Flag 1 selects the half starting at column 0, flag 0 the half starting at column 3.
  const int32_t from = flag == 1 ? 0 : 3;
  return KeepColumnHalf(table, from, from);
}

int32_t ResampleThroughCurveLut(SML_TABLE* calibrated, SML_TABLE* table,
                                const DIRECT_COLOUR_OBJECT* curveLut, int32_t outputs,
                                int32_t index, int32_t outputPosition) {
  if (calibrated == nullptr || table == nullptr || curveLut == nullptr ||
      curveLut->rows == nullptr || index < 0 || index >= kDvnInkMax || outputPosition < 0 ||
      outputPosition >= outputs || outputPosition / 2 >= curveLut->wordsPerRow ||
      table->amounts == nullptr || table->rows < 1 || table->columns < 1 ||
      table->columns > kLevelColumnsMax || curveLut->rowCount < table->rows) {
    return 1;
  }
  // This slot receives the result first, so it needs its own amounts and the same header as the
  // table.
  SML_TABLE& to = calibrated[index];
  if (to.amounts == nullptr || !SameLevelHeader(to, *table)) return 1;
  const size_t cols = static_cast<size_t>(table->columns);
  for (int32_t r = 0; r < table->rows; ++r) {
    // The value is a row position in 8.8 form: 0x1280 means row 18 and a fraction of 128, halfway
    // to row 19.
    const uint32_t p = DirectColourValue(*curveLut, r, outputPosition);
    BlendLevelRow(*table, p >> 8, p & 0xFFu, to.amounts + static_cast<size_t>(r) * cols);
  }
  // Copied back only after the loop, because later rows may still blend from rows an in-place
  // write would have changed.
  return CopySmlTableData(table, &to);
}

int32_t CalibrateSmlTable(uint32_t* data, const SML_CALIBRATION* record, const SML_TABLE* tables,
                          int32_t inkCode, const RUK_DVN_INK_SET* inkSet) {
  if (data == nullptr || record == nullptr || tables == nullptr ||
      InkSetBoundedCount(inkSet) == 0) {
    return 1;
  }
  // The ink code is turned into its position in the ink set, which selects both the curves and the
  // table. An ink outside the set is refused.
  const int32_t b = InkSetFindCode(inkSet, inkCode);
  return b < 0 ? 1 : ResampleInkRows(data, record->curves, b, tables[b]);
}

int32_t BuildCalibrationCurve256(uint32_t* out, const SML_CALIBRATION* record, int32_t inkCode,
                                 const RUK_DVN_INK_SET* inkSet) {
  if (out == nullptr || record == nullptr || InkSetBoundedCount(inkSet) == 0) return 1;
  const int32_t b = InkSetFindCode(inkSet, inkCode);
  // A local array takes the signed positions, so out stays untouched when the ink is unknown or
  // the inversion fails.
  int32_t positions[256];
  if (b < 0 || InkInverseCurve(positions, record->curves, b) != 0) return 1;
  // Positions are never negative.
  std::transform(positions, positions + 256, out,
                 [](int32_t v) { return static_cast<uint32_t>(std::max(v, 0)); });
  return 0;
}

}  // namespace vorn::ht::dvn
