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
#include "halftone/engine/kernel_lookup.h"
#include "halftone/ruk_dvn/dvn_band.h"
#include "halftone/ruk_dvn/sep_kernel.h"
#include "tests/ruk/engine_host.h"
#include "tests/ruk/sep16_model.h"

namespace vorn::testing::sep16 {

// The kernels of a table row: replicate (kernelA), block and attribute
// (kernelB, the attribute one from the attribute table) and halve (kernelC).
enum class Role { kReplicate, kBlock, kHalve, kAttribute };

// Input lines of random samples, a ramp, one colour, lines far apart,
// attribute class runs or direct-ink runs.
enum class Kind { kUniform, kRamp, kRandom, kLinesApart, kClassRuns, kDirectRuns };

// The member of role for n inks in the table pair, NULL where no row has n.
inline ht::dvn::SEP_KERNEL MemberOf(const ht::dvn::KERNEL_ROW* table,
                                    const ht::dvn::KERNEL_ROW* attributeTable, Role role, int n) {
  for (const ht::dvn::KERNEL_ROW* r = role == Role::kAttribute ? attributeTable : table;
       r->inkCount != -1; ++r) {
    if (r->inkCount != n) continue;
    return role == Role::kReplicate ? r->kernelA : role == Role::kHalve ? r->kernelC : r->kernelB;
  }
  return nullptr;
}

// LookupKernelPair on both tables, for 0 to 33 inks at every scale, gives
// the members where hasRow(n) (halving: the halve member twice and the
// attribute pair skipped; else block, then block or replicate by the
// scale's parity, and the attribute member twice) and fails elsewhere.
template <class HasRow>
void ExpectLookupGivesTheMembers(const ht::dvn::KERNEL_ROW* table,
                                 const ht::dvn::KERNEL_ROW* attributeTable, HasRow hasRow) {
  const auto member = [&](Role role, int n) { return MemberOf(table, attributeTable, role, n); };
  for (int n = 0; n <= 33; ++n) {
    for (const int32_t scale : {1, 2, 4, 8, 0x10000, 0x20001}) {
      SCOPED_TRACE(::testing::Message() << n << " inks, scale " << scale);
      ht::dvn::SEP_KERNEL pair[2] = {};
      ht::dvn::SEP_KERNEL attr[2] = {};
      const int32_t a = ht::LookupKernelPair(table, n, scale, pair);
      const int32_t b = ht::LookupKernelPair(attributeTable, n, scale, attr);
      if (!hasRow(n)) {
        EXPECT_EQ(a, 1);
        EXPECT_EQ(b, 1);
        continue;
      }
      ASSERT_EQ(a, 0);
      ASSERT_EQ(b, 0);
      if (scale == 0x20001) {
        EXPECT_EQ(pair[0], member(Role::kHalve, n));
        EXPECT_EQ(pair[1], member(Role::kHalve, n));
        EXPECT_EQ(attr[0], &ht::dvn::SkipSepKernel);
        EXPECT_EQ(attr[1], &ht::dvn::SkipSepKernel);
      } else {
        EXPECT_EQ(pair[0], member(Role::kBlock, n));
        EXPECT_EQ(pair[1], member(scale % 2 == 1 ? Role::kBlock : Role::kReplicate, n));
        EXPECT_EQ(attr[0], member(Role::kAttribute, n));
        EXPECT_EQ(attr[1], member(Role::kAttribute, n));
      }
    }
  }
}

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
  // The member of role for n inks on copies of the lines of `in` (16-bit
  // samples, attribute stride 1, skew 1: at odd addresses) in storage of
  // exactly the span's pixels, into a band of exactly its lines (stride
  // (w + 4) / 4 x 4) of random samples with the rescale flag: the samples
  // and attribute lines equal the model's.
  template <class Fx, class MemberFn, class RunModel>
  void ExpectExactSizesEqualTheModel(const Fx& fx, const Input& in, int n, Role role,
                                     int32_t scale, std::mt19937& rng, MemberFn member,
                                     RunModel runModel) {
    const int32_t pixels = in.width;
    const auto exact = [](const std::vector<uint8_t>& from, size_t bytes) {
      auto to = std::make_unique<uint8_t[]>(bytes);
      std::copy(from.begin(), from.begin() + static_cast<ptrdiff_t>(bytes), to.get());
      return to;
    };
    std::unique_ptr<uint8_t[]> lines[2], attrs[2];
    Input::Pointers p;
    for (int l = 0; l < 2; ++l) {
      lines[l] = exact(in.line[l], in.skew + static_cast<size_t>(pixels) * in.pixelStride *
                                                 in.sampleSize);
      attrs[l] = exact(in.attr[l], in.skew + static_cast<size_t>(pixels) * in.sampleSize);
      for (int c = 0; c < in.components; ++c) {
        p.lines[l * in.components + c] = lines[l].get() + in.skew + in.sampleSize * c;
      }
      p.attrs[l] = attrs[l].get() + in.skew;
    }
    // Band storage of exactly (planes + attributes) x 2 lines.
    const int32_t width = role == Role::kHalve ? pixels / 2 : scale * pixels;
    const int32_t stride = (width + 4) / 4 * 4;
    const size_t samples = 2 * static_cast<size_t>(n + 1) * stride;
    auto storage = std::make_unique<uint16_t[]>(samples);
    for (size_t i = 0; i < samples; ++i) storage[i] = static_cast<uint16_t>(rng());
    ht::BAND_BUFFER band{};
    band.planeCount = n;
    band.lineWidth = stride;
    band.sampleSize = 2;
    band.data = reinterpret_cast<uint8_t*>(storage.get());
    band.attributeLines = band.data + 2 * static_cast<size_t>(n) * stride * 2;
    band.ink10PlaneIndex = -1;
    band.input16Rescale = 1;
    for (int q = 0; q < n; ++q) band.lineValid[q][0] = band.lineValid[q][1] = 1;
    Sep16ModelBand expected = Snapshot(&band);
    const uint32_t seed = rng();
    runModel(role, n, fx.Model(), expected, seed, in.Model(p, 1), scale, 0, pixels);
    member(role, n)(fx.records->entries, fx.direct.data(), &band, seed, in.pixelStride,
                    in.sampleSize, scale, &p.planes, p.attrs, in.attributeStride, 0, pixels);
    const Sep16ModelBand got = Snapshot(&band);
    EXPECT_EQ(got.samples, expected.samples);
    EXPECT_EQ(got.attributes, expected.attributes);
  }
  // Every member of every ink count on a band of 1-byte samples, from the
  // lines of `in`: the band, its range and the plane pointers stay as they
  // were.
  template <class Fx, class MemberFn>
  void ExpectNothingOnOneByteBands(const Fx& fx, const Input& in, const std::vector<int>& inkCounts,
                                   MemberFn member, std::mt19937& rng) {
    for (const int n : inkCounts) {
      for (const Role role : {Role::kReplicate, Role::kBlock, Role::kHalve, Role::kAttribute}) {
        SCOPED_TRACE(::testing::Message() << n << " inks, role " << static_cast<int>(role));
        const int32_t scale = role == Role::kHalve ? 0x20001 : 2;
        ht::BAND_BUFFER* band = NewBand(n, 16, true, 0, rng, 1);
        ASSERT_NE(band, nullptr);
        std::vector<uint8_t> before(band->data,
                                    band->data + 2 * static_cast<size_t>(n + 1) * band->lineWidth);
        Input::Pointers p = in.Make();
        const Input::Pointers start = p;
        member(role, n)(fx.records->entries, fx.direct.data(), band, 1, in.pixelStride, 2, scale,
                        &p.planes, p.attrs, 0, 0, 8);
        EXPECT_TRUE(std::equal(before.begin(), before.end(), band->data));
        EXPECT_EQ(band->rangeFirst, 3);
        for (int i = 0; i < 2 * in.components; ++i) EXPECT_EQ(p.lines[i], start.lines[i]);
      }
    }
  }
  // Every member of every ink count against its model, on each sample
  // depth and rescale flag, input kind (makeInput(kind, width, size, rng))
  // and role at its scales, over spans and one-line mode in turn: band
  // samples (past the range too), both attribute lines, the range and the
  // caller's plane pointers equal the model's (runModel(role, n, band, seed,
  // input, scale, first, end)); the caller's attribute pointers stay where
  // they were. fx: the random tables (records, direct, Model()).
  template <class Fx, class MakeInput, class MemberFn, class RunModel>
  void ExpectMembersEqualTheModel(const Fx& fx, uint32_t rngSeed, const std::vector<int>& inkCounts,
                                  int components, MakeInput makeInput, MemberFn member,
                                  RunModel runModel) {
    const Sep16ModelLuts model = fx.Model();
    constexpr int32_t kWidth = 22;
    const struct {
      int32_t first, end;
    } spans[] = {{0, kWidth}, {3, 17}, {2, 13}, {6, 6}, {4, 20}, {1, 2}};
    const Kind kinds[] = {Kind::kUniform,    Kind::kRamp,      Kind::kRandom,
                          Kind::kLinesApart, Kind::kClassRuns, Kind::kDirectRuns};
    const struct {
      Role role;
      int32_t scale;
    } cases[] = {{Role::kReplicate, 2}, {Role::kReplicate, 4}, {Role::kReplicate, 8},
                 {Role::kBlock, 1},     {Role::kBlock, 2},     {Role::kBlock, 4},
                 {Role::kBlock, 8},     {Role::kAttribute, 1}, {Role::kAttribute, 2},
                 {Role::kAttribute, 8}, {Role::kHalve, 0x20001}};
    // {sample size, rescale flag}
    const struct {
      int32_t size, rescale;
    } depths[] = {{1, 0}, {1, 1}, {2, 0}, {2, 1}};
    std::mt19937 rng(rngSeed);
    int turn = 0;
    for (const int n : inkCounts) {
      for (const auto& depth : depths) {
        for (const Kind kind : kinds) {
          const Input input = makeInput(kind, kWidth, depth.size, rng);
          for (const auto& c : cases) {
            const int t = turn++;
            const auto& span = spans[t % 6];
            const bool halve = c.role == Role::kHalve;
            // One-line mode with identical lines for a third of the two-line calls.
            const bool oneLine = c.role != Role::kReplicate && (t / 6) % 3 == 0;
            SCOPED_TRACE(::testing::Message()
                         << n << " inks, size " << depth.size << " rescale " << depth.rescale
                         << ", kind " << static_cast<int>(kind) << ", role "
                         << static_cast<int>(c.role) << ", scale " << c.scale << ", span "
                         << span.first << ".." << span.end << (oneLine ? ", one line" : ""));
            const uint32_t seed = rng();
            const int32_t width = halve ? kWidth / 2 : c.scale * kWidth;
            ht::BAND_BUFFER* band =
                NewBand(n, width, input.attributeStride != 0, depth.rescale, rng);
            ASSERT_NE(band, nullptr);
            if (oneLine) {
              ASSERT_EQ(ht::SetBandLineMode(band, 1), 0);
            }
            Sep16ModelBand expected = Snapshot(band);
            const Input::Pointers start = input.Make(oneLine);
            const int32_t endsAt = runModel(c.role, n, model, expected, seed,
                                            input.Model(start, depth.rescale), c.scale,
                                            span.first, span.end);
            Input::Pointers p = start;
            member(c.role, n)(fx.records->entries,
                              c.role == Role::kAttribute ? fx.direct.data() : nullptr, band, seed,
                              input.pixelStride, input.sampleSize, c.scale, &p.planes, p.attrs,
                              input.attributeStride, span.first, span.end);
            const Sep16ModelBand got = Snapshot(band);
            ASSERT_EQ(got.samples, expected.samples);
            ASSERT_EQ(got.attributes, expected.attributes);
            ASSERT_EQ(got.rangeFirst, expected.rangeFirst);
            ASSERT_EQ(got.rangeEnd, expected.rangeEnd);
            const ptrdiff_t moved =
                static_cast<ptrdiff_t>(endsAt) * input.pixelStride * input.sampleSize;
            // A line pair of `components` planes; replicate reads one line.
            const int linesRead = c.role == Role::kReplicate ? components : 2 * components;
            for (int i = 0; i < 2 * components; ++i) {
              ASSERT_EQ(p.lines[i], start.lines[i] + (i < linesRead ? moved : 0))
                  << "pointer " << i;
            }
            ASSERT_EQ(p.attrs[0], start.attrs[0]);
            ASSERT_EQ(p.attrs[1], start.attrs[1]);
          }
        }
      }
    }
  }
};

}  // namespace vorn::testing::sep16

#endif
