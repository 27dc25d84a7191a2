/*
 * Carries a byte count through chained arithmetic in which one failed step marks everything after
 * it as failed, then stores the outcome for a size query. Each step returns a new ByteCount, so a
 * caller checks once at the end.
 */
#include "halftone/front/module_result.h"

#include "common/codec/byte_cursor.h"

namespace vorn::ht {

ByteCount ByteCount::Times(int64_t f) const {
  ByteCount r = *this;
  if (!r.ok_) return r;
  if (!codec::CheckedMul(value_, f, &r.value_)) r.ok_ = false;
  return r;
}

ByteCount ByteCount::Times(const ByteCount& f) const {
  if (!f.ok_) return Invalid();
  return Times(f.value_);
}

ByteCount ByteCount::Plus(int64_t a) const {
  ByteCount r = *this;
  if (!r.ok_) return r;
  if (!codec::CheckedAdd(value_, a, &r.value_)) r.ok_ = false;
  return r;
}

ByteCount ByteCount::Over(int64_t d) const {
  ByteCount r = *this;
  if (!r.ok_) return r;
  if (d <= 0) {
    r.ok_ = false;
    return r;
  }
  // The division drops the remainder, so rounding up takes a Plus(d - 1) first: 17 bits plus 7,
  // over 8, gives 3 bytes.
  r.value_ = value_ / d;
  return r;
}

uint32_t StoreSize(const ByteCount& size, uint32_t* out) {
  if (!size.Fits()) {
    *out = 0;
    return kErrMemory;
  }
  *out = static_cast<uint32_t>(size.value());
  return kResultOk;
}

uint32_t StoreSize(const ByteCount& size, int32_t* out) {
  if (!size.Fits()) {
    *out = 0;
    return kErrMemory;
  }
  *out = static_cast<int32_t>(size.value());
  return kResultOk;
}

}  // namespace vorn::ht
