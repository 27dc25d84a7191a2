// The screen dither kernels and the routines they share: the edge repair of
// 1- and 2-bit runs against the per-pixel rule, the screen position, the
// walk through screens whose width is not a multiple of four, output bytes
// worked by hand, runs inside a byte, the zero-group skip, the 16-bit level
// index, and every member against a per-pixel model on random screens,
// phases, runs and level tables; the prepared-cell kernels against the
// plain members, what a plan refuses and the caller's plan cache. The
// screens are the halftoner's: built from screen resources with the 8192
// offset and rows of W + 4 entries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "halftone/engine/dither_roles.h"
#include "halftone/ruk/band/dither_selection.h"
#include "halftone/ruk/kernels/screen_kernels.h"
#include "halftone/ruk/tables/screen_set.h"
#include "halftone/ruk/tables/screen_tables.h"
#include "halftone/ruk/tables/screens.h"
#include "tests/ruk/engine_host.h"
#include "tests/ruk/screen_model.h"
#include "tools/fixtures/ruk_resources.h"

namespace vorn::testing {
namespace {

using namespace vorn::ht;

// ---- Edge repair ----------------------------------------------------------

using EdgeFn = void (*)(uint8_t*, uint32_t, uint8_t, int32_t, int32_t);
using screen_model::PixelOf;

TEST(DitherEdges, EdgeMaskBitsCasesByHand) {
  struct Case {
    int32_t first, count;
    uint8_t saved;
    std::vector<uint8_t> written, expected;
  };
  const Case cases[] = {
      {8, 16, 0x00, {0x12, 0x34, 0x56, 0x78}, {0x12, 0x34, 0x56, 0x78}},
      {3, 10, 0xFF, {0x00, 0x00, 0x77}, {0xE0, 0x00, 0x77}},
      {2, 3, 0x00, {0xFF, 0x11}, {0x38, 0x11}},
      {5, 0, 0xA5, {0xFF}, {0xA0}},
      {16, 0, 0xA5, {0x33, 0x44, 0x55}, {0x33, 0x44, 0x55}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.first << ", " << c.count);
    std::vector<uint8_t> line = c.written;
    EdgeMaskBits(line.data(), 0, c.saved, c.first, c.count);
    EXPECT_EQ(line, c.expected);
  }
}

TEST(DitherEdges, FillTwoBitRunExamplesByHand) {
  std::vector<uint8_t> one{0xFF};
  FillTwoBitRun(one.data(), 0, 0x00, 1, 2);
  EXPECT_EQ(one, std::vector<uint8_t>{0x3C});
  std::vector<uint8_t> two{0xFF, 0xFF};
  FillTwoBitRun(two.data(), 0, 0x00, 2, 3);
  EXPECT_EQ(two, (std::vector<uint8_t>{0x0F, 0xC0}));
}

// Every first 0..23 and count 0..24 over a pre-filled line: pixels before
// the run in its first byte come from saved, pixels after it in a last byte
// that the run ends inside are 0, everything else stays as written.
TEST(DitherEdges, BothRepairsFollowThePerPixelRule) {
  struct Repair {
    int bits;
    EdgeFn fn;
  };
  for (const Repair& r : {Repair{1, &EdgeMaskBits}, Repair{2, &FillTwoBitRun}}) {
    const int32_t per = 8 / r.bits;
    for (const uint8_t saved : {uint8_t{0x00}, uint8_t{0xFF}, uint8_t{0xA5}}) {
      for (int32_t first = 0; first <= 23; ++first) {
        for (int32_t count = 0; count <= 24; ++count) {
          std::vector<uint8_t> line(16);
          for (size_t k = 0; k < line.size(); ++k) line[k] = static_cast<uint8_t>(0x5A ^ (37 * k));
          const std::vector<uint8_t> written = line;
          r.fn(line.data(), 0xDEADBEEF, saved, first, count);
          const int32_t end = first + count;
          for (int32_t x = 0; x < 16 * per; ++x) {
            uint32_t want = PixelOf(written.data(), r.bits, x);
            if (x / per == first / per && x < first) want = PixelOf(&saved, r.bits, x % per);
            if (end % per != 0 && x / per == end / per && x >= end) want = 0;
            ASSERT_EQ(PixelOf(line.data(), r.bits, x), want)
                << "bits " << r.bits << " saved " << int{saved} << " first " << first << " count "
                << count << " pixel " << x;
          }
        }
      }
    }
  }
}

// ---- Screen position ------------------------------------------------------

TEST(DitherScreenPlace, ShiftedTilesMoveColumnAndRow) {
  const SCREEN_PLACE p = LocateInScreen(8, 4, 3, 1, 10, 5);
  EXPECT_EQ(p.column, 5);
  EXPECT_EQ(p.row, 2);
  const SCREEN_PLACE q = LocateInScreen(8, 4, 3, 1, 7, 3);
  EXPECT_EQ(q.column, 7);
  EXPECT_EQ(q.row, 3);
}

// ---- Kernels --------------------------------------------------------------

class ScreenKernels : public RukPoolTest {
 protected:
  void SetUp() override {
    RukPoolTest::SetUp();
    inks_ = BuildInkSet(1, 2, 0, pool_);
    ASSERT_NE(inks_, nullptr);
  }

