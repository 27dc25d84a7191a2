// Transforms built from real profile chains: their structure (layout,
// stages, grids, curve sets, stored intents), the sampled values against the
// independent colour library, the auxiliary transforms of CMYK links, and
// the release of everything on every failure path.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/codec/cmm_system.h"
#include "halftone/colour/engine/cmm_profiles.h"
#include "halftone/colour/engine/engine_codes.h"
#include "halftone/colour/engine/transform.h"
#include "halftone/colour/tables/table_adjust.h"
#include "tests/colour/icc_test_support.h"
#include "tests/colour/node_oracle.h"

namespace vorn::colour {
namespace {

// The paths are fixed system locations, so a test that needs these files asks Installed() first
// and skips itself when one of them is absent or empty.
const char* const kTransformSrgb = "/usr/share/color/icc/colord/sRGB.icc";
const char* const kTransformAdobe = "/usr/share/color/icc/colord/AdobeRGB1998.icc";
const char* const kTransformCmyk = "/usr/share/color/icc/ghostscript/default_cmyk.icc";
const char* const kTransformPsCmyk = "/usr/share/color/icc/ghostscript/ps_cmyk.icc";
const char* const kTransformGrey = "/usr/share/color/icc/ghostscript/default_gray.icc";
const char* const kTransformSgrey = "/usr/share/color/icc/ghostscript/sgray.icc";

// An opened profile over bytes kept with it (the bytes may be patched).
struct OpenedFile {
  // The buffer is handed to the engine by address, so it must outlive the open profile. The
  // destructor body closes p before the members are destroyed, which keeps that order.
  std::vector<uint8_t> bytes;
  CMM_PROFILE* p = nullptr;
  explicit OpenedFile(const char* path, const char* deviceClass = nullptr) : bytes(testing::ReadFile(path)) {
    // An ICC header takes 128 bytes. A missing or shorter file leaves p null, and the check also
    // keeps the patch of bytes 12 to 15 inside the buffer.
    if (bytes.size() < 128) return;
    // Bytes 12 to 15 of an ICC header hold the device class. Writing "link" there makes the same
    // tables arrive as a device link, with every tag left as it was.
    if (deviceClass != nullptr) std::memcpy(&bytes[12], deviceClass, 4);
    PROFILE_LOCATION loc{kProfileInMemory, bytes.data(), static_cast<int32_t>(bytes.size())};
    // A constructor cannot use the ASSERT macros, which return from the function, so a failed open
    // is recorded here and the test goes on.
    EXPECT_EQ(CmmOpenProfile(&loc, &p), kEngineOk) << path;
  }
  ~OpenedFile() {
    if (p != nullptr) CmmCloseProfile(p);
  }
};

// Gives unique_ptr the engine's own release, so a test that returns early through an ASSERT still
// frees its transforms.
struct OpenTransformCloser {
  void operator()(CMM_TRANSFORM* t) const { ReleaseTransform(t); }
};
using OpenTransformPtr = std::unique_ptr<CMM_TRANSFORM, OpenTransformCloser>;

bool Installed() {
  for (const char* p : {kTransformSrgb, kTransformAdobe, kTransformCmyk, kTransformPsCmyk, kTransformGrey, kTransformSgrey}) {
    if (testing::ReadFile(p).empty()) return false;
  }
  return true;
}

// The value-initialised struct leaves the remaining fields zero. The combination matters to
// callers that go on to attach auxiliary transforms.
TRANSFORM_FLAGS TransformFlags(uint32_t word, int32_t combination = 0) {
  TRANSFORM_FLAGS f{};
  f.flags = static_cast<int32_t>(word);
  f.combinationIntent = combination;
  return f;
}

// The chain is taken by non-const reference because the builder may rewrite its entries. The
// combination intent is left at 0, so a test that needs another one passes its own flags to
// AttachAuxiliaryTransforms.
int32_t Build(std::vector<CHAIN_ENTRY>& chain, int32_t intent, uint32_t word, OpenTransformPtr* out) {
  const TRANSFORM_FLAGS f = TransformFlags(word);
  // The pointer starts as a non-null address that is not a transform. A failing build that left it
  // untouched would be caught by the null check below.
  CMM_TRANSFORM* t = reinterpret_cast<CMM_TRANSFORM*>(&chain);  // must be cleared
  const int32_t r = BuildTransform(chain.data(), static_cast<int32_t>(chain.size()), intent, &f, &t);
  if (r != kEngineOk) {
    EXPECT_EQ(t, nullptr);
  }
  // This also runs on failure: out then becomes empty and whatever transform it held from an
  // earlier build is released.
  out->reset(t);
  return r;
}

// Valid for tables whose entries are 32-bit integers, which is how the tests here read the sampled
// nodes.
const int32_t* Values(const CMM_LUT& t) { return static_cast<const int32_t*>(t.clutData); }

// ---- Structure ----------------------------------------------------------------

TEST(Transform, StructureOfChains) {
  if (!Installed()) GTEST_SKIP() << "profiles not installed";
  OpenedFile srgb(kTransformSrgb), adobe(kTransformAdobe), cmyk(kTransformCmyk), ps(kTransformPsCmyk), grey(kTransformGrey), sgrey(kTransformSgrey);
  struct Case {
    const char* name;
    std::vector<CMM_PROFILE*> profiles;
    int32_t intent;
    uint32_t flags;
    int32_t layout;
    int32_t points;             // layout 0: points per input
    std::vector<uint32_t> kinds;  // layouts 1..3: stage types
    bool inputCurves, outputCurves;
    // May differ from the requested intent: the chain of three profiles is built with 0 and must
    // report 1.
    int32_t storedIntent;
  };
  const std::vector<uint32_t> matrixChain = {kStepParamCurves, kStepMatrix, kStepMatrix, kStepParamCurves};
  // In these rows 0x200 goes with input curves and 0x400 with output curves. The exception is the
  // RGB pair at intent 3, which sets both bits and expects neither set. Table sizes follow the
  // intent and the inputs: RGB to CMYK has 33 points at intents 0 and 2 but 17 at intent 1, while
  // the CMYK link has 33, 9 and 17 for intents 0, 1 and 2.
  const Case cases[] = {
      {"rgb matrices 0", {srgb.p, adobe.p}, 0, 0x200 | 0x400, kLayoutMatrix, 0, matrixChain, true, true, 0},
      {"rgb matrices 1", {srgb.p, adobe.p}, 1, 0, kLayoutMatrix, 0, matrixChain, false, false, 1},
      {"rgb matrices 2", {srgb.p, adobe.p}, 2, 0x200, kLayoutMatrix, 0, matrixChain, true, false, 2},
      {"rgb matrices 3", {srgb.p, adobe.p}, 3, 0x200 | 0x400, kLayoutStages, 0, {}, false, false, 3},
      {"rgb to cmyk 0", {srgb.p, cmyk.p}, 0, 0, kLayoutTable, 33, {}, false, false, 0},
      {"rgb to cmyk 1", {srgb.p, cmyk.p}, 1, 0, kLayoutTable, 17, {}, false, false, 1},
      {"rgb to cmyk 2", {srgb.p, cmyk.p}, 2, 0, kLayoutTable, 33, {}, false, false, 2},
      {"cmyk link 0", {cmyk.p, ps.p}, 0, 0, kLayoutTable, 33, {}, false, false, 0},
      {"cmyk link 1", {cmyk.p, ps.p}, 1, 0x200 | 0x400, kLayoutTable, 9, {}, true, true, 1},
      {"cmyk link 2", {cmyk.p, ps.p}, 2, 0, kLayoutTable, 17, {}, false, false, 2},
      {"three profiles", {srgb.p, adobe.p, srgb.p}, 0, 0, kLayoutTable, 17, {}, false, false, 1},
      {"grey curves", {grey.p, sgrey.p}, 1, 0x200, kLayoutGrey, 0, {}, true, false, 1},
      {"grey to rgb", {grey.p, srgb.p}, 1, 0, kLayoutGrey, 0, {}, false, false, 1},
      {"rgb to grey", {srgb.p, grey.p}, 1, 0, kLayoutTable, 17, {}, false, false, 1},
  };
  for (const Case& c : cases) {
    std::vector<CHAIN_ENTRY> chain;
    for (CMM_PROFILE* p : c.profiles) chain.push_back({p, c.intent == 4 ? 1 : c.intent});
    OpenTransformPtr t;
    ASSERT_EQ(Build(chain, c.intent, c.flags, &t), kEngineOk) << c.name;
    // Even the chain of three profiles must collapse into a single block.
    EXPECT_EQ(t->blockCount, 1) << c.name;
    EXPECT_EQ(t->intent, c.storedIntent) << c.name;
    EXPECT_EQ(t->flags.flags, static_cast<int32_t>(c.flags)) << c.name;
    const TRANSFORM_TABLES& b = *t->tables;
    // Fatal on a mismatch, because the layout decides whether the table or the stage list is read
    // below.
    ASSERT_EQ(b.layout, c.layout) << c.name;
    if (c.layout == kLayoutTable) {
      ASSERT_NE(b.table.dataHandle, nullptr) << c.name;
      for (int32_t i = 0; i < b.table.inputChannels; ++i) EXPECT_EQ(b.table.gridSizes[i], c.points) << c.name;
    } else {
      std::vector<uint32_t> kinds;
      for (int32_t k = 0; k < b.stageCount; ++k) kinds.push_back(b.stages[k].type);
      // An empty list in a row means that its stage types are not compared, as for the grey chains
      // and the RGB pair at intent 3.
      if (!c.kinds.empty()) {
        EXPECT_EQ(kinds, c.kinds) << c.name;
      }
    }
    EXPECT_EQ(t->inputCurves != nullptr, c.inputCurves) << c.name;
    EXPECT_EQ(t->outputCurves != nullptr, c.outputCurves) << c.name;
    // The transform's input space must agree with the first thing a colour meets: the table itself
    // in the table layout, otherwise the first stage.
    EXPECT_EQ(t->inputSpace, static_cast<int32_t>(b.layout == kLayoutTable ? b.table.inSpace : b.stages[0].inSpace))
        << c.name;
  }
}

// Intent 0 samples its 17-point table again on 33 points: the even nodes
// are intent 1's nodes (the profile's tables are the same bytes).
TEST(Transform, SecondPassKeepsTheFirstTablesNodes) {
  if (!Installed()) GTEST_SKIP() << "profiles not installed";
  OpenedFile srgb(kTransformSrgb), cmyk(kTransformCmyk);
  OpenTransformPtr fine, coarse;
  std::vector<CHAIN_ENTRY> a = {{srgb.p, 0}, {cmyk.p, 0}}, b = {{srgb.p, 1}, {cmyk.p, 1}};
  ASSERT_EQ(Build(a, 0, 0, &fine), kEngineOk);
  ASSERT_EQ(Build(b, 1, 0, &coarse), kEngineOk);
  const CMM_LUT& f = fine->tables->table;
  const CMM_LUT& c = coarse->tables->table;
  ASSERT_EQ(f.outputChannels, 4);
  int32_t worst = 0;
  for (int i = 0; i < 17; ++i)
    for (int j = 0; j < 17; ++j)
      for (int k = 0; k < 17; ++k)
        for (int o = 0; o < 4; ++o) {
          // The first input varies slowest and the four outputs lie side by side. Coarse node (1,
          // 2, 3) is fine node (2, 4, 6): its entries start at ((2 * 33 + 4) * 33 + 6) * 4 = 9264
          // here and at ((1 * 17 + 2) * 17 + 3) * 4 = 1304 in the coarse table. The last coarse
          // index, 16, lands on 32, the last of the 33.
          const int64_t fi = ((int64_t{2 * i} * 33 + 2 * j) * 33 + 2 * k) * 4 + o;
          const int64_t ci = ((int64_t{i} * 17 + j) * 17 + k) * 4 + o;
          worst = std::max(worst, std::abs(Values(f)[fi] - Values(c)[ci]));
        }
  // One unit is left for the rounding of the second sampling.
  EXPECT_LE(worst, 1);
}

TEST(Transform, SingleEntriesAndClasses) {
  if (!Installed()) GTEST_SKIP() << "profiles not installed";
  // ps and link hold the same file and differ only in the class bytes, which is what allows their
  // tables to be compared byte for byte further down.
  OpenedFile ps(kTransformPsCmyk), cmyk(kTransformCmyk), link(kTransformPsCmyk, "link");

  // A single entry of intent 3 is turned into intent 1 in the caller's chain.
  std::vector<CHAIN_ENTRY> one = {{cmyk.p, 3}};
  OpenTransformPtr t;
  ASSERT_EQ(Build(one, 1, 0, &t), kEngineOk);
  EXPECT_EQ(one[0].intent, 1);
  // With no second profile the chain ends in the connection space, which is Lab for this profile.
  EXPECT_EQ(t->outputSpace, static_cast<int32_t>(kSpaceLab));

  // A device link may only stand first.
  std::vector<CHAIN_ENTRY> second = {{cmyk.p, 1}, {link.p, 1}};
  // A refused build also empties t, so the transform of the previous step is released here.
  EXPECT_EQ(Build(second, 1, 0, &t), kEngineErrUnsupported);
  std::vector<CHAIN_ENTRY> marked = {{link.p, 1}};
  EXPECT_EQ(Build(marked, 1, kTransformMark, &t), kEngineErrUnsupported);

  // Alone it is one input step with intent 0: the same table as the
  // printer profile's input step at intent 0, whatever the entry says.
  std::vector<CHAIN_ENTRY> alone = {{link.p, 2}}, plain = {{ps.p, 0}};
  OpenTransformPtr l, p;
  ASSERT_EQ(Build(alone, 1, 0, &l), kEngineOk);
  ASSERT_EQ(Build(plain, 1, 0, &p), kEngineOk);
  ASSERT_EQ(l->tables->layout, kLayoutTable);
  EXPECT_EQ(l->tables->table.inSpace, kSpaceCmyk);
  EXPECT_EQ(l->tables->table.outSpace, p->tables->table.outSpace);
  EXPECT_EQ(l->outputSpace, p->outputSpace);
  const CMM_LUT& a = l->tables->table;
  const CMM_LUT& b = p->tables->table;
  // The byte comparison below takes its size from the first table alone, so unequal grids have to
  // stop the test before it.
  ASSERT_EQ(a.gridSizes[0], b.gridSizes[0]);
  // Four inputs with the same number of points each. A grid of 17 with three outputs would give
  // 17^4 * 3 = 250563 entries.
  const int64_t n = int64_t{a.outputChannels} * a.gridSizes[0] * a.gridSizes[0] * a.gridSizes[0] * a.gridSizes[0];
  EXPECT_EQ(std::memcmp(Values(a), Values(b), sizeof(int32_t) * n), 0);

  // A printer profile alone in mark mode: out and back in, one output
  // channel, output space 0.
  std::vector<CHAIN_ENTRY> mark = {{ps.p, 1}};
  OpenTransformPtr m;
  ASSERT_EQ(Build(mark, 1, kTransformMark, &m), kEngineOk);
  EXPECT_EQ(m->outputSpace, 0);
  EXPECT_EQ(m->inputSpace, static_cast<int32_t>(kSpaceLab));
  ASSERT_EQ(m->tables->layout, kLayoutTable);
  EXPECT_EQ(m->tables->table.outputChannels, 1);
  EXPECT_EQ(m->tables->table.gridSizes[0], 33);
  // Intent 0 samples the difference table once more without taking the
  // difference again.
  OpenTransformPtr m0;
  // The same chain is built again and only the overall intent changes, from 1 to 0.
  ASSERT_EQ(Build(mark, 0, kTransformMark, &m0), kEngineOk);
  EXPECT_EQ(m0->tables->table.outputChannels, 1);
  EXPECT_EQ(m0->tables->table.gridSizes[0], 33);
}

TEST(Transform, CurveSetsOfAuxiliaryChainsAreIdentities) {
  if (!Installed()) GTEST_SKIP() << "profiles not installed";
  OpenedFile cmyk(kTransformCmyk), ps(kTransformPsCmyk);
  std::vector<CHAIN_ENTRY> chain = {{cmyk.p, 1}, {ps.p, 1}};
  OpenTransformPtr t;
  // 0x200 asks for the input curves, and 0x10 is the adjustment bit that makes this a chain meant
  // for auxiliary transforms. Without 0x400 no output curves may appear, as the last check
  // confirms.
  ASSERT_EQ(Build(chain, 1, 0x200 | 0x10, &t), kEngineOk);
  const CMM_CURVE_SET* s = t->inputCurves;
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->channels, 4);
  EXPECT_EQ(s->dataType, kCmmData32);
  EXPECT_EQ(s->mode, 2);
  for (int32_t c = 0; c < s->channels; ++c) {
    ASSERT_EQ(s->pointsPerChannel[c], 256);
    const auto* e = static_cast<const int32_t*>(s->tables[c]);
    // Multiplying by 257 spreads an 8-bit index over the 16-bit range without error: 0 stays 0,
    // 128 becomes 32896 and 255 becomes 65535.
    for (int k = 0; k < 256; ++k) ASSERT_EQ(e[k], k * 257);
    EXPECT_EQ(e[255], 65535);
  }
  EXPECT_EQ(t->outputCurves, nullptr);
}

// ---- Values ------------------------------------------------------------------

TEST(Transform, RgbToCmykNodesMatchTheOracle) {
  if (!Installed()) GTEST_SKIP() << "profiles not installed";
  OpenedFile srgb(kTransformSrgb), cmyk(kTransformCmyk);
  std::vector<CHAIN_ENTRY> chain = {{srgb.p, 1}, {cmyk.p, 1}};
  OpenTransformPtr t;
  ASSERT_EQ(Build(chain, 1, 0, &t), kEngineOk);
  const CMM_LUT& lut = t->tables->table;
  ASSERT_EQ(lut.gridSizes[0], 17);
  ASSERT_EQ(lut.outputChannels, 4);

  cmsHPROFILE in = cmsOpenProfileFromMem(srgb.bytes.data(), static_cast<cmsUInt32Number>(srgb.bytes.size()));
  cmsHPROFILE out = cmsOpenProfileFromMem(cmyk.bytes.data(), static_cast<cmsUInt32Number>(cmyk.bytes.size()));
  // cmsFLAGS_NOOPTIMIZE keeps lcms2 from replacing the profile chain with a resampled table of its
  // own, whose interpolation error would blur the comparison.
  cmsHTRANSFORM x =
      cmsCreateTransform(in, TYPE_RGB_16, out, TYPE_CMYK_16, INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE);
  ASSERT_NE(x, nullptr);
  test::NodeDistance d;
  // The comparison relies on g numbering the nodes in the table's own order, so that g * 4 is the
  // first of the node's four inks.
  test::ForEachRgbNode17([&](int64_t g, const cmsUInt16Number* rgb) {
    cmsUInt16Number want[4];
    cmsDoTransform(x, rgb, want, 1);
    for (int k = 0; k < 4; ++k) d.Add(Values(lut)[g * 4 + k] - want[k]);
  });
  RecordProperty("worst", d.worst);
  EXPECT_LE(d.worst, 256);
  // The 99 percent limit in whole numbers: a total of 19652 needs at least 19456 near ones.
  EXPECT_GE(d.near * 100, d.total * 99);
  cmsDeleteTransform(x);
  cmsCloseProfile(out);
  cmsCloseProfile(in);
}

// The stage lists of layouts 1 and 3 evaluated directly: parametric curves
// (version 4, D50 white points at both ends) and sampled curves with their
// inverse tables (version 2).
TEST(Transform, StageListsMatchTheOracle) {
  if (!Installed()) GTEST_SKIP() << "profiles not installed";
  struct Case {
    const char* source;
    const char* destination;
    // The numbers go unchanged to both libraries, since lcms2 uses the ICC numbering: 1 is
    // relative and 3 absolute colorimetric.
    std::vector<int32_t> intents;
    int32_t tolerance;  // outputs of 1/16 and more
    double linear;      // every output, in linear light
  };
  const Case cases[] = {
      {kTransformSrgb, kTransformAdobe, {1, 3}, 16, 1e-4},
      {"/usr/share/color/icc/ghostscript/srgb.icc", "/usr/share/color/icc/ghostscript/a98.icc", {1}, 64, 5e-4},
  };
  for (const Case& c : cases) {
    OpenedFile srgb(c.source), adobe(c.destination);
    // Installed() does not look for the second pair of profiles. When one of them is missing, its
    // p stays null and the pair is passed over instead of failing.
    if (srgb.p == nullptr || adobe.p == nullptr) continue;
    cmsHPROFILE in = cmsOpenProfileFromMem(srgb.bytes.data(), static_cast<cmsUInt32Number>(srgb.bytes.size()));
    cmsHPROFILE out = cmsOpenProfileFromMem(adobe.bytes.data(), static_cast<cmsUInt32Number>(adobe.bytes.size()));
    for (const int32_t intent : c.intents) {
      std::vector<CHAIN_ENTRY> chain = {{srgb.p, intent}, {adobe.p, intent}};
      OpenTransformPtr t;
      ASSERT_EQ(Build(chain, intent, 0, &t), kEngineOk);
      std::vector<uint16_t> source, ours;
      // Nine levels per channel give 729 colours, or 2187 values. Level 4 becomes 4 * 65535 / 8 =
      // 32767 and level 8 exactly 65535, so both ends of the range are covered.
      for (int r = 0; r < 9; ++r)
        for (int g = 0; g < 9; ++g)
          for (int b = 0; b < 9; ++b)
            for (const int v : {r, g, b}) source.push_back(static_cast<uint16_t>(v * 65535 / 8));
      const int32_t count = static_cast<int32_t>(source.size() / 3);
      ours.resize(source.size());
      const CMM_DIRECT_FORMAT format{16, 16, 3, 3};
      // Runs the stages of the built transform on the packed 16-bit triples, the same buffer that
      // lcms2 gets below.
      ASSERT_EQ(EvaluateStages(t.get(), &format, count, source.data(), ours.data()), kEngineOk);
      cmsHTRANSFORM x = cmsCreateTransform(in, TYPE_RGB_16, out, TYPE_RGB_16, static_cast<cmsUInt32Number>(intent),
                                           cmsFLAGS_NOOPTIMIZE);
      ASSERT_NE(x, nullptr);
      std::vector<uint16_t> want(source.size());
      cmsDoTransform(x, source.data(), want.data(), static_cast<cmsUInt32Number>(count));
      // Near black the destination's inverse gamma magnifies any difference
      // of linear light: there the two are compared in linear light.
      int32_t worst = 0;
      double worstLinear = 0;
      for (size_t k = 0; k < want.size(); ++k) {
        // 4096 is 1/16 of the 16-bit range. Darker outputs are left to the linear comparison
        // alone.
        if (want[k] >= 4096) worst = std::max(worst, std::abs(int32_t{ours[k]} - want[k]));
        // A gamma of 2.2 stands in for the destination curve on both sides. An output of 300
        // against 0 looks large in code values, but (300 / 65535)^2.2 is only about 0.000007, well
        // inside both linear limits.
        const double a = std::pow(ours[k] / 65535.0, 2.2), b = std::pow(want[k] / 65535.0, 2.2);
        worstLinear = std::max(worstLinear, std::fabs(a - b));
      }
      EXPECT_LE(worst, c.tolerance) << c.source << " intent " << intent;
      EXPECT_LE(worstLinear, c.linear) << c.source << " intent " << intent;
      cmsDeleteTransform(x);
    }
    cmsCloseProfile(out);
    cmsCloseProfile(in);
  }
}

// ---- Auxiliary transforms ---------------------------------------------------------

// The first node of ps_cmyk's "B2A0" colour table with the largest ink sum.
std::vector<int32_t> LargestInkNode(const std::vector<uint8_t>& bytes) {
  auto be32 = [&](size_t at) {
    return uint32_t{bytes[at]} << 24 | uint32_t{bytes[at + 1]} << 16 | uint32_t{bytes[at + 2]} << 8 | bytes[at + 3];
  };
  auto be16 = [&](size_t at) { return int32_t{bytes[at]} << 8 | bytes[at + 1]; };
  const uint32_t tags = be32(128);
  for (uint32_t k = 0; k < tags; ++k) {
    // The tag count follows the 128-byte header, and each entry takes 12 bytes: signature, offset,
    // size. Entry 2 therefore starts at 132 + 24 = 156, with its offset 4 bytes further on.
    const size_t entry = 132 + 12 * k;
    if (std::memcmp(&bytes[entry], "B2A0", 4) != 0) continue;
    const size_t at = be32(entry + 4);
    EXPECT_EQ(std::memcmp(&bytes[at], "mft2", 4), 0);
    const int in = bytes[at + 8], out = bytes[at + 9], grid = bytes[at + 10];
    const int inEntries = be16(at + 48);
    // The colour table follows the 52 fixed bytes and the 16-bit input curves. With 3 inputs of
    // 256 entries it starts 52 + 2 * 3 * 256 = 1588 bytes into the tag.
    size_t clut = at + 52 + size_t(2) * in * inEntries;
    int64_t nodes = 1;
    for (int c = 0; c < in; ++c) nodes *= grid;
    // Starting at -1 lets the first node win even when its ink sum is 0.
    std::vector<int32_t> best(5, -1);
    for (int64_t g = 0; g < nodes; ++g, clut += 2 * out) {
      int32_t sum = 0;
      for (int c = 0; c < 4; ++c) sum += be16(clut + 2 * c);
      // The strict comparison keeps the earliest node when several share the largest sum.
      if (sum > best[4]) best = {be16(clut), be16(clut + 2), be16(clut + 4), be16(clut + 6), sum};
    }
    return best;
  }
  return {};
}

struct AuxiliaryCase {
  const char* name;
  uint32_t flags;
  // Used only when the combine bit is set; the axis adjustment takes its choice from the flag
  // bits.
  int32_t combination;
};

// What the table layer says of the adjustment, asked directly on tables
// built the same way.
int32_t DirectAdjustment(std::vector<CHAIN_ENTRY>& chain, const AuxiliaryCase& c) {
  // Both transforms belong to this call, so whatever the adjustment does to these tables cannot
  // reach the transform the test builds later.
  OpenTransformPtr main, a;
  EXPECT_EQ(Build(chain, 1, c.flags, &main), kEngineOk);
  // A copy of the entry, because the builder may rewrite a single entry's intent and the caller
  // goes on using its chain.
  std::vector<CHAIN_ENTRY> second = {chain[1]};
  // The second profile alone, built with overall intent 2, gives the table from its inks to Lab
  // that the adjustment needs next to the link's own table.
  EXPECT_EQ(Build(second, 2, 0, &a), kEngineOk);
  if ((c.flags & kTransformCombine) != 0) {
    return AdjustCmykLinkLut(c.combination, &a->tables->table, &main->tables->table, main->tables->maxInk,
                             a->labVersion);
  }
  return AdjustCmykLinkAxes(c.flags & kTransformAdjustments, &a->tables->table, &main->tables->table, a->labVersion);
}

TEST(Transform, AuxiliaryTransformsOfCmykLinks) {
  if (!Installed()) GTEST_SKIP() << "profiles not installed";
  OpenedFile cmyk(kTransformCmyk), ps(kTransformPsCmyk);
  const std::vector<int32_t> darkest = LargestInkNode(ps.bytes);
  // Stops here when the profile has no "B2A0" tag, since the comparison with maxInk needs all five
  // values.
  ASSERT_EQ(darkest.size(), 5u);
  for (const AuxiliaryCase& c : {AuxiliaryCase{"combine 0", 0x2, 0}, AuxiliaryCase{"combine 1", 0x2, 1},
                                 AuxiliaryCase{"combine 2", 0x2, 2}, AuxiliaryCase{"adjust 0", 0x10, 0}}) {
    std::vector<CHAIN_ENTRY> chain = {{cmyk.p, 1}, {ps.p, 1}};
    const int32_t direct = DirectAdjustment(chain, c);
    RecordProperty(c.name, direct);
    const TRANSFORM_FLAGS f = TransformFlags(c.flags, c.combination);
    OpenTransformPtr t;
    ASSERT_EQ(Build(chain, 1, c.flags, &t), kEngineOk) << c.name;
    // At intent 1 the link keeps its 9 points, while the auxiliary table checked below has 17.
    EXPECT_EQ(t->tables->table.gridSizes[0], 9) << c.name;
    if ((c.flags & kTransformCombine) != 0) {
      EXPECT_EQ(std::vector<int32_t>(t->tables->maxInk, t->tables->maxInk + 5), darkest) << c.name;
    }
    const int32_t r = AttachAuxiliaryTransforms(chain.data(), 2, &f, t.get());
    const bool combine = (c.flags & kTransformCombine) != 0;
    // The table layer's own answer decides what is expected: the engine passes on a success and
    // turns any other code into the argument error, with nothing attached.
    EXPECT_EQ(r, direct == kCmmOk ? kEngineOk : kEngineErrArgument) << c.name << " direct " << direct;
    EXPECT_EQ(t->auxiliaryA != nullptr, direct == kCmmOk) << c.name;
    // An adjustment attaches only the first auxiliary transform; a combination attaches all three.
    EXPECT_EQ(t->auxiliaryB != nullptr, direct == kCmmOk && combine) << c.name;
    EXPECT_EQ(t->auxiliaryC != nullptr, direct == kCmmOk && combine) << c.name;
    if (t->auxiliaryA != nullptr) {
      const CMM_LUT& a = t->auxiliaryA->tables->table;
      EXPECT_EQ(a.inSpace, kSpaceCmyk) << c.name;
      EXPECT_EQ(a.outSpace, kSpaceLab) << c.name;
      for (int i = 0; i < 4; ++i) EXPECT_EQ(a.gridSizes[i], 17) << c.name;
    }
    for (const CMM_TRANSFORM* x : {t->auxiliaryB, t->auxiliaryC}) {
      if (x != nullptr) {
        EXPECT_EQ(x->tables->layout, kLayoutStages) << c.name;
      }
    }
  }
}

// Each case spoils one field of a finished main table, so the refusal comes while the auxiliaries
// are being attached and not during the build.
TEST(Transform, RefusedAuxiliariesLeaveNoneAttached) {
  if (!Installed()) GTEST_SKIP() << "profiles not installed";
  OpenedFile cmyk(kTransformCmyk), ps(kTransformPsCmyk);
  struct Case {
    const char* name;
    void (*damage)(CMM_LUT*);
    int32_t code;
  };
  const Case cases[] = {
      {"odd table form", [](CMM_LUT* l) { l->dataType = 3; }, kEngineErrOther},
      {"refused combination", [](CMM_LUT* l) { l->inSpace = kSpaceRgb; }, kEngineErrArgument},
  };
  for (const Case& c : cases) {
    // Combine alone, adjust alone and both together must all end in the same code.
    for (const uint32_t word : {0x2u, 0x10u, 0x12u}) {
      std::vector<CHAIN_ENTRY> chain = {{cmyk.p, 1}, {ps.p, 1}};
      const TRANSFORM_FLAGS f = TransformFlags(word, 1);
      OpenTransformPtr t;
      ASSERT_EQ(Build(chain, 1, word, &t), kEngineOk);
      CMM_LUT& lut = t->tables->table;
      // A plain struct copy that still points at the same table data. It serves only to give back
      // the two fields that the cases change.
      const CMM_LUT kept = lut;
      c.damage(&lut);
      EXPECT_EQ(AttachAuxiliaryTransforms(chain.data(), 2, &f, t.get()), c.code) << c.name << " " << word;
      EXPECT_EQ(t->auxiliaryA, nullptr) << c.name;
      EXPECT_EQ(t->auxiliaryB, nullptr) << c.name;
      EXPECT_EQ(t->auxiliaryC, nullptr) << c.name;
      // Restored before t goes out of scope, so that the release sees the table as it was built.
      lut.dataType = kept.dataType;
      lut.inSpace = kept.inSpace;
    }
  }
}

// ---- Allocation failures ----------------------------------------------------------

// Fails the n-th allocation for n = 1, 2, ... until the call succeeds; every
// failure must be the memory code with nothing left behind.
template <class Call>
void EveryTransformAllocationFails(const char* name, Call call) {
  int32_t n = 1;
  // A call with 12 allocations fails for n = 1 to 12 and succeeds at 13, where the loop stops. The
  // upper bound only ends a call that never succeeds.
  for (; n < 100000; ++n) {
    codec::CmmFailAllocation(static_cast<uint32_t>(n));
    const int32_t r = call();
    // Disarmed straight after the call, so a count that was not reached cannot strike a later
    // allocation.
    codec::CmmFailAllocation(0);
    if (r == kEngineOk) break;
    // A failed ASSERT leaves only this helper; the test then goes on with its next case.
    ASSERT_EQ(r, kEngineErrMemory) << name << " allocation " << n;
  }
  // Stopping at n = 1 would mean that no failure was ever provoked.
  EXPECT_GT(n, 1) << name;
  // No allocation after the first success may fail silently before it.
  for (int32_t k = n + 1; k < n + 40; ++k) {
    codec::CmmFailAllocation(static_cast<uint32_t>(k));
    const int32_t r = call();
    codec::CmmFailAllocation(0);
    ASSERT_EQ(r, kEngineOk) << name << " allocation " << k << " after a success at " << n;
  }
}

TEST(Transform, EveryAllocationFailureIsReported) {
  if (!Installed()) GTEST_SKIP() << "profiles not installed";
  OpenedFile srgb(kTransformSrgb), adobe(kTransformAdobe), cmyk(kTransformCmyk), ps(kTransformPsCmyk);
  struct Case {
    const char* name;
    std::vector<CMM_PROFILE*> profiles;
    int32_t intent;
    uint32_t flags;
  };
  const Case cases[] = {
      {"matrices with curve sets", {srgb.p, adobe.p}, 0, 0x600},
      {"rgb to cmyk, two passes", {srgb.p, cmyk.p}, 0, 0x400},
      {"rgb link with placed nodes", {srgb.p, adobe.p, srgb.p}, 1, 0},
      {"cmyk link combined", {cmyk.p, ps.p}, 1, 0x2},
      {"absolute stages", {srgb.p, adobe.p}, 3, 0},
  };
  for (const Case& c : cases) {
    EveryTransformAllocationFails(c.name, [&] {
      // The chain is made afresh for each call because the builder may change its entries, and t
      // is released before the lambda returns, so no round inherits anything from the last.
      std::vector<CHAIN_ENTRY> chain;
      for (CMM_PROFILE* p : c.profiles) chain.push_back({p, c.intent});
      OpenTransformPtr t;
      return Build(chain, c.intent, c.flags, &t);
    });
  }
  // The auxiliary part: every failure leaves no auxiliary transform.
  std::vector<CHAIN_ENTRY> chain = {{cmyk.p, 1}, {ps.p, 1}};
  const TRANSFORM_FLAGS f = TransformFlags(0x2, 1);
  for (int32_t n = 1; n < 100000; ++n) {
    OpenTransformPtr t;
    // Built while no failure is armed, so that n counts only the allocations made by
    // AttachAuxiliaryTransforms.
    ASSERT_EQ(Build(chain, 1, 0x2, &t), kEngineOk);
    codec::CmmFailAllocation(static_cast<uint32_t>(n));
    const int32_t r = AttachAuxiliaryTransforms(chain.data(), 2, &f, t.get());
    codec::CmmFailAllocation(0);
    if (r == kEngineOk) break;
    // An error from the table layer surfaces as the argument code, so an allocation that fails
    // inside the adjustment need not come back as the memory code.
    ASSERT_TRUE(r == kEngineErrMemory || r == kEngineErrArgument) << n << " " << r;
    EXPECT_EQ(t->auxiliaryA, nullptr);
    EXPECT_EQ(t->auxiliaryB, nullptr);
    EXPECT_EQ(t->auxiliaryC, nullptr);
  }
}

TEST(Transform, ReleaseOfMissingAndUnknownBlocks) {
  EXPECT_EQ(DeleteTransformObject(nullptr), kEngineErrArgument);
  FreeCurveSet(nullptr);
  // The block has to come from the engine's allocator, because DeleteTransformObject frees it. No
  // smart pointer holds it, and it must not be touched after that call.
  auto* t = static_cast<CMM_TRANSFORM*>(codec::CmmAllocRaw(1, sizeof(CMM_TRANSFORM)));
  ASSERT_NE(t, nullptr);
  // With every byte zero the block carries no valid mark of a transform, which makes it the
  // unknown kind that must be refused.
  std::memset(t, 0, sizeof *t);
  EXPECT_EQ(DeleteTransformObject(t), kEngineErrArgument);  // freed all the same
}

}  // namespace
}  // namespace vorn::colour
