// The second generation's RGB threshold and extra-ink kernels: every member
// of RukDvnSepRgbThresholdTable, RukDvnSepRgbThresholdAttributeTable and
// RukDvnSepRgbExtraInkTable against the reference model and against the
// first generation's member of its role and ink count (with the extra-ink
// record mapped field by field); the redo offsets, reuses and their gating
// on a fixture worked by hand; the amount pass on uniform nodes; the
// records that make a member write nothing; and the cells LookupKernelPair
// finds in the three tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "halftone/engine/band_buffer.h"
#include "halftone/ruk/kernels/rgb_sep_kernels.h"
#include "halftone/ruk_dvn/kernel_tables.h"
#include "halftone/ruk_dvn/kernels/rgb_sep_kernels.h"
#include "tests/ruk/rgb_sep_model.h"
#include "tests/ruk/sep_kernel_fixture.h"
#include "tests/ruk_dvn/dvn_rgb_sep_fixture.h"

// A namespace of its own: the file may share a unity source with the plain
// members' test, whose helpers have the same names.
namespace vorn::testing::dvn_rgb_threshold {
namespace {

using ht::BAND_BUFFER;
using DvnKernel = ht::dvn::SEP_KERNEL;
using DvnRow = ht::dvn::KERNEL_ROW;
using DvnExtra = ht::dvn::EXTRA_INK_PARAMS;

enum class Role { kReplicate, kBlock, kHalve, kAttribute };

const char* Name(Role r) {
  switch (r) {
    case Role::kReplicate: return "replicate";
    case Role::kBlock: return "block";
    case Role::kHalve: return "halve";
    case Role::kAttribute: return "attribute";
  }
  return "?";
}

// The cell of the row for n inks that serves the role: A replicate, C
// halve, B block and attribute.
template <class Row, class Kernel = decltype(Row::kernelA)>
Kernel CellOf(const Row* table, int n, Role role) {
  for (const Row* r = table; r->inkCount != -1; ++r) {
    if (r->inkCount != n) continue;
    return role == Role::kReplicate ? r->kernelA : role == Role::kHalve ? r->kernelC : r->kernelB;
  }
  return nullptr;
}

DvnKernel ThresholdMember(Role role, int n) {
  return CellOf(role == Role::kAttribute ? ht::dvn::RukDvnSepRgbThresholdAttributeTable
                                         : ht::dvn::RukDvnSepRgbThresholdTable,
                n, role);
}
ht::SEP_KERNEL FirstGenThreshold(Role role, int n) {
  return CellOf(role == Role::kAttribute ? ht::RukSepRgbThresholdAttributeTable
                                         : ht::RukSepRgbThresholdTable,
                n, role);
}
DvnKernel PlainMember(Role role, int n) {
  return CellOf(role == Role::kAttribute ? ht::dvn::RukDvnSepRgbAttributeTable
                                         : ht::dvn::RukDvnSepRgbTable,
                n, role);
}

void RunModel(Role role, int n, const RgbModelLuts& model, RgbModelBand& band, uint32_t seed,
              const RgbModelInput& mi, int32_t scale, int32_t first, int32_t end,
              int32_t combine) {
  switch (role) {
    case Role::kReplicate: ModelRgbReplicate(n, model, band, seed, mi, scale, first, end); break;
    case Role::kBlock: ModelRgbBlock(n, model, band, seed, mi, scale, first, end); break;
    case Role::kAttribute: ModelRgbAttribute(n, model, band, seed, mi, scale, first, end); break;
    case Role::kHalve: ModelRgbHalve(n, model, band, seed, mi, first, end, combine); break;
  }
}

// The first generation's record with the second generation's fields, field
// by field.
ht::EXTRA_INK_PARAMS FirstGenRecord(const DvnExtra& p) {
  ht::EXTRA_INK_PARAMS q{};
  q.output = p.outputMode;
  q.flags = p.extraFlags;
  q.extraInkIndex = p.extraInkIndex;
  for (int i = 0; i < ht::kExtraInkSlots; ++i) {
    q.reduction_rate[i] = static_cast<int32_t>(p.inkWeight[i]);
    q.reduction_w_min[i] = static_cast<int32_t>(p.inkCap[i]);
  }
  q.w_max = static_cast<int32_t>(p.totalLimit);
  q.w_min = static_cast<int32_t>(p.remainderFloor);
  q.maxExtra = static_cast<int32_t>(p.upperClamp);
  q.minExtra = static_cast<int32_t>(p.lowerClamp);
  q.rate = static_cast<int32_t>(p.extraFactor);
  q.rangeMax = p.brightThreshold;
  q.colorReductionTable = p.scaleTable;
  q.whiteReductionTable = p.extraScaleTable;
  return q;
}

// A job's extra-ink record at random within the field ranges (the
// selection's zero weight and cap on the extra ink); factors of the scale
// tables reach 8192, so that scaled amounts pass 65535. The never-read
// words hold garbage.
struct RandomExtraInk {
  DvnExtra p{};
  std::vector<uint32_t> scale, extraScale;
  RandomExtraInk(int n, int32_t mode, int32_t flags, std::mt19937& rng)
      : scale(256), extraScale(256) {
    p.outputMode = mode;
    p.extraFlags = flags;
    p.extraInkIndex = static_cast<int32_t>(rng() % static_cast<uint32_t>(n));
    for (int i = 0; i < ht::dvn::kDvnInkMax; ++i) {
      p.inkWeight[i] = rng() % 8193;
      p.inkCap[i] = rng() % (0xFF00u << 8);
    }
    p.inkWeight[p.extraInkIndex] = p.inkCap[p.extraInkIndex] = 0;
    p.totalLimit = rng() % (0xFF00u << 8);
    p.remainderFloor = rng() % (p.totalLimit + 1);
    p.extraFactor = rng() % 17;
    p.upperClamp = std::min(p.totalLimit * p.extraFactor, 0xFF00000u);
    p.lowerClamp = std::min(p.remainderFloor * p.extraFactor, 0xFF00000u);
    for (auto& w : p.reservedWords) w = static_cast<int32_t>(rng());
    p.brightThreshold = static_cast<int32_t>(rng() % 300);
    for (auto& v : scale) v = rng() % 8193;
    for (auto& v : extraScale) v = rng() % 8193;
    p.scaleTable = scale.data();
    p.extraScaleTable = extraScale.data();
  }
};

using Luts = RandomSepLuts<RgbModelLuts, kNodes, 63 * 256>;

// Random tables of both generations over the same data.
struct TwinLuts {
  Luts luts;
  std::unique_ptr<DvnLuts> dvn;
  explicit TwinLuts(uint32_t seed) : luts(seed) {
    const uint32_t* nodes[2] = {luts.nodes[0].data(), luts.nodes[1].data()};
    const uint32_t* curveA[2] = {luts.lut[0]->curveA, luts.lut[1]->curveA};
    const uint32_t* curveB[2] = {luts.lut[0]->curveB, luts.lut[1]->curveB};
    dvn = std::make_unique<DvnLuts>(nodes, luts.lut[0]->inputMap, curveA, curveB);
  }
  // Class c's thresholds of ink 0 and ink 2 in both generations' records.
  void SetThresholds(const uint32_t t[2][2]) {
    dvn->SetThresholds(t);
    for (int c = 0; c < 2; ++c) {
      luts.lut[c]->thresholdInputLevel[0] = t[c][0];
      luts.lut[c]->thresholdInputLevel[1] = 7;
      luts.lut[c]->thresholdInputLevel[2] = t[c][1];
    }
  }
};

const struct Span {
  int32_t first, end;
} kSpans[] = {{0, 22}, {3, 17}, {2, 13}, {6, 6}, {4, 20}};
constexpr int32_t kWidth = 22;

class DvnRgbThreshold : public RukSepKernelTest {
 protected:
  BAND_BUFFER* NewBand(int32_t planes, int32_t width, bool attributes, std::mt19937& rng) {
    return RukSepKernelTest::NewBand(planes, width, attributes, -1, rng);
  }
  // A band of `width` samples with the samples, attributes and range of
  // another.
  BAND_BUFFER* CopyBand(const BAND_BUFFER* from, int32_t width, std::mt19937& rng) {
    BAND_BUFFER* band = NewBand(from->planeCount, width, from->attributeLines != nullptr, rng);
    if (band == nullptr) return nullptr;
    std::copy(from->data, from->data + 2 * static_cast<size_t>(from->planeCount) * from->lineWidth,
              band->data);
    if (from->attributeLines != nullptr) {
      std::copy(from->attributeLines, from->attributeLines + 2 * from->lineWidth,
                band->attributeLines);
    }
    band->rangeFirst = from->rangeFirst;
    band->rangeEnd = from->rangeEnd;
    return band;
  }

