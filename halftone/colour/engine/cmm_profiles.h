// Opening and closing profiles through the colour engine's interface. A
// profile that opens has passed the reader's checks and the engine's header
// check; a refused one leaves no handle behind.
#ifndef VORN_HALFTONE_COLOUR_ENGINE_CMM_PROFILES_H
#define VORN_HALFTONE_COLOUR_ENGINE_CMM_PROFILES_H

#include <cstdint>

#include "halftone/colour/icc/icc_profile.h"

namespace vorn::colour {

// kEngineErrArgument for a NULL location, a kind other than memory or file,
// a NULL data pointer, or a memory block of fewer than 1 byte.
int32_t CheckProfileLocation(const PROFILE_LOCATION* location);
// Opens the profile at the location (a memory block must outlive the
// profile; a file is opened for reading). On failure *profile is NULL
// (when given) and nothing stays open.
int32_t CmmOpenProfile(const PROFILE_LOCATION* location, CMM_PROFILE** profile);
// kEngineErrArgument for NULL.
int32_t CmmCloseProfile(CMM_PROFILE* profile);

}  // namespace vorn::colour

#endif
