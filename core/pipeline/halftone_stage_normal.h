// The plain halftone stage: one halftone engine per conversion and worker
// thread, each band split among up to 16 worker threads, and the threads'
// conversion output distributed into the page's output groups.
//
// Threads. A band on more than one thread is cut into work items, several
// per thread, in line order; item i runs on worker (engine index + i) mod
// threads, so that each worker meets its items in line order and the
// engine that holds lines from the band before starts the band. Worker k
// keeps its engines and result records (struct Worker) and its bit copier
// and message buffer (the base's thread tools), and its items write
// disjoint line ranges of the shared conversion and group buffers. Nothing
// a worker touches is written by another worker; the caller waits for
// every item of the band before it reads a result, writes a message or
// publishes the records. The workers run on the stage's worker pool and on
// the caller's thread, which takes a worker too instead of only waiting;
// or, when the band goes out in pieces, takes the finished items' lines in
// line order instead (each item's end is released by its worker and
// acquired by the caller; the lines it reads no worker writes again).
// The band's buffers are zeroed in the same run: each worker first clears
// parts nobody has taken yet and starts writing once every part is clear.
// The pool's threads are started on the first band that needs them and
// kept from band to band (starting threads per band costs more than a
// share of a small band); EndJob, TerminateHalftoneEngine and the
// destructor end and join them.
#ifndef VORN_CORE_PIPELINE_HALFTONE_STAGE_NORMAL_H
#define VORN_CORE_PIPELINE_HALFTONE_STAGE_NORMAL_H

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/diag/image_dump.h"
#include "core/pipeline/halftone_stage_base.h"

namespace vorn::core {

class CHalftoneStageNormal : public CHalftoneStageBase {
 public:
  CHalftoneStageNormal();
  ~CHalftoneStageNormal() override;

  uint32_t StartPage(CPRTInfoSet* page, int32_t endMode) override;
  uint32_t EndPage(int32_t terminate) override;
  uint32_t EndJob() override;
  uint32_t ProcessBand() override;
  // On more than one thread the caller takes the band's lines as the
  // items finish, in line order, while the workers run the later items:
  // each piece is the run of finished items after the last piece, taken
  // when the next item is not done yet and cut to whole `unit`s of lines
  // (the band's last lines in any case).
  // A band in pieces is counted: each item's lines go to `count`, when
  // set, on the worker's thread as soon as the item ends.
  uint32_t ProcessBandInPieces(const PieceTaker& take, int32_t unit, const ItemCounter& count, bool* taken,
                               bool* counted, uint32_t* takeResult) override;
  uint32_t Remaind() override;
  CBandOutputSet* GetOutput() override;
  HTIF_HANDLE GetEngineHandle(int32_t conversion, int32_t thread) const override;
  uint32_t TerminateHalftoneEngine() override;

  // The last band's item i record of a conversion.
  const HT_DO_PARAM& workItem(int32_t conversion, int32_t item) const { return Item(item, conversion); }

 protected:
  uint32_t EnableDumps() override;
  uint32_t PrepareBuffers(const AREA_INFO* areas, const IMAGE_INFO* images, int32_t conv_info_num) override;
  // Empties the shared records, each on its buffer; the band's bytes are
  // zeroed when the band runs, beside its shares.
  void ClearOutputBuffers() override;
  uint32_t SplitBand(int32_t area_info_num, const AREA_INFO* areas, int32_t bandbmp_info_num,
                     const BANDBMP_INFO* bandbmps, int32_t image_info_num, const IMAGE_INFO* images,
                     int32_t conv_info_num) override;
  HTIF_HANDLE IdfEngine() const override { return workers_[0].engines[0]; }
  void EndEnginesFrom(int32_t thread) override;

