// vorn_sample_host: prints one picture through the render core and writes
// what the host receives to a file (see host_job.h for its format).
#include <iostream>
#include <string>

#include "tools/sample_host/host_job.h"

int main(int argc, char** argv) {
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
