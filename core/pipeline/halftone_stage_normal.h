// The plain halftone stage: one halftone engine per conversion and worker
// thread, each band split among up to 16 worker threads, and the threads'
// conversion output distributed into the page's output groups.
//
// Threads. Share k of a band runs on worker k: its engines, work items, bit
// copier, message buffer and result records (struct Worker), writing
// disjoint line ranges of the shared conversion and group buffers. Nothing a
// worker touches is written by another worker; the caller waits for every
// share of the band before it reads a result, writes a message or publishes
// the records. The shares run on the stage's worker pool and on the caller's
// thread, which takes shares too instead of only waiting. The band's buffers
// are zeroed in the same run: each share first clears parts nobody has taken
// yet and starts writing once every part is clear. The pool's threads
// are started on the first band that needs them and kept from band to band
// (starting threads per band costs more than a share of a small band);
// EndJob, TerminateHalftoneEngine and the destructor end and join them.
#ifndef VORN_CORE_PIPELINE_HALFTONE_STAGE_NORMAL_H
#define VORN_CORE_PIPELINE_HALFTONE_STAGE_NORMAL_H

#include <cstdint>
#include <memory>
#include <vector>

#include "common/platform/error_text.h"
#include "core/diag/image_dump.h"
#include "core/pipeline/bit_band_copier.h"
#include "core/pipeline/engine_module.h"
#include "core/pipeline/halftone_stage.h"
#include "core/pipeline/image_table.h"

namespace vorn::core {

// Inputs of the subtype table, in the parameters' words.
struct SubtypeParams {
  int32_t base = 0;      // 1560
  int32_t modulus = 1;   // 1571
  int32_t shift = 0;     // 1583
  int32_t counter = 0;   // 1584
  int32_t reverse = 0;   // 1044 read when 791 is above 1
};

// The subtype of each of convNum conversions (at most 10) for the output
// groups (groupConvs[g] lists groupConvNum[g] conversion indices). *used
// receives the count the counter advances by. VORN_ERR_PARAM for more than
// 10 conversions or 3 groups, a group list beyond 10 entries or a modulus
// below 1.
uint32_t BuildSubtypeTable(const SubtypeParams& params, int32_t convNum, const int32_t* const* groupConvs,
                           const int32_t* groupConvNum, int32_t groupNum, int32_t* table, int32_t* used);

class CHalftoneStageNormal : public CHalftoneStage {
 public:
  static constexpr int32_t kMaxThreads = 16;
  static constexpr int32_t kMaxConvs = 10;
  static constexpr int32_t kMaxImages = 10;
  static constexpr int32_t kMaxGroups = 3;
  static constexpr int32_t kMessageSize = 2048;

  CHalftoneStageNormal();
  ~CHalftoneStageNormal() override;

  uint32_t LoadHalftoneEngine() override;
  uint32_t StartJob() override;
  uint32_t StartPage(CPRTInfoSet* page, int32_t endMode) override;
  uint32_t EndPage(int32_t terminate) override;
  uint32_t EndJob() override;
  uint32_t StartRepeatMode() override;
  uint32_t EndRepeatMode() override;
  uint32_t SetBand(int32_t area_info_num, const AREA_INFO* areas, int32_t bandbmp_info_num,
                   const BANDBMP_INFO* bandbmps, int32_t image_info_num, const IMAGE_INFO* images,
                   int32_t conv_info_num) override;
  uint32_t ProcessBand() override;
  uint32_t Remaind() override;
  CBandOutputSet* GetOutput() override;
  HTIF_HANDLE GetEngineHandle(int32_t conversion, int32_t thread) const override;
  uint32_t GetInkOrder(int32_t* inkNum, int32_t* inkCodes, uint8_t* htInkCodes, int32_t n,
                       const int32_t* codes) override;
  uint32_t GetIDFData1(void* a, int32_t b) override;
  uint32_t GetIDFData2(int32_t* a, int32_t* b, int32_t* c, int32_t* d, int32_t e) override;
  uint32_t TerminateHalftoneEngine() override;

  // Parameter 289 bounded to 1..16; 1 when it cannot be read.
  int32_t GetThreadNum() const;

  // What the last page start and band made, for inspection.
  int32_t pageThreadNum() const { return pageThreadNum_; }
  int32_t bandThreadNum() const { return threadNum_; }
  int32_t engineIndex() const { return engineIndex_; }
  int32_t heldLines() const { return heldLines_; }
  int32_t linesPerCall() const { return linesPerCall_; }
  int32_t outputWidth() const { return outputWidth_; }
  int32_t outputHeight() const { return outputHeight_; }
  const HT_DO_PARAM& workItem(int32_t conversion, int32_t thread) const {
    return workers_[thread].items[conversion];
  }
  int32_t groupFlag(int32_t group, int32_t position) const { return groupFlags_[group][position]; }

