// The weave output stage: spool types 0 and 1 (and every type without a
// stage of its own) turn halftoned bands into printer data through the weave
// module peldapi; spool types 2 and 3 hand each output group of a band to
// the host's ink-amount or halftone callback instead.
//
// One weave instance receives the whole band in one TXIF_DoTravex call
// with all output groups; its output goes straight into the spool. With
// several instances (parameter 1645, else 1610; at most 16), instance i
// weaves layer entry i of the band: the band is cut into chunks of the feed
// unit the module reported at page start, and the instances run on up to
// 16 threads of the stage's worker pool (parameter 289; the pool's threads
// are kept from band to band and end with the job, the stage's termination
// or its deletion). With dot counting on, one instance weaves the band on
// the caller's thread beside the count; several weave after it.
// The instances' output is collected per instance and chunk, and each
// chunk's is sent in instance order, followed by a vertical-feed command
// (ESC ( v, 4-byte amount) whenever the chunk crossed a feed-unit boundary.
// An instance goes on to its next chunk without waiting for the others (one
// run of the pool a band): the instances share no state, and what reaches
// the host is the same, chunk by chunk, as when every chunk waited.
//
// Layered output (parameter 1645 = L above 0): each band's 2-bit planes at
// the print resolution (1566 x 1567) are split by the line mapper into L
// phase planes, which instance i weaves as layer entry i; lines that do not
// fill a cell row wait for the next band, and the page processor's final
// flush maps them. A new page starts with nothing pending.
//
// Weave failures carry the output layer bits; a module result whose top byte
// is 0 (a refused draw) is reported as VORN_ERR_INTERNAL | VORN_LAYER_OUTPUT |
// result (StageFailure); over several chunks or instances the first failure
// is the one returned. A weave call that failed while the host refused a
// block reports the spool's failure (0x0D000000) instead. An instance whose
// weave call failed is not used for another page: the page end (a cancel
// with terminate 1 without it) ends such instances, and the next page start
// makes new ones.
#ifndef VORN_CORE_PIPELINE_WEAVE_OUTPUT_STAGE_H
#define VORN_CORE_PIPELINE_WEAVE_OUTPUT_STAGE_H

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "core/pipeline/engine_module.h"
#include "core/pipeline/line_mapper.h"
#include "core/pipeline/output_stage.h"
#include "txif.h"

namespace vorn::core {

// The collected output of one parallel weave instance: its blocks one after
// the other in `bytes`, block b ending at ends[b]. The storage is kept from
// band to band.
struct CCollectList {
  static constexpr size_t kMaxBlocks = 65535;
  int32_t index = 0;
  const uint8_t* collecting = nullptr;  // the stage's flag: 1 while a band's chunks run
  CSpool* spool = nullptr;
  std::vector<uint8_t> bytes;
  std::vector<size_t> ends;
  size_t chunkStart = 0;  // the first block of the chunk being drawn

  // The end of the bytes of the first `blocks` blocks.
  size_t End(size_t blocks) const { return blocks == 0 ? 0 : ends[blocks - 1]; }
  void Clear() {
    bytes.clear();
    ends.clear();
    chunkStart = 0;
  }
};

// The raster-out callback of parallel instances: while collecting, keeps a
// copy of the block in the list (1; 0 when it cannot be copied or the
// chunk already holds kMaxBlocks blocks); otherwise passes it to
// SpoolRasterOut. 0 for a NULL list.
uint32_t CollectRasterOut(void* collectList, const uint8_t* data, uint32_t size);

class COutputStageTravex : public COutputStage {
 public:
  static constexpr int32_t kMaxInstances = 16;
  static constexpr uint32_t kWorkBufferSize = 2048;
  // Chunks of a band drawn in one run of the workers.
  static constexpr int32_t kChunksPerRun = 64;
  // The largest feed unit that the chunks of several instances take.
  static constexpr uint32_t kMaxFeedUnit = static_cast<uint32_t>(std::numeric_limits<int32_t>::max());

  COutputStageTravex();
  ~COutputStageTravex() override;

