// A command run through the shell, for the tests of the tool programs.
#ifndef VORN_TESTS_SUPPORT_PROGRAM_RUN_H
#define VORN_TESTS_SUPPORT_PROGRAM_RUN_H

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tools/fixtures/temp_dir.h"

namespace vorn_test {

struct ProgramRun {
  int exit = -1;  // -1: ended by a signal
  std::string out, err;
};

// `command` through the shell in `folder`, its standard output and error
// into files of `scratch` (default: `folder`) unless the command sends them
// elsewhere; those files are gone afterwards.
inline ProgramRun Shell(const std::string& folder, const std::string& command, const std::string& scratch = "") {
  const std::string files = scratch.empty() ? folder : scratch;
  const std::string out = files + "/.stdout", err = files + "/.stderr";
  const int status = std::system(("cd '" + folder + "' && { " + command + " ; } >" + out + " 2>" + err).c_str());
  ProgramRun r{WIFEXITED(status) ? WEXITSTATUS(status) : -1, vorn::fixtures::ReadFileText(out),
               vorn::fixtures::ReadFileText(err)};
  std::filesystem::remove(out);
  std::filesystem::remove(err);
  return r;
}

}  // namespace vorn_test

#endif
