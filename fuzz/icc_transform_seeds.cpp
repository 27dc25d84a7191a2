// Writes the seeds of the transform fuzz target into a folder, one file
// each: profiles made by the profile builder with the selector bytes that
// put them in a chain. Each seed is run through the target's exercise
// first; a seed meant to convert that does not is an error.
//
//   icc_transform_seeds <folder>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz/icc_transform_exercise.h"
#include "fuzz/scratch_folder.h"

using namespace vorn;
using namespace vorn::fuzzing;

namespace {

struct Seed {
  std::string name;
  std::vector<uint8_t> bytes;
  Selector selector;
};

// An abstract Lab profile: a lut16 that passes Lab through.
std::vector<uint8_t> LabAbstract() {
  fixtures::IccLut lut;
  for (int c = 0; c < 3; ++c) lut.input_tables.insert(lut.input_tables.end(), {0, 65535});
  lut.output_tables = lut.input_tables;
  for (uint32_t node = 0; node < 8; ++node) {
    for (int c = 0; c < 3; ++c) lut.clut.push_back((node >> (2 - c)) & 1 ? 65535 : 0);
  }
  return fixtures::IccProfileBuilder()
      .DeviceClass("abst")
      .ColourSpace("Lab ")
      .ConnectionSpace("Lab ")
      .Tag("desc", fixtures::IccDesc("Lab abstract"))
      .Tag("wtpt", fixtures::IccXyz({{0.9642, 1.0, 0.82491}}))
      .Tag("A2B0", fixtures::IccLut16(lut))
      .Build();
}

std::vector<uint16_t> Ramp(double gamma) {
  std::vector<uint16_t> v(64);
  for (size_t k = 0; k < v.size(); ++k) v[k] = static_cast<uint16_t>(65535 * std::pow(k / 63.0, gamma) + 0.5);
  return v;
}

Selector Pick(uint8_t intent, uint8_t chain, uint8_t entryIntent, uint8_t flags = 0,
              std::array<uint8_t, 4> limits = {100, 100, 100, 100}) {
  return Selector{intent, chain, entryIntent, flags, limits};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  const Partners partners;
  const std::vector<uint8_t> link = fixtures::IccCmykLinkBytes(fixtures::IccIdentityCmykLut());
  const std::vector<uint8_t> modelLink = fixtures::IccCmykLinkBytes(fixtures::IccRichBlackCmykLut());
  const std::vector<uint8_t> printer = fixtures::IccCmykPrinterBytes();
  const std::vector<uint8_t> modular = fixtures::IccCmykPrinterBytes(4, 6, true);
  const std::vector<uint8_t> rgb = fixtures::IccRgbDisplayBytes(1.8);
  // Chain bytes: 0 by class, 1 partner first, 2 partner after, 3 alone; 4
  // the CMYK partner. The 33^4-node tables of CMYK chains are left to
  // mutation (several seconds a run).
  const std::vector<Seed> seeds = {
      {"link_identity", link, Pick(2, 0, 1)},
      {"link_model_relative", modelLink, Pick(1, 3, 1)},
      {"link_model_ink_limit", modelLink, Pick(2, 3, 1, kPickInkLimit | kPickWide, {90, 80, 70, 95})},
      {"printer_from_rgb_perceptual", printer, Pick(0, 1, 0)},
      {"printer_from_rgb_relative", printer, Pick(1, 1, 1)},
      {"printer_from_rgb_saturation", printer, Pick(2, 1, 2, kPickWide)},
      {"printer_from_rgb_absolute", printer, Pick(3, 1, 3)},
      {"printer_from_rgb_largest_grid", printer, Pick(4, 1, 1)},
      {"printer_from_rgb_black_point", printer, Pick(1, 1, 1, kPickBlackPoint)},
      {"printer_from_rgb_curves", printer, Pick(1, 1, 1, kPickCurves)},
      {"printer_from_rgb_mark", printer, Pick(1, 1, 1, kPickMark, {0, 0, 0, 128})},
      {"printer_to_rgb", printer, Pick(1, 2, 1)},
      {"printer_to_printer", printer, Pick(1, 2 | 4, 1)},
      {"printer_to_printer_combined", printer, Pick(1, 2 | 4, 0x11, kPickCombine)},
      {"printer_forward", printer, Pick(1, 3, 1, kPickForward)},
      {"printer_reverse", printer, Pick(1, 3, 1, kPickReverse | kPickWide)},
      {"modular_printer_from_rgb_perceptual", modular, Pick(0, 1, 0)},
      {"modular_printer_to_rgb_relative", modular, Pick(1, 2, 1, kPickWide)},
      {"rgb_to_printer_perceptual", rgb, Pick(0, 2 | 4, 0)},
      {"rgb_to_rgb_relative", rgb, Pick(1, 2, 1, kPickCurves)},
      {"grey_xyz_to_rgb", fixtures::IccGreyDisplayBytes("XYZ ", 2, Ramp(2.2)), Pick(1, 2, 1)},
      {"grey_xyz_from_rgb", fixtures::IccGreyDisplayBytes("XYZ ", 2, Ramp(2.2)), Pick(0, 1, 0)},
      {"grey_lab_v2_to_rgb", fixtures::IccGreyDisplayBytes("Lab ", 2, Ramp(1.0)), Pick(0, 2, 0)},
      {"grey_lab_v4_from_rgb", fixtures::IccGreyDisplayBytes("Lab ", 4, Ramp(0.8)), Pick(1, 1, 1, kPickWide)},
      {"grey_lab_v4_to_printer", fixtures::IccGreyDisplayBytes("Lab ", 4, Ramp(0.8)), Pick(1, 2 | 4, 1)},
      {"lab_abstract_between_rgb", LabAbstract(), Pick(1, 0, 1)},
  };
  int failed = 0;
  for (const Seed& seed : seeds) {
    std::vector<uint8_t> bytes = seed.bytes;
    WriteSelector(&bytes, seed.selector);
    const Outcome o = Exercise(bytes, partners);
    if (o.conversions == 0) {
      std::fprintf(stderr, "%s: no conversion (%d transforms)\n", seed.name.c_str(), o.transforms);
      ++failed;
      continue;
    }
    if (!vorn::fuzz::WriteSeed(argv[1], seed.name + ".icc", bytes)) return 1;
  }
  return failed == 0 ? 0 : 1;
}
