// Whole jobs through the 11 exports of libzumod.so, loaded with dlopen as the
// core loads it, for each calculator, with amounts worked out by hand; the
// order of the dot counters; the refusals of bad handles, pointers, counts
// and values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <ostream>
#include <string>

#include "ink_test_support.h"
#include "tools/fixtures/ink_resource.h"
#include "zuif.h"
#include "zumod_module.h"
#include "tools/fixtures/temp_dir.h"

namespace {

using ink_test::TempDir;
using ink_test::ZuModule;
using vorn::fixtures::InkResourceBuilder;
using vorn::fixtures::TwoInkDtfResource;
using vorn::fixtures::TwoInkResource;

constexpr int32_t kCyan = 10, kMagenta = 20;

// LFP: 254 + (3 - 1) x 10 = 274 mm, 3 scans, 6 one way; width 720 dots =
// 50.8 mm + 5; (55.8 / 4.0) x 6 = 83.7; / 5 = 16.74: e = 16.
InkResourceBuilder Lfp() {
  return TwoInkResource(1)
      .Ints(0x201001C, {3})
      .Doubles(0x2060002, {10.0})
      .Doubles(0x2060003, {5.0})
      .Doubles(0x2060008, {4.0, 2.0})
      .Doubles(0x2060005, {5.0});
}

// DTG: 36000 dots (2540 mm) + 20 = 2560 mm, 21 scans; T = 1,
// ((4 x 100 + 50.8) - 4) / (2 x (4 + 55.8)) + 1 = 4.74: 4 trips; one way:
// e = 21 / 4 + 1 = 6. The third term is counted per page.
InkResourceBuilder Dtg() {
  return TwoInkResource(2)
      .Ints(0x201001C, {3})
      .Doubles(0x2060002, {10.0})
      .Doubles(0x2060003, {5.0})
      .Doubles(0x2060008, {4.0, 2.0})
      .Doubles(0x206000C, {600.0, 0.0})
      .Doubles(0x206000B, {400.0, 0.0})
      .Doubles(0x206000A, {2.0})
      .Doubles(0x2060005, {100.0});
}

class ZuJobs : public ::testing::Test {
 protected:
  // No log folder under the diagnostics root.
  ZuJobs() : root_("VORN_DIAG_ROOT", dir_.path()) {}

  void* Create(const InkResourceBuilder& b) {
    b.WriteTo(path());
    void* h = nullptr;
    EXPECT_EQ(zu_.CreateInstance(&h, path().c_str()), 0);
    return h;
  }
  // The caller's job parameters.
  void SetJob(void* h, int32_t height, std::vector<int32_t> order = {kMagenta, kCyan}) {
    EXPECT_EQ(zu_.SetInts(h, ZUIDS32_ZU_INK_ORDER, order), 0);
    EXPECT_EQ(zu_.SetInts(h, ZUIDS32_ZU_PRINT_UNIT, {8}), 0);
    EXPECT_EQ(zu_.SetInts(h, ZUIDS32_ZU_PRINT_VSD, {1}), 0);
    EXPECT_EQ(zu_.SetInts(h, ZUIDS32_ZU_SOURCE_RESOLUTION_X, {360}), 0);
    EXPECT_EQ(zu_.SetInts(h, ZUIDS32_ZU_SOURCE_RESOLUTION_Y, {360}), 0);
    EXPECT_EQ(zu_.SetInts(h, ZUIDS32_ZU_IMAGE_SIZE_X, {720}), 0);
    EXPECT_EQ(zu_.SetInts(h, ZUIDS32_ZU_IMAGE_SIZE_Y, {height}), 0);
  }
  std::string path() const { return dir_ / "ink.res"; }
  std::vector<int32_t> Amounts(void* h) { return zu_.GetInts(h, ZUIDS32_ZU_INK_AMOUNT); }

  // One page whose dots are, in ink order, ink 20 {size 3: 1000, size 2:
  // 2000, size 1: 3000} and ink 10 {4000, 5000, 6000}. Dot terms:
  // ink 10: 6000 x 1e3 + 5000 x 1e4 + 4000 x 1e5 = 4.56e8;
  // ink 20: 3000 x 2e3 + 2000 x 2e4 + 1000 x 2e5 = 2.46e8.
  const uint64_t kPageDots[6] = {1000, 2000, 3000, 4000, 5000, 6000};

