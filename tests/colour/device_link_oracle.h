// Little CMS 2 as the maker and the judge of real CMYK device links: a link
// saved from the transform between two CMYK profiles, that link's own
// conversion of 8-bit CMYK pixels and its function in doubles.
#ifndef VORN_TESTS_COLOUR_DEVICE_LINK_ORACLE_H
#define VORN_TESTS_COLOUR_DEVICE_LINK_ORACLE_H

#include <lcms2.h>

#include <cstdint>
#include <vector>

#include "tests/colour/lcms_kernel_oracle.h"

namespace vorn::colour::testing {

// The device link of the transform from the CMYK profile at inPath to the
// one at outPath (16-bit CMYK on both sides, the given intent and transform
// flags), saved with the given version and link flags; empty when a profile
// is missing or the link cannot be made.
inline std::vector<uint8_t> SavedCmykLink(const char* inPath, const char* outPath, cmsUInt32Number intent,
                                          double version, cmsUInt32Number linkFlags,
                                          cmsUInt32Number transformFlags = 0) {
  const auto a = OracleFile(inPath);
  const auto b = OracleFile(outPath);
  if (a.empty() || b.empty()) return {};
  cmsHPROFILE in = cmsOpenProfileFromMem(a.data(), static_cast<cmsUInt32Number>(a.size()));
  cmsHPROFILE out = cmsOpenProfileFromMem(b.data(), static_cast<cmsUInt32Number>(b.size()));
  cmsHTRANSFORM x = in != nullptr && out != nullptr
                        ? cmsCreateTransform(in, TYPE_CMYK_16, out, TYPE_CMYK_16, intent, transformFlags)
                        : nullptr;
  cmsHPROFILE link = x == nullptr ? nullptr : cmsTransform2DeviceLink(x, version, linkFlags);
  std::vector<uint8_t> bytes;
  cmsUInt32Number n = 0;
  if (link != nullptr && cmsSaveProfileToMem(link, nullptr, &n)) {
    bytes.resize(n);
    if (!cmsSaveProfileToMem(link, bytes.data(), &n)) bytes.clear();
  }
  if (link != nullptr) cmsCloseProfile(link);
  if (x != nullptr) cmsDeleteTransform(x);
  if (out != nullptr) cmsCloseProfile(out);
  if (in != nullptr) cmsCloseProfile(in);
  return bytes;
}

// The perceptual link default_cmyk to ps_cmyk, version 4.3.
inline std::vector<uint8_t> DefaultToPsCmykLink() {
  return SavedCmykLink(kOracleCmyk, kOraclePsCmyk, INTENT_PERCEPTUAL, 4.3, 0);
}

// The link's conversion of 8-bit CMYK pixels (four bytes each) by Little
// CMS 2, unoptimised; empty when the link does not open.
inline std::vector<uint8_t> LinkConvert8(const std::vector<uint8_t>& link, const std::vector<uint8_t>& pixels) {
  cmsHPROFILE p = cmsOpenProfileFromMem(link.data(), static_cast<cmsUInt32Number>(link.size()));
  if (p == nullptr) return {};
  cmsHTRANSFORM x = cmsCreateTransform(p, TYPE_CMYK_8, nullptr, TYPE_CMYK_8, INTENT_PERCEPTUAL, cmsFLAGS_NOOPTIMIZE);
  std::vector<uint8_t> out;
  if (x != nullptr) {
    out.resize(pixels.size());
    cmsDoTransform(x, pixels.data(), out.data(), static_cast<cmsUInt32Number>(pixels.size() / 4));
    cmsDeleteTransform(x);
  }
  cmsCloseProfile(p);
  return out;
}

// The link's own function at points of four values 0 to 1 (pixel after
// pixel), in doubles, unoptimised; empty when the link does not open.
inline std::vector<double> LinkEvaluate(const std::vector<uint8_t>& link, const std::vector<double>& points) {
  cmsHPROFILE p = cmsOpenProfileFromMem(link.data(), static_cast<cmsUInt32Number>(link.size()));
  if (p == nullptr) return {};
  cmsHTRANSFORM x =
      cmsCreateTransform(p, TYPE_CMYK_DBL, nullptr, TYPE_CMYK_DBL, INTENT_PERCEPTUAL, cmsFLAGS_NOOPTIMIZE);
  std::vector<double> out;
  if (x != nullptr) {
    // Double CMYK runs 0 to 100.
    std::vector<double> in(points.size());
    for (size_t i = 0; i < in.size(); ++i) in[i] = points[i] * 100;
    out.resize(points.size());
    cmsDoTransform(x, in.data(), out.data(), static_cast<cmsUInt32Number>(points.size() / 4));
    for (double& v : out) v /= 100;
    cmsDeleteTransform(x);
  }
  cmsCloseProfile(p);
  return out;
}

}  // namespace vorn::colour::testing

#endif
