// What the plain and the stacked halftone stages share: the halftone
// module they load and own, the stage's image table, the output ink list
// and its group flags, the subtype table, the per-thread bit copiers and
// message buffers, the colour-conversion-channel images, the band
// hand-over and the page and band state both keep (thread counts, held
// lines, lines per engine call, the continuous page and its line offset).
//
// Each stage keeps its engines in a table of its own: the plain stage one
// per conversion and thread, the stacked stage a converter and its layer
// engines per conversion and thread. GetEngineHandle(0, 0) is the engine
// the ink order is asked of.
#ifndef VORN_CORE_PIPELINE_HALFTONE_STAGE_BASE_H
#define VORN_CORE_PIPELINE_HALFTONE_STAGE_BASE_H

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <iterator>
#include <limits>
#include <memory>
#include <thread>

#include "common/platform/error_text.h"
#include "core/pipeline/bit_band_copier.h"
#include "core/pipeline/engine_module.h"
#include "core/pipeline/halftone_stage.h"
#include "core/pipeline/image_table.h"
#include "core/pipeline/stage_clock.h"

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

// The band lines the workers' shares delivered, from worker `start` (the
// one that holds lines from the band before) round all `n`: the first line
// of the earliest share that delivered (-1 for none) and the sum of their
// line counts, bounded to 32 bits.
template <class Worker>
void GatherShareLines(const Worker* workers, int32_t n, int32_t start, int32_t* first, int32_t* count) {
  int32_t f = workers[start].firstPos;
  int64_t c = workers[start].lineCount;
  for (int32_t j = 1; j < n; ++j) {
    const Worker& w = workers[(start + j) % n];
    if (w.firstPos < 0) continue;
    f = f < 0 ? w.firstPos : std::min(f, w.firstPos);
    c += w.lineCount;
  }
  *first = f;
  *count = static_cast<int32_t>(std::min<int64_t>(c, std::numeric_limits<int32_t>::max()));
}

// A conversion's band lines [top, bottom) cut into `items` work items in
// line order, for engines that make pct / 100 output lines of an image
// line and take g output lines a call. Each item is a whole number of
// alignment units (the fewest image lines that make whole calls) of
// ceil(lines / items) lines or more; the last one ends at the bottom, and
// those past the band's lines are empty there. With several items and
// `held` output lines in the engine that runs item 0, item 0 is trimmed by
// whole output lines until its lines and the held ones make whole calls.
// ends[0 .. items - 1] receive the items' ends. False when item 0 cannot
// be trimmed so: the band then belongs on that engine alone (ends not
// filled).
bool CutBandIntoItems(int64_t top, int64_t bottom, int32_t items, int64_t pct, int64_t g, int64_t held,
                      int64_t* ends);

// The worker of item `item` of a band on `threads` threads that starts on
// the engines of worker `engine`.
inline int32_t ItemWorkerOf(int32_t item, int32_t threads, int32_t engine) {
  return threads <= 1 ? engine : (engine + item) % threads;
}

// The output row in the band's buffers of the item whose first image line
// is `yOffset` (page lines, with the continuous page's line offset plo):
// past the band's first row the lines an engine held from the band before
// (`held` on several threads) come first.
inline int64_t ItemOutputRow(int64_t yOffset, int32_t bandTop, int32_t clipOffset, int64_t pct, int32_t threads,
                             int32_t held, int32_t plo) {
  int64_t row = (yOffset - bandTop - clipOffset) * pct / 100;
  if (threads > 1 && row > 0) row += held;
  return row - int64_t{plo} * pct / 100;
}

