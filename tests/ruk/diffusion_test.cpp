// Error diffusion: the decision tables against their point lists, the
// ratio code, the level set, error-line seeding, adapting and hand-out, the
// tone classes and the filter sums per bank, single pixels worked by hand,
// every kernel member against a model that keeps the next line in a
// separate array, over random screens, level tables, errors and runs, and
// every member against its reference form (the decision by branches).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "halftone/engine/band_buffer.h"
#include "halftone/ruk/band/diffusion_state.h"
#include "halftone/ruk/kernels/diffusion_kernels.h"
#include "tests/ruk/diffusion_model.h"
#include "tests/ruk/engine_host.h"

namespace vorn::testing {
namespace {

using namespace vorn::ht;
using namespace diffusion_model;

// ---- Tables ---------------------------------------------------------------

using Points = std::vector<std::pair<int, int>>;

// Piecewise-linear through the points, rounded half away from zero, x 64.
std::vector<int32_t> Interpolate(const Points& p) {
  // Needs points sorted by x, starting at 0 and ending at 255: t[0] is taken from the first point,
  // and the search for k ends only because the last x is at least v. A v that falls on a point
  // uses it as the right end and gets its y exactly.
  std::vector<int32_t> t(256);
  t[0] = p[0].second * 64;
  for (int v = 1; v < 256; ++v) {
    size_t k = 1;
    while (p[k].first < v) ++k;
    const double x0 = p[k - 1].first, y0 = p[k - 1].second, x1 = p[k].first, y1 = p[k].second;
    const double y = (y0 * (x1 - v) + y1 * (v - x0)) / (x1 - x0);
    // Rounding comes before the scaling, so every entry is a multiple of 64. In list A, v = 64
    // lies between (16, 16) and (126, 159): 16 + 48 * 143 / 110 = 78.4, giving 78 * 64. In list B,
    // v = 212 gives -47.5, which std::round takes to -48.
    t[v] = static_cast<int32_t>(std::round(y)) * 64;
  }
  return t;
}

// Neighbouring points with a large jump, such as (0, 255) and (1, 0) or (254, 239) and (255, 0),
// are steps: no integer v lies between them, so nothing is interpolated there.
const Points kA = {{0, 255},   {1, 0},     {16, 16},   {126, 159}, {127, 160}, {160, 203},
                   {192, 245}, {200, 255}, {224, 199}, {245, 214}, {254, 239}, {255, 0}};
const Points kB = {{0, -255},   {1, -255},   {16, -255}, {126, -255}, {127, -255}, {160, -255},
                   {192, -127}, {200, -95},  {224, 0},   {245, 0},    {254, 0},    {255, 0}};
const Points kC = {{0, 255}, {1, 0}, {126, 125}, {127, 127}, {245, 214}, {254, 239}, {255, 0}};

TEST(DiffusionTables, EqualTheirPointLists) {
  DIFFUSION_STATE s{};
  BuildDitherIndexTables(&s);
  // The three tables sit end to end in one array of 768 entries: A from 0, B from 256 and C from
  // 512.
  const std::vector<int32_t> a(s.tables, s.tables + 256), b(s.tables + 256, s.tables + 512),
      c(s.tables + 512, s.tables + 768);
  EXPECT_EQ(a, Interpolate(kA));
  EXPECT_EQ(b, Interpolate(kB));
  EXPECT_EQ(c, Interpolate(kC));
  // The single values below are worked out by hand and do not depend on Interpolate, so a mistake
  // shared by the builder and the helper would still show.
  EXPECT_EQ(a[64], 78 * 64);
  EXPECT_EQ(a[212], 227 * 64);
  EXPECT_EQ(b[196], -111 * 64);
  EXPECT_EQ(c[160], 151 * 64);
}

TEST(DiffusionTables, IndexStaysInsideTheThreeTables) {
  // A tone becomes an index in steps of 64: 16320 / 64 = 255 and 6400 / 64 = 100. 4 * 12272 =
  // 49088 is the first tone to reach 767, and larger ones are held there, the last entry of the
  // three tables. The B variant stops at 511.
  EXPECT_EQ(dither::DiffusionIndex(16320), 255u);
  EXPECT_EQ(dither::DiffusionIndex(6400), 100u);
  EXPECT_EQ(dither::DiffusionIndex(4u * 12272), 767u);
  EXPECT_EQ(dither::DiffusionIndex(0xFFFFFFC0u), 767u);
  EXPECT_EQ(dither::DiffusionIndexB(767), 511u);
  EXPECT_EQ(dither::DiffusionIndexB(300), 300u);
}

TEST(DiffusionState, RatioCodes) {
  struct Case {
    int32_t h, v, code;
  };
  // Only 1:1, 2:1, 4:1 and 1:2 have a code. 3:1, 1:4 and a zero resolution give 0, which makes
  // state creation return null (see the 720/240 case in the DiffusionStates tests).
  for (const Case& c : {Case{720, 720, 1}, Case{720, 360, 2}, Case{1440, 360, 3},
                        Case{360, 720, 4}, Case{720, 240, 0}, Case{0, 360, 0},
                        Case{360, 1440, 0}, Case{1080, 360, 0}}) {
    EXPECT_EQ(DiffusionRatioCode(c.h, c.v), c.code) << c.h << "/" << c.v;
  }
}

// ---- States ---------------------------------------------------------------

class DiffusionStates : public RukPoolTest {
 protected:
  // The base SetUp has to run first, because the noise state is created from pool_. A line width
  // of 40 is what leads to the expected error line length of 100: 30 spare entries on each side.
  void SetUp() override {
    RukPoolTest::SetUp();
    noise_ = CreateNoiseState(pool_);
    band_.lineWidth = 40;
  }

