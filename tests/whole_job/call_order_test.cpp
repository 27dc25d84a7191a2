// The call-order rules through the exports on a real instance (stand-in
// modules, spool type 0): a scripted job reaches every state, and in each
// state every call that does not move it is tried with the code the rules
// give; the moves themselves are the script's steps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/standin_control.h"
#include "whole_job_env.h"

namespace {

using namespace vorn_test;

enum Call { kStartJob, kEndJob, kStartPage, kEndPage, kStartRepeat, kDoRepeat, kEndRepeat, kBand, kGetValue,
            kSetValue, kEnumIndex, kEnumIds, kPmValue, kIdfData, kCallCount };
const char* const kNames[kCallCount] = {"StartJob",   "EndJob",    "StartPage",  "EndPage",     "StartRepeatMode",
                                        "DoRepeat",   "EndRepeatMode", "BandOut2", "GetValue",  "SetValue",
                                        "EnumPmIndex", "EnumPmInfoID", "GetPmInfoValue", "PrvGetIDFData1"};

constexpr uint32_t R = 0x01000000;  // refused
constexpr uint32_t A = 0;           // allowed, state kept
constexpr uint32_t M = 0xFFFFFFFF;  // moves the state: a step of the script, not tried here

struct StateRow {
  const char* state;
  uint32_t expect[kCallCount];
};

// StartJob EndJob StartPage EndPage StartRepeat DoRepeat EndRepeat Band Get Set EnumIndex EnumIds PmValue Idf
const StateRow kCreated{"Created", {M, R, R, R, R, R, R, R, A, A, A, A, A, R}};
const StateRow kInJob{"InJob", {R, M, M, R, M, R, R, R, A, A, A, A, A, R}};
const StateRow kInPage{"InPage", {R, R, R, M, R, R, R, A, A, R, A, A, A, A}};
const StateRow kInRepeat{"InRepeat", {R, R, M, R, R, R, R, R, A, A, A, A, A, R}};
const StateRow kInRepeatPage{"InRepeatPage", {R, R, R, M, R, R, R, A, A, R, A, A, A, R}};
const StateRow kRepeatPageDone{"RepeatPageDone", {R, R, R, R, R, M, M, R, A, A, A, A, A, R}};

uint32_t OrderAccept(void*, const uint8_t*, uint32_t) { return 1; }

class CallOrder : public WholeJob {
 protected:
  CallOrder() {
    ht.Reset();
    ht.SetOption("inks", 2);
    ht.SetData("ink_codes", std::vector<int32_t>{201, 202});
    files = NewJob("job");
    EXPECT_EQ(core.VORN_CreateInstance(&handle, files.ini.c_str(), &OrderAccept, nullptr), VORN_OK);
    // A page of one ink-plane image, 64 x 40 at 720 dpi, into inks 201
    // and 202; bands of 8 lines.
    image = {720, 720, 64, 40, 3, 2, channels, 1};
    conv = {0, 2, inks, 0, 0, nullptr};
    for (auto& p : planes) p.assign(64 * 8, 0x55);
  }
  ~CallOrder() override {
    if (handle != 0) core.VORN_DeleteInstance(handle);
  }

  uint32_t Do(Call c) {
    switch (c) {
      case kStartJob: return core.VORN_StartJob(handle);
      case kEndJob: return core.VORN_EndJob(handle);
      case kStartPage:
        next_line = 0;
        return core.VORN_StartPage(handle, &base, 1, &image, 1, &conv);
      case kEndPage: return core.VORN_EndPage(handle, 0);
      case kStartRepeat: return core.VORN_StartRepeatMode(handle);
      case kDoRepeat: return core.VORN_DoRepeat(handle);
      case kEndRepeat: return core.VORN_EndRepeatMode(handle);
      case kBand: {
        // The page's next eight lines, so that bands stay continuous.
        AREA_INFO area{{0, next_line, 64, next_line + 8}, {-1, -1, -1, -1}};
        void* pointers[2] = {planes[0].data(), planes[1].data()};
        BANDBMP_INFO bmp{pointers, 64, 0};
        const uint32_t r = core.VORN_BandOut2(handle, 1, &area, 1, &bmp, 0);
        if (r == VORN_OK) next_line += 8;
        return r;
      }
      case kGetValue: {
        int32_t count = 0;
        uint32_t n = 1;
        return core.VORN_GetValue(handle, 103, &count, &n);  // mode count
      }
      case kSetValue: {
        const int32_t mode = 0;
        return core.VORN_SetValue(handle, 102, &mode, 1);  // print mode
      }
      case kEnumIndex: {
        int32_t modes[8];
        int32_t n = 8;
        return core.VORN_EnumPmIndex(handle, modes, &n);
      }
      case kEnumIds: {
        uint32_t ids[8];
        int32_t n = 8;
        const uint32_t r = core.VORN_EnumPmInfoID(handle, ids, &n);
        if (r == VORN_OK && n > 0) info_id = ids[0];
        return r;
      }
      case kPmValue: {
        int32_t values[8];
        int32_t n = 8;
        return core.VORN_GetPmInfoValue(handle, 0, info_id, values, &n);
      }
      case kIdfData: {
        void* data = nullptr;
        int32_t info[2] = {0, 0};
        return core.VORN_PrvGetIDFData1(handle, &data, info);
      }
      default: return 0xDEAD;
    }
  }