  // One call of a member, its first-generation twin and the model on equal
  // bands: samples (the one at scale x end too), attributes, range and the
  // caller's plane pointers agree, and the caller's attribute pointers
  // stay where they were.
  void Compare(int n, Role role, int32_t scale, int32_t combine, const Span& span,
               const Input& input, DvnKernel member, const ht::dvn::SEP_LUT* const* entries,
               const void* aux, ht::SEP_KERNEL twin, const ht::SEP_LUT_BLOCK* block,
               const void* twinAux, const RgbModelLuts& model, std::mt19937& rng) {
    const bool halve = role == Role::kHalve;
    const int32_t width = halve ? kWidth / 2 : scale * kWidth;
    const uint32_t seed = rng();
    BAND_BUFFER* band = NewBand(n, width, input.attributeStride != 0, rng);
    ASSERT_NE(band, nullptr);
    BAND_BUFFER* band1 = CopyBand(band, width, rng);
    ASSERT_NE(band1, nullptr);
    if (halve) {
      ASSERT_EQ(ht::SetPairCombineFlag(band, combine), 0);
      ASSERT_EQ(ht::SetPairCombineFlag(band1, combine), 0);
    }
    RgbModelBand expected = Snapshot(band);
    Input::Pointers p1 = input.Make();
    const RgbModelInput mi = input.Model(p1);
    RunModel(role, n, model, expected, seed, mi, scale, span.first, span.end, combine);
    twin(block, twinAux, band1, seed, input.pixelStride, input.sampleSize, scale, &p1.planes,
         p1.attrs, input.attributeStride, span.first, span.end);
    Input::Pointers p = input.Make();
    member(entries, aux, band, seed, input.pixelStride, input.sampleSize, scale, &p.planes,
           p.attrs, input.attributeStride, span.first, span.end);
    const RgbModelBand got = Snapshot(band);
    ASSERT_EQ(got.samples, expected.samples);
    ASSERT_EQ(got.attributes, expected.attributes);
    ASSERT_EQ(got.rangeFirst, expected.rangeFirst);
    ASSERT_EQ(got.rangeEnd, expected.rangeEnd);
    const RgbModelBand got1 = Snapshot(band1);
    ASSERT_EQ(got.samples, got1.samples);
    ASSERT_EQ(got.attributes, got1.attributes);
    for (int i = 0; i < 6; ++i) ASSERT_EQ(p.lines[i], p1.lines[i]);
    EXPECT_EQ(p.attrs[0], mi.attrs[0]);
    EXPECT_EQ(p.attrs[1], mi.attrs[1]);
  }
};

// Every threshold member, with per-class thresholds that flag some, all,
// none or only values equal to 1 of inks 0 and 2.
TEST_F(DvnRgbThreshold, ThresholdMembersEqualTheModelAndTheFirstGeneration) {
  auto twin = std::make_unique<TwinLuts>(99);
  const uint32_t thresholdSets[][2][2] = {
      {{128, 200}, {60, 0xFFFFFFFFu}}, {{255, 0}, {1, 255}}, {{0, 1}, {0, 0}}};
  const Kind kinds[] = {Kind::kUniform, Kind::kRandom, Kind::kClassRuns, Kind::kWide,
                        Kind::kDirectRuns};
  const struct {
    Role role;
    int32_t scale, combine;
  } cases[] = {{Role::kReplicate, 2, 0}, {Role::kReplicate, 4, 0}, {Role::kReplicate, 8, 0},
               {Role::kBlock, 1, 0},     {Role::kBlock, 2, 0},     {Role::kBlock, 8, 0},
               {Role::kAttribute, 1, 0}, {Role::kAttribute, 4, 0}, {Role::kHalve, 0x20001, 0},
               {Role::kHalve, 0x20001, 1}};
  std::mt19937 rng(991);
  for (const auto& t : thresholdSets) {
    twin->SetThresholds(t);
    RgbModelLuts model = twin->luts.Model();
    model.thresholdStep = true;
    for (int c = 0; c < 2; ++c) {
      model.threshold[c][0] = t[c][0];
      model.threshold[c][1] = t[c][1];
    }
    for (int n = 4; n <= 12; ++n) {
      for (const Kind kind : kinds) {
        const Input input = MakeInput(kind, kWidth, rng);
        for (const auto& c : cases) {
          if (kind == Kind::kDirectRuns && c.role != Role::kAttribute) continue;
          const DvnKernel member = ThresholdMember(c.role, n);
          const ht::SEP_KERNEL first = FirstGenThreshold(c.role, n);
          ASSERT_NE(member, nullptr);
          ASSERT_NE(first, nullptr);
          const void* aux = c.role == Role::kAttribute ? twin->luts.direct.data() : nullptr;
          for (const Span& span : kSpans) {
            SCOPED_TRACE(::testing::Message()
                         << n << " inks, kind " << static_cast<int>(kind) << ", " << Name(c.role)
                         << ", scale " << c.scale << ", span " << span.first << ".." << span.end
                         << ", thresholds " << t[0][0] << "/" << t[0][1]);
            Compare(n, c.role, c.scale, c.combine, span, input, member, twin->dvn->entries, aux,
                    first, &twin->luts.block, aux, model, rng);
            if (HasFatalFailure()) return;
          }
        }
      }
    }
  }
}

// Every extra-ink member, for each output mode and flag combination, on
// random records.
TEST_F(DvnRgbThreshold, ExtraInkMembersEqualTheModelAndTheFirstGeneration) {
  auto twin = std::make_unique<TwinLuts>(992);
  const Kind kinds[] = {Kind::kRamp, Kind::kRandom, Kind::kClassRuns, Kind::kWide};
  const Span spans[] = {{0, kWidth}, {3, 17}, {6, 6}};
  std::mt19937 rng(993);
  for (const int n : {1, 4, 5, 6, 7, 8, 9, 10, 11, 12}) {
    for (const Kind kind : kinds) {
      const Input input = MakeInput(kind, kWidth, rng);
      for (int32_t mode = 0; mode <= 3; ++mode) {
        for (int32_t flags = 0; flags <= 3; ++flags) {
          const RandomExtraInk extra(n, mode, flags, rng);
          const ht::EXTRA_INK_PARAMS first = FirstGenRecord(extra.p);
          RgbModelLuts model = twin->luts.Model();
          model.extraInk = &first;
          for (const int32_t scale : {1, 2, 4, 8}) {
            for (const Role role : {Role::kReplicate, Role::kBlock}) {
              if (role == Role::kReplicate && scale == 1) continue;
              const DvnKernel member = CellOf(ht::dvn::RukDvnSepRgbExtraInkTable, n, role);
              const ht::SEP_KERNEL twinMember = CellOf(ht::RukSepRgbExtraInkTable, n, role);
              ASSERT_NE(member, nullptr);
              ASSERT_NE(twinMember, nullptr);
              const Span& span = spans[rng() % 3];
              SCOPED_TRACE(::testing::Message()
                           << n << " inks, kind " << static_cast<int>(kind) << ", mode " << mode
                           << ", flags " << flags << ", " << Name(role) << ", scale " << scale
                           << ", span " << span.first << ".." << span.end);
              Compare(n, role, scale, 0, span, input, member, twin->dvn->entries, &extra.p,
                      twinMember, &twin->luts.block, &first, model, rng);
              if (HasFatalFailure()) return;
            }
          }
        }
      }
    }
  }
}

// Thresholds 0 at positions 0 and 2 (whatever the other positions hold),
// and an extra-ink record with flags 0 and output mode 2, give the plain
// member's bytes.
TEST_F(DvnRgbThreshold, InactiveStepsGiveThePlainMembersBytes) {
  auto twin = std::make_unique<TwinLuts>(994);
  const uint32_t zero[2][2] = {};
  twin->SetThresholds(zero);
  for (const auto& lut : twin->dvn->lut) {
    for (int i = 3; i < ht::dvn::kDvnInkMax; ++i) lut->inkThreshold[i] = 200;
  }
  std::mt19937 rng(995);
  RandomExtraInk plain(12, 2, 0, rng);
  const struct {
    Role role;
    int n;
    int32_t scale;
    bool extraInk;
  } cases[] = {{Role::kReplicate, 4, 2, false}, {Role::kBlock, 7, 1, false},
               {Role::kHalve, 12, 0x20001, false}, {Role::kAttribute, 9, 4, false},
               {Role::kReplicate, 1, 8, true},  {Role::kReplicate, 6, 2, true},
               {Role::kBlock, 12, 1, true},     {Role::kBlock, 5, 4, true}};
  const Input input = MakeInput(Kind::kDirectRuns, kWidth, rng);
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << Name(c.role) << ", " << c.n << " inks, scale " << c.scale
                                      << (c.extraInk ? ", extra ink" : ", thresholds"));
    plain.p.extraInkIndex = c.n - 1;
    const DvnKernel member = c.extraInk ? CellOf(ht::dvn::RukDvnSepRgbExtraInkTable, c.n, c.role)
                                        : ThresholdMember(c.role, c.n);
    const void* aux = c.extraInk                     ? static_cast<const void*>(&plain.p)
                      : c.role == Role::kAttribute ? twin->luts.direct.data()
                                                   : nullptr;
    const int32_t width = c.role == Role::kHalve ? kWidth / 2 : c.scale * kWidth;
    BAND_BUFFER* band = NewBand(c.n, width, true, rng);
    ASSERT_NE(band, nullptr);
    BAND_BUFFER* ref = CopyBand(band, width, rng);
    ASSERT_NE(ref, nullptr);
    Input::Pointers p = input.Make();
    member(twin->dvn->entries, aux, band, 0xC0FFEEu, 3, 1, c.scale, &p.planes, p.attrs, 1, 0,
           kWidth);
    Input::Pointers q = input.Make();
    PlainMember(c.role, c.n)(twin->dvn->entries,
                             c.role == Role::kAttribute ? twin->luts.direct.data() : nullptr, ref,
                             0xC0FFEEu, 3, 1, c.scale, &q.planes, q.attrs, 1, 0, kWidth);
    EXPECT_EQ(Snapshot(band).samples, Snapshot(ref).samples);
    EXPECT_EQ(Snapshot(band).attributes, Snapshot(ref).attributes);
  }
}

