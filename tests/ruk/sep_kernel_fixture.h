// What the separation kernel tests share: the kernel of a table row, and a
// pool fixture that makes bands of random samples and snapshots them in the
// reference model's form.
#ifndef VORN_TESTS_RUK_SEP_KERNEL_FIXTURE_H
#define VORN_TESTS_RUK_SEP_KERNEL_FIXTURE_H

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <random>

#include "halftone/ruk/band_buffer.h"
#include "halftone/ruk/sep_kernel.h"
#include "tests/ruk/engine_host.h"
#include "tests/ruk/rgb_sep_model.h"

namespace vorn::testing {

// The kernel `member` of the row for n inks, or null when the table has none.
inline ht::SEP_KERNEL KernelOfRow(const ht::KERNEL_ROW* table, int n,
                                  ht::SEP_KERNEL ht::KERNEL_ROW::*member) {
  for (const ht::KERNEL_ROW* r = table; r->inkCount != -1; ++r) {
    if (r->inkCount == n) return r->*member;
  }
  return nullptr;
}

// Writes one component sample: 8-bit, or 16-bit with `low` as the low byte.
inline void PutSample(uint8_t* s, int32_t sampleSize, int v, uint8_t low) {
  if (sampleSize == 2) {
    s[0] = low;
    s[1] = static_cast<uint8_t>(v);
  } else {
    s[0] = static_cast<uint8_t>(v);
  }
}

class RukSepKernelTest : public RukPoolTest {
 protected:
  // A band from the pool, every line (attribute lines too) of random bytes,
  // with the range 3..4.
  ht::BAND_BUFFER* NewBand(int32_t planes, int32_t width, bool attributes, int32_t blank,
                           std::mt19937& rng) {
    ht::BAND_BUFFER* band =
        ht::CreateBandBuffer(planes, width, 1, attributes ? 1 : 0, nullptr, blank, pool_);
    EXPECT_NE(band, nullptr);
    if (band == nullptr) return nullptr;
    const size_t lines = 2 * static_cast<size_t>(planes + (attributes ? 1 : 0));
    for (size_t i = 0; i < lines * band->lineWidth; ++i) band->data[i] = static_cast<uint8_t>(rng());
    band->rangeFirst = 3;
    band->rangeEnd = 4;
    return band;
  }
  static RgbModelBand Snapshot(const ht::BAND_BUFFER* band) {
    RgbModelBand m;
    m.planes = band->planeCount;
    m.lineWidth = band->lineWidth;
    m.samples.assign(band->data, band->data + 2 * static_cast<size_t>(m.planes) * m.lineWidth);
    if (band->attributeLines != nullptr) {
      m.attributes.assign(band->attributeLines, band->attributeLines + 2 * m.lineWidth);
    }
    m.rangeFirst = band->rangeFirst;
    m.rangeEnd = band->rangeEnd;
    return m;
  }
};

}  // namespace vorn::testing

#endif  // VORN_TESTS_RUK_SEP_KERNEL_FIXTURE_H
