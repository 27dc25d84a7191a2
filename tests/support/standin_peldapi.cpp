// Weave stand-in: the TXIF_ exports over instances that emit deterministic
// blocks through rasterOut. Behaviour and control:
// tests/support/standin_control.h. The variant STANDIN_NO_FLUSH leaves out
// TXIF_Flush.
#include <cstring>
#include <vector>

#include "tests/support/standin_recorder.h"
#include "txif.h"

namespace {

constexpr int32_t kMaxInks = 60;
// Code of a refused block at page end, flush or initialisation: a buffering
// error of the engine with the weave layer bits.
constexpr uint32_t kRefusedBlock = VORN_ERR_INTERNAL | VORN_LAYER_OUTPUT | 5001u;

// One instance behind a TXIF handle. Setting up a handed-back handle again keeps its page count,
// so the 'P' blocks go on counting instead of starting over at 1.
struct Instance {
  TXIF_RASTER_OUT_FUNC rasterOut = nullptr;
  void* rasterOutParam = nullptr;
  uint8_t number = 0;
  uint32_t page = 0;       // pages started
  uint32_t pageLines = 0;  // lines drawn in the current page
  bool quiet = false;      // draw calls are not logged and cannot be faulted
};

// Low byte first whatever the host's byte order: 0x01020304 goes out as 04 03 02 01.
void Put32(std::vector<uint8_t>* b, uint32_t v) {
  for (int k = 0; k < 4; ++k) b->push_back(static_cast<uint8_t>(v >> (8 * k)));
}

std::vector<uint8_t> Block(char kind, const Instance& inst) {
  return {static_cast<uint8_t>(kind), inst.number};
}

// True when the callback took the block.
bool Emit(const Instance& inst, const std::vector<uint8_t>& block) {
  // A missing callback counts as a refusal, so an Initialize without rasterOut fails in StartPage.
  if (inst.rasterOut == nullptr) return false;
  // Only the low byte of the callback's answer decides; 0x100 would count as refused.
  return (inst.rasterOut(inst.rasterOutParam, block.data(), static_cast<uint32_t>(block.size())) & 0xFF) != 0;
}

// Page start: the 'P' block.
bool StartPage(Instance* inst) {
  // Raised before the block is built, so the first page is number 1.
  ++inst->page;
  inst->pageLines = 0;
  std::vector<uint8_t> b = Block('P', *inst);
  Put32(&b, inst->page);
  return Emit(*inst, b);
}

// Page end ('E') or flush ('F').
bool EndPage(Instance* inst, char kind) {
  std::vector<uint8_t> b = Block(kind, *inst);
  // The line total is reported but not cleared here; only StartPage sets it back to 0.
  Put32(&b, inst->pageLines);
  return Emit(*inst, b);
}

// TXIF_DoTravex: the page end block, or one 'R' block; its payload joins
// the call record when there is one.
uint32_t Draw(Instance* inst, const TXIF_DO_PARAM* pDoParam, standin::CallRecord* rec) {
  if (pDoParam == nullptr) return VORN_ERR_PARAM;
  const TXIF_DO_PARAM& p = *pDoParam;
  // A page end counts only without data; with data the record is drawn as an ordinary 'R' block.
  // The test comes first because a page end record may leave its other fields unset.
  if (p.bPageEnd == 1 && p.data == nullptr) return EndPage(inst, 'E') ? VORN_OK : kRefusedBlock;
  // Nothing to draw succeeds without a block, before the ink count, size and data are checked.
  if (p.htLineNum < 1) return VORN_OK;
  if (p.inkNum < 1 || p.inkNum > kMaxInks || p.size < 0 || p.data == nullptr) return 1;
  // size covers one line of all inks. The division drops a remainder: 100 bytes over 3 inks give
  // 33 each.
  const int64_t lineBytes = p.size / p.inkNum;
  std::vector<uint8_t> b = Block('R', *inst);
  Put32(&b, p.vPosition);
  Put32(&b, static_cast<uint32_t>(p.htLineNum));
  Put32(&b, static_cast<uint32_t>(p.inkNum));
  Put32(&b, static_cast<uint32_t>(lineBytes));
  for (int64_t line = 0; line < p.htLineNum; ++line) {
    for (int64_t ink = 0; ink < p.inkNum; ++ink) {
      const uint8_t* src = p.data + ink * p.inkOffset + line * lineBytes;
      b.insert(b.end(), src, src + lineBytes);
    }
  }
  // Skips the header: 2 bytes from Block and four Put32 values make 18. Logged before Emit, so a
  // refused block still leaves its payload in the record.
  if (rec != nullptr) rec->AddData(b.data() + 18, b.size() - 18);
  inst->pageLines += static_cast<uint32_t>(p.htLineNum);
  return Emit(*inst, b) ? VORN_OK : 1;
}

// A handle that is not live gives VORN_ERR_PARAM.
template <class Body>
uint32_t Run(const char* function, void* h, Body body) {
  return standin::RunLive<Instance>(function, h, VORN_ERR_PARAM, body);
}

}  // namespace

