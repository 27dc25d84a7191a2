// The table set of a second-generation job: what the job's row of the
// key/value table (resource 0) names, loaded once at the job start, checked,
// and held per attribute class. A resource of a family is either one table,
// which then serves every class, or a class directory that gives each class
// (up to 64) the id of its table; classes naming the same id share the
// loaded table. The formats are the ones the first generation reads, with
// the directory forms only this generation knows:
//
//   "kq" at 0-1, u32 version 1 at 8, u32 offset of the class list at 12:
//     {u32 count 1..64, count u32 offsets}; a class entry {u16 table id,
//     u16 map size m (1..256, the same for every class), m u32 map values}.
//   SMB: FB 69 F7 A0 at 4-7, u32 version 1 at 8, u32 list offset at 12:
//     {u32 flag 0 or 1, u32 count 1..64, count u32 offsets of s16 ids}.
//   CorrectExe: C3 7D E2 A3 at 4-7, u32 version 1 at 8, at 12 {u32 count
//     1..64, u32 offsets of three arrays A, B, C of count u32 flags 0 or 1};
//     after array C one s16 INK table id per class.
//   qorv dither: FC F9 2E A2 at 4-7; qorv vinfo: E7 CB 0D A1 at 4-7; both
//     u32 version 1 at 8 and at the u32 offset at 12 {u32 count 1..64,
//     count u32 offsets of s16 ids}. A dither resource signed as a grid or
//     per-ink value table (CF F9 2E 47, E7 CB 0D 1E, FC F9 2E B8), and a
//     vinfo resource signed E7 CB 0D FF, is one table serving every class.
//
// A refused resource leaves the reader's code in the engine's error slot:
// the first generation's detail numbers placed in this engine's families
// (4451 becomes 440051, 4900 + d becomes 490000 + d), and the step's own
// code where no reader names the cause.
#ifndef VORN_HALFTONE_RUK_DVN_DVN_TABLES_H
#define VORN_HALFTONE_RUK_DVN_DVN_TABLES_H

#include <cstdint>

#include "halftone/engine/engine_callbacks.h"
#include "halftone/ruk/tables/colour_table.h"
#include "halftone/engine/grid_table.h"
#include "halftone/ruk/tables/info_table.h"
#include "halftone/ruk/tables/ink_tables.h"
#include "halftone/ruk/tables/ruk_fetcher.h"
#include "halftone/ruk/tables/screen_tables.h"
#include "halftone/ruk_dvn/dvn_ink_set.h"
#include "halftone/ruk_dvn/dvn_records.h"