// Bands whose lines are exactly the output width and input lines of
// exactly the span's pixels (heap blocks of their own, so that the
// sanitizers see any read or write past them): every member equals the
// model, an odd pixel count included.
TEST_F(DvnRgbThreshold, ExactSizeBandsAndLinesEqualTheModel) {
  auto twin = std::make_unique<TwinLuts>(1000);
  const uint32_t t[2][2] = {{200, 255}, {255, 90}};
  twin->SetThresholds(t);
  std::mt19937 rng(1001);
  const struct {
    Role role;
    bool extraInk;
    int32_t scale, pixels;
  } cases[] = {{Role::kReplicate, false, 2, 13}, {Role::kReplicate, false, 8, 5},
               {Role::kBlock, false, 1, 13},     {Role::kBlock, false, 4, 7},
               {Role::kHalve, false, 0x20001, 12}, {Role::kAttribute, false, 1, 13},
               {Role::kReplicate, true, 4, 9},   {Role::kBlock, true, 1, 13},
               {Role::kBlock, true, 2, 11}};
  for (const int n : {4, 12}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(::testing::Message() << n << " inks, " << Name(c.role) << ", scale " << c.scale
                                        << (c.extraInk ? ", extra ink" : ", threshold"));
      const Input source = MakeInput(Kind::kDirectRuns, c.pixels, rng);
      std::unique_ptr<uint8_t[]> line[2], attr[2];
      for (int l = 0; l < 2; ++l) {
        line[l] = std::make_unique<uint8_t[]>(3 * static_cast<size_t>(c.pixels));
        attr[l] = std::make_unique<uint8_t[]>(static_cast<size_t>(c.pixels));
        std::copy_n(source.line[l].data(), 3 * c.pixels, line[l].get());
        std::copy_n(source.attr[l].data(), c.pixels, attr[l].get());
      }
      const auto pointers = [&](const uint8_t* lines[6], const uint8_t* attrs[2]) {
        for (int l = 0; l < 2; ++l) {
          for (int k = 0; k < 3; ++k) lines[3 * l + k] = line[l].get() + k;
          attrs[l] = attr[l].get();
        }
      };
      RandomExtraInk extra(n, 2, 3, rng);
      const ht::EXTRA_INK_PARAMS first = FirstGenRecord(extra.p);
      RgbModelLuts model = twin->luts.Model();
      if (c.extraInk) {
        model.extraInk = &first;
      } else {
        model.thresholdStep = true;
        for (int k = 0; k < 2; ++k) {
          model.threshold[k][0] = t[k][0];
          model.threshold[k][1] = t[k][1];
        }
      }
      const int32_t width = c.role == Role::kHalve ? c.pixels / 2 : c.scale * c.pixels;
      BAND_BUFFER* band = ht::CreateBandBufferWithStride(n, width, 1, 1, nullptr, -1, pool_);
      ASSERT_NE(band, nullptr);
      for (size_t i = 0; i < 2 * static_cast<size_t>(n + 1) * width; ++i) {
        band->data[i] = static_cast<uint8_t>(rng());
      }
      RgbModelBand expected = Snapshot(band);
      RgbModelInput mi{};
      pointers(mi.lines, mi.attrs);
      mi.pixelStride = 3;
      mi.sampleSize = 1;
      mi.attributeStride = 1;
      const uint32_t seed = rng();
      RunModel(c.role, n, model, expected, seed, mi, c.scale, 0, c.pixels, 0);
      const DvnKernel member = c.extraInk
                                   ? CellOf(ht::dvn::RukDvnSepRgbExtraInkTable, n, c.role)
                                   : ThresholdMember(c.role, n);
      const void* aux = c.extraInk ? static_cast<const void*>(&extra.p) : twin->luts.direct.data();
      const uint8_t* lines[6];
      const uint8_t* attrs[2];
      pointers(lines, attrs);
      const uint8_t** planes = lines;
      member(twin->dvn->entries, aux, band, seed, 3, 1, c.scale, &planes, attrs, 1, 0, c.pixels);
      const RgbModelBand got = Snapshot(band);
      EXPECT_EQ(got.samples, expected.samples);
      EXPECT_EQ(got.attributes, expected.attributes);
    }
  }
}