  // A W x H screen of random matrix values (into *values) and tile shifts
  // (yShift into *yShift) from pick(lo, hi). The stored rows do not depend
  // on xShift, which acts through the start of the walk only.
  template <class Pick>
  SCREEN* RandomScreen(int32_t w, int32_t h, Pick& pick, std::vector<uint16_t>* values, int32_t* yShift) {
    *yShift = pick(0, h - 1);
    values->assign(static_cast<size_t>(w * h), 0);
    for (uint16_t& v : *values) v = static_cast<uint16_t>(pick(0, 4095));
    SCREEN* s = Screen(w, h, *values, static_cast<uint16_t>(*yShift));
    if (s != nullptr) s->xShift = pick(0, 2 * w);
    return s;
  }

  // The halftoner's screen of a W x H matrix value(x, y) with yShift.
  SCREEN* Screen(int32_t w, int32_t h, const std::vector<uint16_t>& values, uint16_t yShift = 0) {
    fixtures::ScreenFormA a;
    a.width = static_cast<uint16_t>(w);
    a.height = static_cast<uint16_t>(h);
    a.shift = yShift;
    a.values = values;
    bytes_.push_back(fixtures::ScreenFormABytes(a));
    GRID_TABLE* g = LoadScreenResource({bytes_.back().data(), bytes_.back().size()}, pool_);
    EXPECT_NE(g, nullptr);
    auto* m = static_cast<RUK_SCREEN_SET*>(PoolAlloc(pool_, sizeof(RUK_SCREEN_SET)));
    m->sets = 1;
    m->inkSet = inks_;
    m->screens[0][InkSetGetRank(inks_, 0)] = g;
    SCREEN* s = BuildScreen(m, kScreenRowExtended, 8192, 2, 4, 0, 0, pool_);
    EXPECT_NE(s, nullptr);
    return s;
  }

  RUK_INK_SET* inks_ = nullptr;
  std::deque<fixtures::Bytes> bytes_;
};

// 8 x 2 cells 512 x (+256 on row 1).
std::vector<uint16_t> Ramp8x2() {
  std::vector<uint16_t> v;
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 8; ++x) v.push_back(static_cast<uint16_t>(512 * x + 256 * y));
  }
  return v;
}

// Level tables t(v) = {16v} (1-bit) and {16v, 8v, 4v} (2-bit).
std::vector<uint32_t> Linear1() {
  std::vector<uint32_t> t(256);
  for (uint32_t v = 0; v < 256; ++v) t[v] = 16 * v;
  return t;
}
std::vector<uint32_t> Linear2() {
  std::vector<uint32_t> t(768);
  for (uint32_t v = 0; v < 256; ++v) {
    t[3 * v] = 16 * v;
    t[3 * v + 1] = 8 * v;
    t[3 * v + 2] = 4 * v;
  }
  return t;
}

void Dither(DITHER_KERNEL k, std::vector<uint8_t>* out, const void* in,
            const std::vector<uint32_t>& table, const SCREEN* s, SCREEN_PHASE phase, int32_t first,
            int32_t count, int32_t y) {
  const uint32_t* levels[2] = {table.data(), table.data()};
  k(out->data(), 0, in, nullptr, levels, s, &phase, first, count, y);
}

