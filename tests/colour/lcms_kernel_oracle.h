// Little CMS 2 as the oracle of the tetrahedral kernels: an RGB to CMYK
// table sampled from two real profiles, that table as a 16-bit CLUT stage
// of a pipeline, and a device link whose A2B0 is that table.
#ifndef VORN_TESTS_COLOUR_LCMS_KERNEL_ORACLE_H
#define VORN_TESTS_COLOUR_LCMS_KERNEL_ORACLE_H

#include <lcms2.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

namespace vorn::colour::testing {

inline const char* const kOracleRgb = "/usr/share/color/icc/colord/sRGB.icc";
inline const char* const kOracleCmyk = "/usr/share/color/icc/ghostscript/default_cmyk.icc";

inline std::vector<uint8_t> OracleFile(const char* path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// The g x g x g table of sRGB to default CMYK (perceptual), nodes at
// k x 65535 / (g - 1) rounded, blue fastest; empty when a profile is
// missing.
inline std::vector<uint16_t> SampleRgbToCmyk(int32_t g) {
  const auto rgb = OracleFile(kOracleRgb);
  const auto cmyk = OracleFile(kOracleCmyk);
  if (rgb.empty() || cmyk.empty()) return {};
  cmsHPROFILE in = cmsOpenProfileFromMem(rgb.data(), static_cast<cmsUInt32Number>(rgb.size()));
  cmsHPROFILE out = cmsOpenProfileFromMem(cmyk.data(), static_cast<cmsUInt32Number>(cmyk.size()));
  cmsHTRANSFORM x = cmsCreateTransform(in, TYPE_RGB_16, out, TYPE_CMYK_16, INTENT_PERCEPTUAL, cmsFLAGS_NOOPTIMIZE);
  std::vector<uint16_t> nodes;
  std::vector<uint16_t> table(static_cast<size_t>(g) * g * g * 4);
  for (int32_t r = 0; r < g; ++r) {
    for (int32_t gr = 0; gr < g; ++gr) {
      for (int32_t b = 0; b < g; ++b) {
        for (int32_t k : {r, gr, b}) nodes.push_back(static_cast<uint16_t>((k * 65535 + (g - 1) / 2) / (g - 1)));
      }
    }
  }
  cmsDoTransform(x, nodes.data(), table.data(), static_cast<cmsUInt32Number>(nodes.size() / 3));
  cmsDeleteTransform(x);
  cmsCloseProfile(out);
  cmsCloseProfile(in);
  return table;
}

// A pipeline of one 16-bit CLUT stage holding table.
inline cmsPipeline* ClutPipeline(const std::vector<uint16_t>& table, int32_t g) {
  cmsPipeline* p = cmsPipelineAlloc(nullptr, 3, 4);
  cmsStage* s = cmsStageAllocCLut16bit(nullptr, static_cast<cmsUInt32Number>(g), 3, 4, table.data());
  cmsPipelineInsertStage(p, cmsAT_END, s);
  return p;
}

// TYPE_RGB_8 to TYPE_CMYK_8 through a device link whose A2B0 is table.
inline cmsHTRANSFORM LinkTransform8(const std::vector<uint16_t>& table, int32_t g) {
  cmsHPROFILE link = cmsCreateProfilePlaceholder(nullptr);
  cmsSetProfileVersion(link, 2.1);
  cmsSetDeviceClass(link, cmsSigLinkClass);
  cmsSetColorSpace(link, cmsSigRgbData);
  cmsSetPCS(link, cmsSigCmykData);
  cmsPipeline* p = ClutPipeline(table, g);
  cmsWriteTag(link, cmsSigAToB0Tag, p);
  cmsPipelineFree(p);
  cmsHTRANSFORM x = cmsCreateTransform(link, TYPE_RGB_8, nullptr, TYPE_CMYK_8, INTENT_PERCEPTUAL, 0);
  cmsCloseProfile(link);
  return x;
}

inline const char* const kOraclePsCmyk = "/usr/share/color/icc/ghostscript/ps_cmyk.icc";

// Node k of a grid of g nodes on the 16-bit scale.
inline uint16_t OracleNode(int32_t k, int32_t g) { return static_cast<uint16_t>((k * 65535 + (g - 1) / 2) / (g - 1)); }

// The table of g nodes per input of a transform from the profile at inPath
// (inputs channels, 16-bit) to the profile at outPath (16-bit CMYK), nodes in
// table order (last input fastest); empty when a profile is missing.
inline std::vector<uint16_t> SampleProfiles(const char* inPath, cmsUInt32Number inType, int32_t inputs,
                                            const char* outPath, int32_t g, cmsUInt32Number intent) {
  const auto a = OracleFile(inPath);
  const auto b = OracleFile(outPath);
  if (a.empty() || b.empty()) return {};
  cmsHPROFILE in = cmsOpenProfileFromMem(a.data(), static_cast<cmsUInt32Number>(a.size()));
  cmsHPROFILE out = cmsOpenProfileFromMem(b.data(), static_cast<cmsUInt32Number>(b.size()));
  cmsHTRANSFORM x = cmsCreateTransform(in, inType, out, TYPE_CMYK_16, intent, cmsFLAGS_NOOPTIMIZE);
  size_t nodes = 1;
  for (int32_t c = 0; c < inputs; ++c) nodes *= static_cast<size_t>(g);
  std::vector<uint16_t> samples;
  for (size_t n = 0; n < nodes; ++n) {
    size_t rest = n;
    std::vector<uint16_t> node(inputs);
    for (int32_t c = inputs - 1; c >= 0; --c, rest /= static_cast<size_t>(g)) {
      node[c] = OracleNode(static_cast<int32_t>(rest % static_cast<size_t>(g)), g);
    }
    samples.insert(samples.end(), node.begin(), node.end());
  }
  std::vector<uint16_t> table(nodes * 4);
  cmsDoTransform(x, samples.data(), table.data(), static_cast<cmsUInt32Number>(nodes));
  cmsDeleteTransform(x);
  cmsCloseProfile(out);
  cmsCloseProfile(in);
  return table;
}

// A pipeline of one 16-bit CLUT stage of inputs and outputs channels.
inline cmsPipeline* ClutPipelineOf(const std::vector<uint16_t>& table, int32_t g, int32_t inputs, int32_t outputs) {
  cmsPipeline* p = cmsPipelineAlloc(nullptr, static_cast<cmsUInt32Number>(inputs), static_cast<cmsUInt32Number>(outputs));
  cmsStage* s = cmsStageAllocCLut16bit(nullptr, static_cast<cmsUInt32Number>(g), static_cast<cmsUInt32Number>(inputs),
                                       static_cast<cmsUInt32Number>(outputs), table.data());
  cmsPipelineInsertStage(p, cmsAT_END, s);
  return p;
}

// TYPE_CMYK_8 to TYPE_CMYK_8 through a device link whose A2B0 is table.
inline cmsHTRANSFORM CmykLinkTransform8(const std::vector<uint16_t>& table, int32_t g) {
  cmsHPROFILE link = cmsCreateProfilePlaceholder(nullptr);
  cmsSetProfileVersion(link, 2.1);
  cmsSetDeviceClass(link, cmsSigLinkClass);
  cmsSetColorSpace(link, cmsSigCmykData);
  cmsSetPCS(link, cmsSigCmykData);
  cmsPipeline* p = ClutPipelineOf(table, g, 4, 4);
  cmsWriteTag(link, cmsSigAToB0Tag, p);
  cmsPipelineFree(p);
  cmsHTRANSFORM x = cmsCreateTransform(link, TYPE_CMYK_8, nullptr, TYPE_CMYK_8, INTENT_PERCEPTUAL, 0);
  cmsCloseProfile(link);
  return x;
}

}  // namespace vorn::colour::testing

#endif
