// The stacked halftone stage: the page is printed as L superimposed layers
// (L the value of parameter 1610). For every conversion and worker thread
// the stage runs one converter engine, which turns the band's pixels into
// ink planes once, and L layer engines, which each halftone those planes
// into the dots of their own layer. The engines of a conversion and thread
// stand in 18 slots: 0 to L - 1 the layers, L the converter.
//
// Every page start creates (or initialises again) the engines of slots 0 to
// L on the dual-engine front with the first-generation engine switched on,
// sizes the converter's buffers for two lines, starts the engines' pages,
// puts their vertical positions back to line 0 outside continuous mode and
// starts the page's dumps. The layer items of a thread share layer 0's
// input buffer and the converter's intent and colour-conversion-channel
// buffers: the engines of one thread run one after another.
//
// The band path is not built yet: a band produces no lines.
#ifndef VORN_CORE_PIPELINE_HALFTONE_STAGE_STACKED_H
#define VORN_CORE_PIPELINE_HALFTONE_STAGE_STACKED_H

#include <cstdint>
#include <memory>
#include <vector>

#include "core/diag/image_dump.h"
#include "core/pipeline/halftone_stage_base.h"

namespace vorn::core {

class CHalftoneStageStacked : public CHalftoneStageBase {
 public:
  static constexpr int32_t kMaxSlots = 18;
  // With first-generation engines the converter takes the slot after the
  // last layer.
  static constexpr int32_t kMaxLayers = kMaxSlots - 1;

  // rukOn: the first-generation engines halftone the layers; dvnOn: the
  // second-generation engines make the page's table images.
  CHalftoneStageStacked(bool rukOn, bool dvnOn);
  ~CHalftoneStageStacked() override;

  uint32_t StartPage(CPRTInfoSet* page, int32_t endMode) override;
  // Nothing to end: the engines' pages are not ended one by one. 0.
  uint32_t EndPage(int32_t terminate) override;
  // Terminates every engine of the table (TerminateAllEngines).
  uint32_t EndJob() override;
  uint32_t ProcessBand() override;
  uint32_t Remaind() override;
  // Layer 0's engine of conversion c and thread t; NULL for none.
  HTIF_HANDLE GetEngineHandle(int32_t conversion, int32_t thread) const override;
  uint32_t TerminateHalftoneEngine() override;

  // The first value of parameter 1610; -1 when it cannot be read.
  int32_t GetLayerCount() const;

  // For inspection.
  bool rukOn() const { return rukOn_; }
  bool dvnOn() const { return dvnOn_; }
  int32_t layerCount() const { return layers_; }
  int32_t previousLayerCount() const { return previousLayers_; }
  // Engine and work item of conversion c, thread t, slot k (all in range).
  HTIF_HANDLE engine(int32_t c, int32_t t, int32_t k) const { return engines_[c][t][k]; }
  const HT_DO_PARAM& workItem(int32_t c, int32_t t, int32_t k) const { return items_[c][t][k]; }

 protected:
  // On when the trace log has a dump prefix.
  uint32_t EnableDumps() override;
  uint32_t PrepareBuffers(const AREA_INFO* areas, const IMAGE_INFO* images, int32_t conv_info_num) override;
  void ClearOutputBuffers() override;
  uint32_t SplitBand(int32_t area_info_num, const AREA_INFO* areas, int32_t bandbmp_info_num,
                     const BANDBMP_INFO* bandbmps, int32_t image_info_num, const IMAGE_INFO* images,
                     int32_t conv_info_num) override;
  // The converter of conversion 0, thread 0.
  HTIF_HANDLE IdfEngine() const override;
  // Every slot of the threads from `thread` on.
  void EndEnginesFrom(int32_t thread) override;

 private:
  // Buffers of one conversion and thread: the converter's three and layer
  // 0's input buffer. The work items point at them; nothing else owns them.
  struct ThreadBuffers {
    std::unique_ptr<uint8_t[]> input, intent, ccc;
    std::unique_ptr<uint8_t[]> layerInput;
  };

