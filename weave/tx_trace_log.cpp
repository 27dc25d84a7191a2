/*
 * Appends a readable trace of a weave instance's exports and engine calls to a numbered log file.
 * SetLogger comes first: it stores the logger and, once a prefix is known, lets NameFile pick the
 * file. The recorders go through Write, which opens the file in a Record, writes a header and the
 * fields, and raises the shared depth; Return lowers the depth and writes the closing line. A
 * record therefore has to be paired with a return line, or the indent drifts. WriteErrorLine goes
 * to the core's error log instead and uses neither the trace file nor the depth.
 */
#include "weave/tx_trace_log.h"

#include <cinttypes>
#include <cstdarg>
#include <cstring>
#include <mutex>

#include "common/platform/platform.h"
#include "common/resfile/base.h"
#include "common/resfile/debug_logger.h"
#include "common/resfile/page_record_trace.h"
#include "vorn_debug_logger.h"

namespace vorn::tx {

namespace {

// Shared by every instance of the module: the error log and the logger's
// error text are the core's, written from up to 16 weave threads.
platform::CriticalSection& ErrorLineLock() {
  // Built on the first call and shared from then on; C++ makes that first call thread-safe, so the
  // threads need no set-up step.
  static platform::CriticalSection lock;
  return lock;
}

// Held while an instance picks its file number, so that two instances
// starting at once cannot take the same one.
std::mutex& NamingLock() {
  static std::mutex lock;
  return lock;
}

// Declared apart from the definition because GCC does not take the attribute on a definition; with
// it the compiler checks the arguments against the format.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  // Bounds one line to 511 characters and the terminator. A negative result from the formatter
  // gives an empty string, so the buffer's content is not used then.
  char text[512];
  va_list args;
  va_start(args, format);
  const int n = resfile::SafeVsnprintf(text, sizeof text, format, args);
  va_end(args);
  return n < 0 ? std::string() : std::string(text);
}

// Takes data and function pointers alike, as the init record prints both. The pointer is only
// turned into a number, not followed.
template <class T>
uintptr_t Address(T* p) {
  return reinterpret_cast<uintptr_t>(p);
}

}  // namespace

// The lines of one record, written into the open trace file at one depth.
class CTxTraceLog::Record {
 public:
  // The file is opened once here and closed when the Record ends, so the lines of one record
  // follow each other without reopening, except around Append.
  explicit Record(const CTxTraceLog& log) : log_(log), file_(log.OpenFile()) {}

  bool open() const { return file_ != nullptr; }
  // depth_ is read for each line, but Write raises it only after the Record is gone, so the lines
  // of one record share one indent.
  void Line(const std::string& text) { resfile::WriteIndentedLine(text.c_str(), file_.get(), log_.depth_); }
  // head, then count ink codes (at most 32 shown), then the line end.
  void Codes(const char* head, const uint8_t* codes, int32_t count) {
    // The heads passed here carry no line end, so the codes land on the same line and the newline
    // comes after them.
    Line(head);
    resfile::TraceHexBytes(codes, count, file_.get());
    resfile::WriteNewline(file_.get());
  }
  void Ints(const char* head, const int32_t* values, int32_t count) {
    Line(head);
    resfile::TraceIntArray(values, count, file_.get());
    resfile::WriteNewline(file_.get());
  }
  // Closes the file while a path-based writer appends to it.
  template <class Writer>
  void Append(Writer&& writer) {
    file_.reset();
    // One level deeper than the record, so that the dumped structures stand below the fields
    // around them.
    writer(log_.file_name_.c_str(), log_.depth_ + 1);
    file_ = log_.OpenFile();
  }

 private:
  const CTxTraceLog& log_;
  std::unique_ptr<resfile::CFileHandle> file_;
};

// The logger is replaced on each call, even by NULL, but the name is chosen once: a later logger
// with another prefix keeps writing to the first file.
void CTxTraceLog::SetLogger(CDebugLogger* logger) {
  logger_ = logger;
  if (logger == nullptr || !file_name_.empty()) return;
  size_t length = 0;
  // The prefix is set once the core logs to a folder; until then the trace
  // has no place to go.
  if (resfile::SafeStrLen(logger->file_prefix, &length, sizeof logger->file_prefix) != 0 || length == 0) return;
  NameFile(logger->file_prefix);
}

