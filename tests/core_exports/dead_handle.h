// What every export must do with a handle that is not live.
#ifndef VORN_TESTS_CORE_EXPORTS_DEAD_HANDLE_H
#define VORN_TESTS_CORE_EXPORTS_DEAD_HANDLE_H

#include <gtest/gtest.h>

#include <cstring>

#include "core_api.h"
#include "vorn_result.h"

namespace vorn_test {

// Calls the exports that take a handle with one that is not live, and checks the code each returns
// and that no argument was written to. ExpectDeadHandle points the arguments into a Canaries
// object, gathers the answers in a table, compares them and finally asks the canaries whether they
// are intact. The function pointers passed in must already be bound, since they are called without
// a check.
constexpr uint32_t NOT_SUPPORT = VORN_ERR_PARAM_NOT_SUPPORT;
constexpr uint32_t INTERNAL = VORN_ERR_INTERNAL;

// Canary-filled arguments: a call that wrote through any of them shows.
struct Canaries {
  // Each slot has its own value, so a copy from one slot to another shows as well as an overwrite.
  int32_t i[4] = {0x11111111, 0x22222222, 0x33333333, 0x44444444};
  uint32_t u[4] = {0x55555555, 0x66666666, 0x77777777, 0x88888888};
  // Made-up addresses that must never be followed; being non-null, they also reveal a call that
  // clears its output pointer.
  void* p = reinterpret_cast<void*>(0x1234);
  char* text = reinterpret_cast<char*>(0x5678);
  uint8_t bytes[64];
  Canaries() { std::memset(bytes, 0xA5, sizeof bytes); }
  // Compares with a newly built object, so the expected pattern is kept in one place, the
  // initialisers and the constructor.
  bool Intact() const {
    Canaries fresh;
    return std::memcmp(i, fresh.i, sizeof i) == 0 && std::memcmp(u, fresh.u, sizeof u) == 0 && p == fresh.p &&
           text == fresh.text && std::memcmp(bytes, fresh.bytes, sizeof bytes) == 0;
  }
};

// All 26 exports that take a handle, called with h; each entry gives the
// code the frame answers for a handle that is not live.
inline void ExpectDeadHandle(const CoreFunctions& api, VORN_HANDLE h) {
  Canaries c;
  // These descriptors are views of the canary bytes, not valid structures. They are non-null so
  // that a missing descriptor cannot be the reason for the refusal.
  auto* area = reinterpret_cast<const AREA_INFO*>(c.bytes);
  auto* bmp = reinterpret_cast<const BANDBMP_INFO*>(c.bytes + 32);
  auto* base = reinterpret_cast<const BASE_INFO*>(c.bytes);
  auto* image = reinterpret_cast<const IMAGE_INFO*>(c.bytes);
  auto* conv = reinterpret_cast<const CONV_INFO*>(c.bytes);
  struct Call {
    const char* name;
    uint32_t expect;
    uint32_t got;
  };
  // The initialisers run in list order, so all calls have been made before the first answer is
  // compared.
  const Call calls[] = {
      {"DeleteInstance", NOT_SUPPORT, api.VORN_DeleteInstance(h)},
      {"StartJob", NOT_SUPPORT, api.VORN_StartJob(h)},
      {"EndJob", NOT_SUPPORT, api.VORN_EndJob(h)},
      {"StartPage", NOT_SUPPORT, api.VORN_StartPage(h, base, 1, image, 1, conv)},
      {"EndPage", NOT_SUPPORT, api.VORN_EndPage(h, 1)},
      {"BandOut", NOT_SUPPORT, api.VORN_BandOut(h, 1, area, 1, bmp)},
      {"BandOut2", NOT_SUPPORT, api.VORN_BandOut2(h, 1, area, 1, bmp, 0)},
      {"HtBandOutQB", NOT_SUPPORT, api.VORN_HtBandOutQB(h, 1, area, 1, bmp, 0)},
      {"GetValue", NOT_SUPPORT, api.VORN_GetValue(h, 100, c.bytes, &c.u[0])},
      {"SetValue", NOT_SUPPORT, api.VORN_SetValue(h, 100, c.bytes, 1)},
      {"PrvGetValue", NOT_SUPPORT, api.VORN_PrvGetValue(h, 256, c.bytes, &c.u[1])},
      {"PrvSetValue", NOT_SUPPORT, api.VORN_PrvSetValue(h, 256, c.bytes, 1)},
      {"EnumPmIndex", NOT_SUPPORT, api.VORN_EnumPmIndex(h, &c.i[0], &c.i[1])},
      {"EnumPmInfoID", NOT_SUPPORT, api.VORN_EnumPmInfoID(h, &c.u[2], &c.i[2])},
      {"GetPmInfoValue", NOT_SUPPORT, api.VORN_GetPmInfoValue(h, 0, 100, &c.i[3], &c.i[2])},
      {"GetErrDetails", NOT_SUPPORT, api.VORN_GetErrDetails(h, &c.u[0], &c.u[1], &c.text)},
      {"PrvPrepareReqResource", NOT_SUPPORT, api.VORN_PrvPrepareReqResource(h)},
      {"PrvReqResourece", NOT_SUPPORT, api.VORN_PrvReqResourece(h, 1, 1, c.bytes)},
      {"PrvGetIDFData1", INTERNAL, api.VORN_PrvGetIDFData1(h, &c.p, &c.i[0])},
      {"PrvGetIDFData2", INTERNAL, api.VORN_PrvGetIDFData2(h, &c.i[0], &c.i[1], &c.i[2], &c.i[3])},
      {"StartRepeatMode", NOT_SUPPORT, api.VORN_StartRepeatMode(h)},
      {"DoRepeat", NOT_SUPPORT, api.VORN_DoRepeat(h)},
      {"EndRepeatMode", NOT_SUPPORT, api.VORN_EndRepeatMode(h)},
      {"SetOutputBufferQB", NOT_SUPPORT, api.VORN_SetOutputBufferQB(h, 1, 2, 3)},
      {"GetNozzleNoQB", NOT_SUPPORT, api.VORN_GetNozzleNoQB(h, 1, 2, 3, 4, 5)},
      {"NozzleDataOutQB", NOT_SUPPORT, api.VORN_NozzleDataOutQB(h, 1, 2, 3, 4)},
  };
  for (const Call& call : calls) EXPECT_EQ(call.got, call.expect) << call.name << " handle " << h;
  // Checked once after all calls: a failure tells that some export wrote to an argument, but not
  // which one.
  EXPECT_TRUE(c.Intact()) << "handle " << h;
}

}  // namespace vorn_test

#endif
