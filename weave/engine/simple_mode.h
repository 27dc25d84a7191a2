// Simple-transform mode (mode 1): the mode every job of this module's
// interface layer runs. Lines are collected in blocks of rows_per_block rows
// (resource 768) and each block is printed in one pass, one raster command
// per ink that holds data.
//
// What stands so far: the job records and their checks, resource 768, the
// state machine of job, page and band calls, the value kinds (bit length,
// header form, head number, command flags, unit raster, layered ink codes,
// rows per block) and the page's colour bytes. Rows are counted into blocks
// but not stored, and no block is printed yet: storing the rows and writing
// them through the command writer come with the command writer. The weave
// tables that instruction bit 0x10 asks for are not built either; the
// queries that need them answer as without tables (7226, 7227).
#ifndef VORN_WEAVE_ENGINE_SIMPLE_MODE_H
#define VORN_WEAVE_ENGINE_SIMPLE_MODE_H

#include <cstdint>

#include "weave/engine/simple_resource.h"
#include "weave/engine/tx_engine.h"

namespace vorn::tx {

inline constexpr int32_t kSimpleErrEngineAlloc = 7201;
inline constexpr int32_t kSimpleErrJobRecord = 7202;     // identifier, printdata info or p_shift NULL
inline constexpr int32_t kSimpleErrJobValue = 7203;      // a job record value out of range
inline constexpr int32_t kSimpleErrColoursAlloc = 7204;
inline constexpr int32_t kSimpleErrPageArgument = 7209;  // negative left offset, no p_ink, no bit length
inline constexpr int32_t kSimpleErrBitLength = 7210;
inline constexpr int32_t kSimpleErrPageInk = 7211;       // more inks than table entries, or a code missing
inline constexpr int32_t kSimpleErrNoRecord = 7215;
inline constexpr int32_t kSimpleErrRecordRange = 7216;
inline constexpr int32_t kSimpleErrDrawState = 7218;
inline constexpr int32_t kSimpleErrPageState = 7221;
inline constexpr int32_t kSimpleErrEndPageState = 7223;
inline constexpr int32_t kSimpleErrNoHeadRecord = 7226;
inline constexpr int32_t kSimpleErrNoTables = 7227;
inline constexpr int32_t kSimpleErrLayerCount = 7228;
inline constexpr int32_t kSimpleErrLayerInkCount = 7229;
inline constexpr int32_t kSimpleErrLayerPointer = 7230;
inline constexpr int32_t kSimpleErrLayerBaseCode = 7231;
inline constexpr int32_t kSimpleErrHeaderForm = 7232;
inline constexpr int32_t kSimpleErrUnitRaster = 1025;
inline constexpr int32_t kSimpleErrGetState = 1063;
inline constexpr int32_t kSimpleErrSetState = 1064;

enum TX_SIMPLE_STATE : uint8_t {
  TX_SIMPLE_JOB = 1,          // job open, no page
  TX_SIMPLE_PAGE = 2,         // page open
  TX_SIMPLE_PAGE_FAILED = 3,  // a band call failed in the page
  TX_SIMPLE_FAILED = 4,       // a page start or end failed
};

// Allocated through the service and zero-filled at job start.
struct TX_SIMPLE_ENGINE {
  TX_ENGINE head;  // mode byte first
  TX_IDENTIFIER identifier;
  TX_PRINTDATA_INFO printdata;
  TX_OPTION option;
  TX_SERVICE service;
  uint8_t state;          // TX_SIMPLE_STATE
  int32_t bitLength;      // 1 or 2 (kind 2); 0 until set
  uint32_t unitRaster;    // kind 0
  uint8_t headerForm;     // 1 long raster header (default), 0 short (kind 100)
  uint8_t headNumber;     // kind 513
  TX_CMD_FLAGS cmdFlags;  // kind 514, for the command writer
  uint8_t* colours;       // one colour byte per ink of the page
  int32_t rowCount;       // rows received on this page
  int32_t blockStart;     // first row of the block being collected
  TX_SIMPLE_RESOURCE_HOLDER* resource;
};

int32_t TX_SimpleStartJob(TX_ENGINE** out, const TX_IDENTIFIER* identifier, const TX_PRINTDATA_INFO* printdata,
                          const TX_OPTION* option, TX_JOB_VALUE* job_value, const TX_SERVICE* service);
// Frees the engine in states 1 and 4; in states 2 and 3 it does nothing.
void TX_SimpleEndJob(TX_ENGINE* engine);
// Frees the engine in any state, without output.
void TX_SimpleAbortJob(TX_ENGINE* engine);
int32_t TX_SimpleStartPage(TX_ENGINE* engine, int32_t leftoffset, const uint8_t* p_ink);
int32_t TX_SimpleDrawData(TX_ENGINE* engine, const TX_RASTERDATA* data);
int32_t TX_SimpleEndPage(TX_ENGINE* engine);
int32_t TX_SimpleSetValue(TX_ENGINE* engine, uint32_t kind, void* value);
int32_t TX_SimpleGetValue(TX_ENGINE* engine, uint32_t kind, void* value);

}  // namespace vorn::tx

#endif