// Ink 0 of node (i, j, k) = 8 + 16 (i & 1) + 8 (j & 1) + 4 (k & 1), the
// other inks 0; map[16..19] = 2.625 (672), map[20..23] = 2.8125 (720),
// map[24..27] = 2.90625 (744), 2.0 below and 3.0 above. Class 0 thresholds
// 255 (ink 0) and 0 (ink 2); class 1 thresholds 0, so that class 1 never
// flags. A redo of any colour of 16..19 x 20..23 x 24..27 at offset s
// averages ink 0 of the nodes at (672, 720, 744) + s and + s + 128: 96 ->
// nodes (3, 3, 3) twice = 36; 48 -> (2, 3, 3) = 20 and 36: 28; 24 -> (2, 2,
// 3) = 12 and 36: 24; 12 and below -> (2, 2, 2) = 8 and 36: 22.
struct RedoFixture {
  std::vector<uint32_t> nodes = std::vector<uint32_t>(kNodes);
  std::vector<uint32_t> map = std::vector<uint32_t>(256);
  std::unique_ptr<DvnLuts> dvn;
  std::vector<uint32_t> direct = std::vector<uint32_t>(256, 0x01010101u);
  RedoFixture() {
    for (uint32_t i = 0; i < 64; ++i) {
      for (uint32_t j = 0; j < 64; ++j) {
        for (uint32_t k = 0; k < 64; ++k) {
          nodes[(i * 64 + j) * 64 + k] = 8 + 16 * (i & 1) + 8 * (j & 1) + 4 * (k & 1);
        }
      }
    }
    for (uint32_t v = 0; v < 256; ++v) {
      map[v] = v < 16 ? 512 : v < 20 ? 672 : v < 24 ? 720 : v < 28 ? 744 : 768;
    }
    const uint32_t* both[2] = {nodes.data(), nodes.data()};
    const uint32_t* none[2] = {nullptr, nullptr};
    dvn = std::make_unique<DvnLuts>(both, map.data(), none, none);
    const uint32_t t[2][2] = {{255, 0}, {0, 0}};
    dvn->SetThresholds(t);
  }
};

