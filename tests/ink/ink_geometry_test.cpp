// Print geometry of the three calculators: print length, scan count and
// interval count from the page size and the print mode, with the lookups
// and warnings they share. Expected values are worked out by hand.
#include <gtest/gtest.h>

#include "ink/calculator.h"
#include "ink_test_support.h"
#include "zuif.h"
#include "tools/fixtures/temp_dir.h"

namespace {

using namespace korrin;
using ink_test::Capture;

struct Geometry {
  Geometry() {
    // Print units 7 and 8; unit 8 (index 1) is chosen. Length per scan
    // 1800 / 360 inch = 127 mm; DTF addend 3.
    I(0x201000F, {7, 8});
    I(ZUIDS32_ZU_PRINT_UNIT, {8});
    I(0x2010014, {1800, 1800});
    I(0x2010011, {360, 360});
    I(0x2010013, {0, 3});
    // 3600 dots at 360 dpi: 254 mm.
    I(ZUIDS32_ZU_IMAGE_SIZE_Y, {3600});
    I(ZUIDS32_ZU_SOURCE_RESOLUTION_Y, {360});
    I(ZUIDS32_ZU_IMAGE_SIZE_X, {720});
    I(ZUIDS32_ZU_SOURCE_RESOLUTION_X, {360});
    I(0x2010005, {1, 2});
    // DTF scan time: key 60 of mode 1 -> second column; 4.0 per scan; an
    // interval value of 10 makes 2 scans per interval.
    I(0x2010012, {50, 60});
    I(0x2010018, {50, 60});
    I(0x2010015, {100});
    I(0x2010016, {0});
    D(0x2060006, {2.0, 4.0});
    D(0x2060005, {10.0});
  }
  void I(uint32_t id, std::vector<int32_t> v) { d.SetVector(id, v.data(), v.size()); }
  void D(uint32_t id, std::vector<double> v) { d.SetVector(id, v.data(), v.size()); }
  void Erase(uint32_t id) { d.SetVector<int32_t>(id, nullptr, 0); }
  ParamDict d;
  C1Calculator_DTF dtf{&d};
  C1Calculator_LFP lfp{&d};
  C1Calculator_DTG dtg{&d};
};

TEST(InkGeometry, LengthAndScans) {
  Geometry s;
  EXPECT_EQ(s.dtf.ImageHeightMm(), 254.0);
  EXPECT_EQ(s.dtf.PrintLength(), 254.0);
  EXPECT_EQ(s.dtf.UnitLengthMm(), 127.0);
  EXPECT_EQ(s.dtf.ScanCount(), 4);  // 254 / 127 + 3 - 1
  EXPECT_EQ(s.lfp.ScanCount(), 2);
  EXPECT_EQ(s.dtg.ScanCount(), 2);
  // LFP and DTG add (count - 1) x length: 2 x 10 mm, 274 mm, 3 scans.
  s.I(0x201001C, {3});
  s.D(0x2060002, {10.0});
  EXPECT_EQ(s.lfp.PrintLength(), 274.0);
  EXPECT_EQ(s.dtg.ScanCount(), 3);
  EXPECT_EQ(s.dtf.PrintLength(), 254.0);
  // A negative height counts as 0.
  s.I(ZUIDS32_ZU_IMAGE_SIZE_Y, {-1});
  EXPECT_EQ(s.dtf.PrintLength(), 0.0);
  // The denominator used when 0x201001A is present.
  s.I(0x201001A, {0, 720});
  EXPECT_EQ(s.dtf.UnitLengthMm(), 63.5);
}

TEST(InkGeometry, DtfIntervals) {
  Geometry s;
  EXPECT_EQ(s.dtf.ScanTime(), 4.0);
  EXPECT_EQ(s.dtf.IntervalCount(), 4);  // 4 scans, doubled, 2 per interval
  s.I(ZUIDS32_ZU_PRINT_BI_DIRECTION, {1});
  EXPECT_EQ(s.dtf.IntervalCount(), 2);
  s.I(ZUIDS32_ZU_PRINT_BI_DIRECTION, {2});  // only 1 means both directions
  EXPECT_EQ(s.dtf.IntervalCount(), 4);
  // Without an interval value the divisor is 1.
  s.Erase(0x2060005);
  EXPECT_EQ(s.dtf.IntervalCount(), 8);
  // A zero scan time divides into infinity: the divisor counts as 1.
  s.D(0x2060006, {0.0, 0.0});
  s.D(0x2060005, {10.0});
  EXPECT_EQ(s.dtf.IntervalCount(), 8);
}

TEST(InkGeometry, ScanTimeTableLookup) {
  Geometry s;
  // Two rate keys, two mode keys, one special mode: 4 values, rate key 100
  // (the default) at x = 1: index 1 + (1 + 0) x 2 = 3.
  s.I(0x2010015, {50, 100});
  s.D(0x2060006, {1.0, 2.0, 3.0, 4.0});
  EXPECT_EQ(s.dtf.ScanTime(), 4.0);
  s.I(ZUIDS32_ZU_CRS_RATE, {50});
  EXPECT_EQ(s.dtf.ScanTime(), 3.0);
  s.D(0x2060006, {1.0, 2.0, 3.0});
  auto o = Capture([&] { s.dtf.ScanTime(); });
  EXPECT_EQ(o.code, 1);
  EXPECT_EQ(o.text, "size mismatch between 33947654, 33619992, 33619989 and 33619990.");
  s.Erase(0x2060006);
  o = Capture([&] { s.dtf.ScanTime(); });
  EXPECT_EQ(o.text, "33947654 is empty.");
}

TEST(InkGeometry, LfpAndDtgIntervals) {
  Geometry s;
  s.I(0x201001C, {3});
  s.D(0x2060002, {10.0});
  s.D(0x2060003, {5.0});
  s.D(0x2060008, {4.0, 2.0});
  s.D(0x2060005, {5.0});
  s.I(ZUIDS32_ZU_PRINT_VSD, {1});
  // LFP: 3 scans doubled; (50.8 + 5) / 4 x 6 = 83.7; / 5 = 16.74.
  EXPECT_EQ(s.lfp.IntervalCount(), 16);
  s.I(ZUIDS32_ZU_PRINT_BI_DIRECTION, {1});
  EXPECT_EQ(s.lfp.IntervalCount(), 8);  // 41.85 / 5
  // DTG: T = (600 + 400) / 1000 = 1; ((4 x 100 + 50.8) - 2 x 2) /
  // (2 x (1 x 4 + 55.8)) + 1 = 4.74 -> 4 trips.
  s.D(0x206000C, {600.0, 0.0});
  s.D(0x206000B, {400.0, 0.0});
  s.D(0x206000A, {2.0});
  s.D(0x2060005, {100.0});
  EXPECT_EQ(s.dtg.TripsPerInterval(), 4);
  EXPECT_EQ(s.dtg.IntervalCount(), 1);  // 3 / 8 + 1
  s.I(ZUIDS32_ZU_IMAGE_SIZE_Y, {36000});  // 2560 mm, 21 scans
  EXPECT_EQ(s.dtg.IntervalCount(), 3);     // 21 / 8 + 1
  s.Erase(ZUIDS32_ZU_PRINT_BI_DIRECTION);
  EXPECT_EQ(s.dtg.IntervalCount(), 6);  // 21 / 4 + 1
}

TEST(InkGeometry, VsdAndPrintUnitFallBackWithWarnings) {
  ink_test::LogRoot root;
  InitLogger();
  Geometry s;
  s.I(ZUIDS32_ZU_PRINT_VSD, {5});
  EXPECT_EQ(s.dtf.EffectiveVsd(), 1);  // not listed: the first listed VSD
  s.I(ZUIDS32_ZU_PRINT_VSD, {2});
  EXPECT_EQ(s.dtf.EffectiveVsd(), 2);
  s.I(0x201001B, {2, 1});  // the print mode's VSD wins
  EXPECT_EQ(s.dtf.EffectiveVsd(), 1);
  s.Erase(ZUIDS32_ZU_PRINT_UNIT);
  EXPECT_EQ(s.dtf.PrintUnit(), 7);
  EXPECT_EQ(s.dtf.PrintModeIndex(), 0u);
  s.Erase(ZUIDS32_ZU_IMAGE_SIZE_Y);
  EXPECT_EQ(s.dtf.ImageHeightMm(), 0.0);
  const auto lines = ink_test::Lines(::vorn::fixtures::ReadFileText(root.folder() + "/korrin_log_20240102_030405.log"));
  const std::vector<std::string> expected = {
      "[2024-01-02 03:04:05] [warn] 16842761:5 is invalid. Regard as 1.",
      "[2024-01-02 03:04:05] [warn] 16842757 is not set. consider as 0.",
      "[2024-01-02 03:04:05] [warn] 16842757 is not set. consider as 0.",
      "[2024-01-02 03:04:05] [warn] 16842765 is not set. consider as 0.",
  };
  EXPECT_EQ(lines, expected);
}

TEST(InkGeometry, Refusals) {
  struct Case {
    const char* name;
    void (*change)(Geometry&);
    int32_t (*run)(Geometry&);
    int32_t code;
    std::string text;
  } cases[] = {
      {"per-mode list as long as the index", [](Geometry& s) { s.I(0x2010013, {0}); },
       [](Geometry& s) { return s.dtf.ScanCount(); }, 1, "size mismatch between 33619987 and 33619983."},
      {"per-mode list absent", [](Geometry& s) { s.Erase(0x2010013); }, [](Geometry& s) { return s.dtf.ScanCount(); }, 1,
       "33619987 is empty."},
      {"VSD list absent", [](Geometry& s) { s.Erase(0x2010005); }, [](Geometry& s) { return s.dtf.EffectiveVsd(); }, 1,
       "33619973 is empty."},
      {"mode VSD list too short", [](Geometry& s) { s.I(0x201001B, {1}); },
       [](Geometry& s) { return s.dtf.EffectiveVsd(); }, -1, ""},
      {"per-VSD list too short", [](Geometry& s) { s.D(0x2060008, {1.0}), s.I(ZUIDS32_ZU_PRINT_VSD, {2}); },
       [](Geometry& s) { return static_cast<int32_t>(s.lfp.ValueByVsd(0x2060008)); }, -1, ""},
      {"height without resolution", [](Geometry& s) { s.Erase(ZUIDS32_ZU_SOURCE_RESOLUTION_Y); },
       [](Geometry& s) { return static_cast<int32_t>(s.dtf.PrintLength()); }, 2, "Source resolution y is not set."},
      {"width with resolution 0", [](Geometry& s) { s.I(ZUIDS32_ZU_SOURCE_RESOLUTION_X, {0}); },
       [](Geometry& s) { return static_cast<int32_t>(s.dtf.ImageWidthMm()); }, 2, "Source resolution x is not set."},
      // Divisions by zero and values that do not fit are refused, never
      // converted.
      {"scan length denominator 0", [](Geometry& s) { s.I(0x2010011, {360, 0}); },
       [](Geometry& s) { return s.dtf.ScanCount(); }, 1, "33619985 is zero."},
      {"scan length 0", [](Geometry& s) { s.I(0x2010014, {0, 0}); }, [](Geometry& s) { return s.lfp.ScanCount(); }, 1,
       "Scan count is out of range."},
      {"scan count beyond 32 bits", [](Geometry& s) { s.I(ZUIDS32_ZU_IMAGE_SIZE_Y, {2147483647}), s.I(ZUIDS32_ZU_SOURCE_RESOLUTION_Y, {1}), s.I(0x2010014, {1, 1}); },
       [](Geometry& s) { return s.lfp.ScanCount(); }, 1, "Scan count is out of range."},
      {"LFP without interval value", [](Geometry& s) { s.Erase(0x2060005), s.D(0x2060008, {4.0, 2.0}); },
       [](Geometry& s) { return s.lfp.IntervalCount(); }, 1, "33947653 is empty."},
      {"LFP interval value 0", [](Geometry& s) { s.D(0x2060005, {0.0}), s.D(0x2060008, {4.0, 2.0}); },
       [](Geometry& s) { return s.lfp.IntervalCount(); }, 1, "33947653 is empty."},
      {"LFP scan width divisor 0", [](Geometry& s) { s.D(0x2060008, {0.0, 2.0}); },
       [](Geometry& s) { return s.lfp.IntervalCount(); }, 1, "33947656 is zero."},
      {"DTG trips with a zero denominator",
       [](Geometry& s) {
         s.D(0x2060008, {0.0, 0.0}), s.D(0x206000C, {0.0, 0.0}), s.D(0x206000B, {0.0, 0.0});
         s.I(ZUIDS32_ZU_IMAGE_SIZE_X, {0});
       },
       [](Geometry& s) { return s.dtg.TripsPerInterval(); }, 1, "Trips per interval is out of range."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Geometry s;
    c.change(s);
    const auto o = Capture([&] { c.run(s); });
    EXPECT_EQ(o.code, c.code);
    EXPECT_EQ(o.text, c.text);
  }
}

TEST(InkDotTerm, DotSizeFactorsAndRows) {
  Geometry s;
  s.I(0x2010002, {10});
  s.I(ZUIDS32_ZU_INK_ORDER, {10});
  s.I(0x2010005, {1, 0x81});
  s.I(0x2010004, {0x101, 0x102, 0x103, 0x8103, 0x100});
  s.D(0x2060004, {1.0, 1.0, 1.0, 1.0, 1.0});
  s.D(0x2060007, {0.5, 0.25, 0.125});
  const uint64_t dots[3] = {8, 16, 32};  // size 3, size 2, size 1
  s.I(ZUIDS32_ZU_PRINT_VSD, {1});
  s.dtf.AddDots(1, dots);
  // 32 x 0.5 + 16 x 0.25 + 8 x 0.125
  EXPECT_EQ(s.dtf.DotTerm(), (std::vector<double>{21.0}));
  // VSD 0x81 has only a size-3 kind with bit 15 set: no factor; its sizes 1
  // and 2 are not listed and count into row 0 (factor 0.5).
  s.I(ZUIDS32_ZU_PRINT_VSD, {0x81});
  s.dtf.AddDots(1, dots);
  EXPECT_EQ(s.dtf.dots(), (std::vector<double>{32 + 32 + 16, 16, 8, 8, 0}));
  EXPECT_EQ(s.dtf.DotTerm(), (std::vector<double>{80 * 0.5 + 4 + 1 + 8}));
  // Weights multiply the dot term per ink.
  s.D(0x2060009, {2.0});
  EXPECT_EQ(s.dtf.DotTerm(), (std::vector<double>{2 * (80 * 0.5 + 4 + 1 + 8)}));
  s.Erase(0x2060009);
  // Special print mode 4 (second key) takes the second triple of factors,
  // which the table does not hold: 1.0.
  s.I(0x2010016, {0, 4});
  s.I(ZUIDS32_ZU_SPECIAL_PRINT_MODE, {4});
  EXPECT_EQ(s.dtf.DotTerm(), (std::vector<double>{80 + 16 + 8 + 8}));
}

}  // namespace