// Takes the first free number: with API_TX1.log and API_TX2.log present, n stops at 3. If the
// numbers up to the limit are all taken, file_name_ is left at the last candidate and base_name_
// stays empty, and SetLogger does not try again because the name is no longer empty.
void CTxTraceLog::NameFile(const char* prefix) {
  const std::lock_guard<std::mutex> hold(NamingLock());
  const std::string stem = std::string(prefix) + "API_TX";
  for (int32_t n = 1; n <= kTraceFileNumberLimit; ++n) {
    file_name_ = stem + std::to_string(n) + ".log";
    if (resfile::CFileHandle::FileExists(file_name_.c_str())) continue;
    base_name_ = stem + std::to_string(n);
    // While tracing, the file is made at once, so that an instance starting
    // at the same time takes the next number.
    if (Tracing() && file_name_.size() < VORN_LOG_PATH_MAX) {
      resfile::CFileHandle(file_name_.c_str(), 15, platform::OpenPolicy::kNoFollow).Open();
    }
    return;
  }
}

// Asked anew for each record and each return line, so the flag may change while an instance runs.
bool CTxTraceLog::Tracing() const { return resfile::DebugFlagBits(logger_, VORN_LOG_INTERNAL_API); }

std::unique_ptr<resfile::CFileHandle> CTxTraceLog::OpenFile() const {
  // size() leaves out the terminator, so a name of exactly VORN_LOG_PATH_MAX characters would need
  // one byte more and is refused.
  if (file_name_.empty() || file_name_.size() >= VORN_LOG_PATH_MAX) return nullptr;
  return resfile::OpenLogWithRetry(file_name_.c_str());
}

template <class Body>
void CTxTraceLog::Write(const char* header, Body&& body) {
  if (!Tracing()) return;
  {
    // The inner block ends the Record, and so closes the file, before the traced call goes on and
    // opens the file for records of its own.
    Record record(*this);
    if (record.open()) {
      record.Line(header);
      body(record);
    }
  }
  ++depth_;
}

void CTxTraceLog::Return(const char* line) {
  if (!Tracing()) return;
  // Lowered before writing, so that the return line stands at the depth of its header: an export
  // record at depth 0 raises it to 1, an engine record inside writes at 1 and raises it to 2, and
  // its return writes at 1 again. The test for zero covers a flag switched on between a record and
  // its return.
  if (depth_ > 0) --depth_;
  Record record(*this);
  record.Line(line);
}

// %X drops leading zeros, so 0x0A000000 shows as A000000.
void CTxTraceLog::ReturnLine(uint32_t code) { Return(Format("\t return_code = %X\n\n", code).c_str()); }

void CTxTraceLog::ReturnLineNoCode() { Return("\t return\n\n"); }

void CTxTraceLog::WriteErrorLine(const char* text) {
  if (logger_ == nullptr) return;
  resfile::WriteErrorText(logger_, text, &ErrorLineLock());
}

// ---- Export records -----------------------------------------------------------------

void CTxTraceLog::RecordInitialize(const TXIF_INIT_PARAM* p) {
  Write("[TXIF_Initialize]\n", [&](Record& r) {
    // Without the logger's enabled byte the record ends after its header; Write still raises the
    // depth, so the return line stays in step.
    if (resfile::IsEnabled(logger_) == 0) return;
    if (p == nullptr) {
      r.Line("\t initParam == NULL\n");
      return;
    }
    r.Line("\t initParam\n");
    r.Line(Format("\t\t m_getValueParam = %" PRIxPTR "h\n", Address(p->m_getValueParam)));
    r.Line(Format("\t\t m_getValueFunc = %" PRIxPTR "h\n", Address(p->m_getValueFunc)));
    r.Line(Format("\t\t leftMargin = %d\n", p->leftMargin));
    r.Line(Format("\t\t inkNum = %d\n", p->inkNum));
    r.Ints("\t\t hr_inkCode = ", p->hr_inkCode, p->inkNum);
    r.Codes("\t\t ht_inkCode = ", p->ht_inkCode, p->inkNum);
    r.Line(Format("\t\t rasterOut = %" PRIxPTR "h\n", Address(p->rasterOut)));
    r.Line(Format("\t\t rasterOutParam = %" PRIxPTR "h\n", Address(p->rasterOutParam)));
    r.Line(Format("\t\t m_repeatModeFlg = %d\n", p->m_repeatModeFlg));
    r.Line(Format("\t\t ht_image_info_num = %d\n", p->ht_image_info_num));
    r.Line(Format("\t\t ht_conv_info_num = %d\n", p->ht_conv_info_num));
    // The three dumpers take a path and not an open handle, so they have to run inside Append.
    r.Append([&](const char* path, int depth) {
      resfile::TraceBaseInfo(path, p->p_base_info, depth);
      resfile::TraceImageInfo(path, p->ht_image_info_num, p->p_image_info, depth);
      resfile::TraceConvInfo(path, p->ht_conv_info_num, p->p_conv_info, depth);
    });
    r.Line(Format("\t\t log = %" PRIxPTR "h\n", Address(p->log)));
  });
}

