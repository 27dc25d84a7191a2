// Test tooling of the second generation's RGB separation kernels: its
// colour-table records over a first-generation fixture's tables, and the
// input line pairs the kernel tests run.
#ifndef VORN_TESTS_RUK_DVN_DVN_RGB_SEP_FIXTURE_H
#define VORN_TESTS_RUK_DVN_DVN_RGB_SEP_FIXTURE_H

#include <cstdint>
#include <memory>
#include <random>

#include "halftone/ruk_dvn/sep_kernel.h"
#include "tests/ruk/sep_kernel_fixture.h"

namespace vorn::testing {

inline constexpr int kNodes = 64 * 64 * 64;

// The second generation's records over the node data, map and curves of a
// first-generation fixture: entry 0 and 1 are the two classes, the other 62
// entries repeat entry 0 as the job start fills them.
struct DvnLuts {
  std::unique_ptr<ht::dvn::SEP_LUT> lut[2];
  const ht::dvn::SEP_LUT* entries[ht::dvn::kDvnAttributeClasses] = {};

  DvnLuts(const uint32_t* const nodes[2], const uint32_t* map, const uint32_t* const curveA[2],
          const uint32_t* const curveB[2]) {
    for (int c = 0; c < 2; ++c) {
      lut[c] = std::make_unique<ht::dvn::SEP_LUT>();
      lut[c]->packedValues = const_cast<uint32_t*>(nodes[c]);
      for (int v = 0; v < 256; ++v) {
        lut[c]->preTable[v] = c == 0 ? map[v] : 0xFFFFFFFFu;  // class 1's map is never read
        lut[c]->toneTable[v] = curveA[c] != nullptr ? curveA[c][v] : 0;
      }
      for (int v = 0; v < ht::dvn::kDvnCurveBEntries; ++v) {
        lut[c]->inverseToneTable[v] = curveB[c] != nullptr ? curveB[c][v] : 0;
      }
    }
    for (auto& e : entries) e = lut[0].get();
    entries[1] = lut[1].get();
  }
  // Class c's thresholds of inks 0 and 2 (inkThreshold positions 0 and 2);
  // position 1 holds a value no kernel may read.
  void SetThresholds(const uint32_t t[2][2]) {
    for (int c = 0; c < 2; ++c) {
      lut[c]->inkThreshold[0] = t[c][0];
      lut[c]->inkThreshold[1] = 7;
      lut[c]->inkThreshold[2] = t[c][1];
    }
  }
};

using Input = RgbLinePair;

enum class Kind { kUniform, kRamp, kRandom, kLinesApart, kClassRuns, kWide, kDirectRuns };

// Two input lines of a kind, with random samples where the kind leaves
// them open and random attribute runs for the attribute kinds.
inline Input MakeInput(Kind kind, int32_t width, std::mt19937& rng) {
  Input in(width, kind == Kind::kWide ? 4 : 3, kind == Kind::kWide ? 2 : 1);
  const int r0 = static_cast<int>(rng() % 256), g0 = static_cast<int>(rng() % 256),
            b0 = static_cast<int>(rng() % 256);
  for (int32_t k = 0; k < width + 2; ++k) {
    for (int l = 0; l < 2; ++l) {
      int v[3] = {r0, g0, b0};
      switch (kind) {
        case Kind::kUniform: break;
        case Kind::kRamp:
        case Kind::kClassRuns:
        case Kind::kDirectRuns:
        case Kind::kWide:
          v[0] = (r0 + 3 * k + 5 * l) % 256;
          v[1] = (g0 + 255 - 2 * k) % 256;
          v[2] = (b0 + k + 9 * l) % 256;
          break;
        case Kind::kRandom:
          for (int& c : v) c = static_cast<int>(rng() % 256);
          break;
        case Kind::kLinesApart:
          v[0] = (r0 + 2 * k) % 200 + 40 * l;
          v[1] = g0 / 2 + 30 * l;
          v[2] = (b0 + k) % 210 + 26 * l;
          break;
      }
      in.Set(l, k, v[0], v[1], v[2], static_cast<uint8_t>(rng()));
    }
  }
  if (kind == Kind::kClassRuns || kind == Kind::kDirectRuns) {
    static const uint8_t kClassBytes[] = {0, 1, 5, 0x81, 2, 3};
    static const uint8_t kDirectBytes[] = {0, 1, 4, 5, 6, 0x84, 2, 0x81};
    in.WithAttributes(kind == Kind::kClassRuns ? 2 : 1);
    for (int l = 0; l < 2; ++l) {
      uint8_t run = 0;
      for (int32_t k = 0; k < width + 2; ++k) {
        if (rng() % 3 == 0) {
          run = kind == Kind::kClassRuns ? kClassBytes[rng() % 6] : kDirectBytes[rng() % 8];
        }
        in.attr[l][static_cast<size_t>(k) * in.attributeStride] = run;
      }
    }
  }
  return in;
}

}  // namespace vorn::testing

#endif
