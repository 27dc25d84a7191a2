// One weave instance behind a TXIF_ handle: it reads the job's settings
// through the core's get-value callback, writes derived unit and page values
// back into the core's store, and turns the core's page and band calls into
// calls of the weave engine, which it starts with the instruction that
// TxifStartInstruction gives: 8, the simple-transform mode, in this module.
#ifndef VORN_WEAVE_TXIF_INSTANCE_H
#define VORN_WEAVE_TXIF_INSTANCE_H

#include <cstdint>
#include <memory>
#include <string>

#include "txif.h"
#include "weave/engine/tx_engine.h"
#include "weave/tx_resource_cache.h"
#include "weave/tx_services.h"
#include "weave/tx_trace_log.h"

namespace vorn::tx {

// The option instruction of every engine job start. This module answers 8
// (the simple-transform mode); a test build of the same interface code that
// defines its own answer, 0, drives the weave mode instead. In the weave mode
// the settings and queries that only the simple-transform mode knows (bit
// length, raster form, instance number, rows per block, the colour table's
// layered codes) are left out, and the page takes the layered codes as they
// are.
uint32_t TxifStartInstruction();

// Parameters of the core's store that the instance reads and writes.
namespace param {
inline constexpr uint32_t kUnitX = 0x200;            // horizontal units per inch of leftMargin
inline constexpr uint32_t kUnitY = 0x201;            // vertical units per inch of the margins
inline constexpr uint32_t kTopMargin = 0x203;
inline constexpr uint32_t kBottomMargin = 0x210;
inline constexpr uint32_t kHalftonePath = 0x108;
inline constexpr uint32_t kWeavePath = 0x10A;
inline constexpr uint32_t kResX = 0x302;
inline constexpr uint32_t kResY = 0x303;
inline constexpr uint32_t kBidirectional = 0x306;
inline constexpr uint32_t kNoPageStart = 0x309;
inline constexpr uint32_t kLayerFactor = 0x317;
inline constexpr uint32_t kRasterForm = 0x32E;
inline constexpr uint32_t kDotDepth = 0x620;
inline constexpr uint32_t kLayerCountFallback = 0x64A;
inline constexpr uint32_t kLayerCount = 0x66D;
inline constexpr uint32_t kPrintByte = 0x901;
inline constexpr uint32_t kBaseUnit = 0x90E;
inline constexpr uint32_t kUnitPerResX = 0x90F;
inline constexpr uint32_t kUnitPerResY = 0x910;
inline constexpr uint32_t kUnidirectional = 0x914;
inline constexpr uint32_t kZero915 = 0x915;
inline constexpr uint32_t kPrintByteCopy = 0x917;
inline constexpr uint32_t kUnitPerUnitX = 0x919;
inline constexpr uint32_t kUnitPerResYJob = 0x91A;
inline constexpr uint32_t kUnitPerResXJob = 0x91B;
inline constexpr uint32_t kTopMarginCopy = 0x91C;
inline constexpr uint32_t kPrintableBottom = 0x91D;
inline constexpr uint32_t kPaperWidth = 0x91E;
inline constexpr uint32_t kPaperHeight = 0x91F;
inline constexpr uint32_t kPrintableHeight = 0x920;
inline constexpr uint32_t kBaseUnitCopy = 0x923;
}  // namespace param

// Most layered inks a page may have: the page block holds one code each.
inline constexpr uint32_t kPageBlockSize = 60;

// "TX : <family text>(<code>)\n" for a non-zero engine code, with
// ": <detail>" before the line end when the engine said what failed.
std::string EngineErrorLine(uint32_t code, const std::string& detail = {});
// The family text of an engine code ("Resource Module Error", ...).
const char* EngineFamilyText(uint32_t code);

class CTxifInstance {
 public:
  CTxifInstance();
  ~CTxifInstance();
  CTxifInstance(const CTxifInstance&) = delete;
  CTxifInstance& operator=(const CTxifInstance&) = delete;

  // The page start of the core: checks the host values, starts or restarts
  // the job when they changed, writes the page values and starts the page.
  uint32_t Initialize(TXIF_INIT_PARAM* initParam);
  uint32_t DoTravex(const TXIF_DO_PARAM* pDoParam);
  uint32_t MoveDown(uint16_t lines, uint32_t position);
  uint32_t Flush();
  // Ends the job, page open or not, and frees the engine. Always 0.
  uint32_t EndJob();

  CTxTraceLog& trace() { return trace_; }
  bool job_running() const { return job_running_ != 0; }
  CTxResourceCache* cache() { return cache_.get(); }

 private:
  uint32_t CheckHostValues(const TXIF_INIT_PARAM* p, bool* changed);
  // A page whose line of one ink is wider than a raster command's row:
  // 0x03000000 with the output layer and code 4003 as the detail, and an
  // error line naming the limit.
  uint32_t CheckLineWidth();
  uint32_t PublishUnitValues();
  uint32_t PublishPageValues(const TXIF_INIT_PARAM& p);
  uint32_t StartPage(TXIF_INIT_PARAM* p);
  // A weave resource file that holds a count its block cannot: the resource
  // module's code 2008 with the error line naming the item.
  uint32_t CheckWeaveResource();
  uint32_t LoadWeaveResource();
  uint32_t ReportEngineError(int32_t e);
  // The service's errorText: keeps the engine's text for the next report.
  static void NoteEngineText(void* ctx, const char* text);

  // Engine calls, each traced and reported.
  uint32_t CallStartJob();
  uint32_t CallSetValue(uint32_t kind, void* value);
  uint32_t CallGetValue(uint32_t kind, void* value);
  uint32_t CallStartPage(int32_t leftoffset);
  uint32_t CallEndPage();
  uint32_t CallDrawData(const TX_RASTERDATA& data);
  void CallEndJob();

  bool WeaveMode() const { return (instruction_ & kTxInstructionSimple) == 0; }

  // Host parameter traffic of the current TXIF_Initialize.
  bool ReadInt(uint32_t id, int32_t* value) const;
  bool ReadByte(uint32_t id, uint8_t* value) const;
  bool ReadText(uint32_t id, const char** text) const;
  void Write(uint32_t id, int32_t value, bool element0_only = false) const;

  TX_ENGINE* engine_ = nullptr;
  uint32_t page_length_ = 0;         // printer lines
  uint32_t layered_ink_count_ = 0;   // inkNum x parameter 0x317
  std::unique_ptr<CTxResourceCache> cache_;
  uint32_t job_running_ = 0;
  int32_t res_x_ = 0;                // parameter 0x302
  int32_t res_y_ = 0;                // parameter 0x303
  int32_t left_offset_ = 0;          // printer dots
  uint64_t line_width_ = 0;          // bytes; its low 32 bits are h_size
  int32_t repeat_mode_ = 0;
  uint8_t unit_byte_ = 0;
  uint32_t paper_source_ = 0;
  int16_t correction_ = 0;
  uint8_t shift_[36] = {};           // one zero shift per possible ink
  uint32_t instruction_ = kTxInstructionSimple;
  int16_t seed_top_ = 0;
  int16_t seed_bottom_ = 0;
  TX_SERVICE service_;
  std::string engine_text_;  // what the failing engine call said, until it is reported
  TX_OUTPUT_CONTEXT output_{};
  uint8_t instance_number_ = 0;
  uint8_t page_block_[kPageBlockSize] = {};
  CTxTraceLog trace_;

  void* get_value_param_ = nullptr;  // valid during TXIF_Initialize only
  TXIF_GET_VALUE_FUNC get_value_func_ = nullptr;
};

}  // namespace vorn::tx

#endif
