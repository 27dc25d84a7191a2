// vorn_sample_host: prints one picture through the render core and writes
// what the host receives to a file (see host_job.h for its format).
#include <exception>
#include <iostream>
#include <string>

#include "tools/common/standard_streams.h"
#include "tools/sample_host/host_job.h"

namespace {

// What standard output gets from the run.
std::string g_printed = "the summary";

int Run(int argc, char** argv) {
  vorn::sample_host::HostOptions options;
  std::string error;
  if (!vorn::sample_host::ParseCommandLine(argc, argv, &options, &error)) {
    std::cerr << error;
    return 2;
  }
  if (options.help) {
    g_printed = "the usage";
    std::cout << vorn::sample_host::UsageText();
    return 0;
  }
  if (options.version) {
    g_printed = "the version";
    std::cout << "vorn_sample_host " VORN_VERSION_STRING "\n";
    return 0;
  }
  return vorn::sample_host::RunHost(options);
}

}  // namespace

// Caught here, an exception still unwinds the run, so its output file
// removes its new file. A summary that standard output does not take fails
// the run (the output file stays).
int main(int argc, char** argv) {
  vorn::tools::KeepStandardDescriptors();
  int code = 1;
  try {
    code = Run(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "vorn_sample_host: " << e.what() << "\n";
  } catch (...) {
    std::cerr << "vorn_sample_host: unexpected failure\n";
  }
  return vorn::tools::FinishStandardOutput("vorn_sample_host", code, g_printed);
}
