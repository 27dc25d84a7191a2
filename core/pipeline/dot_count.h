// Dot counting and the link to the ink-consumption module.
//
// While parameter 1295 asks for it, the output stage's dot counter
// (CDotCounter) counts the dots of every halftoned band per ink (and, for 2
// bits per pixel, per dot size) into parameter 1305, folds them into the
// page counts of parameter 1296 at the page end with the page scaling, and
// then either hands them to the ink-consumption module (zumod) or turns them
// into per-ink ink amounts (parameter 1301) from the print mode's droplet
// sizes.
//
// Counter layout in 1296 and 1305: one unsigned 64-bit counter per ink of
// parameter 786 (1 bit per pixel), or three per ink: level 1, level 2,
// level 3 (2 bits per pixel); stored as bytes in host order.
//
// The module takes each ink's three counters from dot size 3 down to dot
// size 1: a 2-bit page goes out as (level 3, level 2, level 1), a 1-bit
// page as {count, 0, 0}.
#ifndef VORN_CORE_PIPELINE_DOT_COUNT_H
#define VORN_CORE_PIPELINE_DOT_COUNT_H

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/platform/error_text.h"
#include "common/platform/worker_pool.h"
#include "core/pipeline/band_output_set.h"
#include "core/params/param_store.h"
#include "core/pipeline/engine_module.h"
#include "vorn_host_records.h"
#include "vorn_result.h"

namespace vorn::core {

class CCoreTraceLog;
class CParamManager;
class CPRTInfoSet;
class CSpool;

// Page scaling of the counts.
struct DotCountScaling {
  static constexpr int kMaxInks = 20;
  uint32_t weights[kMaxInks];
  uint32_t step = 1;
  uint32_t scaledWidth = 0;
  uint32_t scaledHeight = 0;
  double xScale = 1.0;
  double yScale = 1.0;
  DotCountScaling();
};

// Table-driven counter of one bit depth.
class DotCountKernel {
 public:
  // Entries of inkMap: halftone ink code -> counter index, -1 not counted.
  static constexpr int kMapSize = 256;

  DotCountKernel(int32_t counterKinds, const int32_t* inkMap, int32_t inkCount, const DotCountScaling& scaling);
  virtual ~DotCountKernel();
  DotCountKernel(const DotCountKernel&) = delete;
  DotCountKernel& operator=(const DotCountKernel&) = delete;

  // Adds the table values of one line's bytes to the counters of one ink.
  virtual void CountLine(const uint8_t* line, int64_t bytes, uint64_t* inkCounters) const;
  // lines[h * lineCount + l]: line l of head h of ink 0; the plane of ink i
  // is planeDistance bytes further per ink. Counts the inks whose halftone
  // ink code maps to a counter; the others are skipped.
  virtual void CountBand(const uint8_t* const* lines, int32_t heads, int32_t inkNum, const uint8_t* htInkCodes,
                         int32_t lineCount, int64_t lineBytes, int64_t planeDistance, uint64_t* counters) const;
  virtual void BuildTable() = 0;
  // counts += rawCounts, scaled per ink; the arrays hold inkCount *
  // counterKinds counters.
  virtual void FinishPage(uint64_t* counts, const uint64_t* rawCounts) const;

  int32_t counterKinds() const { return counterKinds_; }
  int32_t inkCount() const { return inkCount_; }
  const DotCountScaling& scaling() const { return scaling_; }
  int32_t MapOf(uint8_t htInkCode) const { return inkMap_[htInkCode]; }
  uint32_t TableOf(uint8_t v) const { return table_[v]; }

 protected:
  int32_t counterKinds_;
  int32_t inkMap_[kMapSize];
  uint32_t table_[256] = {};
  int32_t inkCount_;
  DotCountScaling scaling_;
};

// 1 bit per pixel: one counter per ink, the set bits.
class DotCountKernel1 final : public DotCountKernel {
 public:
  DotCountKernel1(const int32_t* inkMap, int32_t inkCount, const DotCountScaling& scaling);
  void BuildTable() override;
};

// 2 bits per pixel: three counters per ink; table entry (level-3 count <<
// 16) | (level-2 count << 8) | level-1 count.
class DotCountKernel2 final : public DotCountKernel {
 public:
  DotCountKernel2(const int32_t* inkMap, int32_t inkCount, const DotCountScaling& scaling);
  void BuildTable() override;
  void CountBand(const uint8_t* const* lines, int32_t heads, int32_t inkNum, const uint8_t* htInkCodes,
                 int32_t lineCount, int64_t lineBytes, int64_t planeDistance, uint64_t* counters) const override;
};

// levels[0..2] += the pixels of levels 1, 2 and 3 in `bytes` bytes of 2-bit
// pixels, many bytes at a time; `table` is a DotCountKernel2 table, for the
// bytes at the end.
void CountLevels2(const uint8_t* line, int64_t bytes, const uint32_t* table, uint64_t* levels);

// The link to the ink-consumption module: the proxy, the page geometry
// handed to the module and the printed area of the page.
class CInkConsumption {
 public:
  enum LinkState : int32_t {
    kNone = 0,
    kCreated = 1,
    kJobStarted = 2,
    kPageStarted = 3,
    kPageEnded = 4,
    kJobEnded = 5,
  };
  struct PageGeometry {
    int32_t width;
    int32_t height;
    int32_t resolutionX;
    int32_t resolutionY;
  };