 private:
  // What worker k keeps: the engines it drives (one per conversion, made at
  // page start), its share of the band, its bit copier, the message buffer
  // its engines and copier write, and what its share of the last band or
  // flush produced. Each record starts a cache line of its own: the
  // workers write theirs while the others run.
  struct alignas(64) Worker {
    HTIF_HANDLE engines[kMaxConvs] = {};
    HT_DO_PARAM items[kMaxConvs] = {};
    CBitBandCopier copier;
    char message[kMessageSize] = {};
    uint32_t result = 0;
    int32_t produced = 0;
    int32_t firstPos = -1;  // the first vertical position it produced, -1 none
    int32_t lineCount = 0;  // output lines it produced
    HT_DO_OUTPUT conv[kMaxConvs] = {};
    HT_DO_OUTPUT groups[kMaxGroups] = {};
  };

  void Error(const char* format, ...) __attribute__((format(printf, 2, 3)));
  int32_t SpoolType() const;
  int32_t ConvNum() const;
  int32_t GroupNum() const;

  uint32_t EnableDumps();
  uint32_t InitInkSet();
  uint32_t InitEngines();
  uint32_t BuildSubtypes(int32_t* table);
  void FillInitParam(int32_t c, const int32_t* subtypes, HT_INIT_PARAM* p) const;
  uint32_t ResetVPositions();
  uint32_t PrepareBuffers(const AREA_INFO* areas, const IMAGE_INFO* images, int32_t conv_info_num);
  // Empties the shared records and zeroes the band's buffers.
  void ClearOutputBuffers();
  // The shared records of an empty band, each on its buffer.
  void ResetRecords();
  // Zeroes part `part` of `parts` equal byte ranges of the band's buffers
  // taken together: the parts of a band's clear run side by side.
  void ClearBytes(int32_t part, int32_t parts);
  uint32_t SplitBand(int32_t area_info_num, const AREA_INFO* areas, int32_t bandbmp_info_num,
                     const BANDBMP_INFO* bandbmps, int32_t image_info_num, const IMAGE_INFO* images,
                     int32_t conv_info_num);
  uint32_t FillItems(int32_t threads, int32_t area_info_num, const AREA_INFO* areas, int32_t bandbmp_info_num,
                     const BANDBMP_INFO* bandbmps, int32_t image_info_num, const IMAGE_INFO* images,
                     bool* singleThread);
  int32_t OutputOffset(int32_t thread) const;
  uint32_t ProcessBandPart(int32_t k, int32_t offset, int32_t headNum, int32_t split);
  // Terminates the engines of the workers from `worker` on.
  void EndEnginesFrom(int32_t worker);
  // Ends and joins the worker threads (none may be running a share).
  void StopWorkers();
  // Conversion records -> group records, with every copy bounded by the
  // buffers.
  uint32_t Distribute(HT_DO_OUTPUT* conv, HT_DO_OUTPUT* groups);
  // The records a thread (or a flush) made replace the shared ones; each
  // shared record keeps its buffer.
  void Publish(const HT_DO_OUTPUT* conv, const HT_DO_OUTPUT* groups);
  void FreeBuffers();

  std::unique_ptr<CHtModule> module_;
  Worker workers_[kMaxThreads];

  CImageTable images_;
  int32_t groupFlags_[kMaxGroups][kMaxInks] = {};
  int32_t hasHalftonedImage_ = 0;

  // Buffers: one per conversion, one allocation split among the groups.
  std::vector<uint8_t> convBuffers_[kMaxConvs];
  int64_t convSize_[kMaxConvs] = {};      // bytes in use of the buffer
  int64_t convLineSize_[kMaxConvs] = {};  // size / output height
  std::vector<uint8_t> outputAlloc_;
  int64_t outputBufSize_ = 0;  // per group
  uint8_t* groupBuffers_[kMaxGroups] = {};
  HT_DO_OUTPUT convRecords_[kMaxConvs] = {};
  HT_DO_OUTPUT groupRecords_[kMaxGroups] = {};

  int32_t pageThreadNum_ = 1;  // engines exist for this many threads
  int32_t threadNum_ = 1;      // this band
  int32_t engineIndex_ = 0;
  int32_t heldLines_ = 0;
  int32_t bandTop_ = 0;
  int32_t clipOffset_[kMaxConvs] = {};
  int32_t linesPerCall_ = 0;
  int32_t continuous_ = 0;
  int32_t pageLineOffset_ = 0;
  int32_t bandBottomMark_ = 0;
  int32_t outputWidth_ = 0;
  int32_t outputHeight_ = 0;
  int32_t repeat_ = 0;

  int32_t cccImageNum_ = 0;
  int32_t cccImages_[kMaxImages] = {};
  BANDBMP_INFO cccBandBmps_[kMaxImages] = {};

  CImageDump dumps_[kMaxConvs];
  platform::ErrorText message_;
};

}  // namespace vorn::core

#endif
