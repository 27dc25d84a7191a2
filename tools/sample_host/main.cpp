// vorn_sample_host: prints one picture through the render core and writes
// what the host receives to a file (see host_job.h for its format).
#include <exception>
#include <iostream>
#include <string>

#include "tools/sample_host/host_job.h"

namespace {

int Run(int argc, char** argv) {
  vorn::sample_host::HostOptions options;
  std::string error;
  if (!vorn::sample_host::ParseCommandLine(argc, argv, &options, &error)) {
    std::cerr << error;
    return 2;
  }
  if (options.help) {
    std::cout << vorn::sample_host::UsageText();
    return 0;
  }
  if (options.version) {
    std::cout << "vorn_sample_host " VORN_VERSION_STRING "\n";
    return 0;
  }
  return vorn::sample_host::RunHost(options);
}

}  // namespace

// Caught here, an exception still unwinds the run, so its output file
// removes its new file.
int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "vorn_sample_host: " << e.what() << "\n";
  } catch (...) {
    std::cerr << "vorn_sample_host: unexpected failure\n";
  }
  return 1;
}
