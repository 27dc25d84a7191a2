// The query, position and band exports on a live front: their argument
// checks, and the engine queries answered through the (scripted) engines.
#include <cstring>

#include "tests/htif/htif_fixture.h"

namespace vorn::testing {
namespace {

// Puts questions to a live front and checks that bad arguments are refused and that good ones
// bring the values the scripted set-up implies. QueryTest opens the front on top of HtifTest's
// preparations and leaves its release to HtifTest's TearDown. The test without engines starts from
// HtifTest instead, because it has to change the page before the front is opened. Several checks
// lean on the order inside the module: the ink count is judged before the array pointers and
// before the presence of an engine.
class QueryTest : public HtifTest {
 protected:
  void SetUp() override {
    HtifTest::SetUp();
    h = Open();
    ASSERT_NE(h, nullptr);
  }
  HTIF_HANDLE h = nullptr;
};

TEST_F(QueryTest, NullOutPointersAreRefused) {
  int32_t i = 0;
  uint8_t* order = nullptr;
  uint32_t u = 0;
  void* p = nullptr;
  // The calls run while this table is being filled, and the loop below only compares. The double
  // gamma entries pass 4, the engines' ink count, since another count would give kOutOfRange
  // before the pointers are looked at.
  struct {
    const char* name;
    uint32_t rc;
  } calls[] = {
      {"GetInkBufferSize", ht.GetInkBufferSize(h, nullptr, 2, 0)},
      {"GetOutputBufferSize", ht.GetOutputBufferSize(h, nullptr, 2, 0)},
      {"GetVPosition", ht.GetVPosition(h, nullptr)},
      {"GetUnprocessedLineNum", ht.GetUnprocessedLineNum(h, nullptr)},
      {"GetProcessLine", ht.GetProcessLine(h, nullptr)},
      {"GetOutBufSizeInHtBuf size", ht.GetOutBufSizeInHtBuf(h, nullptr, &i)},
      {"GetOutBufSizeInHtBuf lines", ht.GetOutBufSizeInHtBuf(h, &i, nullptr)},
      {"GetInkOrder count", ht.GetInkOrder(h, nullptr, &order)},
      {"GetInkOrder order", ht.GetInkOrder(h, &i, nullptr)},
      {"GetMsshtInfo heads", ht.GetMsshtInfo(h, nullptr, &i)},
      {"GetMsshtInfo split", ht.GetMsshtInfo(h, &i, nullptr)},
      {"GetInputBufferSize", ht.GetInputBufferSize(h, nullptr, 2)},
      {"GetIntentBufferSize", ht.GetIntentBufferSize(h, nullptr, 2)},
      {"GetCCCBufferSize", ht.GetCCCBufferSize(h, nullptr, 2)},
      {"GetSlut size", ht.GetSlut(h, nullptr, &p)},
      {"GetSlut image", ht.GetSlut(h, &u, nullptr)},
      {"GetDoubleGamma 255", ht.GetDoubleGamma(h, 4, nullptr, &i)},
      {"GetDoubleGamma 0", ht.GetDoubleGamma(h, 4, &i, nullptr)},
      {"GetDoubleGammaOrg a", ht.GetDoubleGammaOrg(h, nullptr, &i, &i, &i, 4)},
      {"GetDoubleGammaOrg b", ht.GetDoubleGammaOrg(h, &i, nullptr, &i, &i, 4)},
      {"ReInitCheck need", ht.ReInitCheck(h, nullptr, &i)},
  };
  for (const auto& c : calls) EXPECT_EQ(c.rc, kParam) << c.name;
}

TEST_F(QueryTest, BandCallsNeedTheirRecords) {
  HT_DO_PARAM param{};
  HT_DO_OUTPUT out{};
  // A missing record has to be refused before it is read; otherwise the null access would end the
  // whole test program.
  EXPECT_EQ(ht.DoConvertColor(h, nullptr, &out), kParam);
  EXPECT_EQ(ht.DoConvertColor(h, &param, nullptr), kParam);
  EXPECT_EQ(ht.DoHalftone(h, nullptr, &out), kParam);
  EXPECT_EQ(ht.DoHalftone(h, &param, nullptr), kParam);
  EXPECT_EQ(ht.RemaindNormal(h, nullptr), kParam);
  EXPECT_EQ(ht.RemaindStacked(h, nullptr, &out), kParam);
  EXPECT_EQ(ht.RemaindStacked(h, &param, nullptr), kParam);
}

TEST_F(QueryTest, VerticalPosition) {
  int32_t v = 99;
  EXPECT_EQ(ht.GetVPosition(h, &v), 0u);
  EXPECT_EQ(v, 0) << "a new front starts at line 0";
  EXPECT_EQ(ht.SetVPosition(h, 120), 0u);
  EXPECT_EQ(ht.SetVPosition(h, -1), kParam);
  EXPECT_EQ(ht.GetVPosition(h, &v), 0u);
  EXPECT_EQ(v, 120) << "a refused position leaves the old one";
  // 0 is a real position and not a sign for "unset", so it must replace the 120.
  EXPECT_EQ(ht.SetVPosition(h, 0), 0u);
  EXPECT_EQ(ht.GetVPosition(h, &v), 0u);
  EXPECT_EQ(v, 0);
}

TEST_F(QueryTest, FixedAnswers) {
  // 9 is none of the expected answers, so a value that was not written shows up.
  int32_t heads = 9, split = 9, lines = 9, held = 9;
  EXPECT_EQ(ht.GetMsshtInfo(h, &heads, &split), 0u);
  EXPECT_EQ(heads, 0);
  EXPECT_EQ(split, 1);
  EXPECT_EQ(ht.GetProcessLine(h, &lines), 0u);
  EXPECT_EQ(lines, 2);
  EXPECT_EQ(ht.GetUnprocessedLineNum(h, &held), 0u);
  EXPECT_EQ(held, 0);
}

TEST_F(QueryTest, InkCountIsCheckedBeforeTheArrays) {
  // The scripted engines report four output inks.
  EXPECT_EQ(ht.GetDoubleGamma(h, 3, nullptr, nullptr), kOutOfRange);
  // 3 and 5 lie on either side of the four inks, so the count has to match exactly. The null
  // arrays would give kParam if they were checked first.
  EXPECT_EQ(ht.GetDoubleGammaOrg(h, nullptr, nullptr, nullptr, nullptr, 5), kOutOfRange);
  EXPECT_EQ(ht.GetColorConvertData(h, nullptr, nullptr), 0u);
}

// Data that needs no engine leaves a front without engines.
TEST_F(HtifTest, EngineQueriesOfAFrontWithoutEngines) {
  page.images[0].data_type = 8;
  HTIF_HANDLE h = Open();
  ASSERT_NE(h, nullptr);
  // The front is still live here, so the engine made during Initialize was also deleted during it.
  EXPECT_EQ(Script().ruk.instances_deleted, 1);

  uint32_t size = 77;
  void* image = &size;
  EXPECT_EQ(ht.GetSlut(h, &size, &image), 0u);
  EXPECT_EQ(size, 77u) << "no table image, nothing written";
  EXPECT_EQ(image, &size);

  int32_t a[20] = {}, b[20] = {}, x = 0, y = 0;
  EXPECT_EQ(ht.GetDoubleGamma(h, 3, nullptr, nullptr), kOutOfRange) << "the count is checked first";
  // The count is right and the arrays are valid, which leaves the absent engine as the only ground
  // for kParam.
  EXPECT_EQ(ht.GetDoubleGamma(h, 4, a, b), kParam) << "no engine to answer";
  EXPECT_EQ(ht.GetDoubleGammaOrg(h, &x, &y, a, b, 4), kParam);
  EXPECT_EQ(ht.GetColorConvertData(h, nullptr, nullptr), 0u);
}

TEST_F(QueryTest, TerminateEndsTheHandle) {
  // The second argument is arbitrary: the result is the same as with 0.
  EXPECT_EQ(ht.Terminate(h, 12345), 0u);
  int32_t lines = 0;
  EXPECT_EQ(ht.GetProcessLine(h, &lines), kParam);
  EXPECT_EQ(ht.Terminate(h, 0), 0u) << "a second terminate is harmless";
  // Terminates a third time, again without effect, and takes h out of live_ so that TearDown skips
  // it.
  Close(h);
}

}  // namespace
}  // namespace vorn::testing
