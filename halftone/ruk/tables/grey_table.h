// The grey table of a grey conversion: one row of ink amounts per grey
// level, read from the "abwp" chunk of a tagged colour table and shaped by
// the host's black-and-white photo adjustment. The grey module hands its
// rows to the dithering as level table, and the colour output of grey jobs
// looks its ink values up in it.
#ifndef VORN_HALFTONE_RUK_TABLES_GREY_TABLE_H
#define VORN_HALFTONE_RUK_TABLES_GREY_TABLE_H

#include <cstdint>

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