TEST_F(ScreenKernels, OutputBytesWorkedByHand) {
  const SCREEN* s = Screen(8, 2, Ramp8x2());
  // Row 0 cells 0, 512, .., 3584; a pixel is set when its cell lies below
  // its threshold: 16v = 512x is not below, 255 and 1 against cells 0 and
  // 512 (pixels 8, 9) and 3072, 3584 (pixels 14, 15).
  const std::vector<uint8_t> in{0, 32, 64, 96, 128, 160, 192, 224, 255, 255, 0, 0, 0, 0, 1, 1};
  const auto one = Linear1();
  const auto two = Linear2();
  for (DITHER_KERNEL k : {ScreenKernel1Bit, ScreenKernel1BitGrey}) {
    std::vector<uint8_t> out(2, 0x77);
    Dither(k, &out, in.data(), one, s, {0, 0}, 0, 16, 0);
    EXPECT_EQ(out, (std::vector<uint8_t>{0x00, 0xC0}));
  }
  for (DITHER_KERNEL k : {ScreenKernel2Bit, ScreenKernel2BitGrey}) {
    std::vector<uint8_t> out(4, 0x77);
    Dither(k, &out, in.data(), two, s, {0, 0}, 0, 16, 0);
    // Pixels 8 and 9 pass all three thresholds {4080, 2040, 1020}.
    EXPECT_EQ(out, (std::vector<uint8_t>{0x00, 0x00, 0xF0, 0x00}));
  }

  // Codes 0..3 on row 1 (cells 256, 768, 1280, 1792): v = 0, 60, 100, 250
  // gives thresholds {0,0,0}, {960,480,240}, {1600,800,400},
  // {4000,2000,1000}: codes 0, 1, 1, 2, byte 00 01 01 10.
  const std::vector<uint8_t> mixed{0, 60, 100, 250};
  std::vector<uint8_t> out(1);
  Dither(ScreenKernel2Bit, &out, mixed.data(), two, s, {0, 0}, 0, 4, 1);
  EXPECT_EQ(out[0], 0x16);
  // The phase moves the screen: offsets (1, 1) make line 0 read cells
  // 768, 1280, 1792, 2304 of row 1: only 4000 lies above its cell.
  Dither(ScreenKernel2Bit, &out, mixed.data(), two, s, {1, 1}, 0, 4, 0);
  EXPECT_EQ(out[0], 0x01);
}

TEST_F(ScreenKernels, RunsInsideABytePreserveEarlierPixels) {
  const SCREEN* s = Screen(8, 2, Ramp8x2());
  const auto two = Linear2();
  const std::vector<uint8_t> full(16, 255);  // code 3 on every cell below 1020
  // 2-bit, first 5, count 1: pixel 4 keeps its code (2), pixel 5 gets its
  // own (cell 2560 against {4080, 2040, 1020}: 1), pixels 6 and 7 are 0.
  std::vector<uint8_t> out{0xAA, 0xAA, 0xAA};
  Dither(ScreenKernel2Bit, &out, full.data(), two, s, {0, 0}, 5, 1, 0);
  EXPECT_EQ(out, (std::vector<uint8_t>{0xAA, 0x90, 0xAA}));
  // 1-bit, first 3, count 7 over 0xFF 0xFF: pixels 0..2 stay, 3..7 are
  // set below 4080 (every cell), 8, 9 set, 10..15 cleared.
  const auto one = Linear1();
  std::vector<uint8_t> bits{0xA0, 0xFF, 0x55};
  Dither(ScreenKernel1Bit, &bits, full.data(), one, s, {0, 0}, 3, 7, 0);
  EXPECT_EQ(bits, (std::vector<uint8_t>{0xBF, 0xC0, 0x55}));
}