class CHalftoneStageBase : public CHalftoneStage {
 public:
  static constexpr int32_t kMaxThreads = 16;
  static_assert(kMaxThreads <= platform::WorkerPool::kMaxThreads);
  static constexpr int32_t kMaxConvs = 10;
  static constexpr int32_t kMaxImages = 10;
  static constexpr int32_t kMaxGroups = 3;
  static constexpr int32_t kMessageSize = 2048;
  // Image data types the stages treat apart: input already halftoned, and
  // input that carries every ink of the print mode.
  static constexpr int32_t kHalftonedInput = 8;
  static constexpr int32_t kAllInksInput = 7;
  // Engine modes (HT_INIT_PARAM ht_mode): halftoning, conversion only.
  static constexpr int32_t kHtModeHalftone = 3;
  static constexpr int32_t kHtModeConvert = 0x10000001;

  CHalftoneStageBase() = default;

  uint32_t LoadHalftoneEngine() override;
  // Switches the stage's dumps (EnableDumps); always 0.
  uint32_t StartJob() override;
  uint32_t StartRepeatMode() override;
  uint32_t EndRepeatMode() override;
  // PrepareBuffers, ClearOutputBuffers, SplitBand. A failing split clears
  // the output width and height; a band that gets through raises the
  // band-bottom mark to its bottom.
  uint32_t SetBand(int32_t area_info_num, const AREA_INFO* areas, int32_t bandbmp_info_num,
                   const BANDBMP_INFO* bandbmps, int32_t image_info_num, const IMAGE_INFO* images,
                   int32_t conv_info_num) override;
  // Through the engine GetEngineHandle(0, 0).
  uint32_t GetInkOrder(int32_t* inkNum, int32_t* inkCodes, uint8_t* htInkCodes, int32_t n,
                       const int32_t* codes) override;
  // Through the engine IdfEngine(); VORN_ERR_CALL_ORDER without the module.
  uint32_t GetIDFData1(void* a, int32_t b) override;
  uint32_t GetIDFData2(int32_t* a, int32_t* b, int32_t* c, int32_t* d, int32_t e) override;

  // Parameter 289 bounded to 1..16; 1 when it cannot be read.
  int32_t GetThreadNum() const;

  // Work items per thread of a band on more than one thread.
  static constexpr int32_t kItemsPerThread = 4;
  static constexpr int32_t kMaxItems = kMaxThreads * kItemsPerThread;
  // In a band taken in pieces the caller runs the band's first items (on
  // the engines of item 0) before it takes the pieces: as many as leave it
  // the load of each other thread, taking its part of the output stage as
  // kPieceShare of the band's halftoning (at least one item).
  static constexpr double kPieceShare = 0.08;
  static int32_t CallerItems(int32_t items, int32_t threads);
  // A band's clear is cut into this many parts per thread.
  static constexpr int32_t kClearPartsPerThread = 4;
  // The last band's work items: their count and the worker whose engines
  // run item i.
  int32_t itemNum() const { return itemNum_; }
  int32_t ItemWorker(int32_t item) const;

  // What the last page start and band made, for inspection.
  int32_t pageThreadNum() const { return pageThreadNum_; }
  int32_t bandThreadNum() const { return threadNum_; }
  int32_t engineIndex() const { return engineIndex_; }
  int32_t heldLines() const { return heldLines_; }
  int32_t linesPerCall() const { return linesPerCall_; }
  int32_t outputWidth() const { return outputWidth_; }
  int32_t outputHeight() const { return outputHeight_; }
  int32_t groupFlag(int32_t group, int32_t position) const { return groupFlags_[group][position]; }

 protected:
  // The bit copier and the message buffer of one worker thread; each
  // record starts a cache line of its own (the workers write theirs while
  // the others run).
  struct alignas(64) ThreadTools {
    CBitBandCopier copier;
    char message[kMessageSize] = {};
  };