// The colours of the hand-worked fixture: A..D map alike, so their lookups
// meet the same nodes, but they differ as keys.
const int kColour[4][3] = {{16, 20, 24}, {17, 21, 25}, {18, 22, 26}, {19, 23, 27}};

// One element of a sequence: a pixel (replicate) or a 2x2 block. kind:
// 'U' uniform in colour, 'N' flat, not uniform, averaging to the colour
// with p00 of the colour, 'F' not flat, 'D' uniform with a direct-ink
// pixel (p10); attr: every pixel's attribute byte; ink0: the value of ink 0
// in every sample the element writes, 0 not checked.
struct Element {
  char kind;
  int colour;
  uint8_t attr;
  int ink0;
};

// Redo offsets, reuses and their gating through the four roles; every call
// starts again at 96.
TEST_F(DvnRgbThreshold, RedoOffsetsAndReusesByRole) {
  auto fx = std::make_unique<RedoFixture>();
  const struct {
    const char* what;
    std::vector<Role> roles;
    int32_t scale;  // replicate's scale word; the others take 1 or 0x20001
    std::vector<Element> steps;
  } cases[] = {
      {"each new key redoes at 96, 48, 24, 12",
       {Role::kReplicate, Role::kBlock, Role::kHalve, Role::kAttribute},
       2,
       {{'U', 0, 0, 36}, {'U', 1, 0, 28}, {'U', 2, 0, 24}, {'U', 3, 0, 22}}},
      {"the eighth and later redos take offset 0",
       {Role::kReplicate, Role::kBlock},
       2,
       {{'U', 0, 0, 36}, {'U', 1, 0, 28}, {'U', 2, 0, 24}, {'U', 3, 0, 22}, {'U', 0, 0, 22},
        {'U', 1, 0, 22}, {'U', 2, 0, 22}, {'U', 3, 0, 22}, {'U', 0, 0, 22}, {'U', 1, 0, 22}}},
      {"a repeat reuses without halving the offset",
       {Role::kReplicate, Role::kBlock, Role::kHalve, Role::kAttribute},
       2,
       {{'U', 0, 0, 36}, {'U', 0, 0, 36}, {'U', 1, 0, 28}}},
      {"scale 4: a pixel's second step reuses", {Role::kReplicate}, 4,
       {{'U', 0, 0, 36}, {'U', 1, 0, 28}, {'U', 1, 0, 28}, {'U', 2, 0, 24}}},
      {"a step without a flag ends the chain",
       {Role::kReplicate, Role::kBlock, Role::kHalve, Role::kAttribute},
       2,
       {{'U', 0, 0, 36}, {'U', 0, 1, 0}, {'U', 0, 0, 28}}},
      {"a class change redoes", {Role::kReplicate}, 2,
       {{'U', 0, 1, 0}, {'U', 0, 0, 36}, {'U', 0, 0x80, 36}, {'U', 0, 5, 0}, {'U', 0, 0, 28}}},
      {"after a block that is not uniform: redo",
       {Role::kBlock, Role::kHalve, Role::kAttribute},
       1,
       {{'N', 0, 0, 36}, {'U', 0, 0, 28}, {'N', 0, 0, 28}, {'N', 0, 0, 24}}},
      {"a block that is not flat ends the chain",
       {Role::kBlock, Role::kHalve, Role::kAttribute},
       1,
       {{'U', 0, 0, 36}, {'F', 0, 0, 0}, {'U', 0, 0, 28}, {'U', 0, 0, 28}}},
      {"a direct-ink pixel ends the chain", {Role::kAttribute}, 1,
       {{'U', 0, 0, 36}, {'D', 0, 0, 0}, {'U', 0, 0, 28}}},
  };
  std::mt19937 rng(996);
  for (const auto& c : cases) {
    const auto count = static_cast<int32_t>(c.steps.size());
    for (const Role role : c.roles) {
      const bool replicate = role == Role::kReplicate;
      // Replicate: one pixel per element; else a 2x2 block per element.
      const int32_t pixels = replicate ? count : 2 * count;
      Input in(pixels, 3, 1);
      in.WithAttributes(1);
      for (int32_t e = 0; e < count; ++e) {
        const Element& s = c.steps[e];
        const int* col = kColour[s.colour];
        for (int l = 0; l < 2; ++l) {
          for (int k = 0; k < (replicate ? 1 : 2); ++k) {
            const int32_t x = replicate ? e : 2 * e + k;
            int v[3] = {col[0], col[1], col[2]};
            if (s.kind == 'N' && l != k) v[0] += l == 0 ? -1 : 1;  // p01 - 1, p10 + 1
            if (s.kind == 'F' && k == 1) v[0] = v[1] = v[2] = 200;
            in.Set(l, x, v[0], v[1], v[2]);
            in.attr[l][x] = s.kind == 'D' && l == 1 && k == 0 ? 4 : s.attr;
          }
        }
      }
      const int32_t scale = replicate ? c.scale : role == Role::kHalve ? 0x20001 : 1;
      const int32_t width = replicate ? scale * pixels : role == Role::kHalve ? count : pixels;
      const DvnKernel member = ThresholdMember(role, 4);
      ASSERT_NE(member, nullptr);
      for (int call = 0; call < 2; ++call) {
        BAND_BUFFER* band = NewBand(4, width, true, rng);
        ASSERT_NE(band, nullptr);
        Input::Pointers p = in.Make();
        member(fx->dvn->entries, fx->direct.data(), band, rng(), 3, 1, scale, &p.planes, p.attrs,
               1, 0, pixels);
        for (int32_t e = 0; e < count; ++e) {
          if (c.steps[e].ink0 == 0) continue;
          const int32_t x0 = replicate ? scale * e : role == Role::kHalve ? e : 2 * e;
          const int32_t x1 = replicate ? x0 + scale : role == Role::kHalve ? e + 1 : 2 * e + 2;
          for (int l = 0; l < (replicate ? 1 : 2); ++l) {
            for (int32_t x = x0; x < x1; ++x) {
              EXPECT_EQ(ht::GetBandLine8(band, 0, l)[x], c.steps[e].ink0)
                  << c.what << ", " << Name(role) << ", call " << call << ", element " << e
                  << ", line " << l << ", x " << x;
              EXPECT_EQ(ht::GetBandLine8(band, 2, l)[x], 0) << c.what << ", ink 2";
            }
          }
        }
      }
    }
  }
}

