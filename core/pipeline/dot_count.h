// Dot counting and the link to the ink-consumption module.
//
// While parameter 1295 asks for it, the output stage counts the dots of
// every halftoned band per ink (and, for 2 bits per pixel, per dot size)
// into parameter 1305, folds them into the page counts of parameter 1296 at
// the page end with the page scaling, and then either hands them to the
// ink-consumption module (zumod) or turns them into per-ink ink amounts
// (parameter 1301) from the print mode's droplet sizes.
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

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/platform/error_text.h"
#include "core/pipeline/engine_module.h"

namespace vorn::core {

class CCoreTraceLog;
class CParamManager;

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
  uint32_t StartJob();
  uint32_t SetPageGeometry(CParamManager* manager, const PageGeometry& page);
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
  std::string tracePath_;
};

// Name of a module parameter id for the link's trace; "" for ids without
// one.
const char* ZuParamName(uint32_t id);

}  // namespace vorn::core

#endif
