/*
 * Turns halftoned bands into printer data through a loadable weave module and puts the result on
 * the spool; for other spool types it hands the band's planes to host callbacks instead. Set-up
 * binds the module, a page start creates its instances, bands drive them, and the page end sends
 * them a closing call without data. One instance writes straight to the spool; several may run on
 * pool threads, so they write to collect lists that the calling thread merges in instance order.
 * The instance handles, the feed unit reported at page start and the failure flag tie these steps
 * together. Instances must be ended before the module is released.
 */
#include "core/pipeline/weave_output_stage.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <limits>
#include <new>
#include <optional>
#include <string>

#include "common/platform/try_make.h"
#include "core/diag/core_trace_log.h"
#include "core/params/param_ids.h"
#include "core/params/param_manager.h"
#include "core/params/param_store.h"
#include "core/params/print_mode_resource.h"
#include "core/params/prt_info_set.h"
#include "core/pipeline/size_limits.h"
#include "core/pipeline/stage_result.h"
#include "vorn_result.h"

namespace vorn::core {

namespace {

constexpr int32_t kWeaveResourceKind = 4;

// ESC ( v with a 4-byte parameter, then the amount in lines.
constexpr uint8_t kFeedCommand[5] = {0x1B, 0x28, 0x76, 0x04, 0x00};
// Five command bytes plus the four of the amount. SendChunk counts this into its reserve before
// AppendFeed writes, so the two have to agree.
constexpr size_t kFeedCommandSize = 9;

// The amount goes low byte first: 300 is 0x12C and is written as 2C 01 00 00.
void AppendFeed(std::vector<uint8_t>* out, int32_t amount) {
  out->insert(out->end(), std::begin(kFeedCommand), std::end(kFeedCommand));
  const auto v = static_cast<uint32_t>(amount);
  for (int k = 0; k < 4; ++k) out->push_back(static_cast<uint8_t>(v >> (8 * k)));
}

}  // namespace

// Output callback of the module when several instances run; 1 means taken, 0 refused. While the
// shared flag is 0, as it is in EndPage and Flush, data passes straight to the spool; during a run
// it lands in the instance's own list, so no lock is needed.
uint32_t CollectRasterOut(void* collectList, const uint8_t* data, uint32_t size) {
  auto* list = static_cast<CCollectList*>(collectList);
  if (list == nullptr) return 0;
  if (list->collecting == nullptr || *list->collecting == 0) return SpoolRasterOut(list->spool, data, size);
  // The block limit counts from chunkStart, so it holds for one chunk and not for the whole run.
  // Null data is refused with a size, but passes as an empty block when the size is 0.
  if (list->ends.size() - list->chunkStart >= CCollectList::kMaxBlocks || (data == nullptr && size != 0)) return 0;
  // The block is kept whole or not at all.
  try {
    // The old size stands in as the block's end until the bytes are in. With 10 bytes held and a
    // block of 4, 10 is pushed first and becomes 14 after the insert; if the push fails, the bytes
    // are still untouched.
    list->ends.push_back(list->bytes.size());
  } catch (const std::bad_alloc&) {
    return 0;
  }
  try {
    list->bytes.insert(list->bytes.end(), data, data + size);
  } catch (const std::exception&) {  // std::bad_alloc, std::length_error
    // Without this pop the list would count a block that has no bytes, and the block counts kept
    // for SendChunk would be off.
    list->ends.pop_back();
    return 0;
  }
  list->ends.back() = list->bytes.size();
  return 1;
}

// The lists share one flag, so a single store in WeaveBand switches the callbacks of all instances
// between collecting and passing through.
COutputStageTravex::COutputStageTravex() {
  for (int32_t i = 0; i < kMaxInstances; ++i) {
    collectLists_[i].index = i;
    collectLists_[i].collecting = &collecting_;
  }
}

COutputStageTravex::~COutputStageTravex() { COutputStageTravex::ReleaseOutputResources(); }

// ---- Set-up ---------------------------------------------------------------------

uint32_t COutputStageTravex::Initialize(int32_t spoolType, SPOOL_FUNC spoolFunc, void* userData) {
  // The base stage is set up first because the steps below read parameters and write messages
  // through it.
  if (const uint32_t r = COutputStage::Initialize(spoolType, spoolFunc, userData); r != VORN_OK) return r;
  const char* path = ReadParam(paramManager(), kParamWeaveModulePath).CStr();
  if (path == nullptr) {
    WriteMessage("TravexModule path = KQ_NULL\n");
    return VORN_ERR_FILE_OPEN | VORN_LAYER_OUTPUT;
  }
  txModule_ = platform::TryMake<CTxModule>(path);
  if (txModule_ == nullptr) {
    WriteMessage("new fail(Travex Module)\n");
    return VORN_ERR_MEMORY | VORN_LAYER_OUTPUT;
  }
  if (const int bind = txModule_->Bind(); bind != kBindOk) {
    if (bind == kBindCannotLoad) {
      WriteMessage("Travex module path wrong [%s]\n", path);
    } else {
      WriteMessage("Travex module wrong [%s]\n", path);
    }
    // A module that did not bind is dropped, so a non-null txModule_ means a bound one; the later
    // methods test just the pointer.
    txModule_.reset();
    return BindResultCode(bind, VORN_LAYER_OUTPUT);
  }
  // The resource is optional: without the parameter the check is skipped. When the check fails the
  // module stays bound until ReleaseOutputResources drops it.
  if (const char* resource = ReadParam(paramManager(), kParamWeaveResource).CStr(); resource != nullptr) {
    std::string reason;
    if (const uint32_t c = CPrintModeResource::CheckResourceFileKind(resource, kWeaveResourceKind, &reason);
        c != VORN_OK) {
      WriteMessage("Travex resource file or path wrong [%s]: %s\n", resource, reason.c_str());
      return StageFailure(c, VORN_LAYER_HALFTONE);
    }
  }
  return VORN_OK;
}

// The weave stage's per-instance image dumps ("StackedHT_Conv%d_s%d_ch%d")
// hold no lines and share their names with the stacked halftone stage's
// dumps; they are not opened here.
uint32_t COutputStageTravex::StartJob() { return COutputStage::StartJob(); }

// The order matters: the page info and instance count are set first because CreateWeaveInstances
// reads both, and the instances exist before the base stage starts its page.
uint32_t COutputStageTravex::StartPage(CPRTInfoSet* page, int32_t inkNum, const uint32_t* inkCodes,
                                       const uint8_t* htInkCodes, int32_t reserved, int32_t pageMode) {
  if (page == nullptr || inkCodes == nullptr || htInkCodes == nullptr) return VORN_ERR_PARAM;
  if (inkNum < 0 || inkNum > kMaxInks) return VORN_ERR_PARAM_OUTRANGE;
  SetPrtInfoSet(page);
  // Cleared so that EndPage sends the closing weave call again for this page.
  pageEndWoven_ = false;
  // Lines of an earlier page never share a cell row with this one's.
  lineMapper_.Reset();
  // An ink number below 1 in this record tells LayeredBandOut that no band was mapped on the page
  // yet.
  layeredShape_ = {};
  int32_t count = 0;
  // The layered output count wins, then the layer count, then 1. A layered count of 0 with a layer
  // count of 3 gives three instances; a negative count ends up as 1, and one above kMaxInstances
  // is refused because the per-instance arrays have that size.
  if (!ReadParam(paramManager(), kParamLayeredOutput).First(&count) || count == 0) {
    if (!ReadParam(paramManager(), kParamLayerCount).First(&count) || count == 0) count = 1;
  }
  if (count > kMaxInstances) return VORN_ERR_PARAM_OUTRANGE;
  if (count < 1) count = 1;
  instanceCount_ = count;

  if (IsPrinterDataOn()) {
    if (spool()->SpoolPutMarker() == 0) return ReportSpoolFailure();
    // The codes are copied into a member because the init parameters keep a pointer to them beyond
    // this call.
    for (int32_t i = 0; i < inkNum; ++i) hrInkCodes_[i] = static_cast<int32_t>(inkCodes[i]);
    // Holds what the instances have in common. CreateWeaveInstances copies it and fills in the
    // instance number, output callback and work buffer for each.
    savedInitParam_ = TXIF_INIT_PARAM{};
    savedInitParam_.m_getValueParam = paramManager() != nullptr ? paramManager()->GetStore() : nullptr;
    savedInitParam_.m_getValueFunc = &GetValueCallback;
    savedInitParam_.leftMargin = 0;
    savedInitParam_.inkNum = inkNum;
    savedInitParam_.hr_inkCode = hrInkCodes_;
    savedInitParam_.ht_inkCode = htInkCodes;
    savedInitParam_.m_repeatModeFlg = repeatMode() ? 1 : 0;
    savedInitParam_.workBufferSize = kWorkBufferSize;
    savedInitParam_.log = logger() != nullptr ? logger()->GetDebugLogger() : nullptr;
    if (const uint32_t r = CreateWeaveInstances(inkNum); r != VORN_OK) return r;
  }
  if (const uint32_t r = COutputStage::StartPage(page, inkNum, inkCodes, htInkCodes, reserved, pageMode);
      r != VORN_OK) {
    return r;
  }
  if (IsPrinterDataOn()) {
    if (spool()->SpoolWaitEmpty() == 0) return ReportSpoolFailure();
  }
  return VORN_OK;
}

// Passes &handles_[i] to the module with whatever it holds: the earlier page's instance, or null
// after DropWeaveInstances. A failure part way leaves the instances created so far in handles_,
// where EndJob or ReleaseOutputResources ends them.
uint32_t COutputStageTravex::CreateWeaveInstances(int32_t /*inkNum*/) {
  if (txModule_ == nullptr) return VORN_ERR_INTERNAL;
  CPRTInfoSet* page = prtInfo();
  const bool several = instanceCount_ > 1;
  for (int32_t i = 0; i < instanceCount_; ++i) {
    TXIF_INIT_PARAM p = savedInitParam_;
    p.ht_image_info_num = page->image_info_num;
    p.ht_conv_info_num = page->conv_info_num;
    p.p_base_info = &page->base_info;
    p.p_image_info = page->image_info;
    p.p_conv_info = page->conv_info;
    p.workBuffer = workBuffers_[i];
    p.feedUnit = 0;
    // Several instances are numbered from 1 and write to their own lists; a single one has number
    // 0 and writes to the spool directly, with nothing to merge.
    if (several) {
      CCollectList& list = collectLists_[i];
      list.index = i;
      list.collecting = &collecting_;
      list.spool = spool();
      list.Clear();
      p.instanceNo = i + 1;
      p.rasterOut = &CollectRasterOut;
      p.rasterOutParam = &list;
    } else {
      p.instanceNo = 0;
      p.rasterOut = &SpoolRasterOut;
      p.rasterOutParam = spool();
    }
    // The module may leave a message in the work buffer. Clearing the first byte lets the failure
    // branch tell a new message from old content.
    workBuffers_[i][0] = 0;
    const uint32_t r = txModule_->Initialize(&handles_[i], &p);
    if (r != VORN_OK) {
      WriteMessage("Travex Initialize fail\n");
      // Closes the text at the buffer's end, so that printing it with %s stops inside the buffer
      // even when the module filled it.
      workBuffers_[i][kWorkBufferSize - 1] = 0;
      if (workBuffers_[i][0] != 0) WriteMessage("%s", reinterpret_cast<const char*>(workBuffers_[i]));
      return StageFailure(r, VORN_LAYER_OUTPUT);
    }
    // A page the module skips leaves the unit it reported before.
    if (p.feedUnit != 0) feedUnit_ = p.feedUnit;
    // Takes the value just as reported, 0 included, whereas feedUnit_ keeps the last unit that was
    // not 0.
    savedInitParam_.feedUnit = p.feedUnit;
  }
  return VORN_OK;
}

// ---- Bands --------------------------------------------------------------------

uint32_t COutputStageTravex::BandOut(CBandOutputSet* band, int32_t htInkNum, const uint32_t* htInkList,
                                     int32_t final) {
  // Chooses one of three routes: weaving the band directly, mapping it to layers first, or handing
  // it to the host. The layered route is the one that also accepts a null band, to flush lines
  // held back from earlier bands.
  int32_t layered = 0;
  const bool layeredOn = ReadParam(paramManager(), kParamLayeredOutput).First(&layered) && layered > 0;
  // The page processor's flush may come without a band when lines are pending.
  if (band == nullptr && !(layeredOn && final != 0 && HasPendingOutput())) return VORN_ERR_PARAM;
  const bool hasLines = band != nullptr && band->lineCount > 0;
  if (hasLines && IsPrinterDataSpool() && IsPrinterDataOn() && !layeredOn) {
    // The weave reads the band as the dot count does: one instance runs on
    // this thread while the count's ranges go to the pool's threads; several
    // instances run on the pool themselves, after the count.
    BesideWork weave;
    weave.work = [&]() -> uint32_t {
      if (spool()->SpoolPutMarker() == 0) return ReportSpoolFailure();
      return WeaveBand(*band, 0);
    };
    // A failed count is returned without looking at the weave's result, even when the weave ran
    // beside it.
    if (const uint32_t r = CountBand(band, instanceCount_ > 1 ? nullptr : &weave); r != VORN_OK) return r;
    // With several instances CountBand was given no work, so this call starts their weave. The
    // result may be read only after it.
    weave.Run();
    return weave.result;
  }
  if (hasLines) {
    // The base stage's part comes before the weave or the callbacks, and its failure keeps the
    // band from both. A flush without lines skips it.
    if (const uint32_t r = COutputStage::BandOut(band, htInkNum, htInkList, final); r != VORN_OK) return r;
  }
  if (!IsPrinterDataSpool()) return hasLines ? SendToHost(*band, htInkNum, htInkList) : VORN_OK;
  if (!IsPrinterDataOn()) return VORN_OK;
  // Here an empty band becomes a null one, so the mapper gets a flush without data instead of a
  // band of zero lines.
  if (layeredOn) return LayeredBandOut(hasLines ? band : nullptr, layered, final);
  if (!hasLines) return VORN_OK;
  if (spool()->SpoolPutMarker() == 0) return ReportSpoolFailure();
  return WeaveBand(*band, 0);
}

// Has to accept just what the direct weave route of BandOut takes, since BandPiece has no layered
// or host route. Layered output is ruled out because the line mapper carries lines over from band
// to band.
bool COutputStageTravex::TakesBandPieces() {
  int32_t layered = 0;
  const bool layeredOn = ReadParam(paramManager(), kParamLayeredOutput).First(&layered) && layered > 0;
  // Several instances weave chunks of the feed unit (none without one: the
  // band then fails whole, as it would in BandOut).
  const bool chunks = instanceCount_ <= 1 || (feedUnit_ > 0 && feedUnit_ <= kMaxFeedUnit);
  return !layeredOn && chunks && txModule_ != nullptr && IsPrinterDataSpool() && IsPrinterDataOn();
}

// WeaveBand cuts chunks from the first line it is given, so with several instances a piece has to
// end on a unit to give the same cuts as the whole band. With a unit of 8, a 20-line band is cut
// 8, 8, 4; a first piece of 5 lines would shift the cuts after it. One instance has no chunks,
// hence 1.
int32_t COutputStageTravex::BandPieceLines() {
  return instanceCount_ > 1 && feedUnit_ > 0 && feedUnit_ <= kMaxFeedUnit ? static_cast<int32_t>(feedUnit_) : 1;
}

uint32_t COutputStageTravex::BandPiece(const CBandOutputSet& piece, bool first) {
  // What BandOut's weave does for such a band, the marker once before its
  // lines; several instances are drawn on this thread.
  if (first && spool()->SpoolPutMarker() == 0) return ReportSpoolFailure();
  // An empty first piece has put the marker by now, so the lines of later pieces still follow one.
  if (piece.lineCount <= 0) return VORN_OK;
  return WeaveBand(piece, 0, true);
}

uint32_t COutputStageTravex::EndBandPieces(CBandOutputSet* band, uint32_t pieceResult) {
  // The count over the whole band; as in BandOut, a failed count is the
  // band's result.
  if (const uint32_t r = CountBand(band, nullptr); r != VORN_OK) return r;
  return pieceResult;
}

// Runs the band through the line mapper, which spreads its lines over one set of planes per layer,
// then wraps those planes as a band with one layer entry per instance and weaves it. A null band
// just asks the mapper for the lines it still holds.
uint32_t COutputStageTravex::LayeredBandOut(const CBandOutputSet* band, int32_t layers, int32_t final) {
  CParamManager* manager = paramManager();
  int32_t bits = 0, rx = 0, ry = 0, dots = 0, ox = 0, oy = 0;
  if (!ReadParam(manager, kParamHeadBits).First(&bits) || !ReadParam(manager, kParamPrintResX).First(&rx) ||
      !ReadParam(manager, kParamPrintResY).First(&ry) || !ReadParam(manager, kParamPageDotsX).First(&dots) ||
      !ReadParam(manager, kParamHeadResX).First(&ox) || !ReadParam(manager, kParamHeadResY).First(&oy)) {
    WriteMessage("Travex Execute fail\n");
    return VORN_ERR_INTERNAL;
  }
  CPRTInfoSet* page = prtInfo();
  if (page == nullptr || page->image_info_num < 1 || page->image_info[0].image_res_x <= 0) return VORN_ERR_INTERNAL;
  // Image width converted to kParamHeadResX: 2400 pixels at 300 with a head resolution of 600 give
  // 4800. The product is formed in 64 bits, since it can pass the 32-bit range before the
  // division.
  const int64_t width = int64_t{page->image_info[0].image_size_x} * ox / page->image_info[0].image_res_x;
  if (width < 0 || width > std::numeric_limits<int32_t>::max()) return VORN_ERR_INTERNAL;
  int32_t y0 = 0, y1 = 0;
  const uint8_t* data = nullptr;
  if (band != nullptr) {
    if (band->layers.empty() || band->layers[0].groupRecords.empty()) return VORN_ERR_INTERNAL;
    const HT_DO_OUTPUT& rec = band->layers[0].groupRecords[0];
    // The mapper reads ceil(width / 4) bytes of every line of every ink.
    if (rec.inkNum < 1 || (width + 3) / 4 > rec.outputLineSize / rec.inkNum ||
        !band->layers[0].GroupView(0, band->lineCount).Fits()) {
      WriteMessage("Travex Execute fail\n");
      return VORN_ERR_INTERNAL;
    }
    // Kept for a later flush, which has no record of its own but still needs the ink number, line
    // size and plane offset. The plane pointer in it is not used then: the flush gives the mapper
    // null data and each layer entry gets its own pointer.
    layeredShape_ = rec;
    data = rec.outputData;
    y0 = band->firstLine;
    y1 = y0 + band->lineCount;
  } else if (layeredShape_.inkNum < 1) {
    return VORN_OK;  // nothing was ever mapped on this page
  }
  const HT_DO_OUTPUT& shape = layeredShape_;
  uint8_t* planes[kMaxInstances] = {};
  // Goes in as the band's area; the rows the mapper delivers are read back from it. They can
  // differ from the band's own lines because lines are held back between calls.
  int32_t area[4] = {0, y0, static_cast<int32_t>(width), y1};
  int32_t lineBytes = 0, planeBytes = 0;
  const uint32_t mapped = lineMapper_.MapLines(layers, shape.inkNum, ox, oy, bits, data, 0, y0,
                                               static_cast<int32_t>(width), y1, shape.outputLineSize / shape.inkNum,
                                               shape.inkOffset, planes, area, &lineBytes, &planeBytes, final);
  if (mapped != VORN_OK) {
    WriteMessage("Travex Execute fail\n");
    return mapped;
  }
  const int32_t lines = area[3] - area[1];
  // The mapper kept everything for later, so there is nothing to weave and no marker is put.
  if (lines <= 0) return VORN_OK;
  if (layeredSet_.Resize(1, 1, layers) != VORN_OK) return VORN_ERR_MEMORY;
  for (int32_t i = 0; i < layers; ++i) {
    // Each entry describes one layer's planes as a single group. It starts from the band's record,
    // and the fields that depend on the mapper's planes are replaced.
    CLayerOutput& entry = layeredSet_.layers[static_cast<size_t>(i)];
    HT_DO_OUTPUT& r = entry.groupRecords[0];
    r = shape;
    r.outputData = planes[i];
    r.inkOffset = planeBytes;
    r.outputLineNum = lines;
    r.outputLineSize = shape.inkNum * lineBytes;
    r.vPos = area[1];
    r.bufferHeight = lines;
    r.outputHeadNum = 1;
    entry.groupPlanes[0] = planes[i];
    // WeaveBand checks the planes against this size, which covers one plane per ink: 19200 bytes a
    // plane and 4 inks give 76800.
    entry.groupBuffers[0] = {planes[i], int64_t{planeBytes} * shape.inkNum};
  }
  layeredSet_.firstLine = area[1];
  layeredSet_.lineCount = lines;
  if (spool()->SpoolPutMarker() == 0) return ReportSpoolFailure();
  // The final flag stops at the mapper. A nonzero value here would reach the module as its page
  // end, and that call belongs to EndPage.
  return WeaveBand(layeredSet_, 0);
}

// Describes the planes of all groups to a single instance as one run of inks. Two groups of 4 inks
// with 4800 bytes a line become 8 inks with a size of 9600. Planes that already lie one behind the
// other are used in place, others are copied.
uint32_t COutputStageTravex::GroupPlanes(const CBandOutputSet& band, int32_t groups, TXIF_DO_PARAM* p) {
  const CLayerOutput& layer = band.layers[0];
  if (groups < 1 || static_cast<int32_t>(layer.groupRecords.size()) < groups) return VORN_ERR_INTERNAL;
  const HT_DO_OUTPUT& first = layer.groupRecords[0];
  // A line size below the ink number would make lineBytes 0.
  if (first.inkNum < 1 || first.outputLineSize < first.inkNum) return VORN_ERR_INTERNAL;
  const int64_t lineBytes = first.outputLineSize / first.inkNum;
  const int64_t lines = band.lineCount;
  const int64_t inks = int64_t{first.inkNum} * groups;
  const int64_t size = int64_t{first.outputLineSize} * groups;
  if (inks > std::numeric_limits<int32_t>::max() || size > std::numeric_limits<int32_t>::max()) {
    return VORN_ERR_INTERNAL;
  }
  // The module takes all groups' planes with one shape: each group's record
  // must have it, and its planes must lie in its buffer.
  bool follow = true;
  for (int32_t j = 0; j < groups; ++j) {
    const HT_DO_OUTPUT& rec = layer.groupRecords[static_cast<size_t>(j)];
    if (rec.inkNum != first.inkNum || rec.outputLineSize != first.outputLineSize ||
        !layer.GroupView(static_cast<size_t>(j), band.lineCount).Fits()) {
      return VORN_ERR_INTERNAL;
    }
    // Address group j must have to continue the first group: with 4 inks and a plane offset of
    // 19200, group 1 starts 76800 bytes on. It is computed on integers because the groups may lie
    // in separate buffers, where pointer arithmetic from the first would not be defined.
    const auto at = reinterpret_cast<uintptr_t>(first.outputData) +
                    static_cast<uintptr_t>(j) * static_cast<uintptr_t>(first.inkNum) *
                        static_cast<uintptr_t>(first.inkOffset < 0 ? 0 : first.inkOffset);
    follow = follow && rec.inkOffset == first.inkOffset && reinterpret_cast<uintptr_t>(rec.outputData) == at;
  }
  p->inkNum = static_cast<int32_t>(inks);
  p->size = static_cast<int32_t>(size);
  if (follow) {
    // The groups' planes follow one another: the module reads them in place.
    CBandView view = layer.GroupView(0, band.lineCount);
    view.planes = p->inkNum;
    // Matching addresses are not enough: the widened view must also lie within the first group's
    // buffer, or two buffers that merely happen to touch would be read as one.
    if (view.Fits()) {
      p->inkOffset = first.inkOffset;
      p->data = first.outputData;
      return VORN_OK;
    }
  }
  // Otherwise each group's own planes are copied, group record after group
  // record, into planes of the band's lines.
  const int64_t planeBytes = lineBytes * lines;
  // Planes of 16 lines with 1200 bytes take 19200 bytes, and 8 of them 153600. The limit is tested
  // before the buffer grows.
  const int64_t total = planeBytes * inks;
  if (total > kMaxBandBytes) return VORN_ERR_PARAM_OUTRANGE;
  try {
    // The buffer grows but does not shrink here, so later bands reuse it. The pointer left in p is
    // good until the next call that copies.
    if (static_cast<int64_t>(groupPlanes_.size()) < total) groupPlanes_.resize(static_cast<size_t>(total));
  } catch (const std::bad_alloc&) {
    return VORN_ERR_MEMORY;
  }
  uint8_t* out = groupPlanes_.data();
  for (int32_t j = 0; j < groups; ++j) {
    const CBandView view = layer.GroupView(static_cast<size_t>(j), band.lineCount);
    for (int32_t k = 0; k < first.inkNum; ++k) {
      // Copied line by line, so the source may have its own plane spacing while the result is
      // packed: lines of an ink, inks of a group, then the next group.
      for (int64_t l = 0; l < lines; ++l, out += lineBytes) {
        const uint8_t* src = view.At(k, 0, l, lineBytes);
        if (src == nullptr) return VORN_ERR_INTERNAL;
        std::memcpy(out, src, static_cast<size_t>(lineBytes));
      }
    }
  }
  p->inkOffset = static_cast<int32_t>(planeBytes);
  p->data = groupPlanes_.data();
  return VORN_OK;
}

// The one place where bands reach the module. A band without layers counts as done. A nonzero
// final sends no planes, just the line data and the page end mark; alone keeps the drawing on the
// calling thread.
uint32_t COutputStageTravex::WeaveBand(const CBandOutputSet& band, int32_t final, bool alone) {
  if (band.layers.empty()) return VORN_OK;
  if (txModule_ == nullptr) return VORN_ERR_INTERNAL;
  const int32_t groups = prtInfo() != nullptr ? std::max(prtInfo()->out_group_num, 1) : 1;

  if (instanceCount_ <= 1) {
    TXIF_DO_PARAM p{};
    if (final == 0) {
      if (const uint32_t r = GroupPlanes(band, groups, &p); r != VORN_OK) {
        WriteMessage("Travex Execute fail\n");
        return r;
      }
    }
    // The single instance writes to the spool from inside DoTravex, so the tag has to be set
    // before that call.
    if (spool()->SpoolSetTag(kTagRaster) == 0) return ReportSpoolFailure();
    p.htLineNum = band.lineCount;
    p.vPosition = static_cast<uint32_t>(band.firstLine);
    p.bPageEnd = final;
    const uint32_t r = txModule_->DoTravex(handles_[0], &p);
    if (r != VORN_OK) {
      WriteMessage("Travex Execute fail\n");
      return WeaveFailure(r);
    }
    return VORN_OK;
  }

  // Several instances: instance i weaves layer entry i, chunk by chunk.
  if (feedUnit_ == 0 || feedUnit_ > kMaxFeedUnit) {
    WriteMessage("Travex Execute fail\n");
    return VORN_ERR_INTERNAL;
  }
  if (static_cast<int32_t>(band.layers.size()) < instanceCount_) {
    WriteMessage("Travex Execute fail\n");
    return VORN_ERR_INTERNAL;
  }
  // All entries are checked before the first instance draws. Refusing the band half way would
  // leave some instances further down the page than others.
  for (int32_t i = 0; i < instanceCount_; ++i) {
    if (band.layers[i].groupRecords.empty() || band.layers[i].groupRecords[0].inkNum < 1 ||
        (final == 0 && !band.layers[i].GroupView(0, band.lineCount).Fits())) {
      WriteMessage("Travex Execute fail\n");
      return VORN_ERR_INTERNAL;
    }
  }
  // The cast keeps the value, since units above kMaxFeedUnit were turned away above.
  const int32_t unit = static_cast<int32_t>(feedUnit_);
  if (spool()->SpoolSetTag(kTagRaster) == 0) return ReportSpoolFailure();
  const std::optional<int32_t> threads = ReadThreadNum(paramManager());
  threadCount_ = threads.value_or(-1);

  // The thread count of parameter 289, clipped by the pool to 1..16 and to
  // the instances.
  const int32_t runThreads = ThreadNum(paramManager());
  const int32_t n = instanceCount_;
  // Rounds up: 20 lines with a unit of 8 give (20 + 7) / 8 = 3 chunks.
  const int64_t chunks = (int64_t{band.lineCount} + unit - 1) / unit;
  uint32_t first = VORN_OK;
  // Up to kChunksPerRun chunks a run: every instance draws them one after
  // the other, also after a failure of its own or of another instance, so
  // that the instances stay in step for the chunks that follow.
  auto& params = run_.params;
  auto& results = run_.results;
  auto& ends = run_.ends;
  for (int64_t base = 0; base < chunks; base += kChunksPerRun) {
    const int32_t count = static_cast<int32_t>(std::min<int64_t>(kChunksPerRun, chunks - base));
    for (int32_t c = 0; c < count; ++c) {
      const int64_t k = base + c;
      // The last chunk takes what is left: for 20 lines and a unit of 8, chunk 2 gets 20 - 16 = 4.
      const int32_t lines = static_cast<int32_t>(std::min<int64_t>(unit, band.lineCount - k * unit));
      for (int32_t i = 0; i < n; ++i) {
        const HT_DO_OUTPUT& rec = band.layers[i].groupRecords[0];
        TXIF_DO_PARAM& p = params[c][i];
        p = TXIF_DO_PARAM{};
        if (final == 0) {
          p.inkNum = rec.inkNum;
          p.inkOffset = rec.inkOffset;
          p.size = rec.outputLineSize;
          // Points at the chunk's first line in the first ink's plane; the module finds the other
          // inks through inkOffset. The whole view was checked above, so a size of 0 is enough
          // here.
          p.data = band.layers[i].GroupView(0, band.lineCount).At(0, 0, unit * k, 0);
        }
        p.htLineNum = lines;
        p.vPosition = static_cast<uint32_t>(band.firstLine + unit * k);
        p.bPageEnd = final;
        // The arrays are reused from run to run. Without this reset, an instance whose draw throws
        // would show the results and block counts of an earlier run.
        results[c][i] = VORN_OK;
        ends[c][i] = 0;
      }
    }
    ClearCollected();
    // Stored before the run starts and cleared after it returns, so the callbacks on the worker
    // threads just read it.
    collecting_ = 1;
    // Draws one instance's chunks in order on one thread. It touches its own list and its own
    // column of results and ends, which is why the instances can run side by side without locks.
    const auto draw = [&](platform::WorkerPool::ThreadState*, int32_t i) {
      CCollectList& list = collectLists_[i];
      uint32_t own = VORN_OK;
      for (int32_t c = 0; c < count; ++c) {
        list.chunkStart = list.ends.size();
        results[c][i] = txModule_->DoTravex(handles_[i], &params[c][i]);
        // The count runs on over the chunks of a run: 3 blocks for chunk 0 and 2 for chunk 1 are
        // stored as 3 and 5, so chunk 1 owns the blocks from 3 up to 5.
        ends[c][i] = list.ends.size();
        if (results[c][i] != VORN_OK && own == VORN_OK) own = results[c][i];
      }
      return own;
    };
    // The caller draws instances too, beside the pool's threads: the run
    // takes the thread count with it, and waits for no wake-up it can do
    // without. On one thread, and for a piece of a band, the caller draws
    // them all, in instance order.
    const int32_t helpers = alone ? 0 : std::min(runThreads, n) - 1;
    uint32_t r = VORN_OK;
    // The caller counts as one of the threads: 4 threads and 3 instances give min(4, 3) - 1 = 2
    // helpers.
    if (helpers < 1) {
      for (int32_t i = 0; i < n; ++i) {
        uint32_t own = platform::WorkerPool::kFailed;  // what a throwing draw leaves
        try {
          own = draw(nullptr, i);
        } catch (...) {
        }
        // Keeps the first failure but goes on with the other instances, as the pool's run does.
        if (own != VORN_OK && r == VORN_OK) r = own;
      }
    } else {
      r = workerPool()->Run(n, helpers, draw, platform::WorkerPool::OnFailure::kRunAll,
                            platform::WorkerPool::Caller::kJoins);
    }
    // From here on module output goes straight to the spool again, as the closing calls of EndPage
    // and Flush need it.
    collecting_ = 0;
    // Tells a run in which an instance reported a failure from one that failed as a whole. In the
    // first case each chunk is judged by its own results, so chunks before the failing one are
    // still sent; in the second every chunk of the run gets the run's result.
    bool drawn = r == VORN_OK;
    for (int32_t c = 0; c < count && !drawn; ++c) {
      drawn = std::any_of(results[c], results[c] + n, [](uint32_t x) { return x != VORN_OK; });
    }
    for (int32_t c = 0; c < count; ++c) {
      uint32_t chunk = drawn ? VORN_OK : r;  // a pool that could not start its threads drew nothing
      // The first failing instance in instance order decides.
      for (int32_t i = 0; i < n && chunk == VORN_OK; ++i) {
        if (results[c][i] != VORN_OK) chunk = WeaveFailure(results[c][i]);
      }
      if (chunk == VORN_OK) {
        size_t from[kMaxInstances];
        // A chunk's blocks begin where the chunk before it ended, and at 0 for the first chunk
        // since the lists were cleared before the run.
        for (int32_t i = 0; i < n; ++i) from[i] = c == 0 ? 0 : ends[c - 1][i];
        const int32_t lines = params[c][0].htLineNum;
        chunk = SendChunk(params[c], lines, from, ends[c]);
      }
      if (chunk != VORN_OK) {
        WriteMessage("Travex Execute fail\n");
        // The band reports its first failure, while later chunks are still tried.
        if (first == VORN_OK) first = chunk;
      }
    }
    ClearCollected();
  }
  return first;
}

void COutputStageTravex::ClearCollected() {
  for (CCollectList& list : collectLists_) list.Clear();
}

// Joins one chunk's blocks from all instances into a single spool write. It runs on the calling
// thread after the draw, so the order of the data does not depend on thread timing.
uint32_t COutputStageTravex::SendChunk(const TXIF_DO_PARAM* params, int32_t lines, const size_t* from,
                                       const size_t* to) {
  const int32_t unit = static_cast<int32_t>(feedUnit_);
  // Lines since the last unit boundary. With a unit of 8, position 12 and 8 lines, 4 + 8 = 12
  // rounds down to 8 and a feed is due; position 16 and 4 lines give 0 and no feed. A chunk is no
  // longer than a unit, so it crosses at most one boundary and one feed of a single unit suffices.
  const int64_t reached = static_cast<int64_t>(params[0].vPosition % static_cast<uint32_t>(unit)) + lines;
  accumulatedFeed_ = static_cast<int32_t>(reached / unit * unit);
  const bool feed = accumulatedFeed_ >= unit;
  // Everything the instances wrote for the chunk goes out, in instance
  // order; the feed follows when the chunk reached the next unit.
  size_t total = feed ? kFeedCommandSize : 0;
  for (int32_t i = 0; i < instanceCount_; ++i) {
    // The arguments are block counts; End gives the byte offset where that many blocks end, so the
    // difference is the chunk's bytes.
    total += collectLists_[i].End(to[i]) - collectLists_[i].End(from[i]);
  }
  // The spool call takes a 32-bit size, and the sum of several lists can exceed it.
  if (total > std::numeric_limits<uint32_t>::max()) return VORN_ERR_MEMORY;
  std::vector<uint8_t>& block = sendBuffer_;
  block.clear();
  try {
    // With the full size reserved, the inserts and the feed below need no further memory, so this
    // is the one spot where running out has to be caught.
    block.reserve(total);
  } catch (const std::bad_alloc&) {
    return VORN_ERR_MEMORY;
  }
  for (int32_t i = 0; i < instanceCount_; ++i) {
    const CCollectList& list = collectLists_[i];
    const auto* const data = list.bytes.data();
    block.insert(block.end(), data + list.End(from[i]), data + list.End(to[i]));
  }
  if (feed) {
    AppendFeed(&block, unit);
    accumulatedFeed_ = 0;
  }
  // A chunk that gave no data and no feed makes no spool call.
  if (block.empty()) return VORN_OK;
  if (SpoolRasterOut(spool(), block.data(), static_cast<uint32_t>(block.size())) == 0) return ReportSpoolFailure();
  return VORN_OK;
}

// Makes one callback per output group of the page, for either halftone data or ink amounts. A
// refused callback ends the loop, and a page with no groups makes no call.
uint32_t COutputStageTravex::SendToHost(const CBandOutputSet& band, int32_t htInkNum, const uint32_t* htInkList) {
  if (htInkList == nullptr || htInkNum < 1) return VORN_ERR_PARAM;
  CPRTInfoSet* page = prtInfo();
  if (page == nullptr || page->image_info_num < 1) return VORN_ERR_INTERNAL;
  if (band.layers.empty()) return VORN_OK;
  const std::vector<HT_DO_OUTPUT>& records = band.layers[0].groupRecords;
  const int32_t groups = std::clamp(page->out_group_num, 0, CPRTInfoSet::kMaxOutGroups);
  if (records.empty() || static_cast<int32_t>(records.size()) < groups) return VORN_ERR_INTERNAL;
  if (records[0].inkNum < 1) return VORN_ERR_PARAM;
  const int32_t lineBytes = records[0].outputLineSize / records[0].inkNum;
  const int64_t planeBytes = int64_t{lineBytes} * band.lineCount;
  const bool halftone = spool()->spoolType() == kSpoolHalftone;
  const IMAGE_INFO& image = page->image_info[0];
  VORN_RECT rect{0, band.firstLine, image.image_size_x, band.firstLine + band.lineCount};
  // Ink amounts use 8 bits and a rectangle as wide as the image; halftone data replaces both
  // values below.
  int32_t bits = 8;
  if (halftone) {
    int32_t resX = 0;
    ReadParam(paramManager(), kParamPrintResX).First(&resX);
    // Image width in print dots: 2400 pixels at 300 printed at 1200 give 9600. Without a print or
    // image resolution the width is 0. The limit is tested on the 64-bit value, before it is
    // narrowed for the rectangle.
    const int64_t right =
        image.image_res_x >= 1 ? static_cast<int64_t>(image.image_size_x) * resX / image.image_res_x : 0;
    if (right > kMaxPageDots || right < 0) {
      WriteMessage("page of %lld print dots a line is beyond %lld dots\n", static_cast<long long>(right),
                   static_cast<long long>(kMaxPageDots));
      return VORN_ERR_PARAM_OUTRANGE;
    }
    rect.right = static_cast<int32_t>(right);
    // The value 2 stands unless kParamHeadBits gives another.
    bits = 2;
    ReadParam(paramManager(), kParamHeadBits).First(&bits);
  }
  for (int32_t g = 0; g < groups; ++g) {
    // The band's records run opposite to the page's groups: of three groups, page group 0 takes
    // record 2 and page group 2 takes record 0.
    const CBandView view = band.layers[0].GroupView(static_cast<size_t>(groups - 1 - g), band.lineCount);
    const int32_t inkCount = std::clamp(page->out_group_info[g].out_ink_num, 0, kMaxInks);
    uint32_t codes[kMaxInks] = {};
    for (int32_t k = 0; k < inkCount; ++k) codes[k] = static_cast<uint32_t>(page->out_group_ink_code[g][k]);
    uint8_t* planes[kMaxInks] = {};
    if (halftone) {
      for (int32_t k = 0; k < inkCount; ++k) {
        // The planes lie in the order of htInkList, not of the group's codes, so an ink's place in
        // that list is its plane number.
        const uint32_t* at = std::find(htInkList, htInkList + htInkNum, codes[k]);
        // An ink the halftone output lacks, or whose plane is not in the
        // buffer, has no plane.
        if (at != htInkList + htInkNum) planes[k] = view.At(static_cast<int32_t>(at - htInkList), 0, 0, planeBytes);
      }
      if (logger() != nullptr) logger()->TraceHalftoneCallback(planes, inkCount, codes, &rect, bits, lineBytes, g);
      if (spool()->CallHalftoneCallback(planes, inkCount, codes, &rect, bits, lineBytes, g) == 0) {
        return ReportSpoolFailure();
      }
    } else {
      // Ink amount planes are taken by position, with no lookup by ink code.
      const int32_t n = std::min(htInkNum, kMaxInks);
      for (int32_t i = 0; i < n; ++i) planes[i] = view.At(i, 0, 0, planeBytes);
      if (logger() != nullptr) logger()->TraceInkAmountCallback(planes, inkCount, codes, &rect, bits, lineBytes, g);
      if (spool()->CallInkAmountCallback(planes, inkCount, codes, &rect, bits, lineBytes, g) == 0) {
        return ReportSpoolFailure();
      }
    }
  }
  return VORN_OK;
}

// Wraps planes supplied by a caller in a one-layer band set and sends it through BandOut, so such
// bands follow the same routes and checks as others.
uint32_t COutputStageTravex::HalftonedBandOut(CPRTInfoSet* page, const VORN_RECT* rect, int32_t, uint8_t** planes,
                                              int32_t groupCount, const HT_DO_OUTPUT* groups, int32_t final) {
  if (page == nullptr || rect == nullptr || groups == nullptr || groupCount < 1) return VORN_ERR_PARAM;
  // The upper limit also keeps the ink list built below within its kMaxInks entries.
  if (groups[0].inkNum < 1 || groups[0].inkNum > kMaxInks) return VORN_ERR_PARAM_OUTRANGE;
  CBandOutputSet set;
  if (const uint32_t r = set.Resize(0, groupCount, 1); r != VORN_OK) return r;
  set.firstLine = rect->top;
  set.lineCount = rect->bottom - rect->top;
  for (int32_t g = 0; g < groupCount; ++g) {
    set.layers[0].groupRecords[g] = groups[g];
    set.layers[0].groupPlanes[g] = planes != nullptr ? planes[g] : groups[g].outputData;
    // The caller's planes come without a size: the buffer is what the
    // record describes.
    const CBandView v = RecordView(groups[g], set.lineCount, CBandBuffer{});
    int64_t extent = 0;
    if (v.planes > 0 && v.lines > 0) {
      // Distance from the first plane's start to the end of the last line. For 4 planes 19200
      // apart, one head and 16 lines of 1200 bytes that is 3 * 19200 + 19200 = 76800.
      extent = (int64_t{v.planes} - 1) * v.planeStride + (int64_t{v.heads} - 1) * v.headStride +
               int64_t{v.lines} * v.lineBytes;
    }
    set.layers[0].groupBuffers[g] = {groups[g].outputData, std::max<int64_t>(extent, 0)};
  }
  uint32_t list[kMaxInks] = {};
  for (int32_t k = 0; k < groups[0].inkNum; ++k) list[k] = static_cast<uint32_t>(groups[0].inkCode[k]);
  return BandOut(&set, groups[0].inkNum, list, final);
}

// ---- Page and job ends -----------------------------------------------------------

uint32_t COutputStageTravex::EndPage(int32_t terminate, int32_t pageMode) {
  const bool printerData = IsPrinterDataOn();
  // Repeat mode counts as page mode 0, so the closing weave calls are made whatever mode was
  // passed.
  const int32_t mode = repeatMode() ? 0 : pageMode;
  if (printerData) {
    if (spool()->SpoolPutMarker() == 0) return ReportSpoolFailure();
    if (weaveFailed_ && terminate != 0) {
      // An instance whose weave call failed ends no page: the cancelled
      // page ends without it, and the next page starts new ones.
      DropWeaveInstances();
    } else if (txModule_ != nullptr && handles_[0] != nullptr && mode == 0 && !pageEndWoven_) {
      // Each existing instance gets its closing call even when one before it failed; the first
      // failure is what is returned. Collecting is off here, so the output goes to the spool in
      // instance order.
      uint32_t first = VORN_OK;
      for (int32_t i = 0; i < std::max(instanceCount_, 1); ++i) {
        if (handles_[i] == nullptr) continue;
        TXIF_DO_PARAM p{};
        p.htLineNum = 1;
        p.bPageEnd = 1;
        const uint32_t r = txModule_->DoTravex(handles_[i], &p);
        if (r != VORN_OK && first == VORN_OK) first = WeaveFailure(r);
      }
      accumulatedFeed_ = 0;
      if (first != VORN_OK) return first;
      // A page end that fails after this point (a refused record) and is
      // called again does not end the instances' page twice.
      pageEndWoven_ = true;
    }
  }
  // The base stage ends its page after the closing calls, so the instances' last data is spooled
  // ahead of what it adds.
  const uint32_t r = COutputStage::EndPage(terminate, pageMode);
  // A page that ended after a failed weave call (its last lines were
  // accepted) leaves no failed instance to the next page either.
  if (r == VORN_OK && weaveFailed_) DropWeaveInstances();
  return r;
}

// Turns a module result into the stage's own and marks the instances as failed, which makes
// EndPage drop them instead of carrying them into the next page.
uint32_t COutputStageTravex::WeaveFailure(uint32_t moduleResult) {
  weaveFailed_ = true;
  // The module fails when the spool refuses its data: the host's refusal
  // is what is reported.
  if (spool() != nullptr && spool()->FailurePending()) return ReportSpoolFailure();
  return StageFailure(moduleResult, VORN_LAYER_OUTPUT);
}

// Ends the instances with 0 where EndJob passes 1, and ignores the results. The null handles make
// Flush and the closing calls skip them and let the next page start create new ones.
void COutputStageTravex::DropWeaveInstances() {
  if (txModule_ != nullptr) {
    for (void*& h : handles_) {
      if (h != nullptr) txModule_->Terminate(h, 0);
      h = nullptr;
    }
  }
  accumulatedFeed_ = 0;
  weaveFailed_ = false;
}

uint32_t COutputStageTravex::EndJob() {
  // The worker threads are stopped before the instances they draw are ended.
  workerPool()->Stop();
  if (IsPrinterDataOn()) {
    if (spool()->SpoolPutMarker() == 0) return ReportSpoolFailure();
    for (void*& h : handles_) {
      if (h == nullptr || txModule_ == nullptr) continue;
      const uint32_t r = txModule_->Terminate(h, 1);
      // Cleared before the result is looked at, so a repeated call cannot end the instance twice.
      // If the second of three fails, the third stays in handles_ for ReleaseOutputResources.
      h = nullptr;  // the module deletes the instance whatever the result
      if (r != VORN_OK) {
        WriteMessage("Travex Terminate fail\n");
        return StageFailure(r, VORN_LAYER_OUTPUT);
      }
    }
  }
  return COutputStage::EndJob();
}

// The resources are released even when the base stage fails, and its result is still the one
// returned.
uint32_t COutputStageTravex::Terminate() {
  const uint32_t r = COutputStage::Terminate();
  ReleaseOutputResources();
  return r;
}

// Stops the threads, ends the instances, then drops the module, since ending an instance calls
// into it. Both Terminate and the destructor come here; a second pass finds null handles and no
// module and has nothing left to end.
void COutputStageTravex::ReleaseOutputResources() {
  workerPool()->Stop();
  if (txModule_ != nullptr) {
    for (void*& h : handles_) {
      if (h != nullptr) txModule_->Terminate(h, 0);
      h = nullptr;
    }
  }
  txModule_.reset();
  // Swapping with an empty vector gives the memory back, where clear would keep the capacity.
  std::vector<uint8_t>().swap(sendBuffer_);
  for (CCollectList& list : collectLists_) {
    std::vector<uint8_t>().swap(list.bytes);
    std::vector<size_t>().swap(list.ends);
    list.chunkStart = 0;
  }
  COutputStage::ReleaseOutputResources();
}

// Asks the instances to put out what they hold. Without a first instance there is nothing to do,
// and a failure does not keep the others from being flushed.
uint32_t COutputStageTravex::Flush() {
  if (txModule_ == nullptr || handles_[0] == nullptr) return VORN_OK;
  uint32_t first = VORN_OK;
  for (int32_t i = 0; i < std::max(instanceCount_, 1); ++i) {
    if (handles_[i] == nullptr) continue;
    const uint32_t r = txModule_->Flush(handles_[i]);
    if (r != VORN_OK && first == VORN_OK) first = WeaveFailure(r);
  }
  return first;
}

uint32_t COutputStageTravex::SendFeed(int32_t amount) {
  std::vector<uint8_t> b;
  AppendFeed(&b, amount);
  if (SpoolRasterOut(spool(), b.data(), static_cast<uint32_t>(b.size())) == 0) return ReportSpoolFailure();
  return VORN_OK;
}

// Sends one feed for a jump over lines when several instances run. A missing resolution, page or
// unit makes it a successful no-op.
uint32_t COutputStageTravex::MoveDown(int32_t fromLine, int32_t toLine) {
  if (instanceCount_ < 2 || feedUnit_ == 0 || feedUnit_ > static_cast<uint32_t>(std::numeric_limits<int32_t>::max())) {
    return VORN_OK;
  }
  int32_t r = 0;
  if (!ReadParam(paramManager(), kParamPrintResY).First(&r)) return VORN_OK;
  CPRTInfoSet* page = prtInfo();
  if (page == nullptr || page->image_info_num < 1 || page->image_info[0].image_res_y < 1) return VORN_OK;
  const int64_t s = page->image_info[0].image_res_y;
  const int64_t unit = feedUnit_;
  const int64_t a = (static_cast<int64_t>(r) * fromLine / s) / unit;
  const int64_t b = (static_cast<int64_t>(r) * toLine / s) / unit;
  const int64_t feed = (b - a) * unit;
  // A distance of one unit or less sends no feed.
  if (feed <= unit || feed > std::numeric_limits<int32_t>::max()) return VORN_OK;
  // Data the instances still hold belongs above the jump, so it has to be out before the feed.
  if (const uint32_t f = Flush(); f != VORN_OK) return f;
  return SendFeed(static_cast<int32_t>(feed));
}

// BandOut asks this to decide whether a final call without a band is a valid flush.
bool COutputStageTravex::HasPendingOutput() { return lineMapper_.GetPendingLines() > 0; }

}  // namespace vorn::core
