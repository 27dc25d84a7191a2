// weave/engine: the weave engine, the part of the weave module that turns
// the host's dot lines into printer data: the weave mode (the logic engine
// with its regions, page set-up, pass lists and masks, the raster ring
// buffer, the band drawing), the simple-transform mode, the resource parser
// and its table objects, the decompressor and the command writer. It
// includes only its own headers, common/codec and the C++ library; memory,
// resources, output and error texts reach it through the service table
// (tx_service.h). Of the libraries' folders only the module's front
// (weave/) includes it, and only its entry headers (tx_engine.h,
// simple_mode.h, tx_decompress.h, tx_service.h).
//
// The weave engine's entry layer: the records of a job start, the value
// kinds, and the seven entry functions. Each entry checks its arguments and
// dispatches on the mode byte that stands first in every engine object:
// mode 0 is the weave mode (pass interleaving), mode 1 the simple-transform
// mode. The engine keeps no globals; everything comes through TX_SERVICE.
//
// Results are decimal engine codes, 0 for success, by family: 1xxx entry
// and weave-mode core, 2xxx resource parser, 3xxx logic engine, 4xxx command
// writer, 5xxx ring buffer, 71xx decompressor, 72xx simple-transform mode,
// 73xx its resource, 8xxx table objects.
#ifndef VORN_WEAVE_ENGINE_TX_ENGINE_H
#define VORN_WEAVE_ENGINE_TX_ENGINE_H

#include <cstdint>

#include "weave/engine/tx_service.h"

