// Test tooling of the second generation's kernels with 16-bit output: the
// colour-table records over node data and a map, two input lines of 8- or
// 16-bit samples (at any byte offset) with their attribute lines, and a
// pool fixture that makes bands of 2-byte samples and snapshots them in the
// 16-bit reference model's form.
#ifndef VORN_TESTS_RUK_DVN_DVN_SEP16_FIXTURE_H
#define VORN_TESTS_RUK_DVN_DVN_SEP16_FIXTURE_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "halftone/engine/band_buffer.h"
#include "halftone/ruk_dvn/dvn_band.h"
#include "halftone/ruk_dvn/sep_kernel.h"
#include "tests/ruk/engine_host.h"
#include "tests/ruk/sep16_model.h"

namespace vorn::testing::sep16 {

// Entries 0 and 1 over two node tables and class 0's map; the other 62
// entries repeat entry 0.
struct Records {
  std::unique_ptr<ht::dvn::SEP_LUT> lut[2];
  const ht::dvn::SEP_LUT* entries[ht::dvn::kDvnAttributeClasses] = {};
  Records(const uint32_t* nodes0, const uint32_t* nodes1, const uint32_t* map) {
    for (int c = 0; c < 2; ++c) {
      lut[c] = std::make_unique<ht::dvn::SEP_LUT>();
      lut[c]->packedValues = const_cast<uint32_t*>(c == 0 ? nodes0 : nodes1);
      for (int v = 0; v < 256; ++v) lut[c]->preTable[v] = c == 0 ? map[v] : 0xFFFFFFFFu;
    }
    for (auto& e : entries) e = lut[0].get();
    entries[1] = lut[1].get();
  }
};

// Two input lines of pixelStride samples a pixel (the colour components
// first), 1 or 2 bytes a sample, little-endian, starting `skew` bytes into
// their storage, and two attribute lines of samples as wide (stride 0: one
// sample each).
struct Input {
  int32_t width, pixelStride, sampleSize, attributeStride = 0;
  size_t skew;
  int components = 3;
  std::vector<uint8_t> line[2];
  std::vector<uint8_t> attr[2];

  Input(int32_t w, int32_t stride, int32_t size, size_t sk = 0)
      : width(w), pixelStride(stride), sampleSize(size), skew(sk) {
    for (auto& l : line) l.assign(skew + static_cast<size_t>(w + 2) * stride * size, 0);
    for (auto& a : attr) a.assign(skew + 2, 0);
  }
  static void Store(uint8_t* p, int32_t size, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    if (size == 2) p[1] = static_cast<uint8_t>(v >> 8);
  }
  // Components of pixel k of line l (the first `components` of v).
  void Set(int l, int32_t k, uint32_t r, uint32_t g, uint32_t b, uint32_t k4 = 0) {
    const uint32_t v[4] = {r, g, b, k4};
    for (int c = 0; c < components; ++c) {
      Store(&line[l][skew + (static_cast<size_t>(k) * pixelStride + c) * sampleSize], sampleSize,
            v[c]);
    }
  }
  void WithAttributes(int32_t stride) {
    attributeStride = stride;
    for (auto& a : attr) a.assign(skew + static_cast<size_t>(width + 2) * stride * sampleSize + 2, 0);
  }
  void SetAttr(int l, int32_t k, uint32_t a) {
    Store(&attr[l][skew + static_cast<size_t>(k) * attributeStride * sampleSize], sampleSize, a);
  }
  // The kernels advance lines through planes, which always points at this
  // record's own lines (copies included).
  struct Pointers {
    const uint8_t* lines[8] = {};
    const uint8_t** planes = lines;
    const uint8_t* attrs[2] = {};
    Pointers() = default;
    Pointers(const Pointers& o) { *this = o; }
    Pointers& operator=(const Pointers& o) {
      std::copy(o.lines, o.lines + 8, lines);
      std::copy(o.attrs, o.attrs + 2, attrs);
      planes = lines;
      return *this;
    }
  };
  // oneLine: line 1's pointers are line 0's.
  Pointers Make(bool oneLine = false) const {
    Pointers p;
    for (int l = 0; l < 2; ++l) {
      const int src = oneLine ? 0 : l;
      for (int c = 0; c < components; ++c) {
        p.lines[l * components + c] = line[src].data() + skew + c * sampleSize;
      }
      p.attrs[l] = attr[src].data() + skew;
    }
    return p;
  }
  Sep16ModelInput Model(const Pointers& p, int32_t rescale) const {
    Sep16ModelInput m{};
    std::copy(p.lines, p.lines + 8, m.lines);
    m.attrs[0] = p.attrs[0];
    m.attrs[1] = p.attrs[1];
    m.pixelStride = pixelStride;
    m.sampleSize = sampleSize;
    m.attributeStride = attributeStride;
    m.rescale = rescale;
    return m;
  }
};

class DvnSep16Test : public RukPoolTest {
 protected:
  // A band of 2-byte samples (the engine's stride), every line (attribute
  // lines too) of random bytes, with the range 3..4.
  ht::BAND_BUFFER* NewBand(int32_t planes, int32_t width, bool attributes, int32_t rescale,
                       std::mt19937& rng, int32_t sampleSize = 2) {
    ht::BAND_BUFFER* band = ht::dvn::CreateBandBuffer(planes, width, sampleSize, attributes ? 1 : 0,
                                                  nullptr, -1, rescale, pool_);
    EXPECT_NE(band, nullptr);
    if (band == nullptr) return nullptr;
    const size_t bytes =
        2 * static_cast<size_t>(planes + (attributes ? 1 : 0)) * band->lineWidth * sampleSize;
    for (size_t i = 0; i < bytes; ++i) band->data[i] = static_cast<uint8_t>(rng());
    band->rangeFirst = 3;
    band->rangeEnd = 4;
    return band;
  }
  static Sep16ModelBand Snapshot(const ht::BAND_BUFFER* band) {
    Sep16ModelBand m;
    m.planes = band->planeCount;
    m.lineWidth = band->lineWidth;
    m.oneLine = band->oneLineMode == 1;
    m.samples.resize(2 * static_cast<size_t>(m.planes) * m.lineWidth);
    std::memcpy(m.samples.data(), band->data, m.samples.size() * 2);
    if (band->attributeLines != nullptr) {
      m.attributes.resize(2 * static_cast<size_t>(m.lineWidth));
      std::memcpy(m.attributes.data(), band->attributeLines, m.attributes.size() * 2);
    }
    m.rangeFirst = band->rangeFirst;
    m.rangeEnd = band->rangeEnd;
    return m;
  }
  static uint16_t At(const ht::BAND_BUFFER* band, int plane, int line, int32_t x) {
    return ht::GetBandLine16(band, plane, line)[x];
  }
  // Fills every sample of every role from a uniform line pair and checks the
  // first `inks` planes against `expected`.
};

}  // namespace vorn::testing::sep16

#endif
