/*
 * Feeds a page's halftoned lines to the host line by line and ink by ink, on top of the job and
 * page steps of COutputStage. BandOut lets the base count the dots, then sends layer 0 as it is or
 * goes through SendMergedBand; both paths end in SendLineRecords, which packs lines into recordA_
 * and recordB_ and hands them to the spool. sentLines_ ties the calls together: StartPage zeroes
 * it, SendLineRecords fills the gap up to a band's first line and moves it on, and FinishPageLines
 * fills the rest. Bands therefore have to arrive in rising line order.
 */
#include "core/pipeline/mapped_output_stage.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <limits>
#include <string_view>

#include "common/resfile/base.h"
#include "core/params/param_ids.h"
#include "core/params/param_manager.h"
#include "core/params/param_store.h"
#include "core/params/prt_info_set.h"
#include "core/pipeline/line_mapper.h"
#include "vorn_result.h"

namespace vorn::core {

namespace {

constexpr int32_t kHeaderWords = 4;

void PutWord(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

// Bit i of each byte reversed: source bit 7 - i becomes bit i.
struct BitTables {
  uint8_t reversed[256];
  // The four 2-bit pixels of a byte: their high bits (pixel p in bit p) and
  // their low bits.
  uint8_t high[256];
  uint8_t low[256];
  constexpr BitTables() : reversed(), high(), low() {
    // Worked example for v = 0x1B, binary 00011011: the reversed byte is 11011000, or 0xD8. Its
    // pixels from the left are 0, 1, 2, 3, so high gets bits 2 and 3 (0x0C) and low gets bits 1
    // and 3 (0x0A).
    for (int v = 0; v < 256; ++v) {
      int r = 0, h = 0, l = 0;
      for (int i = 0; i < 8; ++i) {
        if ((v >> (7 - i)) & 1) r |= 1 << i;
      }
      for (int p = 0; p < 4; ++p) {
        const int pixel = (v >> (2 * (3 - p))) & 3;
        h |= (pixel >> 1) << p;
        l |= (pixel & 1) << p;
      }
      reversed[v] = static_cast<uint8_t>(r);
      high[v] = static_cast<uint8_t>(h);
      low[v] = static_cast<uint8_t>(l);
    }
  }
};
constexpr BitTables kBits;

// Sizes the record for n words after its two-word head; false without memory.
bool StartRecord(LineRecord* r, uint32_t id, uint32_t n) {
  try {
    // The sum is done in size_t so that an n near the 32-bit limit cannot wrap. The records are
    // reused from line to line and resize keeps old bytes, so the caller has to write all n words
    // after the head.
    r->bytes.resize((size_t{n} + 2) * 4);
  } catch (const std::exception&) {
    r->bytes.clear();
    return false;
  }
  PutWord(r->bytes.data(), id);
  PutWord(r->bytes.data() + 4, n);
  return true;
}

// A positive integer parameter; false when absent.
bool Value(const CParamManager* manager, uint32_t id, int32_t* out) {
  return ReadParam(manager, id).First(out);
}

// a * b / c in 64 bits; false when c is 0 or the result leaves int32.
bool MulDiv(int64_t a, int64_t b, int64_t c, int32_t* out) {
  if (c == 0) return false;
  // Multiplying first keeps the precision: 1000 * 600 / 300 gives 2000, and a remainder is cut off
  // toward zero. On false, out keeps its old value.
  const int64_t v = a * b / c;
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) return false;
  *out = static_cast<int32_t>(v);
  return true;
}

}  // namespace

uint32_t PackLine1Bit(const uint8_t* line, uint32_t bytes, LineRecord* a) {
  if (line == nullptr || bytes == 0 || a == nullptr) return VORN_ERR_PARAM;
  // Rounds up to whole words: 5 bytes take 2 words, and the unused upper 24 bits of the second
  // stay zero.
  const uint32_t n = (bytes + 3) / 4;
  if (!StartRecord(a, kLinePlane1BitId, n)) return VORN_ERR_MEMORY;
  uint32_t any = 0;
  uint8_t* out = a->bytes.data() + 8;
  for (uint32_t w = 0; w < n; ++w) {
    uint32_t word = 0;
    const uint32_t first = 4 * w;
    // The last word may have fewer than 4 source bytes; with 5 bytes, word 1 starts at byte 4 and
    // takes one.
    const uint32_t count = std::min<uint32_t>(4, bytes - first);
    // Reversing moves the leftmost pixel from bit 7 to bit 0, and byte b lands at bits 8b to 8b +
    // 7, so pixel numbers rise with bit numbers across the whole word.
    for (uint32_t b = 0; b < count; ++b) word |= uint32_t{kBits.reversed[line[first + b]]} << (8 * b);
    PutWord(out + 4 * w, word);
    any |= word;
  }
  // A blank line is a success with an empty record, which SendRecordBytes then skips.
  if (any == 0) a->bytes.clear();
  return VORN_OK;
}

uint32_t PackLine2Bit(const uint8_t* line, uint32_t bytes, LineRecord* a, LineRecord* b) {
  if (line == nullptr || bytes == 0 || a == nullptr || b == nullptr) return VORN_ERR_PARAM;
  // One word of a plane covers 32 pixels, which is 8 source bytes at 2 bits per pixel; 9 bytes
  // need 2 words.
  const uint32_t n = (bytes + 7) / 8;
  if (!StartRecord(a, kLinePlaneHighId, n) || !StartRecord(b, kLinePlaneLowId, n)) {
    // Both records are emptied even if just the second failed, so that half of a line is never
    // left looking ready to send.
    a->bytes.clear();
    b->bytes.clear();
    return VORN_ERR_MEMORY;
  }
  uint32_t anyHigh = 0, anyLow = 0;
  uint8_t* outHigh = a->bytes.data() + 8;
  uint8_t* outLow = b->bytes.data() + 8;
  for (uint32_t w = 0; w < n; ++w) {
    uint32_t high = 0, low = 0;
    const uint32_t first = 8 * w;
    const uint32_t count = std::min<uint32_t>(8, bytes - first);
    for (uint32_t k = 0; k < count; ++k) {
      const uint8_t v = line[first + k];
      // A source byte yields 4 bits for each plane. Byte k fills bits 4k to 4k + 3, so byte 1
      // holds pixels 4 to 7.
      high |= uint32_t{kBits.high[v]} << (4 * k);
      low |= uint32_t{kBits.low[v]} << (4 * k);
    }
    PutWord(outHigh + 4 * w, high);
    PutWord(outLow + 4 * w, low);
    anyHigh |= high;
    anyLow |= low;
  }
  // The planes are dropped independently: a line whose pixels are all 0 or 1 keeps its low record
  // and loses its high one.
  if (anyHigh == 0) a->bytes.clear();
  if (anyLow == 0) b->bytes.clear();
  return VORN_OK;
}

COutputStageMapped::COutputStageMapped() = default;

COutputStageMapped::~COutputStageMapped() { ReleaseOutputResources(); }

uint32_t COutputStageMapped::Terminate() {
  // The base sends its terminate record through the spool, so this has to come before the release;
  // its code is what the caller gets.
  const uint32_t r = COutputStage::Terminate();
  ReleaseOutputResources();
  return r;
}

uint32_t COutputStageMapped::HalftonedBandOut(CPRTInfoSet*, const VORN_RECT*, int32_t, uint8_t**, int32_t,
                                              const HT_DO_OUTPUT*, int32_t) {
  // The base version accepts such bands and does nothing with them. The override turns that silent
  // success into an error.
  return VORN_ERR_PARAM_NOT_SUPPORT;
}

// ---- Job ------------------------------------------------------------------------

uint32_t COutputStageMapped::StoreUtf16Text() {
  CParamManager* manager = paramManager();
  // The count parameter is the slot the unit count is written to below, so without it nothing is
  // converted. A missing text, or one not stored as bytes, is also no error.
  if (ReadParam(manager, kParamHostTextCount).empty()) return VORN_OK;
  const ParamValue text = ReadParam(manager, kParamHostText);
  if (text.empty() || text.element_size != 1) return VORN_OK;
  const auto* bytes = static_cast<const char*>(text.data);
  // The text ends at its first zero byte or at the end of the stored value, whichever comes first,
  // so a value without a terminator is not read past its end.
  const size_t length = strnlen(bytes, text.bytes());
  std::vector<uint16_t> units;
  resfile::Utf8ToUtf16(std::string_view(bytes, length), &units);  // what converted before a fault stays
  std::vector<uint8_t> le;
  try {
    le.resize(units.size() * 2);
  } catch (const std::exception&) {
    return VORN_ERR_MEMORY;
  }
  // Bytes are split by hand so the stored text is little-endian on any machine. A letter A
  // followed by U+00E9, 3 bytes in UTF-8, becomes 2 units stored as 41 00 E9 00.
  for (size_t i = 0; i < units.size(); ++i) {
    le[2 * i] = static_cast<uint8_t>(units[i]);
    le[2 * i + 1] = static_cast<uint8_t>(units[i] >> 8);
  }
  // Capped at half the int32 range because the next call passes 2 * n, the size in bytes, as an
  // int32.
  const auto n = static_cast<int32_t>(std::min<size_t>(units.size(), std::numeric_limits<int32_t>::max() / 2));
  manager->SetValueCore(kParamHostTextUtf16, le.data(), 2 * n, 0);
  // The count replaces, in place, the byte count the manager keeps there.
  const ParamValue count = ReadParam(manager, kParamHostTextCount);
  if (!count.empty() && count.element_size == 4) std::memcpy(count.data, &n, sizeof n);
  return VORN_OK;
}

uint32_t COutputStageMapped::StartJob() {
  // Done before the base job start, whose start record may take values from the parameter store,
  // so the converted text is already there.
  StoreUtf16Text();
  return COutputStage::StartJob();
}

uint32_t COutputStageMapped::EndJob() {
  // IsPrinterDataOn is false without a spool, so the spool needs no check of its own after it. The
  // marker goes in ahead of the base job end and its closing records.
  if (IsPrinterDataOn() && spool()->SpoolPutMarker() == 0) return ReportSpoolFailure();
  return COutputStage::EndJob();
}

// ---- Pages ------------------------------------------------------------------------

uint32_t COutputStageMapped::StartPage(CPRTInfoSet* page, int32_t inkNum, const uint32_t* inkCodes,
                                       const uint8_t* htInkCodes, int32_t, int32_t pageMode) {
  if (page == nullptr || inkCodes == nullptr || htInkCodes == nullptr) return VORN_ERR_PARAM;
  // Every page's records start at its line 0.
  sentLines_ = 0;
  CParamManager* manager = paramManager();
  const IMAGE_INFO& image = page->image_info[0];
  int32_t stacked = 0, layered = 0;
  int32_t dotsX = 0, dotsY = 0;
  bool pageSize = false;
  if (Value(manager, kParamLayerCount, &stacked) && stacked >= 1) {
    int32_t bits = 0, rx = 0, ry = 0, mx = 0, my = 0;
    // The head bits are tested for presence here and not used; SendMergedBand needs them later.
    // The print resolutions must not be zero, as they divide the merge resolutions below.
    if (!Value(manager, kParamHeadBits, &bits) || !Value(manager, kParamPrintResX, &rx) ||
        !Value(manager, kParamPrintResY, &ry) || !Value(manager, kParamMergeResX, &mx) ||
        !Value(manager, kParamMergeResY, &my) || rx == 0 || ry == 0) {
      return VORN_ERR_INTERNAL;
    }
    int32_t w = 0, h = 0;
    // The image is first scaled to print resolution and then by the whole-number merge factor.
    // With 2400 pixels at 600, print resolution 600 and merge resolution 1200, w is 2400 and dotsX
    // is 2 * 2400 = 4800.
    if (page->image_info_num < 1 || !MulDiv(image.image_size_x, rx, image.image_res_x, &w) ||
        !MulDiv(image.image_size_y, ry, image.image_res_y, &h) || !MulDiv(mx / rx, w, 1, &dotsX) ||
        !MulDiv(my / ry, h, 1, &dotsY)) {
      return VORN_ERR_INTERNAL;
    }
    pageSize = true;
  } else if (Value(manager, kParamLayeredOutput, &layered) && layered >= 1) {
    int32_t rx = 0, ry = 0, ox = 0, oy = 0;
    if (!Value(manager, kParamPrintResX, &rx) || !Value(manager, kParamPrintResY, &ry) ||
        !Value(manager, kParamHeadResX, &ox) || !Value(manager, kParamHeadResY, &oy)) {
      return VORN_ERR_INTERNAL;
    }
    // Layered mode scales straight to the head resolution: 2400 pixels at 600 with a head
    // resolution of 1200 give 4800 dots.
    if (page->image_info_num < 1 || !MulDiv(image.image_size_x, ox, image.image_res_x, &dotsX) ||
        !MulDiv(image.image_size_y, oy, image.image_res_y, &dotsY)) {
      return VORN_ERR_INTERNAL;
    }
    pageSize = true;
  }
  if (pageSize) {
    // Stored before the base page start so that its records can already use the sizes.
    // SendMergedBand also fails when the X size is absent.
    manager->SetValueCore(kParamPageDotsX, &dotsX, 1, 0);
    manager->SetValueCore(kParamPageDotsY, &dotsY, 1, 0);
  }
  // Asked once, so the marker before the base page start and the wait after it go together.
  const bool printerData = IsPrinterDataOn();
  if (printerData && spool()->SpoolPutMarker() == 0) return ReportSpoolFailure();
  if (const uint32_t r = COutputStage::StartPage(page, inkNum, inkCodes, htInkCodes, 0, pageMode); r != VORN_OK) {
    return r;
  }
  if (printerData && spool()->SpoolWaitEmpty() == 0) return ReportSpoolFailure();
  return VORN_OK;
}

uint32_t COutputStageMapped::EndPage(int32_t terminate, int32_t pageMode) {
  uint32_t trailing = VORN_OK;
  if (IsPrinterDataOn()) {
    // Only a refused block counts here; the parameters were needed by
    // every band already.
    if (FinishPageLines() == VORN_ERR_SPOOL) trailing = VORN_ERR_SPOOL;
    if (spool()->SpoolPutMarker() == 0) return ReportSpoolFailure();
  }
  const uint32_t r = COutputStage::EndPage(terminate, pageMode);
  // A failure of the base page end takes precedence over a refused trailing header.
  return r != VORN_OK ? r : trailing;
}

uint32_t COutputStageMapped::FinishPageLines() {
  CParamManager* manager = paramManager();
  const ParamValue values = ReadParam(manager, kParamLineHeaders);
  int32_t ry = 0;
  CPRTInfoSet* page = prtInfo();
  if (values.empty() || !Value(manager, kParamPrintResY, &ry) || page == nullptr || page->image_info_num < 1) {
    return VORN_ERR_INTERNAL;
  }
  int32_t total = 0;
  if (!MulDiv(ry, page->image_info[0].image_size_y, page->image_info[0].image_res_y, &total)) {
    return VORN_ERR_INTERNAL;
  }
  const std::vector<int32_t> entries = values.Ints();
  for (int32_t line = sentLines_; line < total; ++line) {
    for (int32_t e : entries) {
      if (const uint32_t r = SendHeader(e); r != VORN_OK) return r;
    }
  }
  sentLines_ = total;
  return VORN_OK;
}

// ---- Line records ---------------------------------------------------------------

int32_t COutputStageMapped::GetInkLineValue(const uint32_t* inkList, int32_t inkNum, uint32_t inkCode) {
  if (inkList == nullptr || inkNum < 1) return -1;
  const ParamValue values = ReadParam(paramManager(), kParamLineHeaders);
  if (values.empty()) return -1;
  for (int32_t i = 0; i < inkNum; ++i) {
    // The first match decides, so a code listed twice gets the entry of its first position both
    // times. A value list shorter than the ink list gives -1 for the inks beyond it.
    if (inkList[i] == inkCode) return i < values.count ? values.At(i) : -1;
  }
  return -1;
}

uint32_t COutputStageMapped::SendRecordBytes(const LineRecord& record) {
  if (record.empty()) return VORN_OK;
  if (spool() == nullptr) return VORN_ERR_INTERNAL;
  if (spool()->SendHostData(record.bytes.data(), static_cast<uint32_t>(record.bytes.size())) == 0) {
    return ReportSpoolFailure();
  }
  return VORN_OK;
}

uint32_t COutputStageMapped::SendHeader(int32_t value) {
  uint8_t header[12];
  // For value 7 the block is 01 01 00 00, 04 00 00 00, 07 00 00 00 in hexadecimal bytes.
  PutWord(header, kLineHeaderId);
  PutWord(header + 4, kHeaderWords);
  PutWord(header + 8, static_cast<uint32_t>(value));
  if (spool() == nullptr) return VORN_ERR_INTERNAL;
  if (spool()->SendHostData(header, sizeof header) == 0) return ReportSpoolFailure();
  return VORN_OK;
}

uint32_t COutputStageMapped::PackLine(const uint8_t* line, uint32_t lineBytes, LineRecord* a, LineRecord* b) {
  int32_t bits = 0;
  if (Value(paramManager(), kParamHeadBits, &bits) && bits == 1) {
    // Record b is reused between lines and sent after a, so a low plane left from an earlier 2-bit
    // line would go out again if it were not emptied. Any other or absent head bits value takes
    // the 2-bit path.
    b->bytes.clear();
    return PackLine1Bit(line, lineBytes, a);
  }
  return PackLine2Bit(line, lineBytes, a, b);
}

uint32_t COutputStageMapped::SendLineRecords(const HT_DO_OUTPUT* record, int32_t firstLine, int32_t lineCount,
                                             int32_t inkNum, const uint32_t* inkList, const CBandBuffer* buffer) {
  if (inkNum == 0 || inkList == nullptr || record == nullptr) return VORN_ERR_PARAM;
  if (inkNum < 0 || lineCount < 0) return VORN_ERR_PARAM;
  // The planes are checked against the buffer before the first header goes out, so a record that
  // does not fit leaves nothing half sent.
  if (buffer != nullptr && record->inkNum > 0 && !RecordView(*record, lineCount, *buffer).Fits()) {
    return VORN_ERR_INTERNAL;
  }
  // The header value and the record's plane of each ink of the list.
  std::vector<int32_t> values(static_cast<size_t>(inkNum));
  // -1 marks an ink the record has no plane for; such an ink still gets its header on each line,
  // without pixel records.
  std::vector<int32_t> planes(static_cast<size_t>(inkNum), -1);
  // Clamped to the size limit of the ink code list, so a wrong ink count cannot lead the search
  // past its end.
  const int32_t recordInks = std::clamp(record->inkNum, 0, VORN_INK_NUM_MAX);
  for (int32_t i = 0; i < inkNum; ++i) {
    values[i] = GetInkLineValue(inkList, inkNum, inkList[i]);
    if (values[i] < 0) return VORN_ERR_INTERNAL;
    for (int32_t k = 0; k < recordInks; ++k) {
      if (static_cast<uint32_t>(record->inkCode[k]) == inkList[i]) {
        planes[i] = k;
        break;
      }
    }
  }
  for (; sentLines_ < firstLine; ++sentLines_) {
    for (int32_t i = 0; i < inkNum; ++i) {
      if (const uint32_t r = SendHeader(values[i]); r != VORN_OK) return r;
    }
  }
  // outputLineSize covers one line of all the record's inks: 4800 for 4 inks is 1200 bytes per
  // ink. With no inks it is 0, but then no plane was found either and PackLine is not reached.
  const int64_t lineBytes = record->inkNum > 0 ? record->outputLineSize / record->inkNum : 0;
  for (int32_t l = 0; l < lineCount; ++l) {
    for (int32_t i = 0; i < inkNum; ++i) {
      if (const uint32_t r = SendHeader(values[i]); r != VORN_OK) return r;
      if (planes[i] < 0) continue;
      // Planes lie inkOffset bytes apart and lines within a plane lineBytes apart; the 64-bit
      // products keep large bands from overflowing.
      const uint8_t* line = record->outputData + int64_t{planes[i]} * record->inkOffset + l * lineBytes;
      if (const uint32_t r = PackLine(line, static_cast<uint32_t>(lineBytes), &recordA_, &recordB_); r != VORN_OK) {
        return r;
      }
      if (const uint32_t r = SendRecordBytes(recordA_); r != VORN_OK) return r;
      if (const uint32_t r = SendRecordBytes(recordB_); r != VORN_OK) return r;
    }
  }
  // Uses the record's own line number, so a caller must set outputLineNum to the lineCount it
  // passes, as both callers here do.
  sentLines_ = firstLine + record->outputLineNum;
  return VORN_OK;
}

uint32_t COutputStageMapped::BandOut(CBandOutputSet* band, int32_t htInkNum, const uint32_t* htInkList,
                                     int32_t final) {
  if (band == nullptr) return VORN_ERR_PARAM;
  // The page processor's flush carries no lines: nothing to send.
  if (band->lineCount <= 0) return VORN_OK;
  // The dots are counted even when no printer data is sent, and a failed count stops the band
  // before its first record.
  if (const uint32_t r = COutputStage::BandOut(band, htInkNum, htInkList, final); r != VORN_OK) return r;
  if (!IsPrinterDataOn()) return VORN_OK;
  const ParamValue list = ReadParam(paramManager(), kParamLineInks);
  if (list.empty()) return VORN_ERR_INTERNAL;
  std::vector<uint32_t> inks;
  for (int32_t v : list.Ints()) inks.push_back(static_cast<uint32_t>(v));
  if (band->layers.empty() || band->layers[0].groupRecords.empty() || band->layers[0].groupBuffers.empty()) {
    return VORN_ERR_INTERNAL;
  }
  // The last entry of layers is not counted: three entries give n = 2 and merge entries 0 and 1,
  // while one or two entries send entry 0 alone.
  const int32_t n = static_cast<int32_t>(band->layers.size()) - 1;
  if (n >= 2) return SendMergedBand(*band, n, inks);
  if (spool()->SpoolPutMarker() == 0) return ReportSpoolFailure();
  // Works on a copy, so the band's own record keeps its line count and position.
  HT_DO_OUTPUT record = band->layers[0].groupRecords[0];
  record.outputLineNum = band->lineCount;
  record.vPos = band->firstLine;
  return SendLineRecords(&record, band->firstLine, band->lineCount, static_cast<int32_t>(inks.size()), inks.data(),
                         &band->layers[0].groupBuffers[0]);
}

uint32_t COutputStageMapped::SendMergedBand(const CBandOutputSet& band, int32_t n, const std::vector<uint32_t>& inks) {
  CParamManager* manager = paramManager();
  int32_t bits = 0, rx = 0, ry = 0, dots = 0, mx = 0, my = 0;
  if (!Value(manager, kParamHeadBits, &bits) || !Value(manager, kParamPrintResX, &rx) ||
      !Value(manager, kParamPrintResY, &ry) || !Value(manager, kParamPageDotsX, &dots) ||
      !Value(manager, kParamMergeResX, &mx) || !Value(manager, kParamMergeResY, &my) || rx == 0 || ry == 0) {
    return VORN_ERR_INTERNAL;
  }
  const HT_DO_OUTPUT& r0 = band.layers[0].groupRecords[0];
  CPRTInfoSet* page = prtInfo();
  int32_t x1 = 0;
  if (page == nullptr || page->image_info_num < 1 || r0.inkNum < 1 ||
      !MulDiv(page->image_info[0].image_size_x, rx, page->image_info[0].image_res_x, &x1)) {
    return VORN_ERR_INTERNAL;
  }
  // Whole-number factors: a merge resolution of 1200 over a print resolution of 600 gives 2.
  const int32_t fx = mx / rx;
  const int32_t fy = my / ry;
  const int32_t lineBytes = r0.outputLineSize / r0.inkNum;
  // Every layer's planes must hold the lines the merge reads.
  if (x1 < 0 || (int64_t{x1} * bits + 7) / 8 > lineBytes) return VORN_ERR_INTERNAL;
  std::vector<const uint8_t*> planes(static_cast<size_t>(n));
  for (int32_t k = 0; k < n; ++k) {
    const CLayerOutput& layer = band.layers[static_cast<size_t>(k)];
    if (layer.groupRecords.empty() || layer.groupBuffers.empty()) return VORN_ERR_INTERNAL;
    // The merge walks every layer with the line size and plane offset of layer 0, so each layer's
    // buffer is checked against that geometry and not against its own record.
    HT_DO_OUTPUT shape = r0;
    shape.outputData = layer.groupRecords[0].outputData;
    if (!RecordView(shape, band.lineCount, layer.groupBuffers[0]).Fits()) return VORN_ERR_INTERNAL;
    planes[static_cast<size_t>(k)] = shape.outputData;
  }
  // Sized by what the merge writes: the record's inks at the merged plane size.
  const int64_t planeBytes = MergedPlaneBytes(x1, band.lineCount, fx, fy);
  // The total has to fit int32, and a negative plane size is refused before it could become a huge
  // allocation.
  if (planeBytes < 0 || planeBytes * r0.inkNum > std::numeric_limits<int32_t>::max()) return VORN_ERR_INTERNAL;
  try {
    mergeBuffer_.assign(static_cast<size_t>(planeBytes * r0.inkNum), 0);
  } catch (const std::exception&) {
    return VORN_ERR_MEMORY;
  }
  int32_t area[4] = {};
  int32_t mappedLine = 0, mappedPlane = 0;
  const int32_t y0 = band.firstLine;
  uint32_t result = MergeLayerPlanes(n, planes.data(), 0, y0, x1, y0 + band.lineCount, fx, fy, r0.inkNum, bits,
                                     lineBytes, r0.inkOffset, mergeBuffer_.data(), area, &mappedLine, &mappedPlane);
  if (result == VORN_OK && spool()->SpoolPutMarker() == 0) result = ReportSpoolFailure();
  if (result == VORN_OK) {
    // The new record describes the merge buffer. outputLineSize is multiplied by the ink count
    // because SendLineRecords divides it again: 4 inks of 600 bytes give 2400, then 600 per ink.
    HT_DO_OUTPUT merged = r0;
    merged.outputData = mergeBuffer_.data();
    merged.inkOffset = mappedPlane;
    merged.outputLineNum = area[3] - area[1];
    merged.outputLineSize = r0.inkNum * mappedLine;
    merged.vPos = area[1];
    merged.outputHeadNum = 1;
    merged.bufferHeight = merged.outputLineNum;
    const CBandBuffer buffer{mergeBuffer_.data(), static_cast<int64_t>(mergeBuffer_.size())};
    result = SendLineRecords(&merged, area[1], merged.outputLineNum, static_cast<int32_t>(inks.size()), inks.data(),
                             &buffer);
  }
  // Swapping with an empty vector gives the memory back between bands, which clear would not do.
  // Failed merges and sends pass here too.
  std::vector<uint8_t>().swap(mergeBuffer_);
  return result;
}

}  // namespace vorn::core
