// Test tooling: a plain reference of the first generation's CMYK replicate,
// block, halve and attribute kernels (plain and blank-pixel family, with the
// threshold step as an option), one ink at a time, over the band image of
// the RGB model. It shares no code with the kernels, so that tests and
// benchmarks can compare the two byte for byte.
#ifndef VORN_TESTS_RUK_CMYK_SEP_MODEL_H
#define VORN_TESTS_RUK_CMYK_SEP_MODEL_H

#include <cstdint>

#include "tests/ruk/rgb_sep_model.h"

namespace vorn::testing {

struct CmykModelLuts {
  const uint32_t* nodes[2];  // class 0 and class 1 node data, 32^4 nodes
  const uint32_t* map;       // class 0's input map, 256 entries
  // Per class: ink value to amount (256 entries) and amount to ink value
  // (257 entries); read by the halve model with pair combining only.
  const uint32_t* curveA[2] = {nullptr, nullptr};
  const uint32_t* curveB[2] = {nullptr, nullptr};
  // The direct-ink table (256 nodes), read by the attribute model only.
  const uint32_t* direct = nullptr;
  // The threshold step after each four-point lookup (replicate steps and
  // flat blocks): threshold[c][0] and threshold[c][1] are class c's
  // thresholds of ink 0 and ink 2.
  bool thresholdStep = false;
  uint32_t threshold[2][2] = {};
};

// lines: line 0's C, M, Y, K pointers, then line 1's; attrs: the two
// attribute pointers (the same zero byte with stride 0).
struct CmykModelInput {
  const uint8_t* lines[8];
  const uint8_t* attrs[2];
  int32_t pixelStride;
  int32_t sampleSize;
  int32_t attributeStride;
};

// The block kernel of inks inks into band (planes of at least inks; line 1
// lands on line 0 when oneLine). blankInk: the plane of the blank ink for
// the blank-pixel family, -1 for the plain family or a job without one.
void ModelCmykBlock(int inks, int blankInk, const CmykModelLuts& luts, RgbModelBand& band,
                    bool oneLine, uint32_t seed, const CmykModelInput& in, int32_t scale,
                    int32_t first, int32_t end);
// The block model with direct-ink pixels (attribute bit 2, luts.direct).
void ModelCmykAttribute(int inks, int blankInk, const CmykModelLuts& luts, RgbModelBand& band,
                        bool oneLine, uint32_t seed, const CmykModelInput& in, int32_t scale,
                        int32_t first, int32_t end);
// One line given twice at an even scale: line 0 only.
void ModelCmykReplicate(int inks, int blankInk, const CmykModelLuts& luts, RgbModelBand& band,
                        uint32_t seed, const CmykModelInput& in, int32_t scale, int32_t first,
                        int32_t end);
// Half width (scale word 0x20001): output samples first/2 .. end/2 - 1;
// combine is the band's pair-combine flag. An odd first or end writes
// nothing.
void ModelCmykHalve(int inks, const CmykModelLuts& luts, RgbModelBand& band, bool oneLine,
                    uint32_t seed, const CmykModelInput& in, int32_t first, int32_t end,
                    int32_t combine);

}  // namespace vorn::testing

#endif