  // Switches the stage's dumps at job start.
  virtual uint32_t EnableDumps() = 0;
  // The band steps of SetBand.
  virtual uint32_t PrepareBuffers(const AREA_INFO* areas, const IMAGE_INFO* images, int32_t conv_info_num) = 0;
  // Empties the records of the band; a stage may zero the band's bytes
  // here or while the band runs.
  virtual void ClearOutputBuffers() = 0;
  virtual uint32_t SplitBand(int32_t area_info_num, const AREA_INFO* areas, int32_t bandbmp_info_num,
                             const BANDBMP_INFO* bandbmps, int32_t image_info_num, const IMAGE_INFO* images,
                             int32_t conv_info_num) = 0;
  // The engine the colour-data and double-gamma queries go to.
  virtual HTIF_HANDLE IdfEngine() const = 0;
  // Terminates the engines of the worker threads from `thread` on.
  virtual void EndEnginesFrom(int32_t thread) = 0;

  void Error(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // The pool failed on its own: its result is a failure while no share's is.
  template <class Worker>
  static bool PoolFailedAlone(uint32_t poolResult, const Worker (&workers)[kMaxThreads]) {
    return poolResult != VORN_OK && std::none_of(std::begin(workers), std::end(workers),
                                                 [](const Worker& w) { return w.result != VORN_OK; });
  }
  // After a band's shares, on the caller's thread: each failed share's
  // message to the error log in thread order, then the first failed share's
  // result with "Halftone process error" (VORN_OK when none failed).
  template <class Worker>
  uint32_t SharesResult(const Worker (&workers)[kMaxThreads]) {
    uint32_t results[kMaxThreads];
    for (int32_t k = 0; k < kMaxThreads; ++k) results[k] = workers[k].result;
    return SharesResult(results);
  }
  uint32_t SharesResult(const uint32_t (&results)[kMaxThreads]);
  int32_t SpoolType() const;
  int32_t ConvNum() const;
  int32_t GroupNum() const;

  // The output ink list, the print-mode ink set and the group flags of the
  // page.
  uint32_t InitInkSet();
  // The subtype of each conversion; advances parameter 1584 by the count
  // the table used.
  uint32_t BuildSubtypes(int32_t* table);
  // The engine record of conversion c: frontKind 0 single-engine front, 1
  // dual-engine front with its engines switched by dvnEnable and
  // rukEnable.
  void FillInitParam(int32_t c, const int32_t* subtypes, int32_t frontKind, uint8_t dvnEnable, uint8_t rukEnable,
                     HT_INIT_PARAM* p) const;
  // The page start's first steps both stages take, on page: the thread
  // count fixed for the page (engines of threads beyond it end: none of
  // this page's calls may reach them), the output ink list, the image table
  // and the continuous flag.
  uint32_t BeginPage(CPRTInfoSet* page, int32_t endMode);
  // Lines per engine call (G) of the engine into linesPerCall_.
  uint32_t ReadLinesPerCall(HTIF_HANDLE engine);
  // The page start's last steps both stages take: the bit copiers (when
  // the page has halftoned input), parameter 1584 outside repeat mode and
  // the colour-conversion-channel images.
  uint32_t StartPageTools(const CPRTInfoSet& page);
  // Sets the engine back to line 0 (nothing for NULL); a failure e gives
  // e | 0x00100000.
  uint32_t ResetVPosition(HTIF_HANDLE engine) const;
  // One engine of a job end's walk: in continuous mode its position goes
  // back to line 0 first (a failure becomes *result while it is 0), then
  // HTIF_Terminate. The first Terminate failure while *result is 0 sets
  // *result and answers false: the walk stops there, the handle kept when
  // keepFailed. Otherwise the handle is cleared and the walk goes on.
  bool EndJobEngine(HTIF_HANDLE& engine, bool keepFailed, uint32_t* result) const;

  // The conversion records of one layer into its output-group records:
  // group record j takes the page's output group n - 1 - j; the group's
  // first conversion gives the planes of the inks the group is flagged for
  // (the others cleared), each further conversion of the group is ORed into
  // the flagged planes. convBuffers[c] and groupBuffers[j] hold the planes
  // of conversion c and group record j; every copy stays inside them
  // (VORN_ERR_INTERNAL otherwise).
  uint32_t DistributeToGroups(const HT_DO_OUTPUT* conv, const CBandBuffer* convBuffers, HT_DO_OUTPUT* groups,
                              const CBandBuffer* groupBuffers) const;
  // With colour-conversion-channel images on the page: their band bitmaps
  // of this band, and the item reading them.
  void SetCccLines(HT_DO_PARAM* item, int32_t bandbmp_info_num, const BANDBMP_INFO* bandbmps) {
    if (cccImageNum_ <= 0) return;
    for (int32_t k = 0; k < cccImageNum_; ++k) {
      const int32_t ci = cccImages_[k];
      cccBandBmps_[k] = ci >= 0 && ci < bandbmp_info_num ? bandbmps[ci] : BANDBMP_INFO{};
    }
    item->ccc_line_num = cccImageNum_;
    item->p_ccc_line = cccBandBmps_;
    item->ccc_yOffset = bandTop_;
  }
  // The band's items by fill(threads, &single) -> result on threadNum_
  // threads; when the first item cannot be aligned with the lines its
  // engine holds (single), the whole band on that engine's thread alone.
  template <class Fill>
  uint32_t FillItemsOrOneThread(Fill fill) {
    bool single = false;
    if (const uint32_t r = fill(threadNum_, &single); r != 0) return r;
    if (!single || threadNum_ <= 1) return 0;
    threadNum_ = 1;
    return fill(1, &single);
  }

  // The band's buffers that its items write into, as runs of bytes (at
  // most kMaxSpans): what a band clears before its items write.
  struct ByteSpan {
    uint8_t* data;
    int64_t size;
  };
  static constexpr int32_t kMaxSpans = kMaxConvs + kMaxGroups;
  virtual int32_t BandSpans(ByteSpan* spans) = 0;
  // Zeroes part `part` of `parts` equal byte ranges of the band's spans
  // taken together: the parts of a band's clear run side by side.
  void ClearBandBytes(int32_t part, int32_t parts);
  // Lays out the band's line set `set` for the caller or the item counter:
  // the band's rows from `row` on, `lines` lines from page line
  // `firstLine`, with the records item `records` made for its lines.
  virtual uint32_t LayPiece(CBandOutputSet* set, int32_t records, int32_t row, int32_t firstLine,
                            int32_t lines) = 0;
  // Runs the band's itemNum_ items on threadNum_ threads: item i through
  // runItem(k, i) -> bool (false: the item failed) on the engines of
  // worker k = ItemWorker(i), each worker's items in line order (a failed
  // item's worker records its result; its later items run to be marked
  // but make nothing). The band's bytes are cleared first, by its threads
  // side by side (ClearBandBytes): each thread takes parts of the clear that
  // nobody has taken yet, then waits for the parts others are still
  // clearing, so that a thread that starts late finds the clear done, and
  // none waits for a part that no running thread holds. With `take` (on
  // more than one thread) the caller runs the band's first callerItems_
  // items and then hands the finished items' lines to take in pieces of
  // whole `unit`s of lines (the band's last piece in any case), *takeResult
  // holding take's failure. The pool's result: a failure of the pool
  // itself.
  template <class RunItem>
  uint32_t RunBandItems(const PieceTaker* take, int32_t unit, uint32_t* takeResult, RunItem runItem);
  // Whether the band can go out in pieces to `take`: more than one thread
  // and item, and buffers to halftone into.
  bool BandInPieces(const PieceTaker& take) const {
    return threadNum_ > 1 && take && itemNum_ > 1 && itemNum_ <= kMaxItems && outputHeight_ > 0;
  }
  // After a band's items: the last item that made lines (-1 none), whose
  // records become the band's.
  int32_t LastItemWithLines() const {
    for (int32_t i = itemNum_ - 1; i >= 0; --i) {
      if (itemLines_[i] > 0) return i;
    }
    return -1;
  }

  std::unique_ptr<CHtModule> module_;
  ThreadTools threadTools_[kMaxThreads];
  CImageTable images_;
  int32_t groupFlags_[kMaxGroups][kMaxInks] = {};
  int32_t hasHalftonedImage_ = 0;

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

  // The band's work items: their count; the items the caller runs before
  // it takes pieces (0 while the band does not go out in pieces); in a band
  // in pieces, each item's state (0 running, 1 done, 2 failed or not run),
  // written by its worker and awaited by the caller; and in every band each
  // item's first line (-1 none) and line count, as its run made them.
  int32_t itemNum_ = 0;
  int32_t callerItems_ = 0;
  std::atomic<int32_t> itemState_[kMaxItems] = {};
  int32_t itemFirst_[kMaxItems] = {};
  int32_t itemLines_[kMaxItems] = {};
  CBandOutputSet piece_;

  int32_t cccImageNum_ = 0;
  int32_t cccImages_[kMaxImages] = {};
  BANDBMP_INFO cccBandBmps_[kMaxImages] = {};

  platform::ErrorText message_;

 private:
  // The caller's part of a band in pieces: waits for the items in order
  // and hands their lines to `take`.
  void TakePieces(const PieceTaker& take, int32_t unit, uint32_t* result);
};

template <class RunItem>
uint32_t CHalftoneStageBase::RunBandItems(const PieceTaker* take, int32_t unit, uint32_t* takeResult,
                                          RunItem runItem) {
  const int32_t n = threadNum_;
  // With pieces the caller is one of the n threads: as pool item 0 it runs
  // the band's first items on the engines of item 0 and then takes the
  // pieces, while the pool's n - 1 threads run the other engines' items
  // (pool item j: the engines j after item 0's). No thread waits for a core
  // the caller holds, nor the caller for one of theirs. Without pieces pool
  // item k is worker k, the caller taking one too.
  const bool pieces = n > 1 && take != nullptr;
  callerItems_ = pieces ? CallerItems(itemNum_, n) : 0;
  if (pieces) {
    for (int32_t i = 0; i < itemNum_; ++i) itemState_[i].store(0, std::memory_order_relaxed);
  }
  // Worker k's items in line order, each one marked as it ends.
  const auto runWorker = [&](int32_t k) {
    threadTools_[k].message[0] = '\0';
    StageClock::Scope clock(StageClock::kShareWork);
    for (int32_t i = 0; i < itemNum_; ++i) {
      if (ItemWorker(i) != k) continue;
      itemFirst_[i] = -1;
      itemLines_[i] = 0;
      bool ok = false;
      // The caller waits for every item in order: whatever happens, each
      // item's end is marked.
      try {
        ok = runItem(k, i);
      } catch (...) {
      }
      if (pieces) {
        itemState_[i].store(ok ? 1 : 2, std::memory_order_release);
        itemState_[i].notify_one();
      }
    }
  };
  if (n == 1) {
    ClearBandBytes(0, 1);
    runWorker(engineIndex_);
    return 0;
  }
  const int32_t parts = kClearPartsPerThread * n;
  std::atomic<int32_t> taken{0};
  std::atomic<int32_t> cleared{0};
  // Every worker runs, also after another one failed. A thread that cannot
  // be started fails the band before any item runs; those already running
  // stay for the next band.
  return pool_->Run(
      n, pieces ? n - 1 : n,
      [&](platform::WorkerPool::ThreadState*, int32_t item) {
        for (int32_t p = taken.fetch_add(1, std::memory_order_relaxed); p < parts;
             p = taken.fetch_add(1, std::memory_order_relaxed)) {
          ClearBandBytes(p, parts);
          cleared.fetch_add(1, std::memory_order_release);
        }
        while (cleared.load(std::memory_order_acquire) < parts) std::this_thread::yield();
        runWorker(pieces ? (engineIndex_ + item) % n : item);
        if (pieces && item == 0) TakePieces(*take, unit, takeResult);
        return uint32_t{0};
      },
      platform::WorkerPool::OnFailure::kRunAll, platform::WorkerPool::Caller::kJoins);
}

}  // namespace vorn::core

#endif
