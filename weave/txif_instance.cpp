/*
 * Turns the host's parameters and raster bands into calls on the weave engine, with at most one
 * running job per instance. Initialize reads and checks the host values, loads the weave tables,
 * starts a job when none runs or a value has changed, publishes derived values back to the host's
 * store and starts the page. DoTravex and MoveDown then draw, Flush ends the page and starts
 * another, and EndJob closes the engine. The engine calls go through small Call methods that pair
 * a trace record with its return line; those that yield a code pass it to ReportEngineError, which
 * adds the text the engine left through the service table.
 */
#include "weave/txif_instance.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <numeric>

#include "common/platform/try_make.h"
#include "common/resfile/base.h"
#include "vorn_param_callbacks.h"
#include "vorn_result.h"
#include "weave/engine/simple_mode.h"
#include "weave/engine/tx_decompress.h"

namespace vorn::tx {

// Weak, so that a build linking a definition of its own takes that one.
__attribute__((weak)) uint32_t TxifStartInstruction() { return kTxInstructionSimple; }

namespace {

// Base unit when the store has none: this one for the per-job values, the next for the per-page
// values.
constexpr int32_t kDefaultJobBaseUnit = 2880;
constexpr int32_t kDefaultPageBaseUnit = 14400;

// Joins the engine's code, the error class and the layer in one word, so the caller gets all three
// from a single result.
constexpr uint32_t EngineResult(uint32_t e) { return e | VORN_ERR_INTERNAL | VORN_LAYER_OUTPUT; }

// Lets a result be worked out in 64 bits and tested before it is narrowed; both limits count as
// fitting.
bool FitsInt32(int64_t v) {
  return v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max();
}

// Two's-complement narrowing of a value the module keeps in 32 bits.
int32_t Wrap32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

// The value is converted first and then compared in the type of the cached field. changed is set
// but never cleared here, so one flag gathers the outcome of a whole run of calls.
template <class T, class V>
void Note(T* cached, V value, bool* changed) {
  const T v = static_cast<T>(value);
  if (*cached != v) {
    *cached = v;
    *changed = true;
  }
}

}  // namespace

// Picks the family by number range: 7205 lies in 7200 to 7299 and gives the simple-transform text,
// while 6000 lies in a gap and gives "Unknown Error".
const char* EngineFamilyText(uint32_t code) {
  if (code >= 1000 && code <= 1999) return "Core Module Error";
  if (code >= 2000 && code <= 2999) return "Resource Module Error";
  if (code >= 3000 && code <= 3999) return "Logic Engine Module Error";
  if (code >= 4000 && code <= 4999) return "QCL Command Module Error";
  if (code >= 5000 && code <= 5999) return "Raster data Buffering Module Error";
  if (code >= 7100 && code <= 7199) return "Decompress Module Error";
  if (code >= 7200 && code <= 7299) return "Simple Trandform Module Error";
  if (code >= 7300 && code <= 7399) return "Simple Trandform Resource Module Error";
  return "Unknown Error";
}

// Code 1005 with the detail "x" gives "TX : Core Module Error(1005): x"; with an empty detail the
// colon is dropped too. The line end is part of the text.
std::string EngineErrorLine(uint32_t code, const std::string& detail) {
  char line[2048];
  resfile::SafeSnprintf(line, sizeof line, "TX : %s(%d)%s%s\n", EngineFamilyText(code), static_cast<int>(code),
                        detail.empty() ? "" : ": ", detail.c_str());
  return line;
}

// The service table holds this object's address from here on, so an instance must stay where it
// was built while its engine can report.
CTxifInstance::CTxifInstance() : service_(MakeServiceTable()) {
  service_.errorText = &NoteEngineText;
  service_.errorCtx = this;
}

// Called from inside the engine, which must not be left by an exception: a
// text that cannot be kept is dropped.
void CTxifInstance::NoteEngineText(void* ctx, const char* text) {
  if (ctx == nullptr || text == nullptr) return;
  auto* self = static_cast<CTxifInstance*>(ctx);
  try {
    // A later text replaces an earlier one; ReportEngineError takes the last one when the engine
    // call returns.
    self->engine_text_ = text;
  } catch (...) {
    self->engine_text_.clear();
  }
}

// Runs while the cache and the output context are still alive, as members are destroyed only after
// this body. After an earlier EndJob it finds no engine and does nothing more.
CTxifInstance::~CTxifInstance() { EndJob(); }

// ---- Parameter traffic ---------------------------------------------------------

bool CTxifInstance::ReadInt(uint32_t id, int32_t* value) const {
  // Takes the first element of a value with 4-byte or 1-byte elements; a byte is widened without
  // sign, so 0xFF reads as 255. On false *value is left as it was, and callers rely on that by
  // setting a default beforehand.
  if (get_value_func_ == nullptr) return false;
  void* p = nullptr;
  uint32_t size = 0, type = 0;
  const uint32_t count = get_value_func_(get_value_param_, id, &p, &size, &type);
  if (p == nullptr || count < 1) return false;
  if (size == 4) {
    // Copied bytewise, so the lent pointer need not be aligned for an integer.
    std::memcpy(value, p, 4);
    return true;
  }
  if (size == 1) {
    *value = *static_cast<const uint8_t*>(p);
    return true;
  }
  return false;
}

// Unlike ReadInt it accepts an element of any size from 1 up and takes its first byte in memory. A
// missing value leaves *value untouched.
bool CTxifInstance::ReadByte(uint32_t id, uint8_t* value) const {
  if (get_value_func_ == nullptr) return false;
  void* p = nullptr;
  uint32_t size = 0, type = 0;
  const uint32_t count = get_value_func_(get_value_param_, id, &p, &size, &type);
  if (p == nullptr || count < 1 || size < 1) return false;
  *value = *static_cast<const uint8_t*>(p);
  return true;
}

// A text of one-byte elements whose end mark lies inside the stored value.
bool CTxifInstance::ReadText(uint32_t id, const char** text) const {
  if (get_value_func_ == nullptr) return false;
  void* p = nullptr;
  uint32_t size = 0, type = 0;
  const uint32_t count = get_value_func_(get_value_param_, id, &p, &size, &type);
  if (p == nullptr || count < 1 || size != 1) return false;
  size_t length = 0;
  // The elements are one byte each, so count is also the length in bytes, and the search for the
  // end mark stops there. On success *text points into the store's own value; no copy is made.
  if (resfile::SafeStrLen(static_cast<const char*>(p), &length, count) != 0) return false;
  *text = static_cast<const char*>(p);
  return true;
}

// The written parameters are two-element 32-bit integers {value, 1}. The
// write goes through the pointer the store lends, so it is made only as far
// as the stored value reaches: element 0 for a 32-bit integer value, element
// 1 only when the value has two elements. Anything else is left alone.
void CTxifInstance::Write(uint32_t id, int32_t value, bool element0_only) const {
  // Gives no result: a parameter that is absent or of another type is skipped in silence, and the
  // publishing methods carry on.
  if (get_value_func_ == nullptr) return;
  void* p = nullptr;
  uint32_t size = 0, type = 0;
  const uint32_t count = get_value_func_(get_value_param_, id, &p, &size, &type);
  const auto t = static_cast<int32_t>(type);
  if (p == nullptr || count < 1 || size != 4 || (t != VORN_VALUE_TYPE_SINT32_ARRAY && t != VORN_VALUE_TYPE_SINT32)) {
    return;
  }
  std::memcpy(p, &value, 4);
  // With element0_only the second element keeps what the host put there; otherwise it becomes 1 if
  // it exists.
  if (!element0_only && count >= 2) {
    const int32_t one = 1;
    std::memcpy(static_cast<uint8_t*>(p) + 4, &one, 4);
  }
}

// ---- Host values -----------------------------------------------------------------

uint32_t CTxifInstance::CheckHostValues(const TXIF_INIT_PARAM* p, bool* changed) {
  // Reads the store and the init record, works out the engine's job values and notes each in its
  // cached field. changed tells Initialize whether the running job still matches, so a value that
  // matters to the job has to pass through Note.
  if (p == nullptr) return VORN_ERR_PARAM;
  int32_t res_x = 0, res_y = 0, unit_x = 0, unit_y = 0, top = 0, bits = 0, factor = 0;
  // These seven have no default: if one cannot be read, the whole check fails.
  if (!ReadInt(param::kResX, &res_x) || !ReadInt(param::kResY, &res_y) || !ReadInt(param::kUnitX, &unit_x) ||
      !ReadInt(param::kUnitY, &unit_y) || !ReadInt(param::kTopMargin, &top) ||
      !ReadInt(param::kDotDepth, &bits) || !ReadInt(param::kLayerFactor, &factor)) {
    return VORN_ERR_INTERNAL;
  }
  if (p->p_image_info == nullptr || p->ht_image_info_num < 1 || p->p_base_info == nullptr) {
    return VORN_ERR_INTERNAL;
  }
  // Only the first image entry sets the size and resolution of the job.
  const IMAGE_INFO& image = p->p_image_info[0];
  // Resolutions and units are divisors below.
  if (image.image_res_x < 1 || image.image_res_y < 1 || unit_x < 1 || unit_y < 1 || res_x < 1 || res_y < 1) {
    return VORN_ERR_INTERNAL;
  }

  // 1-2. Identifier fields and resolutions.
  Note(&unit_byte_, 0, changed);
  Note(&paper_source_, 0, changed);
  Note(&res_x_, res_x, changed);
  Note(&res_y_, res_y, changed);

  // 3-4. Line width in bytes, in 64 bits; a width that does not fit 32 bits
  // cannot be described to the engine.
  const double ratio = static_cast<double>(static_cast<uint32_t>(res_x)) /
                       static_cast<double>(static_cast<uint32_t>(image.image_res_x));
  // With an image of 4960 pixels at 600 and a printer at 1200, ratio is 2 and pixels is 9920; at 2
  // bits the width is (19840 + 7) >> 3 = 2480 bytes. A part-filled last byte counts as a whole
  // one.
  const double pixels = std::ceil(ratio * image.image_size_x);
  // The cap of 2^40 pixels times at most 16 bits of depth stays below 2^56, so the product in the
  // next line cannot overflow 64 bits.
  if (!(pixels >= 0 && pixels < 0x1p40)) return VORN_ERR_INTERNAL;
  const uint64_t width = (static_cast<uint64_t>(pixels) * static_cast<uint32_t>(bits & 0xFFFF) + 7) >> 3;
  if ((width >> 32) != 0) return VORN_ERR_INTERNAL;

  // 5. Page length in printer lines, rounded up.
  const int64_t sum = int64_t{top} * image.image_res_y / unit_y + image.image_size_y;
  if (!FitsInt32(sum)) return VORN_ERR_INTERNAL;
  // sum was held to 32 bits just above, so this product fits 64 bits. For 7066 lines at 600 going
  // to 720, it is 5087520; divided by 600 that is 8479.2, rounded up to 8480.
  const int64_t product = sum * res_y;
  const int64_t length = (product + image.image_res_y - 1) / image.image_res_y;
  if (length < 0 || length > std::numeric_limits<uint32_t>::max()) return VORN_ERR_INTERNAL;

  // 6. Left offset in printer dots.
  const int64_t margin = int64_t{p->leftMargin} * image.image_res_x / unit_x;
  if (!FitsInt32(margin)) return VORN_ERR_INTERNAL;
  const double offset = std::ceil(ratio * static_cast<double>(margin));
  if (!(offset >= std::numeric_limits<int32_t>::min() && offset <= std::numeric_limits<int32_t>::max())) {
    return VORN_ERR_INTERNAL;
  }

  // 7. Layered ink count: one page-block entry per layered ink.
  const int64_t layered = int64_t{p->inkNum} * factor;
  if (layered < 1 || layered > kPageBlockSize) return VORN_ERR_INTERNAL;

  // Stored only here, after the last check that can fail, so a value out of range does not reach
  // these fields.
  Note(&line_width_, width, changed);
  Note(&page_length_, length, changed);
  Note(&left_offset_, offset, changed);
  Note(&layered_ink_count_, layered, changed);
  // 8-9.
  Note(&correction_, 0, changed);
  Note(&instruction_, TxifStartInstruction(), changed);
  Note(&seed_top_, 0, changed);
  Note(&seed_bottom_, 0, changed);
  // Part of the comparison like the others: a switched repeat mode also restarts the job.
  Note(&repeat_mode_, p->m_repeatModeFlg, changed);
  return VORN_OK;
}

// Works on the cached line_width_, so it must run after CheckHostValues. It stops a job the
// engine's row header could not describe before the job is started, and logs the reason in the
// form of an engine error.
uint32_t CTxifInstance::CheckLineWidth() {
  // The simple-transform mode sends the rows of a block as wide as the
  // page's line of one ink (its page starts at offset 0); the block header
  // counts a row's bytes up to kCmdMaxRowBytes.
  if (WeaveMode() || line_width_ <= static_cast<uint64_t>(kCmdMaxRowBytes)) return VORN_OK;
  // Stays 0 if the depth cannot be read; the range test below then picks the text without dots,
  // which also avoids a division by zero.
  int32_t bits = 0;
  ReadInt(param::kDotDepth, &bits);
  char detail[256];
  if (bits >= 1 && bits <= 8) {
    resfile::SafeSnprintf(detail, sizeof detail,
                          "a page line of %llu bytes of one ink is beyond the %d bytes (%d dots of %d bits) of "
                          "a raster command's row",
                          static_cast<unsigned long long>(line_width_), kCmdMaxRowBytes, kCmdMaxRowBytes * 8 / bits,
                          bits);
  } else {
    resfile::SafeSnprintf(detail, sizeof detail,
                          "a page line of %llu bytes of one ink is beyond the %d bytes of a raster command's row",
                          static_cast<unsigned long long>(line_width_), kCmdMaxRowBytes);
  }
  trace_.WriteErrorLine(EngineErrorLine(kCmdErrLongHeaderRange, detail).c_str());
  // The engine's code for this case is part of the result, so host and error log show the same
  // number.
  return VORN_ERR_PARAM_OUTRANGE | VORN_LAYER_OUTPUT | static_cast<uint32_t>(kCmdErrLongHeaderRange);
}

// Finds a base unit that both resolutions divide without remainder and publishes the unit counts
// derived from it. It divides by res_x_ and res_y_, so CheckHostValues must have accepted them
// first.
uint32_t CTxifInstance::PublishUnitValues() {
  int32_t unit_x = 0;
  if (!ReadInt(param::kUnitX, &unit_x) || unit_x < 1) return VORN_ERR_INTERNAL;
  int32_t base = kDefaultJobBaseUnit;
  ReadInt(param::kBaseUnit, &base);
  // The default 2880 suits 720 but not 600, as 2880 % 600 is 480. For 720 by 600 the least common
  // multiple is 720 / 120 * 600 = 3600, which gives 5 units per dot in x and 6 in y.
  if (base % res_x_ != 0 || base % res_y_ != 0) {
    const int64_t lcm = int64_t{res_x_} / std::gcd(res_x_, res_y_) * res_y_;
    if (!FitsInt32(lcm)) return VORN_ERR_INTERNAL;
    base = static_cast<int32_t>(lcm);
    // Written back first, because PublishPageValues reads this parameter again for its own unit
    // counts. Only the value changes; the second element stays as the host set it.
    Write(param::kBaseUnit, base, true);
  }
  Write(param::kUnitPerUnitX, base / unit_x);
  Write(param::kUnitPerResYJob, base / res_y_);
  Write(param::kUnitPerResXJob, base / res_x_);
  Write(param::kBaseUnitCopy, base);
  return VORN_OK;
}

// Runs on each Initialize, also when the job goes on, so the page geometry in the store follows
// the current record.
uint32_t CTxifInstance::PublishPageValues(const TXIF_INIT_PARAM& p) {
  int32_t top = 0, bottom = 0, bidirectional = 0;
  uint8_t print_byte = 0;
  if (!ReadInt(param::kTopMargin, &top) || !ReadInt(param::kBottomMargin, &bottom) ||
      !ReadByte(param::kPrintByte, &print_byte) || !ReadInt(param::kBidirectional, &bidirectional)) {
    return VORN_ERR_INTERNAL;
  }
  const BASE_INFO& base_info = *p.p_base_info;
  Write(param::kPrintByteCopy, print_byte);
  // The meaning is turned round: a host value of 0 for bidirectional is published as 1 here, any
  // other value as 0.
  Write(param::kUnidirectional, bidirectional == 0 ? 1 : 0);
  Write(param::kZero915, 0);
  // Subtracts in 64 bits and narrows once at the end. For a paper height of 16838 with margins of
  // 200 at the top and 100 at the bottom, the printable height is 16538 and the printable bottom
  // below is 16738.
  Write(param::kPrintableHeight, Wrap32(int64_t{base_info.paper_size_y} - bottom - top));
  Write(param::kTopMarginCopy, top);
  Write(param::kPrintableBottom, Wrap32(int64_t{base_info.paper_size_y} - bottom));
  Write(param::kPaperWidth, base_info.paper_size_x);
  Write(param::kPaperHeight, base_info.paper_size_y);
  int32_t res_x = 0, res_y = 0;
  const bool has_x = ReadInt(param::kResX, &res_x);
  const bool has_y = ReadInt(param::kResY, &res_y);
  // Used only if the store has no readable base unit; the job's default of 2880 is not carried
  // over.
  int32_t base = kDefaultPageBaseUnit;
  ReadInt(param::kBaseUnit, &base);
  if (has_x && res_x != 0) Write(param::kUnitPerResX, Wrap32(int64_t{base} / res_x), true);
  if (has_y && res_y != 0) Write(param::kUnitPerResY, Wrap32(int64_t{base} / res_y), true);
  return VORN_OK;
}

// ---- Engine calls ------------------------------------------------------------------

uint32_t CTxifInstance::ReportEngineError(int32_t e) {
  // The text is taken out even when the call succeeded, so that a remark from a good call is not
  // attached to a later error.
  std::string detail;
  detail.swap(engine_text_);
  if (e == 0) return VORN_OK;
  const auto code = static_cast<uint32_t>(e);
  trace_.WriteErrorLine(EngineErrorLine(code, detail).c_str());
  return EngineResult(code);
}

uint32_t CTxifInstance::CallStartJob() {
  const TX_IDENTIFIER identifier{unit_byte_, paper_source_, 1, 5, 0};
  // The width fits the cast, since CheckHostValues refuses one beyond 32 bits.
  const TX_PRINTDATA_INFO printdata{static_cast<uint32_t>(line_width_), page_length_,
                                    static_cast<uint16_t>(layered_ink_count_)};
  const TX_OPTION option{correction_, shift_, instruction_};
  TX_JOB_VALUE value{seed_top_, seed_bottom_};
  trace_.RecordStartJob(&identifier, &printdata, &option, &value);
  // The engine gets the address of service_, so the output and resource contexts in it must be set
  // before this call. It also gets the address of engine_, the handle that the later calls use.
  const int32_t e = TX_StartJob(&engine_, &identifier, &printdata, &option, &value, &service_);
  trace_.ReturnLine(static_cast<uint32_t>(e));
  return ReportEngineError(e);
}

void CTxifInstance::CallEndJob() {
  trace_.RecordEndJob();
  // Returns no code, so there is nothing to report and the trace gets the return line without one.
  TX_AbortJob(engine_);
  trace_.ReturnLineNoCode();
}

uint32_t CTxifInstance::CallSetValue(uint32_t kind, void* value) {
  trace_.RecordSetValue(kind, value);
  const int32_t e = TX_SetValue(engine_, kind, value);
  trace_.ReturnLine(static_cast<uint32_t>(e));
  return ReportEngineError(e);
}

uint32_t CTxifInstance::CallGetValue(uint32_t kind, void* value) {
  const int32_t e = TX_GetValue(engine_, kind, value);
  trace_.RecordGetValue(kind, value);
  trace_.ReturnLine(static_cast<uint32_t>(e));
  return ReportEngineError(e);
}

uint32_t CTxifInstance::CallStartPage(int32_t leftoffset) {
  trace_.RecordStartPage(leftoffset, page_block_);
  // page_block_ has to hold the ink codes by now: StartPage fills it, and Flush uses it again as
  // it stands.
  const int32_t e = TX_StartPage(engine_, leftoffset, page_block_);
  trace_.ReturnLine(static_cast<uint32_t>(e));
  return ReportEngineError(e);
}

uint32_t CTxifInstance::CallEndPage() {
  trace_.RecordEndPage();
  const int32_t e = TX_EndPage(engine_);
  trace_.ReturnLine(static_cast<uint32_t>(e));
  return ReportEngineError(e);
}

uint32_t CTxifInstance::CallDrawData(const TX_RASTERDATA& data) {
  trace_.RecordDrawData(&data);
  const int32_t e = TX_DrawData(engine_, &data);
  trace_.ReturnLine(static_cast<uint32_t>(e));
  return ReportEngineError(e);
}

// ---- Job, page and band ----------------------------------------------------------

uint32_t CTxifInstance::CheckWeaveResource() {
  std::string fault;
  // Tests the file before anything is taken from it. A fault is logged with the path and returned
  // in the same form as an engine error, although the engine was not called.
  if (cache_->CheckFile(&fault)) return VORN_OK;
  // The resource module's code for a block that does not hold its fields.
  const std::string line = "TX : " + std::string(EngineFamilyText(kResErrShort)) + "(" + std::to_string(kResErrShort) +
                           "): weave resource damaged [" + cache_->path() + "]: " + fault + "\n";
  trace_.WriteErrorLine(line.c_str());
  return EngineResult(kResErrShort);
}

// Expands the weave tables once and keeps them in the cache: ask for the expanded size, allocate,
// decompress, store. The packed block is given back on every path after it was fetched.
uint32_t CTxifInstance::LoadWeaveResource() {
  uint32_t size = 0;
  uint8_t* block = cache_->Fetch(kWeaveTablesId, &size);
  if (block == nullptr) return VORN_OK;  // no weave tables in the file: nothing cached
  uint32_t expanded = 0;
  trace_.RecordGetResourceDataSize(block, size, expanded);
  int32_t e = TX_GetResourceDataSize(block, size, &expanded);
  trace_.ReturnLine(static_cast<uint32_t>(e));
  if (e != 0) {
    cache_->Release(block);
    return ReportEngineError(e);
  }
  auto* buffer = static_cast<uint8_t*>(resfile::SafeMalloc(expanded));
  if (buffer == nullptr) {
    cache_->Release(block);
    return VORN_ERR_MEMORY;
  }
  trace_.RecordDecompressResource(block, size, buffer, expanded, nullptr);
  e = TX_DecompressResource(block, size, buffer, expanded, nullptr, &service_);
  trace_.ReturnLine(static_cast<uint32_t>(e));
  // Released before the result is looked at, so success and failure share this one line; the
  // packed bytes are not needed past the decompression.
  cache_->Release(block);
  if (e != 0) {
    resfile::SafeFree(buffer);
    return ReportEngineError(e);
  }
  const uint32_t rc = cache_->Store(kWeaveTablesId, buffer, expanded);
  // The buffer belongs to the cache only if Store succeeded; otherwise it is still ours to free.
  if (rc != VORN_OK) resfile::SafeFree(buffer);
  return rc;
}

// Fills page_block_ with the layered ink codes and starts the page. In weave mode the codes are
// worked out directly; otherwise the engine is given the bit depth and asked for them.
uint32_t CTxifInstance::StartPage(TXIF_INIT_PARAM* p) {
  // Cleared so that no code of the previous page survives in an entry that is not filled this
  // time.
  std::memset(page_block_, 0, sizeof page_block_);
  // The request points at page_block_ itself, so the answer lands where CallStartPage reads it.
  TX_LAYER_INK_REQUEST request{p->p_base_info->out_group_info_num, p->inkNum, p->ht_inkCode,
                               static_cast<int32_t>(layered_ink_count_), page_block_};
  if (WeaveMode()) {
    if (TX_LayeredInkCodes(&request, nullptr) != 0) return VORN_ERR_INTERNAL;
    return CallStartPage(0);
  }
  int32_t bits = 0;
  if (!ReadInt(param::kDotDepth, &bits)) return VORN_ERR_INTERNAL;
  if (uint32_t rc = CallSetValue(TX_KIND_BITLEN, &bits); rc != VORN_OK) return rc;
  uint32_t unit = 0;
  if (uint32_t rc = CallGetValue(TX_KIND_RESOURCE_VALUE, &unit); rc != VORN_OK) return rc;
  // An output for the host, handed back through its own init record; this is why p is not const.
  p->feedUnit = unit;
  if (uint32_t rc = CallGetValue(TX_KIND_ESCI_FORM, &request); rc != VORN_OK) return rc;
  return CallStartPage(0);
}

uint32_t CTxifInstance::Initialize(TXIF_INIT_PARAM* p) {
  if (p == nullptr) return VORN_ERR_PARAM;
  // The record and the store are reached only during this call.
  struct Scope {
    CTxifInstance* self;
    // Clears the two pointers on every way out, early returns and exceptions included. After that
    // ReadInt, ReadByte, ReadText and Write find no callback and do nothing.
    ~Scope() {
      self->get_value_param_ = nullptr;
      self->get_value_func_ = nullptr;
    }
  } scope{this};
  get_value_param_ = p->m_getValueParam;
  get_value_func_ = p->m_getValueFunc;

  bool changed = false;
  // Any failure of the check, whatever its own code, reaches the host as VORN_ERR_INTERNAL.
  if (CheckHostValues(p, &changed) != VORN_OK) return VORN_ERR_INTERNAL;
  if (uint32_t rc = CheckLineWidth(); rc != VORN_OK) return rc;
  // The engine got its sizes at job start, so a changed value ends the job here and the block
  // below starts a new one.
  if (job_running_ != 0 && changed) EndJob();

  bool new_job = false;
  if (job_running_ == 0) {
    const char* path = nullptr;
    // The halftone path is the fallback when the weave path is missing or not a proper text.
    if (!ReadText(param::kWeavePath, &path)) ReadText(param::kHalftonePath, &path);
    // The cache outlives EndJob, so a later job of this instance uses the expanded tables again
    // without another file check.
    if (!cache_) {
      cache_ = platform::TryMake<CTxResourceCache>();
      if (!cache_) return VORN_ERR_MEMORY;
      uint32_t rc = cache_->SetPath(path);
      if (rc == VORN_OK) rc = CheckWeaveResource();
      if (rc == VORN_OK) rc = LoadWeaveResource();
      // A cache that did not load is not kept: the next call starts over.
      if (rc != VORN_OK) {
        cache_.reset();
        return rc;
      }
    }
    // The service table only points at output_ and the cache, so both are members that live as
    // long as the job, and they are set before CallStartJob hands the table over.
    output_ = TX_OUTPUT_CONTEXT{0, p->rasterOutParam, p->rasterOut};
    service_.outputCtx = &output_;
    service_.resourceCtx = cache_.get();
    service_.resource_context = cache_.get();
    if (uint32_t rc = PublishUnitValues(); rc != VORN_OK) return rc;
    if (uint32_t rc = CallStartJob(); rc != VORN_OK) return rc;
    // Set only once the engine accepted the job. If a later step fails, TXIF_Initialize drops the
    // instance, and its destructor ends the job.
    job_running_ = 1;
    new_job = true;

    uint8_t form = 0;
    // form stays 0 when the parameter is missing, and 0 is then what the engine is given.
    ReadByte(param::kRasterForm, &form);
    // Only the low 8 bits are kept: instance 257 becomes 1.
    instance_number_ = static_cast<uint8_t>(p->instanceNo & 0xFF);
    if (!WeaveMode()) {
      if (uint32_t rc = CallSetValue(TX_KIND_ESCI_FORM, &form); rc != VORN_OK) return rc;
      if (uint32_t rc = CallSetValue(TX_KIND_INSTANCE_NUMBER, &instance_number_); rc != VORN_OK) return rc;
    }
    int32_t layers = 0;
    // The second parameter is read only if the first cannot be. With fewer than 2 layers, or
    // neither value, no flags are sent.
    if (ReadInt(param::kLayerCount, &layers) || ReadInt(param::kLayerCountFallback, &layers)) {
      if (layers >= 2) {
        TX_CMD_FLAGS flags{1, 0};  // the core writes the feeds between layered instances
        if (uint32_t rc = CallSetValue(TX_KIND_CMD_FLAGS, &flags); rc != VORN_OK) return rc;
      }
    }
  }

  if (uint32_t rc = PublishPageValues(*p); rc != VORN_OK) return rc;
  int32_t no_page_start = 0;
  // The host may skip the page start only on an unchanged, running job; a new job has no page yet,
  // so it gets one whatever the parameter says.
  if (ReadInt(param::kNoPageStart, &no_page_start) && no_page_start != 0 && !changed && !new_job) {
    return VORN_OK;
  }
  return StartPage(p);
}

uint32_t CTxifInstance::DoTravex(const TXIF_DO_PARAM* p) {
  if (p == nullptr) return VORN_ERR_PARAM;
  // The page end comes as a call without data. It is tested first, because the checks below would
  // refuse a NULL pointer.
  if (p->bPageEnd == 1 && p->data == nullptr) return CallEndPage();
  if (p->htLineNum < 1) return VORN_OK;
  // The engine reads layered-ink-count planes of h_size bytes for each line:
  // the band must hold at least that much.
  const int64_t h_size = static_cast<uint32_t>(line_width_);
  // The order matters: inkNum is known to be at least 1 before it divides size.
  if (p->data == nullptr || p->inkNum < 1 || static_cast<uint32_t>(p->inkNum) != layered_ink_count_ ||
      p->size < 0 || p->size / p->inkNum < h_size) {
    return VORN_ERR_PARAM;
  }
  const int64_t stride = p->size / p->inkNum;
  // Sends the lines in pairs, with a single one left over for an odd count: 5 lines give draws of
  // 2, 2 and 1.
  for (int64_t done = 0; done < p->htLineNum;) {
    const int64_t n = p->htLineNum - done >= 2 ? 2 : 1;
    // Lines lie stride bytes apart: with a stride of 2480 the second pair starts at 4960 and 7440.
    // For a single line both entries point to the same place, and v_size tells the engine to use
    // one.
    const uint8_t* lines[2] = {p->data + stride * done, p->data + stride * (done + n - 1)};
    const TX_RASTERDATA data{lines, p->inkOffset, static_cast<uint16_t>(n),
                             Wrap32(int64_t{p->vPosition} + done)};
    // Stops at the first failure and returns a plain 1; the engine's own code has already gone to
    // the trace and the error log.
    if (CallDrawData(data) != VORN_OK) return 1;
    done += n;
  }
  return VORN_OK;
}

uint32_t CTxifInstance::MoveDown(uint16_t lines, uint32_t position) {
  // A draw without buffers, where lines alone tells how far to go. The position keeps its 32 bits
  // but turns signed, so 0xFFFFFFFF becomes -1.
  const TX_RASTERDATA data{nullptr, 0, lines, Wrap32(position)};
  return CallDrawData(data) == VORN_OK ? VORN_OK : VORN_ERR_INTERNAL;
}

uint32_t CTxifInstance::Flush() {
  // If the page cannot be ended, no new one is started. The new page takes over the ink codes of
  // the old one.
  if (uint32_t rc = CallEndPage(); rc != VORN_OK) return rc;
  return CallStartPage(0);
}

uint32_t CTxifInstance::EndJob() {
  // May be called repeatedly, as Initialize, TXIF_Terminate and the destructor all do so: the
  // handle is cleared after the first time. The cache and the noted host values stay for a next
  // job.
  if (engine_ != nullptr) CallEndJob();
  engine_ = nullptr;
  job_running_ = 0;
  return VORN_OK;
}

}  // namespace vorn::tx
