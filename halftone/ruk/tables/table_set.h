// The table set of a job: the resources a job start matches against the
// key/value information table and reads (colour tables, SMB tables, ink
// segments, screens, dot values). It lives only during the job start; the
// fetcher's cache holds the resources' bytes, into which the parsed tables
// point.
#ifndef VORN_HALFTONE_RUK_TABLES_TABLE_SET_H
#define VORN_HALFTONE_RUK_TABLES_TABLE_SET_H

#include <cstdint>

#include "halftone/ruk/tables/colour_table.h"
#include "halftone/ruk/tables/info_table.h"
#include "halftone/ruk/tables/ink_tables.h"
#include "halftone/ruk/tables/ruk_fetcher.h"
#include "halftone/ruk/job/ruk_instance.h"
#include "halftone/ruk/tables/screen_set.h"

namespace vorn::ht {

// Resource kinds the engine asks for.
inline constexpr int32_t kKindInfo = 0;
inline constexpr int32_t kKindColour = 1;
inline constexpr int32_t kKindSmb = 2;
inline constexpr int32_t kKindInkSegments = 3;
inline constexpr int32_t kKindDotValues = 4;
inline constexpr int32_t kDotValuesId = 991;

// One matched record of the information table.
struct RUK_TABLE_ENTRY {
  int32_t cmmId;
  int32_t inkId;
  int32_t smbId;   // SMB-ID when positive, else cSMB-ID (colour) or mSMB-ID (mono)
  int32_t bSmbId;  // bSMB-ID when positive, else -1
  int32_t qorvDither;
  int32_t qorvVinfo;
  char inkSet[kRukInfoTextBytes];
  char micro[kRukInfoTextBytes];
  int32_t blackCode;  // the ink_set text as a decimal number
  int32_t dbg0;       // cDbG0 / cDbG255 for colour output, mDbg0 / mDbg255 for mono
  int32_t dbg255;
};

struct RUK_TABLE_SET {
  RUK_FETCHER* fetcher;
  RUK_INFO_TABLE* info;
  int32_t entryCount;
  RUK_TABLE_ENTRY* entry[2];  // the intent type's, the interchange intent type's
  RUK_COLOUR_TABLE* colourTable[2];
  RUK_SMB_TABLE* smbTable[2];
  RUK_SMB_TABLE* smbTableB[2];
  RUK_INK_SEGMENTS* inkSegments[2];
  RUK_SCREEN_SET* screens[2];
  RUK_DOT_VALUES* dotValues;  // NULL when resource 991 is absent
  const ENGINE_CALLBACKS* callbacks;
  RUK_MEM_POOL* pool;
};

// The entry of a matched record for the job of h.
void FillTableEntry(const RUK_INFO_RECORD& r, const RUK_HALFTONE& h, RUK_TABLE_ENTRY* e);

// Whether the second entry may name another resource of the kind than the
// first: 1 may differ, 0 must share, -1 for an unknown kind.
int32_t TableShareRule(int32_t kind);

// A set with its fetcher over the callbacks' resource entries; NULL (9023
// recorded) when it cannot be made.
RUK_TABLE_SET* CreateTableSet(const ENGINE_CALLBACKS* callbacks, RUK_MEM_POOL* pool);
// The information table (4102 absent, 4103 unreadable), then MatchCatalogue;
// 4101 for NULL arguments.
uint32_t LoadTableSet(RUK_TABLE_SET* set, const RUK_HALFTONE* halftone, const RUK_JOB_SETUP* setup);
// The entries of the job's intent type and of its interchange intent type:
// 0, 4131 none (4151 or 4153 recorded), 4132 several (4152), 4133 not built,
// 4136 for NULL arguments.
uint32_t MatchCatalogue(RUK_TABLE_SET* set, const RUK_INFO_TABLE* info,
                        const RUK_HALFTONE* halftone, const RUK_JOB_SETUP* setup);
// Records of the table matching the halftone record with the intent key.
int32_t CountMatches(const RUK_INFO_TABLE* info, const RUK_HALFTONE* halftone, int32_t key);
// The n-th match, counting from 1; NULL when there is none.
const RUK_INFO_RECORD* GetMatch(const RUK_INFO_TABLE* info, const RUK_HALFTONE* halftone,
                                int32_t key, int32_t n);
// entry[0]'s black code, -1 without an entry.
int32_t GetTableSetBlackCode(const RUK_TABLE_SET* set);
// Fetches and parses every table the entries name: 0 or 4111-4129 (4154
// recorded for a second entry that may not name other resources).
uint32_t BindTables(RUK_TABLE_SET* set, const RUK_INK_SET* inkSet);

// Accessors: NULL, -1 or 0 for a NULL set or an entry index outside.
int32_t TableSetEntryCount(const RUK_TABLE_SET* set);
const RUK_COLOUR_TABLE* TableSetColourTable(const RUK_TABLE_SET* set, int32_t k);
const RUK_SMB_TABLE* TableSetSmbTable(const RUK_TABLE_SET* set, int32_t k, int32_t second);
const RUK_INK_SEGMENTS* TableSetInkSegments(const RUK_TABLE_SET* set, int32_t k);
const RUK_SCREEN_SET* TableSetScreens(const RUK_TABLE_SET* set, int32_t k);
const RUK_DOT_VALUES* TableSetDotValues(const RUK_TABLE_SET* set);
const RUK_TABLE_ENTRY* TableSetEntry(const RUK_TABLE_SET* set, int32_t k);

// Creates and loads the job's table set and builds the job's ink set (the
// halftone record's output_type and bit_per_color with the table set's black
// code) into job->tableSet and job->inkSet: 0, or non-zero with the cause
// recorded.
uint32_t LoadJobTables(RUK_JOB_CONTEXT* job);
// The general double-gamma end points of the job's first colour table into
// instance->gammaEnds, and the per-ink ones of its SMB table into
// instance->inkGammaEnds; -1 where a value is not available.
void ReadDoubleGammaEnds(RUK_JOB_CONTEXT* job);
void ReadInkDoubleGamma(RUK_JOB_CONTEXT* job);
// Releases the set and everything it holds, each shared object once: 0,
// 4141 for NULL, or the first failing code.
uint32_t ReleaseTableSet(RUK_TABLE_SET* tableSet);

}  // namespace vorn::ht

#endif
