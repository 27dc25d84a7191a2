// The halftone module's API trace: a numbered text file in the core's log
// folder with every export and every engine call, their arguments and
// result codes, nested by tab indents; and binary dumps of chosen blocks.
//
// Everything is steered by the core's logger record: its file prefix names
// the files, its InternalAPI flag switches the trace on, its enabled byte
// adds the structure dumps, and its CMC_C flags (with bit 0x1) the printer
// id dump. Every writer tests its gate before it formats anything, so with
// the trace off a call costs one test. Each line opens the log, writes and
// closes it again; a file that cannot be opened loses the line.
#ifndef VORN_HALFTONE_FRONT_API_TRACE_LOG_H
#define VORN_HALFTONE_FRONT_API_TRACE_LOG_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/platform/platform.h"
#include "halftone/engine/ruk_records.h"
#include "htif.h"
#include "vorn_debug_logger.h"

namespace vorn::ht {

namespace dvn {
struct RUK_DVN_IMAGE;
struct RUK_DVN_OPTION;
struct RUK_DVN_JOB_SETTING;
struct slut_general_value;
}  // namespace dvn

class CApiTraceLog {
 public:
  // How the values of a list are printed.
  // kInt 32-bit words and kByte bytes as "%d", kHexByte "%02Xh", kHexWord
  // pointers in hexadecimal with "h", kInt64 "%lld".
  enum class ListForm { kInt, kByte, kHexByte, kHexWord, kInt64 };

  // ---- Settings and files ----
  // Keeps the record; the first record with a file prefix fixes the file
  // names for the object's life (the first free log number, the first free
  // CMC_C number). A record with an empty prefix names no files.
  void AttachDebugSettings(CDebugLogger* settings);
  // Element counts of parameters 518 (input channels) and 786 (output inks),
  // read through the record's own callback; 0 when absent.
  void ReadCounts(const HT_INIT_PARAM& init);

  CDebugLogger* settings() const { return settings_; }
  // The InternalAPI flag is set.
  bool Tracing() const { return settings_ != nullptr && (settings_->flags & VORN_LOG_INTERNAL_API) != 0; }
  int32_t indent() const { return indent_; }
  int32_t input_ch_num() const { return input_ch_num_; }
  int32_t output_ink_num() const { return output_ink_num_; }
  const std::string& log_path() const { return log_path_; }
  const std::string& base_name() const { return base_name_; }
  const std::string& cmc_path() const { return cmc_path_; }

  // "LOG:%s\n" at the current indent (InternalAPI).
  void LogMessage(const char* text);
  // Appends text to the logger's error log, inside lock when one is given.
  void LogError(const char* text, platform::CriticalSection* lock);
  // Appends size bytes to base name + name + ".bin" whenever a record with
  // file names is attached (no flag gate).
  void WriteBinaryDump(const char* name, const void* data, size_t size);
  // Appends the payload of a printer id block to the CMC_C file when the
  // flags have CMC_C and bit 0x1: bytes 3 to n + 1 of a ' ' block (n its
  // second byte), bytes 4 to n + 2 of a '0' block (n the little-endian
  // 16-bit value of bytes 1 and 2), nothing for any other block. The caller
  // has checked that the block lies inside its value.
  void DumpCmcC(const uint8_t* block);

  // ---- Export traces ----
  // "[name]\n" and no arguments.
  void Head(const char* name);
  void HeadInitialize(const HT_INIT_PARAM* init);
  void HeadStartPage(const HT_SWITCH* switch_pos);
  // The buffer-size exports: "\t Line = %d\n", "\t UseInkNum = %d\n".
  void HeadSizes(const char* name, int32_t line, int32_t use_ink_num);
  void HeadSetVPosition(int32_t v_position);
  // The band exports with their pDoParam dump.
  void HeadBand(const char* name, const HT_DO_PARAM* param);
  // "\t %s = %d\n", or "\t %s = NULL\n" when value is NULL.
  void ResultInt(const char* name, const int32_t* value);
  void ResultInt(const char* name, const uint32_t* value);
  // pInkNum and, for a count above 0, the codes as "ppInkOrder".
  void ResultInkOrder(const int32_t* count, uint8_t* const* order);
  void ResultSlut(const uint32_t* size, void* const* slut);
  // The pDoOutoput dump.
  void ResultOutput(const HT_DO_OUTPUT* out);
  // "\t return_code = %Xh(%d)\n\n" one level out.
  void Return(uint32_t code);
  // "\t return\n\n" one level out.
  void ReturnPlain();

