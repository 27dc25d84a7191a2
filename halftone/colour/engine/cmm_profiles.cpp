/*
 * Wraps the ICC reader's open and close so that callers get engine codes: a location check, the
 * reader's open and a header check run in that order.
 */
#include "halftone/colour/engine/cmm_profiles.h"

#include "halftone/colour/engine/engine_codes.h"
#include "halftone/colour/engine/profile_object.h"

namespace vorn::colour {

int32_t CheckProfileLocation(const PROFILE_LOCATION* location) {
  if (location == nullptr || location->data == nullptr) return kEngineErrArgument;
  // Size counts only for a memory block; a file location passes with size 0.
  if (location->kind == kProfileInMemory) return location->size >= 1 ? kEngineOk : kEngineErrArgument;
  return location->kind == kProfileInFile ? kEngineOk : kEngineErrArgument;
}

int32_t CmmOpenProfile(const PROFILE_LOCATION* location, CMM_PROFILE** profile) {
  const int32_t lr = CheckProfileLocation(location);
  if (lr != kEngineOk) return lr;
  const int32_t r = MapCmmError(IccOpenProfile(location, profile));
  if (r != kEngineOk) return r;
  const int32_t hr = CheckProfileHeader(*profile);
  if (hr != kEngineOk) {
    // The close's own result is dropped, so the caller gets the header check's code.
    IccCloseProfile(*profile);
    *profile = nullptr;
    return hr;
  }
  return kEngineOk;
}

int32_t CmmCloseProfile(CMM_PROFILE* profile) {
  if (profile == nullptr) return kEngineErrArgument;
  return MapCmmError(IccCloseProfile(profile));
}

}  // namespace vorn::colour
