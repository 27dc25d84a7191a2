/*
 * Checks the fixture that loads a shared module and binds its exports to function pointers. The
 * first thing to go wrong, a failed load or a missing export, fixes the error text, and later
 * failures leave it alone. Loading and completeness are separate answers: after a missing export
 * loaded() stays true while ok() turns false.
 */
#include "tools/fixtures/module_exports.h"

#include <gtest/gtest.h>

#include <string>

using vorn::fixtures::ModuleExports;

namespace {

// VORN_LIB_DIR has to be an absolute folder, since a relative module path is refused.
const std::string kTestModule = std::string(VORN_LIB_DIR) + "/test/libplatform_test_module.so";

TEST(ModuleExports, BindsByNameAndNamesTheFirstMissingExport) {
  ModuleExports m(kTestModule);
  ASSERT_TRUE(m.loaded()) << m.error();
  EXPECT_TRUE(m.ok());
  int (*answer)() = nullptr;
  ASSERT_TRUE(m.Bind("platform_test_answer", &answer));
  EXPECT_EQ(answer(), 42);
  EXPECT_EQ(m.Symbol("platform_test_answer"), reinterpret_cast<void*>(answer));
  EXPECT_TRUE(m.ok());

  int (*missing)() = answer;  // overwritten with nullptr
  EXPECT_FALSE(m.Bind("no_such_function", &missing));
  EXPECT_EQ(missing, nullptr);
  EXPECT_FALSE(m.ok());
  EXPECT_TRUE(m.loaded());
  EXPECT_EQ(m.error(), "missing export no_such_function");
  EXPECT_FALSE(m.Bind("another_missing_function", &missing));
  EXPECT_EQ(m.error(), "missing export no_such_function");  // the first one stays
  EXPECT_TRUE(m.Bind("platform_test_answer", &answer));     // later finds still bind
}

TEST(ModuleExports, WhatCannotBeLoadedBindsNothing) {
  ModuleExports relative("test/libplatform_test_module.so");
  EXPECT_FALSE(relative.loaded());
  EXPECT_EQ(relative.error(), "module path is not absolute");
  int (*answer)() = nullptr;
  EXPECT_FALSE(relative.Bind("platform_test_answer", &answer));
  EXPECT_EQ(answer, nullptr);
  EXPECT_EQ(relative.error(), "module path is not absolute");  // the load failure stays the reason
  EXPECT_EQ(relative.Symbol("platform_test_answer"), nullptr);

  ModuleExports absent(std::string(VORN_LIB_DIR) + "/test/no_such_library.so");
  EXPECT_FALSE(absent.loaded());
  EXPECT_FALSE(absent.ok());
  // The rest of the message may differ between systems, so only the file name is looked for.
  EXPECT_NE(absent.error().find("no_such_library.so"), std::string::npos) << absent.error();
}

}  // namespace
