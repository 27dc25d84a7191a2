// The job start's checks (job setting, extra-ink test, one job per
// instance), the entries that answer from the job's objects before any
// exist, and the adapter's whole calling order on a counting host.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "halftone/engine/extra_ink_params.h"
#include "halftone/ruk_dvn/dvn_entries.h"
#include "tests/ruk_dvn/dvn_fixture.h"

namespace vorn::testing {
namespace {

using namespace vorn::ht::dvn;

// Storage for the SLUT summary record the queries fill.
slut_general_value* SummaryOut() {
  // The buffer is static, so the pointer stays valid after the return, but successive calls hand
  // out the same 512 bytes and a later query overwrites an earlier one. The alignment is needed
  // because the bytes are viewed as a record through the cast.
  alignas(8) static unsigned char storage[512];
  return reinterpret_cast<slut_general_value*>(storage);
}

TEST(DvnPackConversionMode, AcceptedPairsAndTheFlagBitCleared) {
  struct Accepted {
    int32_t mode, flags, flagsAfter;
  };
  // Mode 1 takes any of the four flag values and gives them back with bit 0 cleared: 1 becomes 0,
  // 3 becomes 2, and 0 and 2 stay. Modes 0 and 2 need bit 0 set and keep it. Mode -1 is taken with
  // flags 0 alone.
  const Accepted accepted[] = {{-1, 0, 0}, {1, 0, 0}, {0, 1, 1}, {1, 1, 0}, {2, 1, 1},
                               {0, 3, 3},  {1, 3, 2}, {2, 3, 3}, {1, 2, 2}};
  // The sweep makes 4 x 4 = 16 pairs, of which 9 are listed above. The other 7 must return 0 and
  // leave the flag word as it was.
  for (int32_t mode = -1; mode <= 2; ++mode) {
    for (int32_t flags = 0; flags <= 3; ++flags) {
      SCOPED_TRACE(::testing::Message() << "mode " << mode << " flags " << flags);
      const Accepted* hit = nullptr;
      for (const Accepted& a : accepted) {
        if (a.mode == mode && a.flags == flags) hit = &a;
      }
      // The call writes through its second pointer, so it gets a copy and the loop counter stays
      // intact.
      int32_t f = flags;
      EXPECT_EQ(ht::PackConversionMode(&mode, &f), hit != nullptr ? 1u : 0u);
      EXPECT_EQ(f, hit != nullptr ? hit->flagsAfter : flags);
    }
  }
  int32_t f = 0;
  EXPECT_EQ(ht::PackConversionMode(nullptr, &f), 0u);
}

TEST(DvnSetConversionKind, StoresZeroToTwo) {
  int32_t target = -1;
  // The refused values come first: the target still holding -1 afterwards shows that neither 3 nor
  // -1 was stored.
  for (int32_t v : {3, -1}) EXPECT_EQ(ht::SetConversionKind(&target, &v), 0);
  EXPECT_EQ(target, -1);
  const int32_t two = 2;
  EXPECT_EQ(ht::SetConversionKind(&target, &two), 1);
  EXPECT_EQ(target, 2);
  EXPECT_EQ(ht::SetConversionKind(nullptr, &two), 0);
  EXPECT_EQ(ht::SetConversionKind(&target, nullptr), 0);
}

// Shares the default setting and the start call among the tests. Changes to the records in r_ must
// come before Create(), which builds the instance from them, while setting_ is read at Start() and
// may change between two starts.
class DvnStartJobTest : public DvnInstanceTest {
 protected:
  void SetUp() override { InitJobSetting(&setting_); }
  uint32_t Start() { return RUK_DVN_StartJob(in_, &setting_); }

