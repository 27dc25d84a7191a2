/*
 * Hands out copies, pointers or child cursors over a bounded block, checking the length before the
 * position moves.
 */
#include "common/codec/byte_cursor.h"

#include <cstring>

namespace vorn::codec {

bool ByteCursor::ReadBytes(void* dst, size_t n) {
  if (n > remaining() || (dst == nullptr && n != 0)) return Fail();
  // A null dst is accepted for n = 0, but memcpy must not be given one.
  if (n != 0) std::memcpy(dst, data_ + pos_, n);
  pos_ += n;
  return true;
}

bool ByteCursor::View(size_t n, const uint8_t** out) {
  if (out == nullptr || n > remaining()) return Fail();
  *out = data_ + pos_;
  pos_ += n;
  return true;
}

bool ByteCursor::Sub(size_t offset, size_t length, ByteCursor* out) const {
  // Checked against the whole block, so bytes already read can be covered again.
  if (out == nullptr || !RangeInside(offset, length, size_)) return FailConst();
  *out = ByteCursor(data_ + offset, length, order_);
  return true;
}

bool ByteCursor::Take(size_t n, ByteCursor* out) {
  if (out == nullptr || n > remaining()) return Fail();
  *out = ByteCursor(data_ + pos_, n, order_);
  pos_ += n;
  return true;
}

}  // namespace vorn::codec