void CTxTraceLog::RecordDoTravex(const TXIF_DO_PARAM* p) {
  Write("[TXIF_DoTravex]\n", [&](Record& r) {
    if (resfile::IsEnabled(logger_) == 0) return;
    if (p == nullptr) {
      r.Line("\t pDoParam == NULL\n");
      return;
    }
    r.Line("\t pDoParam\n");
    r.Line(Format("\t\t inkNum = %d\n", p->inkNum));
    r.Line(Format("\t\t inkOffset = %d\n", p->inkOffset));
    // Only the address of the band is written, not its bytes, so the record stays small whatever
    // the size.
    r.Line(Format("\t\t data = %" PRIxPTR "h\n", Address(p->data)));
    r.Line(Format("\t\t size = %d\n", p->size));
    r.Line(Format("\t\t htLineNum = %d\n", p->htLineNum));
    r.Line(Format("\t\t bPageEnd = %d\n", p->bPageEnd));
  });
}

void CTxTraceLog::RecordMoveDown() {
  // A header alone: the lines and the position appear in the TX_DrawData record that the move
  // causes.
  Write("[TXIF_MoveDown]\n", [](Record&) {});
}

void CTxTraceLog::RecordTerminate() {
  Write("[TXIF_Terminate]\n", [](Record&) {});
}

// ---- Engine-call records ----------------------------------------------------------------

void CTxTraceLog::RecordStartJob(const TX_IDENTIFIER* id, const TX_PRINTDATA_INFO* info, const TX_OPTION* option,
                                 const TX_JOB_VALUE* value) {
  // The ink count is taken even when the record cannot be written.
  if (info != nullptr) layered_ink_count_ = info->ink_num;
  Write("[TX_StartJob]\n", [&](Record& r) {
    // The four arguments are tested one by one: a NULL gives a single line and the others are
    // still written.
    if (id == nullptr) {
      r.Line("\t p_identifier == NULL\n");
    } else {
      r.Line("\t p_identifier\n");
      r.Line(Format("\t\t unit_no = %02xh\n", id->unit_no));
      r.Line(Format("\t\t paper_source = %d\n", static_cast<int>(id->paper_source)));
    }
    if (info == nullptr) {
      r.Line("\t p_printdata_info == NULL\n");
    } else {
      r.Line("\t p_printdata_info\n");
      r.Line(Format("\t\t h_size = %d\n", static_cast<int>(info->h_size)));
      r.Line(Format("\t\t length = %d\n", static_cast<int>(info->length)));
      r.Line(Format("\t\t ink num = %d\n", info->ink_num));
    }
    if (option == nullptr) {
      r.Line("\t p_option == NULL\n");
    } else {
      r.Line("\t p_option\n");
      r.Line(Format("\t\t correction = %d\n", option->correction));
      // Uses the count just taken from info; if info is NULL, the count of the previous job still
      // applies.
      r.Codes("\t\t p_shift = ", option->p_shift, layered_ink_count_);
      r.Line(Format("\t\t instruction = %d\n", static_cast<int>(option->instruction)));
    }
    if (value == nullptr) {
      r.Line("\t p_value == NULL\n");
    } else {
      r.Line("\t p_value\n");
      r.Line(Format("\t\t offarea_top = %d\n", value->offarea_top));
      r.Line(Format("\t\t offarea_bottom = %d\n", value->offarea_bottom));
    }
  });
}

void CTxTraceLog::RecordEndJob() {
  Write("[TX_EndJob]\n", [](Record&) {});
}

void CTxTraceLog::RecordStartPage(int32_t leftoffset, const uint8_t* p_ink) {
  Write("[TX_StartPage]\n", [&](Record& r) {
    r.Line(Format("\t leftoffset = %d\n", leftoffset));
    // The list carries no length of its own, so the count kept by the last RecordStartJob is used,
    // which is 0 before the first one.
    r.Codes("\t p_ink = ", p_ink, layered_ink_count_);
  });
}

void CTxTraceLog::RecordEndPage() {
  Write("[TX_EndPage]\n", [](Record&) {});
}