namespace vorn::ht::dvn {

inline constexpr int kDvnClassMax = 64;
inline constexpr int kDvnInkSlots = 32;
inline constexpr int kDvnClassMapSize = 256;
inline constexpr int32_t kTable991Id = 991;

// Kinds the engine asks the host for (the host addresses by id alone).
enum DvnResourceKind : int32_t {
  kDvnKindInfo = 0,
  kDvnKindColourTable = 1,
  kDvnKindCmm = 2,
  kDvnKindSmbTable = 3,
  kDvnKindSmbId = 4,
  kDvnKindInkTable = 5,
  kDvnKindCorrectExe = 6,
  kDvnKind991 = 7,
  kDvnKindDitherTable = 8,
  kDvnKindDitherGrid = 9,
  kDvnKindQorvDither = 10,
  kDvnKindVinfoTable = 11,
  kDvnKindQorvVinfo = 12,
};

// The job's row: ids of its tables and its texts (26 words).
struct RUK_DVN_TABLE_IDS {
  int32_t cmmId;
  int32_t inkId;
  int32_t correctExeId;
  int32_t smbId;   // SMB-ID when above 0, else cSMB-ID (colour job) or mSMB-ID
  int32_t bSmbId;  // bSMB-ID when above 0, else -1
  int32_t qorvDither;
  int32_t qorvVinfo;
  char inkSet[kRukInfoTextBytes];
  char micro[kRukInfoTextBytes];
  int32_t code0;  // the ink_set text as a number: the ink set's code-0 substitute
  int32_t doubleGamma0;
  int32_t doubleGamma255;
};
static_assert(sizeof(RUK_DVN_TABLE_IDS) == 26 * 4);

// A colour table of a class, with the class map it was loaded with. Of its
// lookup tables it holds "clut" with or without "mlut" (kind 1), "wlut"
// with or without "wmlt" (kind 2), or none beside "abwp" (kind 2).
struct RUK_DVN_COLOUR_TABLE {
  RUK_COLOUR_TABLE* table;
  int32_t kind;      // 1: the 8-bit tables; 2: the 16-bit tables, or abwp only
  int32_t mapCount;  // -1 without a map
  int32_t map[kDvnClassMapSize];
};

// The three CorrectExe flags of a class.
struct RUK_DVN_INK_FLAGS {
  int32_t a, b, c;
};

// The dither tables of a class's inks, by order slot, and its vinfo.
struct RUK_DVN_QORV_TABLE {
  int32_t ditherType;  // 1
  GRID_TABLE* dither[kDvnInkSlots];
  RUK_SCREEN_INFO* vinfo;
  const RUK_DVN_INK_SET* inkSet;
};

struct RUK_DVN_TABLE_SET {
  RUK_FETCHER* accessor;
  RUK_INFO_TABLE* info;
  RUK_DVN_TABLE_IDS* ids;
  int32_t colourCount;
  int32_t smbCount;
  int32_t bSmbCount;
  int32_t inkCount;
  int32_t qorvDitherCount;
  int32_t qorvVinfoCount;
  RUK_DVN_COLOUR_TABLE* colour[kDvnClassMax];
  RUK_SMB_TABLE* smb[kDvnClassMax];
  RUK_SMB_TABLE* bSmb[kDvnClassMax];
  RUK_INK_SEGMENTS* ink[kDvnClassMax];
  RUK_DVN_INK_FLAGS* inkSide[kDvnClassMax];
  RUK_DVN_QORV_TABLE* qorv[kDvnClassMax];
  RUK_DOT_VALUES* table991;  // NULL when resource 991 is absent
  int32_t smbFlag;           // the SMB directory's flag, -1 for a single table
  const ENGINE_CALLBACKS* callbacks;
  RUK_MEM_POOL* pool;
};

// -1 for NULL or when a character other than a decimal digit follows the
// leading blanks; else the text converted by toInt.
int32_t ParseInfoEntry(const char* text, int32_t (*toInt)(const char*));

// The table set of the job of halftone, with the job's ink set in *inkSet;
// NULL with the cause in the error slot.
RUK_DVN_TABLE_SET* LoadJobTables(RUK_DVN_INK_SET** inkSet, const RUK_DVN_HALFTONE* halftone,
                                 const ENGINE_CALLBACKS* callbacks, RUK_MEM_POOL* pool);
// Releases the accessor with its cached resources, the key/value table, the
// ids and every distinct table once, then the set; the resource-991 object
// stays. 0, the first failing release's code, or 410041 for NULL.
uint32_t ReleaseTableSet(RUK_DVN_TABLE_SET* set);

// The table of class c: with a count of 1 the one table for every c in
// 0..63; with a larger count the class's table for c below it; NULL
// otherwise.
const RUK_DVN_COLOUR_TABLE* GetColourTable(const RUK_DVN_TABLE_SET* set, int32_t c);
// which 0: the SMB tables, 1: the bSMB tables.
const RUK_SMB_TABLE* GetSmbTable(const RUK_DVN_TABLE_SET* set, int32_t which, int32_t c);
const RUK_INK_SEGMENTS* GetInkTable(const RUK_DVN_TABLE_SET* set, int32_t c);
const RUK_DVN_INK_FLAGS* GetInkSideTable(const RUK_DVN_TABLE_SET* set, int32_t c);
const RUK_DVN_QORV_TABLE* GetQorvTable(const RUK_DVN_TABLE_SET* set, int32_t c);
const RUK_DOT_VALUES* GetTable991(const RUK_DVN_TABLE_SET* set);
const char* GetInkSetText(const RUK_DVN_TABLE_SET* set);
const char* GetMicroText(const RUK_DVN_TABLE_SET* set);
// Words 24 and 25 of the ids; -1 for NULL.
int32_t GetDoubleGamma0(const RUK_DVN_TABLE_SET* set);
int32_t GetDoubleGamma255(const RUK_DVN_TABLE_SET* set);

// The kind of a colour table (1 or 2), -1 for NULL.
int32_t GetColourTableKind(const RUK_DVN_COLOUR_TABLE* table);

// ---- Small table modules, with this engine's codes in the error slot ----

// Per-ink value table (FC F9 2E B8 at 4-7): byte 8 kind 1 or 2, byte 9 the
// count (at most 32); kind 1: u16 values from 16; kind 2: a second count at
// 10 and the values at the u32 offset at 16. The record is {count, 1 or
// the second count, values}. NULL with 510051 (signature), 510052 (kind) or
// 510055 (count above 32, or values outside the resource).
using RUK_DVN_INK_VALUE_TABLE = RUK_SCREEN_ID_TABLE;
RUK_DVN_INK_VALUE_TABLE* CreateInkValueTable(RUK_RESOURCE resource, RUK_MEM_POOL* pool);
// Value i; -1 with 510053 for i outside the count (510054 for a kind-2
// table of second count 0).
int32_t GetInkValue(const RUK_DVN_INK_VALUE_TABLE* table, int32_t i);
uint32_t FreeInkValueTable(RUK_DVN_INK_VALUE_TABLE* table, RUK_MEM_POOL* pool);  // 510001 NULL
// Dither-offset (vinfo) table (E7 CB 0D FF at 4-7): NULL with 500051
// (signature) or 500052 (version not 1 or 2, or entries outside); a version
// other than the ink set's kind gives NULL without a code.
RUK_SCREEN_INFO* CreateDitherOffsetTable(RUK_RESOURCE resource, const RUK_DVN_INK_SET* inkSet,
                                         RUK_MEM_POOL* pool);
uint32_t FreeDitherOffsetTable(RUK_SCREEN_INFO* table, RUK_MEM_POOL* pool);  // 500001 NULL
uint32_t FreeGridTable(GRID_TABLE* grid, RUK_MEM_POOL* pool);                // 490001 NULL

// The CorrectExe flags of a class's INK side table; 1 for NULL.
int32_t GetInkFlagA(const RUK_DVN_INK_FLAGS* flags);
int32_t GetInkFlagB(const RUK_DVN_INK_FLAGS* flags);
int32_t GetInkFlagC(const RUK_DVN_INK_FLAGS* flags);
// The record {x0, y0, x1, y1} of the INK table's row of key and column
// into out: 0, or 1 without a row (460054 for a column beyond the table's).
int32_t GetInkRecord(const RUK_INK_SEGMENTS* table, int32_t key, int32_t column, int16_t* out);

// Reads of the shared tables with this engine's codes in the error slot.
// The INK table's record {x0, y0, x1, y1} of the row of key and column, at
// x in 0..255: ((x - x0) y1 + (x1 - x) y0) x 256 / (x1 - x0) + 32768; -1
// without a row, for x outside, with 460055 for x1 = x0, with 460054 for
// a column beyond the table's.
int32_t GetInkCorrection(const RUK_INK_SEGMENTS* table, int32_t key, int32_t column, int32_t x);
// n x size / d + a of the entry's first (X) or second (Y) triple {n, d, a}
// of the vinfo table; -1 with 500053 for an entry outside, 500054 for d 0.
int32_t GetDitherOffsetX(const RUK_SCREEN_INFO* table, int32_t entry, int32_t width);
int32_t GetDitherOffsetY(const RUK_SCREEN_INFO* table, int32_t entry, int32_t height);
// ---- A class's qorv table, by ink index ----
//
// Ink i of the table's ink set reads the dither table and the vinfo entry
// of its order slot (InkSetGetOrder). Each answers -1 for a NULL table, an
// ink outside the ink set, or a slot without a dither table.

// The threshold at (x, y), 0 <= x < width and 0 <= y < height (-1
// otherwise), as GetGridThreshold reads it: of a matrix its value; of a
// cell table the low 12 bits of place (y mod rows) x columns + x mod
// columns of cell (y / rows) x (width / columns) + x / columns, by the
// table's cell columns and rows.
int32_t GetQorvThreshold(const RUK_DVN_QORV_TABLE* qorv, int32_t ink, int32_t x, int32_t y);
// Width, height, row shift (word 4) and column shift (word 5) of the ink's
// dither table.
int32_t GetQorvDitherWidth(const RUK_DVN_QORV_TABLE* qorv, int32_t ink);
int32_t GetQorvDitherHeight(const RUK_DVN_QORV_TABLE* qorv, int32_t ink);
int32_t GetQorvDitherWord4(const RUK_DVN_QORV_TABLE* qorv, int32_t ink);
int32_t GetQorvDitherWord5(const RUK_DVN_QORV_TABLE* qorv, int32_t ink);
// The ink's vinfo entry applied to its dither table: A the X offset over
// the table's width, B the Y offset over its height (GetDitherOffsetX and
// GetDitherOffsetY, with their codes); -1 also without a vinfo table.
int32_t GetQorvVinfoA(const RUK_DVN_QORV_TABLE* qorv, int32_t ink);
int32_t GetQorvVinfoB(const RUK_DVN_QORV_TABLE* qorv, int32_t ink);
// 1 when inks a and b read one dither table, 0 when not, -1 on a bad
// argument.
int32_t QorvInksShareDither(const RUK_DVN_QORV_TABLE* qorv, int32_t a, int32_t b);

// The values of the ink's row of a level table of resource 991 (byte 0
// the rows, byte 1 the values per row): the row is the level masks of the
// inks before the ink in the order list plus the level. 0, or 1 (470056
// for a width outside 1..4, 470057 for a row beyond the table).
int32_t Get991Values(RUK_DOT_VALUE_LIST* out, RUK_RESOURCE table, int32_t inkCode, int32_t level,
                     int32_t elementSize, const RUK_DVN_INK_SET* inkSet);

}  // namespace vorn::ht::dvn

#endif
