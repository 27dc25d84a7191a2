// Weave mode (mode 0): pass interleaving driven by weave resource 256, for a
// caller that starts the engine without instruction bit 0x8. The interface
// layer of this module never does.
//
// The job start builds, in this order, the table holder, the parsed
// resource, the feature records, the page-ink buffers, the logic engine
// (whose modes must print every row on a chip of the head, else 2010), the
// dot masks, the raster ring, the line buffers and the command writer. A
// page places every printable line, real or blank, into the ring; whenever
// the lines of the next pass are all in, the pass is written as a vertical
// feed, then per ink and chip a horizontal position, a raster header and the
// pass's rows (weave_draw.cpp).
//
// States: 1 job (no page), 2 page, 3 a band call failed in the page, 4
// failed. Results are decimal engine codes; the components' codes (2xxx,
// 3xxx, 4xxx, 5xxx, 8xxx) pass through unchanged.
#ifndef VORN_WEAVE_ENGINE_WEAVE_MODE_H
#define VORN_WEAVE_ENGINE_WEAVE_MODE_H

#include <cstdint>

#include "weave/engine/tx_cmd_writer.h"
#include "weave/engine/tx_engine.h"
#include "weave/engine/tx_logic.h"
#include "weave/engine/tx_mask_set.h"
#include "weave/engine/tx_raster_buffer.h"
#include "weave/engine/tx_resource.h"
#include "weave/engine/tx_tables.h"

