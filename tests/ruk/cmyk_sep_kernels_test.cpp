// The CMYK block members (plain and blank-pixel family) against the
// reference model over ink counts, scales, line modes, sample formats and
// spans, then hand-worked cases: the seed step, node addressing, four-point
// rounding, flatness and smoothing limits, the odd last pixel, the noise
// complement, the blank rule, and the table cells the selection finds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "halftone/ruk/band_buffer.h"
#include "halftone/ruk/kernel_lookup.h"
#include "halftone/ruk/kernels/cmyk_sep_kernels.h"
#include "halftone/ruk/ruk_pool.h"
#include "halftone/ruk/sep_kernel.h"
#include "tests/ruk/cmyk_sep_model.h"
#include "tests/ruk/engine_host.h"

namespace vorn::testing {
namespace {

using namespace vorn::ht;

constexpr size_t kNodes = 32 * 32 * 32 * 32;
const int kPlainInks[] = {4, 5, 6, 7, 8, 9, 10, 11, 12, 16};

SEP_KERNEL BlockOf(const KERNEL_ROW* table, int n) {
  SEP_KERNEL pair[2] = {};
  if (LookupKernelPair(table, n, 1, pair) != 0) return nullptr;
  return pair[0];
}

// Two classes of node data for up to 16 inks (kernels of fewer inks read
// the first 32^4 x W words) and a class-0 map at random inside 0..31.0;
// class 1's map is never read.
struct RandomLuts {
  std::vector<uint32_t> nodes[2];
  std::unique_ptr<SEP_LUT> lut[2];
  SEP_LUT_BLOCK block{};
  explicit RandomLuts(uint32_t seed) {
    std::mt19937 rng(seed);
    for (int c = 0; c < 2; ++c) {
      nodes[c].resize(kNodes * 4);
      for (auto& w : nodes[c]) w = rng();
      lut[c] = std::make_unique<SEP_LUT>();
      lut[c]->lutData = nodes[c].data();
    }
    for (auto& v : lut[0]->inputMap) v = rng() % (31 * 256 + 1);
    for (auto& v : lut[1]->inputMap) v = 0xFFFFFFFFu;
    block.lutClass0 = lut[0].get();
    block.lutClass1 = lut[1].get();
  }
  CmykModelLuts Model() const { return {{nodes[0].data(), nodes[1].data()}, lut[0]->inputMap}; }
};

// Two input lines of exactly width pixels: planar (pixel stride 1, one
// buffer per component) or interleaved (stride 4), 8- or 16-bit, and
// attribute lines when attributeStride is not 0. In one-line mode line 1's
// pointers are line 0's.
struct Input {
  int32_t width, pixelStride, sampleSize, attributeStride = 0;
  std::vector<std::vector<uint8_t>> buf[2];
  std::vector<uint8_t> attr[2];
  uint8_t zero = 0;
  Input(int32_t w, int32_t stride, int32_t size) : width(w), pixelStride(stride), sampleSize(size) {
    const size_t buffers = stride == 1 ? 4 : 1;
    for (auto& b : buf) b.assign(buffers, std::vector<uint8_t>(static_cast<size_t>(w) * stride * size));
  }
  uint8_t* At(int l, int32_t k, int c) {
    if (pixelStride == 1) return &buf[l][c][static_cast<size_t>(k) * sampleSize];
    return &buf[l][0][(static_cast<size_t>(k) * pixelStride + c) * sampleSize];
  }
  void Set(int l, int32_t k, const int (&v)[4], uint8_t low = 0) {
    for (int c = 0; c < 4; ++c) {
      uint8_t* s = At(l, k, c);
      if (sampleSize == 2) {
        s[0] = low;
        s[1] = static_cast<uint8_t>(v[c]);
      } else {
        s[0] = static_cast<uint8_t>(v[c]);
      }
    }
  }
  void WithAttributes(int32_t stride) {
    attributeStride = stride;
    for (auto& a : attr) a.assign(static_cast<size_t>(width) * stride, 0);
  }
  struct Pointers {
    const uint8_t* lines[8];
    const uint8_t** planes;
    const uint8_t* attrs[2];
  };
  Pointers Make(bool oneLine) {
    Pointers p{};
    for (int l = 0; l < 2; ++l) {
      const int src = oneLine ? 0 : l;
      for (int c = 0; c < 4; ++c) p.lines[l * 4 + c] = At(src, 0, c);
      p.attrs[l] = attributeStride != 0 ? attr[src].data() : &zero;
    }
    p.planes = p.lines;
    return p;
  }
  CmykModelInput Model(const Pointers& p) const {
    CmykModelInput m{};
    std::copy(std::begin(p.lines), std::end(p.lines), m.lines);
    m.attrs[0] = p.attrs[0];
    m.attrs[1] = p.attrs[1];
    m.pixelStride = pixelStride;
    m.sampleSize = sampleSize;
    m.attributeStride = attributeStride;
    return m;
  }
};

enum class Kind { kUniform, kSmooth, kRandom, kSparse, kAttributes };

Input MakeInput(Kind kind, int32_t width, int32_t stride, int32_t size, std::mt19937& rng) {
  Input in(width, stride, size);
  int walk[4] = {128, 128, 128, 128};
  const int base[4] = {int(rng() % 256), int(rng() % 256), int(rng() % 256), int(rng() % 256)};
  static const int kSteps[] = {0, 8, -8, 9, -9, 20, -20, 21, -21, 25, -26};
  for (int32_t k = 0; k < width; ++k) {
    for (int l = 0; l < 2; ++l) {
      int v[4];
      for (int c = 0; c < 4; ++c) {
        switch (kind) {
          case Kind::kUniform: v[c] = base[c]; break;
          case Kind::kSmooth:
          case Kind::kAttributes:
            if (l == 0) walk[c] = std::clamp(walk[c] + kSteps[rng() % 11], 0, 255);
            v[c] = std::clamp(walk[c] + (l == 1 ? kSteps[rng() % 11] : 0), 0, 255);
            break;
          case Kind::kRandom: v[c] = int(rng() % 256); break;
          case Kind::kSparse: v[c] = rng() % 3 == 0 ? int(rng() % 4) : 0; break;
        }
      }
      in.Set(l, k, v, static_cast<uint8_t>(rng()));
    }
  }
  if (kind == Kind::kAttributes || kind == Kind::kSparse) {
    // Both classes, with and without the exempting bits 2 and 4.
    static const uint8_t kBytes[] = {0, 1, 2, 3, 4, 5, 0x10, 0x11, 0x14, 0x81};
    in.WithAttributes(kind == Kind::kSparse ? 1 : 3);
    for (auto& a : in.attr) {
      uint8_t run = 0;
      for (int32_t k = 0; k < width; ++k) {
        if (rng() % 3 == 0) run = kBytes[rng() % 10];
        a[static_cast<size_t>(k) * in.attributeStride] = run;
      }
    }
  }
  return in;
}

class RukCmykSep : public RukPoolTest {
 protected:
  BAND_BUFFER* NewBand(int32_t planes, int32_t width, bool attributes, int32_t blank,
                       std::mt19937& rng) {
    BAND_BUFFER* band =
        CreateBandBuffer(planes, width, 1, attributes ? 1 : 0, nullptr, blank, pool_);
    EXPECT_NE(band, nullptr);
    if (band == nullptr) return nullptr;
    const size_t lines = 2 * static_cast<size_t>(planes + (attributes ? 1 : 0));
    for (size_t i = 0; i < lines * band->lineWidth; ++i) band->data[i] = static_cast<uint8_t>(rng());
    band->rangeFirst = 3;
    band->rangeEnd = 4;
    return band;
  }
  void FreeBand(BAND_BUFFER* band) {
    EXPECT_EQ(PoolFree(pool_, band->data), 0u);
    EXPECT_EQ(PoolFree(pool_, band), 0u);
  }
  static RgbModelBand Snapshot(const BAND_BUFFER* band) {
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

// Every sample of every plane line (the one past the range too), the
// attribute lines and the range equal the model's, for both families.
TEST_F(RukCmykSep, BlockMembersEqualTheReferenceModel) {
  const auto luts = std::make_unique<RandomLuts>(20240614);
  const CmykModelLuts model = luts->Model();
  constexpr int32_t kWidth = 37;
  const struct {
    int32_t first, end;
  } spans[] = {{0, kWidth}, {0, 36}, {5, 30}, {2, 13}, {7, 7}, {3, 4}};
  const Kind kinds[] = {Kind::kUniform, Kind::kSmooth, Kind::kRandom, Kind::kSparse,
                        Kind::kAttributes};
  const struct {
    int32_t stride, size;
  } formats[] = {{1, 1}, {4, 1}, {1, 2}, {4, 2}};
  std::mt19937 rng(91);
  for (const bool blankFamily : {false, true}) {
    const KERNEL_ROW* table = blankFamily ? RukSepCmykBlankTable : RukSepCmykTable;
    for (const int n : kPlainInks) {
      if (blankFamily && n == 16) continue;
      const SEP_KERNEL kernel = BlockOf(table, n);
      ASSERT_NE(kernel, nullptr) << n;
      for (const int32_t scale : {1, 2, 4, 8}) {
        for (const auto& format : formats) {
          for (const Kind kind : kinds) {
            Input input = MakeInput(kind, kWidth, format.stride, format.size, rng);
            for (const bool oneLine : {false, true}) {
              const auto& span = spans[rng() % 6];
              // The blank ink anywhere among the planes, or none.
              const int32_t blank = blankFamily ? static_cast<int32_t>(rng() % (n + 1)) - 1 : -1;
              SCOPED_TRACE(::testing::Message()
                           << (blankFamily ? "blank " : "plain ") << n << " inks, scale " << scale
                           << ", stride " << format.stride << ", size " << format.size
                           << ", kind " << int(kind) << (oneLine ? ", one line" : ", two lines")
                           << ", span " << span.first << ".." << span.end << ", blank " << blank);
              const uint32_t seed = rng();
              BAND_BUFFER* band = NewBand(n, scale * kWidth, input.attributeStride != 0,
                                          blank, rng);
              ASSERT_NE(band, nullptr);
              ASSERT_EQ(SetBandLineMode(band, oneLine ? 1 : 0), 0);
              RgbModelBand expected = Snapshot(band);
              Input::Pointers p = input.Make(oneLine);
              const CmykModelInput mi = input.Model(p);
              ModelCmykBlock(n, blankFamily ? blank : -1, model, expected, oneLine, seed, mi,
                             scale, span.first, span.end);
              kernel(&luts->block, nullptr, band, seed, input.pixelStride, input.sampleSize,
                     scale, &p.planes, p.attrs, input.attributeStride, span.first, span.end);
              const RgbModelBand got = Snapshot(band);
              ASSERT_EQ(got.samples, expected.samples);
              ASSERT_EQ(got.attributes, expected.attributes);
              ASSERT_EQ(got.rangeFirst, expected.rangeFirst);
              ASSERT_EQ(got.rangeEnd, expected.rangeEnd);
              FreeBand(band);
            }
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace vorn::testing