  CInkConsumption() = default;
  ~CInkConsumption();
  CInkConsumption(const CInkConsumption&) = delete;
  CInkConsumption& operator=(const CInkConsumption&) = delete;

  // Loads and binds the module, checks the resource file and creates the
  // module's instance. message: the output stage's error text, which the
  // link's failures replace.
  uint32_t Start(const char* modulePath, const char* resourcePath, CCoreTraceLog* traceLog,
                 platform::ErrorText* message);
  // Starts the module's job, unless the module's job is still open because
  // no page reached it: the new job carries on in that one.
  uint32_t StartJob();
  uint32_t SetPageGeometry(CParamManager* manager, const PageGeometry& page);
  // A page's ink order reached the module's open job. Without it the job
  // has used no ink, and ending it in the module would charge it the
  // module's per-job amounts (or, before any ink order, be refused).
  bool JobHasPage() const { return jobHasPage_; }
  // counts: numInks triples, dot size 3 first.
  uint32_t AddDotCount(int32_t numInks, const uint64_t* counts, uint32_t width, uint32_t height);
  uint32_t EndJob();
  // Reads up to count ink amounts into out.
  uint32_t ReadInkAmount(int32_t* out, int32_t count);
  uint32_t Terminate();
  uint32_t SetValue(uint32_t id, const void* data, int32_t num);
  uint32_t GetValue(uint32_t id, void* out, uint32_t* num);
  // Widens the printed area by the rectangle {left, top, right, bottom}.
  void AddArea(int32_t left, int32_t top, int32_t right, int32_t bottom);

  LinkState linkState() const { return linkState_; }
  CZuModule* module() const { return module_.get(); }
  const std::string& tracePath() const { return tracePath_; }

 private:
  void Write(const char* format, ...) __attribute__((format(printf, 2, 3)));
  bool Tracing() const;
  void Trace(const std::string& text) const;
  void TraceReturn(uint32_t result) const;
  void TraceObject(const char* name) const;
  uint32_t Set(uint32_t id, const int32_t* values, int32_t num);

  std::unique_ptr<CZuModule> module_;
  CCoreTraceLog* traceLog_ = nullptr;
  platform::ErrorText* message_ = nullptr;
  uint32_t sizeX_ = 0;
  uint32_t sizeY_ = 0;
  int32_t area_[4] = {-1, -1, -1, -1};
  LinkState linkState_ = kNone;
  bool jobHasPage_ = false;
  std::string tracePath_;
};

// Name of a module parameter id for the link's trace; "" for ids without
// one.
const char* ZuParamName(uint32_t id);

// The dot counter of an output stage: the counting kernel of the page, the
// link to the ink-consumption module, and what the stage's job, page and
// band operations do for them. Its failures replace the text of the stage's
// message buffer and go to the trace log.
class CDotCounter {
 public:
  static constexpr int32_t kMaxInks = VORN_INK_NUM_MAX;

  // Work of the caller's thread that reads the band as the dot counting
  // does: it runs once, on the caller's thread, beside the counting threads
  // when the band is counted on several, else after the counting. A count
  // refused before it starts leaves it not run. The work must not run the
  // worker pool the count runs on.
  struct BesideWork {
    std::function<uint32_t()> work;
    bool ran = false;
    uint32_t result = VORN_OK;
    void Run() {
      if (ran) return;
      ran = true;
      result = VORN_ERR_INTERNAL;  // what a throwing work leaves
      result = work();
    }
  };

  // message: the output stage's message buffer.
  explicit CDotCounter(platform::ErrorText* message);
  ~CDotCounter();
  CDotCounter(const CDotCounter&) = delete;
  CDotCounter& operator=(const CDotCounter&) = delete;

  void SetParamManager(CParamManager* manager) { paramManager_ = manager; }
  void SetLogger(CCoreTraceLog* logger) { logger_ = logger; }
  void SetPrtInfoSet(CPRTInfoSet* page) { prtInfo_ = page; }
  // The output stage's spool, NULL while it has none.
  void SetSpool(const CSpool* spool) { spool_ = spool; }
  // Where the line ranges of a band are counted side by side.
  void SetWorkerPool(std::shared_ptr<platform::WorkerPool> pool) { pool_ = std::move(pool); }

  // A spool exists, its type is not 2, and parameter 1295 is 1 or 2.
  bool IsDotCountOn() const;
  // IsDotCountOn and parameter 1299 is 1 or 2.
  bool IsInkConsumptionOn() const;

