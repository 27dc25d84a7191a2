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
// Bands. A band on more than one thread is cut into work items, several
// per thread, in line order; item i runs on worker (engine index + i) mod
// threads, so that each worker meets its items in line order and the
// thread whose converter holds lines from the band before starts the
// band. Each worker runs its items pass after pass: the converter
// turns two band lines into ink planes in the thread's own two-line region
// of the conversion's ink buffer, the derived ink (ink code 224) is
// computed from the other inks, then every layer engine halftones those
// same lines, read in place through the line table, into its slice of the
// conversion's output buffer; the layers' conversion planes are then
// distributed into each layer's slice of the output groups' planes (layer s
// of group g at (L * g + s) slices), each item's lines at its own rows.
// Workers own their engines, work records and output sets; each item's
// records stay with the item. The caller publishes the records of the
// band's last item that produced lines once every item has ended; when the
// band goes out in pieces it runs the band's first items itself and then
// hands the finished items' lines to the output stage in line order while
// the workers halftone the later ones, as the plain stage does. A
// converter may keep a line from band to band; the next band starts on its
// thread, and the page-end flush delivers it.
#ifndef VORN_CORE_PIPELINE_HALFTONE_STAGE_STACKED_H
#define VORN_CORE_PIPELINE_HALFTONE_STAGE_STACKED_H

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/resfile/double_gamma.h"
#include "core/diag/image_dump.h"
#include "core/pipeline/halftone_stage_base.h"
#include "core/pipeline/slut_join.h"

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
  // ProcessBand with the band counted and, on more than one thread, taken
  // in pieces: each work item's lines go to `count`, when set, on the
  // item's thread as soon as the item ends; and the caller hands the
  // finished items' lines to `take` in line order, in pieces of whole
  // `unit`s of lines, while the workers halftone the later items.
  uint32_t ProcessBandInPieces(const PieceTaker& take, int32_t unit, const ItemCounter& count, bool* taken,
                               bool* counted, uint32_t* takeResult) override;
  // The lines the converters still hold, through every layer, into the
  // band output set (conversions after the first without lines are not
  // flushed).
  uint32_t Remaind() override;
  CBandOutputSet* GetOutput() override;
  // Layer 0's engine of conversion c and thread t; NULL for none.
  HTIF_HANDLE GetEngineHandle(int32_t conversion, int32_t thread) const override;
  uint32_t TerminateHalftoneEngine() override;
  // The ink duty limit on every pixel of an ink-plane band, in place (RGB
  // and CMYK bands and a limiter that is off leave the band as it is). The
  // limiter works on the first of a pixel's channels, as many as it has
  // inks; further channels stay as they are.
  uint32_t ConvertInputPixels(BANDBMP_INFO* bandBitmap, const IMAGE_INFO* image, int32_t bytesPerLine,
                              int32_t lines) override;

  // The first value of parameter 1610; -1 when it cannot be read.
  int32_t GetLayerCount() const;

  // Sorts the n images: an RGB or CMYK image (types 1, 2, -1, -2) sets
  // *colourImage, any other *otherImage (the flags are only ever set). 2
  // when both kinds are present; 3 when only other images are, one or two
  // of them with one channel and one with four; else 0.
  virtual int32_t ClassifyImages(bool* colourImage, bool* otherImage, int32_t image_info_num,
                                 const IMAGE_INFO* images) const;

  // Second-generation engines of conversion 0, thread 0: slots 0 to L - 1
  // the layer engines, L (and L + 1) the image engines. Each hands out the
  // table image it built; the page's joined image goes to parameter 2340.
  // StartPage ends the layer engines left from the page before first (a
  // front cannot switch engine kinds): with both kinds every page makes its
  // engines anew.
  uint32_t InitDvnEngines();
  uint32_t StartDvnPage();
  // Walks the table image of every slot of conversion a: per slot the first
  // table block (0x40010, its address and its size with header) and the
  // data offset of the dither header block (0x40000, 0 when it is missing
  // or holds fewer than 5 bytes). A block that leaves its image gives
  // VORN_ERR_PARAM; an engine failure e gives e | 0x00100000.
  uint32_t FetchSlutBlocks(int32_t a, int32_t* blockSize, uint8_t** blockAddr, int32_t* paramOffset);
  // The image engine's table image with the first table block of each of
  // the L layers in place of its own, stored as parameter 2340; the store's
  // code is returned. A malformed image gives VORN_ERR_PARAM and stores
  // nothing.
  uint32_t BuildLayeredSlut(int32_t a, const int32_t* blockSize, uint8_t* const* blockAddr,
                            const int32_t* paramOffset, int32_t layerCount);
  // Table-image engines of the page (1 or 2) and the special-image flag.
  int32_t dvnEngineCount() const { return dvnEngines_; }
  int32_t specialImage() const { return specialImage_; }

  // For inspection.
  bool rukOn() const { return rukOn_; }
  bool dvnOn() const { return dvnOn_; }
  int32_t layerCount() const { return layers_; }
  int32_t previousLayerCount() const { return previousLayers_; }
  // Engine and work record of conversion c, thread t, slot k (all in
  // range); a thread's records describe the last item it ran.
  HTIF_HANDLE engine(int32_t c, int32_t t, int32_t k) const { return engines_[c][t][k]; }
  const HT_DO_PARAM& workItem(int32_t c, int32_t t, int32_t k) const { return items_[c][t][k]; }
  // Item i's image lines of conversion c (all in range).
  int32_t itemTop(int32_t c, int32_t item) const { return itemTop_[c][item]; }
  int32_t itemHeight(int32_t c, int32_t item) const { return itemHeight_[c][item]; }
  // Layer slices (bytes) of the output groups' planes.
  int64_t outputBufSize() const { return groupSlice_; }
  // Position of the derived ink in the output ink list; -1 none.
  int32_t derivedInk() const { return derivedInk_; }
  const resfile::CDoubleGammaTables& dutyLimiter() const { return dutyLimiter_; }

 protected:
  // On when the trace log has a dump prefix.
  uint32_t EnableDumps() override;
  uint32_t PrepareBuffers(const AREA_INFO* areas, const IMAGE_INFO* images, int32_t conv_info_num) override;
  // Empties the band's records; its bytes are zeroed when the band runs,
  // beside its items.
  void ClearOutputBuffers() override;
  int32_t BandSpans(ByteSpan* spans) override;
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
    int64_t converterBytes = 0;  // input, intent and ccc together
    int64_t layerInputBytes = 0;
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
  // The page start of the converter and layers of conversion c, thread t:
  // their buffers and their engines' pages; the layers share the
  // converter's intent and colour-conversion-channel buffers.
  uint32_t StartLayerPages(int32_t c, int32_t t);
  // The count of table-image engines the page needs (1 or 2).
  int32_t DvnEngineCount() const;
  // The derived ink's weight and tone tables from the double-gamma end
  // points of the page's n output inks; a table that cannot be built leaves
  // the derived ink off for the page.
  uint32_t BuildDerivedInkTables(const int32_t* dblg255, const int32_t* dblg0, int32_t n);
  // The duty limiter of the page's n output inks from parameter 1628 and
  // the gains of parameter 1555 (its kept maxima reset first); 1628 absent
  // or negative keeps the limit of an earlier page.
  void SetupDutyLimit(const int32_t* dblg255, const int32_t* dblg0, int32_t n);
  // The derived ink of the converter's lines, through the record's line
  // table; VORN_ERR_INTERNAL when the tables do not fit the record.
  uint32_t ComputeDerivedInk(HT_DO_OUTPUT* record) const;
  // One text line of the derived ink of pixel x into the trace log's
  // operation log (trace level 0x10, one thread and one conversion).
  void TraceDerivedInk(uint8_t* const* lines, int32_t n, int32_t x, uint64_t sum, uint64_t amount) const;

  // A print resolution (parameter 771) that is a whole multiple of every
  // conversion's image resolution; VORN_ERR_PARAM_OUTRANGE otherwise.
  uint32_t CheckLineFactor();

  // Bands.
  uint32_t AllocConversionBuffers(int32_t c, int32_t lines);
  // The band's items on `threads` threads; *singleThread when the first
  // item cannot be aligned with the lines its converter holds.
  uint32_t FillItems(int32_t threads, int32_t area_info_num, const AREA_INFO* areas, int32_t bandbmp_info_num,
                     const BANDBMP_INFO* bandbmps, int32_t image_info_num, const IMAGE_INFO* images,
                     bool* singleThread);
  // Thread t's converter and layer records of every conversion take item
  // `item`'s lines.
  void LoadItem(int32_t t, int32_t item);
  // The band row item `item`'s lines start at.
  int32_t OutputOffset(int32_t item) const;
  // The band on its threads; with `take` the caller takes its pieces.
  uint32_t RunBand(const PieceTaker* take, int32_t unit, uint32_t* takeResult);
  // Item i on worker t's engines, whose items run in line order; after a
  // failing item the worker's later ones make nothing.
  bool RunItem(int32_t t, int32_t i);
  // A set of the band's lines with the layer records of item `records`.
  uint32_t LayPiece(CBandOutputSet* set, int32_t records, int32_t row, int32_t firstLine, int32_t lines) override;
  // Item `item` on thread t's engines, its lines from row lineBase on:
  // *first the vertical position of its first line (-1 none), *lines how
  // many it made.
  uint32_t ProcessBandPart(int32_t t, int32_t item, int32_t lineBase, int32_t* first, int32_t* lines);
  uint32_t GetLineBytes(int64_t* convLineBytes, int64_t* groupLineBytes) const;
  bool StartWorkerSet(CBandOutputSet& set) const;
  // One pass of thread t: the converter of each conversion, the derived
  // ink and every layer, written from row lineBase + made (made: the lines
  // the item made so far).
  uint32_t ProcessBandChunk(int32_t t, CBandOutputSet* set, int32_t lineBase, int32_t made, int64_t* convLineBytes,
                            int64_t passLines);
  // The layers of conversion c after its converter made lines (converter
  // record conv): remaind marks the page-end flush.
  uint32_t HalftoneLayers(int32_t t, int32_t c, CBandOutputSet* set, int32_t lineBase, bool remaind);
  // An already halftoned image of conversion c copied into layer 0 in the
  // item's first pass (made: the lines the item made so far).
  uint32_t CopyDirectBand(int32_t t, int32_t c, HT_DO_OUTPUT* record, int32_t made, int64_t lineBytes);
  // Every layer's conversion records into its group records.
  uint32_t DistributeLayers(CBandOutputSet* set);
  // The layer items of thread t read the converter's ink lines in place.
  void PointLayersAtInkLines(int32_t t, int32_t c, const HT_DO_OUTPUT& converter);
  // The records a worker or the flush made replace the stage set's, each
  // stage record keeping its buffer.
  void Publish(const CBandOutputSet& set);
  void StopWorkers();
  void FreeBandBuffers();
  // Frees a buffer of conversion c and thread t; every work item of theirs
  // that points at it forgets it.
  void Release(std::unique_ptr<uint8_t[]>& buffer, int32_t c, int32_t t);
  using SizeQuery = uint32_t (CHtModule::*)(HTIF_HANDLE, uint32_t*, int32_t) const;
  // A buffer size of the engine for two lines; "HT Getfunc wrong\n" and
  // e | 0x00100000 when the engine refuses.
  uint32_t QueryBufferSize(SizeQuery query, HTIF_HANDLE engine, uint32_t* size);
  // count x unit (in 64 bits) into *size; text and VORN_ERR_MEMORY when it
  // does not fit 32 bits.
  uint32_t SizeBuffer(uint64_t count, uint64_t unit, const char* text, uint32_t* size);
  // A zeroed buffer of bytes into *buffer, its address and size into *at
  // and *size; text and VORN_ERR_MEMORY when memory runs out.
  uint32_t MakeBuffer(uint32_t bytes, const char* text, std::unique_ptr<uint8_t[]>* buffer, uint8_t** at,
                      uint32_t* size);
  // The size of an input buffer of the engine: its input size times its
  // expansion factor (*factor, taken as 1 below 1).
  uint32_t SizeInputBuffer(HTIF_HANDLE engine, int32_t* factor, uint32_t* size);
  // The bytes of the page-start buffers that conversion c holds, all page
  // threads together.
  int64_t ConversionBufferBytes(int32_t c) const;
  // Refuses (VORN_ERR_PARAM_OUTRANGE, with a message) `more` bytes for
  // conversion c that would take its buffers beyond the band-buffer limit.
  uint32_t CheckConversionBuffers(int32_t c, int64_t more);

  // What worker thread t keeps from band to band: its items' result and
  // lines, the records of the item its passes are making (`set`), and the
  // blank line that the layers from parameter 828 on read for the derived
  // ink (kept: the layer calls read it through the line table).
  struct alignas(64) Worker {
    uint32_t result = 0;
    int32_t firstPos = -1;
    int32_t lineCount = 0;
    CBandOutputSet set;
    std::vector<uint8_t> blank;
    CBandOutputSet itemLines;  // one item's lines for the band's counter
  };
  // The band's counter while it runs; NULL: none.
  const ItemCounter* count_ = nullptr;
  // The records each item of the band made for its lines (the caller
  // publishes those of the last item that made lines).
  std::vector<CBandOutputSet> itemSets_;

  bool rukOn_;
  bool dvnOn_;
  int32_t layers_ = 1;
  int32_t previousLayers_ = 1;
  int32_t specialImage_ = 0;
  int32_t dvnEngines_ = 1;
  // The engine table may hold layer engines (fronts made by
  // InitLayerEngines) that no job end or termination has ended yet.
  bool layerEnginesLive_ = false;
  // The table image each slot's engine handed out, per conversion.
  SlutSlot sluts_[kMaxConvs][kMaxSlots] = {};

  HTIF_HANDLE engines_[kMaxConvs][kMaxThreads][kMaxSlots] = {};
  HT_DO_PARAM items_[kMaxConvs][kMaxThreads][kMaxSlots] = {};
  // The band's work items: image lines [top, top + height) of each
  // conversion; and per conversion the converter fields its items share,
  // the input planes at the band's first line (NULL past the image's
  // channels).
  int32_t itemTop_[kMaxConvs][kMaxItems] = {};
  int32_t itemHeight_[kMaxConvs][kMaxItems] = {};
  HT_DO_PARAM bandConv_[kMaxConvs] = {};
  ThreadBuffers buffers_[kMaxConvs][kMaxThreads];

  Worker workers_[kMaxThreads];
  int32_t headNum_ = 0;  // head layout of the band
  int32_t split_ = 1;

  // Per conversion: L output slices of outCap_ bytes, the ink buffer.
  std::vector<uint8_t> outBuffers_[kMaxConvs];
  int64_t outCap_[kMaxConvs] = {};
  int64_t outLineBytes_[kMaxConvs] = {};
  std::vector<uint8_t> inkBuffers_[kMaxConvs];
  int64_t inkCap_[kMaxConvs] = {};
  int64_t inkLineBytes_[kMaxConvs] = {};
  // The output groups' planes: layer s of group g at (L * g + s) slices.
  std::vector<uint8_t> groupBlock_;
  int64_t groupSlice_ = 0;

  // Derived ink: parameter 820 (-1 absent), the tone record and weight
  // table of each output ink, the derived ink's position (-1 none) and
  // the first layer that reads it blank (parameter 828, 0 none).
  int32_t derivedPct_ = -1;
  std::vector<resfile::InkGammaRecord> inkRecords_;
  std::vector<std::array<uint32_t, 256>> inkWeights_;
  int32_t derivedInk_ = -1;
  int32_t blankFrom_ = 0;
  resfile::CDoubleGammaTables dutyLimiter_;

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
