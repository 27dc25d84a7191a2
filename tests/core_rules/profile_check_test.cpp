// The calibration resource and media profile checks: the small ICC header
// view, each parameter's check on its own write, and the pair comparison
// that sets parameter 1623.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../core_diag/diag_env.h"
#include "../core_instance/fake_job_ctrl.h"
#include "core/api/core_instance.h"
#include "core/api/instance_registry.h"
#include "core/params/media_profile_check.h"
#include "manager_fixture.h"
#include "tools/fixtures/calib_builder.h"
#include "tools/fixtures/icc_builder.h"
#include "tools/fixtures/ini_builder.h"
#include "vornkg.h"

namespace {

using namespace vorn::core;
using namespace vorn::fixtures;
using namespace vorn_test;

// Builds ICC profiles and calibration blocks in memory and checks how they are read, accepted and
// paired. Calibration goes to parameter 1612 and the profile to 1622; each write is judged by its
// result code, the manager's message and the match flag in 1623. Data that is bad on its own is
// refused with an error code, while a pair that merely disagrees is still written with VORN_OK and
// shows only in the flag and the message. The last test repeats this through an instance and the
// exported calls. Messages are compared whole, spelling and newline included.
constexpr char kIllegalCalib[] = "CALIB:Calib Resource is illegal data.!\n";
constexpr char kIllegal[] = "CALIB:Media Profile is illegal data.!\n";
constexpr char kSpace[] = "CALIB:Media Profile is illegal data(color spase).!\n";
constexpr char kSpaceDiffers[] = "CALIB:Color Space of Profile is different in Calib Resouce and Profile!\n";
constexpr char kSizeDiffers[] = "CALIB:File size of Profile is different in Calib Resouce and Profile!\n";
constexpr char kDateDiffers[] = "CALIB:Create date of Profile is different in Calib Resouce and Profile!\n";
constexpr char kNameDiffers[] = "CALIB:File name of Profile is different in Calib Resouce and Profile!\n";

// Class "prtr" is what makes the view call it a printer profile. Colour space signatures are four
// characters, so RGB is passed as "RGB " with its blank.
IccProfileBuilder Printer(const std::string& space = "CMYK", const std::string& name = "Glossy Photo") {
  IccProfileBuilder b;
  b.DeviceClass("prtr").ColourSpace(space).Tag("desc", IccDesc(name));
  return b;
}

// The block's description of the profile comes from the bytes given here and the name separately,
// so a test makes a single field differ by passing an altered profile or another name.
std::vector<uint8_t> CalibFor(const std::vector<uint8_t>& profile, const std::string& name) {
  return BuildHeadedCalibBlock(CalibLayoutForProfile(profile, name));
}

TEST(IccProfileView, HeaderFields) {
  const std::vector<uint8_t> p = Printer("RGB ").Date(2023, 12, 31, 23, 59, 58).Build();
  const CIccProfileView view(p.data(), p.size());
  ASSERT_TRUE(view.IsPrinterProfile());
  char sig[4] = {};
  // One byte too few for a signature: the call fails but still writes back the 4 bytes it needs.
  uint32_t n = 3;
  EXPECT_EQ(view.GetDeviceClass(sig, &n), VORN_ERR_BUFFER_SMALL);
  EXPECT_EQ(n, 4u);
  n = 8;
  ASSERT_EQ(view.GetColorSpace(sig, &n), VORN_OK);
  EXPECT_EQ(n, 4u);
  EXPECT_EQ(std::string(sig, 4), "RGB ");
  uint32_t size = 0;
  ASSERT_EQ(view.GetProfileSize(&size), VORN_OK);
  EXPECT_EQ(size, p.size());
  int32_t y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  ASSERT_EQ(view.GetDateTime(&y, &mo, &d, &h, &mi, &s), VORN_OK);
  EXPECT_EQ(std::vector<int32_t>({y, mo, d, h, mi, s}), (std::vector<int32_t>{2023, 12, 31, 23, 59, 58}));
  char desc[64] = {};
  n = sizeof desc;
  ASSERT_EQ(view.GetDescription(desc, &n), VORN_OK);
  EXPECT_EQ(n, 13u);  // "Glossy Photo" with its end mark
  EXPECT_STREQ(desc, "Glossy Photo");
  // One short of the 13 bytes needed, so the text is refused rather than cut, and the needed size
  // is reported again.
  n = 12;
  EXPECT_EQ(view.GetDescription(desc, &n), VORN_ERR_BUFFER_SMALL);
  EXPECT_EQ(n, 13u);

  // The second argument picks the byte order: 1 takes the first byte as the highest, 0 as the
  // lowest, so the same bytes give 0x12345678 or 0x78563412. Another value, such as 2, and a null
  // pointer both give 0.
  const uint8_t be[4] = {0x12, 0x34, 0x56, 0x78};
  EXPECT_EQ(CIccProfileView::ReadU32(be, 1), 0x12345678u);
  EXPECT_EQ(CIccProfileView::ReadU32(be, 0), 0x78563412u);
  EXPECT_EQ(CIccProfileView::ReadU16(be, 1), 0x1234u);
  EXPECT_EQ(CIccProfileView::ReadU16(be, 2), 0u);
  EXPECT_EQ(CIccProfileView::ReadU32(nullptr, 1), 0u);

  // A monitor profile has a device class and nothing else.
  const std::vector<uint8_t> m = IccProfileBuilder().Build();
  const CIccProfileView monitor(m.data(), m.size());
  EXPECT_FALSE(monitor.IsPrinterProfile());
  n = 4;
  EXPECT_EQ(monitor.GetDeviceClass(sig, &n), VORN_OK);
  EXPECT_EQ(monitor.GetColorSpace(sig, &n), VORN_ERR_PARAM);
  EXPECT_EQ(monitor.GetProfileSize(&size), VORN_ERR_PARAM);
  // An ICC header is 128 bytes. With 127 not even the device class can be read; with exactly 128
  // the header fields work, but there is no tag table to find a description in.
  const CIccProfileView short_view(p.data(), 127);
  EXPECT_EQ(short_view.GetDeviceClass(sig, &n), VORN_ERR_PARAM);
  const CIccProfileView header_only(p.data(), 128);
  EXPECT_TRUE(header_only.IsPrinterProfile());
  EXPECT_EQ(header_only.GetDescription(desc, &n), VORN_ERR_PARAM);
}

TEST(IccProfileView, DescriptionsOutsideTheProfileAreRefused) {
  // An ASCII count that runs past the end, a tag beyond the file, a tag
  // table longer than the file, and a header with the count cut off.
  std::vector<uint8_t> long_count = BeWriter().Sig("desc").U32(0).U32(0x7FFFFFFF).Text("x").Take();
  // Two cases aim at 32-bit sums: offset 0xFFFFFFF8 plus length 12 would wrap to 4, and 0x15555555
  // entries of 12 bytes plus the 4-byte count would wrap to 0. A bounds check done in 32 bits
  // would let them through. Truncating to 130 bytes leaves two of the four count bytes.
  const struct {
    const char* what;
    std::vector<uint8_t> profile;
  } cases[] = {
      {"count past the end", IccProfileBuilder().DeviceClass("prtr").Tag("desc", long_count).Build()},
      {"tag beyond the file", IccProfileBuilder().DeviceClass("prtr").RawEntry("desc", 0xFFFFFFF8, 12).Build()},
      {"tag table longer than the file", Printer().TagCount(0x15555555).Build()},
      {"tag count cut off", Printer().Truncate(130).Build()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const CIccProfileView view(c.profile.data(), c.profile.size());
    // The header is intact in every case, so the refusal below comes from the description lookup
    // alone.
    ASSERT_TRUE(view.IsPrinterProfile());
    char desc[256];
    uint32_t n = sizeof desc;
    EXPECT_EQ(view.GetDescription(desc, &n), VORN_ERR_PARAM);
  }
}

class ProfileWrites : public ManagerFixture {
 protected:
  // EXPECT is used because a fatal ASSERT returns from its function, which a constructor does not
  // allow.
  ProfileWrites() { EXPECT_EQ(Init(PagePrintModeResource()), VORN_OK) << manager.GetMessage(); }
  std::string Message() { return manager.GetMessage(); }
};

TEST_F(ProfileWrites, CalibrationOnItsOwn) {
  // The layout defaults describe a valid 1024-byte block, with H = 256 and the payload ending at
  // 1024; each variant below changes only what its case needs.
  HeadedCalibLayout wrapped;
  wrapped.header_size = 0xFFFFFFF8;  // H + 8 wraps in 32 bits
  HeadedCalibLayout past_end;
  // One byte past the end of the 1024-byte block; the default 1024 is the last end accepted.
  past_end.payload_end = 1025;
  HeadedCalibLayout inverted;
  // The payload would start at 0x300 + 8 = 776, after its end at 0x200 = 512.
  inverted.header_size = 0x300;
  inverted.payload_end = 0x200;
  HeadedCalibLayout letters;
  letters.size = 1000;
  std::memcpy(letters.signature, "WZLC", 4);
  HeadedCalibLayout too_short;
  // 768 bytes is refused without a message and 769 is accepted, so these two cases pin the
  // smallest size.
  too_short.size = 768;
  HeadedCalibLayout shortest;
  shortest.size = 769;
  // The end has to shrink with the block: the default of 1024 would lie past 769 bytes and be
  // refused for that instead.
  shortest.payload_end = 769;
  const struct {
    const char* what;
    std::vector<uint8_t> block;
    uint32_t expect;
    const char* message;
  } cases[] = {
      {"headed", BuildHeadedCalibBlock(HeadedCalibLayout{}), VORN_OK, ""},
      {"769 bytes", BuildHeadedCalibBlock(shortest), VORN_OK, ""},
      {"packed", BuildPackedCalibBlock(900), VORN_OK, ""},
      {"768 bytes", BuildHeadedCalibBlock(too_short), VORN_ERR_PARAM_OUTRANGE, ""},
      {"other letters", BuildHeadedCalibBlock(letters), VORN_ERR_PARAM_OUTRANGE, kIllegalCalib},
      {"payload start wraps", BuildHeadedCalibBlock(wrapped), VORN_ERR_PARAM_OUTRANGE,
       "CALIB:Calib Resource payload is out of range (H + 8 = 4294967296, E = 1024, block of 1024 bytes).!\n"},
      {"payload end past the block", BuildHeadedCalibBlock(past_end), VORN_ERR_PARAM_OUTRANGE,
       "CALIB:Calib Resource payload is out of range (H + 8 = 264, E = 1025, block of 1024 bytes).!\n"},
      {"payload end before its start", BuildHeadedCalibBlock(inverted), VORN_ERR_PARAM_OUTRANGE,
       "CALIB:Calib Resource payload is out of range (H + 8 = 776, E = 512, block of 1024 bytes).!\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(SetBytes(1612, c.block), c.expect);
    // For the wrapping header the expected text says 4294967296, so H + 8 must be summed and
    // printed in more than 32 bits.
    EXPECT_EQ(Message(), c.message);
    // No media profile has been written, so even an accepted block leaves the flag at 0.
    EXPECT_EQ(Int(1623), 0);
  }
}

TEST_F(ProfileWrites, MediaProfileOnItsOwn) {
  // The colour space is judged against the list in 285. A CMYK profile is refused when only 1 is
  // listed, and an RGB one when only 2 and 3 are; -2 alone admits CMYK, and -1 beside 3 admits
  // RGB. A grey profile passes with only 1 listed. Profiles that are not readable printer profiles
  // get the general message instead.
  const struct {
    const char* what;
    std::vector<int32_t> types;  // parameter 285
    std::vector<uint8_t> profile;
    uint32_t expect;
    const char* message;
  } cases[] = {
      {"CMYK printer", {1, 2, 3, 4}, Printer("CMYK").Build(), VORN_OK, ""},
      {"CMYK printer, -2 listed", {-2}, Printer("CMYK").Build(), VORN_OK, ""},
      {"RGB printer, -1 listed", {-1, 3}, Printer("RGB ").Build(), VORN_OK, ""},
      {"grey printer, only RGB pages", {1}, Printer("GRAY").Build(), VORN_OK, ""},
      {"monitor profile", {1, 2}, IccProfileBuilder().Build(), VORN_ERR_PARAM_OUTRANGE, kIllegal},
      {"header cut short", {1, 2}, Printer().Truncate(127).Build(), VORN_ERR_PARAM_OUTRANGE, kIllegal},
      {"CMYK printer, only RGB pages", {1}, Printer("CMYK").Build(), VORN_ERR_PARAM_OUTRANGE, kSpace},
      {"RGB printer, only CMYK pages", {2, 3}, Printer("RGB ").Build(), VORN_ERR_PARAM_OUTRANGE, kSpace},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Has to be stored before the profile, because the check made on writing 1622 depends on this
    // list.
    ASSERT_EQ(store.SetValue(285, c.types.data(), static_cast<int32_t>(c.types.size()), 0), VORN_OK);
    EXPECT_EQ(SetBytes(1622, c.profile), c.expect);
    EXPECT_EQ(Message(), c.message);
    EXPECT_EQ(Int(1623), 0);
  }
}

TEST_F(ProfileWrites, CalibrationAgainstTheMediaProfile) {
  const std::vector<uint8_t> media = Printer().Build();
  // A valid printer profile without a "desc" tag: it is accepted on its own but has no name to
  // compare.
  const std::vector<uint8_t> bare = IccProfileBuilder().DeviceClass("prtr").ColourSpace("CMYK").Build();
  // A packed block counts as a match even with an unrelated RGB profile named "x". Headed blocks
  // must agree in colour space, size, date and the whole name: "Glossy" does not match "Glossy
  // Photo" although it is its beginning. A description that cannot be read, or one of 300
  // characters, ends as a name difference, not as a refused write.
  const struct {
    const char* what;
    std::vector<uint8_t> calib;
    std::vector<uint8_t> profile;
    int32_t match;
    const char* message;
  } cases[] = {
      {"made for it", CalibFor(media, "Glossy Photo"), media, 1, ""},
      {"packed", BuildPackedCalibBlock(800), Printer("RGB ", "x").Build(), 1, ""},
      {"one letter differs", CalibFor(media, "Glossy Phota"), media, 0, kNameDiffers},
      {"name shorter", CalibFor(media, "Glossy"), media, 0, kNameDiffers},
      {"colour space", CalibFor(Printer("RGB ").Build(), "Glossy Photo"), media, 0, kSpaceDiffers},
      {"size", CalibFor(Printer().HeaderSize(4000).Build(), "Glossy Photo"), media, 0, kSizeDiffers},
      {"date", CalibFor(Printer().Date(2024, 5, 17, 10, 30, 1).Build(), "Glossy Photo"), media, 0, kDateDiffers},
      {"description of 300 characters", CalibFor(Printer("CMYK", std::string(300, 'd')).Build(), "d"),
       Printer("CMYK", std::string(300, 'd')).Build(), 0, kNameDiffers},
      {"tag table past the end", CalibFor(media, "Glossy Photo"), Printer().TagCount(5000).Build(), 0, kNameDiffers},
      {"no description", CalibFor(bare, "Glossy Photo"), bare, 0, kNameDiffers},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(SetBytes(1612, c.calib), VORN_OK) << Message();
    EXPECT_EQ(Int(1623), 0);  // no profile yet
    // A mismatch does not fail the write; callers have to look at 1623 or the message.
    EXPECT_EQ(SetBytes(1622, c.profile), VORN_OK);
    EXPECT_EQ(Int(1623), c.match);
    EXPECT_EQ(Message(), c.message);
    // Rewriting the calibration compares again.
    EXPECT_EQ(SetBytes(1612, c.calib), VORN_OK);
    EXPECT_EQ(Int(1623), c.match);
    // Clearing the profile resets the flag, and the next case relies on it when it expects 0
    // before its own profile is written.
    ASSERT_EQ(SetBytes(1622, {}), VORN_OK);
    EXPECT_EQ(Int(1623), 0);
  }
  // A refused calibration stays unchecked while the profile is written.
  HeadedCalibLayout letters;
  std::memcpy(letters.signature, "ABCD", 4);
  EXPECT_EQ(SetBytes(1612, BuildHeadedCalibBlock(letters)), VORN_ERR_PARAM_OUTRANGE);
  EXPECT_EQ(SetBytes(1622, media), VORN_OK);
  // The successful write leaves no trace of the message from the refused calibration, and no
  // comparison adds one.
  EXPECT_EQ(Message(), "");
  EXPECT_EQ(Int(1623), 0);
}

// Through the private write export, the check's message is the call's
// last-error text.
class ProfileExport : public DiagTest {};

TEST_F(ProfileExport, MessagesBecomeTheLastErrorText) {
  PagePrintModeResource().Save(root / "pm.plx");
  const std::string ini = root / "job.ini";
  ASSERT_TRUE(IniBuilder().Key("PM", "./pm.plx").Write(ini));
  // The factory below captures the shared pointer by value, so the script lives as long as either
  // the test or the factory holds it.
  auto script = std::make_shared<JobCtrlScript>();
  CoreInstanceParts parts;
  // A fake job control takes the place of the real one, so creating the instance starts no real
  // job.
  parts.create_job_ctrl = [script](int32_t, const int32_t*) -> std::unique_ptr<CJobCtrl> { return std::make_unique<FakeJobCtrl>(script); };
  VORN_HANDLE h = 0;
  ASSERT_EQ(CreateInstanceWith(parts, &h, ini.c_str(), 0, [](void*, const uint8_t*, uint32_t) -> uint32_t { return 1; },
                               nullptr),
            VORN_OK);
  auto text = [h] {
    char* t = nullptr;
    EXPECT_EQ(VORN_GetErrDetails(h, nullptr, nullptr, &t), VORN_OK);
    return std::string(t);
  };
  const std::vector<uint8_t> media = Printer().Build();
  const std::vector<uint8_t> monitor = IccProfileBuilder().Build();
  EXPECT_EQ(VORN_PrvSetValue(h, 1622, monitor.data(), static_cast<int32_t>(monitor.size())), VORN_ERR_PARAM_OUTRANGE);
  EXPECT_EQ(text(), kIllegal);
  // Only the name differs, "Matte" against "Glossy Photo", so the text read below can come only
  // from the name comparison.
  const std::vector<uint8_t> calib = CalibFor(media, "Matte");
  ASSERT_EQ(VORN_PrvSetValue(h, 1612, calib.data(), static_cast<int32_t>(calib.size())), VORN_OK);
  ASSERT_EQ(VORN_PrvSetValue(h, 1622, media.data(), static_cast<int32_t>(media.size())), VORN_OK);
  // The text is set although the write returned VORN_OK.
  EXPECT_EQ(text(), kNameDiffers);
  // Starts at -1 so that the 0 expected below must have been written by the call.
  int32_t match = -1;
  uint32_t n = 1;
  ASSERT_EQ(VORN_PrvGetValue(h, 1623, &match, &n), VORN_OK);
  EXPECT_EQ(match, 0);
  EXPECT_EQ(VORN_DeleteInstance(h), VORN_OK);
}

}  // namespace
