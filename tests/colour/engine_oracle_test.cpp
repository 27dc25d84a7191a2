// The colour engine's view of the real profiles of the Debian packages
// icc-profiles-free, colord-data and libgs-common against an independent
// reader (Little CMS 2): opening or refusal, header codes, version, profile
// kinds, and the elements of the input and output steps of every intent as
// the step rules derive them from that reader's tag list.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "halftone/colour/engine/cmm_profiles.h"
#include "halftone/colour/engine/engine_codes.h"
#include "halftone/colour/engine/profile_object.h"
#include "halftone/colour/engine/profile_step.h"
#include "tests/colour/icc_test_support.h"

namespace vorn::colour {
namespace {

using testing::PackageProfiles;
using testing::ReadFile;

// Takes the most significant byte as the first character, so 0x52474220 becomes "RGB " with its
// trailing space. The code tables and lists below hold the padded form, and a lookup without the
// space would miss.
std::string SigText(uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

// Packs the text back in the same byte order as SigText and needs four characters. The casts to
// uint8_t come first so that a negative char cannot spread its sign bits over the other bytes.
uint32_t SigValue(const std::string& s) {
  return uint32_t{static_cast<uint8_t>(s[0])} << 24 | uint32_t{static_cast<uint8_t>(s[1])} << 16 |
         uint32_t{static_cast<uint8_t>(s[2])} << 8 | static_cast<uint8_t>(s[3]);
}

// The codes of the class and colour-space signatures, written out.
const std::map<std::string, int32_t> kClassCodes = {{"scnr", 0}, {"mntr", 1}, {"prtr", 2}, {"link", 3},
                                                    {"spac", 4}, {"abst", 5}, {"nmcl", 6}};
// The xCLR signatures follow the hex digit plus 4: 2CLR is 6, 9CLR is 13, FCLR is 19. Code 7 is
// shared by 3CLR and several named three-channel spaces, so a code cannot be turned back into a
// signature. No entry uses 0.
const std::map<std::string, int32_t> kSpaceCodes = {
    {"RGB ", 1}, {"GRAY", 2}, {"Lab ", 3}, {"CMYK", 4}, {"XYZ ", 5},  {"2CLR", 6},  {"3CLR", 7},  {"Luv ", 7},
    {"YCbr", 7}, {"Yxy ", 7}, {"HSV ", 7}, {"HLS ", 7}, {"CMY ", 7},  {"4CLR", 8},  {"5CLR", 9},  {"6CLR", 10},
    {"7CLR", 11}, {"8CLR", 12}, {"9CLR", 13}, {"ACLR", 14}, {"BCLR", 15}, {"CCLR", 16}, {"DCLR", 17},
    {"ECLR", 18}, {"FCLR", 19}};

// Returns 0 for a signature outside the table, which Step reads as a reason to refuse.
int32_t SpaceCode(const std::string& s) {
  auto it = kSpaceCodes.find(s);
  return it == kSpaceCodes.end() ? 0 : it->second;
}

// Compares whole strings, trailing spaces included.
bool In(const std::string& s, const std::vector<std::string>& list) {
  for (const auto& e : list) {
    if (e == s) return true;
  }
  return false;
}

// Derives the expected results from the tag list and stored bytes as Little CMS gives them, using
// the engine's constants but none of its functions, so that the two sides stay independent. The
// handle is borrowed: the test opens and closes it, and it must stay open while the oracle is
// asked.
struct Oracle {
  cmsHPROFILE h;

  // Tells only that the directory lists the tag. Kind relies on this alone, and Step checks the
  // stored types afterwards.
  bool Has(const char* sig) const { return cmsIsTag(h, static_cast<cmsTagSignature>(SigValue(sig))) != 0; }
  // The stored type signature and size of a tag.
  std::string Type(const char* sig, uint32_t* size = nullptr) const {
    const auto s = static_cast<cmsTagSignature>(SigValue(sig));
    // With a null buffer the call returns just the stored size, which is 0 for a tag that is not
    // there.
    const cmsUInt32Number n = cmsReadRawTag(h, s, nullptr, 0);
    if (size != nullptr) *size = n;
    // Fewer than four bytes cannot hold a type signature. The empty string is in none of the
    // accepted lists, so the type checks fail on it.
    if (n < 4) return "";
    std::vector<uint8_t> raw(n);
    cmsReadRawTag(h, s, raw.data(), n);
    return std::string(reinterpret_cast<const char*>(raw.data()), 4);
  }
  // The 20 bytes are 4 of type signature, 4 reserved and 12 for one X, Y, Z triple. An XYZ tag
  // that stops after its first 8 bytes holds no value and fails.
  bool Colorant(const char* sig) const {
    uint32_t n = 0;
    return Type(sig, &n) == "XYZ " && n >= 20;
  }
  bool Curve(const char* sig) const { return In(Type(sig), {"curv", "para"}); }
  bool Table(const char* sig) const { return In(Type(sig), {"mft1", "mft2", "mAB ", "mBA "}); }

  // Decides by presence in a fixed order: table, matrix, grey. Only the tag ending in 0 counts for
  // a table, so a profile with A2B1 but no A2B0 is not a table profile. The answer can differ by
  // direction: A2B0 and kTRC without B2A0 give a table on input and grey on output.
  int32_t Kind(int32_t direction) const {
    if (Has(direction == kStepInput ? "A2B0" : "B2A0")) return kProfileKindTable;
    if (Has("rXYZ") && Has("gXYZ") && Has("bXYZ")) return kProfileKindMatrix;
    return Has("kTRC") ? kProfileKindGrey : kProfileKindNone;
  }

  // Gives three numerator and denominator pairs. A white point that is missing, or not stored as
  // an XYZ value, falls back to D50 and is no error. The pointer from cmsReadTag belongs to the
  // profile handle and is not freed here.
  std::vector<int32_t> White() const {
    const auto* w = static_cast<const cmsCIEXYZ*>(cmsReadTag(h, cmsSigMediaWhitePointTag));
    if (w == nullptr || !Colorant("wtpt")) return std::vector<int32_t>(kD50WhiteWords, kD50WhiteWords + 6);
    // Rounds to the nearest 1/65536: 0.9642 x 65536 = 63189.8 gives 63190.
    auto n = [](double v) { return static_cast<int32_t>(std::lround(v * 65536.0)); };
    return {n(w->X), 65536, n(w->Y), 65536, n(w->Z), 65536};
  }

  // On a refusal `kinds` stays empty, though `kind` and `table` may already be set.
  struct Expected {
    int32_t code = kEngineOk;
    std::vector<int32_t> kinds;
    std::string table;  // the table tag chosen
    int32_t kind = 0;
  };

  // The step rules over the tag list: which elements, in which order, and
  // whether every element's tags are of a type it reads.
  Expected Step(int32_t direction, int32_t intent) const {
    Expected e;
    const bool input = direction == kStepInput;
    e.kind = Kind(direction);
    // An output step also needs the profile to have a kind in the input direction, because the
    // test uses the same profile as source and target.
    if (e.kind == kProfileKindNone || (!input && Kind(kStepInput) == kProfileKindNone) ||
        SpaceCode(SigText(cmsGetColorSpace(h))) == 0 || SpaceCode(SigText(cmsGetPCS(h))) == 0) {
      e.code = kEngineErrData;
      return e;
    }
    bool typesFit = true;
    std::vector<int32_t> body;
    if (e.kind == kProfileKindTable) {
      // The names are packed four characters each, so intent 2 on input takes the substring at 8,
      // "A2B2". Intent 3 shares the table of intent 1. The intent must lie in 0 to 3, as the
      // string holds three names.
      const std::string names = input ? "A2B0A2B1A2B2" : "B2A0B2A1B2A2";
      const int index = intent == 3 ? 1 : intent;
      const std::string named = names.substr(4 * index, 4);
      // The fallback tag is sure to exist, since its presence is what made Kind return the table
      // kind.
      e.table = Has(named.c_str()) ? named : names.substr(0, 4);
      // Grid information counts on input only; an output step ignores the tag.
      if (input && Has("grdi")) {
        body.push_back(kElementGrid);
        typesFit = typesFit && Type("grdi") == "grdi";
      }
      body.push_back(kElementTable);
      typesFit = typesFit && Table(e.table.c_str());
    } else if (e.kind == kProfileKindMatrix) {
      // The curves need all three tags. If one is missing the step is the matrix alone, which is
      // not an error.
      const bool curves = Has("rTRC") && Has("gTRC") && Has("bTRC");
      if (curves) {
        body.push_back(kElementCurves);
        typesFit = typesFit && Curve("rTRC") && Curve("gTRC") && Curve("bTRC");
      }
      body.push_back(kElementMatrix);
      typesFit = typesFit && Colorant("rXYZ") && Colorant("gXYZ") && Colorant("bXYZ");
      // Input applies curves and then the matrix; output undoes them in the opposite order.
      if (!input && curves) std::swap(body.front(), body.back());
    } else {
      body.push_back(kElementGrey);
      typesFit = typesFit && Curve("kTRC");
    }
    if (!typesFit) {
      e.code = kEngineErrData;
      return e;
    }
    // The white point stands at the connection-space end of the step: first on output, last on
    // input.
    if (intent == 3 && !input) e.kinds.push_back(kElementWhite);
    e.kinds.insert(e.kinds.end(), body.begin(), body.end());
    if (intent == 3 && input) e.kinds.push_back(kElementWhite);
    return e;
  }
};

// The decoded type index of a stored table type.
uint32_t TableTypeIndex(const std::string& type) {
  // Every type not named here ends as kTagMba, so the result means something only for a type that
  // Table accepts.
  if (type == "mft2") return kTagMft2;
  if (type == "mft1") return kTagMft1;
  return type == "mAB " ? kTagMab : kTagMba;
}

TEST(EngineOracle, PackageProfilesOpenAndFormSteps) {
  const std::vector<std::string> files = PackageProfiles();
  if (files.empty()) GTEST_SKIP() << "no package profiles installed";
  int opened = 0;
  int refused = 0;
  int named = 0;
  int built = 0;
  int failed = 0;
  for (const std::string& path : files) {
    SCOPED_TRACE(path);
    const std::vector<uint8_t> bytes = ReadFile(path);
    cmsHPROFILE h = cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
    ASSERT_NE(h, nullptr);
    const Oracle oracle{h};
    const std::string cls = SigText(cmsGetDeviceClass(h));
    const std::string data = SigText(cmsGetColorSpace(h));
    const std::string pcs = SigText(cmsGetPCS(h));
    // The connection-space list is wider than the data-space list: 5CLR to 9CLR and XYZ pass as a
    // connection space but are refused as a data space. Named-colour profiles fail on their class.
    const bool accepted = In(cls, {"scnr", "mntr", "prtr", "spac", "abst", "link"}) &&
                          In(data, {"Lab ", "RGB ", "CMYK", "3CLR", "4CLR", "GRAY"}) &&
                          In(pcs, {"XYZ ", "Lab ", "RGB ", "CMYK", "GRAY", "3CLR", "4CLR", "5CLR", "6CLR", "7CLR",
                                   "8CLR", "9CLR"});
    const int32_t expected = accepted ? kEngineOk : kEngineErrUnsupported;
    // Pins one known package profile as a refusal, so that a mistake in the lists above cannot
    // quietly accept it. The length test keeps the subtraction from wrapping on a short path.
    if (path.size() >= 12 && path.compare(path.size() - 12, 12, "LCMSXYZI.ICM") == 0) {
      EXPECT_EQ(data, "XYZ ");
      EXPECT_FALSE(accepted);
    }
    if (cls == "nmcl") {
      ++named;
      // Refused by the reader itself.
      PROFILE_LOCATION loc{kProfileInMemory, bytes.data(), static_cast<int32_t>(bytes.size())};
      CMM_PROFILE* p = nullptr;
      EXPECT_EQ(IccOpenProfile(&loc, &p), kIccErrRefused);
      EXPECT_EQ(p, nullptr);
    }

    PROFILE_LOCATION fileLoc{kProfileInFile, path.c_str(), 0};
    // The handles start as a non-null value that is never dereferenced, so the null checks after a
    // refusal prove that the call cleared them.
    CMM_PROFILE* fromFile = reinterpret_cast<CMM_PROFILE*>(0x1);
    EXPECT_EQ(CmmOpenProfile(&fileLoc, &fromFile), expected);
    PROFILE_LOCATION memLoc{kProfileInMemory, bytes.data(), static_cast<int32_t>(bytes.size())};
    CMM_PROFILE* p = reinterpret_cast<CMM_PROFILE*>(0x1);
    EXPECT_EQ(CmmOpenProfile(&memLoc, &p), expected);
    if (expected != kEngineOk) {
      EXPECT_EQ(fromFile, nullptr);
      EXPECT_EQ(p, nullptr);
      ++refused;
      cmsCloseProfile(h);
      continue;
    }
    ++opened;
    ASSERT_NE(p, nullptr);
    ASSERT_NE(fromFile, nullptr);

    for (CMM_PROFILE* q : {fromFile, p}) {
      int32_t code = -99;
      EXPECT_EQ(GetProfileClass(q, &code), kEngineOk);
      EXPECT_EQ(code, kClassCodes.at(cls));
      EXPECT_EQ(GetHeaderCode(q, kHeaderDataSpace, &code), kEngineOk);
      EXPECT_EQ(code, SpaceCode(data));
      EXPECT_EQ(GetHeaderCode(q, kHeaderConnectionSpace, &code), kEngineOk);
      EXPECT_EQ(code, SpaceCode(pcs));
      int32_t version = 0;
      EXPECT_EQ(GetProfileVersion(q, &version), kEngineOk);
      // The encoded version has the major number in its top byte: 0x04300000 gives 4.
      EXPECT_EQ(version, static_cast<int32_t>(cmsGetEncodedICCversion(h) >> 24));
      EXPECT_EQ(GetProfileKind(q, kStepInput), oracle.Kind(kStepInput));
      EXPECT_EQ(GetProfileKind(q, kStepOutput), oracle.Kind(kStepOutput));
    }
    EXPECT_EQ(CmmCloseProfile(fromFile), kEngineOk);

    // The header's illuminant as stored at bytes 68-79.
    std::vector<int32_t> illuminant;
    for (int k = 0; k < 3; ++k) {
      const uint8_t* b = bytes.data() + 68 + 4 * k;
      // Joins the big-endian bytes: 00 00 F6 D6 gives 63190, which over 65536 is 0.9642.
      illuminant.push_back(static_cast<int32_t>(uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3]));
      illuminant.push_back(65536);
    }
    for (int32_t direction : {kStepInput, kStepOutput}) {
      for (int32_t intent = 0; intent <= 3; ++intent) {
        SCOPED_TRACE(::testing::Message() << "direction " << direction << " intent " << intent);
        const Oracle::Expected e = oracle.Step(direction, intent);
        PROFILE_STEP step{};
        const PROFILE_PAIR pair{p, intent, p, intent};
        const int32_t r = BuildProfileStep(&pair, direction, 0, &step);
        EXPECT_EQ(r, e.code);
        ++(r == kEngineOk ? built : failed);
        if (r == kEngineOk) {
          std::vector<int32_t> kinds;
          for (int32_t k = 0; k < step.elementCount; ++k) {
            const STEP_ELEMENT& el = step.elements[k];
            kinds.push_back(el.kind);
            if (el.kind == kElementWhite) {
              EXPECT_EQ(std::vector<int32_t>(el.white.words, el.white.words + 6), oracle.White());
            }
            if (el.kind == kElementTable) {
              EXPECT_EQ(el.table.lut->tagType, TableTypeIndex(oracle.Type(e.table.c_str())));
            }
          }
          EXPECT_EQ(kinds, e.kinds);
          EXPECT_EQ(step.kind, e.kind);
          const int32_t dataCode = SpaceCode(data);
          const int32_t pcsCode = SpaceCode(pcs);
          EXPECT_EQ(step.inputSpace, direction == kStepInput ? dataCode : pcsCode);
          EXPECT_EQ(step.outputSpace, direction == kStepInput ? pcsCode : dataCode);
          EXPECT_EQ(std::vector<int32_t>(step.illuminant, step.illuminant + 6), illuminant);
          if (direction == kStepOutput) {
            // With compensation the same elements, and a black-point
            // element after the white point when a black point was found
            // (a grey step leaves that slot cleared, last).
            PROFILE_STEP compensated{};
            ASSERT_EQ(BuildProfileStep(&pair, direction, kFlagBlackPoint, &compensated), kEngineOk);
            std::vector<int32_t> with;
            for (int32_t k = 0; k < compensated.elementCount; ++k) with.push_back(compensated.elements[k].kind);
            std::vector<int32_t> expected = kinds;
            // Compensation may add one element or none, so the count decides whether to expect it.
            // For a matrix profile with curves at intent 3 the list becomes white, black point,
            // matrix, curves.
            if (with.size() > kinds.size()) {
              if (step.kind == kProfileKindGrey) expected.push_back(kElementNone);
              else expected.insert(expected.begin() + (intent == 3 ? 1 : 0), kElementBlackPoint);
            }
            EXPECT_EQ(with, expected);
            FreeStepElements(&compensated);
          }
        }
        // Runs after failures too, because a refused build can leave elements behind.
        if (step.elements != nullptr) FreeStepElements(&step);
      }
    }
    EXPECT_EQ(CmmCloseProfile(p), kEngineOk);
    cmsCloseProfile(h);
  }
  // Without these two checks the test would pass even if every profile were refused or no step
  // were ever built.
  EXPECT_GT(opened, 0);
  EXPECT_GT(built, 0);
  std::printf("%d package profiles opened, %d refused (%d named-colour); %d steps built, %d refused\n", opened,
              refused, named, built, failed);
}

}  // namespace
}  // namespace vorn::colour
