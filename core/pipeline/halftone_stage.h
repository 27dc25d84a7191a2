// The halftone stage: the front half of a page processor. It loads and binds
// the halftone module, creates one engine instance per conversion and worker
// thread at every page start, splits each band among its worker threads and
// hands the band's halftoned output to the output stage as a band output set.
//
// CHalftoneStage is what a page processor sees of a stage. Every operation a
// page processor calls is virtual here, so that one page processor drives any
// stage (the plain stage, the stacked stage, a test's recording stage).
//
// Results are the core's codes; the page processor adds the halftone layer
// bits where its steps say so.
//
// The band's shares run on the core instance's worker pool, which the page
// processor hands to the stage; until then the stage has a pool of its own.
#ifndef VORN_CORE_PIPELINE_HALFTONE_STAGE_H
#define VORN_CORE_PIPELINE_HALFTONE_STAGE_H

#include <cstdint>
#include <functional>
#include <memory>

#include "common/platform/worker_pool.h"
#include "core/pipeline/band_output_set.h"
#include "htif.h"
#include "vorn_host_records.h"

namespace vorn::core {

class CCoreTraceLog;
class CParamManager;
class CPRTInfoSet;

class CHalftoneStage {
 public:
  static constexpr int32_t kMaxInks = VORN_INK_NUM_MAX;

  CHalftoneStage() = default;
  virtual ~CHalftoneStage() = default;
  CHalftoneStage(const CHalftoneStage&) = delete;
  CHalftoneStage& operator=(const CHalftoneStage&) = delete;

  // Loads and binds the halftone module and checks its resource file; once,
  // from the page processor's Initialize.
  virtual uint32_t LoadHalftoneEngine() = 0;
  virtual uint32_t StartJob() = 0;
  // endMode: the page processor's copy of parameter 777.
  virtual uint32_t StartPage(CPRTInfoSet* page, int32_t endMode) = 0;
  virtual uint32_t EndPage(int32_t terminate) = 0;
  virtual uint32_t EndJob() = 0;
  virtual uint32_t StartRepeatMode() = 0;
  virtual uint32_t EndRepeatMode() = 0;

  // The band hand-over: buffers, then the split of the band among the
  // worker threads.
  virtual uint32_t SetBand(int32_t area_info_num, const AREA_INFO* areas, int32_t bandbmp_info_num,
                           const BANDBMP_INFO* bandbmps, int32_t image_info_num, const IMAGE_INFO* images,
                           int32_t conv_info_num) = 0;
  virtual uint32_t ProcessBand() = 0;
  // Takes a band's lines while the band still runs: called on the caller's
  // thread with sets of the band's lines in line order, each set's records
  // those the stage made for its lines, together every line GetOutput
  // gives after the band. A failure it answers ends the taking; the band
  // runs to its end.
  using PieceTaker = std::function<uint32_t(const CBandOutputSet& piece, bool first)>;
  // Reads a run of a band's lines on the thread that made them, right
  // after it made them: a set of those lines as a piece holds them, and
  // the index of the worker whose engines made them (below kMaxThreads; one
  // thread at a time runs a worker's work).
  using ItemCounter = std::function<void(const CBandOutputSet& lines, int32_t worker)>;
  // ProcessBand, with the band's lines handed to `take` (when set) as they
  // are finished where the stage can do so, every piece but the last a
  // whole number of `unit`s of lines from the band's first line; and to
  // `count` (when set) run by run on the threads that made them where the
  // stage does so; *taken and *counted tell whether it did, *takeResult
  // holds take's failure (0 when none). A counted band gave `count` every
  // line GetOutput gives. By default neither: ProcessBand alone.
  virtual uint32_t ProcessBandInPieces(const PieceTaker& /*take*/, int32_t /*unit*/, const ItemCounter& /*count*/,
                                       bool* taken, bool* counted, uint32_t* takeResult) {
    *taken = false;
    *counted = false;
    *takeResult = 0;
    return ProcessBand();
  }
  // 0 when image_info_num is at least 1, else 0x03000000 (0x0A000000 when
  // the band bitmaps or images are missing).
  virtual uint32_t CheckBand(int32_t area_info_num, const AREA_INFO* areas, int32_t bandbmp_info_num,
                             const BANDBMP_INFO* bandbmps, int32_t image_info_num, const IMAGE_INFO* images,
                             int32_t conv_info_num);
  // Delivers the lines the engines still hold into the band output set.
  virtual uint32_t Remaind() = 0;
  // The band output set of the last band or flush.
  virtual CBandOutputSet* GetOutput() { return &output_; }

  // The engine of conversion c and worker thread t; NULL when there is none.
  virtual HTIF_HANDLE GetEngineHandle(int32_t conversion, int32_t thread) const = 0;
  // The page's output inks: their count, codes and the engine's ink-order
  // byte of each. n 0 or codes NULL: the stage's output ink list.
  virtual uint32_t GetInkOrder(int32_t* inkNum, int32_t* inkCodes, uint8_t* htInkCodes, int32_t n,
                               const int32_t* codes) = 0;
  // Both answer 0 unless the stage reaches a halftone module.
  virtual uint32_t GetIDFData1(void* a, int32_t b);
  virtual uint32_t GetIDFData2(int32_t* a, int32_t* b, int32_t* c, int32_t* d, int32_t e);
  // Terminates every engine, unloads the module, frees the buffers.
  virtual uint32_t TerminateHalftoneEngine() = 0;
  // Adjusts a band's pixels in place before they are compressed for the
  // printer (the band bitmap's channels interleaved from its first channel
  // pointer, lines bytesPerLine apart). The plain stage has nothing to run:
  // 0.
  virtual uint32_t ConvertInputPixels(BANDBMP_INFO* bandBitmap, const IMAGE_INFO* image, int32_t bytesPerLine,
                                      int32_t lines) {
    (void)bandBitmap;
    (void)image;
    (void)bytesPerLine;
    (void)lines;
    return 0;
  }

  virtual void SetLogger(CCoreTraceLog* trace) { trace_ = trace; }
  virtual void SetPrtInfoSet(CPRTInfoSet* page) { page_ = page; }
  virtual void SetParamManager(CParamManager* manager) { manager_ = manager; }
  // NULL keeps the pool the stage has.
  void SetWorkerPool(std::shared_ptr<platform::WorkerPool> pool) {
    if (pool != nullptr) pool_ = std::move(pool);
  }

  // The output ink list of the current page and the print-mode ink set
  // (parameter 786), as the last page start made them.
  int32_t OutputInkNum() const { return outputInkNum_; }
  const int32_t* OutputInkCodes() const { return outputInkCodes_; }
  int32_t PrintModeInkNum() const { return printModeInkNum_; }
  const int32_t* PrintModeInkCodes() const { return printModeInkCodes_; }

 protected:
  CParamManager* manager_ = nullptr;
  CCoreTraceLog* trace_ = nullptr;
  CPRTInfoSet* page_ = nullptr;
  int32_t outputInkNum_ = 0;
  int32_t outputInkCodes_[kMaxInks] = {};
  int32_t printModeInkNum_ = 0;
  int32_t printModeInkCodes_[kMaxInks] = {};
  CBandOutputSet output_;
  std::shared_ptr<platform::WorkerPool> pool_ = std::make_shared<platform::WorkerPool>();
};

// The plain halftone stage; NULL when it cannot be made.
std::unique_ptr<CHalftoneStage> CreateHalftoneStageNormal();

}  // namespace vorn::core

#endif