// Uniform nodes (40, 40, 40, 7) with identity curves (A[i] = 256 i, B[k] =
// 32 k, B[256] = B[255]): ink i's amount is 256 x value, and curve B at
// amount a gives a >> 8. Weights 1, 1, 1, 0, uncapped: the total is 30720,
// the remainder 51200 - 30720 = 20480, at factor 1.0 the extra amount
// 20480: value 80. Every lookup, mean and smoothing of equal nodes is that
// node, so these hold for every seed, role and scale.
struct ExtraFixture {
  std::vector<uint32_t> nodes;
  std::vector<uint32_t> curveA = std::vector<uint32_t>(256);
  std::vector<uint32_t> curveB = std::vector<uint32_t>(257);
  std::vector<uint32_t> map = std::vector<uint32_t>(256);
  std::unique_ptr<DvnLuts> dvn;
  std::vector<uint32_t> scale = std::vector<uint32_t>(256, 4096);
  std::vector<uint32_t> extraScale = std::vector<uint32_t>(256, 4096);
  ExtraFixture(int n, uint32_t other, uint32_t extra) {
    uint32_t values[16], node[4];
    for (int i = 0; i < n; ++i) values[i] = i == n - 1 ? extra : other;
    ht::PackBytesToWords(node, values, n);
    const int w = (n + 3) / 4;
    nodes.resize(static_cast<size_t>(kNodes) * w);
    for (size_t k = 0; k < nodes.size(); ++k) nodes[k] = node[k % w];
    for (uint32_t v = 0; v < 256; ++v) {
      curveA[v] = 256 * v;
      curveB[v] = 32 * v;
      map[v] = v * 63;
    }
    curveB[256] = curveB[255];
    const uint32_t* both[2] = {nodes.data(), nodes.data()};
    const uint32_t* a[2] = {curveA.data(), curveA.data()};
    const uint32_t* b[2] = {curveB.data(), curveB.data()};
    dvn = std::make_unique<DvnLuts>(both, map.data(), a, b);
    scale[128] = 2048;
    scale[255] = 1024;
    extraScale[255] = 2048;
  }
  DvnExtra Params(int n, int32_t flags) {
    DvnExtra p{};
    p.outputMode = 2;
    p.extraFlags = flags;
    p.extraInkIndex = n - 1;
    for (int i = 0; i < n - 1; ++i) {
      p.inkWeight[i] = 1;
      p.inkCap[i] = 0xFFFFFFFFu;
    }
    p.totalLimit = 51200;
    p.remainderFloor = 0;
    p.extraFactor = 4096;
    p.upperClamp = 0xFFFFFFFFu;
    p.lowerClamp = 0;
    p.brightThreshold = -1;
    p.scaleTable = scale.data();
    p.extraScaleTable = extraScale.data();
    return p;
  }
};

