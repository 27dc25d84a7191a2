// Whole jobs through the exports of libvornkg.so (loaded as a host loads
// it), over the files of tools/fixtures/job_files.h and the stand-in
// modules. Each job gets its own diagnostics root with a log folder and the
// fixed clock, so that its log files are those of run 1.
#ifndef VORN_TESTS_WHOLE_JOB_WHOLE_JOB_ENV_H
#define VORN_TESTS_WHOLE_JOB_WHOLE_JOB_ENV_H

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "../core_diag/diag_env.h"
#include "../core_exports/core_api.h"
#include "tests/support/standin_control.h"
#include "tools/fixtures/job_files.h"
#include "tools/fixtures/temp_dir.h"

namespace vorn_test {

inline std::string StandinDir() { return std::string(VORN_LIB_DIR) + "/standin"; }

inline std::string Hex(uint32_t code) {
  char text[32];
  std::snprintf(text, sizeof text, "%Xh(%d)", code, static_cast<int32_t>(code));
  return text;
}

// Sets the halftone stand-in up for a page of four inks 201 to 204, 2 bits a
// pixel, width pixels a line and four input bytes a pixel.
inline void UseFourInkHalftone(const vorn::standin::StandinControl& ht, int32_t width) {
  ht.Reset();
  ht.SetOption("bits", 2);
  ht.SetOption("width", width);
  ht.SetOption("inks", 4);
  ht.SetOption("pixel_step", 4);
  ht.SetData("ink_codes", std::vector<int32_t>{201, 202, 203, 204});
}

class WholeJob : public DiagTest {
 protected:
  // A new job folder with its own diagnostics root; the job's files are
  // written into it.
  vorn::fixtures::JobFiles NewJob(const std::string& name, const vorn::fixtures::JobOptions& options = {}) {
    job_dir = root / name;
    std::filesystem::create_directory(job_dir);
    log_dir = job_dir + "/vornlog";
    std::filesystem::create_directory(log_dir);
    chmod(log_dir.c_str(), 0700);
    setenv("VORN_DIAG_ROOT", job_dir.c_str(), 1);
    return vorn::fixtures::WriteJobFiles(job_dir, vorn::fixtures::StandinModules(StandinDir()), options);
  }
  // A file of the job's first run in its log folder ("" when absent).
  std::string RunLog(const std::string& name) const { return ::vorn::fixtures::ReadFileText(Log(1, name)); }
  // What the API log holds for a create call with this INI path and result.
  static std::string CreateEntry(const std::string& ini, uint32_t code) {
    return "[VORN_CreateInstance]\n\t p_ini_filepath = " + ini + "\n\t return_code = " + Hex(code) + "\n\n";
  }

  CoreApi core;
  std::string job_dir;
};

}  // namespace vorn_test

#endif