  uint32_t Initialize(int32_t spoolType, SPOOL_FUNC spoolFunc, void* userData) override;
  uint32_t StartJob() override;
  uint32_t StartPage(CPRTInfoSet* page, int32_t inkNum, const uint32_t* inkCodes, const uint8_t* htInkCodes,
                     int32_t reserved, int32_t pageMode) override;
  uint32_t EndPage(int32_t terminate, int32_t pageMode) override;
  uint32_t EndJob() override;
  uint32_t Terminate() override;
  uint32_t HalftonedBandOut(CPRTInfoSet* page, const VORN_RECT* rect, int32_t reserved, uint8_t** planes,
                            int32_t groupCount, const HT_DO_OUTPUT* groups, int32_t final) override;
  uint32_t BandOut(CBandOutputSet* band, int32_t htInkNum, const uint32_t* htInkList, int32_t final) override;
  // A band without layered output goes to the weave in pieces as well: one
  // weave instance takes the lines in any runs, in order, with the same
  // result; several take them in whole chunks of the feed unit, which the
  // caller draws alone, instance after instance (the pool's threads are
  // halftoning the band's later lines). The dots are counted over the
  // whole band.
  bool TakesBandPieces() override;
  int32_t BandPieceLines() override;
  uint32_t BandPiece(const CBandOutputSet& piece, bool first) override;
  uint32_t EndBandPieces(CBandOutputSet* band, uint32_t pieceResult) override;
  void ReleaseOutputResources() override;
  uint32_t Flush() override;
  uint32_t MoveDown(int32_t fromLine, int32_t toLine) override;
  bool HasPendingOutput() override;

  int32_t instanceCount() const { return instanceCount_; }
  int32_t threadCount() const { return threadCount_; }
  uint32_t feedUnit() const { return feedUnit_; }
  void* handle(int32_t i) const { return handles_[i]; }
  const TXIF_INIT_PARAM& savedInitParam() const { return savedInitParam_; }

 private:
  uint32_t CreateWeaveInstances(int32_t inkNum);
  // With several instances, `alone` (a piece of a band) has the caller draw
  // them all, in instance order, beside no thread of the pool.
  uint32_t WeaveBand(const CBandOutputSet& band, int32_t final, bool alone = false);
  // What one instance's weave call takes of a band: every output group's
  // planes (group record 0 first), each read from its own record.
  uint32_t GroupPlanes(const CBandOutputSet& band, int32_t groups, TXIF_DO_PARAM* p);
  // Sends a chunk: the instances' blocks [from[i], to[i]) of their lists,
  // then the feed when the chunk reached the next unit.
  uint32_t SendChunk(const TXIF_DO_PARAM* params, int32_t lines, const size_t* from, const size_t* to);
  uint32_t SendToHost(const CBandOutputSet& band, int32_t htInkNum, const uint32_t* htInkList);
  // Maps the band (or, for the final flush, what is pending) into phase
  // planes and weaves them.
  uint32_t LayeredBandOut(const CBandOutputSet* band, int32_t layers, int32_t final);
  uint32_t SendFeed(int32_t amount);
  void ClearCollected();
  // A weave call failed: its instance is not used again in the page. The
  // spool's failure (0x0D000000) when the host refused a block meanwhile,
  // else the module's result with the output layer bits.
  uint32_t WeaveFailure(uint32_t moduleResult);
  // Ends the page's instances (the next page start makes new ones).
  void DropWeaveInstances();

  std::unique_ptr<CTxModule> txModule_;
  void* handles_[kMaxInstances] = {};
  CCollectList collectLists_[kMaxInstances];
  TXIF_INIT_PARAM savedInitParam_{};
  // One work buffer per instance: instances run side by side.
  uint8_t workBuffers_[kMaxInstances][kWorkBufferSize] = {};
  int32_t instanceCount_ = -1;
  int32_t threadCount_ = -1;
  uint8_t collecting_ = 0;
  uint32_t feedUnit_ = 0;  // the last nonzero unit the module reported
  int32_t accumulatedFeed_ = 0;
  // A weave call of the current page failed (WeaveFailure).
  bool weaveFailed_ = false;
  // The instances ended the current page (EndPage).
  bool pageEndWoven_ = false;
  int32_t hrInkCodes_[kMaxInks] = {};
  // What a run of up to kChunksPerRun chunks draws: the instances'
  // parameters and results, and where each chunk's blocks end in their
  // lists, by chunk and instance.
  struct ChunkRun {
    TXIF_DO_PARAM params[kChunksPerRun][kMaxInstances];
    uint32_t results[kChunksPerRun][kMaxInstances];
    size_t ends[kChunksPerRun][kMaxInstances];
  };
  ChunkRun run_{};
  // A chunk's output as it goes to the spool, kept from chunk to chunk.
  std::vector<uint8_t> sendBuffer_;
  // The output groups' planes side by side when their records do not
  // already lie so, kept from band to band.
  std::vector<uint8_t> groupPlanes_;
  // Layered output: the mapper, the shape of the last band's record (the
  // flush maps with it) and the set of mapped planes handed to the weave.
  CLineMapper lineMapper_;
  HT_DO_OUTPUT layeredShape_{};
  CBandOutputSet layeredSet_;
};

}  // namespace vorn::core

#endif
