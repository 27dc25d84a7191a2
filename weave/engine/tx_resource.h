// Weave resource 256: the printer description of the weave mode (head
// geometry, weave modes with their pass patterns, command settings), parsed
// once per job into one TX_RESOURCE for the job's unit and paper source.
//
// Layout (little-endian, unaligned): a 16-byte header (i16 major, i16
// minor, u8 compressed, 11 bytes not read), then the common section, the
// byte-pair table, the unit section with the unit records, the mode table
// and the command section. The parser fetches the block through the
// service's getResource and reads it through a bounded cursor over the size
// that getResource reports; it releases the block before it returns and
// keeps copies only.
//
// Results: 0 or a decimal code of the resource family (20xx), or a table
// object's own code (80xx). 2008: a field passes the block or the size of
// its record, or the selected unit record is not filled exactly by its
// fields. 2010: a value the engine cannot use (setupFCount outside 0..256,
// a pattern with period, group_num or sub_num below 1 or a feed cycle that
// does not sum above 0, a nozzle pitch below 1, a nozzle range outside 0 <= first <= end, a chip
// outside the head, a mode without a middle pattern, base_resolution or a
// unit divisor of 0, more than 32 inks per chip, a count above 32767, or a
// nozzle count or overlap that record G's factor carries past 32767).
#ifndef VORN_WEAVE_ENGINE_TX_RESOURCE_H
#define VORN_WEAVE_ENGINE_TX_RESOURCE_H

#include <cstdint>

#include "weave/engine/tx_cmd_writer.h"
#include "weave/engine/tx_engine.h"
#include "weave/engine/tx_service.h"
#include "weave/engine/tx_tables.h"