TEST_F(ScreenKernels, ZeroGroupsSkipOnlyInTheSkippingMembers) {
  const SCREEN* s = Screen(8, 2, Ramp8x2());
  // Level 0 passes every cell (4096); other levels none.
  std::vector<uint32_t> one(256, 0), two(768, 0);
  one[0] = 4096;
  two[0] = two[1] = two[2] = 4096;
  std::vector<uint16_t> in16(16, 0);
  const std::vector<uint8_t> in8(16, 0);
  struct Case {
    DITHER_KERNEL k;
    bool wide;
    int bits;
    uint8_t expected;
  };
  const Case cases[] = {
      {ScreenKernel1Bit, false, 1, 0x00},     {ScreenKernel2Bit, false, 2, 0x00},
      {ScreenKernel1BitGrey, false, 1, 0xFF}, {ScreenKernel2BitGrey, false, 2, 0xFF},
      {ScreenKernel1Bit16, true, 1, 0x00},    {ScreenKernel2Bit16, true, 2, 0x00},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> out(2 * c.bits, 0x5A);
    std::vector<uint32_t> t = c.bits == 2 ? two : one;
    if (c.wide) t.resize(t.size() * 256, 0);
    Dither(c.k, &out, c.wide ? static_cast<const void*>(in16.data()) : in8.data(), t, s, {0, 0}, 0,
           16, 0);
    EXPECT_EQ(out, std::vector<uint8_t>(2 * c.bits, c.expected)) << c.bits << c.wide;
  }
  // One non-zero sample: its group is looked up whole (the three zeros
  // through entry 0), the other group of the byte is not.
  in16[0] = 1;
  std::vector<uint32_t> t = one;
  t.resize(65536, 0);
  std::vector<uint8_t> out(2);
  Dither(ScreenKernel1Bit16, &out, in16.data(), t, s, {0, 0}, 0, 16, 0);
  EXPECT_EQ(out, (std::vector<uint8_t>{0x70, 0x00}));
}

TEST_F(ScreenKernels, SixteenBitSamplesIndexTheWholeTable) {
  const SCREEN* s = Screen(8, 2, Ramp8x2());
  std::vector<uint32_t> t(65536, 0);
  t[256] = 4096;  // only sample 0x0100 passes
  t[1] = 0;
  const std::vector<uint16_t> in{0x0100, 0x0001, 0x0100, 0x0001, 0, 0, 0, 0};
  std::vector<uint8_t> out(1);
  Dither(ScreenKernel1Bit16, &out, in.data(), t, s, {0, 0}, 0, 8, 0);
  EXPECT_EQ(out[0], 0xA0);
}

// W = 6, H = 4, yShift 1, a group starting at column 4 of row 3: it reads
// columns 4, 5 of row 3 and 0, 1 of row 0 (the entries stored after row 3),
// and the next group starts at column 2 of row 0. Each pixel's level entry
// {m + 1, m, 0} gives code 1 exactly when its cell is m.
TEST_F(ScreenKernels, GroupsCrossTheTileEdgeIntoTheShiftedRow) {
  std::vector<uint16_t> values;
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 6; ++x) values.push_back(static_cast<uint16_t>(100 * y + 10 * x + 1));
  }
  const SCREEN* s = Screen(6, 4, values, 1);
  const int expected[8][2] = {{4, 3}, {5, 3}, {0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}};
  std::vector<uint32_t> t(768, 0x7FFF);  // unused levels: code 0
  std::vector<uint8_t> in(8);
  for (int j = 0; j < 8; ++j) {
    const uint32_t m = values[6 * expected[j][1] + expected[j][0]];
    in[j] = static_cast<uint8_t>(j + 1);
    t[3 * (j + 1)] = m + 1;
    t[3 * (j + 1) + 1] = m;
    t[3 * (j + 1) + 2] = 0;
  }
  std::vector<uint8_t> out(2);
  Dither(ScreenKernel2Bit, &out, in.data(), t, s, {4, 0}, 0, 8, 3);
  EXPECT_EQ(out, (std::vector<uint8_t>{0x55, 0x55}));
}

// ---- Against the per-pixel model ------------------------------------------

struct Member {
  const char* name;
  DITHER_KERNEL k;
  int bits;
  bool wide;
  bool skip;
};

