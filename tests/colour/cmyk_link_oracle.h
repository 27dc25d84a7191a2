// Little CMS 2 as the source of a real CMYK link and its destination model:
// the link ps_cmyk to default_cmyk sampled on 9 points per input (with its
// black ramps), the model default_cmyk CMYK to Lab (version-4 encoding) on
// 17 points, as the builder's 32-bit tables; and the Lab of CMYK values in
// default_cmyk for judging a reworked link.
#ifndef VORN_TESTS_COLOUR_CMYK_LINK_ORACLE_H
#define VORN_TESTS_COLOUR_CMYK_LINK_ORACLE_H

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "halftone/colour/tables/step_chain.h"
#include "halftone/colour/tables/table_records.h"
#include "halftone/colour/tables/table_entries.h"
#include "tests/colour/lcms_kernel_oracle.h"

namespace vorn::colour::testing {

// A CMM_LUT over owned values (gridSizes and clutData point into the
// vectors, so copy with Bind after moving).
struct OwnedLut {
  std::vector<int32_t> sizes;
  std::vector<int32_t> values;
  CMM_LUT lut{};
  void Bind(uint32_t outSpace, int32_t outputs) {
    lut.inSpace = kSpaceCmyk;
    lut.outSpace = outSpace;
    lut.dataType = kCmmData32;
    lut.inputChannels = 4;
    lut.gridSizes = sizes.data();
    lut.valueBits = 16;
    lut.outputChannels = outputs;
    lut.clutData = values.data();
  }
  const int32_t* node(int64_t n) const { return static_cast<const int32_t*>(lut.clutData) + n * lut.outputChannels; }
};

struct CmykLinkFixture {
  bool ok = false;
  std::vector<int32_t> link;   // 9^4 x 4
  std::vector<int32_t> model;  // 17^4 x 3
  int32_t ramps[kCmmBlackRamps][kCmmBlackRampSteps][4] = {};
  int32_t maxInk[5] = {};

  // A fresh copy of the link on 9 points, with its black ramps.
  OwnedLut Link() const {
    OwnedLut t;
    t.sizes = {9, 9, 9, 9};
    t.values = link;
    t.Bind(kSpaceCmyk, 4);
    std::memcpy(t.lut.blackRamps, ramps, sizeof ramps);
    return t;
  }
  OwnedLut Model() const {
    OwnedLut t;
    t.sizes = {17, 17, 17, 17};
    t.values = model;
    t.Bind(kSpaceLab, 3);
    return t;
  }
};

inline cmsHTRANSFORM CmykToLab(const std::vector<uint8_t>& cmyk, cmsUInt32Number labFormat) {
  cmsHPROFILE in = cmsOpenProfileFromMem(cmyk.data(), static_cast<cmsUInt32Number>(cmyk.size()));
  cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
  cmsHTRANSFORM x =
      cmsCreateTransform(in, TYPE_CMYK_16, lab, labFormat, INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE);
  cmsCloseProfile(lab);
  cmsCloseProfile(in);
  return x;
}

inline CmykLinkFixture LoadCmykLinkFixture() {
  CmykLinkFixture f;
  const auto link16 = SampleProfiles(kOraclePsCmyk, TYPE_CMYK_16, 4, kOracleCmyk, 9, INTENT_PERCEPTUAL);
  const auto cmyk = OracleFile(kOracleCmyk);
  const auto ps = OracleFile(kOraclePsCmyk);
  if (link16.empty() || cmyk.empty() || ps.empty()) return f;
  f.link.assign(link16.begin(), link16.end());
  for (size_t n = 0; n < f.link.size() / 4; ++n) {
    const int64_t total = int64_t{f.link[n * 4]} + f.link[n * 4 + 1] + f.link[n * 4 + 2] + f.link[n * 4 + 3];
    if (total > f.maxInk[4]) {
      std::copy(&f.link[n * 4], &f.link[n * 4] + 4, f.maxInk);
      f.maxInk[4] = static_cast<int32_t>(total);
    }
  }

  // The ramps: C, M, Y each 0 or 1/16, K in 16ths.
  {
    cmsHPROFILE a = cmsOpenProfileFromMem(ps.data(), static_cast<cmsUInt32Number>(ps.size()));
    cmsHPROFILE b = cmsOpenProfileFromMem(cmyk.data(), static_cast<cmsUInt32Number>(cmyk.size()));
    cmsHTRANSFORM x = cmsCreateTransform(a, TYPE_CMYK_16, b, TYPE_CMYK_16, INTENT_PERCEPTUAL, cmsFLAGS_NOOPTIMIZE);
    for (int r = 0; r < kCmmBlackRamps; ++r)
      for (int k = 0; k < kCmmBlackRampSteps; ++k) {
        const uint16_t in[4] = {uint16_t((r >> 2 & 1) * 4096), uint16_t((r >> 1 & 1) * 4096), uint16_t((r & 1) * 4096),
                                uint16_t(std::min(k * 4096, 65535))};
        uint16_t out[4];
        cmsDoTransform(x, in, out, 1);
        for (int c = 0; c < 4; ++c) f.ramps[r][k][c] = out[c];
      }
    cmsDeleteTransform(x);
    cmsCloseProfile(b);
    cmsCloseProfile(a);
  }

  // The model on 17 points per input.
  cmsHTRANSFORM x = CmykToLab(cmyk, TYPE_Lab_16);
  std::vector<uint16_t> in;
  for (int c = 0; c < 17; ++c)
    for (int m = 0; m < 17; ++m)
      for (int y = 0; y < 17; ++y)
        for (int k = 0; k < 17; ++k)
          for (int v : {c, m, y, k}) in.push_back(OracleNode(v, 17));
  std::vector<uint16_t> out(in.size() / 4 * 3);
  cmsDoTransform(x, in.data(), out.data(), static_cast<cmsUInt32Number>(in.size() / 4));
  cmsDeleteTransform(x);
  f.model.assign(out.begin(), out.end());
  f.ok = true;
  return f;
}

// CIE 1976 colour differences in default_cmyk between pairs of 16-bit CMYK
// values (a[i] against b[i], four values each).
inline std::vector<double> DeltaE76(const std::vector<uint16_t>& a, const std::vector<uint16_t>& b) {
  const auto cmyk = OracleFile(kOracleCmyk);
  cmsHTRANSFORM x = CmykToLab(cmyk, TYPE_Lab_DBL);
  const size_t n = a.size() / 4;
  std::vector<double> la(n * 3), lb(n * 3), d(n);
  cmsDoTransform(x, a.data(), la.data(), static_cast<cmsUInt32Number>(n));
  cmsDoTransform(x, b.data(), lb.data(), static_cast<cmsUInt32Number>(n));
  cmsDeleteTransform(x);
  for (size_t i = 0; i < n; ++i) {
    double s = 0;
    for (int c = 0; c < 3; ++c) s += (la[i * 3 + c] - lb[i * 3 + c]) * (la[i * 3 + c] - lb[i * 3 + c]);
    d[i] = std::sqrt(s);
  }
  return d;
}

}  // namespace vorn::colour::testing

#endif
