/*
 * Gives an ink set back to its pool, refusing a null set before the pool is involved.
 */
#include "halftone/ruk_dvn/dvn_ink_set.h"

namespace vorn::ht::dvn {

uint32_t InkSetFree(RUK_DVN_INK_SET* set, RUK_MEM_POOL* pool) {
  if (set == nullptr) return kDvnInkSetNoSet;
  return PoolFree(pool, set, kRukDvnPoolCodes);
}

}  // namespace vorn::ht::dvn