// The line the kernel should leave: every pixel of the whole bytes of the
// run dithered against the cell the walk reaches (column c0 + k, one shift
// of yShift rows per tile width crossed), the edges repaired.
std::vector<uint8_t> Model(const Member& mb, const std::vector<uint16_t>& values, int32_t w,
                           int32_t h, int32_t xShift, int32_t yShift, SCREEN_PHASE phase,
                           const std::vector<uint32_t>& samples, const std::vector<uint32_t>& table,
                           int32_t first, int32_t count, int32_t y, std::vector<uint8_t> line) {
  const int32_t per = 8 / mb.bits;
  const int32_t b0 = first / per, b1 = (first + count + per - 1) / per;
  const SCREEN_PLACE start = LocateInScreen(w, h, xShift, yShift, phase.x + b0 * per, phase.y + y);
  std::vector<uint32_t> cells;
  for (int32_t x = b0 * per; x < b1 * per; ++x) {
    const int32_t q = start.column + (x - b0 * per);
    const int32_t col = q % w;
    const int32_t row =
        static_cast<int32_t>((start.row + static_cast<int64_t>(q / w) * yShift) % h);
    cells.push_back(8192u + values[static_cast<size_t>(row * w + col)]);
  }
  return screen_model::DitherSpan(mb.bits, mb.skip, cells, samples, table, first, count,
                                  std::move(line));
}

TEST_F(ScreenKernels, EveryMemberMatchesThePerPixelModel) {
  const Member members[] = {
      {"1Bit", ScreenKernel1Bit, 1, false, true},
      {"2Bit", ScreenKernel2Bit, 2, false, true},
      {"1BitGrey", ScreenKernel1BitGrey, 1, false, false},
      {"2BitGrey", ScreenKernel2BitGrey, 2, false, false},
      {"1Bit16", ScreenKernel1Bit16, 1, true, true},
      {"2Bit16", ScreenKernel2Bit16, 2, true, true},
  };
  std::mt19937 rng(7);
  auto pick = [&](int32_t lo, int32_t hi) {
    return std::uniform_int_distribution<int32_t>(lo, hi)(rng);
  };
  constexpr int32_t kPixels = 256;
  for (const Member& mb : members) {
    SCOPED_TRACE(mb.name);
    const uint32_t levels = mb.wide ? 65536 : 256;
    std::vector<uint32_t> table(static_cast<size_t>(levels) * (mb.bits == 2 ? 3 : 1));
    for (uint32_t& t : table) t = static_cast<uint32_t>(pick(0, 4096));
    for (int trial = 0; trial < 60; ++trial) {
      const int32_t w = std::vector<int32_t>{1, 2, 3, 4, 5, 6, 8, 13, 16}[pick(0, 8)];
      const int32_t h = pick(1, 5);
      std::vector<uint16_t> values;
      int32_t yShift = 0;
      SCREEN* s = RandomScreen(w, h, pick, &values, &yShift);
      ASSERT_NE(s, nullptr);
      const SCREEN_PHASE phase{pick(0, 40), pick(0, 40)};
      // Runs of zeros and of values, so that groups of either kind occur.
      std::vector<uint32_t> samples(kPixels + 8);
      for (int32_t x = 0; x < kPixels; x += 4) {
        const bool blank = pick(0, 2) == 0;
        for (int j = 0; j < 4; ++j) {
          samples[x + j] =
              blank || pick(0, 3) == 0 ? 0 : static_cast<uint32_t>(pick(0, levels - 1));
        }
      }
      std::vector<uint8_t> in8(samples.begin(), samples.end());
      std::vector<uint16_t> in16(samples.begin(), samples.end());
      const int32_t first = pick(0, 100);
      const int32_t count = pick(1, 140);
      const int32_t y = pick(0, 9);
      std::vector<uint8_t> line(kPixels / 4 + 2);
      for (uint8_t& b : line) b = static_cast<uint8_t>(pick(0, 255));
      const auto want =
          Model(mb, values, w, h, s->xShift, yShift, phase, samples, table, first, count, y, line);
      Dither(mb.k, &line, mb.wide ? static_cast<const void*>(in16.data()) : in8.data(), table, s,
             phase, first, count, y);
      ASSERT_EQ(line, want) << "W " << w << " H " << h << " shifts " << s->xShift << ", " << yShift
                            << " phase " << phase.x << ", " << phase.y << " run " << first << " + "
                            << count << " row " << y;
    }
  }
}

// ---- Prepared cells against the plain kernels -----------------------------

