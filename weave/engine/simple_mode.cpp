/*
 * Collects raster lines into blocks of a fixed number of rows and prints each block ink by ink
 * through a command writer. The state orders the calls: a job starts, the bit length is set, then
 * each page is started, drawn and ended, which leads back to the job state. StoreRow keeps each
 * ink's shifted row in a slot, with a mask bit and its extent; FlushBlock reads these when the
 * slots are full or the page ends. A failure while starting, drawing or printing moves to a failed
 * state, from which no further page can start.
 */
#include "weave/engine/simple_mode.h"

#include <cstddef>

#include "weave/engine/weave_mode.h"

namespace vorn::tx {

namespace {

// One prefix per layer, in the two top bits. Base codes are below 0x20, so the OR never touches
// their bits: base 0x03 on the second layer is 0x83.
constexpr uint8_t kLayerPrefix[4] = {0x00, 0x80, 0x40, 0xC0};

// Holds only while head is the first member, since TX_SimpleStartJob hands out &e->head. A null
// pointer stays null, which the end and abort calls test for.
TX_SIMPLE_ENGINE* AsSimple(TX_ENGINE* engine) { return reinterpret_cast<TX_SIMPLE_ENGINE*>(engine); }

int32_t CheckJobRecords(const TX_IDENTIFIER* identifier, const TX_PRINTDATA_INFO* printdata,
                        const TX_OPTION* option) {
  if (identifier == nullptr || printdata == nullptr || option == nullptr || option->p_shift == nullptr) {
    return kSimpleErrJobRecord;
  }
  const bool tables = (option->instruction & kTxInstructionTables) != 0;
  // The length is read as signed, so values from 2^31 up count as negative and are refused. A
  // paper source of 1 to 4 is accepted only with the tables instruction. The ink count is checked
  // here, before the loop below reads that many shifts.
  if (printdata->h_size < 1 || static_cast<int32_t>(printdata->length) <= 0 || printdata->ink_num < 1 ||
      printdata->ink_num > 32 || option->correction != 0 ||
      identifier->paper_source > (tables ? 4u : 0u)) {
    return kSimpleErrJobValue;
  }
  for (uint16_t i = 0; i < printdata->ink_num; ++i) {
    if (option->p_shift[i] != 0) return kSimpleErrJobValue;
  }
  return kTxOk;
}

// A block of n bytes from the service; NULL when n does not fit its i32
// sizes (or is below 1), as for an exhausted heap.
void* AllocBytes(const TX_SERVICE& s, int64_t n) {
  if (n < 1 || n > INT32_MAX) return nullptr;
  return s.alloc(static_cast<int32_t>(n));
}

// Clears the two pointers so that a second call finds nothing to free: after a failed
// MakePageBuffers, FreeEngine comes here again at the end of the job. Null blocks also make the
// next page allocate anew.
void FreePageBuffers(TX_SIMPLE_ENGINE* e) {
  const TX_SERVICE& s = e->service;
  if (e->blocks != nullptr) {
    for (uint16_t i = 0; i < e->printdata.ink_num; ++i) s.free(e->blocks[i]);
  }
  s.free(e->blocks);
  s.free(e->blankRow);
  e->blocks = nullptr;
  e->blankRow = nullptr;
}

// Frees everything the engine owns, then the engine.
void FreeEngine(TX_SIMPLE_ENGINE* e) {
  // A copy, because the engine that holds the service is itself freed by the last call. The logic
  // goes before the tables it was created from.
  const TX_SERVICE service = e->service;
  TX_DeleteLogic(e->logic);
  TX_ResourceDestroy(e->tables);
  TX_DeleteSimpleCmdWriter(e->writer);
  TX_DeleteSimpleResource(e->resource, &service);
  FreePageBuffers(e);
  service.free(e->firstData);
  service.free(e->trailingZeros);
  service.free(e->rowMasks);
  service.free(e->colours);
  service.free(e);
}

int32_t RowsPerBlock(const TX_SIMPLE_ENGINE* e) {
  // The job's row extents (ink num x rows_per_block i32 entries) fit an i32
  // allocation, so rows_per_block is below 2^29.
  return static_cast<int32_t>(TX_SimpleResourceRows(e->resource));
}

// The flags can be set only between pages, so storing, skipping and flushing see the same answer
// throughout a page.
bool ExtraRows(const TX_SIMPLE_ENGINE* e) { return TX_GetCmdFlags(e->writer)->extra != 0; }

uint8_t* MaskOf(const TX_SIMPLE_ENGINE* e, int32_t slot) {
  return e->rowMasks + static_cast<std::size_t>(slot) * static_cast<std::size_t>(e->maskBytes);
}

// One bit per ink, lowest first: ink 10 is bit 2 of byte 1.
bool HasInk(const uint8_t* mask, uint16_t ink) { return (mask[ink / 8] >> (ink % 8) & 1) != 0; }

// The page buffers of the job's first page: one block buffer per ink and the
// blank row, all zero.
int32_t MakePageBuffers(TX_SIMPLE_ENGINE* e) {
  const TX_SERVICE& s = e->service;
  const int64_t unit = int64_t{e->bitLength} * e->bitLength;
  // A row has room for the line, for one byte of bits pushed out by the shift, and for the byte
  // offset, which is below unit. With 100 bytes a line and 2-bit dots, unit is 4 and the stride
  // 105. At least one byte at the end of a row thus stays zero, which FlushBlock relies on.
  const int64_t stride = int64_t{e->printdata.h_size} + 1 + unit;
  const int64_t block = stride * RowsPerBlock(e);
  // Checked in 64 bits before anything is allocated; the sizes below and the offsets into a block
  // then fit an int32_t.
  if (block > INT32_MAX) return kSimpleErrPageAlloc;
  const uint16_t inks = e->printdata.ink_num;
  e->blocks = static_cast<uint8_t**>(AllocBytes(s, int64_t{inks} * static_cast<int64_t>(sizeof(uint8_t*))));
  e->blankRow = static_cast<uint8_t*>(AllocBytes(s, stride));
  bool ok = e->blocks != nullptr && e->blankRow != nullptr;
  if (e->blocks != nullptr) {
    // All entries are null before the first allocation, so that a failure halfway leaves an array
    // FreePageBuffers can walk.
    for (uint16_t i = 0; i < inks; ++i) e->blocks[i] = nullptr;
    for (uint16_t i = 0; ok && i < inks; ++i) {
      e->blocks[i] = static_cast<uint8_t*>(AllocBytes(s, block));
      ok = e->blocks[i] != nullptr;
    }
  }
  if (!ok) {
    FreePageBuffers(e);
    return kSimpleErrPageAlloc;
  }
  s.set(e->blankRow, 0, static_cast<uint32_t>(stride));
  e->unitBytes = static_cast<int32_t>(unit);
  e->stride = static_cast<int32_t>(stride);
  e->blockBytes = static_cast<int32_t>(block);
  return kTxOk;
}

// Copies n bytes of src to dst shifted right by shift bits; with a shift the
// bits pushed out of the last byte land in one more byte.
void ShiftRowRight(const uint8_t* src, uint32_t n, uint8_t* dst, int32_t shift, const TX_SERVICE& s) {
  if (shift == 0) {
    s.copy(dst, src, static_cast<int32_t>(n));
    return;
  }
  // carry holds the low bits of the byte before, moved to the top of the next. F0 0F shifted by 2
  // becomes 3C 03 C0. dst needs n + 1 bytes here, while the plain copy above writes only n.
  uint8_t carry = 0;
  for (uint32_t k = 0; k < n; ++k) {
    const uint8_t b = src[k];
    dst[k] = static_cast<uint8_t>(b >> shift | carry);
    carry = static_cast<uint8_t>(b << (8 - shift));
  }
  dst[n] = carry;
}

// Stores line (the first ink's line of one row; ink i follows at i x
// next_ink_offset) into slot rowCount mod rows_per_block.
void StoreRow(TX_SIMPLE_ENGINE* e, const uint8_t* line, int32_t next_ink_offset) {
  const TX_SERVICE& s = e->service;
  const int32_t rows = RowsPerBlock(e);
  const int32_t slot = e->rowCount % rows;
  uint8_t* mask = MaskOf(e, slot);
  // The slot still has the bits of an earlier block, which would bring that block's rows back.
  s.set(mask, 0, static_cast<uint32_t>(e->maskBytes));
  const uint32_t h_size = e->printdata.h_size;
  const auto stride = static_cast<uint32_t>(e->stride);
  const bool extra = ExtraRows(e);
  for (uint16_t i = 0; i < e->printdata.ink_num; ++i) {
    const uint8_t* l = line + int64_t{i} * next_ink_offset;
    uint8_t* r = e->blocks[i] + static_cast<std::size_t>(stride) * static_cast<std::size_t>(slot);
    const std::size_t at = static_cast<std::size_t>(i) * static_cast<std::size_t>(rows) + static_cast<std::size_t>(slot);
    // A count of h_size means the ink's line is blank. Without extra rows its mask bit then stays
    // clear and the old bytes stay in the slot, so a row may be read only after HasInk.
    const uint32_t lead = s.countLeadingZeroBytes(l, h_size);
    if (lead < h_size) {
      mask[i / 8] = static_cast<uint8_t>(mask[i / 8] | 1u << (i % 8));
      // Counted before the shift, which can empty the first byte (01 shifted by 2 is 00). The
      // extent may then begin a byte early but never cuts off a dot.
      e->firstData[at] = e->byteOffset + static_cast<int32_t>(lead);
      // Only the bytes from the first dot on are copied, so what an earlier block left around them
      // must go first.
      s.set(r, 0, stride);
      ShiftRowRight(l + lead, h_size - lead, r + e->byteOffset + lead, e->bitShift, s);
      // Counted on the shifted row, since the shift can push dots into one more byte.
      e->trailingZeros[at] = static_cast<int32_t>(s.countTrailingZeroBytes(r, stride));
    } else if (extra) {
      // A blank line printed as a row all the same.
      mask[i / 8] = static_cast<uint8_t>(mask[i / 8] | 1u << (i % 8));
      // With the trailing count below, this gives the blank row an extent of one byte, so it
      // hardly widens the block.
      e->firstData[at] = 0;
      s.set(r, 0, stride);
      r[0] = l[0];
      e->trailingZeros[at] = e->stride - 1;
    }
  }
}

// Prints the block being collected: rowCount mod rows_per_block rows (all of
// them when that is 0), ink by ink.
int32_t FlushBlock(TX_SIMPLE_ENGINE* e) {
  const int32_t per_block = RowsPerBlock(e);
  // A count of 0 is read as a full block, so this must not run before a row is collected;
  // TX_SimpleEndPage tests for that. With 24 rows a block, 30 rows received leave 6 to print.
  const int32_t rows = e->rowCount % per_block == 0 ? per_block : e->rowCount % per_block;
  TX_CMD_WRITER* w = e->writer;
  const bool extra = ExtraRows(e);
  const bool packing = TX_IsCompressionOn(w);
  bool fed = false;
  for (uint16_t i = 0; i < e->printdata.ink_num; ++i) {
    // The ink's extent over the rows that hold it.
    int32_t first = e->blockBytes;
    int32_t trailing = e->blockBytes;
    bool any = false;
    const int32_t* first_data = e->firstData + static_cast<std::size_t>(i) * static_cast<std::size_t>(per_block);
    const int32_t* trailing_zeros = e->trailingZeros + static_cast<std::size_t>(i) * static_cast<std::size_t>(per_block);
    for (int32_t j = 0; j < rows; ++j) {
      if (!HasInk(MaskOf(e, j), i)) continue;
      any = true;
      // The smallest lead and the smallest trailing count give one span that covers every row, as
      // all rows of a block are sent at one width.
      if (first_data[j] < first) first = first_data[j];
      if (trailing_zeros[j] < trailing) trailing = trailing_zeros[j];
    }
    if (!any) {
      if (!extra) continue;
      // An ink absent from the whole block still prints with extra rows: blank rows of h_size
      // bytes.
      first = 0;
      trailing = e->stride - static_cast<int32_t>(e->printdata.h_size);
    }
    // The feed comes once, before the first ink that prints. A block without ink sends none, and a
    // later feed names its own start.
    if (!fed) {
      if (int32_t rc = TX_WriteVerticalFeed(w, e->blockStart); rc != kTxOk) return rc;
      fed = true;
    }
    // Rounded down to a whole unit, which keeps x on the grid of unitPixels that origin lies on;
    // StoreRow has put the rest of the left offset into the row. With 2-bit dots a first byte of 7
    // gives start 4 and x = 16 + origin.
    const int32_t start = first / e->unitBytes * e->unitBytes;
    const int64_t x = int64_t{start} * 8 / e->bitLength + e->origin;
    if (int32_t rc = TX_WriteHorizontalPosition(w, static_cast<int32_t>(x)); rc != kTxOk) return rc;
    const int32_t width = e->stride - trailing - start;
    if (width < 0) return kSimpleErrInkWidth;
    // Rounding up reads one byte more at most, and that is the spare zero byte at the end of the
    // row. Stride 105, 90 trailing zeros and start 4 give width 11 and packed width 12.
    const int32_t packed_width = width + (width & 1);
    // A packed row is an even number of bytes; a row whose even width the
    // header cannot count goes raw.
    const bool pack = packing && packed_width <= kCmdMaxRowBytes;

    const uint8_t* block = e->blocks[i];
    const int64_t raw_size = int64_t{rows} * packed_width;
    int64_t packed = 0;
    if (pack) {
      // Once the packed rows are no smaller than the raw ones the block goes
      // raw: the rest need not be packed.
      for (int32_t j = 0; j < rows && packed < raw_size; ++j) {
        // A row without the ink is packed as blank and not read from its slot, which may hold an
        // earlier block's bytes.
        const int32_t n = HasInk(MaskOf(e, j), i)
                              ? TX_AppendPackedRow(w, block + static_cast<std::size_t>(e->stride) * j + start, packed_width)
                              : TX_AppendBlankRow(w, packed_width);
        if (n < 0) return kCmdErrBuffer;
        packed += n;
      }
    }
    if (pack && packed < raw_size) {
      if (int32_t rc = TX_WriteBlockHeader(w, e->headNumber, e->colours[i], packed_width,
                                           static_cast<uint32_t>(packed), rows, true,
                                           static_cast<uint8_t>(e->bitLength), e->headerForm != 0);
          rc != kTxOk) {
        return rc;
      }
      if (int32_t rc = TX_WriteRasterBlock(w, nullptr); rc != kTxOk) return rc;
    } else {
      // Raw rows keep the unrounded width, odd or not. The product is at most blockBytes, so it
      // fits.
      const auto size = static_cast<uint32_t>(static_cast<int64_t>(width) * rows);
      if (int32_t rc = TX_WriteBlockHeader(w, e->headNumber, e->colours[i], width, size, rows, false,
                                           static_cast<uint8_t>(e->bitLength), e->headerForm != 0);
          rc != kTxOk) {
        return rc;
      }
      for (int32_t j = 0; j < rows; ++j) {
        const uint8_t* row =
            HasInk(MaskOf(e, j), i) ? block + static_cast<std::size_t>(e->stride) * j + start : e->blankRow;
        if (int32_t rc = TX_WriteRasterBlock(w, row); rc != kTxOk) return rc;
      }
    }
    if (int32_t rc = TX_WriteCarriageReturn(w); rc != kTxOk) return rc;
  }
  // Moves on even when no ink printed. TX_SimpleDrawData refuses positions before this row, as
  // they belong to a finished block.
  e->blockStart = e->rowCount;
  return kTxOk;
}

// The next row is received: prints the block when it is full.
int32_t NextRow(TX_SIMPLE_ENGINE* e) {
  // Counted after the row is in its slot, because FlushBlock takes the number of rows from
  // rowCount.
  ++e->rowCount;
  return e->rowCount % RowsPerBlock(e) == 0 ? FlushBlock(e) : kTxOk;
}

// Blank rows up to position.
int32_t SkipTo(TX_SIMPLE_ENGINE* e, int32_t position) {
  const int32_t per_block = RowsPerBlock(e);
  const bool extra = ExtraRows(e);
  while (e->rowCount < position) {
    // A whole block of blank rows prints nothing unless blank rows are
    // printed: such blocks are passed over at once.
    if (!extra && e->rowCount % per_block == 0 && position - e->rowCount >= per_block) {
      e->rowCount += (position - e->rowCount) / per_block * per_block;
      // Without this the next feed would go to the row before the jump.
      e->blockStart = e->rowCount;
      continue;
    }
    // Clearing the mask is all a blank row needs: FlushBlock then takes blankRow or a packed blank
    // row in its place.
    uint8_t* mask = MaskOf(e, e->rowCount % per_block);
    e->service.set(mask, 0, static_cast<uint32_t>(e->maskBytes));
    if (int32_t rc = NextRow(e); rc != kTxOk) return rc;
  }
  return kTxOk;
}

int32_t LayersInkCode(TX_SIMPLE_ENGINE* e, TX_LAYER_INK_REQUEST* r) { return TX_LayeredInkCodes(r, e->resource); }

}  // namespace

int32_t TX_LayeredInkCodes(TX_LAYER_INK_REQUEST* r, const TX_SIMPLE_RESOURCE_HOLDER* colours) {
  if (r->in_layer_num < 1 || r->in_layer_num > 4) return kSimpleErrLayerCount;
  // The ranges are tested before the product, so it cannot overflow. It also limits layers times
  // base inks to 32.
  if (r->in_base_ink_num < 1 || r->in_base_ink_num > 32 || r->in_layers_ink_num < 1 ||
      r->in_layers_ink_num > 32 || r->in_layers_ink_num != r->in_layer_num * r->in_base_ink_num) {
    return kSimpleErrLayerInkCount;
  }
  if (r->p_in_base_ink == nullptr || r->p_out_layers_ink == nullptr) return kSimpleErrLayerPointer;
  for (int32_t j = 0; j < r->in_base_ink_num; ++j) {
    if (r->p_in_base_ink[j] >= 0x20) return kSimpleErrLayerBaseCode;
  }
  for (int32_t l = 0; l < r->in_layer_num; ++l) {
    for (int32_t j = 0; j < r->in_base_ink_num; ++j) {
      const auto code = static_cast<uint8_t>(r->p_in_base_ink[j] | kLayerPrefix[l]);
      if (colours != nullptr) {
        if (int32_t rc = TX_SimpleResourceHasInk(colours, code); rc != kTxOk) return rc;
      }
      // Layer after layer: base inks 01 02 on two layers give 01 02 81 82. If an ink is missing
      // from the resource, the codes before it have already been written.
      r->p_out_layers_ink[l * r->in_base_ink_num + j] = code;
    }
  }
  return kTxOk;
}

int32_t TX_SimpleStartJob(TX_ENGINE** out, const TX_IDENTIFIER* identifier, const TX_PRINTDATA_INFO* printdata,
                          const TX_OPTION* option, TX_JOB_VALUE* job_value, const TX_SERVICE* service) {
  if (int32_t rc = CheckJobRecords(identifier, printdata, option); rc != kTxOk) return rc;
  if (out == nullptr || job_value == nullptr || service == nullptr) return kSimpleErrJobRecord;
  auto* e = static_cast<TX_SIMPLE_ENGINE*>(service->alloc(sizeof(TX_SIMPLE_ENGINE)));
  if (e == nullptr) return kSimpleErrEngineAlloc;
  // With all members zero, FreeEngine can run after a failure at any later step and finds null
  // where nothing was made yet. It also leaves bitLength at 0, which TX_SimpleStartPage refuses
  // until a value is set.
  service->set(e, 0, sizeof(TX_SIMPLE_ENGINE));
  e->head.mode = kTxModeSimple;
  e->state = TX_SIMPLE_JOB;
  e->identifier = *identifier;
  e->printdata = *printdata;
  // Copies the record but not what its pointers lead to.
  e->option = *option;
  e->service = *service;

  if (int32_t rc = TX_CreateSimpleResource(&e->resource, &e->service); rc != kTxOk) {
    FreeEngine(e);
    return rc;
  }
  // Without this instruction tables, core and logic stay null. The weave queries and the page
  // length test for that.
  if ((e->option.instruction & kTxInstructionTables) != 0) {
    int32_t rc = TX_ResourceCreate(&e->tables, &e->identifier, &e->service);
    if (rc == kTxOk) rc = TX_ResourceGetCore(e->tables, &e->core);
    if (rc == kTxOk) rc = TX_CreateLogic(&e->logic, e->option.correction, &e->service, e->tables);
    if (rc != kTxOk) {
      FreeEngine(e);
      return rc;
    }
  }
  if (int32_t rc = TX_CreateSimpleCmdWriter(&e->writer, &e->service, TX_SimpleResourceMinRun(e->resource));
      rc != kTxOk) {
    FreeEngine(e);
    return rc;
  }
  job_value->offarea_top = 0;
  job_value->offarea_bottom = 0;
  e->headerForm = 1;
  const int64_t inks = e->printdata.ink_num;
  const int64_t rows = TX_SimpleResourceRows(e->resource);
  // Rounded up to whole bytes: 8 inks take one byte a row, 9 take two.
  e->maskBytes = static_cast<int32_t>((inks + 7) / 8);
  e->colours = static_cast<uint8_t*>(AllocBytes(e->service, inks));
  if (e->colours == nullptr) {
    FreeEngine(e);
    return kSimpleErrColoursAlloc;
  }
  const int64_t extents = inks * rows * static_cast<int64_t>(sizeof(int32_t));
  e->firstData = static_cast<int32_t*>(AllocBytes(e->service, extents));
  // Tried only after the first allocation worked, so the one test below covers both.
  e->trailingZeros = e->firstData == nullptr ? nullptr : static_cast<int32_t*>(AllocBytes(e->service, extents));
  if (e->trailingZeros == nullptr) {
    FreeEngine(e);
    return kSimpleErrExtentsAlloc;
  }
  e->rowMasks = static_cast<uint8_t*>(AllocBytes(e->service, rows * e->maskBytes));
  if (e->rowMasks == nullptr) {
    FreeEngine(e);
    return kSimpleErrMasksAlloc;
  }
  *out = &e->head;
  return kTxOk;
}

void TX_SimpleEndJob(TX_ENGINE* engine) {
  TX_SIMPLE_ENGINE* e = AsSimple(engine);
  if (e == nullptr) return;
  // During a page, failed or not, nothing is freed and the engine stays valid: the page must be
  // ended first. TX_SimpleAbortJob frees in any state.
  if (e->state == TX_SIMPLE_JOB || e->state == TX_SIMPLE_FAILED) FreeEngine(e);
}

void TX_SimpleAbortJob(TX_ENGINE* engine) {
  if (TX_SIMPLE_ENGINE* e = AsSimple(engine)) FreeEngine(e);
}

int32_t TX_SimpleStartPage(TX_ENGINE* engine, int32_t leftoffset, const uint8_t* p_ink) {
  TX_SIMPLE_ENGINE* e = AsSimple(engine);
  if (e->state != TX_SIMPLE_JOB) {
    e->state = TX_SIMPLE_FAILED;
    return kSimpleErrPageState;
  }
  e->state = TX_SIMPLE_PAGE;
  // The lambda brings every early return to one place, where a failure resets the logic's regions
  // and fails the job.
  const int32_t rc = [&]() -> int32_t {
    if (leftoffset < 0 || p_ink == nullptr || e->bitLength == 0) return kSimpleErrPageArgument;
    // The buffers are made once and serve the later pages of the job.
    if (e->blocks == nullptr) {
      if (int32_t made = MakePageBuffers(e); made != kTxOk) return made;
    }
    for (uint16_t i = 0; i < e->printdata.ink_num; ++i) {
      e->service.set(e->blocks[i], 0, static_cast<uint32_t>(e->blockBytes));
    }
    // Every horizontal position of the page, up to the end of a stored row,
    // is an i32 pixel count.
    if (int64_t{e->stride} * 8 / e->bitLength + leftoffset > INT32_MAX) return kSimpleErrPageArgument;
    const int32_t per_byte = 8 / e->bitLength;
    e->unitPixels = e->unitBytes * 8 / e->bitLength;
    // Splits the left offset into whole units, bytes and bits. With 2-bit dots a unit is 16 pixels
    // and a byte 4: offset 37 gives origin 32 and a rest of 5, thus byteOffset 1 and bitShift 2.
    e->origin = leftoffset / e->unitPixels * e->unitPixels;
    const int32_t r = leftoffset - e->origin;
    e->byteOffset = r / per_byte;
    e->bitShift = e->bitLength * (r % per_byte);

    const TX_COLOUR_MAP* table = TX_SimpleResourceColourTable(e->resource);
    if (e->printdata.ink_num > table->count) return kSimpleErrPageInk;
    for (uint16_t i = 0; i < e->printdata.ink_num; ++i) {
      int16_t k = 0;
      while (k < table->count && table->keys[k] != p_ink[i]) ++k;
      // An ink without an entry in the colour table fails the page. For the others the table's
      // value, not the caller's code, goes into the block headers.
      if (k == table->count) return kSimpleErrPageInk;
      e->colours[i] = table->values[k];
    }
    e->rowCount = 0;
    e->blockStart = 0;
    if (e->logic != nullptr) {
      // The logic reports these two values, but this mode does not use them: its feeds come from
      // blockStart.
      int32_t start = 0, position = 0;
      if (int32_t rc = TX_LogicStartPage(e->logic, static_cast<int32_t>(e->printdata.length),
                                         static_cast<int16_t>(e->printdata.ink_num), p_ink, 0, &start);
          rc != kTxOk) {
        return rc;
      }
      if (int32_t rc = TX_LogicStartPasses(e->logic, 0, &position); rc != kTxOk) return rc;
    }
    return TX_AllocBlockBuffer(e->writer, e->stride, RowsPerBlock(e));
  }();
  if (rc != kTxOk) {
    if (e->logic != nullptr) TX_LogicResetRegions(e->logic);
    e->state = TX_SIMPLE_FAILED;
  }
  return rc;
}

int32_t TX_SimpleDrawData(TX_ENGINE* engine, const TX_RASTERDATA* data) {
  TX_SIMPLE_ENGINE* e = AsSimple(engine);
  if (e->state != TX_SIMPLE_PAGE) {
    e->state = TX_SIMPLE_PAGE_FAILED;
    return kSimpleErrDrawState;
  }
  const int32_t rc = [&]() -> int32_t {
    if (data == nullptr) return kSimpleErrNoRecord;
    // A position may lie behind the rows received, but not before the block being collected.
    if (data->p_buffers == nullptr || data->next_ink_offset < 0 || data->v_size < 1 || data->v_position < 0 ||
        data->v_position < e->blockStart) {
      return kSimpleErrRecordRange;
    }
    // Rows up to v_position are blank; each line is the next row, even when
    // v_position lies behind the rows already received. The last row must
    // stay a signed 32-bit line.
    const int64_t first = e->rowCount > data->v_position ? e->rowCount : data->v_position;
    if (first + data->v_size > INT32_MAX) return kSimpleErrRecordRange;
    if (int32_t skipped = SkipTo(e, data->v_position); skipped != kTxOk) return skipped;
    for (uint16_t k = 0; k < data->v_size; ++k) {
      StoreRow(e, data->p_buffers[k], data->next_ink_offset);
      if (int32_t printed = NextRow(e); printed != kTxOk) return printed;
    }
    return kTxOk;
  }();
  // Even a refused record fails the page. The caller must then end it, and the job cannot start
  // another.
  if (rc != kTxOk) e->state = TX_SIMPLE_PAGE_FAILED;
  return rc;
}

int32_t TX_SimpleEndPage(TX_ENGINE* engine) {
  TX_SIMPLE_ENGINE* e = AsSimple(engine);
  // Reset before the switch, so that a failed page leaves no regions behind either.
  if (e->logic != nullptr && (e->state == TX_SIMPLE_PAGE || e->state == TX_SIMPLE_PAGE_FAILED)) {
    TX_LogicResetRegions(e->logic);
  }
  switch (e->state) {
    case TX_SIMPLE_PAGE: {
      e->state = TX_SIMPLE_JOB;
      // Full blocks were printed as their last row came in, so nothing is left here, nor on a page
      // without rows.
      if (e->rowCount % RowsPerBlock(e) == 0) return kTxOk;
      const int32_t rc = FlushBlock(e);
      if (rc != kTxOk) e->state = TX_SIMPLE_FAILED;
      return rc;
    }
    case TX_SIMPLE_PAGE_FAILED:
      // Reports success because the failing call already returned the error; only the state tells
      // that the job is over.
      e->state = TX_SIMPLE_FAILED;
      return kTxOk;
    default:
      e->state = TX_SIMPLE_FAILED;
      return kSimpleErrEndPageState;
  }
}

int32_t TX_SimpleSetValue(TX_ENGINE* engine, uint32_t kind, void* value) {
  // The kind decides the type value is read as, so the two must match. A refused value leaves the
  // state alone; only a failed restart of the logic fails the page.
  TX_SIMPLE_ENGINE* e = AsSimple(engine);
  const uint8_t s = e->state;
  const bool v15 = TxVersion(e->identifier) >= kTxVersion15;
  switch (kind) {
    case TX_KIND_UNITRASTER: {
      if (s != TX_SIMPLE_JOB && s != TX_SIMPLE_PAGE) return kSimpleErrSetState;
      const uint32_t u = *static_cast<const uint32_t*>(value);
      if (u == 0) return kSimpleErrUnitRaster;
      e->unitRaster = u;
      return kTxOk;
    }
    // Accepted only until the first block is finished, while blockStart is still 0.
    case TX_KIND_PAGE_LENGTH: {
      // Only the weave tables take a page length; without them it is accepted
      // and unused.
      if (s != TX_SIMPLE_PAGE || e->blockStart != 0) return kSimpleErrSetState;
      if (e->logic == nullptr) return kTxOk;
      const int32_t length = *static_cast<const int32_t*>(value);
      if (length < kWeaveMinimumLength) return kWeaveErrPageLength;
      const int32_t rc = TX_LogicRestartAt(e->logic, length);
      if (rc != kTxOk) e->state = TX_SIMPLE_PAGE_FAILED;
      return rc;
    }
    case TX_KIND_BITLEN: {
      // Refused during a page, because TX_SimpleStartPage derives the unit, the origin and the
      // shifts from the bit length.
      if (s != TX_SIMPLE_JOB) return kSimpleErrSetState;
      const int32_t bits = *static_cast<const int32_t*>(value);
      if (bits != 1 && bits != 2) return kSimpleErrBitLength;
      e->bitLength = bits;
      return kTxOk;
    }
    case TX_KIND_ESCI_FORM: {
      if (s != TX_SIMPLE_JOB) return kSimpleErrSetState;
      const uint8_t form = *static_cast<const uint8_t*>(value);
      if (form > 1) return kSimpleErrHeaderForm;
      e->headerForm = form;
      return kTxOk;
    }
    case TX_KIND_INSTANCE_NUMBER:
      // The state is tested before the version, so during a page an older caller gets the state
      // error.
      if (s != TX_SIMPLE_JOB) return kSimpleErrSetState;
      if (!v15) return kTxErrSetValue;
      e->headNumber = *static_cast<const uint8_t*>(value);
      return kTxOk;
    case TX_KIND_CMD_FLAGS:
      if (s != TX_SIMPLE_JOB) return kSimpleErrSetState;
      if (!v15) return kTxErrSetValue;
      return TX_SetCmdFlags(e->writer, static_cast<const TX_CMD_FLAGS*>(value));
    default:
      return kTxErrSetValue;
  }
}

int32_t TX_SimpleGetValue(TX_ENGINE* engine, uint32_t kind, void* value) {
  TX_SIMPLE_ENGINE* e = AsSimple(engine);
  const uint8_t s = e->state;
  const bool job_or_page = s == TX_SIMPLE_JOB || s == TX_SIMPLE_PAGE;
  // Built for every kind, even with logic and core null; each case that uses it tests the pointer
  // it needs first.
  const TX_WEAVE_QUERY q{e->logic, e->core, 0, e->unitRaster, true,
                         e->core != nullptr && (e->core->source_flags & kFeatureBlankArea) != 0};
  switch (kind) {
    case TX_KIND_UNITRASTER:  // ZERO_STARTJOB
      if (!job_or_page) return kSimpleErrGetState;
      if (e->logic == nullptr) return kSimpleErrNoTables;
      return TX_WeaveQueryStartJob(q, static_cast<TX_POSITION_RECORD*>(value));
    case TX_KIND_PAGE_LENGTH:  // ZERO_STARTPAGE
      if (s != TX_SIMPLE_PAGE) return kSimpleErrGetState;
      if (e->logic == nullptr) return kSimpleErrNoTables;
      return TX_WeaveQueryStartPage(q, static_cast<TX_POSITION_RECORD*>(value));
    case TX_KIND_MINIMUM_LENGTH:
      if (s != TX_SIMPLE_PAGE) return kSimpleErrGetState;
      if (e->logic == nullptr) return kSimpleErrNoTables;
      *static_cast<int32_t*>(value) = kWeaveMinimumLength;
      return kTxOk;
    case TX_KIND_SWITCHING_POSITION:
      if (s != TX_SIMPLE_PAGE) return kSimpleErrGetState;
      if (e->logic == nullptr) return kSimpleErrNoTables;
      return TX_WeaveQuerySwitching(q, e->switchPositions, static_cast<TX_SWITCHING_POSITION*>(value));
    case TX_KIND_USE_HEAD:
      if (!job_or_page) return kSimpleErrGetState;
      // Any failure of the query comes back as this one error, the same as having no tables.
      if (e->core == nullptr || TX_WeaveQueryUseHead(q, static_cast<TX_USE_HEAD*>(value)) != kTxOk) {
        return kSimpleErrNoHeadRecord;
      }
      return kTxOk;
    case TX_KIND_ESCI_FORM:  // LAYERS_INK_CODE
      // Needs no tables: the codes are checked against the simple resource, which every job has.
      if (!job_or_page) return kSimpleErrGetState;
      return LayersInkCode(e, static_cast<TX_LAYER_INK_REQUEST*>(value));
    case TX_KIND_RESOURCE_VALUE:
      if (s != TX_SIMPLE_JOB) return kSimpleErrGetState;
      if (TxVersion(e->identifier) < kTxVersion15) return kTxErrGetValue;
      *static_cast<uint32_t*>(value) = TX_SimpleResourceRows(e->resource);
      return kTxOk;
    default:
      return kTxErrGetValue;
  }
}

}  // namespace vorn::tx
