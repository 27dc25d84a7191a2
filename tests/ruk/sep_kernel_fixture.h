// What the separation kernel tests share: the kernel of a table row, and a
// pool fixture that makes bands of random samples and snapshots them in the
// reference model's form.
#ifndef VORN_TESTS_RUK_SEP_KERNEL_FIXTURE_H
#define VORN_TESTS_RUK_SEP_KERNEL_FIXTURE_H

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>
#include <memory>
#include <algorithm>

#include "halftone/engine/band_buffer.h"
#include "halftone/ruk/job/sep_kernel.h"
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

// Two input lines of interleaved components (pixelStride samples apart) and
// their attribute lines.
struct RgbLinePair {
  int32_t width = 0;
  int32_t pixelStride = 3;
  int32_t sampleSize = 1;
  int32_t attributeStride = 0;
  std::vector<uint8_t> line[2];
  std::vector<uint8_t> attr[2];
  uint8_t zero = 0;

  RgbLinePair(int32_t w, int32_t stride, int32_t size) : width(w), pixelStride(stride), sampleSize(size) {
    for (auto& l : line) l.assign(static_cast<size_t>(w + 2) * stride * size, 0);
  }
  void Set(int l, int32_t k, int r, int g, int b, uint8_t low = 0) {
    const int v[3] = {r, g, b};
    for (int c = 0; c < 3; ++c) {
      PutSample(&line[l][(static_cast<size_t>(k) * pixelStride + c) * sampleSize], sampleSize, v[c],
                low);
    }
  }
  void WithAttributes(int32_t stride) {
    attributeStride = stride;
    for (auto& a : attr) a.assign(static_cast<size_t>(width + 2) * stride, 0);
  }
  // Pointers as the driver hands them: fresh copies per call.
  struct Pointers {
    const uint8_t* lines[6];
    const uint8_t** planes;
    const uint8_t* attrs[2];
  };
  Pointers Make() const {
    Pointers p{};
    for (int l = 0; l < 2; ++l) {
      for (int c = 0; c < 3; ++c) p.lines[l * 3 + c] = line[l].data() + c * sampleSize;
      p.attrs[l] = attributeStride != 0 ? attr[l].data() : &zero;
    }
    p.planes = p.lines;
    return p;
  }
  RgbModelInput Model(const Pointers& p) const {
    RgbModelInput m{};
    for (int i = 0; i < 6; ++i) m.lines[i] = p.lines[i];
    m.attrs[0] = p.attrs[0];
    m.attrs[1] = p.attrs[1];
    m.pixelStride = pixelStride;
    m.sampleSize = sampleSize;
    m.attributeStride = attributeStride;
    return m;
  }
};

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

// Two classes of LUTs with node data for up to 16 inks (kernels of fewer inks
// read the first nodeCount x W words), amount curves at random within their
// ranges (curve A inside 0..0xFF00, curve B rising), a class-0 map at random
// inside 0..mapTop and a class-1 map that is never read, and a direct-ink
// table of random nodes. Model() gives the reference model's view of them.
template <class ModelLuts, size_t nodeCount, uint32_t mapTop>
struct RandomSepLuts {
  std::vector<uint32_t> nodes[2];
  std::unique_ptr<ht::SEP_LUT> lut[2];
  ht::SEP_LUT_BLOCK block{};
  std::vector<uint32_t> direct;

  explicit RandomSepLuts(uint32_t seed) : direct(256 * 4) {
    std::mt19937 rng(seed);
    for (int c = 0; c < 2; ++c) {
      nodes[c].resize(nodeCount * 4);
      for (auto& w : nodes[c]) w = rng();
      lut[c] = std::make_unique<ht::SEP_LUT>();
      lut[c]->lutData = nodes[c].data();
      for (auto& a : lut[c]->curveA) a = rng() % 0xFF01;
      for (auto& b : lut[c]->curveB) b = rng() % 8161;
      std::sort(std::begin(lut[c]->curveB), std::end(lut[c]->curveB));
    }
    for (auto& v : lut[0]->inputMap) v = rng() % (mapTop + 1);
    for (auto& v : lut[1]->inputMap) v = 0xFFFFFFFFu;
    for (auto& w : direct) w = rng();
    block.lutClass0 = lut[0].get();
    block.lutClass1 = lut[1].get();
  }
  ModelLuts Model() const {
    ModelLuts m{{nodes[0].data(), nodes[1].data()}, lut[0]->inputMap};
    for (int c = 0; c < 2; ++c) {
      m.curveA[c] = lut[c]->curveA;
      m.curveB[c] = lut[c]->curveB;
    }
    m.direct = direct.data();
    return m;
  }
};

}  // namespace vorn::testing

#endif  // VORN_TESTS_RUK_SEP_KERNEL_FIXTURE_H