  RUK_DVN_JOB_SETTING setting_{};
};

TEST_F(DvnStartJobTest, StopsAtTheResourceStepOnce) {
  Create();
  EXPECT_EQ(RUK_DVN_StartJob(nullptr, &setting_), 60001u);
  EXPECT_EQ(RUK_DVN_StartJob(in_, nullptr), 60002u);
  EXPECT_EQ(Start(), 60003u);
  // The first start failed at the resources, yet it used up the instance's one job. The code is
  // the same as for a null or refused setting, so it does not tell these causes apart.
  EXPECT_EQ(Start(), 60002u) << "one job per instance";
}

TEST_F(DvnStartJobTest, FailedExtraInkTestBuildsNothing) {
  Create();
  // Storing the value succeeds; the pair is judged at the job start.
  ASSERT_EQ(SetWord(kDvnValueExtraInkOutput, 0, 0), 0u);  // mode 0 without flags
  const int64_t live = host_.live();
  // The start returns 0 although it built nothing, so its code alone does not tell a caller that a
  // job exists. The null members and the codes of the two later entries do.
  EXPECT_EQ(Start(), 0u);
  EXPECT_EQ(host_.live(), live);
  EXPECT_EQ(in_->inkSet, nullptr);
  EXPECT_EQ(in_->conversion, nullptr);
  EXPECT_EQ(in_->slut, nullptr);
  EXPECT_EQ(RUK_DVN_GetSlutGeneralValue(in_, SummaryOut()), 1150001u);
  EXPECT_EQ(RUK_DVN_StartPage(in_), 80002u);
}

// One job start: the changes to the default records and setting, the code
// (60002 refused; 60003 accepted, the start going on to the resources).
struct SettingCase {
  std::string name;
  // Both arguments are changed before the instance is created, because the mode and the area count
  // go into the creation and the setting goes into the start.
  std::function<void(DvnRecords*, RUK_DVN_JOB_SETTING*)> change;
  uint32_t code;
};

TEST(DvnCheckJobSetting, EachRuleThroughTheJobStart) {
  // The inner lambda captures m by value, so it stays valid after the outer call that made it has
  // returned.
  auto mode = [](int32_t m) { return [m](DvnRecords* r, RUK_DVN_JOB_SETTING*) { r->mode = m; }; };
  const SettingCase cases[] = {
      {"defaults, mode 2", mode(2), 60003},
      {"defaults, mode 4", mode(4), 60003},
      {"defaults, mode 1", mode(1), 60003},
      {"mode 3 reaches the resources", mode(3), 60003},
      {"DitherOutbit 8, mode 2", [](DvnRecords*, RUK_DVN_JOB_SETTING* s) { s->DitherOutbit = 8; },
       60002},
      {"DitherOutbit 8, mode 4",
       [](DvnRecords* r, RUK_DVN_JOB_SETTING* s) {
         // The same DitherOutbit is refused in modes 2 and 4 and accepted in mode 1, so the rule
         // depends on the mode given at creation.
         r->mode = 4;
         s->DitherOutbit = 8;
       },
       60002},
      {"DitherOutbit 8, mode 1",
       [](DvnRecords* r, RUK_DVN_JOB_SETTING* s) {
         r->mode = 1;
         s->DitherOutbit = 8;
       },
       60003},
      {"CurveSubKind 1, one area",
       [](DvnRecords*, RUK_DVN_JOB_SETTING* s) { s->CurveSubKind = 1; }, 60003},
      {"CurveSubKind 1, two areas",
       [](DvnRecords* r, RUK_DVN_JOB_SETTING* s) {
         r->areaNum = 2;
         s->CurveSubKind = 1;
       },
       60002},
      {"CurveSubKind 1, two areas, mode 4",
       [](DvnRecords* r, RUK_DVN_JOB_SETTING* s) {
         // Two areas with CurveSubKind 1 are refused in the default mode. Mode 4 lifts that rule,
         // and with one area it does not apply.
         r->mode = 4;
         r->areaNum = 2;
         s->CurveSubKind = 1;
       },
       60003},
      {"SlutTableType 3", [](DvnRecords*, RUK_DVN_JOB_SETTING* s) { s->SlutTableType = 3; },
       60002},
      {"SmlBlockType 1", [](DvnRecords*, RUK_DVN_JOB_SETTING* s) { s->SmlBlockType = 1; }, 60002},
      {"InkElement 3", [](DvnRecords*, RUK_DVN_JOB_SETTING* s) { s->InkElement = 3; }, 60002},
      {"InkElement 3, mode 1",
       [](DvnRecords* r, RUK_DVN_JOB_SETTING* s) {
         r->mode = 1;
         s->InkElement = 3;
       },
       60002},
      {"GridTableType 256", [](DvnRecords*, RUK_DVN_JOB_SETTING* s) { s->GridTableType = 256; },
       60003},
      {"GridTableType 1", [](DvnRecords*, RUK_DVN_JOB_SETTING* s) { s->GridTableType = 1; },
       60002},
      {"DitherOrderType 2", [](DvnRecords*, RUK_DVN_JOB_SETTING* s) { s->DitherOrderType = 2; },
       60002},
      {"SmlOutdot 2", [](DvnRecords*, RUK_DVN_JOB_SETTING* s) { s->SmlOutdot = 2; }, 60002},
      {"JobParam10 2", [](DvnRecords*, RUK_DVN_JOB_SETTING* s) { s->JobParam10 = 2; }, 60002},
      {"InkElement 2, mode 1",
       [](DvnRecords* r, RUK_DVN_JOB_SETTING* s) {
         r->mode = 1;
         s->InkElement = 2;
       },
       60003},
      {"InkElement 2, mode 1, ht_type 5",
       [](DvnRecords* r, RUK_DVN_JOB_SETTING* s) {
         r->mode = 1;
         // InkElement 2 passes in mode 1 with the default ht_type, so the refusal here comes from
         // ht_type 5 alone.
         r->halftone.ht_type = 5;
         s->InkElement = 2;
       },
       60002},
  };
  for (const SettingCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new host and instance for each case: a start that reached the resources would make the
    // next start on the same instance return 60002 whatever its setting.
    CountingHost host;
    DvnRecords r;
    RUK_DVN_JOB_SETTING s;
    InitJobSetting(&s);
    c.change(&r, &s);
    RUK_DVN_INSTANCE* in = nullptr;
    ASSERT_EQ(RUK_DVN_CreateInstanceEx(&in, &r.image, &r.halftone, &r.option, host.callbacks(),
                                       r.mode, r.areaNum),
              0u);
    EXPECT_EQ(RUK_DVN_StartJob(in, &s), c.code);
    // The instance goes first, since its own blocks would otherwise still count as live in the
    // balance check.
    RUK_DVN_DeleteInstance(in);
    ExpectBalanced(host);
  }
}

// Mode 1 with two ink elements refuses each per-ink set-up option.
TEST_F(DvnStartJobTest, TwoInkElementsRefuseThePerInkOptions) {
  r_.mode = kDvnModeHalftone;
  r_.halftone.h_expansion = kDvnHalveScale;
  r_.image.input_type = 4;
  int32_t thresholds[kDvnInkMax] = {};
  thresholds[0] = 7;
  // The options are kept as callables because they act on the instance that the loop below creates
  // for each round.
  const std::function<uint32_t()> options[] = {
      [&] { return Set(kDvnValueClassThresholds, 0, thresholds); },
      [this] { return SetWord(kDvnValueExtraInkOutput, 0, 1); },
      [this] { return SetWord(kDvnValueBlankFlag, 0, 1); },
      [this] { return SetWord(kDvnValue5120Mode, 0, 3); },
  };
  for (size_t k = 0; k < std::size(options); ++k) {
    SCOPED_TRACE(k);
    Create();
    ASSERT_EQ(options[k](), 0u);
    // Both starts run on one instance. That InkElement 1 then gets through shows two things: the
    // option by itself is acceptable, and a setting refused by the checks does not use up the
    // instance's one job.
    setting_.InkElement = 2;
    EXPECT_EQ(Start(), 60002u);
    setting_.InkElement = 1;
    EXPECT_EQ(Start(), 60003u);
    RUK_DVN_DeleteInstance(in_);
    // Cleared so that no pointer to the deleted instance remains after the last round.
    in_ = nullptr;
  }
}

TEST_F(DvnStartJobTest, SmlOutdotBecomesThreeUnlessOneBitOutputTypeZero) {
  r_.halftone.output_type = 3;
  Create();
  setting_.SmlOutdot = 1;
  // The start writes into the caller's own setting, and the rewritten SmlOutdot stays there even
  // though this later field makes the start fail.
  setting_.JobParam10 = 2;  // refused after the rewrite
  EXPECT_EQ(Start(), 60002u);
  EXPECT_EQ(setting_.SmlOutdot, 3);

  RUK_DVN_DeleteInstance(in_);
  in_ = nullptr;
  r_.halftone.output_type = 0;
  r_.halftone.bit_per_color = 1;
  Create();
  // The refused start left SmlOutdot 3 and JobParam10 2 behind, so the defaults are restored
  // before the second half.
  InitJobSetting(&setting_);
  setting_.SmlOutdot = 1;
  EXPECT_EQ(Start(), 60003u);
  EXPECT_EQ(setting_.SmlOutdot, 1);
}

TEST_F(DvnStartJobTest, OptionCopiesAreReleasedOnceUsed) {
  const std::vector<uint8_t> printer_id = PrinterIdBlock("P1");
  const std::vector<uint8_t> calib = SizedBlock(16);
  const std::vector<uint8_t> colour = UserColorBlock(1, 1, 4);
  r_.option.printer_id = printer_id.data();
  r_.option.calib_table = calib.data();
  r_.option.user_spec_color = colour.data();
  Create();
  // Counted after creation, when the instance holds its copies. Releasing takes away two blocks,
  // the printer id and the calibration table; the user colour copy stays with the instance.
  const int64_t live = host_.live();
  EXPECT_EQ(ReleaseOptionCopies(in_), 0u);
  EXPECT_EQ(host_.live(), live - 2);
  EXPECT_EQ(in_->option.printer_id, nullptr);
  EXPECT_EQ(in_->option.calib_table, nullptr);
  EXPECT_NE(in_->option.user_spec_color, nullptr);
  EXPECT_EQ(ReleaseOptionCopies(in_), 0u) << "nothing left to free";

  // A pointer that is no block of the pool is refused, nothing freed.
  in_->option.printer_id = printer_id.data();
  EXPECT_EQ(ReleaseOptionCopies(in_), 60011u);
  // Cleared so that the next call gets past this member and reaches calib_table, which has a code
  // of its own.
  in_->option.printer_id = nullptr;
  in_->option.calib_table = calib.data();
  EXPECT_EQ(ReleaseOptionCopies(in_), 60012u);
  in_->option.calib_table = nullptr;
  EXPECT_EQ(host_.bad_frees(), 0);
}

TEST_F(DvnStartJobTest, EntriesBeforeTheJobsObjectsExist) {
  Create();
  void* data = nullptr;
  uint32_t size = 0;
  uint8_t codes[kDvnInkMax];
  const int32_t record[3] = {};
  int32_t lut0 = 0, lut255 = 0, sml0[kDvnInkMax], sml255[kDvnInkMax], dec0[kDvnInkMax],
          dec255[kDvnInkMax];
  // Fixes the output arguments so that the checks below vary just the instance and the area.
  auto gamma = [&](RUK_DVN_INSTANCE* in, int32_t area) {
    return RUK_DVN_GetDoubleGamma(in, area, -1, &lut0, &lut255, sml0, sml255, dec0, dec255);
  };
  EXPECT_EQ(RUK_DVN_GetSlutGeneralValue(nullptr, SummaryOut()), 200001u);
  EXPECT_EQ(RUK_DVN_GetSlutGeneralValue(in_, nullptr), 200002u);
  EXPECT_EQ(RUK_DVN_GetSlutGeneralValue(in_, SummaryOut()), 1150001u);
  EXPECT_EQ(RUK_DVN_GetSlut(nullptr, &data, &size), 210001u);
  EXPECT_EQ(RUK_DVN_GetSlut(in_, nullptr, &size), 210002u);
  EXPECT_EQ(RUK_DVN_GetSlut(in_, &data, nullptr), 210003u);
  EXPECT_EQ(RUK_DVN_GetSlut(in_, &data, &size), 1160001u);
  EXPECT_EQ(RUK_DVN_SetBRSFunc(nullptr, record), 3000001u);
  EXPECT_EQ(RUK_DVN_SetBRSFunc(in_, record), 3000002u);
  EXPECT_EQ(RUK_DVN_SetDataShiftFunc(nullptr, record), 3010001u);
  EXPECT_EQ(RUK_DVN_SetDataShiftFunc(in_, record), 3010002u);
  EXPECT_EQ(RUK_DVN_StartPage(nullptr), 80001u);
  EXPECT_EQ(RUK_DVN_StartPage(in_), 80002u);
  EXPECT_EQ(gamma(nullptr, 0), 92501u);
  EXPECT_EQ(gamma(in_, -1), 92502u) << "a negative area indexes nothing";
  // The instance has one area, so index 1 is already outside. The area is judged before the
  // missing job objects, which give 92503 for the valid area 0.
  EXPECT_EQ(gamma(in_, 1), 92502u);
  EXPECT_EQ(gamma(in_, 0), 92503u) << "no job objects to query";
  EXPECT_EQ(RUK_DVN_GetOutputColorOrder(nullptr, codes), 0);
  EXPECT_EQ(RUK_DVN_GetOutputColorOrder(in_, nullptr), 0);
  // The three causes share the return value 0, so a caller cannot tell them apart by it.
  EXPECT_EQ(RUK_DVN_GetOutputColorOrder(in_, codes), 0) << "no job ink set yet";
  EXPECT_EQ(RUK_DVN_EndJob(nullptr), 70001u);
  // Ending a job that was not started succeeds.
  EXPECT_EQ(RUK_DVN_EndJob(in_), 0u);
}

// A test double of the front's adapter: the calling order of its job, each
// entry's code recorded in order.
class AdapterDouble {
 public:
  explicit AdapterDouble(const CountingHost& host) : host_(host) {}