  TempDir dir_;
  ink_test::EnvOverride root_;
  ZuModule zu_;
};

// A job of one page of kPageDots through a calculator, and, where the case
// says so, a page without dots in repeat mode after it.
struct PageJob {
  const char* name;
  InkResourceBuilder (*resource)();
  bool repeatedPage;
  std::vector<int32_t> amounts;  // in ink order 20, 10
};

void PrintTo(const PageJob& c, std::ostream* os) { *os << c.name; }

class ZuPageJobs : public ZuJobs, public ::testing::WithParamInterface<PageJob> {};

TEST_P(ZuPageJobs, AmountsAsWorkedOut) {
  const PageJob& c = GetParam();
  void* h = Create(c.resource());
  SetJob(h, 3600);
  EXPECT_EQ(zu_.StartJob(h), 0);
  EXPECT_EQ(zu_.StartPage(h), 0);
  EXPECT_EQ(zu_.AddDotCount(h, 2, kPageDots), 0);
  EXPECT_EQ(zu_.EndPage(h), 0);
  if (c.repeatedPage) {
    EXPECT_EQ(zu_.StartRepeatMode(h), 0);
    EXPECT_EQ(zu_.StartPage(h), 0);  // a page without dots: periodic term only
    EXPECT_EQ(zu_.EndPage(h), 0);
    EXPECT_EQ(zu_.EndRepeatMode(h), 0);
  }
  EXPECT_EQ(zu_.EndJob(h), 0);
  EXPECT_EQ(Amounts(h), c.amounts);
  EXPECT_EQ(zu_.DeleteInstance(h), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Calculators, ZuPageJobs,
    ::testing::Values(
        // ink 10: 4.56e8 + 2 x 1.6e7 + 3e7 + 8e6 = 5.26e8 -> 0.526 / 1 x 100 = 52.6
        // ink 20: 2.46e8 + 2 x 2.4e7 + 0 + 2.4e7 = 3.18e8 -> 0.318 / 2 x 100 = 15.9
        PageJob{"DtfJobWithARepeatedPage", &TwoInkDtfResource, true, {16, 53}},
        // ink 10: 4.56e8 + 4e6 x 16 + 3e7 + 8e6 = 5.58e8 -> 55.8
        // ink 20: 2.46e8 + 6e6 x 16 + 0 + 2.4e7 = 3.66e8 -> 18.3
        PageJob{"LfpJob", &Lfp, false, {18, 56}}),
    [](const ::testing::TestParamInfo<PageJob>& i) { return std::string(i.param.name); });

TEST_F(ZuJobs, DtgJobCountsTheThirdTermPerPage) {
  void* h = Create(Dtg());
  SetJob(h, 36000);
  EXPECT_EQ(zu_.StartJob(h), 0);
  for (int page = 0; page < 2; ++page) {
    EXPECT_EQ(zu_.StartPage(h), 0);
    if (page == 0) {
      EXPECT_EQ(zu_.AddDotCount(h, 2, kPageDots), 0);
    }
    EXPECT_EQ(zu_.EndPage(h), 0);
  }
  EXPECT_EQ(zu_.EndJob(h), 0);
  // ink 10: 4.56e8 + 2 x (2.4e7 + 3e7) + 8e6 = 5.72e8 -> 57.2
  // ink 20: 2.46e8 + 2 x 3.6e7 + 2.4e7 = 3.42e8 -> 17.1
  EXPECT_EQ(Amounts(h), (std::vector<int32_t>{17, 57}));
  // A second job starts from nothing: only its own page.
  EXPECT_EQ(zu_.StartJob(h), 0);
  EXPECT_EQ(zu_.StartPage(h), 0);
  EXPECT_EQ(zu_.EndPage(h), 0);
  EXPECT_EQ(zu_.EndJob(h), 0);
  // ink 10: 2.4e7 + 3e7 + 8e6 = 6.2e7 -> 6.2; ink 20: 3.6e7 + 2.4e7 -> 3
  EXPECT_EQ(Amounts(h), (std::vector<int32_t>{3, 6}));
  EXPECT_EQ(zu_.DeleteInstance(h), 0);
}

// The triple of each ink runs from dot size 3 down to dot size 1: a 1-bit
// page's {count, 0, 0} counts as dot size 3.
TEST_F(ZuJobs, DotCounterOrderIsSizeThreeFirst) {
  struct Case {
    uint64_t dots[3];
    int32_t cyan;
  } cases[] = {
      // 1000 x 1e5 + 1.6e7 + 3e7 + 8e6 = 1.54e8 -> 15.4
      {{1000, 0, 0}, 15},
      // 1000 x 1e4 + 5.4e7 = 6.4e7 -> 6.4
      {{0, 1000, 0}, 6},
      // 2000 x 1e3 + 5.4e7 = 5.6e7 -> 5.6
      {{0, 0, 2000}, 6},
      // 10000 x 1e3 + 5.4e7 = 6.4e7 -> 6.4 (size 1 read as size 3 would give 105.4)
      {{0, 0, 10000}, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cyan);
    void* h = Create(TwoInkDtfResource());
    SetJob(h, 3600, {kCyan, kMagenta});
    EXPECT_EQ(zu_.StartJob(h), 0);
    EXPECT_EQ(zu_.StartPage(h), 0);
    EXPECT_EQ(zu_.AddDotCount(h, 1, c.dots), 0);  // fewer inks than the resource: ink 20 gets none
    EXPECT_EQ(zu_.EndPage(h), 0);
    EXPECT_EQ(zu_.EndJob(h), 0);
    // ink 20: 2.4e7 + 2.4e7 = 4.8e7 -> 0.048 / 2 x 100 = 2.4
    EXPECT_EQ(Amounts(h), (std::vector<int32_t>{c.cyan, 2}));
    zu_.DeleteInstance(h);
  }
}

TEST_F(ZuJobs, DotsOfAnUnlistedVsdCountIntoRowZero) {
  // VSD 2 is valid but has no dot kinds: all sizes go to row 0 (1e3 per dot).
  void* h = Create(TwoInkDtfResource());
  SetJob(h, 3600, {kCyan, kMagenta});
  EXPECT_EQ(zu_.SetInts(h, ZUIDS32_ZU_PRINT_VSD, {2}), 0);
  EXPECT_EQ(zu_.StartJob(h), 0);
  EXPECT_EQ(zu_.StartPage(h), 0);
  const uint64_t dots[3] = {10000, 20000, 30000};
  EXPECT_EQ(zu_.AddDotCount(h, 1, dots), 0);
  EXPECT_EQ(zu_.EndPage(h), 0);
  EXPECT_EQ(zu_.EndJob(h), 0);
  // 60000 x 1e3 + 5.4e7 = 1.14e8 -> 11.4
  EXPECT_EQ(Amounts(h), (std::vector<int32_t>{11, 2}));
  zu_.DeleteInstance(h);
}

TEST_F(ZuJobs, UnknownInkInTheOrder) {
  void* h = Create(TwoInkDtfResource());
  SetJob(h, 3600, {kCyan, 99});
  EXPECT_EQ(zu_.StartJob(h), 0);
  EXPECT_EQ(zu_.StartPage(h), 0);
  const uint64_t dots[6] = {1000, 0, 0, 5, 5, 5};
  EXPECT_EQ(zu_.AddDotCount(h, 2, dots), 1);  // ink 99 refused, ink 10 counted
  EXPECT_EQ(zu_.EndPage(h), 0);
  EXPECT_EQ(zu_.EndJob(h), 0);
  EXPECT_EQ(Amounts(h), (std::vector<int32_t>{15, 0}));
  zu_.DeleteInstance(h);
}

TEST_F(ZuJobs, JobWithoutPagesRoundsHalvesAwayFromZero) {
  // Only the first job term: multiplier x 1e6 (ink 10) or 1e5 (ink 20) x 1.
  auto b = TwoInkDtfResource()
               .Ints(0x201001D, {25, 249})
               .Doubles(0x2060004, {1e3, 2e3, 1e4, 2e4, 1e5, 2e5, 1e6, 1e5})
               .Ints(0x201000D, {1})
               .RawEntry(0x2010009, 1, 0, {});  // no third term
  for (double divisor : {1.0, -1.0}) {
    SCOPED_TRACE(divisor);
    void* h = Create(InkResourceBuilder(b).Doubles(0x2060001, {divisor, divisor}));
    SetJob(h, 3600, {kCyan, kMagenta});
    EXPECT_EQ(zu_.StartJob(h), 0);
    EXPECT_EQ(zu_.EndJob(h), 0);
    // 25 x 1e6 = 2.5e7 -> 2.5; 249 x 1e5 = 2.49e7 -> 2.49
    const int32_t s = divisor > 0 ? 1 : -1;
    EXPECT_EQ(Amounts(h), (std::vector<int32_t>{3 * s, 2 * s}));
    zu_.DeleteInstance(h);
  }
}

TEST_F(ZuJobs, FailingEndPageKeepsTheDotsAndReturnsToTheJob) {
  void* h = Create(TwoInkDtfResource());
  SetJob(h, 3600, {kCyan, kMagenta});
  EXPECT_EQ(zu_.StartJob(h), 0);
  EXPECT_EQ(zu_.StartPage(h), 0);
  const uint64_t dots[3] = {1000, 0, 0};
  EXPECT_EQ(zu_.AddDotCount(h, 1, dots), 0);
  // Without a page height resolution the geometry fails: a bad argument.
  EXPECT_EQ(zu_.SetValue(h, ZUIDS32_ZU_SOURCE_RESOLUTION_Y, nullptr, 0), 0);
  EXPECT_EQ(zu_.EndPage(h), 2);
  EXPECT_EQ(zu_.AddDotCount(h, 1, dots), 4);  // back in the job
  EXPECT_EQ(zu_.SetInts(h, ZUIDS32_ZU_SOURCE_RESOLUTION_Y, {360}), 0);
  EXPECT_EQ(zu_.StartPage(h), 0);
  EXPECT_EQ(zu_.EndPage(h), 0);  // the first page's dots count here
  EXPECT_EQ(zu_.EndJob(h), 0);
  EXPECT_EQ(Amounts(h), (std::vector<int32_t>{15, 2}));
  zu_.DeleteInstance(h);
}

TEST_F(ZuJobs, CallOrderThroughTheExports) {
  void* h = Create(TwoInkDtfResource());
  SetJob(h, 3600);
  const uint64_t dots[6] = {};
  EXPECT_EQ(zu_.EndJob(h), 4);  // directly after creation: nothing stored
  EXPECT_TRUE(Amounts(h).empty());
  EXPECT_EQ(zu_.AddDotCount(h, 2, dots), 4);
  EXPECT_EQ(zu_.StartJob(h), 0);
  EXPECT_EQ(zu_.StartJob(h), 4);
  EXPECT_EQ(zu_.AddDotCount(h, 2, dots), 4);
  EXPECT_EQ(zu_.StartRepeatMode(h), 0);
  EXPECT_EQ(zu_.AddDotCount(h, 2, dots), 4);
  EXPECT_EQ(zu_.EndJob(h), 4);
  EXPECT_EQ(zu_.StartPage(h), 0);
  EXPECT_EQ(zu_.StartRepeatMode(h), 4);
  EXPECT_EQ(zu_.StartPage(h), 4);
  EXPECT_EQ(zu_.AddDotCount(h, 2, dots), 0);
  EXPECT_EQ(zu_.EndPage(h), 0);  // back to repeat mode
  EXPECT_EQ(zu_.EndPage(h), 4);
  EXPECT_EQ(zu_.EndRepeatMode(h), 0);
  EXPECT_EQ(zu_.EndJob(h), 0);
  EXPECT_EQ(zu_.EndJob(h), 4);
  // Version in every state, here Init and Page.
  int32_t v = 0;
  uint32_t n = 1;
  EXPECT_EQ(zu_.GetValue(h, ZUIDS32_ZU_VERSION, &v, &n), 0);
  EXPECT_EQ(v, 10109);
  EXPECT_EQ(zu_.StartJob(h), 0);
  EXPECT_EQ(zu_.StartPage(h), 0);
  v = 0;
  EXPECT_EQ(zu_.GetValue(h, ZUIDS32_ZU_VERSION, &v, &n), 0);
  EXPECT_EQ(v, 10109);
  EXPECT_EQ(zu_.DeleteInstance(h), 0);  // in state Page
}

TEST_F(ZuJobs, CreationFailures) {
  void* const kUntouched = reinterpret_cast<void*>(0x1234);
  void* h = kUntouched;
  EXPECT_EQ(zu_.CreateInstance(&h, (dir_ / "missing.res").c_str()), 2);
  EXPECT_EQ(h, kUntouched);
  auto bad = TwoInkDtfResource().Build();
  bad[0] = 0x88;
  TwoInkDtfResource().WriteTo(path());
  FILE* f = std::fopen(path().c_str(), "r+b");
  std::fwrite(bad.data(), 1, 1, f);
  std::fclose(f);
  EXPECT_EQ(zu_.CreateInstance(&h, path().c_str()), 1);
  TwoInkDtfResource().CalculatorType(3).WriteTo(path());
  EXPECT_EQ(zu_.CreateInstance(&h, path().c_str()), 1);
  InkResourceBuilder().LowestVersion(10110).Ints(0x2010002, {1}).WriteTo(path());
  EXPECT_EQ(zu_.CreateInstance(&h, path().c_str()), 1);
  EXPECT_EQ(h, kUntouched);
  // NULL pointers are refused, not followed.
  EXPECT_EQ(zu_.CreateInstance(nullptr, path().c_str()), 2);
  EXPECT_EQ(zu_.CreateInstance(&h, nullptr), 2);
  EXPECT_EQ(h, kUntouched);
}

TEST_F(ZuJobs, HandlesThatAreNotLive) {
  int not_an_instance = 0;
  void* live = Create(TwoInkDtfResource());
  void* gone = Create(TwoInkDtfResource());
  EXPECT_EQ(zu_.DeleteInstance(gone), 0);
  const uint64_t dots[3] = {};
  int32_t v = 0;
  uint32_t n = 1;
  for (void* h : {static_cast<void*>(nullptr), static_cast<void*>(&not_an_instance), gone}) {
    EXPECT_EQ(zu_.StartJob(h), 2);
    EXPECT_EQ(zu_.EndJob(h), 2);
    EXPECT_EQ(zu_.StartPage(h), 2);
    EXPECT_EQ(zu_.EndPage(h), 2);
    EXPECT_EQ(zu_.StartRepeatMode(h), 2);
    EXPECT_EQ(zu_.EndRepeatMode(h), 2);
    EXPECT_EQ(zu_.SetValue(h, ZUIDS32_ZU_PRINT_PASS, &v, 1), 2);
    EXPECT_EQ(zu_.GetValue(h, ZUIDS32_ZU_VERSION, &v, &n), 2);
    EXPECT_EQ(zu_.AddDotCount(h, 1, dots), 2);
    EXPECT_EQ(zu_.DeleteInstance(h), 0);
  }
  EXPECT_EQ(zu_.StartJob(live), 0);  // untouched by all of that
  EXPECT_EQ(zu_.DeleteInstance(live), 0);
}

TEST_F(ZuJobs, BadArgumentsAndValuesAreRefused) {
  void* h = Create(TwoInkDtfResource());
  SetJob(h, 3600, {kCyan, kMagenta});
  EXPECT_EQ(zu_.StartJob(h), 0);
  EXPECT_EQ(zu_.StartPage(h), 0);
  const uint64_t dots[3] = {1000, 0, 0};
  // A negative ink count is refused; it would read a triple for every ink.
  EXPECT_EQ(zu_.AddDotCount(h, -1, dots), 2);
  EXPECT_EQ(zu_.AddDotCount(h, 1, nullptr), 2);
  EXPECT_EQ(zu_.AddDotCount(h, 0, nullptr), 0);
  uint32_t n = 1;
  EXPECT_EQ(zu_.GetValue(h, ZUIDS32_ZU_INK_ORDER, nullptr, nullptr), 2);
  EXPECT_EQ(zu_.GetValue(h, 0x1080001, nullptr, &n), 2);
  EXPECT_EQ(zu_.SetValue(h, 0x1000001, dots, 1), 2);
  EXPECT_EQ(zu_.SetValue(h, ZUIDS32_ZU_PRINT_PASS, dots, -1), -1);
  EXPECT_EQ(zu_.EndPage(h), 0);
  EXPECT_EQ(zu_.EndJob(h), 0);
  EXPECT_EQ(Amounts(h), (std::vector<int32_t>{5, 2}));  // 5.4e7 -> 5.4: no dots were added

  // Counters so large that the amount does not fit 32 bits.
  EXPECT_EQ(zu_.StartJob(h), 0);
  EXPECT_EQ(zu_.StartPage(h), 0);
  const uint64_t huge[3] = {UINT64_MAX, 0, 0};
  EXPECT_EQ(zu_.AddDotCount(h, 1, huge), 0);
  EXPECT_EQ(zu_.EndPage(h), 0);
  EXPECT_EQ(zu_.EndJob(h), 1);
  EXPECT_EQ(Amounts(h), (std::vector<int32_t>{5, 2}));  // the previous result stays

  // A zero divisor: refused, not turned into an integer.
  const double zero[2] = {0.0, 1.0};
  EXPECT_EQ(zu_.SetValue(h, 0x2060001, zero, 2), 0);
  EXPECT_EQ(zu_.StartJob(h), 0);
  EXPECT_EQ(zu_.EndJob(h), 1);
  // Divisors of the wrong length and an ink order of the wrong length.
  EXPECT_EQ(zu_.SetValue(h, 0x2060001, zero, 1), 0);
  EXPECT_EQ(zu_.StartJob(h), 0);
  EXPECT_EQ(zu_.EndJob(h), 1);
  // A reset reloads the resource and drops the caller's values: the ink
  // order must be set again before dots are counted.
  EXPECT_EQ(zu_.SetValue(h, ZUIDS32_ZU_PARAM_RESET, nullptr, 0), 0);
  EXPECT_EQ(zu_.StartJob(h), 0);
  EXPECT_EQ(zu_.StartPage(h), 0);
  EXPECT_EQ(zu_.AddDotCount(h, 1, dots), 1);
  zu_.DeleteInstance(h);
}

TEST_F(ZuJobs, CreationFailureIsLoggedWhenTheFolderExists) {
  ink_test::LogRoot root;
  void* h = nullptr;
  const std::string missing = dir_ / "missing.res";
  EXPECT_EQ(zu_.CreateInstance(&h, missing.c_str()), 2);
  EXPECT_EQ(ink_test::Lines(::vorn::fixtures::ReadFileText(root.folder() + "/korrin_log_20240102_030405.log")),
            (std::vector<std::string>{"[2024-01-02 03:04:05] [error] Error Code:2, What:Not exists resource file(" +
                                      missing + ")."}));
}

// A count that the file cannot hold refuses the creation with the resource
// code and a log line that names the count (its digest could not match
// either, but that would not say where the file is damaged).
TEST_F(ZuJobs, DamagedCountsAreRefusedWithTheCountNamed) {
  const std::vector<uint8_t> four_bytes = {0, 0, 0, 1};
  const struct {
    const char* what;
    InkResourceBuilder b;
    std::string text;
  } cases[] = {
      {"entry count", TwoInkResource(1).EntryCount(0xFFFFFFFFu), "Resource entry count 4294967295 does not fit the file."},
      {"element count", InkResourceBuilder().RawEntry(0x2010002, 1, 200, four_bytes),
       "Resource entry 0 (id 0x02010002): count 200 does not fit the file."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ink_test::LogRoot root;
    c.b.WriteTo(path());
    void* h = nullptr;
    EXPECT_EQ(zu_.CreateInstance(&h, path().c_str()), 1);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(ink_test::Lines(::vorn::fixtures::ReadFileText(root.folder() + "/korrin_log_20240102_030405.log")),
              (std::vector<std::string>{"[2024-01-02 03:04:05] [error] Error Code:1, What:" + c.text}));
  }
}

}  // namespace
