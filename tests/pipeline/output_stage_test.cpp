// The output stage base without a ring: set-up and its messages, the
// switches that keep records back, page-mode errors and the raster-command
// mark.
#include "core/pipeline/output_stage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/pipeline/spool.h"
#include "stage_env.h"

namespace {

using vorn::core::COutputStage;
using vorn::core::SpoolRasterOut;
using vorn_test::Sent;
using vorn_test::StageEnv;

// Each case spoils the resource in one way and expects the same aftermath: an error code, no
// resource held, one exact message in the trace and nothing sent to the host.
TEST(OutputStage, InitializeLoadsTheCommandResource) {
  using vorn::fixtures::CommandItem;
  using vorn::fixtures::CommandResourceBuilder;
  const struct {
    const char* what;
    int file;  // 0 none set, 1 missing, 2 bad signature, 3 truncated
    uint32_t code;
    std::string message;  // %s: the path
  } cases[] = {
      {"no path", 0, 0x06400000, "Command Resource path = KQ_NULL\n"},
      {"missing file", 1, 0x06400000, "Command resource path wrong [%s]: cannot be opened\n"},
      {"bad signature", 2, 0x07400000, "Command resource file wrong [%s]: signature is not COMRES_\n"},
      // Readable but damaged: the code of a file that cannot be read, the
      // message where it breaks.
      {"truncated", 3, 0x06400000,
       "Command resource file damaged [%s]: at record 0 (id 0), element 0, item 0 of 1: byte count beyond the file\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StageEnv env;
    const std::string path = env.dir / "cmd.res";
    // Case 0 leaves the path parameter unset. Case 1 sets it but writes no file, so the failure
    // comes from opening it.
    if (c.file >= 1) env.SetText(vorn_test::kPCommandPath, path);
    CommandResourceBuilder b;
    b.Record(0, {{CommandItem::Bytes({1, 2})}});
    // This signature differs from the COMRES_ named in the message only in its last character, so
    // a check that compares fewer than all seven would accept it.
    if (c.file == 2) b.Signature("COMRES ").WriteTo(path);
    if (c.file == 3) {
      // Dropping the last byte leaves the only item, two bytes long, with one byte in the file,
      // hence a message that points at record 0, element 0, item 0 of 1.
      auto bytes = b.Build();
      bytes.pop_back();
      ASSERT_TRUE(vorn::fixtures::WriteFileBytes(path, bytes));
    }
    COutputStage stage;
    EXPECT_EQ(env.Init(stage, 0), c.code);
    EXPECT_EQ(stage.commandResource(), nullptr);
    std::string expect = c.message;
    // The "no path" message has no placeholder, so find returns npos and the text is compared
    // unchanged.
    if (const size_t at = expect.find("%s"); at != std::string::npos) expect.replace(at, 2, path);
    EXPECT_EQ(std::string(env.trace.GetErrorText()), expect);
    EXPECT_EQ(env.host.CallCount(), 0u);
  }
}

TEST(OutputStage, InitializeSendsRecordZeroOnce) {
  StageEnv env;
  env.WriteCommands();
  COutputStage stage;
  ASSERT_EQ(env.Init(stage, 1), VORN_OK);
  vorn::core::CSpool* spool = stage.spool();
  ASSERT_NE(spool, nullptr);
  // Set-up again: the spool stays, the resource is read again.
  ASSERT_EQ(stage.Initialize(1, env.host.Func(1), &env.host), VORN_OK);
  EXPECT_EQ(stage.spool(), spool);
  // Each of the two Initialize calls sends record 0 once, which makes two in all; 100 is its tag
  // under spool type 1.
  EXPECT_EQ(env.Received(), (std::vector<Sent>{{0, 100}, {0, 100}}));
}

// No printer data: spool types 2 and 3, and dot counting only (1295 = 2).
TEST(OutputStage, NoRecordsWithoutPrinterData) {
  const struct {
    int32_t type;
    int32_t dotCount;
  } cases[] = {{2, 0}, {3, 0}, {3, 1}, {0, 2}, {1, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << ", 1295 = " << c.dotCount);
    StageEnv env;
    // The resource is filled on purpose: the silence checked below must come from the switches,
    // not from missing records.
    env.WriteCommands();
    // A ring is asked for in every case, so the later check that no thread runs shows that the
    // stage declined to start one.
    env.SetInt(vorn_test::kPRingMB, 1);
    env.SetInt(vorn_test::kPDotCount, c.dotCount);
    COutputStage stage;
    ASSERT_EQ(env.Init(stage, c.type), VORN_OK);
    EXPECT_FALSE(stage.IsPrinterDataOn());
    // This answer depends on the type alone. For {0, 2} it is true although IsPrinterDataOn is
    // false, because 1295 = 2 holds the data back.
    EXPECT_EQ(stage.IsPrinterDataSpool(), c.type < 2);
    EXPECT_EQ(stage.IsDotCountOn(), c.type != 2 && c.dotCount != 0);
    ASSERT_EQ(env.StartJob(stage), VORN_OK);
    EXPECT_FALSE(stage.spool()->ThreadRunning());
    // The whole job sequence still returns VORN_OK, so a caller can run the same calls whether or
    // not records go out.
    ASSERT_EQ(stage.StartRepeatMode(), VORN_OK);
    ASSERT_EQ(env.StartPage(stage), VORN_OK);
    ASSERT_EQ(env.EndPage(stage), VORN_OK);
    ASSERT_EQ(stage.DoRepeat(), VORN_OK);
    ASSERT_EQ(stage.EndRepeatMode(), VORN_OK);
    ASSERT_EQ(stage.SendStartCommands(), VORN_OK);
    ASSERT_EQ(stage.EndJob(), VORN_OK);
    ASSERT_EQ(stage.Terminate(), VORN_OK);
    EXPECT_EQ(env.host.CallCount(), 0u);
    EXPECT_EQ(env.host.PlaneCalls(), 0u);
  }
}

TEST(OutputStage, RecordsTheResourceLacksAreSkipped) {
  StageEnv env;
  // Records 0, 3, 6, 8 and 10, which a full job also sends, are left out here. Their absence is no
  // error: Init succeeds even without record 0, and the others keep their order and tags.
  env.WriteCommands({2, 4, 7, 9});
  env.SetInt(vorn_test::kPDotCount, 1);  // printer data and dot counting
  COutputStage stage;
  ASSERT_EQ(env.Init(stage, 1), VORN_OK);
  ASSERT_EQ(env.StartJob(stage), VORN_OK);
  ASSERT_EQ(env.StartPage(stage), VORN_OK) << stage.message();
  ASSERT_EQ(env.EndPage(stage), VORN_OK);
  ASSERT_EQ(stage.SendStartCommands(), VORN_OK);
  ASSERT_EQ(stage.EndJob(), VORN_OK);
  ASSERT_EQ(stage.Terminate(), VORN_OK);
  EXPECT_EQ(env.Received(), (std::vector<Sent>{{2, 100}, {4, 220}, {7, 220}, {9, 100}}));
}

TEST(OutputStage, FlagsFollowTheJob) {
  StageEnv env;
  env.WriteCommands();
  COutputStage stage;
  ASSERT_EQ(env.Init(stage, 0), VORN_OK);
  ASSERT_EQ(env.StartJob(stage), VORN_OK);
  // The page counts as open from the job start, before any StartPage, so pageOpen does not tell
  // whether a page was started.
  EXPECT_TRUE(stage.firstPage() && stage.settingsChanged() && stage.pageOpen());
  ASSERT_EQ(env.StartPage(stage), VORN_OK);
  EXPECT_FALSE(stage.firstPage() || stage.settingsChanged());
  EXPECT_TRUE(stage.pageOpen());
  EXPECT_EQ(stage.inkNum(), 2);
  EXPECT_EQ(stage.inkCodes()[1], 2u);
  ASSERT_EQ(env.EndPage(stage, 1), VORN_OK);
  EXPECT_TRUE(stage.pageOpen());  // a cancelled page sent no record 6
  ASSERT_EQ(env.StartPage(stage), VORN_OK);
  ASSERT_EQ(env.EndPage(stage), VORN_OK);
  EXPECT_FALSE(stage.pageOpen());
  ASSERT_EQ(stage.StartRepeatMode(), VORN_OK);
  EXPECT_TRUE(stage.repeatMode());
  ASSERT_EQ(env.StartPage(stage), VORN_OK);
  ASSERT_EQ(env.EndPage(stage), VORN_OK);
  EXPECT_TRUE(stage.repeatPage());
  // EndRepeatMode is not called here; the job end itself must leave repeat mode.
  ASSERT_EQ(stage.EndJob(), VORN_OK);
  EXPECT_FALSE(stage.repeatMode());
}

TEST(OutputStage, PageModeAndArgumentErrors) {
  StageEnv env;
  env.WriteCommands();
  COutputStage stage;
  // Without a spool the page end has nothing to wait on.
  EXPECT_EQ(stage.EndPage(0, 0), VORN_ERR_INTERNAL);
  EXPECT_EQ(stage.GetValuePtr(300, nullptr, 0), VORN_ERR_INTERNAL);
  ASSERT_EQ(env.Init(stage, 1), VORN_OK);
  ASSERT_EQ(env.StartJob(stage), VORN_OK);
  const uint32_t inks[1] = {1};
  const uint8_t ht[1] = {0};
  EXPECT_EQ(stage.StartPage(nullptr, 1, inks, ht, 0, 0), VORN_ERR_PARAM);
  EXPECT_EQ(stage.StartPage(env.Page(), 1, nullptr, ht, 0, 0), VORN_ERR_PARAM);
  EXPECT_EQ(stage.StartPage(env.Page(), 1, inks, nullptr, 0, 0), VORN_ERR_PARAM);
  // The arrays hold one entry each, so the count has to be refused before 21 entries are read from
  // them.
  EXPECT_EQ(stage.StartPage(env.Page(), 21, inks, ht, 0, 0), VORN_ERR_PARAM_OUTRANGE);
  env.SetInt(vorn_test::kPPageMode, 3);
  EXPECT_EQ(stage.StartPage(env.Page(), 1, inks, ht, 0, 3), VORN_ERR_PARAM_OUTRANGE);
  // The refused calls leave the stage usable: with the mode back at 0, the next StartPage
  // succeeds.
  env.SetInt(vorn_test::kPPageMode, 0);
  ASSERT_EQ(stage.StartPage(env.Page(), 1, inks, ht, 0, 0), VORN_OK);
  env.host.Clear();
  // A page mode out of range at page end: record 6 goes, then the refusal.
  EXPECT_EQ(stage.EndPage(0, 5), VORN_ERR_PARAM_OUTRANGE);
  EXPECT_EQ(env.Received(), (std::vector<Sent>{{6, 220}}));
  env.host.Clear();
  // EndJob takes no page mode argument and reads the parameter. Unlike EndPage, it refuses the
  // value before sending anything, so not even record 9 goes out.
  env.SetInt(vorn_test::kPPageMode, 3);
  EXPECT_EQ(stage.EndJob(), VORN_ERR_PARAM_OUTRANGE);
  EXPECT_TRUE(env.Received().empty());
}

// Without memory for the ring the job runs direct.
TEST(OutputStage, RingFailureRunsTheJobDirect) {
  StageEnv env;
  env.WriteCommands();
  env.SetInt(vorn_test::kPRingMB, 30);
  COutputStage stage;
  ASSERT_EQ(env.Init(stage, 1), VORN_OK);
  // The allocator has to be replaced between Init, which creates the spool, and StartJob, which
  // asks for the ring's memory.
  stage.spool()->SetRingAllocator({[](size_t, void*) -> void* { return nullptr; }, [](void*, void*) {}, nullptr});
  ASSERT_EQ(env.StartJob(stage), VORN_OK);
  EXPECT_STREQ(env.trace.GetErrorText(), "Callback thread creatre error\n");
  // The parameter drops from 30 to 0, so whoever reads it later sees that the job has no ring.
  // StartJob still returns VORN_OK; only the trace tells of the failure.
  EXPECT_EQ(env.Int(vorn_test::kPRingMB), 0);
  EXPECT_FALSE(stage.spool()->ThreadRunning());
  EXPECT_EQ(env.Received(), (std::vector<Sent>{{0, 100}, {2, 100}}));
}

TEST(OutputStage, RasterCommandsMarkParameter2323) {
  StageEnv env;
  env.WriteCommands();
  COutputStage stage;
  ASSERT_EQ(env.Init(stage, 0), VORN_OK);
  // Both blocks begin with 0x1B, so the first byte alone cannot tell a raster command from another
  // one.
  const uint8_t position[] = {0x1B, 0x40, 0x00};
  const uint8_t raster[] = {0x1B, 0x69, 0x01};
  // Without a spool the result is 0 and nothing is sent, which is why this call is not among the
  // four counted at the end.
  EXPECT_EQ(SpoolRasterOut(nullptr, raster, 3), 0u);
  EXPECT_EQ(SpoolRasterOut(stage.spool(), raster, 1), 1u);  // one byte is no raster command
  EXPECT_EQ(SpoolRasterOut(stage.spool(), position, 3), 1u);
  // The result 1 only says that the block was sent; the mark is separate and still 0 after two
  // successful calls.
  EXPECT_EQ(env.Int(vorn_test::kPRasterSent), 0);
  EXPECT_EQ(SpoolRasterOut(stage.spool(), raster, 3), 1u);
  EXPECT_EQ(env.Int(vorn_test::kPRasterSent), 1);
  EXPECT_EQ(env.host.CallCount(), 4u);  // record 0 and the three blocks
}

}  // namespace
