// The output stage: the back half of a page processor. It owns the spool and
// the command resource, turns job, page and repeat-mode events into the
// command-resource records that open and close them, and receives the
// halftoned bands of each page. COutputStage is the common base; the
// concrete stages (weave output, page commands, mapped output) derive from
// it and override the band operations.
//
// Records and their tags:
//   0  Initialize, once the command resource is loaded       100
//   1  SendStartCommands                                     100
//   2  StartJob                                              100
//   3  StartPage when settings changed                       210
//   4  StartPage                                             220
//   8  StartPage in page mode 1 after a change; EndPage in
//      page modes 0 and 2; EndJob in page mode 1             220
//   6  EndPage unless the page is cancelled                  220
//   7  EndPage in page mode 0; EndJob in page mode 1         220
//   9  EndJob                                                100
//   10 Terminate                                             100
//   11, 12, 13  StartRepeatMode, DoRepeat, EndRepeatMode     200
// A record is sent only while printer data are on (IsPrinterDataOn) and a
// command resource is loaded; one that the resource lacks sends nothing.
//
// Every operation runs on the host's thread. Results are the core's codes
// without the output layer bits (the page processor adds them). A spool
// failure (the host refused a block) ends the operation with 0x0D000000 and
// is then acknowledged, so it is reported exactly once.
//
// Dot counting and the ink-consumption link are the stage's dot counter
// (CDotCounter, dot_count.h): the stage's operations take its steps, and
// BandOut counts each band with it.
//
// The band work of the stages (the dot counting, the weave instances, the
// strips) runs on one worker pool, the core instance's, which the page
// processor hands to the stage before Initialize; until then the stage has
// a pool of its own.
#ifndef VORN_CORE_PIPELINE_OUTPUT_STAGE_H
#define VORN_CORE_PIPELINE_OUTPUT_STAGE_H

#include <cstdint>
#include <memory>

#include "common/platform/error_text.h"
#include "common/platform/worker_pool.h"
#include "core/pipeline/band_output_set.h"
#include "core/pipeline/command_resource.h"
#include "core/pipeline/dot_count.h"
#include "core/pipeline/spool.h"
#include "htif.h"
#include "vornkg.h"

namespace vorn::core {

// Values of the page-mode parameter.
inline constexpr int32_t kPageModeCutPaper = 0;
inline constexpr int32_t kPageModeBanner = 1;
inline constexpr int32_t kPageModeColorBase = 2;

class CCoreTraceLog;
class CParamManager;
class CPRTInfoSet;

class COutputStage {
 public:
  static constexpr int32_t kMaxInks = VORN_INK_NUM_MAX;

  COutputStage();
  virtual ~COutputStage();
  COutputStage(const COutputStage&) = delete;
  COutputStage& operator=(const COutputStage&) = delete;

  // Creates the spool (once), loads the command resource of parameter 268
  // and sends record 0.
  virtual uint32_t Initialize(int32_t spoolType, SPOOL_FUNC spoolFunc, void* userData);
  virtual uint32_t StartJob();
  // htInkCodes: the halftone engine's ink-order byte of each ink; pageMode:
  // the page processor's copy of parameter 777.
  virtual uint32_t StartPage(CPRTInfoSet* page, int32_t inkNum, const uint32_t* inkCodes,
                             const uint8_t* htInkCodes, int32_t reserved, int32_t pageMode);
  virtual uint32_t SendStartCommands();
  // terminate 1: the host cancels the page.
  virtual uint32_t EndPage(int32_t terminate, int32_t pageMode);
  virtual uint32_t EndJob();
  // The terminate record, then the ink-consumption link and the resources
  // released whatever the record met; the first failure.
  virtual uint32_t Terminate();
  virtual uint32_t SetValue(uint32_t id, const void* values, int32_t count, int32_t flags);
  virtual uint32_t GetValueCopy(uint32_t id, void* buffer, int32_t* count, int32_t check);
  virtual uint32_t GetValuePtr(uint32_t id, void** pointer, int32_t check);
  virtual uint32_t GetValueCount(uint32_t id, int32_t* count, int32_t check);
  virtual uint32_t StartRepeatMode();
  virtual uint32_t DoRepeat();
  virtual uint32_t EndRepeatMode();
  virtual void SetPrtInfoSet(CPRTInfoSet* page);
  virtual void SetLogger(CCoreTraceLog* logger);
  virtual void SetParamManager(CParamManager* manager);
  // The spool type is neither 2 nor 3.
  virtual bool IsPrinterDataSpool();
  // IsPrinterDataSpool and parameter 1295 is 0 or 1 (absent: off).
  virtual bool IsPrinterDataOn();
  // Host planes already halftoned; no page processor calls it.
  virtual uint32_t HalftonedBandOut(CPRTInfoSet* page, const VORN_RECT* rect, int32_t reserved,
                                    uint8_t** planes, int32_t groupCount, const HT_DO_OUTPUT* groups,
                                    int32_t final);
  // Counts the band's dots when IsDotCountOn.
  virtual uint32_t BandOut(CBandOutputSet* band, int32_t htInkNum, const uint32_t* htInkList, int32_t final);
  // Whether the next band may come in pieces: BandPiece for each run of
  // the band's lines, in line order, together making what BandOut would
  // have sent, in place of BandOut. No by default.
  virtual bool TakesBandPieces() { return false; }
  // The lines that every piece but a band's last holds a whole number of,
  // counted from the band's first line.
  virtual int32_t BandPieceLines() { return 1; }
  // One piece of the band (a set of some of its lines, in line order after
  // the pieces before it); `first` marks the band's first piece.
  virtual uint32_t BandPiece(const CBandOutputSet& piece, bool first);
  // After the band's last piece, with the whole band: the rest of what
  // BandOut does, and BandOut's result (pieceResult: the first failed
  // piece's, 0 when none).
  virtual uint32_t EndBandPieces(CBandOutputSet* band, uint32_t pieceResult);
  // Before a band, on the caller's thread: whether its dots may be counted
  // run by run as the halftone threads make its lines (CountItem on worker
  // `worker`'s thread), in place of a count of the whole band when the
  // band is handed over; DropItemCount when they were not (CDotCounter).
  bool StartItemCount();
  void CountItem(const CBandOutputSet& lines, int32_t worker);
  void DropItemCount();
  // Deletes the command resource, the spool and the ink-consumption link.
  virtual void ReleaseOutputResources();
  virtual uint32_t Flush();
  virtual uint32_t MoveDown(int32_t fromLine, int32_t toLine);
  // Widens the page's printed rectangle by the band's areas (for the ink
  // module).
  virtual void AddBandArea(const AREA_INFO* areas);
  virtual bool HasPendingOutput();