  // Image dumps, each made when it is first started (a page starts those of
  // its conversions, layers, groups and inks only).
  class DumpTable {
   public:
    explicit DumpTable(size_t count) : dumps_(count) {}
    // Dump i, made and switched like the table when first asked for; NULL
    // when it cannot be made.
    CImageDump* At(size_t i);
    void Enable(bool on);

   private:
    std::vector<std::unique_ptr<CImageDump>> dumps_;
    bool on_ = false;
  };

  // Creates or initialises the engines of slots 0 to L of every conversion
  // and page thread.
  uint32_t InitLayerEngines();
  // The converter's input, intent and colour-conversion-channel buffers of
  // conversion c and thread t, sized by the converter (slot L); the buffers
  // of the converter of the page before are freed first.
  uint32_t AllocConverterBuffers(int32_t c, int32_t t);
  // Layer 0's input buffer of conversion c and thread t, sized by layer 0.
  uint32_t AllocLayerInput(int32_t c, int32_t t);
  // HTIF_SetVPosition(0) on every engine of slots 0 to L of the first
  // convNum conversions.
  uint32_t ResetVPositions(int32_t convNum);
  // Job end of every engine of the table: the first failing HTIF_Terminate
  // stops the walk and keeps its handle (*early set).
  uint32_t TerminateAllEngines(bool* early);
  uint32_t OpenPageDumps();
  // The second-generation engines' page start.
  uint32_t StartDvnPage();
  // Derived-ink tables and the ink duty limit from the double-gamma end
  // points of the page's output inks.
  void BuildDerivedInkTables(const int32_t* dblg255, const int32_t* dblg0);
  void SetupDutyLimit(const int32_t* dblg255, const int32_t* dblg0);
  // Frees a buffer of conversion c and thread t; every work item of theirs
  // that points at it forgets it.
  void Release(std::unique_ptr<uint8_t[]>& buffer, int32_t c, int32_t t);
  using SizeQuery = uint32_t (CHtModule::*)(HTIF_HANDLE, uint32_t*, int32_t) const;
  // A buffer size of the engine for two lines; "HT Getfunc wrong\n" and
  // e | 0x00100000 when the engine refuses.
  uint32_t QueryBufferSize(SizeQuery query, HTIF_HANDLE engine, uint32_t* size);
  // A zeroed buffer of count x unit bytes (in 64 bits) into *buffer, its
  // address and size into *at and *size; text and VORN_ERR_MEMORY when the
  // size does not fit 32 bits or memory runs out.
  uint32_t MakeBuffer(uint64_t count, uint64_t unit, const char* text, std::unique_ptr<uint8_t[]>* buffer,
                      uint8_t** at, uint32_t* size);
  // The item's input buffer: the engine's input size times its expansion
  // factor (*factor, taken as 1 below 1).
  uint32_t MakeInputBuffer(HTIF_HANDLE engine, std::unique_ptr<uint8_t[]>* buffer, HT_DO_PARAM* item,
                           int32_t* factor);

  bool rukOn_;
  bool dvnOn_;
  int32_t layers_ = 1;
  int32_t previousLayers_ = 1;
  int32_t specialImage_ = 0;

  HTIF_HANDLE engines_[kMaxConvs][kMaxThreads][kMaxSlots] = {};
  HT_DO_PARAM items_[kMaxConvs][kMaxThreads][kMaxSlots] = {};
  ThreadBuffers buffers_[kMaxConvs][kMaxThreads];

  DumpTable inputDumps_{kMaxConvs * kMaxInks};
  DumpTable convDumps_{kMaxConvs * kMaxInks};
  DumpTable layerInputDumps_{kMaxConvs * kMaxSlots * kMaxInks};
  DumpTable layerDumps_{kMaxConvs * kMaxSlots * kMaxInks};
  DumpTable outputLayerDumps_{kMaxGroups * kMaxSlots * kMaxInks};
  bool dumpsOn_ = false;
};

// The stacked stage with its two engine switches; NULL when it cannot be
// made.
std::unique_ptr<CHalftoneStage> CreateHalftoneStageStacked(bool rukOn, bool dvnOn);

// Test seam: the n-th converter or layer input buffer the stacked stages
// allocate from now fails as if memory ran out (0 switches it off).
void FailStackedBufferAllocation(uint32_t n);

}  // namespace vorn::core

#endif