  std::vector<uint32_t> RunJob(const DvnRecords& r, int32_t inkElement) {
    std::vector<uint32_t> codes;
    RUK_DVN_OPTION option;
    codes.push_back(RUK_DVN_GetDefaultValue(&option));
    // Set after the defaults are filled in, which would otherwise overwrite it.
    option.multi_duty[0] = 900;  // the front's values
    RUK_DVN_INSTANCE* in = nullptr;
    codes.push_back(RUK_DVN_CreateInstanceEx(&in, &r.image, &r.halftone, &option,
                                             host_.callbacks(), kDvnModeSlut, 1));
    RUK_DVN_JOB_SETTING setting;
    codes.push_back(InitJobSetting(&setting));
    setting.InkElement = inkElement;
    setting.SlutTableType = 0;
    const DvnDutyRecord duty = DvnDutyValues(800);
    const int32_t outputMode = 1;
    // Values are set between creation and job start, the point at which the start takes them into
    // account.
    codes.push_back(RUK_DVN_SetValue(in, kDvnValueCalibMdf, 0, duty.data()));
    codes.push_back(RUK_DVN_SetValue(in, kDvnValueExtraInkOutput, 0, &outputMode));
    codes.push_back(RUK_DVN_StartJob(in, &setting));
    // The double goes on after a failed start, so the codes that follow show how the later entries
    // answer when no job objects exist.
    codes.push_back(RUK_DVN_GetSlutGeneralValue(in, SummaryOut()));
    codes.push_back(RUK_DVN_StartPage(in));
    void* image = nullptr;
    uint32_t size = 0;
    codes.push_back(RUK_DVN_GetSlut(in, &image, &size));
    codes.push_back(RUK_DVN_EndJob(in));
    RUK_DVN_DeleteInstance(in);
    return codes;
  }

 private:
  const CountingHost& host_;
};

TEST(DvnAdapterOrder, WholeJobOnACountingHost) {
  CountingHost host;
  DvnRecords r;
  AdapterDouble adapter(host);
  // Ten calls give ten codes: five zeros for the set-up, 60003 from the start, then the codes for
  // the missing summary, page and SLUT, and 0 from the end. The deletion records none.
  EXPECT_EQ(adapter.RunJob(r, 2),
            (std::vector<uint32_t>{0, 0, 0, 0, 0, 60003, 1150001, 80002, 1160001, 0}));
  // Without this check a host that was not used at all would also pass as balanced.
  EXPECT_GT(host.allocations(), 0);
  ExpectBalanced(host);
}

}  // namespace
}  // namespace vorn::testing
