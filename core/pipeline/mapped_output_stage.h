// The mapped output stage (spool type 6): instead of printer commands the
// host receives the page's halftoned lines as small line records, each one
// SendHostData block of 32-bit little-endian words:
//
//   257, 4, value       line header: starts one ink of one output line; value
//                       is that ink's entry of parameter 2348
//   513, n, n words     the line's pixels at 1 bit per pixel
//   1025, n, n words    the high bit of each 2-bit pixel
//   1026, n, n words    the low bit of each 2-bit pixel
//
// In a plane record pixel 32w + j of the line is bit j of word w; a plane
// record whose words are all zero is not sent. For each output line the inks
// of parameter 2345 follow in its order; lines the bands skip (gap lines),
// and at page end the lines up to the page's height, get headers only, one
// per entry of 2348.
//
// Besides the records: at job start parameter 2343 receives parameter 1302
// (UTF-8) as UTF-16 code units and 2344 their count; at page start 2341 and
// 2342 receive the page size in output dots (stacked mode, parameter 1610
// at least 1, or layered mode, parameter 1645 at least 1). In stacked mode a
// band of two or more layers is first interleaved into one plane of the
// merge resolution (829, 830) with MergeLayerPlanes.
#ifndef VORN_CORE_PIPELINE_MAPPED_OUTPUT_STAGE_H
#define VORN_CORE_PIPELINE_MAPPED_OUTPUT_STAGE_H

#include <cstdint>
#include <vector>

#include "core/pipeline/output_stage.h"

namespace vorn::core {

// One line record as the host receives it; empty when it is not sent.
struct LineRecord {
  std::vector<uint8_t> bytes;
  bool empty() const { return bytes.empty(); }
};

constexpr uint32_t kLineHeaderId = 257;
constexpr uint32_t kLinePlane1BitId = 513;
constexpr uint32_t kLinePlaneHighId = 1025;
constexpr uint32_t kLinePlaneLowId = 1026;

// A 1-bit line of `bytes` bytes (pixel 0 in bit 7) into record a. 0;
// 0x0A000000 for a NULL line or 0 bytes; 0x09000000 without memory.
uint32_t PackLine1Bit(const uint8_t* line, uint32_t bytes, LineRecord* a);
// A 2-bit line (pixel 0 in bits 7 and 6): high bits into a, low bits into b.
uint32_t PackLine2Bit(const uint8_t* line, uint32_t bytes, LineRecord* a, LineRecord* b);

class COutputStageMapped : public COutputStage {
 public:
  COutputStageMapped();
  ~COutputStageMapped() override;

  uint32_t StartJob() override;
  uint32_t StartPage(CPRTInfoSet* page, int32_t inkNum, const uint32_t* inkCodes, const uint8_t* htInkCodes,
                     int32_t reserved, int32_t pageMode) override;
  // The trailing headers, the marker and the base page end; a refused
  // trailing header is returned (0x0D000000) once the base page end ran.
  uint32_t EndPage(int32_t terminate, int32_t pageMode) override;
  uint32_t EndJob() override;
  uint32_t Terminate() override;
  // Host-halftoned bands are refused (0x04000000).
  uint32_t HalftonedBandOut(CPRTInfoSet* page, const VORN_RECT* rect, int32_t reserved, uint8_t** planes,
                            int32_t groupCount, const HT_DO_OUTPUT* groups, int32_t final) override;
  uint32_t BandOut(CBandOutputSet* band, int32_t htInkNum, const uint32_t* htInkList, int32_t final) override;

  uint32_t StoreUtf16Text();
  uint32_t FinishPageLines();
  // inkCode's entry of 2348 at its first position in inkList; -1 when there
  // is none.
  int32_t GetInkLineValue(const uint32_t* inkList, int32_t inkNum, uint32_t inkCode);
  // The gap lines' headers, then lineCount lines of the record (its planes
  // checked against `buffer`, when given).
  uint32_t SendLineRecords(const HT_DO_OUTPUT* record, int32_t firstLine, int32_t lineCount, int32_t inkNum,
                           const uint32_t* inkList, const CBandBuffer* buffer = nullptr);
  uint32_t PackLine(const uint8_t* line, uint32_t lineBytes, LineRecord* a, LineRecord* b);

  int32_t sentLines() const { return sentLines_; }

 private:
  uint32_t SendRecordBytes(const LineRecord& record);
  uint32_t SendHeader(int32_t value);
  // Stacked mode with n layers: merges the layers' first group records.
  uint32_t SendMergedBand(const CBandOutputSet& band, int32_t n, const std::vector<uint32_t>& inks);

  int32_t sentLines_ = 0;
  LineRecord recordA_;
  LineRecord recordB_;
  std::vector<uint8_t> mergeBuffer_;
};

}  // namespace vorn::core

#endif