 private:
  // What worker k keeps besides its bit copier and message buffer: the
  // engines it drives (one per conversion, made at page start), its share
  // of the band, and what its share of the last band or flush produced.
  // Each record starts a cache line of its own: the workers write theirs
  // while the others run.
  struct alignas(64) Worker {
    HTIF_HANDLE engines[kMaxConvs] = {};
    uint32_t result = 0;
    int32_t firstPos = -1;  // the first vertical position it produced, -1 none
    int32_t lineCount = 0;  // output lines it produced
    HT_DO_OUTPUT conv[kMaxConvs] = {};
    HT_DO_OUTPUT groups[kMaxGroups] = {};
    CBandOutputSet itemLines;  // one item's lines for the item counter
  };

  uint32_t InitEngines();
  uint32_t ResetVPositions();
  int32_t BandSpans(ByteSpan* spans) override;
  uint32_t FillItems(int32_t threads, int32_t area_info_num, const AREA_INFO* areas, int32_t bandbmp_info_num,
                     const BANDBMP_INFO* bandbmps, int32_t image_info_num, const IMAGE_INFO* images,
                     bool* singleThread);
  HT_DO_PARAM& Item(int32_t item, int32_t conversion) {
    return items_[static_cast<size_t>(item) * static_cast<size_t>(itemStride_) + static_cast<size_t>(conversion)];
  }
  const HT_DO_PARAM& Item(int32_t item, int32_t conversion) const {
    return items_[static_cast<size_t>(item) * static_cast<size_t>(itemStride_) + static_cast<size_t>(conversion)];
  }
  int32_t OutputOffset(int32_t item) const;
  // The band on its threads; with `take` the caller takes its pieces of
  // whole `unit`s of lines.
  uint32_t RunBand(const PieceTaker* take, int32_t unit, const ItemCounter* count, uint32_t* takeResult);
  // Item i of worker k, whose items run in line order; after a failing
  // item the worker's later ones do not run (its engines' state is not
  // sound). With `pieces` each item's end is marked for the caller.
  bool RunItem(int32_t k, int32_t i, int32_t headNum, int32_t split, bool pieces);
  // Item `item` on worker k's engines, its lines from `offset` on; with
  // `keep` the records of its last pass that produced lines go there.
  uint32_t ProcessBandPart(int32_t k, int32_t item, int32_t offset, int32_t headNum, int32_t split,
                           HT_DO_OUTPUT* keep);
  uint32_t LayPiece(CBandOutputSet* set, int32_t records, int32_t row, int32_t firstLine, int32_t lines) override;
  // Ends and joins the worker threads (none may be running a share).
  void StopWorkers();
  // Conversion records -> group records, with every copy bounded by the
  // buffers.
  uint32_t Distribute(HT_DO_OUTPUT* conv, HT_DO_OUTPUT* groups);
  // The records a thread (or a flush) made replace the shared ones; each
  // shared record keeps its buffer.
  void Publish(const HT_DO_OUTPUT* conv, const HT_DO_OUTPUT* groups);
  void FreeBuffers();

  Worker workers_[kMaxThreads];
  // The band's work items, one record per conversion of the page each;
  // grows with the item and conversion counts and is kept.
  std::vector<HT_DO_PARAM> items_;
  int32_t itemStride_ = 0;  // records per item
  // The band's item counter while it runs; NULL: none.
  const ItemCounter* count_ = nullptr;
  // A band in pieces: the conversion and group records of each item's last
  // pass that produced lines, ConvNum() + GroupNum() per item.
  std::vector<HT_DO_OUTPUT> itemRecords_;

  // Buffers: one per conversion, one allocation split among the groups.
  std::vector<uint8_t> convBuffers_[kMaxConvs];
  int64_t convSize_[kMaxConvs] = {};      // bytes in use of the buffer
  int64_t convLineSize_[kMaxConvs] = {};  // size / output height
  std::vector<uint8_t> outputAlloc_;
  int64_t outputBufSize_ = 0;  // per group
  uint8_t* groupBuffers_[kMaxGroups] = {};
  HT_DO_OUTPUT convRecords_[kMaxConvs] = {};
  HT_DO_OUTPUT groupRecords_[kMaxGroups] = {};

  CImageDump dumps_[kMaxConvs];
};

}  // namespace vorn::core

#endif
