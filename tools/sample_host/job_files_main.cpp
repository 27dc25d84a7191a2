// vorn_sample_job_files: writes the files of a minimal whole job into a
// folder, with the stand-in modules of a build tree, and a small RGB
// picture (page.ppm) to print with them.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "tools/common/standard_streams.h"
#include "tools/fixtures/ini_builder.h"
#include "tools/fixtures/job_files.h"
#include "tools/fixtures/temp_dir.h"

namespace {

constexpr const char* kUsage =
    "usage: vorn_sample_job_files FOLDER STANDIN_FOLDER\n"
    "  writes a minimal job's files (job.ini and its resources, naming the stand-in modules of\n"
    "  STANDIN_FOLDER) and a 64 x 40 RGB picture, page.ppm, into FOLDER\n"
    "  -h, --help  this text\n"
    "  --version   the program's version\n";

int Run(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "--version") {
      std::printf("vorn_sample_job_files %s\n", VORN_VERSION_STRING);
      return 0;
    }
    if (arg.size() > 1 && arg[0] == '-') {
      std::fprintf(stderr, "vorn_sample_job_files: unknown option %s\n%s", arg.c_str(), kUsage);
      return 2;
    }
  }
  if (argc != 3) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  try {
    const std::string folder = argv[1];
    // Modules load by absolute path only, and job.ini must give them back
    // as written.
    std::error_code ec;
    const std::string standin = vorn::fixtures::IniAbsolutePath(argv[2], &ec);
    if (ec) throw std::filesystem::filesystem_error("cannot take STANDIN_FOLDER", argv[2], ec);
    const vorn::fixtures::JobModules modules = vorn::fixtures::StandinModules(standin);
    for (const std::string* path : {&modules.halftone, &modules.weave, &modules.ink}) {
      if (const std::string problem = vorn::fixtures::IniPathProblem(*path); !problem.empty()) {
        std::fprintf(stderr, "vorn_sample_job_files: bad argument %s: job.ini cannot name %s: %s\n%s", argv[2],
                     path->c_str(), problem.c_str(), kUsage);
        return 2;
      }
    }
    std::filesystem::create_directories(folder);
    vorn::fixtures::WriteJobFiles(folder, modules);
    // 64 x 40 pixels: red grows to the right, green downwards, blue fixed.
    const int w = 64, h = 40;
    const std::string header = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    std::vector<uint8_t> ppm(header.begin(), header.end());
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        ppm.push_back(static_cast<uint8_t>(x * 4));
        ppm.push_back(static_cast<uint8_t>(y * 6));
        ppm.push_back(0x80);
      }
    }
    if (!vorn::fixtures::WriteFileBytes(folder + "/page.ppm", ppm)) {
      std::fprintf(stderr, "cannot write %s/page.ppm\n", folder.c_str());
      return 1;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}

}  // namespace

// The usage and the version fail the run when standard output does not
// take them.
int main(int argc, char** argv) {
  vorn::tools::KeepStandardDescriptors();
  return vorn::tools::FinishStandardOutput("vorn_sample_job_files", Run(argc, argv));
}
