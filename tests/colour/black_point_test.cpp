// Black-point detection on made profiles: the "qxtn" tag per intent, the
// corner of a profile's colour table, the fixed rules of intent 3 and of
// source black points, the quadratic fit, single conversions through a
// Lab table and the compensation element of output steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "common/codec/cmm_system.h"
#include "halftone/colour/engine/black_point.h"
#include "halftone/colour/engine/cmm_profiles.h"
#include "halftone/colour/engine/engine_codes.h"
#include "halftone/colour/engine/profile_object.h"
#include "halftone/colour/engine/profile_step.h"
#include "halftone/colour/tables/step_chain.h"
#include "tests/colour/opened_profile.h"
#include "tools/fixtures/icc_builder.h"

namespace vorn::colour {
namespace {

using fixtures::IccCurv;
using fixtures::IccLut;
using fixtures::IccLutAb;
using fixtures::IccProfileBuilder;
using fixtures::IccXyz;
using test::Opened;

constexpr double kN = 128.0 / 255.0;

struct OutputStep {
  PROFILE_STEP step{};
  int32_t code = kEngineErrOther;
  OutputStep(CMM_PROFILE* source, int32_t sourceIntent, CMM_PROFILE* profile, int32_t intent, uint32_t flags) {
    const PROFILE_PAIR pair{source, sourceIntent, profile, intent};
    code = BuildProfileStep(&pair, kStepOutput, flags, &step);
  }
  ~OutputStep() { FreeStepElements(&step); }
  std::vector<int32_t> Kinds() const {
    std::vector<int32_t> kinds;
    for (int32_t k = 0; k < step.elementCount; ++k) kinds.push_back(step.elements[k].kind);
    return kinds;
  }
  const STEP_ELEMENT* BlackElement() const {
    for (int32_t k = 0; k < step.elementCount; ++k) {
      if (step.elements[k].kind == kElementBlackPoint) return &step.elements[k];
    }
    return nullptr;
  }
};

std::vector<int32_t> Words(const BLACK_POINT& p) { return std::vector<int32_t>(p.words, p.words + 8); }

IccProfileBuilder& AddBlackPointMatrix(IccProfileBuilder& b) {
  return b.Tag("rXYZ", IccXyz({{0.4361, 0.2225, 0.0139}}))
      .Tag("gXYZ", IccXyz({{0.3851, 0.7169, 0.0971}}))
      .Tag("bXYZ", IccXyz({{0.1431, 0.0606, 0.7141}}))
      .Tag("rTRC", IccCurv({0, 65535}))
      .Tag("gTRC", IccCurv({0, 65535}))
      .Tag("bTRC", IccCurv({0, 65535}));
}

// A lut16 with two-entry identity curves and the given colour table.
std::vector<uint8_t> Lut16(uint8_t inputs, uint8_t outputs, uint8_t grid, const std::vector<uint16_t>& clut) {
  IccLut lut;
  lut.inputs = inputs;
  lut.outputs = outputs;
  lut.grid = grid;
  for (int k = 0; k < 2 * inputs; ++k) lut.input_tables.push_back(k % 2 == 0 ? 0 : 65535);
  for (int k = 0; k < 2 * outputs; ++k) lut.output_tables.push_back(k % 2 == 0 ? 0 : 65535);
  lut.clut = clut;
  return fixtures::IccLut16(lut);
}

// A table whose node k holds k x outputs + channel + 1 in every entry, so
// that each entry tells where it was read.
std::vector<uint16_t> Counting(size_t nodes, size_t outputs) {
  std::vector<uint16_t> v(nodes * outputs);
  for (size_t k = 0; k < v.size(); ++k) v[k] = static_cast<uint16_t>(k + 1);
  return v;
}

// A CMYK printer, for each intent digit given, whose A2B table gives one
// Lab colour everywhere and whose B2A table counts (see Counting).
std::vector<uint8_t> FlatPrinter(const std::array<uint16_t, 3>& colour, const std::string& intents) {
  std::vector<uint16_t> flat;
  for (int node = 0; node < 16; ++node) flat.insert(flat.end(), colour.begin(), colour.end());
  const auto outward = Lut16(3, 4, 2, Counting(8, 4));
  const auto backward = Lut16(4, 3, 2, flat);
  IccProfileBuilder b;
  b.DeviceClass("prtr").ColourSpace("CMYK").ConnectionSpace("Lab ");
  for (const char d : intents) b.Tag(std::string("A2B") + d, backward).Tag(std::string("B2A") + d, outward);
  return b.Build();
}

// The record words of the neutral black at L* 50 (L' 0.5; X, Y, Z of the
// D50 white times Y = ((50 + 16)/116)^3), each over 65536.
std::vector<int32_t> HalfLightnessBlack() {
  const double y = 0.18418651851244416;
  return {32768, 65536, static_cast<int32_t>(0.9642 * y * 65536), 65536, static_cast<int32_t>(y * 65536), 65536,
          static_cast<int32_t>(0.82491 * y * 65536), 65536};
}

// ---- The "qxtn" tag -----------------------------------------------------------------

// Y values that are exact s15Fixed16 numbers with L* worked out by hand:
// Y = (k/8)^3 gives L* = 116 k/8 - 16 (k >= 2); (3/16)^3 and (1/8)^3 lie
// below 0.008856, where L* = 903.2962962962963 Y.
struct QxtnValue {
  double y;
  int32_t yWord;  // y x 65536
  int32_t lWord;  // trunc(L*/100 x 65536)
};
constexpr QxtnValue kQxtn[8] = {
    {8.0 / 512, 1024, 8519},   // L* 13
    {27.0 / 512, 3456, 18022}, // 27.5
    {64.0 / 512, 8192, 27525}, // 42
    {125.0 / 512, 16000, 37027},  // 56.5
    {216.0 / 512, 27648, 46530},  // 71
    {343.0 / 512, 43904, 56033},  // 85.5
    {27.0 / 4096, 432, 3902},     // 5.954345703125
    {1.0 / 512, 128, 1156},       // 1.7642505787
};

std::vector<uint8_t> QxtnTag() {
  std::array<std::array<double, 3>, 8> values{};
  for (int k = 0; k < 8; ++k) values[k] = {(k + 1) / 64.0, kQxtn[k].y, (k + 1) / 128.0};
  return fixtures::IccQxtn(values);
}

std::vector<int32_t> QxtnRecord(int k) {
  return {kQxtn[k].lWord, 65536, 1024 * (k + 1), 65536, kQxtn[k].yWord, 65536, 512 * (k + 1), 65536};
}

TEST(BlackPoint, QxtnGivesBothPointsOfEveryIntent) {
  IccProfileBuilder b;
  AddBlackPointMatrix(b).Tag("qxtn", QxtnTag());
  Opened o(b.Build());
  ASSERT_EQ(o.code, kEngineOk);
  // Intents 0, 1, 2, 3 read values 1, 2, 4, 3 (source) and 5, 6, 8, 7.
  const int sourceSlot[4] = {0, 1, 3, 2};
  for (int intent = 0; intent < 4; ++intent) {
    BLACK_POINT source{}, destination{};
    ASSERT_EQ(SourceBlackPoint(o.profile, intent, 5, 1, &source), kEngineOk);
    ASSERT_EQ(DestinationBlackPoint(o.profile, intent, 5, 1, &destination), kEngineOk);
    EXPECT_EQ(Words(source), QxtnRecord(sourceSlot[intent])) << intent;
    EXPECT_EQ(Words(destination), QxtnRecord(4 + sourceSlot[intent])) << intent;

    // The output step carries both, each from its own profile and intent.
    OutputStep step(o.profile, intent, o.profile, intent, kFlagBlackPoint);
    ASSERT_EQ(step.code, kEngineOk);
    const STEP_ELEMENT* e = step.BlackElement();
    ASSERT_NE(e, nullptr) << intent;
    EXPECT_EQ(Words(e->blackPoint.source), QxtnRecord(sourceSlot[intent]));
    EXPECT_EQ(Words(e->blackPoint.destination), QxtnRecord(4 + sourceSlot[intent]));
  }
  // Without the flag nothing is detected.
  OutputStep plain(o.profile, 1, o.profile, 1, 0);
  ASSERT_EQ(plain.code, kEngineOk);
  EXPECT_EQ(plain.BlackElement(), nullptr);
}

TEST(BlackPoint, GreyOutputStepLeavesItsCountedElementCleared) {
  Opened o(IccProfileBuilder().ColourSpace("GRAY").Tag("kTRC", IccCurv({0, 65535})).Tag("qxtn", QxtnTag()).Build());
  ASSERT_EQ(o.code, kEngineOk);
  OutputStep step(o.profile, 0, o.profile, 0, kFlagBlackPoint);
  ASSERT_EQ(step.code, kEngineOk);
  EXPECT_EQ(step.Kinds(), (std::vector<int32_t>{kElementGrey, kElementNone}));
}

// ---- Intent 3 and the table corner ------------------------------------------------------

// A Lab-PCS table profile of the data space with A2B1 and B2A1 (the same
// lut16 of `inputs` inputs serves both; only A2B1's table is read).
std::vector<uint8_t> TableProfile(const char* space, const char* pcs, const std::vector<uint8_t>& a2b,
                                  const char* cls = "scnr") {
  const uint8_t outputs = std::string(space) == "CMYK" ? 4 : std::string(space) == "GRAY" ? 1 : 3;
  const auto b2a = Lut16(3, outputs, 2, Counting(8, outputs));
  return IccProfileBuilder()
      .DeviceClass(cls)
      .ColourSpace(space)
      .ConnectionSpace(pcs)
      .Tag("A2B0", a2b)
      .Tag("A2B1", a2b)
      .Tag("B2A0", b2a)
      .Tag("B2A1", b2a)
      .Build();
}

TEST(BlackPoint, IntentThreeWithoutQxtnIsZero) {
  Opened rgb(TableProfile("RGB ", "Lab ", Lut16(3, 3, 2, Counting(8, 3))));
  ASSERT_EQ(rgb.code, kEngineOk);
  const std::vector<int32_t> zero = {0, 65536, 0, 65536, 0, 65536, 0, 65536};
  BLACK_POINT source{}, destination{};
  ASSERT_EQ(SourceBlackPoint(rgb.profile, 3, 3, 1, &source), kEngineOk);
  ASSERT_EQ(DestinationBlackPoint(rgb.profile, 3, 3, 1, &destination), kEngineOk);
  EXPECT_EQ(Words(source), zero);
  EXPECT_EQ(Words(destination), zero);
  OutputStep step(rgb.profile, 3, rgb.profile, 3, kFlagBlackPoint);
  ASSERT_EQ(step.code, kEngineOk);
  EXPECT_EQ(step.Kinds(), (std::vector<int32_t>{kElementWhite, kElementTable}));
}

TEST(BlackPoint, TableCornerByDataSpaceAndTableType) {
  // lutAtoB colour tables with per-input grid counts and four outputs: the
  // last node is found from the table's own counts.
  auto mab = [](std::array<uint8_t, 16> grid, uint8_t outputs, uint8_t precision, size_t nodes) {
    IccLutAb lut;
    lut.inputs = 4;
    lut.outputs = outputs;
    for (int c = 0; c < 4; ++c) lut.a_curves.push_back(IccCurv({}));
    for (int c = 0; c < outputs; ++c) lut.b_curves.push_back(IccCurv({}));
    lut.clut = IccLutAb::Clut{grid, precision, Counting(nodes, outputs)};
    if (precision == 1) {
      for (auto& v : lut.clut->values) v = static_cast<uint16_t>(v & 0xFF);
    }
    return fixtures::IccLutAbBytes(lut);
  };
  struct Case {
    const char* name;
    const char* space;
    const char* pcs;
    std::vector<uint8_t> a2b;
    double l;  // expected L'
  } cases[] = {
      // RGB: node 0, L (entry 1) or Y (entry 2).
      {"rgb lut16 Lab", "RGB ", "Lab ", Lut16(3, 3, 2, Counting(8, 3)), 1 / 65535.0},
      {"grey lut16 Lab", "GRAY", "Lab ", Lut16(1, 3, 2, Counting(2, 3)), 1 / 65535.0},
      // CMYK, grid 2: node 15 of three outputs, entries 46 and 47.
      {"cmyk lut16 Lab", "CMYK", "Lab ", Lut16(4, 3, 2, Counting(16, 3)), 46 / 65535.0},
      // 2 x 3 x 2 x 2 nodes of four outputs: node 23 at entry 92.
      {"cmyk mAB 16-bit", "CMYK", "Lab ", mab({2, 3, 2, 2}, 4, 2, 24), 93 / 65535.0},
      {"cmyk mAB 8-bit", "CMYK", "Lab ", mab({2, 3, 2, 2}, 4, 1, 24), 93 / 255.0},
      // An input without grid points has no last node.
      {"cmyk mAB no nodes", "CMYK", "Lab ", mab({2, 0, 2, 2}, 4, 2, 8), 0},
      // Three points per input: node 80, entry 240.
      {"cmyk lut16 grid 3", "CMYK", "Lab ", Lut16(4, 3, 3, Counting(81, 3)), 241 / 65535.0},
  };
  for (const Case& c : cases) {
    Opened o(TableProfile(c.space, c.pcs, c.a2b));
    ASSERT_EQ(o.code, kEngineOk) << c.name;
    const int32_t space = ColourSpaceCode(c.space);
    double lab[3] = {-1, -1, -1};
    ASSERT_EQ(BlackPointFromTable(o.profile, 1, 3, space, lab), kEngineOk) << c.name;
    EXPECT_DOUBLE_EQ(lab[0], c.l) << c.name;
    EXPECT_DOUBLE_EQ(lab[1], kN) << c.name;
    EXPECT_DOUBLE_EQ(lab[2], kN) << c.name;
  }

  // An XYZ connection space reads Y (the second output) and goes through
  // XyzToLab of (0, Y, 0): 2/65535 lies in the linear part.
  Opened xyz(TableProfile("RGB ", "XYZ ", Lut16(3, 3, 2, Counting(8, 3))));
  ASSERT_EQ(xyz.code, kEngineOk);
  double lab[3];
  ASSERT_EQ(BlackPointFromTable(xyz.profile, 1, 5, 1, lab), kEngineOk);
  const double y = 2 / 65535.0;
  const double fy = 7.787037037037037 * y + 16.0 / 116;
  EXPECT_NEAR(lab[0], (116 * fy - 16) / 100, 1e-12);
  EXPECT_NEAR(lab[1], (500 * (16.0 / 116 - fy) + 128) / 255, 1e-12);
  EXPECT_NEAR(lab[2], (200 * (fy - 16.0 / 116) + 128) / 255, 1e-12);
}

TEST(BlackPoint, TableCornerFallsBackToNeutralBlack) {
  const auto cmyk = Lut16(4, 3, 2, Counting(16, 3));
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int32_t intent;
    int32_t pcs;
  } cases[] = {
      {"no B2A of the intent",
       IccProfileBuilder().DeviceClass("scnr").ColourSpace("CMYK").ConnectionSpace("Lab ").Tag("A2B1", cmyk).Build(),
       1, 3},
      {"no A2B of the intent",
       IccProfileBuilder().DeviceClass("scnr").ColourSpace("CMYK").ConnectionSpace("Lab ").Tag("B2A2", cmyk).Build(),
       2, 3},
      {"A2B of another type",
       IccProfileBuilder()
           .DeviceClass("scnr")
           .ColourSpace("CMYK")
           .ConnectionSpace("Lab ")
           .Tag("A2B0", IccCurv({}))
           .Tag("B2A0", cmyk)
           .Build(),
       0, 3},
      {"a connection space of another code", TableProfile("CMYK", "Lab ", cmyk), 1, 1},
  };
  for (const Case& c : cases) {
    Opened o(c.bytes);
    ASSERT_EQ(o.code, kEngineOk) << c.name;
    double lab[3] = {-1, -1, -1};
    ASSERT_EQ(BlackPointFromTable(o.profile, c.intent, c.pcs, 4, lab), kEngineOk) << c.name;
    EXPECT_EQ(lab[0], 0.0) << c.name;
    EXPECT_DOUBLE_EQ(lab[1], kN) << c.name;
  }
}

TEST(BlackPoint, SourceBlackIsNeutralAndAtMostHalfLightness) {
  // An RGB input profile whose first node is light: L' 0.7 becomes 0.5 and
  // neutral, Y = ((50 + 16)/116)^3.
  std::vector<uint16_t> clut = Counting(8, 3);
  clut[0] = 45875, clut[1] = 1000, clut[2] = 60000;  // L' 0.7, strongly off-neutral
  Opened o(TableProfile("RGB ", "Lab ", Lut16(3, 3, 2, clut)));
  ASSERT_EQ(o.code, kEngineOk);
  BLACK_POINT source{};
  ASSERT_EQ(SourceBlackPoint(o.profile, 1, 3, 1, &source), kEngineOk);
  EXPECT_EQ(Words(source), HalfLightnessBlack());
  // A Lab data space: L 0.
  Opened lab(IccProfileBuilder().DeviceClass("spac").ColourSpace("Lab ").ConnectionSpace("Lab ")
                 .Tag("A2B0", Lut16(3, 3, 2, clut)).Tag("B2A0", Lut16(3, 3, 2, clut)).Build());
  ASSERT_EQ(lab.code, kEngineOk);
  ASSERT_EQ(SourceBlackPoint(lab.profile, 0, 3, 3, &source), kEngineOk);
  EXPECT_EQ(Words(source), (std::vector<int32_t>{0, 65536, 0, 65536, 0, 65536, 0, 65536}));
}

TEST(BlackPoint, HasTableForIntent) {
  Opened o(IccProfileBuilder()
               .ColourSpace("RGB ")
               .ConnectionSpace("Lab ")
               .Tag("A2B0", Lut16(3, 3, 2, Counting(8, 3)))
               .Tag("B2A0", Lut16(3, 3, 2, Counting(8, 3)))
               .Tag("B2A1", IccCurv({}))
               .Build());
  ASSERT_EQ(o.code, kEngineOk);
  EXPECT_EQ(HasTableForIntent(o.profile, 0, kStepInput), 1);
  EXPECT_EQ(HasTableForIntent(o.profile, 0, kStepOutput), 1);
  EXPECT_EQ(HasTableForIntent(o.profile, 1, kStepOutput), 0);  // a curve
  EXPECT_EQ(HasTableForIntent(o.profile, 3, kStepOutput), 0);  // B2A1 again
  EXPECT_EQ(HasTableForIntent(o.profile, 2, kStepInput), 0);   // none
}

// ---- The quadratic fit and one conversion ---------------------------------------------

TEST(BlackPoint, RootOfQuadraticFit) {
  auto points = [](double a, double b, double c, int n, double x0, double step) {
    std::pair<std::vector<double>, std::vector<double>> p;
    for (int i = 0; i < n; ++i) {
      const double x = x0 + i * step;
      p.first.push_back(x);
      p.second.push_back((a * x + b) * x + c);
    }
    return p;
  };
  struct Case {
    const char* name;
    std::pair<std::vector<double>, std::vector<double>> p;
    double root;
  } cases[] = {
      {"0.01x^2 - 0.04x - 0.05", points(0.01, -0.04, -0.05, 12, 1, 1.5), 5},
      {"2x - 10", points(0, 2, -10, 9, 2, 1), 5},
      {"three points", points(0.01, -0.04, -0.05, 3, 1, 1.5), 0},
      {"x^2 + 1", points(1, 0, 1, 6, -2, 1), 0},
      {"root 70", points(0.01, -0.7, 0, 8, 10, 5), 50},
      {"root -5", points(0, 1, 5, 6, 0, 1), 0},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(RootOfQuadraticFit(static_cast<int32_t>(c.p.first.size()), c.p.first.data(), c.p.second.data()),
                c.root, 1e-9)
        << c.name;
  }
  const double same[4] = {3, 3, 3, 3};  // a singular system
  EXPECT_EQ(RootOfQuadraticFit(4, same, same), 0.0);
}

TEST(BlackPoint, ConvertOneLabThroughATable) {
  // Two nodes per input: L out = 0.5 everywhere, a out = a in, b out = 1.
  std::vector<int32_t> values;
  for (int node = 0; node < 8; ++node) {
    values.insert(values.end(), {32768, (node >> 1 & 1) != 0 ? 65535 : 0, 65535});
  }
  int32_t grid[3] = {2, 2, 2};
  CMM_LUT table{};
  table.inSpace = kSpaceLab;
  table.outSpace = kSpaceLab;
  table.dataType = kCmmData32;
  table.inputChannels = 3;
  table.gridSizes = grid;
  table.valueBits = 16;
  table.outputChannels = 3;
  table.clutData = values.data();
  const double in[3] = {0.3, 0.25, 0.75};
  double out[3];
  ASSERT_EQ(ConvertOneLab(&table, 4, in, out), kEngineOk);
  EXPECT_DOUBLE_EQ(out[0], 32768 / 65535.0);
  EXPECT_DOUBLE_EQ(out[1], 0.25);
  EXPECT_DOUBLE_EQ(out[2], 1.0);
  // Version 2: in x 256/257, out x 257/256.
  ASSERT_EQ(ConvertOneLab(&table, 2, in, out), kEngineOk);
  EXPECT_DOUBLE_EQ(out[0], 32768 / 65535.0 * 1.00390625);
  EXPECT_NEAR(out[1], 0.25, 1e-15);
  EXPECT_DOUBLE_EQ(out[2], 1.00390625);

  EXPECT_EQ(ConvertOneLab(nullptr, 4, in, out), kEngineErrArgument);
  table.inputChannels = 4;
  EXPECT_EQ(ConvertOneLab(&table, 4, in, out), kEngineErrArgument);
}

TEST(BlackPoint, RoundTripTableRefusals) {
  Opened rgb(TableProfile("RGB ", "Lab ", Lut16(3, 3, 2, Counting(8, 3))));
  Opened link(IccProfileBuilder().DeviceClass("link").ColourSpace("RGB ").ConnectionSpace("CMYK").Build());
  ASSERT_EQ(rgb.code, kEngineOk);
  ASSERT_EQ(link.code, kEngineOk);
  const ROUND_TRIP_PAIR pair{rgb.profile, 0, rgb.profile, 1};
  EXPECT_EQ(BuildRoundTripTable(&pair, nullptr), kEngineErrArgument);
  EXPECT_EQ(BuildRoundTripTable(nullptr, nullptr), kEngineErrArgument);
  CMM_LUT table{};
  const ROUND_TRIP_PAIR withLink{rgb.profile, 0, link.profile, 1};
  EXPECT_EQ(BuildRoundTripTable(&withLink, &table), kEngineErrUnsupported);
  EXPECT_EQ(table.dataHandle, nullptr);
}

// ---- Round trips ---------------------------------------------------------------------

// 65535 k / 16 rounded: the identity at 17 entries.
uint16_t Sixteenth(double k) { return static_cast<uint16_t>(k * 65535.0 / 16.0 + 0.5); }

// A version-2 RGB profile with Lab connection space whose round trip at any
// intent maps L through `curve` (17 values at L = k/16): out through
// R = G = B = L, back through L = curve(clutL(R)) with neutral a and b.
// clutL runs from `clutBlack` at R = 0 to 65535 at R = 1.
std::vector<uint8_t> RgbRoundTrip(const std::vector<uint16_t>& curve, uint16_t clutBlack = 0) {
  std::vector<uint16_t> out(8 * 3), back(8 * 3);
  for (int node = 0; node < 8; ++node) {
    const bool high = (node >> 2 & 1) != 0;  // the first input: L, or R
    for (int c = 0; c < 3; ++c) out[node * 3 + c] = high ? 65535 : 0;
    back[node * 3] = high ? 65535 : clutBlack;
    back[node * 3 + 1] = back[node * 3 + 2] = 0x8000;
  }
  IccLut b2a;
  for (int k = 0; k < 6; ++k) b2a.input_tables.push_back(k % 2 == 0 ? 0 : 65535);
  b2a.output_tables = b2a.input_tables;
  b2a.clut = out;
  IccLut a2b;
  a2b.input_tables = b2a.input_tables;
  a2b.output_entries = 17;
  a2b.output_tables = curve;
  for (int k = 0; k < 17; ++k) a2b.output_tables.push_back(Sixteenth(k));
  for (int k = 0; k < 17; ++k) a2b.output_tables.push_back(Sixteenth(k));
  a2b.clut = back;
  const auto outward = fixtures::IccLut16(b2a);
  const auto backward = fixtures::IccLut16(a2b);
  return IccProfileBuilder()
      .DeviceClass("prtr")
      .ColourSpace("RGB ")
      .ConnectionSpace("Lab ")
      .Tag("A2B0", backward)
      .Tag("A2B1", backward)
      .Tag("B2A0", outward)
      .Tag("B2A1", outward)
      .Build();
}

TEST(BlackPointRoundTrip, ShadowRulesOfMadeProfiles) {
  // Intent 0 looks at 0.03 <= y < 0.25. L 0 at node 0, 0.02 at node 1 and
  // full from node 2: only the rise of the second cell lies in the window,
  // at i = 17, 18, 19 (i = 16 gives y 0.020, i = 20 y 0.265).
  std::vector<uint16_t> threePoints(17, 65535);
  threePoints[0] = 0;
  threePoints[1] = 1311;
  // Intent 1: clutL(0) = 0.1 and the curve (v - 0.1)/0.9 undo each other
  // above L* 3: a straight round trip keeps the initial black, which is
  // the corner of the A2B1 table.
  std::vector<uint16_t> straight(17);
  for (int k = 0; k < 17; ++k) {
    const double v = (k / 16.0 - 6554 / 65535.0) / (1 - 6554 / 65535.0);
    straight[k] = static_cast<uint16_t>(std::clamp(v, 0.0, 1.0) * 65535 + 0.5);
  }
  // Intent 0: L out = (L - 0.125)/0.875 above 0.125, probed in version-2
  // Lab (L x 256/257): the fitted line meets 0 at L* 12.5 x 257/256.
  std::vector<uint16_t> line(17);
  for (int k = 0; k < 17; ++k) line[k] = static_cast<uint16_t>(std::max(0.0, (k / 16.0 - 0.125) / 0.875) * 65535 + 0.5);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int32_t intent;
    double l;
    double tolerance = 1e-9;
  } cases[] = {
      {"three shadow points", RgbRoundTrip(threePoints), 0, 0.0},
      {"straight mid-range", RgbRoundTrip(straight, 6554), 1, 6554 / 65535.0},
      {"flat", RgbRoundTrip(std::vector<uint16_t>(17, 30000)), 0, 0.0},
      {"shadow fit", RgbRoundTrip(line), 0, 0.125 * 257 / 256, 2e-4},
  };
  for (const Case& c : cases) {
    Opened o(c.bytes);
    ASSERT_EQ(o.code, kEngineOk) << c.name;
    double lab[3] = {-1, -1, -1};
    ASSERT_EQ(RoundTripBlackPoint(o.profile, c.intent, 3, 1, lab), kEngineOk) << c.name;
    EXPECT_NEAR(lab[0], c.l, c.tolerance) << c.name;
    EXPECT_DOUBLE_EQ(lab[1], kN) << c.name;
    EXPECT_DOUBLE_EQ(lab[2], kN) << c.name;
  }
}

