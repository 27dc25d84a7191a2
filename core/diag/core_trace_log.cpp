/*
 * Formats calls and host callbacks as text entries and copies band data into dump files. Entry
 * text is built up from small formatted pieces, and the API log entries pass through Api, which
 * drops them unless the level bit and a log path are set. File names come from the prefix that
 * SetLogFolder puts into the shared record, so it has to succeed before entries or dumps have a
 * destination. The job, page and repeat traces move the counters that DumpPath puts into dump
 * names, and they do so whatever the log level is. Band data then goes through DumpBand, DumpBand2
 * or DumpHalftonePlanes to AppendDumpLines, which appends to the file of the current page and
 * repeat.
 */
#include "core/diag/core_trace_log.h"

#include <cinttypes>
#include <cstdarg>
#include <cstring>

#include "common/resfile/base.h"
#include "common/resfile/debug_logger.h"
#include "common/resfile/page_record_trace.h"

namespace vorn::core {

namespace {

// Limits a single Fmt call, not a whole entry. Longer entries are therefore joined from several
// calls, so one oversized piece can't empty all of the text.
constexpr size_t kTraceTextSize = 2048;
constexpr int32_t kValuesPerRow = 16;
constexpr int32_t kMaxRows = 10;
// Bounds the reads of the host's area and band bitmap arrays, for the trace and for the band dumps
// alike. Records past the tenth are left out without a note in the log.
constexpr int32_t kBandRecords = 10;

// One piece of trace text, formatted into a 2048-byte buffer; a text that
// would not fit comes out empty.
std::string Fmt(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Fmt(const char* format, ...) {
  char buf[kTraceTextSize];
  va_list args;
  va_start(args, format);
  const int n = resfile::SafeVsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  // Copies by the returned length rather than up to a terminator, and turns a negative result into
  // an empty string, which Api then ignores when it is the whole entry.
  return n < 0 ? std::string() : std::string(buf, static_cast<size_t>(n));
}

// Passing a null pointer to "%s" is undefined in printf, so optional strings go through here
// first.
const char* OrNull(const char* text) { return text != nullptr ? text : "NULL"; }

// Rows of up to 16 values: bytes as "%02X " for the byte-array type, 32-bit
// integers as "%d " otherwise; at most 10 rows.
void AppendValueRows(std::string* out, const void* values, int32_t count, TraceValueForm form) {
  *out += "\t p_value = ";
  const auto* bytes = static_cast<const uint8_t*>(values);
  // Caps the reads as well as the output: with count 200, shown is 160 and the closing "more data"
  // line follows. With count 20 there are two rows, broken after i = 15 and after i = 19.
  const int32_t shown = count < kValuesPerRow * kMaxRows ? count : kValuesPerRow * kMaxRows;
  // The loop writes the line end along with the last value, so with zero or a negative count the
  // label's line has to be ended here.
  if (shown <= 0) *out += "\n";
  for (int32_t i = 0; i < shown; ++i) {
    if (i > 0 && i % kValuesPerRow == 0) *out += "\t\t\t ";
    if (form == TraceValueForm::kBytes) {
      *out += Fmt("%02X ", bytes[i]);
    } else {
      int32_t v;
      // Copied rather than read through an int32_t pointer, because the caller's untyped buffer
      // need not be aligned for 32-bit access. The count is in values, so value i starts at byte 4
      // * i.
      std::memcpy(&v, bytes + static_cast<size_t>(i) * 4, sizeof v);
      *out += Fmt("%d ", v);
    }
    if (i % kValuesPerRow == kValuesPerRow - 1 || i == shown - 1) *out += "\n";
  }
  if (count > kValuesPerRow * kMaxRows) *out += "\t\t\t ...(more data exist)\n";
}

void AppendText(std::string* out, const void* value, int32_t count) {
  // The value as text, never beyond the elements the caller gave.
  const auto* text = static_cast<const char*>(value);
  // Text ends at the first NUL or after count characters, whichever comes first, so an
  // unterminated buffer is fine. It is appended directly instead of through Fmt, where a long
  // value would come out empty.
  const size_t limit = count > 0 ? static_cast<size_t>(count) : 0;
  *out += "\t p_value = ";
  *out += std::string(text, strnlen(text, limit));
  *out += "\n";
}

// Clamps a caller's count to what may be read: Shown(12, 10) is 10, Shown(-3, 10) is 0 and
// Shown(5, -1) is 0. capacity is 64-bit so that an unsigned 32-bit capacity above INT32_MAX stays
// positive in the comparison.
int32_t Shown(int32_t count, int64_t capacity) {
  if (count < 0) return 0;
  return capacity < count ? static_cast<int32_t>(capacity < 0 ? 0 : capacity) : count;
}

// The band bitmap records, at most kBandRecords of them; bits(i, record)
// gives the lines of each record's bit pointers.
template <class Bits>
void AppendBandBitmaps(std::string* out, int32_t count, const BANDBMP_INFO* bandbmps, Bits&& bits) {
  if (bandbmps == nullptr) {
    *out += "\t p_bandbmp_info == NULL\n";
    return;
  }
  *out += "\t p_bandbmp_info\n";
  for (int32_t i = 0; i < Shown(count, kBandRecords); ++i) {
    const BANDBMP_INFO& b = bandbmps[i];
    *out += Fmt("\t\t [%d]\n", i);
    *out += bits(i, b);
    *out += Fmt("\t\t\t bytes_for_next_line%d = %d\n\t\t\t area_info_index%d = %d\n", i, b.bytes_for_next_line, i,
                b.area_info_index);
  }
}

// The entry of an export that fills a list: its name, then NULL for a
// missing list or count, else the count and the values within capacity.
template <class T>
std::string ListEntry(const char* name, const char* list, const T* values, const int32_t* data_num,
                      int32_t capacity) {
  std::string t = Fmt("[%s]\n", name);
  if (values == nullptr) {
    t += Fmt("\t %s = NULL\n", list);
  } else if (data_num == nullptr) {
    t += "\t p_data_num = NULL\n";
  } else {
    // Logs the count as reported, even when it exceeds capacity; the loop below is what limits the
    // reads. A count of 30 with capacity 8 gives "p_data_num = 30" and eight values.
    t += Fmt("\t p_data_num = %d\n", *data_num);
    for (int32_t i = 0; i < Shown(*data_num, capacity); ++i) {
      // The cast lets signed and unsigned lists share "%d"; an id above INT32_MAX shows as
      // negative. Formatting one value at a time keeps a long list clear of the Fmt limit.
      t += Fmt("\t %s[%d] = %d\n", list, i, static_cast<int32_t>(values[i]));
    }
  }
  return t;
}


// The lines of a band: the height of its first area's band rectangle.
int64_t BandLines(int32_t count, const AREA_INFO* areas) {
  if (areas == nullptr || count < 1) return 0;
  // y1 is exclusive: y0 = 128 and y1 = 256 give 128 lines. Widening before the subtraction
  // prevents 32-bit overflow on extreme coordinates, and an inverted rectangle gives a negative
  // height, which the dump code treats as nothing to read.
  return int64_t{areas[0].band_rect.y1} - areas[0].band_rect.y0;
}

void AppendAreaInfo(std::string* out, int32_t count, const AREA_INFO* areas) {
  if (areas == nullptr) {
    *out += "\t p_area_info == NULL\n";
    return;
  }
  for (int32_t i = 0; i < Shown(count, kBandRecords); ++i) {
    const VORN_AREA_RECT& b = areas[i].band_rect;
    const VORN_AREA_RECT& c = areas[i].clip_rect;
    *out += Fmt("\t p_area_info[%d]\n", i);
    *out += Fmt("\t\t band_rect%d = {(%d,%d),(%d,%d)}\n", i, b.x0, b.y0, b.x1, b.y1);
    *out += Fmt("\t\t clip_rect%d = {(%d,%d),(%d,%d)}\n", i, c.x0, c.y0, c.x1, c.y1);
  }
}

}  // namespace

CCoreTraceLog::CCoreTraceLog() {
  resfile::ResetDebugLogger(&logger_);
  // An empty first character marks a path or prefix as unset. Api, TraceCallback and DumpPath test
  // for it, so the object can be used before a log folder is known.
  api_log_path_[0] = hto_log_path_[0] = iko_log_path_[0] = table_log_path_[0] = op_log_path_[0] = '\0';
  img_dump_prefix_[0] = hto_dump_prefix_[0] = '\0';
}

bool CCoreTraceLog::SetLogFolder(const char* folder) {
  // Must come first, since the names below are built from the file_prefix in the record. On
  // failure the names from an earlier successful call stay in place.
  if (!resfile::SetLogFolder(&logger_, folder)) return false;
  struct Name {
    char* out;
    const char* suffix;
  };
  // Five of these are complete file names; "IMG" and "HTO" are only beginnings, which DumpPath
  // extends with page, repeat and index. Every target must be an array of VORN_LOG_PATH_MAX
  // characters, because the loop passes that size for all of them.
  const Name names[] = {{api_log_path_, "API.log"},       {hto_log_path_, "HTO.log"}, {iko_log_path_, "IKO.log"},
                        {table_log_path_, "TableInfo.log"}, {op_log_path_, "Op.log"},   {img_dump_prefix_, "IMG"},
                        {hto_dump_prefix_, "HTO"}};
  for (const Name& n : names) {
    resfile::SafeSnprintf(n.out, VORN_LOG_PATH_MAX, "%s%s", logger_.file_prefix, n.suffix);
  }
  return true;
}

bool CCoreTraceLog::SetImageFolder(const char* folder) { return resfile::SetImageFolder(&logger_, folder); }

void CCoreTraceLog::SetLevel(uint32_t bits) { resfile::SetLevel(&logger_, bits); }

bool CCoreTraceLog::IsTraceLevel(uint32_t bits) const { return resfile::DebugFlagBits(&logger_, bits); }

// Clears in place, so pointers handed out earlier by GetErrorText or GetErrorTextBuffer remain
// valid and now read as an empty string.
void CCoreTraceLog::ClearErrorText() { std::memset(logger_.error_text, 0, sizeof logger_.error_text); }

void CCoreTraceLog::WriteErrorText(const char* text) { resfile::WriteErrorText(&logger_, text, nullptr); }

void CCoreTraceLog::AppendLogLine(const char* path, const char* text) { resfile::WriteLogLine(path, text, 0); }

void CCoreTraceLog::AppendLineEnd(const char* path) { resfile::WriteLogLine(path, "\n", 0); }

std::unique_ptr<resfile::CFileHandle> CCoreTraceLog::OpenTableLog() { return resfile::OpenLogWithRetry(table_log_path_); }

void CCoreTraceLog::WriteTableText(const char* text, resfile::CFileHandle* file) {
  resfile::WriteIndentedLine(text, file, 0);
}

void CCoreTraceLog::WriteTableNewline(resfile::CFileHandle* file) { WriteNewline(file); }

// ---- Export trace ---------------------------------------------------------

void CCoreTraceLog::Api(const std::string& text) {
  // The common gate for API entries. Short traces call it without a check of their own, while
  // those that assemble longer text test the level first to avoid the work when tracing is off.
  if (!IsTraceLevel(VORN_LOG_API) || api_log_path_[0] == '\0' || text.empty()) return;
  resfile::WriteLogLine(api_log_path_, text.c_str(), 0);
}

void CCoreTraceLog::TraceCreateInstance(const char* ini_path) {
  Api(Fmt("[VORN_CreateInstance]\n\t p_ini_filepath = %s\n", OrNull(ini_path)));
}

void CCoreTraceLog::TraceCreateInstance2(const char* ini_path, int32_t spool_type) {
  Api(Fmt("[CreateInstance2]\n\t p_ini_filepath = %s\n\t spool_func_type = %d\n", OrNull(ini_path), spool_type));
}

void CCoreTraceLog::TraceDeleteInstance() { Api("[VORN_DeleteInstance]\n"); }

void CCoreTraceLog::TraceStartJob() {
  // Set back outside any level check, so the first page of every job outside repeat mode is number
  // 1 in the dump names, even if logging is switched on later.
  page_number_ = 0;
  dumpFiles_.NewPage();
  Api("[VORN_StartJob]\n");
}

void CCoreTraceLog::TraceEndJob() { Api("[VORN_EndJob]\n"); }

bool CCoreTraceLog::TraceStartPage(const BASE_INFO* base_info, int32_t image_info_num,
                                   const IMAGE_INFO* image_info, int32_t conv_info_num,
                                   const CONV_INFO* conv_info) {
  if (base_info == nullptr || image_info == nullptr || conv_info == nullptr) return false;
  // In repeat mode TraceStartRepeatMode has already counted the page, so pages started there keep
  // its number and differ by repeat number instead. Counting here too would split one repeated
  // page over several page numbers.
  if (in_repeat_ == 0) {
    ++page_number_;
    dumpFiles_.NewPage();
  }
  // Tested here as well as in Api because the three resfile calls below write straight to the
  // path. The result is true even when nothing is logged: it reports that the three pointers were
  // set.
  if (!IsTraceLevel(VORN_LOG_API) || api_log_path_[0] == '\0') return true;
  Api("[VORN_StartPage]\n");
  resfile::TraceBaseInfo(api_log_path_, base_info, 0);
  resfile::TraceImageInfo(api_log_path_, image_info_num, image_info, 0);
  resfile::TraceConvInfo(api_log_path_, conv_info_num, conv_info, 0);
  return true;
}

void CCoreTraceLog::TraceEndPage(int32_t terminate) { Api(Fmt("[VORN_EndPage]\n\t terminate = %d\n", terminate)); }

void CCoreTraceLog::TraceStartRepeatMode() {
  // Takes the page number for the whole repeat run, and the first pass is repeat 1. If the last
  // page was 2, this pass dumps under "_p3_r1" and the next TraceDoRepeat moves on to "_p3_r2".
  ++page_number_;
  repeat_number_ = 1;
  in_repeat_ = 1;
  dumpFiles_.NewPage();
  Api("[VORN_StartRepeatMode]\n");
}

void CCoreTraceLog::TraceDoRepeat() {
  ++repeat_number_;
  dumpFiles_.NewPage();
  Api("[VORN_DoRepeat]\n");
}

void CCoreTraceLog::TraceEndRepeatMode() {
  // Zero removes the "_r" part from later dump names, and clearing in_repeat_ lets TraceStartPage
  // count pages again. The page number stays, so the page after a repeated page 3 becomes 4.
  repeat_number_ = 0;
  in_repeat_ = 0;
  Api("[VORN_EndRepeatMode]\n");
}

// The band records as the host gave them: no more than a band can hold
// (10 areas, 10 band bitmaps) is read.
void CCoreTraceLog::TraceBandOut(int32_t area_info_num, const AREA_INFO* areas, int32_t bandbmp_info_num,
                                 const BANDBMP_INFO* bandbmps, int32_t image_info_num, const IMAGE_INFO* images) {
  // Dumping has its own level bit and comes before the API check, so bands can be dumped with the
  // API log off.
  if (IsTraceLevel(VORN_LOG_INPUT_IMAGE)) {
    DumpBand(bandbmp_info_num, bandbmps, BandLines(area_info_num, areas), image_info_num, images);
  }
  if (!IsTraceLevel(VORN_LOG_API)) return;
  std::string t = "[VORN_BandOut]\n";
  AppendAreaInfo(&t, area_info_num, areas);
  AppendBandBitmaps(&t, bandbmp_info_num, bandbmps, [](int32_t, const BANDBMP_INFO& b) {
    return b.p_bits == nullptr ? std::string("\t\t\t p_bits = NULL\n")
                               : Fmt("\t\t\t p_bits = %" PRIXPTR "\n", reinterpret_cast<uintptr_t>(b.p_bits));
  });
  Api(t);
}

void CCoreTraceLog::TraceBandOut2(int32_t area_info_num, const AREA_INFO* areas, int32_t bandbmp_info_num,
                                  const BANDBMP_INFO* bandbmps, int32_t image_info_num, const IMAGE_INFO* images) {
  if (IsTraceLevel(VORN_LOG_INPUT_IMAGE)) {
    DumpBand2(bandbmp_info_num, bandbmps, BandLines(area_info_num, areas), image_info_num, images);
  }
  if (!IsTraceLevel(VORN_LOG_API)) return;
  std::string t = "[VORN_BandOut2]\n";
  AppendAreaInfo(&t, area_info_num, areas);
  AppendBandBitmaps(&t, bandbmp_info_num, bandbmps, [&](int32_t i, const BANDBMP_INFO& b) {
    // Here p_bits points to an array of channel pointers rather than to pixels, unlike in
    // TraceBandOut.
    const auto* const* list = static_cast<void* const*>(b.p_bits);
    if (list == nullptr) return std::string("\t\t\t pp_bits = NULL\n");
    // Without the matching image the length of the pointer list is unknown, so just its first
    // entry is read.
    if (images == nullptr || i >= image_info_num) {
      return Fmt("\t\t\t pp_bits[%d] = %" PRIXPTR "\n", 0, reinterpret_cast<uintptr_t>(list[0]));
    }
    std::string lines = "\t\t\t pp_bits\n";
    // The image's channel count sets how many list entries are read, capped at VORN_INK_NUM_MAX.
    for (int32_t ch = 0; ch < Shown(images[i].data_ch_num, VORN_INK_NUM_MAX); ++ch) {
      lines += Fmt("\t\t\t\t [%d] = %" PRIXPTR "\n", ch, reinterpret_cast<uintptr_t>(list[ch]));
    }
    return lines;
  });
  Api(t);
}

void CCoreTraceLog::TraceHtBandOutQB() { Api("[VORN_HtBandOutQB]\n"); }

void CCoreTraceLog::TraceSetValue(uint32_t param_id, const void* value, int32_t value_num, TraceValueForm form) {
  if (!IsTraceLevel(VORN_LOG_API)) return;
  std::string t = Fmt("[VORN_SetValue]\n\t param_id = %d\n\t value_num = %d\n", static_cast<int32_t>(param_id),
                      value_num);
  // With kNone the entry stops after the id and count, and the value pointer isn't even reported
  // as NULL.
  if (form != TraceValueForm::kNone) {
    if (value == nullptr) {
      t += "\t p_value = NULL\n";
    } else if (form == TraceValueForm::kText) {
      AppendText(&t, value, value_num);
    } else {
      AppendValueRows(&t, value, value_num, form);
    }
  }
  Api(t);
}

void CCoreTraceLog::TraceGetValue(uint32_t param_id, const void* value, const uint32_t* value_num,
                                  uint32_t capacity, TraceValueForm form) {
  if (!IsTraceLevel(VORN_LOG_API)) return;
  std::string t = Fmt("[VORN_GetValue]\n\t param_id = %d\n", static_cast<int32_t>(param_id));
  t += value_num == nullptr ? std::string("\t p_value_num = NULL\n")
                            : Fmt("\t p_value_num = %d\n", static_cast<int32_t>(*value_num));
  if (value == nullptr) {
    t += "\t p_value = NULL\n";
  } else if (value_num != nullptr && form != TraceValueForm::kNone) {
    // Only what the call could have written: never more than the capacity.
    const int32_t shown = Shown(static_cast<int32_t>(*value_num), capacity);
    if (form == TraceValueForm::kText) {
      AppendText(&t, value, shown);
    } else {
      AppendValueRows(&t, value, shown, form);
    }
  }
  Api(t);
}

void CCoreTraceLog::TraceEnumPmIndex(const int32_t* indices, const int32_t* data_num, int32_t capacity) {
  if (!IsTraceLevel(VORN_LOG_API)) return;
  Api(ListEntry("VORN_EnumPmIndex", "p_pm_index", indices, data_num, capacity));
}

void CCoreTraceLog::TraceEnumPmInfoID(const uint32_t* ids, const int32_t* data_num, int32_t capacity) {
  if (!IsTraceLevel(VORN_LOG_API)) return;
  Api(ListEntry("VORN_EnumPmInfoID", "p_param_id", ids, data_num, capacity));
}

void CCoreTraceLog::TraceGetPmInfoValue(int32_t pmindex, uint32_t param_id, const int32_t* values,
                                        const int32_t* value_num, int32_t capacity) {
  if (!IsTraceLevel(VORN_LOG_API)) return;
  std::string t = Fmt("[VORN_GetPmInfoValue]\n\t pmindex = %d\n\t param_id = %d\n", pmindex,
                      static_cast<int32_t>(param_id));
  // Laid out like ListEntry, but written separately because the two ids come between the name and
  // the list.
  if (values == nullptr) {
    t += "\t p_value = NULL\n";
  } else if (value_num == nullptr) {
    t += "\t p_data_num = NULL\n";
  } else {
    t += Fmt("\t p_data_num = %d\n", *value_num);
    for (int32_t i = 0; i < Shown(*value_num, capacity); ++i) t += Fmt("\t p_value[%d] = %d\n", i, values[i]);
  }
  Api(t);
}

void CCoreTraceLog::TraceReturnCode(uint32_t code) {
  // Closes the entry with a blank line. The code appears in hex and as a signed number, so
  // 80000001h is followed by (-2147483647).
  Api(Fmt("\t return_code = %Xh(%d)\n\n", code, static_cast<int32_t>(code)));
}

// ---- Host callbacks -------------------------------------------------------

void CCoreTraceLog::TraceCallback(const char* name, const char* path, uint8_t* const* pp_data, int32_t ink_num,
                                  const uint32_t* ink_order, const VORN_RECT* rect, int32_t bit_per_pixel,
                                  int32_t bytes_for_next_line, int32_t layer_number) {
  // Checks the path but not the level; the callers do that, since the two callbacks are logged
  // under different bits.
  if (path[0] == '\0') return;
  std::string t = std::string(name) + "\n";
  // A null pp_data drops the pointer lines and a null ink_order leaves its line empty, while the
  // rest of the entry is still written. Otherwise both arrays must hold ink_num elements.
  for (int32_t i = 0; pp_data != nullptr && i < ink_num; ++i) {
    t += Fmt("\t pp_data[%d] = %" PRIXPTR "\n", i, reinterpret_cast<uintptr_t>(pp_data[i]));
  }
  t += Fmt("\t ink_num = %d\n", ink_num);
  t += "\t p_ink_order = ";
  for (int32_t i = 0; ink_order != nullptr && i < ink_num; ++i) t += Fmt("%d ", static_cast<int32_t>(ink_order[i]));
  t += "\n";
  if (rect != nullptr) {
    t += Fmt("\t p_data_rect = {left = %d, top = %d, right = %d, bottom = %d}\n", rect->left, rect->top, rect->right,
             rect->bottom);
  }
  t += Fmt("\t bit_per_pixel = %d\n\t bytes_for_next_line = %d\n\t layer_number = %d\n\n", bit_per_pixel,
           bytes_for_next_line, layer_number);
  resfile::WriteLogLine(path, t.c_str(), 0);
}

void CCoreTraceLog::TraceHalftoneCallback(uint8_t* const* pp_data, int32_t ink_num, const uint32_t* ink_order,
                                          const VORN_RECT* rect, int32_t bit_per_pixel, int32_t bytes_for_next_line,
                                          int32_t layer_number) {
  if (IsTraceLevel(VORN_LOG_API)) {
    TraceCallback("CallBack_Halftone", hto_log_path_, pp_data, ink_num, ink_order, rect, bit_per_pixel,
                  bytes_for_next_line, layer_number);
  }
  // Independent of the text entry above. The rectangle is required because its height, bottom
  // minus top, is the number of lines to read from each plane.
  if (IsTraceLevel(VORN_LOG_INPUT_IMAGE) && rect != nullptr) {
    DumpHalftonePlanes(layer_number, ink_num, pp_data, bytes_for_next_line, rect->bottom - rect->top);
  }
}

void CCoreTraceLog::TraceInkAmountCallback(uint8_t* const* pp_data, int32_t ink_num, const uint32_t* ink_order,
                                           const VORN_RECT* rect, int32_t bit_per_pixel,
                                           int32_t bytes_for_next_line, int32_t layer_number) {
  // This text trace is under the image bit, not the API bit, and no plane data is dumped for it.
  if (IsTraceLevel(VORN_LOG_INPUT_IMAGE)) {
    TraceCallback("CallBack_InkAmount", iko_log_path_, pp_data, ink_num, ink_order, rect, bit_per_pixel,
                  bytes_for_next_line, layer_number);
  }
}

std::string CCoreTraceLog::DumpPath(const char* prefix, char kind, int32_t index, int32_t channel) const {
  if (prefix[0] == '\0') return std::string();
  // For page 2, repeat 3, kind 'g', index 0 and channel 1 this builds "_p2_r3_g0_c1.dat" after the
  // prefix. Outside repeat mode and with channel -1, kind 'i' gives "_p2_i0.dat".
  std::string path = prefix + Fmt("_p%d", page_number_);
  if (repeat_number_ != 0) path += Fmt("_r%d", repeat_number_);
  path += Fmt("_%c%d", kind, index);
  if (channel >= 0) path += Fmt("_c%d", channel);
  path += ".dat";
  // Strictly less than the limit, which leaves room for the terminating NUL. A longer name is
  // given up rather than cut, since a cut name could coincide with another dump's.
  return path.size() < VORN_LOG_PATH_MAX ? path : std::string();
}

void CCoreTraceLog::AppendDumpLines(const std::string& path, const void* data, int64_t bytes_per_line,
                                    int64_t lines) {
  // The dump functions rely on this filter and pass on missing planes, unset names and zero line
  // counts unchecked. It also ensures that both factors are positive before they are cast to
  // size_t, where a negative would become huge.
  if (path.empty() || data == nullptr || bytes_per_line <= 0 || lines <= 0) return;
  dumpFiles_.Append(path, data, static_cast<size_t>(bytes_per_line) * static_cast<size_t>(lines));
}

void CCoreTraceLog::DumpHalftonePlanes(int32_t layer, int32_t ink_num, uint8_t* const* planes,
                                       int32_t bytes_per_line, int32_t lines) {
  if (planes == nullptr) return;
  for (int32_t c = 0; c < ink_num; ++c) {
    // One file per ink, so successive bands of a page add up to a continuous plane for that ink.
    AppendDumpLines(DumpPath(hto_dump_prefix_, 'g', layer, c), planes[c], bytes_per_line, lines);
  }
}

namespace {

// The lines a band bitmap of image i may be read for: none when the image
// is missing or has fewer lines than the band claims.
int64_t DumpedLines(int32_t i, int64_t lines, int32_t image_info_num, const IMAGE_INFO* images) {
  // All or nothing: a band of 128 lines for an image of 100 gives 0, not 100. The check is per
  // band and doesn't add up the lines of earlier bands.
  if (images == nullptr || i >= image_info_num || lines < 1 || lines > images[i].image_size_y) return 0;
  return lines;
}

}  // namespace

void CCoreTraceLog::DumpBand(int32_t bandbmp_info_num, const BANDBMP_INFO* bandbmps, int64_t lines,
                             int32_t image_info_num, const IMAGE_INFO* images) {
  if (bandbmps == nullptr) return;
  for (int32_t i = 0; i < Shown(bandbmp_info_num, kBandRecords); ++i) {
    const BANDBMP_INFO& b = bandbmps[i];
    // Channel -1 keeps the "_c" part out of the name, as the whole bitmap goes into one file.
    AppendDumpLines(DumpPath(img_dump_prefix_, 'i', i, -1), b.p_bits, b.bytes_for_next_line,
                    DumpedLines(i, lines, image_info_num, images));
  }
}

void CCoreTraceLog::DumpBand2(int32_t bandbmp_info_num, const BANDBMP_INFO* bandbmps, int64_t lines,
                              int32_t image_info_num, const IMAGE_INFO* images) {
  // Stricter than DumpBand, which skips single bitmaps without an image: if the two counts differ,
  // nothing of the band is dumped.
  if (bandbmps == nullptr || images == nullptr || bandbmp_info_num != image_info_num) return;
  for (int32_t i = 0; i < Shown(bandbmp_info_num, kBandRecords); ++i) {
    const BANDBMP_INFO& b = bandbmps[i];
    const auto* const* channels = static_cast<void* const*>(b.p_bits);
    const int64_t n = DumpedLines(i, lines, image_info_num, images);
    // Comes before any channel pointer is read, so a band that isn't to be dumped never has its
    // list dereferenced.
    if (channels == nullptr || n == 0) continue;
    const IMAGE_INFO& image = images[i];
    const int32_t count = Shown(image.data_ch_num, VORN_INK_NUM_MAX);
    // Channels side by side in one pixel: the lines hold them all.
    const int64_t pixel = int64_t{count} * (image.data_type < 0 ? 2 : 1);
    if (count > 0 && image.bytes_for_next_pixel >= pixel) {
      // The first pointer covers all interleaved channels, so dumping the others would repeat the
      // same lines shifted by a channel. A single-channel image whose pixel step is large enough
      // also lands here and gets a name without "_c".
      AppendDumpLines(DumpPath(img_dump_prefix_, 'i', i, -1), channels[0], b.bytes_for_next_line, n);
      continue;
    }
    for (int32_t c = 0; c < count; ++c) {
      // Separate planes share the line stride and the line count; a null channel pointer is
      // skipped in AppendDumpLines without affecting the others.
      AppendDumpLines(DumpPath(img_dump_prefix_, 'i', i, c), channels[c], b.bytes_for_next_line, n);
    }
  }
}

}  // namespace vorn::core