  // A spool exists, its type is not 2, and parameter 1295 is 1 or 2.
  bool IsDotCountOn() const { return dotCounter_.IsDotCountOn(); }
  using BesideWork = CDotCounter::BesideWork;
  // BandOut's dot counting of the page's inks (CDotCounter::CountBand).
  uint32_t CountBand(CBandOutputSet* band, BesideWork* beside);

  // The instance's worker pool, before Initialize; NULL keeps the pool the
  // stage has.
  void SetWorkerPool(std::shared_ptr<platform::WorkerPool> pool);

  // The host set a value: the next page sends its page-setup record.
  void SetValueChanged(int32_t changed) { settingsChanged_ = changed; }

  CSpool* spool() const { return spool_.get(); }
  // The end of a band call: what the band queued in the spool's ring has
  // reached the host before the call returns. 0, or 0x0D000000 when the
  // spool failed.
  uint32_t HandOverBand();
  CCommandResource* commandResource() const { return commandResource_.get(); }
  CParamManager* paramManager() const { return paramManager_; }
  CCoreTraceLog* logger() const { return logger_; }
  CPRTInfoSet* prtInfo() const { return prtInfo_; }
  const char* message() const { return message_.c_str(); }
  int32_t inkNum() const { return inkNum_; }
  const uint32_t* inkCodes() const { return inkCodes_; }
  const uint8_t* htInkCodes() const { return htInkCodes_; }
  bool settingsChanged() const { return settingsChanged_ != 0; }
  bool firstPage() const { return firstPage_ != 0; }
  bool repeatMode() const { return repeatMode_ != 0; }
  bool repeatPage() const { return repeatPage_ != 0; }
  bool pageOpen() const { return pageOpen_ != 0; }
  const CDotCounter& dotCounter() const { return dotCounter_; }

 protected:
  // The pool that the stage's band work runs on.
  const std::shared_ptr<platform::WorkerPool>& workerPool() const { return pool_; }
  // Sets the tag and sends the record: 0, the record's failure, 0x0D000000
  // when the spool failed, 0x7F000000 without a spool.
  uint32_t SendRecord(uint32_t tag, uint32_t recordId);
  // A spool failure was met: acknowledges it and gives 0x0D000000.
  uint32_t ReportSpoolFailure();
  // Formats into message() and hands it to the logger when one is set.
  void WriteMessage(const char* format, ...) __attribute__((format(printf, 2, 3)));
  bool HasCommandResource() const { return commandResource_ != nullptr; }
  // Where the command resource reads the parameters it inserts: the store
  // through GetValueCallback.
  virtual void CommandValueSource(void** source, VORN_GET_VALUE_CALLBACK* callback);
  // The first steps of StartPage: the page, its mode (*mode), the inks and
  // the dot counter's page start; the records are the caller's.
  uint32_t BeginPage(CPRTInfoSet* page, int32_t inkNum, const uint32_t* inkCodes, const uint8_t* htInkCodes,
                     int32_t pageMode, int32_t* mode);
  // The page-start flags once the page's records went out.
  void PageStarted();
  // EndPage; sendRecords false skips the page-end records (the waits stay).
  uint32_t EndPageSteps(int32_t terminate, int32_t pageMode, bool sendRecords);

 private:
  // Marker, the record and the wait for the empty ring of the repeat-mode
  // operations.
  uint32_t SendRepeatRecord(uint32_t recordId);

  CParamManager* paramManager_ = nullptr;
  int32_t inkNum_ = 0;
  uint32_t inkCodes_[kMaxInks] = {};
  uint8_t htInkCodes_[kMaxInks] = {};
  std::unique_ptr<CSpool> spool_;
  std::unique_ptr<CCommandResource> commandResource_;
  CPRTInfoSet* prtInfo_ = nullptr;
  int32_t settingsChanged_ = 0;
  int32_t firstPage_ = 0;
  int32_t repeatMode_ = 0;
  int32_t repeatPage_ = 0;
  int32_t pageOpen_ = 0;
  // The dot counter's page end ran for the current page.
  bool pageCounted_ = false;
  CCoreTraceLog* logger_ = nullptr;
  platform::ErrorText message_;
  std::shared_ptr<platform::WorkerPool> pool_;
  CDotCounter dotCounter_{&message_};
};

}  // namespace vorn::core

#endif
