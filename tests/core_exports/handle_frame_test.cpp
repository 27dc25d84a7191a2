// Every export answers a handle that is not live (0, or one that was never
// issued) as the frame says, and touches none of its other arguments.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "core_api.h"
#include "dead_handle.h"
#include "tools/fixtures/temp_dir.h"
#include "vorn_result.h"

namespace {

using vorn_test::Canaries;
using vorn_test::ExpectDeadHandle;

// Checks refusals at the export boundary of the loaded core: handles that are not live, missing
// band descriptors and failed creations. Each test binds its own CoreApi and stops if the module
// did not load, because the function pointers would then be null. Canaries and the handle variable
// show whether a refused call wrote anything.
uint32_t FrameSpool(void*, const uint8_t*, uint32_t) { return 1; }

constexpr uint32_t NOT_SUPPORT = VORN_ERR_PARAM_NOT_SUPPORT;
constexpr uint32_t INTERNAL = VORN_ERR_INTERNAL;

TEST(HandleFrame, NullAndNeverIssuedHandlesAreRefusedUntouched) {
  CoreApi api;
  ASSERT_TRUE(api.module.loaded());
  // No instance is created in this test, so none of the three values can be a live handle.
  for (VORN_HANDLE h : {0u, 0xDEAD0000u, 0xFFFFFFFFu}) ExpectDeadHandle(api, h);
}

TEST(HandleFrame, BandExportsRefuseMissingDescriptorsFirst) {
  CoreApi api;
  ASSERT_TRUE(api.module.loaded());
  Canaries c;
  auto* area = reinterpret_cast<const AREA_INFO*>(c.bytes);
  auto* bmp = reinterpret_cast<const BANDBMP_INFO*>(c.bytes + 32);
  EXPECT_EQ(api.VORN_BandOut(0, 1, nullptr, 1, bmp), NOT_SUPPORT);
  EXPECT_EQ(api.VORN_BandOut(0, 1, area, 1, nullptr), NOT_SUPPORT);
  EXPECT_EQ(api.VORN_BandOut2(0, 1, nullptr, 1, bmp, 0), NOT_SUPPORT);
  EXPECT_EQ(api.VORN_PrvGetIDFData1(0, nullptr, nullptr), INTERNAL);
  EXPECT_TRUE(c.Intact());
}

TEST(HandleFrame, CreationFailuresLeaveTheHandleAsItWas) {
  CoreApi api;
  ASSERT_TRUE(api.module.loaded());
  vorn::fixtures::TempDir dir;
  setenv("VORN_DIAG_ROOT", dir.path().c_str(), 1);  // no diagnostics folders
  const std::string missing = dir / "no-such.ini";
  // A non-zero start value shows a failed creation that clears the handle as well as one that sets
  // it.
  VORN_HANDLE h = 0xABCDu;
  // The INI file is missing too, yet the null handle pointer decides the answer, so arguments are
  // checked before the file is opened.
  EXPECT_EQ(api.VORN_CreateInstance(nullptr, missing.c_str(), &FrameSpool, nullptr), NOT_SUPPORT);
  EXPECT_EQ(api.VORN_CreateInstance2(nullptr, missing.c_str(), 0, &FrameSpool, nullptr), NOT_SUPPORT);
  EXPECT_EQ(api.VORN_CreateInstance(&h, nullptr, &FrameSpool, nullptr), NOT_SUPPORT);
  EXPECT_EQ(api.VORN_CreateInstance(&h, missing.c_str(), &FrameSpool, nullptr), VORN_ERR_FILE_OPEN);
  EXPECT_EQ(api.VORN_CreateInstance2(&h, missing.c_str(), 3, &FrameSpool, nullptr), VORN_ERR_FILE_OPEN);
  // A directory given as the INI path exists but still counts as a file that cannot be opened.
  EXPECT_EQ(api.VORN_CreateInstance2(&h, dir.path().c_str(), 3, &FrameSpool, nullptr), VORN_ERR_FILE_OPEN);
  EXPECT_EQ(h, 0xABCDu);
}

}  // namespace