  // used must have four entries, since four tables are addressed below. The defaults describe a
  // combination that succeeds, so a test can spoil one argument at a time.
  DIFFUSION_STATE* Create(std::vector<int> used, int32_t h, int32_t v, int32_t bits,
                          int32_t htType = 5, uint32_t kind = 1) {
    std::vector<LevelTable> t;
    for (int u : used) t.emplace_back(u);
    // The addresses are taken after the last emplace_back, as growing the vector would move the
    // tables. They are valid only until this function returns, because t is local.
    const DOT_LEVEL_TABLE* d[4] = {&t[0].desc, &t[1].desc, &t[2].desc, &t[3].desc};
    return CreateDiffusionState(0, h, v, kind, 1, bits, htType, 3, d, &band_, noise_, pool_);
  }

  LINE_NOISE_STATE* noise_ = nullptr;
  BAND_BUFFER band_{};
};

TEST_F(DiffusionStates, FirstUsedLevelsChooseTheLevelSetAndRatioTheBank) {
  LevelTable none(-1), col2(2);
  EXPECT_EQ(GetFirstUsedLevel(&none.desc), -1);
  EXPECT_EQ(GetFirstUsedLevel(&col2.desc), 2);

  struct Case {
    std::vector<int> used;
    int32_t h, v, bits, htType;
    DIFFUSION_KERNEL kernel;
  };
  // In the 2-bit rows the S number equals the first entry of used, which is also the smallest; the
  // 1-bit kernels have no S number. The R number is the ratio code. Type 6 picks a kernel of its
  // own only at ratio 1: the rows with R2 and R4 pass 6 and still expect the plain name.
  const Case cases[] = {
      {{1, 2, 1, 1}, 720, 720, 2, 5, DiffusionKernel2BitS1R1},
      {{2, 2, 2, 2}, 720, 720, 2, 6, DiffusionKernel2BitS2R1Type6},
      {{0, 2, 1, 1}, 720, 360, 2, 6, DiffusionKernel2BitS0R2},
      {{1, 2, 1, 1}, 1440, 360, 1, 5, DiffusionKernel1BitR3},
      {{2, 2, 2, 2}, 360, 720, 1, 6, DiffusionKernel1BitR4},
      {{0, 0, 0, 0}, 360, 360, 1, 6, DiffusionKernel1BitR1Type6},
  };
  for (const Case& c : cases) {
    DIFFUSION_STATE* s = Create(c.used, c.h, c.v, c.bits, c.htType);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->kernel, c.kernel);
    EXPECT_EQ(s->lastLine, -1);
    EXPECT_EQ(s->errorLines->length, 100);
  }
  // Each call breaks one condition: a ratio without a code, a table with no used level, an
  // unsupported bit depth, then two values of kind that are refused.
  EXPECT_EQ(Create({1, 2, 1, 1}, 720, 240, 2), nullptr);
  EXPECT_EQ(Create({1, -1, 1, 1}, 720, 720, 2), nullptr);
  EXPECT_EQ(Create({1, 1, 1, 1}, 720, 720, 4), nullptr);
  EXPECT_EQ(Create({1, 1, 1, 1}, 720, 720, 2, 5, 4), nullptr);
  EXPECT_EQ(Create({1, 1, 1, 1}, 720, 720, 2, 5, 6), nullptr);
}

TEST_F(DiffusionStates, SeedingReseedingAndHandOut) {
  DIFFUSION_STATE* s = Create({0, 0, 0, 0}, 720, 720, 1);
  ASSERT_NE(s, nullptr);
  ERROR_LINES* l = s->errorLines;
  const int32_t n = l->length;
  EXPECT_EQ(std::vector<int32_t>(l->line[0], l->line[0] + n), SeedEntries(3 * 1031, n));

  // Line 5 does not follow the last line (-1): re-seeded from 3098.
  int32_t* e = GetErrorLine(s, noise_, 5, 0);
  // The pointer handed out lies 30 entries into the line, which leaves room for a kernel to write
  // behind its first pixel. There are two lines, so output 2 gets null.
  ASSERT_EQ(e, l->line[0] + 30);
  EXPECT_EQ(std::vector<int32_t>(l->line[0], l->line[0] + n), SeedEntries(3098, n));
  EXPECT_EQ(GetErrorLine(s, noise_, 5, 1), l->line[1] + 30);
  EXPECT_EQ(GetErrorLine(s, noise_, 5, 2), nullptr);

  // Line 6 follows line 5: the line is handed out as it is.
  SetDiffusionLastLine(s, 5);
  // A marker no re-seeding is expected to produce at this place: finding it again proves that the
  // entries were left alone and not merely seeded to the same values.
  e[0] = 777;
  EXPECT_EQ(GetErrorLine(s, noise_, 6, 0)[0], 777);
  // Line 8 does not: re-seeded.
  EXPECT_EQ(GetErrorLine(s, noise_, 8, 0)[0], SeedEntries(3 * 1031 + 8, n)[30]);
}

TEST_F(DiffusionStates, AdaptingToTwoOutputsAndBack) {
  DIFFUSION_STATE* s = Create({0, 0, 0, 0}, 720, 720, 1);
  ASSERT_NE(s, nullptr);
  ERROR_LINES* l = s->errorLines;
  // The four entries cover a positive value that divides evenly, a negative one, zero, and a
  // positive one that does not divide evenly.
  l->line[0][0] = 40;
  l->line[0][1] = -8;
  l->line[0][2] = 0;
  l->line[0][3] = 99;
  EXPECT_EQ(AdaptErrorLines(s, 2), 0);
  // The second line is derived from the first. The positive values become a negated fifth, cut
  // toward zero: 40 gives -8 and 99 gives -19 (99 / 5 = 19.8). The -8 and the 0 are carried over
  // unchanged.
  EXPECT_EQ(std::vector<int32_t>(l->line[1], l->line[1] + 4), (std::vector<int32_t>{-8, -8, 0, -19}));
  EXPECT_EQ(l->line[0][0], 40);
  EXPECT_EQ(l->current, 0);
  EXPECT_EQ(AdaptErrorLines(s, 2), 0);  // no change
  EXPECT_EQ(l->current, 0);
  EXPECT_EQ(AdaptErrorLines(s, 1), 0);
  // Going back to one output swaps the roles of the lines: output 0 now continues on line[1], the
  // one filled while adapting, and output 1 gets line[0].
  EXPECT_EQ(l->current, 1);
  EXPECT_EQ(GetErrorLine(s, noise_, 0, 0), l->line[1] + 30);
  EXPECT_EQ(GetErrorLine(s, noise_, 0, 1), l->line[0] + 30);
  // 1 reports failure, here for an output count above two and for a null state; 0 reports success,
  // also when nothing had to change.
  EXPECT_EQ(AdaptErrorLines(s, 3), 1);
  EXPECT_EQ(AdaptErrorLines(nullptr, 1), 1);
}

// ---- Classes and filters --------------------------------------------------

TEST(DiffusionFilters, ClassLimitsAndMirrors) {
  using namespace dither;
  struct Case {
    int32_t tone;
    bool dot;
    int cls;
  };
  // With a dot the class depends on the tone, without one on 16320 - tone, with limits at 128, 320
  // and 576 inclusive. 132, 324 and 580 are the next multiples of 4 past them. Flat needs a
  // distance of exactly 0: 4 * 4200 = 16800 lies above full tone, and without a dot it is
  // Minority1, not Flat.
  const Case cases[] = {
      {0, true, kClassFlat},          {128, true, kClassMinority1},
      {132, true, kClassMinority2},   {320, true, kClassMinority2},
      {324, true, kClassMinority3},   {576, true, kClassMinority3},
      {580, true, kClassMidTone},     {576, false, kClassMajority},
      {16320 - 128, false, kClassMinority1}, {16320 - 132, false, kClassMinority2},
      {16320 - 320, false, kClassMinority2}, {16320 - 324, false, kClassMinority3},
      {16320 - 576, false, kClassMinority3}, {16320 - 580, false, kClassMidTone},
      {16320 - 128, true, kClassMajority},   {16320, false, kClassFlat},
      {8192, true, kClassMidTone},           {4 * 4200, true, kClassMajority},
      {4 * 4200, false, kClassMinority1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ClassifyPixel(c.tone, c.dot), c.cls) << c.tone << " " << c.dot;
  }
}

template <class Bank, int Class>
int64_t ImpulseSum(int32_t e) {
  // The line and the window start at zero, so whatever is found afterwards came from the one error
  // e. Position 32 is in the middle, which keeps the shares inside the 64 entries on both sides.
  std::vector<int32_t> line(64);
  dither::ErrorWindow w{line.data(), 0, 0, 0, 0, 0, 0, 0, 0};
  dither::SpreadError<Bank, Class>(w, 32, e);
  // Part of the error is still held in the window's fields and part is already written to the
  // line, so both have to be added to get the total.
  int64_t sum = int64_t{w.e1} + w.e2 + w.n2 + w.n1 + w.n0 + w.np;
  for (int32_t v : line) sum += v;
  return sum;
}

template <class Bank>
void ExpectBankSums() {
  using namespace dither;
  // 3200 is a multiple of 32, so each 1/32 share is exactly 100 and rounding cannot hide a wrong
  // weight. Flat passes on 2900 and Minority1 3100, losing some error on purpose of their weights;
  // the other classes pass on all 3200.
  for (const int32_t e : {3200, -3200}) {
    const int64_t u = e / 32;
    // The extra parentheses are required: without them the preprocessor would split the macro
    // argument at the comma between the template arguments.
    EXPECT_EQ((ImpulseSum<Bank, kClassFlat>(e)), 29 * u);
    EXPECT_EQ((ImpulseSum<Bank, kClassMinority1>(e)), 31 * u);
    EXPECT_EQ((ImpulseSum<Bank, kClassMajority>(e)), 32 * u);
    EXPECT_EQ((ImpulseSum<Bank, kClassMinority2>(e)), 32 * u);
    EXPECT_EQ((ImpulseSum<Bank, kClassMinority3>(e)), 32 * u);
    EXPECT_EQ((ImpulseSum<Bank, kClassMidTone>(e)), 32 * u);
  }
}

TEST(DiffusionFilters, ImpulseSumsPerBankAndClass) {
  ExpectBankSums<dither::DiffusionBankA>();
  ExpectBankSums<dither::DiffusionBankB>();
  ExpectBankSums<dither::DiffusionBankC>();
  ExpectBankSums<dither::DiffusionBankD>();
  ExpectBankSums<dither::DiffusionBankE>();
}

// ---- Kernels by hand ------------------------------------------------------

// A 4 x 1 screen of one entry, rows of 8 entries.
struct FlatScreen {
  std::vector<uint32_t> words;
  SCREEN screen{};
  // Multiplying by 0x10001 puts m in both halves of each word, so the order in which the halves
  // are read does not matter: 1000 = 0x03E8 gives 0x03E803E8. Four words make the 8 entries of the
  // single row. screen points into words, so the object should stay where it was built and not be
  // copied.
  explicit FlatScreen(uint16_t m) : words(4, uint32_t{m} * 0x10001u) {
    screen = SCREEN{4, 1, 0, 0, words.data(), 8};
  }
};

struct OnePixelRun {
  // Filled with 0xFF so that a byte the kernel cleared can be told from one it never touched.
  std::vector<uint8_t> out = std::vector<uint8_t>(4, 0xFF);
  std::vector<int32_t> errorLine = std::vector<int32_t>(80);
  // errorLine must be declared before this member, since members are initialized in declaration
  // order. The offset of 30 makes negative indices such as errors[-3] valid.
  int32_t* errors = errorLine.data() + 30;
  std::vector<int32_t> tables = std::vector<int32_t>(768);
  OnePixelRun() {
    DIFFUSION_STATE s{};
    BuildDitherIndexTables(&s);
    tables.assign(s.tables, s.tables + 768);
  }
  void Go(DIFFUSION_KERNEL k, const std::vector<uint8_t>& in, const std::vector<uint32_t>& level,
          uint16_t m, int32_t first, int32_t count) {
    FlatScreen s(m);
    SCREEN_PHASE phase{};
    // Both level pointers name the same table, so the result does not depend on which of them a
    // kernel reads.
    const uint32_t* levels[2] = {level.data(), level.data()};
    k(out.data(), 0, in.data(), nullptr, errors, levels, &s.screen, &phase, tables.data(), first,
      count, 0);
  }
};

TEST(DiffusionKernels, WorkedExampleBankALevelSet0) {
  OnePixelRun r;
  std::vector<uint32_t> level(768);
  // Sample 100 has its three thresholds at 300 to 302. The first gives the tone, 4 * 1600 = 6400.
  // The screen entry 1000 is below 1600 but not below 800, which is code 1.
  level[300] = 1600;
  level[301] = 800;
  std::vector<uint8_t> in(32, 0);
  in[4] = 100;
  r.errors[4] = 200;
  r.Go(DiffusionKernel2BitS0R1Type6, in, level, 1000, 4, 1);
  // Pixel 4 is the first of byte 1 and takes its top two bits, so code 1 reads as 0x40.
  EXPECT_EQ(r.out[1], 0x40);
  // The dot leaves 6400 + 200 - 16320 = -9720. Shares of 1, 2, 3 and 6 parts in 32 are rounded
  // down: -303.75 gives -304, -607.5 gives -608, -911.25 gives -912 and -1822.5 gives -1823. The
  // last replaces the 200 read from the pixel's own entry, because the next line is written in
  // place.
  const int32_t expect[] = {-304, -608, -912, -1823};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(r.errors[1 + i], expect[i]) << i;
  EXPECT_EQ(r.errors[7], -912);
  EXPECT_EQ(r.errors[8], -912);
}

TEST(DiffusionKernels, OneBitPixelsByHand) {
  struct Case {
    DIFFUSION_KERNEL kernel;
    uint16_t m;
    uint8_t byte;
    std::vector<int32_t> behind;  // errors[-3..0]
    std::vector<int32_t> ahead;   // errors[3], errors[4]
  };
  // Level 1024 gives tone 4096. Without a dot all of it is spread, one part being 4096 / 32 = 128;
  // with a dot it is 4096 - 16320 = -12224, one part being -382. R1 shows weights 1, 2, 4, 8
  // behind and 1, 0 ahead, its Type6 form 1, 2, 3, 6 and 3, 3.
  const Case cases[] = {
      {DiffusionKernel1BitR1, 2000 + 8192, 0x00, {128, 256, 512, 1024}, {128, 0}},
      {DiffusionKernel1BitR1Type6, 2000 + 8192, 0x00, {128, 256, 384, 768}, {384, 384}},
      {DiffusionKernel1BitR1, 8192, 0x80, {-382, -764, -1528, -3056}, {-382, 0}},
  };
  for (const Case& c : cases) {
    OnePixelRun r;
    std::vector<uint32_t> level(256, 1024);
    std::vector<uint8_t> in(32, 1);
    r.Go(c.kernel, in, level, c.m, 0, 1);
    EXPECT_EQ(r.out[0], c.byte);
    EXPECT_EQ(std::vector<int32_t>(r.errors - 3, r.errors + 1), c.behind);
    EXPECT_EQ((std::vector<int32_t>{r.errors[3], r.errors[4]}), c.ahead);
  }
}

TEST(DiffusionKernels, LevelSetsAndScreenedCodes) {
  // Every level at full tone and a screen entry below every threshold: the
  // screen says code 3. A large negative error keeps the diffused dot off.
  struct Case {
    DIFFUSION_KERNEL kernel;
    uint8_t byte;
  };
  // Pixel 0 is in the top two bits, so code 3 reads as 0xC0. Sets 0 and 1 keep the code the screen
  // gives whatever the error is, while set 2 loses it: 16320 - 40000 is far below zero.
  for (const Case& c : {Case{DiffusionKernel2BitS0R1, 0xC0}, Case{DiffusionKernel2BitS1R2, 0xC0},
                        Case{DiffusionKernel2BitS2R1, 0x00}, Case{DiffusionKernel2BitS2R3, 0x00}}) {
    OnePixelRun r;
    std::vector<uint32_t> level(768, 4080);
    std::vector<uint8_t> in(32, 9);
    r.errors[0] = -40000;
    r.Go(c.kernel, in, level, 0, 0, 1);
    EXPECT_EQ(r.out[0], c.byte);
  }
  // Set 2 without the error: table B decides and places code 3.
  OnePixelRun r;
  std::vector<uint32_t> level(768, 4080);
  r.Go(DiffusionKernel2BitS2R1, std::vector<uint8_t>(32, 9), level, 0, 0, 1);
  EXPECT_EQ(r.out[0], 0xC0);
}

TEST(DiffusionKernels, RunInsideOneByteClearsItsOtherPixels) {
  OnePixelRun r;
  std::vector<uint32_t> level(768, 4080);
  r.Go(DiffusionKernel2BitS0R1, std::vector<uint8_t>(32, 9), level, 0, 1, 2);
  // Pixels 1 and 2 fill bits 5 to 2, giving 0x3C. Pixels 0 and 3 were set before and are now 0, so
  // a run owns the whole byte it touches; the next byte keeps its 0xFF.
  EXPECT_EQ(r.out[0], 0x3C);
  EXPECT_EQ(r.out[1], 0xFF);
  OnePixelRun q;
  std::vector<uint32_t> one(256, 4080);
  q.Go(DiffusionKernel1BitR2, std::vector<uint8_t>(32, 9), one, 0, 10, 3);
  EXPECT_EQ(q.out[0], 0xFF);
  // Pixels 10 to 12 are bits 5, 4 and 3 of byte 1, hence 0x38.
  EXPECT_EQ(q.out[1], 0x38);
  EXPECT_EQ(q.out[2], 0xFF);
}

// ---- Every member against the separate-array model ------------------------

struct Screen2D {
  int32_t w, h, xShift;
  std::vector<uint16_t> v;  // w x h
  uint16_t At(int32_t x, int32_t y) const {
    // Gives the model its screen entries from the plain w x h array, so it does not depend on the
    // packed words and repeated entries the kernel reads.
    const SCREEN_PLACE p = LocateInScreen(w, h, xShift, 0, x, y);
    return v[static_cast<size_t>(p.row) * w + p.column];
  }
};

// Tables A, B and C as the diffusion state builds them.
std::vector<int32_t> IndexTables() {
  DIFFUSION_STATE st{};
  BuildDitherIndexTables(&st);
  return std::vector<int32_t>(st.tables, st.tables + 768);
}

TEST(DiffusionKernels, InPlaceEqualsSeparateArrayModel) {
  const std::vector<int32_t> tables = IndexTables();
  // The fixed seed repeats the same engine sequence on every run. All cases draw from this one
  // generator, so adding or removing a draw changes every case after it.
  std::mt19937 rng(4301);
  auto uni = [&](int32_t lo, int32_t hi) {
    return std::uniform_int_distribution<int32_t>(lo, hi)(rng);
  };
  constexpr int32_t kWidth = 96;
  for (const Member& k : kMembers) {
    SCOPED_TRACE(k.name);
    const std::vector<Taps> bank = BankTaps(k.bank);
    for (int trial = 0; trial < 40; ++trial) {
      Screen2D s{uni(1, 9), uni(1, 5), uni(0, 7), {}};
      for (int32_t i = 0; i < s.w * s.h; ++i) {
        s.v.push_back(static_cast<uint16_t>(uni(0, 3) == 0 ? uni(0, 4095) : 8192 + uni(0, 4095)));
      }
      // Rows of w + 4 entries: the row, then its first entries again.
      std::vector<uint16_t> rows;
      for (int32_t r = 0; r < s.h; ++r) {
        // The modulo also covers screens narrower than four entries: with w = 1 the same entry is
        // stored five times.
        for (int32_t c = 0; c < s.w + 4; ++c) rows.push_back(s.v[r * s.w + c % s.w]);
      }
      // Four more entries follow the last row, and the word count is rounded up because the total
      // can be odd: w = 1 and h = 1 give 9 entries in 5 words.
      rows.resize(rows.size() + 4);
      std::vector<uint32_t> words((rows.size() + 1) / 2);
      std::memcpy(words.data(), rows.data(), rows.size() * 2);
      SCREEN screen{s.w, s.h, s.xShift, 0, words.data(), s.w + 4};
      SCREEN_PHASE phase{uni(0, 20), uni(0, 20)};

      std::vector<uint32_t> level(k.bits == 2 ? 768 : 256);
      for (int v = 0; v < 256; ++v) {
        const int mode = uni(0, 5);
        // One sample value in six gets thresholds of 0 to 7, which makes tones at or just above
        // zero common enough to be tested.
        auto th = [&] { return static_cast<uint32_t>(mode == 0 ? uni(0, 7) : uni(0, 4080)); };
        if (k.bits == 2) {
          uint32_t a = th(), b = th(), c = th();
          // Three compare-and-swap steps put the thresholds in falling order: 5, 9, 12 becomes 9,
          // 5, 12, then 9, 12, 5, then 12, 9, 5.
          if (a < b) std::swap(a, b);
          if (b < c) std::swap(b, c);
          if (a < b) std::swap(a, b);
          level[3 * v] = a, level[3 * v + 1] = b, level[3 * v + 2] = c;
        } else {
          level[v] = th();
        }
      }
      std::vector<uint8_t> in(kWidth + 8);
      for (auto& v : in) v = static_cast<uint8_t>(uni(0, 4) == 0 ? 0 : uni(0, 255));
      std::vector<int32_t> line(kWidth + 60);
      for (auto& e : line) e = uni(-3000, 3000);
      const int32_t first = uni(0, kWidth - 1);
      const int32_t count = uni(1, kWidth - first);
      const int32_t y = uni(0, 30);

      // The 0xA5 filling is part of the comparison, so a write outside the bytes of the run fails
      // the test.
      std::vector<uint8_t> want(kWidth / 4 + 2, 0xA5), got = want;
      std::vector<int32_t> next;
      std::vector<uint32_t> m(kWidth);
      for (int32_t x = 0; x < kWidth; ++x) m[x] = s.At(phase.x + x, phase.y + y);
      // The model has to run before the kernel, which overwrites line with the errors for the next
      // line.
      ModelLine(k, bank, in.data(), level, m, tables, line, first, count, &want, &next);
      const uint32_t* levels[2] = {level.data(), level.data()};
      k.kernel(got.data(), 0, in.data(), nullptr, line.data() + 30, levels, &screen, &phase,
               tables.data(), first, count, y);
      ASSERT_EQ(got, want) << "first " << first << " count " << count;
      // Only entries of the run are compared; around it the in-place line may hold values that the
      // model's separate array does not.
      for (int32_t x = first; x < first + count; ++x) {
        ASSERT_EQ(line[x + 30], next[x + 30]) << "x " << x;
      }
    }
  }
}

// ---- Every member against its reference form -----------------------------

struct MemberPair {
  const char* name;
  DIFFUSION_KERNEL kernel;
  DIFFUSION_KERNEL reference;  // the decision by branches
};

// The member list expands this once per kernel, so a kernel added to the list is tested without a
// change here. ##Bank joins the letter to the bank's type name, and the final true selects the
// reference form.
#define VORN_TEST_PAIR(Name, Bits, Set, Bank) \
  {#Name, Name,                               \
   &dither::DiffusionKernel<dither::FirstGenScreen, Bits, Set, dither::DiffusionBank##Bank, true>},
const MemberPair kPairs[] = {VORN_DIFFUSION_MEMBERS(VORN_TEST_PAIR)};
#undef VORN_TEST_PAIR

// Lines that cross the tones where the kernel switches between its branch
// and its masks (ramps, steps across the band edges, noise, light and dark
// stretches, zeros), random screens, level tables, seeds of the error line
// and runs: the same bytes and the same whole error line, scratch included.
TEST(DiffusionKernels, MembersMatchTheirReferenceForm) {
  const std::vector<int32_t> tables = IndexTables();
  std::mt19937 rng(977);
  auto uni = [&](int32_t lo, int32_t hi) {
    return std::uniform_int_distribution<int32_t>(lo, hi)(rng);
  };
  constexpr int32_t kWidth = 160;
  for (const MemberPair& k : kPairs) {
    SCOPED_TRACE(k.name);
    for (int trial = 0; trial < 24; ++trial) {
      const int32_t w = uni(1, 40), h = uni(1, 4);
      std::vector<uint16_t> rows;
      // The four entries after each row are random here and do not repeat its start. That is
      // enough, since both forms read the same words and only have to agree with each other.
      for (int32_t i = 0; i < (w + 4) * h + 4; ++i) {
        rows.push_back(static_cast<uint16_t>(uni(0, 5) == 0 ? uni(0, 0xFFFF) : 8192 + uni(0, 4095)));
      }
      std::vector<uint32_t> words((rows.size() + 1) / 2);
      std::memcpy(words.data(), rows.data(), rows.size() * 2);
      SCREEN screen{w, h, uni(0, 7), uni(0, h - 1), words.data(), w + 4};
      SCREEN_PHASE phase{uni(0, 20), uni(0, 20)};
      // Rising thresholds, so that the tone follows the sample.
      std::vector<uint32_t> level(768);
      for (int v = 0; v < 256; ++v) {
        // For a 2-bit member sample 100 gets 1600, 800 and 400, and sample 255 reaches the top
        // value 4080.
        for (int t = 0; t < 3; ++t) level[3 * v + t] = static_cast<uint32_t>(16 * v) >> t;
      }
      // Every third trial drops the order altogether; the two forms must agree on such tables as
      // well.
      if (trial % 3 == 0) {
        for (uint32_t& t : level) t = static_cast<uint32_t>(uni(0, 4080));
      }
      std::vector<uint8_t> in(kWidth + 8);
      // Levels, samples and error spread repeat with periods 3, 4 and 5. These share no factor, so
      // 24 trials reach every pairing of two of them.
      const int kind = trial % 4;
      for (size_t x = 0; x < in.size(); ++x) {
        const int32_t ramp = static_cast<int32_t>(x * 255 / in.size());
        const int32_t v = kind == 0   ? ramp
                          : kind == 1 ? (x / 7 % 2 == 0 ? 30 : 33) + uni(-2, 2)   // the low band edge
                          : kind == 2 ? uni(0, 255)
                                      : (x / 9 % 3 == 0 ? 0 : x / 9 % 3 == 1 ? uni(1, 12) : uni(240, 255));
        in[x] = static_cast<uint8_t>(std::clamp(v, 0, 255));
      }
      std::vector<int32_t> line(kWidth + 60);
      // Every fifth trial uses errors up to 4194304, far beyond the tone range of 16320, to
      // compare the two forms on extreme sums.
      const int32_t spread = trial % 5 == 0 ? 1 << 22 : 20000;
      for (auto& e : line) e = uni(-spread, spread);
      // Copied before either kernel runs, as each of them changes its error line in place.
      std::vector<int32_t> reference = line;
      const int32_t first = uni(0, kWidth - 1);
      const int32_t count = uni(1, kWidth - first);
      const int32_t y = uni(0, 30);
      std::vector<uint8_t> want(kWidth / 4 + 2, 0xA5), got = want;
      const uint32_t* levels[2] = {level.data(), level.data()};
      k.reference(want.data(), 0, in.data(), nullptr, reference.data() + 30, levels, &screen,
                  &phase, tables.data(), first, count, y);
      k.kernel(got.data(), 0, in.data(), nullptr, line.data() + 30, levels, &screen, &phase,
               tables.data(), first, count, y);
      ASSERT_EQ(got, want) << "trial " << trial << " first " << first << " count " << count;
      ASSERT_EQ(line, reference) << "trial " << trial << " first " << first << " count " << count;
    }
  }
}

}  // namespace
}  // namespace vorn::testing