  // The stage's steps, each where the stage's operation of the same name
  // takes it:
  // Initialize: the link to the module of parameter 312, when one is set.
  uint32_t StartLink();
  // StartJob, after the job's records: the module's job.
  uint32_t StartJob();
  // StartPage, once the stage holds the page's inks: parameter 1301, the
  // page's kernel and the module's page geometry.
  uint32_t StartPage(int32_t pageMode, int32_t inkNum, const uint32_t* inkCodes, const uint8_t* htInkCodes);
  // EndPage, before the page-end records: the page's counts, then the ink
  // amounts.
  uint32_t EndPage();
  // EndJob, before the job's records: the module's job end and its ink
  // amounts.
  uint32_t EndJob();
  // Terminate: ends and deletes the module's instance.
  uint32_t Terminate();
  // Deletes the link.
  void Release();

  uint32_t PrepareDotCountInks(int32_t force, int32_t jobStart);
  uint32_t InitDotCount(int32_t inkNum, const uint32_t* inkCodes, const uint8_t* htInkCodes);
  uint32_t EndPageDotCount();
  // The band's dot counting when IsDotCountOn, over the page's inks: every
  // layer entry but the last (the one entry of a single-layer set), with
  // `beside` run as above (nullptr: none); the count's result (beside's is
  // in its record).
  uint32_t CountBand(const CBandOutputSet* band, int32_t inkNum, const uint8_t* htInkCodes, BesideWork* beside);
  // Counts the dots of every group record of the layer, each head where the
  // halftone stage put it; a record whose planes leave its buffer is
  // refused (VORN_ERR_INTERNAL) and nothing of the layer is counted.
  uint32_t CountDots(const CLayerOutput& layer, int32_t inkNum, const uint8_t* htInkCodes,
                     BesideWork* beside = nullptr);
  // A band counted run by run on the halftone threads as they make its
  // lines; the sums are those of CountBand over the whole band. Start, on
  // the caller's thread before the band: whether the band may be counted
  // so (false when CountBand would count nothing). CountItem, on worker
  // `worker`'s thread (one thread at a time per worker): a run of the
  // band's lines, the layer entries CountBand takes; a refused group is
  // kept for the band's end. The band's CountBand then takes the sums in
  // place of its own count, with its result and effect (a refused group:
  // its message and VORN_ERR_INTERNAL, nothing counted). Drop: the count
  // started is not the band's (the band is counted whole).
  bool StartItemCount(int32_t inkNum, const uint8_t* htInkCodes);
  void CountItem(const CBandOutputSet& lines, int32_t worker);
  void DropItemCount() { itemCount_.started = false; }
  // Widens the page's printed rectangle by the band's areas.
  void AddBandArea(const AREA_INFO* areas);

  const DotCountKernel* kernel() const { return kernel_.get(); }
  CInkConsumption* link() const { return link_.get(); }

 private:
  void Write(const char* format, ...) __attribute__((format(printf, 2, 3)));
  uint32_t FinishDotCountPage();
  uint32_t SetInkConsumptionPage();
  uint32_t EndInkConsumptionJob();

  platform::ErrorText* message_;
  CParamManager* paramManager_ = nullptr;
  CCoreTraceLog* logger_ = nullptr;
  CPRTInfoSet* prtInfo_ = nullptr;
  const CSpool* spool_ = nullptr;
  // The kernel (none while counting is off) and the link.
  std::unique_ptr<DotCountKernel> kernel_;
  std::unique_ptr<CInkConsumption> link_;
  // Counts the line ranges of a band side by side on the halftone thread
  // count; each range sums into counters of its own.
  std::shared_ptr<platform::WorkerPool> pool_;
  // A band counted item by item: the page's inks and codes for the band,
  // each worker's sums (rows of `stride` counters, a cache line apart) and
  // line table, the lowest refused group per worker (-1: none) and whether
  // a worker ran out of memory.
  struct ItemCount {
    static constexpr int32_t kWorkers = platform::WorkerPool::kMaxThreads;
    bool started = false;
    std::atomic<bool> strayWorker{false};  // a run came from a worker beyond kWorkers
    int32_t inkNum = 0;
    int32_t pageInks = 0;
    const uint8_t* htInkCodes = nullptr;
    size_t counters = 0;
    size_t stride = 0;
    std::vector<uint64_t> sums;
    std::vector<const uint8_t*> lines[kWorkers];
    int32_t refused[kWorkers] = {};
    bool noMemory[kWorkers] = {};
  };
  ItemCount itemCount_;
  // CountBand of a band counted run by run: the sums into the counters.
  uint32_t EndItemCount();
  // Where group g of the layer is counted: its view and ink count, its line
  // table in `lines` (heads x lines). 1: count it; 0: nothing to count;
  // -1: its planes leave its buffer.
  int32_t LayGroup(const CLayerOutput& layer, size_t g, int32_t pageInks, int32_t inkNum, CBandView* view,
                   int32_t* inks, std::vector<const uint8_t*>* lines) const;
  // The page's ink count for a band of `inkNum` inks.
  int32_t PageInks(int32_t inkNum) const;
  // The counters the band's sums go to (none: the band is not counted).
  ParamValue CounterTarget(size_t counterCount) const;
};

}  // namespace vorn::core

#endif
