// The stand-in modules behave as their control header documents, so that
// pipeline tests can compute what a stage must produce from them.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "htif.h"
#include "tests/support/standin_control.h"
#include "zuif.h"

using vorn::standin::StandinControl;
using vorn::standin::StandinPath;

namespace {

class HtStandinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ctl_.Reset();
    init_ = ctl_.Export<PFN_HTIF_Initialize>("HTIF_Initialize");
    halftone_ = ctl_.Export<PFN_HTIF_DoHalftone>("HTIF_DoHalftone");
    remaind_ = ctl_.Export<PFN_HTIF_RemaindNormal>("HTIF_RemaindNormal");
    held_ = ctl_.Export<PFN_HTIF_GetUnprocessedLineNum>("HTIF_GetUnprocessedLineNum");
    terminate_ = ctl_.Export<PFN_HTIF_Terminate>("HTIF_Terminate");
  }
  void TearDown() override { EXPECT_EQ(ctl_.LiveCount(), 0u); }

  StandinControl ctl_{StandinPath(vorn::standin::kHt)};
  // These pointers have no initialiser and hold nothing usable until SetUp has run; ctl_ is built
  // with the fixture, so it is ready by then.
  PFN_HTIF_Initialize init_;
  PFN_HTIF_DoHalftone halftone_;
  PFN_HTIF_RemaindNormal remaind_;
  PFN_HTIF_GetUnprocessedLineNum held_;
  PFN_HTIF_Terminate terminate_;
};

TEST_F(HtStandinTest, ThresholdsLinePairsAndHoldsAnOddLine) {
  ctl_.SetOption("bits", 2);
  ctl_.SetOption("width", 8);
  ctl_.SetOption("inks", 2);
  ctl_.SetData("ink_codes", std::vector<int32_t>{30, 40});
  HT_INIT_PARAM init{};
  HTIF_HANDLE h = nullptr;
  ASSERT_EQ(init_(&h, &init), VORN_OK);

  // Two planar channels of three lines; the clip leaves out pixels 0 and 7.
  const uint8_t ch0[24] = {0x00, 0x40, 0x80, 0xC0, 0xFF, 0x7F, 0x3F, 0xFF,  // levels 0 1 2 3 3 1 0 3
                           0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                           0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80};
  const uint8_t ch1[24] = {0xC0, 0xC0, 0xC0, 0xC0, 0xC0, 0xC0, 0xC0, 0xC0,
                           0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                           0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40};
  HT_DO_PARAM p{};
  p.inputData[0] = ch0;
  p.inputData[1] = ch1;
  p.inputChNum = 2;
  p.bpl = 8;
  p.width = 8;
  p.height = 3;
  p.yExpand = 100;
  // Left, top, right, bottom, with right and bottom exclusive: 1 to 7 keeps pixels 1 to 6, and 0
  // to 3 keeps all three lines.
  const int32_t clip[4] = {1, 0, 7, 3};
  std::memcpy(p.clipRect, clip, sizeof clip);

  // Room for exactly one pair: 8 pixels at 2 bits are 2 bytes a line, times 2 lines, times 2 inks.
  uint8_t buf[8] = {};
  HT_DO_OUTPUT out{};
  out.outputData = buf;
  ASSERT_EQ(halftone_(h, &p, &out), VORN_OK);
  EXPECT_EQ(out.bufferHeight, 2);
  EXPECT_EQ(out.outputLineNum, 2);
  EXPECT_EQ(out.vPos, 0);
  EXPECT_EQ(out.inkNum, 2);
  EXPECT_EQ(out.inkCode[0], 30);
  EXPECT_EQ(out.inkCode[1], 40);
  EXPECT_EQ(out.outputLineSize, 4);
  EXPECT_EQ(out.inkOffset, 4);
  EXPECT_EQ(out.outputLine[1], buf + 4);  // line 0 of ink 1
  // Ink 0 lines 0, 1, then ink 1 lines 0, 1; two bytes a line.
  const uint8_t pair[8] = {0x1B, 0xD0, 0x3F, 0xFC, 0x3F, 0xFC, 0x00, 0x00};
  EXPECT_EQ(std::memcmp(buf, pair, 8), 0);

  // The third line waits for a partner ...
  std::memset(buf, 0, sizeof buf);
  ASSERT_EQ(halftone_(h, &p, &out), VORN_OK);
  EXPECT_EQ(out.outputLineNum, 0);
  int32_t held = 0;
  ASSERT_EQ(held_(h, &held), VORN_OK);
  EXPECT_EQ(held, 1);
  // ... until the flush sends it alone.
  ASSERT_EQ(remaind_(h, &out), VORN_OK);
  EXPECT_EQ(out.outputLineNum, 1);
  EXPECT_EQ(out.vPos, 2);
  // The lone line keeps the layout of a pair, so ink 1 still starts at byte 4 and the second line
  // of each ink stays zero. Level 2 between clipped ends gives 00101010 10101000, which is 0x2A
  // 0xA8; level 1 gives 0x15 0x54. The memset above keeps bytes of the earlier pair from showing
  // up in those gaps.
  const uint8_t single[8] = {0x2A, 0xA8, 0, 0, 0x15, 0x54, 0, 0};
  EXPECT_EQ(std::memcmp(buf, single, 8), 0);
  // A second flush succeeds with no lines, which shows that the first one used up the held line.
  ASSERT_EQ(remaind_(h, &out), VORN_OK);
  EXPECT_EQ(out.outputLineNum, 0);

  const auto calls = ctl_.Calls("HTIF_DoHalftone");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].Record<HT_DO_PARAM>(0).clipRect[2], 7);
  // out itself reads 0 lines by now, so the 2 here shows that the log keeps its own copy of the
  // record, taken after the call had filled it.
  EXPECT_EQ(calls[0].Record<HT_DO_OUTPUT>(1).outputLineNum, 2);
  EXPECT_EQ(terminate_(h, 0), VORN_OK);
}