TEST(BlackPointRoundTrip, FlatCurveKeepsTheInitialColour) {
  // A CMYK printer whose A2B tables give one colour everywhere: the
  // perceptual black of intent 1 is that colour, and the flat round trip
  // gives L 0 with its a' and b'.
  Opened o(FlatPrinter({19661, 39321, 26214}, "01"));
  ASSERT_EQ(o.code, kEngineOk);
  double initial[3];
  ASSERT_EQ(InitialBlackPoint(o.profile, 1, 3, 4, initial), kEngineOk);
  // Version-2 Lab: the table's values x 257/256 (within 0.1 of a* and b*).
  EXPECT_NEAR(initial[0], 19661 / 65535.0 * 257 / 256, 4e-4);
  EXPECT_NEAR(initial[1], 39321 / 65535.0 * 257 / 256, 4e-4);
  EXPECT_NEAR(initial[2], 26214 / 65535.0 * 257 / 256, 4e-4);
  double lab[3];
  ASSERT_EQ(RoundTripBlackPoint(o.profile, 1, 3, 4, lab), kEngineOk);
  EXPECT_EQ(lab[0], 0.0);
  EXPECT_EQ(lab[1], initial[1]);
  EXPECT_EQ(lab[2], initial[2]);
  // A source black from the same round trip: L' 0.3 stays, made neutral.
  BLACK_POINT source{};
  ASSERT_EQ(SourceBlackPoint(o.profile, 1, 3, 4, &source), kEngineOk);
  EXPECT_NEAR(source.words[0] / 65536.0, initial[0], 1e-4);
}

