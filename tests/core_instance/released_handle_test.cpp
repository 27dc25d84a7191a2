// A handle whose instance was deleted is refused by every export like a
// NULL handle, and deletion always lets an instance go in the end.
#include <gtest/gtest.h>

#include "../core_exports/dead_handle.h"
#include "core/api/core_instance.h"
#include "core/api/instance_registry.h"
#include "vorn_result.h"

namespace {

using namespace vorn::core;

CoreInstanceParts NoParts() {
  CoreInstanceParts parts;
  parts.make_print_mode = [] { return std::unique_ptr<CPrintModeSource>(); };
  parts.create_job_ctrl = [](int32_t, const int32_t*) -> std::unique_ptr<CJobCtrl> { return nullptr; };
  return parts;
}

TEST(ReleasedHandle, EveryExportRefusesItUntouched) {
  CoreFunctions api;
  VORN_BIND_LINKED(api);
  const uint32_t h = RegisterInstance(std::make_unique<CCoreInstance>(NoParts()));
  ASSERT_NE(h, 0u);
  // An instance without a page processor (its earlier delete failed, or
  // creation never made one) is released by a delete.
  EXPECT_EQ(VORN_DeleteInstance(h), VORN_OK);
  EXPECT_EQ(FindInstance(h), nullptr);
  vorn_test::ExpectDeadHandle(api, h);
  // The id is never issued again.
  const uint32_t next = RegisterInstance(std::make_unique<CCoreInstance>(NoParts()));
  EXPECT_GT(next, h);
  EXPECT_EQ(VORN_DeleteInstance(next), VORN_OK);
}

TEST(ReleasedHandle, RefusedCallsLeaveEmptyDetails) {
  const uint32_t h = RegisterInstance(std::make_unique<CCoreInstance>(NoParts()));
  // Never created: the machine is still Idle and refuses everything.
  EXPECT_EQ(VORN_StartJob(h), VORN_ERR_CALL_ORDER);
  uint32_t layer = 9, code = 9;
  char* text = nullptr;
  ASSERT_EQ(VORN_GetErrDetails(h, &layer, &code, &text), VORN_OK);
  EXPECT_EQ(layer, 0u);
  EXPECT_EQ(code, 0u);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "");
  EXPECT_EQ(VORN_GetErrDetails(h, nullptr, nullptr, nullptr), VORN_OK);
  EXPECT_EQ(VORN_DeleteInstance(h), VORN_OK);
}

}  // namespace