  // ---- Engine-call traces ----
  // "[entry]\n" and no arguments.
  void AdapterHead(const char* entry) { Head(entry); }
  void AdapterHeadCreate(const char* entry, const RUK_IMAGE* image, const RUK_HALFTONE* halftone,
                         const RUK_OPTION* option, int32_t mode);
  // The second generation's records: the image with its image_normalize,
  // the option with its 32 duty values and without the flags, then mode and
  // area_num.
  void AdapterHeadCreateDvn(const char* entry, const dvn::RUK_DVN_IMAGE* image,
                            const RUK_HALFTONE* halftone, const dvn::RUK_DVN_OPTION* option,
                            int32_t mode, int32_t area_num);
  // The job setting line.
  void AdapterHeadJobSetting(const char* entry, const dvn::RUK_DVN_JOB_SETTING* setting);
  void AdapterHeadSwitch(const char* entry, const HT_SWITCH* switch_pos);
  void AdapterHeadHalftone(const char* entry, uint8_t* const* output_buffer,
                           const int32_t* generate_flag, const uint8_t* const* input_buffer,
                           const uint8_t* const* intent_data, int32_t h_size, int32_t h_offset,
                           int32_t v_size, int32_t v_position);
  void AdapterHeadConvert(const char* entry, uint8_t* const* ink_buffer,
                          const int32_t* start_offset, const int32_t* data_size,
                          const uint8_t* const* input_buffer, const uint8_t* const* intent_data,
                          int32_t h_size, int32_t h_offset, int32_t v_size, int32_t v_position);
  void AdapterHeadDotCount(const char* entry, int32_t unit);
  void AdapterHeadSetValue(const char* entry, uint32_t id, const void* value);
  // The same after "\t area_no = %d\n".
  void AdapterHeadSetValueArea(const char* entry, int32_t area, uint32_t id, const void* value);
  // "\t area_no = %d\n", "\t ink_code = %d\n".
  void AdapterHeadDoubleGammaArea(const char* entry, int32_t area, int32_t ink_code);
  // The head line written again, one level out.
  void ResultHead(const char* entry);
  // A list of the call's results, one level out.
  void ResultList(const char* name, const void* values, int64_t count, ListForm form);
  void ResultDoubleGamma(const int32_t* dg_lut0, const int32_t* dg_lut255, const int32_t* dg_sml0,
                         const int32_t* dg_sml255, int32_t ink_count);
  // The lists above and the second generation's "dg_dec0", "dg_dec255".
  void ResultDoubleGammaDvn(const int32_t* dg_lut0, const int32_t* dg_lut255,
                            const int32_t* dg_sml0, const int32_t* dg_sml255,
                            const int32_t* dg_dec0, const int32_t* dg_dec255, int32_t ink_count);
  // The SLUT summary record; its DitherSize address in decimal.
  void ResultSlutGeneralValue(const dvn::slut_general_value* value);
  // The return line of an engine call: for a non-zero code also the
  // engine's recorded code.
  void AdapterReturn(int32_t code, int32_t recorded);
  // The return line of a call that wrote no head line, at the current
  // indent, which stays.
  void AdapterReturnWithoutHead(int32_t code, int32_t recorded);

  // " %s = { v, v, ... }\n": at most `shown` values, then "..." when there
  // are more; " %s = NULL\n" for NULL values. A name that starts with ", "
  // continues a line and loses the leading space.
  static std::string FormatList(const char* name, const void* values, int64_t count,
                                int64_t shown, ListForm form);

 private:
  bool Detailed() const { return Tracing() && settings_->enabled != 0; }
  bool CmcCEnabled() const {
    return settings_ != nullptr && (settings_->flags & VORN_LOG_CMC_C) != 0 &&
           (settings_->flags & VORN_LOG_API) != 0 && !cmc_path_.empty();
  }
  void BuildNames(std::string_view prefix);

  // One piece of a line, formatted into the line buffer. A piece starting a
  // line takes the indent, unless it starts with ", "; a piece ending in a
  // line feed completes the line, which is then written.
  void Put(int32_t indent, const char* format, ...) __attribute__((format(printf, 3, 4)));
  void PutText(int32_t indent, std::string_view text);
  // Writes what is pending of a line.
  void Flush();
  // Head line and arguments written, then one level in.
  void Enter() { ++indent_; }
  void SwitchLines(int32_t indent, const HT_SWITCH* switch_pos);
  void ImageLines(int32_t indent, const RUK_IMAGE* image);
  void HalftoneLines(int32_t indent, const RUK_HALFTONE* halftone);
  void OptionLines(int32_t indent, const RUK_OPTION* option);
  // The lines both generations' option records share.
  void OptionAdjustLines(int32_t indent, const RUK_COLOR_ADJ& c, const RUK_ABWP_ADJ& a);
  void OptionBlockLists(int32_t indent, const uint8_t* printer_id, const uint8_t* calib_table,
                        const int32_t* multi_duty, int32_t duty_count,
                        const uint8_t* user_spec_color);
  void ReturnLine(int32_t code, int32_t recorded);
  void SetValueLines(uint32_t id, const void* value);
  void LineList(int32_t indent, const char* name, const void* lines, int64_t count);
  // The head of a band call: its entry name and the output, input and intent line lists.
  void BandPointerLists(const char* entry, const char* output_name, const void* output_lines,
                        const void* input_lines, const void* intent_lines, int32_t v_size);
  void BandNumbers(int32_t h_size, int32_t h_offset, int32_t v_size, int32_t v_position);

  CDebugLogger* settings_ = nullptr;
  int32_t output_ink_num_ = 0;
  int32_t input_ch_num_ = 0;
  int32_t indent_ = 0;
  std::string base_name_;
  std::string log_path_;
  std::string cmc_path_;
  // The line being put together, and the indent of its first piece.
  std::string pending_;
  int32_t pending_indent_ = 0;
  // The lines of the initParam dump open the log once, without retries.
  bool single_open_ = false;
  char line_[2048] = {};
};

}  // namespace vorn::ht

#endif