TEST_F(HtStandinTest, FaultsHitTheChosenCalls) {
  HT_INIT_PARAM init{};
  HTIF_HANDLE h = nullptr;
  ASSERT_EQ(init_(&h, &init), VORN_OK);
  auto lines = ctl_.Export<PFN_HTIF_GetProcessLine>("HTIF_GetProcessLine");
  int32_t g = 0;
  EXPECT_EQ(lines(h, &g), VORN_OK);
  ctl_.Fail("HTIF_GetProcessLine", 2, 2, 0x7F100009);  // the 2nd and 3rd from now
  EXPECT_EQ(lines(h, &g), VORN_OK);
  EXPECT_EQ(lines(h, &g), 0x7F100009u);
  EXPECT_EQ(lines(h, &g), 0x7F100009u);
  EXPECT_EQ(lines(h, &g), VORN_OK);
  const auto calls = ctl_.Calls("HTIF_GetProcessLine");
  // One call before Fail and four after it: refused calls are logged too, and Fail leaves the
  // earlier entries in place. Index 1 is therefore the first call after Fail, and index 2 the
  // first to be hit.
  ASSERT_EQ(calls.size(), 5u);
  EXPECT_FALSE(calls[1].faulted);
  EXPECT_TRUE(calls[2].faulted);

  // A failing re-initialisation deletes the front and clears the handle.
  ctl_.Fail("HTIF_Initialize", 1, 0, 0x0C000000);
  // h is still live here, so this is a re-initialisation. Since its failure ends the front, the
  // test must not call terminate on it.
  EXPECT_EQ(init_(&h, &init), 0x0C000000u);
  EXPECT_EQ(h, nullptr);
  EXPECT_EQ(ctl_.LiveCount(), 0u);
}

