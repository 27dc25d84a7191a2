// The grey table of a grey conversion: one row of ink amounts per grey
// level, read from the "abwp" chunk of a tagged colour table and shaped by
// the host's black-and-white photo adjustment. The grey module hands its
// rows to the dithering as level table, and the colour output of grey jobs
// looks its ink values up in it.
#ifndef VORN_HALFTONE_RUK_TABLES_GREY_TABLE_H
#define VORN_HALFTONE_RUK_TABLES_GREY_TABLE_H

#include <cstdint>

#include "halftone/ruk/job/mono_tone.h"
#include "halftone/ruk/tables/colour_table.h"
#include "halftone/engine/ruk_ink_set.h"
#include "halftone/engine/ruk_pool.h"
#include "halftone/engine/ruk_records.h"

namespace vorn::ht {

inline constexpr uint32_t kGreyTableErrFreeNull = 7401;
// The only kind of grey table there is.
inline constexpr int32_t kGreyTableKind = 1;

// Pool memory.
struct RUK_GREY_TABLE {
  uint32_t *levelData;  // entryCount rows of inkCount values, row-major
  int32_t entryCount;   // 1..256: row i belongs to grey level i
  int32_t inkCount;     // values per row: the ink set's inks
};

// How the toning control points are read when the abwp columns hold ink
// codes 4 and 5: from the ctcn entries of kinds 4, 5 and 3, or not at all
// (every key and value stays 0, so toning scales by 1).
inline constexpr int32_t kToningPairKinds = 0;
inline constexpr int32_t kToningPairUnread = 1;

// What a generation asks of the abwp chunk it reads as grey tone table.
struct GREY_TONE_READ {
  const RUK_INK_LIST* columns;  // the codes the chunk's columns carry, in order
  int32_t range;                // the abwp range value required, or -1 for any
  int32_t toningRule;           // kToningPairKinds or kToningPairUnread
};

// The abwp chunk's rows as a grey tone table over a pool block of rows x
// columns values. The chunk is read only when its inks are the list's (1 to
// 16), in order, codes 4 and 5 both present or both absent, its format byte
// is 1, it has 1 to 256 rows, its range is the one asked for and the
// table's ctcn chunk has width 4; false otherwise, or when the pool is
// exhausted.
bool ReadGreyToneTable(const RUK_COLOUR_TABLE *t, const GREY_TONE_READ &read, RUK_MEM_POOL *pool,
                       RUK_GREY_TONE_TABLE *out);

// The grey table of a colour table's abwp chunk for the ink set, adjusted
// by adjust. The chunk is read only when its inks are the ink set's, in the
// ink set's order, codes 4 and 5 both present or both absent, its format
// byte is 1, it has 1 to 256 rows and the table's ctcn chunk has width 4.
// NULL for NULL arguments, another kind, a chunk that is not read, an
// adjustment that is refused or fails, or an exhausted pool.
RUK_GREY_TABLE *CreateGreyTableObject(const RUK_COLOUR_TABLE *table, int32_t kind,
                                      const RUK_ABWP_ADJ *adjust, const RUK_INK_SET *inkSet,
                                      RUK_MEM_POOL *pool);
// Frees the rows and the object: 0 or the first pool code; 7401 for NULL
// (recorded).
uint32_t FreeGreyTableObject(RUK_GREY_TABLE *object, RUK_MEM_POOL *pool);

}  // namespace vorn::ht

#endif
