/*
 * Runs a print job in weave mode: it builds the engine from the job arguments and a resource,
 * opens and closes pages, and answers value queries. Work goes from job start through any number
 * of pages to job end, and the state field gates each call, so a page starts only from the job
 * state. Raster lines collect in a ring buffer, the logic object plans the passes, and the layer
 * engine and command writer are set up from both. Page start translates the caller's ink codes
 * into the tables the passes use. Page end pads missing lines with blank ones and runs the
 * scheduler until it makes no more progress.
 */
#include "weave/engine/weave_mode.h"

#include <algorithm>
#include <limits>

#include "weave/engine/tx_res_read.h"

namespace vorn::tx {

namespace {

// Runs before the first allocation, because the table is copied into the engine and used from then
// on, even to free a half-built engine.
bool HasRequiredServices(const TX_SERVICE& s) {
  return s.alloc != nullptr && s.realloc != nullptr && s.free != nullptr && s.copy != nullptr &&
         s.move != nullptr && s.set != nullptr && s.countLeadingZeroBytes != nullptr &&
         s.countTrailingZeroBytes != nullptr && s.writeOutput != nullptr && s.getResource != nullptr &&
         s.releaseResource != nullptr;
}

int32_t CheckJobArguments(const TX_IDENTIFIER* identifier, const TX_PRINTDATA_INFO* printdata,
                          const TX_OPTION* option, const TX_JOB_VALUE* job_value) {
  // Null pointers are refused first, since the range checks below read through all of these
  // pointers.
  if (identifier == nullptr || printdata == nullptr || option == nullptr || job_value == nullptr) {
    return kWeaveErrJobRecord;
  }
  // Length and h_size are unsigned here but handled as int32_t later, so values above the int32_t
  // maximum are refused now instead of turning negative in a cast.
  if (identifier->paper_source > 4 || printdata->length < 1 || printdata->ink_num < 1 ||
      printdata->ink_num > 32 || option->correction < -128 || option->correction > 127 ||
      printdata->h_size < 1 || printdata->h_size > static_cast<uint32_t>(std::numeric_limits<int32_t>::max()) ||
      printdata->length > static_cast<uint32_t>(std::numeric_limits<int32_t>::max())) {
    return kWeaveErrJobValue;
  }
  if (option->p_shift == nullptr) return kWeaveErrJobRecord;
  // The caller's shift list must hold at least ink_num entries. Each byte is read as signed: 0xF0
  // is -16 and passes, 0xEF is -17 and is refused.
  for (uint16_t i = 0; i < printdata->ink_num; ++i) {
    const auto shift = static_cast<int8_t>(option->p_shift[i]);
    if (shift < -16 || shift > 16) return kWeaveErrShift;
  }
  return kTxOk;
}

// Frees every component and buffer the engine holds, and the engine.
void FreeEngine(TX_WEAVE_ENGINE* e) {
  // The service table is copied to the stack because the engine that holds it is itself released
  // by the last call. Components are released before that, as some of them are given a pointer to
  // the table inside the engine. A job start that fails halfway also comes here, so members that
  // were never created are passed along as null.
  const TX_SERVICE s = e->service;
  TX_DeleteCmdWriter(e->writer);
  TX_DeleteRasterBuffer(e->ring);
  TX_DeleteLogic(e->logic);
  TX_ResourceDestroy(e->resource);
  for (void* p : {static_cast<void*>(e->page_ink_codes), static_cast<void*>(e->index_a),
                  static_cast<void*>(e->index_b), static_cast<void*>(e->code_table),
                  static_cast<void*>(e->line_work), static_cast<void*>(e->zero_row),
                  static_cast<void*>(e->block_buffer), static_cast<void*>(e->plane_pointers),
                  static_cast<void*>(e->blank_area),
                  static_cast<void*>(e->blank_tail), static_cast<void*>(e->feed_record),
                  static_cast<void*>(e->direction), static_cast<void*>(e->cyclic)}) {
    TxFreeBlock(s, p);
  }
  TX_FreeMaskSet(&e->layers.masks, &e->service);
  TX_OffsetListDestroy(&e->offset_list);
  TX_SwitchHolderDestroy(&e->tables);
  s.free(e);
}

int32_t AllocFeatureRecords(TX_WEAVE_ENGINE* e) {
  const TX_SERVICE& s = e->service;
  struct Record {
    uint32_t bit;
    void** slot;
    size_t size;
    int32_t code;
  };
  // Each row ties a feature bit to the engine pointer it fills and to the error reported if that
  // allocation fails. A pointer left null later means that the feature is off; page start tests
  // blank_tail, blank_area, cyclic and feed_record this way.
  const Record records[] = {
      {kFeatureBlankArea, reinterpret_cast<void**>(&e->blank_area), sizeof(TX_BLANK_AREA), kWeaveErrAreaRecord},
      {kFeatureBlankTail, reinterpret_cast<void**>(&e->blank_tail), sizeof(TX_BLANK_TAIL), kWeaveErrTailRecord},
      {kFeatureFeedTable, reinterpret_cast<void**>(&e->feed_record), sizeof(TX_FEED_RECORD),
       kWeaveErrFeedRecord},
      {kFeatureDirectionSwitch, reinterpret_cast<void**>(&e->direction), sizeof(TX_DIRECTION_SWITCH),
       kWeaveErrSwitchRecord},
      {kFeatureCyclicCounter, reinterpret_cast<void**>(&e->cyclic), sizeof(TX_CYCLIC_COUNTER),
       kWeaveErrCyclicRecord},
  };
  for (const Record& r : records) {
    if ((e->features & r.bit) == 0) continue;
    *r.slot = TxAllocZero(s, 1, r.size);
    // Records allocated before the failure stay in the engine, where FreeEngine picks them up.
    if (*r.slot == nullptr) return r.code;
  }
  return TX_ResourceTakeOffsetList(&e->offset_list, e->resource);
}

bool Substitutes(const TX_WEAVE_ENGINE* e) { return e->core->subst_flag != 0; }

// The page ink count the core block asks for.
int32_t PageInkCount(const TX_WEAVE_ENGINE* e) {
  // Substitution takes precedence over the byte pairs, and the job's own ink number is used only
  // when neither is active.
  if (Substitutes(e)) return e->core->ink_count;
  if (e->core->nozzle_byte != 0) return e->core->byte_pair_count;
  return e->printdata.ink_num;
}

// The index tables and the code table for layers x inks per layer.
int32_t AllocLayerTables(TX_WEAVE_ENGINE* e) {
  const TX_SERVICE& s = e->service;
  // The tables can be built again at page start, when the ink or layer count has changed. The old
  // blocks go first and the pointers are cleared, so that a failed allocation leaves no stale
  // pointer for FreeEngine to release a second time.
  TxFreeBlock(s, e->index_a);
  TxFreeBlock(s, e->index_b);
  TxFreeBlock(s, e->code_table);
  e->index_a = e->index_b = nullptr;
  e->code_table = nullptr;
  const int64_t entries = int64_t{e->layer_count} * e->inks_per_layer;
  e->index_a = TxAllocArray<int16_t>(s, entries);
  e->index_b = TxAllocArray<int16_t>(s, entries);
  if (e->index_a == nullptr || e->index_b == nullptr) return kWeaveErrIndexTables;
  // -1 marks a cell without an ink. MapPageInks depends on it when it fills the code table for
  // layers that are only partly used.
  std::fill(e->index_a, e->index_a + entries, int16_t{-1});
  std::fill(e->index_b, e->index_b + entries, int16_t{-1});
  const bool grouped = (e->features & kFeatureGroupedRows) != 0;
  // The code table needs a row for each chip or each layer, whichever is more, unless rows are
  // grouped. With 4 chip rows, 2 layers and 3 inks per layer, the index tables have 6 entries and
  // the code table 12 bytes.
  const int64_t rows = grouped ? 1 : std::max<int64_t>(e->chip_rows, e->layer_count);
  e->code_table_size = static_cast<int32_t>(rows * e->inks_per_layer);
  e->code_table = TxAllocArray<uint8_t>(s, e->code_table_size);
  return e->code_table == nullptr ? kWeaveErrCodeTable : kTxOk;
}

int32_t AllocInkBuffers(TX_WEAVE_ENGINE* e) {
  const int32_t n = PageInkCount(e);
  // The upper limit matters beyond this check: MapPageInks keeps its column counters in an array
  // of kLogicMaxInks entries.
  if (n < 1 || n > kLogicMaxInks) return kWeaveErrInkCount;
  e->page_ink_count = static_cast<int16_t>(n);
  // With substitution the code list gets nozzle_count places per ink, so 4 inks and a count of 2
  // give 8 bytes. A count below 1 is taken as 1.
  const int64_t factor = Substitutes(e) ? std::max<int16_t>(e->core->nozzle_count, 1) : 1;
  e->page_ink_codes = TxAllocArray<uint8_t>(e->service, n * factor);
  if (e->page_ink_codes == nullptr) return kWeaveErrInkCodes;
  e->chip_rows = std::max<int16_t>(e->core->chip_layout != nullptr ? e->core->chip_layout->chip_count : 1, 1);
  if ((e->features & kFeatureLayerInks) != 0) return kTxOk;  // built at page start
  // Without layer inks there is a single layer that holds all page inks, so the tables can be
  // sized for the whole job here.
  e->layer_count = 1;
  e->inks_per_layer = e->page_ink_count;
  return AllocLayerTables(e);
}

// The largest distance between the base offsets of the head's inks.
int32_t LargestHeadOffset(const TX_LOGIC_BLOCK& b) {
  // Offsets of -3, 0 and 5 give 8. A head without offsets gives 0, which adds nothing to the ring
  // size that BuildJob requires.
  if (b.ink_values == nullptr || b.ink_count < 1) return 0;
  const auto [lo, hi] = std::minmax_element(b.ink_values, b.ink_values + b.ink_count);
  return int32_t{*hi} - *lo;
}

// Lines from a pass's first nozzle row to its last, at the largest pitch of
// the resource's modes.
int32_t HeadSpan(const TX_LOGIC* logic) {
  const TX_LOGIC_BLOCK& b = *logic->block;
  // The pitch starts at 1, so a resource without modes still gives a usable span. A nozzle span of
  // 180 at a largest pitch of 2 covers 179 * 2 + 1 = 359 lines.
  int32_t pitch = 1;
  for (int16_t m = 0; m < b.mode_count; ++m) pitch = std::max<int32_t>(pitch, b.modes[m].nozzle_pitch);
  return (TX_HeadNozzleSpan(logic) - 1) * pitch + 1;
}

// Callback that lets the nozzle table check in the logic read mask values without knowing the mask
// set. The object must be the TX_MASK_SET put into the provider by BuildJob. The counts and the
// pointer are filled in even when the lookup fails, so the caller has to look at the return code
// first. The bounds are not copied; they are the looked-up values seen as int32_t.
int32_t MaskRange(void* object, TX_RANGE_REQUEST* request) {
  auto* set = static_cast<TX_MASK_SET*>(object);
  TX_MASK_REQUEST r{request->item, request->key, 0, 0, nullptr};
  const int32_t rc = TX_GetMaskValues(set, 0, &r);
  request->value = r.mask_count;
  request->bound_count = r.value_count;
  request->bounds = reinterpret_cast<const int32_t*>(r.values);
  return rc;
}

// Saturates instead of wrapping: 40000 becomes 32767, where a plain cast would give a negative
// margin.
int16_t ClampI16(int64_t v) {
  return static_cast<int16_t>(std::clamp<int64_t>(v, std::numeric_limits<int16_t>::min(),
                                                  std::numeric_limits<int16_t>::max()));
}

// Creates the parts in order of dependence: the resource yields the core block, the core yields
// the features and counts, and the logic, layers, ring and writer are built from those. Any
// failure returns at once with the engine partly filled; the caller must then release it with
// FreeEngine.
int32_t BuildJob(TX_WEAVE_ENGINE* e, TX_JOB_VALUE* job_value) {
  const TX_SERVICE* sv = &e->service;
  if (int32_t rc = TX_SwitchHolderCreate(&e->tables, sv); rc != kTxOk) return rc;
  if (int32_t rc = TX_ResourceCreate(&e->resource, &e->identifier, sv); rc != kTxOk) return rc;
  if (int32_t rc = TX_ResourceGetCore(e->resource, &e->core); rc != kTxOk) return rc;
  // Must be set before the feature records and ink buffers are allocated, since both choose what
  // to allocate by these bits.
  e->features = e->core->source_flags;
  if (int32_t rc = AllocFeatureRecords(e); rc != kTxOk) return rc;
  if (int32_t rc = AllocInkBuffers(e); rc != kTxOk) return rc;
  if (int32_t rc = TX_CreateLogic(&e->logic, e->option.correction, sv, e->resource); rc != kTxOk) return rc;
  // Rows the head lacks would print part of every page nowhere.
  if (int32_t rc = TX_LogicCheckHeadRows(e->logic); rc != kTxOk) return rc;
  const TX_CHIP_LAYOUT* chips = e->core->chip_layout;
  // The nozzle count of the largest chip, or 1 without a chip layout. It sets the block height
  // when cmd_flag_bit2 is on and is handed to the command writer in either case.
  int32_t max_rows = 1;
  for (int16_t c = 0; chips != nullptr && c < chips->chip_count; ++c) {
    max_rows = std::max<int32_t>(max_rows, chips->nozzles[c]);
  }
  e->block_height = e->core->cmd_flag_bit2 != 0 ? max_rows : 1;

  TX_LAYER_ENGINE& le = e->layers;
  // The layer engine borrows these pointers from the core block and the resource, which the engine
  // keeps until FreeEngine.
  le.core = e->core;
  le.logic_block = e->resource->logic;
  le.chip_count = e->chip_rows;
  le.ink_count = e->core->ink_count;
  le.ink_codes = e->core->chip_inks;
  le.record_i_codes = (e->features & kFeatureLayerInks) != 0 ? 1 : 0;
  le.per_ink_layers = (e->features & (1u << 7)) != 0 ? 1 : 0;
  if (int32_t rc = TX_SetupBaseMask(&le.masks, e->core->item_count, e->core->items, e->core->expand_bits, sv);
      rc != kTxOk) {
    return rc;
  }
  if (int32_t rc = TX_LayerJobStart(&le, e->logic, sv); rc != kTxOk) return rc;
  // The masks are set up and the layer job is started before this check, because the check reads
  // the masks through the provider. The provider lives on the stack and is valid only during the
  // call.
  const TX_RANGE_PROVIDER provider{&MaskRange, &le.masks};
  if (int32_t rc = TX_LogicCheckNozzleTable(e->logic, 0, &provider); rc != kTxOk) return rc;

  // The ring must still hold a pass's first line when its last line comes in.
  const int64_t ring = e->core->command_value;
  // With a head span of 359 lines and a largest ink offset of 8, a ring of 367 lines is the
  // smallest accepted.
  if (ring < int64_t{HeadSpan(e->logic)} + LargestHeadOffset(*e->resource->logic) ||
      ring > std::numeric_limits<int32_t>::max()) {
    return kRasterErrShape;
  }
  e->ring_lines = static_cast<int32_t>(ring);
  const int16_t factor = Substitutes(e) ? std::max<int16_t>(e->core->nozzle_count, 1) : 1;
  // The factor is passed on as a uint8_t, where 256 would turn into 0.
  if (factor > 255) return kRasterErrShape;
  if (int32_t rc = TX_CreateRasterBuffer(&e->ring, static_cast<int32_t>(e->printdata.h_size), e->page_ink_count,
                                         static_cast<uint8_t>(factor), e->ring_lines, e->resource, &e->line_size,
                                         sv);
      rc != kTxOk) {
    return rc;
  }
  // Known only once the ring exists, which is why the block buffer is allocated after it.
  e->compaction = TX_GetRasterCompaction(e->ring);
  // A raster command's row is at most stride + 1 bytes before its pad byte.
  e->line_work = TxAllocArray<uint8_t>(*sv, int64_t{e->line_size} + 2);
  e->zero_row = TxAllocArray<uint8_t>(*sv, int64_t{e->line_size} + 2);
  if (e->line_work == nullptr || e->zero_row == nullptr) return kWeaveErrLineBuffer;
  e->block_buffer = TxAllocArray<uint8_t>(*sv, int64_t{e->compaction} * e->line_size);
  if (e->block_buffer == nullptr) return kWeaveErrBlockBuffer;
  if (Substitutes(e)) {
    e->plane_pointers = TxAllocArray<const uint8_t*>(*sv, e->ring->plane_count);
    if (e->plane_pointers == nullptr) return kWeaveErrLineBuffer;
  }
  TX_CMD_SETTINGS* settings = nullptr;
  if (int32_t rc = TX_ResourceGetCmdSettings(e->resource, &settings); rc != kTxOk) return rc;
  if (int32_t rc = TX_CreateCmdWriter(&e->writer, sv, settings, e->line_size + 2, max_rows); rc != kTxOk) {
    return rc;
  }

  // Margins, computed in 32 bits and more.
  const TX_LOGIC_BLOCK& lb = *e->resource->logic;
  // Margins are converted from resource units to lines as units * u / base, rounded down and never
  // negative: 50 units at u = 600 and a base of 300 give 100 lines. With a feed table, the
  // resolution from record_h is used if there is one.
  int64_t u = e->core->line_resolution;
  if ((e->features & kFeatureFeedTable) != 0 && e->core->record_h != nullptr) {
    u = e->core->record_h->alt_line_resolution;
  }
  // A base resolution of zero would divide by zero below.
  const int64_t base = std::max<int64_t>(lb.base_resolution, 1);
  e->margin_top = static_cast<int32_t>(std::clamp<int64_t>(lb.chip_layout.offarea_top_units * u / base, 0,
                                                           std::numeric_limits<int32_t>::max()));
  e->margin_bottom = static_cast<int32_t>(std::clamp<int64_t>(lb.chip_layout.offarea_bottom_units * u / base, 0,
                                                              std::numeric_limits<int32_t>::max()));
  // The engine keeps the full 32-bit margins for its own page layout; only the values reported to
  // the caller are limited to 16 bits.
  job_value->offarea_top = ClampI16(e->margin_top);
  job_value->offarea_bottom = ClampI16(e->margin_bottom);
  return kTxOk;
}

// ---- Page inks -------------------------------------------------------------------

int32_t FindCode(const uint8_t* list, int32_t count, uint8_t code) {
  // With duplicate codes the first position wins. A null list gives -1, the same as a code that is
  // not found, so callers need no null check of their own.
  for (int32_t i = 0; list != nullptr && i < count; ++i) {
    if (list[i] == code) return i;
  }
  return -1;
}

int32_t CountLayerInks(TX_WEAVE_ENGINE* e, const TX_RECORD_I* ri, const uint8_t* p_ink) {
  // Sets the table shape for layer inks: j_factor gives the layers, and the number of inks found
  // in the record gives the width, both at least 1. The tables are allocated anew, so table
  // pointers or sizes read before this call are out of date.
  e->layer_count = static_cast<int16_t>(std::max<int32_t>(e->core->j_factor, 1));
  int32_t listed = 0;
  for (int32_t i = 0; i < e->printdata.ink_num; ++i) {
    if (ri != nullptr && FindCode(ri->list2, ri->n, p_ink[i]) >= 0) ++listed;
  }
  e->inks_per_layer = static_cast<int16_t>(std::max(listed, 1));
  return AllocLayerTables(e);
}

int32_t MapPageInks(TX_WEAVE_ENGINE* e, const uint8_t* p_ink) {
  const TX_CORE_BLOCK& c = *e->core;
  const int32_t n = e->page_ink_count;
  if (c.nozzle_byte != 0) {
    for (int32_t i = 0; i < n; ++i) {
      if (i >= e->printdata.ink_num) return kWeaveErrCodePair;
      // The two pair lists run in parallel: with list1 {1, 2} and list2 {5, 6}, page ink 2 becomes
      // 6. An ink that is not in list1 fails the page.
      const int32_t j = FindCode(c.byte_pair_list1, c.byte_pair_count, p_ink[i]);
      if (j < 0) return kWeaveErrCodePair;
      e->page_ink_codes[i] = c.byte_pair_list2[j];
    }
  } else if (Substitutes(e)) {
    if (int32_t rc = TX_LogicSetInkSubstitution(e->logic, static_cast<int16_t>(e->printdata.ink_num), p_ink);
        rc != kTxOk) {
      return rc;
    }
    // Substitution can change the number of inks, so the page count and the table width follow it
    // and the tables are rebuilt before the codes are stored.
    const int16_t m = std::min<int16_t>(TX_LogicGetSubstitutionCount(e->logic), kLogicMaxInks);
    e->page_ink_count = m;
    e->inks_per_layer = m;
    if (int32_t rc = AllocLayerTables(e); rc != kTxOk) return rc;
    for (int16_t i = 0; i < m; ++i) e->page_ink_codes[i] = TX_LogicGetSubstitutedInk(e->logic, i);
  } else {
    for (int32_t i = 0; i < n; ++i) e->page_ink_codes[i] = p_ink[i];
  }

  // Without layer inks, column i simply stands for page ink i, and every row of the code table
  // repeats the page's codes.
  if ((e->features & kFeatureLayerInks) == 0) {
    for (int16_t i = 0; i < e->inks_per_layer; ++i) e->index_a[i] = e->index_b[i] = i;
    const int32_t rows = e->code_table_size / std::max<int16_t>(e->inks_per_layer, 1);
    for (int32_t r = 0; r < rows; ++r) {
      for (int16_t i = 0; i < e->inks_per_layer; ++i) e->code_table[r * e->inks_per_layer + i] = e->page_ink_codes[i];
    }
    return kTxOk;
  }

  // Layer inks: each page ink goes to the first free layer of its column,
  // columns sorted by the record's priorities.
  const TX_RECORD_I* ri = c.record_i;
  if (int32_t rc = CountLayerInks(e, ri, e->page_ink_codes); rc != kTxOk) return rc;
  const int16_t L = e->layer_count, W = e->inks_per_layer;
  // fill[k] counts the layers already taken in column k, so it is also the next free layer there.
  int16_t fill[kLogicMaxInks] = {};
  int16_t column = 0;
  for (int16_t i = 0; i < e->page_ink_count; ++i) {
    const int32_t j = ri != nullptr ? FindCode(ri->list2, ri->n, e->page_ink_codes[i]) : -1;
    if (j < 0) return kWeaveErrLayerInk;
    // The column of the ink's head code.
    int16_t col = -1;
    // A column belongs to the head code of its first ink, and a full column no longer matches, so
    // a further ink with that code opens a new one. With 2 layers, 3 columns and head codes 7, 7,
    // 9, ink 0 goes to cell 0, ink 1 to cell 3 (layer 1, column 0) and ink 2 to cell 1.
    for (int16_t k = 0; k < column; ++k) {
      const int16_t first = e->index_a[k];
      const int32_t fj = FindCode(ri->list2, ri->n, e->page_ink_codes[first]);
      if (fj >= 0 && ri->list1[fj] == ri->list1[j] && fill[k] < L) col = k;
    }
    if (col < 0) {
      if (column >= W) return kWeaveErrLayerInk;
      col = column++;
    }
    e->index_a[fill[col] * W + col] = i;
    ++fill[col];
  }
  for (int16_t k = 0; k < column; ++k) {
    // Insertion sort of the column by priority (smaller first).
    const auto priority = [&](int16_t ink) {
      const int32_t j = FindCode(ri->list2, ri->n, e->page_ink_codes[ink]);
      return ri->list3 != nullptr && j >= 0 ? ri->list3[j] : 0;
    };
    // The comparison is strict, so inks of equal priority keep their page order. Without a
    // priority list each priority is 0 and nothing moves.
    for (int16_t a = 1; a < fill[k]; ++a) {
      for (int16_t b = a; b > 0 && priority(e->index_a[b * W + k]) < priority(e->index_a[(b - 1) * W + k]); --b) {
        std::swap(e->index_a[b * W + k], e->index_a[(b - 1) * W + k]);
      }
    }
  }
  // Copied after sorting, so both index tables start the page with the same order.
  std::copy(e->index_a, e->index_a + int32_t{L} * W, e->index_b);
  const int32_t rows = e->code_table_size / std::max<int16_t>(W, 1);
  for (int32_t r = 0; r < rows; ++r) {
    for (int16_t k = 0; k < W; ++k) {
      // The code table can have more rows than there are layers. Those rows, and empty cells
      // within the layers, fall back to the chip's ink for that column, or to 0 if there is none.
      const int16_t ink = r < L ? e->index_a[r * W + k] : -1;
      uint8_t code = ink >= 0 ? e->page_ink_codes[ink] : 0;
      if (ink < 0 && c.chip_inks != nullptr && k < c.ink_count) code = c.chip_inks[k];
      e->code_table[r * W + k] = code;
    }
  }
  return kTxOk;
}

// Finds the chip position of each page ink for grouped rows: with chip inks {3, 1}, page code 1
// maps to 1. It must run after MapPageInks, since it searches for the translated codes and not the
// caller's.
int32_t MapChipInks(TX_WEAVE_ENGINE* e) {
  if ((e->features & kFeatureGroupedRows) == 0) return kTxOk;
  for (int16_t i = 0; i < e->page_ink_count; ++i) {
    const int32_t j = FindCode(e->core->chip_inks, e->core->ink_count, e->page_ink_codes[i]);
    if (j < 0) return kWeaveErrChipInk;
    e->group_map[i] = static_cast<int16_t>(j);
  }
  return kTxOk;
}

int32_t LogicInkCount(const TX_WEAVE_ENGINE* e) {
  if (e->core->nozzle_byte != 0) return e->core->byte_pair_count;
  // Substitution may have changed this count in MapPageInks, so it is right only after the page
  // inks are mapped.
  if (Substitutes(e)) return e->page_ink_count;
  return e->printdata.ink_num;
}

int32_t StartPageParts(TX_WEAVE_ENGINE* e, int32_t leftoffset) {
  int32_t position = 0;
  // The logic has to know the page before its passes can start, and the layers, the pass end and
  // the feed record build on the resulting pass position. The command position found here is held
  // until the writer is set below.
  if (int32_t rc = TX_LogicStartPage(e->logic, e->page_lines, static_cast<int16_t>(LogicInkCount(e)),
                                     e->page_ink_codes, 0, &position);
      rc != kTxOk) {
    return rc;
  }
  if (int32_t rc = TX_LogicStartPasses(e->logic, 0, &e->pass_position); rc != kTxOk) return rc;
  e->layers.page_ink_count = e->page_ink_count;
  e->layers.page_codes = e->page_ink_codes;
  if (int32_t rc = TX_LayerPageStart(&e->layers, e->logic, &e->service); rc != kTxOk) return rc;
  TX_UpdatePassEnd(e);
  if (e->cyclic != nullptr) *e->cyclic = TX_CYCLIC_COUNTER{};
  if (e->blank_tail != nullptr) {
    e->blank_tail->armed = 1;
    if (int32_t rc = TX_LogicGetPageTail(e->logic, &e->blank_tail->start, &e->blank_tail->length); rc != kTxOk) {
      return rc;
    }
  }
  if (e->blank_area != nullptr) e->blank_area->armed = 1;
  int32_t sub_byte = 0;
  if (int32_t rc = TX_SetRasterBufferOrigin(e->ring, leftoffset, &sub_byte); rc != kTxOk) return rc;
  // A left offset can leave a remainder that moving the ring's origin does not cover. When there
  // is a single base mask, it is rotated by that remainder.
  if (sub_byte != 0 && e->layers.masks.base_count == 1) {
    TX_RotateBaseMask(&e->layers.masks, e->core->expand_bits, e->core->dot_bits, e->compaction, sub_byte);
  }
  TX_SetCmdPosition(e->writer, position);
  if (e->feed_record != nullptr) *e->feed_record = TX_FEED_RECORD{e->pass_position, 0};
  if (Substitutes(e)) TX_SetRasterPointerInput(e->ring);
  // The first page is treated specially only with the feature on, paper source 2 and instruction
  // bit 0 set. The flag set below keeps later pages of the same job from matching again.
  const bool first_page = (e->features & kFeatureInitialFeed) != 0 && e->identifier.paper_source == 2 &&
                          (e->option.instruction & 0x1) != 0 && e->first_page_written == 0;
  if (first_page) {
    e->first_page_written = 1;
    e->initial_feed_armed = 0;
  }
  return TX_WritePageSetup(e->writer, e->pass_position, first_page);
}

}  // namespace

// ---- Job ---------------------------------------------------------------------------

int32_t TX_WeaveStartJob(TX_ENGINE** out, const TX_IDENTIFIER* identifier, const TX_PRINTDATA_INFO* printdata,
                         const TX_OPTION* option, TX_JOB_VALUE* job_value, const TX_SERVICE* service) {
  // The output pointer is written only on success, so after an error the caller has no engine to
  // end. The argument structures are copied, but the copied option still points to the caller's
  // shift list.
  if (service == nullptr) return kWeaveErrNoService;
  if (!HasRequiredServices(*service)) return kWeaveErrServiceEntry;
  if (int32_t rc = CheckJobArguments(identifier, printdata, option, job_value); rc != kTxOk) return rc;
  auto* e = TxAllocArray<TX_WEAVE_ENGINE>(*service, 1);
  if (e == nullptr) return kWeaveErrEngineAlloc;
  e->head.mode = kTxModeWeave;
  e->state = TX_WEAVE_JOB;
  e->identifier = *identifier;
  e->printdata = *printdata;
  e->option = *option;
  e->service = *service;
  e->offset_top = e->offset_bottom = 0;
  for (TX_SWITCHING_RECORD& r : e->switching) r.trigger = 0x7FFFFFFF;
  e->initial_feed_armed = 0;
  // FreeEngine looks at every pointer in the engine, including those BuildJob did not reach, so
  // this path relies on the fresh engine block starting out zeroed.
  if (const int32_t rc = BuildJob(e, job_value); rc != kTxOk) {
    FreeEngine(e);
    return rc;
  }
  e->initial_feed_armed = (e->features & kFeatureInitialFeed) != 0 ? 1 : 0;
  *out = &e->head;
  return kTxOk;
}

void TX_WeaveEndJob(TX_ENGINE* engine) {
  TX_WEAVE_ENGINE* e = AsWeave(engine);
  // An open or failed page keeps the engine alive, and the call does nothing. The page has to be
  // ended first, or the job aborted.
  if (e->state == TX_WEAVE_PAGE || e->state == TX_WEAVE_PAGE_FAILED) return;
  FreeEngine(e);
}

void TX_WeaveAbortJob(TX_ENGINE* engine) {
  // Works in any state, also in the middle of a page, and the engine pointer is invalid
  // afterwards.
  TX_WEAVE_ENGINE* e = AsWeave(engine);
  if (e->logic != nullptr) TX_LogicResetRegions(e->logic);
  FreeEngine(e);
}

// ---- Page ---------------------------------------------------------------------------

int32_t TX_WeaveStartPage(TX_ENGINE* engine, int32_t leftoffset, const uint8_t* p_ink) {
  TX_WEAVE_ENGINE* e = AsWeave(engine);
  if (e->state != TX_WEAVE_JOB) return kWeaveErrPageState;
  // Set before the arguments are checked. Each failure below moves on to the failed state, from
  // which no page can start and only ending or aborting the job remains.
  e->state = TX_WEAVE_PAGE;
  if (leftoffset < 0 || p_ink == nullptr) {
    e->state = TX_WEAVE_FAILED;
    return kWeaveErrPageArgument;
  }
  int32_t rc = MapPageInks(e, p_ink);
  if (rc == kTxOk) rc = MapChipInks(e);
  if (rc != kTxOk) {
    e->state = TX_WEAVE_FAILED;
    return rc;
  }
  // One positive margin is enough for the resource to decide both ends. With margins 0 and 40 and
  // a caller offset of 10 at the top, the page uses 0 and 40, and the offset is ignored.
  const bool own_margins = e->margin_top > 0 || e->margin_bottom > 0;
  e->top = own_margins ? e->margin_top : e->offset_top;
  e->bottom = own_margins ? e->margin_bottom : e->offset_bottom;
  // A length of 1000 with 20 lines off the top and 30 off the bottom leaves 950. At least one line
  // must remain.
  const int64_t lines = int64_t{e->printdata.length} - e->top - e->bottom;
  if (lines < 1) {
    e->state = TX_WEAVE_FAILED;
    return kWeaveErrPageLength;
  }
  e->page_lines = e->base_page_lines = static_cast<int32_t>(lines);
  e->lines_placed = e->lines_consumed = e->next_line = e->pass_counter = 0;
  e->page_done = e->restart_pending = 0;
  for (TX_SWITCHING_RECORD& r : e->switching) r = TX_SWITCHING_RECORD{0, 0x7FFFFFFF, 0, 0};
  e->switch_current = e->switch_planning = 0;
  rc = StartPageParts(e, leftoffset);
  if (rc != kTxOk) {
    // Regions are reset here because ending the page is refused in the failed state and would not
    // do it.
    TX_LogicResetRegions(e->logic);
    e->state = TX_WEAVE_FAILED;
  }
  return rc;
}

int32_t TX_WeaveEndPage(TX_ENGINE* engine) {
  TX_WEAVE_ENGINE* e = AsWeave(engine);
  // A page broken by a failed length change is dropped without scheduling. The call itself
  // succeeds, but the job stays failed.
  if (e->state == TX_WEAVE_PAGE_FAILED) {
    TX_LogicResetRegions(e->logic);
    e->state = TX_WEAVE_FAILED;
    return kTxOk;
  }
  if (e->state != TX_WEAVE_PAGE) return kWeaveErrEndPageState;
  e->state = TX_WEAVE_JOB;
  int32_t rc = kTxOk;
  // Lines the caller did not deliver are added as blank ones: 940 of 950 placed means 10 cleared
  // slots. The scheduler runs after each line, because the ring may hold fewer lines than the page
  // and passes have to use them up before slots are reused.
  while (rc == kTxOk && e->lines_placed < e->page_lines) {
    TX_ClearRasterSlot(e->ring, e->lines_placed);
    ++e->lines_placed;
    rc = TX_SchedulePasses(e);
  }
  if (rc == kTxOk && e->identifier.paper_source == 3) TX_UpdatePassEnd(e);
  // A scheduler run that stopped to wait after a restart or a skipped area
  // gets no further line once the page is full: run it again while the
  // current pass is complete and each run moves the passes on.
  if (rc == kTxOk) rc = TX_SchedulePasses(e);
  while (rc == kTxOk && e->page_done == 0 && e->lines_placed >= e->lines_needed) {
    // Pass counter, pass position and pending area together show progress. If a run changes none
    // of them, another would not either, and the loop would never end.
    const int32_t counter = e->pass_counter, position = e->pass_position;
    const int32_t pending = e->blank_area != nullptr ? e->blank_area->pending : 0;
    rc = TX_SchedulePasses(e);
    if (counter == e->pass_counter && position == e->pass_position &&
        pending == (e->blank_area != nullptr ? e->blank_area->pending : 0)) {
      break;
    }
  }
  if (rc != kTxOk) e->state = TX_WEAVE_FAILED;
  TX_LogicResetRegions(e->logic);
  // Caller offsets hold for one page only.
  e->offset_top = e->offset_bottom = 0;
  return rc;
}

// ---- Position queries ---------------------------------------------------------------

int32_t TX_RoundToUnitRaster(int32_t v, uint32_t unit) {
  // The largest int32_t is a marker and is returned unchanged. This also keeps the odd case below
  // from overflowing, as that value is odd. With no unit set, odd values go up to the next even
  // one, such as 7 to 8.
  if (v == 0x7FFFFFFF) return v;
  if (unit == 0) return (v & 1) != 0 ? v + 1 : v;
  const int64_t u = unit;
  const int64_t shifted = int64_t{v} + u / 2;
  // Rounds to the nearest multiple, with halves going up. C++ division truncates toward zero, so
  // negative values need their own floor division. With unit 4, 5 gives 4 and 6 gives 8, while -6
  // gives -4 and -7 gives -8.
  const int64_t q = shifted >= 0 ? shifted / u : -((-shifted + u - 1) / u);
  return static_cast<int32_t>(std::clamp<int64_t>(q * u, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

namespace {

int32_t PositionReady(const TX_WEAVE_QUERY& q) {
  // Position queries are refused for the whole job when the blank area feature is on, and
  // otherwise until the logic reports a mode sign.
  if (q.area_feature) return kWeaveErrAreaQuery;
  if (!TX_LogicModeSign(q.logic)) return kWeaveErrNotReady;
  return kTxOk;
}

void ModeFlags(const TX_WEAVE_QUERY& q, TX_POSITION_RECORD* out) {
  out->Upper = TX_LogicHasPatternCode0(q.logic) ? 1 : 0;
  out->AutoLower = TX_LogicHasEndMode(q.logic) ? 1 : 0;
  // AutoLower implies Lower, so it has to be worked out first.
  out->Lower = (TX_LogicHasPatternCode2(q.logic) || out->AutoLower != 0) ? 1 : 0;
  out->StartRaster = q.top;
}

}  // namespace

int32_t TX_WeaveQueryStartJob(const TX_WEAVE_QUERY& q, TX_POSITION_RECORD* out) {
  if (int32_t rc = PositionReady(q); rc != kTxOk) return rc;
  ModeFlags(q, out);
  return kTxOk;
}

int32_t TX_WeaveQueryStartPage(const TX_WEAVE_QUERY& q, TX_POSITION_RECORD* out) {
  if (int32_t rc = PositionReady(q); rc != kTxOk) return rc;
  ModeFlags(q, out);
  int32_t lower = 0, gap = 0;
  // A single head reports its last line and the feed at the end. Otherwise the head start is used,
  // the gap stays 0 and the first line is dropped.
  if (TX_LogicIsSingleHead(q.logic)) {
    if (int32_t rc = TX_LogicGetLastLine(q.logic, &lower); rc != kTxOk) return rc;
    if (int32_t rc = TX_LogicGetEndFeed(q.logic, &gap); rc != kTxOk) return rc;
  } else {
    int32_t first_line = 0;
    if (int32_t rc = TX_LogicGetHeadStart(q.logic, &lower, &first_line); rc != kTxOk) return rc;
  }
  out->CorrectLowerPosition = TX_RoundToUnitRaster(lower, q.unit_raster);
  out->PositioningGap = gap;
  return kTxOk;
}

int32_t TX_WeaveQuerySwitching(const TX_WEAVE_QUERY& q, int32_t* positions, TX_SWITCHING_POSITION* out) {
  int32_t a = 0, b = 0;
  if (int32_t rc = TX_LogicGetHeadStart(q.logic, &a, &b); rc != kTxOk) return rc;
  // A start of 0 is kept as it is and not moved by the top margin. The second position moves only
  // below 0x3FFFFFFF, so very large values keep their meaning and cannot overflow.
  if (a != 0 && q.offsets_apply) a += q.top;
  if (b < 0x3FFFFFFF) b += q.top;
  if (q.unit_raster != 0) {
    a = TX_RoundToUnitRaster(a, q.unit_raster);
    b = TX_RoundToUnitRaster(b, q.unit_raster);
  } else if ((b & 1) != 0 && b != 0x7FFFFFFF && TX_LogicModeSign(q.logic)) {
    ++b;
  }
  positions[0] = a;
  positions[1] = b;
  out->num = 2;
  // The result points to the caller's array. For TX_WeaveGetValue that array is in the engine, so
  // the next switching query overwrites it.
  out->p_switching_position = positions;
  return kTxOk;
}

int32_t TX_WeaveQueryUseHead(const TX_WEAVE_QUERY& q, TX_USE_HEAD* out) {
  if (q.core->chip_count <= 0 || q.core->chip_bytes == nullptr) return kWeaveErrNoHeadRecord;
  out->num = q.core->chip_count;
  // Points straight into the core block, so the list must not be used after the engine is freed.
  out->p_enable = q.core->chip_bytes;
  return kTxOk;
}

// ---- Values ---------------------------------------------------------------------------

namespace {

// The exact opposite of the own_margins test in TX_WeaveStartPage; the two must change together.
bool OffsetsApply(const TX_WEAVE_ENGINE* e) { return e->margin_top <= 0 && e->margin_bottom <= 0; }

TX_WEAVE_QUERY QueryOf(TX_WEAVE_ENGINE* e) {
  return TX_WEAVE_QUERY{e->logic, e->core, e->top, e->unit_raster, OffsetsApply(e),
                        (e->features & kFeatureBlankArea) != 0};
}

}  // namespace

int32_t TX_WeaveGetValue(TX_ENGINE* engine, uint32_t kind, void* value) {
  TX_WEAVE_ENGINE* e = AsWeave(engine);
  const uint8_t s = e->state;
  const bool job_or_page = s == TX_WEAVE_JOB || s == TX_WEAVE_PAGE;
  // The kind decides what the value pointer refers to, and this differs from setting:
  // TX_KIND_UNITRASTER and TX_KIND_PAGE_LENGTH fill a TX_POSITION_RECORD here, but are plain
  // 32-bit numbers in TX_WeaveSetValue.
  switch (kind) {
    case TX_KIND_UNITRASTER:  // ZERO_STARTJOB
      if (!job_or_page) return kWeaveErrGetState;
      return TX_WeaveQueryStartJob(QueryOf(e), static_cast<TX_POSITION_RECORD*>(value));
    case TX_KIND_PAGE_LENGTH:  // ZERO_STARTPAGE
      if (s != TX_WEAVE_PAGE) return kWeaveErrGetState;
      return TX_WeaveQueryStartPage(QueryOf(e), static_cast<TX_POSITION_RECORD*>(value));
    case TX_KIND_MINIMUM_LENGTH:
      if (s == TX_WEAVE_FAILED) return kWeaveErrGetState;
      *static_cast<int32_t*>(value) = kWeaveMinimumLength;
      return kTxOk;
    case TX_KIND_SWITCHING_POSITION: {
      if (s != TX_WEAVE_PAGE) return kWeaveErrGetState;
      return TX_WeaveQuerySwitching(QueryOf(e), e->switch_positions, static_cast<TX_SWITCHING_POSITION*>(value));
    }
    case TX_KIND_USE_HEAD:
      if (!job_or_page) return kWeaveErrGetState;
      return TX_WeaveQueryUseHead(QueryOf(e), static_cast<TX_USE_HEAD*>(value));
    case TX_KIND_HEAD_SELECT: {
      if (!job_or_page) return kWeaveErrGetState;
      int32_t v = 0;
      if (int32_t rc = TX_LogicGetHeadSelect(e->logic, &v); rc != kTxOk) return rc;
      *static_cast<int32_t*>(value) = OffsetsApply(e) ? v + e->top : v;
      return kTxOk;
    }
    default:
      return kTxErrGetValue;
  }
}

int32_t TX_WeaveSetValue(TX_ENGINE* engine, uint32_t kind, void* value) {
  TX_WEAVE_ENGINE* e = AsWeave(engine);
  const uint8_t s = e->state;
  const uint32_t version = TxVersion(e->identifier);
  switch (kind) {
    case TX_KIND_UNITRASTER: {
      if (s != TX_WEAVE_JOB && s != TX_WEAVE_PAGE) return kWeaveErrSetState;
      const uint32_t u = *static_cast<const uint32_t*>(value);
      // Zero is refused because the rounding takes it to mean that no unit is set.
      if (u == 0) return kWeaveErrUnitRaster;
      e->unit_raster = u;
      return kTxOk;
    }
    case TX_KIND_PAGE_LENGTH: {
      // The length can change only before the first pass is counted. A wrong state or a length
      // that is too short leaves the page as it was; a failure after the logic restart marks it as
      // failed, and TX_WeaveEndPage then drops it.
      if (s != TX_WEAVE_PAGE || e->pass_counter != 0) return kWeaveErrSetState;
      const int32_t length = *static_cast<const int32_t*>(value);
      if (length < kWeaveMinimumLength) return kWeaveErrPageLength;
      int32_t rc = TX_LogicRestartAt(e->logic, length);
      if (rc == kTxOk) {
        // Stored before the layers and the pass end are set up again, so that both see the new
        // length. base_page_lines keeps the length from page start.
        e->page_lines = length;
        rc = TX_LayerPageStart(&e->layers, e->logic, &e->service);
      }
      if (rc == kTxOk) {
        // The passes now end at the new length: without this the last
        // passes would wait for lines the page no longer has.
        e->pass_position = TX_LogicGetPassPosition(e->logic);
        TX_UpdatePassEnd(e);
      }
      if (rc != kTxOk) e->state = TX_WEAVE_PAGE_FAILED;
      return rc;
    }
    case TX_KIND_OFFSETS:
      // Accepted from format 1.8 on only; this engine reads up to 1.5.
      if (s != TX_WEAVE_JOB) return kWeaveErrSetState;
      return kTxErrSetValue;
    case TX_KIND_CMD_FLAGS:
      if (s != TX_WEAVE_JOB) return kWeaveErrSetState;
      // The state is checked before the version, so a call during a page gets the state error
      // whatever the version is.
      if (version != kTxVersion15) return kTxErrSetValue;
      return TX_SetCmdFlags(e->writer, static_cast<const TX_CMD_FLAGS*>(value));
    case TX_KIND_HEAD_SHIFTS: {
      if (s != TX_WEAVE_JOB) return kWeaveErrSetState;
      if (version != kTxVersion15) return kTxErrSetValue;
      const auto* r = static_cast<const TX_HEAD_SHIFTS*>(value);
      TX_LogicHeadShiftFromUnits(e->logic, r->count, r->p_codes, r->p_shifts, r->p_units);
      return kTxOk;
    }
    default:
      return kTxErrSetValue;
  }
}

}  // namespace vorn::tx
