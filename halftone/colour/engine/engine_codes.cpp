/*
 * Brings codes from the layers below into the engine's own set: a lookup in a fixed list keeps the
 * known ones and turns the rest, such as -7, into kEngineErrOther.
 */
#include "halftone/colour/engine/engine_codes.h"

#include <algorithm>
#include <array>

#include "halftone/colour/tables/table_records.h"

namespace vorn::colour {

int32_t MapCmmError(int32_t code) {
  static constexpr std::array<int32_t, 13> kKnown = {
      kEngineOk,          kEngineErrData,   kEngineErrUnsupported,   kEngineErrReserved, kEngineErrStream,
      kEngineErrTableForm, kEngineErrTableLayer, kEngineErrMemory,   kEngineErrMissingRecord,
      kEngineErrArgument, kEngineErrPixelFormat, kEngineErrConversion, kEngineErrOther};
  return std::find(kKnown.begin(), kKnown.end(), code) != kKnown.end() ? code : kEngineErrOther;
}

// The memory code is translated first, before the lookup could treat it as another.
int32_t TableCode(int32_t code) { return code == kCmmErrTableMemory ? kEngineErrMemory : MapCmmError(code); }

}  // namespace vorn::colour