// A level table whose threshold columns rise from 0 in random steps (with
// flat stretches, some reaching 4096, some stopping short of the largest
// cells), levels rows of planes thresholds.
std::vector<uint32_t> RisingTable(std::mt19937& rng, uint32_t levels, int planes) {
  std::vector<uint32_t> t(static_cast<size_t>(levels) * planes);
  for (int k = 0; k < planes; ++k) {
    const uint32_t top = std::uniform_int_distribution<uint32_t>(0, 2)(rng) == 0
                             ? 4096
                             : std::uniform_int_distribution<uint32_t>(0, 4096)(rng);
    const uint32_t step = std::max<uint32_t>(1, 3 * top / levels);
    uint32_t v = 0;
    for (uint32_t s = 1; s < levels; ++s) {
      if (rng() % 3 != 0) v = std::min(top, v + static_cast<uint32_t>(rng() % (step + 1)));
      t[static_cast<size_t>(s) * planes + k] = v;
    }
  }
  return t;
}

struct PlannedMember {
  const char* name;
  int bits;
  bool wide;
  std::vector<DITHER_KERNEL> plain;  // the members the plan stands in for
  CELL_PLAN_BUILDER build;
  CELL_PLAN_SIZE bytes;
  std::vector<PLANNED_DITHER_KERNEL> planned;  // base rows, AVX2 rows if any, the chosen rows
};

std::vector<PlannedMember> PlannedMembers() {
  using dither::FirstGenScreen;
  using dither::PlannedScreenKernel;
  using dither::PlanRows;
  const bool avx2 = dither::PlanWideRows();
  const auto forms = [avx2](PLANNED_DITHER_KERNEL base, PLANNED_DITHER_KERNEL wide,
                            PLANNED_DITHER_KERNEL best) {
    std::vector<PLANNED_DITHER_KERNEL> f{base, best};
    if (avx2) f.push_back(wide);
    return f;
  };
  return {
      {"2Bit", 2, false, {ScreenKernel2Bit, ScreenKernel2BitGrey}, &dither::BuildCellPlan<2, uint8_t>,
       &dither::CellPlanBytes<2, uint8_t>,
       forms(&PlannedScreenKernel<FirstGenScreen, 2, uint8_t, PlanRows::kBase>,
             &PlannedScreenKernel<FirstGenScreen, 2, uint8_t, PlanRows::kWide>,
             PlannedDitherRow(2, false).kernel)},
      {"1Bit", 1, false, {ScreenKernel1Bit, ScreenKernel1BitGrey}, &dither::BuildCellPlan<1, uint8_t>,
       &dither::CellPlanBytes<1, uint8_t>,
       forms(&PlannedScreenKernel<FirstGenScreen, 1, uint8_t, PlanRows::kBase>,
             &PlannedScreenKernel<FirstGenScreen, 1, uint8_t, PlanRows::kWide>,
             PlannedDitherRow(1, false).kernel)},
      {"2Bit16", 2, true, {ScreenKernel2Bit16}, &dither::BuildCellPlan<2, uint16_t>,
       &dither::CellPlanBytes<2, uint16_t>,
       forms(&PlannedScreenKernel<FirstGenScreen, 2, uint16_t, PlanRows::kBase>,
             &PlannedScreenKernel<FirstGenScreen, 2, uint16_t, PlanRows::kWide>,
             PlannedDitherRow(2, true).kernel)},
      {"1Bit16", 1, true, {ScreenKernel1Bit16}, &dither::BuildCellPlan<1, uint16_t>,
       &dither::CellPlanBytes<1, uint16_t>,
       forms(&PlannedScreenKernel<FirstGenScreen, 1, uint16_t, PlanRows::kBase>,
             &PlannedScreenKernel<FirstGenScreen, 1, uint16_t, PlanRows::kWide>,
             PlannedDitherRow(1, true).kernel)},
  };
}