namespace vorn::tx {

inline constexpr uint32_t kWeaveResourceId = 256;

inline constexpr int32_t kResOk = 0;
inline constexpr int32_t kResErrNoUnit = 2001;
inline constexpr int32_t kResErrSource = 2002;
inline constexpr int32_t kResErrNoModeRecord = 2003;
inline constexpr int32_t kResErrNoCommandRecord = 2004;
inline constexpr int32_t kResErrAllocResource = 2005;
inline constexpr int32_t kResErrAllocBlock = 2006;  // a settings block or a table object
inline constexpr int32_t kResErrMissing = 2007;
inline constexpr int32_t kResErrShort = 2008;
inline constexpr int32_t kResErrCompressed = 2009;
inline constexpr int32_t kResErrValue = 2010;
inline constexpr int32_t kResErrAllocNozzles = 2011;
inline constexpr int32_t kResErrAllocOverlaps = 2012;
inline constexpr int32_t kResErrAllocRowKinds = 2013;
inline constexpr int32_t kResErrAllocCommon = 2014;
inline constexpr int32_t kResErrAllocExtra = 2015;
inline constexpr int32_t kResErrAllocBytePairs = 2016;
inline constexpr int32_t kResErrAllocRecordE = 2017;
inline constexpr int32_t kResErrAllocInks = 2018;
inline constexpr int32_t kResErrAllocInkValues = 2019;
inline constexpr int32_t kResErrNoModeKeys = 2020;
inline constexpr int32_t kResErrAllocEightBytes = 2021;
inline constexpr int32_t kResErrAllocListR = 2022;
inline constexpr int32_t kResErrAllocItems = 2023;
inline constexpr int32_t kResErrAllocRecordI = 2024;
inline constexpr int32_t kResErrAllocJValues = 2025;
inline constexpr int32_t kResErrAllocRecordC = 2026;
inline constexpr int32_t kResErrAllocChipBytes = 2027;
inline constexpr int32_t kResErrAllocRecordG = 2029;
inline constexpr int32_t kResErrAllocRecordF = 2030;
inline constexpr int32_t kResErrAllocRecordH = 2031;
inline constexpr int32_t kResErrAllocModes = 2032;
inline constexpr int32_t kResErrAllocPatterns = 2033;
inline constexpr int32_t kResErrAllocModeLists = 2034;
inline constexpr int32_t kResErrAllocPatternArrays = 2035;
inline constexpr int32_t kResErrAllocMarkedPasses = 2036;
inline constexpr int32_t kResErrAllocColourMap = 2037;
inline constexpr int32_t kResErrVersion = 2038;

// ---- Records of the unit record and the common section ----------------------------

struct TX_ITEM_RECORD_A {
  uint16_t a;
  uint8_t b;
  uint8_t c;
};
struct TX_ITEM_RECORD_B {
  uint16_t a, b, c;
};
struct TX_ITEM_RECORD_C {
  uint16_t a, b;
};

struct TX_CORE_ITEM {
  uint16_t flags;
  int16_t count;
  int16_t* values;  // only when no flag of 0x420C is set
  TX_ITEM_RECORD_A* record_a;  // flag 0x40
  TX_ITEM_RECORD_B* record_b;  // flag 0x4000
  TX_ITEM_RECORD_C* record_c;  // flag 0x200
};

struct TX_V_RECORD {
  int8_t width;
  int8_t height;
  uint8_t* data;  // width x height
};

struct TX_W_RECORD {
  uint8_t width;
  int16_t length;
  uint8_t* data;    // width x length
  uint8_t* list_p;  // length bytes, flag bit 0
  uint8_t* list_q;  // length bytes, flag bit 1
  uint8_t value_count;
  uint32_t* values;  // flag bit 2
};

struct TX_RECORD_E {
  uint16_t a;
  uint16_t b;
  int16_t* list;  // b
  int16_t* grid;  // b x expand_bits (16-bit product)
};
struct TX_RECORD_F {
  uint32_t w0, w1, w2;
  uint16_t h0;
  uint16_t n;
  uint8_t* bytes;
};
struct TX_RECORD_G {
  uint8_t b0;
  uint16_t k;
  uint8_t* data;  // chip_count x ink_count x k, chip-major, then ink
};
struct TX_RECORD_H {
  uint16_t alt_line_resolution;
  uint16_t n;
  int16_t* list;
};
// The head record.
struct TX_RECORD_I {
  uint16_t h0;
  uint16_t n;
  uint8_t* list1;  // head codes
  uint8_t* list2;  // page ink codes
  int16_t* list3;  // row starts
};

struct TX_CHIP_LAYOUT {
  int16_t chip_count;
  int16_t row_count;
  int16_t* nozzles;   // [chip_count], times k with record G
  int16_t* overlaps;  // [chip_count - 1] between chip k and k + 1; NULL for one chip
  int16_t* row_kinds;  // [row_count]
  int16_t offarea_top_units;
  int16_t offarea_bottom_units;
};

// ---- Weave modes -------------------------------------------------------------------

struct TX_PATTERN_WINDOW {
  uint8_t first_mode;
  uint8_t last_mode;
  int32_t first_value;
  int32_t last_value;
  int32_t base_position;
  int32_t first_pass;
  int32_t window_first;
  int32_t window_end;
  int16_t window_feed_start;
  int16_t window_group_start;
};

struct TX_NOZZLE_RANGE {
  int16_t first;
  int16_t end;  // exclusive
};

struct TX_WEAVE_PATTERN {
  int16_t code;  // chip x 200 + operation
  int32_t first_position;
  int32_t last_position;
  int16_t period;
  int16_t* p_feed;                   // [period]
  TX_NOZZLE_RANGE* p_nozzle_range;   // [period]
  int16_t group_num;
  int16_t* p_group;
  int16_t sub_num;
  int16_t* p_sub;
  int16_t mask_flag;
  uint16_t* p_mask_no;  // [period] when mask_flag is not 0
  int16_t feed_start;
  int16_t group_start;
  int16_t sub_start;
  int32_t cycle_feed;
  TX_PATTERN_WINDOW* p_window;  // mode flag 0x200
};

struct TX_WEAVE_MODE {
  int16_t nozzle_pitch;
  int32_t origin;
  int32_t pattern_num;
  TX_WEAVE_PATTERN* p_pattern;
  int16_t l_num;
  int16_t* p_l;
  uint32_t mode_flags;
  int16_t value_b;
  int32_t marked_num;
  int16_t* p_marked_codes;
  int32_t* p_marked_indices;
  int32_t marked_code10_num;
  int32_t marked_other_num;
  int16_t excess_base;
  int16_t switch_lead;
  int16_t a_num;
  int16_t* p_a_length;
  int16_t* p_a_relative;
  int16_t* p_a_value;
  uint16_t* p_a_bottom_start;
  uint16_t* p_a_window_select;  // mode flag 0x200
  int16_t b_num;
  int16_t* p_b_length;
  int16_t* p_b_relative;
  int16_t* p_b_value;
  int16_t* p_b_switch_start;
  int16_t c_num;
  int16_t* p_c_length;
  int16_t* p_c_value;
  uint16_t* p_c_lower_start;
};

struct TX_MODE_KEY {
  uint32_t key_low;
  uint32_t key_high;
};

// ---- Settings blocks -----------------------------------------------------------------

struct TX_CORE_BLOCK {
  int16_t unit_bits;
  int16_t line_resolution;
  int16_t dot_bits;
  int16_t cycle_passes;
  int16_t base_resolution;
  uint32_t word_a;
  uint32_t word_b;
  TX_CHIP_LAYOUT* chip_layout;  // inside the logic block
  int16_t item_count;
  TX_CORE_ITEM* items;
  int16_t count_a;
  uint32_t* array_a;
  int16_t count_b;
  uint32_t* array_b;
  int16_t count_c;
  uint32_t* array_c;
  int16_t count_d;
  uint8_t* array_d;
  int16_t count_e;
  uint8_t* array_e;
  int16_t count_v;
  TX_V_RECORD* v_records;
  int16_t count_w;
  TX_W_RECORD* w_records;
  int16_t count_h;
  uint8_t* array_h;
  int16_t count_i;
  uint8_t* array_i;
  int16_t list_r_length;
  uint8_t* list_r;
  TX_RECORD_E* record_e;
  TX_RECORD_F* record_f;
  TX_RECORD_G* record_g;
  TX_RECORD_H* record_h;
  uint32_t mode_words[2];
  uint8_t* eight_bytes;
  int16_t ink_count;
  uint8_t* chip_inks;
  uint8_t cmd_flag_bit2;
  uint32_t command_value;
  int16_t byte_pair_count;
  uint8_t* byte_pair_list1;
  uint8_t* byte_pair_list2;
  uint32_t source_flags;
  int16_t expand_bits;
  TX_RECORD_I* record_i;  // owned by the logic block
  int16_t j_count;
  int16_t j_factor;  // the layer count; the item count when source_flags bit 7 is clear
  int16_t* j_values;
  int32_t chip_count;
  uint8_t* chip_bytes;
  TX_EXTRA_TABLES* extra_tables;
  uint8_t nozzle_byte;
  uint8_t subst_flag;
  int16_t nozzle_count;
};

struct TX_LOGIC_BLOCK {
  int16_t ink_count;
  uint8_t* ink_list;
  int16_t mode_slot_map[4];  // index into modes, -1 for no mode
  int16_t mode_count;
  TX_WEAVE_MODE* modes;
  TX_CHIP_LAYOUT chip_layout;
  int16_t* ink_values;
  int16_t base_resolution;
  int16_t line_resolution;
  int16_t cycle_passes;
  uint32_t start_offset;       // logic word D
  int16_t layout_kind;         // from an i8
  uint8_t correction_enabled;  // source_flags bit 12
  uint8_t eight_bytes_present;
  uint32_t page_length_units;  // logic word A
  uint32_t tail_length;        // logic word C
  TX_RECORD_I* record_i;
  uint8_t layer_split_present;
  uint8_t layer_split_repeat;
  uint32_t logic_flags;        // logic word B
  uint32_t source_flags;
  uint32_t head_start;         // logic word E
  uint32_t head_arrangement;   // logic word F
  uint32_t first_line_offset;  // logic word G
  uint32_t layer_value;        // logic word H
  int32_t head_select;         // logic word I
};

struct TX_RASTER_BLOCK {
  int16_t unit_bits;
  int16_t dot_bits;
  int16_t expand_bits;
  int16_t bits_divisor;
};

struct TX_RESOURCE {
  const TX_SERVICE* service;
  const TX_IDENTIFIER* identifier;
  TX_CORE_BLOCK* core;
  TX_LOGIC_BLOCK* logic;
  TX_CMD_SETTINGS* cmd;
  TX_RASTER_BLOCK* raster;
  uint32_t source_flags;
  TX_NOZZLE_TABLE* nozzle_table;
  TX_OFFSET_LIST* offset_list;
  TX_ROW_TABLE_A* row_table_a;
  TX_ROW_TABLE_B* row_table_b;
  TX_ROW_MASK_TABLE* row_mask;
};

// ---- Interface -------------------------------------------------------------------------

// Parses resource 256 for identifier->unit_no and identifier->paper_source.
// On failure *out stays NULL and nothing is left allocated.
int32_t TX_ResourceCreate(TX_RESOURCE** out, const TX_IDENTIFIER* identifier, const TX_SERVICE* service);
void TX_ResourceDestroy(TX_RESOURCE* resource);

// The blocks stay the resource's until TX_ResourceDestroy.
int32_t TX_ResourceGetCore(TX_RESOURCE* resource, TX_CORE_BLOCK** out);
int32_t TX_ResourceGetLogic(TX_RESOURCE* resource, TX_LOGIC_BLOCK** out);
int32_t TX_ResourceGetCmdSettings(TX_RESOURCE* resource, TX_CMD_SETTINGS** out);
int32_t TX_ResourceGetRaster(TX_RESOURCE* resource, TX_RASTER_BLOCK** out);

// Hand a table object over; the taker frees it.
int32_t TX_ResourceTakeNozzleTable(TX_NOZZLE_TABLE** out, TX_RESOURCE* resource);
int32_t TX_ResourceTakeOffsetList(TX_OFFSET_LIST** out, TX_RESOURCE* resource);
int32_t TX_ResourceTakeRowTableA(TX_ROW_TABLE_A** out, TX_RESOURCE* resource);
int32_t TX_ResourceTakeRowTableB(TX_ROW_TABLE_B** out, TX_RESOURCE* resource);
int32_t TX_ResourceTakeRowMaskTable(TX_ROW_MASK_TABLE** out, TX_RESOURCE* resource);

// (major, minor) at least (required major, required minor).
constexpr bool TX_VersionAtLeast(int32_t major, int32_t minor, int32_t required_major, int32_t required_minor) {
  return (major == required_major && minor >= required_minor) || major > required_major;
}

}  // namespace vorn::tx

#endif
