// Every export refuses a handle that is not live (NULL, released, never
// issued) with its own code, without touching what it would write.
#include <functional>
#include <vector>

#include "tests/htif/htif_fixture.h"

namespace vorn::testing {
namespace {

// Runs one table of calls, one entry per export, against handles that are not live, and compares
// each return value with the code stored beside the call. AllExports builds the table,
// ExpectRefused walks it, and the first three tests differ only in the handle they pass: null, one
// opened and then closed, and the address of a local array. The other two look past the return
// code, at out values that a refused call must leave alone and at Initialize, which takes its
// handle by address.
struct ExportCall {
  const char* name;
  uint32_t not_live;  // result for a handle that is not live
  std::function<uint32_t(fixtures::HtModule&, HTIF_HANDLE)> call;
};

// Each export with arguments that are valid apart from the handle.
std::vector<ExportCall> AllExports() {
  // Static storage lets the lambdas below name these variables without capturing them, and keeps
  // them alive after AllExports has returned. The entries share them, so no test should rely on
  // what they hold.
  static int32_t i1, i2, i3, i4;
  static uint32_t u1;
  static uint8_t* order;
  static void* slut;
  static HT_DO_PARAM param;
  static HT_DO_OUTPUT out;
  static HT_INIT_PARAM init;
  using M = fixtures::HtModule;
  // Two entries stand apart from kParam: EndPage answers kMemory, and Terminate answers 0, so
  // ending a dead handle counts as success.
  return {
      {"HTIF_GetInkBufferSize", kParam, [](M& m, HTIF_HANDLE h) { return m.GetInkBufferSize(h, &u1, 2, 0); }},
      {"HTIF_GetOutputBufferSize", kParam, [](M& m, HTIF_HANDLE h) { return m.GetOutputBufferSize(h, &u1, 2, 0); }},
      {"HTIF_StartPage", kParam, [](M& m, HTIF_HANDLE h) { return m.StartPage(h, nullptr); }},
      {"HTIF_GetVPosition", kParam, [](M& m, HTIF_HANDLE h) { return m.GetVPosition(h, &i1); }},
      {"HTIF_SetVPosition", kParam, [](M& m, HTIF_HANDLE h) { return m.SetVPosition(h, 0); }},
      {"HTIF_GetUnprocessedLineNum", kParam, [](M& m, HTIF_HANDLE h) { return m.GetUnprocessedLineNum(h, &i1); }},
      {"HTIF_DoConvertColor", kParam, [](M& m, HTIF_HANDLE h) { return m.DoConvertColor(h, &param, &out); }},
      {"HTIF_DoHalftone", kParam, [](M& m, HTIF_HANDLE h) { return m.DoHalftone(h, &param, &out); }},
      {"HTIF_RemaindNormal", kParam, [](M& m, HTIF_HANDLE h) { return m.RemaindNormal(h, &out); }},
      {"HTIF_EndPage", kMemory, [](M& m, HTIF_HANDLE h) { return m.EndPage(h); }},
      {"HTIF_Terminate", 0, [](M& m, HTIF_HANDLE h) { return m.Terminate(h, 0); }},
      {"HTIF_ReInitCheck", kParam, [](M& m, HTIF_HANDLE h) { return m.ReInitCheck(h, &init, &i1); }},
      {"HTIF_GetOutBufSizeInHtBuf", kParam, [](M& m, HTIF_HANDLE h) { return m.GetOutBufSizeInHtBuf(h, &i1, &i2); }},
      {"HTIF_GetDoubleGamma", kParam, [](M& m, HTIF_HANDLE h) { return m.GetDoubleGamma(h, 0, &i1, &i2); }},
      {"HTIF_GetProcessLine", kParam, [](M& m, HTIF_HANDLE h) { return m.GetProcessLine(h, &i1); }},
      {"HTIF_GetInkOrder", kParam, [](M& m, HTIF_HANDLE h) { return m.GetInkOrder(h, &i1, &order); }},
      {"HTIF_GetMsshtInfo", kParam, [](M& m, HTIF_HANDLE h) { return m.GetMsshtInfo(h, &i1, &i2); }},
      {"HTIF_RemaindStacked", kParam, [](M& m, HTIF_HANDLE h) { return m.RemaindStacked(h, &param, &out); }},
      {"HTIF_GetInputBufferSize", kParam, [](M& m, HTIF_HANDLE h) { return m.GetInputBufferSize(h, &u1, 2); }},
      {"HTIF_GetIntentBufferSize", kParam, [](M& m, HTIF_HANDLE h) { return m.GetIntentBufferSize(h, &u1, 2); }},
      {"HTIF_GetCCCBufferSize", kParam, [](M& m, HTIF_HANDLE h) { return m.GetCCCBufferSize(h, &u1, 2); }},
      {"HTIF_GetInputBufferExpansion", kParam, [](M& m, HTIF_HANDLE h) { return m.GetInputBufferExpansion(h, &i1); }},
      {"HTIF_GetSlut", kParam, [](M& m, HTIF_HANDLE h) { return m.GetSlut(h, &u1, &slut); }},
      {"HTIF_GetColorConvertData", kParam, [](M& m, HTIF_HANDLE h) { return m.GetColorConvertData(h, &i1, &i2); }},
      {"HTIF_GetDoubleGammaOrg", kParam, [](M& m, HTIF_HANDLE h) { return m.GetDoubleGammaOrg(h, &i1, &i2, &i3, &i4, 0); }},
  };
}

class HtifHandleTest : public HtifTest {
 protected:
  void ExpectRefused(HTIF_HANDLE h, const char* kind) {
    const auto calls = AllExports();
    // A new or dropped entry changes this count, so the number has to move together with the
    // table. The check does not stop the test, and the entries present are still called.
    EXPECT_EQ(calls.size(), 25u) << "every export but HTIF_Initialize";
    for (const ExportCall& c : calls) {
      EXPECT_EQ(c.call(ht, h), c.not_live) << c.name << " with a " << kind << " handle";
    }
  }
};

TEST_F(HtifHandleTest, NullHandleGetsEachExportsCode) { ExpectRefused(nullptr, "NULL"); }

TEST_F(HtifHandleTest, ReleasedHandleIsRefusedLikeNull) {
  HTIF_HANDLE h = Open();
  ASSERT_NE(h, nullptr);
  // Close also takes h out of live_, so TearDown does not terminate it a second time.
  Close(h);
  ExpectRefused(h, "released");
}

TEST_F(HtifHandleTest, NeverIssuedHandleIsRefusedLikeNull) {
  // Zero-filled, so that the loop at the end can spot a write anywhere in its 256 bytes.
  int32_t not_a_front[64] = {};
  ExpectRefused(not_a_front, "never issued");
  // Nothing was written into the memory the handle points at.
  for (int32_t w : not_a_front) EXPECT_EQ(w, 0);
}

TEST_F(HtifHandleTest, RefusedCallsWriteNoOutValues) {
  uint32_t size = 77;
  int32_t v = 77, w = 77;
  // The out values start at marks the calls would not produce: 77 for the numbers, the address of
  // v for the table image.
  void* slut = &v;
  uint8_t* order = nullptr;
  EXPECT_EQ(ht.GetInkBufferSize(nullptr, &size, 2, 0), kParam);
  EXPECT_EQ(ht.GetVPosition(nullptr, &v), kParam);
  EXPECT_EQ(ht.GetInkOrder(nullptr, &w, &order), kParam);
  EXPECT_EQ(ht.GetSlut(nullptr, &size, &slut), kParam);
  EXPECT_EQ(size, 77u);
  EXPECT_EQ(v, 77);
  EXPECT_EQ(w, 77);
  EXPECT_EQ(order, nullptr);
  EXPECT_EQ(slut, &v);
}

TEST_F(HtifHandleTest, InitializeRefusesAHandleThatIsNotLive) {
  HTIF_HANDLE released = Open();
  Close(released);
  int32_t never_issued = 0;
  for (HTIF_HANDLE stale : {released, static_cast<HTIF_HANDLE>(&never_issued)}) {
    HT_INIT_PARAM init = page.MakeInitParam(&params);
    // Open above has already read parameters, so the log must be emptied on each pass for the
    // reads check below to speak of this Initialize alone.
    params.ClearLog();
    HTIF_HANDLE h = stale;
    EXPECT_EQ(ht.Initialize(&h, &init), kParam);
    EXPECT_EQ(h, nullptr) << "the handle is cleared";
    EXPECT_TRUE(params.reads().empty()) << "nothing was created or initialised";
  }
}

}  // namespace
}  // namespace vorn::testing