// The amount pass and the output modes on the fixture above, through the
// replicate and block members at two scales each, every written sample;
// -1: the plane keeps what it held. The attribute lines are written in
// every mode.
TEST_F(DvnRgbThreshold, ExtraInkAmountsWorkedByHand) {
  using Change = void (*)(DvnExtra&);
  const struct {
    const char* what;
    int n;
    uint32_t other, extra;  // the nodes' values
    int rgb[3];
    int32_t flags, mode;
    Change change;
    int expected[4];  // the other inks, then the extra ink (last)
  } cases[] = {
      {"flags 1", 4, 40, 7, {60, 60, 60}, 1, 2, nullptr, {40, 40, 40, 80}},
      {"flags 1, mode 0: only the extra ink", 4, 40, 7, {60, 60, 60}, 1, 0, nullptr,
       {0, 0, 0, 80}},
      {"flags 1, mode 1: all but the extra ink", 4, 40, 7, {60, 60, 60}, 1, 1, nullptr,
       {40, 40, 40, 0}},
      {"flags 1, mode 3: no ink sample", 4, 40, 7, {60, 60, 60}, 1, 3, nullptr, {-1, -1, -1, -1}},
      {"flags 0: the stored values", 4, 40, 7, {60, 60, 60}, 0, 2, nullptr, {40, 40, 40, 7}},
      // 83886080 bounded to 0x1000000: amount 4096.
      {"upper clamp", 4, 40, 7, {60, 60, 60}, 1, 2,
       [](DvnExtra& p) { p.upperClamp = 0x1000000; }, {40, 40, 40, 16}},
      // Every q lies above the upper clamp 0 and becomes 0, although the
      // lower clamp is higher.
      {"upper clamp tested first", 4, 40, 7, {60, 60, 60}, 1, 2,
       [](DvnExtra& p) {
         p.upperClamp = 0;
         p.lowerClamp = 0x1000000;
       },
       {40, 40, 40, 0}},
      {"lower clamp", 4, 40, 7, {60, 60, 60}, 1, 2,
       [](DvnExtra& p) {
         p.extraFactor = 1;
         p.lowerClamp = 0x1000000;
       },
       {40, 40, 40, 16}},
      // h = (50 x 255 + 50) / 100 = 128: the others x 0.5, the extra x 1.0.
      {"flags 3, brightest 50 of 100", 4, 40, 7, {50, 20, 10}, 3, 2,
       [](DvnExtra& p) { p.brightThreshold = 100; }, {20, 20, 20, 80}},
      {"flags 3, brightest 101 of 100: not scaled", 4, 40, 7, {101, 0, 0}, 3, 2,
       [](DvnExtra& p) { p.brightThreshold = 100; }, {40, 40, 40, 80}},
      // h = (65025 + 127) / 255 = 255: x 0.25 and x 0.5.
      {"flags 3, brightest 255 of 255", 4, 40, 7, {255, 255, 255}, 3, 2,
       [](DvnExtra& p) { p.brightThreshold = 255; }, {10, 10, 10, 40}},
      {"flags 2 scales the stored extra ink", 4, 40, 200, {255, 255, 255}, 2, 2,
       [](DvnExtra& p) { p.brightThreshold = 255; }, {10, 10, 10, 100}},
      {"threshold 0, black: every amount 0, no table read", 4, 40, 7, {0, 0, 0}, 3, 2,
       [](DvnExtra& p) {
         p.brightThreshold = 0;
         p.scaleTable = p.extraScaleTable = nullptr;
       },
       {0, 0, 0, 0}},
      {"threshold 0, not black: not scaled", 4, 40, 7, {0, 1, 0}, 3, 2,
       [](DvnExtra& p) {
         p.brightThreshold = 0;
         p.scaleTable = p.extraScaleTable = nullptr;
       },
       {40, 40, 40, 80}},
      {"negative threshold: not scaled, no table read", 4, 40, 7, {0, 0, 0}, 3, 2,
       [](DvnExtra& p) {
         p.brightThreshold = -5;
         p.scaleTable = p.extraScaleTable = nullptr;
       },
       {40, 40, 40, 80}},
      // 30720 >= 51200 - 25600: the remainder is the floor.
      {"total past the limit less the floor", 4, 40, 7, {60, 60, 60}, 1, 2,
       [](DvnExtra& p) { p.remainderFloor = 25600; }, {40, 40, 40, 100}},
      {"total 0: the remainder is the limit", 4, 0, 7, {60, 60, 60}, 1, 2,
       [](DvnExtra& p) { p.remainderFloor = 51000; }, {0, 0, 0, 200}},
      // 20480 - 30720 wraps to 2^32 - 10240, so every total takes
      // 20480 - total = 2^32 - 10240, and x 4096 wraps to 2^32 - 41943040:
      // above the upper clamp.
      {"limit below the floor: wrapped, then clamped", 4, 40, 7, {60, 60, 60}, 1, 2,
       [](DvnExtra& p) {
         p.totalLimit = 20480;
         p.remainderFloor = 30720;
         p.upperClamp = 0x1000000;
       },
       {40, 40, 40, 16}},
      // 51200 x 8192 gives the amount 102400, bounded to 65535: curve B's
      // end.
      {"an amount past the curve is bounded", 4, 0, 7, {60, 60, 60}, 1, 2,
       [](DvnExtra& p) { p.extraFactor = 8192; }, {0, 0, 0, 255}},
      {"wrapped remainder without a clamp is bounded", 4, 40, 7, {60, 60, 60}, 1, 2,
       [](DvnExtra& p) {
         p.totalLimit = 20480;
         p.remainderFloor = 30720;
       },
       {40, 40, 40, 255}},
      // The only ink is the extra ink: total 0, amount 51200.
      {"one ink", 1, 0, 7, {60, 60, 60}, 1, 2, nullptr, {200}},
      {"one ink, upper clamp", 1, 0, 7, {60, 60, 60}, 1, 0,
       [](DvnExtra& p) { p.upperClamp = 0x1000000; }, {16}},
  };
  std::mt19937 rng(997);
  for (const auto& c : cases) {
    auto fx = std::make_unique<ExtraFixture>(c.n, c.other, c.extra);
    DvnExtra params = fx->Params(c.n, c.flags);
    params.outputMode = c.mode;
    if (c.change != nullptr) c.change(params);
    constexpr int32_t kPixels = 6;
    Input in(kPixels, 3, 1);
    in.WithAttributes(1);
    for (int l = 0; l < 2; ++l) {
      for (int32_t k = 0; k < kPixels + 2; ++k) {
        in.Set(l, k, c.rgb[0], c.rgb[1], c.rgb[2]);
        in.attr[l][k] = static_cast<uint8_t>(0x80 + 4 * k + l);
      }
    }
    const struct {
      Role role;
      int32_t scale;
    } runs[] = {{Role::kReplicate, 2}, {Role::kReplicate, 4}, {Role::kBlock, 1}, {Role::kBlock, 2}};
    for (const auto& r : runs) {
      SCOPED_TRACE(::testing::Message() << c.what << ", " << Name(r.role) << ", scale " << r.scale);
      BAND_BUFFER* band = NewBand(c.n, r.scale * kPixels, true, rng);
      ASSERT_NE(band, nullptr);
      const RgbModelBand before = Snapshot(band);
      Input::Pointers p = in.Make();
      CellOf(ht::dvn::RukDvnSepRgbExtraInkTable, c.n, r.role)(
          fx->dvn->entries, &params, band, rng(), 3, 1, r.scale, &p.planes, p.attrs, 1, 0,
          kPixels);
      const RgbModelBand after = Snapshot(band);
      const int lines = r.role == Role::kReplicate ? 1 : 2;
      for (int i = 0; i < c.n; ++i) {
        for (int l = 0; l < lines; ++l) {
          const size_t at = (2 * static_cast<size_t>(i) + l) * after.lineWidth;
          for (int32_t x = 0; x < r.scale * kPixels; ++x) {
            const int want = c.expected[i];
            ASSERT_EQ(after.samples[at + x], want < 0 ? before.samples[at + x] : want)
                << "ink " << i << ", line " << l << ", x " << x;
          }
        }
      }
      // The attribute bytes of the pixels, in every mode.
      for (int l = 0; l < lines; ++l) {
        for (int32_t x = 0; x < r.scale * kPixels; ++x) {
          const int32_t pixel = r.role == Role::kBlock && r.scale == 1 ? x : x / r.scale;
          ASSERT_EQ(ht::GetAttributeLine8(band, l)[x], 0x80 + 4 * pixel + l)
              << "attribute line " << l << ", x " << x;
        }
      }
    }
  }
}

