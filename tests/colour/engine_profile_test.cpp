// The colour engine's profile object and profile steps on made profiles:
// opening and its refusals, the result-code table, header codes, profile
// kinds, the elements of input and output steps and their release, and the
// Lab functions.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "common/codec/cmm_system.h"
#include "halftone/colour/engine/cmm_profiles.h"
#include "halftone/colour/engine/engine_codes.h"
#include "halftone/colour/engine/profile_object.h"
#include "halftone/colour/engine/profile_step.h"
#include "halftone/colour/lab_functions.h"
#include "tests/colour/opened_profile.h"
#include "tools/fixtures/icc_builder.h"
#include "tools/fixtures/temp_dir.h"

namespace vorn::colour {
namespace {

using fixtures::BeWriter;
using fixtures::IccCurv;
using fixtures::IccLut;
using fixtures::IccProfileBuilder;
using fixtures::IccXyz;
using test::Opened;

// A lut16 or lut8 of 3 inputs, 3 outputs and 2 grid points with identity
// tables.
std::vector<uint8_t> Lut(bool sixteen) {
  IccLut lut;
  // The two forms differ in table length as well as depth: the 16-bit one has two entries, 0 and
  // 65535, and the 8-bit one has 256 entries that each hold their own index.
  const uint16_t top = sixteen ? 65535 : 255;
  const int entries = sixteen ? 2 : 256;
  for (int c = 0; c < 3; ++c) {
    for (int k = 0; k < entries; ++k) {
      const auto v = static_cast<uint16_t>(sixteen ? k * top : k);
      lut.input_tables.push_back(v);
      lut.output_tables.push_back(v);
    }
  }
  // Two grid points on three axes make 8 nodes. Channel c reads bit 2 - c, so the first channel
  // varies slowest: node 4 is binary 100 and stores (top, 0, 0), the same corner as its input.
  for (int node = 0; node < 8; ++node) {
    for (int c = 0; c < 3; ++c) lut.clut.push_back((node >> (2 - c) & 1) != 0 ? top : 0);
  }
  return sixteen ? fixtures::IccLut16(lut) : fixtures::IccLut8(lut);
}

// A tag whose type signature equals its tag name. The step tests depend on its presence and that
// signature.
std::vector<uint8_t> Grdi() { return BeWriter().Sig("grdi").Zeros(4).U16(9).U16(17).U16(2).U16(1).U16(2).Take(); }

// X 0.95 and Z 1.08 lie well away from D50's 0.9642 and 0.8249, so a white element read from this
// tag cannot be mistaken for the D50 fallback.
std::vector<uint8_t> White() { return IccXyz({{0.95, 1.0, 1.08}}); }

// The colorants add up to about D50: the Y values 0.2225 + 0.7169 + 0.0606 make 1.0 and the X
// values make 0.9643. Returns the builder it was given, so calls can be nested and chained.
IccProfileBuilder& AddMatrix(IccProfileBuilder& b) {
  return b.Tag("rXYZ", IccXyz({{0.4361, 0.2225, 0.0139}}))
      .Tag("gXYZ", IccXyz({{0.3851, 0.7169, 0.0971}}))
      .Tag("bXYZ", IccXyz({{0.1431, 0.0606, 0.7141}}));
}

// Two entries, 0 and 65535, make a straight line. All three tags are added because a curves
// element needs the full set.
IccProfileBuilder& AddTrc(IccProfileBuilder& b) {
  return b.Tag("rTRC", IccCurv({0, 65535})).Tag("gTRC", IccCurv({0, 65535})).Tag("bTRC", IccCurv({0, 65535}));
}

// A step that is always released, whatever the build returned.
struct Step {
  PROFILE_STEP step{};
  // Starts as an error, so a Step that was never built does not look like a success.
  int32_t code = kEngineErrOther;
  // Needs no check for an empty step, since FreeStepElements answers that with an error code and
  // releases nothing. Hand a Step on by pointer, as Build does: a copy would hold the same
  // elements and release them again.
  ~Step() { FreeStepElements(&step); }
  std::vector<int32_t> Kinds() const {
    std::vector<int32_t> kinds;
    for (int32_t k = 0; k < step.elementCount; ++k) kinds.push_back(step.elements[k].kind);
    return kinds;
  }
  // Does no range check; the tests look at the build code or at Kinds before they index.
  const STEP_ELEMENT& At(int32_t k) const { return step.elements[k]; }
};

// Uses one profile as both source and target, so an output step's demand for a usable source is
// judged on the same tags. Each call in these tests gets a fresh Step.
void Build(CMM_PROFILE* p, int32_t direction, int32_t intent, Step* s, uint32_t flags = 0) {
  const PROFILE_PAIR pair{p, intent, p, intent};
  s->code = BuildProfileStep(&pair, direction, flags, &s->step);
}

// ---- Opening ------------------------------------------------------------------------

TEST(EngineOpen, LocationChecksLeaveDataAndHandleUntouched) {
  std::vector<uint8_t> bytes = IccProfileBuilder().Build();
  const std::vector<uint8_t> copy = bytes;
  // An arbitrary address that is only compared, never dereferenced. A bad location must leave the
  // caller's handle as it was, unlike a refused profile, which sets it to null.
  auto* sentinel = reinterpret_cast<CMM_PROFILE*>(0x1234);
  // Each case breaks one thing about the location. The last two carry valid data and size, so the
  // kind alone must cause the refusal.
  struct Case {
    const char* name;
    PROFILE_LOCATION loc;
  } cases[] = {
      {"memory of size 0", {kProfileInMemory, bytes.data(), 0}},
      {"memory of negative size", {kProfileInMemory, bytes.data(), -5}},
      {"memory without data", {kProfileInMemory, nullptr, 200}},
      {"file without a name", {kProfileInFile, nullptr, 0}},
      {"kind 2", {kProfileInMemoryAlt, bytes.data(), static_cast<int32_t>(bytes.size())}},
      {"kind -1", {-1, bytes.data(), static_cast<int32_t>(bytes.size())}},
  };
  for (const Case& c : cases) {
    CMM_PROFILE* p = sentinel;
    EXPECT_EQ(CmmOpenProfile(&c.loc, &p), kEngineErrArgument) << c.name;
    EXPECT_EQ(p, sentinel) << c.name;
  }
  CMM_PROFILE* p = sentinel;
  EXPECT_EQ(CmmOpenProfile(nullptr, &p), kEngineErrArgument);
  EXPECT_EQ(p, sentinel);
  // One comparison after all the refused calls shows that none of them wrote to the caller's
  // memory.
  EXPECT_EQ(bytes, copy);
  // The location is valid here, so the error can come only from the missing place for the handle.
  PROFILE_LOCATION good{kProfileInMemory, bytes.data(), static_cast<int32_t>(bytes.size())};
  EXPECT_EQ(CmmOpenProfile(&good, nullptr), kEngineErrArgument);
}

TEST(EngineOpen, FileAndMemoryProfiles) {
  fixtures::TempDir dir;
  const std::string path = dir.path() + "/matrix.icc";
  IccProfileBuilder b;
  AddTrc(AddMatrix(b)).Tag("wtpt", White());
  b.WriteTo(path);
  PROFILE_LOCATION file{kProfileInFile, path.c_str(), 0};
  CMM_PROFILE* p = nullptr;
  ASSERT_EQ(CmmOpenProfile(&file, &p), kEngineOk);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(GetProfileKind(p, kStepInput), kProfileKindMatrix);
  EXPECT_EQ(CmmCloseProfile(p), kEngineOk);

  const std::string missing = dir.path() + "/absent.icc";
  PROFILE_LOCATION absent{kProfileInFile, missing.c_str(), 0};
  // This location is well formed and the failure comes from the file itself, so the handle is
  // expected to be cleared and not left at its old value.
  p = reinterpret_cast<CMM_PROFILE*>(0x1234);
  EXPECT_EQ(CmmOpenProfile(&absent, &p), kEngineErrStream);
  EXPECT_EQ(p, nullptr);
  // Closing a null profile is reported as an argument error; it is not a silent success.
  EXPECT_EQ(CmmCloseProfile(nullptr), kEngineErrArgument);
}

// Each case changes the header fields of a builder that otherwise opens. A wrong file signature is
// a data error, while an unlisted class or colour space is an unsupported one. The limits differ
// by role: 5CLR is refused as data, yet 9CLR passes as a connection space and ACLR does not.
TEST(EngineOpen, HeaderRefusals) {
  struct Case {
    const char* name;
    IccProfileBuilder builder;
    int32_t code;
  } cases[] = {
      {"no acsp", IccProfileBuilder().FileSignature("acsx"), kEngineErrData},
      {"named colour", IccProfileBuilder().DeviceClass("nmcl"), kEngineErrUnsupported},
      {"unknown class", IccProfileBuilder().DeviceClass("xxxx"), kEngineErrUnsupported},
      {"XYZ data", IccProfileBuilder().ColourSpace("XYZ "), kEngineErrUnsupported},
      {"Luv data", IccProfileBuilder().ColourSpace("Luv "), kEngineErrUnsupported},
      {"5CLR data", IccProfileBuilder().ColourSpace("5CLR"), kEngineErrUnsupported},
      {"Luv PCS", IccProfileBuilder().ConnectionSpace("Luv "), kEngineErrUnsupported},
      {"AC LR PCS", IccProfileBuilder().ConnectionSpace("ACLR"), kEngineErrUnsupported},
      {"XYZ PCS", IccProfileBuilder().ConnectionSpace("XYZ "), kEngineOk},
      {"9CLR PCS of a link", IccProfileBuilder().DeviceClass("link").ConnectionSpace("9CLR"), kEngineOk},
      {"GRAY abstract", IccProfileBuilder().DeviceClass("abst").ColourSpace("GRAY"), kEngineOk},
      {"4CLR colour space", IccProfileBuilder().DeviceClass("spac").ColourSpace("4CLR"), kEngineOk},
  };
  for (Case& c : cases) {
    Opened o(c.builder.Build());
    EXPECT_EQ(o.code, c.code) << c.name;
    // The handle must be null exactly when the open fails, so callers may test either one.
    EXPECT_EQ(o.profile == nullptr, c.code != kEngineOk) << c.name;
  }
}

// ---- Codes -----------------------------------------------------------------------------

TEST(EngineCodes, MapCmmErrorKeepsTheTableAndFoldsTheRest) {
  // Codes in the table come back unchanged, 0 included.
  for (int32_t code : {0, -1000, -1200, -1201, -1400, -1600, -1800, -2000, -2200, -2400, -2600, -2800, -3000}) {
    EXPECT_EQ(MapCmmError(code), code);
  }
  // The values -999 and -1500 lie just outside and between table codes, so a mere range check
  // would not pass. Positive codes and the smallest integer fold into the same result.
  for (int32_t code : {-1, -1500, 7, 1000, -999, INT32_MIN}) EXPECT_EQ(MapCmmError(code), kEngineErrOther) << code;
}

TEST(EngineCodes, ColourSpaceAndClassCodes) {
  // GCLR and 1CLR sit just past either end of the counted spaces, and "rgb " shows that case
  // matters. An unknown space gives 0.
  const std::pair<const char*, int32_t> spaces[] = {
      {"RGB ", 1}, {"GRAY", 2}, {"Lab ", 3}, {"CMYK", 4}, {"XYZ ", 5}, {"2CLR", 6}, {"3CLR", 7}, {"Luv ", 7},
      {"YCbr", 7}, {"Yxy ", 7}, {"HSV ", 7}, {"HLS ", 7}, {"CMY ", 7}, {"4CLR", 8}, {"9CLR", 13}, {"ACLR", 14},
      {"FCLR", 19}, {"GCLR", 0}, {"1CLR", 0}, {"rgb ", 0}, {"nmcl", 0}};
  for (const auto& [sig, code] : spaces) EXPECT_EQ(ColourSpaceCode(sig), code) << sig;
  // An unknown class gives -1 and not 0, because 0 is already the code of "scnr".
  const std::pair<const char*, int32_t> classes[] = {{"scnr", 0}, {"mntr", 1}, {"prtr", 2}, {"link", 3},
                                                     {"spac", 4}, {"abst", 5}, {"nmcl", 6}, {"PRTR", -1}};
  for (const auto& [sig, code] : classes) EXPECT_EQ(DeviceClassCode(sig), code) << sig;
}

TEST(EngineCodes, HeaderCodesAndVersion) {
  // The reader alone opens a class the engine has no code for.
  std::vector<uint8_t> bytes = IccProfileBuilder().DeviceClass("xxxx").ColourSpace("CMYK").ConnectionSpace("Lab ")
                                   .Version(4, 0x30).Build();
  PROFILE_LOCATION loc{kProfileInMemory, bytes.data(), static_cast<int32_t>(bytes.size())};
  CMM_PROFILE* p = nullptr;
  ASSERT_EQ(IccOpenProfile(&loc, &p), kIccOk);
  // A marker value that shows whether a call wrote its result.
  int32_t code = 77;
  EXPECT_EQ(GetProfileClass(p, &code), kEngineErrData);
  EXPECT_EQ(code, 77);
  // Selector 3 names no header field, yet the call reports success and leaves the output alone. A
  // caller cannot tell from the return code that a value was written, so the output needs a
  // starting value.
  EXPECT_EQ(GetHeaderCode(p, 3, &code), kEngineOk);
  EXPECT_EQ(code, 77);
  EXPECT_EQ(GetHeaderCode(p, kHeaderDataSpace, &code), kEngineOk);
  EXPECT_EQ(code, 4);
  EXPECT_EQ(GetHeaderCode(p, kHeaderConnectionSpace, &code), kEngineOk);
  EXPECT_EQ(code, 3);
  int32_t version = 0;
  EXPECT_EQ(GetProfileVersion(p, &version), kEngineOk);
  // Only the major number is reported; the 0x30 given to the builder does not show.
  EXPECT_EQ(version, 4);
  // Closed through the reader, as it was opened through the reader.
  IccCloseProfile(p);
}

TEST(EngineCodes, IntentTagNames) {
  // Intent 3 and values outside 0 to 3 all give the names of intent 1. A built step need not
  // follow this for such values: the table test below sees intent 9 end at A2B0.
  const std::array<const char*, 3> expected[] = {
      {"0", "A2B0", "B2A0"}, {"1", "A2B1", "B2A1"}, {"2", "A2B2", "B2A2"}, {"3", "A2B1", "B2A1"},
      {"7", "A2B1", "B2A1"}, {"-1", "A2B1", "B2A1"}};
  for (const auto& e : expected) {
    char a2b[5];
    char b2a[5];
    // Each buffer holds four characters and a terminator. Filling it with 'x' makes sure that the
    // final zero was written by the function and was not there by luck.
    std::memset(a2b, 'x', 5);
    std::memset(b2a, 'x', 5);
    IntentTagNames(std::stoi(e[0]), a2b, b2a);
    EXPECT_STREQ(a2b, e[1]) << e[0];
    EXPECT_STREQ(b2a, e[2]) << e[0];
  }
}

// ---- Lab functions ---------------------------------------------------------------------

TEST(EngineLab, WhiteAndBlackValues) {
  double lab[3];
  // The input is D50 white, so each ratio to white is 1 and L is 100. The a and b results carry an
  // offset of 128, which makes 128 the neutral value.
  XyzToLab(0.9642, 1.0, 0.82491, lab);
  EXPECT_NEAR(lab[0], 100.0, 1e-9);
  EXPECT_NEAR(lab[1], 128.0, 1e-9);
  EXPECT_NEAR(lab[2], 128.0, 1e-9);
  XyzToLab(0, 0, 0, lab);  // the linear part: L 0, neutral a and b
  EXPECT_NEAR(lab[0], 0.0, 1e-9);
  EXPECT_NEAR(lab[1], 128.0, 1e-9);
  double xyz[3];
  // The inverse takes its arguments scaled to 0 to 1: L over 100, and the offset a and b over 255.
  // The output of XyzToLab must therefore be rescaled before it is passed in.
  LabToXyz(1.0, 128.0 / 255.0, 128.0 / 255.0, xyz);
  EXPECT_NEAR(xyz[0], 0.9642, 1e-12);
  EXPECT_NEAR(xyz[1], 1.0, 1e-12);
  EXPECT_NEAR(xyz[2], 0.82491, 1e-12);
  LabToXyz(0.0, 128.0 / 255.0, 128.0 / 255.0, xyz);
  EXPECT_NEAR(xyz[1], 0.0, 1e-15);
  // L* 50: fy = 66/116, Y = fy^3.
  LabToXyz(0.5, 128.0 / 255.0, 128.0 / 255.0, xyz);
  EXPECT_NEAR(xyz[1], 0.1841865, 1e-6);
  // Below 16/116, about 0.138, the linear formula would turn negative, so the result is held at 0.
  // For 0.2 it gives 0.0621 x 0.1284, about 0.00797.
  EXPECT_EQ(LabInverseClampedF(0.1), 0.0);
  EXPECT_EQ(LabInverseClampedF(-3.0), 0.0);
  EXPECT_NEAR(LabInverseClampedF(0.2), (0.2 - 16.0 / 116.0) * 0.12841854934601665, 1e-15);
}

// ---- Steps -------------------------------------------------------------------------------

TEST(EngineStep, TableProfileIntentsAndDirections) {
  // A2B0 a lut16, A2B1 a lut8, B2A0 a lut16, B2A1 a lut8: the table's type
  // shows which tag an intent took.
  IccProfileBuilder b;
  b.DeviceClass("prtr").ColourSpace("RGB ").ConnectionSpace("Lab ").Version(4, 0x20).Illuminant(0.9642, 1.0, 0.8249)
      .Tag("A2B0", Lut(true)).Tag("A2B1", Lut(false)).Tag("B2A0", Lut(true)).Tag("B2A1", Lut(false))
      .Tag("wtpt", White());
  Opened o(b.Build());
  ASSERT_EQ(o.code, kEngineOk);
  // Intent 3 takes the same table as intent 1 and adds the white point, after the table on input
  // and before it on output.
  struct Case {
    int32_t direction;
    int32_t intent;
    std::vector<int32_t> kinds;
    uint32_t tableType;
  } cases[] = {
      {kStepInput, 0, {kElementTable}, kTagMft2},
      {kStepInput, 1, {kElementTable}, kTagMft1},
      {kStepInput, 2, {kElementTable}, kTagMft2},  // no A2B2: A2B0
      {kStepInput, 3, {kElementTable, kElementWhite}, kTagMft1},
      {kStepInput, 9, {kElementTable}, kTagMft2},  // no name: the fallback
      {kStepOutput, 0, {kElementTable}, kTagMft2},
      {kStepOutput, 2, {kElementTable}, kTagMft2},
      {kStepOutput, 3, {kElementWhite, kElementTable}, kTagMft1},
  };
  for (const Case& c : cases) {
    Step s;
    Build(o.profile, c.direction, c.intent, &s);
    // Stops here on a failure, because the checks below read the step's elements.
    ASSERT_EQ(s.code, kEngineOk) << c.direction << "/" << c.intent;
    EXPECT_EQ(s.Kinds(), c.kinds) << c.direction << "/" << c.intent;
    EXPECT_EQ(s.step.version, 4);
    EXPECT_EQ(s.step.kind, kProfileKindTable);
    const bool input = c.direction == kStepInput;
    // Code 1 is RGB and 3 is Lab; the two change places with the direction.
    EXPECT_EQ(s.step.inputSpace, input ? 1 : 3);
    EXPECT_EQ(s.step.outputSpace, input ? 3 : 1);
    // The header values as numerators over 65536: 0.9642 gives 63189.8, rounded to 63190, and
    // 0.8249 gives 54060.6, rounded to 54061.
    const std::array<int32_t, 6> illuminant{63190, 65536, 65536, 65536, 54061, 65536};
    EXPECT_EQ(std::vector<int32_t>(s.step.illuminant, s.step.illuminant + 6),
              std::vector<int32_t>(illuminant.begin(), illuminant.end()));
    for (int32_t k = 0; k < s.step.elementCount; ++k) {
      if (s.At(k).kind == kElementTable) {
        EXPECT_EQ(s.At(k).table.lut->tagType, c.tableType);
      }
      if (s.At(k).kind == kElementWhite) {
        // 0.95, 1.0, 1.08 as s15Fixed16 numerators.
        const std::vector<int32_t> white(s.At(k).white.words, s.At(k).white.words + 6);
        EXPECT_EQ(white, (std::vector<int32_t>{62259, 65536, 65536, 65536, 70779, 65536}));
      }
    }
  }
  // Direction 2 is neither input nor output. The build fails without elements but has already set
  // the version, so a failed step is not necessarily blank.
  Step bad;
  Build(o.profile, 2, 0, &bad);
  EXPECT_EQ(bad.code, kEngineErrArgument);
  EXPECT_EQ(bad.step.elements, nullptr);
  EXPECT_EQ(bad.step.version, 4);
}

TEST(EngineStep, KindsAndElementsOfMadeProfiles) {
  // Each case builds both directions at one intent. The kinds lists count only where the code
  // beside them is kEngineOk.
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::vector<uint8_t>>> tags;
    int32_t intent;
    int32_t inputCode;
    std::vector<int32_t> inputKinds;
    int32_t outputCode;
    std::vector<int32_t> outputKinds;
  };
  const auto xyz = IccXyz({{0.4, 0.2, 0.02}});
  const auto curve = IccCurv({0, 65535});
  const auto para = fixtures::IccPara(0, {2.2});
  // Presence picks the kind for each direction: A2B0 with kTRC and no B2A0 gives a table on input
  // and grey on output. A tag that is present with the wrong type fails the step and is not
  // skipped: gTRC stored as XYZ is an error, while a profile with no TRC tags at all builds a
  // matrix alone.
  const std::vector<Case> cases = {
      {"A2B1 without A2B0 and nothing else", {{"A2B1", Lut(true)}}, 1, kEngineErrData, {}, kEngineErrData, {}},
      {"A2B1 without A2B0 beside kTRC", {{"A2B1", Lut(true)}, {"kTRC", curve}}, 1, kEngineOk, {kElementGrey},
       kEngineOk, {kElementGrey}},
      {"matrix without TRC", {{"rXYZ", xyz}, {"gXYZ", xyz}, {"bXYZ", xyz}}, 0, kEngineOk, {kElementMatrix},
       kEngineOk, {kElementMatrix}},
      {"matrix with TRC, intent 3",
       {{"rXYZ", xyz}, {"gXYZ", xyz}, {"bXYZ", xyz}, {"rTRC", curve}, {"gTRC", para}, {"bTRC", curve}},
       3, kEngineOk, {kElementCurves, kElementMatrix, kElementWhite}, kEngineOk,
       {kElementWhite, kElementMatrix, kElementCurves}},
      {"TRC without matrix tags", {{"rTRC", curve}, {"gTRC", curve}, {"bTRC", curve}}, 0, kEngineErrData, {},
       kEngineErrData, {}},
      {"two colorants only", {{"rXYZ", xyz}, {"gXYZ", xyz}, {"kTRC", curve}}, 0, kEngineOk, {kElementGrey},
       kEngineOk, {kElementGrey}},
      {"grid information", {{"A2B0", Lut(true)}, {"B2A0", Lut(true)}, {"grdi", Grdi()}}, 0, kEngineOk,
       {kElementGrid, kElementTable}, kEngineOk, {kElementTable}},
      {"grid information alone", {{"A2B0", Lut(true)}, {"grdi", Grdi()}, {"kTRC", curve}}, 5, kEngineOk,
       {kElementGrid, kElementTable}, kEngineOk, {kElementGrey}},
      {"grid information of a matrix profile", {{"rXYZ", xyz}, {"gXYZ", xyz}, {"bXYZ", xyz}, {"grdi", Grdi()}}, 0,
       kEngineOk, {kElementMatrix}, kEngineOk, {kElementMatrix}},
      {"grey with intent 3", {{"kTRC", para}}, 3, kEngineOk, {kElementGrey, kElementWhite}, kEngineOk,
       {kElementWhite, kElementGrey}},
      {"rXYZ of type curv", {{"rXYZ", curve}, {"gXYZ", xyz}, {"bXYZ", xyz}}, 0, kEngineErrData, {}, kEngineErrData,
       {}},
      {"rXYZ of type curv after good curves",
       {{"rXYZ", curve}, {"gXYZ", xyz}, {"bXYZ", xyz}, {"rTRC", curve}, {"gTRC", curve}, {"bTRC", curve}}, 0,
       kEngineErrData, {}, kEngineErrData, {}},
      {"an XYZ with no value", {{"rXYZ", BeWriter().Sig("XYZ ").Zeros(4).Take()}, {"gXYZ", xyz}, {"bXYZ", xyz}}, 0,
       kEngineErrData, {}, kEngineErrData, {}},
      {"gTRC of type XYZ", {{"rXYZ", xyz}, {"gXYZ", xyz}, {"bXYZ", xyz}, {"rTRC", curve}, {"gTRC", xyz},
                            {"bTRC", curve}},
       0, kEngineErrData, {}, kEngineErrData, {}},
      {"kTRC of type XYZ", {{"kTRC", xyz}}, 0, kEngineErrData, {}, kEngineErrData, {}},
      {"A2B0 of type curv", {{"A2B0", curve}, {"B2A0", curve}}, 0, kEngineErrData, {}, kEngineErrData, {}},
      {"grdi of type curv", {{"A2B0", Lut(true)}, {"grdi", curve}}, 0, kEngineErrData, {}, kEngineErrData, {}},
  };
  for (const Case& c : cases) {
    IccProfileBuilder b;
    for (const auto& [sig, data] : c.tags) b.Tag(sig, data);
    Opened o(b.Build());
    // Every profile here opens, even those with unusable tags. Such tags come to light only when a
    // step is built.
    ASSERT_EQ(o.code, kEngineOk) << c.name;
    Step in;
    Build(o.profile, kStepInput, c.intent, &in);
    EXPECT_EQ(in.code, c.inputCode) << c.name;
    // Kinds are compared only after success, since a failed build may have left some elements in
    // place.
    if (in.code == kEngineOk) {
      EXPECT_EQ(in.Kinds(), c.inputKinds) << c.name;
    }
    Step out;
    Build(o.profile, kStepOutput, c.intent, &out);
    EXPECT_EQ(out.code, c.outputCode) << c.name;
    if (out.code == kEngineOk) {
      EXPECT_EQ(out.Kinds(), c.outputKinds) << c.name;
    }
  }
}

TEST(EngineStep, InvertedFlagsAndDecodedTags) {
  IccProfileBuilder b;
  AddTrc(AddMatrix(b));
  Opened o(b.Build());
  ASSERT_EQ(o.code, kEngineOk);
  Step in;
  Build(o.profile, kStepInput, 0, &in);
  ASSERT_EQ(in.code, kEngineOk);
  ASSERT_EQ(in.Kinds(), (std::vector<int32_t>{kElementCurves, kElementMatrix}));
  // An input step uses the tags as stored. The output step further down runs the same two elements
  // in reverse order, each marked as inverted, which undoes the chain.
  EXPECT_EQ(in.At(0).curves.inverted, 0);
  EXPECT_EQ(in.At(1).matrix.inverted, 0);
  EXPECT_EQ(in.At(0).curves.green->tagType, kTagCurv);
  // The record comes back untyped, so the cast must match the tag's type; CMM_TAG_XYZ fits only a
  // tag stored as XYZ.
  const auto* green = static_cast<const CMM_TAG_XYZ*>(CmmTagRecord(in.At(1).matrix.green));
  EXPECT_EQ(FixedNumerator(green->values[0].Y), 46983);  // round(0.7169 x 65536)
  Step out;
  Build(o.profile, kStepOutput, 0, &out, kFlagBlackPoint);
  ASSERT_EQ(out.code, kEngineOk);
  // Black-point compensation with both points at zero adds no element.
  ASSERT_EQ(out.Kinds(), (std::vector<int32_t>{kElementMatrix, kElementCurves}));
  EXPECT_EQ(out.At(0).matrix.inverted, 1);
  EXPECT_EQ(out.At(1).curves.inverted, 1);
  // The builder's default header has XYZ (5) as connection space and RGB (1) as data space, and an
  // output step runs from the first to the second.
  EXPECT_EQ(out.step.inputSpace, 5);
  EXPECT_EQ(out.step.outputSpace, 1);
  EXPECT_EQ(out.step.version, 2);
}

TEST(EngineStep, WhitePointFallsBackToD50) {
  const std::vector<int32_t> d50(kD50WhiteWords, kD50WhiteWords + 6);
  // Unlike the other tags a step reads, a white point of the wrong type does not fail the step. It
  // is treated as if it were missing.
  const std::vector<std::pair<const char*, std::vector<uint8_t>>> cases = {
      {"no wtpt", {}}, {"wtpt of type curv", IccCurv({0, 65535})}};
  for (const auto& [name, wtpt] : cases) {
    IccProfileBuilder b;
    // A curve with no entries stands for the identity and is enough to make a grey profile.
    b.Tag("kTRC", IccCurv({}));
    // An empty vector means that the tag is left out of the profile.
    if (!wtpt.empty()) b.Tag("wtpt", wtpt);
    Opened o(b.Build());
    ASSERT_EQ(o.code, kEngineOk);
    Step s;
    // Intent 3 is needed here, because the other intents add no white element.
    Build(o.profile, kStepInput, 3, &s);
    ASSERT_EQ(s.code, kEngineOk) << name;
    ASSERT_EQ(s.Kinds(), (std::vector<int32_t>{kElementGrey, kElementWhite})) << name;
    EXPECT_EQ(std::vector<int32_t>(s.At(1).white.words, s.At(1).white.words + 6), d50) << name;
  }
}

TEST(EngineStep, OutputStepNeedsAUsableSource) {
  IccProfileBuilder good;
  AddMatrix(good);
  Opened target(good.Build());
  // A profile without tags still opens; it just has no kind in either direction.
  Opened emptySource(IccProfileBuilder().Build());
  ASSERT_EQ(target.code, kEngineOk);
  ASSERT_EQ(emptySource.code, kEngineOk);
  PROFILE_STEP step{};
  // The source comes first and the target second. The target has a usable matrix, so the refusal
  // can come only from the source.
  const PROFILE_PAIR pair{emptySource.profile, 0, target.profile, 0};
  EXPECT_EQ(BuildProfileStep(&pair, kStepOutput, 0, &step), kEngineErrData);
  EXPECT_EQ(step.elements, nullptr);
  // A null source is an argument error, where an open but unusable source is a data error.
  const PROFILE_PAIR noSource{nullptr, 0, target.profile, 0};
  EXPECT_EQ(BuildProfileStep(&noSource, kStepOutput, 0, &step), kEngineErrArgument);
  EXPECT_EQ(BuildProfileStep(nullptr, kStepInput, 0, &step), kEngineErrArgument);
  EXPECT_EQ(BuildProfileStep(&pair, kStepInput, 0, nullptr), kEngineErrArgument);
}

// A directory entry that reaches past the file is refused before any buffer
// of its size is made.
TEST(EngineStep, TagPastTheFileIsMissingData) {
  IccProfileBuilder b;
  // Offset 144 is where a file with one directory entry ends: 128 bytes of header, 4 of tag count
  // and 12 of entry. Offset plus size is 0x80000080, more than a signed 32-bit number can hold, so
  // a bounds check that added them in that type would overflow.
  b.RawEntry("kTRC", 144, 0x7FFFFFF0u);
  Opened o(b.Build());
  ASSERT_EQ(o.code, kEngineOk);
  // The kind follows from the directory entry alone, so it is still grey although the data cannot
  // be read.
  EXPECT_EQ(GetProfileKind(o.profile, kStepInput), kProfileKindGrey);
  CMM_DECODED_TAG* tag = nullptr;
  EXPECT_EQ(FindTagData(o.profile, "kTRC", &tag), kEngineErrData);
  EXPECT_EQ(tag, nullptr);
  Step s;
  Build(o.profile, kStepInput, 0, &s);
  EXPECT_EQ(s.code, kEngineErrData);
}

TEST(EngineStep, FreeStepElements) {
  // A null step and a step without elements give the same code.
  EXPECT_EQ(FreeStepElements(nullptr), kEngineErrMissingRecord);
  PROFILE_STEP empty{};
  EXPECT_EQ(FreeStepElements(&empty), kEngineErrMissingRecord);
  IccProfileBuilder b;
  AddMatrix(b).Tag("kTRC", IccCurv({}));
  Opened o(b.Build());
  PROFILE_STEP step{};
  const PROFILE_PAIR pair{o.profile, 0, o.profile, 0};
  ASSERT_EQ(BuildProfileStep(&pair, kStepInput, 0, &step), kEngineOk);
  EXPECT_EQ(FreeStepElements(&step), kEngineOk);
  // Clearing the pointer is what makes the second release below return an error and touch nothing.
  EXPECT_EQ(step.elements, nullptr);
  EXPECT_EQ(FreeStepElements(&step), kEngineErrMissingRecord);  // released once only
}

// Every allocation of a full matrix build fails in turn: the step reports
// the memory or data failure, and what it made half-way is released by
// FreeStepElements (the sanitizer build sees any leak or double release).
TEST(EngineStep, FailuresHalfWayAreReleased) {
  IccProfileBuilder b;
  // Curves, matrix and white point tags together with intent 3 give the longest matrix step
  // without compensation, three elements, so the failure passes through the making of each.
  AddTrc(AddMatrix(b)).Tag("wtpt", White());
  Opened o(b.Build());
  ASSERT_EQ(o.code, kEngineOk);
  bool sawOk = false;
  // Raises n until a build gets through, which means that it needed fewer than n allocations. The
  // limit of 60 only keeps the loop finite.
  for (uint32_t n = 1; n < 60 && !sawOk; ++n) {
    for (int32_t direction : {kStepInput, kStepOutput}) {
      PROFILE_STEP step{};
      const PROFILE_PAIR pair{o.profile, 3, o.profile, 3};
      // Armed just before the build and switched off with 0 right after it, so that neither the
      // release nor the test's own work meets the failure.
      codec::CmmFailAllocation(n);
      const int32_t r = BuildProfileStep(&pair, direction, 0, &step);
      codec::CmmFailAllocation(0);
      if (r == kEngineOk) {
        sawOk = true;
        EXPECT_EQ(step.elementCount, 3);
      } else {
        EXPECT_TRUE(r == kEngineErrMemory || r == kEngineErrData) << n << ": " << r;
      }
      // The guard is needed because releasing a step without elements returns an error, which the
      // check inside would report as a failure.
      if (step.elements != nullptr) {
        EXPECT_EQ(FreeStepElements(&step), kEngineOk);
      }
    }
  }
  // Shows that the loop got past the last allocation; otherwise later failure points might have
  // gone untried.
  EXPECT_TRUE(sawOk);
}

}  // namespace
}  // namespace vorn::colour