// Random screens (widths below, at and above a step, shifted tiles), rising
// tables, phases and runs whose lengths sit around the 16- and 32-pixel
// steps: every form of every prepared kernel writes the plain members'
// bytes, edges included.
TEST_F(ScreenKernels, PreparedCellsMatchThePlainMembers) {
  std::mt19937 rng(29);
  auto pick = [&](int32_t lo, int32_t hi) {
    return std::uniform_int_distribution<int32_t>(lo, hi)(rng);
  };
  const int32_t widths[] = {1, 2, 3, 5, 8, 13, 16, 17, 31, 32, 33, 64, 100};
  const int32_t lengths[] = {1, 3, 4, 7, 8, 15, 16, 17, 31, 32, 33, 47, 48, 63, 64, 65, 96, 97, 250};
  constexpr int32_t kLine = 320;
  for (const PlannedMember& mb : PlannedMembers()) {
    SCOPED_TRACE(mb.name);
    const uint32_t levels = mb.wide ? 65536 : 256;
    for (int trial = 0; trial < 24; ++trial) {
      const std::vector<uint32_t> table = RisingTable(rng, levels, mb.bits == 2 ? 3 : 1);
      const int32_t w = widths[pick(0, 12)];
      const int32_t h = pick(1, 6);
      std::vector<uint16_t> values;
      int32_t yShift = 0;
      SCREEN* s = RandomScreen(w, h, pick, &values, &yShift);
      ASSERT_NE(s, nullptr);
      std::vector<uint8_t> storage(mb.bytes(w, h));
      dither::CellPlan plan{};
      const SCREEN_PHASE none{0, 0};
      ASSERT_TRUE(mb.build(dither::FirstGenScreen::Geometry(s, &none), table.data(), storage.data(),
                           storage.size(), &plan));
      for (int run = 0; run < 12; ++run) {
        // Zeros, the largest sample and random ones, in groups and alone.
        std::vector<uint32_t> samples(kLine + 8);
        for (int32_t x = 0; x < kLine; x += 4) {
          const int kind = pick(0, 3);
          for (int j = 0; j < 4; ++j) {
            const int32_t r = pick(0, 5);
            samples[x + j] = kind == 0 || r == 0 ? 0
                             : r == 1            ? levels - 1
                                                 : static_cast<uint32_t>(pick(0, levels - 1));
          }
        }
        const std::vector<uint8_t> in8(samples.begin(), samples.end());
        const std::vector<uint16_t> in16(samples.begin(), samples.end());
        const void* in = mb.wide ? static_cast<const void*>(in16.data()) : in8.data();
        const SCREEN_PHASE phase{pick(0, 50), pick(0, 50)};
        const int32_t first = pick(0, 40);
        const int32_t count = lengths[pick(0, 18)];
        const int32_t y = pick(0, 12);
        std::vector<uint8_t> line(kLine / 4 + 2);
        for (uint8_t& b : line) b = static_cast<uint8_t>(pick(0, 255));
        for (DITHER_KERNEL k : mb.plain) {
          std::vector<uint8_t> want = line;
          Dither(k, &want, in, table, s, phase, first, count, y);
          for (size_t f = 0; f < mb.planned.size(); ++f) {
            std::vector<uint8_t> got = line;
            mb.planned[f](got.data(), 0, in, &plan, s, &phase, first, count, y);
            ASSERT_EQ(got, want) << "form " << f << " W " << w << " H " << h << " shifts "
                                 << s->xShift << ", " << yShift << " phase " << phase.x << ", "
                                 << phase.y << " run " << first << " + " << count << " row " << y;
          }
        }
      }
    }
  }
}