TEST_F(HtStandinTest, HandlesThatAreNotLiveAreRefused) {
  HT_INIT_PARAM init{};
  HTIF_HANDLE h = nullptr;
  ASSERT_EQ(init_(&h, &init), VORN_OK);
  HTIF_HANDLE dead = h;
  ASSERT_EQ(terminate_(h, 0), VORN_OK);
  int32_t held = 0;
  EXPECT_EQ(held_(dead, &held), VORN_ERR_PARAM);
  EXPECT_EQ(ctl_.Export<PFN_HTIF_EndPage>("HTIF_EndPage")(nullptr), VORN_ERR_MEMORY);
  HTIF_HANDLE stale = dead;
  // Initialize reads the handle as well as writing it: null asks for a new front, while a value
  // that is neither null nor live is refused and set to null.
  EXPECT_EQ(init_(&stale, &init), VORN_ERR_PARAM);  // nothing created
  EXPECT_EQ(stale, nullptr);
}

TEST(ZuStandin, KeepsTheModulesCallOrder) {
  StandinControl ctl(StandinPath(vorn::standin::kZu));
  ctl.Reset();
  auto create = ctl.Export<PFN_ZuCreateInstance>("ZuCreateInstance");
  auto del = ctl.Export<PFN_ZuDeleteInstance>("ZuDeleteInstance");
  auto startJob = ctl.Export<PFN_ZuStartJob>("ZuStartJob");
  auto endJob = ctl.Export<PFN_ZuEndJob>("ZuEndJob");
  auto startPage = ctl.Export<PFN_ZuStartPage>("ZuStartPage");
  auto endPage = ctl.Export<PFN_ZuEndPage>("ZuEndPage");
  auto startRepeat = ctl.Export<PFN_ZuStartRepeatMode>("ZuStartRepeatMode");
  auto endRepeat = ctl.Export<PFN_ZuEndRepeatMode>("ZuEndRepeatMode");
  auto add = ctl.Export<PFN_ZuAddDotCount>("ZuAddDotCount");
  auto get = ctl.Export<PFN_ZuGetValue>("ZuGetValue");
  void* zu = nullptr;
  ASSERT_EQ(create(&zu, "/res/ink.bin"), 0);
  const uint64_t counts[3] = {1, 1, 1};
  // Status 4 marks a call made out of order, here an end without a started job.
  EXPECT_EQ(endJob(zu), 4);
  EXPECT_EQ(startJob(zu), 0);
  EXPECT_EQ(startJob(zu), 4);
  EXPECT_EQ(add(zu, 1, counts), 4);  // outside a page
  EXPECT_EQ(startRepeat(zu), 0);
  // A job can't end while repeat mode is open. The refusal leaves the job running, as the page
  // that starts next shows.
  EXPECT_EQ(endJob(zu), 4);
  EXPECT_EQ(startPage(zu), 0);
  EXPECT_EQ(add(zu, 1, counts), 0);
  EXPECT_EQ(endPage(zu), 0);
  EXPECT_EQ(endRepeat(zu), 0);
  EXPECT_EQ(startPage(zu), 0);
  EXPECT_EQ(add(zu, 1, counts), 0);
  EXPECT_EQ(endPage(zu), 0);
  EXPECT_EQ(endJob(zu), 0);
  int32_t amount = 0;
  uint32_t num = 1;
  EXPECT_EQ(get(zu, ZUIDS32_ZU_INK_AMOUNT, &amount, &num), 0);
  EXPECT_EQ(num, 1u);
  // Each accepted add brings counts of 1, 1 and 1, worth 3 + 2 + 1 = 6, and the two pages make 12.
  // The add refused outside a page leaves no trace, and the total can still be read after the job
  // has ended.
  EXPECT_EQ(amount, 2 * (3 + 2 + 1));
  num = 1;
  EXPECT_EQ(get(zu, ZUIDS32_ZU_VERSION, &amount, &num), 0);
  EXPECT_EQ(amount, 10109);
  EXPECT_EQ(startJob(nullptr), 2);
  EXPECT_EQ(del(zu), 0);
  EXPECT_EQ(del(nullptr), 0);
  EXPECT_EQ(ctl.LiveCount(), 0u);
}

}  // namespace
