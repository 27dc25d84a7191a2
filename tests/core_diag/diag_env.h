// A private diagnostics root with a fixed clock for each test.
#ifndef VORN_TESTS_CORE_DIAG_DIAG_ENV_H
#define VORN_TESTS_CORE_DIAG_DIAG_ENV_H

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tools/fixtures/temp_dir.h"

namespace vorn_test {

// 5 January 2025, 09:00:00 UTC.
constexpr char kEpoch[] = "1736067600";
constexpr char kRun[] = "KDX7_0105_09h_";

class DiagTest : public testing::Test {
 protected:
  DiagTest() {
    setenv("VORN_DIAG_ROOT", root.path().c_str(), 1);
    setenv("SOURCE_DATE_EPOCH", kEpoch, 1);
    log_dir = root / "vornlog";
    std::filesystem::create_directory(log_dir);
    chmod(log_dir.c_str(), 0700);
  }
  ~DiagTest() override {
    unsetenv("VORN_DIAG_ROOT");
    unsetenv("SOURCE_DATE_EPOCH");
  }
  // A file of this run in the log folder.
  std::string Log(int run, const std::string& name) const {
    return log_dir + "/" + kRun + std::to_string(run) + "_" + name;
  }

  vorn::fixtures::TempDir root;
  std::string log_dir;
};

}  // namespace vorn_test

#endif
