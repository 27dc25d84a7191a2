// A log folder for the weave module's trace: the core's logger record with
// its prefix, error log and flags set as the core sets them, and readers of
// the files that land there.
#ifndef VORN_TESTS_TXIF_TRACE_FOLDER_H
#define VORN_TESTS_TXIF_TRACE_FOLDER_H

#include <cstdint>
#include <cstdio>
#include <string>

#include "tools/fixtures/temp_dir.h"
#include "vorn_debug_logger.h"

namespace vorn::testing {

struct TraceFolder {
  // prefix_name: the run part that the core puts after the folder.
  explicit TraceFolder(uint32_t flags = VORN_LOG_INTERNAL_API, uint8_t enabled = 1,
                       const std::string& prefix_name = "KDX7_0101_10h_1_") {
    prefix = dir.path() + "/" + prefix_name;
    std::snprintf(logger.file_prefix, sizeof logger.file_prefix, "%s", prefix.c_str());
    std::snprintf(logger.error_log_path, sizeof logger.error_log_path, "%sErrStrInfo.log", prefix.c_str());
    logger.enabled = enabled;
    logger.flags = flags;
  }

  std::string TracePath(int n) const { return prefix + "API_TX" + std::to_string(n) + ".log"; }
  std::string Trace(int n = 1) const { return Text(TracePath(n)); }
  std::string ErrorLog() const { return Text(logger.error_log_path); }
  static std::string Text(const std::string& path) {
    const auto bytes = fixtures::ReadFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
  }

  fixtures::TempDir dir;
  std::string prefix;
  CDebugLogger logger{};
};

}  // namespace vorn::testing

#endif