TEST(BlackPointRoundTrip, SourceBlackOfAPrinterIsAtMostHalfLightness) {
  // The perceptual round trip of the neutral black gives L' 0.7: the source
  // black becomes L* 50, neutral.
  Opened o(FlatPrinter({45875, 1000, 60000}, "0"));
  ASSERT_EQ(o.code, kEngineOk);
  BLACK_POINT source{};
  ASSERT_EQ(SourceBlackPoint(o.profile, 0, 3, 4, &source), kEngineOk);
  EXPECT_EQ(Words(source), HalfLightnessBlack());
}

TEST(BlackPointRoundTrip, EveryFailedAllocationIsReported) {
  Opened o(RgbRoundTrip(std::vector<uint16_t>(17, 30000)));
  ASSERT_EQ(o.code, kEngineOk);
  const ROUND_TRIP_PAIR pair{o.profile, 0, o.profile, 1};
  int32_t failures = 0;
  for (uint32_t n = 1; n < 10000; ++n) {
    CMM_LUT table{};
    codec::CmmFailAllocation(n);
    const int32_t r = BuildRoundTripTable(&pair, &table);
    codec::CmmFailAllocation(0);
    if (r == kEngineOk) {
      FreeRoundTripTable(&table);
      break;
    }
    ++failures;
    EXPECT_EQ(r, kEngineErrMemory) << "allocation " << n;
    EXPECT_EQ(table.dataHandle, nullptr) << "allocation " << n;
  }
  EXPECT_GT(failures, 3);
}

}  // namespace
}  // namespace vorn::colour