namespace vorn::tx {

// ---- Job records -----------------------------------------------------------

struct TX_IDENTIFIER {
  uint32_t unit_no;        // low byte: the unit number before format version 1.4
  uint32_t paper_source;   // 0 to 4
  uint16_t version_major;  // accepted versions 1.0 to 1.5
  uint16_t version_minor;
  uint32_t unit_number;    // the unit number from version 1.4 on
};

struct TX_PRINTDATA_INFO {
  uint32_t h_size;   // bytes of one raster line of one ink
  uint32_t length;   // page length in raster lines
  uint16_t ink_num;  // inks of the job
};

struct TX_OPTION {
  int16_t correction;      // for the logic engine
  const uint8_t* p_shift;  // one signed shift per ink
  uint32_t instruction;    // bit 0x4 refused; 0x8 simple-transform mode; 0x10 weave tables in that mode
};

struct TX_JOB_VALUE {
  int16_t offarea_top;     // unprintable lines at the top
  int16_t offarea_bottom;  // and at the bottom
};

// One engine draw call. Offsets and positions are signed: the modes refuse
// negative ones.
struct TX_RASTERDATA {
  const uint8_t* const* p_buffers;  // one pointer per line to its first ink; NULL: feed without data
  int32_t next_ink_offset;          // bytes between the inks of one line
  uint16_t v_size;                  // lines
  int32_t v_position;               // raster line of the first line
};

// ---- Value kinds of TX_GetValue and TX_SetValue -----------------------------

enum TX_VALUE_KIND : uint32_t {
  TX_KIND_UNITRASTER = 0,          // set u32; get ZERO_STARTJOB (TX_POSITION_RECORD)
  TX_KIND_PAGE_LENGTH = 1,         // set i32; get ZERO_STARTPAGE (TX_POSITION_RECORD)
  TX_KIND_BITLEN = 2,              // set i32 dot depth
  TX_KIND_MINIMUM_LENGTH = 6,      // get/set i32
  TX_KIND_SWITCHING_POSITION = 7,  // get TX_SWITCHING_POSITION
  TX_KIND_USE_HEAD = 8,            // get TX_USE_HEAD
  TX_KIND_HEAD_SELECT = 9,         // get i32
  TX_KIND_ESCI_FORM = 100,         // set u8; get LAYERS_INK_CODE (TX_LAYER_INK_REQUEST)
  TX_KIND_ESCI_HEADNO = 101,       // set u8
  TX_KIND_OFFSETS = 502,           // set {i32 top, i32 bottom}
  TX_KIND_RESOURCE_VALUE = 512,    // get u32
  TX_KIND_INSTANCE_NUMBER = 513,   // set u8
  TX_KIND_CMD_FLAGS = 514,         // set TX_CMD_FLAGS
  TX_KIND_HEAD_SHIFTS = 614,       // set four fields
};

struct TX_POSITION_RECORD {
  int32_t CorrectLowerPosition;
  int32_t StartRaster;
  int32_t PositioningGap;
  int8_t Upper;
  int8_t Lower;
  int8_t AutoLower;
};

struct TX_SWITCHING_POSITION {
  int32_t num;
  int32_t* p_switching_position;
};

struct TX_USE_HEAD {
  int32_t num;
  uint8_t* p_enable;
};

// LAYERS_INK_CODE: the layered ink codes of a page.
struct TX_LAYER_INK_REQUEST {
  int32_t in_layer_num;            // 1 to 4
  int32_t in_base_ink_num;         // 1 to 32
  const uint8_t* p_in_base_ink;    // in_base_ink_num codes below 0x20
  int32_t in_layers_ink_num;       // in_layer_num x in_base_ink_num
  uint8_t* p_out_layers_ink;       // receives in_layers_ink_num codes
};

// The command writer's output switches (kind 514).
struct TX_CMD_FLAGS {
  uint32_t bits;  // bit 0: no ESC ( v; bit 1: no ESC ( m; bit 2: no ESC ( e
  uint8_t extra;  // non-zero: the simple-transform mode prints blank rows
};

// Head shifts (kind 614): per head code a shift in its units.
struct TX_HEAD_SHIFTS {
  int16_t count;
  const uint8_t* p_codes;   // [count]
  const int16_t* p_shifts;  // [count]
  const int16_t* p_units;   // [count]
};

// ---- Engine object ---------------------------------------------------------

inline constexpr uint8_t kTxModeWeave = 0;
inline constexpr uint8_t kTxModeSimple = 1;

// The head of every engine object; the mode functions' objects begin with it.
struct TX_ENGINE {
  uint8_t mode;
};

// ---- Codes of the entry layer ------------------------------------------------

inline constexpr int32_t kTxOk = 0;
inline constexpr int32_t kTxErrStartJobArgument = 1001;  // a NULL argument or instruction bit 0x4
inline constexpr int32_t kTxErrStartPageEngine = 1002;
inline constexpr int32_t kTxErrEndPageEngine = 1003;
inline constexpr int32_t kTxErrDrawDataEngine = 1004;
inline constexpr int32_t kTxErrGetValue = 1005;  // NULL engine or value; kind not handled; version too old
inline constexpr int32_t kTxErrSetValue = 1006;
inline constexpr int32_t kTxErrVersion = 1029;   // identifier version outside 1.0 to 1.5

inline constexpr uint32_t kTxInstructionRefused = 0x4;
inline constexpr uint32_t kTxInstructionSimple = 0x8;
inline constexpr uint32_t kTxInstructionTables = 0x10;

// major << 16 | minor.
constexpr uint32_t TxVersion(const TX_IDENTIFIER& id) {
  return uint32_t{id.version_major} << 16 | id.version_minor;
}
inline constexpr uint32_t kTxVersion10 = 0x10000;
inline constexpr uint32_t kTxVersion14 = 0x10004;
inline constexpr uint32_t kTxVersion15 = 0x10005;

// ---- Entries -----------------------------------------------------------------

// Starts a job in the mode the instruction selects. On success *out holds
// the new engine and job_value its margins; on failure *out is unchanged.
int32_t TX_StartJob(TX_ENGINE** out, const TX_IDENTIFIER* identifier, const TX_PRINTDATA_INFO* printdata,
                    const TX_OPTION* option, TX_JOB_VALUE* job_value, const TX_SERVICE* service);
// Frees the engine unless a page is open (then it does nothing). NULL: nothing.
void TX_EndJob(TX_ENGINE* engine);
int32_t TX_StartPage(TX_ENGINE* engine, int32_t leftoffset, const uint8_t* p_ink);
int32_t TX_EndPage(TX_ENGINE* engine);
// The mode receives a copy of *data (NULL when data is NULL).
int32_t TX_DrawData(TX_ENGINE* engine, const TX_RASTERDATA* data);
int32_t TX_GetValue(TX_ENGINE* engine, uint32_t kind, void* value);
int32_t TX_SetValue(TX_ENGINE* engine, uint32_t kind, void* value);

// Ends the job in any state and frees the engine: a page that is still open
// (or failed) is dropped without output. The interface layer ends its jobs
// with this, so that a job ended mid-page never leaks its engine. NULL:
// nothing.
void TX_AbortJob(TX_ENGINE* engine);

}  // namespace vorn::tx

#endif