  // Tries every call of the row that keeps the state.
  void Probe(const StateRow& row) {
    SCOPED_TRACE(row.state);
    for (int c = 0; c < kCallCount; ++c) {
      if (row.expect[c] == M) continue;
      SCOPED_TRACE(kNames[c]);
      EXPECT_EQ(Do(static_cast<Call>(c)), row.expect[c]);
      uint32_t layer = 1, detail = 1;
      char* text = nullptr;
      ASSERT_EQ(core.VORN_GetErrDetails(handle, &layer, &detail, &text), VORN_OK);
      EXPECT_EQ(layer, 0u);
      EXPECT_EQ(detail, 0u);
      if (row.expect[c] == R) {
        EXPECT_STREQ(text, "");
      }
    }
  }
  void Step(Call c) {
    SCOPED_TRACE(kNames[c]);
    ASSERT_EQ(Do(c), VORN_OK);
  }

  vorn::standin::StandinControl ht{StandinDir() + "/" + vorn::standin::kHt};
  vorn::fixtures::JobFiles files;
  VORN_HANDLE handle = 0;
  int32_t channels[2] = {201, 202};
  int32_t inks[2] = {201, 202};
  BASE_INFO base{0, 100, 100, 0, nullptr, 0, nullptr};
  IMAGE_INFO image{};
  CONV_INFO conv{};
  std::vector<uint8_t> planes[2];
  int32_t next_line = 0;
  uint32_t info_id = 0;
};

TEST_F(CallOrder, EveryStateOfAJobWithRepeatMode) {
  ASSERT_NE(handle, 0u);
  for (int job = 0; job < 2; ++job) {
    SCOPED_TRACE(job == 0 ? "first job" : "second job");
    Probe(kCreated);
    Step(kStartJob);
    Probe(kInJob);
    Step(kStartPage);
    Probe(kInPage);
    Step(kEndPage);
    Probe(kInJob);
    Step(kStartRepeat);
    Probe(kInRepeat);
    Step(kStartPage);
    Probe(kInRepeatPage);
    Step(kEndPage);
    Probe(kRepeatPageDone);
    Step(kDoRepeat);
    Probe(kInRepeat);
    Step(kStartPage);
    Step(kEndPage);
    Step(kEndRepeat);
    Probe(kInJob);
    Step(kEndJob);
  }
  Probe(kCreated);
}

}  // namespace

namespace {

// Inside a page the private query asks the halftone module once per pixel
// step of the first image and returns the first failure whole.
TEST_F(CallOrder, ColourDataOncePerPixelStep) {
  ASSERT_NE(handle, 0u);
  Step(kStartJob);
  Step(kStartPage);
  void* data = nullptr;
  int32_t info[2] = {5, 3};  // lines 5, 6 and 7 of a page with a pixel step of 1
  const size_t before = ht.CallCount("HTIF_GetColorConvertData");
  EXPECT_EQ(core.VORN_PrvGetIDFData1(handle, &data, info), VORN_OK);
  EXPECT_EQ(ht.CallCount("HTIF_GetColorConvertData"), before + 3);
  ht.Fail("HTIF_GetColorConvertData", 2, 1, 0x7F100005);
  EXPECT_EQ(core.VORN_PrvGetIDFData1(handle, &data, info), 0x7F100005u);
  EXPECT_EQ(ht.CallCount("HTIF_GetColorConvertData"), before + 5);
  uint32_t layer = 0, detail = 0;
  ASSERT_EQ(core.VORN_GetErrDetails(handle, &layer, &detail, nullptr), VORN_OK);
  EXPECT_EQ(layer, 0x00100000u);
  EXPECT_EQ(detail, 5u);
  Step(kEndPage);
  Step(kEndJob);
}

}  // namespace
