/*
 * Carries the job, page and repeat-mode steps that output stages share, sending command records
 * through the spool and keeping the dot counter in step. Initialize creates the spool and loads
 * the command resource, StartJob starts the spool thread, pages run between StartPage and EndPage,
 * and EndJob stops the thread before Terminate releases everything. Records go out through
 * SendRecord when IsPrinterDataOn holds, and spool refusals are turned into VORN_ERR_SPOOL by
 * ReportSpoolFailure. A few flags (firstPage_, settingsChanged_, repeatMode_, repeatPage_) decide
 * which records a page or job end needs.
 */
#include "core/pipeline/output_stage.h"

#include <cstdarg>
#include <new>

#include "common/platform/try_make.h"
#include "common/resfile/base.h"
#include "core/diag/core_trace_log.h"
#include "core/params/param_ids.h"
#include "core/params/param_manager.h"
#include "core/params/param_store.h"
#include "vorn_result.h"

namespace vorn::core {

// The stage starts with a pool of its own and shares it with the dot counter; SetWorkerPool can
// replace both references later.
COutputStage::COutputStage() : pool_(std::make_shared<platform::WorkerPool>()) { dotCounter_.SetWorkerPool(pool_); }

COutputStage::~COutputStage() { ReleaseOutputResources(); }

// ---- Helpers ----------------------------------------------------------------

void COutputStage::WriteMessage(const char* format, ...) {
  va_list args;
  va_start(args, format);
  message_.FormatV(format, args);
  va_end(args);
  // The formatted text stays in message_ even when there is no logger to write it to.
  if (logger_ != nullptr) logger_->WriteErrorText(message_.c_str());
}

uint32_t COutputStage::ReportSpoolFailure() {
  // Spool calls signal refusal by returning 0. Their callers come through here so the failure is
  // acknowledged at the spool as well as returned.
  if (spool_ != nullptr) spool_->AcknowledgeFailure();
  return VORN_ERR_SPOOL;
}

uint32_t COutputStage::HandOverBand() {
  // Without a running thread the host is called directly, so there is no queued band to wait for.
  if (spool_ == nullptr || !spool_->ThreadRunning()) return VORN_OK;
  return spool_->SpoolWaitEmpty() != 0 ? VORN_OK : ReportSpoolFailure();
}

uint32_t COutputStage::SendRecord(uint32_t tag, uint32_t recordId) {
  if (spool_ == nullptr) return VORN_ERR_INTERNAL;
  // The tag is set first so that it applies to the record that follows. Without a command resource
  // the tag alone is set and the call succeeds.
  if (spool_->SpoolSetTag(tag) == 0) return ReportSpoolFailure();
  const uint32_t r = commandResource_ != nullptr ? commandResource_->SendCommand(recordId, spool_.get()) : VORN_OK;
  // A refusal inside SendCommand still has to be acknowledged; other errors pass through
  // unchanged.
  if (r == VORN_ERR_SPOOL) return ReportSpoolFailure();
  return r;
}

// ---- Switches ---------------------------------------------------------------

bool COutputStage::IsPrinterDataSpool() {
  // The ink amount and halftone spool types do not carry printer data, so command records are kept
  // from them.
  return spool_ != nullptr && spool_->spoolType() != kSpoolInkAmount && spool_->spoolType() != kSpoolHalftone;
}

bool COutputStage::IsPrinterDataOn() {
  int32_t v = 0;
  // An absent dot count parameter, or a value other than 0 and 1, switches printer data off. True
  // also implies that spool_ exists, which the callers rely on when they use it unchecked.
  return IsPrinterDataSpool() && ReadParam(paramManager_, kParamDotCount).First(&v) && (v == 0 || v == 1);
}


// ---- Set-up -------------------------------------------------------------------

void COutputStage::SetPrtInfoSet(CPRTInfoSet* page) {
  prtInfo_ = page;
  dotCounter_.SetPrtInfoSet(page);
}

void COutputStage::SetLogger(CCoreTraceLog* logger) {
  logger_ = logger;
  dotCounter_.SetLogger(logger);
}

void COutputStage::SetParamManager(CParamManager* manager) {
  // Has to be set before Initialize: the spool gets the manager there, at its creation, and this
  // setter does not pass a later one on to it.
  paramManager_ = manager;
  dotCounter_.SetParamManager(manager);
}

void COutputStage::SetWorkerPool(std::shared_ptr<platform::WorkerPool> pool) {
  // A null pool is ignored, so the stage and the dot counter keep the one they have.
  if (pool == nullptr) return;
  pool_ = std::move(pool);
  // Passes the member, since the argument is empty after the move.
  dotCounter_.SetWorkerPool(pool_);
}

uint32_t COutputStage::Initialize(int32_t spoolType, SPOOL_FUNC spoolFunc, void* userData) {
  // A spool from an earlier call is kept, so a repeated Initialize after a failed load reloads the
  // command resource on the same spool.
  if (spool_ == nullptr) {
    spool_ = platform::TryMake<CSpool>(spoolType, spoolFunc, userData);
    if (spool_ == nullptr) return VORN_ERR_MEMORY;
    spool_->SetParamManager(paramManager_);
    dotCounter_.SetSpool(spool_.get());
  }
  if (paramManager_ == nullptr) return VORN_ERR_INTERNAL;

  const char* path = paramManager_->TextValue(kParamCommandFile);
  if (path == nullptr) {
    WriteMessage("Command Resource path = KQ_NULL\n");
    return VORN_ERR_FILE_OPEN | VORN_LAYER_COMMAND;
  }

  commandResource_ = platform::TryMake<CCommandResource>();
  if (commandResource_ == nullptr) {
    WriteMessage("new fail(CommandResource)\n");
    return VORN_ERR_MEMORY | VORN_LAYER_COMMAND;
  }
  void* source = nullptr;
  VORN_GET_VALUE_CALLBACK callback = nullptr;
  CommandValueSource(&source, &callback);
  if (commandResource_->LoadCommandResource(path, source, callback) == 0) {
    uint32_t code = 0;
    // This text belongs to commandResource_, so the messages have to be written before the reset
    // below frees it.
    const char* why = commandResource_->failure().c_str();
    if (commandResource_->damaged()) {
      WriteMessage("Command resource file damaged [%s]: %s\n", path, why);
      code = VORN_ERR_FILE_OPEN | VORN_LAYER_COMMAND;
    } else if (commandResource_->recognised()) {
      WriteMessage("Command resource path wrong [%s]: %s\n", path, why);
      code = VORN_ERR_FILE_OPEN | VORN_LAYER_COMMAND;
    } else {
      WriteMessage("Command resource file wrong [%s]: %s\n", path, why);
      code = VORN_ERR_FILE_CONTENT | VORN_LAYER_COMMAND;
    }
    // Drops the resource that failed to load, so later steps cannot send records from it. The
    // spool stays.
    commandResource_.reset();
    return code;
  }

  if (IsPrinterDataOn()) {
    if (const uint32_t r = SendRecord(kTagJob, kCmdInitialize); r != VORN_OK) return r;
  }
  return dotCounter_.StartLink();
}

void COutputStage::CommandValueSource(void** source, VORN_GET_VALUE_CALLBACK* callback) {
  *source = paramManager_->GetStore();
  *callback = &GetValueCallback;
}

// ---- Job ------------------------------------------------------------------------

uint32_t COutputStage::StartJob() {
  dotCounter_.PrepareDotCountInks(0, 1);
  uint32_t result = VORN_OK;
  if (IsPrinterDataOn()) {
    void* ring = nullptr;
    // Without the buffer size parameter the thread start is tried with a null ring.
    if (paramManager_->GetValuePtr(kParamSpoolBufferSize, &ring, 0) != VORN_OK) ring = nullptr;
    if (spool_->StartSpoolThread(static_cast<int32_t*>(ring)) != VORN_OK) {
      // The job runs without a ring: the host is called directly.
      WriteMessage("Callback thread creatre error\n");
    }
    if (spool_->SpoolPutMarker() == 0) return ReportSpoolFailure();
    if (HasCommandResource()) {
      if (const uint32_t r = SendRecord(kTagJob, kCmdStartJob); r != VORN_OK) return r;
    }
    // A failed wait is remembered rather than returned at once: the dot counter still starts its
    // job and the flags are set, and the failure is returned at the end.
    if (spool_->SpoolWaitEmpty() == 0) result = ReportSpoolFailure();
  }
  if (const uint32_t r = dotCounter_.StartJob(); r != VORN_OK) return r;
  // Together these two flags make the first page send its setup record and its start record.
  firstPage_ = 1;
  settingsChanged_ = 1;
  pageOpen_ = 1;
  return result;
}

uint32_t COutputStage::EndJob() {
  // The count is closed first; if that fails, no closing records are sent.
  if (const uint32_t r = dotCounter_.EndJob(); r != VORN_OK) return r;
  uint32_t result = VORN_OK;
  if (IsPrinterDataOn()) {
    if (spool_->SpoolPutMarker() == 0) return ReportSpoolFailure();
    int32_t mode = kPageModeCutPaper;  // a job without pages may not have one
    ReadParam(paramManager_, kParamEndMode).First(&mode);
    // When the last page ended in repeat mode it was treated as cut paper, so the job end follows
    // the same mode.
    if (repeatPage_ != 0) mode = kPageModeCutPaper;
    // Earlier output has to be through before the closing records go out.
    if (spool_->SpoolWaitEmpty() == 0) return ReportSpoolFailure();
    if (HasCommandResource()) {
      // EndPageSteps sends no eject or page mode record in banner mode, so the last page is closed
      // here, before the end of the job.
      if (mode == kPageModeBanner) {
        if (const uint32_t r = SendRecord(kTagPage, kCmdPageEject); r != VORN_OK) return r;
        if (const uint32_t r = SendRecord(kTagPage, kCmdPageMode); r != VORN_OK) return r;
        if (const uint32_t r = SendRecord(kTagJob, kCmdEndJob); r != VORN_OK) return r;
      } else if (mode == kPageModeCutPaper || mode == kPageModeColorBase) {
        if (const uint32_t r = SendRecord(kTagJob, kCmdEndJob); r != VORN_OK) return r;
      } else {
        result = VORN_ERR_PARAM_OUTRANGE;
      }
    }
    // The queue is emptied before the thread is stopped, so no queued data is left behind.
    if (spool_->SpoolWaitEmpty() == 0) return ReportSpoolFailure();
    if (result == VORN_OK) {
      result = spool_->StopSpoolThread();
      if (result == VORN_ERR_SPOOL) result = ReportSpoolFailure();
    }
  }
  repeatMode_ = 0;
  return result;
}

uint32_t COutputStage::Terminate() {
  // The link and the resources go whatever the terminate record met; the
  // first failure is the result.
  uint32_t result = VORN_OK;
  // The record needs both the spool and the command resource, so it goes out before the release
  // below.
  if (IsPrinterDataOn() && HasCommandResource()) result = SendRecord(kTagJob, kCmdTerminate);
  const uint32_t link = dotCounter_.Terminate();
  if (result == VORN_OK) result = link;
  ReleaseOutputResources();
  return result;
}

void COutputStage::ReleaseOutputResources() {
  // Runs again from the destructor after Terminate, so the steps here have to bear being repeated.
  commandResource_.reset();
  spool_.reset();
  // The dot counter holds a plain pointer to the spool just destroyed, so it has to be cleared
  // along with it.
  dotCounter_.SetSpool(nullptr);
  dotCounter_.Release();
}

// ---- Pages --------------------------------------------------------------------

uint32_t COutputStage::BeginPage(CPRTInfoSet* page, int32_t inkNum, const uint32_t* inkCodes,
                                 const uint8_t* htInkCodes, int32_t pageMode, int32_t* pageModeOut) {
  if (page == nullptr || inkCodes == nullptr || htInkCodes == nullptr) return VORN_ERR_PARAM;
  prtInfo_ = page;
  int32_t mode = 0;
  // Here the mode is required, unlike in EndJob, which falls back to cut paper.
  if (!ReadParam(paramManager_, kParamEndMode).First(&mode)) return VORN_ERR_PARAM;
  // Repeat mode replaces the mode before the range check, so an out-of-range parameter does not
  // matter while it is on.
  if (repeatMode_ != 0) mode = kPageModeCutPaper;
  if (mode > kPageModeColorBase) return VORN_ERR_PARAM_OUTRANGE;
  // The bound protects the fixed ink arrays filled below.
  if (inkNum < 0 || inkNum > kMaxInks) return VORN_ERR_PARAM_OUTRANGE;

  inkNum_ = inkNum;
  // The codes are copied because CountBand and StartItemCount use them long after this call, when
  // the caller's arrays may be gone.
  for (int32_t i = 0; i < inkNum; ++i) {
    inkCodes_[i] = inkCodes[i];
    htInkCodes_[i] = htInkCodes[i];
  }
  if (const uint32_t r = dotCounter_.StartPage(pageMode, inkNum, inkCodes_, htInkCodes_); r != VORN_OK) return r;
  // Lets EndPageSteps count the new page once.
  pageCounted_ = false;
  *pageModeOut = mode;
  return VORN_OK;
}

void COutputStage::PageStarted() {
  // From here on a page counts as neither first nor changed, so the next StartPage sends its short
  // form.
  settingsChanged_ = 0;
  firstPage_ = 0;
  pageOpen_ = 1;
  repeatPage_ = 0;
}

uint32_t COutputStage::StartPage(CPRTInfoSet* page, int32_t inkNum, const uint32_t* inkCodes,
                                 const uint8_t* htInkCodes, int32_t /*reserved*/, int32_t pageMode) {
  int32_t mode = 0;
  if (const uint32_t r = BeginPage(page, inkNum, inkCodes, htInkCodes, pageMode, &mode); r != VORN_OK) return r;
  if (IsPrinterDataOn() && HasCommandResource()) {
    // A banner whose settings changed after the first page gets a page mode record ahead of the
    // new setup.
    if (mode == kPageModeBanner && settingsChanged_ != 0 && firstPage_ == 0) {
      if (const uint32_t r = SendRecord(kTagPage, kCmdPageMode); r != VORN_OK) {
        WriteMessage("Unkown Banner print mode [%d]\n", 1);
        return r;
      }
    }
    // After StartJob both flags are 1, so page one sends setup and start. On page two both are 0:
    // cut paper and colour base send just the start record, and a banner sends nothing.
    if (settingsChanged_ != 0) {
      if (const uint32_t r = SendRecord(kTagPageSetup, kCmdPageSetup); r != VORN_OK) return r;
      if (const uint32_t r = SendRecord(kTagPage, kCmdStartPage); r != VORN_OK) {
        WriteMessage("Unknown in page command send [%d]\n", mode);
        return r;
      }
    } else if (firstPage_ == 0 && (mode == kPageModeCutPaper || mode == kPageModeColorBase)) {
      if (const uint32_t r = SendRecord(kTagPage, kCmdStartPage); r != VORN_OK) {
        WriteMessage("Unknown in cut paper or colorbase mode [%d]\n", mode);
        return r;
      }
    }
    // In page mode 1 a page without changed settings sends nothing.
  }
  // Reached only after the records went out, so a failed start leaves the flags alone and a second
  // try sends the same records.
  PageStarted();
  return VORN_OK;
}

uint32_t COutputStage::SendStartCommands() {
  if (IsPrinterDataOn() && HasCommandResource()) return SendRecord(kTagJob, kCmdStartCommands);
  return VORN_OK;
}

uint32_t COutputStage::EndPage(int32_t terminate, int32_t pageMode) { return EndPageSteps(terminate, pageMode, true); }

uint32_t COutputStage::EndPageSteps(int32_t terminate, int32_t pageMode, bool sendRecords) {
  // With sendRecords false the dots are still counted and the spool waits still run; just the
  // command records are left out.
  const bool printerData = IsPrinterDataOn() && sendRecords;
  // A page end called again after a failure counts the page's dots once.
  if (!pageCounted_) {
    if (const uint32_t r = dotCounter_.EndPage(); r != VORN_OK) return r;
    pageCounted_ = true;
  }
  int32_t mode = pageMode;
  if (repeatMode_ != 0) {
    // EndJob reads repeatPage_ to choose its mode, and PageStarted clears it when another page
    // follows.
    repeatPage_ = 1;
    mode = kPageModeCutPaper;
  } else {
    repeatPage_ = 0;
  }
  if (spool_ == nullptr) return VORN_ERR_INTERNAL;
  // A failure met here stays pending and is reported by the wait below.
  if (terminate == 0) spool_->SpoolWaitPageEnd();

  uint32_t result = VORN_OK;
  if (printerData && HasCommandResource()) {
    // A nonzero terminate skips the end-of-page record, yet the records for the mode below are
    // still sent.
    if (terminate == 0) {
      if (const uint32_t r = SendRecord(kTagPage, kCmdEndPage); r != VORN_OK) return r;
      pageOpen_ = 0;
    }
    // Cut paper ejects and then sends the page mode record, and colour base sends the page mode
    // record alone. A banner sends neither, as its sheet goes on until EndJob closes it.
    switch (mode) {
      case kPageModeCutPaper:
        if (const uint32_t r = SendRecord(kTagPage, kCmdPageEject); r != VORN_OK) return r;
        if (const uint32_t r = SendRecord(kTagPage, kCmdPageMode); r != VORN_OK) return r;
        break;
      case kPageModeBanner: break;
      case kPageModeColorBase:
        if (const uint32_t r = SendRecord(kTagPage, kCmdPageMode); r != VORN_OK) return r;
        break;
      default: result = VORN_ERR_PARAM_OUTRANGE; break;
    }
  }
  // The wait also runs after an out-of-range mode, and a spool failure found here replaces that
  // result.
  if (spool_->SpoolWaitEmpty() == 0) return ReportSpoolFailure();
  return result;
}

// ---- Repeat mode ----------------------------------------------------------------

uint32_t COutputStage::SendRepeatRecord(uint32_t recordId) {
  if (!IsPrinterDataOn()) return VORN_OK;
  // The marker and the wait below enclose the record, so it is through before the caller goes on.
  if (spool_->SpoolPutMarker() == 0) return ReportSpoolFailure();
  if (HasCommandResource()) {
    if (const uint32_t r = SendRecord(kTagRepeat, recordId); r != VORN_OK) return r;
  }
  if (spool_->SpoolWaitEmpty() == 0) return ReportSpoolFailure();
  return VORN_OK;
}

uint32_t COutputStage::StartRepeatMode() {
  if (const uint32_t r = SendRepeatRecord(kCmdStartRepeat); r != VORN_OK) return r;
  // Set once the record was accepted. From then on BeginPage and EndPageSteps treat pages as cut
  // paper, whatever the mode parameter says.
  repeatMode_ = 1;
  if (paramManager_ == nullptr) return VORN_ERR_INTERNAL;
  const int32_t zero = 0;
  return paramManager_->SetValueCore(kParamRepeatCounter, &zero, 1, 0);
}

uint32_t COutputStage::DoRepeat() { return SendRepeatRecord(kCmdDoRepeat); }

uint32_t COutputStage::EndRepeatMode() {
  // If the record fails, repeat mode stays on.
  if (const uint32_t r = SendRepeatRecord(kCmdEndRepeat); r != VORN_OK) return r;
  repeatMode_ = 0;
  return VORN_OK;
}

// ---- Values -------------------------------------------------------------------

uint32_t COutputStage::SetValue(uint32_t id, const void* values, int32_t count, int32_t flags) {
  if (paramManager_ == nullptr) return VORN_ERR_INTERNAL;
  return paramManager_->SetValueCore(id, values, count, flags);
}

uint32_t COutputStage::GetValueCopy(uint32_t id, void* buffer, int32_t* count, int32_t check) {
  if (paramManager_ == nullptr) return VORN_ERR_INTERNAL;
  return paramManager_->GetValueCopy(id, buffer, count, check);
}

uint32_t COutputStage::GetValuePtr(uint32_t id, void** pointer, int32_t check) {
  if (paramManager_ == nullptr) return VORN_ERR_INTERNAL;
  return paramManager_->GetValuePtr(id, pointer, check);
}

uint32_t COutputStage::GetValueCount(uint32_t id, int32_t* count, int32_t check) {
  if (paramManager_ == nullptr) return VORN_ERR_INTERNAL;
  return paramManager_->GetValueCount(id, count, check);
}

// ---- Bands --------------------------------------------------------------------

uint32_t COutputStage::HalftonedBandOut(CPRTInfoSet*, const VORN_RECT*, int32_t, uint8_t**, int32_t,
                                        const HT_DO_OUTPUT*, int32_t) {
  // Accepts the band and does nothing; a stage that handles or refuses such bands has to override
  // this.
  return VORN_OK;
}

uint32_t COutputStage::BandOut(CBandOutputSet* band, int32_t, const uint32_t*, int32_t) {
  // The base only counts dots. A stage that sends pixels calls this first and then adds its own
  // output, and the ink arguments are unused because the page's inks were saved by BeginPage.
  return CountBand(band, nullptr);
}

// Piecewise output is refused here, so a stage that supports it has to override both this and
// EndBandPieces.
uint32_t COutputStage::BandPiece(const CBandOutputSet&, bool) { return VORN_ERR_INTERNAL; }
uint32_t COutputStage::EndBandPieces(CBandOutputSet*, uint32_t) { return VORN_ERR_INTERNAL; }

uint32_t COutputStage::CountBand(CBandOutputSet* band, BesideWork* beside) {
  // Uses the ink count and halftone codes saved at the page start, so a page has to be started
  // before its bands are counted.
  return dotCounter_.CountBand(band, inkNum_, htInkCodes_, beside);
}

bool COutputStage::StartItemCount() { return dotCounter_.StartItemCount(inkNum_, htInkCodes_); }

void COutputStage::CountItem(const CBandOutputSet& lines, int32_t worker) { dotCounter_.CountItem(lines, worker); }

void COutputStage::DropItemCount() { dotCounter_.DropItemCount(); }

void COutputStage::AddBandArea(const AREA_INFO* areas) { dotCounter_.AddBandArea(areas); }

// The base keeps no lines back, so flushing and moving down succeed without work and nothing is
// ever pending. A stage that buffers output has to override these together.
uint32_t COutputStage::Flush() { return VORN_OK; }
uint32_t COutputStage::MoveDown(int32_t, int32_t) { return VORN_OK; }
bool COutputStage::HasPendingOutput() { return false; }

}  // namespace vorn::core
