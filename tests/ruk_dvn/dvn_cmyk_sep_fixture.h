// What the tests of the second generation's CMYK kernels share: the colour
// tables of a kernel call over first-generation LUTs, two exact-size input
// lines of CMYK pixels, the input kinds of the comparisons with the
// reference model, a band fixture and a one-call runner for hand-worked
// cases.
#ifndef VORN_TESTS_RUK_DVN_DVN_CMYK_SEP_FIXTURE_H
#define VORN_TESTS_RUK_DVN_DVN_CMYK_SEP_FIXTURE_H

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <memory>
#include <random>
#include <vector>

#include "halftone/engine/band_buffer.h"
#include "halftone/engine/kernel_lookup.h"
#include "halftone/ruk/kernels/cmyk_sep_kernels.h"
#include "halftone/ruk_dvn/kernels/cmyk_sep_kernels.h"
#include "halftone/ruk_dvn/sep_kernel.h"
#include "tests/ruk/cmyk_sep_model.h"
#include "tests/ruk/sep_kernel_fixture.h"

namespace vorn::testing {

inline constexpr size_t kCmykNodes = 32 * 32 * 32 * 32;

// The 64 colour-table pointers of a kernel call: entries 0 and 1 are the
// two classes (node data, curves, thresholds), entry 0's map is the input
// map; the other 62 repeat entry 0 as the job start fills them.
struct DvnCmykLuts {
  std::unique_ptr<ht::dvn::SEP_LUT> lut[2];
  const ht::dvn::SEP_LUT* entries[ht::dvn::kDvnAttributeClasses] = {};

  DvnCmykLuts(const uint32_t* const nodes[2], const uint32_t* map,
              const uint32_t* const curveA[2] = nullptr, const uint32_t* const curveB[2] = nullptr) {
    for (int c = 0; c < 2; ++c) {
      lut[c] = std::make_unique<ht::dvn::SEP_LUT>();
      lut[c]->packedValues = const_cast<uint32_t*>(nodes[c]);
      for (int v = 0; v < 256; ++v) {
        lut[c]->preTable[v] = c == 0 ? map[v] : 0xFFFFFFFFu;  // class 1's map is never read
        lut[c]->toneTable[v] = curveA != nullptr ? curveA[c][v] : 0;
      }
      for (int v = 0; v < ht::dvn::kDvnCurveBEntries; ++v) {
        lut[c]->inverseToneTable[v] = curveB != nullptr ? curveB[c][v] : 0;
      }
    }
    for (auto& e : entries) e = lut[0].get();
    entries[1] = lut[1].get();
  }
  // Class c's thresholds of inks 0 and 2.
  void SetThresholds(int c, uint32_t t0, uint32_t t2) {
    lut[c]->inkThreshold[0] = t0;
    lut[c]->inkThreshold[2] = t2;
  }
};

// Random LUTs with a class-0 map inside 0..31.0, in both generations' forms.
struct DvnCmykRandomLuts {
  RandomSepLuts<CmykModelLuts, kCmykNodes, 31 * 256> first;
  std::unique_ptr<DvnCmykLuts> dvn;
  explicit DvnCmykRandomLuts(uint32_t seed) : first(seed) {
    const uint32_t* nodes[2] = {first.nodes[0].data(), first.nodes[1].data()};
    const uint32_t* curveA[2] = {first.lut[0]->curveA, first.lut[1]->curveA};
    const uint32_t* curveB[2] = {first.lut[0]->curveB, first.lut[1]->curveB};
    dvn = std::make_unique<DvnCmykLuts>(nodes, first.lut[0]->inputMap, curveA, curveB);
  }
  // Class c's thresholds of inks 0 and 2 in both generations and the model.
  void SetThresholds(CmykModelLuts& model, int c, uint32_t t0, uint32_t t2) {
    first.lut[c]->thresholdInputLevel[0] = t0;
    first.lut[c]->thresholdInputLevel[2] = t2;
    dvn->SetThresholds(c, t0, t2);
    model.thresholdStep = true;
    model.threshold[c][0] = t0;
    model.threshold[c][1] = t2;
  }
};

// The random LUTs the comparisons share (thresholds as the last test left
// them: a test that reads them sets them).
inline DvnCmykRandomLuts& SharedCmykLuts() {
  static DvnCmykRandomLuts luts(20261217);
  return luts;
}

// Two input lines of exactly width pixels, components interleaved
// pixelStride samples apart, 8- or 16-bit, with attribute lines when
// attributeStride is not 0. In one-line mode line 1's pointers are line 0's.
struct CmykLinePair {
  int32_t width, pixelStride, sampleSize, attributeStride = 0;
  std::vector<uint8_t> line[2];
  std::vector<uint8_t> attr[2];
  uint8_t zero = 0;