extern "C" {

uint32_t TXIF_Initialize(void** handle, TXIF_INIT_PARAM* initParam) {
  int64_t faultResult = 0;
  bool faulted = false;
  void* given = handle != nullptr ? *handle : nullptr;
  standin::CallRecord rec = standin::Begin("TXIF_Initialize", given, &faultResult, &faulted);
  // Keeps the handle as it came in; rec.handle is overwritten below with the one the call leaves
  // behind.
  rec.arg[0] = static_cast<int64_t>(reinterpret_cast<uintptr_t>(given));
  uint32_t r = VORN_OK;
  if (Instance* inst = standin::InitializeTarget<Instance>(handle, initParam != nullptr, faulted, faultResult,
                                                           VORN_ERR_PARAM, &r)) {
    inst->rasterOut = initParam->rasterOut;
    inst->rasterOutParam = initParam->rasterOutParam;
    inst->number = static_cast<uint8_t>(initParam->instanceNo & 0xFF);
    inst->quiet = standin::Option("quiet", 0) != 0;
    initParam->feedUnit = static_cast<uint32_t>(standin::Option("feed_unit", 16));
    // Needs the callback and number set above, since the 'P' block already goes out through them.
    if (StartPage(inst)) {
      *handle = inst;
    } else {
      // This also deletes an instance the caller handed back, hence the cleared handle.
      standin::DeleteLive(inst);
      *handle = nullptr;
      r = kRefusedBlock;
    }
  }
  rec.handle = handle != nullptr ? *handle : nullptr;
  // Copied after feedUnit is written, so on success the log shows the caller's record with the
  // answer in it.
  rec.AddRecord(initParam);
  // The ink count is checked before the code arrays are read. A bad count still adds two empty
  // parts, so the part indexes stay the same.
  const bool inksOk = initParam != nullptr && initParam->inkNum > 0 && initParam->inkNum <= kMaxInks;
  const size_t inks = inksOk ? static_cast<size_t>(initParam->inkNum) : 0;
  rec.AddData(inksOk ? initParam->ht_inkCode : nullptr, inks);
  rec.AddData(inksOk ? initParam->hr_inkCode : nullptr, inks * sizeof(int32_t));
  return standin::Finish(rec, r);
}

uint32_t TXIF_DoTravex(void* handle, const TXIF_DO_PARAM* pDoParam) {
  // A quiet draw bypasses Begin, so it does not advance the call number that fault rules count by.
  if (Instance* inst = standin::LiveAs<Instance>(handle); inst != nullptr && inst->quiet) {
    return Draw(inst, pDoParam, nullptr);
  }
  return Run("TXIF_DoTravex", handle, [&](Instance* inst, standin::CallRecord& rec) -> uint32_t {
    rec.AddRecord(pDoParam);
    return Draw(inst, pDoParam, &rec);
  });
}

uint32_t TXIF_MoveDown(void* handle, uint16_t lines, uint32_t position) {
  return Run("TXIF_MoveDown", handle, [&](Instance* inst, standin::CallRecord& rec) -> uint32_t {
    rec.arg[0] = lines;
    rec.arg[1] = position;
    std::vector<uint8_t> b = Block('M', *inst);
    // The line count takes two bytes, low byte first, which makes the 'M' block 8 bytes long.
    b.push_back(static_cast<uint8_t>(lines));
    b.push_back(static_cast<uint8_t>(lines >> 8));
    Put32(&b, position);
    return Emit(*inst, b) ? VORN_OK : VORN_ERR_INTERNAL;
  });
}

uint32_t TXIF_Terminate(void* handle, uint32_t flag) {
  int64_t faultResult = 0;
  bool faulted = false;
  standin::CallRecord rec = standin::Begin("TXIF_Terminate", handle, &faultResult, &faulted);
  rec.arg[0] = flag;
  uint32_t r = VORN_OK;
  if (Instance* inst = standin::LiveAs<Instance>(handle)) {
    // A faulted call sends no 'T' block but still deletes the instance, unlike the exports that go
    // through Run, where a fault leaves the object untouched. The callback's answer is ignored.
    if (!faulted) Emit(*inst, Block('T', *inst));
    standin::DeleteLive(inst);
  } else {
    r = VORN_ERR_PARAM;
  }
  if (faulted) r = static_cast<uint32_t>(faultResult);
  return standin::Finish(rec, r);
}

#ifndef STANDIN_NO_FLUSH
uint32_t TXIF_Flush(void* handle) {
  return Run("TXIF_Flush", handle, [&](Instance* inst, standin::CallRecord&) -> uint32_t {
    // A refused 'F' block stops here, so no new page starts and the page and line counts stay as
    // they were.
    if (!EndPage(inst, 'F')) return kRefusedBlock;
    return StartPage(inst) ? VORN_OK : kRefusedBlock;
  });
}
#endif

}  // extern "C"