namespace vorn::tx {

inline constexpr int32_t kWeaveErrNoService = 1007;      // no service table
inline constexpr int32_t kWeaveErrServiceEntry = 1009;   // a required service entry missing
inline constexpr int32_t kWeaveErrJobRecord = 1010;      // a NULL job record
inline constexpr int32_t kWeaveErrJobValue = 1011;       // a job value out of range
inline constexpr int32_t kWeaveErrShift = 1012;          // a shift out of range
inline constexpr int32_t kWeaveErrPageArgument = 1013;   // negative left offset or no ink codes
inline constexpr int32_t kWeaveErrDrawPosition = 1016;   // no line data, a band going back, a full page
inline constexpr int32_t kWeaveErrChipInk = 1018;        // a page ink missing from the chip ink list
inline constexpr int32_t kWeaveErrInkCount = 1019;       // more than 32 page inks
inline constexpr int32_t kWeaveErrCodePair = 1020;       // a page ink without a code pair
inline constexpr int32_t kWeaveErrLayerInk = 1021;       // a page ink missing from the layer list
inline constexpr int32_t kWeaveErrUnitRaster = 1025;
inline constexpr int32_t kWeaveErrPageLength = 1026;     // page length below the minimum
inline constexpr int32_t kWeaveErrEngineAlloc = 1030;    // the engine object cannot be made
inline constexpr int32_t kWeaveErrLineBuffer = 1031;
inline constexpr int32_t kWeaveErrCodeTable = 1039;
inline constexpr int32_t kWeaveErrIndexTables = 1040;
inline constexpr int32_t kWeaveErrInkCodes = 1041;
inline constexpr int32_t kWeaveErrBlockBuffer = 1043;
inline constexpr int32_t kWeaveErrFeedRecord = 1046;
inline constexpr int32_t kWeaveErrCyclicRecord = 1047;
inline constexpr int32_t kWeaveErrTailRecord = 1048;
inline constexpr int32_t kWeaveErrSwitchRecord = 1049;
inline constexpr int32_t kWeaveErrAreaRecord = 1050;
inline constexpr int32_t kWeaveErrPageState = 1060;
inline constexpr int32_t kWeaveErrEndPageState = 1061;
inline constexpr int32_t kWeaveErrDrawState = 1062;
inline constexpr int32_t kWeaveErrGetState = 1063;
inline constexpr int32_t kWeaveErrSetState = 1064;
inline constexpr int32_t kWeaveErrNotReady = 1068;       // position query without a negative mode sign
inline constexpr int32_t kWeaveErrAreaQuery = 1069;      // position query with the blank-area feature
inline constexpr int32_t kWeaveErrRestartBack = 1080;    // a restart behind the current pass
inline constexpr int32_t kWeaveErrNoHeadRecord = 1086;

enum TX_WEAVE_STATE : uint8_t {
  TX_WEAVE_JOB = 1,
  TX_WEAVE_PAGE = 2,
  TX_WEAVE_PAGE_FAILED = 3,
  TX_WEAVE_FAILED = 4,
};

// Source-flag bits of the core block that switch the features on.
inline constexpr uint32_t kFeatureBlankArea = 1u << 0;
inline constexpr uint32_t kFeatureBlankTail = 1u << 1;
inline constexpr uint32_t kFeatureInitialFeed = 1u << 2;
inline constexpr uint32_t kFeatureLayerInks = 1u << 6;
inline constexpr uint32_t kFeatureFeedTable = 1u << 8;
inline constexpr uint32_t kFeatureGroupedRows = 1u << 9;
inline constexpr uint32_t kFeatureDirectionSwitch = 1u << 10;
inline constexpr uint32_t kFeatureCyclicCounter = 1u << 13;

struct TX_BLANK_AREA {  // 16 bytes
  uint8_t armed;
  uint8_t limit_flag;
  int32_t limit;
  int32_t pending;
  int32_t area_end;
};
struct TX_BLANK_TAIL {  // 12 bytes
  int32_t armed;
  int32_t start;
  int32_t length;
};
struct TX_FEED_RECORD {  // 8 bytes
  int32_t last_position;
  int32_t count;
};
struct TX_DIRECTION_SWITCH {  // 28 bytes
  int32_t period;  // 0 counts as 1
  int32_t state;
  int32_t pass_count;
  int32_t offset;
  int32_t base;
  int32_t last_pass_position;
  int32_t reserved;
};
struct TX_CYCLIC_COUNTER {  // 8 bytes
  int32_t count;
  int32_t index;
};
struct TX_SWITCHING_RECORD {
  int32_t flag;
  int32_t trigger;
  int32_t restart;
  int32_t search_start;
};

struct TX_WEAVE_ENGINE {
  TX_ENGINE head;  // mode byte first
  TX_IDENTIFIER identifier;
  TX_PRINTDATA_INFO printdata;
  TX_OPTION option;
  TX_CORE_BLOCK* core;
  uint8_t state;  // TX_WEAVE_STATE
  // Page inks.
  uint8_t* page_ink_codes;
  int16_t* index_a;  // layer x ink-per-layer: page ink, -1 none
  int16_t* index_b;
  uint8_t* code_table;  // chip row x ink-per-layer colour codes (one row with grouped rows)
  int16_t layer_count;
  int16_t inks_per_layer;
  int16_t chip_rows;
  int16_t page_ink_count;
  int32_t code_table_size;
  int16_t group_map[kLogicMaxInks];  // grouped rows: index of each page ink in the chip ink list
  // Page and passes.
  int32_t top;
  int32_t bottom;
  int32_t base_page_lines;
  int32_t page_lines;
  int32_t pass_position;
  int32_t lines_needed;
  int32_t pass_counter;
  uint8_t page_done;
  uint8_t restart_pending;
  int32_t lines_placed;
  int32_t lines_consumed;
  int32_t next_line;
  // Features.
  uint32_t features;  // kFeature... bits of source_flags
  uint8_t initial_feed_armed;
  uint8_t first_page_written;
  TX_BLANK_AREA* blank_area;
  TX_BLANK_TAIL* blank_tail;
  TX_FEED_RECORD* feed_record;
  TX_DIRECTION_SWITCH* direction;
  TX_CYCLIC_COUNTER* cyclic;
  TX_SWITCHING_RECORD switching[2];
  uint8_t switch_current;
  uint8_t switch_planning;
  // Masks and line buffers.
  TX_LAYER_ENGINE layers;  // holds the mask set
  int32_t line_size;       // the ring's sub-row stride
  uint8_t* line_work;      // line_size + 2 bytes
  uint8_t* zero_row;       // line_size + 2 zero bytes
  uint8_t* block_buffer;   // compaction x line_size
  const uint8_t** plane_pointers;  // ink substitution: one pointer per ring plane of a line
  int32_t compaction;
  int32_t block_height;
  int32_t ring_lines;
  uint32_t unit_raster;
  int32_t switch_positions[2];  // kind 7's answer, pointed at by its record
  int32_t offset_top;  // kind 502
  int32_t offset_bottom;
  int32_t margin_top;
  int32_t margin_bottom;
  TX_SERVICE service;
  // Components.
  TX_SWITCH_HOLDER* tables;
  TX_OFFSET_LIST* offset_list;
  TX_RESOURCE* resource;
  TX_LOGIC* logic;
  TX_CMD_WRITER* writer;
  TX_RASTER_BUFFER* ring;
};

// The weave engine behind an engine head whose mode is weave.
inline TX_WEAVE_ENGINE* AsWeave(TX_ENGINE* engine) { return reinterpret_cast<TX_WEAVE_ENGINE*>(engine); }

int32_t TX_WeaveStartJob(TX_ENGINE** out, const TX_IDENTIFIER* identifier, const TX_PRINTDATA_INFO* printdata,
                         const TX_OPTION* option, TX_JOB_VALUE* job_value, const TX_SERVICE* service);
// Frees the engine in states 1 and 4; in states 2 and 3 it does nothing.
void TX_WeaveEndJob(TX_ENGINE* engine);
// Frees the engine in any state, without output.
void TX_WeaveAbortJob(TX_ENGINE* engine);
int32_t TX_WeaveStartPage(TX_ENGINE* engine, int32_t leftoffset, const uint8_t* p_ink);
int32_t TX_WeaveEndPage(TX_ENGINE* engine);
int32_t TX_WeaveDrawData(TX_ENGINE* engine, const TX_RASTERDATA* data);
int32_t TX_WeaveGetValue(TX_ENGINE* engine, uint32_t kind, void* value);
int32_t TX_WeaveSetValue(TX_ENGINE* engine, uint32_t kind, void* value);

// Band drawing and pass scheduling (weave_draw.cpp).
int32_t TX_SchedulePasses(TX_WEAVE_ENGINE* e);
void TX_UpdatePassEnd(TX_WEAVE_ENGINE* e);

// ---- Position queries of the logic engine ------------------------------------
//
// Shared with the simple-transform mode's weave tables. `top` is the page's
// first printable line, `offsets_apply` whether the kind-502 offsets stand in
// for the core block's margins, `area_feature` the blank-area feature bit.

struct TX_WEAVE_QUERY {
  TX_LOGIC* logic;
  const TX_CORE_BLOCK* core;
  int32_t top;
  uint32_t unit_raster;
  bool offsets_apply;
  bool area_feature;
};

// The logic engine names no minimum page length: every length from 1 on.
inline constexpr int32_t kWeaveMinimumLength = 1;

int32_t TX_WeaveQueryStartJob(const TX_WEAVE_QUERY& q, TX_POSITION_RECORD* out);
int32_t TX_WeaveQueryStartPage(const TX_WEAVE_QUERY& q, TX_POSITION_RECORD* out);
// Writes the two positions into positions and points out at them.
int32_t TX_WeaveQuerySwitching(const TX_WEAVE_QUERY& q, int32_t* positions, TX_SWITCHING_POSITION* out);
int32_t TX_WeaveQueryUseHead(const TX_WEAVE_QUERY& q, TX_USE_HEAD* out);
// The nearest multiple of the unit raster (0x7FFFFFFF stays).
int32_t TX_RoundToUnitRaster(int32_t v, uint32_t unit);

}  // namespace vorn::tx

#endif
