// Helpers shared by the ink module's tests: temporary folders, environment
// overrides and the translation of the module's exceptions into codes.
#ifndef VORN_TESTS_INK_SUPPORT_H
#define VORN_TESTS_INK_SUPPORT_H

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "ink/log.h"
#include "tools/fixtures/temp_dir.h"

namespace ink_test {

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vorn-ink-XXXXXX").string();
    path_ = mkdtemp(tmpl.data());
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

using vorn::fixtures::EnvOverride;

// A diagnostics root with a trusted "korrin_log" folder and a fixed clock.
struct LogRoot {
  explicit LogRoot(const std::string& epoch = "1704164645")  // 2024-01-02 03:04:05 UTC
      : root_env("VORN_DIAG_ROOT", dir.path()), clock_env("SOURCE_DATE_EPOCH", epoch) {
    mkdir((dir / "korrin_log").c_str(), 0700);
  }
  std::string folder() const { return dir / "korrin_log"; }
  TempDir dir;
  EnvOverride root_env;
  EnvOverride clock_env;
};

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// The code an export would return for what f raises, and the message.
struct Outcome {
  int32_t code = 0;
  std::string text;
};
template <class F>
Outcome Capture(F&& f) {
  try {
    f();
    return {0, ""};
  } catch (const korrin::Except& e) {
    return {e.code(), e.what()};
  } catch (...) {
    return {-1, ""};
  }
}

}  // namespace ink_test

#endif
