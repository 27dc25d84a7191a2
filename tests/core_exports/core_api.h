// The render core loaded from the build tree, with its 28 exports bound by
// name as a host binds them.
#ifndef VORN_TESTS_CORE_EXPORTS_CORE_API_H
#define VORN_TESTS_CORE_EXPORTS_CORE_API_H

#include <gtest/gtest.h>

#include <string>

#include "tools/fixtures/module_exports.h"
#include "vornkg.h"

#define VORN_CORE_EXPORTS(X)                                                                              \
  X(VORN_CreateInstance) X(VORN_CreateInstance2) X(VORN_DeleteInstance) X(VORN_StartJob) X(VORN_EndJob)  \
  X(VORN_StartPage) X(VORN_EndPage) X(VORN_BandOut) X(VORN_BandOut2) X(VORN_HtBandOutQB) X(VORN_GetValue) \
  X(VORN_SetValue) X(VORN_PrvGetValue) X(VORN_PrvSetValue) X(VORN_EnumPmIndex) X(VORN_EnumPmInfoID)        \
  X(VORN_GetPmInfoValue) X(VORN_GetErrDetails) X(VORN_PrvPrepareReqResource) X(VORN_PrvReqResourece)        \
  X(VORN_PrvGetIDFData1) X(VORN_PrvGetIDFData2) X(VORN_StartRepeatMode) X(VORN_DoRepeat)                    \
  X(VORN_EndRepeatMode) X(VORN_SetOutputBufferQB) X(VORN_GetNozzleNoQB) X(VORN_NozzleDataOutQB)

// The 28 entry points, however they were reached.
struct CoreFunctions {
#define VORN_DECLARE(name) PFN_##name name = nullptr;
  VORN_CORE_EXPORTS(VORN_DECLARE)
#undef VORN_DECLARE
};

// The exports of an implementation library linked into the test.
#define VORN_BIND_LINKED(fns)                   \
  do {                                          \
    CoreFunctions& vorn_fns_ = (fns);           \
    VORN_CORE_EXPORTS(VORN_BIND_LINKED_ONE_)    \
  } while (0)
#define VORN_BIND_LINKED_ONE_(name) vorn_fns_.name = &::name;

struct CoreApi : CoreFunctions {
  vorn::fixtures::ModuleExports module{std::string(VORN_LIB_DIR) + "/libvornkg.so"};

  CoreApi() {
    EXPECT_TRUE(module.loaded()) << module.error();
    if (!module.loaded()) return;
#define VORN_BIND(name) EXPECT_TRUE(module.Bind(#name, &name)) << #name;
    VORN_CORE_EXPORTS(VORN_BIND)
#undef VORN_BIND
  }
  CoreApi(const CoreApi&) = delete;
  CoreApi& operator=(const CoreApi&) = delete;
};

#endif