// Records and bands the members cannot use: no sample, attribute byte,
// range or pointer changes.
TEST_F(DvnRgbThreshold, UnusableRecordsAndBandsWriteNothing) {
  auto twin = std::make_unique<TwinLuts>(998);
  const uint32_t t[2][2] = {{255, 255}, {255, 255}};
  twin->SetThresholds(t);
  constexpr int kInks = 5;
  std::mt19937 rng(999);
  const Input input = MakeInput(Kind::kClassRuns, 8, rng);
  using Change = void (*)(DvnExtra&);
  const struct {
    const char* what;
    bool refused;
    Change change;  // nullptr: no record
  } records[] = {
      {"no record", true, nullptr},
      {"extra ink -1", true, [](DvnExtra& p) { p.extraInkIndex = -1; }},
      {"extra ink n", true, [](DvnExtra& p) { p.extraInkIndex = kInks; }},
      {"bit 1, threshold 100, no scale table", true,
       [](DvnExtra& p) {
         p.brightThreshold = 100;
         p.scaleTable = nullptr;
       }},
      {"bit 1, threshold 100, no extra scale table", true,
       [](DvnExtra& p) {
         p.brightThreshold = 100;
         p.extraScaleTable = nullptr;
       }},
      {"bit 1, threshold 0, no tables", false,
       [](DvnExtra& p) {
         p.brightThreshold = 0;
         p.scaleTable = p.extraScaleTable = nullptr;
       }},
      {"bit 0 alone, no tables", false,
       [](DvnExtra& p) {
         p.extraFlags = 1;
         p.brightThreshold = 100;
         p.scaleTable = p.extraScaleTable = nullptr;
       }},
  };
  const auto check = [&](DvnKernel k, const void* aux, BAND_BUFFER* band, int32_t scale,
                         bool refused, const char* what) {
    const RgbModelBand old = Snapshot(band);
    Input::Pointers p = input.Make();
    k(twin->dvn->entries, aux, band, 7, 3, 1, scale, &p.planes, p.attrs, input.attributeStride,
      0, 8);
    const RgbModelBand got = Snapshot(band);
    EXPECT_EQ(got.samples == old.samples && got.attributes == old.attributes, refused) << what;
    EXPECT_EQ(got.rangeEnd == old.rangeEnd, refused) << what;
    EXPECT_EQ(p.lines[0] == input.line[0].data(), refused) << what;
  };
  for (const auto& c : records) {
    RandomExtraInk extra(kInks, 2, 3, rng);
    if (c.change != nullptr) c.change(extra.p);
    for (const Role role : {Role::kReplicate, Role::kBlock}) {
      BAND_BUFFER* band = NewBand(kInks, 16, true, rng);
      ASSERT_NE(band, nullptr);
      check(CellOf(ht::dvn::RukDvnSepRgbExtraInkTable, kInks, role),
            c.change != nullptr ? &extra.p : nullptr, band, 2, c.refused, c.what);
    }
  }
  // A band of 2-byte samples has no 8-bit lines.
  RandomExtraInk extra(kInks, 2, 3, rng);
  for (const Role role : {Role::kReplicate, Role::kBlock, Role::kHalve, Role::kAttribute}) {
    const int32_t scale = role == Role::kHalve ? 0x20001 : 2;
    BAND_BUFFER* wide = ht::CreateBandBuffer(kInks, 16, 2, 1, nullptr, -1, pool_);
    ASSERT_NE(wide, nullptr);
    check(ThresholdMember(role, kInks), twin->luts.direct.data(), wide, scale, true, Name(role));
    if (role == Role::kReplicate || role == Role::kBlock) {
      check(CellOf(ht::dvn::RukDvnSepRgbExtraInkTable, kInks, role), &extra.p, wide, scale, true,
            "extra ink on 2-byte samples");
    }
  }
}

// For 0..33 inks and the scale words of the selection, LookupKernelPair on
// the three tables gives their members or fails: the threshold tables' 1-ink
// rows are empty, no table has a 16-ink row, and column C of the extra-ink
// and threshold attribute tables is the do-nothing kernel.
TEST_F(DvnRgbThreshold, LookupFindsTheMembersOfTheThreeTables) {
  const auto inRange = [](int n) { return n == 1 || (n >= 4 && n <= 12); };
  for (const DvnRow* t :
       {ht::dvn::RukDvnSepRgbThresholdTable, ht::dvn::RukDvnSepRgbThresholdAttributeTable}) {
    ASSERT_EQ(t[0].inkCount, 1);
    EXPECT_TRUE(t[0].kernelA == nullptr && t[0].kernelB == nullptr && t[0].kernelC == nullptr);
  }
  for (int n = 0; n <= 33; ++n) {
    for (const int32_t scale : {1, 2, 4, 8, 0x10000, 0x20001}) {
      SCOPED_TRACE(::testing::Message() << n << " inks, scale " << scale);
      DvnKernel thr[2], attr[2], extra[2];
      const int32_t a = ht::LookupKernelPair(ht::dvn::RukDvnSepRgbThresholdTable, n, scale, thr);
      const int32_t b =
          ht::LookupKernelPair(ht::dvn::RukDvnSepRgbThresholdAttributeTable, n, scale, attr);
      const int32_t e = ht::LookupKernelPair(ht::dvn::RukDvnSepRgbExtraInkTable, n, scale, extra);
      const bool threshold = inRange(n) && n != 1;
      EXPECT_EQ(a, threshold ? 0 : 1);
      EXPECT_EQ(b, threshold ? 0 : 1);
      EXPECT_EQ(e, inRange(n) ? 0 : 1);
      const bool halve = scale > 0x10000;
      const Role one = halve ? Role::kHalve : scale % 2 == 1 ? Role::kBlock : Role::kReplicate;
      if (threshold) {
        EXPECT_EQ(thr[0], ThresholdMember(halve ? Role::kHalve : Role::kBlock, n));
        EXPECT_EQ(thr[1], ThresholdMember(one, n));
        const DvnKernel att =
            halve ? &ht::dvn::SkipSepKernel : ThresholdMember(Role::kAttribute, n);
        EXPECT_EQ(attr[0], att);
        EXPECT_EQ(attr[1], att);
        EXPECT_NE(ThresholdMember(Role::kAttribute, n), ThresholdMember(Role::kBlock, n));
      }
      if (inRange(n)) {
        if (halve) {
          EXPECT_EQ(extra[0], &ht::dvn::SkipSepKernel);
          EXPECT_EQ(extra[1], &ht::dvn::SkipSepKernel);
        } else {
          EXPECT_EQ(extra[0], CellOf(ht::dvn::RukDvnSepRgbExtraInkTable, n, Role::kBlock));
          EXPECT_EQ(extra[1], CellOf(ht::dvn::RukDvnSepRgbExtraInkTable, n, one));
          EXPECT_NE(extra[0], PlainMember(Role::kBlock, n));
        }
      }
    }
  }
  EXPECT_EQ(ht::dvn::RukDvnSepRgbThresholdAttributeTable[9].kernelA,
            ht::dvn::RukDvnSepRgbThreshold12Attribute);
  EXPECT_EQ(ht::dvn::RukDvnSepRgbExtraInkTable[0].kernelB, ht::dvn::RukDvnSepRgb1ExtraInkBlock);
  EXPECT_EQ(ht::dvn::RukDvnSepRgbThresholdTable[1].kernelC, ht::dvn::RukDvnSepRgbThreshold4Halve);
}

}  // namespace
}  // namespace vorn::testing::dvn_rgb_threshold