// What a plan refuses: each case breaks one condition under which the
// prepared test is the plain one, on an otherwise usable 8 x 2 screen.
TEST_F(ScreenKernels, PreparedCellsRefuseWhatThePlainTestWouldNotMatch) {
  const std::vector<uint32_t> rising = Linear2();
  const SCREEN_PHASE none{0, 0};
  struct Case {
    const char* name;
    int32_t cell;     // entry 0 of row 0 (matrix value plus 8192 unless marked)
    int32_t entry;    // overwrites a stored entry: -1 none, else column of row 0
    size_t t;         // table index to overwrite
    uint32_t value;   // its value
    size_t roomLess;  // bytes less room than the plan needs
  };
  const Case cases[] = {
      {"usable", 0, -1, 0, 0, 0},
      {"a column falls", 0, -1, 3 * 200, 16 * 199 - 1, 0},
      {"a threshold above 4096", 0, -1, 3 * 255, 4097, 0},
      {"a dot at sample 0", 0, -1, 0, 1, 0},
      {"an entry with bit 12 set", 0, 0, 0, 0, 0},
      {"an extension that is not the next tile", 0, 9, 0, 0, 0},
      {"too little room", 0, -1, 0, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SCREEN* s = Screen(8, 2, Ramp8x2());
    ASSERT_NE(s, nullptr);
    auto* entries = reinterpret_cast<uint16_t*>(s->thresholds);
    if (c.entry == 0) entries[0] = entries[8] = 8192 + 4096;  // bit 12 set, in the tile and its copy
    if (c.entry == 9) entries[9] ^= 1;           // past the width of row 0
    std::vector<uint32_t> table = rising;
    if (c.t != 0 || c.value != 0) table[c.t] = c.value;
    std::vector<uint8_t> storage(dither::CellPlanBytes<2, uint8_t>(8, 2));
    dither::CellPlan plan{};
    const bool built =
        dither::BuildCellPlan<2, uint8_t>(dither::FirstGenScreen::Geometry(s, &none), table.data(),
                                          storage.data(), storage.size() - c.roomLess, &plan);
    EXPECT_EQ(built, std::string(c.name) == "usable");
  }
  EXPECT_EQ((dither::CellPlanBytes<2, uint16_t>(1 << 12, 1 << 12)), 0u);
  EXPECT_EQ((dither::CellPlanBytes<2, uint8_t>(0, 4)), 0u);
}

// Through the caller with a variant's cache: a rising table runs prepared
// and a falling one plain, each giving the plain kernel's bytes; a new stamp
// re-forms the plan from the table as it is now; a key that changes at every
// run settles on the plain kernel after the free plans.
TEST_F(ScreenKernels, CallerKeepsOnePlanPerKeyAndFallsBackToPlain) {
  DITHER_SELECTION* sel = CreateDitherSelection(1, 1, 2, pool_);
  ASSERT_NE(sel, nullptr);
  SCREEN* s = Screen(8, 2, Ramp8x2());
  const SCREEN_PHASE phase{3, 1};
  std::vector<uint32_t> amounts = Linear2();
  DOT_LEVEL_TABLE desc{256, 3, {1, 2, 3}, amounts.data()};
  const DOT_LEVEL_TABLE* descs[2] = {&desc, &desc};
  std::vector<uint8_t> in(48);
  for (size_t x = 0; x < in.size(); ++x) in[x] = static_cast<uint8_t>(37 * x + 11);
  SCREEN_CELL_CACHE cells{};
  const auto run = [&](uint64_t stamp) {
    std::vector<uint8_t> plain(12, 0x33), planned(12, 0x33);
    EXPECT_EQ(RunScreenKernel8(sel, plain.data(), 0, in.data(), nullptr, 2, 40, s, &phase, descs, 1),
              0);
    EXPECT_EQ(RunScreenKernel8(sel, planned.data(), 0, in.data(), nullptr, 2, 40, s, &phase, descs,
                               1, &cells, stamp, pool_),
              0);
    EXPECT_EQ(planned, plain);
  };
  run(1);
  EXPECT_EQ(cells.state, kCellPlanReady);
  run(1);
  EXPECT_EQ(cells.builds, 1);
  // The table changes under a new stamp: the plan follows it.
  for (uint32_t v = 0; v < 256; ++v) amounts[3 * v + 1] = 4 * v;
  run(2);
  EXPECT_EQ(cells.builds, 2);
  EXPECT_EQ(cells.state, kCellPlanReady);
  // A falling column: the plain kernel for this key.
  amounts[3 * 100] = 0;
  run(3);
  EXPECT_EQ(cells.state, kCellPlanPlain);
  amounts[3 * 100] = 1600;
  // A key per run: plans until the free ones are spent, plain after.
  for (uint64_t stamp = 4; stamp < 4 + 2 * kCellPlanFreeBuilds; ++stamp) run(stamp);
  EXPECT_EQ(cells.builds, kCellPlanFreeBuilds);
  EXPECT_EQ(cells.state, kCellPlanPlain);
}

}  // namespace
}  // namespace vorn::testing
