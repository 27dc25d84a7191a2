/*
 * Turns calls of the host interface and of the engines into a readable text log, and writes binary
 * dumps beside it. A trace runs in a fixed order: a head method prints the call's name and
 * arguments and ends with Enter(), result methods print at the level above, and a return method
 * lowers indent_ again. The text passes through Put or PutText into pending_, which gathers pieces
 * until one ends in a newline and Flush writes them out. File names are settled once from the
 * debug settings, and ReadCounts supplies the plane counts that bound the pointer lists of the
 * band calls.
 */
#include "halftone/front/api_trace_log.h"

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstring>

#include "common/resfile/base.h"
#include "common/resfile/debug_logger.h"
#include "common/resfile/file_handle.h"
#include "halftone/front/host_params.h"
#include "halftone/engine/extra_ink_params.h"
#include "halftone/ruk/job/ruk_entries.h"
#include "halftone/ruk_dvn/dvn_records.h"
#include "halftone/ruk_dvn/slut_object.h"

namespace vorn::ht {

namespace {

// File numbers are tried from 1 while below this.
constexpr int32_t kFileNumberLimit = 99999;
// Values of a switching-position list shown before "...".
constexpr int64_t kSwitchShown = 16;
// The band calls' line tables hold two lines of at most this many planes.
constexpr int64_t kTraceBandPlanes = VORN_INK_NUM_MAX;
constexpr int64_t kTraceBandLines = 2;
// A printer id block is at most a '0' block of a 16-bit length.
constexpr uint32_t kPrinterIdSpan = 0xFFFF + 3;

// Limits counts that come from a caller's record before they size a list: with max 2, a value of
// -3 gives 0 and a value of 7 gives 2. A negative count therefore reads nothing and a huge one
// cannot run past the table.
int64_t Bounded(int64_t value, int64_t max) { return std::clamp<int64_t>(value, 0, max); }

}  // namespace

// ---- Settings and files -----------------------------------------------------------

void CApiTraceLog::AttachDebugSettings(CDebugLogger* settings) {
  // The pointer is kept, not the settings themselves, so they must outlive their use here. NULL is
  // accepted and replaces the former pointer, while names already built stay. A second call with
  // other settings does not rename the log, because log_path_ is no longer empty.
  settings_ = settings;
  if (settings == nullptr || !log_path_.empty()) return;
  const char* prefix = settings->file_prefix;
  // A length equal to the array size means that no terminator was found, so the prefix is treated
  // like an empty one and no names are built.
  const size_t length = strnlen(prefix, sizeof settings->file_prefix);
  // Without a log folder the names would land in the working directory.
  if (length == 0 || length == sizeof settings->file_prefix) return;
  BuildNames(std::string_view(prefix, length));
}

// Picks the first free log number and derives the dump stem from it. If API_HT1.log and
// API_HT2.log exist, log_path_ ends in API_HT3.log and base_name_ in API_HT3, so dumps carry the
// number of their log. Nothing is created here; a number counts as taken once its file exists.
void CApiTraceLog::BuildNames(std::string_view prefix) {
  const std::string stem = std::string(prefix) + "API_HT";
  for (int32_t n = 1; n < kFileNumberLimit; ++n) {
    log_path_ = stem + std::to_string(n) + ".log";
    // Only a regular file takes a number: a directory of that name does not.
    if (!resfile::CFileHandle::FileExists(log_path_.c_str())) {
      base_name_ = stem + std::to_string(n);
      break;
    }
  }
  // This number is searched on its own and need not equal the log's number. The test also differs
  // from the one above: it asks for the kind of the path, not just for a regular file.
  for (int32_t m = 1; m < kFileNumberLimit; ++m) {
    cmc_path_ = std::string(prefix) + "CMC_C" + std::to_string(m) + ".bin";
    if (platform::PathKind(cmc_path_.c_str()) == 0) break;
  }
}

// Asks the host how many input channels and output inks it has. BandPointerLists multiplies these
// counts by the line count, so they must be read before band calls are traced if the pointer lists
// are to show entries.
void CApiTraceLog::ReadCounts(const HT_INIT_PARAM& init) {
  const auto count = [&](uint32_t id) -> int32_t {
    // Without a callback both counts are 0, and the band traces then print their plane lists as
    // empty braces.
    if (init.get_value_func == nullptr) return 0;
    void* value = nullptr;
    uint32_t element_size = 0;
    uint32_t type = 0;
    const uint32_t n = init.get_value_func(init.get_value_param, id, &value, &element_size, &type);
    // Clamped before the cast, so a return above INT32_MAX, such as 0xFFFFFFFF, becomes 2147483647
    // and not a negative count. The value pointer, element size and type are received because the
    // callback takes them, but just the count is used.
    return static_cast<int32_t>(std::min<uint32_t>(n, INT32_MAX));
  };
  input_ch_num_ = count(kHostInkSetAllSrc);
  output_ink_num_ = count(kHostInkSetAll);
}

// The text is passed as an argument and not as the format, so a percent sign in it is printed as
// it stands. The added newline makes PutText flush the line at once.
void CApiTraceLog::LogMessage(const char* text) {
  if (!Tracing() || text == nullptr) return;
  Put(indent_, "LOG:%s\n", text);
}

// Does not depend on Tracing() and does not pass through pending_, so an error can be reported
// while a trace line is still half built.
void CApiTraceLog::LogError(const char* text, platform::CriticalSection* lock) {
  resfile::WriteErrorText(settings_, text, lock);
}

// Needs the names from BuildNames but not Tracing(). The name is joined on without a separator, so
// a caller that wants one includes it: a base ending in API_HT3 and the name "_a" give
// API_HT3_a.bin.
void CApiTraceLog::WriteBinaryDump(const char* name, const void* data, size_t size) {
  if (settings_ == nullptr || base_name_.empty() || name == nullptr || data == nullptr || size == 0) {
    return;
  }
  const std::string path = base_name_ + name + ".bin";
  // A name the file routines cannot take whole is not written at all.
  if (path.size() >= VORN_LOG_PATH_MAX) return;
  resfile::WriteBlobFile(path.c_str(), data, size);
}

// Writes the body of a length-prefixed block to the file named by cmc_path_. The first byte
// selects the form: a space has a one-byte length, the digit 0 a 16-bit length with the low byte
// first, and any other byte writes nothing. No size is passed in, so the caller must supply a
// block that really holds the length it declares.
void CApiTraceLog::DumpCmcC(const uint8_t* block) {
  if (!CmcCEnabled() || block == nullptr) return;
  int64_t n = 0;
  size_t first = 0;
  if (block[0] == ' ') {
    // For example, a length byte of 10 writes 9 bytes, block[3] to block[11].
    n = block[1];
    first = 3;
  } else if (block[0] == '0') {
    // For example, the length bytes 0x00 and 0x01 give 256, so 255 bytes are written from block[4]
    // on.
    n = block[1] | (int64_t{block[2]} << 8);
    first = 4;
  } else {
    return;
  }
  // Bytes first to n + first - 2 of the block.
  const int64_t bytes = n - 1;
  // The count is signed, so a declared length of 0 gives -1 and stops here instead of turning into
  // a huge size_t in the Write call. A length of 1 leaves no body and stops too, before the file
  // is opened.
  if (bytes < 1) return;
  auto file = resfile::OpenLogWithRetry(cmc_path_.c_str());
  if (file == nullptr) return;
  file->Write(block + first, static_cast<size_t>(bytes));
}

// ---- Lines ------------------------------------------------------------------------

void CApiTraceLog::Put(int32_t indent, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = resfile::SafeVsnprintf(line_, sizeof line_, format, args);
  va_end(args);
  if (n > 0) PutText(indent, std::string_view(line_, static_cast<size_t>(n)));
}

// Collects pieces until one ends in a newline. A newline inside a piece does not flush, so a piece
// may hold several lines that go out together. A caller that leaves its last piece without a
// newline has it joined to whatever is logged next.
void CApiTraceLog::PutText(int32_t indent, std::string_view text) {
  if (text.empty()) return;
  // The first piece sets the indent of the whole line, and the indents passed with later pieces
  // have no effect. A line that begins with a comma, such as the numbers after the pointer lists
  // of a band call, is written with indent 0 as a continuation of the line before.
  if (pending_.empty()) pending_indent_ = text.starts_with(", ") ? 0 : indent;
  pending_.append(text);
  if (text.back() == '\n') Flush();
}

void CApiTraceLog::Flush() {
  // The pending text is dropped at the end of this method even when there is no path or the file
  // does not open, so a log that cannot be written does not let pending_ grow.
  if (pending_.empty()) return;
  if (!log_path_.empty()) {
    // With single_open_ set the line is handed over with its path; otherwise the file is opened
    // here for this one line and released at the end of the branch. The flag is read at flush
    // time, so it applies to lines whose closing newline arrives while it is set.
    if (single_open_) {
      resfile::WriteLogLine(log_path_.c_str(), pending_.c_str(), pending_indent_);
    } else if (auto file = resfile::OpenLogWithRetry(log_path_.c_str())) {
      resfile::WriteIndentedLine(pending_.c_str(), file.get(), pending_indent_);
    }
  }
  pending_.clear();
}

// Builds one list line without writing it. The values 1, 2, 3 named Data become " Data = { 1, 2, 3
// }", and a NULL pointer becomes " Data = NULL". The form must match the real element type, since
// it decides how the untyped memory is read. The text holds no tabs, so callers give it a larger
// indent where neighbouring lines use tabs in their format.
std::string CApiTraceLog::FormatList(const char* name, const void* values, int64_t count,
                                     int64_t shown, ListForm form) {
  std::string_view label(name);
  // A name beginning with a comma continues an open line and gets no extra leading space, as with
  // ", inputData" after inputChNum.
  const bool continues = label.starts_with(", ");
  std::string text;
  if (!continues) text.push_back(' ');
  text.append(label);
  if (values == nullptr) return text + " = NULL\n";
  text += " = {";
  // Count is the length claimed and shown the most to print; the smaller is read, and negative
  // values count as 0. With count 20 and shown 16, 16 values are read and the dots follow. A
  // caller may pass a count above shown just to force the dots.
  const int64_t n = std::min(std::max<int64_t>(count, 0), std::max<int64_t>(shown, 0));
  char value[32];
  for (int64_t i = 0; i < n; ++i) {
    switch (form) {
      case ListForm::kInt:
        std::snprintf(value, sizeof value, "%d", static_cast<const int32_t*>(values)[i]);
        break;
      case ListForm::kByte:
        std::snprintf(value, sizeof value, "%d", static_cast<const uint8_t*>(values)[i]);
        break;
      case ListForm::kHexByte:
        std::snprintf(value, sizeof value, "%02Xh", static_cast<const uint8_t*>(values)[i]);
        break;
      case ListForm::kHexWord:
        std::snprintf(value, sizeof value, "%" PRIxPTR "h",
                      reinterpret_cast<uintptr_t>(static_cast<const void* const*>(values)[i]));
        break;
      case ListForm::kInt64:
        std::snprintf(value, sizeof value, "%lld",
                      static_cast<long long>(static_cast<const int64_t*>(values)[i]));
        break;
    }
    text += i == 0 ? " " : ", ";
    text += value;
  }
  if (count > n) text += "...";
  text += " }\n";
  return text;
}

// ---- Export traces ----------------------------------------------------------------

void CApiTraceLog::Head(const char* name) {
  if (!Tracing()) return;
  Put(indent_, "[%s]\n", name);
  Enter();
}

// Prints the name in any trace, but the parameter fields just in a detailed one. single_open_ is
// set after the name line and cleared before Enter(). Each Put in between ends in a newline, so
// all these lines are flushed while the flag still holds.
void CApiTraceLog::HeadInitialize(const HT_INIT_PARAM* init) {
  if (!Tracing()) return;
  Put(indent_, "[%s]\n", "HTIF_Initialize");
  if (Detailed()) {
    single_open_ = true;
    if (init == nullptr) {
      Put(indent_, "\t initParam = NULL\n");
    } else {
      Put(indent_, "\t initParam\n");
      Put(indent_, "\t\t ht_conv_index = %d\n", init->ht_conv_index);
      Put(indent_, "\t\t ht_input_img_is_white = %d\n", init->ht_input_img_is_white);
      Put(indent_, "\t\t cmm_subtype_proper = %d\n", init->cmm_subtype_proper);
      Put(indent_, "\t\t ht_mode = %d\n", init->ht_mode);
    }
    single_open_ = false;
  }
  Enter();
}

void CApiTraceLog::SwitchLines(int32_t indent, const HT_SWITCH* switch_pos) {
  if (switch_pos == nullptr) {
    Put(indent, "\t switch_pos = NULL\n");
    return;
  }
  Put(indent, "\t switch_pos\n");
  Put(indent, "\t\t num = %d\n", switch_pos->num);
  // Shows 16 positions at most, followed by dots when num is larger. The indent is two levels
  // deeper because the list text lacks the two tabs that the num line has in its format.
  PutText(indent + 2, FormatList("Data", switch_pos->Data, switch_pos->num, kSwitchShown, ListForm::kInt));
}

void CApiTraceLog::HeadStartPage(const HT_SWITCH* switch_pos) {
  if (!Tracing()) return;
  Put(indent_, "[%s]\n", "HTIF_StartPage");
  SwitchLines(indent_, switch_pos);
  Enter();
}

void CApiTraceLog::HeadSizes(const char* name, int32_t line, int32_t use_ink_num) {
  if (!Tracing()) return;
  Put(indent_, "[%s]\n", name);
  Put(indent_, "\t Line = %d\n", line);
  Put(indent_, "\t UseInkNum = %d\n", use_ink_num);
  Enter();
}

void CApiTraceLog::HeadSetVPosition(int32_t v_position) {
  if (!Tracing()) return;
  Put(indent_, "[%s]\n", "HTIF_SetVPosition");
  Put(indent_, "\t vPosition = %d\n", v_position);
  Enter();
}

void CApiTraceLog::HeadBand(const char* name, const HT_DO_PARAM* param) {
  if (!Tracing()) return;
  Put(indent_, "[%s]\n", name);
  if (Detailed()) {
    if (param == nullptr) {
      Put(indent_, "\t pDoParam = NULL\n");
    } else {
      Put(indent_, "\t pDoParam\n");
      // Left without a newline so that the pointer list follows on the same line. That list is
      // bounded by VORN_INK_NUM_MAX, while the number printed here is the caller's own, so an odd
      // channel count stays visible in the log.
      Put(indent_, "\t\t inputChNum = %d", param->inputChNum);
      PutText(indent_, FormatList(", inputData", param->inputData,
                                  Bounded(param->inputChNum, VORN_INK_NUM_MAX), VORN_INK_NUM_MAX,
                                  ListForm::kHexWord));
      Put(indent_, "\t\t bpl = %d, h_data_size = %d", param->bpl, param->h_data_size);
      Put(indent_, ", width = %d, height = %d, yExpand = %d", param->width, param->height,
          param->yExpand);
      Put(indent_, ", xOffset = %d, yOffset = %d\n", param->xOffset, param->yOffset);
      Put(indent_, "\t\t clipRect = { %d, %d, %d, %d }", param->clipRect[0], param->clipRect[1],
          param->clipRect[2], param->clipRect[3]);
      Put(indent_, ", ccc_yOffset = %d\n", param->ccc_yOffset);
    }
  }
  Enter();
}

void CApiTraceLog::ResultInt(const char* name, const int32_t* value) {
  if (!Tracing()) return;
  if (value == nullptr) {
    // Result methods run between Enter() and the return method, so indent_ - 1 puts the line at
    // the same level as the closing return_code line.
    Put(indent_ - 1, "\t %s = NULL\n", name);
  } else {
    Put(indent_ - 1, "\t %s = %d\n", name, *value);
  }
}

void CApiTraceLog::ResultInt(const char* name, const uint32_t* value) {
  if (!Tracing()) return;
  // The cast makes values from 0x80000000 up print as negative, so 0xFFFFFFFF shows as -1. The
  // copy exists because the other overload takes a signed pointer; NULL is passed on as NULL, to
  // be logged as such.
  const int32_t v = value != nullptr ? static_cast<int32_t>(*value) : 0;
  ResultInt(name, value != nullptr ? &v : nullptr);
}

void CApiTraceLog::ResultInkOrder(const int32_t* count, uint8_t* const* order) {
  if (!Tracing()) return;
  ResultInt("pInkNum", count);
  // The order list is dereferenced after this test alone, so a failed call that left no count or a
  // count of 0 logs pInkNum and nothing more. A NULL list behind a valid order pointer is printed
  // as NULL by FormatList.
  if (count == nullptr || *count <= 0 || order == nullptr) return;
  PutText(indent_, FormatList("ppInkOrder", *order, *count, *count, ListForm::kByte));
}

void CApiTraceLog::ResultSlut(const uint32_t* size, void* const* slut) {
  if (!Tracing()) return;
  ResultInt("size", size);
  if (slut == nullptr) {
    Put(indent_ - 1, "\t slut = NULL\n");
  } else {
    Put(indent_ - 1, "\t slut = %" PRIxPTR "h\n", reinterpret_cast<uintptr_t>(*slut));
  }
}

// Depends on Detailed() and not on Tracing(), unlike the other result methods. The inkCode list is
// bounded to VORN_INK_NUM_MAX entries and also supplies the newline that ends the inkNum line.
void CApiTraceLog::ResultOutput(const HT_DO_OUTPUT* out) {
  if (!Detailed()) return;
  const int32_t indent = indent_ - 1;
  if (out == nullptr) {
    Put(indent, "\t pDoOutoput = NULL\n");
    return;
  }
  Put(indent, "\t pDoOutoput\n");
  Put(indent, "\t\t outputData = %" PRIxPTR "h,", reinterpret_cast<uintptr_t>(out->outputData));
  Put(indent, " bufferHeight = %d", out->bufferHeight);
  Put(indent, ", inkOffset = %d\n", out->inkOffset);
  Put(indent, "\t\t vPos = %d", out->vPos);
  Put(indent, ", outputLineNum = %d, outputHeadNum = %d, outputLineSize = %d\n",
      out->outputLineNum, out->outputHeadNum, out->outputLineSize);
  Put(indent, "\t\t inkNum = %d", out->inkNum);
  PutText(indent, FormatList(", inkCode", out->inkCode, Bounded(out->inkNum, VORN_INK_NUM_MAX),
                             VORN_INK_NUM_MAX, ListForm::kInt));
}

void CApiTraceLog::Return(uint32_t code) {
  if (!Tracing()) return;
  // Floored at 0, so a return that is traced without its head cannot drive the indent negative.
  // The level is lowered before the line is written, which brings it back to the level of the
  // head's name.
  indent_ = std::max(indent_ - 1, 0);
  Put(indent_, "\t return_code = %Xh(%d)\n\n", code, static_cast<int32_t>(code));
}

void CApiTraceLog::ReturnPlain() {
  if (!Tracing()) return;
  indent_ = std::max(indent_ - 1, 0);
  Put(indent_, "\t return\n\n");
}

// ---- Engine-call traces ---------------------------------------------------------------

void CApiTraceLog::ImageLines(int32_t indent, const RUK_IMAGE* image) {
  if (image == nullptr) {
    Put(indent, "\t\t image = NULL\n");
    return;
  }
  Put(indent, "\t\t image\n");
  Put(indent, "\t\t\t input_type = %d", image->input_type);
  Put(indent, ", element_size = %d", image->element_size);
  Put(indent, ", pixel_offset = %d", image->pixel_offset);
  Put(indent, ", intent_offset = %d", image->intent_offset);
  Put(indent, ", h_size_max = %d\n", image->h_size_max);
}

void CApiTraceLog::HalftoneLines(int32_t indent, const RUK_HALFTONE* h) {
  if (h == nullptr) {
    Put(indent, "\t\t halftone = NULL\n");
    return;
  }
  Put(indent, "\t\t halftone\n");
  Put(indent, "\t\t\t output_type = %d", h->output_type);
  Put(indent, ", media_type = %d", h->media_type);
  Put(indent, ", intent_type = %d", h->intent_type);
  Put(indent, ", cm_sub_type = %d", h->cm_sub_type);
  Put(indent, ", ht_type = %d\n", h->ht_type);
  Put(indent, "\t\t\t h_resolution = %d", h->h_resolution);
  Put(indent, ", v_resolution = %d", h->v_resolution);
  Put(indent, ", bit_per_color = %d", h->bit_per_color);
  Put(indent, ", ht_sub_type = %d", h->ht_sub_type);
  Put(indent, ", h_expansion = %d", h->h_expansion);
  Put(indent, ", v_expansion = %d\n", h->v_expansion);
}

// Takes the two adjustment records and not the option, because RUK_OPTION and RUK_DVN_OPTION are
// separate types that both hold them. OptionBlockLists takes single pointers for the same reason.
void CApiTraceLog::OptionAdjustLines(int32_t indent, const RUK_COLOR_ADJ& c,
                                     const RUK_ABWP_ADJ& a) {
  Put(indent + 1, "\t\t color_adj\n");
  Put(indent + 1, "\t\t\t gamma = %d", c.gamma);
  Put(indent + 1, ", brightness = %d", c.brightness);
  Put(indent + 1, ", contrast; = %d", c.contrast);
  Put(indent + 1, ", saturation = %d", c.saturation);
  Put(indent + 1, ", r_strength = %d", c.r_strength);
  Put(indent + 1, ", g_strength = %d", c.g_strength);
  Put(indent + 1, ", b_strength = %d\n", c.b_strength);
  Put(indent + 1, "\t\t abwp_adj\n");
  Put(indent + 1, "\t\t\t circle_x = %d", a.circle_x);
  Put(indent + 1, ", circle_y = %d", a.circle_y);
  Put(indent + 1, ", mono_gamma = %d", a.mono_gamma);
  Put(indent + 1, ", mono_brightness = %d", a.mono_brightness);
  Put(indent + 1, ", mono_contrast = %d", a.mono_contrast);
  Put(indent + 1, ", shadow_tonality = %d", a.shadow_tonality);
  Put(indent + 1, ", highlight_tonality = %d", a.highlight_tonality);
  Put(indent + 1, ", max_od = %d", a.max_od);
  Put(indent + 1, ", highlight_point = %d\n", a.highlight_point);
}

void CApiTraceLog::OptionBlockLists(int32_t indent, const uint8_t* printer_id,
                                    const uint8_t* calib_table, const int32_t* multi_duty,
                                    int32_t duty_count, const uint8_t* user_spec_color) {
  // The whole printer id block, by the length it declares; the front hands
  // on only blocks that lie inside their value.
  uint32_t id_bytes = 0;
  if (printer_id != nullptr) {
    // The span is an upper limit and not the real size of the value: one tag byte, two length
    // bytes and up to 65535 bytes, 65538 in all. HostBlockFits thus serves here to find the
    // declared length. If it refuses the block, 0 bytes are read and the list prints as empty
    // braces.
    HostValue span{const_cast<uint8_t*>(printer_id), kPrinterIdSpan, 1};
    if (!HostBlockFits(HostBlock::kPrinterId, span, &id_bytes)) id_bytes = 0;
  }
  PutText(indent + 3, FormatList("printer_id", printer_id, id_bytes, id_bytes, ListForm::kHexByte));
  // Four bytes lie inside every block that the front hands on.
  PutText(indent + 3, FormatList("calib_table", calib_table, 5, 4, ListForm::kByte));
  // The count comes from the caller since the two option types differ: kRukDutyInks for RUK_OPTION
  // and kDvnInkMax for RUK_DVN_OPTION. It must not exceed the array behind the pointer, as every
  // entry is read.
  PutText(indent + 3, FormatList("multi_duty", multi_duty, duty_count, duty_count, ListForm::kInt));
  // The 5 is not a length. Being one more than the 4 bytes shown, it makes FormatList add the
  // dots: 1, 2, 3, 4 prints as "{ 1, 2, 3, 4... }".
  PutText(indent + 3, FormatList("user_spec_color", user_spec_color, 5, 4, ListForm::kByte));
}

void CApiTraceLog::OptionLines(int32_t indent, const RUK_OPTION* option) {
  if (option == nullptr) {
    Put(indent, "\t\t option = NULL\n");
    return;
  }
  Put(indent, "\t\t option\n");
  OptionAdjustLines(indent, option->color_adj, option->abwp_adj);
  OptionBlockLists(indent, option->printer_id, option->calib_table, option->multi_duty,
                   kRukDutyInks, option->user_spec_color);
  Put(indent, "\t\t\t clear_flag = %d", option->clear_flag);
  Put(indent, ", intchg_intent_type = %d", option->intchg_intent_type);
  Put(indent, ", intchg_clear_flag = %d\n", option->intchg_clear_flag);
}

void CApiTraceLog::AdapterHeadCreate(const char* entry, const RUK_IMAGE* image,
                                     const RUK_HALFTONE* halftone, const RUK_OPTION* option,
                                     int32_t mode) {
  if (!Tracing()) return;
  Put(indent_, "[%s]\n", entry);
  ImageLines(indent_, image);
  HalftoneLines(indent_, halftone);
  OptionLines(indent_, option);
  Put(indent_, "\t\t mode = %d\n", mode);
  Enter();
}

void CApiTraceLog::AdapterHeadCreateDvn(const char* entry, const dvn::RUK_DVN_IMAGE* image,
                                        const RUK_HALFTONE* halftone,
                                        const dvn::RUK_DVN_OPTION* option, int32_t mode,
                                        int32_t area_num) {
  if (!Tracing()) return;
  Put(indent_, "[%s]\n", entry);
  if (image == nullptr) {
    Put(indent_, "\t\t image = NULL\n");
  } else {
    Put(indent_, "\t\t image\n");
    Put(indent_, "\t\t\t input_type = %d", image->input_type);
    Put(indent_, ", element_size = %d", image->element_size);
    Put(indent_, ", pixel_offset = %d", image->pixel_offset);
    Put(indent_, ", intent_offset = %d", image->intent_offset);
    Put(indent_, ", h_size_max = %d", image->h_size_max);
    // The two known settings are logged by name; any other number is kept in the line, so an
    // unexpected value can still be read from the log.
    if (image->image_normalize == dvn::kDvnImageNotNormalize) {
      Put(indent_, ", image_normalize = RUK_DVN_IMAGE_NOT_NORMALIZE\n");
    } else if (image->image_normalize == dvn::kDvnImageNormalize) {
      Put(indent_, ", image_normalize = RUK_DVN_IMAGE_NORMALIZE\n");
    } else {
      Put(indent_, ", image_normalize = Unknown(%d)\n", image->image_normalize);
    }
  }
  HalftoneLines(indent_, halftone);
  if (option == nullptr) {
    Put(indent_, "\t\t option = NULL\n");
  } else {
    Put(indent_, "\t\t option\n");
    OptionAdjustLines(indent_, option->color_adj, option->abwp_adj);
    OptionBlockLists(indent_, option->printer_id, option->calib_table, option->multi_duty,
                     dvn::kDvnInkMax, option->user_spec_color);
  }
  // Both lines are one piece and reach the file in a single Flush, because a newline in the middle
  // does not end the piece.
  Put(indent_, "\t\t mode = %d\n\t\t area_num = %d\n", mode, area_num);
  Enter();
}

void CApiTraceLog::AdapterHeadJobSetting(const char* entry,
                                         const dvn::RUK_DVN_JOB_SETTING* setting) {
  if (!Tracing()) return;
  Put(indent_, "[%s]\n", entry);
  if (setting == nullptr) {
    Put(indent_, "\t\t RUK_DVN_JOB_SETTING is NULL\n");
  } else {
    // Has no newline, so the eight fields that follow join this heading on one line, which the
    // SmlOutdot piece ends.
    Put(indent_, "\t\t RUK_DVN_JOB_SETTING");
    Put(indent_, "InkElement : %d, ", setting->InkElement);
    Put(indent_, "SlutTableType : %d, ", setting->SlutTableType);
    Put(indent_, "GridTableType : %d, ", setting->GridTableType);
    Put(indent_, "DitherOrderType : %d, ", setting->DitherOrderType);
    Put(indent_, "DitherOutbit : %d, ", setting->DitherOutbit);
    Put(indent_, "SmlDirectCalib : %d, ", setting->SmlDirectCalib);
    Put(indent_, "SmlOrderType : %d, ", setting->SmlOrderType);
    Put(indent_, "SmlOutdot : %d \n", setting->SmlOutdot);
  }
  Enter();
}

void CApiTraceLog::AdapterHeadSwitch(const char* entry, const HT_SWITCH* switch_pos) {
  if (!Tracing()) return;
  Put(indent_, "[%s]\n", entry);
  SwitchLines(indent_, switch_pos);
  Enter();
}

// Logs a table of line pointers by address. The count must already be bounded to the table's size,
// since it is used both as length and as the number shown, so no dots appear.
void CApiTraceLog::LineList(int32_t indent, const char* name, const void* lines, int64_t count) {
  if (lines == nullptr) {
    Put(indent, "\t %s = NULL\n", name);
    return;
  }
  PutText(indent + 1, FormatList(name, lines, count, count, ListForm::kHexWord));
}

void CApiTraceLog::BandNumbers(int32_t h_size, int32_t h_offset, int32_t v_size,
                               int32_t v_position) {
  Put(indent_, ", h_size = %d", h_size);
  Put(indent_, ", h_offset = %d", h_offset);
  Put(indent_, ", v_size = %d", v_size);
  Put(indent_, ", v_position = %d\n", v_position);
}

void CApiTraceLog::BandPointerLists(const char* entry, const char* output_name,
                                    const void* output_lines, const void* input_lines,
                                    const void* intent_lines, int32_t v_size) {
  Put(indent_, "[%s]\n", entry);
  // The front's line tables hold two lines of at most 20 planes.
  const int64_t lines = Bounded(v_size, kTraceBandLines);
  // The tables hold one pointer for each plane and line: 4 inks and a v_size of 2 give 8 pointers,
  // and a v_size of 5 still gives 8 because lines is capped at 2. The intent table has one pointer
  // per line and needs no plane count.
  LineList(indent_, output_name, output_lines, Bounded(output_ink_num_, kTraceBandPlanes) * lines);
  LineList(indent_, "input_buffer", input_lines, Bounded(input_ch_num_, kTraceBandPlanes) * lines);
  LineList(indent_, "intent_data", intent_lines, lines);
}

void CApiTraceLog::AdapterHeadHalftone(const char* entry, uint8_t* const* output_buffer,
                                       const int32_t* generate_flag,
                                       const uint8_t* const* input_buffer,
                                       const uint8_t* const* intent_data, int32_t h_size,
                                       int32_t h_offset, int32_t v_size, int32_t v_position) {
  if (!Tracing()) return;
  BandPointerLists(entry, "output_buffer", output_buffer, input_buffer, intent_data, v_size);
  if (generate_flag != nullptr) {
    Put(indent_, ", generate_flag = %d", *generate_flag);
  } else {
    // Ends without a newline, so the sizes from BandNumbers follow on the same line.
    Put(indent_, "\t generate_flag = NULL");
  }
  BandNumbers(h_size, h_offset, v_size, v_position);
  Enter();
}

void CApiTraceLog::AdapterHeadConvert(const char* entry, uint8_t* const* ink_buffer,
                                      const int32_t* start_offset, const int32_t* data_size,
                                      const uint8_t* const* input_buffer,
                                      const uint8_t* const* intent_data, int32_t h_size,
                                      int32_t h_offset, int32_t v_size, int32_t v_position) {
  if (!Tracing()) return;
  BandPointerLists(entry, "ink_buffer", ink_buffer, input_buffer, intent_data, v_size);
  if (start_offset != nullptr) {
    Put(indent_, ", start_offset = %d", *start_offset);
  } else {
    Put(indent_, "\t start_offset = NULL\n");
  }
  if (data_size != nullptr) {
    Put(indent_, ", data_size = %d", *data_size);
  } else {
    Put(indent_, "\t data_size = NULL\n");
  }
  BandNumbers(h_size, h_offset, v_size, v_position);
  Enter();
}

void CApiTraceLog::AdapterHeadDotCount(const char* entry, int32_t unit) {
  if (!Tracing()) return;
  Put(indent_, "[%s]\n", entry);
  Put(indent_, "\t unit = %d\n", unit);
  Enter();
}

void CApiTraceLog::AdapterHeadSetValue(const char* entry, uint32_t id, const void* value) {
  if (!Tracing()) return;
  Put(indent_, "[%s]\n", entry);
  SetValueLines(id, value);
  Enter();
}

void CApiTraceLog::AdapterHeadSetValueArea(const char* entry, int32_t area, uint32_t id,
                                           const void* value) {
  if (!Tracing()) return;
  Put(indent_, "[%s]\n", entry);
  Put(indent_, "\t area_no = %d\n", area);
  SetValueLines(id, value);
  Enter();
}

void CApiTraceLog::AdapterHeadDoubleGammaArea(const char* entry, int32_t area, int32_t ink_code) {
  if (!Tracing()) return;
  Put(indent_, "[%s]\n", entry);
  Put(indent_, "\t area_no = %d\n", area);
  Put(indent_, "\t ink_code = %d\n", ink_code);
  Enter();
}

// Runs in two steps: the first switch turns the id into a name, the second reads the value by the
// layout that belongs to that id. The pointer is untyped, so the id must match what it points to;
// a new id whose value is not at least 4 bytes long needs its own case in the second switch.
void CApiTraceLog::SetValueLines(uint32_t id, const void* value) {
  const char* kind = nullptr;
  switch (id) {
    case kRukValueCalibMdf: kind = "RUK_CALIB_MDF"; break;
    case kRukValueCalibOtherMdf: kind = "RUK_CALIB_OTHER_MDF_1"; break;
    case kRukValueExtraInkOutput: kind = "RUK_LUT_ADJUST_W_PRINT_OUTPUT"; break;
    case kRukValueExtraInkAmounts: kind = "RUK_LUT_ADJUST_W_PRINT_CALC_W"; break;
    case kRukValueExtraInkReduction: kind = "RUK_LUT_ADJUST_W_PRINT_REDUCTION_INK"; break;
    default: break;
  }
  if (kind != nullptr) {
    Put(indent_, "\t kind = %s\n", kind);
  } else {
    Put(indent_, "\t kind = %d\n", static_cast<int32_t>(id));
  }
  if (value == nullptr) {
    Put(indent_, "\t value = NULL\n");
    return;
  }
  switch (id) {
    case kRukValueCalibMdf:
    case kRukValueCalibOtherMdf:
      PutText(indent_ + 1, FormatList("value", value, kRukDutyInks, kRukDutyInks, ListForm::kInt));
      break;
    case kRukValueExtraInkOutput:
      Put(indent_, "\t value\n");
      Put(indent_, "\t\t type = %d\n", *static_cast<const int32_t*>(value));
      break;
    case kRukValueExtraInkAmounts: {
      const auto* r = static_cast<const EXTRA_INK_AMOUNTS*>(value);
      Put(indent_, "\t value\n");
      PutText(indent_ + 2, FormatList("reduction_rate", r->reduction_rate, kExtraInkSlots,
                                      kExtraInkSlots, ListForm::kInt));
      PutText(indent_ + 2, FormatList("reduction_w_min", r->reduction_w_min, kExtraInkSlots,
                                      kExtraInkSlots, ListForm::kInt));
      Put(indent_, "\t\t w_max = %d", r->w_max);
      Put(indent_, ", w_min = %d", r->w_min);
      Put(indent_, ", rate = %d\n", r->rate);
      break;
    }
    case kRukValueExtraInkReduction: {
      const auto* r = static_cast<const EXTRA_INK_REDUCTION*>(value);
      // The bounded dimension limits how much of the two colour arrays is read, while the line
      // below them prints the record's own number. A dimension of 9 reads 4 entries from each
      // array and still logs 9.
      const int64_t dimension = Bounded(r->dimension, 4);
      Put(indent_, "\t value\n");
      PutText(indent_ + 2, FormatList("target_color", r->target_color, dimension, dimension, ListForm::kInt));
      PutText(indent_ + 2, FormatList("range_color", r->range_color, dimension, dimension, ListForm::kInt));
      Put(indent_, "\t\t dimension = %d", r->dimension);
      Put(indent_, ", reduction_color_idx = %d", r->reduction_color_idx);
      Put(indent_, ", reduction_white_idx = %d\n", r->reduction_white_idx);
      // The table holds its head and the rows its first byte counts (the
      // front checked it): at most 8 of them are shown.
      const uint8_t* table = r->reduction_table;
      // A NULL table is not measured and gives 0 bytes; FormatList then prints it as NULL.
      const int64_t held = table != nullptr ? ExtraInkReductionBytes(table) : 0;
      // At most 8 bytes are shown against a count of 9, so the dots appear for any table that is
      // not NULL, even one of fewer than 8 bytes.
      PutText(indent_ + 2, FormatList("reduction_table", table, 9, std::min<int64_t>(held, 8), ListForm::kByte));
      break;
    }
    default:
      // Every other value is a record of 32-bit words.
      PutText(indent_ + 1, FormatList("value", value, 5, 4, ListForm::kByte));
      break;
  }
}

void CApiTraceLog::ResultHead(const char* entry) {
  if (!Tracing()) return;
  Put(indent_ - 1, "[%s]\n", entry);
}

// Reads all count entries, so the caller must pass the true length. A count of 0 or less prints
// empty braces.
void CApiTraceLog::ResultList(const char* name, const void* values, int64_t count, ListForm form) {
  if (!Tracing()) return;
  PutText(indent_, FormatList(name, values, count, count, form));
}

void CApiTraceLog::ResultDoubleGamma(const int32_t* dg_lut0, const int32_t* dg_lut255,
                                     const int32_t* dg_sml0, const int32_t* dg_sml255,
                                     int32_t ink_count) {
  if (!Tracing()) return;
  // The two lut pointers refer to a single value each, while the sml pointers refer to one value
  // per ink. Passing ink_count here would read past the single value.
  ResultList("dg_lut0", dg_lut0, 1, ListForm::kInt);
  ResultList("dg_lut255", dg_lut255, 1, ListForm::kInt);
  ResultList("dg_sml0", dg_sml0, ink_count, ListForm::kInt);
  ResultList("dg_sml255", dg_sml255, ink_count, ListForm::kInt);
}

void CApiTraceLog::ResultDoubleGammaDvn(const int32_t* dg_lut0, const int32_t* dg_lut255,
                                        const int32_t* dg_sml0, const int32_t* dg_sml255,
                                        const int32_t* dg_dec0, const int32_t* dg_dec255,
                                        int32_t ink_count) {
  if (!Tracing()) return;
  // Tests Tracing() again by itself and prints the first four lists, so both variants log them in
  // the same form and order.
  ResultDoubleGamma(dg_lut0, dg_lut255, dg_sml0, dg_sml255, ink_count);
  ResultList("dg_dec0", dg_dec0, ink_count, ListForm::kInt);
  ResultList("dg_dec255", dg_dec255, ink_count, ListForm::kInt);
}

void CApiTraceLog::ResultSlutGeneralValue(const dvn::slut_general_value* v) {
  if (!Tracing()) return;
  const int32_t indent = indent_ - 1;
  if (v == nullptr) {
    Put(indent, "\t\t slut_general_value = NULL\n");
    return;
  }
  // Brings the unsigned sizes to the int that %d expects; a size of 0x80000000 or more prints as
  // negative.
  const auto d = [](uint32_t value) { return static_cast<int32_t>(value); };
  Put(indent, "\t\t slut_general_value\n");
  Put(indent, "\t\t\t SlutTotalSize = %d, ", d(v->SlutTotalSize));
  Put(indent, "Dimension = %d\n", v->Dimension);
  Put(indent, "\t\t\t LutKind = %d, ", v->LutKind);
  Put(indent, "LutGrid = %d, ", v->LutGrid);
  Put(indent, "LutGridOffset = %d\n", v->LutGridOffset);
  Put(indent, "\t\t\t LutElementSize = %d, ", d(v->LutElementSize));
  Put(indent, "LutSize = %d, ", d(v->LutSize));
  Put(indent, "LutSizePerColor = %d\n", d(v->LutSizePerColor));
  Put(indent, "\t\t\t GridInformationSize = %d, ", d(v->GridInformationSize));
  Put(indent, "GridTableSize = %d, ", d(v->GridTableSize));
  Put(indent, "PreTableSize = %d\n", d(v->PreTableSize));
  Put(indent, "\t\t\t SmlSizePerColor = { ");
  // All entries go onto the line opened by the brace above. The comma at the start of the later
  // pieces does not reset the indent, because pending_ is no longer empty by then.
  for (int i = 0; i < dvn::kDvnInkMax; ++i) {
    Put(indent, i == 0 ? "%d" : ", %d ", d(v->SmlSizePerColor[i]));
  }
  Put(indent, " }\n");
  Put(indent, "\t\t\t DitherNum = %d, ", v->DitherNum);
  // An address: in decimal, whole.
  Put(indent, "DitherSize = %" PRIuPTR ", ", reinterpret_cast<uintptr_t>(v->DitherSize));
  Put(indent, "DitherOffsetSizePerColor = %d, ", d(v->DitherOffsetSizePerColor));
  Put(indent, "DitherIndexSizePerColor = %d\n", d(v->DitherIndexSizePerColor));
}

void CApiTraceLog::AdapterReturn(int32_t code, int32_t recorded) {
  if (!Tracing()) return;
  indent_ = std::max(indent_ - 1, 0);
  ReturnLine(code, recorded);
}

// For a call whose head was not traced: no Enter() took place, so indent_ must stay as it is.
// Using AdapterReturn here would move the lines of an enclosing call one level out.
void CApiTraceLog::AdapterReturnWithoutHead(int32_t code, int32_t recorded) {
  if (!Tracing()) return;
  ReturnLine(code, recorded);
}

// On success just the code is printed. On failure the recorded code follows after a colon: code -1
// with recorded 5 gives "FFFFFFFFh(-1):5h(5)". The second newline leaves an empty line between
// calls.
void CApiTraceLog::ReturnLine(int32_t code, int32_t recorded) {
  if (code == 0) {
    Put(indent_, "\t return_code = %Xh(%d)\n\n", static_cast<uint32_t>(code), code);
  } else {
    Put(indent_, "\t return_code = %Xh(%d):%Xh(%d)\n\n", static_cast<uint32_t>(code), code,
        static_cast<uint32_t>(recorded), recorded);
  }
}

}  // namespace vorn::ht
