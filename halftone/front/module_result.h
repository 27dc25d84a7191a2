// Result codes of the halftone module and the helpers that form them.
#ifndef VORN_HALFTONE_FRONT_MODULE_RESULT_H
#define VORN_HALFTONE_FRONT_MODULE_RESULT_H

#include <cstdint>

#include "vorn_result.h"

namespace vorn::ht {

inline constexpr uint32_t kResultOk = VORN_OK;
inline constexpr uint32_t kErrParam = VORN_ERR_PARAM;                       // 0x0A000000
inline constexpr uint32_t kErrMemory = VORN_ERR_MEMORY;                     // 0x09000000
inline constexpr uint32_t kErrMemoryHalftone = VORN_ERR_MEMORY | VORN_LAYER_HALFTONE;  // 0x09100000
inline constexpr uint32_t kErrResource = VORN_ERR_RESOURCE;                 // 0x0C000000
inline constexpr uint32_t kErrInkList = VORN_ERR_PARAM_SETUP;               // 0x05000000
inline constexpr uint32_t kErrOutOfRange = VORN_ERR_PARAM_OUTRANGE;         // 0x03000000
inline constexpr uint32_t kErrInputType = VORN_ERR_PARAM_NOT_SUPPORT;       // 0x04000000
inline constexpr uint32_t kErrInternal = VORN_ERR_INTERNAL;                 // 0x7F000000

// An engine's code e as the module returns it: e | 0x7F100000, 0 staying 0.
constexpr uint32_t MapEngineResult(uint32_t e) {
  return e == 0 ? 0 : (e | VORN_ERR_INTERNAL | VORN_LAYER_HALFTONE);
}

// The largest byte count a size query may report: buffers of 2^31 bytes or
// more are not handed out.
inline constexpr int64_t kSizeLimit = int64_t{1} << 31;

// A byte count that a size query reports. Counts are formed in 64 bits with
// overflow checks; a count that overflowed, is negative or reaches 2^31
// does not fit.
class ByteCount {
 public:
  ByteCount() = default;
  explicit ByteCount(int64_t v) : value_(v) {}
  // A count that cannot be formed.
  static ByteCount Invalid() {
    ByteCount r;
    r.ok_ = false;
    return r;
  }
  // this * f, + a or / d, keeping an overflow.
  ByteCount Times(int64_t f) const;
  ByteCount Times(const ByteCount& f) const;
  ByteCount Plus(int64_t a) const;
  ByteCount Over(int64_t d) const;
  bool Fits() const { return ok_ && value_ >= 0 && value_ < kSizeLimit; }
  bool ok() const { return ok_; }
  int64_t value() const { return value_; }

 private:
  int64_t value_ = 0;
  bool ok_ = true;
};

// Stores a size in *out: 0 when it fits; otherwise *out = 0 and 0x09000000.
uint32_t StoreSize(const ByteCount& size, uint32_t* out);
uint32_t StoreSize(const ByteCount& size, int32_t* out);

}  // namespace vorn::ht

#endif
