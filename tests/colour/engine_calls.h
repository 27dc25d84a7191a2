// The colour engine's seven calls as a caller uses them, for tests and the
// benchmark: profiles opened from memory and closed (their bytes
// overwritten) once the transform is built, the transform, its conversion.
#ifndef VORN_TESTS_COLOUR_ENGINE_CALLS_H
#define VORN_TESTS_COLOUR_ENGINE_CALLS_H

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "halftone/colour/engine/cmm_profiles.h"
#include "halftone/colour/engine/conversion.h"

namespace vorn::colour::testing {

inline const char* const kSrgbFree = "/usr/share/color/icc/sRGB.icc";
inline const char* const kAdobeFree = "/usr/share/color/icc/compatibleWithAdobeRGB1998.icc";
inline const char* const kSrgbColord = "/usr/share/color/icc/colord/sRGB.icc";
inline const char* const kAdobeColord = "/usr/share/color/icc/colord/AdobeRGB1998.icc";
inline const char* const kCmykGs = "/usr/share/color/icc/ghostscript/default_cmyk.icc";
inline const char* const kGreyGs = "/usr/share/color/icc/ghostscript/default_gray.icc";
inline const char* const kPsCmykGs = "/usr/share/color/icc/ghostscript/ps_cmyk.icc";
inline const char* const kRommGs = "/usr/share/color/icc/ghostscript/rommrgb.icc";
inline const char* const kGreyToKGs = "/usr/share/color/icc/ghostscript/gray_to_k.icc";
// A grey profile whose connection space is Lab (version 2, grey = L* / 100).
inline const char* const kLabGreyFree = "/usr/share/color/icc/Gray-CIE_L.icc";

inline std::vector<uint8_t> ProfileBytes(const char* path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// A transform over profiles given by path, each with the chain intent;
// the profiles are closed and their bytes overwritten before it returns.
// *rc receives CmmCreateTransform's code (or -1 when a file is missing).
inline CMM_TRANSFORM* MakeTransform(const std::vector<const char*>& paths, const std::vector<int32_t>& intents,
                                    int32_t intent, TRANSFORM_FLAGS flags, int32_t* rc) {
  std::vector<std::vector<uint8_t>> bytes;
  std::vector<CHAIN_ENTRY> chain;
  *rc = -1;
  bool ok = true;
  for (size_t k = 0; k < paths.size(); ++k) {
    bytes.push_back(ProfileBytes(paths[k]));
    CMM_PROFILE* p = nullptr;
    if (bytes.back().empty()) ok = false;
    PROFILE_LOCATION loc{kProfileInMemory, bytes.back().data(), static_cast<int32_t>(bytes.back().size())};
    if (ok && CmmOpenProfile(&loc, &p) != 0) ok = false;
    chain.push_back({p, intents[k]});
  }
  CMM_TRANSFORM* t = nullptr;
  if (ok) *rc = CmmCreateTransform(chain.data(), static_cast<int32_t>(chain.size()), intent, &flags, &t);
  for (size_t k = 0; k < chain.size(); ++k) {
    if (chain[k].profile != nullptr) CmmCloseProfile(chain[k].profile);
    std::memset(bytes[k].data(), 0xA5, bytes[k].size());
  }
  return t;
}

// A conversion of `pixels` pixels per line in packed lines of the two
// formats and sample counts.
inline CONVERSION_FORMAT PackedFormat(int32_t pixels, int32_t lines, int32_t inFormat, int32_t inSamples,
                                      int32_t outFormat, int32_t outSamples) {
  PIXEL_FORMAT_INFO in{}, out{};
  DecodePixelFormat(inFormat, &in);
  DecodePixelFormat(outFormat, &out);
  const int32_t inBytes = in.bits == 16 ? 2 : 1, outBytes = out.bits == 16 ? 2 : 1;
  return {pixels, lines, pixels * inSamples * inBytes, pixels * outSamples * outBytes,
          inFormat, inSamples, outFormat, outSamples};
}

}  // namespace vorn::colour::testing

#endif
