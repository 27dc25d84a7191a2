// An opened colour-engine profile for tests: owns the bytes the profile
// reads and closes it at the end of its scope.
#ifndef VORN_TESTS_COLOUR_OPENED_PROFILE_H
#define VORN_TESTS_COLOUR_OPENED_PROFILE_H

#include <cstdint>
#include <utility>
#include <vector>

#include "halftone/colour/engine/cmm_profiles.h"
#include "halftone/colour/engine/engine_codes.h"

namespace vorn::colour::test {

struct Opened {
  std::vector<uint8_t> bytes;
  CMM_PROFILE* profile = nullptr;
  int32_t code = kEngineErrOther;
  explicit Opened(std::vector<uint8_t> b) : bytes(std::move(b)) {
    PROFILE_LOCATION loc{kProfileInMemory, bytes.data(), static_cast<int32_t>(bytes.size())};
    code = CmmOpenProfile(&loc, &profile);
  }
  ~Opened() {
    if (profile != nullptr) CmmCloseProfile(profile);
  }
  Opened(const Opened&) = delete;
  Opened& operator=(const Opened&) = delete;
};

}  // namespace vorn::colour::test

#endif
