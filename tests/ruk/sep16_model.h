// Test tooling: a plain reference of the second generation's RGB and CMYK
// kernels with 16-bit output (replicate, block, halve and attribute), one
// ink and one pixel at a time, over a band image of its own. It shares no
// code with the kernels, so that tests and benchmarks can compare the two
// sample for sample. RGB: 64^3 nodes, two-point lookups of flat blocks and
// replicate steps, single lookups of other pixels, direct inks by B. CMYK:
// 32^4 nodes, four-point and two-point lookups, direct inks by K.
#ifndef VORN_TESTS_RUK_SEP16_MODEL_H
#define VORN_TESTS_RUK_SEP16_MODEL_H

#include <cstdint>
#include <vector>

namespace vorn::testing {

// Node data of classes 0 and 1 (64^3 or 32^4 nodes of ceil(N/2) words, ink i in the
// low (even i) or high (odd i) half of word i/2), class 0's input map (256
// signed 16.16 grid coordinates) and the direct-ink table (256 entries in
// the node layout; the attribute model only).
struct Sep16ModelLuts {
  const uint32_t* nodes[2];
  const uint32_t* map;
  const uint32_t* direct = nullptr;
};

// Plane p line l at (2p + l) x lineWidth of samples, attribute line l at
// l x lineWidth of attributes (empty: no attribute lines). oneLine: every
// write to line 1 goes to line 0. lineWidth is the line stride; range is
// the sample range the kernel reports.
struct Sep16ModelBand {
  int32_t planes = 0;
  int32_t lineWidth = 0;
  bool oneLine = false;
  std::vector<uint16_t> samples;
  std::vector<uint16_t> attributes;
  int32_t rangeFirst = 0;
  int32_t rangeEnd = 0;
};

// lines: line 0's component sample pointers (R, G, B or C, M, Y, K), then
// line 1's; attrs: the two attribute pointers; sampleSize 1 or 2 (attribute
// samples as wide); rescale: the band's 16-bit input rescale flag.
struct Sep16ModelInput {
  const uint8_t* lines[8];
  const uint8_t* attrs[2];
  int32_t pixelStride;
  int32_t sampleSize;
  int32_t attributeStride;
  int32_t rescale;
};

// Each returns the input pixel the caller's plane pointers are left at,
// counted from the lines' start (0 when they do not move). A span the band
// line cannot hold writes nothing.
int32_t ModelRgb16Replicate(int inks, const Sep16ModelLuts& luts, Sep16ModelBand& band,
                            uint32_t seed, const Sep16ModelInput& in, int32_t scale,
                            int32_t first, int32_t end);
int32_t ModelRgb16Block(int inks, const Sep16ModelLuts& luts, Sep16ModelBand& band,
                        uint32_t seed, const Sep16ModelInput& in, int32_t scale, int32_t first,
                        int32_t end);
// The block model with direct-ink pixels (attribute bit 2).
int32_t ModelRgb16Attribute(int inks, const Sep16ModelLuts& luts, Sep16ModelBand& band,
                            uint32_t seed, const Sep16ModelInput& in, int32_t scale,
                            int32_t first, int32_t end);
// Scale word numerator / denominator (0x20001: half width); an odd first or
// end, or a zero denominator, writes nothing.
int32_t ModelRgb16Halve(int inks, const Sep16ModelLuts& luts, Sep16ModelBand& band,
                        uint32_t seed, const Sep16ModelInput& in, int32_t scale, int32_t first,
                        int32_t end);

// The same for CMYK.
int32_t ModelCmyk16Replicate(int inks, const Sep16ModelLuts& luts, Sep16ModelBand& band,
                            uint32_t seed, const Sep16ModelInput& in, int32_t scale,
                            int32_t first, int32_t end);
int32_t ModelCmyk16Block(int inks, const Sep16ModelLuts& luts, Sep16ModelBand& band,
                        uint32_t seed, const Sep16ModelInput& in, int32_t scale, int32_t first,
                        int32_t end);
// The block model with direct-ink pixels (attribute bit 2).
int32_t ModelCmyk16Attribute(int inks, const Sep16ModelLuts& luts, Sep16ModelBand& band,
                            uint32_t seed, const Sep16ModelInput& in, int32_t scale,
                            int32_t first, int32_t end);
// Scale word numerator / denominator (0x20001: half width); an odd first or
// end, or a zero denominator, writes nothing.
int32_t ModelCmyk16Halve(int inks, const Sep16ModelLuts& luts, Sep16ModelBand& band,
                        uint32_t seed, const Sep16ModelInput& in, int32_t scale, int32_t first,
                        int32_t end);

}  // namespace vorn::testing

#endif