  CmykLinePair(int32_t w, int32_t stride, int32_t size) : width(w), pixelStride(stride), sampleSize(size) {
    for (auto& l : line) l.assign(static_cast<size_t>(w) * stride * size, 0);
  }
  void Set(int l, int32_t k, const std::array<int, 4>& v, uint8_t low = 0) {
    for (int c = 0; c < 4; ++c) {
      PutSample(&line[l][(static_cast<size_t>(k) * pixelStride + c) * sampleSize], sampleSize,
                v[c], low);
    }
  }
  void WithAttributes(int32_t stride) {
    attributeStride = stride;
    for (auto& a : attr) a.assign(static_cast<size_t>(width) * stride, 0);
  }
  uint8_t& Attr(int l, int32_t k) { return attr[l][static_cast<size_t>(k) * attributeStride]; }
  struct Pointers {
    const uint8_t* lines[8];
    const uint8_t** planes;
    const uint8_t* attrs[2];
  };
  Pointers Make(bool oneLine = false) const {
    Pointers p{};
    for (int l = 0; l < 2; ++l) {
      const int src = oneLine ? 0 : l;
      for (int c = 0; c < 4; ++c) p.lines[l * 4 + c] = line[src].data() + c * sampleSize;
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

enum class CmykKind {
  kUniform,     // one colour
  kRamp,        // channels rising and falling, the lines a few levels apart
  kRandom,      // every sample at random
  kBlankRuns,   // runs of blank pixels among pale ones, attributes 0, 4, 0x10, 0x14
  kLinesApart,  // line 1 differs from line 0 by 24..26 on one channel
  kClassRuns,   // runs of attribute bytes of both classes
  kDirectRuns,  // runs of attribute bytes with and without bit 2
  kWide,        // 16-bit samples, stride 5, a ramp with random low bytes
  kUniformRuns, // runs of equal pixels on both lines, direct-ink pixels among them
};
inline constexpr CmykKind kCmykKinds[] = {
    CmykKind::kUniform,   CmykKind::kRamp,       CmykKind::kRandom,
    CmykKind::kBlankRuns, CmykKind::kLinesApart, CmykKind::kClassRuns,
    CmykKind::kDirectRuns, CmykKind::kWide,      CmykKind::kUniformRuns};

inline CmykLinePair MakeCmykInput(CmykKind kind, int32_t width, std::mt19937& rng) {
  const bool wide = kind == CmykKind::kWide;
  CmykLinePair in(width, wide ? 5 : 4, wide ? 2 : 1);
  std::array<int, 4> base;
  for (int& b : base) b = static_cast<int>(rng() % 256);
  std::array<int, 4> run = base;
  for (int32_t k = 0; k < width; ++k) {
    if (kind == CmykKind::kUniformRuns && rng() % 3 == 0) {
      for (int& c : run) c = static_cast<int>(rng() % 256);
    }
    for (int l = 0; l < 2; ++l) {
      std::array<int, 4> v = base;
      switch (kind) {
        case CmykKind::kUniform: break;
        case CmykKind::kUniformRuns: v = run; break;
        case CmykKind::kRamp:
        case CmykKind::kClassRuns:
        case CmykKind::kDirectRuns:
        case CmykKind::kWide:
          v[0] = (base[0] + 3 * k + 5 * l) % 256;
          v[1] = (base[1] + 255 - 2 * k) % 256;
          v[2] = (base[2] + k + 9 * l) % 256;
          v[3] = (base[3] + 7 * k) % 256;
          break;
        case CmykKind::kRandom:
          for (int& c : v) c = static_cast<int>(rng() % 256);
          break;
        case CmykKind::kBlankRuns:
          for (int& c : v) c = rng() % 4 == 0 ? static_cast<int>(rng() % 3) : 0;
          break;
        case CmykKind::kLinesApart:
          v[0] = (base[0] + 2 * k) % 200;
          v[1] = base[1] / 2;
          v[2] = (base[2] + k) % 200;
          v[3] = base[3] / 2;
          if (l == 1) v[k % 4] += 24 + static_cast<int>(k % 3);
          break;
      }
      in.Set(l, k, v, static_cast<uint8_t>(rng()));
    }
  }
  const std::vector<uint8_t>* bytes = nullptr;
  static const std::vector<uint8_t> kBlank = {0, 0x04, 0x10, 0x14, 1};
  static const std::vector<uint8_t> kClass = {0, 1, 5, 9, 0x81, 2, 3};
  static const std::vector<uint8_t> kDirect = {0, 1, 4, 5, 6, 0x84, 2, 0x81, 0x14};
  if (kind == CmykKind::kBlankRuns) bytes = &kBlank;
  if (kind == CmykKind::kClassRuns) bytes = &kClass;
  if (kind == CmykKind::kDirectRuns || kind == CmykKind::kUniformRuns) bytes = &kDirect;
  if (bytes != nullptr) {
    in.WithAttributes(kind == CmykKind::kClassRuns ? 2 : 1);
    for (int l = 0; l < 2; ++l) {
      uint8_t b = 0;
      for (int32_t k = 0; k < width; ++k) {
        if (rng() % 3 == 0) b = (*bytes)[rng() % bytes->size()];
        in.Attr(l, k) = b;
      }
    }
  }
  return in;
}

enum class CmykRole { kReplicate, kBlock, kHalve, kAttribute };

// The spans of one 22-pixel line pair that the comparisons run.
struct CmykSpan {
  int32_t first, end;
};
inline constexpr int32_t kCmykWidth = 22;
inline constexpr CmykSpan kCmykSpans[] = {{0, kCmykWidth}, {3, 17}, {2, 13}, {6, 6}, {4, 20}, {1, 22}};

// {role, scale word, pair-combine flag}
struct CmykRoleCase {
  CmykRole role;
  int32_t scale;
  int32_t combine;
};
inline constexpr CmykRoleCase kCmykRoleCases[] = {
    {CmykRole::kReplicate, 2, 0}, {CmykRole::kReplicate, 4, 0}, {CmykRole::kReplicate, 8, 0},
    {CmykRole::kBlock, 1, 0},     {CmykRole::kBlock, 2, 0},     {CmykRole::kBlock, 4, 0},
    {CmykRole::kBlock, 8, 0},     {CmykRole::kAttribute, 1, 0}, {CmykRole::kAttribute, 2, 0},
    {CmykRole::kAttribute, 8, 0}, {CmykRole::kHalve, 0x20001, 0}, {CmykRole::kHalve, 0x20001, 1}};

// The kernel of a role in a {main, attribute} table pair: A replicate, B
// block, C halve; B of the attribute table.
template <class Row>
auto CmykMemberOf(const Row* main, const Row* attribute, CmykRole role, int n)
    -> decltype(main->kernelA) {
  const Row* t = role == CmykRole::kAttribute ? attribute : main;
  for (; t->inkCount != -1; ++t) {
    if (t->inkCount != n) continue;
    return role == CmykRole::kReplicate ? t->kernelA : role == CmykRole::kHalve ? t->kernelC : t->kernelB;
  }
  return nullptr;
}

class DvnCmykSepTest : public RukSepKernelTest {
 protected:
  void FreeBand(ht::BAND_BUFFER* band) {
    EXPECT_EQ(ht::PoolFree(pool_, band->data), 0u);
    EXPECT_EQ(ht::PoolFree(pool_, band), 0u);
  }
  // A copy of band (samples, attribute lines, range, line mode, flags).
  ht::BAND_BUFFER* CloneBand(const ht::BAND_BUFFER* band) {
    ht::BAND_BUFFER* copy = ht::CreateBandBufferWithStride(
        band->planeCount, band->lineWidth, band->sampleSize, band->attributeLines != nullptr ? 1 : 0,
        nullptr, band->ink10PlaneIndex, pool_);
    EXPECT_NE(copy, nullptr);
    if (copy == nullptr) return nullptr;
    const size_t lines = 2 * static_cast<size_t>(band->planeCount + (band->attributeLines != nullptr ? 1 : 0));
    std::copy(band->data, band->data + lines * band->lineWidth * band->sampleSize, copy->data);
    copy->rangeFirst = band->rangeFirst;
    copy->rangeEnd = band->rangeEnd;
    copy->oneLineMode = band->oneLineMode;
    copy->pairCombine = band->pairCombine;
    return copy;
  }

  // One family of both generations: its tables, ink counts, whether it
  // blanks and whether it takes thresholds.
  struct Family {
    const char* name;
    const ht::dvn::KERNEL_ROW* dvnMain;
    const ht::dvn::KERNEL_ROW* dvnAttribute;
    const ht::KERNEL_ROW* firstMain;
    const ht::KERNEL_ROW* firstAttribute;
    std::vector<int> inks;
    bool blank;
    bool threshold;
  };

  // Every member of the family against the reference model and against its
  // first-generation twin on the same colour tables: the band's samples
  // (the one past the range too), attribute lines and range equal the
  // model's and the twin's, the plane pointers move as the twin's do, and
  // the caller's attribute pointers stay where they were (the twin's move
  // on). Ink-10 index -1, 0, N - 1 or N for the blank families; thresholds
  // per class from thresholds (for ink 0 and ink 2) for the threshold ones.
  void CompareFamily(const Family& f, DvnCmykRandomLuts& luts, const std::vector<uint32_t>& thresholds,
                     uint32_t rngSeed) {
    const CmykModelLuts plain = luts.first.Model();
    std::mt19937 rng(rngSeed);
    for (const int n : f.inks) {
      for (const CmykKind kind : kCmykKinds) {
        const CmykLinePair input = MakeCmykInput(kind, kCmykWidth, rng);
        for (const CmykRoleCase& c : kCmykRoleCases) {
          if (c.role == CmykRole::kHalve && f.blank) continue;
          const ht::dvn::SEP_KERNEL kernel = CmykMemberOf(f.dvnMain, f.dvnAttribute, c.role, n);
          const ht::SEP_KERNEL twin = CmykMemberOf(f.firstMain, f.firstAttribute, c.role, n);
          ASSERT_NE(kernel, nullptr) << f.name << " " << n << " role " << static_cast<int>(c.role);
          ASSERT_NE(twin, nullptr) << f.name << " " << n << " role " << static_cast<int>(c.role);
          for (const CmykSpan& span : kCmykSpans) {
            const bool oneLine = rng() % 2 == 0;
            const int32_t blankChoices[4] = {-1, 0, n - 1, n};
            const int32_t blank = f.blank ? blankChoices[rng() % 4] : -1;
            CmykModelLuts model = plain;
            if (f.threshold) {
              for (int cls = 0; cls < 2; ++cls) {
                luts.SetThresholds(model, cls, thresholds[rng() % thresholds.size()],
                                   thresholds[rng() % thresholds.size()]);
              }
            }
            const uint32_t seed = rng();
            SCOPED_TRACE(::testing::Message()
                         << f.name << ", " << n << " inks, kind " << static_cast<int>(kind)
                         << ", role " << static_cast<int>(c.role) << ", scale " << c.scale
                         << ", combine " << c.combine << ", span " << span.first << ".." << span.end
                         << (oneLine ? ", one line" : ", two lines") << ", blank " << blank
                         << ", thresholds " << model.threshold[0][0] << " " << model.threshold[0][1]
                         << " " << model.threshold[1][0] << " " << model.threshold[1][1]
                         << ", seed " << seed);
            const bool halve = c.role == CmykRole::kHalve;
            const int32_t width = halve ? kCmykWidth / 2 : c.scale * kCmykWidth;
            ht::BAND_BUFFER* band = NewBand(n, width, input.attributeStride != 0, blank, rng);
            ASSERT_NE(band, nullptr);
            ASSERT_EQ(ht::SetBandLineMode(band, oneLine ? 1 : 0), 0);
            ASSERT_EQ(ht::SetPairCombineFlag(band, c.combine), 0);
            ht::BAND_BUFFER* band1 = CloneBand(band);
            ASSERT_NE(band1, nullptr);

            RgbModelBand expected = Snapshot(band);
            CmykLinePair::Pointers first = input.Make(oneLine);
            const CmykModelInput mi = input.Model(first);
            const int blankInk = f.blank ? (blank < n ? blank : -1) : -1;
            switch (c.role) {
              case CmykRole::kReplicate:
                ModelCmykReplicate(n, blankInk, model, expected, seed, mi, c.scale, span.first, span.end);
                break;
              case CmykRole::kBlock:
                ModelCmykBlock(n, blankInk, model, expected, oneLine, seed, mi, c.scale, span.first, span.end);
                break;
              case CmykRole::kAttribute:
                ModelCmykAttribute(n, blankInk, model, expected, oneLine, seed, mi, c.scale, span.first,
                                   span.end);
                break;
              case CmykRole::kHalve:
                ModelCmykHalve(n, model, expected, oneLine, seed, mi, span.first, span.end, c.combine);
                break;
            }
            const void* aux = c.role == CmykRole::kAttribute ? luts.first.direct.data() : nullptr;
            twin(&luts.first.block, aux, band1, seed, input.pixelStride, input.sampleSize, c.scale,
                 &first.planes, first.attrs, input.attributeStride, span.first, span.end);
            CmykLinePair::Pointers p = input.Make(oneLine);
            kernel(luts.dvn->entries, aux, band, seed, input.pixelStride, input.sampleSize, c.scale,
                   &p.planes, p.attrs, input.attributeStride, span.first, span.end);

            const RgbModelBand got = Snapshot(band);
            ASSERT_EQ(got.samples, expected.samples);
            ASSERT_EQ(got.attributes, expected.attributes);
            ASSERT_EQ(got.rangeFirst, expected.rangeFirst);
            ASSERT_EQ(got.rangeEnd, expected.rangeEnd);
            const RgbModelBand got1 = Snapshot(band1);
            ASSERT_EQ(got.samples, got1.samples);
            ASSERT_EQ(got.attributes, got1.attributes);
            ASSERT_EQ(got.rangeFirst, got1.rangeFirst);
            ASSERT_EQ(got.rangeEnd, got1.rangeEnd);
            for (int i = 0; i < 8; ++i) ASSERT_EQ(p.lines[i], first.lines[i]) << i;
            ASSERT_EQ(p.attrs[0], mi.attrs[0]);
            ASSERT_EQ(p.attrs[1], mi.attrs[1]);
            FreeBand(band1);
            FreeBand(band);
          }
        }
      }
    }
  }

  // One call of a member on lines of pixels {C, M, Y, K} (8-bit, stride 4;
  // attributes when attrs is given) into a band of n planes, width from the
  // scale word.
  ht::BAND_BUFFER* Call(ht::dvn::SEP_KERNEL kernel, const ht::dvn::SEP_LUT* const* entries, int n,
                        const std::vector<std::array<int, 4>> (&lines)[2],
                        const std::vector<uint8_t> (*attrs)[2], int32_t blank, uint32_t seed,
                        int32_t first, int32_t end, int32_t scale = 1, const void* aux = nullptr,
                        int32_t combine = 0, int32_t sampleSize = 1) {
    const auto width = static_cast<int32_t>(lines[0].size());
    CmykLinePair in(width, 4, sampleSize);
    for (int l = 0; l < 2; ++l) {
      for (int32_t k = 0; k < width; ++k) in.Set(l, k, lines[l][k], 0x5A);
    }
    if (attrs != nullptr) {
      in.WithAttributes(1);
      in.attr[0] = (*attrs)[0];
      in.attr[1] = (*attrs)[1];
    }
    std::mt19937 rng(1);
    const int32_t bandWidth = scale == 0x20001 ? (width + 1) / 2 : scale * width;
    ht::BAND_BUFFER* band = NewBand(n, bandWidth, attrs != nullptr, blank, rng);
    if (band == nullptr) return nullptr;
    EXPECT_EQ(ht::SetPairCombineFlag(band, combine), 0);
    CmykLinePair::Pointers p = in.Make();
    kernel(entries, aux, band, seed, 4, sampleSize, scale, &p.planes, p.attrs, in.attributeStride,
           first, end);
    return band;
  }
  static int Sample(const ht::BAND_BUFFER* band, int plane, int line, int32_t x) {
    return ht::GetBandLine8(band, plane, line)[x];
  }
  // Plane i at line 0 x, x + 1 and line 1 x, x + 1.
  static std::array<int, 4> Four(const ht::BAND_BUFFER* band, int i, int32_t x) {
    return {Sample(band, i, 0, x), Sample(band, i, 0, x + 1), Sample(band, i, 1, x),
            Sample(band, i, 1, x + 1)};
  }
};

// Node data of n inks from value(coordinates {C, M, Y, K}, ink, class) for
// both classes, a map and a direct-ink table (entry k holds (k + j) & 0xFF
// for ink j); the map defaults to 256 x (v >> 3), so that every point of a
// lookup reads the node of v >> 3 whatever the noise.
struct CmykNodeLuts {
  std::vector<uint32_t> nodes[2];
  std::vector<uint32_t> map;
  std::vector<uint32_t> direct;
  std::unique_ptr<DvnCmykLuts> dvn;
  template <class Value>
  CmykNodeLuts(int n, Value value, const uint32_t* const curveA[2] = nullptr,
               const uint32_t* const curveB[2] = nullptr)
      : map(256) {
    static const int kShift[4] = {0, 16, 8, 24};
    const size_t w = static_cast<size_t>(n + 3) / 4;
    for (int c = 0; c < 2; ++c) {
      nodes[c].assign(kCmykNodes * w, 0);
      for (uint32_t i = 0; i < kCmykNodes; ++i) {
        const std::array<uint32_t, 4> coord = {i >> 15, (i >> 10) & 31, (i >> 5) & 31, i & 31};
        for (int j = 0; j < n; ++j) {
          nodes[c][i * w + j / 4] |= (value(coord, j, c) & 0xFFu) << kShift[j % 4];
        }
      }
    }
    direct.assign(256 * w, 0);
    for (uint32_t k = 0; k < 256; ++k) {
      for (int j = 0; j < n; ++j) direct[k * w + j / 4] |= ((k + j) & 0xFFu) << kShift[j % 4];
    }
    for (uint32_t v = 0; v < 256; ++v) map[v] = 256 * (v >> 3);
    Rebuild(curveA, curveB);
  }
  // The colour tables again, after a change of the map.
  void Rebuild(const uint32_t* const curveA[2] = nullptr, const uint32_t* const curveB[2] = nullptr) {
    const uint32_t* both[2] = {nodes[0].data(), nodes[1].data()};
    dvn = std::make_unique<DvnCmykLuts>(both, map.data(), curveA, curveB);
  }
};

// The grid table: ink 0..3 = 8 x the node coordinate of C, M, Y, K, ink
// i >= 4 = 10 + i; class 1 = class 0 + 1 in every ink.
inline uint32_t GridInk(const std::array<uint32_t, 4>& coord, int ink, int cls) {
  return (ink < 4 ? 8 * coord[ink] : 10u + ink) + cls;
}
struct CmykGridLuts : CmykNodeLuts {
  explicit CmykGridLuts(int n) : CmykNodeLuts(n, GridInk) {}
};

// For 0..33 inks and the scale words of the selection, LookupKernelPair on
// a {main, attribute} table pair gives the members (by pointer) or fails:
// rows 4..12, and 16 when has16; C of the attribute table, and of the main
// table when it does not halve, is the do-nothing kernel.
inline void CheckCmykTableLookups(const char* name, const ht::dvn::KERNEL_ROW* main,
                                  const ht::dvn::KERNEL_ROW* attribute, bool has16, bool halves) {
  using K = ht::dvn::SEP_KERNEL;
  for (int n = 0; n <= 33; ++n) {
    const bool hasRow = (n >= 4 && n <= 12) || (has16 && n == 16);
    for (const int32_t scale : {1, 2, 3, 4, 8, 0x10000, 0x20001}) {
      SCOPED_TRACE(::testing::Message() << name << ", " << n << " inks, scale " << scale);
      K pair[2] = {};
      K attr[2] = {};
      const int32_t a = ht::LookupKernelPair(main, n, scale, pair);
      const int32_t b = ht::LookupKernelPair(attribute, n, scale, attr);
      if (!hasRow) {
        EXPECT_EQ(a, 1);
        EXPECT_EQ(b, 1);
        continue;
      }
      ASSERT_EQ(a, 0);
      ASSERT_EQ(b, 0);
      const K block = CmykMemberOf(main, attribute, CmykRole::kBlock, n);
      const K attributeMember = CmykMemberOf(main, attribute, CmykRole::kAttribute, n);
      const K replicate = CmykMemberOf(main, attribute, CmykRole::kReplicate, n);
      ASSERT_NE(block, nullptr);
      ASSERT_NE(attributeMember, nullptr);
      ASSERT_NE(replicate, nullptr);
      EXPECT_NE(block, attributeMember);
      EXPECT_NE(block, replicate);
      if (scale == 0x20001) {
        const K c = halves ? CmykMemberOf(main, attribute, CmykRole::kHalve, n) : &ht::dvn::SkipSepKernel;
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(pair[0], c);
        EXPECT_EQ(pair[1], c);
        EXPECT_EQ(attr[0], &ht::dvn::SkipSepKernel);
        EXPECT_EQ(attr[1], &ht::dvn::SkipSepKernel);
      } else {
        EXPECT_EQ(pair[0], block);
        EXPECT_EQ(pair[1], scale % 2 == 1 ? block : replicate);
        EXPECT_EQ(attr[0], attributeMember);
        EXPECT_EQ(attr[1], attributeMember);
      }
    }
  }
}

}  // namespace vorn::testing

#endif