void CTxTraceLog::RecordDrawData(const TX_RASTERDATA* p) {
  Write("[TX_DrawData]\n", [&](Record& r) {
    if (p == nullptr) {
      r.Line("\t p_rasterdata == NULL\n");
      return;
    }
    r.Line("\t p_rasterdata\n");
    // A NULL p_buffers is a normal case: CTxifInstance::MoveDown sends one with v_size as the
    // number of lines, so v_size alone does not allow indexing it.
    if (p->p_buffers == nullptr) {
      r.Line("\t\t p_buffers = NULL\n");
    } else {
      for (int k = 0; k < p->v_size; ++k) {
        r.Line(Format("\t\t p_buffers[%d] = %" PRIxPTR "h\n", k, Address(p->p_buffers[k])));
      }
    }
    r.Line(Format("\t\t next_ink_offset = %d\n", p->next_ink_offset));
    r.Line(Format("\t\t v_size = %d\n", p->v_size));
    r.Line(Format("\t\t v_position = %d\n", p->v_position));
  });
}

void CTxTraceLog::RecordSetValue(uint32_t kind, const void* value) {
  Write("[TX_SetValue]\n", [&](Record& r) {
    // What value points to depends on kind: a 32-bit integer for BITLEN, a signed byte for
    // ESCI_FORM. Other kinds show just their number, as their type is not known here.
    if (kind == TX_KIND_BITLEN) {
      r.Line("\t kind = BITLEN\n");
      int32_t bits = 0;
      if (value == nullptr) return;
      std::memcpy(&bits, value, sizeof bits);
      r.Line(Format("\t Bit Length  = %d\n", bits));
    } else if (kind == TX_KIND_ESCI_FORM) {
      r.Line("\t kind = ESCi_FORM\n");
      if (value != nullptr) r.Line(Format("\t ESC i Form  = %d\n", *static_cast<const int8_t*>(value)));
    } else {
      r.Line(Format("\t kind = %d\n", static_cast<int>(kind)));
    }
  });
}

void CTxTraceLog::RecordGetValue(uint32_t kind, const void* value) {
  Write("[TX_GetValue]\n", [&](Record& r) {
    // The same constant as in RecordSetValue, but here value is a TX_LAYER_INK_REQUEST and not a
    // byte, hence the different label.
    if (kind != TX_KIND_ESCI_FORM) {
      r.Line(Format("\t kind = %d\n", static_cast<int>(kind)));
      return;
    }
    r.Line("\t kind = LAYERS_INK_CODE\n");
    if (value == nullptr) return;
    const auto& q = *static_cast<const TX_LAYER_INK_REQUEST*>(value);
    r.Line(Format("\t in_layer_num = %d\n", q.in_layer_num));
    r.Line(Format("\t in_base_ink_num = %d\n", q.in_base_ink_num));
    r.Codes("\t p_in_base_ink = ", q.p_in_base_ink, q.in_base_ink_num);
    r.Line(Format("\t in_layers_ink_num = %d\n", q.in_layers_ink_num));
    // Shows the engine's answer only because the caller records after the call; written earlier,
    // it would show the zeros that StartPage put there.
    r.Codes("\t p_out_layers_ink = ", q.p_out_layers_ink, q.in_layers_ink_num);
  });
}

void CTxTraceLog::RecordGetResourceDataSize(const uint8_t* p_src, uint32_t src_size, uint32_t dest_size) {
  Write("[TX_GetResourceDataSize]\n", [&](Record& r) {
    r.Line(Format("\t p_src = %" PRIxPTR "h\n", Address(p_src)));
    // Sizes are written as signed numbers, so one above 0x7FFFFFFF shows as negative.
    r.Line(Format("\t src_size = %d\n", static_cast<int>(src_size)));
    r.Line(Format("\t dest_size = %d\n", static_cast<int>(dest_size)));
  });
}

void CTxTraceLog::RecordDecompressResource(const uint8_t* p_src, uint32_t src_size, const uint8_t* p_dest,
                                           uint32_t dest_size, const void* p_IDCode) {
  Write("[TX_DecompressResource]\n", [&](Record& r) {
    r.Line(Format("\t p_src = %" PRIxPTR "h\n", Address(p_src)));
    r.Line(Format("\t src_size = %d\n", static_cast<int>(src_size)));
    r.Line(Format("\t p_dest = %" PRIxPTR "h\n", Address(p_dest)));
    r.Line(Format("\t dest_size = %d\n", static_cast<int>(dest_size)));
    r.Line(Format("\t p_IDCode = %" PRIxPTR "h\n", Address(p_IDCode)));
  });
}

}  // namespace vorn::tx
