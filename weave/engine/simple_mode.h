// Simple-transform mode (mode 1): the mode every job of this module's
// interface layer runs. It prints without interleaving: the lines of a page
// are collected in blocks of rows_per_block rows (resource 768), and each full
// block, and the partial block at page end, is printed in one pass: a
// relative feed to the block's first row, then for each ink with data a
// horizontal position, one raster command with the block's rows (PackBits
// when that is smaller, else raw) and a carriage return.
//
// Rows are stored pre-shifted by the page's left offset modulo a unit of
// unitPixels pixels, so that every horizontal position is a multiple of the
// unit plus the page's origin.
//
// With instruction bit 0x10 the mode also parses the weave tables (resource
// 256) and runs the logic engine's page start, only to answer the position
// queries (kinds 0, 1, 6, 7 and 8) as the weave mode does; without them those
// queries give 7226 or 7227.
#ifndef VORN_WEAVE_ENGINE_SIMPLE_MODE_H
#define VORN_WEAVE_ENGINE_SIMPLE_MODE_H

#include <cstdint>

#include "weave/engine/simple_resource.h"
#include "weave/engine/tx_cmd_writer.h"
#include "weave/engine/tx_engine.h"
#include "weave/engine/tx_logic.h"
#include "weave/engine/tx_resource.h"

namespace vorn::tx {

inline constexpr int32_t kSimpleErrEngineAlloc = 7201;
inline constexpr int32_t kSimpleErrJobRecord = 7202;     // identifier, printdata info or p_shift NULL
inline constexpr int32_t kSimpleErrJobValue = 7203;      // a job record value out of range
inline constexpr int32_t kSimpleErrColoursAlloc = 7204;
inline constexpr int32_t kSimpleErrExtentsAlloc = 7205;  // first-data and trailing-zero arrays
inline constexpr int32_t kSimpleErrMasksAlloc = 7206;    // row masks
inline constexpr int32_t kSimpleErrPageArgument = 7209;  // negative left offset, no p_ink, no bit length
inline constexpr int32_t kSimpleErrBitLength = 7210;
inline constexpr int32_t kSimpleErrPageInk = 7211;       // more inks than table entries, or a code missing
inline constexpr int32_t kSimpleErrNoRecord = 7215;
inline constexpr int32_t kSimpleErrRecordRange = 7216;
inline constexpr int32_t kSimpleErrInkWidth = 7217;      // negative width of an ink in a block
inline constexpr int32_t kSimpleErrDrawState = 7218;
inline constexpr int32_t kSimpleErrPageState = 7221;
inline constexpr int32_t kSimpleErrEndPageState = 7223;
inline constexpr int32_t kSimpleErrPageAlloc = 7225;     // page buffers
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
  TX_PRINTDATA_INFO printdata;  // h_size = bytes of one ink's line
  TX_OPTION option;
  TX_SERVICE service;
  uint8_t state;          // TX_SIMPLE_STATE
  int32_t bitLength;      // 1 or 2 (kind 2); 0 until set
  // Row geometry, fixed at the job's first page.
  int32_t unitBytes;      // bitLength x bitLength: the horizontal unit of the stored rows
  int32_t stride;         // bytes of a stored row: h_size + 1 + unitBytes
  int32_t blockBytes;     // rows_per_block x stride: one ink's block buffer
  // Of the page.
  int32_t unitPixels;     // unitBytes x 8 / bitLength
  int32_t origin;         // left offset rounded down to a multiple of unitPixels
  int32_t byteOffset;     // where a stored row's first pixel lands: byte
  int32_t bitShift;       // and bit
  uint8_t* colours;       // one colour byte per ink of the page
  uint8_t** blocks;       // per ink, a block buffer of blockBytes bytes; NULL until the first page
  uint8_t* blankRow;      // stride zero bytes
  int32_t* firstData;     // per ink, rows_per_block entries: first data byte of each stored row
  int32_t* trailingZeros; // per ink, rows_per_block entries: trailing zero bytes of each stored row
  uint8_t* rowMasks;      // rows_per_block x maskBytes: bit (ink mod 8) of byte (ink / 8) = ink has data
  int32_t maskBytes;      // (ink num + 7) / 8
  int32_t rowCount;       // rows received on this page (the next row's position)
  int32_t blockStart;     // first row of the block being collected
  uint32_t unitRaster;    // kind 0
  uint8_t headerForm;     // 1 long raster header (default), 0 short (kind 100)
  uint8_t headNumber;     // head byte of the long header (kind 513)
  TX_SIMPLE_RESOURCE_HOLDER* resource;
  TX_CMD_WRITER* writer;  // a simple writer with min_run; holds the command flags of kind 514
  // Weave tables (instruction bit 0x10).
  TX_RESOURCE* tables;
  TX_CORE_BLOCK* core;
  TX_LOGIC* logic;
  int32_t switchPositions[2];  // kind 7's answer
};

// LAYERS_INK_CODE: the code of base ink j in layer l is base[j] | prefix[l]
// (0x00, 0x80, 0x40, 0xC0). With a colour table every code must be in it
// (7305).
int32_t TX_LayeredInkCodes(TX_LAYER_INK_REQUEST* request, const TX_SIMPLE_RESOURCE_HOLDER* colours);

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
